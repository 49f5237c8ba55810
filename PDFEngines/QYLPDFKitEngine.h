#pragma once
// The display side of a document: the engine the hybrid engine keeps for the lock state,
// the page count, page geometry, tiles and the kit annotations that draw appearances. It
// never writes the file.
//
// Kit annotations are paired with the annotations of the file by object reference: every
// kit annotation the display engine lists carries the reference of the /Annots entry it
// was read from, and the hybrid engine gives the reference of every annotation it adds.
#include "PDFEngines/QYLPDFEngine.h"
#include "platform/KeyedArchiver.h"

#include <QImage>
#include <QList>

// One kit annotation of a page.
struct QYLPDFKitAnnotationEntry {
    KeyedArchivablePtr annotation;   // the kit annotation (QYLIndirectObject::apAnnotation)
    QYLObjectRef ref;                // the annotation object it belongs to
    unsigned kind = 1;               // the kit's kind code (0 none, 1 generic, 2 Link, 8 FreeText, 256 Stamp …)
    bool hasAppearanceStream = false;
};

class QYLPDFKitEngine : public QYLPDFEngine {
public:
    using QYLPDFEngine::QYLPDFEngine;

    // The page's kit annotations that are not marked deleted, in the kit's order.
    virtual QList<QYLPDFKitAnnotationEntry> psAnnotationsFromPage(qint64 page) = 0;
    // The same, for a reader that visits the page once: when the engine held no records of
    // the page before, it keeps none after (unless one of them changed meanwhile); a page it
    // held stays as it was.
    virtual QList<QYLPDFKitAnnotationEntry> psAnnotationsFromPageUnkept(qint64 page) { return psAnnotationsFromPage(page); }
    // A new kit annotation for an annotation being added: a stamp showing `stampImage` when
    // it is not null, else a generic one; nullptr when this engine draws no kit annotations.
    virtual KeyedArchivablePtr newKitAnnotation(const QImage &stampImage) = 0;
    // Appends a kit annotation, belonging to the annotation object `ref`, to the page.
    virtual void psAddAnnotation(const KeyedArchivablePtr &annotation, const QYLObjectRef &ref, qint64 page) = 0;
    // Marks the page's kit annotation of `ref` deleted (nothing is removed from the kit).
    virtual void psRemoveAnnotation(const QYLObjectRef &ref, qint64 page) = 0;

    // Page-tree edits reach the display engine through the engine interface's own page
    // operations (deletePage, pushPagesFrom, rotatePageAtIndex,
    // insertPageWithPDFTemplateAtPath, insertPagesFromPDFFileAtPath): the hybrid engine
    // calls them with the same indexes right after it made the edit in the file's page tree
    // (a page import passes the temporary copy the new pages are read from), so that the
    // display shows the edited page order until the document is saved. Indexes are checked
    // by the hybrid engine before it calls. A display engine that keeps no page mapping
    // leaves them as they are (doing nothing).

    // The lock this engine's reloadDocument holds; whoever reads kit annotations while a
    // reload may run holds it too.
    std::mutex &reloadLock() { return locker(); }

    // The kit engine never serves these; the hybrid engine does.
    QString extractTextFromPage(qint64, const QString &, QList<QRectF> *) override { return {}; }
    std::optional<QList<QYLIndirectObjectPtr>> annotationsFromPage(qint64) override { return std::nullopt; }
};
using QYLPDFKitEnginePtr = std::shared_ptr<QYLPDFKitEngine>;
