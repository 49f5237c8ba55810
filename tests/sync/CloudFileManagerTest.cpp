// The Dropbox account's own store against the fake Dropbox on loopback, after a sign-in (a
// service wrapper that is authorised for a user) and a first full sync: listings, lookups,
// sync states, moves and copies (one whose copy never reached the mirror), renames, colour
// tags, imports (hidden entries, sub-folders, links), sign-out, the provider after the
// install, and the full syncs that saves start.
#include "QYLFakeDropbox.h"
#include "TestSupport.h"
#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLRecentManager.h"
#include "sync/QYLCDropboxFullSyncOperation.h"
#include "sync/QYLCDropboxSyncImpl.h"
#include "sync/QYLCloudFileManagers.h"
#include "sync/QYLPathAccessQueue.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Takes one store from a call on it, through the sync database and the cached copies, to the
// fake's file tree and back. Uploads and downloads go on after the call that asks for them
// returns, so fullSync() and download() start the work and then wait, with a time limit, for its
// effect. The sign-in state is kept in this flag, outside the wrapper, so that a wrapper built
// later starts as the last sign-in or sign-out left it. The defaults, the provider, the copier and
// the service factory outlive a test, which is why SetUp and TearDown set and undo them in order.
std::atomic<bool> g_signedIn{true};

// A wrapper signed in as "u1" while g_signedIn holds; a sign-in request succeeds at once.
class SignedInService : public VUQCloudServicesManager {
public:
    // Reads the flag at construction only, so a wrapper already built doesn't follow it; the two
    // overrides below therefore write the flag and the wrapper together.
    SignedInService() { setIsAuthorized(g_signedIn.load()); }
    QString userID() const override { return isAuthorized() ? QStringLiteral("u1") : QString(); }
    QString ownerDisplayName() const override { return QStringLiteral("Test User"); }
    void authorizeInViewController(QObject *) override
    {
        // The flag is set before the delegate hears anything, so a wrapper made from within that
        // callback already comes up signed in.
        g_signedIn = true;
        setIsAuthorized(true);
        notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidEndAuthorizing(this); });
    }
    void unlinkAutorizedAccount() override
    {
        // Clearing only this wrapper would let the next one from the factory come up as "u1"
        // again.
        g_signedIn = false;
        setIsAuthorized(false);
    }
};

QYLColor rgb(double r, double g, double b) { return QYLColor::rgb(r, g, b, 1.0); }

