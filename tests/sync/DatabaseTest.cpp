// The sync database on real SQLite files: its schema, opening old and broken files, the
// whole-value lookups and their indexes, the lists, the changes and the batch.
#include "TestSupport.h"
#include "model/QYLDatabase.h"
#include "platform/AppPaths.h"
#include "store/QYLCManager.h"
#include "sync/QYLCDatabaseImpl.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Writes through QYLCDatabaseImpl to files on disk and checks the result either through its own
// lookups or past it, with query(), which opens the same file on a second connection and shows the
// values as stored. Rows come from record(), which leaves the row number at 0, so an update can't
// reach a row until it has been read back. SyncDatabaseTest only sets a path under a fresh home,
// which lets a test plant an old or broken file before opening; LookupTest adds an open database
// with five rows.
QYLCFileItem record(const QString &fileID, const QString &parentID, const QString &name, bool folder = false,
                    qint64 status = 0)
{
    QYLCFileItem item;
    item.fileID = fileID;
    item.parentID = parentID;
    item.name = name;
    item.isDirectory = folder;
    item.syncStatus = status;
    return item;
}

// Reads a file's own tables with a connection of its own, as anything outside would.
QStringList query(const QString &path, const QString &sql, const QVariantList &arguments = {})
{
    QStringList out;
    std::unique_ptr<QYLDatabase> db = QYLDatabase::open(path, false);
    // Failures come back as marker text, because an empty list could pass for a query that found
    // no rows.
    if (!db) return {QStringLiteral("<no database>")};
    const bool ok = db->executeQuery(sql, arguments, [&](const QYLDatabaseRow &row) {
        QStringList cells;
        // NULL is spelled out so that an absent value can be told from an empty text.
        for (int i = 0; i < row.columnCount(); ++i) cells << (row.isNull(i) ? QStringLiteral("NULL") : row.text(i));
        out << cells.join(QLatin1Char('|'));
        return true;
    });
    if (!ok) return {QStringLiteral("<failed>")};
    return out;
}

class SyncDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        path = AppPaths::caches() + QStringLiteral("/Dropbox/u1/CloudDB.sqlite");
    }
    // Each call makes a new database object on the same path, so a test reopens a file by calling
    // this again.
    std::unique_ptr<QYLCDatabaseImpl> open(int cloudType = 7)
    {
        return std::make_unique<QYLCDatabaseImpl>(path, cloudType);
    }
    QString path;
};

// A Dropbox manager to sort by paths and a Drive one that asks the database.
class PathManager : public QYLCManager {
public:
    // Shares ownership, so the database lives at least as long as the manager that asks it.
    PathManager(int type, std::shared_ptr<QYLCDatabase> db) : QYLCManager(type), m_db(std::move(db)) {}
    std::shared_ptr<QYLCDatabase> getCloudDatabase() const override { return m_db; }

private:
    std::shared_ptr<QYLCDatabase> m_db;
};

} // namespace

