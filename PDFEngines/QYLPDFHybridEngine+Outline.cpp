// The hybrid engine's outline and bookmark trees: reading them through Poppler's outline
// and writing them back as new objects.
#include "PDFEngines/QYLPDFHybridEngine.h"

#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "PDFEngines/QYLPDFValueConversion.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <poppler/Array.h>
#include <poppler/Catalog.h>
#include <poppler/Dict.h>
#include <poppler/Link.h>
#include <poppler/Outline.h>
#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>
#include <poppler/goo/GooString.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

// Converts Poppler's outline items into a tree of model items, and writes such a tree back as
// newly added PDF objects. The outline and the bookmarks share both paths and differ only in the
// catalog key they hang from. Reading recurses from the top-level items down, with one set of
// visited references shared by the whole walk. Writing stores an object first to obtain its
// reference, then writes its children, and stores it again once the links to them are known.
// Entries the model has no field for travel through the item's file entries, so they survive a
// load followed by an update.
const char *const kOutlinesKey = "Outlines";
const char *const kBookmarksKey = "Bookmarks";

// The entry's stored value under `key`, references kept as references; none when it is
// absent or cannot be read.
QVariant storedEntry(const Object &dict, const char *key, XRef *xref)
{
    // The lookup does not resolve references, so an entry stored as a reference is kept as one.
    const Object &value = dict.dictLookupNF(key);
    if (value.isNull() || value.isNone()) return {};
    try {
        return QYLObjectFromPopplerObject(value, 0, xref);
    } catch (const QYLPDFConversionDepthError &) {
        // An entry nested too deeply counts as absent, so one bad value does not stop the rest of
        // the outline from loading.
        return {};
    }
}

Object nameObject(const char *name)
{
    return Object(objName, name);
}

// A number of the destination, or null when the destination leaves it as it is.
Object optionalNumber(bool present, double value)
{
    return present ? Object(value) : Object(objNull);
}

Object optionalInteger(bool present, double value)
{
    if (!present) return Object(objNull);
    // Truncation goes toward zero, so 700.9 becomes 700 and -3.7 becomes -3. A result outside the
    // int range stays a real number, because casting it would be undefined.
    const double cut = std::trunc(value);
    if (cut < INT_MIN || cut > INT_MAX) return Object(cut);
    return Object(static_cast<int>(cut));
}

// A title as ASCII bytes, or as UTF-16BE text behind its byte-order mark.
Object titleString(const QString &title)
{
    // Only 0x20 to 0x7E may go out as single bytes. One character outside that range switches the
    // whole title, so "Café" or a title with a line break becomes UTF-16BE. An empty title stays
    // an empty ASCII string.
    bool ascii = true;
    for (const QChar c : title)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) ascii = false;
    if (ascii) return Object(new GooString(title.toLatin1().constData(), title.size()));
    return QYLPopplerStringFromString(title, QStringConverter::Utf16BE);
}

// Chains sibling dictionaries with /Next and /Prev and stores each as its object.
void chainSiblings(std::vector<std::pair<Ref, Object>> &siblings, XRef *xref)
{
    // The siblings need their references beforehand, since Next names an object later in the list.
    // Of three siblings the first gets only Next, the second both and the third only Prev; a
    // single one gets neither but is still stored.
    for (size_t i = 0; i < siblings.size(); ++i) {
        Object &dict = siblings[i].second;
        if (i + 1 < siblings.size()) dict.dictSet("Next", Object(siblings[i + 1].first));
        if (i > 0) dict.dictSet("Prev", Object(siblings[i - 1].first));
        xref->setModifiedObject(&dict, siblings[i].first);
    }
}

} // namespace

// Reading ------------------------------------------------------------------------------------