class CloudFileManagerTest : public ::testing::Test {
protected:
    // The order matters. The addresses have to be in the defaults and the factory in place before
    // the store is created, because the store is expected to be set up, with an account manager,
    // as soon as it exists.
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults &d = UserDefaults::standard();
        dropbox = std::make_unique<QYLFakeDropbox>();
        d.setString(QStringLiteral("QYLCloudDropboxAPIURL"), dropbox->api().baseUrl().toString());
        d.setString(QStringLiteral("QYLCloudDropboxContentURL"), dropbox->content().baseUrl().toString());
        d.setString(QStringLiteral("QYLCloudDropboxNotifyURL"), dropbox->notify().baseUrl().toString());
        d.setInteger(QStringLiteral("QYLSyncOption"), 2);
        Reachability::shared().setStatus(Reachability::Status::ReachableViaWiFi);
        g_signedIn = true;
        // A factory and not a ready wrapper: each service is built when it is asked for and takes
        // its state from g_signedIn at that moment.
        QYLCloudFileManagerImpl::setServiceFactoryForTesting(
            []() -> std::unique_ptr<VUQCloudServicesManager> { return VUQCloudServicesManager::make<SignedInService>(); });
        store = QYLFileManager::create<QYLDropboxFileManagerImpl>();
        // Registered under 3, the same number that the store's entities answer as documentType().
        QYLFileManagerProvider::install(3, store);
        // Counts the end of a full sync from whatever sender, as no object is given to filter by;
        // fullSync() compares the count before and after.
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kQYLEndingFullSyncNotification), {}, [this](const QYLNotification &) { ++ends; }));
        // These checks are fatal because row(), front() and database() go through the manager
        // without testing it. gtest then skips the test body but still runs TearDown, which for
        // that reason tests dropbox and manager() itself.
        ASSERT_TRUE(store->isSetup());
        ASSERT_TRUE(manager());
        ASSERT_TRUE(sources.isValid());
    }
    // Observers go first, since some of their lambdas refer to locals of a test body that has
    // already ended. Then syncing stops and queued work drains, and only after that do the store
    // and the fake go.
    void TearDown() override
    {
        for (auto token : tokens) NotificationCenter::defaultCenter().removeObserver(token);
        // Needed even though the move test resets the copier itself: a failed ASSERT would leave
        // that test early and the failing copier in place for the next one.
        QYLCManagerImpl::setFileCopierForTesting({});
        if (dropbox) dropbox->api().release(), dropbox->content().release();
        if (manager()) {
            // Cancelling is only a request, so the sync gets up to 3 seconds to wind down. Running
            // out of time here isn't reported as a failure.
            manager()->cancelSyncInProgress();
            TestSupport::waitFor([&] { return !manager()->isSyncInProgress(); }, 3000);
        }
        // The empty block takes its turn behind work already queued for paths, so that work is
        // done before the store goes.
        QYLPathAccessQueue()->sync([] {});
        // The condition is never true, so this lasts the full 50 ms and leaves late callbacks time
        // to run while the store and the fake still exist.
        TestSupport::waitFor([] { return false; }, 50);
        // The provider has to let go as well; reset() alone drops just the fixture's share of the
        // store.
        QYLFileManagerProvider::install(3, nullptr);
        store.reset();
        QYLCloudFileManagerImpl::setServiceFactoryForTesting({});
        Reachability::shared().followBackend();
        dropbox.reset();
    }

    std::shared_ptr<QYLCManagerImpl> manager() const { return store->impl().accountManager(); }
    std::shared_ptr<QYLCDatabase> database() const { return manager()->getCloudDatabase(); }
    std::shared_ptr<QYLCSync> front() const { return manager()->syncManager(); }
    QYLCFileItemPtr row(const QString &id) const { return database()->getFileItemByID(id); }
    // Starts a full sync and waits up to 15 seconds for its end. Both conditions count: an idle
    // manager may simply not have started yet, and the notification may come while it is still
    // busy. Any full sync's end raises the count, so a test that may have one running should wait
    // for idleness first, as the last test does.
    bool fullSync()
    {
        const int before = ends;
        manager()->performSyncWithCloud();
        return TestSupport::waitFor([&] { return ends > before && !manager()->isSyncInProgress(); }, 15000);
    }
    // Puts the file outside the mirror, as a document from elsewhere on the machine would be. It
    // uses EXPECT because gtest's ASSERT can't be used in a function that returns a value.
    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = sources.filePath(name);
        EXPECT_TRUE(TestSupport::writeFile(path, bytes));
        return path;
    }
    // Sorted, so the expected lists don't depend on the store's order. The sort goes by character
    // code, which puts capitals first: "Docs" before "a.pdf".
    QStringList names(const QString &folder) const
    {
        QStringList out;
        for (const QYLEntityFilePtr &e : store->listFiles(folder, -1, 0)) out << e->fileName();
        out.sort();
        return out;
    }
    // The row must exist, as it is dereferenced without a check. It is looked up anew at each
    // poll, because a row fetched earlier is a snapshot that wouldn't show the finished download.
    bool download(const QString &id)
    {
        front()->performDownloadFileRequestWithCloud(row(id));
        return TestSupport::waitFor([&] { return row(id)->hasCacheData(); }, 10000);
    }

    std::unique_ptr<QYLFakeDropbox> dropbox;
    // Declared after the fake, so that members going in reverse order would also take the store
    // down before the server it talks to.
    std::shared_ptr<QYLDropboxFileManagerImpl> store;
    std::vector<NotificationCenter::Token> tokens;
    int ends = 0;
    QTemporaryDir sources;
};

} // namespace

