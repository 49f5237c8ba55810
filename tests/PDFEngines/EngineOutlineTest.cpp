// The hybrid engine's outline and bookmark trees: their shape in a copy Poppler writes,
// destinations of every kind written and read back, titles, the other tree left alone,
// entries the model does not understand kept, and hostile trees read to an end.
#include "EngineTestSupport.h"
#include "PopplerFixtures.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <poppler/Array.h>
#include <poppler/Dict.h>
#include <poppler/Object.h>
#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>
#include <poppler/goo/GooString.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace EngineTestSupport;

namespace {

// Pages of the fixture files are objects 3, 4 and 5.
constexpr int kFirstPage = 3;

// A three-page file: 1 the catalog (with `catalogExtra`), 2 the page node, 3–5 the pages,
// then `extra` as objects 6, 7, …
QByteArray outlineFile(const std::vector<QByteArray> &extra, const QByteArray &catalogExtra = {})
{
    // Position in this vector decides the object number: the first entry is object 1. The page
    // node's /Kids and the references inside `extra` rely on exactly five objects coming before
    // `extra`.
    std::vector<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
    };
    // Three rounds make objects 3 to 5. The count must agree with /Kids and /Count above, or the
    // numbering of `extra` shifts.
    for (int i = 0; i < 3; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    objects.insert(objects.end(), extra.begin(), extra.end());
    return PopplerFixtures::buildPDF(objects, 1);
}

// The bytes go through a temporary file because the engine opens a path. The result may be null,
// so tests assert it before use.
std::shared_ptr<QYLPDFHybridEngine> openEngine(const QByteArray &bytes)
{
    return QYLPDFHybridEngine::create(writeTempPdf(bytes));
}

// Opens the file behind the Poppler document, not its objects in memory, so what is read back is
// what was saved.
std::shared_ptr<QYLPDFHybridEngine> openCopy(PDFDoc &copy)
{
    return QYLPDFHybridEngine::create(QString::fromLocal8Bit(copy.getFileName()->c_str()));
}

// Links both ways, since each kid needs its parent as well as the parent its kids. A leaf leaves
// its kids unset instead of giving it an empty list, the state a leaf is expected to have when
// read back.
QYLOutlineItemPtr item(const QString &title, const QList<QYLOutlineItemPtr> &kids = {})
{
    auto i = QYLOutlineItem::create();
    i->setTitle(title);
    if (!kids.isEmpty()) {
        for (const auto &k : kids) k->setParent(i);
        i->setKids(kids);
    }
    return i;
}

// Sets the explicit destination and leaves the named one alone; the test for named destinations
// builds its action by hand.
QYLLinkActionGoToPtr goTo(const QYLLinkDestPtr &dest)
{
    auto action = QYLLinkActionGoTo::create();
    action->setLinkDest(dest);
    return action;
}

// The dictionary of the object `ref` refers to.
Object fetch(PDFDoc &doc, const Object &ref)
{
    // Object can't be copied implicitly, hence copy(). A missing key arrives here as a null object
    // and leaves as one, so callers check isDict() before looking keys up where the entry might be
    // absent.
    return ref.isRef() ? doc.getXRef()->fetch(ref.getRef()) : ref.copy();
}

Object catalogOf(PDFDoc &doc)
{
    return doc.getXRef()->getCatalog();
}

// Covers one level of the tree; kids are not visited.
QStringList titles(const QList<QYLOutlineItemPtr> &items)
{
    QStringList out;
    for (const auto &i : items) out << i->title();
    return out;
}

// Follows the first kid at each level and counts `top` itself, so a leaf gives 1 and null gives 0.
// Side branches don't count. A kids list that is present must not be empty, because first() needs
// an element.
int depthOf(const QYLOutlineItemPtr &top)
{
    int depth = 0;
    for (QYLOutlineItemPtr i = top; i; i = i->kids() ? i->kids()->first() : nullptr) ++depth;
    return depth;
}

// Checks the same tree twice: first the raw dictionaries through Poppler, which shows the links
// between entries, then the model that a fresh engine reads from the saved file.
TEST(EngineOutline, BookmarksAreWrittenAsATreeUnderTheCatalogsBookmarksReference)
{
    auto engine = openEngine(outlineFile({}));
    ASSERT_TRUE(engine);
    engine->updateBookmark(QYLOutline::create({ item(QStringLiteral("One")),
                                                item(QStringLiteral("Two"), { item(QStringLiteral("Two.a")), item(QStringLiteral("Two.b")) }),
                                                item(QStringLiteral("Three")) }));
    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);

