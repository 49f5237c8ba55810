/*
 * Shows content larger than the view by moving the bounds origin, and zooms by resizing the one
 * view that the delegate names. Drags, pinches, wheel turns, keys and setter calls end either in a
 * direct change of offset and scale or in a stored start and goal that a frame timer walks through
 * in stepAnimation. A single animation runs at a time, and input that takes over calls
 * stopAnimation first, so that a half-done zoom is closed for the delegate before anything new
 * begins. Wheel and key zooms share one gesture state, which a timer closes when no further step
 * comes.
 */
#include "widgets/ZoomScrollView.h"
#include "platform/Clock.h"
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// Cubic curve, fast at first: half the time gives 1 - 0.5^3 = 0.875 of the way. The clamp keeps a
// late frame from overshooting.
double easeOut(double p) { return 1 - std::pow(1 - std::clamp(p, 0.0, 1.0), 3); }
double length(const QPointF &v) { return std::hypot(v.x(), v.y()); }
constexpr double kMinimumFlingSpeed = 50;    // points per second
constexpr double kPagingFlingSpeed = 300;    // points per second
// Exponential decay alone does not bring a speed to zero in useful time, so a fling counts as
// finished below this. From 1000 at the normal rate that takes about 2.6 seconds.
constexpr double kStopSpeed = 5;             // points per second
}

// The scroll view's own recognisers ask it whether they may begin.
class ZoomScrollView::RecognizerDelegate : public GestureRecognizerDelegate {
public:
    explicit RecognizerDelegate(ZoomScrollView *view) : m_view(view) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer *r) override
    {
        // Content follows the finger, so the offset moves against it: a drag 20 points to the left
        // asks whether the offset can grow by 20.
        if (r == m_view->m_pan)
            return m_view->m_scrollEnabled && m_view->canScrollBy(-m_view->m_pan->windowTranslation());
        // With equal limits there is nothing to pinch, and without a view from the delegate there
        // is nothing to scale.
        if (r == m_view->m_pinch)
            return m_view->m_maxZoom > m_view->m_minZoom && m_view->zoomingView() != nullptr;
        return true;
    }

private:
    ZoomScrollView *m_view;
};

ZoomScrollView::ZoomScrollView(QWidget *parent) : LogicalView(parent)
{
    // Key presses reach a widget only while it has focus; this policy lets Tab, a click or the
    // wheel give it.
    setFocusPolicy(Qt::WheelFocus);
    m_recognizerDelegate = new RecognizerDelegate(this);
    m_pan = new PanGestureRecognizer(this);
    // Leaves two-finger gestures to the pinch recogniser.
    m_pan->setMaximumNumberOfTouches(1);
    m_pan->setDelegate(m_recognizerDelegate);
    connect(m_pan, &GestureRecognizer::action, this, [this] { panChanged(); });
    m_pinch = new PinchGestureRecognizer(this);
    m_pinch->setDelegate(m_recognizerDelegate);
    connect(m_pinch, &GestureRecognizer::action, this, [this] { pinchChanged(); });
    m_frameTimer = new ClockTimer(this);
    m_frameTimer->setInterval(Clock::kFrameMs);
    connect(m_frameTimer, &ClockTimer::timeout, this, [this] { stepAnimation(); });
    m_wheelEnd = new ClockTimer(this);
    m_wheelEnd->setSingleShot(true);
    connect(m_wheelEnd, &ClockTimer::timeout, this, [this] { endWheelGesture(); });
}

ZoomScrollView::~ZoomScrollView()
{
    // The recognisers were handed m_recognizerDelegate, so they must go before it does.
    delete m_pan;
    delete m_pinch;
    m_pan = nullptr;
    m_pinch = nullptr;
    delete m_recognizerDelegate;
}

void ZoomScrollView::setDelegate(ZoomScrollViewDelegate *delegate)
{
    m_delegate = delegate;
    // A cross-cast: it gives null for a delegate class that is not a QObject. The flag below
    // remembers which case it was, since a null QPointer alone could also mean a QObject that has
    // since been destroyed. A delegate that is not a QObject is a plain pointer and must be unset
    // before it dies.
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

ZoomScrollViewDelegate *ZoomScrollView::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject) return nullptr;
    return m_delegate;
}

