// A Dropbox account's full sync and its transfers against the fake Dropbox on loopback: the
// delta read page by page into a real sync database, its removals, the pushes of local
// changes (uploads, folders, deletions), conflicts on both sides, a renamed folder, cancels,
// retries, and the server's copy, move and delete that the library asks for.
#include "QYLFakeDropbox.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLCServerFileOperation.h"
#include "store/QYLFileManagerProvider.h"
#include "sync/QYLCDropboxFullSyncOperation.h"
#include "sync/QYLCDropboxOperations.h"
#include "sync/QYLCDropboxSyncImpl.h"
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLPathAccessQueue.h"
#include <QCoreApplication>
#include <QDate>
#include <QProcess>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A store that counts as signed in without any sign-in: isSetup() answers true. Its 7 is the
// number SetUp and the child process pass to QYLCManagerImpl::create, and its 3 is the type it is
// installed under in QYLFileManagerProvider, so a change to one of them has to be made in all
// those places.
class AuthorisedStore : public QYLCloudFileManager {
public:
    AuthorisedStore() : QYLCloudFileManager(7) {}
    QYLDocumentType documentType() const override { return 3; }
    bool isSetup() const override { return true; }
};

// Gives the JSON argument of a logged request. Uploads carry it in the dropbox-api-arg header
// because their body is the file's bytes; calls without that header carry it as the body. Text
// that isn't a JSON object gives an empty object, so a check on one of its fields fails instead of
// crashing.
QJsonObject argOf(const QYLFakeHttpRequest &r)
{
    const QByteArray header = r.header("dropbox-api-arg");
    return QJsonDocument::fromJson(header.isEmpty() ? r.body : header).object();
}

// Each test gets a new home, new defaults, its own fake server and a manager on an empty database.
// InterruptedSyncsConverge also calls TearDown() and SetUp() itself, several times on one object,
// so the two have to work as a repeatable pair. begins and ends keep their entries across such a
// round.
class DropboxSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults &d = UserDefaults::standard();
        // This name shows up in the conflict names that the tests spell out, as in "both (Office
        // tablet's conflicted copy 2024-05-01).pdf". The child process sets the same one.
        d.setString(QStringLiteral("QYLDeviceName"), QStringLiteral("Office tablet"));
        dropbox = std::make_unique<QYLFakeDropbox>();
        d.setString(QStringLiteral("QYLCloudDropboxAPIURL"), dropbox->api().baseUrl().toString());
        d.setString(QStringLiteral("QYLCloudDropboxContentURL"), dropbox->content().baseUrl().toString());
        d.setString(QStringLiteral("QYLCloudDropboxNotifyURL"), dropbox->notify().baseUrl().toString());
        // With 2 a sync also pushes local changes. Tests that want the merge alone set 0
        // afterwards.
        d.setInteger(QStringLiteral("QYLSyncOption"), 2);
        // Pins the network state, so that the result doesn't depend on the machine's own
        // connection. TearDown gives it back with followBackend().
        Reachability::shared().setStatus(Reachability::Status::ReachableViaWiFi);
        store = QYLFileManager::create<AuthorisedStore>();
        QYLFileManagerProvider::install(3, store);
        manager = QYLCManagerImpl::create(7, QStringLiteral("u1"));
        ASSERT_TRUE(manager);
        // The tests need members that only the Dropbox implementation has, such as
        // putOperationQueue(). If the manager picked another implementation the cast gives null,
        // and the test stops here.
        front = std::dynamic_pointer_cast<QYLCDropboxSyncImpl>(manager->syncManager());
        ASSERT_TRUE(front);
        database = manager->getCloudDatabase();
        auto &center = NotificationCenter::defaultCenter();
        // Only whether the notice carries an object is kept: true for a sync that ran, false for
        // one dropped while it waited. The lambdas hold a bare this, so TearDown has to remove the
        // observers before the fixture goes.
        tokens.push_back(center.addObserver(QString::fromLatin1(kQYLBeginingFullSyncNotification), {},
                                            [this](const QYLNotification &n) {
                                                begins.push_back(n.object.isValid());
                                            }));
        tokens.push_back(center.addObserver(QString::fromLatin1(kQYLEndingFullSyncNotification), {},
                                            [this](const QYLNotification &n) { ends.push_back(n.object.isValid()); }));
        ASSERT_TRUE(sources.isValid());
    }
    void TearDown() override
    {
        // The observers go first, so the notices posted while the sync is being stopped below are
        // no longer recorded.
        for (auto token : tokens) NotificationCenter::defaultCenter().removeObserver(token);
        // The hooks are static and the tests' lambdas refer to locals of the test body, which are
        // gone by now. A hook left in place would be called by the next test's sync with dangling
        // references.
        QYLCDropboxFullSyncOperation::setStepHookForTesting({});
        QYLCDropboxUploadFileOperation::setAnsweredHookForTesting({});
        QYLCSyncImpl::setMergeChunkHookForTesting({});
        // Held answers are let go before the cancel, so that a transfer waiting for one can end.
        // The comma keeps both releases under the one if.
        if (dropbox) dropbox->api().release(), dropbox->content().release();
        manager->cancelSyncInProgress();
        // The result is ignored: after three seconds the teardown goes on regardless.
        TestSupport::waitFor([&] { return !manager->isSyncInProgress(); }, 3000);
        // Waits for an empty block on the path queue, so that work put there earlier gets its turn
        // while the manager and the database still exist.
        QYLPathAccessQueue()->sync([] {});
        // A condition that never holds turns waitFor into a plain wait of 50 ms, in which late
        // work on the main thread can still run. Other tests use the same form to give an unwanted
        // event time to show up.
        TestSupport::waitFor([] { return false; }, 50);
        // What was taken from the manager is dropped before the manager, and the fake server comes
        // last, so that its addresses still answer while the clients go away.
        front.reset();
        database.reset();
        manager.reset();
        QYLFileManagerProvider::install(3, nullptr);
        Reachability::shared().followBackend();
        dropbox.reset();
    }

    // One full sync from its request to its end notice and the end of its transfers.
    bool fullSync(int timeoutMs = 15000)
    {
        // The count is taken before the request, so an end notice of an earlier run can't be
        // mistaken for this one. The notice alone isn't enough: the manager must also be idle.
        // True means the run ended, not that it succeeded; a run whose second page fails with 500
        // still gives true.
        const size_t before = ends.size();
        front->performFullSyncRequestWithCloud();
        return TestSupport::waitFor([&] { return ends.size() > before && !manager->isSyncInProgress(); }, timeoutMs);
    }
    // Writes a file outside the app's home, for addNewFile to take in. It uses EXPECT because
    // ASSERT can't be used in a function that returns a value; the path is returned even when the
    // write failed.
    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = sources.filePath(name);
        EXPECT_TRUE(TestSupport::writeFile(path, bytes));
        return path;
    }
    // Reads the row from the database at each call and gives null when there is none, which the
    // tests use to show that a row is gone. After a sync they call it again instead of trusting a
    // row they read earlier.
    QYLCFileItemPtr row(const QString &fileID) const { return database->getFileItemByID(fileID); }
    // A copy edited after its last sync: other bytes, other size.
    static void edit(const QYLCFileItem &item, const QByteArray &bytes)
    {
        // Only the cached file is written and the row stays as it was, so the next sync has to
        // notice the edit by itself. A failed ASSERT here leaves edit(), not the calling test.
        ASSERT_TRUE(TestSupport::writeFile(item.cacheDataPath, bytes));
    }
    // The arguments of the single-request uploads, in the order they were logged. Uploads sent
    // through a session use other paths and don't appear here, which the test of the 9 MiB file
    // relies on.
    QList<QJsonObject> uploads() const
    {
        QList<QJsonObject> out;
        for (const auto &r : dropbox->content().log(QStringLiteral("/2/files/upload"))) out.append(argOf(r));
        return out;
    }
    // Counts calls to the API server since the last clearLog(). Uploads go to the content server
    // and have to be counted in its own log.
    int requests(const QString &path) const { return int(dropbox->api().log(path).size()); }
    // The rows of the database as "path|status", sorted, folders with a trailing "/".
    QStringList rows() const
    {
        // A folder /Docs in step gives "/Docs/|0", and a new local file not yet uploaded gives
        // "/n.pdf|2".
        QStringList out;
        for (const QYLCFileItemPtr &r : database->getAllFiles())
            out << r->fileID + (r->isDirectory ? QStringLiteral("/") : QString()) + QLatin1Char('|') +
                       QString::number(r->syncStatus);
        // The order is by character code, and the expected lists must follow it:
        // "/Docs/Report.PDF|0" comes before "/Docs/|0" because 'R' sorts before '|'.
        out.sort();
        return out;
    }
    static QString today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

    std::unique_ptr<QYLFakeDropbox> dropbox;
    std::shared_ptr<AuthorisedStore> store;
    std::shared_ptr<QYLCManagerImpl> manager;
    std::shared_ptr<QYLCDropboxSyncImpl> front;
    std::shared_ptr<QYLCDatabase> database;
    std::vector<NotificationCenter::Token> tokens;
    std::vector<bool> begins, ends;
    QTemporaryDir sources;
};

} // namespace