    const Object catalog = catalogOf(*copy);
    // dictLookupNF returns a reference into the dictionary without following it. `catalog` must
    // outlive `rootRef`, which is compared with the /Parent entries further down.
    const Object &rootRef = catalog.dictLookupNF("Bookmarks");
    ASSERT_TRUE(rootRef.isRef()) << "the catalog names the root by reference";
    EXPECT_TRUE(catalog.dictLookupNF("Outlines").isNull());
    const Object root = fetch(*copy, rootRef);
    ASSERT_TRUE(root.isDict());
    // The tree has five entries, but the root counts the three at the top level; the kids of "Two"
    // are left out.
    EXPECT_EQ(root.dictLookup("Count").getInt(), 3);

    std::vector<Object> top;
    // The copy() calls matter: the fetched dictionary is a temporary that is gone after the
    // expression, and a reference into it would dangle. The walk ends at the entry without /Next.
    for (Object ref = root.dictLookupNF("First").copy(); ref.isRef(); ref = fetch(*copy, ref).dictLookupNF("Next").copy())
        top.push_back(ref.copy());
    // Must stop the test on a mismatch, because top[0] to top[2] are indexed below.
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(root.dictLookupNF("Last").getRef(), top[2].getRef());
    for (const Object &ref : top) {
        const Object dict = fetch(*copy, ref);
        EXPECT_EQ(dict.dictLookupNF("Parent").getRef(), rootRef.getRef());
        // This covers "Two" as well, which has kids and could have carried a count.
        EXPECT_TRUE(dict.dictLookup("Count").isNull()) << "no entry carries /Count";
    }
    EXPECT_TRUE(fetch(*copy, top[0]).dictLookup("Prev").isNull());
    EXPECT_EQ(fetch(*copy, top[2]).dictLookupNF("Prev").getRef(), top[1].getRef());

    const Object second = fetch(*copy, top[1]);
    const Object &first = second.dictLookupNF("First");
    const Object &last = second.dictLookupNF("Last");
    ASSERT_TRUE(first.isRef());
    ASSERT_TRUE(last.isRef());
    const Object child = fetch(*copy, first);
    EXPECT_EQ(child.dictLookupNF("Parent").getRef(), top[1].getRef());
    // The first kid's /Next being the parent's /Last shows that the chain holds exactly these two
    // kids.
    EXPECT_EQ(child.dictLookupNF("Next").getRef(), last.getRef());
    EXPECT_TRUE(child.dictLookup("Prev").isNull());
    EXPECT_TRUE(child.dictLookup("Count").isNull());
    EXPECT_EQ(fetch(*copy, last).dictLookupNF("Parent").getRef(), top[1].getRef());

    // The reopened engine is a temporary destroyed at the end of this statement, so the outline
    // has to remain usable without it.
    const QYLOutlinePtr read = openCopy(*copy)->loadBookmarks();
    ASSERT_TRUE(read);
    EXPECT_EQ(titles(read->items()), QStringList({ "One", "Two", "Three" }));
    ASSERT_TRUE(read->items()[1]->kids());
    EXPECT_EQ(titles(*read->items()[1]->kids()), QStringList({ "Two.a", "Two.b" }));
    // Compares pointers: the kid must lead back to the very item in the list, not to an equal one.
    EXPECT_EQ(read->items()[1]->kids()->first()->parent(), read->items()[1]);
    EXPECT_FALSE(read->items()[0]->kids());
}

