// Imports into the store: free names, refused names, failed copies, folders, lists of files,
// the first-run samples and the cloud status.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/QYLContainerProvider.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLRecentManager.h"
#include "store/QYLiCloudFileManager.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

using StoreTestSupport::makeTree;
using StoreTestSupport::treeOf;

namespace {
// Each test starts from a fresh home directory holding an empty library root and a separate
// Outside folder that supplies the files to import. Tests seed both sides with makeTree and
// writeFile, run an import, then compare whole directory listings, so a stray or missing file
// shows up as readily as a wrong result. The import helper turns the callback interface into a
// return value, and it depends on the completion running before the import call returns. The later
// tests reuse this set-up for the first-run samples and the cloud status, which also go through
// process-wide state: an environment variable and the installed container provider.
class ImportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        root = library->rootPath();
        outside = QDir(TestSupport::home()).filePath(QStringLiteral("Outside"));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(outside));
    }
    QString in(const QString &relative) const { return QDir(root).filePath(relative); }
    QString source(const QString &relative) const { return QDir(outside).filePath(relative); }
    QYLEntityFilePtr folderAt(const QString &relative) const { return library->fileWithPath(in(relative)); }
    // Returns the imported entity, or null when the import was refused or failed. The completion
    // captures locals by reference, so it has to run before this function returns; the check on
    // calls fails if it ran late, twice or not at all.
    QYLEntityFilePtr import(const QString &path, const QYLEntityFilePtr &folder, const QString &name = QString())
    {
        QYLEntityFilePtr result;
        int calls = 0;
        const auto completion = [&](QYLEntityFilePtr entity) {
            ++calls;
            result = std::move(entity);
        };
        // Null and empty names differ here: the default QString() is null and picks the overload
        // that takes the name from the source, while an empty but non-null name goes to the named
        // overload, where it must be refused.
        if (name.isNull()) library->importFileFromPath(path, folder, completion);
        else library->importFileFromPath(path, folder, name, completion, true);
        EXPECT_EQ(calls, 1);
        return result;
    }

    std::shared_ptr<QYLLocalFileManager> library;
    QString root, outside;
};

TEST_F(ImportsTest, FilesTakeTheFirstFreeNameAndNeverReplace)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Inbox2/Report.pdf"), QStringLiteral("Inbox2/data.bin")}));
    ASSERT_TRUE(TestSupport::writeFile(source(QStringLiteral("Report.pdf")), "new report"));
    ASSERT_TRUE(TestSupport::writeFile(source(QStringLiteral("data.bin")), "new data"));
    // makeTree chooses the contents, so they are read back here to have something to compare with
    // after the failed import.
    const QByteArray oldData = TestSupport::readFile(in(QStringLiteral("Inbox2/data.bin")));

    const QYLEntityFilePtr report = import(source(QStringLiteral("Report.pdf")), folderAt(QStringLiteral("Inbox2")));
    ASSERT_TRUE(report);
    // Report.pdf is taken in Inbox2, so the number goes between the base name and the extension,
    // giving "Report 1.pdf".
    EXPECT_EQ(report->path(), in(QStringLiteral("Inbox2/Report 1.pdf")));
    EXPECT_EQ(TestSupport::readFile(report->path()), "new report");
    EXPECT_TRUE(QFile::exists(source(QStringLiteral("Report.pdf"))));

    // An unlisted item holds its name: the import fails and the item is untouched.
    EXPECT_FALSE(import(source(QStringLiteral("data.bin")), folderAt(QStringLiteral("Inbox2"))));
    EXPECT_EQ(TestSupport::readFile(in(QStringLiteral("Inbox2/data.bin"))), oldData);

    // A null folder means the library root. Names are only compared within the destination folder,
    // so Report.pdf keeps its name here although Inbox2 already holds one.
    const QYLEntityFilePtr atRoot = import(source(QStringLiteral("Report.pdf")), nullptr);
    ASSERT_TRUE(atRoot);
    EXPECT_EQ(atRoot->path(), in(QStringLiteral("Report.pdf")));
    EXPECT_EQ(atRoot->documentType(), QYLDocumentTypeLocal);
    // The listing is compared in order, with folders carrying a trailing slash. "Report 1.pdf"
    // precedes "Report.pdf" because a space sorts before a dot.
    EXPECT_EQ(treeOf(root), QStringList({QStringLiteral("Inbox2/"), QStringLiteral("Inbox2/Report 1.pdf"),
                                         QStringLiteral("Inbox2/Report.pdf"), QStringLiteral("Inbox2/data.bin"),
                                         QStringLiteral("Report.pdf")}));
}