void ZoomScrollView::setContentSize(const QSizeF &size) { m_contentSize = size; }

QPointF ZoomScrollView::maximumContentOffset() const
{
    const QSizeF b = bounds().size();
    // Content smaller than the view gives 0, not a negative offset: 300 points of content in a
    // 400-point view stays at the origin.
    return QPointF(std::max(0.0, m_contentSize.width() - b.width()), std::max(0.0, m_contentSize.height() - b.height()));
}

// Takes the content size as an argument so that zoomToRect can limit an offset for a zoom that has
// not been applied yet.
QPointF ZoomScrollView::clampedFor(const QPointF &p, const QSizeF &content) const
{
    const QSizeF b = bounds().size();
    const double mx = std::max(0.0, content.width() - b.width()), my = std::max(0.0, content.height() - b.height());
    return QPointF(std::clamp(p.x(), 0.0, mx), std::clamp(p.y(), 0.0, my));
}

QPointF ZoomScrollView::clamped(const QPointF &p) const { return clampedFor(p, m_contentSize); }

bool ZoomScrollView::canScrollBy(const QPointF &d) const
{
    const QPointF at = contentOffset(), max = maximumContentOffset();
    // Within half a point of an edge counts as being at it, so a rounding remainder does not make
    // the view claim a scroll it cannot show.
    constexpr double eps = 0.5;
    // Only the larger component decides, and a tie counts as horizontal: (30, 10) asks about x
    // alone. A zero delta falls through to false.
    if (std::abs(d.x()) >= std::abs(d.y())) {
        if (d.x() > 0) return at.x() < max.x() - eps;
        if (d.x() < 0) return at.x() > eps;
        return false;
    }
    if (m_alwaysBounceVertical) return true;
    // Here y is the larger component and so cannot be zero; whatever is not positive is negative.
    if (d.y() > 0) return at.y() < max.y() - eps;
    return at.y() > eps;
}

void ZoomScrollView::setScrollEnabled(bool on)
{
    m_scrollEnabled = on;
    // Switching the recogniser off and on breaks off a drag already under way. It stays enabled
    // afterwards because RecognizerDelegate turns new drags away while m_scrollEnabled is false.
    if (!on && m_pan->state() != GestureRecognizer::Possible) {
        m_pan->setEnabled(false);
        m_pan->setEnabled(true);
    }
}

void ZoomScrollView::setMinimumZoomScale(double scale) { m_minZoom = scale; }
void ZoomScrollView::setMaximumZoomScale(double scale) { m_maxZoom = scale; }

void ZoomScrollView::layoutLogicalChildren()
{
    LogicalView::layoutLogicalChildren();
    for (QObject *o : children())
        if (auto *c = qobject_cast<ZoomContentView *>(o)) c->layoutSubviews();
}

void ZoomScrollView::resizeEvent(QResizeEvent *event) { LogicalView::resizeEvent(event); }

void ZoomScrollView::moveTo(const QPointF &offset)
{
    const QPointF to = clamped(offset);
    // Compared after clamping, so pushing against an edge is silent: at 500 of at most 500, a
    // request for 520 sends no did-scroll.
    if (to == contentOffset()) return;
    setBoundsOrigin(to);
    if (auto *d = delegate()) d->scrollViewDidScroll(this);
}

void ZoomScrollView::setContentOffset(const QPointF &offset, bool animated)
{
    // Needed for a plain jump too, or the next frame of a running animation would overwrite the
    // new offset.
    stopAnimation();
    if (!animated) {
        moveTo(offset);
        return;
    }
    m_fromOffset = contentOffset();
    m_toOffset = clamped(offset);
    // Already there: no animation starts, and so no did-end-scrolling-animation follows.
    if (m_toOffset == m_fromOffset) return;
    startAnimation(Animation::Offset);
}

