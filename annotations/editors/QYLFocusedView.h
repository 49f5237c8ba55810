#pragma once
// QYLFocusedView: the focus box of zoom-in writing. A transparent view over the page image
// that darkens everything but one rectangle, the focus rect (in the view's coordinates),
// and outlines it. A drag that starts within 10 points of the rect moves it (kept inside
// the bounds, size unchanged); a pinch (two touches, or Ctrl+wheel) resizes it about its
// top-left corner, keeping its aspect ratio, its height between minHeight and maxHeight.
// Touches that start farther away are left to the page beneath. Every change goes to the
// delegate, the zoom-in manager, which moves the writing pad's viewport along.
#include "widgets/GestureRecognizer.h"

#include <QRectF>
#include <QWidget>

class QYLFocusedView;

class QYLFocusedViewDelegate {
public:
    virtual ~QYLFocusedViewDelegate() = default;
    virtual void focusedViewWillChangeFocusRect(QYLFocusedView *) {}
    virtual void focusedViewDidChangeFocusRect(QYLFocusedView *, const QRectF &) {}
    virtual void focusedViewDidFinishChangeFocusRect(QYLFocusedView *) {}
};

class QYLFocusedView : public QWidget, public GestureRecognizerDelegate {
    Q_OBJECT
public:
    static constexpr double kDragSlop = 10;

    explicit QYLFocusedView(const QRectF &frame, QWidget *parent = nullptr);

    QRectF focusRect() const { return m_focusRect; }
    // Repaints the union of the old and the new rect, grown by 2; nothing for the same rect.
    void setFocusRect(const QRectF &rect);
    double minHeight() const { return m_minHeight; }
    void setMinHeight(double height) { m_minHeight = height; }
    double maxHeight() const { return m_maxHeight; }
    void setMaxHeight(double height) { m_maxHeight = height; }
    QYLFocusedViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLFocusedViewDelegate *delegate) { m_delegate = delegate; }

    PanGestureRecognizer *dragGesture() const { return m_dragGesture; }
    PinchGestureRecognizer *pinchGesture() const { return m_pinchGesture; }
    // Paint events so far and the bounding rect of the last one's region.
    int paintCount() const { return m_paintCount; }
    QRect lastPaintRect() const { return m_lastPaintRect; }

    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onDragging();
    void onZooming();

    PanGestureRecognizer *m_dragGesture = nullptr;
    PinchGestureRecognizer *m_pinchGesture = nullptr;
    QYLFocusedViewDelegate *m_delegate = nullptr;
    double m_minHeight = 0;
    double m_maxHeight = 0;
    QRectF m_focusRect = QRectF(0, 0, 10, 10);
    int m_paintCount = 0;
    QRect m_lastPaintRect;
};