// ---- reading the delta

TEST_F(DropboxSyncTest, TheFirstSyncReadsEverythingWithoutACursorAndStoresTheLastPagesCursor)
{
    // The server has five entries, the folder /Docs included, so pages of two give 2 + 2 + 1: one
    // list_folder and two continue calls, the three requests expected below.
    dropbox->setPageSize(2);
    dropbox->putFile(QStringLiteral("/Docs/Report.PDF"), "report");
    dropbox->putFile(QStringLiteral("/Docs/movie.mkv"), "video");
    dropbox->putFile(QStringLiteral("/top.pdf"), "top");
    dropbox->makeFolder(QStringLiteral("/Empty"));
    // Nothing is merged before the last page (the client hands the pages of one run over
    // together, after the last).
    std::atomic<int> pages{0};
    // Adds up the rows seen at each "page" step. A single row merged before the last page had been
    // read would make it more than 0. Both counters are atomic because the hook can run away from
    // the main thread.
    std::atomic<int> rowsDuringPages{0};
    QYLCDropboxFullSyncOperation::setStepHookForTesting([&](const char *step) {
        if (std::string(step) != "page") return;
        ++pages;
        rowsDuringPages += int(database->getAllFiles().size());
    });
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(requests(QStringLiteral("/2/files/list_folder")) + requests(QStringLiteral("/2/files/list_folder/continue")), 3);
    // Three requests but one step: "page" is reported once the whole run of pages has been read,
    // not for each answer.
    EXPECT_EQ(pages.load(), 1);
    EXPECT_EQ(rowsDuringPages.load(), 0);
    // movie.mkv has no row, since its extension isn't a supported one, although it took up room in
    // a page. Folders have rows of their own, and the names keep the server's spelling.
    EXPECT_EQ(rows(), (QStringList{"/Docs/Report.PDF|0", "/Docs/|0", "/Empty/|0", "/top.pdf|0"}));
    const QYLCFileItemPtr report = row(QStringLiteral("/Docs/Report.PDF"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->parentID, QStringLiteral("/Docs"));
    EXPECT_EQ(report->revision, dropbox->rev(QStringLiteral("/Docs/Report.PDF")));
    EXPECT_EQ(report->size, 6);
    // The sync stores what the server says about a file, here the 6 bytes of "report" as its size,
    // but doesn't download it.
    EXPECT_TRUE(report->cacheDataPath.isEmpty());
    // No cursor went with the first request; the second run continues from the stored one.
    EXPECT_EQ(requests(QStringLiteral("/2/files/list_folder")), 1);
    // The field has to be missing, not merely empty.
    EXPECT_TRUE(argOf(dropbox->api().log(QStringLiteral("/2/files/list_folder")).first()).value("cursor").isUndefined());
    const QString cursor = database->getCursor();
    EXPECT_FALSE(cursor.isEmpty());
    // With the log cleared, the counts below belong to the second run alone.
    dropbox->api().clearLog();
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(requests(QStringLiteral("/2/files/list_folder")), 0);
    ASSERT_EQ(requests(QStringLiteral("/2/files/list_folder/continue")), 1);
    EXPECT_EQ(argOf(dropbox->api().log(QStringLiteral("/2/files/list_folder/continue")).first()).value("cursor").toString(),
              cursor);
    EXPECT_EQ(begins, (std::vector<bool>{true, true}));
    EXPECT_EQ(ends, (std::vector<bool>{true, true}));
}

TEST_F(DropboxSyncTest, AFailureOnTheSecondPageLeavesTheDatabaseAndTheCursor)
{
    // A local row, and no cursor yet: the first page is list_folder, the second continue.
    ASSERT_TRUE(manager->addNewFolder(QStringLiteral("Local"), QStringLiteral("/")));
    const QStringList before = rows();
    // One entry to a page: /a.pdf arrives with list_folder, and the failure hits the request for
    // the next page.
    dropbox->setPageSize(1);
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    dropbox->putFile(QStringLiteral("/b.pdf"), "b");
    dropbox->putFile(QStringLiteral("/c.pdf"), "c");
    dropbox->api().failWith(QStringLiteral("/2/files/list_folder/continue"), 500, -1, 1);
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(requests(QStringLiteral("/2/files/list_folder")), 1);
    // The page answered 500 isn't asked for again within this run, unlike the 429 in
    // APageAnswered429AndAnUploadAnswered503AreTriedAgain.
    EXPECT_EQ(requests(QStringLiteral("/2/files/list_folder/continue")), 1);
    // /a.pdf had already arrived but must not be stored, and the cursor must stay empty. Had the
    // cursor moved on without the rows, the next run would skip those changes for good.
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(database->getCursor().isEmpty());
    // Nothing is pushed either: the local folder waits until a delta has been read to its end.
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_EQ(requests(QStringLiteral("/2/files/create_folder_v2")), 0);
    // The next run reads the same changes again, and pushes.
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(rows(), (QStringList{"/Local/|0", "/a.pdf|0", "/b.pdf|0", "/c.pdf|0"}));
    EXPECT_FALSE(database->getCursor().isEmpty());
}

// When the server turns the stored cursor down, the client lists everything again from the start.
// That listing can't be taken as the full set of rows, because local items still waiting for
// upload aren't in it.
TEST_F(DropboxSyncTest, AResetDeltaIsMergedLikeAnyOtherAndLeavesRowsItDoesNotName)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    ASSERT_TRUE(fullSync());
    // A row the server never listed (a local folder waiting for upload, say) stays.
    QYLCFileItem local;
    local.fileID = QStringLiteral("/Local");
    local.parentID = QStringLiteral("/");
    local.name = QStringLiteral("Local");
    local.isDirectory = true;
    local.syncStatus = 2;
    local.cacheDataPath = QStringLiteral("");
    ASSERT_TRUE(database->addNewFileItem(local));
    dropbox->putFile(QStringLiteral("/b.pdf"), "b");
    dropbox->resetNextCursor();
    // Without pushes /Local keeps its status 2. With them it would be made on the server, and the
    // test could no longer tell that the merge left it alone.
    UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 0);
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(rows(), (QStringList{"/Local/|2", "/a.pdf|0", "/b.pdf|0"}));
    // One listing from the first sync and one after the reset. /a.pdf was named in both and still
    // has a single row.
    EXPECT_EQ(requests(QStringLiteral("/2/files/list_folder")), 2);
}

