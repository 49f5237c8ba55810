#pragma once
// A scroll view that zooms, on logical geometry: its bounds origin is the content offset,
// and the view the delegate names for zooming is scaled by setting its frame to its bounds
// size times the zoom scale. A left drag (or a finger) pans with kinetic deceleration and,
// with paging, snaps to the next page in the drag's direction; two fingers pinch; the wheel
// scrolls and Ctrl+wheel zooms about the cursor (one gesture that ends 150 ms after its
// last notch). Keys: PgUp, PgDn, Space and Shift+Space scroll by a view's height (by its
// width when the content scrolls only sideways), Home and End to an end, the arrows by a
// line (by a page when paging), each animated from where the running key animation was
// going, so that key repeat adds up; the desktop's Zoom In and Zoom Out keys zoom by a
// wheel notch about the view's centre and Ctrl+0 back to scale 1, as Ctrl+wheel does. A
// key the view cannot use goes on to its parent. Of nested scroll views the innermost that
// can scroll in a drag's direction takes the drag.
//
// The delegate hears of it in this order. A drag: will-begin-dragging, did-scroll...,
// did-end-dragging(will decelerate), and when it decelerates will-begin-decelerating,
// did-scroll..., did-end-decelerating. A zoom gesture: will-begin-zooming, did-zoom...,
// did-end-zooming(at scale). An animated offset change: did-scroll...,
// did-end-scrolling-animation. An animated zoom: will-begin-zooming, did-zoom and
// did-scroll per frame, did-end-zooming at the final scale, all after the call returned
// (the first frame on the next clock tick); another input that stops it on its way (a drag,
// a wheel notch, a pinch, a new offset or zoom) first ends it with did-end-zooming at the
// scale it reached. A zoom without animation: did-zoom and
// did-scroll inside the call, no will-begin or did-end. Every offset change gives a
// did-scroll. Offsets stay within the content: there is no rubber band at the edges.
#include "widgets/GestureRecognizer.h"
#include "widgets/ViewGeometry.h"
#include <QPointer>

class ZoomScrollView;
class ClockTimer;

class ZoomScrollViewDelegate {
public:
    virtual ~ZoomScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ZoomScrollView *) {}
    virtual void scrollViewDidZoom(ZoomScrollView *) {}
    virtual void scrollViewWillBeginDragging(ZoomScrollView *) {}
    virtual void scrollViewDidEndDragging(ZoomScrollView *, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ZoomScrollView *) {}
    virtual void scrollViewDidEndDecelerating(ZoomScrollView *) {}
    virtual void scrollViewDidEndScrollingAnimation(ZoomScrollView *) {}
    virtual QObject *viewForZoomingInScrollView(ZoomScrollView *) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ZoomScrollView *, QObject * /*view*/) {}
    virtual void scrollViewDidEndZooming(ZoomScrollView *, QObject * /*view*/, double /*scale*/) {}
};

class ZoomScrollView : public LogicalView {
    Q_OBJECT
public:
    // Deceleration rates: the share of velocity kept per millisecond.
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;
    static constexpr int kAnimationMs = 300;
    static constexpr int kWheelGestureEndMs = 150;
    // The zoom of one wheel notch or zoom key, and the scroll of one arrow key (points).
    static constexpr double kKeyZoomFactor = 1.25;
    static constexpr double kKeyLineStep = 60;

    explicit ZoomScrollView(QWidget *parent = nullptr);
    ~ZoomScrollView() override;

    // Held weakly when the delegate is a QObject.
    void setDelegate(ZoomScrollViewDelegate *delegate);
    ZoomScrollViewDelegate *delegate() const;

