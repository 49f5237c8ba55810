/*
 * Edits a Poppler document by changing objects in its cross-reference table, and leaves the
 * writing of files to PDFDocAdditions. A page edit finds the node that holds the page, stores a
 * new /Kids, corrects /Count up the /Parent chain, brings m_pageRefs and m_pageHolders in line and
 * then rebuilds the catalog, so that Poppler's lookups match. Those two lists run parallel, one
 * entry per page, and give the page order that the methods work from. Documents that pages or
 * templates come from are kept in m_openingDocs, since copied streams may still read from them
 * when the result is saved.
 */
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "PDFEngines/PopplerAdditions/PDFDocAdditions.h"
#include "PDFEngines/PopplerAdditions/PopplerCopiedStream.h"
#include "PDFEngines/PopplerAdditions/PopplerImageXObject.h"
#include "PDFEngines/PopplerAdditions/PopplerObjectCloner.h"
#include "platform/QYLError.h"
#include "platform/pdf/PDFReaderGlobalParams.h"
#include "platform/QYLFileNames.h"

#include <poppler/Array.h>
#include <poppler/Catalog.h>
#include <poppler/Dict.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <unordered_set>

namespace {
const QString kErrorDomain = QStringLiteral("com.QYLPDFOSKit.error");
enum { kErrorTemplate = 6, kErrorImport = 7, kErrorFileReplaced = 2 };

// The global parameters are set up before the PDFDoc is made, because Poppler uses them while it
// opens a file. A document that failed to open is returned too, so callers check isOk().
std::unique_ptr<PDFDoc> openDocument(const QString &path)
{
    setupGlobalParams();
    const QByteArray encoded = QYLFileNames::encodeName(path);
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(encoded.constData()));
}

// Gives one absolute, cleaned form, so that paths can be compared as strings. Only "~" alone or a
// leading "~/" becomes the home directory; "~name/a.pdf" is treated as an ordinary relative path.
QString normalisedPath(const QString &path)
{
    QString p = path;
    if (p.startsWith(QLatin1String("~/")) || p == QLatin1String("~")) p.replace(0, 1, QDir::homePath());
    return QDir::cleanPath(QFileInfo(p).absoluteFilePath());
}

// The decoded bytes of a content stream, or of every stream of a content array.
QByteArray contentBytes(const Object &contents, XRef *xref)
{
    QByteArray data;
    auto append = [&data](const Object &stream) {
        if (!stream.isStream()) return;
        std::string bytes;
        stream.getStream()->fillString(bytes);
        stream.getStream()->close();
        // The parts of a content array split between tokens, so they need white space when joined:
        // "Q" followed by "q" would otherwise read as the single operator "Qq".
        if (!data.isEmpty()) data.append('\n');
        data.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    };
    if (contents.isStream()) {
        append(contents);
    } else if (contents.isArray()) {
        for (int i = 0; i < contents.arrayGetLength(); ++i) append(contents.arrayGetNF(i).fetch(xref));
    }
    return data;
}

Object numberArray(XRef *xref, std::initializer_list<double> values)
{
    auto *array = new Array(xref);
    // The detour through float rounds to single precision: 0.1 is stored as about 0.1000000015.
    for (double v : values) array->add(Object(static_cast<double>(static_cast<float>(v))));
    return Object(array);
}
} // namespace

// A source document together with the temporary file it was read from, if there is one. For a
// template the path stays empty, because the document is then open on the caller's own file, which
// must not be removed.
struct PopplerDocumentEditor::OpenedDocument {
    std::unique_ptr<PDFDoc> doc;
    QString temporaryPath;
    ~OpenedDocument()
    {
        // The document is closed before its file is deleted; some platforms refuse to remove a
        // file that is still open.
        doc.reset();
        if (!temporaryPath.isEmpty()) QFile::remove(temporaryPath);
    }
};

