#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderGlobalParams.h"
#include "platform/pdf/PDFReaderPrivate.h"
#include "platform/QYLFileNames.h"

#include <poppler/Array.h>
#include <poppler/Catalog.h>
#include <poppler/Dict.h>
#include <poppler/ErrorCodes.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QFile>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const QString kDomain = QStringLiteral("PDFReader");

// A Poppler document over a file or over bytes (which must outlive it). Poppler checks the
// owner password first, then the user password: the one password serves as both.
std::unique_ptr<PDFDoc> openPopplerDoc(const QString &path, const QByteArray &bytes, const QByteArray &password)
{
    std::optional<GooString> pw;
    if (!password.isEmpty()) pw = GooString(password.constData(), size_t(password.size()));
    if (!path.isEmpty())
        return std::make_unique<PDFDoc>(std::make_unique<GooString>(QYLFileNames::encodeName(path).toStdString()), pw, pw);
    auto *stream = new MemStream(bytes.constData(), 0, bytes.size(), Object(objNull));
    return std::make_unique<PDFDoc>(stream, pw, pw);
}

// Opens one Poppler document over the source.
std::shared_ptr<PDFReaderCore> openCore(const QString &path, const QByteArray &bytes, const QByteArray &password,
                                        int *errorCode)
{
    setupGlobalParams();
    auto core = std::make_shared<PDFReaderCore>();
    Lock lock(core->mutex);
    core->path = path;
    core->password = password;
    if (path.isEmpty()) core->bytes = bytes;
    core->doc = openPopplerDoc(path, core->bytes, password);
    if (!core->doc->isOk()) {
        *errorCode = core->doc->getErrorCode();
        return nullptr;
    }
    *errorCode = errNone;
    return core;
}

QRectF rectOf(const PDFRectangle *r)
{
    if (!r) return {};
    const double x1 = std::min(r->x1, r->x2), x2 = std::max(r->x1, r->x2);
    const double y1 = std::min(r->y1, r->y2), y2 = std::max(r->y1, r->y2);
    return QRectF(x1, y1, x2 - x1, y2 - y1);
}

// Page-tree nodes below one another that the second document turns kids of into objects.
constexpr int kMaxPageTreeDepth = 64;

bool isPageTreeNode(const Object &kid)
{
    return kid.isDict() && !kid.isDict("Page") && kid.getDict()->hasKey("Kids");
}

// The dictionary of `node` with each of its kids that is written directly (and so with those
// of the nodes below it) made an object of its own, whose number goes into `made`; no
// dictionary when the node has none. Referenced nodes below it that change are changed in `xref`
// (and `changedBelow` is set). Kids that are neither references nor dictionaries are left out.
// Every referenced node is looked at once.
Object withKidsAsObjects(XRef *xref, const Object &node, int depth, std::unordered_set<int> &walked,
                         std::unordered_set<int> &made, bool &changedBelow)
{
    Object kids = node.dictLookup("Kids");
    if (!kids.isArray() || depth >= kMaxPageTreeDepth) return Object();
    bool changed = false;
    Object newKids(new Array(xref));
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
        const Object &element = kids.arrayGetNF(i);
        if (element.isRef()) {
            if (walked.insert(element.getRefNum()).second) {
                Object kid = kids.arrayGet(i);
                if (isPageTreeNode(kid)) {
                    Object fixed = withKidsAsObjects(xref, kid, depth + 1, walked, made, changedBelow);
                    if (fixed.isDict()) {
                        xref->setModifiedObject(&fixed, element.getRef());
                        changedBelow = true;
                    }
                }
            }
            newKids.arrayAdd(element.copy());
            continue;
        }
        changed = true;
        if (!element.isDict()) continue;
        Object kid = element.copy();
        if (isPageTreeNode(kid)) {
            Object fixed = withKidsAsObjects(xref, kid, depth + 1, walked, made, changedBelow);
            if (fixed.isDict()) kid = std::move(fixed);
        }
        const Ref ref = xref->addIndirectObject(kid);
        made.insert(ref.num);
        newKids.arrayAdd(Object(ref));
    }
    if (!changed) return Object();
    Object copy(node.getDict()->copy(xref));
    copy.dictSet("Kids", std::move(newKids));
    return copy;
}

// Going down the page tree by count: at most this many kids a node, and pages further than
// this past the last page the catalog has read are looked for by count rather than read to.
constexpr int kMaxKidsCounted = 512;
constexpr int kCatalogReadAhead = 32;

// A node's /Count, or -1 when it is not a whole number from 0 up.
int countOf(const Object &node)
{
    const Object count = node.dictLookup("Count");
    return count.isInt() && count.getInt() >= 0 ? count.getInt() : -1;
}

