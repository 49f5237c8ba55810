/*
 * Answers gesture queries by handing each one to the wrapped recogniser, or to the base class once
 * that recogniser is unset or destroyed. Only the location is reworked on the way, through the
 * hosted view and the transform; translations, velocities, touch limits and the state pass through
 * as they are.
 */
#include "annotations/editors/QYLPanGestureProxy.h"

#include "annotations/editors/QYLAnnotationEditor.h"
#include "widgets/ViewGeometry.h"

QPointF QYLProxyLocationInView(const GestureRecognizer *gesture, QWidget *hostedView, const QTransform &ctm,
                               const QObject *view)
{
    // Read in the hosted view's coordinates first, since ctm maps from there. With a ctm that only
    // shifts by (100, 50), a pad point (10, 20) becomes page point (110, 70), which the editor
    // then converts to its own coordinates.
    const QPointF l = gesture->locationInView(hostedView);
    if (auto *editor = qobject_cast<const QYLAnnotationEditor *>(view)) return editor->convertFromPagePoint(ctm.map(l));
    return ViewGeometry::convertPoint(l, hostedView, view);
}

QYLPanGestureProxy::QYLPanGestureProxy(PanGestureRecognizer *proxyGesture)
    : PanGestureRecognizer(nullptr), m_proxyGesture(proxyGesture)
{
}

QPointF QYLPanGestureProxy::locationInView(const QObject *view) const
{
    if (!m_proxyGesture) return PanGestureRecognizer::locationInView(view);
    return QYLProxyLocationInView(m_proxyGesture, m_hostedView, m_ctm, view);
}

QPointF QYLPanGestureProxy::translationInView(const QObject *view) const
{
    return m_proxyGesture ? m_proxyGesture->translationInView(view) : PanGestureRecognizer::translationInView(view);
}

QPointF QYLPanGestureProxy::velocityInView(const QObject *view) const
{
    return m_proxyGesture ? m_proxyGesture->velocityInView(view) : PanGestureRecognizer::velocityInView(view);
}

void QYLPanGestureProxy::setTranslation(const QPointF &translation, const QObject *view)
{
    // Has to reach the recogniser that translationInView reads, or a reset would not show in the
    // next reading.
    if (m_proxyGesture) m_proxyGesture->setTranslation(translation, view);
    else PanGestureRecognizer::setTranslation(translation, view);
}

int QYLPanGestureProxy::minimumNumberOfTouches() const
{
    return m_proxyGesture ? m_proxyGesture->minimumNumberOfTouches() : PanGestureRecognizer::minimumNumberOfTouches();
}

int QYLPanGestureProxy::maximumNumberOfTouches() const
{
    return m_proxyGesture ? m_proxyGesture->maximumNumberOfTouches() : PanGestureRecognizer::maximumNumberOfTouches();
}

GestureRecognizer::State QYLPanGestureProxy::state() const
{
    return m_proxyGesture ? m_proxyGesture->state() : PanGestureRecognizer::state();
}
