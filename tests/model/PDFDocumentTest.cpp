// QYLPDFDocument on real PDF files and real cache databases under the test's FOLIVEX_HOME:
// the access queue, the cache folder and its life, locking, pages and page sizes.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "PDFEngines/QYLPDFEngineManager.h"
#include "PDFEngines/QYLPDFReaderDisplayEngine.h"
#include "foundation/QYLCryptoAdditions.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/MemoryWarning.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace PdfFixtures;

// Each test starts from its own empty home, so the cache folders it finds there are the ones its
// own documents made. Tests control the life of a cache folder through the life of the shared
// document pointers, either with an inner scope or with reset().
class PDFDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }

    // A failed write is reported with EXPECT and the path is still returned, because the ASSERT
    // macros return without a value and cannot stand in a function that returns a string.
    static QString writeDocument(const QString &name, const DocumentSpec &spec = DocumentSpec())
    {
        const QString path = AppPaths::documents() + QLatin1Char('/') + name;
        EXPECT_TRUE(writePdf(path, spec));
        return path;
    }

    // Rect takes two corners, not an origin and a size: square(100, 100) gives [100 100 150 150].
    // No object ID is set here; the page gives the annotation one when it is added.
    static QYLPDFAnnotationPtr square(double x, double y)
    {
        QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
        a->setObject(QVariantList { x, y, x + 50, y + 50 }, QStringLiteral("Rect"));
        return a;
    }

    // Counts the direct subfolders and leaves plain files out. A cache root that was never made
    // lists nothing, so the answer is then 0 as well.
    static int folderCount()
    {
        return QDir(QYLPDFDocument::sessionCacheRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    }
};

// A display engine that counts one page fewer than the file has, as a kit that disagrees
// with Poppler would.
class ShortCountingDisplayEngine : public QYLPDFReaderDisplayEngine {
public:
    using QYLPDFReaderDisplayEngine::QYLPDFReaderDisplayEngine;
    // The clamp keeps a file that counts no pages at 0 instead of -1. A file of three pages
    // answers 2 here.
    qint64 pageCount() override { return std::max<qint64>(0, QYLPDFReaderDisplayEngine::pageCount() - 1); }
};

// The factory is static and would otherwise stay in force for the tests that follow. The
// destructor installs an empty factory, not the one that was set before, so two of these scopes
// cannot be nested. Declare it before the document, so that the document is made under the factory
// and goes first.
struct KitFactoryScope {
    explicit KitFactoryScope(QYLPDFEngineManager::KitEngineFactory f) { QYLPDFEngineManager::setKitEngineFactory(std::move(f)); }
    ~KitFactoryScope() { QYLPDFEngineManager::setKitEngineFactory({}); }
};

} // namespace

// Access queue --------------------------------------------------------------------------------

TEST_F(PDFDocumentTest, QueuedOperationsCalledFromInsideTheQueueRunInline)
{
    auto doc = QYLPDFDocument::create(writeDocument(QStringLiteral("a.pdf")));
    ASSERT_TRUE(doc->engine());
    // The nested block is compared with the test's own thread, not just with the outer block's.
    // The check therefore also holds the queue to running a waiting caller's block on the calling
    // thread.
    const auto caller = std::this_thread::get_id();
    bool ranInline = false;
    int xref = 0;
    bool valid = false;
    // The block writes to locals of the test by reference. That works because the call returns
    // after the block has run; if it returned earlier, the checks below would read the starting
    // values.
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &) {
        EXPECT_TRUE(doc->isOnAccessQueue());
        // Each of these would wait for the queue it is running on if it were not inline.
        valid = doc->isValidPDFFile();
        xref = doc->xrefLength();
        doc->inPDFEngineThreadSafe([&](QYLPDFEngine &) { ranInline = std::this_thread::get_id() == caller; });
        EXPECT_TRUE(doc->tryUnlockWithPassword(QString()));
        EXPECT_TRUE(doc->loadPage(0));
        doc->cachePageMediabox();
    });
    EXPECT_TRUE(ranInline);
    EXPECT_TRUE(valid);
    EXPECT_GT(xref, 1);
    EXPECT_FALSE(doc->isOnAccessQueue());
}