TEST_F(DropboxSyncTest, RemovalsFindTheirRowsByDisplayPathAndFilesRenamedToAnUnsupportedExtensionGo)
{
    dropbox->putFile(QStringLiteral("/Ärger.pdf"), "u");
    dropbox->putFile(QStringLiteral("/Folder/a.pdf"), "a");
    dropbox->putFile(QStringLiteral("/Renamed.pdf"), "r");
    dropbox->putFile(QStringLiteral("/keep.pdf"), "k");
    ASSERT_TRUE(fullSync());
    // Four files and the folder /Folder.
    ASSERT_EQ(rows().size(), 5);
    dropbox->removeItem(QStringLiteral("/Ärger.pdf"));
    // The removal says /folder/a.pdf: it is the row /Folder/a.pdf.
    dropbox->removeItem(QStringLiteral("/Folder/a.pdf"));
    // Putting the file back under a lower-case folder name and removing it again makes the server
    // report the removal with a spelling that differs from the row's.
    dropbox->putFile(QStringLiteral("/folder/a.pdf"), "again");
    dropbox->removeItem(QStringLiteral("/folder/a.pdf"));
    dropbox->removeItem(QStringLiteral("/Renamed.pdf"));
    // On the server a rename is a removal and a new entry. The new entry has an unsupported
    // extension, so the old row goes and no other takes its place.
    dropbox->putFile(QStringLiteral("/Renamed.mkv"), "r");
    ASSERT_TRUE(fullSync());
    // /Folder stays although it is empty now: losing its last file doesn't remove a folder.
    EXPECT_EQ(rows(), (QStringList{"/Folder/|0", "/keep.pdf|0"}));
}

TEST_F(DropboxSyncTest, WithSyncNotEnabledTheSyncMergesButPushesNothing)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 0);
    ASSERT_TRUE(manager->addNewFile(source(QStringLiteral("n.pdf"), "new"), QStringLiteral("n.pdf"), QStringLiteral("/")));
    ASSERT_TRUE(fullSync());
    // n.pdf keeps status 2, so it isn't forgotten and goes up as soon as a run is allowed to push.
    EXPECT_EQ(rows(), (QStringList{"/a.pdf|0", "/n.pdf|2"}));
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_FALSE(database->getCursor().isEmpty());
    // A manual request pushes once.
    manager->manualPerformFullSync();
    // The manual request goes through the manager, so fullSync() can't be used. The second end
    // notice is this run's; the first came from the sync above.
    ASSERT_TRUE(TestSupport::waitFor([&] { return ends.size() == 2 && !manager->isSyncInProgress(); }, 15000));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/n.pdf")), QByteArray("new"));
}

// ---- pushes

TEST_F(DropboxSyncTest, NewFilesGoInModeAddChangedOnesOnTheirRevisionAndFoldersAreMade)
{
    const QYLCFileItemPtr folder = manager->addNewFolder(QStringLiteral("Work"), QStringLiteral("/"));
    ASSERT_TRUE(folder);
    const QYLCFileItemPtr file =
        manager->addNewFile(source(QStringLiteral("plan.pdf"), "plan v1"), QStringLiteral("plan.pdf"), folder->fileID);
    ASSERT_TRUE(file);
    // Set before the upload, which rewrites the row with the server's answer and must not lose
    // what only this side knows.
    database->setColorTag(0x336699, file->fileID);
    ASSERT_TRUE(fullSync());
    ASSERT_TRUE(dropbox->isFolder(QStringLiteral("/Work")));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Work/plan.pdf")), QByteArray("plan v1"));
    ASSERT_EQ(uploads().size(), 1);
    // In mode add the server refuses a name that is taken instead of replacing the file behind it.
    EXPECT_EQ(uploads()[0].value("mode").toObject().value(".tag").toString(), QStringLiteral("add"));
    // The default of true makes the check fail when the field is missing, so it has to be sent as
    // false. With autorename on, the server would store the file under another name than the
    // row's.
    EXPECT_FALSE(uploads()[0].value("autorename").toBool(true));
    const QYLCFileItemPtr folderRow = row(QStringLiteral("/Work"));
    ASSERT_TRUE(folderRow);
    EXPECT_EQ(folderRow->syncStatus, 0);
    EXPECT_FALSE(folderRow->revision.isEmpty());
    QYLCFileItemPtr synced = row(QStringLiteral("/Work/plan.pdf"));
    ASSERT_TRUE(synced);
    EXPECT_EQ(synced->syncStatus, 0);
    EXPECT_EQ(synced->revision, dropbox->rev(QStringLiteral("/Work/plan.pdf")));
    EXPECT_EQ(synced->cacheDataPath, file->cacheDataPath);
    // The sync date is the cached file's own modification time, not the time of the upload.
    // hasChanged() therefore reports nothing for a file left alone since.
    EXPECT_EQ(synced->syncDate, QYLCManagerImpl::modificationSeconds(file->cacheDataPath));
    EXPECT_FALSE(synced->hasChanged());
    // The user's tag survives the upload.
    EXPECT_EQ(synced->colorTag, 0x336699);

    // Kept from before the edit, because the next upload must name the revision the edit was based
    // on. That lets the server notice when its file has changed in between.
    const QString rev1 = synced->revision;
    edit(*synced, "plan v2, longer");
    ASSERT_TRUE(fullSync());
    ASSERT_EQ(uploads().size(), 2);
    EXPECT_EQ(uploads()[1].value("mode").toObject().value(".tag").toString(), QStringLiteral("update"));
    EXPECT_EQ(uploads()[1].value("mode").toObject().value("update").toString(), rev1);
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Work/plan.pdf")), QByteArray("plan v2, longer"));
    synced = row(QStringLiteral("/Work/plan.pdf"));
    EXPECT_EQ(synced->revision, dropbox->rev(QStringLiteral("/Work/plan.pdf")));
    EXPECT_EQ(synced->colorTag, 0x336699);
    // A third run has nothing to push.
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(uploads().size(), 2);
}

