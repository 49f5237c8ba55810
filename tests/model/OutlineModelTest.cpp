// The outline model: trees through the keyed archive, and the document's outline and
// bookmarks loaded once, kept in the real cache database while changed, found again after a
// reopen and written into a copy that Poppler reads back.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "PDFEngines/QYLOutline.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "model/QYLDatabase.h"
#include "model/QYLPDFDocument.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <poppler/PDFDoc.h>
#include <poppler/goo/GooString.h>

#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace PdfFixtures;

// Builds outline trees in memory and a small PDF on disk, then compares what comes back as the
// text lines of describe(). A tree passes through archive() and unarchive() directly, or comes
// from the file by loadOutline() and loadBookmark() and goes back by the update calls, whose rows
// a second document on the same path finds again. The fixture gives each test a fresh home folder
// first, because the documents and their cached rows outlive a document object. The last test
// hands both trees to the engine and reads the saved copy.
QYLOutlineItemPtr entry(const QString &title, const QYLLinkActionPtr &action = {}, const QList<QYLOutlineItemPtr> &kids = {})
{
    auto item = QYLOutlineItem::create();
    item->setTitle(title);
    item->setAction(action);
    // Without kids the list is left unset rather than set empty, since the archive test expects
    // leaves such as Intro to answer kids() with nothing.
    if (!kids.isEmpty()) {
        // Each kid is given its parent here; describe() compares that link with the place in the
        // tree.
        for (const auto &k : kids) k->setParent(item);
        item->setKids(kids);
    }
    return item;
}

// Pages count from zero. In the lines of describe() the default Fit shows as kind 1 and XYZ as
// kind 0.
QYLLinkActionGoToPtr toPage(qint64 page, qint32 kind = QYLLinkDest::Fit)
{
    auto dest = QYLLinkDest::create();
    dest->setPageNo(page);
    dest->setDestKind(kind);
    auto action = QYLLinkActionGoTo::create();
    action->setLinkDest(dest);
    return action;
}

QYLLinkActionGoToPtr named(const QString &name)
{
    auto action = QYLLinkActionGoTo::create();
    action->setNamedDest(name);
    return action;
}

// Title, what the action leads to, and the parent's title, of every entry depth first.
QStringList describe(const QList<QYLOutlineItemPtr> &items, const QString &parent = QStringLiteral("-"))
{
    QStringList out;
    // The walk passes each entry's title down as the parent its kids must name, so a broken parent
    // link fails even when titles and order are right.
    for (const QYLOutlineItemPtr &item : items) {
        QString action = QStringLiteral("none");
        // An entry without an action, with another kind of action, or with a go-to that has
        // neither name nor destination stays "none".
        if (auto goTo = std::dynamic_pointer_cast<QYLLinkActionGoTo>(item->action())) {
            if (!goTo->namedDest().isNull()) action = QStringLiteral("named ") + goTo->namedDest();
            else if (goTo->linkDest())
                action = QStringLiteral("page %1 kind %2").arg(goTo->linkDest()->pageNo()).arg(goTo->linkDest()->destKind());
        }
        const QYLOutlineItemPtr p = item->parent();
        out << QStringLiteral("%1 | %2 | %3").arg(item->title(), action, p ? p->title() : QStringLiteral("-"));
        // EXPECT, not ASSERT: a fatal assertion cannot stand in a function that returns a value,
        // and the walk should go on to the other entries.
        EXPECT_EQ(p ? p->title() : QStringLiteral("-"), parent) << item->title().toStdString();
        if (item->kids()) out << describe(*item->kids(), item->title());
    }
    return out;
}

// Seven entries: Intro, Body, Part A, A.1, A.2, Part B and End. Page, named and missing actions
// are mixed over the levels, and a test counts the seven, so a new entry changes that number too.
QYLOutlinePtr threeLevels()
{
    return QYLOutline::create({
        entry(QStringLiteral("Intro"), toPage(0)),
        entry(QStringLiteral("Body"), named(QStringLiteral("body")),
              { entry(QStringLiteral("Part A"), toPage(1, QYLLinkDest::XYZ),
                      { entry(QStringLiteral("A.1"), toPage(2)), entry(QStringLiteral("A.2")) }),
                entry(QStringLiteral("Part B"), toPage(2)) }),
        entry(QStringLiteral("End")),
    });
}