QYLOutlineItemPtr QYLOutlineItemFromPopplerItem(OutlineItem *item, XRef *xref, int depth, QSet<QYLObjectRef> *seen)
{
    // A null item gives an empty model item rather than a null pointer, so callers can use the
    // result unchecked.
    auto result = QYLOutlineItem::create();
    if (!item) return result;
    if (item->getTitle() && item->getTitleLength() > 0)
        result->setTitle(QYLStringFromUnicode(item->getTitle(), item->getTitleLength()));

    const LinkAction *action = item->getAction();
    // Only go-to actions get a model action. For other kinds the action stays unset, which is what
    // makes the raw A entry be kept below.
    if (action && action->getKind() == actionGoTo) {
        const auto *goTo = static_cast<const LinkGoTo *>(action);
        if (goTo->getDest()) {
            auto goToAction = QYLLinkActionGoTo::create();
            goToAction->setLinkDest(QYLLinkDestFromPopplerDest(*goTo->getDest()));
            result->setAction(goToAction);
        } else if (goTo->getNamedDest()) {
            auto goToAction = QYLLinkActionGoTo::create();
            goToAction->setNamedDest(QString::fromUtf8(goTo->getNamedDest()->c_str(), goTo->getNamedDest()->getLength()));
            result->setAction(goToAction);
        }
    }

    // What the model does not carry is kept as the file has it.
    const Object dict = xref->fetch(item->getRef());
    if (dict.isDict()) {
        QVariantMap entries;
        // A is kept only when no model action was made. A go-to action is written back as Dest,
        // and the PDF standard does not allow Dest beside A.
        if (!result->action()) {
            const QVariant a = storedEntry(dict, "A", xref);
            if (a.isValid()) entries.insert(QStringLiteral("A"), a);
        }
        for (const char *key : { "C", "F" }) {
            const QVariant value = storedEntry(dict, key, xref);
            if (value.isValid()) entries.insert(QString::fromLatin1(key), value);
        }
        result->setFileEntries(entries);
    }

    // Top-level items have depth 1, and items at the maximum depth are converted without their
    // kids, which bounds the recursion.
    if (depth < QYLOutlineMaxDepth && item->hasKids()) {
        QList<QYLOutlineItemPtr> kids;
        if (const std::vector<OutlineItem *> *children = item->getKids()) {
            for (OutlineItem *child : *children) {
                const QYLObjectRef ref { child->getRef().num, child->getRef().gen };
                if (seen->contains(ref)) continue;
                // The reference is marked before descending, so a loop in the file ends here: if
                // item 12 has kid 15 and 15 lists 12 as its kid, 12 is already in the set and is
                // skipped. An item reachable from two parents appears only under the first one
                // visited.
                seen->insert(ref);
                QYLOutlineItemPtr kid = QYLOutlineItemFromPopplerItem(child, xref, depth + 1, seen);
                kid->setParent(result);
                kids << kid;
            }
        }
        // An item without usable kids keeps its kids unset instead of holding an empty list.
        if (!kids.isEmpty()) result->setKids(kids);
    }
    return result;
}

QYLOutlinePtr QYLOutlineItemsFromPopplerOutline(const std::vector<OutlineItem *> *items, XRef *xref)
{
    if (!items || items->empty() || !xref) return nullptr;
    QSet<QYLObjectRef> seen;
    // The whole top level is marked before any item is converted. Otherwise a top-level item that
    // an earlier one also lists as a kid would show up in both places.
    for (OutlineItem *item : *items) seen.insert({ item->getRef().num, item->getRef().gen });
    QList<QYLOutlineItemPtr> converted;
    converted.reserve(qsizetype(items->size()));
    for (OutlineItem *item : *items) converted << QYLOutlineItemFromPopplerItem(item, xref, 1, &seen);
    return QYLOutline::create(converted);
}

QYLOutlinePtr QYLPDFHybridEngine::loadOutline()
{
    PDFDoc *doc = usableDocument();
    if (!doc) return nullptr;
    Outline *outline = doc->getOutline();
    return outline ? QYLOutlineItemsFromPopplerOutline(outline->getItems(), doc->getXRef()) : nullptr;
}

QYLOutlinePtr QYLPDFHybridEngine::loadBookmarks()
{
    PDFDoc *doc = usableDocument();
    if (!doc) return nullptr;
    XRef *xref = doc->getXRef();
    const Object catalog = xref->getCatalog();
    // Without a catalog entry the outline is built on a null object; the conversion then finds no
    // items and the result is null.
    Object bookmarks = catalog.isDict() ? catalog.dictLookup(kBookmarksKey) : Object(objNull);
    // The outline reads its items at once; their kids are read as they are converted, so
    // it lives until the conversion is done.
    const Outline outline(&bookmarks, xref, doc);
    return QYLOutlineItemsFromPopplerOutline(outline.getItems(), xref);
}

