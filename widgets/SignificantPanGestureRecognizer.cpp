#include "widgets/SignificantPanGestureRecognizer.h"
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWidget>

SignificantPanGestureRecognizer::SignificantPanGestureRecognizer(QWidget *view) : QObject(view), m_view(view)
{
    if (view) {
        view->setAttribute(Qt::WA_AcceptTouchEvents);
        view->installEventFilter(this);
    }
}

SignificantPanGestureRecognizer::~SignificantPanGestureRecognizer()
{
    if (m_view) m_view->removeEventFilter(this);
}

void SignificantPanGestureRecognizer::setState(State s)
{
    m_state = s;
    emit stateChanged(s);
}

void SignificantPanGestureRecognizer::begin(const QPointF &at, int touches)
{
    m_touches = touches;
    m_start = m_location = at;
    if (m_state == Possible && touches == 1) setState(Began);
}

void SignificantPanGestureRecognizer::move(const QPointF &at)
{
    m_location = at;
    if (m_state == Began || m_state == Changed) setState(Changed);
}

void SignificantPanGestureRecognizer::end(bool cancelled)
{
    if (m_state == Began || m_state == Changed) setState(cancelled ? Cancelled : Ended);
    m_state = Possible;
    m_touches = 0;
}

bool SignificantPanGestureRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view) return false;
    switch (event->type()) {
    case QEvent::TouchBegin: {
        auto *t = static_cast<QTouchEvent *>(event);
        m_touchActive = true;
        const auto &points = t->points();
        begin(points.isEmpty() ? QPointF() : points.first().position(), int(points.size()));
        event->accept();   // so that the updates of this touch come here too
        return true;
    }
    case QEvent::TouchUpdate: {
        auto *t = static_cast<QTouchEvent *>(event);
        if (!t->points().isEmpty()) move(t->points().first().position());
        m_touches = int(t->points().size());
        return true;
    }
    case QEvent::TouchEnd: end(false); m_touchActive = false; return true;
    case QEvent::TouchCancel: end(true); m_touchActive = false; return true;
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(event);
        if (!m_touchActive && m->button() == Qt::LeftButton && m->source() == Qt::MouseEventNotSynthesized)
            begin(m->position(), 1);
        break;
    }
    case QEvent::MouseMove: {
        auto *m = static_cast<QMouseEvent *>(event);
        if (!m_touchActive && (m->buttons() & Qt::LeftButton)) move(m->position());
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *m = static_cast<QMouseEvent *>(event);
        if (!m_touchActive && m->button() == Qt::LeftButton) end(false);
        break;
    }
    default: break;
    }
    return false;
}
