// The account manager's mirror operations on a real sync database and real files: unique
// names, new files and folders, renames (with the cloud's move scripted through the front
// object), overwrites, copies and moves into the account, and local deletions.
#include "TestSupport.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLThumbnailQueue.h"
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLCSyncImpl.h"
#include "sync/QYLPathAccessQueue.h"
#include "sync/QYLSyncPresenter.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

// A store whose service is authorised, so that the manager's syncs start.
class AuthorisedStore : public QYLCloudFileManager {
public:
    explicit AuthorisedStore(int cloudType) : QYLCloudFileManager(cloudType) {}
    // The number must match the slot under which the store is installed in the provider: type 7
    // answers 3, the slot used in SetUp, and type 8 answers 4, the slot the Google Drive test
    // uses.
    QYLDocumentType documentType() const override { return cloudType() == 8 ? 4 : 3; }
    bool isSetup() const override { return true; }
};

// The cloud's move answers from the event loop a moment later; a successful move removes the
// row, as the account's move operations do.
class ScriptedMoveSync : public QYLCSyncImpl {
public:
    // The manager is held by raw pointer, so it must outlive this object and also the 30 ms timer
    // of a move that has not answered yet.
    explicit ScriptedMoveSync(QYLCManager *manager) : QYLCSyncImpl(manager), m_manager(manager) {}
    void moveFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                          std::function<void(bool ok)> done) override
    {
        // The request is noted before the outcome is known, so failed moves show up in the list as
        // well.
        moves << QStringLiteral("%1 -> %2 as %3").arg(fileID, parentID, name);
        // The outcome is fixed at the moment of the call. A test that flips succeed while a move
        // is pending changes only the moves after it.
        const bool ok = succeed;
        // A local copy of the pointer lets the lambda do without this, so the timer does not touch
        // the sync object when it fires.
        QYLCManager *manager = m_manager;
        // A single-shot timer fires in the event loop of the thread that called this method.
        // Without a running loop there, done would not be called.
        QTimer::singleShot(30, [manager, fileID, ok, done]() {
            // The row goes before done is called, so whoever waited for the move already finds the
            // database without it.
            if (ok) manager->getCloudDatabase()->deleteFileWithID(fileID);
            done(ok);
        });
    }
    QStringList moves;
    // Scripts the next moves. When false, the row stays in the database and done receives false.
    bool succeed = true;

private:
    QYLCManager *m_manager;
};

// Keeps alerts as text instead of showing them, so a test can compare both the wording and the
// number of them.
class RecordingPresenter : public QYLSyncPresenter {
public:
    // Title and message are joined with a bar. An expected text that begins with the bar therefore
    // also checks that the title is empty.
    void showAlert(const QString &title, const QString &message) override { alerts << title + QLatin1Char('|') + message; }
    QStringList alerts;
};

// Gives each test a new home, account and database. The settings, the reachability, the provider,
// the presenter and the file copier are process-wide, so SetUp puts them in a known state or
// TearDown puts them back.
class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home and the settings are reset before the manager is created, so it does not start
        // from what an earlier test left behind.
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        // Option 1 together with the WiFi status below is a combination in which a rename raises
        // no alert. Tests about other settings change the two themselves.
        UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 1);
        Reachability::shared().setStatus(Reachability::Status::ReachableViaWiFi);
        store = QYLFileManager::create<AuthorisedStore>(7);
        // The store is in place before the manager is created, since the manager's syncs need an
        // authorised service.
        QYLFileManagerProvider::install(3, store);
        manager = QYLCManagerImpl::create(7, QStringLiteral("u1"));
        // Stops the set-up before the next line dereferences a null manager. After a fatal failure
        // here the test body is skipped, but TearDown still runs.
        ASSERT_NE(manager, nullptr);
        db = manager->getCloudDatabase();
        ASSERT_TRUE(sources.isValid());
        presenter = std::make_shared<RecordingPresenter>();
        QYLSyncPresenter::install(presenter);
    }
    // Runs after failed assertions too, so a failing copier, a recording presenter or a scripted
    // network status does not reach the next test.
    void TearDown() override
    {
        QYLSyncPresenter::install(nullptr);
        QYLCManagerImpl::setFileCopierForTesting({});
        QYLFileManagerProvider::install(3, nullptr);
        Reachability::shared().followBackend();
    }
    // Writes a file outside the mirror, in the fixture's temporary folder, and returns its path.
    // The name may carry a folder of its own, as in newer/Scan.pdf.
    QString source(const QString &name, const QByteArray &content)
    {
        const QString path = sources.filePath(name);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(TestSupport::writeFile(path, content));
        return path;
    }
    // A row as the database holds it.
    QYLCFileItemPtr row(const QString &fileID) const { return db->getFileItemByID(fileID); }
    // A row of the folder, without a local copy.
    void addRow(const QString &fileID, const QString &parentID, const QString &name, bool folder, qint64 status,
                const QString &revision = QStringLiteral("r1"))
    {
        QYLCFileItem item;
        item.fileID = fileID;
        item.parentID = parentID;
        item.name = name;
        item.isDirectory = folder;
        // In these tests status 0 is a row in step with the cloud, 1 a row waiting for deletion
        // and 2 a row waiting for upload.
        item.syncStatus = status;
        item.revision = revision;
        item.cacheDataPath = QStringLiteral("");
        // A fatal failure here returns only from this helper. The calling test goes on and fails
        // at its own checks.
        ASSERT_TRUE(db->addNewFileItem(item));
    }
    // A file in step with the cloud, with a local copy.
    QYLCFileItemPtr syncedFile(const QString &parentID, const QString &name, const QByteArray &content)
    {
        // Going through addNewFile gives the row a real copy in the mirror with matching size and
        // sync date. The prefix keeps the source's name apart from files a test writes itself.
        const QYLCFileItemPtr made = manager->addNewFile(source(QStringLiteral("src-") + name, content), name, parentID);
        // The row is looked up by the id the manager returned, because the name may have been
        // changed to a free one.
        QYLCFileItemPtr stored = row(made->fileID);
        // A new file has no revision and status 2. Setting a revision and status 0 makes it look
        // as if the upload had already happened, without any sync.
        stored->revision = QStringLiteral("r1");
        stored->syncStatus = 0;
        EXPECT_TRUE(db->updateFileItemData(*stored));
        // Reads the row once more, so the caller gets what the database stored and not the item
        // edited here.
        return row(made->fileID);
    }

    std::shared_ptr<AuthorisedStore> store;
    std::shared_ptr<QYLCManagerImpl> manager;
    std::shared_ptr<QYLCDatabase> db;
    std::shared_ptr<RecordingPresenter> presenter;
    // The folder and all sources in it are deleted when the fixture object is destroyed, which
    // happens after each test.
    QTemporaryDir sources;
};


} // namespace