QObject *ZoomScrollView::zoomingView()
{
    auto *d = delegate();
    return d ? d->viewForZoomingInScrollView(this) : nullptr;
}

void ZoomScrollView::placeZoomingView(QObject *view, double scale)
{
    // The frame is always derived from the unscaled size, not from the previous frame, so repeated
    // zooms do not compound: 400 by 300 at scale 2 becomes 800 by 600, and at scale 1 is 400 by
    // 300 again. The top left corner stays put.
    const LogicalGeometry g = ViewGeometry::geometryOf(view);
    const QSizeF size = g.size();
    const QRectF frame(g.frame.topLeft(), size * scale);
    if (auto *v = qobject_cast<LogicalView *>(view)) {
        // Fixes the unscaled size before the frame grows, so that the next zoom still has it to
        // start from.
        if (!g.boundsSizeSet) v->setBoundsSize(size);
        v->setFrame(frame);
    } else if (auto *c = qobject_cast<ZoomContentView *>(view)) {
        if (!g.boundsSizeSet) c->setBoundsSize(size);
        c->setFrame(frame);
    }
    // The scaled view defines the scrollable area from here on, replacing a size given to
    // setContentSize. Clamping an offset for the new zoom therefore has to come after this call.
    m_contentSize = frame.size();
}

void ZoomScrollView::zoomAbout(double scale, const QPointF &anchor)
{
    QObject *view = zoomingView();
    if (!view) return;
    // Both values must be taken before the scale changes. Example on one axis: scale 1, offset
    // 100, anchor 300 gives content point 300, shown 200 from the view's edge. At scale 2 the
    // offset becomes 300 * 2 - 200 = 400, and the point, now at 600, is still 200 from the edge.
    // Near the content's edges the clamp wins over the anchor.
    const QPointF content = anchor / m_zoomScale;
    const QPointF onScreen = anchor - contentOffset();
    m_zoomScale = scale;
    placeZoomingView(view, scale);
    setBoundsOrigin(clamped(content * scale - onScreen));
    if (auto *d = delegate()) d->scrollViewDidZoom(this);
    // Asked for again, since the did-zoom callback may have replaced or destroyed the delegate.
    if (auto *d = delegate()) d->scrollViewDidScroll(this);
}

void ZoomScrollView::setZoomScale(double scale, bool animated)
{
    // std::clamp needs its lower bound not above its upper one; should the maximum be below the
    // minimum, the minimum wins.
    scale = std::clamp(scale, m_minZoom, std::max(m_minZoom, m_maxZoom));
    const QSizeF b = bounds().size();
    const QPointF centre = contentOffset() + QPointF(b.width() / 2, b.height() / 2);
    if (!animated) {
        stopAnimation();
        if (!zoomingView() || scale == m_zoomScale) return;
        zoomAbout(scale, centre);
        return;
    }
    // Describes the goal as the part of the content visible at the new scale, from which
    // zoomToRect gets the same scale back: a 400-point view at scale 2 shows 200 points, and 400 /
    // 200 is 2.
    const QPointF content = centre / m_zoomScale;
    zoomToRect(QRectF(content.x() - b.width() / scale / 2, content.y() - b.height() / scale / 2, b.width() / scale,
                      b.height() / scale),
               true);
}

