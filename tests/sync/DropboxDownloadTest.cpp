// Dropbox downloads into the mirror against the fake Dropbox on loopback: a file's new unique
// copy that counts as unchanged, folder downloads (nothing to fetch, one file failing, sub-
// folders, rows waiting for deletion, the root's label), cancels, downloads that must not be
// recorded (overtaken by a newer revision, damaged bytes, a dropped connection), the store's
// download operation of the library's copy and move, and hostile names.
#include "QYLFakeDropbox.h"
#include "TestSupport.h"
#include "platform/AsyncOperationQueue.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLCDownloadFileOperation.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "sync/QYLCDropboxDownloadOperations.h"
#include "sync/QYLCDropboxFullSyncOperation.h"
#include "sync/QYLCDropboxSyncImpl.h"
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLPathAccessQueue.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The two numbers tie this store to the rest of the fixture: 3 is the key it is installed under in
// QYLFileManagerProvider, and 7 is also the first argument of QYLCManagerImpl::create. It reports
// itself as set up without any sign-in.
class AuthorisedStore : public QYLCloudFileManager {
public:
    AuthorisedStore() : QYLCloudFileManager(7) {}
    QYLDocumentType documentType() const override { return 3; }
    bool isSetup() const override { return true; }
};

// Turns each call back into a string such as "begin /a.pdf" in one shared list, so a single
// comparison checks which calls came, for which item and in which order. A call that should not
// have come makes the comparison fail too.
class Recorder : public QYLCSyncDelegate {
public:
    bool shouldSyncFile(const QString &, const QVariantMap &) override { return true; }
    void syncProgress(double, QYLCSync *, const QVariantMap &) override {}
    void beginDownloadFile(const QString &, const QString &fileID, QYLCSync *, const QVariantMap &) override
    {
        calls << QStringLiteral("begin ") + fileID;
    }
    // Keeps only the info of the latest end; an earlier one is overwritten.
    void endDownloadFile(const QString &, const QString &fileID, QYLCSync *, const QVariantMap &info) override
    {
        calls << QStringLiteral("end ") + fileID;
        endInfo = info;
    }
    void failDownloadFile(const QString &, const QString &fileID, QYLCSync *, const QVariantMap &) override
    {
        calls << QStringLiteral("fail ") + fileID;
    }
    void beginDownloadFolder(const QString &localPath, const QString &fileID, QYLCSync *, const QVariantMap &) override
    {
        calls << QStringLiteral("begin folder ") + fileID;
        folderLabel = localPath;
    }
    // Fractions go to their own list, so the comparisons of calls do not depend on how many
    // progress reports arrive.
    void downloadFolderProgress(double fraction, QYLCSync *, const QString &, const QString &, const QVariantMap &) override
    {
        progress.push_back(fraction);
    }
    // Sets the same label as the begin call back, so after a finished folder download the label is
    // the one given at the end.
    void endDownloadFolder(const QString &localPath, const QString &fileID, QYLCSync *, const QVariantMap &) override
    {
        calls << QStringLiteral("end folder ") + fileID;
        folderLabel = localPath;
    }
    void failDownloadFolder(const QString &, const QString &fileID, QYLCSync *, const QVariantMap &) override
    {
        calls << QStringLiteral("fail folder ") + fileID;
    }
    QStringList calls;
    QVariantMap endInfo;
    QString folderLabel;
    std::vector<double> progress;
};

// Serves as delegate of both the folder operation and the file operation, with one list for both.
// It stands apart from Recorder so that a test can tell which of the two delegates a report went
// to.
class FolderDone : public QYLCDropboxDownloadFolderOperationDelegate, public QYLCDownloadFileOperationDelegate {
public:
    void downloadFolderDone(const QString &fileID, bool isFail) override
    {
        // The flag is written as a digit, so a folder that ends without failure gives "done /F 0".
        calls << QStringLiteral("done %1 %2").arg(fileID).arg(isFail);
    }
    void beginDownloadFileForServerPath(const QString &fileID) override { calls << QStringLiteral("begin ") + fileID; }
    void endDownloadFileForServerPath(const QString &fileID) override { calls << QStringLiteral("end ") + fileID; }
    void failDownloadFileForServerPath(const QString &fileID) override { calls << QStringLiteral("fail ") + fileID; }
    QStringList calls;
};

