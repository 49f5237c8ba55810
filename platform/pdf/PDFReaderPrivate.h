#pragma once
// Inside of the PDF reader: the Poppler document holder and the access to the Poppler
// values behind the public handles. Only code in platform/pdf includes this header (it
// includes Poppler). Page drawing builds on it:
//
//     auto core = page.core();
//     std::lock_guard lock(core->mutex);
//     core->doc->displayPageSlice(&splashOutputDev, page.pageNumber(), ...);
//
// and appearance drawing takes the stream's Poppler object with PDFReaderAccess::object.
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"

#include <poppler/Object.h>
#include <poppler/PDFDoc.h>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

class Catalog;
class Page;

// One Poppler document and the mutex around every call into it. A recursive mutex: a
// handle may be released (and its Poppler value freed under the lock) by code that holds
// the lock already.
class PDFReaderCore {
public:
    std::recursive_mutex mutex;
    std::unique_ptr<PDFDoc> doc;
    QByteArray bytes;     // the buffer of a document opened from bytes (Poppler reads it in place)
    QString path;         // the file of a document opened from a path
    QByteArray password;  // what it was opened with

    // Page `number` (from 1 to the page count), or nullptr; with the mutex held.
    // Poppler's catalog gives up at a kid written directly into a /Kids array (a dictionary
    // instead of a reference), and on every page after it. Those pages come from a second
    // Poppler document over the same source whose page tree has each such kid turned into
    // an object of its own, in memory only.
    Page *page(int number);
    // Whether `page` is such a kid: it has no object in the file, so no reference.
    bool isDirectPage(Page *page) const;
    // The dictionary of page `number` when it is such a kid; a null object otherwise.
    Object directPageDictionary(int number);

    ~PDFReaderCore();

private:
    // Page `number` found by going down the page tree by the /Count of its nodes, or nullptr
    // when the tree cannot be trusted for that (see the definition).
    Page *pageByCount(int number);
    // The reference of kid `index` of the flat node `node`, or an invalid one.
    Ref flatNodeKid(const Object &kids, Ref node, int index);

    int m_catalogGaveUpAt = 0;                  // the first page Poppler's catalog could not give
    int m_catalogReached = 0;                   // the last page asked of the catalog, which has read the tree up to it
    std::map<int, std::unique_ptr<Catalog>> m_countedPages;  // pages found by count, each with the catalog that holds it
    std::map<Ref, int> m_flatKidsChecked;        // of each flat node, how many kids from the first are pages
    bool m_pageTreeTried = false;
    std::unique_ptr<PDFDoc> m_pageTreeDoc;      // the second document, once it was needed
    std::unordered_set<int> m_directNumbers;    // the numbers the kids got in it
};

// The Poppler value behind a handle: resolved (never a reference) and kept with its
// document. The value is freed under the document's lock.
class PDFReaderNode {
public:
    PDFReaderNode(std::shared_ptr<PDFReaderCore> core, Object &&object, PDFReaderRef ref)
        : core(std::move(core)), object(std::move(object)), ref(ref) {}
    ~PDFReaderNode();
    PDFReaderNode(const PDFReaderNode &) = delete;
    PDFReaderNode &operator=(const PDFReaderNode &) = delete;

    std::shared_ptr<PDFReaderCore> core;
    Object object;
    PDFReaderRef ref;
};

struct PDFReaderAccess {
    // A handle over `object` (already resolved), which must be called with the core locked.
    static PDFReaderObject wrap(const std::shared_ptr<PDFReaderCore> &core, Object &&object, PDFReaderRef ref);
    // Resolves `object` (following references) and wraps it. With the core locked.
    static PDFReaderObject resolve(const std::shared_ptr<PDFReaderCore> &core, const Object &object);
    template <class View> static View view(const PDFReaderObject &o) { return View(o.m_node); }

    // The Poppler value and document of a handle (nullptr for no object). Use the value
    // only under core->mutex.
    static const Object *object(const PDFReaderObject &o) { return o.m_node ? &o.m_node->object : nullptr; }
    static std::shared_ptr<PDFReaderCore> core(const PDFReaderObject &o)
    {
        return o.m_node ? o.m_node->core : nullptr;
    }
};

inline Ref toPopplerRef(PDFReaderRef r) { return Ref { r.num, r.gen }; }
inline PDFReaderRef fromPopplerRef(Ref r) { return r.num >= 0 ? PDFReaderRef { r.num, r.gen } : PDFReaderRef {}; }