TEST_F(SyncDatabaseTest, ANewFileInAMissingFolderHasTheSchemaThenTheNocaseIndexesInWalMode)
{
    // The folder has to be missing at first, or the test wouldn't show that opening the database
    // makes it.
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
    auto db = open();
    ASSERT_TRUE(db->isOpen());
    EXPECT_TRUE(QFileInfo(path).isFile());
    QStringList expected = QYLCDatabaseImpl::creationStatements();
    // Goes by position, so a change in the order of creationStatements() has to be followed here.
    expected.removeAt(2);   // the version row is data, not schema
    // SQLite keeps the text of a CREATE statement without its IF NOT EXISTS, so the phrase is
    // taken out before comparing.
    for (QString statement : QYLCDatabaseImpl::nocaseIndexStatements())
        expected << statement.replace(QStringLiteral("IF NOT EXISTS "), QString());
    // Automatic indexes have no SQL text and SQLite's own tables have names starting with
    // "sqlite_"; both stay out. The "!" makes that underscore literal, and the rowid order is the
    // order of creation.
    EXPECT_EQ(query(path, QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY rowid")),
              expected);
    EXPECT_EQ(query(path, QStringLiteral("SELECT key, value FROM db_info")), QStringList{QStringLiteral("version|1.4")});
    // WAL mode is recorded in the file itself, which is why a second connection can see it.
    EXPECT_EQ(query(path, QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});
    EXPECT_EQ(db->dbInfoValueWithKey(QStringLiteral("version")), QStringLiteral("1.4"));
    // The columns in the table's order.
    EXPECT_EQ(query(path, QStringLiteral("SELECT group_concat(name, ',') FROM pragma_table_info('cloudfiledb')")),
              QStringList{QStringLiteral("ID,IsDirectory,IsDeleted,Size,Name,DownloadPath,CacheDataPath,ParentID,FileID,"
                                         "SyncDate,Revision,ModifiedDate,SyncStatus,ColorTag,Metadata,LocalRev")});
}

TEST_F(SyncDatabaseTest, AnOldOrUnreadableFileIsSetAsideAndANewOneMade)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
    };
    const Case cases[] = {
        {"version 1.3 with a pending row",
         [](const QString &p) {
             // The connection closes when the lambda returns, so the file is complete before its
             // bytes are read for the comparison.
             auto db = QYLDatabase::open(p, true);
             db->executeStatements(QStringLiteral("CREATE TABLE db_info (key TEXT PRIMARY KEY UNIQUE, value TEXT);"
                                                  "INSERT INTO db_info VALUES ('version', '1.3');"
                                                  "CREATE TABLE cloudfiledb (ID INTEGER PRIMARY KEY, FileID TEXT);"
                                                  "INSERT INTO cloudfiledb (FileID) VALUES ('/pending.pdf')"));
         }},
        {"no version", [](const QString &p) { QYLDatabase::open(p, true)->executeStatements(QStringLiteral("CREATE TABLE t (a)")); }},
        {"garbage", [](const QString &p) { TestSupport::writeFile(p, QByteArray(4096, 'x')); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case needs a home of its own; otherwise the
        // file set aside by the case before would still be there.
        TestSupport::freshHome();
        path = AppPaths::caches() + QStringLiteral("/Dropbox/u1/CloudDB.sqlite");
        QDir().mkpath(QFileInfo(path).absolutePath());
        c.make(path);
        const QByteArray before = TestSupport::readFile(path);
        {
            auto db = open();
            // The new file has to work and not merely exist: it has the current version, no rows
            // from the old one, and takes a new row.
            EXPECT_EQ(db->dbInfoValueWithKey(QStringLiteral("version")), QStringLiteral("1.4"));
            EXPECT_TRUE(db->getAllFiles().isEmpty());
            EXPECT_TRUE(db->addNewFileItem(record(QStringLiteral("/a.pdf"), QStringLiteral("/"), QStringLiteral("a.pdf"))));
            EXPECT_EQ(db->getAllFiles().size(), 1);
        }
        const QString aside = path + QStringLiteral(".unreadable");
        // Compared byte for byte: the old file is kept as it was, not converted or partly
        // rewritten first.
        EXPECT_EQ(TestSupport::readFile(aside), before);
    }
    // The set-aside 1.3 file still has its pending row for whoever mends it by hand.
}

TEST_F(SyncDatabaseTest, AnExistingFileAtTheVersionKeepsItsRowsAndGetsTheNocaseIndexes)
{
    {
        // The inner block closes this database, so the row found later must come from the file.
        auto db = open();
        ASSERT_TRUE(db->addNewFileItem(record(QStringLiteral("/a.pdf"), QStringLiteral("/"), QStringLiteral("a.pdf"))));
    }
    // A "1.4" file made without the NOCASE indexes.
    QYLDatabase::open(path, false)->executeStatements(QStringLiteral("DROP INDEX FileID_nocase_index; DROP INDEX ParentID_nocase_index"));
    // Missing indexes are simply put back on opening; they are no reason to set the file aside and
    // lose its rows.
    auto db = open();
    EXPECT_EQ(db->getAllFiles().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".unreadable")));
    EXPECT_EQ(query(path, QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE '%nocase%' ORDER BY name")),
              (QStringList{QStringLiteral("FileID_nocase_index"), QStringLiteral("ParentID_nocase_index")}));
}