// Gives each test a fresh home, a fake Dropbox of its own and a manager with its front object. A
// test usually puts files on the fake, calls fullSync() to get rows for them, requests a download
// by row, waits with downloadsDone() and then checks the rows, the mirror and the recorded calls.
class DropboxDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home and the defaults are renewed before any setting is written; a reset after the
        // lines below would lose the fake's addresses.
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults &d = UserDefaults::standard();
        dropbox = std::make_unique<QYLFakeDropbox>();
        // The addresses come from the running fake, so it has to be created before these settings
        // are filled in.
        d.setString(QStringLiteral("QYLCloudDropboxAPIURL"), dropbox->api().baseUrl().toString());
        d.setString(QStringLiteral("QYLCloudDropboxContentURL"), dropbox->content().baseUrl().toString());
        d.setString(QStringLiteral("QYLCloudDropboxNotifyURL"), dropbox->notify().baseUrl().toString());
        d.setInteger(QStringLiteral("QYLSyncOption"), 2);
        // Sets a fixed network status in a shared object, so the tests do not depend on the
        // machine's real network. TearDown hands the status back with followBackend().
        Reachability::shared().setStatus(Reachability::Status::ReachableViaWiFi);
        store = QYLFileManager::create<AuthorisedStore>();
        QYLFileManagerProvider::install(3, store);
        manager = QYLCManagerImpl::create(7, QStringLiteral("u1"));
        ASSERT_TRUE(manager);
        front = std::dynamic_pointer_cast<QYLCDropboxSyncImpl>(manager->syncManager());
        // The cast gives null if the manager's sync object is of another class. A fatal failure
        // here keeps the test body from running with a null pointer.
        ASSERT_TRUE(front);
        front->setDelegate(recorder);
        database = manager->getCloudDatabase();
        root = manager->getCacheDataRootPath();
        // The block captures the fixture itself, so its token is kept and the observer has to be
        // removed before the fixture goes away.
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kQYLEndingFullSyncNotification), {}, [this](const QYLNotification &) { ++ends; }));
    }
    // Stops the work first and drops the objects afterwards: observers off, held answers released,
    // sync cancelled, queues drained, and only then the pointers reset. The fake goes last, after
    // the objects that talk to it.
    void TearDown() override
    {
        for (auto token : tokens) NotificationCenter::defaultCenter().removeObserver(token);
        // A test that stops on a failed assertion may leave an answer on hold. Releasing it here
        // lets the waiting download finish, so the queue below can empty. The comma puts both
        // releases under the null check.
        if (dropbox) dropbox->api().release(), dropbox->content().release();
        manager->cancelSyncInProgress();
        // The result is not checked: if the work has not ended after 3 seconds, the teardown goes
        // on regardless.
        TestSupport::waitFor([&] { return !manager->isSyncInProgress() && front->downloadOperationQueue()->operationCount() == 0; },
                             3000);
        // The block is empty; what matters is the synchronous call, which waits for its turn on
        // the path access queue before the objects below are dropped.
        QYLPathAccessQueue()->sync([] {});
        // The condition is never true, so this waits out the full 50 milliseconds.
        TestSupport::waitFor([] { return false; }, 50);
        front.reset();
        database.reset();
        manager.reset();
        QYLFileManagerProvider::install(3, nullptr);
        Reachability::shared().followBackend();
        dropbox.reset();
    }

    bool fullSync()
    {
        // The count is taken before the request, so an end that comes very quickly is still seen
        // as new. Comparing with it also keeps the end of an earlier sync in the same test from
        // counting for this one.
        const int before = ends;
        front->performFullSyncRequestWithCloud();
        // Needs both the notification and a manager that is no longer busy, so the caller does not
        // go on while the sync is still winding up. Gives false after 15 seconds.
        return TestSupport::waitFor([&] { return ends > before && !manager->isSyncInProgress(); }, 15000);
    }
    bool downloadsDone()
    {
        // An empty queue counts as done at once, so this says something only when called after the
        // download was requested.
        return TestSupport::waitFor([&] { return front->downloadOperationQueue()->operationCount() == 0; }, 15000);
    }
    // Asks the database at each call. Tests call it again after a download to see what was
    // recorded, and do not rely on an item they fetched earlier.
    QYLCFileItemPtr row(const QString &fileID) const { return database->getFileItemByID(fileID); }
    // The files in the mirror, as names.
    QStringList mirrorFiles() const
    {
        QStringList out;
        // Covers sub-folders as well as hidden and system files, so a leftover under a dot name
        // would be found too. The entries are full paths that begin with the root.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        return out;
    }
    // A download of the row that must not be recorded leaves it and the mirror as they were.
    void expectNotRecorded(const QString &fileID)
    {
        // Fits only a test with a single download: the mirror has to be wholly empty and the calls
        // have to be exactly one begin and one fail. A file fetched earlier in the same test would
        // break both checks.
        const QYLCFileItemPtr now = row(fileID);
        // A fatal failure in a helper leaves only the helper; the calling test goes on after it.
        ASSERT_TRUE(now);
        EXPECT_TRUE(now->cacheDataPath.isEmpty());
        EXPECT_EQ(now->syncDate, 0);
        EXPECT_TRUE(mirrorFiles().isEmpty()) << mirrorFiles().join(", ").toStdString();
        EXPECT_EQ(recorder->calls, (QStringList{"begin " + fileID, "fail " + fileID}));
        // A rejected download must not leave its partial or complete bytes in the temporary folder
        // either.
        EXPECT_TRUE(QDir(AppPathsTmp()).entryList(QDir::Files).isEmpty());
    }
    // Defined after the unnamed namespace, below the include of AppPaths.h that it needs.
    static QString AppPathsTmp();

    std::unique_ptr<QYLFakeDropbox> dropbox;
    std::shared_ptr<AuthorisedStore> store;
    std::shared_ptr<QYLCManagerImpl> manager;
    std::shared_ptr<QYLCDropboxSyncImpl> front;
    std::shared_ptr<QYLCDatabase> database;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    QString root;
    std::vector<NotificationCenter::Token> tokens;
    // Counts over the whole test, so checks compare it with an earlier value, not with a fixed
    // number.
    int ends = 0;
};

} // namespace