PopplerDocumentEditor::PopplerDocumentEditor(PDFDoc *document) : m_doc(document)
{
    if (!m_doc || !m_doc->isOk()) return;
    readPageTree();
    // Read once here and handed unchanged to both kinds of save as the /Prev of the update.
    m_prevXRef = PDFDocAdditions::startXRefOffset(m_doc);
    if (m_doc->getFileName() && m_doc->getBaseStream()) {
        m_identity = PopplerFileIdentity::ofPath(QYLFileNames::decodeName(m_doc->getFileName()->c_str()));
        // Start plus length is the end position of the file as Poppler opened it, which is
        // compared with the size now on disk.
        const Goffset opened = m_doc->getBaseStream()->getStart() + m_doc->getBaseStream()->getLength();
        // A file that is no longer the length Poppler read is not the file that was opened.
        if (m_identity.size != opened) m_identity = {};
    }
}

PopplerDocumentEditor::~PopplerDocumentEditor() = default;

XRef *PopplerDocumentEditor::xref() const
{
    return m_doc ? m_doc->getXRef() : nullptr;
}

// Indices count from 0, while Poppler's page numbers count from 1. An index out of range gives
// Ref::INVALID(), which page() relies on to return null.
Ref PopplerDocumentEditor::lookupPageRef(int index) const
{
    if (index < 0 || index >= pageCount()) return Ref::INVALID();
    return m_pageRefs[static_cast<size_t>(index)];
}

// A linear search that returns the first match, so a page listed twice gives its lower index; -1
// when the reference is not in the list.
int PopplerDocumentEditor::lookupPageNumberFromPageRef(Ref ref) const
{
    for (size_t i = 0; i < m_pageRefs.size(); ++i) {
        if (m_pageRefs[i] == ref) return static_cast<int>(i);
    }
    return -1;
}

// The returned page belongs to the catalog and is deleted when the catalog is rebuilt, so it must
// not be kept across an edit. Null when the index is out of range or the catalog does not know the
// page.
Page *PopplerDocumentEditor::page(int index) const
{
    const Ref ref = lookupPageRef(index);
    Catalog *catalog = m_doc->getCatalog();
    if (ref == Ref::INVALID() || !catalog) return nullptr;
    // The catalog walks its tree as far as the page asked for; its page index + 1 is that
    // page unless the catalog counts the tree otherwise (a linearized file, a wrong /Count).
    if (const Ref *same = catalog->getPageRef(index + 1); same && *same == ref) return catalog->getPage(index + 1);
    const int number = catalog->findPage(ref);
    return number > 0 ? catalog->getPage(number) : nullptr;
}

Object PopplerDocumentEditor::fetch(Ref ref) const
{
    return xref()->fetch(ref);
}

// Puts the object into the table as modified, which is what makes the incremental update write it.
// Every edit of a fetched dictionary has to end here.
void PopplerDocumentEditor::store(Object &object, Ref ref)
{
    xref()->setModifiedObject(&object, ref);
}

Ref PopplerDocumentEditor::rootPagesRef() const
{
    Object catalog = xref()->getCatalog();
    if (!catalog.isDict()) return Ref::INVALID();
    const Object &pages = catalog.dictLookupNF("Pages");
    return pages.isRef() ? pages.getRef() : Ref::INVALID();
}

namespace {
// A page-tree node the edits can change: a dictionary with a direct /Kids array, of type
// /Pages when typed.
bool isEditableNode(const Object &node)
{
    // The lookup does not follow references, so a node whose /Kids is an indirect array is
    // refused, and the edit fails before anything is stored.
    if (!node.isDict() || !node.dictLookupNF("Kids").isArray()) return false;
    const Object &type = node.dictLookupNF("Type");
    return type.isNull() || type.isName("Pages");
}
} // namespace

