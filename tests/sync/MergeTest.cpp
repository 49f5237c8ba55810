// The merge of a full sync's remote rows into a real sync database and mirror: every local
// state against every kind of remote change, conflict names, remote folder deletions, equal
// content, a local Drive folder that the Drive already holds, and a merge cut short.
#include "CloudServicesManager/QYLDropboxClient.h"
#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLCSyncImpl.h"
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A tag that differs from the default -1, so a test can see whether a merge carried the tag over
// to the right row.
constexpr qint64 kTag = 0x112233;

// Builds local rows with real copies and remote rows as a sync would deliver them, feeds both to
// saveSyncData() and compares the database as sorted text lines.
class MergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        // The device name is part of conflict names, so it is fixed here to make them predictable.
        UserDefaults::standard().setString(QStringLiteral("QYLDeviceName"), QStringLiteral("Office tablet"));
        ASSERT_TRUE(sources.isValid());
    }
    // The hook is static and would otherwise cut short the merges of later tests.
    void TearDown() override { QYLCSyncImpl::setMergeChunkHookForTesting({}); }

    // The manager hands out its sync object by the base type; saveSyncData() and getConflictName()
    // are called on the implementation.
    static std::shared_ptr<QYLCSyncImpl> front(const std::shared_ptr<QYLCManagerImpl> &manager)
    {
        return std::dynamic_pointer_cast<QYLCSyncImpl>(manager->syncManager());
    }
    // Conflict names carry the current date, so expected names are put together at run time.
    static QString today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

    // Also used for file rows without a copy: the caller then sets isDirectory back to false.
    QYLCFileItem folderRow(const QString &fileID, const QString &parentID, const QString &name, const QString &rev,
                           qint64 status = 0)
    {
        QYLCFileItem item;
        item.fileID = fileID;
        item.parentID = parentID;
        item.name = name;
        item.isDirectory = true;
        item.revision = rev;
        item.syncStatus = status;
        item.cacheDataPath = QStringLiteral("");
        return item;
    }
    // A file with a copy in the mirror, recorded as the sync records one: in step with it.
    QYLCFileItem fileRow(QYLCManagerImpl &manager, const QString &fileID, const QString &parentID, const QString &name,
                         const QString &rev, qint64 status, const QByteArray &content)
    {
        QYLCFileItem item;
        item.fileID = fileID;
        item.parentID = parentID;
        item.name = name;
        item.revision = rev;
        item.syncStatus = status;
        // The running number keeps copies apart even when two rows have the same name, and it
        // shows that a copy's file name needs no relation to the row's name.
        item.cacheDataPath = manager.getCacheDataRootPath() + QStringLiteral("/copy-") + QString::number(++copies) +
                             QStringLiteral(".pdf");
        EXPECT_TRUE(TestSupport::writeFile(item.cacheDataPath, content));
        // Size and sync date are read from the file just written, so hasChanged() is false until
        // edit() touches the copy.
        item.size = content.size();
        item.syncDate = QYLCManagerImpl::modificationSeconds(item.cacheDataPath);
        return item;
    }
    // The new text is 22 bytes long and thus differs in size from the short contents used here.
    // The edit is therefore noticed even within the same second as the recorded sync.
    static void edit(const QYLCFileItem &item) { ASSERT_TRUE(TestSupport::writeFile(item.cacheDataPath, "edited locally, longer")); }
    // Carries no content hash. The size of 5 equals that of the content "local", but equal size
    // alone must not make a merge treat the two as the same file.
    static QYLCFileItemPtr remote(const QString &fileID, const QString &parentID, const QString &name, const QString &rev,
                                  bool folder = false)
    {
        auto item = std::make_shared<QYLCFileItem>();
        item->fileID = fileID;
        item->parentID = parentID;
        item->name = name;
        item->revision = rev;
        item->isDirectory = folder;
        item->size = folder ? 0 : 5;
        item->downloadPath = QStringLiteral("");
        item->cacheDataPath = QStringLiteral("");
        return item;
    }
    // A deletion brings nothing but the ID; parent, name and revision are null, so the merge has
    // to find the local row by ID.
    static QYLCFileItemPtr deletion(const QString &fileID)
    {
        auto item = remote(fileID, QString(), QString(), QString());
        item->isDeleted = true;
        return item;
    }
    // Every row but the named ones as "name|status|revision|copy|tag", sorted.
    static QStringList rows(QYLCDatabase &database, const QStringList &leaveOut = {})
    {
        // A list and not a set, so a row that was wrongly added twice shows up. A synced file with
        // its tag reads "a.pdf|0|r1|1|T".
        QStringList out;
        for (const QYLCFileItemPtr &row : database.getAllFiles()) {
            if (leaveOut.contains(row->fileID)) continue;
            out << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(row->name)
                       .arg(row->syncStatus)
                       .arg(row->revision)
                       .arg(row->hasCacheData() ? 1 : 0)
                       .arg(row->colorTag == kTag ? QStringLiteral("T") : row->colorTag == -1 ? QStringLiteral("-") : QStringLiteral("?"));
        }
        out.sort();
        return out;
    }
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }
    // Counts plain files directly in the mirror, which is where fileRow() puts its copies.
    static int copiesInMirror(const QYLCManager &manager)
    {
        return int(QDir(manager.getCacheDataRootPath()).entryList(QDir::Files).size());
    }
    // Its result is compared with copiesInMirror(): more files than rows with copies means that a
    // merge left an orphan behind.
    static int rowsWithCopies(QYLCDatabase &database)
    {
        int n = 0;
        for (const QYLCFileItemPtr &row : database.getAllFiles()) n += row->hasCacheData() ? 1 : 0;
        return n;
    }

    QTemporaryDir sources;
    int copies = 0;
};

} // namespace