// Six threads enter the queue at once, and each block notes how many blocks are inside at that
// moment. With the queue serialising them, the highest number ever noted must be 1.
TEST_F(PDFDocumentTest, CallsFromOtherThreadsAreSerialised)
{
    auto doc = QYLPDFDocument::create(writeDocument(QStringLiteral("a.pdf")));
    ASSERT_TRUE(doc->engine());
    std::atomic<int> inside { 0 };
    std::atomic<int> most { 0 };
    std::atomic<int> runs { 0 };
    auto global = DispatchQueue::global();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k) {
                doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
                    const int now = ++inside;
                    int seen = most.load();
                    // Raises the maximum without a lock. When the exchange fails it loads the
                    // present value into seen, so the loop ends either with now stored or with a
                    // value at least as large already there.
                    while (now > seen && !most.compare_exchange_weak(seen, now)) { }
                    engine.pageCount();
                    // Holding the block open for a moment gives the other threads time to overlap
                    // with it. Without the pause a queue that does not serialise could still pass
                    // by luck.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    --inside;
                    ++runs;
                });
            }
        });
    }
    for (std::thread &t : threads) t.join();
    // Six threads of five rounds make 30 blocks. The count shows that none was dropped, and it is
    // read after the joins, when no thread can still add to it.
    EXPECT_EQ(runs.load(), 30);
    EXPECT_EQ(most.load(), 1);
}

// Cache folder --------------------------------------------------------------------------------

TEST_F(PDFDocumentTest, CacheFolderNameIsStableAndFollowsSizeAndTime)
{
    const QString path = writeDocument(QStringLiteral("b.pdf"));
    const QString name = QYLPDFDocument::cacheDirectoryNameForFileAtPath(path);
    // A SHA-1 digest has 160 bits, and at four bits to a hex digit that makes 40 characters.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(QYLPDFDocument::cacheDirectoryNameForFileAtPath(path), name);
    // The "~" form, an unclean spelling and the full path are one file.
    EXPECT_EQ(QYLPDFDocument::cacheDirectoryNameForFileAtPath(QStringLiteral("~/Documents/b.pdf")), name);
    // The folder x does not exist, so "x/.." has to be resolved in the text of the path. Asking
    // the file system to resolve it would fail.
    EXPECT_EQ(QYLPDFDocument::cacheDirectoryNameForFileAtPath(AppPaths::home() + QStringLiteral("//Documents/./x/../b.pdf")), name);

    // The key: the path written from "~", the size, the seconds since 2001 with six decimals.
    {
        // Setting a file time needs an open file. ReadWrite keeps the content, while WriteOnly
        // alone would empty the file and change its size, which is part of the key.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), QFileDevice::FileModificationTime));
    }
    const QString keyed = QYLPDFDocument::cacheDirectoryNameForFileAtPath(path);
    // 978307200 is the number of seconds between the start of 1970 and the start of 2001, both in
    // UTC. The time here becomes 1700000000 - 978307200 = 721692800, so the key ends in
    // "-721692800.000000".
    EXPECT_EQ(keyed, Crypto::sha1(QStringLiteral("~/Documents/b.pdf-%1-%2").arg(QFileInfo(path).size()).arg(
                         QString::asprintf("%f", 1700000000.0 - 978307200.0))));
    EXPECT_NE(keyed, name);

    // A new size changes the name too.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n% more\n");
        // The buffered bytes must reach the file before its time is set. Written later, at
        // closing, they would move the time to the present, and the next check could no longer
        // tell a change of size from a change of time.
        f.flush();
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), QFileDevice::FileModificationTime));
    }
    EXPECT_NE(QYLPDFDocument::cacheDirectoryNameForFileAtPath(path), keyed);

    // A path outside the home enters the key standardized; a missing file gives 0 and 0.0.
    EXPECT_EQ(QYLPDFDocument::cacheDirectoryNameForFileAtPath(QStringLiteral("/nonexistent//dir/./c.pdf")),
              Crypto::sha1(QStringLiteral("/nonexistent/dir/c.pdf-0-0.000000")));
    EXPECT_TRUE(QYLPDFDocument::dbPathForFileAtPath(path).endsWith(QStringLiteral("/Library/SessionCache/")
                                                                   + QYLPDFDocument::cacheDirectoryNameForFileAtPath(path)
                                                                   + QStringLiteral("/cache.sqlite")));
}