void ZoomScrollView::zoomToRect(const QRectF &rect, bool animated)
{
    const QSizeF b = bounds().size();
    double scale = m_zoomScale;
    // The smaller ratio fits both sides: a 400 by 300 view and a 100 by 100 rect give min(4, 3) =
    // 3. A rect with one empty side is fitted by the other, and one with both empty keeps the
    // scale and is only centred.
    if (rect.width() > 0 && rect.height() > 0) scale = std::min(b.width() / rect.width(), b.height() / rect.height());
    else if (rect.width() > 0) scale = b.width() / rect.width();
    else if (rect.height() > 0) scale = b.height() / rect.height();
    scale = std::clamp(scale, m_minZoom, std::max(m_minZoom, m_maxZoom));
    stopAnimation();
    // An animated zoom asks for its view on each frame instead, in stepAnimation.
    QObject *view = animated ? nullptr : zoomingView();
    // The size the content will have at the goal: 800 points at scale 2 become 800 / 2 * 3 = 1200
    // at scale 3. The target is limited by this, not by today's size, which would cut off offsets
    // that are valid once zoomed in.
    const QSizeF contentAtScale = m_contentSize / m_zoomScale * scale;
    const QPointF target =
        clampedFor(rect.center() * scale - QPointF(b.width() / 2, b.height() / 2), contentAtScale);
    if (!animated) {
        if (!view) return;
        m_zoomScale = scale;
        placeZoomingView(view, scale);
        // Clamped once more because placeZoomingView has just set the real content size, which can
        // differ from the estimate.
        setBoundsOrigin(clamped(target));
        if (auto *d = delegate()) d->scrollViewDidZoom(this);
        if (auto *d = delegate()) d->scrollViewDidScroll(this);
        return;
    }
    m_fromZoom = m_zoomScale;
    m_toZoom = scale;
    m_fromOffset = contentOffset();
    m_toOffset = target;
    startAnimation(Animation::Zoom);
}

void ZoomScrollView::scrollRectToVisible(const QRectF &rect, bool animated)
{
    const QRectF visible = bounds();
    QPointF to = contentOffset();
    // A rect wider than the view is aligned at its left edge; otherwise the offset moves just far
    // enough. With 0 to 400 visible, a rect from 350 to 450 gives offset 450 - 400 = 50. The
    // vertical axis works alike.
    if (rect.left() < visible.left() || rect.width() > visible.width()) to.setX(rect.left());
    else if (rect.right() > visible.right()) to.setX(rect.right() - visible.width());
    if (rect.top() < visible.top() || rect.height() > visible.height()) to.setY(rect.top());
    else if (rect.bottom() > visible.bottom()) to.setY(rect.bottom() - visible.height());
    setContentOffset(to, animated);
}

// --- animations on the clock ---

void ZoomScrollView::stopAnimation()
{
    // Read before the state is reset. A zoom stopped before its first frame was not announced, so
    // it ends without a callback.
    const bool zoomBegan = m_animation == Animation::Zoom && m_zoomAnimationBegan;
    if (m_animation == Animation::Decelerate || m_animation == Animation::Page) m_decelerating = false;
    m_animation = Animation::None;
    m_frameTimer->stop();
    if (!zoomBegan) return;
    // A zoom stopped on its way still ends, at the scale it reached, so the delegate that heard
    // it begin hears it end.
    m_zoomAnimationBegan = false;
    m_zooming = false;
    QObject *view = m_animationZoomView;
    // All state is cleared before the callback, so a delegate that starts another animation from
    // it finds the view idle and its work is not undone afterwards.
    m_animationZoomView = nullptr;
    if (auto *d = delegate()) d->scrollViewDidEndZooming(this, view, m_zoomScale);
}

void ZoomScrollView::startAnimation(Animation kind)
{
    // Callers fill in the start and goal values, or m_velocity, beforehand; the clock is read here
    // so that progress counts from this moment.
    m_animation = kind;
    m_animationStartMs = Clock::nowMs();
    m_lastFrameMs = m_animationStartMs;
    m_zoomAnimationBegan = false;
    m_frameTimer->start();
}