TEST_F(ImportsTest, RefusedNamesImportNothingAnywhere)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Sub/")}));
    ASSERT_TRUE(TestSupport::writeFile(source(QStringLiteral("x.pdf")), "x"));
    // The snapshot covers the whole home rather than just the library, so a name that climbs out,
    // such as "../x.pdf" landing beside Sub, would still be noticed.
    const QStringList before = treeOf(TestSupport::home());
    for (const QString &name : {QStringLiteral("../x.pdf"), QStringLiteral("a/b.pdf"), QString(QLatin1String("")),
                                QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a") + QChar(0) + "b"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(import(source(QStringLiteral("x.pdf")), folderAt(QStringLiteral("Sub")), name));
    }
    // A folder outside the store is no destination either.
    EXPECT_FALSE(import(source(QStringLiteral("x.pdf")), library->fileWithPath(outside)));
    // The destination is valid in this case; only the source is absent.
    EXPECT_FALSE(import(source(QStringLiteral("missing.pdf")), nullptr));
    EXPECT_EQ(treeOf(TestSupport::home()), before);
}

// The source is 3 MiB (3 << 20 bytes) and files may grow only to 1 MiB (1 << 20), so the copy
// fails after it has started. The partial file must be gone and the source intact.
TEST_F(ImportsTest, ACopyCutShortLeavesNoFile)
{
    const QByteArray big(3 << 20, 'p');
    ASSERT_TRUE(TestSupport::writeFile(source(QStringLiteral("big.pdf")), big));
    // The limit goes on after the source has been written, since it would cut that write short
    // too, and comes off before the checks so that only the import runs under it.
    TestSupport::FileSizeLimit limit(1 << 20);
    ASSERT_TRUE(limit.lowered());
    const QYLEntityFilePtr entity = import(source(QStringLiteral("big.pdf")), nullptr);
    limit.restore();

    EXPECT_FALSE(entity);
    EXPECT_TRUE(treeOf(root).isEmpty()) << treeOf(root).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(TestSupport::readFile(source(QStringLiteral("big.pdf"))), big);
}

TEST_F(ImportsTest, FoldersArriveWholeUnderAFreeNameWithoutTheirLinks)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Scans/old.pdf")}));
    ASSERT_TRUE(makeTree(outside, {QStringLiteral("Scans/a.pdf"), QStringLiteral("Scans/Sub/b.pdf"),
                                   QStringLiteral("Scans/Sub/.hidden"), QStringLiteral("Secret/s.pdf")}));
    // One link points to a folder and one to a file, both leading outside Scans, so following
    // either would bring in content from Secret. symlink returns 0 on success and takes encoded
    // bytes, hence encodeName.
    ASSERT_EQ(::symlink(QFile::encodeName(source(QStringLiteral("Secret"))).constData(),
                        QFile::encodeName(source(QStringLiteral("Scans/Sub/Linked"))).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(source(QStringLiteral("Secret/s.pdf"))).constData(),
                        QFile::encodeName(source(QStringLiteral("Scans/s.pdf"))).constData()), 0);
    // Deeper than any fixed cap an unzipped archive might reach.
    QString deep = QStringLiteral("Scans");
    // Appends "/d" 80 times, so bottom.pdf lies 80 folders below Scans.
    for (int i = 0; i < 80; ++i) deep += QStringLiteral("/d");
    ASSERT_TRUE(makeTree(outside, {deep + QStringLiteral("/bottom.pdf")}));

    QYLEntityFilePtr made;
    int calls = 0;
    library->importFolderFromPath(source(QStringLiteral("Scans")), library->rootDirectory(), [&](QYLEntityFilePtr entity) {
        ++calls;
        made = std::move(entity);
    });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isDirectory());
    EXPECT_EQ(made->path(), in(QStringLiteral("Scans 1")));
    // The expectation is taken from the source tree itself, so the deep chain need not be spelled
    // out. Only the two links are removed, by their paths relative to Scans.
    QStringList expected = treeOf(source(QStringLiteral("Scans")));
    expected.removeAll(QStringLiteral("Sub/Linked"));
    expected.removeAll(QStringLiteral("s.pdf"));
    EXPECT_EQ(treeOf(in(QStringLiteral("Scans 1"))).join(QLatin1Char(' ')).toStdString(),
              expected.join(QLatin1Char(' ')).toStdString());
    // The existing Scans keeps just its own file: the import takes a new name instead of merging.
    EXPECT_EQ(treeOf(in(QStringLiteral("Scans"))), QStringList({QStringLiteral("old.pdf")}));

    // A link to a folder is not a folder to import.
    made = library->rootDirectory();
    // made was set to a non-null entity just before, so finding it null afterwards proves that the
    // completion ran and reported failure.
    library->importFolderFromPath(source(QStringLiteral("Scans/Sub/Linked")), library->rootDirectory(),
                                  [&](QYLEntityFilePtr entity) { made = std::move(entity); });
    EXPECT_FALSE(made);
}