// Whether a kid of a node is a page (rather than a node below it), as Poppler's catalog
// tells them apart.
bool isPageLeaf(const Object &kid)
{
    return kid.isDict("Page") || (kid.isDict() && !kid.getDict()->hasKey("Kids"));
}

} // namespace

// Kid `index` of a flat node (one whose /Count is its number of kids), as the page the catalog
// gives there: that kid and every kid before it must be a page (dictionaries that are not nodes),
// the one taken an object of the file. Kids after it cannot change which page it is, and are not
// looked at. The kids found to be pages are remembered per node, so that the pages after one taken
// cost only the kids in between.
Ref PDFReaderCore::flatNodeKid(const Object &kids, Ref node, int index)
{
    int &checked = m_flatKidsChecked[node];
    for (int i = checked; i <= index; ++i) {
        const Object kid = kids.arrayGet(i);
        if (!isPageLeaf(kid)) return Ref::INVALID();
        checked = i + 1;
    }
    const Object &element = kids.arrayGetNF(index);
    return element.isRef() ? element.getRef() : Ref::INVALID();  // written into /Kids: the catalog's road
}

// The catalog reads the page tree in order, each page on the way made a Poppler page, so a
// page far into a large file costs every page before it. Here the tree is gone down by the
// /Count of its nodes instead, and the page comes from a catalog of its own that sees, for
// the moment it reads the tree, each node on the way with that one kid: the page's
// inherited attributes come from the same nodes in the same order as through the whole tree.
// Only a tree that holds together is trusted: every node on the way a dictionary object
// whose kids' pages add up to its /Count, every kid a dictionary, no node twice on the way.
// A node of more kids than are counted so is taken only when it is flat (see flatNodeKid()).
Page *PDFReaderCore::pageByCount(int number)
{
    XRef *xref = doc->getXRef();
    const Object catalog = xref->getCatalog();
    if (!catalog.isDict()) return nullptr;
    const Object &rootRef = catalog.dictLookupNF("Pages");
    if (!rootRef.isRef()) return nullptr;

    std::vector<std::pair<Ref, Object>> path;  // the nodes from the root down, as they are
    Ref nodeRef = rootRef.getRef();
    Object node = xref->fetch(nodeRef);
    Ref pageRef = Ref::INVALID();
    int index = number - 1;  // of the page among the node's pages
    while (pageRef == Ref::INVALID()) {
        if (int(path.size()) >= kMaxPageTreeDepth || !node.isDict() || isPageLeaf(node)) return nullptr;
        for (const auto &step : path)
            if (step.first == nodeRef) return nullptr;
        const Object kids = node.dictLookup("Kids");
        const int total = countOf(node);
        if (!kids.isArray() || index >= total) return nullptr;
        if (kids.arrayGetLength() > kMaxKidsCounted) {
            // A flat node: as many kids as it counts pages, each of them a page.
            if (kids.arrayGetLength() != total) return nullptr;
            const Ref ref = flatNodeKid(kids, nodeRef, index);
            if (ref == Ref::INVALID()) return nullptr;
            path.emplace_back(nodeRef, std::move(node));
            pageRef = ref;
            break;
        }
        long long before = 0;
        bool found = false;
        Object next;
        Ref nextRef = Ref::INVALID();
        for (int i = 0; i < kids.arrayGetLength(); ++i) {
            Object kid = kids.arrayGet(i);
            if (!kid.isDict()) return nullptr;
            const bool leaf = isPageLeaf(kid);
            const int count = leaf ? 1 : countOf(kid);
            if (count < 0) return nullptr;
            if (!found && index < before + count) {
                const Object &element = kids.arrayGetNF(i);
                if (!element.isRef()) return nullptr;  // written into /Kids: the catalog's road
                found = true;
                index -= int(before);
                nextRef = element.getRef();
                if (leaf) pageRef = nextRef;
                else next = std::move(kid);
            }
            before += count;
        }
        if (!found || before != total) return nullptr;
        path.emplace_back(nodeRef, std::move(node));
        nodeRef = nextRef;
        node = std::move(next);
    }

    // Each node on the way with the one kid towards the page, then back as it was.
    for (size_t i = 0; i < path.size(); ++i) {
        Object link(path[i].second.getDict()->copy(xref));
        Object kids(new Array(xref));
        kids.arrayAdd(Object(i + 1 < path.size() ? path[i + 1].first : pageRef));
        link.dictSet("Kids", std::move(kids));
        link.dictSet("Count", Object(1));
        xref->setModifiedObject(&link, path[i].first);
    }
    auto own = std::make_unique<Catalog>(doc.get());
    Page *page = own->isOk() ? own->getPage(1) : nullptr;
    for (const auto &step : path) xref->setModifiedObject(&step.second, step.first);
    if (!page || page->getRef() != pageRef) return nullptr;
    m_countedPages[number] = std::move(own);
    return page;
}