TEST_F(PDFDocumentTest, FolderWithChangesOutlivesTheDocumentAndOneWithoutGoes)
{
    DocumentSpec spec;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>";
    const QString path = writeDocument(QStringLiteral("c.pdf"), spec);
    const QString folder = QYLPDFDocument::cachedDirectoryPathForFileAtPath(path);
    // Clears whatever stands at the folder's place, so that the existence checks below speak of
    // the documents opened in this test alone.
    QDir(folder).removeRecursively();

    {
        auto doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc->dbManager());
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/cache.sqlite")));
        EXPECT_EQ(doc->resourcePath(), folder);
        // Loading records the page as unchanged rows only.
        ASSERT_EQ(doc->loadPage(0)->annotations().size(), 1);
        EXPECT_TRUE(doc->dbManager()->isPageCached(0));
        EXPECT_FALSE(doc->hasUnsavedChangeLastSession());
    }
    // The document went at the end of the scope above. Its database held the page's annotation as
    // an unchanged row, which can be read from the file again, so the folder went with it.
    EXPECT_FALSE(QFileInfo::exists(folder));

    {
        auto doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc->loadPage(0)->addAnnotation(square(100, 100)));
        EXPECT_TRUE(doc->hasChange());
    }
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/cache.sqlite")));

    auto again = QYLPDFDocument::create(path);
    // A change found in the cache and a change made in this session are answered separately: the
    // first is true here because of the row left by the document before, the second stays false
    // until this document changes something itself.
    EXPECT_TRUE(again->hasUnsavedChangeLastSession());
    EXPECT_FALSE(again->hasChange());
    // One annotation comes from the file and one from the cache left behind, which makes two.
    EXPECT_EQ(again->loadPage(0)->annotations().size(), 2);
    EXPECT_TRUE(again->changesLeftForChangedFile().isEmpty());

    // resetCache starts an empty database in the same folder.
    again->resetCache();
    EXPECT_FALSE(again->hasUnsavedChangeLastSession());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/cache.sqlite")));
}