TEST_F(MirrorTest, UniqueNamesIgnoreCaseKeepKindsApartAndCountRowsWaitingForDeletion)
{
    // A file and a folder whose names differ only in case. They show that the two kinds do not
    // block each other, while case alone does not make a name free.
    addRow(QStringLiteral("/A.PDF"), QStringLiteral("/"), QStringLiteral("A.PDF"), false, 0);
    addRow(QStringLiteral("/a.pdf-folder"), QStringLiteral("/"), QStringLiteral("a.pdf"), true, 0);
    addRow(QStringLiteral("/README"), QStringLiteral("/"), QStringLiteral("README"), false, 0);
    addRow(QStringLiteral("/report.pdf"), QStringLiteral("/"), QStringLiteral("report.pdf"), false, 0);
    // This row takes the first numbered name, so the search for Report.pdf has to go on:
    // report.pdf blocks the plain name, Report 1.pdf blocks number 1, and number 2 is free.
    addRow(QStringLiteral("/Report 1.pdf"), QStringLiteral("/"), QStringLiteral("Report 1.pdf"), false, 1);
    addRow(QStringLiteral("/plans"), QStringLiteral("/"), QStringLiteral("plans"), true, 0);
    // Status 1 means the deletion has not reached the cloud yet, so the name is still in use
    // there.
    addRow(QStringLiteral("/Gone.pdf"), QStringLiteral("/"), QStringLiteral("Gone.pdf"), false, 1);
    addRow(QStringLiteral("/Sub/x.pdf"), QStringLiteral("/Sub"), QStringLiteral("x.pdf"), false, 0);
    struct Case {
        const char *wanted;
        bool folder;
        const char *result;
    };
    // The number goes before the extension of a file but at the very end of a folder's name, and
    // the letter case the caller asked for is kept in the result.
    const Case cases[] = {
        {"a.pdf", false, "a 1.pdf"},          // A.PDF takes it; the folder a.pdf does not count
        {"README", false, "README 1"},        // no extension: no trailing dot
        {"Report.pdf", false, "Report 2.pdf"},
        {"gone.pdf", false, "gone 1.pdf"},    // a row waiting for deletion still blocks
        {"Plans", true, "Plans 1"},
        {"a.pdf", true, "a.pdf 1"},           // a folder's name keeps its dot
        {"x.pdf", false, "x.pdf"},            // another folder's row does not count
        {"new.pdf", false, "new.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(manager->validateFileName(QStringLiteral("/"), QString::fromUtf8(c.wanted), c.folder), QString::fromUtf8(c.result));
    }
    // Letter case beyond ASCII counts as the same name too.
    addRow(QStringLiteral("/Ärger.pdf"), QStringLiteral("/"), QStringLiteral("Ärger.pdf"), false, 0);
    // The wanted name starts with a small letter and the row's with a capital one, so a comparison
    // that folds only ASCII letters would wrongly find the name free.
    EXPECT_EQ(manager->validateFileName(QStringLiteral("/"), QStringLiteral("ärger.pdf"), false), QStringLiteral("ärger 1.pdf"));
}

TEST_F(MirrorTest, ANewFileIsACopyInTheMirrorWaitingForUploadWithItsTimeAndSize)
{
    addRow(QStringLiteral("/Docs"), QStringLiteral("/"), QStringLiteral("Docs"), true, 0);
    // The content is 15 bytes long, 8 for the header, a space and 6 for the word, which is the
    // size expected below.
    const QString src = source(QStringLiteral("in.pdf"), QByteArray("%PDF-1.4 twelve"));
    // Taken in whole seconds, like the sync date, so a copy made within the same second still
    // passes the greater-or-equal check.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QYLCFileItemPtr made = manager->addNewFile(src, QStringLiteral("Plan.pdf"), QStringLiteral("/Docs"));
    ASSERT_NE(made, nullptr);
    const QYLCFileItemPtr stored = row(QStringLiteral("/Docs/Plan.pdf"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name, QStringLiteral("Plan.pdf"));
    EXPECT_EQ(stored->parentID, QStringLiteral("/Docs"));
    EXPECT_EQ(stored->syncStatus, 2);
    EXPECT_TRUE(stored->revision.isEmpty());
    EXPECT_EQ(stored->colorTag, -1);
    // The slash after the root matters: without it a sibling folder whose name merely begins like
    // the root would match too.
    EXPECT_TRUE(stored->cacheDataPath.startsWith(manager->getCacheDataRootPath() + QLatin1Char('/')));
    EXPECT_TRUE(stored->cacheDataPath.endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(TestSupport::readFile(stored->cacheDataPath), QByteArray("%PDF-1.4 twelve"));
    EXPECT_EQ(stored->size, 15);
    EXPECT_GE(stored->syncDate, before);
    // The sync date is the modification time of the copy itself, not of the source. A new row
    // therefore does not count as changed, as the next check shows.
    EXPECT_EQ(stored->syncDate, QFileInfo(stored->cacheDataPath).lastModified().toSecsSinceEpoch());
    EXPECT_FALSE(stored->hasChanged());
    // Adding copies the source and leaves it where it was.
    EXPECT_TRUE(QFileInfo::exists(src));

    // Without a source the row has no copy, no size and no sync date.
    const QYLCFileItemPtr empty = manager->addNewFile(QString(), QStringLiteral("Blank.pdf"), QStringLiteral("/"));
    // The id is built from the folder and the name even when there is no file behind the row.
    const QYLCFileItemPtr emptyRow = row(QStringLiteral("/Blank.pdf"));
    ASSERT_NE(emptyRow, nullptr);
    EXPECT_FALSE(emptyRow->hasCacheData());
    EXPECT_EQ(emptyRow->size, 0);
    EXPECT_EQ(emptyRow->syncDate, 0);
}

TEST_F(MirrorTest, AnExportedFileStaysWhereItIsAndAsksForASync)
{
    // This path lies outside the mirror. Unlike addNewFile, the export records it as the row's
    // copy without making another one.
    const QString inPlace = source(QStringLiteral("export.pdf"), QByteArray("exported"));
    // The counter may already have moved since the manager was created, so only the difference is
    // checked.
    const int syncsBefore = manager->syncManager()->fullSyncRequests();
    // An empty parent stands for the root: the row ends up with the parent / and the id /Out.pdf.
    const QYLCFileItemPtr made = manager->exportNewFile(inPlace, QStringLiteral("Out.pdf"), QString());
    const QYLCFileItemPtr stored = row(QStringLiteral("/Out.pdf"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->parentID, QStringLiteral("/"));
    EXPECT_EQ(stored->cacheDataPath, inPlace);
    EXPECT_EQ(stored->syncStatus, 2);
    EXPECT_EQ(stored->size, 8);
    EXPECT_EQ(manager->syncManager()->fullSyncRequests(), syncsBefore + 1);
}

TEST_F(MirrorTest, ANewFolderIsARowOnlyUnderAFreeFolderName)
{
    // The existing folder differs only in case from the wanted one, so Plans is taken and the new
    // folder becomes Plans 1.
    addRow(QStringLiteral("/plans"), QStringLiteral("/"), QStringLiteral("plans"), true, 0);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QYLCFileItemPtr made = manager->addNewFolder(QStringLiteral("Plans"), QStringLiteral("/"));
    ASSERT_NE(made, nullptr);
    const QYLCFileItemPtr stored = row(QStringLiteral("/Plans 1"));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isDirectory);
    EXPECT_EQ(stored->syncStatus, 2);
    EXPECT_TRUE(stored->cacheDataPath.isEmpty());
    EXPECT_GE(stored->modifiedDate, before);
    // Folders exist only as rows. No directory is made in the mirror, so code that expects one on
    // disk would not find it.
    EXPECT_FALSE(QFileInfo::exists(manager->getCacheDataRootPath() + QStringLiteral("/Plans 1")));
}

TEST_F(MirrorTest, OnGoogleDriveANewFolderTakesThePathOfItsParentsNames)
{
    // Replaces the fixture's store with one of type 8. The provider's slot 3 still holds the first
    // store until TearDown clears it.
    store = QYLFileManager::create<AuthorisedStore>(8);
    QYLFileManagerProvider::install(4, store);
    const auto drive = QYLCManagerImpl::create(8, QStringLiteral("g1"));
    QYLCFileItem folder;
    // This id is not a path, so the new folder's id cannot be made by appending to it. It comes
    // from the names instead: the parent is named A and lies in the root, which gives /A/Inner.
    folder.fileID = QStringLiteral("0BxA");
    folder.parentID = QStringLiteral("/");
    folder.name = QStringLiteral("A");
    folder.isDirectory = true;
    folder.revision = QStringLiteral("e1");
    ASSERT_TRUE(drive->getCloudDatabase()->addNewFileItem(folder));
    const QYLCFileItemPtr made = drive->addNewFolder(QStringLiteral("Inner"), QStringLiteral("0BxA"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->fileID, QStringLiteral("/A/Inner"));
    EXPECT_NE(drive->getCloudDatabase()->getFileItemByID(QStringLiteral("/A/Inner")), nullptr);
    // TearDown clears only slot 3, so this test has to clear slot 4 itself.
    QYLFileManagerProvider::install(4, nullptr);
}

TEST_F(MirrorTest, RenamingACachedFileSendsItAsANewFileAndMarksTheOldOne)
{
    // The file has a local copy, which is why the rename becomes a new upload plus a deletion and
    // not a move in the cloud.
    const QYLCFileItemPtr old = syncedFile(QStringLiteral("/"), QStringLiteral("a.pdf"), QByteArray("content of a"));
    // A cover of the old copy.
    QYLThumbnailQueue &covers = QYLThumbnailQueue::shareQueue();
    ASSERT_TRUE(TestSupport::writeFile(covers.thumbnailPathForPDFPath(old->cacheDataPath), QByteArray("cover")));
    // Set after the file is made. Option 2 allows automatic sync on any connection, which the
    // missing alert at the end depends on.
    UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 2);

    // Only the case changes: the old row is still in the folder when the name is chosen.
    const QString result = manager->renameFile(old->fileID, QStringLiteral("A.pdf"));
    // Names ignore case and the old row still holds a.pdf, so A.pdf is taken and the number 1 is
    // added. The caller must use the returned name, not the one it asked for.
    EXPECT_EQ(result, QStringLiteral("A 1.pdf"));
    const QYLCFileItemPtr renamed = row(QStringLiteral("/A 1.pdf"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->syncStatus, 2);
    EXPECT_EQ(TestSupport::readFile(renamed->cacheDataPath), QByteArray("content of a"));
    const QYLCFileItemPtr marked = row(QStringLiteral("/a.pdf"));
    ASSERT_NE(marked, nullptr);
    // The old row stays, marked for deletion, so the old name remains blocked for now.
    EXPECT_EQ(marked->syncStatus, 1);
    EXPECT_FALSE(QFileInfo::exists(old->cacheDataPath));
    // The cover moves along with the content: it exists for the new copy and no longer for the old
    // one.
    EXPECT_TRUE(covers.thumbnailExistForPath(renamed->cacheDataPath));
    EXPECT_FALSE(covers.thumbnailExistForPath(old->cacheDataPath));
    // Automatic sync on any connection: nothing to tell.
    EXPECT_TRUE(presenter->alerts.isEmpty());
}

TEST_F(MirrorTest, TheRenameAlertFollowsTheSyncSetting)
{
    using S = Reachability::Status;
    const QString autoSyncOff = QStringLiteral(
        "|Renaming this file requires uploading it back to the server as this file has been downloaded. Since the "
        "Automatic Sync setting is disabled, this file will be renamed at the server side only when you perform a "
        "manual sync, or enable the Automatic Sync setting.");
    const QString cellular = QStringLiteral(
        "|Renaming this file requires uploading it back to the server as this file has been downloaded. Since the "
        "Automatic Sync setting is not allow on cellular connection, this file will be renamed at the server side "
        "only when you connect to a WiFi connection.");
    struct Case {
        qint64 option;
        S network;
        QString alert;
    };
    // Option 0 alerts on either kind of connection and option 1 only on cellular. Option 2 does
    // not alert, even without a network. An empty text in the last column means that no alert is
    // expected.
    const Case cases[] = {
        {0, S::ReachableViaWiFi, autoSyncOff}, {0, S::ReachableViaWWAN, autoSyncOff}, {1, S::ReachableViaWWAN, cellular},
        {1, S::ReachableViaWiFi, QString()},   {2, S::ReachableViaWWAN, QString()},   {2, S::NotReachable, QString()},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        // Alerts add up in the recorder, so each case starts from an empty list.
        presenter->alerts.clear();
        // The counter gives every case its own file name, so rows left by earlier cases do not
        // force a numbered name.
        const QString name = QStringLiteral("f%1.pdf").arg(n++);
        const QYLCFileItemPtr file = syncedFile(QStringLiteral("/"), name, QByteArray("x"));
        // The option and the network are set after the file is made and before the rename, so only
        // the rename runs under the case's settings.
        UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), c.option);
        Reachability::shared().setStatus(c.network);
        manager->renameFile(file->fileID, QStringLiteral("renamed ") + name);
        if (c.alert.isEmpty())
            EXPECT_TRUE(presenter->alerts.isEmpty());
        else
            EXPECT_EQ(presenter->alerts, QStringList{c.alert});
    }
}

TEST_F(MirrorTest, ARenameWhoseCopyDoesNotLandKeepsTheRowItsCopyAndItsName)
{
    const QYLCFileItemPtr old = syncedFile(QStringLiteral("/"), QStringLiteral("Edited.pdf"), QByteArray("original"));
    // A local edit, not yet uploaded.
    ASSERT_TRUE(TestSupport::writeFile(old->cacheDataPath, QByteArray("original with local edits")));
    // Makes sure the edit is noticed before the rename. Otherwise the same check at the end could
    // not show that the change survived.
    ASSERT_TRUE(row(old->fileID)->hasChanged());
    // From here on each copy reports failure. It is installed only now because syncedFile above
    // needs a copy that works.
    QYLCManagerImpl::setFileCopierForTesting([](const QString &, const QString &) { return false; });

    // Returning the old name is how the caller learns that the rename did not take place.
    EXPECT_EQ(manager->renameFile(old->fileID, QStringLiteral("New.pdf")), QStringLiteral("Edited.pdf"));
    const QYLCFileItemPtr kept = row(old->fileID);
    ASSERT_NE(kept, nullptr);
    // The old row must not be marked for deletion before the copy has landed. Otherwise the local
    // edits, which exist nowhere else, would be lost.
    EXPECT_EQ(kept->syncStatus, 0);
    EXPECT_EQ(kept->name, QStringLiteral("Edited.pdf"));
    EXPECT_EQ(TestSupport::readFile(kept->cacheDataPath), QByteArray("original with local edits"));
    EXPECT_TRUE(kept->hasChanged());
    EXPECT_EQ(row(QStringLiteral("/New.pdf")), nullptr);
    EXPECT_EQ(db->getAllFiles().size(), 1);
    // Exactly one file in the mirror: the old copy is still there and no remains of the failed one
    // lie beside it.
    EXPECT_EQ(QDir(manager->getCacheDataRootPath()).entryList(QDir::Files).size(), 1);
}

TEST_F(MirrorTest, RenamingAnItemOnlyInTheCloudWaitsForTheCloudsMove)
{
    auto sync = std::make_shared<ScriptedMoveSync>(manager.get());
    // Installed before the first rename, so that the cloud's moves go to the scripted object.
    manager->installSyncManagerForTesting(sync);
    addRow(QStringLiteral("/Docs"), QStringLiteral("/"), QStringLiteral("Docs"), true, 0);
    addRow(QStringLiteral("/Docs/far.pdf"), QStringLiteral("/Docs"), QStringLiteral("far.pdf"), false, 0);
    // Blocks near.pdf through its different case, so the cloud is asked for near 1.pdf and not for
    // the name the user typed.
    addRow(QStringLiteral("/Docs/Near.pdf"), QStringLiteral("/Docs"), QStringLiteral("Near.pdf"), false, 0);

    // The move answers from the event loop: the rename returns only after it did.
    EXPECT_EQ(manager->renameFile(QStringLiteral("/Docs/far.pdf"), QStringLiteral("near.pdf")), QStringLiteral("near 1.pdf"));
    // A rename is a move into the same parent: the parent id stays /Docs and only the name
    // differs.
    EXPECT_EQ(sync->moves, QStringList{QStringLiteral("/Docs/far.pdf -> /Docs as near 1.pdf")});
    // The move removed the row; the next full sync brings the item back under its new name.
    EXPECT_EQ(row(QStringLiteral("/Docs/far.pdf")), nullptr);

    // A failed move leaves the row, which takes the new name.
    sync->succeed = false;
    // Folders take the same way through the cloud's move. After the failure the id remains /Docs,
    // and only the name in the row changes.
    EXPECT_EQ(manager->renameFile(QStringLiteral("/Docs"), QStringLiteral("Papers")), QStringLiteral("Papers"));
    const QYLCFileItemPtr folder = row(QStringLiteral("/Docs"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->name, QStringLiteral("Papers"));
    EXPECT_EQ(sync->moves.size(), 2);
    // The alert speaks of uploading a downloaded file again. These items have no local copy, so
    // nothing has to be uploaded.
    EXPECT_EQ(presenter->alerts.size(), 0);
}

TEST_F(MirrorTest, ARenameOffTheMainThreadWaitsWithoutAnEventLoopAndOnThePathAccessQueueNotAtAll)
{
    auto sync = std::make_shared<ScriptedMoveSync>(manager.get());
    // A failing move keeps the row, which the second half of the test needs in order to rename it
    // again.
    sync->succeed = false;
    manager->installSyncManagerForTesting(sync);
    addRow(QStringLiteral("/Box"), QStringLiteral("/"), QStringLiteral("Box"), true, 0);
    // The main thread waits on the queue meanwhile, as the full syncs' callers do.
    QString answer;
    // The move's answer may need the main thread, which is blocked here until the queue's block
    // ends. Waiting for the answer inside the block would lock both up, so renameFile returns the
    // chosen name at once.
    QYLPathAccessQueue()->sync([&]() { answer = manager->renameFile(QStringLiteral("/Box"), QStringLiteral("Crate")); });
    EXPECT_EQ(answer, QStringLiteral("Crate"));
    // The name is written to the row only once the move has answered, so it has to be polled for
    // and cannot be read straight away.
    ASSERT_TRUE(TestSupport::waitFor([&] { return row(QStringLiteral("/Box"))->name == QStringLiteral("Crate"); }));
    EXPECT_EQ(sync->moves, QStringList{QStringLiteral("/Box -> / as Crate")});

    // Another thread waits for the move, which runs on the main thread meanwhile.
    sync->succeed = true;
    // Written by the worker and read by the main thread while both run, so it must be atomic.
    std::atomic<bool> done{false};
    QString workerAnswer;
    std::thread worker([&]() {
        workerAnswer = manager->renameFile(QStringLiteral("/Box"), QStringLiteral("Chest"));
        done = true;
    });
    // The main thread has to stay responsive while the worker waits, because the move runs there.
    // Joining the worker first would leave both waiting for each other.
    const bool ended = TestSupport::waitFor([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(ended);
    // The plain string is read only after the join, which makes the worker's write visible here
    // without a lock.
    EXPECT_EQ(workerAnswer, QStringLiteral("Chest"));
    EXPECT_EQ(row(QStringLiteral("/Box")), nullptr);   // the move removed it
}

TEST_F(MirrorTest, AnOverwrittenRowCountsAsChangedKeepsItsStatusAndItsCopyStaysInTheMirror)
{
    const QYLCFileItemPtr cached = syncedFile(QStringLiteral("/"), QStringLiteral("Cached.pdf"), QByteArray("old"));
    // A row only in the cloud whose name would climb out of the mirror as a path.
    addRow(QStringLiteral("0Bx"), QStringLiteral("/"), QStringLiteral("..%2F..%2Fevil.pdf"), false, 2);
    QYLCFileItemPtr uncached = row(QStringLiteral("0Bx"));
    // The row gets its climbing name through an update. Its id, 0Bx, does not contain that name.
    uncached->name = QStringLiteral("../../evil.pdf");
    ASSERT_TRUE(db->updateFileItemData(*uncached));

    // The row to overwrite is found by its name within the folder, not by its id.
    manager->copyOverride(QStringLiteral("Cached.pdf"), source(QStringLiteral("new1.pdf"), QByteArray("new content")), QStringLiteral("/"));
    manager->copyOverride(QStringLiteral("../../evil.pdf"), source(QStringLiteral("new2.pdf"), QByteArray("second")), QStringLiteral("/"));

    const QYLCFileItemPtr first = row(cached->fileID);
    // An existing copy is overwritten in place, so paths held elsewhere stay valid.
    EXPECT_EQ(first->cacheDataPath, cached->cacheDataPath);
    EXPECT_EQ(TestSupport::readFile(first->cacheDataPath), QByteArray("new content"));
    // The status stays 0, so only hasChanged tells that this row has content the cloud does not
    // know yet.
    EXPECT_TRUE(first->hasChanged());
    EXPECT_EQ(first->syncStatus, 0);
    const QYLCFileItemPtr second = row(QStringLiteral("0Bx"));
    EXPECT_TRUE(second->hasChanged());
    EXPECT_EQ(second->syncStatus, 2);
    // The copy's folder is compared with the mirror's root itself, which shows that neither .. in
    // the name had an effect.
    EXPECT_EQ(QFileInfo(second->cacheDataPath).absolutePath(), QFileInfo(manager->getCacheDataRootPath()).absoluteFilePath());
    EXPECT_EQ(TestSupport::readFile(second->cacheDataPath), QByteArray("second"));
    EXPECT_FALSE(QFileInfo::exists(manager->getCacheDataRootPath() + QStringLiteral("/../../evil.pdf")));

    // No row of that name: nothing happens.
    const auto before = db->getAllFiles().size();
    manager->copyOverride(QStringLiteral("None.pdf"), source(QStringLiteral("n.pdf"), QByteArray("n")), QStringLiteral("/"));
    EXPECT_EQ(db->getAllFiles().size(), before);
}

TEST_F(MirrorTest, CopiesAndMovesIntoTheAccountAddRowsOrOverwriteAndMoveTheCover)
{
    const QString src = source(QStringLiteral("doc.pdf"), QByteArray("doc"));
    QYLThumbnailQueue &covers = QYLThumbnailQueue::shareQueue();
    ASSERT_TRUE(TestSupport::writeFile(covers.thumbnailPathForPDFPath(src), QByteArray("cover")));
    // The last argument chooses between adding and overwriting: false adds a row under a free
    // name, true replaces the content of the row with that name.
    manager->moveFile(QStringLiteral("doc.pdf"), src, QStringLiteral("/"), false);
    const QYLCFileItemPtr moved = row(QStringLiteral("/doc.pdf"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->syncStatus, 2);
    EXPECT_TRUE(QFileInfo::exists(src));   // the caller removes the source
    EXPECT_TRUE(covers.thumbnailExistForPath(moved->cacheDataPath));
    EXPECT_FALSE(covers.thumbnailExistForPath(src));

    manager->copyFile(QStringLiteral("doc.pdf"), src, QStringLiteral("/"), false);
    // doc.pdf is taken by the file moved in above, so the copy gets the number 1.
    EXPECT_NE(row(QStringLiteral("/doc 1.pdf")), nullptr);

    const QString newer = source(QStringLiteral("newer.pdf"), QByteArray("newer doc"));
    manager->copyFile(QStringLiteral("doc.pdf"), newer, QStringLiteral("/"), true);
    EXPECT_EQ(TestSupport::readFile(row(QStringLiteral("/doc.pdf"))->cacheDataPath), QByteArray("newer doc"));
    // Overwriting added no row: only doc.pdf and doc 1.pdf exist.
    EXPECT_EQ(db->getAllFiles().size(), 2);
}

TEST_F(MirrorTest, DeletingMarksTheRowAndRemovesItsCopyAndCover)
{
    const QYLCFileItemPtr file = syncedFile(QStringLiteral("/"), QStringLiteral("d.pdf"), QByteArray("d"));
    QYLThumbnailQueue &covers = QYLThumbnailQueue::shareQueue();
    ASSERT_TRUE(TestSupport::writeFile(covers.thumbnailPathForPDFPath(file->cacheDataPath), QByteArray("cover")));
    // The row is only marked, while the copy and its cover go at once. A row that vanished here
    // would leave no record of the pending deletion.
    manager->markFileWillBeDeleted(file->fileID);
    EXPECT_EQ(row(file->fileID)->syncStatus, 1);
    EXPECT_FALSE(QFileInfo::exists(file->cacheDataPath));
    EXPECT_FALSE(covers.thumbnailExistForPath(file->cacheDataPath));
}

TEST_F(MirrorTest, DeletingTheLocalCopiesOfAFolderFreesSpaceAndDropsWhatWasNeverUploaded)
{
    addRow(QStringLiteral("/F"), QStringLiteral("/"), QStringLiteral("F"), true, 0);
    addRow(QStringLiteral("/F/G"), QStringLiteral("/F"), QStringLiteral("G"), true, 0);
    // This file is still waiting for upload, so its local copy is the only one. It gets a
    // different outcome from the synced file below.
    const QYLCFileItemPtr pending = manager->addNewFile(source(QStringLiteral("p.pdf"), "p"), QStringLiteral("p.pdf"), QStringLiteral("/F"));
    const QYLCFileItemPtr synced = syncedFile(QStringLiteral("/F/G"), QStringLiteral("s.pdf"), QByteArray("s"));
    addRow(QStringLiteral("/F/cloud.pdf"), QStringLiteral("/F"), QStringLiteral("cloud.pdf"), false, 0);

    // Called with the outer folder only. The file in /F/G shows that the call works its way down
    // through subfolders.
    manager->deleteLocalCopy(QStringLiteral("/F"));

    const QYLCFileItemPtr first = row(pending->fileID);
    // There is no cloud copy to fall back on, so the row is marked for deletion instead of being
    // kept without a copy.
    EXPECT_EQ(first->syncStatus, 1);
    EXPECT_FALSE(QFileInfo::exists(pending->cacheDataPath));
    const QYLCFileItemPtr second = row(synced->fileID);
    EXPECT_EQ(second->syncStatus, 0);
    // A synced file keeps its row and status and loses only the path, which makes it a row that
    // exists only in the cloud.
    EXPECT_TRUE(second->cacheDataPath.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(synced->cacheDataPath));
    EXPECT_EQ(row(QStringLiteral("/F/cloud.pdf"))->syncStatus, 0);
    EXPECT_EQ(row(QStringLiteral("/F"))->syncStatus, 0);
    // Two folders and three files: all five rows are still in the database, including the one
    // marked for deletion.
    EXPECT_EQ(db->getAllFiles().size(), 5);
}

TEST_F(MirrorTest, AnItemTheCloudDeletedGoesWithEveryRowBelowItAndTheirCopies)
{
    addRow(QStringLiteral("/F"), QStringLiteral("/"), QStringLiteral("F"), true, 0);
    addRow(QStringLiteral("/F/G"), QStringLiteral("/F"), QStringLiteral("G"), true, 0);
    const QYLCFileItemPtr deep = syncedFile(QStringLiteral("/F/G"), QStringLiteral("deep.pdf"), QByteArray("deep"));
    const QYLCFileItemPtr direct = syncedFile(QStringLiteral("/F"), QStringLiteral("direct.pdf"), QByteArray("direct"));
    const QYLCFileItemPtr other = syncedFile(QStringLiteral("/"), QStringLiteral("other.pdf"), QByteArray("other"));

    // The deletion came from the cloud, so there is nothing left to report back. The rows are
    // removed outright and not marked with status 1.
    manager->deleteFileInLocal(*row(QStringLiteral("/F")));

    const QYLCFileItemList left = db->getAllFiles();
    // A fatal check, because front() on an empty list would be undefined.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.front()->fileID, other->fileID);
    EXPECT_FALSE(QFileInfo::exists(deep->cacheDataPath));
    EXPECT_FALSE(QFileInfo::exists(direct->cacheDataPath));
    EXPECT_TRUE(QFileInfo::exists(other->cacheDataPath));
}

TEST_F(MirrorTest, TheAccountsStoreBringsFilesInThroughItsManager)
{
    // A second store of type 7 that works on the fixture's manager, so its results can be read
    // with the same row helper.
    QYLCloudFileManager account(7, manager);
    addRow(QStringLiteral("/Docs"), QStringLiteral("/"), QStringLiteral("Docs"), true, 0);
    const QString src = source(QStringLiteral("Scan.pdf"), QByteArray("scan"));
    const QYLFileItem file(src, false);
    // The same source is copied twice on purpose: the first becomes Scan.pdf, the second Scan
    // 1.pdf.
    EXPECT_TRUE(account.copyFile(file, QStringLiteral("/Docs")));
    EXPECT_TRUE(account.copyFile(file, QStringLiteral("/Docs")));
    EXPECT_EQ(row(QStringLiteral("/Docs/Scan.pdf"))->syncStatus, 2);
    EXPECT_EQ(TestSupport::readFile(row(QStringLiteral("/Docs/Scan 1.pdf"))->cacheDataPath), QByteArray("scan"));
    // Scan.pdf and Scan 1.pdf both block the name in spite of the case, so the next free number is
    // 2. The extension keeps the spelling that was asked for.
    EXPECT_EQ(account.suggestFileName(QStringLiteral("scan.PDF"), QStringLiteral("/Docs")), QStringLiteral("scan 2.PDF"));

    // The subfolder lets the newer file have the same name as the first source without replacing
    // it. The overwrite goes by that name.
    const QString newer = source(QStringLiteral("newer/Scan.pdf"), QByteArray("newer scan"));
    EXPECT_TRUE(account.copyFileOverride(QYLFileItem(newer, false), QStringLiteral("/Docs")));
    EXPECT_EQ(TestSupport::readFile(row(QStringLiteral("/Docs/Scan.pdf"))->cacheDataPath), QByteArray("newer scan"));
    // No row in the folder is called Other.pdf, so there is nothing to overwrite and the result is
    // false.
    EXPECT_FALSE(account.copyFileOverride(QYLFileItem(source(QStringLiteral("Other.pdf"), "o"), false), QStringLiteral("/Docs")));

    const QYLEntityFilePtr folder = account.addNewFolderWithName(QStringLiteral("docs"), QStringLiteral("/"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->fileName(), QStringLiteral("docs 1"));
    EXPECT_EQ(folder->fileID(), QStringLiteral("/docs 1"));

    // A copy that does not land leaves no row.
    QYLCManagerImpl::setFileCopierForTesting([](const QString &, const QString &) { return false; });
    QYLFileItem moving(src, false);
    // The next free name would be Scan 2.pdf, which is why the following line looks for that row.
    EXPECT_FALSE(account.moveFile(moving, QStringLiteral("/Docs")));
    EXPECT_EQ(row(QStringLiteral("/Docs/Scan 2.pdf")), nullptr);
    // The source must survive a failed move, since no other copy was made of it in this step.
    EXPECT_TRUE(QFileInfo::exists(src));
}

TEST_F(MirrorTest, TheAccountsStoreDeletesAndDropsLocalCopiesThroughItsManager)
{
    QYLCloudFileManager account(7, manager);
    const QYLCFileItemPtr kept = syncedFile(QStringLiteral("/"), QStringLiteral("keep.pdf"), QByteArray("k"));
    const QYLCFileItemPtr gone = syncedFile(QStringLiteral("/"), QStringLiteral("gone.pdf"), QByteArray("g"));

    EXPECT_TRUE(account.deleteFileWithFileID(gone->fileID));
    EXPECT_EQ(row(gone->fileID)->syncStatus, 1);
    EXPECT_FALSE(QFileInfo::exists(gone->cacheDataPath));
    QYLError error;
    // An unknown id is reported through both the return value and the error's code.
    EXPECT_FALSE(account.deleteFileWithFileID(QStringLiteral("/none.pdf"), &error));
    EXPECT_EQ(error.code(), QYLFileManager::NoSuchItem);

    auto entity = std::make_shared<QYLCloudFile>(kept->fileID, false);
    // Starts as a real error, so that a null error afterwards proves the callback was called and
    // reported success.
    QYLError outcome(QStringLiteral("unset"), 1, QString());
    // The callback writes to a local variable that is checked on the next line, so the answer has
    // to come before deleteLocalCopy returns.
    account.deleteLocalCopy(entity, [&](const QYLEntityFilePtr &, const QYLError &e) { outcome = e; });
    EXPECT_TRUE(outcome.isNull());
    // In contrast to the deletion above, the row stays in step with the cloud and only its local
    // copy is gone.
    EXPECT_EQ(row(kept->fileID)->syncStatus, 0);
    EXPECT_TRUE(row(kept->fileID)->cacheDataPath.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(kept->cacheDataPath));
}