// A deletion has two steps: the row is marked and leaves the listings at once, and the next full
// sync removes the file from the cloud. Until then the name still counts as used.
TEST_F(CloudFileManagerTest, ListingTheTopLeavesOutRowsWaitingForDeletionWhileTheirNamesStayTaken)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    dropbox->putFile(QStringLiteral("/b.pdf"), "b");
    dropbox->makeFolder(QStringLiteral("/Docs"));
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(names(QStringLiteral("/")), (QStringList{"Docs", "a.pdf", "b.pdf"}));
    const QYLEntityFilePtr b = store->fileWithPath(QStringLiteral("/b.pdf"));
    ASSERT_TRUE(b);
    std::vector<QVariantMap> notices;
    tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("QYLFileManagerDirectoryContentChangedNotification"), {},
        [&](const QYLNotification &n) { notices.push_back(n.userInfo); }));
    EXPECT_TRUE(store->deleteFileWithFileID(b->fileID()));
    // The notice is there when the call returns, without a wait, and its path is that of the
    // deleted file, not of its folder.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].value("Path").toString(), QStringLiteral("/b.pdf"));
    EXPECT_EQ(names(QStringLiteral("/")), (QStringList{"Docs", "a.pdf"}));
    // The name check ignores letter case and counts the marked row, so "B.PDF" clashes with the
    // "b.pdf" that the listing above has just left out.
    EXPECT_TRUE(store->fileHasSameName(QStringLiteral("B.PDF"), QStringLiteral("/")));
    EXPECT_FALSE(store->fileHasSameName(QStringLiteral("c.pdf"), QStringLiteral("/")));
    // An ID without a row: yes, and no notice.
    EXPECT_TRUE(store->deleteFileWithFileID(QStringLiteral("/nothing.pdf")));
    EXPECT_EQ(notices.size(), 1u);
    // The deletion reaches the fake at the next full sync.
    ASSERT_TRUE(fullSync());
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/b.pdf")));
}

TEST_F(CloudFileManagerTest, TheRootEntityOfThePathLookups)
{
    for (const QYLEntityFilePtr &top : {store->fileWithPath(QStringLiteral("/")), store->getFileItemByCloudPath(QStringLiteral("/")),
                                        store->getFileItemByCloudPath(QString(""))}) {
        ASSERT_TRUE(top);
        EXPECT_EQ(top->fileID(), QStringLiteral("/"));
        EXPECT_TRUE(top->isDirectory());
        // The same state 0 that the next test expects for a folder and for an ID without a row.
        EXPECT_EQ(top->syncState(), 0);
        EXPECT_EQ(top->documentType(), 3);
    }
    EXPECT_FALSE(store->fileWithPath(QString("")));
    EXPECT_FALSE(store->fileWithPath(QStringLiteral("/missing.pdf")));
}

// The state follows from the row and its copy: 1 for a file that is only in the cloud, 2 for one
// with an unchanged copy, 3 for one with something to upload, and 0 for a folder or an unknown ID.
TEST_F(CloudFileManagerTest, SyncStatesOfTheFourKindsOfRow)
{
    dropbox->putFile(QStringLiteral("/cloud.pdf"), "cloud");
    dropbox->putFile(QStringLiteral("/cached.pdf"), "cached");
    dropbox->putFile(QStringLiteral("/changed.pdf"), "changed");
    dropbox->makeFolder(QStringLiteral("/Folder"));
    // Set before the first sync, so the run that brings the rows already sees it. The table below
    // relies on "/cloud.pdf" having no copy, while the other two get theirs from download().
    UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 0);
    ASSERT_TRUE(fullSync());
    ASSERT_TRUE(download(QStringLiteral("/cached.pdf")));
    ASSERT_TRUE(download(QStringLiteral("/changed.pdf")));
    // Written straight into the cached copy, without telling the store. The text grows from 7 to
    // 19 bytes, so the edit shows in the size too and doesn't rest on the file time alone.
    ASSERT_TRUE(TestSupport::writeFile(row(QStringLiteral("/changed.pdf"))->cacheDataPath, "edited here, longer"));
    store->importFileFromPath(source(QStringLiteral("new.pdf"), "new"), store->fileWithPath(QStringLiteral("/")),
                              [](QYLEntityFilePtr) {});
    const struct {
        const char *id;
        qint64 state;
    } cases[] = {{"/cloud.pdf", 1}, {"/cached.pdf", 2}, {"/changed.pdf", 3}, {"/new.pdf", 3}, {"/Folder", 0}, {"/none.pdf", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(store->syncStateForFileID(QString::fromLatin1(c.id)), c.state) << c.id;
        // The entity has to agree with the lookup by ID. "/none.pdf" gives no entity, so only the
        // first check applies to it.
        if (const QYLEntityFilePtr e = store->fileWithPath(QString::fromLatin1(c.id))) {
            EXPECT_EQ(e->syncState(), c.state) << c.id;
        }
    }
    // Waiting: the changed copy and the new file.
    EXPECT_EQ(store->pendingChangeCount(), 2);
}