// The node a page's /Parent names and the reference to it.
bool PopplerDocumentEditor::parentOf(Ref pageRef, Object *parent, Ref *parentRef) const
{
    // The outputs are written only when every check has passed; on false the caller's `parent` and
    // `parentRef` are as before.
    Object page = fetch(pageRef);
    if (!page.isDict()) return false;
    const Object &p = page.dictLookupNF("Parent");
    if (!p.isRef()) return false;
    Object node = fetch(p.getRef());
    if (!isEditableNode(node)) return false;
    *parent = std::move(node);
    *parentRef = p.getRef();
    return true;
}

// The node whose /Kids holds page `index`: in a plain tree the one the page was found in
// (whatever the page's /Parent says, so that the edit changes what the tree shows), else
// the node its /Parent names.
bool PopplerDocumentEditor::holderOf(int index, Object *node, Ref *nodeRef) const
{
    // In a tree that is not plain a page may be listed under several nodes, so the one the walk
    // met it in is not decisive.
    if (!m_plainTree) return parentOf(lookupPageRef(index), node, nodeRef);
    // The index is not checked here; callers pass one that is already within the page list.
    const Ref holder = m_pageHolders[static_cast<size_t>(index)];
    if (holder == Ref::INVALID()) return false;
    Object dict = fetch(holder);
    if (!isEditableNode(dict)) return false;
    *node = std::move(dict);
    *nodeRef = holder;
    return true;
}

// Adds `delta` to /Count in the given node and in each ancestor its /Parent chain reaches.
// Deleting a page from a node of 3 under a root of 10 leaves 2 and 9. The visited set ends the
// climb if the chain loops, and 256 levels bound it in any case.
bool PopplerDocumentEditor::changeCounts(Ref nodeRef, int delta)
{
    std::unordered_set<Ref> visited;
    Ref current = nodeRef;
    for (int level = 0; level < 256 && visited.insert(current).second; ++level) {
        Object node = fetch(current);
        if (!node.isDict()) break;
        // This lookup follows a reference, so an indirect /Count is read correctly; the new value
        // is then stored as a direct number.
        Object count = node.dictLookup("Count");
        // A missing or non-integer /Count is taken as 0, and the result never drops below 0.
        const int old = count.isInt() ? count.getInt() : 0;
        node.dictSet("Count", Object(std::max(0, old + delta)));
        store(node, current);
        const Object &parent = node.dictLookupNF("Parent");
        if (!parent.isRef()) break;
        current = parent.getRef();
    }
    return true;
}

// All four members come from one walk, so their entries match index by index. Replacing just one
// of them would break lookups that use the same index in two lists.
void PopplerDocumentEditor::readPageTree()
{
    PDFDocAdditions::PageTreeWalk walk = PDFDocAdditions::walkPageTree(xref());
    m_pageRefs = std::move(walk.pages);
    m_pageHolders = std::move(walk.holders);
    m_plainTree = walk.plain;
    m_walkedGeometry = std::move(walk.geometry);
}

// The short form for edits that have already brought the page lists up to date: it does not walk
// the tree. The walked geometry is dropped because it may no longer describe the pages, and
// iterateAllPageWithBlock then asks Poppler's page objects instead.
void PopplerDocumentEditor::rebuildCatalog()
{
    m_walkedGeometry.clear();
    PDFDocAdditions::reloadCatalog(m_doc, &m_catalogDictionary);
}

// The full form: besides the catalog it reads the page lists and geometry again from the table,
// whatever was changed there.
void PopplerDocumentEditor::reloadCatalog()
{
    if (!m_doc) return;
    PDFDocAdditions::reloadCatalog(m_doc, &m_catalogDictionary);
    readPageTree();
}

