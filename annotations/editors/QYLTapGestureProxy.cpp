/*
 * Takes a tap's location from the proxied recogniser with the hosted view and matrix, or from the
 * base class when no recogniser is left.
 */
#include "annotations/editors/QYLTapGestureProxy.h"

#include "annotations/editors/QYLPanGestureProxy.h"

QYLTapGestureProxy::QYLTapGestureProxy(TapGestureRecognizer *proxyGesture)
    : TapGestureRecognizer(nullptr), m_proxyGesture(proxyGesture)
{
}

QPointF QYLTapGestureProxy::locationInView(const QObject *view) const
{
    if (!m_proxyGesture) return TapGestureRecognizer::locationInView(view);
    return QYLProxyLocationInView(m_proxyGesture, m_hostedView, m_ctm, view);
}
