/*
 * Lays a rounded panel with an arrow over a window and keeps it pointed at a rectangle of a view.
 * Presenting builds a parent chain of layer, frame and content and makes the controller a child of
 * the layer too, so deleting the layer ends them together. place() works out the geometry and runs
 * again when the window is resized or the content size changes. A press outside the panel lands on
 * the layer and goes through userDismiss(), which asks the delegate before it closes, while
 * dismissPopoverAnimated() closes without asking.
 */
#include "widgets/QYLPopoverController.h"

#include <QRegion>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {
constexpr int kArrow = 13;   // arrow length
constexpr int kMargin = 8;   // distance kept from the window's edges
constexpr int kRadius = 8;
}

// The transparent layer over the whole window; a press on it outside the panel dismisses.
class QYLPopoverLayer : public QWidget {
public:
    QYLPopoverLayer(QWidget *window, QYLPopoverController *owner) : QWidget(window), m_owner(owner)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_AcceptTouchEvents);
    }
protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_owner) m_owner->userDismiss();
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::TouchBegin) {
            e->accept();
            if (m_owner) m_owner->userDismiss();
            return true;
        }
        return QWidget::event(e);
    }
public:
    QYLPopoverController *owner() const { return m_owner; }

private:
    // Guarded, because the controller can be deleted while the layer still exists; presses are
    // then accepted and do nothing more.
    QPointer<QYLPopoverController> m_owner;
};

QYLPopoverController *QYLPopoverController::popoverOfLayer(QWidget *widget)
{
    // The layer class has no Q_OBJECT macro, so qobject_cast cannot tell it apart; a null widget
    // gives null.
    auto *layer = dynamic_cast<QYLPopoverLayer *>(widget);
    return layer ? layer->owner() : nullptr;
}

// The panel with its arrow; the content sits inside, away from the arrow.
class QYLPopoverFrame : public QWidget {
public:
    explicit QYLPopoverFrame(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }
    QColor color;
    QYLPopoverController::ArrowDirection arrow = QYLPopoverController::ArrowUp;
    int arrowOffset = 0;   // along the edge, from the frame's origin
    // Leaves out the strip the arrow uses. With the default size and the arrow up, the frame is
    // 320 × 493 and this gives 320 × 480 starting at y = 13.
    QRect contentRect() const
    {
        QRect r = rect();
        switch (arrow) {
        case QYLPopoverController::ArrowUp: return r.adjusted(0, kArrow, 0, 0);
        case QYLPopoverController::ArrowDown: return r.adjusted(0, 0, 0, -kArrow);
        case QYLPopoverController::ArrowLeft: return r.adjusted(kArrow, 0, 0, 0);
        default: return r.adjusted(0, 0, -kArrow, 0);
        }
    }
protected:
    // Stops a press on the panel from passing up to the parent layer, which would dismiss the
    // popover.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(contentRect()), kRadius, kRadius);
        QPolygonF tri;
        const qreal o = arrowOffset;
        const QRectF c = contentRect();
        switch (arrow) {
        case QYLPopoverController::ArrowUp: tri << QPointF(o - kArrow, c.top()) << QPointF(o, 0) << QPointF(o + kArrow, c.top()); break;
        case QYLPopoverController::ArrowDown: tri << QPointF(o - kArrow, c.bottom()) << QPointF(o, height()) << QPointF(o + kArrow, c.bottom()); break;
        case QYLPopoverController::ArrowLeft: tri << QPointF(c.left(), o - kArrow) << QPointF(0, o) << QPointF(c.left(), o + kArrow); break;
        default: tri << QPointF(c.right(), o - kArrow) << QPointF(width(), o) << QPointF(c.right(), o + kArrow); break;
        }
        QPainterPath arrowPath;
        arrowPath.addPolygon(tri);
        path = path.united(arrowPath);
        p.fillPath(path, color);
    }
};

QYLPopoverController::QYLPopoverController(QWidget *content) : m_content(content) {}