// An entry as archives were written before entries kept their file values: title, kids
// and action only.
class EarlierItem : public KeyedArchivable {
public:
    QString title;
    QList<std::shared_ptr<EarlierItem>> kids;
    QYLLinkActionPtr action;
    // The name of the real entry class goes into the archive, so reading it back yields real
    // outline entries.
    QString archiveClassName() const override { return QStringLiteral("QYLOutlineItem"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        coder.encodeString(QStringLiteral("title"), title);
        QVariantList list;
        // A QVariant keeps the exact type it is given, so the pointer is converted to the base
        // type and not stored as a pointer to this test class.
        for (const auto &k : kids) list << QVariant::fromValue(KeyedArchivablePtr(k));
        // The list is written even when empty, while a missing action leaves its key out. No
        // parent is written either; reading has to restore it.
        coder.encodeValue(QStringLiteral("kids"), list);
        if (action) coder.encodeObject(QStringLiteral("action"), action);
    }
};

// The root that goes with EarlierItem: it holds the top entries under "items" and carries the
// class name of the real outline.
class EarlierOutline : public KeyedArchivable {
public:
    QList<std::shared_ptr<EarlierItem>> items;
    QString archiveClassName() const override { return QStringLiteral("QYLOutline"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        QVariantList list;
        for (const auto &i : items) list << QVariant::fromValue(KeyedArchivablePtr(i));
        coder.encodeValue(QStringLiteral("items"), list);
    }
};

class OutlineModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home is replaced before the folders are made, so that documentWithTrees() finds its
        // target folder in the fresh home.
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }

    // A three-page file with an outline (Contents → page 0, with the child Details → page
    // 2 at XYZ 50 600) and bookmarks (Marked → page 1); destinations by page index.
    static QString documentWithTrees(const QString &name = QStringLiteral("trees.pdf"))
    {
        PdfBuilder b;
        // All object numbers are reserved before any dictionary is written, because parents and
        // children refer to each other: the outline names Contents as /First, and Contents names
        // the outline as /Parent.
        const int outline = b.reserve(), contents = b.reserve(), details = b.reserve();
        const int bookmarks = b.reserve(), marked = b.reserve();
        b.set(outline, "<< /Count 1 /First " + ref(contents) + " /Last " + ref(contents) + " >>");
        b.set(contents, "<< /Title (Contents) /Parent " + ref(outline) + " /Dest [0 /Fit] /First " + ref(details) +
                            " /Last " + ref(details) + " >>");
        b.set(details, "<< /Title (Details) /Parent " + ref(contents) + " /Dest [2 /XYZ 50 600 0] >>");
        b.set(bookmarks, "<< /Count 1 /First " + ref(marked) + " /Last " + ref(marked) + " >>");
        // FitH gives only a top edge. The copy test therefore reads this entry as kind 2 with left
        // 0 and top 300.
        b.set(marked, "<< /Title (Marked) /Parent " + ref(bookmarks) + " /Dest [1 /FitH 300] >>");
        DocumentSpec spec;
        spec.pages = { PageSpec(), PageSpec(), PageSpec() };
        spec.extraCatalogEntries = "/Outlines " + ref(outline) + " /Bookmarks " + ref(bookmarks);
        const QString path = AppPaths::documents() + QLatin1Char('/') + name;
        EXPECT_TRUE(writePdf(path, spec, b));
        return path;
    }

    // Looks at the stored row itself, past any tree the document holds. The tests take a null
    // array as no row.
    static QByteArray attribute(const QYLPDFDocumentPtr &doc, const QString &name)
    {
        return doc->dbManager()->attributeWithName(name);
    }
};

} // namespace

TEST_F(OutlineModelTest, AThreeLevelTreeReadsBackFromItsArchiveWithItsParents)
{
    const QYLOutlinePtr tree = threeLevels();
    const QYLOutlinePtr read = QYLOutline::unarchive(QYLOutline::archive(tree));
    ASSERT_TRUE(read);
    EXPECT_EQ(describe(read->items()), describe(tree->items()));
    // The count keeps the comparison above from passing on two empty trees.
    EXPECT_EQ(describe(read->items()).size(), 7);
    // An entry without kids keeps none, not an empty list.
    EXPECT_FALSE(read->items()[0]->kids());
    // The indices lead through Body (1) and Part A (0) to A.2 (1), a leaf on the deepest level.
    EXPECT_FALSE((*(*read->items()[1]->kids())[0]->kids())[1]->kids());
}

