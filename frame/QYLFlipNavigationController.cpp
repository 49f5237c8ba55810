/*
 * Keeps screens in a QStackedWidget whose last widget is the top one, and animates changes with
 * pictures rather than live widgets. A push or pop grabs the stack before and after changing it,
 * and flip() hands both pictures to an overlay laid over the stack. The stack is thus already in
 * its final state while the fold plays. One animation drives the overlay's progress from 0 to 1,
 * and its end removes the overlay and emits transitionFinished(). Without animation the signal is
 * emitted before the call returns.
 */
#include "frame/QYLFlipNavigationController.h"
#include <QPainter>
#include <cmath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

// Paints the fold between two snapshots: the page turns about the vertical centre line.
class QYLFlipNavigationController::FlipOverlay : public QWidget {
public:
    // Mouse events pass through the overlay to the widgets beneath it while the fold plays.
    explicit FlipOverlay(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    QPixmap from, to;
    bool forward = true;
    double progress = 0;   // 0..1

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const double w = width(), h = height(), half = w / 2;
        const QRectF left(0, 0, half, h), right(half, 0, w - half, h);
        // Forward: the right half of `from` turns over to the left and shows the left
        // half of `to` on its back. Backward: the mirror image.
        p.drawPixmap(left, forward ? from : to, left);
        // These two halves lie flat for the whole fold. The turning leaf is painted over them,
        // uncovering one and finally covering the other.
        p.drawPixmap(right, forward ? to : from, right);
        const double t = progress;
        // 1 when the leaf lies flat, 0 when it stands on edge at t = 0.5. The picture on the leaf
        // changes at that moment, when it has no width, so the swap cannot be seen.
        const double fold = std::abs(std::cos(t * M_PI));   // width factor of the turning leaf
        QRectF target;
        if (forward) {
            // The edge on the centre line stays put and the outer edge moves. In a 400 wide
            // overlay at t = 0.75, fold is about 0.71, so the leaf spans from about 59 to 200 and
            // shows the left half of `to`.
            if (t < 0.5) { target = QRectF(half, 0, (w - half) * fold, h); p.drawPixmap(target, from, right); }
            else { target = QRectF(half - half * fold, 0, half * fold, h); p.drawPixmap(target, to, left); }
        } else {
            if (t < 0.5) { target = QRectF(half - half * fold, 0, half * fold, h); p.drawPixmap(target, from, left); }
            else { target = QRectF(half, 0, (w - half) * fold, h); p.drawPixmap(target, to, right); }
        }
        // Shades the leaf by its angle: alpha is 0 at both ends and reaches 90 of 255 at the
        // middle of the turn.
        p.fillRect(target, QColor(0, 0, 0, int(90 * std::sin(t * M_PI))));
    }
};

QYLFlipNavigationController::QYLFlipNavigationController(QWidget *rootViewController, QWidget *parent)
    : QWidget(parent), m_stack(new QStackedWidget(this)), m_animation(new QVariantAnimation(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_animation->setDuration(350);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (!m_overlay) return;
        m_overlay->progress = v.toDouble();
        m_overlay->update();
    });
    // Reached when the fold runs to its end. Clearing m_overlay at once makes the next flip build
    // a new overlay instead of using one that is due for deletion.
    connect(m_animation, &QVariantAnimation::finished, this, [this]() {
        if (m_overlay) m_overlay->deleteLater();
        m_overlay = nullptr;
        emit transitionFinished();
    });
    if (rootViewController) pushViewController(rootViewController, false);
}

void QYLFlipNavigationController::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void QYLFlipNavigationController::paintEvent(QPaintEvent *)
{
    if (!m_background.isValid()) return;
    QPainter p(this);
    p.fillRect(rect(), m_background);
}

void QYLFlipNavigationController::pushViewController(QWidget *controller, bool animated)
{
    if (!controller) return;
    // A first screen has nothing to fold away from, and a container that is not visible has no
    // fold to show, so both change at once.
    const bool canAnimate = animated && isVisible() && m_stack->count() > 0;
    const QPixmap from = canAnimate ? m_stack->grab() : QPixmap();
    m_stack->addWidget(controller);
    m_stack->setCurrentWidget(controller);
    if (canAnimate) flip(from, m_stack->grab(), true);
    else emit transitionFinished();
}

bool QYLFlipNavigationController::popViewController(bool animated)
{
    if (m_stack->count() <= 1) return false;
    const bool canAnimate = animated && isVisible();
    // Must be grabbed before the top screen leaves the stack. The overlay is a child of the
    // container, not of the stack, so a fold still playing does not get into the picture.
    const QPixmap from = canAnimate ? m_stack->grab() : QPixmap();
    QWidget *top = m_stack->widget(m_stack->count() - 1);
    m_stack->removeWidget(top);
    // removeWidget() only takes the screen off the stack, so it has to be deleted here. Deferring
    // that lets a screen pop itself from one of its own handlers and still return through it.
    top->deleteLater();
    m_stack->setCurrentIndex(m_stack->count() - 1);
    if (canAnimate) flip(from, m_stack->grab(), false);
    else emit transitionFinished();
    return true;
}

void QYLFlipNavigationController::flip(const QPixmap &from, const QPixmap &to, bool forward)
{
    // A fold cut short by a new one does not reach its end, so its overlay is still there and is
    // reused with the new pictures.
    m_animation->stop();
    if (!m_overlay) m_overlay = new FlipOverlay(this);
    m_overlay->from = from;
    m_overlay->to = to;
    m_overlay->forward = forward;
    m_overlay->progress = 0;
    m_overlay->setGeometry(m_stack->geometry());
    m_overlay->show();
    m_overlay->raise();
    m_animation->start();
}

QList<QWidget *> QYLFlipNavigationController::viewControllers() const
{
    QList<QWidget *> list;
    for (int i = 0; i < m_stack->count(); ++i) list << m_stack->widget(i);
    return list;
}

QWidget *QYLFlipNavigationController::topViewController() const
{
    return m_stack->count() ? m_stack->widget(m_stack->count() - 1) : nullptr;
}

QWidget *QYLFlipNavigationController::rootViewController() const
{
    return m_stack->count() ? m_stack->widget(0) : nullptr;
}

bool QYLFlipNavigationController::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QYLFlipNavigationController *QYLFlipNavigationController::of(const QWidget *widget)
{
    // The search starts at the parent, so passing a flip container finds the one around it, not
    // itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *c = qobject_cast<QYLFlipNavigationController *>(w)) return c;
    }
    return nullptr;
}
