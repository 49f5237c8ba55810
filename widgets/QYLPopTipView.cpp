/*
 * Lays out, animates and paints a speech bubble. Presenting measures the content, picks a
 * direction and stores m_bubbleSize and m_targetPoint, from which the frames, the outline and the
 * painting are all derived; until then the bubble has no size. Showing and dismissing animate the
 * widget's geometry together with bubbleAlpha. A tap or a caller starts the dismissal, which ends
 * in finaliseDismiss, where the tip is hidden and, if it has a parent, scheduled for deletion.
 */
#include "widgets/QYLPopTipView.h"
#include "platform/DeviceProfile.h"
#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QToolBar>
#include <cmath>

namespace {
constexpr int kDefaultDurationMs = 200;
}

QYLPopTipView::QYLPopTipView(QWidget *parent) : QWidget(parent) { init(); }

QYLPopTipView::QYLPopTipView(const QString &message, QWidget *parent) : QWidget(parent)
{
    init();
    m_message = message;
}

QYLPopTipView::QYLPopTipView(QWidget *customView, QWidget *parent) : QWidget(parent)
{
    init();
    m_customView = customView;
    if (customView) {
        // The custom view's own size matters, since presenting takes it as the content size.
        const QSize size = customView->size();
        customView->setParent(this);
        customView->resize(size);
    }
}

void QYLPopTipView::init()
{
    m_textFont = QYLWidgetSupport::boldSystemFont(14);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAutoFillBackground(false);
    hide();
}

QRectF QYLPopTipView::bubbleFrame() const
{
    // The bubble's near edge lies one pointer length from the tip. With a 120 × 40 bubble, a
    // pointer of 12 and the tip at y = 60, a tip pointing down has its bubble from 8 to 48;
    // pointing up from y = 0, it spans 12 to 52.
    const qreal y = m_pointDirection == PointDown ? m_targetPoint.y() - m_pointerSize - m_bubbleSize.height()
                                                  : m_targetPoint.y() + m_pointerSize;
    return QRectF(m_sidePadding, y, m_bubbleSize.width(), m_bubbleSize.height());
}

QRectF QYLPopTipView::contentFrame() const
{
    // Undoes the padding of one corner radius per side that presenting added to the content, which
    // gives back the measured size.
    return bubbleFrame().adjusted(m_cornerRadius, m_cornerRadius, -m_cornerRadius, -m_cornerRadius);
}

void QYLPopTipView::resizeEvent(QResizeEvent *)
{
    // contentFrame depends on the bubble's size and not on the widget's, so the custom view keeps
    // its place while an animation resizes the tip.
    if (m_customView) m_customView->setGeometry(contentFrame().toRect());
}