TEST_F(OutlineModelTest, FileValuesOfAnEntryTravelWithItsArchive)
{
    auto web = entry(QStringLiteral("Web"));
    // The values mix a PDF name, a string, reals and an integer, nested in a map and a list, so
    // that a type lost in the archive shows.
    web->setFileEntries({ { QStringLiteral("A"), QVariantMap { { QStringLiteral("S"), QYLPDFValue::name(QStringLiteral("URI")) },
                                                               { QStringLiteral("URI"), QStringLiteral("https://example.org/") } } },
                          { QStringLiteral("C"), QVariantList { 1.0, 0.0, 0.0 } },
                          { QStringLiteral("F"), qint64(2) } });
    const QYLOutlinePtr read = QYLOutline::unarchive(QYLOutline::archive(QYLOutline::create({ web })));
    ASSERT_TRUE(read);
    const QVariantMap kept = read->items()[0]->fileEntries();
    EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::entry(kept.value(QStringLiteral("A")), QStringLiteral("S"))), QStringLiteral("URI"));
    // content() gives the same text for a name and a string; only isName() shows that the name
    // stayed a name.
    EXPECT_TRUE(QYLPDFValue::isName(QYLPDFValue::entry(kept.value(QStringLiteral("A")), QStringLiteral("S"))));
    EXPECT_EQ(kept.value(QStringLiteral("C")).toList().size(), 3);
    EXPECT_EQ(kept.value(QStringLiteral("F")).toLongLong(), 2);
}

TEST_F(OutlineModelTest, ArchivesWrittenBeforeFileValuesStillReadBack)
{
    auto child = std::make_shared<EarlierItem>();
    child->title = QStringLiteral("Child");
    child->action = toPage(1);
    auto top = std::make_shared<EarlierItem>();
    top->title = QStringLiteral("Top");
    top->kids = { child };
    auto earlier = std::make_shared<EarlierOutline>();
    earlier->items = { top };
    const QByteArray bytes = KeyedArchiver::archivedData(earlier);
    ASSERT_FALSE(bytes.isEmpty());

    const QYLOutlinePtr read = QYLOutline::unarchive(bytes);
    ASSERT_TRUE(read);
    // The parent "Top" was not in the archive, so it must have been set while reading. Kind 1 is
    // the Fit that toPage() uses by default.
    EXPECT_EQ(describe(read->items()), QStringList({ "Top | none | -", "Child | page 1 kind 1 | Top" }));
    EXPECT_TRUE(read->items()[0]->fileEntries().isEmpty());
}

TEST_F(OutlineModelTest, BytesThatHoldNoOutlineGiveNone)
{
    EXPECT_FALSE(QYLOutline::unarchive(QByteArray("not an archive")));
    // This one is a proper archive, but its root is a list and not an outline, so decoding alone
    // is not enough.
    EXPECT_FALSE(QYLOutline::unarchive(QYLPDFValue::archive(QVariantList { 1, 2 })));
}

TEST_F(OutlineModelTest, ABookmarkChangeMarksTheDocumentChangedAndStoresOnlyTheBookmarks)
{
    auto doc = QYLPDFDocument::create(documentWithTrees());
    ASSERT_TRUE(doc->engine());
    // Both flags must start false, or the checks after the update would prove nothing.
    ASSERT_FALSE(doc->hasChange());
    ASSERT_FALSE(doc->hasUnsavedChangeLastSession());
    const QYLOutlinePtr bookmarks = doc->loadBookmark();
    ASSERT_TRUE(bookmarks);
    // The tree goes back just as it was loaded; the update call alone counts as the change.
    EXPECT_TRUE(doc->updateBookmark(bookmarks));
    EXPECT_TRUE(doc->hasChange());
    EXPECT_TRUE(doc->hasUnsavedChangeLastSession());
    EXPECT_FALSE(attribute(doc, QStringLiteral("Bookmark")).isEmpty());
    EXPECT_TRUE(attribute(doc, QStringLiteral("Outline")).isNull());
}

TEST_F(OutlineModelTest, AnUpdatedTreeIsAnsweredAsItIsWithoutTheDatabaseOrTheFile)
{
    auto doc = QYLPDFDocument::create(documentWithTrees());
    ASSERT_TRUE(doc->engine());
    const QYLOutlinePtr mine = threeLevels();
    ASSERT_TRUE(doc->updateOutline(mine));
    // Spoil the stored row: the held tree is still the answer.
    ASSERT_TRUE(doc->dbManager()->addAttributeWithName(QStringLiteral("Outline"), QByteArray("spoiled")));
    // This compares pointers, so an equal tree read from elsewhere would fail. The file would give
    // Contents, and the spoiled row no tree at all.
    EXPECT_EQ(doc->loadOutline(), mine);
    EXPECT_EQ(doc->loadOutline(), mine);
}

TEST_F(OutlineModelTest, TreesLoadFromTheFileOnceAndAStoredTreeThatDoesNotReadGivesNone)
{
    auto doc = QYLPDFDocument::create(documentWithTrees());
    const QYLOutlinePtr outline = doc->loadOutline();
    ASSERT_TRUE(outline);
    EXPECT_EQ(describe(outline->items()), QStringList({ "Contents | page 0 kind 1 | -", "Details | page 2 kind 0 | Contents" }));
    // The same object is returned, not a second reading of the file.
    EXPECT_EQ(doc->loadOutline(), outline);
    // The file has bookmarks, but the changed tree that replaced them cannot be read.
    ASSERT_TRUE(doc->dbManager()->addAttributeWithName(QStringLiteral("Bookmark"), QByteArray("spoiled")));
    // This is the first loadBookmark() on this document, so no held tree hides the row. Falling
    // back to the file would give Marked instead of none.
    EXPECT_FALSE(doc->loadBookmark());
}