// An empty tree differs from a missing one in the file, where a root with /Count 0 is written, but
// not in the model. Loading gives null both from the engine still holding the change and from the
// saved copy.
TEST(EngineOutline, NoBookmarksWriteAnEmptyRootThatReadsAsNothing)
{
    auto engine = openEngine(outlineFile({}));
    ASSERT_TRUE(engine);
    engine->updateBookmark(QYLOutline::create());
    EXPECT_FALSE(engine->loadBookmarks());
    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);
    const Object root = fetch(*copy, catalogOf(*copy).dictLookupNF("Bookmarks"));
    ASSERT_TRUE(root.isDict());
    EXPECT_EQ(root.dictLookup("Count").getInt(), 0);
    EXPECT_TRUE(root.dictLookup("First").isNull());
    EXPECT_TRUE(root.dictLookup("Last").isNull());
    EXPECT_FALSE(openCopy(*copy)->loadBookmarks());
}

// One destination without its page. The three flags tell which of left, top and zoom the
// destination sets; a cleared flag means that the viewer's current value stays, whatever number is
// stored beside it.
struct DestCase {
    qint32 kind;
    QYLLinkDest::EdgeInsets insets;   // top, left, bottom, right
    float zoom;
    bool changeLeft, changeTop, changeZoom;
};

// Leaves the page unset. The caller must add it with setPageRef or setPageNo before the
// destination is written.
QYLLinkDestPtr makeDest(const DestCase &c)
{
    auto dest = QYLLinkDest::create();
    dest->setDestKind(c.kind);
    dest->setEdgeInsets(c.insets);
    dest->setZoom(c.zoom);
    dest->setChangeLeft(c.changeLeft);
    dest->setChangeTop(c.changeTop);
    dest->setChangeZoom(c.changeZoom);
    return dest;
}