    QPointF contentOffset() const { return bounds().topLeft(); }
    void setContentOffset(const QPointF &offset, bool animated = false);
    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF &size);
    // The largest offset the content allows.
    QPointF maximumContentOffset() const;

    double zoomScale() const { return m_zoomScale; }
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return m_minZoom; }
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return m_maxZoom; }
    void setMaximumZoomScale(double scale);
    // `rect` in the zooming view's coordinates: the largest zoom (within the range) that
    // shows it whole, centred.
    void zoomToRect(const QRectF &rect, bool animated);
    // `rect` in the scroll view's coordinates (content at the current zoom).
    void scrollRectToVisible(const QRectF &rect, bool animated);

    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool on) { m_paging = on; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool on) { m_bounces = on; }
    bool bouncesZoom() const { return m_bouncesZoom; }
    void setBouncesZoom(bool on) { m_bouncesZoom = on; }
    // A vertical drag begins even when the content is no taller than the view.
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool on) { m_alwaysBounceVertical = on; }
    bool isDirectionalLockEnabled() const { return m_directionalLock; }
    void setDirectionalLockEnabled(bool on) { m_directionalLock = on; }
    double decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(double rate) { m_decelerationRate = rate; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool on);
    bool canCancelContentTouches() const { return m_canCancelContentTouches; }
    void setCanCancelContentTouches(bool on) { m_canCancelContentTouches = on; }
    bool showsScrollIndicators() const { return m_indicators; }
    void setShowsScrollIndicators(bool on) { m_indicators = on; }

    bool isDragging() const { return m_dragging; }
    bool isTracking() const { return m_tracking; }
    bool isDecelerating() const { return m_decelerating; }
    bool isZooming() const { return m_zooming; }
    bool isZoomBouncing() const { return false; }

    PanGestureRecognizer *panGestureRecognizer() const { return m_pan; }
    PinchGestureRecognizer *pinchGestureRecognizer() const { return m_pinch; }
    // Whether the offset can still move in the direction of `offsetDelta`.
    bool canScrollBy(const QPointF &offsetDelta) const;
    // Scrolls or zooms for a key as a key press on the view does; false (nothing done)
    // for a key the view cannot use.
    bool handleKey(QKeyEvent *event);

protected:
    void layoutLogicalChildren() override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class RecognizerDelegate;
    enum class Animation { None, Offset, Zoom, Decelerate, Page };

    QPointF clamped(const QPointF &offset) const;
    QPointF clampedFor(const QPointF &offset, const QSizeF &content) const;
    QObject *zoomingView();
    void placeZoomingView(QObject *view, double scale);
    // Moves the offset (clamped) and tells the delegate when it changed.
    void moveTo(const QPointF &offset);
    // Zooms so that `anchor` (a point of the view's bounds) shows the same content point.
    void zoomAbout(double scale, const QPointF &anchor);
    void stopAnimation();
    void startAnimation(Animation kind);
    void stepAnimation();
    void panChanged();
    void pinchChanged();
    void endWheelGesture();
    // One step of a wheel (or key) zoom gesture to `scale` about `anchor` (bounds
    // coordinates); false when the view does not zoom.
    bool zoomStep(double scale, const QPointF &anchor);

    QPointer<QObject> m_delegateObject;
    ZoomScrollViewDelegate *m_delegate = nullptr;
    bool m_delegateIsObject = false;
    QSizeF m_contentSize;
    double m_zoomScale = 1;
    double m_minZoom = 1;
    double m_maxZoom = 1;
    bool m_paging = false;
    bool m_bounces = false;
    bool m_bouncesZoom = false;
    bool m_alwaysBounceVertical = false;
    bool m_directionalLock = false;
    double m_decelerationRate = kDecelerationRateNormal;
    bool m_scrollEnabled = true;
    bool m_canCancelContentTouches = true;
    bool m_indicators = true;
    bool m_dragging = false;
    bool m_tracking = false;
    bool m_decelerating = false;
    bool m_zooming = false;

    PanGestureRecognizer *m_pan = nullptr;
    PinchGestureRecognizer *m_pinch = nullptr;
    RecognizerDelegate *m_recognizerDelegate = nullptr;
    QPointF m_dragStartOffset;
    int m_lockAxis = 0;   // 0 none, 1 horizontal, 2 vertical
    double m_pinchStartZoom = 1;
    QPointF m_pinchAnchor;   // content point at zoom 1 under the fingers
    QPointer<QObject> m_gestureZoomView;
    bool m_pinchZooming = false;   // a pinch began a zoom that has not ended

    ClockTimer *m_frameTimer = nullptr;
    Animation m_animation = Animation::None;
    qint64 m_animationStartMs = 0;
    QPointF m_fromOffset, m_toOffset;
    double m_fromZoom = 1, m_toZoom = 1;
    QPointF m_velocity;   // points per second of the offset
    qint64 m_lastFrameMs = 0;
    bool m_zoomAnimationBegan = false;
    QPointer<QObject> m_animationZoomView;

    ClockTimer *m_wheelEnd = nullptr;
    enum class WheelGesture { None, Scroll, Zoom } m_wheelGesture = WheelGesture::None;
};