// Only unlinks the page from its node; the page object stays in the table. pushPagesFrom depends
// on this, since it inserts the same reference again afterwards.
bool PopplerDocumentEditor::deletePage(int index)
{
    if (index < 0 || index >= pageCount()) return false;
    const Ref ref = lookupPageRef(index);
    Object parent;
    Ref parentRef;
    if (!holderOf(index, &parent, &parentRef)) return false;
    // `kids` refers into `parent`, so the new array is filled completely before /Kids is replaced.
    const Object &kids = parent.dictLookupNF("Kids");
    auto *newKids = new Array(xref());
    bool removed = false;
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
        const Object &kid = kids.arrayGetNF(i);
        // Only the first matching entry is dropped; if the node lists the page twice, the second
        // entry stays.
        if (!removed && kid.isRef() && kid.getRef() == ref) {
            removed = true;
            continue;
        }
        newKids->add(kid.copy());
    }
    if (!removed) {
        // No Object has taken over the array yet, so it is deleted by hand.
        delete newKids;
        return false;
    }
    parent.dictSet("Kids", Object(newKids));
    // Stored before changeCounts, which fetches the node from the table again and must find the
    // new /Kids there.
    store(parent, parentRef);
    changeCounts(parentRef, -1);
    // In a plain tree the page was listed once, in the node it was taken from.
    if (m_plainTree) {
        m_pageRefs.erase(m_pageRefs.begin() + index);
        m_pageHolders.erase(m_pageHolders.begin() + index);
    } else {
        readPageTree();
    }
    rebuildCatalog();
    return true;
}

// Puts a page that already exists as an object in front of the page now at `index`, or after the
// last one when `index` equals the count. With 5 pages, index 2 goes before the third page in that
// page's node; index 5 goes to the end of the fifth page's node. Returns false, with nothing
// stored, when the page is not a dictionary or no editable node is found.
bool PopplerDocumentEditor::insertPageRef(Ref pageRef, int index)
{
    const int count = pageCount();
    if (index < 0 || index > count) return false;
    Object page = fetch(pageRef);
    if (!page.isDict()) return false;

    Object parent;
    Ref parentRef;
    Ref neighbour = Ref::INVALID();
    if (count == 0) {
        // No page left to take a node from: the page goes into the root node.
        parentRef = rootPagesRef();
        if (parentRef == Ref::INVALID()) return false;
        parent = fetch(parentRef);
        if (!parent.isDict() || !parent.dictLookupNF("Kids").isArray()) return false;
    } else {
        // When appending there is no page at `index`, so the last page supplies the node.
        const int neighbourIndex = index < count ? index : count - 1;
        neighbour = lookupPageRef(neighbourIndex);
        if (!holderOf(neighbourIndex, &parent, &parentRef)) return false;
    }

    const Object &kids = parent.dictLookupNF("Kids");
    auto *newKids = new Array(xref());
    bool inserted = false;
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
        const Object &kid = kids.arrayGetNF(i);
        // The new reference is added just before the neighbour, and the neighbour itself is then
        // copied by the line after this block. When appending, the test on `index` keeps this
        // branch out, so the loop merely copies.
        if (!inserted && index < count && kid.isRef() && kid.getRef() == neighbour) {
            newKids->add(Object(pageRef));
            inserted = true;
        }
        newKids->add(kid.copy());
    }
    if (!inserted && (index == count)) {
        newKids->add(Object(pageRef));
        inserted = true;
    }
    if (!inserted) {
        delete newKids;
        return false;
    }
    // In a plain tree, a page that was not in it lands at `index`: before its neighbour in
    // the node that holds it, or after the last page.
    const bool follows = m_plainTree && PDFDocAdditions::isPageLeaf(page) &&
                         std::find(m_pageRefs.begin(), m_pageRefs.end(), pageRef) == m_pageRefs.end();
    // /Parent must name the node that takes the page: a moved page still names its old node and an
    // imported one comes from another tree, while changeCounts and parentOf go by /Parent.
    page.dictSet("Parent", Object(parentRef));
    store(page, pageRef);
    parent.dictSet("Kids", Object(newKids));
    store(parent, parentRef);
    changeCounts(parentRef, +1);
    if (follows) {
        m_pageRefs.insert(m_pageRefs.begin() + index, pageRef);
        m_pageHolders.insert(m_pageHolders.begin() + index, parentRef);
    } else {
        // If the page was already listed, is not a leaf or the tree is not plain, its place in the
        // page order cannot be told from `index`, so the tree is walked again.
        readPageTree();
    }
    rebuildCatalog();
    return true;
}