#include "platform/AppPaths.h"
QString DropboxDownloadTest::AppPathsTmp() { return AppPaths::tmp(); }

TEST_F(DropboxDownloadTest, AFileGetsANewUniqueCopyWithItsExtensionThatCountsAsUnchangedRightAfter)
{
    dropbox->putFile(QStringLiteral("/Docs/Report.PDF"), "report bytes");
    ASSERT_TRUE(fullSync());
    const QString id = QStringLiteral("/Docs/Report.PDF");
    ASSERT_TRUE(row(id));
    front->performDownloadFileRequestWithCloud(row(id));
    ASSERT_TRUE(downloadsDone());
    const QYLCFileItemPtr first = row(id);
    ASSERT_TRUE(first->hasCacheData());
    // The copy lies directly in the mirror's root: the remote folder "/Docs" is not rebuilt there.
    EXPECT_EQ(QFileInfo(first->cacheDataPath).absolutePath(), QDir(root).absolutePath());
    // The capitals have to survive; "pdf" would fail here.
    EXPECT_EQ(QFileInfo(first->cacheDataPath).suffix(), QStringLiteral("PDF"));
    EXPECT_EQ(TestSupport::readFile(first->cacheDataPath), QByteArray("report bytes"));
    // The recorded date has to be the copy's own modification time, not the time of the download's
    // end. The manager's helper gives it in the same unit as the row.
    EXPECT_EQ(first->syncDate, QYLCManagerImpl::modificationSeconds(first->cacheDataPath));
    EXPECT_FALSE(first->hasChanged());
    EXPECT_EQ(recorder->calls, (QStringList{"begin " + id, "end " + id}));
    EXPECT_EQ(recorder->endInfo, (QVariantMap{{"fileID", id}}));
    // A second download is a new name; the row points at it, the earlier copy stays.
    front->performDownloadFileRequestWithCloud(row(id));
    ASSERT_TRUE(downloadsDone());
    const QYLCFileItemPtr second = row(id);
    EXPECT_NE(second->cacheDataPath, first->cacheDataPath);
    EXPECT_TRUE(QFileInfo::exists(first->cacheDataPath));
    EXPECT_TRUE(QDir(AppPathsTmp()).entryList(QDir::Files).isEmpty());
}

TEST_F(DropboxDownloadTest, AFolderWhoseFilesAllHaveCopiesEndsAtOnceWithTheEndCallBack)
{
    dropbox->putFile(QStringLiteral("/F/a.pdf"), "a");
    ASSERT_TRUE(fullSync());
    front->performDownloadFileRequestWithCloud(row(QStringLiteral("/F/a.pdf")));
    ASSERT_TRUE(downloadsDone());
    // Forgets the request that fetched a.pdf, so the check of an empty log at the end speaks only
    // of the folder download.
    dropbox->content().clearLog();
    recorder->calls.clear();
    const int endsBefore = ends;
    front->performDownloadFolderRequestWithCloud(row(QStringLiteral("/F")));
    ASSERT_TRUE(downloadsDone());
    // With nothing to fetch there is no begin, only the end. The full sync's ending notification
    // is still posted once, as the next check shows.
    EXPECT_EQ(recorder->calls, (QStringList{"end folder /F"}));
    EXPECT_EQ(ends, endsBefore + 1);
    EXPECT_TRUE(dropbox->content().log(QStringLiteral("/2/files/download")).isEmpty());
}

