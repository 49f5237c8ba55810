/*
 * Builds widget annotations from their PDF dictionaries and draws them by rendering their
 * appearance stream and nothing else.
 */
#include "pdfkit/annotations/QYLPDFOSWidgetAnnotation.h"

#include "pdfkit/annotations/QYLPDFOSAppearanceDrawing.h"
#include "platform/graphics/QYLDrawingContext.h"

const QYLPDFOSModelClass &QYLPDFOSWidgetAnnotation::staticModelClass()
{
    static const QYLPDFOSModelClass cls(QYLPDFOSModelDefinition<QYLPDFOSWidgetAnnotation>(
        QStringLiteral("QYLPDFOSWidgetAnnotation"), &QYLPDFOSAnnotation::staticModelClass()));
    return cls;
}

std::shared_ptr<QYLPDFOSWidgetAnnotation> QYLPDFOSWidgetAnnotation::createWithAnnotationDictionary(
    const PDFReaderDictionary &dictionary, const PDFReaderArray &annots)
{
    auto a = std::make_shared<QYLPDFOSWidgetAnnotation>();
    a->initWithAnnotationDictionary(dictionary, annots);
    return a;
}

void QYLPDFOSWidgetAnnotation::drawInContext(QYLDrawingContext *context)
{
    if (isDeleted() || !context || !context->isValid()) return;
    // The save and restore bracket the rendering, so a transform or clip set by the appearance
    // stream does not reach what is drawn next in the same context.
    context->saveGState();
    if (hasAppearanceStream()) QYLPDFOSRenderAppearanceStream(this, context);
    context->restoreGState();
}
