#pragma once
// The interfaces between the annotation parser and the stores that keep annotations.
//
// QYLPDFOSAnnotationProvider: a store of kit annotations per page (page indexes are 0-based
// within one document provider). Only annotationsForPage() is required; every other operation
// is optional: respondsTo() says which ones a store implements, and the parser calls only
// those.
//
// QYLPDFOSAnnotationProviderChangeNotifier: what a store may tell its owner (the annotation
// parser, which sets itself as the store's provider delegate).
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "platform/QYLError.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QYLPDFOSDocumentProvider;

using QYLPDFOSAnnotationPtrList = QList<QYLPDFOSAnnotationPtr>;
// Page index -> that page's annotations.
using QYLPDFOSAnnotationPageMap = QMap<quint64, QYLPDFOSAnnotationPtrList>;

class QYLPDFOSAnnotationProviderChangeNotifier {
public:
    virtual ~QYLPDFOSAnnotationProviderChangeNotifier() = default;
    virtual void updateAnnotations(const QYLPDFOSAnnotationPtrList &annotations,
                                   const QYLPDFOSAnnotationPtrList &originalAnnotations, bool animated) = 0;
    virtual std::shared_ptr<QYLPDFOSDocumentProvider> parentDocumentProvider() const = 0;
};

class QYLPDFOSAnnotationProvider {
public:
    enum class Operation {
        AnnotationsForPageWithPageRef,
        HasLoadedAnnotationsForPage,
        AnnotationViewClassForAnnotation,
        AddAnnotations,
        SaveAnnotations,
        DirtyAnnotations,
        DidChangeAnnotation,
        ProviderDelegate,
    };

    virtual ~QYLPDFOSAnnotationProvider() = default;
    virtual bool respondsTo(Operation operation) const
    {
        Q_UNUSED(operation);
        return false;
    }

    // Required: the page's annotations (a copy of the store's list).
    virtual QYLPDFOSAnnotationPtrList annotationsForPage(quint64 page) = 0;

    // Optional operations (see respondsTo()).
    virtual QYLPDFOSAnnotationPtrList annotationsForPage(quint64 page, const PDFReaderPage &pageRef)
    {
        Q_UNUSED(pageRef);
        return annotationsForPage(page);
    }
    virtual bool hasLoadedAnnotationsForPage(quint64 page)
    {
        Q_UNUSED(page);
        return true;
    }
    // A view class name for the annotation; "" for none.
    virtual QString annotationViewClassForAnnotation(const QYLPDFOSAnnotation &annotation)
    {
        Q_UNUSED(annotation);
        return QString();
    }
    virtual bool addAnnotations(const QYLPDFOSAnnotationPtrList &annotations, quint64 page)
    {
        Q_UNUSED(annotations);
        Q_UNUSED(page);
        return false;
    }
    virtual bool saveAnnotationsWithError(QYLError *error)
    {
        Q_UNUSED(error);
        return true;
    }
    virtual QYLPDFOSAnnotationPageMap dirtyAnnotations() { return {}; }
    virtual void didChangeAnnotation(const QYLPDFOSAnnotationPtr &annotation, const QYLPDFOSAnnotationPtr &original,
                                     const QStringList &keyPaths, const QVariantMap &options)
    {
        Q_UNUSED(annotation);
        Q_UNUSED(original);
        Q_UNUSED(keyPaths);
        Q_UNUSED(options);
    }
    virtual std::shared_ptr<QYLPDFOSAnnotationProviderChangeNotifier> providerDelegate() const { return nullptr; }
    virtual void setProviderDelegate(const std::weak_ptr<QYLPDFOSAnnotationProviderChangeNotifier> &delegate)
    {
        Q_UNUSED(delegate);
    }
};
using QYLPDFOSAnnotationProviderPtr = std::shared_ptr<QYLPDFOSAnnotationProvider>;
