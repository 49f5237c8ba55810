#pragma once
// What a kit annotation needs of the document provider it belongs to and of that provider's
// kit document. The annotation holds both weakly; the kit's document provider and document
// implement these interfaces.
//
// Names carry "annotation" so that the implementing classes keep their own operations of
// similar meaning (document(), pageInfoForPage(), UID()) free of clashes.
#include "pdfkit/document/QYLPDFOSPageInfo.h"

#include <QList>
#include <QString>
#include <memory>

class QYLPDFOSAnnotation;
class QYLPDFOSAnnotationDocumentProvider;

// The kit document as an annotation sees it.
class QYLPDFOSAnnotationDocument {
public:
    virtual ~QYLPDFOSAnnotationDocument() = default;
    // The document's UID (used in descriptions).
    virtual QString annotationDocumentUID() const = 0;
    // How many pages of the document come before the first page of `provider`.
    virtual qint64 annotationPageOffset(const QYLPDFOSAnnotationDocumentProvider *provider) const = 0;
};

// The document provider as an annotation sees it.
class QYLPDFOSAnnotationDocumentProvider {
public:
    virtual ~QYLPDFOSAnnotationDocumentProvider() = default;
    // The provider's kit document, or nullptr.
    virtual std::shared_ptr<QYLPDFOSAnnotationDocument> annotationDocument() const = 0;
    // The page info of the provider's page `page` (0-based), or nullptr.
    virtual QYLPDFOSPageInfoPtr annotationPageInfo(quint64 page) const = 0;
    // Adds annotations to page `page` through the provider's annotation store; does nothing
    // while the provider has none.
    virtual void addAnnotationsToPage(const QList<std::shared_ptr<QYLPDFOSAnnotation>> &annotations, quint64 page)
    {
        Q_UNUSED(annotations);
        Q_UNUSED(page);
    }
};

using QYLPDFOSAnnotationDocumentProviderWeakPtr = std::weak_ptr<QYLPDFOSAnnotationDocumentProvider>;
