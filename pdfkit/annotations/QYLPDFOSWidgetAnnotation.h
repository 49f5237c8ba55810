#pragma once
// QYLPDFOSWidgetAnnotation: a form field's widget (kind 1: it has no kind of its own). It draws only its appearance stream (no
// border, nothing without a stream) and is not written by the kit.
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"

class QYLPDFOSWidgetAnnotation : public QYLPDFOSAnnotation {
    QYLPDFOS_MODEL(QYLPDFOSWidgetAnnotation)

public:
    QYLPDFOSWidgetAnnotation() = default;

    static QStringList supportedTypes() { return {QStringLiteral("Widget")}; }
    static bool isWriteable() { return false; }
    bool classIsWriteable() const override { return isWriteable(); }

    static std::shared_ptr<QYLPDFOSWidgetAnnotation> createWithAnnotationDictionary(
        const PDFReaderDictionary &dictionary, const PDFReaderArray &annots = {});

    void drawInContext(QYLDrawingContext *context) override;
};