TEST_F(DropboxDownloadTest, ThreeUncachedFilesOneFailingGiveOneThirdTwoThirdsAndTheFailCallBack)
{
    dropbox->putFile(QStringLiteral("/F/a.pdf"), "a");
    dropbox->putFile(QStringLiteral("/F/b.pdf"), "b");
    dropbox->putFile(QStringLiteral("/F/c.pdf"), "c");
    ASSERT_TRUE(fullSync());
    // Only one of the three requests fails. Which file it hits is left open, so the checks further
    // down count the copies instead of naming them.
    dropbox->content().failWith(QStringLiteral("/2/files/download"), 400, -1, 1);
    front->performDownloadFolderRequestWithCloud(row(QStringLiteral("/F")));
    ASSERT_TRUE(downloadsDone());
    // The divisor is the number of files to fetch, the failing one included: three files with one
    // failure report 1/3 and 2/3, and no 3/3 follows.
    ASSERT_EQ(recorder->progress.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder->progress[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(recorder->progress[1], 2.0 / 3.0);
    // One failed file makes the whole folder fail, yet the two copies that did arrive stay
    // recorded.
    EXPECT_EQ(recorder->calls, (QStringList{"begin folder /F", "fail folder /F"}));
    int cached = 0;
    for (const QString id : {"/F/a.pdf", "/F/b.pdf", "/F/c.pdf"}) cached += row(id)->hasCacheData() ? 1 : 0;
    EXPECT_EQ(cached, 2);
    EXPECT_EQ(mirrorFiles().size(), 2);
}

TEST_F(DropboxDownloadTest, FilesInSubFoldersAreFetchedRowsWaitingForDeletionSkippedAndTheRootsLabelIsTheMirror)
{
    dropbox->putFile(QStringLiteral("/A/B/c.pdf"), "c");
    dropbox->putFile(QStringLiteral("/A/d.pdf"), "d");
    dropbox->putFile(QStringLiteral("/A/gone.pdf"), "e");
    dropbox->putFile(QStringLiteral("/top.pdf"), "t");
    ASSERT_TRUE(fullSync());
    // Marked after the sync, so the row is still in the database and the listing has to skip it by
    // its mark.
    manager->markFileWillBeDeleted(QStringLiteral("/A/gone.pdf"));
    // Never put on a queue: only its listing and its label are looked at, so nothing is fetched
    // here.
    QYLCDropboxDownloadFolderOperation folder(*row(QStringLiteral("/A")), front, false);
    QStringList listed;
    for (const QYLCFileItemPtr &r : folder.listFiles()) listed << r->fileID;
    // Sorted because the order of the listing is not part of what is checked.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"/A/B/c.pdf", "/A/d.pdf"}));
    EXPECT_EQ(folder.localPath(), root + QStringLiteral("/A"));

    // The item for the root is built by hand, with just the path "/" and the folder flag.
    QYLCFileItem top;
    top.fileID = QStringLiteral("/");
    top.isDirectory = true;
    front->performDownloadFolderRequestWithCloud(std::make_shared<QYLCFileItem>(top));
    ASSERT_TRUE(downloadsDone());
    // The label of "/A" is the mirror's root followed by "/A", but for "/" it is the root alone,
    // with no slash at the end.
    EXPECT_EQ(recorder->folderLabel, root);
    EXPECT_TRUE(row(QStringLiteral("/A/B/c.pdf"))->hasCacheData());
    EXPECT_TRUE(row(QStringLiteral("/A/d.pdf"))->hasCacheData());
    EXPECT_TRUE(row(QStringLiteral("/top.pdf"))->hasCacheData());
    EXPECT_FALSE(row(QStringLiteral("/A/gone.pdf"))->hasCacheData());
    EXPECT_EQ(recorder->calls.last(), QStringLiteral("end folder /"));
}

TEST_F(DropboxDownloadTest, ACancelledDownloadSendsNothingAndLeavesTheRowWithoutACopy)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    ASSERT_TRUE(fullSync());
    dropbox->content().hold(QStringLiteral("/2/files/download"));
    front->performDownloadFileRequestWithCloud(row(QStringLiteral("/a.pdf")));
    // The request shows up in the fake's log while its answer is held back, so the cancel below
    // meets a download that is really under way.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !dropbox->content().log(QStringLiteral("/2/files/download")).isEmpty(); }, 5000));
    // Drops the begin that was already reported; from here on no call at all may come.
    recorder->calls.clear();
    manager->cancelDownloadInProgress();
    dropbox->content().release();
    ASSERT_TRUE(downloadsDone());
    // Leaves 100 milliseconds for a late call back that would wrongly report the cancelled
    // download.
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_TRUE(recorder->calls.isEmpty());
    EXPECT_TRUE(row(QStringLiteral("/a.pdf"))->cacheDataPath.isEmpty());
    EXPECT_TRUE(mirrorFiles().isEmpty());
}

TEST_F(DropboxDownloadTest, ADownloadOvertakenByANewerRevisionIsNotRecorded)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "old");
    ASSERT_TRUE(fullSync());
    dropbox->content().hold(QStringLiteral("/2/files/download"));
    front->performDownloadFileRequestWithCloud(row(QStringLiteral("/a.pdf")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return !dropbox->content().log(QStringLiteral("/2/files/download")).isEmpty(); }, 5000));
    // Meanwhile a merge recorded a newer revision.
    QYLCFileItemPtr now = row(QStringLiteral("/a.pdf"));
    // The download was started with the older revision. Storing another one while the answer is
    // held makes the finished bytes out of date for the row.
    now->revision = QStringLiteral("0123456789newer");
    ASSERT_TRUE(database->updateFileItemData(*now));
    dropbox->content().release();
    ASSERT_TRUE(downloadsDone());
    expectNotRecorded(QStringLiteral("/a.pdf"));
    // The newer revision has to survive: the rejected download must not write back the row it
    // started from.
    EXPECT_EQ(row(QStringLiteral("/a.pdf"))->revision, QStringLiteral("0123456789newer"));
}

