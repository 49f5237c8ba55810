#pragma once
// Structural edits and saving over a Poppler document: page-tree edits (delete, insert,
// move, rotate, blank and template pages), the incremental update in place or into a new
// file, extraction of pages into a new file and import of another file's pages.
//
// The editor keeps its own list of page references, read from the page tree when it is made
// (and on reloadCatalog()) and kept up to date by each edit, so that an edit costs what it
// changes, not a walk of the whole tree; a tree that is not plain (a node or page reached
// twice, a loop) is read again after each edit instead. It rebuilds the document's catalog
// after every edit, so that Poppler's own page lookups see the edited tree too. Page, annotation and form objects that the catalog
// handed out before an edit are gone after it; ask again. For a linearized file the
// document's own page count and page lookup keep answering from the linearization data:
// use pageCount(), pageRef() and page() of the editor instead.
//
// Make the editor right after the document is opened: it records the file's identity
// and the position of its last cross-reference section then. Not thread-safe: use it from
// the document's access queue.
#include "PDFEngines/PopplerAdditions/PDFDocAdditions.h"
#include "PDFEngines/PopplerAdditions/PopplerFileWriting.h"

#include <poppler/Object.h>

#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class PDFDoc;
class Page;
class XRef;
class QYLError;

class PopplerDocumentEditor {
public:
    // `document` is not owned and must outlive the editor.
    explicit PopplerDocumentEditor(PDFDoc *document);
    ~PopplerDocumentEditor();
    PopplerDocumentEditor(const PopplerDocumentEditor &) = delete;
    PopplerDocumentEditor &operator=(const PopplerDocumentEditor &) = delete;

    PDFDoc *document() const { return m_doc; }
    XRef *xref() const;

    // Pages, counted from 0, as the edited page tree has them.
    int pageCount() const { return static_cast<int>(m_pageRefs.size()); }
    const std::vector<Ref> &pageRefs() const { return m_pageRefs; }
    Ref lookupPageRef(int index) const;
    // -1 when the reference is not a page of the tree.
    int lookupPageNumberFromPageRef(Ref ref) const;
    // The library's page object for page `index`; valid until the next edit.
    Page *page(int index) const;

    // Page-tree edits. Each changes the objects in memory only (the next save writes them),
    // then rebuilds the catalog. False, with nothing changed, for an index out of range or a
    // page tree these edits cannot follow.
    bool deletePage(int index);
    bool insertPageRef(Ref pageRef, int index);
    bool pushPagesFrom(int from, int to);
    bool rotatePageAtIndex(int index, int angle);
    // A new page of `mediabox` and `rotate` at `index`: blank without a template, otherwise
    // drawing the first page of a PDF template (extension "pdf", any case) or an image.
    bool insertPageWithPDFTemplateAtPath(const QString &templatePath, const QRectF &mediabox, int rotate, int index,
                                         QYLError *error = nullptr);
    // A new page dictionary (/MediaBox, /Type, /Rotate), not yet in the table or the tree.
    Object blankPageWithMediabox(const QRectF &mediabox, int rotation) const;
    // A dictionary /Fm0 → a new form XObject drawing the template's first page (its
    // resources and content copied), placed so the template's box origin lands on `origin`.
    Object XObjectFromPDFPath(const QString &path, const QPointF &origin = {}, QYLError *error = nullptr);
    // A dictionary /Im0 → a new image XObject made from the image file.
    Object XObjectFromImagePath(const QString &path, QYLError *error = nullptr);
    // Calls `block` with (index, page reference, page rectangle, rotation) for every page,
    // in order; the rectangle is the media box, cut to the crop box when there is one.
    // Nothing is called when `expectedPageCount` (when not -1) differs from the page count.
    void iterateAllPageWithBlock(const std::function<void(int, Ref, const QRectF &, int)> &block, int expectedPageCount = -1);
    // Rebuilds the catalog and reads the page list from the table again (for changes made
    // to the page tree other than through this editor).
    void reloadCatalog();

    // Saving. `writePDFFile` appends the update to the document's own file when `path`
    // names that file (by identity, not by spelling), and writes a new file otherwise.
    bool writePDFFile(const QString &path, QYLError *error = nullptr);
    bool saveIncrementalUpdateInPlace(QYLError *error = nullptr);
    bool saveAs(const QString &path, QYLError *error = nullptr);
    // The position the next update's /Prev names.
    Goffset previousXRefOffset() const { return m_prevXRef; }

    // Writes the pages at `indices` (in that order) as a new file; false, with no file
    // written, for an empty list or an index out of range.
    bool extractPages(const QList<int> &indices, const QString &outputPath, QYLError *error = nullptr);
    // Copies every page of the PDF at `path` into this document at `index`; answers the
    // number of pages inserted (0 when nothing was). The copy of the file that the new pages
    // read from lives as long as the editor or any copied stream does; its path is given in
    // `copiedPath`.
    int insertPagesFromPDFFileAtPath(const QString &path, int index, QString *copiedPath = nullptr, QYLError *error = nullptr);

private:
    struct OpenedDocument;

    Object fetch(Ref ref) const;
    void store(Object &object, Ref ref);
    bool changeCounts(Ref nodeRef, int delta);
    bool parentOf(Ref pageRef, Object *parent, Ref *parentRef) const;
    bool holderOf(int index, Object *node, Ref *nodeRef) const;
    Ref rootPagesRef() const;
    void readPageTree();
    // After an edit: the catalog is rebuilt (the page list is already up to date).
    void rebuildCatalog();
    // Writes the attributes a page inherits from its nodes onto its dictionary.
    void writeInheritedAttributes(Object &pageDict, XRef *sourceXRef, const Object &sourcePage, class PopplerObjectCloner *cloner);

    PDFDoc *m_doc;
    std::vector<Ref> m_pageRefs;
    // The node whose /Kids holds each page, and whether the tree is plain (see
    // PDFDocAdditions::walkPageTree); edits keep both true to the tree.
    std::vector<Ref> m_pageHolders;
    bool m_plainTree = true;
    // Each page's box and rotation as the walk read them (PDFDocAdditions::PageTreeWalk),
    // for the page-box read that follows the opening; dropped by the first edit.
    std::vector<PDFDocAdditions::PageTreeWalk::Geometry> m_walkedGeometry;
    PopplerFileIdentity m_identity;
    Goffset m_prevXRef = 0;
    PDFDocAdditions::CatalogDictionaryCache m_catalogDictionary;
    std::vector<std::shared_ptr<OpenedDocument>> m_openingDocs;
};