TEST_F(SyncDatabaseTest, TheCursorStoresNoneAsEmptyText)
{
    auto db = open();
    // A null string means that no cursor was ever stored. Storing a null one leaves an empty text,
    // so isNull() tells the two apart afterwards.
    EXPECT_TRUE(db->getCursor().isNull());
    db->setCursor(QStringLiteral("AAF3"));
    EXPECT_EQ(db->getCursor(), QStringLiteral("AAF3"));
    db->setCursor(QString());
    EXPECT_FALSE(db->getCursor().isNull());
    // Qt compares a null and an empty QString as equal, so this line alone would pass in both
    // cases; the isNull() check before it makes the difference.
    EXPECT_EQ(db->getCursor(), QString());
    // quote() gives '' for an empty text and NULL for a missing value, which shows what is really
    // in the column.
    EXPECT_EQ(query(path, QStringLiteral("SELECT quote(value) FROM db_info WHERE key = 'cursor'")), QStringList{QStringLiteral("''")});
}

// The rows are chosen as near misses for LIKE patterns: "-" and "X" stand where a "_" would match,
// and one name has a real "%". "/scan-1.pdf" also carries status 2, so that damage to a pending
// row would show.
class LookupTest : public SyncDatabaseTest {
protected:
    void SetUp() override
    {
        SyncDatabaseTest::SetUp();
        db = open();
        for (const QYLCFileItem &item : {record(QStringLiteral("/Folder"), QStringLiteral("/"), QStringLiteral("Folder"), true),
                                         record(QStringLiteral("/Folder/a.pdf"), QStringLiteral("/Folder"), QStringLiteral("a.pdf")),
                                         record(QStringLiteral("/scan-1.pdf"), QStringLiteral("/"), QStringLiteral("scan-1.pdf"), false, 2),
                                         record(QStringLiteral("/scanX1.pdf"), QStringLiteral("/"), QStringLiteral("scanX1.pdf")),
                                         record(QStringLiteral("/100%.pdf"), QStringLiteral("/"), QStringLiteral("100%.pdf"))}) {
            ASSERT_TRUE(db->addNewFileItem(item));
        }
        db->setColorTag(0xFF0000, QStringLiteral("/Folder/a.pdf"));
    }
    std::unique_ptr<QYLCDatabaseImpl> db;
};