TEST_F(ImportsTest, AListImportsInOrderWithOneFinalCompletion)
{
    QStringList paths;
    // The repeated one.pdf forces a numbered name, and missing.pdf is never written, so the list
    // also has to get past a failing entry.
    for (const char *name : {"one.pdf", "two.pdf", "one.pdf", "missing.pdf"}) paths << source(QString::fromLatin1(name));
    ASSERT_TRUE(TestSupport::writeFile(paths[0], "1"));
    ASSERT_TRUE(TestSupport::writeFile(paths[1], "2"));
    int completions = 0;
    // Four entries give three files: one.pdf, two.pdf, then "one 1.pdf" for the repeat;
    // missing.pdf adds nothing.
    library->importArray(paths, nullptr, 0, [&]() {
        ++completions;
        // Every import has finished when the completion runs.
        EXPECT_EQ(treeOf(root).size(), 3);
    });
    EXPECT_EQ(completions, 1);
    // The second copy of one.pdf came after the first (and after two.pdf).
    EXPECT_EQ(treeOf(root), QStringList({QStringLiteral("one 1.pdf"), QStringLiteral("one.pdf"), QStringLiteral("two.pdf")}));

    // A start index skips what comes before it; an index at the end only completes.
    library->importArray(paths, nullptr, 1, [&]() { ++completions; });
    // Starting at 1 imports two.pdf as "two 1.pdf" and the repeated one.pdf as "one 2.pdf".
    // Starting at 4, the size of the list, imports nothing but still completes, which brings the
    // count to 3. A "one 3.pdf" would mean that a skipped entry had been imported.
    library->importArray(paths, nullptr, paths.size(), [&]() { ++completions; });
    EXPECT_EQ(completions, 3);
    EXPECT_TRUE(QFile::exists(in(QStringLiteral("two 1.pdf"))));
    EXPECT_TRUE(QFile::exists(in(QStringLiteral("one 2.pdf"))));
    EXPECT_FALSE(QFile::exists(in(QStringLiteral("one 3.pdf"))));
}

// Only the return value is checked: true for a file that exists, false for b.pdf, which is never
// created.
TEST_F(ImportsTest, TheBackupQueryAnswersWhetherTheItemExists)
{
    ASSERT_TRUE(TestSupport::writeFile(in(QStringLiteral("a.pdf")), "a"));
    EXPECT_TRUE(QYLFileManager::addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile(in(QStringLiteral("a.pdf")))));
    EXPECT_FALSE(QYLFileManager::addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile(in(QStringLiteral("b.pdf")))));
}

// The first run's samples come from a resources folder the test makes.
class FirstRunTest : public ImportsTest {
protected:
    // The variable is set before the reset, so that paths looked up afterwards come from the new
    // folder. Call it before anything that asks for the sample folder.
    void useResources(const QString &folder)
    {
        qputenv("FOLIVEX_RESOURCES", QFile::encodeName(folder));
        AppPaths::reset();
    }
    // The environment outlives a test within the process, so both steps are undone here; otherwise
    // later tests would look for resources in this test's folder.
    void TearDown() override
    {
        qunsetenv("FOLIVEX_RESOURCES");
        AppPaths::reset();
    }
};

