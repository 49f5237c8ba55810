#pragma once
// QYLPanGestureProxy: stands in for the writing pad's pan recogniser toward the ink editor.
// It is attached to no widget; it answers from the real recogniser (proxyGesture, on the
// hosted view, the pad). Its location in an annotation editor is the pad point mapped
// through ctm (pad to page) and then into the editor, so the editor sees the touch where it
// would lie on the page; in any other view it is the plain view conversion. Translation,
// velocity, the touch range and the state are the real recogniser's, unmapped.
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "widgets/GestureRecognizer.h"

#include <QPointer>
#include <QTransform>

class QYLPanGestureProxy : public PanGestureRecognizer, public QYLInkAnnotationEditor::PanInput {
    Q_OBJECT
public:
    explicit QYLPanGestureProxy(PanGestureRecognizer *proxyGesture);

    QTransform ctm() const { return m_ctm; }
    void setCtm(const QTransform &ctm) { m_ctm = ctm; }
    PanGestureRecognizer *proxyGesture() const { return m_proxyGesture; }
    void setProxyGesture(PanGestureRecognizer *gesture) { m_proxyGesture = gesture; }
    QWidget *hostedView() const { return m_hostedView; }
    void setHostedView(QWidget *view) { m_hostedView = view; }

    QPointF locationInView(const QObject *view) const;
    QPointF translationInView(const QObject *view) const override;
    QPointF velocityInView(const QObject *view) const override;
    void setTranslation(const QPointF &translation, const QObject *view) override;
    int minimumNumberOfTouches() const;
    int maximumNumberOfTouches() const;
    State state() const;

private:
    QTransform m_ctm;
    QPointer<PanGestureRecognizer> m_proxyGesture;
    QPointer<QWidget> m_hostedView;
};

// The location of a pad recogniser in `view`: through `ctm` and the editor's page mapping
// for an annotation editor, plainly otherwise.
QPointF QYLProxyLocationInView(const GestureRecognizer *gesture, QWidget *hostedView, const QTransform &ctm,
                               const QObject *view);