Page *PDFReaderCore::page(int number)
{
    if (!doc || number < 1 || number > doc->getNumPages()) return nullptr;
    if (auto it = m_countedPages.find(number); it != m_countedPages.end()) return it->second->getPage(1);
    // A file that is not linearised (whose pages Poppler finds through its hints) is gone down
    // by count for a page well past what the catalog has read, and for one the catalog cannot give.
    const bool byCount = !doc->isLinearized();
    bool triedByCount = false;
    if (byCount && number > m_catalogReached + kCatalogReadAhead) {
        triedByCount = true;
        if (Page *p = pageByCount(number)) return p;
    }
    // The catalog reads the tree in order and stops for good where it gives up.
    if (m_catalogGaveUpAt == 0 || number < m_catalogGaveUpAt) {
        if (Page *p = doc->getPage(number)) {
            m_catalogReached = std::max(m_catalogReached, number);
            return p;
        }
        m_catalogGaveUpAt = number;
    }
    if (byCount && !triedByCount) {
        if (Page *p = pageByCount(number)) return p;
    }
    if (!m_pageTreeTried) {
        m_pageTreeTried = true;
        auto second = openPopplerDoc(path, bytes, password);
        Object catalog = second->isOk() ? second->getXRef()->getCatalog() : Object();
        const Object &pagesRef = catalog.isDict() ? catalog.dictLookupNF("Pages") : catalog;
        if (pagesRef.isRef()) {
            XRef *xref = second->getXRef();
            std::unordered_set<int> walked { pagesRef.getRefNum() };
            bool changed = false;
            Object root = xref->fetch(pagesRef.getRef());
            Object fixed = isPageTreeNode(root) ? withKidsAsObjects(xref, root, 0, walked, m_directNumbers, changed)
                                                : Object();
            if (fixed.isDict()) {
                xref->setModifiedObject(&fixed, pagesRef.getRef());
                changed = true;
            }
            if (changed) m_pageTreeDoc = std::move(second);
        }
    }
    if (!m_pageTreeDoc || number > m_pageTreeDoc->getNumPages()) return nullptr;
    return m_pageTreeDoc->getPage(number);
}

bool PDFReaderCore::isDirectPage(Page *page) const
{
    return page && m_pageTreeDoc && page->getDoc() == m_pageTreeDoc.get()
           && m_directNumbers.count(page->getRef().num) > 0;
}

Object PDFReaderCore::directPageDictionary(int number)
{
    Page *p = page(number);
    if (!isDirectPage(p)) return Object(objNull);
    return m_pageTreeDoc->getXRef()->fetch(p->getRef());
}

std::shared_ptr<PDFReaderDocument> PDFReaderDocument::open(const QString &path, const QByteArray &bytes,
                                                           const QByteArray &password, QYLError *error)
{
    if (path.isEmpty() && bytes.isEmpty()) {
        QYLError::set(error, kDomain, ErrorOpenFile, QStringLiteral("no PDF source"));
        return nullptr;
    }
    int code = errNone;
    auto core = openCore(path, bytes, password, &code);
    if (!core && code != errEncrypted) {
        QYLError::set(error, kDomain, code == errOpenFile ? ErrorOpenFile : ErrorDamaged,
                      code == errOpenFile ? QStringLiteral("the file cannot be opened")
                                          : QStringLiteral("not a readable PDF document"));
        return nullptr;
    }
    std::shared_ptr<PDFReaderDocument> document(new PDFReaderDocument());
    document->m_path = path;
    document->m_bytes = bytes;
    document->m_core = std::move(core);
    document->m_lockedEncrypted = !document->m_core;
    return document;
}

std::shared_ptr<PDFReaderDocument> PDFReaderDocument::openFile(const QString &path, const QByteArray &password,
                                                               QYLError *error)
{
    if (path.isEmpty()) {
        QYLError::set(error, kDomain, ErrorOpenFile, QStringLiteral("no PDF source"));
        return nullptr;
    }
    return open(path, {}, password, error);
}

std::shared_ptr<PDFReaderDocument> PDFReaderDocument::openData(const QByteArray &bytes, const QByteArray &password,
                                                               QYLError *error)
{
    return open({}, bytes, password, error);
}

PDFReaderDocument::~PDFReaderDocument() = default;

std::shared_ptr<PDFReaderCore> PDFReaderDocument::core() const
{
    std::lock_guard lock(m_swapLock);
    return m_core;
}

