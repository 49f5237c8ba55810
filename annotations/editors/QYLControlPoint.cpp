/*
 * Turns mouse drags on a small handle into began, moved and ended calls on its delegate. The mouse
 * events and takeHeldPress feed dragged, which adds the translation to the centre remembered at
 * the start, so the delegate gets absolute target positions. The handle does not move itself
 * during a drag: whoever receives the target has to call setPoint.
 */
#include "annotations/editors/QYLControlPoint.h"

#include "platform/AppPaths.h"
#include "widgets/ViewGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <limits>
#include <mutex>

namespace {
constexpr int kTouchMargin = 10;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

QImage QYLControlPoint::controlPointImage()
{
    static std::once_flag once;
    static QImage image;
    // The image is loaded once and shared by all handles. If the resource cannot be read, a knob
    // is drawn instead: the 21 wide circle with its 3 wide pen fills the 24 by 24 image exactly.
    std::call_once(once, [] {
        image = QImage(AppPaths::resource(QStringLiteral("images/ControlPoint.png")));
        if (image.isNull()) {
            image = QImage(24, 24, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(40, 110, 220), 3));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
        }
    });
    return image;
}

QYLControlPoint::QYLControlPoint(QWidget *parent) : QWidget(parent), m_touchdownPoint(kNaN, kNaN)
{
    m_image = controlPointImage();
    resize(m_image.width() + 2 * kTouchMargin, m_image.height() + 2 * kTouchMargin);
    setPoint(QPointF());
    setAttribute(Qt::WA_TranslucentBackground);
    QWidget::setVisible(false);
}

void QYLControlPoint::setPoint(const QPointF &point)
{
    m_center = point;
    // Only the widget's position is rounded. With a width of 44, a centre at x 100.3 puts the left
    // edge at 78, while m_center keeps 100.3 so that repeated drags gather no rounding error.
    move(int(std::lround(point.x() - width() / 2.0)), int(std::lround(point.y() - height() / 2.0)));
}

QPointF QYLControlPoint::center() const { return m_center; }

void QYLControlPoint::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    m_dragEnabled = visible;
    // Qt's show() and hide() also arrive here. Hiding during a drag ends it with a NaN
    // translation, so the delegate gets the end call but no further position.
    if (!visible && m_pressed) {
        m_pressed = false;
        dragged(Phase::Cancelled, QPointF(kNaN, kNaN));
    }
}

void QYLControlPoint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(rect().adjusted(kTouchMargin, kTouchMargin, -kTouchMargin, -kTouchMargin), m_image);
}

QPointF QYLControlPoint::delegatePoint(const QPointF &local) const
{
    // Measuring in the delegate's view keeps the translation right while the handle itself moves
    // under the mouse.
    QWidget *view = m_delegate ? m_delegate->controlPointView() : parentWidget();
    return ViewGeometry::convertPoint(local, this, view);
}

void QYLControlPoint::dragged(Phase phase, const QPointF &t)
{
    if (phase == Phase::Began) {
        QWidget *view = m_delegate ? m_delegate->controlPointView() : nullptr;
        // The start is the handle's centre, not the pressed spot, so an off-centre press causes no
        // jump. A centre at (100, 50) and a translation of (12, -5) report (112, 45).
        m_touchdownPoint = view && parentWidget() && view != parentWidget() ? ViewGeometry::convertPoint(m_center, parentWidget(), view) : m_center;
        if (m_delegate) m_delegate->controlPointBegan(this);
    }
    const bool finite = std::isfinite(t.x()) && std::isfinite(t.y());
    // A beginning without movement reports no position. At the end, the last position is reported
    // before the end call.
    if (finite && !(phase == Phase::Began && t.isNull()) && m_delegate) m_delegate->controlPointMoved(this, m_touchdownPoint + t);
    if (phase == Phase::Ended || phase == Phase::Cancelled) {
        if (m_delegate) m_delegate->controlPointEnded(this);
        m_touchdownPoint = QPointF(kNaN, kNaN);
    }
}

void QYLControlPoint::takeHeldPress(const QPointF &local)
{
    if (!m_dragEnabled || m_pressed) return;
    m_pressed = true;
    m_pressInDelegate = delegatePoint(local);
    dragged(Phase::Began, QPointF());
}

void QYLControlPoint::mousePressEvent(QMouseEvent *event)
{
    if (!m_dragEnabled || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    takeHeldPress(event->position());
}

void QYLControlPoint::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) return;
    dragged(Phase::Changed, delegatePoint(event->position()) - m_pressInDelegate);
}

void QYLControlPoint::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) return;
    // Cleared first, so that a delegate hiding the handle in its end call does not trigger a
    // second, cancelled end.
    m_pressed = false;
    dragged(Phase::Ended, delegatePoint(event->position()) - m_pressInDelegate);
}
