// The sync manager of a signed-in account: its folders and database, whether a sync may push
// local changes for each setting and connection, sync starts under the lock, and sign-out.
#include "TestSupport.h"
#include "model/QYLDatabase.h"
#include "platform/AppPaths.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "sync/QYLCManagerImpl.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// A Dropbox store whose service is authorised.
class AuthorisedStore : public QYLCloudFileManager {
public:
    // Type 7 belongs to document type 3, the number under which the fixture installs this store.
    // The two have to agree for a manager of type 7 to find it.
    AuthorisedStore() : QYLCloudFileManager(7) {}
    QYLDocumentType documentType() const override { return 3; }
    bool isSetup() const override { return true; }
};

// Puts an authorised store under document type 3 before each test, on a fresh home and reset
// settings. The store is held by the fixture too, so it lives as long as the test.
class SyncManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        store = QYLFileManager::create<AuthorisedStore>();
        QYLFileManagerProvider::install(3, store);
    }
    void TearDown() override
    {
        // The provider and the reachability object outlive a test, so the installed store and a
        // status set by hand are undone before the next one.
        QYLFileManagerProvider::install(3, nullptr);
        Reachability::shared().followBackend();
    }
    // The default user suits tests that need just one account. The result is null when the user ID
    // is refused.
    std::shared_ptr<QYLCManagerImpl> dropbox(const QString &user = QStringLiteral("u1"))
    {
        return QYLCManagerImpl::create(7, user);
    }
    std::shared_ptr<AuthorisedStore> store;
};

// Reads a counter of requested full syncs, so a test can tell whether a sync was started without
// waiting for its outcome.
int fullSyncs(const QYLCManager &manager)
{
    return manager.syncManager()->fullSyncRequests();
}

} // namespace

// Option 0 allows no push, option 1 allows it on WiFi, and option 2 on WiFi or WWAN. A manual
// request overrides both the option and the network, but for one question only.
TEST_F(SyncManagerTest, WhetherASyncMayPushForEverySettingAndConnection)
{
    using S = Reachability::Status;
    struct Case {
        qint64 option;
        S network;
        bool manual;
        bool enabled;
    };
    // The first nine rows are every option with every network and no manual request. The last
    // three add a manual request to combinations that would otherwise say no.
    const Case cases[] = {
        {0, S::NotReachable, false, false}, {0, S::ReachableViaWiFi, false, false}, {0, S::ReachableViaWWAN, false, false},
        {1, S::NotReachable, false, false}, {1, S::ReachableViaWiFi, false, true},  {1, S::ReachableViaWWAN, false, false},
        {2, S::NotReachable, false, false}, {2, S::ReachableViaWiFi, false, true},  {2, S::ReachableViaWWAN, false, true},
        {0, S::NotReachable, true, true},   {1, S::ReachableViaWWAN, true, true},   {2, S::NotReachable, true, true},
    };
    const auto manager = dropbox();
    ASSERT_NE(manager, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " network " << int(c.network) << " manual " << c.manual);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), c.option);
        Reachability::shared().setStatus(c.network);
        if (c.manual) manager->manualPerformFullSync();
        // Asking uses up a manual request, so the order of the two checks matters: this one sees
        // the request, the one below no longer does.
        EXPECT_EQ(manager->isSyncEnable(), c.enabled);
        // A manual request counts once.
        const Case plain = *std::find_if(std::begin(cases), std::end(cases), [&](const Case &p) {
            // Finds the row with the same option and network but no manual request. Each manual
            // row needs such a partner in the table, because the result is dereferenced without a
            // check.
            return p.option == c.option && p.network == c.network && !p.manual;
        });
        // For a row without a manual request this is simply the same question again, and it must
        // get the same answer.
        EXPECT_EQ(manager->isSyncEnable(), plain.enabled);
    }
}