// Runs each pair of local state and remote change in an account of its own, so 7 states and 5
// changes give 35 independent merges.
TEST_F(MergeTest, EveryLocalStateAgainstEveryRemoteChange)
{
    // Synced and Changed have the same row and differ just in the file on disk. Pending is already
    // marked for upload, NewLocal has no revision yet, and PendingDelete waits for its removal
    // from the cloud.
    enum Local { None, Synced, Changed, Pending, NewLocal, PendingDelete, Folder };
    // The first three changes and the deletion address the entry "id-a". The last one is another
    // entry, "id-n", that happens to have the same name in the same folder.
    enum Remote { SameRevRenamed, SameRevCase, NewRev, Deleted, NewBesideNamesake };
    const QString c = QStringLiteral("a (Office tablet's conflicted copy %1).pdf").arg(today());
    struct Case {
        Local local;
        Remote remote;
        QStringList expected;
    };
    const auto L = [](std::initializer_list<const char *> rows) {
        QStringList out;
        for (const char *row : rows) out << QString::fromUtf8(row);
        return out;
    };
    // What a conflict leaves of the local side: a row waiting for upload, without revision, that
    // keeps both the copy and the tag.
    const QString cRow = c + QStringLiteral("|2||1|T");
    // An unsent edit survives each change: it moves to a conflict row or, when the remote side was
    // deleted, stays and waits for upload. Changed with NewRev gives two lines, the conflict copy
    // with the tag and "a.pdf" at r2 without a copy. NewLocal has another ID, so it collides by
    // name only: "b.pdf" stands beside it, while "A.pdf" differs just in case and forces a
    // conflict. A deletion of "id-a" doesn't reach it at all.
    const std::vector<Case> cases = {
        {None, SameRevRenamed, L({"b.pdf|0|r1|0|-"})},
        {None, SameRevCase, L({"A.pdf|0|r1|0|-"})},
        {None, NewRev, L({"a.pdf|0|r2|0|-"})},
        {None, Deleted, L({})},
        {None, NewBesideNamesake, L({"a.pdf|0|r9|0|-"})},
        {Synced, SameRevRenamed, L({"b.pdf|0|r1|1|T"})},
        {Synced, SameRevCase, L({"A.pdf|0|r1|1|T"})},
        {Synced, NewRev, L({"a.pdf|0|r2|0|T"})},   // replaced: no copy, the tag kept
        {Synced, Deleted, L({})},
        {Synced, NewBesideNamesake, L({"a.pdf|0|r1|1|T", "a.pdf|0|r9|0|-"})},
        {Changed, SameRevRenamed, QStringList{cRow, QStringLiteral("b.pdf|0|r1|0|-")}},
        {Changed, SameRevCase, QStringList{cRow, QStringLiteral("A.pdf|0|r1|0|-")}},
        {Changed, NewRev, QStringList{cRow, QStringLiteral("a.pdf|0|r2|0|-")}},
        {Changed, Deleted, L({"a.pdf|2|r1|1|T"})},
        {Changed, NewBesideNamesake, L({"a.pdf|0|r1|1|T", "a.pdf|0|r9|0|-"})},
        {Pending, SameRevRenamed, L({"b.pdf|2|r1|1|T"})},
        {Pending, SameRevCase, L({"A.pdf|2|r1|1|T"})},
        {Pending, NewRev, QStringList{cRow, QStringLiteral("a.pdf|0|r2|0|-")}},
        {Pending, Deleted, L({"a.pdf|2|r1|1|T"})},
        {Pending, NewBesideNamesake, L({"a.pdf|0|r9|0|-", "a.pdf|2|r1|1|T"})},
        {NewLocal, SameRevRenamed, L({"a.pdf|2||1|T", "b.pdf|0|r1|0|-"})},
        {NewLocal, SameRevCase, QStringList{cRow, QStringLiteral("A.pdf|0|r1|0|-")}},
        {NewLocal, NewRev, QStringList{cRow, QStringLiteral("a.pdf|0|r2|0|-")}},
        {NewLocal, Deleted, L({"a.pdf|2||1|T"})},
        {NewLocal, NewBesideNamesake, QStringList{cRow, QStringLiteral("a.pdf|0|r9|0|-")}},
        {PendingDelete, SameRevRenamed, L({"b.pdf|1|r1|0|T"})},
        {PendingDelete, SameRevCase, L({"A.pdf|1|r1|0|T"})},
        {PendingDelete, NewRev, L({"a.pdf|1|r2|0|T"})},
        {PendingDelete, Deleted, L({})},
        {PendingDelete, NewBesideNamesake, L({"a.pdf|0|r9|0|-", "a.pdf|1|r1|0|T"})},
        {Folder, SameRevRenamed, L({"b.pdf|0|r1|0|T"})},
        {Folder, SameRevCase, L({"A.pdf|0|r1|0|T"})},
        {Folder, NewRev, L({"a.pdf|0|r2|0|T"})},
        {Folder, Deleted, L({})},
        {Folder, NewBesideNamesake, L({"a.pdf|0|r1|0|T", "a.pdf|0|r9|0|-"})},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "local " << int(k.local) << " remote " << int(k.remote));
        // A new user per case means a new database and mirror, so no case sees the rows or copies
        // of another.
        const auto drive = QYLCManagerImpl::create(8, QStringLiteral("g%1").arg(n++));
        QYLCDatabase &db = *drive->getCloudDatabase();
        // The parent folder has to be known to the database. It is left out of the comparison
        // below because it is the same in each case.
        ASSERT_TRUE(db.addNewFileItem(folderRow(QStringLiteral("P"), QStringLiteral("/"), QStringLiteral("Docs"), QStringLiteral("fP"))));
        QYLCFileItem local;
        switch (k.local) {
        case None: break;
        case Synced:
        case Changed: local = fileRow(*drive, QStringLiteral("id-a"), QStringLiteral("P"), QStringLiteral("a.pdf"), QStringLiteral("r1"), 0, "local"); break;
        case Pending: local = fileRow(*drive, QStringLiteral("id-a"), QStringLiteral("P"), QStringLiteral("a.pdf"), QStringLiteral("r1"), 2, "local"); break;
        // The ID is a path, as a file made on the device has no Drive ID yet, and the revision is
        // null.
        case NewLocal: local = fileRow(*drive, QStringLiteral("/Docs/a.pdf"), QStringLiteral("P"), QStringLiteral("a.pdf"), QString(), 2, "local"); break;
        // folderRow() supplies a row without a copy; clearing isDirectory turns it into a file
        // that was deleted locally and waits with status 1.
        case PendingDelete: local = folderRow(QStringLiteral("id-a"), QStringLiteral("P"), QStringLiteral("a.pdf"), QStringLiteral("r1"), 1); local.isDirectory = false; break;
        case Folder: local = folderRow(QStringLiteral("id-a"), QStringLiteral("P"), QStringLiteral("a.pdf"), QStringLiteral("r1")); break;
        }
        if (k.local != None) {
            local.colorTag = kTag;
            ASSERT_TRUE(db.addNewFileItem(local));
            // The edit comes after the row is stored, so the row still describes the old content,
            // and only the file shows that something changed.
            if (k.local == Changed) edit(local);
        }
        // The remote entry is a folder just when the local one is, so the table doesn't mix the
        // two kinds.
        const bool folder = k.local == Folder;
        QYLCFileItemPtr change;
        switch (k.remote) {
        case SameRevRenamed: change = remote(QStringLiteral("id-a"), QStringLiteral("P"), QStringLiteral("b.pdf"), QStringLiteral("r1"), folder); break;
        case SameRevCase: change = remote(QStringLiteral("id-a"), QStringLiteral("P"), QStringLiteral("A.pdf"), QStringLiteral("r1"), folder); break;
        case NewRev: change = remote(QStringLiteral("id-a"), QStringLiteral("P"), QStringLiteral("a.pdf"), QStringLiteral("r2"), folder); break;
        case Deleted: change = deletion(QStringLiteral("id-a")); break;
        case NewBesideNamesake: change = remote(QStringLiteral("id-n"), QStringLiteral("P"), QStringLiteral("a.pdf"), QStringLiteral("r9"), folder); break;
        }
        front(drive)->saveSyncData({change});
        EXPECT_EQ(rows(db, {QStringLiteral("P")}), sorted(k.expected));
        // No copy is left that no row refers to.
        EXPECT_EQ(copiesInMirror(*drive), rowsWithCopies(db));
        // The same rows again change nothing.
        front(drive)->saveSyncData({change});
        EXPECT_EQ(rows(db, {QStringLiteral("P")}), sorted(k.expected));
    }
}