// Writing ------------------------------------------------------------------------------------

void QYLPDFHybridEngine::updateOutline(const QYLOutlinePtr &outline)
{
    updateOutline(outline, false);
}

void QYLPDFHybridEngine::updateBookmark(const QYLOutlinePtr &outline)
{
    updateOutline(outline, true);
}

void QYLPDFHybridEngine::updateOutline(const QYLOutlinePtr &outline, bool forBookmarks)
{
    PDFDoc *doc = usableDocument();
    if (!doc) return;
    XRef *xref = doc->getXRef();
    const Object catalog = xref->getCatalog();
    if (!catalog.isDict()) return;

    // A null outline is treated as an empty one: the catalog entry is still replaced, by a root
    // without First and Last.
    const QList<QYLOutlineItemPtr> items = outline ? outline->items() : QList<QYLOutlineItemPtr>();
    Object root(new Dict(xref));
    root.dictSet("Count", Object(static_cast<int>(std::min<qsizetype>(items.size(), INT_MAX))));
    // The root is added while still incomplete because the items need its reference for their
    // Parent entry.
    const Ref rootRef = xref->addIndirectObject(root);

    std::vector<std::pair<Ref, Object>> written;
    for (const QYLOutlineItemPtr &item : items) {
        if (!item) continue;
        Object dict;
        const Ref ref = addOutlineItem(item, rootRef, &dict);
        // The dictionary is kept next to its reference because Next and Prev can be set only after
        // all siblings have been added.
        if (ref != Ref::INVALID()) written.emplace_back(ref, std::move(dict));
    }
    chainSiblings(written, xref);
    if (!written.empty()) {
        root.dictSet("First", Object(written.front().first));
        root.dictSet("Last", Object(written.back().first));
    }
    // Stores the root again, now with First and Last.
    xref->setModifiedObject(&root, rootRef);

    // The standard wants the catalog's entry to be a reference; the entries' /Parent
    // already names that object.
    Object updated = catalog.deepCopy();
    updated.dictSet(forBookmarks ? kBookmarksKey : kOutlinesKey, Object(rootRef));
    // The changed catalog goes under the root's existing reference, so whatever names the catalog
    // still finds it.
    xref->setModifiedObject(&updated, xref->getRoot());
}

Ref QYLPDFHybridEngine::addOutlineItem(const QYLOutlineItemPtr &item, const Ref &parent, Object *outItem)
{
    // Adds the item and, recursively, its kids, and returns the item's reference, or the invalid
    // one for a null item or no document. The dictionary handed back through outItem still lacks
    // Next and Prev; the caller sets them and stores it once more.
    PDFDoc *doc = usableDocument();
    if (!doc || !item) return Ref::INVALID();
    XRef *xref = doc->getXRef();

    Object dict(new Dict(xref));
    dict.dictSet("Title", titleString(item->title()));

    const auto goTo = std::dynamic_pointer_cast<QYLLinkActionGoTo>(item->action());
    // A named destination wins over an explicit one. The test is for null, not empty, so an empty
    // but non-null name still counts as named.
    if (goTo && !goTo->namedDest().isNull()) {
        Object name = QYLPopplerObjectFromObject(QVariant(goTo->namedDest()), xref, &relationMapping());
        if (!name.isNone()) dict.dictSet("Dest", std::move(name));
    } else if (goTo && goTo->linkDest()) {
        dict.dictSet("Dest", destinationArray(*goTo->linkDest()));
    } else if (!goTo) {
        // Reached only when the item has no go-to action. Once an item is given one, the A entry
        // kept from the file is left out, so the two cannot compete.
        const QVariant kept = item->fileEntries().value(QStringLiteral("A"));
        if (kept.isValid()) {
            Object a = QYLPopplerObjectFromObject(kept, xref, &relationMapping());
            if (!a.isNone() && !a.isNull()) dict.dictSet("A", std::move(a));
        }
    }
    for (const char *key : { "C", "F" }) {
        const QVariant kept = item->fileEntries().value(QString::fromLatin1(key));
        if (!kept.isValid()) continue;
        Object value = QYLPopplerObjectFromObject(kept, xref, &relationMapping());
        if (!value.isNone() && !value.isNull()) dict.dictSet(key, std::move(value));
    }

    // Added before the kids are written, since each of them needs this reference as its parent.
    const Ref ref = xref->addIndirectObject(dict);

    std::vector<std::pair<Ref, Object>> kids;
    if (item->kids()) {
        for (const QYLOutlineItemPtr &kid : *item->kids()) {
            if (!kid) continue;
            Object kidDict;
            const Ref kidRef = addOutlineItem(kid, ref, &kidDict);
            if (kidRef != Ref::INVALID()) kids.emplace_back(kidRef, std::move(kidDict));
        }
    }
    chainSiblings(kids, xref);
    if (!kids.empty()) {
        dict.dictSet("First", Object(kids.front().first));
        dict.dictSet("Last", Object(kids.back().first));
    }
    dict.dictSet("Parent", Object(parent));
    // Replaces the first stored form with the one that has First, Last and Parent, before the
    // dictionary is moved to the caller.
    xref->setModifiedObject(&dict, ref);
    if (outItem) *outItem = std::move(dict);
    return ref;
}

