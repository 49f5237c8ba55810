/*
 * Wraps a drawer from the factory in a shared adapter and forwards draw calls to it; without a
 * drawer or a valid context, nothing is drawn.
 */
#include "annotations/layers/QYLAnnotationDrawable.h"

#include "platform/graphics/QYLDrawingContext.h"


std::shared_ptr<QYLAnnotationDrawable> QYLAnnotationDrawable::forAnnotation(const QYLPDFAnnotationPtr &annotation)
{
    QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(annotation);
    if (!drawer) return nullptr;
    return std::make_shared<QYLAnnotationDrawable>(std::move(drawer), annotation);
}

void QYLAnnotationDrawable::drawInContext(QYLDrawingContext &context)
{
    if (m_drawer && context.isValid()) m_drawer->drawInContext(&context);
}