// A lock holds back the start of a sync but doesn't swallow the user's request, which is still
// there once the lock is gone.
TEST_F(SyncManagerTest, ALockedAccountStartsNoSyncAndKeepsTheManualRequest)
{
    const auto manager = dropbox();
    UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 1);
    // Option 1 on WWAN says no by itself, so a yes further down can come only from the manual
    // request that was kept.
    Reachability::shared().setStatus(Reachability::Status::ReachableViaWWAN);
    EXPECT_TRUE(manager->isAuthen());
    manager->lockChangesPolling(true);
    manager->performSyncWithCloud();
    manager->manualPerformFullSync();
    // Both ways of starting were tried under the lock, and neither may raise the counter.
    EXPECT_EQ(fullSyncs(*manager), 0);
    manager->lockChangesPolling(false);
    manager->performSyncWithCloud();
    EXPECT_EQ(fullSyncs(*manager), 1);
    // The request made under the lock answers the first question with yes and is then used up, so
    // the same question gives no right after.
    EXPECT_TRUE(manager->isSyncEnable());
    EXPECT_FALSE(manager->isSyncEnable());
    // An account whose service is not authorised starts none either.
    QYLFileManagerProvider::install(3, nullptr);
    EXPECT_FALSE(manager->isAuthen());
    manager->performSyncWithCloud();
    // The counter stays at 1: the call above returned without a request because the account is no
    // longer authorised.
    EXPECT_EQ(fullSyncs(*manager), 1);
}

// The user ID becomes a folder name below the service's folder, which is why an ID that would
// change the path has to be refused.
TEST_F(SyncManagerTest, AnAccountsFoldersAndDatabaseAndTheRefusalOfAnUnsafeUserID)
{
    const auto drive = QYLCManagerImpl::create(8, QStringLiteral("123"));
    ASSERT_NE(drive, nullptr);
    const QString home = AppPaths::home();
    EXPECT_EQ(drive->getCloudDatabasePath(), home + QStringLiteral("/Library/Caches/GoogleDrive/123/CloudDB.sqlite"));
    EXPECT_EQ(drive->getCacheDataRootPath(), home + QStringLiteral("/Library/Caches/GoogleDrive/123/Documents"));
    // Creating the manager is enough to have the mirror folder and the database file on disk.
    EXPECT_TRUE(QFileInfo(drive->getCacheDataRootPath()).isDir());
    EXPECT_TRUE(QFileInfo(drive->getCloudDatabasePath()).isFile());
    EXPECT_EQ(drive->getCloudDatabase()->dbInfoValueWithKey(QStringLiteral("version")), QStringLiteral("1.4"));
    EXPECT_EQ(drive->getCloudDatabase()->cloudType(), 8);
    EXPECT_EQ(drive->getFileCacheDataPath(QStringLiteral("/A/b.pdf")), drive->getCacheDataRootPath() + QStringLiteral("/A/b.pdf"));
    // The type is worked out from where the path lies: inside this account's mirror it is 8, and
    // for a path elsewhere it is 0.
    EXPECT_EQ(drive->getCloudTypeByFileCachePath(drive->getCacheDataRootPath() + QStringLiteral("/x.pdf")), 8);
    EXPECT_EQ(drive->getCloudTypeByFileCachePath(home + QStringLiteral("/Documents/x.pdf")), 0);
    EXPECT_EQ(drive->getDocumentType(), 4);

    // These are IDs that can't be one plain folder name: a step upwards, the folder itself,
    // nothing, a separator inside, and a null character.
    for (const QString &user : {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("a/b"),
                                QStringLiteral("a") + QChar(0)}) {
        SCOPED_TRACE(user.toStdString());
        QYLError error;
        EXPECT_EQ(QYLCManagerImpl::create(7, user, &error), nullptr);
        EXPECT_EQ(error.message(), QStringLiteral("The account could not be set up: the service sent an unusable account id."));
    }
    // "../x" below the Dropbox folder would have landed in caches/x. The Dropbox folder is missing
    // as well, so the refusal comes before a folder is made.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::caches() + QStringLiteral("/x")));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::caches() + QStringLiteral("/Dropbox")));
}