// A new cache database is made while the document is in use: the recovery check and the form
// are answered from the file meanwhile (a database not made yet holds nothing), and whatever
// needs the database waits for it.
TEST_F(PDFDocumentTest, ANewCacheDatabaseIsMadeWhileTheDocumentIsOpened)
{
    const QString path = writeDocument(QStringLiteral("w.pdf"));
    const QString folder = QYLPDFDocument::cachedDirectoryPathForFileAtPath(path);
    QDir(folder).removeRecursively();
    std::promise<void> release;
    // The hook waits on this once for each of the two documents, on threads of their own, so the
    // future has to be shared. After the release a later wait returns at once.
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> held { 0 };
    // The hook has to be in place before the document is created, because creating it starts the
    // making of the database. While the hook waits, the making stands still and the test can look
    // at the state in between.
    QYLPDFDocument::setCacheOpeningHook([&](const QString &) {
        ++held;
        // Bounded, so that a road that waits for the database fails instead of hanging.
        released.wait_for(std::chrono::seconds(10));
    });
    // The hook refers to locals of this test, so it must be taken out on every way out, including
    // the early return of a failed ASSERT. Declared after those locals, this object is destroyed
    // before them.
    struct Unhook {
        ~Unhook() { QYLPDFDocument::setCacheOpeningHook({}); }
    } unhook;

    auto doc = QYLPDFDocument::create(path);
    EXPECT_TRUE(TestSupport::waitFor([&] { return held.load() == 1; }));
    EXPECT_FALSE(doc->hasUnsavedChangeLastSession());
    EXPECT_FALSE(doc->getAcroForm());
    EXPECT_TRUE(doc->changesLeftForChangedFile().isEmpty());
    ASSERT_TRUE(doc->loadPage(0));
    // dbManager() blocks until the database is made, so it is called on another thread. The async
    // policy matters: a deferred task would answer wait_for with deferred and not with timeout.
    auto db = std::async(std::launch::async, [&] { return doc->dbManager(); });
    EXPECT_EQ(db.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    // The hook is called before the database file exists, so nothing may be on disk while it
    // waits.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/cache.sqlite")));
    // A second document of the file, opened meanwhile, waits for the folder: it neither
    // takes the database being made for unusable nor removes it.
    auto again = QYLPDFDocument::create(path);
    EXPECT_FALSE(again->hasUnsavedChangeLastSession());
    // Still 1: the second document has not begun to make its own database, because the first one
    // has the folder. It reaches the hook after the release, which brings the count to 2 below.
    EXPECT_EQ(held.load(), 1);
    release.set_value();
    ASSERT_TRUE(db.get());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/cache.sqlite")));
    EXPECT_TRUE(doc->cacheError().isNull());
    ASSERT_TRUE(again->dbManager());
    EXPECT_TRUE(again->cacheError().isNull());
    EXPECT_EQ(held.load(), 2);
    ASSERT_TRUE(again->loadPage(0)->addAnnotation(square(10, 10)));
    // Both documents work on one database file, so the row written through the second is found by
    // the first one's manager.
    EXPECT_TRUE(doc->dbManager()->hasModifiedAnnotation());
}

// Follows one folder through three handovers: it stays while another document uses it, it stays
// after the last document when changes are recorded, and it goes when neither is the case.
TEST_F(PDFDocumentTest, ASharedCacheFolderGoesOnlyWithItsLastDocument)
{
    DocumentSpec spec;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>";
    const QString path = writeDocument(QStringLiteral("shared.pdf"), spec);
    const QString folder = QYLPDFDocument::cachedDirectoryPathForFileAtPath(path);
    QDir(folder).removeRecursively();
    const QString database = folder + QStringLiteral("/cache.sqlite");

    auto older = QYLPDFDocument::create(path);
    ASSERT_EQ(older->loadPage(0)->annotations().size(), 1);   // unchanged rows only
    auto newer = QYLPDFDocument::create(path);
    ASSERT_TRUE(newer->dbManager());
    EXPECT_EQ(newer->resourcePath(), folder);

    // The older one goes while the newer one still works in the folder.
    older.reset();
    EXPECT_TRUE(QFileInfo::exists(database));
    ASSERT_TRUE(newer->loadPage(0)->addAnnotation(square(100, 100)));
    EXPECT_TRUE(newer->hasChange());
    // The last user goes here, yet the folder stays because the database now holds an added
    // annotation.
    newer.reset();
    // The change the newer one made is found by the next opening.
    auto again = QYLPDFDocument::create(path);
    EXPECT_TRUE(again->hasUnsavedChangeLastSession());
    EXPECT_EQ(again->loadPage(0)->annotations().size(), 2);

    // With no change left, the last document takes the folder with it.
    again->resetCache();
    // Opened before the other is let go, so the folder has two users for a moment. The first reset
    // must leave it and the second must remove it, since resetCache took the recorded change away.
    auto other = QYLPDFDocument::create(path);
    again.reset();
    EXPECT_TRUE(QFileInfo::exists(database));
    other.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// With the second argument false, the calls that make, reset or clear the cache must do nothing.
// The folder count shows that none of them left a folder behind.
TEST_F(PDFDocumentTest, DocumentWithoutCacheKeepsNoDatabase)
{
    const QString path = writeDocument(QStringLiteral("d.pdf"));
    auto doc = QYLPDFDocument::create(path, false);
    EXPECT_FALSE(doc->useCache());
    EXPECT_FALSE(doc->dbManager());
    EXPECT_FALSE(doc->hasUnsavedChangeLastSession());
    doc->createCacheManager();
    doc->resetCache();
    doc->clearCacheManager();
    EXPECT_FALSE(doc->dbManager());
    EXPECT_EQ(folderCount(), 0);
    // Changes still list, they are only not recorded.
    EXPECT_TRUE(doc->loadPage(0)->addAnnotation(square(10, 10)));
    EXPECT_EQ(doc->loadPage(0)->annotations().size(), 1);
    EXPECT_EQ(folderCount(), 0);
}

// The folder's name follows the file's size and time, so a rewritten file gets a new folder and
// the old one is left with its changes. Those changes belong to the old content and must be
// reported, not applied to the new pages.
TEST_F(PDFDocumentTest, CacheOfAFileChangedElsewhereIsKeptReportedAndNotReplayed)
{
    const QString path = writeDocument(QStringLiteral("e.pdf"));
    QString oldFolder;
    {
        auto doc = QYLPDFDocument::create(path);
        oldFolder = QFileInfo(doc->dbManager()->path()).absolutePath();
        ASSERT_TRUE(doc->loadPage(0)->addAnnotation(square(10, 10)));
    }
    ASSERT_TRUE(QFileInfo::exists(oldFolder));

    // Another application rewrites the file: a new content under the same path.
    DocumentSpec other;
    other.pages = { PageSpec().withSize({ 500, 500 }), PageSpec() };
    ASSERT_TRUE(writePdf(path, other));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is put a minute ahead so that it surely differs from the first writing, even
        // when both fall within one tick of the file system's clock.
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime);
    }

    QStringList announced;
    std::atomic<bool> onMain { false };
    auto doc = QYLPDFDocument::create(path);
    // The observer needs the document's notification object, so it can be registered only after
    // create has returned. The test thus relies on the notice being posted later than that, and
    // waits for it below.
    const QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLPDFDocumentChangesLeftForChangedFile), doc->notificationObject(),
        [&](const QYLNotification &n) {
            announced = n.userInfo.value(QStringLiteral("folders")).toStringList();
            onMain = isMainThread();
        }));
    EXPECT_NE(QFileInfo(doc->dbManager()->path()).absolutePath(), oldFolder);
    EXPECT_FALSE(doc->hasUnsavedChangeLastSession());
    EXPECT_EQ(doc->changesLeftForChangedFile(), QStringList { oldFolder });
    // The new content has no annotations. A square here would be the old one, replayed from the
    // earlier cache.
    EXPECT_TRUE(doc->loadPage(0)->annotations().isEmpty());
    EXPECT_TRUE(TestSupport::waitFor([&] { return !announced.isEmpty(); }));
    EXPECT_EQ(announced, QStringList { oldFolder });
    EXPECT_TRUE(onMain.load());

    doc.reset();
    // Closing the new document may remove its own folder but not the older one, which still holds
    // the unsaved square.
    EXPECT_TRUE(QFileInfo::exists(oldFolder + QStringLiteral("/cache.sqlite")));

    // Documents of other files hear nothing of it.
    const QString unrelated = writeDocument(QStringLiteral("f.pdf"));
    auto plain = QYLPDFDocument::create(unrelated);
    EXPECT_TRUE(plain->changesLeftForChangedFile().isEmpty());
}