void QYLPopTipView::presentPointingAtRect(const QRectF &rect, QWidget *container, bool animated)
{
    if (!container) return;
    // A target already set, such as a recorded bar button, is kept; the rectangle stands in just
    // when there is none.
    if (!m_targetObject.isValid()) m_targetObject = QVariant::fromValue(rect);
    // Changing the parent hides a widget, which is why show() is called further down. Having a
    // parent also makes finaliseDismiss delete the tip.
    setParent(container);
    m_dismissing = false;

    const qreal W = container->width();
    qreal limit;
    if (DeviceProfile::current().isTablet()) {
        // With no maximum set, a container 900 wide allows 300 on a tablet, and one 400 wide
        // allows 266 elsewhere. A maximum as wide as the container or wider falls back to the
        // container's width less a margin.
        if (m_maxWidth == 0) limit = std::trunc(W / 3);
        else if (m_maxWidth < W) limit = m_maxWidth;
        else limit = W - 20;
    } else {
        if (m_maxWidth == 0) limit = std::trunc(2 * W / 3);
        else if (m_maxWidth < W) limit = m_maxWidth;
        else limit = W - 10;
    }

    QSizeF content(0, 0);
    if (!m_message.isEmpty()) {
        const QFontMetricsF fm(m_textFont);
        // The height of 99999 leaves wrapping bounded by width alone. This is the one place the
        // text is measured, so a message or font changed later is drawn in the old bubble until
        // the tip is presented again.
        content = fm.boundingRect(QRectF(0, 0, limit, 99999), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_message).size();
        // A single word longer than the limit cannot wrap and would otherwise widen the bubble
        // past it.
        content.setWidth(std::min(content.width(), limit));
    }
    // A custom view overrides the measured text, and the width limit does not apply to it.
    if (m_customView) content = m_customView->size();
    m_bubbleSize = QSizeF(content.width() + 2 * m_cornerRadius, content.height() + 2 * m_cornerRadius);

    // Direction: below a target that lies above the container's visible part, above one
    // below it, else on the side with more room.
    QWidget *super = container->parentWidget();
    // T and C, the tops of the target and of the container, must share one coordinate system: that
    // of the container's parent, or the container's own when it has no parent.
    const qreal T = super ? container->mapToParent(rect.topLeft().toPoint()).y() : rect.y();
    const qreal C = super ? container->y() : 0;
    if (T + rect.height() < C) m_pointDirection = PointUp;
    else if (T > C + container->height()) m_pointDirection = PointDown;
    else m_pointDirection = (container->height() - rect.y() > rect.y()) ? PointUp : PointDown;

    // X is the bubble's left edge and P the pointer's x, both in the container. Take a width of
    // 320, a bubble of 120 and a target centred at 300: X starts at 240, is pulled back to 198 to
    // keep the padding of 2, and P then moves to 296 so that the pointer's base ends at the
    // corner's start, 308. The right-hand check comes last, so a bubble too wide for the container
    // runs out on the left.
    qreal P = rect.center().x();
    qreal X = P - qreal(std::lround(float(m_bubbleSize.width() / 2)));
    if (X < m_sidePadding) X = m_sidePadding;
    if (X + m_bubbleSize.width() + m_sidePadding > W) X = W - m_bubbleSize.width() - m_sidePadding;
    if (P - m_pointerSize < X + m_cornerRadius) P = X + m_cornerRadius + m_pointerSize;
    if (P + m_pointerSize > X + m_bubbleSize.width() - m_cornerRadius) P = X + m_bubbleSize.width() - m_cornerRadius - m_pointerSize;

    // The 10 extra points leave room for the shadow below a bubble that points up. A 40 high
    // bubble with a pointer of 12 gives H = 62, so a downward tip sits at y = 60.
    const qreal H = m_bubbleSize.height() + m_pointerSize + 10;
    m_targetPoint = m_pointDirection == PointDown ? QPointF(P - X, H - 2) : QPointF(P - X, 0);
    // Pointing up, the tip (the frame's top) sits at the rectangle's middle; pointing down,
    // the tip, 2 points above the frame's bottom, reaches the same middle from above.
    const qreal y = m_pointDirection == PointUp ? rect.center().y() : rect.center().y() - (H - 2);
    // Rounds outwards to whole pixels, so a fractional position cuts nothing off.
    const QRect finalFrame = QRectF(X - m_sidePadding, y, m_bubbleSize.width() + 2 * m_sidePadding, H).toAlignedRect();

    show();
    raise();
    if (!animated) {
        m_alpha = 1.0;
        setGeometry(finalFrame);
        update();
        return;
    }
    // Pop grows the frame from 75% to 110% in 150 ms and settles to full size in 100 ms. A frame
    // of 124 × 62 goes from 93 × 46 to 136 × 68 and back. The outline is built from m_bubbleSize,
    // so it does not scale with the frame. Any other animation value slides.
    if (m_animation == AnimationPop) {
        setGeometry(finalFrame);
        m_alpha = 0.5;
        const QRect small = QRect(0, 0, int(finalFrame.width() * 0.75), int(finalFrame.height() * 0.75));
        auto *seq = new QSequentialAnimationGroup(this);
        auto *grow = new QParallelAnimationGroup;
        auto *g1 = new QPropertyAnimation(this, "geometry");
        g1->setDuration(150);
        QRect big(0, 0, int(finalFrame.width() * 1.1), int(finalFrame.height() * 1.1));
        // Each rectangle is moved so that its centre matches the final one, which makes the tip
        // swell in place.
        g1->setStartValue(QRect(small.translated(finalFrame.center() - small.center())));
        g1->setEndValue(QRect(big.translated(finalFrame.center() - big.center())));
        auto *a1 = new QPropertyAnimation(this, "bubbleAlpha");
        a1->setDuration(150);
        // With no start value, the animation begins from the property's current value, here the
        // 0.5 set above. The settling step likewise starts from wherever the growth ended.
        a1->setEndValue(1.0);
        grow->addAnimation(g1);
        grow->addAnimation(a1);
        auto *back = new QPropertyAnimation(this, "geometry");
        back->setDuration(100);
        back->setEndValue(finalFrame);
        seq->addAnimation(grow);
        seq->addAnimation(back);
        seq->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_alpha = 0.0;
        // The slide starts 10 points low and transparent, and both animations read these values as
        // their start, so they must be set before the group runs.
        setGeometry(finalFrame.translated(0, 10));
        auto *group = new QParallelAnimationGroup(this);
        auto *g = new QPropertyAnimation(this, "geometry", group);
        g->setDuration(kDefaultDurationMs);
        g->setEndValue(finalFrame);
        auto *a = new QPropertyAnimation(this, "bubbleAlpha", group);
        a->setDuration(kDefaultDurationMs);
        a->setEndValue(1.0);
        group->addAnimation(g);
        group->addAnimation(a);
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
    update();
}

void QYLPopTipView::presentPointingAtBarButtonItem(QWidget *barButton, bool)
{
    // The old target is dropped first, so a button that fails the checks below leaves none. The
    // button must sit directly in a bar that itself has a parent. A recorded button survives the
    // next presentPointingAtRect.
    m_targetObject = QVariant();
    if (!barButton) return;
    QWidget *bar = barButton->parentWidget();
    if (bar && (qobject_cast<QToolBar *>(bar) || bar->inherits("CustomNavigationBar")) && bar->parentWidget())
        m_targetObject = QVariant::fromValue(static_cast<QObject *>(barButton));
}

void QYLPopTipView::dismissAnimated(bool animated)
{
    // The flag stays set until the tip is presented again, so repeated taps or calls during the
    // fade do not start a second dismissal.
    if (m_dismissing) return;
    m_dismissing = true;
    // A hidden tip has nothing to animate and is finished at once.
    if (!animated || !isVisible()) {
        finaliseDismiss();
        return;
    }
    auto *group = new QParallelAnimationGroup(this);
    auto *g = new QPropertyAnimation(this, "geometry", group);
    g->setDuration(kDefaultDurationMs);
    g->setEndValue(geometry().translated(0, 10));
    auto *a = new QPropertyAnimation(this, "bubbleAlpha", group);
    a->setDuration(kDefaultDurationMs);
    a->setEndValue(0.0);
    group->addAnimation(g);
    group->addAnimation(a);
    connect(group, &QAbstractAnimation::finished, this, [this] { finaliseDismiss(); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYLPopTipView::finaliseDismiss()
{
    hide();
    m_highlight = false;
    m_targetObject = QVariant();
    // Deletion is deferred because this can run inside the tip's own event handler or its
    // animation's finished signal. A tip without a parent is only hidden and stays with its
    // creator.
    if (parentWidget()) deleteLater();
}

void QYLPopTipView::tapped()
{
    if (m_disableTapToDismiss || m_dismissing) return;
    // The highlight brightens the bubble for the length of the fade; finaliseDismiss clears it.
    m_highlight = true;
    update();
    // The guarded pointer covers the case where the dismissal destroys the tip. The delegate hears
    // of the tap once the dismissal has begun, typically while the tip is still fading.
    QPointer<QYLPopTipView> self(this);
    dismissAnimated(true);
    if (self)
        if (auto *d = m_delegate.get()) d->popTipViewWasDismissedByUser(this);
}

void QYLPopTipView::mousePressEvent(QMouseEvent *event)
{
    if (m_disableTapToDismiss) {
        // An ignored press passes on to the parent widget, so a tip with tapping turned off does
        // not swallow clicks.
        event->ignore();
        return;
    }
    event->accept();
    tapped();
}

bool QYLPopTipView::event(QEvent *e)
{
    if (e->type() == QEvent::TouchBegin && !m_disableTapToDismiss) {
        // An accepted touch is not turned into a mouse press by Qt. Should both arrive,
        // m_dismissing lets just the first count.
        e->accept();
        tapped();
        return true;
    }
    return QWidget::event(e);
}

// Traces the bubble clockwise from the tip, in one closed path for fill, clip and outline. Qt
// measures angles anticlockwise from three o'clock, so each corner sweeps -90, and arcTo draws the
// straight line to its own start. The pointer is m_pointerSize high and twice as wide at its base,
// which presenting keeps clear of the rounded corners.
QPainterPath QYLPopTipView::outline() const
{
    const QRectF b = bubbleFrame();
    const qreal r = m_cornerRadius, ps = m_pointerSize;
    const QPointF tip = m_targetPoint;
    QPainterPath path(tip);
    if (m_pointDirection == PointDown) {
        path.lineTo(tip.x() - ps, tip.y() - ps);
        path.lineTo(b.left() + r, b.bottom());
        path.arcTo(QRectF(b.left(), b.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);   // bottom-left
        path.lineTo(b.left(), b.top() + r);
        path.arcTo(QRectF(b.left(), b.top(), 2 * r, 2 * r), 180, -90);              // top-left
        path.lineTo(b.right() - r, b.top());
        path.arcTo(QRectF(b.right() - 2 * r, b.top(), 2 * r, 2 * r), 90, -90);      // top-right
        path.lineTo(b.right(), b.bottom() - r);
        path.arcTo(QRectF(b.right() - 2 * r, b.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);   // bottom-right
        path.lineTo(tip.x() + ps, tip.y() - ps);
    } else {
        path.lineTo(tip.x() + ps, tip.y() + ps);
        path.lineTo(b.right() - r, b.top());
        path.arcTo(QRectF(b.right() - 2 * r, b.top(), 2 * r, 2 * r), 90, -90);      // top-right
        path.lineTo(b.right(), b.bottom() - r);
        path.arcTo(QRectF(b.right() - 2 * r, b.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);   // bottom-right
        path.lineTo(b.left() + r, b.bottom());
        path.arcTo(QRectF(b.left(), b.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);   // bottom-left
        path.lineTo(b.left(), b.top() + r);
        path.arcTo(QRectF(b.left(), b.top(), 2 * r, 2 * r), 180, -90);              // top-left
        path.lineTo(tip.x() - ps, tip.y() + ps);
    }
    path.closeSubpath();
    return path;
}

void QYLPopTipView::paintEvent(QPaintEvent *)
{
    // The gradient's middle is divided by the height below.
    if (height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_alpha);
    const QPainterPath path = outline();

    // Shadow: offset (0, 3), softened by a few widening strokes.
    for (int i = 5; i >= 1; --i) {
        // The strokes overlap most near the path and thin out with distance: the widest reaches
        // 2.5 from it, the narrowest 0.5, so the edge fades.
        p.setPen(QPen(QColor(0, 0, 0, 14), i));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path.translated(0, 3));
    }
    // The dark base covers the shadow inside the bubble and shows through when the bubble's colour
    // is translucent.
    p.fillPath(path, QColor(0, 0, 0, int(0.9 * 255)));

    p.save();
    p.setClipPath(path);
    const qreal h = m_highlight ? 0.25 : 0.0;
    // The bubble's middle as a fraction of the widget's height: a bubble from 8 to 48 in a widget
    // 62 high gives 28 / 62, about 0.45. The gloss then drops from 1.16 to 1.0 times the colour
    // between about 0.42 and 0.48.
    const qreal m = (bubbleFrame().y() + m_bubbleSize.height() / 2) / height();
    const QColor c = m_bubbleColor.toRgb();
    auto shade = [&](qreal factor) {
        // Clamped because a bright channel can pass 1: 0.9 × 1.16 is already 1.04, before the
        // highlight adds 0.25.
        auto ch = [&](qreal v) { return std::clamp(v * factor + h, 0.0, 1.0); };
        return QColor::fromRgbF(float(ch(c.redF())), float(ch(c.greenF())), float(ch(c.blueF())), c.alphaF());
    };
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, shade(1.16));
    // Gradient stops must lie within 0 to 1, and the fraction shifts as the pop animation changes
    // the height.
    g.setColorAt(std::clamp(m - 0.03, 0.0, 1.0), shade(1.16));
    g.setColorAt(std::clamp(m, 0.0, 1.0), shade(1.08));
    g.setColorAt(std::clamp(m + 0.03, 0.0, 1.0), shade(1.0));
    g.setColorAt(1, shade(1.0));
    p.fillRect(rect(), g);
    p.restore();

    p.setPen(QPen(QColor::fromRgbF(0.4f, 0.4f, 0.4f), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);

    if (!m_message.isEmpty()) {
        p.setPen(m_textColor);
        p.setFont(m_textFont);
        // Uses the rectangle the text was measured for, with the same word wrapping.
        p.drawText(contentFrame(), Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, m_message);
    }
}