// Two folders hold a file of the same name, and both are edited locally and changed remotely in
// one merge. Each edit has to end up in its own folder with its own content.
TEST_F(MergeTest, AConflictKeepsTheLocalContentUnderItsConflictName)
{
    const auto dropbox = QYLCManagerImpl::create(7, QStringLiteral("d1"));
    QYLCDatabase &db = *dropbox->getCloudDatabase();
    ASSERT_TRUE(db.addNewFileItem(folderRow(QStringLiteral("/A"), QStringLiteral("/"), QStringLiteral("A"), QStringLiteral("fa"))));
    ASSERT_TRUE(db.addNewFileItem(folderRow(QStringLiteral("/B"), QStringLiteral("/"), QStringLiteral("B"), QStringLiteral("fb"))));
    const QYLCFileItem inA = fileRow(*dropbox, QStringLiteral("/A/x.pdf"), QStringLiteral("/A"), QStringLiteral("x.pdf"), QStringLiteral("r1"), 0, "a");
    const QYLCFileItem inB = fileRow(*dropbox, QStringLiteral("/B/x.pdf"), QStringLiteral("/B"), QStringLiteral("x.pdf"), QStringLiteral("r1"), 0, "b");
    ASSERT_TRUE(db.addNewFileItem(inA));
    ASSERT_TRUE(db.addNewFileItem(inB));
    // Writes 9 bytes over 1, so the copy differs in size from its row and counts as edited.
    ASSERT_TRUE(TestSupport::writeFile(inA.cacheDataPath, "edit in A"));
    ASSERT_TRUE(TestSupport::writeFile(inB.cacheDataPath, "edit in B, other"));

    front(dropbox)->saveSyncData({remote(QStringLiteral("/A/x.pdf"), QStringLiteral("/A"), QStringLiteral("x.pdf"), QStringLiteral("r2")),
                                  remote(QStringLiteral("/B/x.pdf"), QStringLiteral("/B"), QStringLiteral("x.pdf"), QStringLiteral("r2"))});

    const QString name = QStringLiteral("x (Office tablet's conflicted copy %1).pdf").arg(today());
    // Both conflict rows have the very same name, without a number added, because names have to be
    // unique only within one folder.
    const QYLCFileItemPtr copyA = db.getFileItemByParentIDAndFileName(QStringLiteral("/A"), name);
    const QYLCFileItemPtr copyB = db.getFileItemByParentIDAndFileName(QStringLiteral("/B"), name);
    ASSERT_NE(copyA, nullptr);
    ASSERT_NE(copyB, nullptr);
    EXPECT_EQ(copyA->fileID, QStringLiteral("/A/") + name);
    EXPECT_EQ(copyB->fileID, QStringLiteral("/B/") + name);
    EXPECT_EQ(TestSupport::readFile(copyA->cacheDataPath), QByteArray("edit in A"));
    EXPECT_EQ(TestSupport::readFile(copyB->cacheDataPath), QByteArray("edit in B, other"));
    EXPECT_EQ(copyA->syncStatus, 2);
    // Without a revision the conflict copy counts as a file that the cloud doesn't have yet, and
    // status 2 sends it up as a new one.
    EXPECT_TRUE(copyA->revision.isEmpty());
    EXPECT_EQ(db.getFileItemByID(QStringLiteral("/A/x.pdf"))->revision, QStringLiteral("r2"));
    // The original row now stands for r2, and the old copy went to the conflict row. Were it still
    // attached here, the local edit would pass for the remote content.
    EXPECT_FALSE(db.getFileItemByID(QStringLiteral("/A/x.pdf"))->hasCacheData());
}