TEST_F(DropboxDownloadTest, BytesWithoutTheAnswersContentHashAreNotRecorded)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "right");
    ASSERT_TRUE(fullSync());
    const QString rev = dropbox->rev(QStringLiteral("/a.pdf"));
    const QString hash = dropbox->contentHash(QStringLiteral("/a.pdf"));
    // Replaces the fake's own answer with one whose metadata fits the row, revision included,
    // while the body does not fit the hash.
    dropbox->content().route("POST", QStringLiteral("/2/files/download"), [rev, hash](const QYLFakeHttpRequest &) {
        QYLFakeHttpResponse r;
        const QJsonObject meta{{".tag", "file"}, {"name", "a.pdf"}, {"path_display", "/a.pdf"}, {"path_lower", "/a.pdf"},
                               {"id", "id:a"}, {"rev", rev}, {"size", 5}, {"content_hash", hash},
                               {"server_modified", "2026-01-01T00:00:00Z"}};
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        // The metadata travels in a header and the file in the body. The compact form keeps the
        // JSON on one line, as a header value needs.
        r.headers.append(qMakePair(QByteArray("Dropbox-API-Result"), QJsonDocument(meta).toJson(QJsonDocument::Compact)));
        // Has 5 bytes just like "right", so the size agrees with the metadata and only the content
        // hash shows the difference.
        r.body = "wrong";
        return r;
    });
    front->performDownloadFileRequestWithCloud(row(QStringLiteral("/a.pdf")));
    ASSERT_TRUE(downloadsDone());
    expectNotRecorded(QStringLiteral("/a.pdf"));
}

TEST_F(DropboxDownloadTest, AConnectionDroppedHalfWayIsNotRecorded)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), QByteArray(64 * 1024, 'x'));
    ASSERT_TRUE(fullSync());
    // The file has 64 * 1024 = 65536 bytes, so a cut after 1000 leaves it far from complete.
    dropbox->content().dropAnswerAfter(QStringLiteral("/2/files/download"), 1000);
    front->performDownloadFileRequestWithCloud(row(QStringLiteral("/a.pdf")));
    ASSERT_TRUE(downloadsDone());
    expectNotRecorded(QStringLiteral("/a.pdf"));
}