TEST_F(CloudFileManagerTest, AnImportedFileWaitsForUploadAndIsOnTheFakeAfterTheNextFullSync)
{
    QYLEntityFilePtr made;
    store->importFileFromPath(source(QStringLiteral("Report.pdf"), "report"), store->fileWithPath(QStringLiteral("/")),
                              [&](QYLEntityFilePtr e) { made = e; });
    // The callback has run by the time the import returns, so no wait is needed.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->syncState(), 3);
    // An import copies; the source file stays where it was.
    EXPECT_TRUE(QFileInfo::exists(sources.filePath(QStringLiteral("Report.pdf"))));
    // The import asked for the sync itself.
    ASSERT_TRUE(TestSupport::waitFor([&] { return ends > 0 && !manager()->isSyncInProgress(); }, 15000));
    // The sync that has just ended may have started too early to take the new file along. Only
    // then is another one run, so the test doesn't depend on which of them carried it.
    if (!dropbox->exists(QStringLiteral("/Report.pdf"))) {
        ASSERT_TRUE(fullSync());
    }
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Report.pdf")), QByteArray("report"));
    // In the cloud with its copy.
    EXPECT_EQ(store->syncStateForFileID(made->fileID()), 2);
    EXPECT_EQ(store->pendingChangeCount(), 0);
}

TEST_F(CloudFileManagerTest, MovingAFolderOrAFileWhoseCopyNeverReachedTheMirrorAnswersNo)
{
    dropbox->makeFolder(QStringLiteral("/Target"));
    dropbox->makeFolder(QStringLiteral("/Folder"));
    ASSERT_TRUE(fullSync());
    QYLEntityFilePtr folder = store->fileWithPath(QStringLiteral("/Folder"));
    ASSERT_TRUE(folder);
    // The row count shows that a refused move or copy leaves no half-made row behind.
    const int rowsBefore = int(database()->getAllFiles().size());
    EXPECT_FALSE(store->moveFile(*folder, QStringLiteral("/Target")));
    EXPECT_EQ(int(database()->getAllFiles().size()), rowsBefore);

    // A file outside the mirror has to be copied in when it is moved, and that is the step the
    // replaced copier makes fail.
    QYLEntityFile local(source(QStringLiteral("doc.pdf"), "doc"), false);
    local.setFileName(QStringLiteral("doc.pdf"));
    QYLCManagerImpl::setFileCopierForTesting([](const QString &, const QString &) { return false; });
    EXPECT_FALSE(store->moveFile(local, QStringLiteral("/Target")));
    EXPECT_FALSE(store->copyFile(local, QStringLiteral("/Target")));
    EXPECT_EQ(int(database()->getAllFiles().size()), rowsBefore);
    QYLCManagerImpl::setFileCopierForTesting({});
    // With the usual copier back, the same entity goes through, so the failed attempts took
    // neither the source file nor its name in "/Target".
    EXPECT_TRUE(store->moveFile(local, QStringLiteral("/Target")));
    EXPECT_EQ(names(QStringLiteral("/Target")), (QStringList{"doc.pdf"}));
}

// The shown name stops at the dot even for a folder, "Q3.final" giving "Q3", while the full name
// is what goes to the cloud.
TEST_F(CloudFileManagerTest, AFolderRenamedWithADotShowsTheNameBeforeIt)
{
    dropbox->makeFolder(QStringLiteral("/Q3"));
    ASSERT_TRUE(fullSync());
    QYLEntityFilePtr folder = store->fileWithPath(QStringLiteral("/Q3"));
    ASSERT_TRUE(folder);
    QYLEntityFilePtr renamed;
    store->renameFile(folder, QStringLiteral("Q3.final"), [&](const QYLEntityFilePtr &e, const QYLError &) { renamed = e; });
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->fileName(), QStringLiteral("Q3"));
    // No fullSync() here: the rename has to reach the fake without the test asking for a sync.
    ASSERT_TRUE(TestSupport::waitFor([&] { return dropbox->exists(QStringLiteral("/Q3.final")); }, 10000));
}