// Moves one page so that it ends at index `to`. For pages A B C D, moving 0 to 2 first leaves B C
// D and then gives B C A D; moving 3 to 1 gives A D B C. Since `to` is below the old count, it is
// at most the count after the removal, where it means appending.
bool PopplerDocumentEditor::pushPagesFrom(int from, int to)
{
    const int count = pageCount();
    if (from == to || from < 0 || from >= count || to < 0 || to >= count) return false;
    // Taken before the deletion, after which `from` names another page or none.
    const Ref ref = lookupPageRef(from);
    // Out of its old node first, whichever node it goes to: then the page ends at `to`.
    if (!deletePage(from)) return false;
    if (!insertPageRef(ref, to)) {
        // The page is already unlinked at this point, so it is put back at its old index before
        // the move is reported as failed.
        insertPageRef(ref, from);
        return false;
    }
    return true;
}

// Sets the rotation rather than adding to it: a page at 90 given 180 ends at 180. The value
// written on the page overrides an inherited one and is stored as passed. The page order does not
// change, so the lists are left alone.
bool PopplerDocumentEditor::rotatePageAtIndex(int index, int angle)
{
    if (index < 0 || index >= pageCount()) return false;
    const Ref ref = lookupPageRef(index);
    Object page = fetch(ref);
    if (!page.isDict()) return false;
    page.dictSet("Rotate", Object(angle));
    store(page, ref);
    rebuildCatalog();
    return true;
}

// The box uses PDF coordinates, where y grows upwards, so QRectF's top() is the lower edge: a box
// at (0, 0) of 612 by 792 gives [0 0 612 792]. /Parent is missing until insertPageRef sets it.
Object PopplerDocumentEditor::blankPageWithMediabox(const QRectF &box, int rotation) const
{
    auto *dict = new Dict(xref());
    dict->add("MediaBox", numberArray(xref(), { box.left(), box.top(), box.right(), box.bottom() }));
    dict->add("Type", Object(objName, "Page"));
    dict->add("Rotate", Object(rotation));
    return Object(dict);
}

// Turns the first page of another document into a form XObject of this one and returns a
// dictionary, naming it Fm0, for use as /XObject in a page's resources. Returns a null object and
// sets `error` when the template cannot be opened or has no page.
Object PopplerDocumentEditor::XObjectFromPDFPath(const QString &path, const QPointF &origin, QYLError *error)
{
    auto opened = std::make_shared<OpenedDocument>();
    opened->doc = openDocument(path);
    if (!opened->doc->isOk()) {
        QYLError::set(error, kErrorDomain, kErrorTemplate, QStringLiteral("Couldn't open template '%1'").arg(path));
        return Object(objNull);
    }
    PDFDoc *source = opened->doc.get();
    const std::vector<Ref> sourcePages = PDFDocAdditions::collectPageRefs(source->getXRef());
    Catalog *catalog = source->getCatalog();
    Page *first = nullptr;
    if (!sourcePages.empty() && catalog) {
        const int number = catalog->findPage(sourcePages.front());
        first = number > 0 ? catalog->getPage(number) : nullptr;
    }
    if (!first) {
        QYLError::set(error, kErrorDomain, kErrorTemplate, QStringLiteral("The template '%1' has no page").arg(path));
        return Object(objNull);
    }
    const PDFRectangle *box = first->getMediaBox();
    // The bytes are decoded and joined here, which is why the form's dictionary below names no
    // filter.
    const QByteArray data = contentBytes(first->getContents(), source->getXRef());

    PopplerObjectCloner cloner(source->getXRef(), xref(), xref()->getNumObjects(), opened);
    auto *form = new Dict(xref());
    form->add("Type", Object(objName, "XObject"));
    form->add("Subtype", Object(objName, "Form"));
    form->add("BBox", numberArray(xref(), { box->x1, box->y1, box->x2, box->y2 }));
    // Shifts the template so that the lower-left corner of its media box lands on `origin`: for a
    // box starting at (5, 5) and an origin of (10, 20) the shift is (5, 15).
    form->add("Matrix", numberArray(xref(), { 1, 0, 0, 1, origin.x() - box->x1, origin.y() - box->y1 }));
    Object *resources = first->getResourceDictObject();
    if (resources && resources->isDict()) form->add("Resources", cloner.cloneObject(*resources));
    Object stream = PopplerCopiedStreams::makeStream(data, Object(form), xref());
    const Ref formRef = xref()->addIndirectObject(stream);

    // Copied resource streams read their bytes from the template's file when written (and
    // keep the template document alive themselves).
    m_openingDocs.push_back(std::move(opened));
    auto *dict = new Dict(xref());
    dict->add("Fm0", Object(formRef));
    return Object(dict);
}

