// Page edits of a QYLPDFDocument on real files: the engine's edit, the page count, the
// displayed sizes, the notices and their threads, templates from the resources folder.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace PdfFixtures;

// The document's notices in the order they came, with the thread they came on.
struct Notices {
    // Listens to this one document only, through its notification object. The callbacks hold a
    // pointer to this, so the object has to stay where it was made.
    explicit Notices(const QYLPDFDocumentPtr &doc)
    {
        for (const char *name : { kQYLPDFDocumentFirstPageChanged, kQYLPDFDocumentPageCountChangedNotification,
                                  kQYLPDFDocumentPageRotationChanged }) {
            tokens.append(std::make_shared<QYLObserverToken>(NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), doc->notificationObject(), [this](const QYLNotification &n) {
                    // One lock over all three appends keeps the lists in step: entry i of names,
                    // onMain and infos is the same notice, whichever thread it came on.
                    std::lock_guard<std::mutex> g(mutex);
                    names << n.name;
                    onMain << isMainThread();
                    infos << n.userInfo;
                })));
        }
    }
    // Returns a copy made under the lock, so a test can compare it while more notices arrive.
    QStringList seen()
    {
        std::lock_guard<std::mutex> g(mutex);
        return names;
    }
    // Lets the main queue deliver what is queued.
    void settle() { TestSupport::waitFor([] { return false; }, 150); }
    std::mutex mutex;
    QStringList names;
    QList<bool> onMain;
    QList<QVariantMap> infos;
    // Declared last and so destroyed first, while the mutex and the lists that the callbacks write
    // to still exist.
    QList<std::shared_ptr<QYLObserverToken>> tokens;
};

const QString kFirst = QString::fromLatin1(kQYLPDFDocumentFirstPageChanged);
const QString kCount = QString::fromLatin1(kQYLPDFDocumentPageCountChangedNotification);
const QString kRotation = QString::fromLatin1(kQYLPDFDocumentPageRotationChanged);

// Builds the documents under test in a fresh home and can point the app at a resources folder made
// for one test. That choice lives in an environment variable, so it has to be undone after the
// test.
class DocumentPageEditsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    void TearDown() override
    {
        // The variable goes before the reset, so that paths worked out afterwards no longer see
        // the test's folder.
        qunsetenv("FOLIVEX_RESOURCES");
        AppPaths::reset();
    }

    // Pages of distinct sizes: 100x200, 110x210, ... ; page 0 turned by 90 degrees.
    static QYLPDFDocumentPtr open(int pages)
    {
        // The default document brings a page of its own, which would shift every index, so the
        // list is emptied first. Page i is 100+10i by 200+10i, so page 3 is 130 by 230 and a size
        // tells which page it was. Page 0 is turned and therefore displayed as 200 by 100.
        DocumentSpec spec;
        spec.pages.clear();
        for (int i = 0; i < pages; ++i) spec.pages << PageSpec().withSize({ 100.0 + 10 * i, 200.0 + 10 * i }).withRotation(i == 0 ? 90 : 0);
        const QString path = AppPaths::documents() + QStringLiteral("/pages.pdf");
        EXPECT_TRUE(writePdf(path, spec));
        auto doc = QYLPDFDocument::create(path);
        // Fills the displayed sizes that the tests read through pageMediaBox, so that the edits
        // have cached values to keep right.
        doc->cachePageMediabox();
        return doc;
    }

    // A resources folder of one's own holding the given files.
    static QString resources(const QList<std::pair<QString, QByteArray>> &files)
    {
        // The folder lies inside the home, so this has to be called after freshHome, not before.
        const QString folder = AppPaths::home() + QStringLiteral("/resources");
        QDir().mkpath(folder);
        for (const auto &f : files) EXPECT_TRUE(TestSupport::writeFile(folder + QLatin1Char('/') + f.first, f.second));
        qputenv("FOLIVEX_RESOURCES", QFile::encodeName(folder));
        AppPaths::reset();
        return folder;
    }
};

} // namespace

TEST_F(DocumentPageEditsTest, MovingAPageKeepsItsSizeAndPostsFirstPageInsideTheEdit)
{
    auto doc = open(4);
    Notices notices(doc);
    // A move onto itself is no edit: no notice and nothing to save.
    doc->pushPagesFrom(3, 3);
    notices.settle();
    EXPECT_TRUE(notices.seen().isEmpty());
    EXPECT_FALSE(doc->hasChange());

    const QRectF first = doc->pageMediaBox(0);
    // Pages 0 1 2 3 become 1 2 0 3: the old first page, displayed as 200 by 100, is now at 2 and
    // the 110 by 210 page leads.
    doc->pushPagesFrom(0, 2);
    EXPECT_EQ(notices.seen(), QStringList { kFirst }) << "the count notice waits for the main queue";
    EXPECT_TRUE(TestSupport::waitFor([&] { return notices.seen().size() == 2; }));
    EXPECT_EQ(notices.seen(), (QStringList { kFirst, kCount }));
    // Entry 1 is the count notice; value() gives false if it never came, so the check fails
    // instead of reading past the end.
    EXPECT_TRUE(notices.onMain.value(1));
    EXPECT_EQ(doc->pageMediaBox(2), first);
    EXPECT_EQ(doc->pageMediaBox(0), QRectF(0, 0, 110, 210));
    EXPECT_EQ(doc->loadPage(2)->pageRotate(), 90) << "page objects are made anew";
    EXPECT_TRUE(doc->hasChange());
}

