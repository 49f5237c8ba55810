#pragma once
// The kit engine: shows a PDF file through the kit document (pdfkit/document/QYLPDFOSDocument). It
// answers the lock state, the page count, each page's rectangle (crop box) and rotation,
// renders page tiles and keeps the kit annotations of each page. It never writes the file.
//
// Page-number mapping. Page-tree edits reach the file only when the document is saved; until
// then this engine shows the edited page order over the unchanged file with a list that says,
// for every engine page, which kit page to show and, when the page was rotated or inserted,
// the rotation the page tree gave it. Deleting and moving pages rearrange the list; inserted
// pages are further files appended to the kit document (blank pages are small one-page PDF
// files this engine writes into the temporary folder). Appending a file or reloading makes
// the kit read its page information again from disk; the rotation kept in the mapping entry
// is put back on it whenever the page is asked for, so an edited rotation stays shown until
// the save. The list is absent (page count 0) while the file is locked.
//
// Kit annotations are paired with the annotations of the file by object reference: a kit
// annotation read from the file belongs to the /Annots entry at its position, an annotation
// added through psAddAnnotation to the reference it was given.
//
// Every temporary file the engine makes (blank pages and copies of page templates) is
// deleted when the engine goes. Calls are not checked: callers pass engine page indexes in
// 0 … pageCount() − 1 and insertion positions in 0 … pageCount().
#include "PDFEngines/QYLPDFKitEngine.h"
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSDocument+Annotations.h"

#include <QStringList>
#include <optional>
#include <utility>

class QYLPSPDFEngine : public QYLPDFKitEngine {
public:
    // One engine page: the kit page shown, and the rotation the page tree gives it when it
    // differs from what the kit reads (an edited or inserted page); none: the file's own.
    struct PageMappingEntry {
        qint64 kitPage = 0;
        std::optional<int> rotation;
        bool operator==(const PageMappingEntry &o) const = default;
    };

    explicit QYLPSPDFEngine(const QString &path);
    ~QYLPSPDFEngine() override;

    bool isValidPDFFile() override;
    bool isLocked() override;
    // A wrong password changes nothing (also after an earlier unlock); a right one fills
    // the mapping with the identity, dropping any page edit mapped so far.
    bool tryToUnlockWithPassword(const QString &password) override;
    // Makes the kit read the file again (under the engine's lock); the mapping stays.
    void reloadDocument() override;

    qint64 pageCount() override;
    // The kit page shown as engine page `page`.
    qint64 deMappingPageNumber(qint64 page) const;
    // The kit's page information of the mapped page, carrying the page's kept rotation;
    // nullptr when the kit has none.
    QYLPDFOSPageInfoPtr pageInfoForPageNo(qint64 page);
    // (0, 0, 612, 792) when the kit has no page information.
    QRectF pageMediaBox(qint64 page) override;
    int pageRotate(qint64 page) override;
    // The tile `tileRect` (page space) as the kit draws the page at `zoom`: the page is drawn
    // at its rotated size times zoom, truncated to whole points, and clipped to the tile's
    // view rectangle (truncated too). `rotate` enters only the tile's rectangle. Annotations
    // are not drawn. A null image without page information.
    QImage newTileImageWithPageNo(qint64 page, const QRectF &tileRect, double zoom, int rotate) override;

    bool deletePage(qint64 page) override;
    bool pushPagesFrom(qint64 from, qint64 to) override;
    // The page shows `angle` from now on (kept unchanged).
    bool rotatePageAtIndex(qint64 page, int angle) override;
    // Appends the file to the kit document and maps every page it adds at `index`; answers
    // how many pages that is. The file stays in use for the life of the engine.
    quint64 insertPagesFromPDFFileAtPath(const QString &path, quint64 index, QYLError *error = nullptr) override;
    // Maps a new page at `index` with the rotation `rotate`: the first page of a copy of the
    // PDF template, or — without a template, or when the copy adds no kit page (a failed copy,
    // an image template) — a blank page of `mediabox`. False (nothing mapped) only when not
    // even the blank page could be written.
    bool insertPageWithPDFTemplateAtPath(const QString &templatePath, const QRectF &mediabox, int rotate, qint64 index,
                                         QYLError *error = nullptr) override;

    // Kit annotations.
    QList<QYLPDFKitAnnotationEntry> psAnnotationsFromPage(qint64 page) override;
    QList<QYLPDFKitAnnotationEntry> psAnnotationsFromPageUnkept(qint64 page) override;
    // The page's kit annotations themselves, leaving out those marked deleted, in the kit's order.
    QYLPDFOSAnnotationPtrList psAnnotationListFromPage(qint64 page);
    KeyedArchivablePtr newKitAnnotation(const QImage &stampImage) override;
    void psAddAnnotation(const KeyedArchivablePtr &annotation, const QYLObjectRef &ref, qint64 page) override;
    void psRemoveAnnotation(const QYLObjectRef &ref, qint64 page) override;
    // Marks the k-th annotation of psAnnotationListFromPage deleted; nothing when there is no
    // such position. Nothing is removed from the kit.
    void psRemoveAnnotationAtIndex(quint64 k, qint64 page);

    const QYLPDFOSDocumentPtr &psDocument() const { return m_psDocument; }
    // The mapping; none while the file is locked.
    const std::optional<QList<PageMappingEntry>> &pageNumberMappingArray() const { return m_mapping; }
    // The temporary files deleted when the engine goes.
    const QStringList &tempPDFFiles() const { return m_tempPDFFiles; }

    // Writes a PDF of one empty page whose media box is `box` (US letter for an empty box).
    static bool writeBlankPagePDF(const QString &path, const QRectF &box);

protected:
    // Draws the clip of kit page `kitPage` drawn at `size` (the kit document's rendering).
    virtual QImage renderKitPage(quint64 kitPage, const QSizeF &size, const QRectF &clip);

private:
    void fillPageNumberMapping();
    // Whether `password` opens the file (as UTF-8, or as Latin-1 when it can be written so).
    bool passwordOpensFile(const QString &password) const;
    // A new path in the temporary folder: a new UUID with the extension "pdf".
    static QString newTemporaryPDFPath();
    // Appends `path` to the kit document; answers the kit index of its first page, or -1
    // (with the file taken out of the kit document again) when it adds no page.
    qint64 appendFileToKitDocument(const QString &path);
    QYLObjectRef referenceOfKitAnnotation(const QYLPDFOSAnnotationPtr &annotation, const PDFReaderArray &annots) const;

    QYLPDFOSDocumentPtr m_psDocument;
    std::optional<QList<PageMappingEntry>> m_mapping;
    QStringList m_tempPDFFiles;
    // The references of the kit annotations added through psAddAnnotation.
    QList<std::pair<std::weak_ptr<QYLPDFOSAnnotation>, QYLObjectRef>> m_addedAnnotationRefs;
};
using QYLPSPDFEnginePtr = std::shared_ptr<QYLPSPDFEngine>;