void ZoomScrollView::stepAnimation()
{
    const qint64 now = Clock::nowMs();
    // Progress comes from elapsed time, not from a count of frames, so late ticks skip ahead
    // instead of stretching the 300 ms.
    const double p = double(now - m_animationStartMs) / kAnimationMs;
    auto *d = delegate();
    switch (m_animation) {
    case Animation::None: m_frameTimer->stop(); return;
    case Animation::Offset: {
        // The last frame uses the stored goal itself, free of rounding from the interpolation.
        const bool done = p >= 1;
        const QPointF at = done ? m_toOffset : m_fromOffset + (m_toOffset - m_fromOffset) * easeOut(p);
        moveTo(at);
        if (done) {
            stopAnimation();
            if ((d = delegate())) d->scrollViewDidEndScrollingAnimation(this);
        }
        return;
    }
    case Animation::Page: {
        const bool done = p >= 1;
        // Same curve as an offset animation, but it belongs to a drag and so reports its end as
        // the end of deceleration.
        moveTo(done ? m_toOffset : m_fromOffset + (m_toOffset - m_fromOffset) * easeOut(p));
        if (done) {
            stopAnimation();
            if ((d = delegate())) d->scrollViewDidEndDecelerating(this);
        }
        return;
    }
    case Animation::Zoom: {
        // The delegate may stop naming a view midway; stopAnimation then also sends the
        // did-end-zooming for a zoom already announced.
        QObject *view = zoomingView();
        if (!view) {
            stopAnimation();
            return;
        }
        if (!m_zoomAnimationBegan) {
            m_zoomAnimationBegan = true;
            m_zooming = true;
            m_animationZoomView = view;
            if (d) d->scrollViewWillBeginZooming(this, view);
        }
        const bool done = p >= 1;
        const double e = done ? 1.0 : easeOut(p);
        const QSizeF b = bounds().size();
        const QPointF half(b.width() / 2, b.height() / 2);
        // Interpolates the content point at the view's centre, in scale-1 coordinates, because
        // offsets at different scales do not mix. In a 400-point view going from offset 0 at scale
        // 1 to offset 400 at scale 2, the centre goes from 200 to 300. Halfway along, at scale
        // 1.5, it is 250, and the offset is 250 * 1.5 - 200 = 175.
        const QPointF c0 = (m_fromOffset + half) / m_fromZoom, c1 = (m_toOffset + half) / m_toZoom;
        const double z = done ? m_toZoom : m_fromZoom + (m_toZoom - m_fromZoom) * e;
        const QPointF offset = done ? m_toOffset : (c0 + (c1 - c0) * e) * z - half;
        m_zoomScale = z;
        placeZoomingView(view, z);
        setBoundsOrigin(clamped(offset));
        if ((d = delegate())) d->scrollViewDidZoom(this);
        if ((d = delegate())) d->scrollViewDidScroll(this);
        if (done) {
            // Reset before did-end-zooming goes out, so that a call from that callback which stops
            // animations finds no zoom to end a second time.
            m_animation = Animation::None;
            m_frameTimer->stop();
            m_zooming = false;
            m_zoomAnimationBegan = false;
            m_animationZoomView = nullptr;
            if ((d = delegate())) d->scrollViewDidEndZooming(this, view, m_zoomScale);
        }
        return;
    }
    case Animation::Decelerate: {
        const double dt = double(now - m_lastFrameMs);
        m_lastFrameMs = now;
        // The rate is per millisecond, so raising it to the elapsed time makes the glide
        // independent of the frame rate: 0.998^16 is about 0.968, which takes 1000 to about 968
        // over a 16 ms frame and moves the offset about 15.5 points.
        m_velocity *= std::pow(m_decelerationRate, dt);
        const QPointF want = contentOffset() + m_velocity * (dt / 1000.0);
        const QPointF got = clamped(want);
        // An axis that meets its edge loses its speed while the other glides on. With both stopped
        // the length is 0, which ends the deceleration below.
        if (got.x() != want.x()) m_velocity.setX(0);
        if (got.y() != want.y()) m_velocity.setY(0);
        moveTo(got);
        if (length(m_velocity) < kStopSpeed) {
            stopAnimation();
            if ((d = delegate())) d->scrollViewDidEndDecelerating(this);
        }
        return;
    }
    }
}

// --- input ---