// The extension matches in either case, so B.PDF is taken, while readme.txt and the PDF in the
// Nested subfolder are left out.
TEST_F(FirstRunTest, OnlyThePDFsOfTheSampleFolderReachTheLibraryRoot)
{
    const QString resources = source(QStringLiteral("resources"));
    ASSERT_TRUE(makeTree(resources, {QStringLiteral("PDFs/A.pdf"), QStringLiteral("PDFs/B.PDF"),
                                     QStringLiteral("PDFs/readme.txt"), QStringLiteral("PDFs/Nested/C.pdf")}));
    useResources(resources);
    ASSERT_EQ(QYLFileManager::sampleFolder(), resources + QStringLiteral("/PDFs"));
    QDir(root).removeRecursively();   // a first run may find no library yet
    EXPECT_FALSE(QYLFileManager::importingInitialData());
    bool duringImport = false;
    int completions = 0;
    QYLFileManager::setUpInitialDataWithCompletionHandler([&]() {
        ++completions;
        // Recorded inside the completion to show that the files are already in place when it runs,
        // not merely by the time the call returns.
        duringImport = QFile::exists(in(QStringLiteral("A.pdf"))) && QFile::exists(in(QStringLiteral("B.PDF")));
        // The flag has to be cleared before the completion is called, so a caller may treat the
        // completion as the end of the import.
        EXPECT_FALSE(QYLFileManager::importingInitialData());
    });
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(duringImport);
    EXPECT_EQ(treeOf(root), QStringList({QStringLiteral("A.pdf"), QStringLiteral("B.PDF")}));
}

// The flag is true only during the call, so a second thread has to observe it. The 200 samples
// keep the import running long enough for the polling loop to catch it.
TEST_F(FirstRunTest, TheFlagIsSetWhileTheSamplesAreImported)
{
    const QString resources = source(QStringLiteral("resources"));
    QStringList samples;
    for (int i = 0; i < 200; ++i) samples << QStringLiteral("PDFs/S%1.pdf").arg(i);
    ASSERT_TRUE(makeTree(resources, samples));
    useResources(resources);
    // Another thread watches the flag from before the import until after it.
    std::atomic<bool> watching{false}, stop{false}, seen{false};
    // The thread signals watching before its first poll, and the main thread waits for that, so
    // the import cannot finish before the watcher has started. The flags are atomic because both
    // threads use them.
    std::thread watcher([&]() {
        watching = true;
        while (!stop) {
            if (QYLFileManager::importingInitialData()) seen = true;
        }
    });
    while (!watching) std::this_thread::yield();
    bool done = false;
    QYLFileManager::setUpInitialDataWithCompletionHandler([&]() { done = true; });
    stop = true;
    // The join comes before seen is checked, so the watcher has made its last write, and before
    // the captured locals go out of scope.
    watcher.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(QYLFileManager::importingInitialData());
    EXPECT_EQ(treeOf(root).size(), 200);
}

TEST_F(FirstRunTest, AnEmptyOrMissingSampleFolderCompletesAtOnce)
{
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        const QString resources = source(empty ? QStringLiteral("empty") : QStringLiteral("none"));
        // The first pass creates empty/PDFs with nothing in it; the second creates only none,
        // without a PDFs folder. Both must complete once and leave the library empty.
        ASSERT_TRUE(QDir().mkpath(resources + (empty ? QStringLiteral("/PDFs") : QString())));
        useResources(resources);
        int completions = 0;
        QYLFileManager::setUpInitialDataWithCompletionHandler([&]() {
            ++completions;
            EXPECT_FALSE(QYLFileManager::importingInitialData());
        });
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(treeOf(root).isEmpty());
    }
}

// A provider whose container lies where the test says.
class FolderProvider : public QYLSignedOutContainerProvider {
public:
    QUrl containerURL() const override { return url; }
    // Tests keep their shared pointer and change this after installing the provider. While it is
    // unset, containerURL() returns an empty URL, which counts as signed out.
    QUrl url;
};