// Locking -----------------------------------------------------------------------------------

TEST_F(PDFDocumentTest, LockedDocumentUnlocksWithTheRightPasswordOnly)
{
    DocumentSpec spec;
    spec.pages = { PageSpec(), PageSpec().withSize({ 300, 400 }) };
    spec.encryption = Encryption { "secret", "owner" };
    auto doc = QYLPDFDocument::create(writeDocument(QStringLiteral("locked.pdf"), spec));
    ASSERT_TRUE(doc->engine());
    EXPECT_TRUE(doc->isLocked());
    EXPECT_TRUE(doc->isEncrypted());
    // The file has two pages, but they do not count until it is unlocked. The page, the selection
    // and the media box are likewise empty answers, not errors.
    EXPECT_EQ(doc->pageCount(), 0);
    EXPECT_FALSE(doc->loadPage(0));
    EXPECT_FALSE(doc->selection());
    EXPECT_EQ(doc->pageMediaBox(0), QRectF());

    EXPECT_FALSE(doc->tryUnlockWithPassword(QStringLiteral("wrong")));
    EXPECT_TRUE(doc->isLocked());
    EXPECT_EQ(doc->pageCount(), 0);

    EXPECT_TRUE(doc->tryUnlockWithPassword(QStringLiteral("secret")));
    EXPECT_FALSE(doc->isLocked());
    EXPECT_EQ(doc->pageCount(), 2);
    EXPECT_EQ(doc->originalPageCount(), 2);
    EXPECT_TRUE(doc->selection());
    EXPECT_EQ(doc->pageMediaBox(1).size(), QSizeF(300, 400));
    // Already unlocked: YES whatever the password.
    EXPECT_TRUE(doc->tryUnlockWithPassword(QStringLiteral("wrong")));
}