void ZoomScrollView::panChanged()
{
    auto *d = delegate();
    switch (m_pan->state()) {
    case GestureRecognizer::Began: {
        stopAnimation();
        m_dragging = m_tracking = true;
        m_dragStartOffset = contentOffset();
        const QPointF t = m_pan->windowTranslation();
        m_lockAxis = 0;
        if (m_directionalLock) {
            // The lock is chosen once, as the drag begins, and needs a clear direction: (30, 10)
            // locks to horizontal, (30, 20) leaves both axes free.
            if (std::abs(t.x()) > 2 * std::abs(t.y())) m_lockAxis = 1;
            else if (std::abs(t.y()) > 2 * std::abs(t.x())) m_lockAxis = 2;
        }
        if (d) d->scrollViewWillBeginDragging(this);
        // The distance travelled before the drag was recognised is applied at once, without
        // waiting for the next movement.
        [[fallthrough]];
    }
    case GestureRecognizer::Changed: {
        // Measured against the offset at the drag's start instead of added step by step, so
        // clamping at an edge does not build up an error.
        QPointF delta = -m_pan->translationInView(this);
        if (m_lockAxis == 1) delta.setY(0);
        if (m_lockAxis == 2) delta.setX(0);
        moveTo(m_dragStartOffset + delta);
        return;
    }
    case GestureRecognizer::Ended:
    case GestureRecognizer::Cancelled: {
        m_tracking = false;
        m_dragging = false;
        // A cancelled drag has no speed, so it does not fling; a paging view still settles on the
        // nearest page.
        QPointF v = m_pan->state() == GestureRecognizer::Ended ? -m_pan->velocityInView(this) : QPointF();
        if (m_lockAxis == 1) v.setY(0);
        if (m_lockAxis == 2) v.setX(0);
        if (m_paging) {
            const QSizeF b = bounds().size();
            const QPointF at = contentOffset();
            // Works out the resting offset for one axis. With 400-point pages, a drag from 0
            // released slowly at 120 rounds to page 0, but at speed 500 it goes to page 1, offset
            // 400. A flick counts from the page where the drag began, so it turns one page however
            // far the finger went. A view without size keeps its offset, which avoids dividing by
            // zero.
            auto target = [&](double start, double now, double speed, double page) {
                if (page <= 0) return now;
                const double startPage = std::round(start / page);
                double to = std::round(now / page);
                if (std::abs(speed) > kPagingFlingSpeed) to = startPage + (speed > 0 ? 1 : -1);
                return to * page;
            };
            m_toOffset = clamped(QPointF(target(m_dragStartOffset.x(), at.x(), v.x(), b.width()),
                                         target(m_dragStartOffset.y(), at.y(), v.y(), b.height())));
            // Already resting on a page: the drag ends without announcing a deceleration.
            if (m_toOffset == at) {
                if ((d = delegate())) d->scrollViewDidEndDragging(this, false);
                return;
            }
            if ((d = delegate())) d->scrollViewDidEndDragging(this, true);
            if ((d = delegate())) d->scrollViewWillBeginDecelerating(this);
            m_fromOffset = at;
            m_decelerating = true;
            startAnimation(Animation::Page);
            return;
        }
        // A quick release towards an edge already reached is no fling, so the delegate is not told
        // of a deceleration that could not move.
        const bool fling = length(v) > kMinimumFlingSpeed && canScrollBy(v);
        if ((d = delegate())) d->scrollViewDidEndDragging(this, fling);
        if (!fling) return;
        if ((d = delegate())) d->scrollViewWillBeginDecelerating(this);
        m_velocity = v;
        m_decelerating = true;
        startAnimation(Animation::Decelerate);
        return;
    }
    default: return;
    }
}

