/*
 * Pairs an annotation with the drawer that the factory picks for it and paints it through a
 * drawing context sized to the painter's device. Without a drawer, forAnnotation returns null
 * instead of an empty drawable.
 */
#include "annotations/QYLAnnotationDrawable.h"

#include "platform/graphics/QYLDrawingContext.h"

#include <QPainter>

std::shared_ptr<QYLAnnotationDrawable> QYLAnnotationDrawable::forAnnotation(const QYLPDFAnnotationPtr &annotation)
{
    QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(annotation);
    if (!drawer) return nullptr;
    return std::make_shared<QYLAnnotationDrawable>(std::move(drawer), annotation);
}

void QYLAnnotationDrawable::drawInContext(QPainter &painter)
{
    if (!m_drawer || !painter.isActive()) return;
    const QPaintDevice *device = painter.device();
    const QSizeF size = device ? QSizeF(device->width(), device->height()) : QSizeF();
    QYLDrawingContext context(&painter, size);
    m_drawer->drawInContext(&context);
}