// Asks for conflict names directly, without a merge: the suffix goes before the extension, or to
// the end when there is none.
TEST_F(MergeTest, ConflictNamesAreUniqueInTheirFolderAndAddNoDotWithoutAnExtension)
{
    const auto dropbox = QYLCManagerImpl::create(7, QStringLiteral("d2"));
    QYLCDatabase &db = *dropbox->getCloudDatabase();
    const QString taken = QStringLiteral("Report (Office tablet's conflicted copy %1).pdf").arg(today());
    QYLCFileItem report = folderRow(QStringLiteral("/Report.pdf"), QStringLiteral("/"), QStringLiteral("Report.pdf"), QStringLiteral("r"));
    report.isDirectory = false;
    QYLCFileItem notes = report;
    notes.fileID = notes.name = QStringLiteral("Notes");
    EXPECT_EQ(front(dropbox)->getConflictName(report), taken);
    EXPECT_EQ(front(dropbox)->getConflictName(notes), QStringLiteral("Notes (Office tablet's conflicted copy %1)").arg(today()));
    QYLCFileItem existing = report;
    existing.fileID = QStringLiteral("/") + taken;
    // The name is stored in capitals, so it clashes only if the comparison ignores case, as
    // Dropbox does with its paths.
    existing.name = taken.toUpper();
    ASSERT_TRUE(db.addNewFileItem(existing));
    // The free name is found by adding a number after the closing bracket and before the
    // extension.
    EXPECT_EQ(front(dropbox)->getConflictName(report),
              QStringLiteral("Report (Office tablet's conflicted copy %1) 1.pdf").arg(today()));

    // Without the setting: the machine's name.
    UserDefaults::standard().setString(QStringLiteral("QYLDeviceName"), QString());
    // The setting is cleared above, so a name has to come from elsewhere; an empty one would leave
    // a gap in conflict names.
    EXPECT_FALSE(QYLCSyncImpl::deviceName().isEmpty());
}