// Returns a dictionary naming the image Im0, the name that the content built in
// insertPageWithPDFTemplateAtPath draws.
Object PopplerDocumentEditor::XObjectFromImagePath(const QString &path, QYLError *error)
{
    const Ref image = PopplerImageXObject::addImageXObject(path, xref(), error);
    if (image == Ref::INVALID()) return Object(objNull);
    auto *dict = new Dict(xref());
    dict->add("Im0", Object(image));
    return Object(dict);
}

// Creates a page of the given box and inserts it at `index`; an empty template path leaves it
// blank. The index is checked before any object is added to the table.
bool PopplerDocumentEditor::insertPageWithPDFTemplateAtPath(const QString &templatePath, const QRectF &box, int rotate,
                                                            int index, QYLError *error)
{
    if (index < 0 || index > pageCount()) return false;
    Object page = blankPageWithMediabox(box, rotate);
    if (!templatePath.isEmpty()) {
        Object xobjects;
        QByteArray content;
        // The file suffix alone decides, in any letter case: "a.PDF" is read as a document,
        // everything else as an image.
        if (QFileInfo(templatePath).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
            xobjects = XObjectFromPDFPath(templatePath, box.topLeft(), error);
            // The identity matrix is enough, because the form's own /Matrix already moves it to
            // the corner of the box.
            content = "q 1 0 0 1 0 0 cm /Fm0 Do Q";
        } else {
            xobjects = XObjectFromImagePath(templatePath, error);
            // An image is drawn in a unit square, so the matrix scales it to the box: 612 by 792
            // at (0, 0) gives "612 0 0 792 0 0 cm". The image is stretched to fill the box, and
            // each number is rounded to a whole one, 595.28 to 595.
            content = QStringLiteral("q %1 0 0 %2 %3 %4 cm /Im0 Do Q")
                          .arg(QString::asprintf("%.0f", box.width()), QString::asprintf("%.0f", box.height()),
                               QString::asprintf("%.0f", box.left()), QString::asprintf("%.0f", box.top()))
                          .toLatin1();
        }
        if (!xobjects.isDict()) return false;
        auto *resources = new Dict(xref());
        resources->add("XObject", std::move(xobjects));
        page.dictSet("Resources", Object(resources));
        Object contents = PopplerCopiedStreams::makeStream(content, Object(new Dict(xref())), xref());
        page.dictSet("Contents", Object(xref()->addIndirectObject(contents)));
    }
    // The page needs a reference before insertion, since insertPageRef fetches it from the table.
    const Ref ref = xref()->addIndirectObject(page);
    return insertPageRef(ref, index);
}