TEST(EngineOutline, DestinationsOfEveryKindReadBackWithTheirPageAndValues)
{
    // The XYZ values tell truncation from rounding: 72.9 must come back as 72, where rounding
    // would give 73. The other kinds keep their fractions, and 500.5 and 30.25 are exact in
    // binary, so they can be compared without loss.
    const QList<DestCase> cases {
        { QYLLinkDest::XYZ, { 700.2, 72.9, 0, 0 }, 1.5f, true, true, true },
        { QYLLinkDest::Fit, {}, 0, false, false, false },
        { QYLLinkDest::FitH, { 500.5, 0, 0, 0 }, 0, false, true, false },
        { QYLLinkDest::FitV, { 0, 30.25, 0, 0 }, 0, true, false, false },
        { QYLLinkDest::FitR, { 400, 10, 20, 300 }, 0, false, false, false },
        { QYLLinkDest::FitB, {}, 0, false, false, false },
        { QYLLinkDest::FitBH, { 600, 0, 0, 0 }, 0, false, true, false },
        { QYLLinkDest::FitBV, { 0, 40, 0, 0 }, 0, true, false, false },
    };
    auto engine = openEngine(outlineFile({}));
    ASSERT_TRUE(engine);
    // Each kind twice: naming page 1 by reference, and naming page 2 by index.
    QList<QYLOutlineItemPtr> items;
    for (const DestCase &c : cases) {
        // The order fixes the layout that later checks rely on: even positions name page 1 by
        // reference, odd positions name page 2 by index. Eight kinds make sixteen items.
        for (const bool byRef : { true, false }) {
            QYLLinkDestPtr dest = makeDest(c);
            if (byRef) dest->setPageRef(engine->lookupPageRef(1));
            else dest->setPageNo(2);
            auto entry = item(QStringLiteral("kind %1 %2").arg(c.kind).arg(byRef ? "ref" : "index"));
            entry->setAction(goTo(dest));
            items << entry;
        }
    }
    engine->updateOutline(QYLOutline::create(items));
    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);

    // Every destination names its page by reference, an index included.
    const Object root = fetch(*copy, catalogOf(*copy).dictLookupNF("Outlines"));
    int n = 0;
    for (Object ref = root.dictLookupNF("First").copy(); ref.isRef(); ref = fetch(*copy, ref).dictLookupNF("Next").copy(), ++n) {
        // dictLookup resolves the destination itself, while arrayGetNF below leaves the page
        // element unresolved, so a reference can be told from a number.
        const Object dest = fetch(*copy, ref).dictLookup("Dest");
        ASSERT_TRUE(dest.isArray());
        ASSERT_TRUE(dest.arrayGetNF(0).isRef()) << "entry " << n;
        // Page indexes start at 0, so page 1 is object 3 + 1 = 4 and page 2 is object 3 + 2 = 5.
        EXPECT_EQ(dest.arrayGetNF(0).getRef().num, kFirstPage + (n % 2 == 0 ? 1 : 2)) << "entry " << n;
    }
    // Without this count a chain that breaks off early, or an empty one, would pass the loop
    // above.
    EXPECT_EQ(n, items.size());

    auto reopened = openCopy(*copy);
    const QYLOutlinePtr read = reopened->loadOutline();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->items().size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Two neighbouring items share a case: items 4 and 5 both belong to cases[2], FitH.
        const DestCase &c = cases[i / 2];
        SCOPED_TRACE(items[i]->title().toStdString());
        const auto action = std::dynamic_pointer_cast<QYLLinkActionGoTo>(read->items()[i]->action());
        ASSERT_TRUE(action);
        const QYLLinkDestPtr dest = action->linkDest();
        ASSERT_TRUE(dest);
        ASSERT_TRUE(dest->isPageRef());
        // A reference means something only within its document, so the reopened engine resolves it
        // back to a page index.
        EXPECT_EQ(reopened->lookupPageNumberFromPageRef(dest->pageRef()), i % 2 == 0 ? 1 : 2);
        EXPECT_EQ(dest->destKind(), c.kind);
        switch (c.kind) {
        case QYLLinkDest::XYZ:
            // Whole numbers come back here, not the fractions put in; the zoom keeps its fraction.
            EXPECT_DOUBLE_EQ(dest->edgeInsets().left, 72);
            EXPECT_DOUBLE_EQ(dest->edgeInsets().top, 700);
            EXPECT_FLOAT_EQ(dest->zoom(), 1.5f);
            EXPECT_TRUE(dest->changeLeft() && dest->changeTop() && dest->changeZoom());
            break;
        case QYLLinkDest::FitH:
        case QYLLinkDest::FitBH:
            EXPECT_TRUE(dest->changeTop());
            EXPECT_DOUBLE_EQ(dest->edgeInsets().top, c.insets.top);
            break;
        case QYLLinkDest::FitV:
        case QYLLinkDest::FitBV:
            EXPECT_TRUE(dest->changeLeft());
            EXPECT_DOUBLE_EQ(dest->edgeInsets().left, c.insets.left);
            break;
        case QYLLinkDest::FitR:
            // FitR uses all four edges, so the insets are compared whole and must survive without
            // truncation.
            EXPECT_EQ(dest->edgeInsets(), c.insets);
            break;
        // Fit and FitB carry no values; their kind and page have been checked above.
        default:
            break;
        }
    }
}