TEST_F(DocumentPageEditsTest, RotatingAPageSwapsItsCachedSize)
{
    auto doc = open(3);
    Notices notices(doc);
    // Page 2 is 120 by 220. Turned by -90 it is stored as 270, and its displayed size becomes 220
    // by 120.
    doc->rotatePage(2, -90);
    EXPECT_TRUE(TestSupport::waitFor([&] { return notices.seen().contains(kRotation); }));
    EXPECT_EQ(notices.seen(), QStringList { kRotation });
    EXPECT_EQ(notices.infos.value(0).value(QStringLiteral("page")).toLongLong(), 2);
    EXPECT_EQ(doc->loadPage(2)->pageRotate(), 270);
    EXPECT_EQ(doc->pageMediaBox(2), QRectF(0, 0, 220, 120));
    // The angle is the new rotation, not a turn added to the old one: 360 gives 0 here, while
    // adding it to 270 would have left 270.
    doc->rotatePage(2, 360);
    EXPECT_EQ(doc->loadPage(2)->pageRotate(), 0);
    EXPECT_EQ(doc->pageMediaBox(2), QRectF(0, 0, 120, 220));
}

TEST_F(DocumentPageEditsTest, NormalizeRotation)
{
    // Angles are brought into 0 to 359 and then rounded down to a quarter turn: 450 is 90, 269
    // falls to 180, and -1 is 359 and so 270. Rounding to the nearest quarter would give 270 for
    // 269 and 0 for -1.
    const std::pair<qint64, int> cases[] = { { 45, 0 }, { 135, 90 }, { -90, 270 }, { 360, 0 }, { 450, 90 }, { 269, 180 }, { -1, 270 } };
    for (const auto &c : cases) EXPECT_EQ(QYLPDFDocument::normalizeRotation(c.first), c.second) << c.first;
}

TEST_F(DocumentPageEditsTest, DeletingPageZeroPostsFirstPageThenCount)
{
    auto doc = open(3);
    Notices notices(doc);
    doc->deletePage(0);
    // Read with no wait in between: unlike a move, a delete on the main thread posts its count
    // notice before it returns.
    EXPECT_EQ(notices.seen(), (QStringList { kFirst, kCount })) << "both at once on the main thread";
    EXPECT_EQ(doc->pageCount(), 2);
    EXPECT_EQ(doc->pageMediaBox(0), QRectF(0, 0, 110, 210));
    // The document and its engine each have a count, and the two must agree after an edit.
    EXPECT_EQ(doc->engine()->pageCount(), 2);
}

TEST_F(DocumentPageEditsTest, OutOfRangeMovesAndDeletesDoNothing)
{
    auto doc = open(3);
    Notices notices(doc);
    // With three pages the last index is 2, so a target of 3 is refused and not taken as a move to
    // the end.
    doc->pushPagesFrom(0, 3);
    doc->pushPagesFrom(-1, 1);
    doc->deletePage(3);
    doc->deletePage(-1);
    doc->rotatePage(7, 90);
    // A count notice could still be waiting in the main queue, so the empty list means something
    // only after this.
    notices.settle();
    EXPECT_TRUE(notices.seen().isEmpty());
    EXPECT_EQ(doc->pageCount(), 3);
    EXPECT_EQ(doc->engine()->pageCount(), 3);
    EXPECT_FALSE(doc->hasChange());
}