void ZoomScrollView::pinchChanged()
{
    auto *d = delegate();
    switch (m_pinch->state()) {
    case GestureRecognizer::Began: {
        stopAnimation();
        QObject *view = zoomingView();
        if (!view) return;
        m_gestureZoomView = view;
        m_pinchZooming = true;
        m_zooming = true;
        m_pinchStartZoom = m_zoomScale;
        // Later scale values are then relative to this moment: a start at zoom 2 and fingers
        // spread by 1.5 give 3.
        m_pinch->setScale(1.0);
        m_pinchAnchor = m_pinch->locationInView(this) / m_zoomScale;
        if (d) d->scrollViewWillBeginZooming(this, view);
        return;
    }
    case GestureRecognizer::Changed: {
        if (!m_gestureZoomView) return;
        QObject *view = zoomingView();
        if (!view) return;
        const double s = std::clamp(m_pinchStartZoom * m_pinch->scale(), m_minZoom, std::max(m_minZoom, m_maxZoom));
        // Read afresh for each change, so moving both fingers together also shifts the content:
        // the anchor point stays under them wherever they go.
        const QPointF onScreen = m_pinch->locationInView(this) - contentOffset();
        m_zoomScale = s;
        placeZoomingView(view, s);
        setBoundsOrigin(clamped(m_pinchAnchor * s - onScreen));
        if ((d = delegate())) d->scrollViewDidZoom(this);
        if ((d = delegate())) d->scrollViewDidScroll(this);
        return;
    }
    case GestureRecognizer::Ended:
    case GestureRecognizer::Cancelled: {
        // The zoom ends even when its view went meanwhile.
        if (!m_pinchZooming) return;
        m_pinchZooming = false;
        m_zooming = false;
        // Held weakly, so the delegate is handed null when the view was destroyed during the
        // pinch.
        QObject *view = m_gestureZoomView;
        m_gestureZoomView = nullptr;
        if ((d = delegate())) d->scrollViewDidEndZooming(this, view, m_zoomScale);
        return;
    }
    default: return;
    }
}

void ZoomScrollView::wheelEvent(QWheelEvent *event)
{
    auto *d = delegate();
    if (event->modifiers() & Qt::ControlModifier) {
        // Qt reports 120 units for a usual wheel notch. Finer wheels send parts of one, and the
        // power makes these add up: two half notches of 1.25^0.5 zoom exactly as far as a whole
        // one.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches == 0 || !zoomStep(m_zoomScale * std::pow(kKeyZoomFactor, notches), pointFromWidget(event->position()))) {
            event->ignore();
            return;
        }
        event->accept();
        return;
    }
    QPointF delta;
    // Devices that report pixels are followed exactly, converted to logical points; others move 60
    // points per notch. The sign turns because a positive wheel delta means towards the start of
    // the content.
    if (!event->pixelDelta().isNull()) delta = -QPointF(event->pixelDelta()) / pixelScale();
    else delta = -QPointF(event->angleDelta()) / 120.0 * 60.0;
    // An ignored wheel event passes to the parent widget, so an outer scroll view can take over
    // once this one is at its edge.
    if (!m_scrollEnabled || delta.isNull() || !canScrollBy(delta)) {
        event->ignore();
        return;
    }
    // Releasing Ctrl mid-turn changes the gesture's kind; the zoom is closed before the scroll
    // begins, so the two do not overlap for the delegate.
    if (m_wheelGesture == WheelGesture::Zoom) endWheelGesture();
    if (m_wheelGesture != WheelGesture::Scroll) {
        stopAnimation();
        m_wheelGesture = WheelGesture::Scroll;
        m_dragging = true;
        if (d) d->scrollViewWillBeginDragging(this);
    }
    moveTo(contentOffset() + delta);
    // Each notch starts the wait anew, which joins a run of notches into one gesture.
    m_wheelEnd->start(kWheelGestureEndMs);
    event->accept();
}

void ZoomScrollView::endWheelGesture()
{
    // Also called early, when the other kind of wheel gesture takes over, so the pending timeout
    // must not fire into the new one.
    m_wheelEnd->stop();
    const WheelGesture was = m_wheelGesture;
    m_wheelGesture = WheelGesture::None;
    auto *d = delegate();
    if (was == WheelGesture::Zoom) {
        m_zooming = false;
        QObject *view = m_gestureZoomView;
        m_gestureZoomView = nullptr;
        if (d) d->scrollViewDidEndZooming(this, view, m_zoomScale);
    } else if (was == WheelGesture::Scroll) {
        m_dragging = false;
        if (d) d->scrollViewDidEndDragging(this, false);
    }
}