// The file has pages 0 to 2, so index 7 has no page object to refer to. The number is written as
// it stands instead of being dropped or moved to another page.
TEST(EngineOutline, AnIndexWithoutSuchAPageStaysAnIndex)
{
    auto engine = openEngine(outlineFile({}));
    ASSERT_TRUE(engine);
    auto dest = QYLLinkDest::create();
    dest->setPageNo(7);
    auto entry = item(QStringLiteral("gone"));
    entry->setAction(goTo(dest));
    engine->updateOutline(QYLOutline::create({ entry }));
    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);
    const Object root = fetch(*copy, catalogOf(*copy).dictLookupNF("Outlines"));
    const Object written = fetch(*copy, root.dictLookupNF("First")).dictLookup("Dest");
    ASSERT_TRUE(written.isArray());
    ASSERT_TRUE(written.arrayGetNF(0).isInt());
    EXPECT_EQ(written.arrayGetNF(0).getInt(), 7);
}

// Pairs a destination with the array elements expected for it. NAN works for left and top alone:
// the test demands a number for zoom, so a NAN there would fail.
struct XYZCase {
    const char *name;
    DestCase dest;
    // The written left, top and zoom; NAN for null.
    double left, top, zoom;
};

TEST(EngineOutline, XYZKeepsWholeLeftAndTopAndWritesUnchangedValuesAsNull)
{
    // Zoom differs from the other two: with its flag cleared it is written as 0, not null. In the
    // last row the stored 3 must not reach the file. The second row's 1.5 shows that zoom is not
    // truncated as left and top are.
    const QList<XYZCase> cases {
        { "zoom 0", { QYLLinkDest::XYZ, { 700.2, 72.9, 0, 0 }, 0, true, true, true }, 72, 700, 0 },
        { "zoom 1.5", { QYLLinkDest::XYZ, { 700.2, 72.9, 0, 0 }, 1.5f, true, true, true }, 72, 700, 1.5 },
        { "top unchanged", { QYLLinkDest::XYZ, { 700.2, 72.9, 0, 0 }, 2, true, false, true }, 72, NAN, 2 },
        { "left and zoom unchanged", { QYLLinkDest::XYZ, { 700.2, 72.9, 0, 0 }, 3, false, true, false }, NAN, 700, 0 },
    };
    auto engine = openEngine(outlineFile({}));
    ASSERT_TRUE(engine);
    QList<QYLOutlineItemPtr> items;
    for (const XYZCase &c : cases) {
        QYLLinkDestPtr dest = makeDest(c.dest);
        dest->setPageRef(engine->lookupPageRef(0));
        auto entry = item(QString::fromLatin1(c.name));
        entry->setAction(goTo(dest));
        items << entry;
    }
    engine->updateOutline(QYLOutline::create(items));
    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);
    const Object root = fetch(*copy, catalogOf(*copy).dictLookupNF("Outlines"));
    Object ref = root.dictLookupNF("First").copy();
    for (const XYZCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The entries are walked in step with the cases, so a chain that is too short stops here,
        // before a null object is used as a dictionary.
        ASSERT_TRUE(ref.isRef());
        const Object entry = fetch(*copy, ref);
        const Object dest = entry.dictLookup("Dest");
        ASSERT_TRUE(dest.isArray());
        // The five elements are the page, the kind name, left, top and zoom. An unchanged value
        // still takes its place as null, otherwise the ones after it would move up.
        ASSERT_EQ(dest.arrayGetLength(), 5);
        EXPECT_TRUE(dest.arrayGetNF(1).isName("XYZ"));
        const Object left = dest.arrayGet(2), top = dest.arrayGet(3), zoom = dest.arrayGet(4);
        // isInt() also rejects a real such as 72.0, so the numbers must be written as integers.
        if (std::isnan(c.left)) EXPECT_TRUE(left.isNull());
        else EXPECT_TRUE(left.isInt() && left.getInt() == int(c.left));
        if (std::isnan(c.top)) EXPECT_TRUE(top.isNull());
        else EXPECT_TRUE(top.isInt() && top.getInt() == int(c.top));
        ASSERT_TRUE(zoom.isNum());
        EXPECT_DOUBLE_EQ(zoom.getNum(), c.zoom);
        ref = entry.dictLookupNF("Next").copy();
    }

    // A value left null reads back unchanged.
    const QYLOutlinePtr read = openCopy(*copy)->loadOutline();
    ASSERT_TRUE(read);
    // Index 2 is the "top unchanged" row. The null must turn into a cleared flag, not into a top
    // of 0, while left stays set.
    const auto unchangedTop = std::dynamic_pointer_cast<QYLLinkActionGoTo>(read->items()[2]->action());
    ASSERT_TRUE(unchangedTop && unchangedTop->linkDest());
    EXPECT_FALSE(unchangedTop->linkDest()->changeTop());
    EXPECT_TRUE(unchangedTop->linkDest()->changeLeft());
}