TEST_F(ImportsTest, TheCloudStatusKeepsTheFirstContainerFound)
{
    const QString home = TestSupport::home();
    // A store in its own folder, so switching the cloud status leaves the fixture's library
    // manager alone.
    const auto manager = QYLFileManager::create<TestStore>(QDir(home).filePath(QStringLiteral("Store")), QYLDocumentTypeLocal);
    auto provider = std::make_shared<FolderProvider>();
    QYLContainerProvider::install(provider);

    // Signed out: turning on finds nothing.
    manager->updateCloudStatus(true);
    EXPECT_FALSE(manager->isUbiquity());
    EXPECT_TRUE(manager->URLForUbiquity().isEmpty());
    EXPECT_TRUE(QFileInfo(QDir(home).filePath(QStringLiteral("Store"))).isDir());

    const QUrl first = QUrl::fromLocalFile(QDir(home).filePath(QStringLiteral("First")));
    provider->url = first;
    manager->updateCloudStatus(true);
    EXPECT_TRUE(manager->isUbiquity());
    EXPECT_TRUE(manager->recentManager()->usesCloud());
    provider->url = QUrl::fromLocalFile(QDir(home).filePath(QStringLiteral("Second")));
    manager->updateCloudStatus(true);
    // The provider now answers Second, yet the manager still holds First: turning on again does
    // not replace a container already found.
    EXPECT_EQ(manager->URLForUbiquity(), first);

    manager->updateCloudStatus(false);
    EXPECT_FALSE(manager->isUbiquity());
    EXPECT_FALSE(manager->recentManager()->usesCloud());
    // Turning off clears the cloud state of the manager and its recent manager but keeps the URL.
    EXPECT_EQ(manager->URLForUbiquity(), first);
    // The installed provider is shared by the whole process, so it is put back for the tests that
    // follow.
    QYLContainerProvider::install(nullptr);
}

// The set-up pass of the container's manager, and what it answers for each.
std::vector<std::pair<QUrl, QYLError>> setUp(QYLiCloudFileManager &manager, int answers)
{
    std::vector<std::pair<QUrl, QYLError>> got;
    // Answers may arrive after this call returns, so they are collected and waited for. The lambda
    // refers to the local got, so no answer may come once this function has returned.
    manager.setupFileManagerWithCompletionHandle([&](const QUrl &url, const QYLError &error) { got.emplace_back(url, error); });
    EXPECT_TRUE(TestSupport::waitFor([&] { return int(got.size()) >= answers; }));
    // The condition is never true, so this waits out its full time and its result is ignored. A
    // surplus answer arriving meanwhile makes the callers' exact size checks fail.
    TestSupport::waitFor([] { return false; }, 50);   // nothing more comes
    return got;
}

// With no provider of its own, the process falls back to a signed-out one whose container URL is
// empty. Set-up then answers once, with an empty URL and error -100, and the manager stays not set
// up.
TEST(ContainerProviderTest, TheProductIsSignedOutAndItsContainerIsNeverSetUp)
{
    QYLContainerProvider::install(nullptr);
    EXPECT_TRUE(QYLContainerProvider::current()->containerURL().isEmpty());
    EXPECT_FALSE(QYLContainerProvider::current()->isInContainer(QUrl::fromLocalFile(TestSupport::home())));

    const auto manager = QYLFileManager::create<QYLiCloudFileManager>();
    EXPECT_FALSE(manager->isSetup());
    EXPECT_TRUE(manager->documentDirectoryURL().isEmpty());
    const auto got = setUp(*manager, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].first.isEmpty());
    EXPECT_EQ(got[0].second.domain(), QStringLiteral("QYLiCloudFileManager"));
    EXPECT_EQ(got[0].second.code(), -100);
    EXPECT_FALSE(manager->isSetup());
}

TEST(ContainerProviderTest, ASetUpManagerAnswersASetUpRequestTwice)
{
    // These tests have no fixture, so the fresh home is requested here before the container path
    // is built from it.
    TestSupport::freshHome();
    auto provider = std::make_shared<FolderProvider>();
    provider->url = QUrl::fromLocalFile(QDir(TestSupport::home()).filePath(QStringLiteral("Container")));
    QYLContainerProvider::install(provider);
    const auto manager = QYLFileManager::create<QYLiCloudFileManager>();
    const QUrl documents = QUrl::fromLocalFile(provider->url.toLocalFile() + QStringLiteral("/Documents"));

    // Signed in, the manager counts as set up from the start: at once, and when the pass ends.
    EXPECT_TRUE(manager->isSetup());
    // Only the second answer, the one given when the pass ends, is checked in this round. The test
    // creates neither Container nor Documents, so the folder found below was made by the manager.
    auto got = setUp(*manager, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first, documents);
    EXPECT_TRUE(got[1].second.isNull());
    EXPECT_TRUE(manager->isSetup());
    EXPECT_TRUE(manager->isUbiquity());
    EXPECT_TRUE(QFileInfo(documents.toLocalFile()).isDir());

    // Asking again once set-up is complete still gives two answers, and now both carry the
    // Documents URL. Callers must therefore cope with their handler running twice.
    got = setUp(*manager, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, documents);
    EXPECT_EQ(got[1].first, documents);
    QYLContainerProvider::install(nullptr);
}
} // namespace