// Calls `block` once per page, in page order, with index, reference, visible box and rotation. An
// expected count of -1 turns the check off; any other count that differs from the actual one ends
// the call before the first page.
void PopplerDocumentEditor::iterateAllPageWithBlock(const std::function<void(int, Ref, const QRectF &, int)> &block,
                                                    int expectedPageCount)
{
    if (!block || pageCount() == 0) return;
    if (expectedPageCount != -1 && expectedPageCount != pageCount()) return;
    // Pages whose geometry the walk read plainly are not made into Poppler's page objects
    // for it, as long as nothing was changed since the walk.
    const bool walked = m_walkedGeometry.size() == m_pageRefs.size() && !xref()->isModified();
    for (int i = 0; i < pageCount(); ++i) {
        if (walked && m_walkedGeometry[size_t(i)].known) {
            const PDFDocAdditions::PageTreeWalk::Geometry &g = m_walkedGeometry[size_t(i)];
            block(i, lookupPageRef(i), g.mediaBox, g.rotation);
            continue;
        }
        Page *p = page(i);
        if (!p) {
            // A page that Poppler cannot supply still gets its call, with the reference 0 0 and a
            // 612 by 792 box, so the caller sees every index.
            block(i, Ref { 0, 0 }, QRectF(0, 0, 612, 792), 0);
            continue;
        }
        const PDFRectangle *media = p->getMediaBox();
        QRectF rect(media->x1, media->y1, media->x2 - media->x1, media->y2 - media->y1);
        if (p->isCropped()) {
            const PDFRectangle *crop = p->getCropBox();
            // Only the part of the crop box inside the media box counts: media 0 0 612 792 with
            // crop 50 50 700 700 gives a box at (50, 50) of 562 by 650.
            rect = rect.intersected(QRectF(crop->x1, crop->y1, crop->x2 - crop->x1, crop->y2 - crop->y1));
        }
        block(i, lookupPageRef(i), rect, p->getRotate());
    }
}

// m_identity is passed by address because a successful save makes it describe the grown file; the
// next save in place is checked against that.
bool PopplerDocumentEditor::saveIncrementalUpdateInPlace(QYLError *error)
{
    if (!m_doc) return false;
    return PDFDocAdditions::saveIncrementalUpdateInPlace(m_doc, m_prevXRef, &m_identity, error) == 0;
}

// m_identity is left alone, so the editor stays tied to the file it was opened from and not to the
// copy.
bool PopplerDocumentEditor::saveAs(const QString &path, QYLError *error)
{
    if (!m_doc) return false;
    return PDFDocAdditions::saveCopyAs(m_doc, normalisedPath(path), m_prevXRef, error) == 0;
}

// Chooses the way to save by what `path` names now: the opened file itself gets the update
// appended, any other target gets a full copy, and the document's own path is refused when a
// different file now stands there.
bool PopplerDocumentEditor::writePDFFile(const QString &path, QYLError *error)
{
    if (!m_doc || !m_doc->getFileName()) return false;
    const QString own = normalisedPath(QYLFileNames::decodeName(m_doc->getFileName()->c_str()));
    const QString target = normalisedPath(path);
    const PopplerFileIdentity targetIdentity = PopplerFileIdentity::ofPath(target);
    // Compared by file identity before the path is looked at, so the opened file is recognised
    // even when it is reached by another path.
    if (targetIdentity.isSameFile(m_identity)) return saveIncrementalUpdateInPlace(error);
    if (target == own) {
        // The document's path now names another file (replaced since it was opened): writing
        // there would throw away whatever replaced it.
        QYLError::set(error, kErrorDomain, kErrorFileReplaced, QStringLiteral("The file changed since it was opened"));
        return false;
    }
    return saveAs(target, error);
}