TEST(EngineOutline, TitlesOutsideASCIIAreWrittenAsUTF16WithAByteOrderMark)
{
    // The second title ends in a character beyond U+FFFF, which takes two UTF-16 units, so a
    // writer handling single units as whole characters would damage it.
    for (const QString &title : { QStringLiteral("Übersicht"), QStringLiteral("Übersicht \U0001F600") }) {
        SCOPED_TRACE(title.toStdString());
        auto engine = openEngine(outlineFile({}));
        ASSERT_TRUE(engine);
        auto named = item(title);
        auto action = QYLLinkActionGoTo::create();
        action->setNamedDest(QStringLiteral("chapter-1"));
        named->setAction(action);
        engine->updateOutline(QYLOutline::create({ named, item(QStringLiteral("plain")) }));
        auto copy = savedCopyOf(*engine);
        ASSERT_TRUE(copy);
        const Object root = fetch(*copy, catalogOf(*copy).dictLookupNF("Outlines"));
        const Object first = fetch(*copy, root.dictLookupNF("First"));
        const Object written = first.dictLookup("Title");
        ASSERT_TRUE(written.isString());
        // The explicit length is needed because UTF-16 text contains zero bytes. "Ü" is 00 DC, so
        // reading up to the first zero would keep just the two bytes of the mark.
        const QByteArray bytes(written.getString()->c_str(), written.getString()->getLength());
        EXPECT_TRUE(bytes.startsWith("\xFE\xFF"));
        // A named destination is written as a string directly under /Dest, where an explicit one
        // is an array.
        EXPECT_EQ(QString::fromUtf8(first.dictLookup("Dest").getString()->c_str()), QStringLiteral("chapter-1"));
        const Object second = fetch(*copy, first.dictLookupNF("Next"));
        // A plain ASCII title gets no byte order mark and stays one byte per character.
        EXPECT_EQ(QByteArray(second.dictLookup("Title").getString()->c_str()), QByteArray("plain"));

        const QYLOutlinePtr read = openCopy(*copy)->loadOutline();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->items()[0]->title(), title);
        const auto readAction = std::dynamic_pointer_cast<QYLLinkActionGoTo>(read->items()[0]->action());
        ASSERT_TRUE(readAction);
        EXPECT_EQ(readAction->namedDest(), QStringLiteral("chapter-1"));
    }
}