TEST_F(OutlineModelTest, EditedBookmarksComeBackAfterAReopenAndBothTreesAreWrittenIntoACopy)
{
    const QString path = documentWithTrees();
    {
        // The block ends the first document before the second opens, so the edited tree must come
        // from storage and not from memory.
        auto doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc->loadOutline());
        const QYLOutlinePtr bookmarks = doc->loadBookmark();
        ASSERT_TRUE(bookmarks);
        // The list is a copy but its entries are shared: the new title reaches the tree at once,
        // while the added entry needs setItems().
        QList<QYLOutlineItemPtr> items = bookmarks->items();
        items << entry(QStringLiteral("Added"), toPage(2));
        items.first()->setTitle(QStringLiteral("Marked again"));
        bookmarks->setItems(items);
        ASSERT_TRUE(doc->updateBookmark(bookmarks));
    }

    auto doc = QYLPDFDocument::create(path);
    ASSERT_TRUE(doc->hasUnsavedChangeLastSession());
    const QYLOutlinePtr bookmarks = doc->loadBookmark();
    const QYLOutlinePtr outline = doc->loadOutline();
    ASSERT_TRUE(bookmarks);
    ASSERT_TRUE(outline);
    EXPECT_EQ(describe(bookmarks->items()), QStringList({ "Marked again | page 1 kind 2 | -", "Added | page 2 kind 1 | -" }));

    const QString copyPath = AppPaths::documents() + QStringLiteral("/copy.pdf");
    bool saved = false;
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        engine.updateOutline(outline);
        engine.updateBookmark(bookmarks);
        auto *hybrid = dynamic_cast<QYLPDFHybridEngine *>(&engine);
        // A failed ASSERT leaves only this lambda. saved then stays false, and the check after the
        // call stops the test.
        ASSERT_TRUE(hybrid);
        // saveAs() returns an error code, 0 for success. The forced rewrite writes the whole file
        // anew instead of appending changes to it.
        saved = hybrid->popplerDocument()->saveAs(GooString(QFile::encodeName(copyPath).constData()), writeForceRewrite) == 0;
    });
    ASSERT_TRUE(saved);

    auto copy = QYLPDFDocument::create(copyPath, false);
    ASSERT_TRUE(copy->engine());
    // Every destination leads where it led, now by page reference.
    const auto where = [&](const QList<QYLOutlineItemPtr> &items) {
        QStringList out;
        // A std::function, since the walk has to call itself by name.
        std::function<void(const QList<QYLOutlineItemPtr> &)> walk = [&](const QList<QYLOutlineItemPtr> &list) {
            for (const auto &item : list) {
                const auto goTo = std::dynamic_pointer_cast<QYLLinkActionGoTo>(item->action());
                const QYLLinkDestPtr dest = goTo ? goTo->linkDest() : nullptr;
                // Without a destination, kind and edges print as -1. The bool prints as 1 or 0, so
                // "ref 1" means the destination holds a page reference, which the copy resolves to
                // an index.
                out << QStringLiteral("%1 → page %2 kind %3 ref %4 left %5 top %6")
                           .arg(item->title())
                           .arg(copy->lookupPageByLinkDes(dest))
                           .arg(dest ? dest->destKind() : -1)
                           .arg(dest && dest->isPageRef())
                           .arg(dest ? dest->edgeInsets().left : -1)
                           .arg(dest ? dest->edgeInsets().top : -1);
                if (item->kids()) walk(*item->kids());
            }
        };
        walk(items);
        return out;
    };
    const QYLOutlinePtr readOutline = copy->loadOutline();
    const QYLOutlinePtr readBookmarks = copy->loadBookmark();
    ASSERT_TRUE(readOutline);
    ASSERT_TRUE(readBookmarks);
    // Details began as [2 /XYZ 50 600 0] with a page index; page, left and top are unchanged, and
    // only the form of the page has become a reference.
    EXPECT_EQ(where(readOutline->items()), QStringList({ "Contents → page 0 kind 1 ref 1 left 0 top 0",
                                                         "Details → page 2 kind 0 ref 1 left 50 top 600" }));
    EXPECT_EQ(where(readBookmarks->items()), QStringList({ "Marked again → page 1 kind 2 ref 1 left 0 top 300",
                                                           "Added → page 2 kind 1 ref 1 left 0 top 0" }));
}