QYLPopoverController::~QYLPopoverController()
{
    if (m_window) m_window->removeEventFilter(this);
}

void QYLPopoverController::setBackgroundColor(const QColor &color)
{
    m_background = color;
    if (m_frame) {
        m_frame->color = color;
        m_frame->update();
    }
}

void QYLPopoverController::setPopoverContentSize(const QSize &size)
{
    m_contentSize = size;
    if (isPopoverVisible()) place();
}

// The layer lives on until its deferred deletion, so the flag is what marks a dismissed popover as
// gone.
bool QYLPopoverController::isPopoverVisible() const { return m_layer && !m_dismissing; }

QRect QYLPopoverController::popoverFrameInWindow() const
{
    if (!m_frame || !m_layer) return {};
    return QRect(m_layer->mapToParent(m_frame->pos()), m_frame->size());
}

void QYLPopoverController::presentPopoverFromRect(const QRect &rect, QWidget *view, int arrowDirections, bool)
{
    if (!view || !m_content || m_layer) return;
    QWidget *window = view->window();
    m_view = view;
    m_window = window;
    m_rect = rect;
    m_allowed = arrowDirections ? arrowDirections : int(ArrowAny);

    // The layer owns this controller from now on, and through the frame the content.
    m_layer = new QYLPopoverLayer(window, this);
    setParent(m_layer);
    m_frame = new QYLPopoverFrame(m_layer);
    m_frame->color = m_background;
    m_content->setParent(m_frame);
    window->installEventFilter(this);
    place();
    m_layer->show();
    m_layer->raise();
    m_frame->show();
    m_content->show();
}

void QYLPopoverController::place()
{
    if (!m_layer || !m_window) return;
    if (auto *d = m_delegate.get()) {
        QWidget *view = m_view;
        QRect r = m_rect;
        // The delegate's changes are stored, so the next placement starts from them. A replaced
        // view has to lie inside m_window, because mapTo() needs an ancestor.
        d->popoverControllerWillRepositionPopoverToRect(this, &r, &view);
        m_rect = r;
        m_view = view;
    }
    m_layer->setGeometry(m_window->rect());
    const QRect bounds = m_layer->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    QRect target = m_rect;
    if (m_view) target = QRect(m_view->mapTo(m_window, m_rect.topLeft()), m_rect.size());

    const int w = m_contentSize.width(), h = m_contentSize.height();
    struct Option { ArrowDirection dir; int room; int need; };
    // Order is preference: the first allowed side with enough room wins. In a 400 × 800 window the
    // bounds end at y = 791; a target from y = 550 to 589 leaves 202 below, short of the 493
    // needed at the default size, but 542 above, so the arrow points down.
    const Option options[] = {
        {ArrowUp, bounds.bottom() - target.bottom(), h + kArrow},
        {ArrowDown, target.top() - bounds.top(), h + kArrow},
        {ArrowLeft, bounds.right() - target.right(), w + kArrow},
        {ArrowRight, target.left() - bounds.left(), w + kArrow},
    };
    ArrowDirection dir = ArrowUp;
    bool found = false;
    int bestRoom = INT_MIN;
    for (const Option &o : options) {
        if (!(m_allowed & o.dir)) continue;
        if (o.room >= o.need) { dir = o.dir; found = true; break; }
        // If nothing fits, the roomiest allowed side is used, and a tie keeps the earlier one.
        if (o.room > bestRoom) { bestRoom = o.room; dir = o.dir; }
    }
    Q_UNUSED(found);
    m_arrow = dir;

    QRect frame;
    const QPoint c = target.center();
    if (dir == ArrowUp || dir == ArrowDown) {
        frame.setSize(QSize(w, h + kArrow));
        // Centred on the target, then pushed inside the bounds. For a panel wider than the bounds,
        // the inner max() keeps the upper limit from falling below the lower one, which std::clamp
        // does not allow.
        int x = std::clamp(c.x() - w / 2, bounds.left(), std::max(bounds.left(), bounds.right() - w + 1));
        int y = dir == ArrowUp ? target.bottom() + 1 : target.top() - frame.height();
        // Here the limit is the layer itself and not the margin, and a panel that does not fit
        // slides over the target.
        frame.moveTo(x, std::clamp(y, 0, std::max(0, m_layer->height() - frame.height())));
        // Keeps the arrow's base off the rounded corners: with w = 320 the offset stays between 21
        // and 299. A panel at x = 72 with the target's centre at 380 wants 308 and gets 299.
        m_frame->arrowOffset = std::clamp(c.x() - frame.x(), kRadius + kArrow, std::max(kRadius + kArrow, w - kRadius - kArrow));
    } else {
        frame.setSize(QSize(w + kArrow, h));
        int y = std::clamp(c.y() - h / 2, bounds.top(), std::max(bounds.top(), bounds.bottom() - h + 1));
        int x = dir == ArrowLeft ? target.right() + 1 : target.left() - frame.width();
        frame.moveTo(std::clamp(x, 0, std::max(0, m_layer->width() - frame.width())), y);
        m_frame->arrowOffset = std::clamp(c.y() - frame.y(), kRadius + kArrow, std::max(kRadius + kArrow, h - kRadius - kArrow));
    }
    m_frame->arrow = dir;
    m_frame->setGeometry(frame);
    if (m_content) m_content->setGeometry(m_frame->contentRect());
    m_frame->update();
    updatePassthroughMask();
}

