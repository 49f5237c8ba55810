#pragma once
// The viewer's scroll view: the canvas of the continuous layout and the base of every page
// view. Adds a zoom lock, offset clamping, zooming to a point at a scale, and the smart
// zoom of a double tap (zoom to a text block, or to a square around the touch on blank
// paper, or back out when the block is already mostly in view).
#include "widgets/ZoomScrollView.h"

class QYLScrollView : public ZoomScrollView {
    Q_OBJECT
public:
    explicit QYLScrollView(QWidget *parent = nullptr);

    // Locked, the zoom stays at 1; unlocking restores the range set before the lock.
    void setLockZoom(bool lock);
    bool isLockZoom() const { return m_lockZoom; }
    // `point` in the scroll view's content coordinates at the current zoom.
    void zoomToPoint(const QPointF &point, double scale, bool animated);
    QPointF validateContentOffset(const QPointF &offset) const;
    void invalidateContentOffsetAnimate(bool animated);
    void zoomOut();
    // `rect` in the zooming view's coordinates at zoom 1; `touchPoint` and `hintRect` in
    // the scroll view's own.
    void smartZoomToRect(const QRectF &rect, const QPointF &touchPoint, const QRectF &hintRect);

    static constexpr int kFlashDelayMs = 250;
    static constexpr int kFlashFadeMs = 250;

private:
    void flashRect(const QRectF &hintRect);

    float maxZoom = 1;
    float minZoom = 1;
    bool m_lockZoom = false;
};
