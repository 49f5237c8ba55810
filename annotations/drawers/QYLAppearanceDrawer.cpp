/*
 * Draws an annotation through its own drawInContext, skipping it when Rect is empty or outside the
 * clip, and restores the graphics state afterwards.
 */
#include "annotations/drawers/QYLAppearanceDrawer.h"

#include "model/QYLPDFAnnotation.h"
#include "platform/graphics/QYLDrawingContext.h"

void QYLAppearanceDrawer::drawContent(QYLDrawingContext &context)
{
    const QYLPDFAnnotationPtr &a = annotation();
    if (!a || Rect().isEmpty() || !Rect().intersects(context.clipBoundingBox())) return;
    context.saveGState();
    a->drawInContext(&context);
    context.restoreGState();
}