TEST_F(DropboxDownloadTest, TheStoresDownloadOperationFetchesInFolderModeAndReportsToItsDelegate)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    dropbox->putFile(QStringLiteral("/b.pdf"), "b");
    ASSERT_TRUE(fullSync());
    // Removed only after the sync, so the row exists but the fake no longer has the file, and its
    // download fails.
    dropbox->removeItem(QStringLiteral("/b.pdf"));
    auto delegate = std::make_shared<FolderDone>();
    AsyncOperationQueue queue;
    for (const QString id : {"/a.pdf", "/b.pdf"}) {
        auto operation = std::make_shared<QYLCDropboxDownloadFileOperation>(*row(id), id, front, true);
        // The operation gets only a weak pointer; the local shared pointer keeps the delegate
        // alive until the queue has run.
        operation->setDelegate(std::weak_ptr<QYLCDownloadFileOperationDelegate>(delegate));
        queue.addOperation(operation);
    }
    ASSERT_TRUE(TestSupport::waitFor([&] { return queue.operationCount() == 0; }, 15000));
    // The order is part of the check: the second file begins only after the first has ended.
    EXPECT_EQ(delegate->calls, (QStringList{"begin /a.pdf", "end /a.pdf", "begin /b.pdf", "fail /b.pdf"}));
    EXPECT_TRUE(row(QStringLiteral("/a.pdf"))->hasCacheData());
    EXPECT_FALSE(row(QStringLiteral("/b.pdf"))->hasCacheData());
    // Nothing reached the front object's delegate: the library's queue owns these reports.
    EXPECT_TRUE(recorder->calls.isEmpty());

    // A folder download of the library reports its end to its own delegate.
    dropbox->putFile(QStringLiteral("/F/c.pdf"), "c");
    ASSERT_TRUE(fullSync());
    auto folder = std::make_shared<QYLCDropboxDownloadFolderOperation>(*row(QStringLiteral("/F")), front, true);
    folder->setDelegate(std::weak_ptr<QYLCDropboxDownloadFolderOperationDelegate>(delegate));
    delegate->calls.clear();
    queue.addOperation(folder);
    ASSERT_TRUE(TestSupport::waitFor([&] { return queue.operationCount() == 0; }, 15000));
    EXPECT_EQ(delegate->calls, (QStringList{"done /F 0"}));
    // Its begin goes to the front object's delegate, its end only to its own.
    EXPECT_EQ(recorder->calls, (QStringList{"begin folder /F"}));
}

TEST_F(DropboxDownloadTest, HostileNamesMakeNoFileOutsideTheMirror)
{
    // The names try a step to the parent at the start, a null character in the middle, parent
    // steps behind something that looks like a file, and a bare parent step.
    const QStringList names{QStringLiteral("/../up.pdf"), QStringLiteral("/a") + QChar(0) + QStringLiteral("b.pdf"),
                            QStringLiteral("/x.pdf/../../y.pdf"), QStringLiteral("/..")};
    for (const QString &name : names) dropbox->putFile(name, "hostile");
    const QString home = QDir::homePath();
    // Lists the files around the mirror, starting two levels above the folder that holds it. The
    // mirror's own files are left out, as are paths containing the database's name, because a sync
    // may change those.
    auto outside = [&] {
        QStringList out;
        QDirIterator it(QFileInfo(root).absolutePath() + QStringLiteral("/../.."), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QFileInfo(it.next()).absoluteFilePath();
            // The slash after the root matters: without it, a neighbouring folder whose name
            // merely starts like the mirror's would be skipped as well.
            if (path.startsWith(QDir(root).absolutePath() + QLatin1Char('/')) || path.contains(QLatin1String("CloudDB.sqlite")))
                continue;
            out << path;
        }
        out.sort();
        return out;
    };
    // Taken before the sync, so a file that the sync itself puts outside the mirror is noticed
    // too, not only one from a download.
    const QStringList before = outside();
    ASSERT_TRUE(fullSync());
    // Works with whatever rows the sync made; the test does not demand that each name gets a row
    // or that its download succeeds.
    for (const QYLCFileItemPtr &r : database->getAllFiles())
        if (!r->isDirectory) front->performDownloadFileRequestWithCloud(r);
    ASSERT_TRUE(downloadsDone());
    // Reads the rows again, since the paths of the copies are recorded only by the downloads.
    for (const QYLCFileItemPtr &r : database->getAllFiles()) {
        if (r->hasCacheData()) {
            EXPECT_TRUE(QFileInfo(r->cacheDataPath).absoluteFilePath().startsWith(QDir(root).absolutePath() + QLatin1Char('/')));
        }
    }
    EXPECT_EQ(outside(), before);
    (void)home;
}
