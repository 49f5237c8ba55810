/*
 * Darkens the view except for a focus rectangle, which a pan moves and a pinch resizes. Both
 * gestures apply small steps through setFocusRect, which only stores and repaints; the gesture
 * handlers tell the delegate before, during and after a change. A caller that sets the rectangle
 * directly therefore causes no delegate call.
 */
#include "annotations/editors/QYLFocusedView.h"

#include "foundation/QYLGeometry.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

QYLFocusedView::QYLFocusedView(const QRectF &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame.toRect());
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_NoSystemBackground);
    m_dragGesture = new PanGestureRecognizer(this);
    m_dragGesture->setDelegate(this);
    connect(m_dragGesture, &GestureRecognizer::action, this, [this] { onDragging(); });
    m_pinchGesture = new PinchGestureRecognizer(this);
    m_pinchGesture->setDelegate(this);
    m_pinchGesture->setTakesWheel(true);
    connect(m_pinchGesture, &GestureRecognizer::action, this, [this] { onZooming(); });
}

void QYLFocusedView::setFocusRect(const QRectF &rect)
{
    if (rect == m_focusRect) return;
    // The repainted area covers the old and the new rectangle. The margin of 2 takes in the
    // outline, whose 2 wide pen reaches 1 beyond the edge, and its antialiasing.
    const QRectF dirty = m_focusRect.united(rect).adjusted(-2, -2, 2, 2);
    m_focusRect = rect;
    update(dirty.toAlignedRect());
}

void QYLFocusedView::paintEvent(QPaintEvent *event)
{
    ++m_paintCount;
    m_lastPaintRect = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // With the odd-even rule, the area inside both rectangles counts as outside the path, so the
    // focus rectangle stays clear.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(rect()));
    path.addRect(m_focusRect);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.5));
    painter.setPen(QPen(QColor::fromRgbF(0, 0.478, 1, 1), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_focusRect);
}

bool QYLFocusedView::gestureRecognizerShouldBegin(GestureRecognizer *recognizer)
{
    if (recognizer == m_dragGesture) {
        // Where the touch went down: the pan begins only after it moved.
        const QPointF start = m_dragGesture->locationInView(this) - m_dragGesture->translationInView(this);
        return m_focusRect.adjusted(-kDragSlop, -kDragSlop, kDragSlop, kDragSlop).contains(start);
    }
    if (recognizer == m_pinchGesture) {
        const double h = m_focusRect.height();
        // A pinch may start only from a height already within the limits.
        return m_minHeight <= h && h <= m_maxHeight;
    }
    return true;
}

void QYLFocusedView::onDragging()
{
    switch (m_dragGesture->state()) {
    case GestureRecognizer::Began:
        if (m_delegate) m_delegate->focusedViewWillChangeFocusRect(this);
        break;
    case GestureRecognizer::Changed: {
        const QPointF t = m_dragGesture->translationInView(this);
        const QRectF r = QYLClampRectInRect(m_focusRect.translated(t), QRectF(rect()));
        if (r != m_focusRect) {
            setFocusRect(r);
            if (m_delegate) m_delegate->focusedViewDidChangeFocusRect(this, r);
        }
        // Resetting the translation makes the next one a step from here. Without it, the whole
        // distance would be added again on every change.
        m_dragGesture->setTranslation(QPointF(), this);
        break;
    }
    case GestureRecognizer::Ended:
        if (m_delegate) m_delegate->focusedViewDidFinishChangeFocusRect(this);
        break;
    default: break;
    }
}

void QYLFocusedView::onZooming()
{
    switch (m_pinchGesture->state()) {
    case GestureRecognizer::Began:
        if (m_delegate) m_delegate->focusedViewWillChangeFocusRect(this);
        break;
    case GestureRecognizer::Changed: {
        const double s = m_pinchGesture->scale();
        const double x = m_focusRect.x(), y = m_focusRect.y(), w = m_focusRect.width(), h = m_focusRect.height();
        // The height decides the limits and the width follows in proportion, with the top left
        // corner fixed. A 200 by 100 rectangle scaled by 2 under a maximum height of 150 becomes
        // 300 by 150.
        const double n = s * h;
        QRectF r;
        if (n > m_maxHeight) r = QRectF(x, y, w / h * m_maxHeight, m_maxHeight);
        else if (n < m_minHeight) r = QRectF(x, y, w / h * m_minHeight, m_minHeight);
        else r = QRectF(x, y, s * w, n);
        if (r != m_focusRect) {
            setFocusRect(r);
            if (m_delegate) m_delegate->focusedViewDidChangeFocusRect(this, r);
        }
        break;
    }
    case GestureRecognizer::Ended:
        if (m_delegate) m_delegate->focusedViewDidFinishChangeFocusRect(this);
        break;
    default: break;
    }
    // Back to 1 after each callback, so the next scale is relative to the rectangle just set.
    m_pinchGesture->setScale(1);
}