// A file that cannot be opened is not reported as locked, so isLocked() being false does not mean
// that there are pages to read. Callers have to ask for the engine or for isValidPDFFile().
TEST_F(PDFDocumentTest, FileThatCannotBeOpenedGivesAnEmptyUnlockedDocument)
{
    const QString path = AppPaths::documents() + QStringLiteral("/broken.pdf");
    ASSERT_TRUE(TestSupport::writeFile(path, "this is no PDF"));
    auto doc = QYLPDFDocument::create(path);
    EXPECT_FALSE(doc->engine());
    EXPECT_FALSE(doc->isValidPDFFile());
    EXPECT_FALSE(doc->isLocked());
    EXPECT_FALSE(doc->isEncrypted());
    EXPECT_EQ(doc->pageCount(), 0);
    EXPECT_EQ(doc->xrefLength(), 0);
    EXPECT_FALSE(doc->loadPage(0));
    bool ran = false;
    // Without an engine the block is not called at all. Whatever a caller expects the block to
    // fill in keeps its starting value.
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &) { ran = true; });
    EXPECT_FALSE(ran);
}

// Pages ----------------------------------------------------------------------------------------

TEST_F(PDFDocumentTest, LoadPageAnswersOnlyInsideThePageRangeAndKeepsTwentyPages)
{
    DocumentSpec spec;
    // A new spec already has one page, which would make the count 23 instead of 22.
    spec.pages.clear();
    for (int i = 0; i < 22; ++i) spec.pages << PageSpec();
    auto doc = QYLPDFDocument::create(writeDocument(QStringLiteral("many.pdf"), spec));
    ASSERT_EQ(doc->pageCount(), 22);
    EXPECT_FALSE(doc->loadPage(-1));
    EXPECT_FALSE(doc->loadPage(22));
    // The pointer is held to the end of the test, so the old page stays alive after it leaves the
    // cache. A page made anew can then never have the same address, and comparing pointers is a
    // sound test of identity.
    const QYLPDFPagePtr first = doc->loadPage(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pageNumber(), 0);
    EXPECT_EQ(first->pageNoInFile(), 0);
    EXPECT_EQ(doc->loadPage(0), first);
    // With page 0 this makes 21 pages, one more than the cache keeps, so the page used longest ago
    // goes.
    for (int i = 1; i <= 20; ++i) ASSERT_TRUE(doc->loadPage(i));
    // Twenty later pages pushed the first one out: it is made anew.
    EXPECT_NE(doc->loadPage(0), first);
    const QYLPDFPagePtr last = doc->loadPage(21);
    EXPECT_EQ(last->pageNumber(), 21);

    // reloadPagesData and a memory warning empty the cache.
    doc->reloadPagesData();
    EXPECT_NE(doc->loadPage(21), last);
    const QYLPDFPagePtr kept = doc->loadPage(21);
    // The warning is handled before post returns, since the very next line expects a new page.
    MemoryWarning::post();
    EXPECT_NE(doc->loadPage(21), kept);
}

// Quarter turns of 90 and 270 exchange width and height, while 180 leaves them. The last page also
// has a crop box, which takes the place of the 600 by 800 media box: 400 by 500, turned by 90,
// answers 500 by 400.
TEST_F(PDFDocumentTest, TurnedPagesAnswerTheirSizeWithSidesExchanged)
{
    DocumentSpec spec;
    spec.pages = { PageSpec().withSize({ 600, 800 }), PageSpec().withSize({ 600, 800 }).withRotation(90),
                   PageSpec().withSize({ 600, 800 }).withRotation(180), PageSpec().withSize({ 600, 800 }).withRotation(270),
                   PageSpec().withSize({ 600, 800 }).withCropBox(QRectF(50, 60, 400, 500)).withRotation(90) };
    auto doc = QYLPDFDocument::create(writeDocument(QStringLiteral("turned.pdf"), spec));
    ASSERT_EQ(doc->pageCount(), 5);
    EXPECT_EQ(doc->pageMediaBox(0).size(), QSizeF(600, 800));
    EXPECT_EQ(doc->pageMediaBox(1).size(), QSizeF(800, 600));
    EXPECT_EQ(doc->pageMediaBox(2).size(), QSizeF(600, 800));
    EXPECT_EQ(doc->pageMediaBox(3).size(), QSizeF(800, 600));
    EXPECT_EQ(doc->pageMediaBox(4).size(), QSizeF(500, 400));
    EXPECT_EQ(doc->pageMediaBox(-1), QRectF());
    EXPECT_EQ(doc->pageMediaBox(5), QRectF());
    // The page object keeps its box unturned, with its rotation beside it.
    const QYLPDFPagePtr page = doc->loadPage(1);
    EXPECT_EQ(page->pageSize(), QSizeF(600, 800));
    EXPECT_EQ(page->pageRotate(), 90);
}