TEST_F(MergeTest, ARemoteFolderDeletionKeepsLocalWorkAndTheFoldersAboveIt)
{
    // The changed file's path as the rows hold it: as its folders spell it, and in another case
    // (Dropbox answers the case of a path's last component only).
    const QStringList changedIDs = {QStringLiteral("/a/b/c.pdf"), QStringLiteral("/A/B/c.pdf")};
    int n = 0;
    for (const QString &changedID : changedIDs) {
        SCOPED_TRACE(changedID.toStdString());
        const auto dropbox = QYLCManagerImpl::create(7, QStringLiteral("fd%1").arg(n++));
        QYLCDatabase &db = *dropbox->getCloudDatabase();
        ASSERT_TRUE(db.addNewFileItem(folderRow(QStringLiteral("/a"), QStringLiteral("/"), QStringLiteral("a"), QStringLiteral("f1"))));
        ASSERT_TRUE(db.addNewFileItem(folderRow(QStringLiteral("/a/b"), QStringLiteral("/a"), QStringLiteral("b"), QStringLiteral("f2"))));
        ASSERT_TRUE(db.addNewFileItem(folderRow(QStringLiteral("/a/f"), QStringLiteral("/a"), QStringLiteral("f"), QStringLiteral("f3"))));
        // "/ab" begins with the same characters as "/a" but isn't inside it. Matching by prefix
        // without the slash would delete it too.
        ASSERT_TRUE(db.addNewFileItem(folderRow(QStringLiteral("/ab"), QStringLiteral("/"), QStringLiteral("ab"), QStringLiteral("f4"))));
        // The parent ID stays "/a/b" in both runs, even where the file's own ID is spelled
        // "/A/B/c.pdf", so an exact comparison of ID prefixes would miss this file.
        const QYLCFileItem changed = fileRow(*dropbox, changedID, QStringLiteral("/a/b"), QStringLiteral("c.pdf"), QStringLiteral("r1"), 0, "c");
        const QYLCFileItem plain = fileRow(*dropbox, QStringLiteral("/a/b/d.pdf"), QStringLiteral("/a/b"), QStringLiteral("d.pdf"), QStringLiteral("r1"), 0, "d");
        const QYLCFileItem direct = fileRow(*dropbox, QStringLiteral("/a/e.pdf"), QStringLiteral("/a"), QStringLiteral("e.pdf"), QStringLiteral("r1"), 0, "e");
        const QYLCFileItem deep = fileRow(*dropbox, QStringLiteral("/a/f/g.pdf"), QStringLiteral("/a/f"), QStringLiteral("g.pdf"), QStringLiteral("r1"), 0, "g");
        const QYLCFileItem sibling = fileRow(*dropbox, QStringLiteral("/ab/x.pdf"), QStringLiteral("/ab"), QStringLiteral("x.pdf"), QStringLiteral("r1"), 0, "x");
        for (const QYLCFileItem &item : {changed, plain, direct, deep, sibling}) ASSERT_TRUE(db.addNewFileItem(item));
        edit(changed);

        front(dropbox)->saveSyncData({deletion(QStringLiteral("/a"))});

        // The kept folders get status 2, since the cloud no longer has them and they must be made
        // again before c.pdf can go up. The folder f had no unsent work below it and is gone.
        EXPECT_EQ(rows(db), sorted(QStringList{QStringLiteral("a|2|f1|0|-"), QStringLiteral("ab|0|f4|0|-"), QStringLiteral("b|2|f2|0|-"),
                                         QStringLiteral("c.pdf|2|r1|1|-"), QStringLiteral("x.pdf|0|r1|1|-")}));
        EXPECT_EQ(db.getFileItemByID(QStringLiteral("/a/b"))->downloadPath, QStringLiteral("/a/b"));
        // The copies of removed rows have to leave the disk as well, or they would take up space
        // with no row pointing to them.
        for (const QYLCFileItem &gone : {plain, direct, deep}) EXPECT_FALSE(QFileInfo::exists(gone.cacheDataPath));
        EXPECT_EQ(TestSupport::readFile(changed.cacheDataPath), QByteArray("edited locally, longer"));
        EXPECT_TRUE(QFileInfo::exists(sibling.cacheDataPath));
    }
}