bool ZoomScrollView::zoomStep(double scale, const QPointF &anchor)
{
    // Checked before any state changes, so a false result leaves a running scroll gesture or
    // animation alone.
    QObject *view = m_maxZoom > m_minZoom ? zoomingView() : nullptr;
    if (!view) return false;
    if (m_wheelGesture == WheelGesture::Scroll) endWheelGesture();
    scale = std::clamp(scale, m_minZoom, std::max(m_minZoom, m_maxZoom));
    if (m_wheelGesture != WheelGesture::Zoom) {
        stopAnimation();
        m_wheelGesture = WheelGesture::Zoom;
        m_gestureZoomView = view;
        m_zooming = true;
        if (auto *d = delegate()) d->scrollViewWillBeginZooming(this, view);
    }
    // At a zoom limit nothing changes and no did-zoom is sent, yet the step counts as used and
    // keeps the gesture open.
    if (scale != m_zoomScale) zoomAbout(scale, anchor);
    m_wheelEnd->start(kWheelGestureEndMs);
    return true;
}

bool ZoomScrollView::handleKey(QKeyEvent *event)
{
    const QSizeF b = bounds().size();
    const QPointF centre = contentOffset() + QPointF(b.width() / 2, b.height() / 2);
    // Zoom keys come before the m_scrollEnabled test, so they work while scrolling is switched
    // off.
    if (event->matches(QKeySequence::ZoomIn)) return zoomStep(m_zoomScale * kKeyZoomFactor, centre);
    if (event->matches(QKeySequence::ZoomOut)) return zoomStep(m_zoomScale / kKeyZoomFactor, centre);
    // Without the keypad flag, Ctrl+0 on the numeric pad matches as well.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier);
    if (event->key() == Qt::Key_0 && mods == Qt::ControlModifier) return zoomStep(1.0, centre);
    if (!m_scrollEnabled) return false;

    // Presses that come while an earlier one still animates go on from where it was going,
    // so that key repeat adds up.
    const QPointF from = m_animation == Animation::Offset ? m_toOffset : contentOffset();
    const QPointF max = maximumContentOffset();
    // Content that scrolls only sideways (horizontal paging) pages sideways.
    const bool vertical = max.y() > 0 || max.x() <= 0;
    const double page = vertical ? b.height() : b.width();
    // A paging view stays on its pages: an arrow moves by a page there.
    const double lineX = m_paging ? b.width() : kKeyLineStep;
    const double lineY = m_paging ? b.height() : kKeyLineStep;
    QPointF delta;
    QPointF to = from;
    const auto along = [vertical](double d) { return vertical ? QPointF(0, d) : QPointF(d, 0); };
    switch (event->key()) {
    case Qt::Key_PageDown: delta = along(page); break;
    case Qt::Key_PageUp: delta = along(-page); break;
    case Qt::Key_Space:
        if (mods & ~Qt::ShiftModifier) return false;
        delta = along(mods & Qt::ShiftModifier ? -page : page);
        break;
    case Qt::Key_Down: delta = QPointF(0, lineY); break;
    case Qt::Key_Up: delta = QPointF(0, -lineY); break;
    case Qt::Key_Right: delta = QPointF(lineX, 0); break;
    case Qt::Key_Left: delta = QPointF(-lineX, 0); break;
    case Qt::Key_Home:
        if (vertical) to.setY(0);
        else to.setX(0);
        break;
    case Qt::Key_End:
        if (vertical) to.setY(max.y());
        else to.setX(max.x());
        break;
    default: return false;
    }
    // Tested before anything moves, so combinations such as Alt+Left remain available to the
    // parent.
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // A page step near the end is shortened: from 900 of at most 1000, a 400-point page goes to
    // 1000. When nothing is left to move, the key is reported as unused.
    to = clamped(to + delta);
    if (to == from) return false;
    // A running animation starts again from where it is now towards the new end.
    setContentOffset(to, true);
    return true;
}

void ZoomScrollView::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event)) {
        event->accept();
        return;
    }
    // What the view cannot use goes on to its parent.
    event->ignore();
}