TEST_F(LookupTest, WholeValuesMatchAsciiLettersInEitherCaseAndEverythingElseAsItself)
{
    struct Case {
        const char *id;
        const char *found;   // nullptr: none
    };
    // Read as patterns, "/scan_1.pdf" and "/scan%1.pdf" would both find "/scan-1.pdf", but they
    // must find nothing. "/1005.pdf" tries the reverse, a stored "%" taken as a wildcard, and
    // "/Folder/a.pd" a match on the beginning only.
    const Case cases[] = {
        {"/folder/A.PDF", "/Folder/a.pdf"},
        {"/FOLDER", "/Folder"},
        {"/scan_1.pdf", nullptr},
        {"/scan%1.pdf", nullptr},
        {"/scan-1.pdf", "/scan-1.pdf"},
        {"/100%.PDF", "/100%.pdf"},
        {"/1005.pdf", nullptr},
        {"/Folder/a.pd", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const QYLCFileItemPtr row = db->getFileItemByID(QString::fromUtf8(c.id));
        if (!c.found) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        // The row comes back with the stored spelling, whatever case was asked for.
        EXPECT_EQ(row->fileID, QString::fromUtf8(c.found));
        // A row number above 0 is what later lets updateFileItemData() find the row.
        EXPECT_GT(row->id_, 0);
    }
    // The colour tag asks for the exact value.
    EXPECT_EQ(db->colorTagForFileWithID(QStringLiteral("/folder/A.PDF")), -1);
    EXPECT_EQ(db->colorTagForFileWithID(QStringLiteral("/Folder/a.pdf")), 0xFF0000);
    // Both the parent and the name are matched without regard to ASCII case.
    const QYLCFileItemPtr byName = db->getFileItemByParentIDAndFileName(QStringLiteral("/FOLDER"), QStringLiteral("A.pdf"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->fileID, QStringLiteral("/Folder/a.pdf"));
    EXPECT_EQ(db->getFileItemByParentIDAndFileName(QStringLiteral("/"), QStringLiteral("scan_1.pdf")), nullptr);
    EXPECT_EQ(db->getFilesByParentID(QStringLiteral("/folder"), true).size(), 1);
}

TEST_F(LookupTest, DeletingScanUnderscoreOneLeavesTheOtherScansAndTheirPendingUpload)
{
    // No row has this ID, yet both calls answer true: the result says that the statement ran, not
    // that it changed a row.
    EXPECT_TRUE(db->deleteFileWithID(QStringLiteral("/scan_1.pdf")));
    EXPECT_TRUE(db->markDeleteFile(QStringLiteral("/scan_1.pdf")));
    const QYLCFileItemPtr dash = db->getFileItemByID(QStringLiteral("/scan-1.pdf"));
    ASSERT_NE(dash, nullptr);
    // With "_" as a wildcard this row would have been deleted, or its 2 overwritten with the 1
    // that marks a deletion, and its upload lost.
    EXPECT_EQ(dash->syncStatus, 2);
    EXPECT_NE(db->getFileItemByID(QStringLiteral("/scanX1.pdf")), nullptr);
    EXPECT_TRUE(db->deleteFile(*dash));
    EXPECT_EQ(db->getFileItemByID(QStringLiteral("/scan-1.pdf")), nullptr);
    // The five rows of SetUp less the one deleted by its exact ID.
    EXPECT_EQ(db->getAllFiles().size(), 4);
}

TEST_F(LookupTest, EveryWholeValueLookupGoesByANocaseIndex)
{
    // The statements are written out here and not taken from the class, so when one of its queries
    // changes, this list has to change with it.
    const QStringList statements = {
        QStringLiteral("SELECT * FROM cloudfiledb WHERE FileID = ? COLLATE NOCASE LIMIT 1"),
        QStringLiteral("SELECT * FROM cloudfiledb WHERE ParentID = ? COLLATE NOCASE AND Name = ? COLLATE NOCASE LIMIT 1"),
        QStringLiteral("SELECT * FROM cloudfiledb WHERE ParentID = ? COLLATE NOCASE"),
        QStringLiteral("SELECT * FROM cloudfiledb WHERE ParentID = ? COLLATE NOCASE AND SyncStatus <> 1"),
        QStringLiteral("DELETE FROM cloudfiledb WHERE FileID = ? COLLATE NOCASE"),
        QStringLiteral("DELETE FROM cloudfiledb WHERE FileID = ? COLLATE NOCASE OR ParentID = ? COLLATE NOCASE"),
        QStringLiteral("UPDATE cloudfiledb SET SyncStatus = 1 WHERE FileID = ? COLLATE NOCASE"),
        QStringLiteral("UPDATE cloudfiledb SET ParentID = ? WHERE ParentID = ? COLLATE NOCASE"),
    };
    for (const QString &sql : statements) {
        SCOPED_TRACE(sql.toStdString());
        // One argument for each question mark. The value is of no account, since EXPLAIN QUERY
        // PLAN only describes the query without running it.
        const QVariantList arguments(sql.count(QLatin1Char('?')), QStringLiteral("/x"));
        const QString plan = query(path, QStringLiteral("EXPLAIN QUERY PLAN ") + sql, arguments).join(QLatin1Char('\n'));
        // The plan names the index in use, while "SCAN" would mean reading the table from end to
        // end.
        EXPECT_TRUE(plan.contains(QLatin1String("_nocase_index"))) << plan.toStdString();
        EXPECT_FALSE(plan.contains(QLatin1String("SCAN cloudfiledb"))) << plan.toStdString();
        // A parent and a name are one search, however many rows share the parent ("/").
        if (sql.contains(QLatin1String("Name = ?"))) {
            // Both columns in the brackets mean that the index narrows by both. With ParentID
            // alone, SQLite would go through each child of "/" to compare names.
            EXPECT_TRUE(plan.contains(QLatin1String("(ParentID=? AND Name=?)"))) << plan.toStdString();
        }
    }
}

TEST_F(LookupTest, NamesContainingATextTakeItsWildcardsLiterally)
{
    const auto names = [&](const QString &text) {
        QStringList out;
        for (const QYLCFileItemPtr &row : db->getFilesByName(text)) out << row->name;
        out.sort();
        return out;
    };
    // Finds a part of a name in either case, unlike the lookups by ID, which want the whole value.
    EXPECT_EQ(names(QStringLiteral("SCAN")), (QStringList{QStringLiteral("scan-1.pdf"), QStringLiteral("scanX1.pdf")}));
    // As a wildcard, "_" would find both "scan-1.pdf" and "scanX1.pdf".
    EXPECT_EQ(names(QStringLiteral("n_1")), QStringList());
    EXPECT_EQ(names(QStringLiteral("0%.")), QStringList{QStringLiteral("100%.pdf")});
    // Unescaped, a lone "%" would match all five names.
    EXPECT_EQ(names(QStringLiteral("%")), QStringList{QStringLiteral("100%.pdf")});
}

TEST_F(SyncDatabaseTest, ThePartsCases)
{
    // Held by a shared pointer because the two managers below use the same database as the test
    // itself.
    const std::shared_ptr<QYLCDatabase> shared = open(8);
    QYLCDatabase &d = *shared;
    // "/A/B" and "/A/f.pdf" go in before their parent "/A", so a correct order can't come from the
    // order of insertion. The last three rows have broken ancestry: "orphan" names a parent
    // without a row, and "c1" and "c2" are each other's parent.
    for (const QYLCFileItem &item : {record(QStringLiteral("/A/B"), QStringLiteral("/A"), QStringLiteral("B"), true, 2),
                                     record(QStringLiteral("/A/f.pdf"), QStringLiteral("/A"), QStringLiteral("f.pdf"), false, 2),
                                     record(QStringLiteral("/A"), QStringLiteral("/"), QStringLiteral("A"), true, 2),
                                     record(QStringLiteral("/A/x.pdf"), QStringLiteral("/A"), QStringLiteral("x.pdf")),
                                     record(QStringLiteral("/A/B/y.pdf"), QStringLiteral("/A/B"), QStringLiteral("y.pdf")),
                                     record(QStringLiteral("/A/b.pdf"), QStringLiteral("/A"), QStringLiteral("b.pdf"), false, 1),
                                     record(QStringLiteral("orphan"), QStringLiteral("gone"), QStringLiteral("o.pdf")),
                                     record(QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("one")),
                                     record(QStringLiteral("c2"), QStringLiteral("c1"), QStringLiteral("two"), true)})
        ASSERT_TRUE(d.addNewFileItem(item));

    // Status 2: parent folders first (by the length of their path), then the file.
    const PathManager dropbox(7, shared);
    QStringList order;
    for (const QYLCFileItemPtr &row : d.getListFilesByStatus(2, dropbox)) order << row->fileID;
    // The folder paths are 2 and 4 characters long, so "/A" comes before "/A/B"; the file follows
    // although it was added before "/A". A child thus never comes up before the folder it needs.
    EXPECT_EQ(order, (QStringList{QStringLiteral("/A"), QStringLiteral("/A/B"), QStringLiteral("/A/f.pdf")}));

    // Paths built from the names: "/" for a missing parent and for a cycle of parents.
    EXPECT_EQ(d.getCurrentFilePath(QStringLiteral("/A/B/y.pdf")), QStringLiteral("/A/B/y.pdf"));
    // The answer is "/" and not "/o.pdf": when the chain of parents breaks, the names collected so
    // far are dropped.
    EXPECT_EQ(d.getCurrentFilePath(QStringLiteral("orphan")), QStringLiteral("/"));
    // From c1 to c2 and back to c1: the walk has to notice the repeat, or it wouldn't end.
    EXPECT_EQ(d.getCurrentFilePath(QStringLiteral("c1")), QStringLiteral("/"));
    EXPECT_EQ(d.getCurrentFilePath(QStringLiteral("missing")), QStringLiteral("/"));
    const PathManager drive(8, shared);
    EXPECT_EQ(drive.getFilePathInCloud(QStringLiteral("/A/B")), QStringLiteral("/A/B"));

    // The root has no row, so a null here doesn't mean a missing file; a caller has to deal with
    // "/" itself.
    EXPECT_EQ(d.getFileByCloudPath(QStringLiteral("/")), nullptr);
    const QYLCFileItemPtr b = d.getFileByCloudPath(QStringLiteral("/A/b.pdf"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fileID, QStringLiteral("/A/b.pdf"));
    // "/Z" has no row, and the search must stop there and not settle for a "b.pdf" in another
    // folder.
    EXPECT_EQ(d.getFileByCloudPath(QStringLiteral("/Z/b.pdf")), nullptr);

    // Without the flag, rows pending deletion stay out.
    EXPECT_EQ(d.getFilesByParentID(QStringLiteral("/A"), false).size(), 3);
    // B, f.pdf and x.pdf, plus b.pdf, whose status 1 marks it for deletion: three without the
    // flag, four with it.
    EXPECT_EQ(d.getFilesByParentID(QStringLiteral("/A"), true).size(), 4);

    // The folder and its direct children go; deeper rows stay.
    const QYLCFileItemPtr a = d.getFileItemByID(QStringLiteral("/A"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(d.deleteFileWithChild(*a));
    EXPECT_EQ(d.getFileItemByID(QStringLiteral("/A")), nullptr);
    EXPECT_EQ(d.getFileItemByID(QStringLiteral("/A/x.pdf")), nullptr);
    EXPECT_EQ(d.getFileItemByID(QStringLiteral("/A/B")), nullptr);
    // Its parent is "/A/B", so it stays behind with no parent row. Whoever wants a whole tree gone
    // has to go through it folder by folder.
    EXPECT_NE(d.getFileItemByID(QStringLiteral("/A/B/y.pdf")), nullptr);

    // The old parent is matched in either case. Only ParentID changes, which is why the row is
    // still found under its old ID below.
    EXPECT_TRUE(d.updateChildParentID(QStringLiteral("/a/b"), QStringLiteral("/C")));
    EXPECT_EQ(d.getFileItemByID(QStringLiteral("/A/B/y.pdf"))->parentID, QStringLiteral("/C"));
}

TEST_F(SyncDatabaseTest, UpdatesGoByTheRowNumberAndCachePathsComeBackExpanded)
{
    auto db = open();
    QYLCFileItem item = record(QStringLiteral("/a.pdf"), QStringLiteral("/"), QStringLiteral("a.pdf"));
    // Lies under the home folder, so that the stored form can begin with "~" and doesn't depend on
    // where that folder is.
    item.cacheDataPath = AppPaths::home() + QStringLiteral("/Library/Caches/Dropbox/u1/Documents/x1.pdf");
    item.size = 12;
    item.revision = QStringLiteral("r1");
    ASSERT_TRUE(db->addNewFileItem(item));
    // Adding doesn't write the new row number back into the caller's record; to update the row, it
    // has to be read back first.
    EXPECT_EQ(item.id_, 0);
    // Stored with "~", read back whole; absent strings stay NULL.
    EXPECT_EQ(query(path, QStringLiteral("SELECT CacheDataPath, DownloadPath, Metadata FROM cloudfiledb")),
              QStringList{QStringLiteral("~/Library/Caches/Dropbox/u1/Documents/x1.pdf|NULL|NULL")});
    // The record never read back changes nothing.
    item.name = QStringLiteral("changed.pdf");
    // Row number 0 matches nothing, and as with the deletions the answer is still true.
    EXPECT_TRUE(db->updateFileItemData(item));
    QYLCFileItemPtr row = db->getFileItemByID(QStringLiteral("/a.pdf"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, QStringLiteral("a.pdf"));
    EXPECT_EQ(row->cacheDataPath, item.cacheDataPath);
    EXPECT_EQ(row->size, 12);
    EXPECT_EQ(row->revision, QStringLiteral("r1"));
    // A NULL column comes back as a null string, so the difference from an empty one survives the
    // round trip.
    EXPECT_TRUE(row->downloadPath.isNull());
    // The row read back is.
    row->name = QStringLiteral("b.pdf");
    row->syncStatus = 2;
    EXPECT_TRUE(db->updateFileItemData(*row));
    // Asks with the "~" form and with "X1" for "x1": neither the short form nor the case of a
    // letter may hide the row.
    const QYLCFileItemPtr again = db->getFileItemByCacheDataPath(QStringLiteral("~/Library/Caches/Dropbox/u1/Documents/X1.pdf"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->name, QStringLiteral("b.pdf"));
    EXPECT_EQ(again->syncStatus, 2);
    // The full path finds the same row, so callers needn't know which form is stored.
    EXPECT_NE(db->getFileItemByCacheDataPath(item.cacheDataPath), nullptr);
    // A path stored with "~" by an older build reads back expanded too.
    QYLDatabase::open(path, false)->executeUpdate(QStringLiteral("UPDATE cloudfiledb SET CacheDataPath = '~/Documents/old.pdf'"), {});
    EXPECT_EQ(db->getFileItemByID(QStringLiteral("/a.pdf"))->cacheDataPath, AppPaths::home() + QStringLiteral("/Documents/old.pdf"));
}

TEST_F(SyncDatabaseTest, ABatchRunsItsOperationsInOneTransactionAndOthersWait)
{
    auto db = open();
    // Rolled back: nothing of it stays.
    EXPECT_FALSE(db->performBatch([&] {
        // The batch calls the ordinary methods on its own thread, so whatever keeps other threads
        // out has to let this one through. It also sees its own row before the commit, which makes
        // the next line false and rolls everything back.
        db->addNewFileItem(record(QStringLiteral("/gone.pdf"), QStringLiteral("/"), QStringLiteral("gone.pdf")));
        return db->getFileItemByID(QStringLiteral("/gone.pdf")) == nullptr;   // seen inside: false
    }));
    EXPECT_TRUE(db->getAllFiles().isEmpty());
    // Another thread's operation waits for the batch to end.
    QStringList seenByOther;
    // Declared outside the batch because it can be joined only afterwards; waiting for it inside
    // would block both threads for good.
    std::unique_ptr<QThread> other;
    EXPECT_TRUE(db->performBatch([&] {
        for (int i = 0; i < 300; ++i) {
            const QString id = QStringLiteral("/f%1.pdf").arg(i);
            if (!db->addNewFileItem(record(id, QStringLiteral("/"), id.mid(1)))) return false;
            if (i == 0) {
                // Started after the first of 300 rows, so an operation that didn't wait could see
                // a smaller count than the finished batch gives.
                other.reset(QThread::create([&] { seenByOther << QString::number(db->getAllFiles().size()); }));
                other->start();
            }
        }
        return true;
    }));
    // The thread writes to a local list, so it has to end before that list is read.
    other->wait();
    EXPECT_EQ(seenByOther, QStringList{QStringLiteral("300")});
    EXPECT_EQ(db->getAllFiles().size(), 300);
}

TEST_F(SyncDatabaseTest, ClearingEmptiesTheFileAndDropsTheCursor)
{
    auto db = open();
    db->setCursor(QStringLiteral("c"));
    ASSERT_TRUE(db->addNewFileItem(record(QStringLiteral("/a.pdf"), QStringLiteral("/"), QStringLiteral("a.pdf"))));
    // The same object stays in use: the checks below find the version in place and a new row
    // accepted without reopening.
    db->clearAllData();
    EXPECT_TRUE(db->getAllFiles().isEmpty());
    // Null as in a new file, not the empty text that setCursor() leaves for a null cursor.
    EXPECT_TRUE(db->getCursor().isNull());
    EXPECT_EQ(db->dbInfoValueWithKey(QStringLiteral("version")), QStringLiteral("1.4"));
    // Clearing on purpose isn't the recovery of a broken file, so no old copy is set aside.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".unreadable")));
    EXPECT_TRUE(db->addNewFileItem(record(QStringLiteral("/b.pdf"), QStringLiteral("/"), QStringLiteral("b.pdf"))));
}

TEST(SyncStatementBuilders, NamesFromTheMapAndOnlyTheRowNumberWrittenIn)
{
    const QYLCDatabaseImpl::ColumnMap map = {{QStringLiteral("FileID"), QStringLiteral("fileID")},
                                             {QStringLiteral("Name"), QStringLiteral("name")}};
    // The map's key gives the column and its value the named placeholder, so values are bound and
    // don't appear in the statement.
    EXPECT_EQ(QYLCDatabaseImpl::insertQueryFromPropertyMap(map, QStringLiteral("cloudfiledb")),
              QStringLiteral("INSERT INTO cloudfiledb(FileID, Name) VALUES(:fileID, :name)"));
    // A row number given as the last argument is written into the text; the other values stay
    // placeholders.
    EXPECT_EQ(QYLCDatabaseImpl::updateQueryFromUpdatePropertiesMap(map, QStringLiteral("cloudfiledb"), QStringLiteral("ID"), 42),
              QStringLiteral("UPDATE cloudfiledb SET FileID = :fileID, Name = :name WHERE ID = 42"));
    // Without a row number the key column is bound by its own placeholder. SET and WHERE then
    // share one value, so this form can't give a row a new FileID.
    EXPECT_EQ(QYLCDatabaseImpl::updateQueryFromUpdatePropertiesMap(map, QStringLiteral("cloudfiledb"), QStringLiteral("FileID")),
              QStringLiteral("UPDATE cloudfiledb SET FileID = :fileID, Name = :name WHERE FileID = :fileID"));
    // The backslash is the escape character, so it has to be doubled itself: a_b%c\d becomes
    // a\_b\%c\\d.
    EXPECT_EQ(QYLCDatabaseImpl::escapedLikeText(QStringLiteral("a_b%c\\d")), QStringLiteral("a\\_b\\%c\\\\d"));
}