bool PopplerDocumentEditor::extractPages(const QList<int> &indices, const QString &outputPath, QYLError *error)
{
    if (!m_doc || indices.isEmpty()) return false;
    std::vector<int> pages;
    pages.reserve(static_cast<size_t>(indices.size()));
    // The indices count from 0 but savePagesAs counts from 1: 0 and 2 become 1 and 3. Order and
    // repeats are passed on as given.
    for (int index : indices) pages.push_back(index + 1);
    return PDFDocAdditions::savePagesAs(m_doc, m_pageRefs, normalisedPath(outputPath), pages.data(), static_cast<int>(pages.size()),
                                        error) == 0;
}

// The copied page gets a new /Parent and so loses what it inherited from its old tree. Each
// attribute the source page lacks itself is looked up in the nodes above it and written on the
// copy: a page without /MediaBox under a node with [0 0 595 842] gets that box. Values are cloned,
// as they may hold references that mean something only in the source document.
void PopplerDocumentEditor::writeInheritedAttributes(Object &pageDict, XRef *sourceXRef, const Object &sourcePage,
                                                     PopplerObjectCloner *cloner)
{
    for (const char *key : { "Resources", "MediaBox", "CropBox", "Rotate" }) {
        if (!sourcePage.dictLookupNF(key).isNull()) continue;
        const Object value = PDFDocAdditions::inheritedPageAttributeNF(sourcePage, key);
        if (!value.isNull()) pageDict.dictSet(key, cloner->cloneObject(value));
    }
    (void)sourceXRef;
}

// Copies every page of another file into this document from `index` on and returns how many were
// inserted, 0 on failure. It reads from a temporary copy of the file, which stays on disk as long
// as something holds `opened`.
int PopplerDocumentEditor::insertPagesFromPDFFileAtPath(const QString &path, int index, QString *copiedPath, QYLError *error)
{
    if (!m_doc || index < 0 || index > pageCount()) return 0;
    auto opened = std::make_shared<OpenedDocument>();
    opened->temporaryPath = QDir::tempPath() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1String(".pdf");
    if (!QFile::copy(path, opened->temporaryPath)) {
        // Cleared so that the destructor does not remove a file this call did not create.
        opened->temporaryPath.clear();
        QYLError::set(error, kErrorDomain, kErrorImport, QStringLiteral("Couldn't copy '%1'").arg(path));
        return 0;
    }
    opened->doc = openDocument(opened->temporaryPath);
    if (!opened->doc->isOk()) {
        QYLError::set(error, kErrorDomain, kErrorImport, QStringLiteral("Couldn't open '%1'").arg(path));
        return 0;  // the copy goes with `opened`
    }
    XRef *source = opened->doc->getXRef();
    const std::vector<Ref> sourcePages = PDFDocAdditions::collectPageRefs(source);
    if (sourcePages.empty()) {
        QYLError::set(error, kErrorDomain, kErrorImport, QStringLiteral("'%1' has no page").arg(path));
        return 0;
    }
    PopplerObjectCloner cloner(source, xref(), xref()->getNumObjects(), opened);
    int inserted = 0;
    for (size_t j = 0; j < sourcePages.size(); ++j) {
        const Ref copy = cloner.cloneRef(sourcePages[j]);
        Object sourcePage = source->fetch(sourcePages[j]);
        Object page = fetch(copy);
        if (!page.isDict() || !sourcePage.isDict()) continue;
        writeInheritedAttributes(page, source, sourcePage, &cloner);
        // The completed page is stored before insertPageRef, which fetches it again to set
        // /Parent.
        store(page, copy);
        // Counting only successful insertions keeps the pages together: from index 2, three pages
        // go to 2, 3 and 4, and a page that fails leaves no gap.
        if (insertPageRef(copy, index + inserted)) ++inserted;
    }
    // The path is good only while the source document is held; the file is removed with it.
    if (copiedPath) *copiedPath = opened->temporaryPath;
    m_openingDocs.push_back(std::move(opened));
    return inserted;
}