// Equal content is no conflict. The local row takes over the remote ID and revision and keeps its
// copy, so nothing is duplicated or downloaded again.
TEST_F(MergeTest, ALocalCopyWithTheRemoteContentIsAdoptedNotCopied)
{
    struct Case {
        int cloud;
        bool same;
    };
    int n = 0;
    for (const Case c : {Case{7, true}, Case{7, false}, Case{8, true}}) {
        SCOPED_TRACE(testing::Message() << "cloud " << c.cloud << " same " << c.same);
        const auto manager = QYLCManagerImpl::create(c.cloud, QStringLiteral("h%1").arg(n++));
        QYLCDatabase &db = *manager->getCloudDatabase();
        // An upload reached the server, but its row was never written.
        const QYLCFileItem pending = fileRow(*manager, QStringLiteral("/up.pdf"), QStringLiteral("/"), QStringLiteral("up.pdf"), QString(), 2, "uploaded content");
        ASSERT_TRUE(db.addNewFileItem(pending));
        const QByteArray serverContent = c.same ? QByteArray("uploaded content") : QByteArray("someone else's");
        // For type 7 the remote ID equals the local path. For type 8 it is an unrelated text, so
        // the row can be matched only by its parent and name.
        const QYLCFileItemPtr change = remote(c.cloud == 7 ? QStringLiteral("/up.pdf") : QStringLiteral("0Bup"), QStringLiteral("/"),
                                              QStringLiteral("up.pdf"), QStringLiteral("r7"));
        change->size = serverContent.size();
        // The hash has to be of the kind each service sends: Dropbox's own content hash for type
        // 7, and MD5 in hex for Drive.
        change->contentHash = c.cloud == 7 ? QYLDropboxContentHash(serverContent)
                                           : QString::fromLatin1(QCryptographicHash::hash(serverContent, QCryptographicHash::Md5).toHex());
        front(manager)->saveSyncData({change});
        if (c.same) {
            ASSERT_EQ(db.getAllFiles().size(), 1);
            const QYLCFileItemPtr adopted = db.getFileItemByID(change->fileID);
            ASSERT_NE(adopted, nullptr);
            EXPECT_EQ(adopted->syncStatus, 0);
            EXPECT_EQ(adopted->revision, QStringLiteral("r7"));
            // The same path as before shows that the copy was kept in place.
            EXPECT_EQ(adopted->cacheDataPath, pending.cacheDataPath);
            // The recorded size and time must fit the copy after the adoption; otherwise the next
            // sync would take the file for edited and upload it again.
            EXPECT_FALSE(adopted->hasChanged());
        } else {
            // With other content of the same name the usual conflict applies: the local file gets
            // the conflict name, and the remote row comes in without a copy.
            EXPECT_EQ(rows(db), sorted(QStringList{QStringLiteral("up (Office tablet's conflicted copy %1).pdf|2||1|-").arg(today()),
                                             QStringLiteral("up.pdf|0|r7|0|-")}));
        }
    }
}