TEST_F(DropboxSyncTest, AFolderThatIsAlreadyThereCountsAsMade)
{
    const QYLCFileItemPtr folder = manager->addNewFolder(QStringLiteral("Made"), QStringLiteral("/"));
    ASSERT_TRUE(folder);
    // An earlier run made it and was stopped before its row was written.
    QYLCDropboxFullSyncOperation::setStepHookForTesting([&](const char *step) {
        // Made once the delta has been read, so the client doesn't know of it and still asks for
        // the folder.
        if (std::string(step) == "page") dropbox->makeFolder(QStringLiteral("/Made"));
    });
    ASSERT_TRUE(fullSync());
    const QYLCFileItemPtr made = row(QStringLiteral("/Made"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->syncStatus, 0);
    EXPECT_FALSE(made->revision.isEmpty());
    // One request is enough: the answer that the folder exists is taken as success, and the row is
    // in step with a revision like any other.
    EXPECT_EQ(requests(QStringLiteral("/2/files/create_folder_v2")), 1);
}

// An upload sends a temporary copy made when the operation is created, not the cached file itself.
// Writing to the cached file afterwards can't mix old and new bytes in one upload.
TEST_F(DropboxSyncTest, AFileEditedWhileItsUploadRunsGoesAsItWasAndAgainNextTime)
{
    const QYLCFileItemPtr file = manager->addNewFile(source(QStringLiteral("e.pdf"), "first"), QStringLiteral("e.pdf"), QStringLiteral("/"));
    ASSERT_TRUE(file);
    QYLCDropboxFullSyncOperation::setStepHookForTesting([&](const char *step) {
        if (std::string(step) == "scheduled") TestSupport::writeFile(file->cacheDataPath, "second, edited meanwhile");
    });
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/e.pdf")), QByteArray("first"));
    // Without this the next run would write the file once more at the same step.
    QYLCDropboxFullSyncOperation::setStepHookForTesting({});
    // What the row records is the state that was sent, not the state of the file when the answer
    // came. Otherwise the second version would pass for synced and never go up.
    EXPECT_TRUE(row(QStringLiteral("/e.pdf"))->hasChanged());
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/e.pdf")), QByteArray("second, edited meanwhile"));
}

TEST_F(DropboxSyncTest, AnUploadCancelledBeforeItsLastByteEndsAtOnceAndOneCancelledAfterIsRecorded)
{
    const QYLCFileItemPtr file = manager->addNewFile(source(QStringLiteral("c.pdf"), "cancel me"), QStringLiteral("c.pdf"), QStringLiteral("/"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(fullSync());
    ASSERT_EQ(row(QStringLiteral("/c.pdf"))->syncStatus, 0);

    // Before the last byte: cancelled as soon as its request is made.
    edit(*row(QStringLiteral("/c.pdf")), QByteArray(3 * 1024 * 1024, 'x'));
    auto upload = std::make_shared<QYLCDropboxUploadFileOperation>(front, *row(QStringLiteral("/c.pdf")));
    const QString temp = upload->tempUploadFile();
    ASSERT_TRUE(QFileInfo::exists(temp));
    front->putOperationQueue()->addOperation(upload);
    // addOperation starts the upload before it returns. No event loop runs between here and the
    // cancel, so the outcome doesn't depend on timing.
    ASSERT_TRUE(upload->isExecuting());
    upload->cancel();
    EXPECT_TRUE(upload->isFinished());
    EXPECT_FALSE(QFileInfo::exists(temp));
    // The edit still counts as unsent, so a later sync would take it up again.
    EXPECT_TRUE(row(QStringLiteral("/c.pdf"))->hasChanged());
    ASSERT_TRUE(TestSupport::waitFor([&] { return front->putOperationQueue()->operationCount() == 0; }));

    // After the last byte: the answer is held, the cancel changes nothing.
    dropbox->content().hold(QStringLiteral("/2/files/upload"));
    upload = std::make_shared<QYLCDropboxUploadFileOperation>(front, *row(QStringLiteral("/c.pdf")));
    front->putOperationQueue()->addOperation(upload);
    // cancelable() turns false once the last byte is out. From then on the server may have the
    // file already, and giving up would leave the row with a revision that is out of date. The
    // operation waits for the answer and records it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !upload->cancelable(); }, 10000));
    upload->cancel();
    EXPECT_FALSE(upload->isFinished());
    dropbox->content().release();
    ASSERT_TRUE(TestSupport::waitFor([&] { return upload->isFinished(); }, 10000));
    EXPECT_EQ(row(QStringLiteral("/c.pdf"))->syncStatus, 0);
    EXPECT_FALSE(row(QStringLiteral("/c.pdf"))->hasChanged());
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/c.pdf")).size(), 3 * 1024 * 1024);
}

TEST_F(DropboxSyncTest, AnUploadOfARowDeletedSinceItWasScheduledSendsNothing)
{
    const QYLCFileItemPtr file = manager->addNewFile(source(QStringLiteral("d.pdf"), "gone"), QStringLiteral("d.pdf"), QStringLiteral("/"));
    ASSERT_TRUE(file);
    // The operation gets its copy of the row before the deletion is marked. It has to look at the
    // database again when it runs, or the deleted file would turn up on the server.
    auto upload = std::make_shared<QYLCDropboxUploadFileOperation>(front, *file);
    manager->markFileWillBeDeleted(file->fileID);
    front->putOperationQueue()->addOperation(upload);
    ASSERT_TRUE(TestSupport::waitFor([&] { return upload->isFinished(); }));
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/d.pdf")));
}

TEST_F(DropboxSyncTest, PendingDeletionsGoOnTheServerOnlyForItemsItHasAndNeverOverAnEditMadeThere)
{
    dropbox->putFile(QStringLiteral("/old.pdf"), "old");
    dropbox->putFile(QStringLiteral("/edited.pdf"), "v1");
    dropbox->makeFolder(QStringLiteral("/Dir"));
    ASSERT_TRUE(fullSync());
    const QYLCFileItemPtr local = manager->addNewFile(source(QStringLiteral("l.pdf"), "local"), QStringLiteral("l.pdf"), QStringLiteral("/"));
    // This file never reached the server. Its row just goes, which is why there are two delete
    // requests below and not three.
    manager->markFileWillBeDeleted(local->fileID);
    manager->markFileWillBeDeleted(QStringLiteral("/old.pdf"));
    manager->markFileWillBeDeleted(QStringLiteral("/Dir"));
    ASSERT_TRUE(fullSync());
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/old.pdf")));
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/Dir")));
    EXPECT_EQ(requests(QStringLiteral("/2/files/delete_v2")), 2);
    EXPECT_EQ(rows(), (QStringList{"/edited.pdf|0"}));

    // The file changed there since this side saw it: it stays, and its row waits for it.
    const QYLCFileItemPtr edited = row(QStringLiteral("/edited.pdf"));
    // Builds by hand what a downloaded file looks like: a cached copy, its time as the sync date
    // and a status other than 0. The row still has the revision of "v1" when the server's file
    // changes below.
    ASSERT_TRUE(TestSupport::writeFile(manager->getCacheDataRootPath() + QStringLiteral("/e.pdf"), "v1"));
    edited->cacheDataPath = manager->getCacheDataRootPath() + QStringLiteral("/e.pdf");
    edited->syncDate = QYLCManagerImpl::modificationSeconds(edited->cacheDataPath);
    edited->syncStatus = 1;
    ASSERT_TRUE(database->updateFileItemData(*edited));
    dropbox->putFile(QStringLiteral("/edited.pdf"), "v2 from elsewhere");
    // The operation is queued directly. A full sync would read the delta first and learn of the
    // new revision before it deleted anything.
    auto del = std::make_shared<QYLCDropboxDeletePathOperation>(front, *edited);
    front->putOperationQueue()->addOperation(del);
    ASSERT_TRUE(TestSupport::waitFor([&] { return del->isFinished(); }));
    EXPECT_TRUE(del->isFail());
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/edited.pdf")), QByteArray("v2 from elsewhere"));
    QYLCFileItemPtr kept = row(QStringLiteral("/edited.pdf"));
    ASSERT_TRUE(kept);
    // The refused deletion is dropped, not left waiting. A row still marked would ask again on the
    // next run, by then with the new revision, and the edit made there would be lost.
    EXPECT_EQ(kept->syncStatus, 0);
    EXPECT_TRUE(kept->cacheDataPath.isEmpty());
    // The cached copy holds "v1" and goes too, so old contents can't be shown for the newer file.
    EXPECT_FALSE(QFileInfo::exists(manager->getCacheDataRootPath() + QStringLiteral("/e.pdf")));
    ASSERT_TRUE(fullSync());
    kept = row(QStringLiteral("/edited.pdf"));
    EXPECT_EQ(kept->revision, dropbox->rev(QStringLiteral("/edited.pdf")));
    // The length of "v2 from elsewhere".
    EXPECT_EQ(kept->size, 17);
}

TEST_F(DropboxSyncTest, DeletingOrMovingAnItemAlreadyGoneRemovesItsRowAsSuccess)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    dropbox->putFile(QStringLiteral("/b.pdf"), "b");
    dropbox->putFile(QStringLiteral("/c.pdf"), "c");
    ASSERT_TRUE(fullSync());
    // Removed behind the client's back with no sync after it, so the rows are still there when the
    // operations run.
    dropbox->removeItem(QStringLiteral("/a.pdf"));
    dropbox->removeItem(QStringLiteral("/b.pdf"));
    dropbox->removeItem(QStringLiteral("/c.pdf"));
    auto del = std::make_shared<QYLCDropboxDeletePathOperation>(front, *row(QStringLiteral("/a.pdf")));
    auto move = std::make_shared<QYLCDropboxMovePathOperation>(front, QStringLiteral("/b.pdf"), QStringLiteral("/moved.pdf"));
    auto copy = std::make_shared<QYLCDropboxCopyPathOperation>(front, QStringLiteral("/c.pdf"), QStringLiteral("/copy.pdf"));
    front->putOperationQueue()->addOperation(del);
    front->putOperationQueue()->addOperation(move);
    front->putOperationQueue()->addOperation(copy);
    // The copy was added last, and its end is taken as the end of all three.
    ASSERT_TRUE(TestSupport::waitFor([&] { return copy->isFinished(); }));
    EXPECT_FALSE(del->isFail());
    EXPECT_TRUE(move->isDone());
    EXPECT_FALSE(copy->isFail());
    // Delete and move clear the row of an item that is gone. The copy counts as no failure either,
    // but leaves its source's row for the next delta to remove, and makes none for /copy.pdf.
    EXPECT_EQ(rows(), (QStringList{"/c.pdf|0"}));
}

// ---- the store's server operations

TEST_F(DropboxSyncTest, TheLibrarysCopyMoveAndDeleteRunOnTheServer)
{
    dropbox->putFile(QStringLiteral("/A/x.pdf"), "x");
    dropbox->putFile(QStringLiteral("/A/y.pdf"), "y");
    dropbox->putFile(QStringLiteral("/z.pdf"), "z");
    dropbox->makeFolder(QStringLiteral("/B"));
    ASSERT_TRUE(fullSync());
    // These operations run on a queue of the caller's, not on the sync's own put queue.
    AsyncOperationQueue queue;
    auto copy = std::make_shared<QYLCDropboxCopyFileOperation>(front, QStringLiteral("/A/x.pdf"), QStringLiteral("/B"), QStringLiteral("x (1).pdf"));
    auto move = std::make_shared<QYLCDropboxMoveFileOperation>(front, QStringLiteral("/A/y.pdf"), QStringLiteral("/B"), QStringLiteral("y.pdf"));
    auto del = std::make_shared<QYLCDropboxDeleteFileOperation>(front, *row(QStringLiteral("/z.pdf")));
    queue.addOperation(copy);
    queue.addOperation(move);
    queue.addOperation(del);
    ASSERT_TRUE(TestSupport::waitFor([&] { return queue.operationCount() == 0; }, 10000));
    EXPECT_FALSE(copy->isFail());
    EXPECT_FALSE(move->isFail());
    EXPECT_FALSE(del->isFail());
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/B/x (1).pdf")), QByteArray("x"));
    EXPECT_TRUE(dropbox->exists(QStringLiteral("/A/x.pdf")));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/B/y.pdf")), QByteArray("y"));
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/A/y.pdf")));
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/z.pdf")));
    // Rows of moved and deleted items go with the operation, without waiting for a sync. The whole
    // tree is compared only after the sync below.
    EXPECT_FALSE(row(QStringLiteral("/A/y.pdf")));
    EXPECT_FALSE(row(QStringLiteral("/z.pdf")));
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(rows(), (QStringList{"/A/x.pdf|0", "/A/|0", "/B/x (1).pdf|0", "/B/y.pdf|0", "/B/|0"}));
    // A copy onto a name that is taken fails and changes nothing.
    auto refused = std::make_shared<QYLCDropboxCopyFileOperation>(front, QStringLiteral("/A/x.pdf"), QStringLiteral("/B"), QStringLiteral("y.pdf"));
    queue.addOperation(refused);
    ASSERT_TRUE(TestSupport::waitFor([&] { return queue.operationCount() == 0; }, 10000));
    EXPECT_TRUE(refused->isFail());
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/B/y.pdf")), QByteArray("y"));
}

// The server moves /Old with the files it knows, and p.pdf isn't one of them. Its row has to be
// moved on this side; left at /Old/p.pdf, its upload would create the old folder again.
TEST_F(DropboxSyncTest, ARenamedFolderTakesItsPendingFileAlongAndTheOldFolderDoesNotComeBack)
{
    dropbox->putFile(QStringLiteral("/Old/kept.pdf"), "kept");
    ASSERT_TRUE(fullSync());
    const QYLCFileItemPtr pending =
        manager->addNewFile(source(QStringLiteral("p.pdf"), "pending"), QStringLiteral("p.pdf"), QStringLiteral("/Old"));
    ASSERT_TRUE(pending);
    database->setColorTag(0x00ff00, pending->fileID);
    EXPECT_EQ(manager->renameFile(QStringLiteral("/Old"), QStringLiteral("New")), QStringLiteral("New"));
    // Checked right after renameFile() returns, with no wait between: the folder has to be on the
    // server by then.
    ASSERT_TRUE(dropbox->isFolder(QStringLiteral("/New")));
    const QYLCFileItemPtr moved = row(QStringLiteral("/New/p.pdf"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->parentID, QStringLiteral("/New"));
    // Still waiting for its first upload, only under the new path, with its tag and its cached
    // data.
    EXPECT_EQ(moved->syncStatus, 2);
    EXPECT_EQ(moved->colorTag, 0x00ff00);
    EXPECT_TRUE(moved->hasCacheData());
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/New/p.pdf")), QByteArray("pending"));
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/Old")));
    EXPECT_EQ(rows(), (QStringList{"/New/kept.pdf|0", "/New/p.pdf|0", "/New/|0"}));
}

// ---- conflicts

TEST_F(DropboxSyncTest, WhenBothSidesChangeAFileTheLocalOneGoesUpUnderTheConflictName)
{
    const QYLCFileItemPtr file = manager->addNewFile(source(QStringLiteral("both.pdf"), "base"), QStringLiteral("both.pdf"), QStringLiteral("/"));
    ASSERT_TRUE(fullSync());
    // Both edits start from the same synced "base", and no sync runs between them, so neither side
    // has seen the other's.
    edit(*row(QStringLiteral("/both.pdf")), "local edit, longer");
    dropbox->putFile(QStringLiteral("/both.pdf"), "remote edit");
    ASSERT_TRUE(fullSync());
    const QString conflict = QStringLiteral("/both (Office tablet's conflicted copy %1).pdf").arg(today());
    EXPECT_EQ(dropbox->fileData(conflict), QByteArray("local edit, longer"));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/both.pdf")), QByteArray("remote edit"));
    const QStringList settled = rows();
    // The conflict name sorts first, because the space after "both" comes before the dot.
    EXPECT_EQ(settled, (QStringList{QStringLiteral("%1|0").arg(conflict), QStringLiteral("/both.pdf|0")}));
    EXPECT_EQ(row(QStringLiteral("/both.pdf"))->revision, dropbox->rev(QStringLiteral("/both.pdf")));
    // Nothing more to do.
    const int items = dropbox->itemCount();
    const qsizetype sent = uploads().size();
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(rows(), settled);
    EXPECT_EQ(uploads().size(), sent);
    EXPECT_EQ(dropbox->itemCount(), items);
}

TEST_F(DropboxSyncTest, AFileMadeThereUnderAPendingFilesNameIsNotOverwritten)
{
    ASSERT_TRUE(manager->addNewFile(source(QStringLiteral("mine.pdf"), "mine, local"), QStringLiteral("mine.pdf"), QStringLiteral("/")));
    // Made after the delta was read, before the upload.
    QYLCDropboxFullSyncOperation::setStepHookForTesting([&](const char *step) {
        if (std::string(step) == "page") dropbox->putFile(QStringLiteral("/mine.pdf"), "theirs");
    });
    ASSERT_TRUE(fullSync());
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/mine.pdf")), QByteArray("theirs"));
    // The upload in mode add is refused, and the row keeps status 2, so the local file isn't lost.
    // This run can't settle the conflict, because its delta was read before the other file
    // existed.
    EXPECT_EQ(row(QStringLiteral("/mine.pdf"))->syncStatus, 2);
    // Left in place, the hook would put "theirs" on the server again in the next run.
    QYLCDropboxFullSyncOperation::setStepHookForTesting({});
    // This delta names /mine.pdf while a local file of that name is waiting. The server's file
    // keeps the name and the local one goes up under the conflict name.
    ASSERT_TRUE(fullSync());
    const QString conflict = QStringLiteral("/mine (Office tablet's conflicted copy %1).pdf").arg(today());
    EXPECT_EQ(dropbox->fileData(conflict), QByteArray("mine, local"));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/mine.pdf")), QByteArray("theirs"));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("%1|0").arg(conflict), QStringLiteral("/mine.pdf|0")}));
}

// ---- cancels, the end of the sync, retries

TEST_F(DropboxSyncTest, AFullSyncCancelledWhileWaitingPostsBothNoticesWithoutAnObjectAndSendsNothing)
{
    // Held before the first request, so that the first sync is certain to be still running when
    // the other two are asked for.
    dropbox->api().hold(QStringLiteral("/2/files/list_folder"));
    front->performFullSyncRequestWithCloud();   // runs, held
    front->performFullSyncRequestWithCloud();   // waits
    front->performFullSyncRequestWithCloud();   // drops the one that waits
    ASSERT_TRUE(TestSupport::waitFor([&] { return requests(QStringLiteral("/2/files/list_folder")) == 1; }));
    dropbox->api().release();
    ASSERT_TRUE(TestSupport::waitFor([&] { return ends.size() == 3 && !manager->isSyncInProgress(); }, 15000));
    // The dropped request still posts a begin and an end, both without an object, and they come in
    // its place between the other two. Anyone who counts begins against ends stays in balance.
    EXPECT_EQ(begins, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ends, (std::vector<bool>{true, false, true}));
    // One list_folder from the first sync and one continue from the third. The dropped one sent
    // nothing.
    EXPECT_EQ(requests(QStringLiteral("/2/files/list_folder")) + requests(QStringLiteral("/2/files/list_folder/continue")), 2);
}

TEST_F(DropboxSyncTest, AFullSyncCancelledWhileItsTransfersRunCancelsThemAndEnds)
{
    const QYLCFileItemPtr a = manager->addNewFile(source(QStringLiteral("a.pdf"), "a"), QStringLiteral("a.pdf"), QStringLiteral("/"));
    const QYLCFileItemPtr b = manager->addNewFile(source(QStringLiteral("b.pdf"), "b"), QStringLiteral("b.pdf"), QStringLiteral("/"));
    dropbox->content().hold(QStringLiteral("/2/files/upload"));
    front->performFullSyncRequestWithCloud();
    // Two files are waiting but one request is out: uploads go one after the other, so b.pdf is
    // still queued when the cancel comes.
    ASSERT_TRUE(TestSupport::waitFor([&] { return dropbox->content().log(QStringLiteral("/2/files/upload")).size() == 1; }, 10000));
    manager->cancelSyncInProgress();
    ASSERT_TRUE(TestSupport::waitFor([&] { return ends.size() == 1 && !manager->isSyncInProgress(); }));
    dropbox->content().release();
    // Gives the released answer, or a b.pdf started by mistake, time to arrive before the rows are
    // checked.
    TestSupport::waitFor([] { return false; }, 300);
    EXPECT_EQ(row(a->fileID)->syncStatus, 2);
    EXPECT_EQ(row(b->fileID)->syncStatus, 2);
    EXPECT_EQ(dropbox->content().log(QStringLiteral("/2/files/upload")).size(), 1);
    // Nothing was left in the temporary folder.
    EXPECT_TRUE(QDir(AppPaths::tmp()).entryList(QDir::Files).isEmpty());
}

// If the last transfer is over before scheduling is, both places may find nothing left to do. The
// end notice must still be posted once.
TEST_F(DropboxSyncTest, ATransferThatEndsDuringSchedulingEndsTheSyncOnce)
{
    dropbox->putFile(QStringLiteral("/gone.pdf"), "g");
    ASSERT_TRUE(fullSync());
    manager->markFileWillBeDeleted(QStringLiteral("/gone.pdf"));
    QYLCDropboxFullSyncOperation::setStepHookForTesting([&](const char *step) {
        if (std::string(step) != "scheduled") return;
        // The deletion runs on the main thread meanwhile and ends before scheduling does.
        for (int i = 0; i < 200 && dropbox->exists(QStringLiteral("/gone.pdf")); ++i) QThread::msleep(10);
        QThread::msleep(100);
    });
    ASSERT_TRUE(fullSync());
    TestSupport::waitFor([] { return false; }, 300);
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/gone.pdf")));
    // One end from each of the two syncs. The 300 ms above are there for a third to show itself.
    EXPECT_EQ(ends.size(), 2u);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(DropboxSyncTest, APageAnswered429AndAnUploadAnswered503AreTriedAgain)
{
    dropbox->putFile(QStringLiteral("/r.pdf"), "r");
    ASSERT_TRUE(manager->addNewFile(source(QStringLiteral("u.pdf"), "u"), QStringLiteral("u.pdf"), QStringLiteral("/")));
    dropbox->api().failWith(QStringLiteral("/2/files/list_folder"), 429, 1, 1);
    dropbox->content().failWith(QStringLiteral("/2/files/upload"), 503, 1, 1);
    // A single run has to be enough, so both retries happen inside it. The longer limit leaves
    // room for the waits before them.
    ASSERT_TRUE(fullSync(20000));
    EXPECT_EQ(rows(), (QStringList{"/r.pdf|0", "/u.pdf|0"}));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/u.pdf")), QByteArray("u"));
}

// Done when: changes on both sides, one full sync, both sides agree.
TEST_F(DropboxSyncTest, AfterOneFullSyncBothSidesAgree)
{
    dropbox->putFile(QStringLiteral("/Shared/both.pdf"), "base");
    dropbox->putFile(QStringLiteral("/Shared/theirs.pdf"), "t");
    dropbox->putFile(QStringLiteral("/bye.pdf"), "bye");
    ASSERT_TRUE(fullSync());
    // This side: a new file, a new folder, and an edit.
    const QYLCFileItemPtr both = row(QStringLiteral("/Shared/both.pdf"));
    // The sync brought only the row, so the copy a download would leave is made by hand. Date and
    // size are those of "base" and are stored before edit() runs; taken afterwards, they would
    // describe the edited file and the change would go unnoticed.
    ASSERT_TRUE(TestSupport::writeFile(manager->getCacheDataRootPath() + QStringLiteral("/both-copy.pdf"), "base"));
    both->cacheDataPath = manager->getCacheDataRootPath() + QStringLiteral("/both-copy.pdf");
    both->syncDate = QYLCManagerImpl::modificationSeconds(both->cacheDataPath);
    both->size = 4;
    ASSERT_TRUE(database->updateFileItemData(*both));
    edit(*both, "mine, longer");
    ASSERT_TRUE(manager->addNewFile(source(QStringLiteral("new.pdf"), "new"), QStringLiteral("new.pdf"), QStringLiteral("/Shared")));
    ASSERT_TRUE(manager->addNewFolder(QStringLiteral("Mine"), QStringLiteral("/")));
    // That side: an edit of the same file, a new file, a removal.
    dropbox->putFile(QStringLiteral("/Shared/both.pdf"), "theirs");
    dropbox->putFile(QStringLiteral("/Shared/more.pdf"), "m");
    dropbox->removeItem(QStringLiteral("/bye.pdf"));
    ASSERT_TRUE(fullSync());
    const QString conflict = QStringLiteral("/Shared/both (Office tablet's conflicted copy %1).pdf").arg(today());
    EXPECT_EQ(dropbox->fileData(conflict), QByteArray("mine, longer"));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Shared/both.pdf")), QByteArray("theirs"));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Shared/new.pdf")), QByteArray("new"));
    EXPECT_TRUE(dropbox->isFolder(QStringLiteral("/Mine")));
    // The database is the server's tree, every row in step.
    QStringList server;
    for (const QString &p : {QStringLiteral("/Mine"), QStringLiteral("/Shared"), conflict, QStringLiteral("/Shared/both.pdf"),
                             QStringLiteral("/Shared/more.pdf"), QStringLiteral("/Shared/new.pdf"), QStringLiteral("/Shared/theirs.pdf")})
        server << p + (dropbox->isFolder(p) ? QStringLiteral("/") : QString()) + QStringLiteral("|0");
    server.sort();
    EXPECT_EQ(rows(), server);
    // The two folders and five files listed above: nothing else was left behind on the server, and
    // bye.pdf didn't come back.
    EXPECT_EQ(dropbox->itemCount(), 7);
    for (const QYLCFileItemPtr &r : database->getAllFiles()) {
        if (!r->isDirectory) {
            EXPECT_EQ(r->revision, dropbox->rev(r->fileID)) << r->fileID.toStdString();
        }
    }
}

// ---- syncs cut short by the end of their process

namespace {

// Differs from the 0 and 1 a test program ends with, so the parent can tell a child stopped at its
// point from one that passed or failed.
constexpr int kReachedExitPoint = 42;

// Set in the child only: where it ends, the home it shares with the test, the fake's addresses.
const char *const kChildPoint = "FOLIVEX_DBX_CHILD_POINT";

// Lets every file through and reports when an upload begins, which is how the child finds the
// moment for its "upload" exit.
class TestUploadDelegate : public QYLCSyncDelegate {
public:
    std::function<void()> onBegin;
    bool shouldSyncFile(const QString &, const QVariantMap &) override { return true; }
    void syncProgress(double, QYLCSync *, const QVariantMap &) override {}
    void beginUploadFile(const QString &, QYLCSync *, const QVariantMap &) override
    {
        if (onBegin) onBegin();
    }
};

} // namespace

// The child's part: one full sync with pushes, ended by _exit at the point it is given.
TEST(DropboxSyncChild, RunsOneFullSyncUntilItsExitPoint)
{
    const QString point = qEnvironmentVariable(kChildPoint);
    // In an ordinary run of the whole program the variable isn't set and the test is skipped. It
    // does its work only in the process that InterruptedSyncsConverge starts.
    if (point.isEmpty()) GTEST_SKIP() << "run by InterruptedSyncsConverge";
    // Set before the paths and the defaults are reset, so that both are read from the parent's
    // home and the sync works on the parent's database. freshHome() is left out for the same
    // reason.
    qputenv("FOLIVEX_HOME", qgetenv("FOLIVEX_DBX_CHILD_HOME"));
    AppPaths::reset();
    UserDefaults::resetStandard();
    UserDefaults &d = UserDefaults::standard();
    d.setString(QStringLiteral("QYLDeviceName"), QStringLiteral("Office tablet"));
    for (const char *key : {"QYLCloudDropboxAPIURL", "QYLCloudDropboxContentURL", "QYLCloudDropboxNotifyURL"})
        d.setString(QString::fromLatin1(key), qEnvironmentVariable(key));
    d.setInteger(QStringLiteral("QYLSyncOption"), 2);
    Reachability::shared().setStatus(Reachability::Status::ReachableViaWiFi);
    QYLFileManagerProvider::install(3, QYLFileManager::create<AuthorisedStore>());
    auto manager = QYLCManagerImpl::create(7, QStringLiteral("u1"));
    ASSERT_TRUE(manager);
    auto front = std::dynamic_pointer_cast<QYLCDropboxSyncImpl>(manager->syncManager());
    auto delegate = std::make_shared<TestUploadDelegate>();
    front->setDelegate(delegate);
    if (point == QLatin1String("page")) {
        QYLCDropboxFullSyncOperation::setStepHookForTesting([](const char *step) {
            // _exit runs no destructors and no exit handlers, so nothing gets tidied up or flushed
            // on the way out. What is on disk at that moment is all the next sync finds.
            if (std::string(step) == "page") ::_exit(kReachedExitPoint);
        });
    } else if (point == QLatin1String("merge")) {
        // This point is reached only if the delta is long enough to be merged in more than one
        // chunk. The parent's 300 files see to that.
        QYLCSyncImpl::setMergeChunkHookForTesting([](int chunk) {
            if (chunk == 1) ::_exit(kReachedExitPoint);
            return true;
        });
    } else if (point == QLatin1String("upload")) {
        // The second upload is on its way (the fake holds its answer back).
        auto begun = std::make_shared<int>(0);
        delegate->onBegin = [begun] {
            // The exit comes 300 ms after the second upload begins, while the fake holds its
            // answer back for 1500 ms. The process ends with the request sent and no answer seen.
            if (++*begun == 2) dispatchMainAfter(300, [] { ::_exit(kReachedExitPoint); });
        };
    } else if (point == QLatin1String("answered")) {
        auto answers = std::make_shared<std::atomic<int>>(0);
        // By the second answer the server has the file, but the process ends before it does
        // anything more with that answer. The next run has to recognise its own upload and not
        // make a conflict copy of it.
        QYLCDropboxUploadFileOperation::setAnsweredHookForTesting([answers] {
            if (++*answers == 2) ::_exit(kReachedExitPoint);
        });
    }
    bool ended = false;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLEndingFullSyncNotification), {}, [&](const QYLNotification &) { ended = true; });
    front->performFullSyncRequestWithCloud();
    TestSupport::waitFor([&] { return ended && !manager->isSyncInProgress(); }, 30000);
    NotificationCenter::defaultCenter().removeObserver(token);
    // Reached only if the sync ended, or 30 seconds went by, without the exit. The process then
    // doesn't return 42, and the parent's check fails too.
    ADD_FAILURE() << "the sync ended before its exit point " << point.toStdString();
}