// Type 7 builds IDs as paths, so its parent gets exactly one closing slash. Type 8 has opaque IDs
// that must stay as they are. An empty parent means the root for both.
TEST_F(SyncManagerTest, ParentIDsAndDocumentTypes)
{
    const auto box = dropbox();
    EXPECT_EQ(box->formatParentID(QString()), QStringLiteral("/"));
    EXPECT_EQ(box->formatParentID(QStringLiteral("/A")), QStringLiteral("/A/"));
    EXPECT_EQ(box->formatParentID(QStringLiteral("/A/")), QStringLiteral("/A/"));
    const auto drive = QYLCManagerImpl::create(8, QStringLiteral("g"));
    EXPECT_EQ(drive->formatParentID(QStringLiteral("0Bx9")), QStringLiteral("0Bx9"));
    EXPECT_EQ(drive->formatParentID(QString()), QStringLiteral("/"));
    struct Case { int cloud; qint64 document; };
    for (const Case c : {Case{7, 3}, Case{8, 4}, Case{9, 6}, Case{10, 5}, Case{11, -1}, Case{0, -1}})
        EXPECT_EQ(QYLCManager(c.cloud).getDocumentType(), c.document) << c.cloud;
    // Another type has no folders and no database.
    const auto other = QYLCManagerImpl::create(11, QStringLiteral("u"));
    // A manager of an unknown type still exists and still hands out a database object. Its answers
    // are empty, so callers need no special case.
    EXPECT_TRUE(other->getCloudDatabasePath().isEmpty());
    EXPECT_TRUE(other->getFilePathInCloud(QStringLiteral("/a")).isEmpty());
    EXPECT_TRUE(other->getCloudDatabase()->getAllFiles().isEmpty());
}

// Fills the mirror with a plain file, a hidden one, a nested one and a link, and the database with
// a row and a cursor, then checks that logging out clears all of it.
TEST_F(SyncManagerTest, LogoutLeavesAnEmptyMirrorAndAnEmptyDatabaseWithoutCursor)
{
    const auto manager = dropbox();
    const QString mirror = manager->getCacheDataRootPath();
    TestSupport::writeFile(mirror + QStringLiteral("/0F3A.pdf"), "copy");
    TestSupport::writeFile(mirror + QStringLiteral("/.hidden"), "h");
    TestSupport::writeFile(mirror + QStringLiteral("/sub/deeper/x.pdf"), "x");
    // A link inside the mirror goes; what it points to stays.
    const QString outside = AppPaths::documents() + QStringLiteral("/Mine");
    TestSupport::writeFile(outside + QStringLiteral("/keep.pdf"), "mine");
    // The link leads to a folder with a file in it, so a removal that followed links would delete
    // keep.pdf.
    ASSERT_TRUE(QFile::link(outside, mirror + QStringLiteral("/link")));
    QYLCFileItem row;
    row.fileID = QStringLiteral("/a.pdf");
    row.parentID = QStringLiteral("/");
    row.name = QStringLiteral("a.pdf");
    ASSERT_TRUE(manager->getCloudDatabase()->addNewFileItem(row));
    manager->getCloudDatabase()->setCursor(QStringLiteral("AAF3"));

    manager->logout();
    EXPECT_TRUE(QFileInfo(mirror).isDir());
    // Without the Hidden and System flags Qt leaves out dot files and broken links, and a leftover
    // would go unnoticed.
    EXPECT_TRUE(QDir(mirror).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(TestSupport::readFile(outside + QStringLiteral("/keep.pdf")), QByteArray("mine"));
    // The database is fetched again after the logout, so the checks look at the one the manager
    // now hands out.
    const std::shared_ptr<QYLCDatabase> database = manager->getCloudDatabase();
    EXPECT_TRUE(database->getAllFiles().isEmpty());
    // A null cursor means that the next sync has to start from the beginning, which suits a
    // database without rows.
    EXPECT_TRUE(database->getCursor().isNull());
    EXPECT_EQ(database->dbInfoValueWithKey(QStringLiteral("version")), QStringLiteral("1.4"));
    // Still usable after.
    EXPECT_TRUE(database->addNewFileItem(row));
}
