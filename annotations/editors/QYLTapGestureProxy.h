#pragma once
// QYLTapGestureProxy: stands in for the writing pad's tap recogniser toward the ink editor,
// as QYLPanGestureProxy does for the pan; only the location is its own.
#include "widgets/GestureRecognizer.h"

#include <QPointer>
#include <QTransform>

class QYLTapGestureProxy : public TapGestureRecognizer {
    Q_OBJECT
public:
    explicit QYLTapGestureProxy(TapGestureRecognizer *proxyGesture);

    TapGestureRecognizer *proxyGesture() const { return m_proxyGesture; }
    void setProxyGesture(TapGestureRecognizer *gesture) { m_proxyGesture = gesture; }
    QWidget *hostedView() const { return m_hostedView; }
    void setHostedView(QWidget *view) { m_hostedView = view; }
    QTransform ctm() const { return m_ctm; }
    void setCtm(const QTransform &ctm) { m_ctm = ctm; }

    QPointF locationInView(const QObject *view) const;

private:
    QPointer<TapGestureRecognizer> m_proxyGesture;
    QPointer<QWidget> m_hostedView;
    QTransform m_ctm;
};