TEST_F(CloudFileManagerTest, BlackIsStoredAsZeroAndReadsBackAsNoTagClearingStoresMinusOne)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    ASSERT_TRUE(fullSync());
    QYLEntityFilePtr file = store->fileWithPath(QStringLiteral("/a.pdf"));
    ASSERT_TRUE(store->setColoredTag(rgb(1, 0, 0), *file));
    // One byte for each component: full red with no green or blue gives 0xFF0000.
    EXPECT_EQ(database()->colorTagForFileWithID(QStringLiteral("/a.pdf")), 0xFF0000);
    EXPECT_EQ(QYLPDFOSKitAdditions::qylpdf_hexValue(store->coloredTagForFileAtPath(*file)), 0xFF0000u);
    ASSERT_TRUE(store->setColoredTag(rgb(0, 0, 0), *file));
    // Black packs to 0, and reading takes 0 for no tag. The two cases differ in the database only,
    // 0 here against -1 after clearing.
    EXPECT_EQ(database()->colorTagForFileWithID(QStringLiteral("/a.pdf")), 0);
    EXPECT_FALSE(store->coloredTagForFileAtPath(*file).isValid());
    // The clear colour is no tag.
    ASSERT_TRUE(store->setColoredTag(QYLColor::gray(0, 0), *file));
    // The clear colour's components would pack to 0 just as black's do, so it is the zero alpha
    // that has to lead to -1.
    EXPECT_EQ(database()->colorTagForFileWithID(QStringLiteral("/a.pdf")), -1);
    EXPECT_FALSE(store->coloredTagForFileAtPath(*file).isValid());
}

TEST_F(CloudFileManagerTest, AFolderImportSkipsHiddenEntriesAndLinksAndBringsSubFolders)
{
    const QString top = sources.filePath(QStringLiteral("Import"));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/Sub")));
    ASSERT_TRUE(TestSupport::writeFile(top + QStringLiteral("/a.pdf"), "a"));
    ASSERT_TRUE(TestSupport::writeFile(top + QStringLiteral("/.hidden.pdf"), "h"));
    ASSERT_TRUE(TestSupport::writeFile(top + QStringLiteral("/Sub/b.pdf"), "b"));
    // The target is an ordinary PDF that is imported itself, so this entry can be left out only
    // for being a link.
    ASSERT_TRUE(QFile::link(top + QStringLiteral("/a.pdf"), top + QStringLiteral("/link.pdf")));
    // A link from inside the folder back to its top; an import that followed it would go round in
    // circles.
    ASSERT_TRUE(QFile::link(top, top + QStringLiteral("/Sub/up")));
    QYLEntityFilePtr made;
    store->importFolderFromPath(top, store->fileWithPath(QStringLiteral("/")), [&](QYLEntityFilePtr e) { made = e; });
    ASSERT_TRUE(made);
    EXPECT_EQ(made->fileName(), QStringLiteral("Import"));
    EXPECT_EQ(names(made->fileID()), (QStringList{"Sub", "a.pdf"}));
    const QYLEntityFilePtr sub = store->fileWithPath(made->path() + QStringLiteral("/Sub"));
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->isDirectory());
    EXPECT_EQ(names(sub->fileID()), (QStringList{"b.pdf"}));
    // Import, a.pdf, Sub and b.pdf. Counting the rows would also catch one that the listings leave
    // out.
    EXPECT_EQ(database()->getAllFiles().size(), 4u);
}

TEST_F(CloudFileManagerTest, LookupsOfFilesWithoutARowOrWithoutAFile)
{
    QYLEntityFile stranger(QStringLiteral("/nowhere.pdf"), false);
    stranger.setFileID(QStringLiteral("/nowhere.pdf"));
    // Without a row there is no copy to find, so the answer is yes and not an error.
    EXPECT_TRUE(store->needDownloadContentOfFile(stranger));
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    ASSERT_TRUE(fullSync());
    ASSERT_TRUE(download(QStringLiteral("/a.pdf")));
    const QString copy = row(QStringLiteral("/a.pdf"))->cacheDataPath;
    const QYLEntityFilePtr found = store->fileWithLocalPath(copy);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fileID(), QStringLiteral("/a.pdf"));
    EXPECT_FALSE(store->needDownloadContentOfFile(*found));
    ASSERT_TRUE(QFile::remove(copy));
    // The row hasn't been touched, but a path with no file behind it no longer leads to an entity.
    EXPECT_FALSE(store->fileWithLocalPath(copy));
}

