#pragma once
// The kit document's annotations: the kit annotations of its pages, reached through the
// annotation parser of each page's document provider under the document's annotation
// settings (QYLPDFOSDocument: annotationsEnabled, annotationSaveMode, defaultAnnotationUsername),
// and the saving of changed annotations.
//
// Pages are the document's pages (from 0 across all sources); the parsers count within their
// own source. While annotations are disabled there is no parser for a page, so
// annotationsForPage() gives nothing and addAnnotations() does nothing; the whole-document
// operations reach the providers' parsers directly.
//
// Saving tells the document's delegate, on the main thread, when it implements
// QYLPDFOSDocumentAnnotationsDelegate.
#include "pdfkit/annotations/QYLPDFOSAnnotationParser.h"
#include "pdfkit/document/QYLPDFOSDocument.h"

#include <optional>

// The delegate operations of saving (both optional).
class QYLPDFOSDocumentAnnotationsDelegate : public QYLPDFOSDocumentDelegate {
public:
    virtual void pdfDocumentDidSaveAnnotations(const QYLPDFOSDocumentPtr &document,
                                               const QYLPDFOSAnnotationPtrList &annotations)
    {
        Q_UNUSED(document);
        Q_UNUSED(annotations);
    }
    virtual void pdfDocumentFailedToSaveAnnotations(const QYLPDFOSDocumentPtr &document,
                                                    const QYLPDFOSAnnotationPtrList &annotations, const QYLError &error)
    {
        Q_UNUSED(document);
        Q_UNUSED(annotations);
        Q_UNUSED(error);
    }
};

namespace QYLPDFOSDocumentAnnotations {

// nullptr while annotations are disabled or when no provider has the page.
QYLPDFOSAnnotationParserPtr annotationParserForPage(const QYLPDFOSDocumentPtr &document, quint64 page);
QYLPDFOSAnnotationParserPtr annotationParser(const QYLPDFOSDocumentPtr &document);
// The page's annotations of the kinds in `type`, each tied to the page's provider; nothing
// without a parser.
std::optional<QYLPDFOSAnnotationPtrList> annotationsForPage(const QYLPDFOSDocumentPtr &document, quint64 page,
                                                            quint64 type = QYLPDFOSAnnotationTypeAll);
void addAnnotations(const QYLPDFOSDocumentPtr &document, const QYLPDFOSAnnotationPtrList &annotations, quint64 page);
// Document page -> non-empty list.
QYLPDFOSAnnotationPageMap allAnnotationsOfType(const QYLPDFOSDocumentPtr &document, quint64 type);
bool hasDirtyAnnotations(const QYLPDFOSDocumentPtr &document);
// False with save mode 0 (the error slot untouched); true when nothing was changed.
bool saveChangedAnnotationsWithError(const QYLPDFOSDocumentPtr &document, QYLError *error = nullptr);
// Stores the name on the document and gives it to the file annotation provider of every
// provider's parser.
void setDefaultAnnotationUsername(const QYLPDFOSDocumentPtr &document, const QString &name);

} // namespace QYLPDFOSDocumentAnnotations