TEST_F(DropboxSyncTest, InterruptedSyncsConverge)
{
    for (const QString &point : {QStringLiteral("page"), QStringLiteral("merge"), QStringLiteral("upload"), QStringLiteral("answered")}) {
        SCOPED_TRACE(point.toStdString());
        // The fixture was set up before the body began, so every round starts by taking the last
        // one down. Each point thus gets a new home and a new fake, and the final round is taken
        // down as usual.
        TearDown();
        SetUp();
        // In step on both sides: a file with a local copy, a folder.
        ASSERT_TRUE(manager->addNewFile(source(QStringLiteral("edit.pdf"), "first"), QStringLiteral("edit.pdf"), QStringLiteral("/")));
        dropbox->putFile(QStringLiteral("/Remote/old.pdf"), "old");
        ASSERT_TRUE(fullSync());
        // Changes on both sides: local edits and new files, remote files enough for two chunks.
        edit(*row(QStringLiteral("/edit.pdf")), "edited here, longer");
        ASSERT_TRUE(manager->addNewFile(source(QStringLiteral("n1.pdf"), "new one"), QStringLiteral("n1.pdf"), QStringLiteral("/")));
        ASSERT_TRUE(manager->addNewFile(source(QStringLiteral("n2.pdf"), "new two"), QStringLiteral("n2.pdf"), QStringLiteral("/Remote")));
        // Padded to three digits: /Bulk/f000.pdf to /Bulk/f299.pdf.
        for (int i = 0; i < 300; ++i)
            dropbox->putFile(QStringLiteral("/Bulk/f%1.pdf").arg(i, 3, 10, QLatin1Char('0')), QByteArray::number(i));
        dropbox->putFile(QStringLiteral("/Remote/old.pdf"), "changed there");
        if (point == QLatin1String("upload")) dropbox->content().delay(QStringLiteral("/2/files/upload"), 1500);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildPoint), point);
        // The child works in this test's home. The manager here stays open but starts no sync
        // until the child has ended.
        env.insert(QStringLiteral("FOLIVEX_DBX_CHILD_HOME"), TestSupport::home());
        for (const char *key : {"QYLCloudDropboxAPIURL", "QYLCloudDropboxContentURL", "QYLCloudDropboxNotifyURL"})
            env.insert(QString::fromLatin1(key), UserDefaults::standard().stringForKey(QString::fromLatin1(key)));
        // Only a build with AddressSanitizer reads this. A leak report at the end could change the
        // exit code compared below.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Starts this same program again, limited to the child's test. Renaming that test means
        // changing the filter too.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DropboxSyncChild.RunsOneFullSyncUntilItsExitPoint")});
        // The fake has to serve the child during this wait. The limit is above the child's own 30
        // seconds, so a child that misses its point gets to report it.
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), kReachedExitPoint);
        dropbox->content().delay(QStringLiteral("/2/files/upload"), 0);
        // Longer than the 1500 ms delay, so an upload the child left unanswered has been dealt
        // with by the fake before the next sync starts and the items are counted.
        TestSupport::waitFor([] { return false; }, 1600);

        // One clean run.
        ASSERT_TRUE(fullSync(30000));
        // Every local edit is on the server, once.
        EXPECT_EQ(dropbox->fileData(QStringLiteral("/edit.pdf")), QByteArray("edited here, longer"));
        EXPECT_EQ(dropbox->fileData(QStringLiteral("/n1.pdf")), QByteArray("new one"));
        EXPECT_EQ(dropbox->fileData(QStringLiteral("/Remote/n2.pdf")), QByteArray("new two"));
        EXPECT_EQ(dropbox->fileData(QStringLiteral("/Remote/old.pdf")), QByteArray("changed there"));
        // /edit.pdf, /n1.pdf, /Remote, its two files, /Bulk and its 300: no duplicate.
        EXPECT_EQ(dropbox->itemCount(), 306);
        // The database is the server's tree, in step.
        const QYLCFileItemList all = database->getAllFiles();
        EXPECT_EQ(all.size(), 306);
        for (const QYLCFileItemPtr &r : all) {
            EXPECT_TRUE(dropbox->exists(r->fileID)) << r->fileID.toStdString();
            EXPECT_EQ(r->syncStatus, 0) << r->fileID.toStdString();
            if (!r->isDirectory) {
                EXPECT_EQ(r->revision, dropbox->rev(r->fileID)) << r->fileID.toStdString();
                // Status 0 alone could hide an edit made here that the interrupted run marked as
                // sent by mistake.
                EXPECT_FALSE(r->hasChanged()) << r->fileID.toStdString();
            }
        }
    }
}

TEST_F(DropboxSyncTest, AFileOfEightMebibytesAndMoreGoesInASession)
{
    // One mebibyte above the limit, so a single request no longer does.
    QByteArray big(9 * 1024 * 1024, Qt::Uninitialized);
    // The second term shifts the pattern by one every 8192 bytes: byte 0 is 0 and byte 8192 is 1.
    // Without it every 256 bytes would be alike, and a piece written at the wrong offset could go
    // unnoticed.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 7 + i / 8192) & 0xff);
    const QYLCFileItemPtr file = manager->addNewFile(source(QStringLiteral("big.pdf"), big), QStringLiteral("big.pdf"), QStringLiteral("/"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(fullSync(30000));
    // Nothing went through the single-request path; the one finish call below closes the session
    // that carried the file.
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_EQ(dropbox->content().log(QStringLiteral("/2/files/upload_session/finish")).size(), 1);
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/big.pdf")), big);
    const QYLCFileItemPtr synced = row(QStringLiteral("/big.pdf"));
    EXPECT_EQ(synced->syncStatus, 0);
    EXPECT_EQ(synced->revision, dropbox->rev(QStringLiteral("/big.pdf")));
}