int PDFReaderDocument::pageCount() const
{
    auto c = core();
    if (!c) return 0;
    Lock lock(c->mutex);
    return c->doc->getNumPages();
}

PDFReaderPage PDFReaderDocument::page(int pageNumber) const
{
    auto c = core();
    if (!c) return {};
    Lock lock(c->mutex);
    Page *p = c->page(pageNumber);
    if (!p) return {};
    PDFReaderPage page;
    page.m_core = c;
    page.m_number = pageNumber;
    page.m_rotation = p->getRotate();
    page.m_boxes[int(PDFReaderBox::Media)] = rectOf(p->getMediaBox());
    page.m_boxes[int(PDFReaderBox::Crop)] = rectOf(p->getCropBox());
    page.m_boxes[int(PDFReaderBox::Bleed)] = rectOf(p->getBleedBox());
    page.m_boxes[int(PDFReaderBox::Trim)] = rectOf(p->getTrimBox());
    page.m_boxes[int(PDFReaderBox::Art)] = rectOf(p->getArtBox());
    // A page written directly into the page tree has no reference (see PDFReaderCore::page).
    page.m_ref = c->isDirectPage(p) ? PDFReaderRef {} : fromPopplerRef(p->getRef());
    return page;
}

PDFReaderDictionary PDFReaderDocument::info() const
{
    auto c = core();
    if (!c) return {};
    Lock lock(c->mutex);
    Object infoRef = c->doc->getDocInfoNF().copy();
    return PDFReaderAccess::resolve(c, infoRef).toDictionary();
}

PDFReaderDictionary PDFReaderDocument::catalog() const
{
    auto c = core();
    if (!c) return {};
    Lock lock(c->mutex);
    XRef *xref = c->doc->getXRef();
    Object *trailer = xref->getTrailerDict();
    if (!trailer || !trailer->isDict()) return {};
    return PDFReaderAccess::resolve(c, trailer->getDict()->lookupNF("Root")).toDictionary();
}

PDFReaderDictionary PDFReaderDocument::trailer() const
{
    auto c = core();
    if (!c) return {};
    Lock lock(c->mutex);
    Object *trailer = c->doc->getXRef()->getTrailerDict();
    if (!trailer || !trailer->isDict()) return {};
    return PDFReaderAccess::wrap(c, trailer->copy(), {}).toDictionary();
}

PDFReaderObject PDFReaderDocument::object(PDFReaderRef ref) const
{
    auto c = core();
    if (!c || !ref.isValid()) return {};
    Lock lock(c->mutex);
    return PDFReaderAccess::resolve(c, Object(toPopplerRef(ref)));
}

bool PDFReaderDocument::isEncrypted() const
{
    std::shared_ptr<PDFReaderCore> c;
    {
        std::lock_guard lock(m_swapLock);
        if (!m_core) return m_lockedEncrypted;
        c = m_core;
    }
    Lock lock(c->mutex);
    return c->doc->isEncrypted();
}

bool PDFReaderDocument::isUnlocked() const
{
    return bool(core());
}

bool PDFReaderDocument::unlockWithPassword(const QByteArray &password)
{
    int code = errNone;
    auto fresh = openCore(m_path, m_bytes, password, &code);
    if (!fresh) return false;
    std::shared_ptr<PDFReaderCore> old;
    {
        std::lock_guard lock(m_swapLock);
        old = std::move(m_core);
        m_core = std::move(fresh);
        m_lockedEncrypted = false;
    }
    // `old` goes here unless pages, objects or streams of it are still held elsewhere.
    return true;
}

bool PDFReaderDocument::allowsPrinting() const
{
    auto c = core();
    if (!c) return false;
    Lock lock(c->mutex);
    return c->doc->okToPrint();
}

bool PDFReaderDocument::allowsCopying() const
{
    auto c = core();
    if (!c) return false;
    Lock lock(c->mutex);
    return c->doc->okToCopy();
}

// ---------------------------------------------------------------- pages

QRectF PDFReaderPage::boxRect(PDFReaderBox box) const
{
    const int i = int(box);
    if (!m_core || i < 0 || i > 4) return {};
    return m_boxes[i];
}

PDFReaderDictionary PDFReaderPage::dictionary() const
{
    if (!m_core) return {};
    Lock lock(m_core->mutex);
    // A page written directly into the page tree has no reference.
    if (!m_ref.isValid()) return PDFReaderAccess::wrap(m_core, m_core->directPageDictionary(m_number), {}).toDictionary();
    return PDFReaderAccess::resolve(m_core, Object(toPopplerRef(m_ref))).toDictionary();
}