// Writes the trees one after the other on the same engine and saves after each. The second save
// also shows that the earlier outline edit is kept when the bookmarks are replaced.
TEST(EngineOutline, WritingOneTreeLeavesTheOtherAsItWas)
{
    // 6 the outline root, 7 its entry; 8 the bookmark root, 9 its entry.
    auto engine = openEngine(outlineFile({ "<< /Count 1 /First 7 0 R /Last 7 0 R >>",
                                           "<< /Title (Outline entry) /Parent 6 0 R /Dest [3 0 R /Fit] >>",
                                           "<< /Count 1 /First 9 0 R /Last 9 0 R >>",
                                           "<< /Title (Bookmark entry) /Parent 8 0 R /Dest [4 0 R /Fit] >>" },
                                         "/Outlines 6 0 R /Bookmarks 8 0 R"));
    ASSERT_TRUE(engine);
    engine->updateOutline(QYLOutline::create({ item(QStringLiteral("New outline")) }));
    {
        auto copy = savedCopyOf(*engine);
        ASSERT_TRUE(copy);
        const Object catalog = catalogOf(*copy);
        // Reads from the inside out: catalog entry, root, first entry, title. The entry was never
        // passed to the engine, so its title has to come from the original file.
        EXPECT_EQ(fetch(*copy, fetch(*copy, catalog.dictLookupNF("Bookmarks")).dictLookupNF("First")).dictLookup("Title").getString()->toStr(),
                  "Bookmark entry");
        EXPECT_EQ(fetch(*copy, fetch(*copy, catalog.dictLookupNF("Outlines")).dictLookupNF("First")).dictLookup("Title").getString()->toStr(),
                  "New outline");
    }
    engine->updateBookmark(QYLOutline::create({ item(QStringLiteral("New bookmark")) }));
    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);
    auto reopened = openCopy(*copy);
    // Comparing the whole title list also proves that the old entries are gone from the chain, not
    // merely pushed behind the new one.
    EXPECT_EQ(titles(reopened->loadOutline()->items()), QStringList({ "New outline" }));
    EXPECT_EQ(titles(reopened->loadBookmarks()->items()), QStringList({ "New bookmark" }));
}

TEST(EngineOutline, EntriesTheModelDoesNotCarryKeepTheirActionColourAndStyle)
{
    // 6 the root; 7 a link to a web page, red and bold; 8 a go-to entry.
    auto engine = openEngine(outlineFile({ "<< /Count 2 /First 7 0 R /Last 8 0 R >>",
                                           "<< /Title (Web) /Parent 6 0 R /Next 8 0 R /A << /S /URI /URI (https://example.org/) >> "
                                           "/C [1 0 0] /F 2 >>",
                                           "<< /Title (Start) /Parent 6 0 R /Prev 7 0 R /Dest [3 0 R /Fit] >>" },
                                         "/Outlines 6 0 R"));
    ASSERT_TRUE(engine);
    const QYLOutlinePtr outline = engine->loadOutline();
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->items().size(), 2);
    // The web link loads without an action, so the model alone can't tell this entry from one that
    // does nothing. Writing it back must still keep what the file held.
    EXPECT_FALSE(outline->items()[0]->action());
    // The sibling is edited, and the whole tree written again, through an archive as the
    // document keeps it.
    outline->items()[1]->setTitle(QStringLiteral("Begin"));
    // The items written are rebuilt from the archive, not the ones loaded. Whatever is needed to
    // find the web entry's action, colour and style again must survive that round trip.
    const QYLOutlinePtr kept = QYLOutline::unarchive(QYLOutline::archive(outline));
    ASSERT_TRUE(kept);
    engine->updateOutline(kept);

    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);
    const Object root = fetch(*copy, catalogOf(*copy).dictLookupNF("Outlines"));
    const Object web = fetch(*copy, root.dictLookupNF("First"));
    const Object action = web.dictLookup("A");
    ASSERT_TRUE(action.isDict());
    EXPECT_TRUE(action.dictLookup("S").isName("URI"));
    EXPECT_EQ(action.dictLookup("URI").getString()->toStr(), "https://example.org/");
    // An entry whose action was kept must not gain a destination beside it.
    EXPECT_TRUE(web.dictLookup("Dest").isNull());
    const Object colour = web.dictLookup("C");
    ASSERT_TRUE(colour.isArray());
    EXPECT_EQ(colour.arrayGetLength(), 3);
    EXPECT_DOUBLE_EQ(colour.arrayGet(0).getNum(), 1);
    EXPECT_EQ(web.dictLookup("F").getInt(), 2);
    const Object start = fetch(*copy, web.dictLookupNF("Next"));
    EXPECT_EQ(start.dictLookup("Title").getString()->toStr(), "Begin");
    EXPECT_TRUE(start.dictLookup("Dest").isArray());
    // The go-to entry keeps its /Dest form; rewriting it must not add an action.
    EXPECT_TRUE(start.dictLookup("A").isNull());
}