TEST_F(CloudFileManagerTest, SignOutWipesTheAccountAndANewSignInIsAFirstSyncAgain)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    ASSERT_TRUE(fullSync());
    // Ends the first-sync state explicitly, so that the check after the sign-out shows it coming
    // back and not just never having ended.
    store->impl().firstSyncEnded();
    EXPECT_FALSE(store->impl().isFirstTimeSync());
    ASSERT_TRUE(download(QStringLiteral("/a.pdf")));
    const QYLEntityFilePtr file = store->fileWithPath(QStringLiteral("/a.pdf"));
    // Recents and favourites are kept by managers of their own, so emptying the account's database
    // wouldn't be enough to clear them.
    QYLRecentManager::shareInstance().addRecent(*file);
    QYLFavoriteManager::shareInstance().addFile(*file);
    ASSERT_TRUE(QYLFavoriteManager::shareInstance().isFavorite(*file));
    const QString root = manager()->getCacheDataRootPath();
    int unlinks = 0;
    tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLCloudFileManageDidUnlink), NotificationCenter::objectFor(store.get()),
        [&](const QYLNotification &) { ++unlinks; }));
    // The checks that follow don't wait, so the whole wipe has to be finished when this call
    // returns.
    store->unlinkCloudService();
    EXPECT_EQ(unlinks, 1);
    EXPECT_FALSE(store->isSetup());
    // The manager and its database can still be used after the sign-out; it is their content that
    // is gone.
    EXPECT_TRUE(database()->getAllFiles().empty());
    // Hidden entries are listed too, so a leftover dot file would fail the test.
    EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QYLFavoriteManager::shareInstance().isFavorite(*file));
    for (const QYLEntityFilePtr &recent : QYLRecentManager::shareInstance().allRecentFiles())
        EXPECT_NE(recent->documentType(), 3);
    EXPECT_TRUE(store->impl().isFirstTimeSync());
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("Dropbox")));

    bool signedIn = false;
    // Set only for a null error, so a failed sign-in shows up as the wait below running out.
    store->setupFileManagerWithCompletionHandle([&](const QUrl &, const QYLError &e) { signedIn = e.isNull(); });
    ASSERT_TRUE(TestSupport::waitFor([&] { return signedIn; }, 5000));
    EXPECT_TRUE(store->isSetup());
    EXPECT_TRUE(store->impl().isFirstTimeSync());
    // The sign-in started the first sync of the new session.
    ASSERT_TRUE(TestSupport::waitFor([&] { return row(QStringLiteral("/a.pdf")) != nullptr; }, 15000));
}

TEST_F(CloudFileManagerTest, AfterTheInstallTheProviderAnswersTheAccountsOwnStores)
{
    // Takes the fixture's store out first, so that whatever the provider answers next comes from
    // the install.
    QYLFileManagerProvider::install(3, nullptr);
    installCloudFileManagers();
    const std::shared_ptr<QYLFileManager> dropboxStore = QYLFileManagerProvider::fileManagerWithType(3);
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLDropboxFileManagerImpl>(dropboxStore));
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLCloudFileManager>(dropboxStore));
    const std::shared_ptr<QYLFileManager> drive = QYLFileManagerProvider::fileManagerWithType(4);
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLGoogleDriveFileManager>(drive));
    EXPECT_FALSE(drive->isSetup());
    // The installed store is signed in (the test's wrapper): a file of its mirror is its own.
    auto own = std::static_pointer_cast<QYLDropboxFileManagerImpl>(dropboxStore);
    ASSERT_TRUE(own->impl().accountManager());
    const QString root = own->impl().accountManager()->getCacheDataRootPath();
    // Written by hand and without a row: the provider finds the owner by the mirror folder the
    // path lies in, not by the database.
    ASSERT_TRUE(TestSupport::writeFile(root + QStringLiteral("/x.pdf"), "x"));
    EXPECT_EQ(QYLFileManagerProvider::fileManagerForFileAtURL(QUrl::fromLocalFile(root + QStringLiteral("/x.pdf"))),
              dropboxStore);
    EXPECT_EQ(own->localRootPath(), root);
    // The process-wide store lives on: signed out, it syncs nothing in later tests.
    own->unlinkCloudService();
    EXPECT_FALSE(own->isSetup());
    QYLFileManagerProvider::installCloudFileManager(3, nullptr);
    QYLFileManagerProvider::installCloudFileManager(4, nullptr);
    // A cast and not a null check, because the provider may still answer another kind of store for
    // this number.
    EXPECT_FALSE(std::dynamic_pointer_cast<QYLDropboxFileManagerImpl>(QYLFileManagerProvider::fileManagerWithType(3)));
    QYLFileManagerProvider::install(3, store);
}

