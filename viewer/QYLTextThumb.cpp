/*
 * Shows one handle of a text selection and turns a pan on it into positions for the delegate.
 * setCaretRect() places the widget around the caret, and paintEvent() fills it with a bar and a
 * round knob. onPan() reports begin, move and end in the coordinates of delegateView(), the same
 * ones m_caretRect is kept in; the widget does not move itself during a drag.
 */
#include "viewer/QYLTextThumb.h"

#include "widgets/GestureRecognizer.h"
#include "widgets/ViewGeometry.h"

#include <QPainter>
#include <cmath>

namespace {
const QColor kThumbColor(0, 122, 255);
}

QYLTextThumb::QYLTextThumb(bool isEndThumb, QWidget *parent) : QWidget(parent), m_isEnd(isEndThumb)
{
    setObjectName(isEndThumb ? QStringLiteral("QYLTextThumbEnd") : QStringLiteral("QYLTextThumbStart"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    m_pan = new PanGestureRecognizer(this);
    m_pan->setMaximumNumberOfTouches(1);
    connect(m_pan, &GestureRecognizer::action, this, [this] { onPan(); });
}

QWidget *QYLTextThumb::delegateView() const
{
    QWidget *view = m_delegate ? m_delegate->textThumbDelegateView() : nullptr;
    return view ? view : parentWidget();
}

void QYLTextThumb::setCaretRect(const QRectF &rect)
{
    // Stored unconverted and before the parent check, since onPan() takes its drag origin from it.
    m_caretRect = rect;
    QWidget *view = delegateView();
    QWidget *parent = parentWidget();
    if (!parent) return;
    const QRectF inParent = view && view != parent ? ViewGeometry::convertRect(rect, view, parent) : rect;
    const double m = kTouchMargin;
    const double knob = kKnobDiameter;
    // The knob sits above the bar of the start handle and below the bar of the end handle.
    QRectF frame = inParent.adjusted(-m, m_isEnd ? 0 : -knob, m, m_isEnd ? knob : 0);
    // toAlignedRect() rounds outwards, so fractional caret positions do not cut off the bar or
    // knob.
    setGeometry(frame.toAlignedRect());
    update();
}

void QYLTextThumb::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double knob = kKnobDiameter;
    const double barX = width() / 2.0 - 1;
    // The maximum keeps the bar's height from going negative when the widget is shorter than the
    // knob.
    const QRectF bar(barX, m_isEnd ? 0 : knob, 2, std::max(0.0, height() - knob));
    p.fillRect(bar, kThumbColor);
    const QPointF c(width() / 2.0, m_isEnd ? height() - knob / 2 : knob / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kThumbColor);
    p.drawEllipse(c, knob / 2, knob / 2);
}

void QYLTextThumb::onPan()
{
    if (!m_delegate) return;
    QWidget *view = delegateView();
    switch (m_pan->state()) {
    case GestureRecognizer::Began:
        // A hidden handle leaves m_dragging false, so the later states of the same pan are ignored
        // too.
        if (!isVisible()) return;
        m_dragging = true;
        // Fixed for the whole drag: an origin of (101, 60) and a translation of (10, 4) report
        // (111, 64), even if the delegate calls setCaretRect() in between.
        m_dragOrigin = m_caretRect.center();
        m_delegate->textThumbDidBeginDragging(this);
        m_delegate->textThumbDidMove(this, m_dragOrigin + m_pan->translationInView(view));
        break;
    case GestureRecognizer::Changed:
        if (!m_dragging) return;
        m_delegate->textThumbDidMove(this, m_dragOrigin + m_pan->translationInView(view));
        break;
    case GestureRecognizer::Ended:
    case GestureRecognizer::Cancelled:
        if (!m_dragging) return;
        // Cleared before the callback, so the drag already counts as over if the delegate calls
        // back into this handle.
        m_dragging = false;
        m_delegate->textThumbDidEndDragging(this);
        break;
    default: break;
    }
}