// The display engine counts two pages in a file of three, so its sizes cannot be matched to the
// file's pages by number. The sizes then come from each page's own box, still turned: 300 by 400
// at 90 degrees gives 400 by 300.
TEST_F(PDFDocumentTest, PageSizesFallBackToEachPagesBoxWhenTheViewsCountDifferently)
{
    KitFactoryScope scope([](const QString &path) -> QYLPDFKitEnginePtr {
        return std::make_shared<ShortCountingDisplayEngine>(path);
    });
    DocumentSpec spec;
    spec.pages = { PageSpec().withSize({ 300, 400 }).withRotation(90), PageSpec().withSize({ 500, 700 }), PageSpec() };
    auto doc = QYLPDFDocument::create(writeDocument(QStringLiteral("disagree.pdf"), spec));
    ASSERT_EQ(doc->pageCount(), 2);
    EXPECT_EQ(doc->pageMediaBox(0), QRectF(0, 0, 400, 300));
    EXPECT_EQ(doc->pageMediaBox(1), QRectF(0, 0, 500, 700));
    // The file has this third page, but the document goes by the smaller count, so the index is
    // out of range.
    EXPECT_EQ(doc->pageMediaBox(2), QRectF());
}

// Notices and selection -----------------------------------------------------------------------

TEST_F(PDFDocumentTest, SelectionStartsEmptyAndClearingItPostsNothing)
{
    auto doc = QYLPDFDocument::create(writeDocument(QStringLiteral("s.pdf")));
    int selectionNotices = 0;
    int firstPageNotices = 0;
    const QYLObserverToken a(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLSelectionChange), doc->notificationObject(), [&](const QYLNotification &) { ++selectionNotices; }));
    const QYLObserverToken b(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLPDFDocumentFirstPageChanged), doc->notificationObject(),
        [&](const QYLNotification &) { ++firstPageNotices; }));
    ASSERT_TRUE(doc->selection());
    EXPECT_EQ(doc->selection()->document(), doc);
    EXPECT_FALSE(doc->hasSelection());
    doc->clearSelection();
    EXPECT_EQ(selectionNotices, 0);
    // Keeping the old selection alive makes sure that the new one cannot reuse its address, which
    // would make the comparison below fail.
    const QYLTextSelectionPtr before = doc->selection();
    doc->updateTextSelection();
    EXPECT_NE(doc->selection(), before);
    EXPECT_NE(doc->newTextSelection(), doc->selection());
    doc->markFirstPageChanged();
    EXPECT_EQ(firstPageNotices, 1);
}

TEST_F(PDFDocumentTest, ThumbnailLoadsAnnotationsWithoutRecordingThem)
{
    DocumentSpec spec;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>";
    auto doc = QYLPDFDocument::create(writeDocument(QStringLiteral("t.pdf"), spec));
    doc->newImageForThumbnailOfPageNumber(0, QSizeF(100, 100));
    const QYLPDFPagePtr page = doc->loadPage(0);
    EXPECT_TRUE(page->isLoaded());
    // The thumbnail left the page loaded in the page cache, yet no rows were written. A look at
    // thumbnails therefore does not fill the database for each page drawn.
    EXPECT_FALSE(doc->dbManager()->isPageCached(0));
    EXPECT_TRUE(doc->newImageForThumbnailOfPageNumber(7, QSizeF(100, 100)).isNull());
}
