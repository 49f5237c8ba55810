#include "annotations/editors/QYLAnnotationCommentController.h"

#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"

namespace {
QYLAnnotationCommentController::Maker &maker()
{
    static QYLAnnotationCommentController::Maker m;
    return m;
}
}

QYLAnnotationCommentController::QYLAnnotationCommentController(const std::shared_ptr<QYLPDFPage> &page,
                                                               const std::shared_ptr<QYLPDFAnnotation> &annotation, QWidget *parent)
    : QWidget(parent), m_page(page), m_annotation(annotation)
{
}

QYLAnnotationCommentController::~QYLAnnotationCommentController() = default;

void QYLAnnotationCommentController::deleteAnnotation()
{
    if (m_delegate) m_delegate->annotationCommentDidDeleteAnnotation(this);
}

void QYLAnnotationCommentController::didHide()
{
    if (m_didHide) m_didHide();
}

void QYLAnnotationCommentController::setMaker(Maker m) { maker() = std::move(m); }

bool QYLAnnotationCommentController::canMake() { return bool(maker()); }

QYLAnnotationCommentController *QYLAnnotationCommentController::make(const std::shared_ptr<QYLPDFPage> &page,
                                                                     const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    return maker() ? maker()(page, annotation) : nullptr;
}