TEST_F(CloudFileManagerTest, ASaveUnderTheMirrorStartsASyncEvenWhileLockedAndPutsTheLockBack)
{
    const int before = front()->fullSyncRequests();
    manager()->lockChangesPolling(true);
    // First a save outside the mirror, which must start nothing. Nothing marks the absence of a
    // sync, so the test allows 100 ms and compares the request count.
    NotificationCenter::defaultCenter().post(QStringLiteral("kQYLPDFDocumentDidSaved"), sources.filePath(QStringLiteral("out.pdf")));
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(front()->fullSyncRequests(), before);
    NotificationCenter::defaultCenter().post(QStringLiteral("kQYLPDFDocumentDidSaved"),
                                             manager()->getCacheDataRootPath() + QStringLiteral("/in.pdf"));
    // "in.pdf" was never written, so the path alone decides. One save makes exactly one request.
    ASSERT_TRUE(TestSupport::waitFor([&] { return front()->fullSyncRequests() == before + 1; }, 5000));
    EXPECT_TRUE(manager()->isLockChangesPolling());
    manager()->lockChangesPolling(false);
}

// Lets several kinds of change pile up (a new folder, files added and copied into it, a rename, a
// deletion) and judges them by the fake's tree at the end.
TEST_F(CloudFileManagerTest, EveryChangeOfTheLibraryReachesTheFakeAtTheNextFullSync)
{
    dropbox->putFile(QStringLiteral("/old.pdf"), "old");
    dropbox->putFile(QStringLiteral("/gone.pdf"), "gone");
    ASSERT_TRUE(fullSync());
    QYLEntityFilePtr folder;
    store->addNewFolderWithName(QStringLiteral("Work"), QStringLiteral("/"),
                                [&](const QYLEntityFilePtr &e, const QYLError &) { folder = e; });
    ASSERT_TRUE(folder);
    QYLEntityFilePtr added;
    store->addNewFileFromPath(source(QStringLiteral("added.pdf"), "added"), QStringLiteral("added.pdf"), folder, true,
                              [&](const QYLEntityFilePtr &e, const QYLError &) { added = e; });
    ASSERT_TRUE(added);
    QYLEntityFile local(source(QStringLiteral("copied.pdf"), "copied"), false);
    local.setFileName(QStringLiteral("copied.pdf"));
    // "/Work" may not be in the cloud yet, so the sync has to make the folder before it can upload
    // into it.
    ASSERT_TRUE(store->copyFile(local, folder->fileID()));
    ASSERT_TRUE(download(QStringLiteral("/old.pdf")));
    QYLEntityFilePtr old = store->fileWithPath(QStringLiteral("/old.pdf"));
    store->renameFile(old, QStringLiteral("new.pdf"), {});
    store->deleteFile(store->fileWithPath(QStringLiteral("/gone.pdf")), {});
    // Syncs that the store started itself may have carried some changes already, hence no exact
    // number.
    EXPECT_GT(store->pendingChangeCount(), 0);
    // A sync running now may have begun before the last change, and its end would satisfy
    // fullSync(). Once the manager is idle, the next sync starts with every change in place.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !manager()->isSyncInProgress(); }, 15000));
    ASSERT_TRUE(fullSync());
    EXPECT_TRUE(dropbox->isFolder(QStringLiteral("/Work")));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Work/added.pdf")), QByteArray("added"));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Work/copied.pdf")), QByteArray("copied"));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/new.pdf")), QByteArray("old"));
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/old.pdf")));
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/gone.pdf")));
    EXPECT_EQ(store->pendingChangeCount(), 0);
}