// Each file links its entries so that a plain recursive reader would loop, nest too deeply or take
// far too long. Loading must return a usable outline with the reachable top-level items, cut where
// the links repeat or the depth limit is reached.
TEST(EngineOutline, HostileTreesReadToAnEnd)
{
    struct Case {
        const char *name;
        std::vector<QByteArray> objects;   // 6 the root, entries from 7
        int topLevel;
        int depth;
    };
    QList<Case> cases;
    // Two entries whose /Next lead back to each other.
    cases.append({ "next loop",
                   { "<< /Count 2 /First 7 0 R /Last 8 0 R >>", "<< /Title (A) /Parent 6 0 R /Next 8 0 R >>",
                     "<< /Title (B) /Parent 6 0 R /Next 7 0 R >>" },
                   2, 1 });
    // A child whose /First is its own parent.
    cases.append({ "first loop",
                   { "<< /Count 1 /First 7 0 R /Last 7 0 R >>", "<< /Title (A) /Parent 6 0 R /First 8 0 R /Last 8 0 R >>",
                     "<< /Title (B) /Parent 7 0 R /First 7 0 R /Last 7 0 R >>" },
                   1, 2 });
    // A chain of 1,000 entries, each the only child of the one before.
    {
        // The expected depth is the limit itself: the 1,000 levels are cut at QYLOutlineMaxDepth
        // and the outline is kept up to there.
        Case chain { "deep chain", { "<< /Count 1 /First 7 0 R /Last 7 0 R >>" }, 1, QYLOutlineMaxDepth };
        for (int i = 0; i < 1000; ++i) {
            // Entry i is object 7 + i, so its parent is the object before it. For the first entry
            // that is 6, the root; the last, object 1006, has no /First and ends the chain.
            const int self = 7 + i;
            QByteArray body = "<< /Title (Level " + QByteArray::number(i) + ") /Parent " + QByteArray::number(self - 1) + " 0 R";
            if (i < 999) body += " /First " + QByteArray::number(self + 1) + " 0 R /Last " + QByteArray::number(self + 1) + " 0 R";
            chain.objects.push_back(body + " >>");
        }
        cases.append(chain);
    }
    // Forty levels of two entries that share the level below as their kids: 2^40 paths.
    {
        Case shared { "shared kids", { "<< /Count 2 /First 7 0 R /Last 8 0 R >>" }, 2, 40 };
        for (int level = 0; level < 40; ++level) {
            // Level 0 is objects 7 and 8, level 1 is 9 and 10, and level 39 is 85 and 86. Both
            // entries of a level name the same pair below, which doubles the paths at each step.
            const int a = 7 + 2 * level, b = a + 1;
            const QByteArray kids = level < 39 ? " /First " + QByteArray::number(a + 2) + " 0 R /Last " + QByteArray::number(b + 2) + " 0 R" : "";
            shared.objects.push_back("<< /Title (A) /Next " + QByteArray::number(b) + " 0 R" + kids + " >>");
            // B has no /Next, so a level ends after two entries. None of these entries has a
            // /Parent, so reading can't depend on it.
            shared.objects.push_back("<< /Title (B)" + kids + " >>");
        }
        cases.append(shared);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = openEngine(outlineFile(c.objects, "/Outlines 6 0 R"));
        ASSERT_TRUE(engine);
        // Returning at all is part of the check: a reader that revisits entries without bound
        // would hang or exhaust the stack here instead of failing an expectation.
        const QYLOutlinePtr outline = engine->loadOutline();
        ASSERT_TRUE(outline);
        EXPECT_EQ(outline->items().size(), c.topLevel);
        // Depth is measured along first kids. In "first loop" A holds B, and B's link back to A is
        // dropped, which gives 2; in "next loop" neither entry has kids, which gives 1.
        EXPECT_EQ(depthOf(outline->items().first()), c.depth);
    }
}

} // namespace