TEST_F(DocumentPageEditsTest, InsertingATemplatePage)
{
    DocumentSpec lined;
    lined.pages = { PageSpec().withSize({ 500, 700 }) };
    DocumentSpec turned;
    turned.pages = { PageSpec().withSize({ 300, 400 }).withRotation(90) };

    // One insertion into a three-page document. When made is false, the boxes and the rotation are
    // not looked at.
    struct Case {
        const char *name;
        // The new page lands one past this index, so -1 puts it at the front.
        qint64 after;
        QString templateName;
        bool made;
        QRectF box;        // the new page's media box
        int rotation;
        QRectF displayed;  // its cached size
    };
    // A blank page copies box and rotation from a reference page: page 0 for the front, otherwise
    // the page it follows. A missing template, or a name that is really a path, falls back to such
    // a blank page, here 110 by 210 like page 1. A file that exists but is no PDF inserts nothing,
    // and neither does index 9, which has no page to refer to.
    const Case cases[] = {
        { "blank at the front", -1, QString(), true, QRectF(0, 0, 100, 200), 90, QRectF(0, 0, 200, 100) },
        { "a PDF template", 1, QStringLiteral("Lined.pdf"), true, QRectF(0, 0, 500, 700), 0, QRectF(0, 0, 500, 700) },
        { "a turned template", 2, QStringLiteral("Turned.pdf"), true, QRectF(0, 0, 300, 400), 90, QRectF(0, 0, 400, 300) },
        { "a missing template", 1, QStringLiteral("Missing.pdf"), true, QRectF(0, 0, 110, 210), 0, QRectF(0, 0, 110, 210) },
        { "a path, not a name", 1, QStringLiteral("../resources/Lined.pdf"), true, QRectF(0, 0, 110, 210), 0, QRectF(0, 0, 110, 210) },
        { "a template the engine refuses", 1, QStringLiteral("Broken.pdf"), false, {}, 0, {} },
        { "no reference page", 9, QString(), false, {}, 0, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Done for every case and not only in SetUp, so no case sees the files of the one before.
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        resources({ { QStringLiteral("Lined.pdf"), makePdf(lined) },
                    { QStringLiteral("Turned.pdf"), makePdf(turned) },
                    { QStringLiteral("Broken.pdf"), QByteArray("not a pdf at all") } });
        auto doc = open(3);
        Notices notices(doc);
        // Kept to show that a refused insertion does not shift the cached sizes either.
        const QList<QRectF> before { doc->pageMediaBox(0), doc->pageMediaBox(1), doc->pageMediaBox(2) };
        const std::shared_ptr<QYLPDFPage> page = doc->insertNewPageAfter(c.after, c.templateName);
        notices.settle();
        if (!c.made) {
            EXPECT_FALSE(page);
            EXPECT_EQ(doc->pageCount(), 3);
            EXPECT_EQ(doc->engine()->pageCount(), 3);
            EXPECT_EQ((QList<QRectF> { doc->pageMediaBox(0), doc->pageMediaBox(1), doc->pageMediaBox(2) }), before);
            EXPECT_TRUE(notices.seen().isEmpty());
            continue;
        }
        const qint64 at = c.after + 1;
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageNumber(), at);
        EXPECT_EQ(doc->pageCount(), 4);
        EXPECT_EQ(page->pageMediabox(), c.box);
        EXPECT_EQ(page->pageRotate(), c.rotation);
        EXPECT_EQ(doc->pageMediaBox(at), c.displayed);
        // The count notice alone, even for the page inserted at the front, where page 0 is a new
        // one.
        EXPECT_EQ(notices.seen(), QStringList { kCount });
    }
}

TEST_F(DocumentPageEditsTest, PastingThreePagesAfterPageFour)
{
    auto doc = open(6);
    DocumentSpec other;
    other.pages = { PageSpec().withSize({ 50, 60 }), PageSpec().withSize({ 70, 80 }).withRotation(270), PageSpec().withSize({ 90, 95 }) };
    const QString path = AppPaths::documents() + QStringLiteral("/paste.pdf");
    ASSERT_TRUE(writePdf(path, other));
    Notices notices(doc);
    // The pages go in at 5, 6 and 7, so the old page 5, 150 by 250, moves to 8. The 70 by 80 page
    // is turned by 270 and is displayed as 80 by 70.
    EXPECT_EQ(doc->insertNewPagesAfter(4, path), 3);
    // One notice for the whole paste, not one for each page, and it is there when the call
    // returns.
    EXPECT_EQ(notices.seen(), QStringList { kCount });
    EXPECT_EQ(doc->pageCount(), 9);
    EXPECT_EQ(doc->pageMediaBox(5), QRectF(0, 0, 50, 60));
    EXPECT_EQ(doc->pageMediaBox(6), QRectF(0, 0, 80, 70));
    EXPECT_EQ(doc->pageMediaBox(7), QRectF(0, 0, 90, 95));
    EXPECT_EQ(doc->pageMediaBox(8), QRectF(0, 0, 150, 250));

    // A file that cannot be read inserts nothing and still announces.
    EXPECT_EQ(doc->insertNewPagesAfter(0, AppPaths::documents() + QStringLiteral("/none.pdf")), 0);
    EXPECT_EQ(doc->pageCount(), 9);
    EXPECT_EQ(notices.seen().size(), 2);
}

// The edits reach the file with the next save.
TEST_F(DocumentPageEditsTest, EditsAreWrittenByTheNextSave)
{
    auto doc = open(4);
    // Each edit counts from the order the last one left. The move makes 3 0 1 2, the rotation then
    // hits old page 0 at index 1, and the delete at index 2 removes old page 1, which leaves 3 0
    // 2.
    doc->pushPagesFrom(3, 0);
    doc->rotatePage(1, 180);
    doc->deletePage(2);
    ASSERT_TRUE(doc->saveChange(0));
    // A second document on the same path, so the answers do not come from the page objects of the
    // edited one.
    auto reopened = QYLPDFDocument::create(doc->filePath(), false);
    ASSERT_EQ(reopened->pageCount(), 3);
    EXPECT_EQ(reopened->loadPage(0)->pageMediabox(), QRectF(0, 0, 130, 230));
    EXPECT_EQ(reopened->loadPage(1)->pageRotate(), 180) << "the old first page, turned to 180";
    EXPECT_EQ(reopened->loadPage(2)->pageMediabox(), QRectF(0, 0, 120, 220));
}