Object QYLPDFHybridEngine::destinationArray(const QYLLinkDest &dest)
{
    PDFDoc *doc = usableDocument();
    XRef *xref = doc ? doc->getXRef() : nullptr;
    // The array is handed to the returned object at the end, which then owns it.
    auto *array = new Array(xref);

    // A default object has type none, which marks the page as not found yet. A page reference that
    // maps to no valid object leaves it so, and the page number is tried next.
    Object page;
    if (dest.isPageRef()) {
        const Ref ref = QYLPopplerRefForObject(*dest.pageRef(), &relationMapping());
        if (ref != Ref::INVALID()) page = Object(ref);
    }
    if (page.isNone()) {
        // A local destination names its page by reference; the index is left only when
        // there is no such page.
        const Ref ref = pageExists(dest.pageNo()) ? m_editor->lookupPageRef(static_cast<int>(dest.pageNo())) : Ref::INVALID();
        // Without a reference the page number itself is written, as an int up to 2147483647 and as
        // a 64-bit integer from 2147483648 on.
        if (ref != Ref::INVALID()) page = Object(ref);
        else if (dest.pageNo() >= INT_MIN && dest.pageNo() <= INT_MAX) page = Object(static_cast<int>(dest.pageNo()));
        else page = Object(static_cast<long long>(dest.pageNo()));
    }
    array->add(std::move(page));

    const QYLLinkDest::EdgeInsets &e = dest.edgeInsets();
    switch (dest.destKind()) {
    case QYLLinkDest::XYZ:
        array->add(nameObject("XYZ"));
        // Left and top lose their fraction here, so 72.8 is written as 72, while the fit kinds
        // below keep theirs. An unchanged zoom is written as 0, which the PDF standard reads like
        // null: keep the current zoom.
        array->add(optionalInteger(dest.changeLeft(), e.left));
        array->add(optionalInteger(dest.changeTop(), e.top));
        array->add(dest.changeZoom() ? Object(static_cast<double>(dest.zoom())) : Object(0));
        break;
    case QYLLinkDest::FitH:
        array->add(nameObject("FitH"));
        array->add(optionalNumber(dest.changeTop(), e.top));
        break;
    case QYLLinkDest::FitV:
        array->add(nameObject("FitV"));
        array->add(optionalNumber(dest.changeLeft(), e.left));
        break;
    case QYLLinkDest::FitR:
        array->add(nameObject("FitR"));
        // The standard fixes the order left, bottom, right, top. A rectangle needs all four
        // numbers, so the change flags are not consulted.
        array->add(Object(e.left));
        array->add(Object(e.bottom));
        array->add(Object(e.right));
        array->add(Object(e.top));
        break;
    case QYLLinkDest::FitB:
        array->add(nameObject("FitB"));
        break;
    case QYLLinkDest::FitBH:
        array->add(nameObject("FitBH"));
        array->add(optionalNumber(dest.changeTop(), e.top));
        break;
    case QYLLinkDest::FitBV:
        array->add(nameObject("FitBV"));
        array->add(optionalNumber(dest.changeLeft(), e.left));
        break;
    // A kind without a case of its own is written as Fit, which needs no parameters, so the array
    // still names a valid view.
    case QYLLinkDest::Fit:
    default:
        array->add(nameObject("Fit"));
        break;
    }
    return Object(array);
}