// A folder made on the device has a path as its ID until the Drive gives it one. When a remote
// folder of that name arrives, the two become one row, and no second folder is made.
TEST_F(MergeTest, ADriveFolderOfALocalFoldersNameIsThatFolder)
{
    const auto drive = QYLCManagerImpl::create(8, QStringLiteral("gf"));
    QYLCDatabase &db = *drive->getCloudDatabase();
    ASSERT_TRUE(db.addNewFileItem(folderRow(QStringLiteral("/Plans"), QStringLiteral("/"), QStringLiteral("Plans"), QString(), 2)));
    const QYLCFileItem child = fileRow(*drive, QStringLiteral("/Plans/p.pdf"), QStringLiteral("/Plans"), QStringLiteral("p.pdf"), QString(), 2, "p");
    ASSERT_TRUE(db.addNewFileItem(child));

    front(drive)->saveSyncData({remote(QStringLiteral("0BPlans"), QStringLiteral("/"), QStringLiteral("Plans"), QStringLiteral("e1"), true)});

    // Two rows, the folder and its file: the remote folder was merged into the local row and not
    // put beside it.
    ASSERT_EQ(db.getAllFiles().size(), 2);
    const QYLCFileItemPtr folder = db.getFileItemByID(QStringLiteral("0BPlans"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->syncStatus, 0);
    EXPECT_EQ(folder->revision, QStringLiteral("e1"));
    // The child has to follow the folder's new ID, or it would hang below "/Plans", an ID that no
    // row has any more.
    EXPECT_EQ(db.getFileItemByID(QStringLiteral("/Plans/p.pdf"))->parentID, QStringLiteral("0BPlans"));
    // Only the folder is settled. The file inside still waits for its own upload.
    EXPECT_EQ(db.getFileItemByID(QStringLiteral("/Plans/p.pdf"))->syncStatus, 2);
}

// Merges the same changes once in a single run and once with a stop in between, then compares the
// two databases. The cursor may move only after the last chunk, because it tells the service which
// changes needn't be sent again.
TEST_F(MergeTest, AMergeCutShortThenRunAgainGivesTheRowsOfOneWholeMerge)
{
    // 1100 remote rows in eleven folders: five chunks. Every 20th meets a locally changed file
    // (a conflict).
    const auto build = [this](const QString &user) {
        auto manager = QYLCManagerImpl::create(7, user);
        // Makes 55 edited files, one for each 20th number. The folder is the number divided by
        // 100, so 1080 becomes "/d10/f1080.pdf".
        for (int i = 0; i < 1100; i += 20) {
            const QYLCFileItem local = fileRow(*manager, QStringLiteral("/d%1/f%2.pdf").arg(i / 100).arg(i),
                                               QStringLiteral("/d%1").arg(i / 100), QStringLiteral("f%1.pdf").arg(i),
                                               QStringLiteral("r1"), 0, "local");
            EXPECT_TRUE(manager->getCloudDatabase()->addNewFileItem(local));
            edit(local);
        }
        return manager;
    };
    std::vector<QYLCFileItemPtr> changes;
    for (int i = 0; i < 1100; ++i)
        changes.push_back(remote(QStringLiteral("/d%1/f%2.pdf").arg(i / 100).arg(i), QStringLiteral("/d%1").arg(i / 100),
                                 QStringLiteral("f%1.pdf").arg(i), QStringLiteral("r2")));

    const auto whole = build(QStringLiteral("whole"));
    front(whole)->saveSyncData(changes, QStringLiteral("cursor-2"));
    const QStringList expected = rows(*whole->getCloudDatabase());
    // Each of the 1100 remote rows is there once, and each of the 55 edits adds one conflict row.
    ASSERT_EQ(expected.size(), 1100 + 55);
    EXPECT_EQ(whole->getCloudDatabase()->getCursor(), QStringLiteral("cursor-2"));

    const auto cut = build(QStringLiteral("cut"));
    QYLCDatabase &db = *cut->getCloudDatabase();
    db.setCursor(QStringLiteral("cursor-1"));
    QList<int> chunks;
    // Called with the number of the chunk; answering false stops the merge there. Chunks 0 and 1
    // pass, and chunk 2 is refused.
    QYLCSyncImpl::setMergeChunkHookForTesting([&](int chunk) {
        chunks << chunk;
        return chunk < 2;
    });
    front(cut)->saveSyncData(changes, QStringLiteral("cursor-2"));
    // The hook isn't asked about chunk 3, so the merge ends at the first refusal. With 256 rows to
    // a chunk, 512 remote rows are in by then. Of the 55 local files, 26 have numbers below 512
    // and are conflict rows now; the other 29 are untouched, which again makes 512 + 55.
    EXPECT_EQ(chunks, (QList<int>{0, 1, 2}));
    // Two chunks are in; the third was rolled back, and the cursor is the old one.
    EXPECT_EQ(db.getAllFiles().size(), 512 + 55);
    // With the new cursor stored, the service would not send the remaining 588 rows again, and
    // they would be lost.
    EXPECT_EQ(db.getCursor(), QStringLiteral("cursor-1"));

    QYLCSyncImpl::setMergeChunkHookForTesting({});
    // The whole list is passed again, as the old cursor would bring it, including the 512 rows
    // that are already merged.
    front(cut)->saveSyncData(changes, QStringLiteral("cursor-2"));
    // The same rows as in the uncut run: the first 26 conflicts weren't copied a second time, and
    // the other 29 were still found.
    EXPECT_EQ(rows(db), expected);
    EXPECT_EQ(db.getCursor(), QStringLiteral("cursor-2"));
    for (const QYLCFileItemPtr &row : db.getAllFiles()) {
        if (row->syncStatus == 2) {
            // Rows with status 2 are the conflict copies. Their files must still hold the edited
            // text, so neither the rollback nor the second run may have lost or replaced one.
            EXPECT_EQ(TestSupport::readFile(row->cacheDataPath), QByteArray("edited locally, longer"));
        }
    }
}