void QYLPopoverController::setPassthroughViews(const QList<QWidget *> &views)
{
    for (const QPointer<QWidget> &v : m_passthrough)
        if (v) v->removeEventFilter(this);
    m_passthrough.clear();
    for (QWidget *v : views) {
        if (!v) continue;
        m_passthrough << v;
        v->installEventFilter(this);
    }
    updatePassthroughMask();
}

void QYLPopoverController::updatePassthroughMask()
{
    if (!m_layer) return;
    QRegion region(m_layer->rect());
    bool any = false;
    for (const QPointer<QWidget> &v : m_passthrough) {
        if (!v || !v->isVisible() || v->window() != m_layer->window()) continue;
        // A widget's mask also cuts out mouse input, so presses in these holes reach the view
        // beneath.
        region -= QRegion(QRect(m_layer->mapFrom(v->window(), v->mapTo(v->window(), QPoint(0, 0))), v->size()));
        any = true;
    }
    if (any)
        m_layer->setMask(region);
    else
        m_layer->clearMask();
}

bool QYLPopoverController::eventFilter(QObject *watched, QEvent *event)
{
    // Passthrough views are watched for changes that move or close their hole in the mask. The
    // event itself goes on as usual.
    if (watched != m_window && isPopoverVisible()) {
        const QEvent::Type t = event->type();
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide) updatePassthroughMask();
        return QObject::eventFilter(watched, event);
    }
    if (watched == m_window && event->type() == QEvent::Resize && isPopoverVisible()) place();
    return QObject::eventFilter(watched, event);
}

void QYLPopoverController::userDismiss()
{
    if (!isPopoverVisible()) return;
    // The delegate's answer or a dismissed() handler may delete this object, so the pointer is
    // checked before members are used again.
    QPointer<QYLPopoverController> self(this);
    if (auto *d = m_delegate.get())
        if (!d->popoverControllerShouldDismissPopover(this) || !self) return;
    dismissPopoverAnimated(true);
    if (self)
        if (auto *d = m_delegate.get()) d->popoverControllerDidDismissPopover(this);
}

void QYLPopoverController::dismissPopoverAnimated(bool)
{
    if (!m_layer || m_dismissing) return;
    m_dismissing = true;
    if (m_window) m_window->removeEventFilter(this);
    m_layer->hide();
    // Deferred, since this can run inside the layer's own press handler. The deletion takes the
    // controller and the content with it.
    m_layer->deleteLater();
    emit dismissed();
}
