// The sync file record: its row values, the questions about its local copy (on real files
// with set modification times), Dropbox v2 metadata, Drive dates and renames.
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "store/QYLCFileItem.h"
#include "store/QYLCManager.h"
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Gives the tests a fresh home before each body runs, because copy() writes real files under the
// caches folder and sets their times.
class SyncFileItemTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::freshHome(); }
    // A copy of `bytes` bytes last modified `ms` milliseconds after the whole second `second`.
    QString copy(const QString &name, qint64 second, int ms, int bytes = 10)
    {
        const QString path = AppPaths::caches() + QLatin1Char('/') + name;
        TestSupport::writeFile(path, QByteArray(bytes, 'x'));
        QFile file(path);
        // Qt sets a file's time only through an open file, so the copy is opened again after it
        // was written.
        file.open(QIODevice::ReadWrite);
        // The time is set after the content, since a later write would move it. With second
        // 1418983200 and ms 700 the file is stamped 1418983200700 ms, so tests can place a copy
        // inside a second.
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(second * 1000 + ms, QTimeZone::utc()), QFileDevice::FileModificationTime);
        return path;
    }
};

QJsonObject json(const char *text)
{
    // Qt answers malformed text with a null document whose object is empty, so a typo in a literal
    // shows up as empty fields and not as a parse error.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// Compares the keys of the value dictionary with the column map, so a property added to one but
// not to the other fails here. The defaults matter as well: a colour tag of -1 means untagged, and
// 0 is a different value.
TEST_F(SyncFileItemTest, ANewRecordAndItsRowValues)
{
    const QYLCFileItem item;
    EXPECT_EQ(item.colorTag, -1);
    EXPECT_EQ(item.syncStatus, 0);
    EXPECT_EQ(item.id_, 0);
    const QVariantMap values = item.getPropertyDictionary();
    QStringList properties;
    for (const auto &[column, property] : QYLCFileItem::columnToPropertyMap()) properties << property;
    // The count is pinned, so a new column has to be entered here on purpose.
    EXPECT_EQ(properties.size(), 13);
    QStringList keys = values.keys();
    keys.sort();
    properties.sort();
    EXPECT_EQ(keys, properties);
    // The row's own number stays out of the values, although the next test shows that it is read
    // back from the ID column.
    EXPECT_FALSE(values.contains(QStringLiteral("id_")));
    // A missing key would give an invalid value too. The key comparison above is what shows which
    // keys are there.
    EXPECT_FALSE(values.value(QStringLiteral("fileID")).isValid());   // absent: NULL
    EXPECT_EQ(values.value(QStringLiteral("colorTag")).toLongLong(), -1);
    EXPECT_FALSE(item.alreadyInTheCloud());
    QYLCFileItem empty;
    // This revision is empty but not null. Both forms have to count as "not in the cloud", since a
    // record may carry either.
    empty.revision = QStringLiteral("");
    EXPECT_FALSE(empty.alreadyInTheCloud());
}

TEST_F(SyncFileItemTest, ARowReadsBackWithItsHomeExpandedAndNullsAbsent)
{
    // Size and SyncDate are passed as doubles on purpose, to check that they end up as whole
    // numbers in the record.
    const QYLCFileItem item = QYLCFileItem::fromDBRecordDictionary({
        {QStringLiteral("ID"), qint64(5)},
        {QStringLiteral("FileID"), QStringLiteral("/A/b.pdf")},
        {QStringLiteral("ParentID"), QStringLiteral("/A")},
        {QStringLiteral("Name"), QStringLiteral("b.pdf")},
        {QStringLiteral("IsDirectory"), qint64(0)},
        {QStringLiteral("Size"), 12.0},
        {QStringLiteral("SyncDate"), 1418983200.9},
        {QStringLiteral("CacheDataPath"), QStringLiteral("~/Library/Caches/x.pdf")},
        {QStringLiteral("Revision"), QVariant()},
        {QStringLiteral("SyncStatus"), qint64(2)},
        {QStringLiteral("ColorTag"), qint64(0xFF00)},
    });
    EXPECT_EQ(item.id_, 5);
    EXPECT_EQ(item.size, 12);
    // The fraction is cut and not rounded: 1418983200.9 becomes 1418983200. Rounding up would put
    // the sync one second after the copy's own time.
    EXPECT_EQ(item.syncDate, 1418983200);
    EXPECT_EQ(item.cacheDataPath, AppPaths::home() + QStringLiteral("/Library/Caches/x.pdf"));
    // Revision is in the row as NULL while DownloadPath is not in it at all. Both must read back
    // as null strings.
    EXPECT_TRUE(item.revision.isNull());
    EXPECT_TRUE(item.downloadPath.isNull());
    EXPECT_EQ(item.syncStatus, 2);
    EXPECT_EQ(item.colorTag, 0xFF00);
}

// A copy counts as changed when its whole-second time or its size differs from the row. That holds
// only if the copy exists and the row was synced once.
TEST_F(SyncFileItemTest, HasChangedComparesWholeSecondsAndTheSize)
{
    const qint64 S = 1418983200;
    struct Case {
        const char *name;
        int ms;           // the copy's time after S
        qint64 syncDate;
        qint64 size;      // the row's Size (the copy has 10 bytes)
        bool copyExists;
        bool changed;
    };
    // With 700 ms after S, the copy's time cuts down to S and equals the recorded second, so
    // nothing changed; against S - 1 it differs. The third row has equal seconds, and only the
    // size, 10 against 12, gives the edit away. A syncDate of 0 switches the comparison off, even
    // though 10 and 12 differ there too.
    const Case cases[] = {
        {"0.7 s after the synced second", 700, S, 10, true, false},
        {"synced one second below", 700, S - 1, 10, true, true},
        {"an edit of another size in the same second", 300, S, 12, true, true},
        {"never synced", 0, 0, 12, true, false},
        {"no copy", 0, S - 5, 10, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QYLCFileItem item;
        item.cacheDataPath = copy(QStringLiteral("c.pdf"), S, c.ms);
        // The copy is made first and then removed, so the record keeps a path that leads to no
        // file.
        if (!c.copyExists) QFile::remove(item.cacheDataPath);
        item.syncDate = c.syncDate;
        item.size = c.size;
        EXPECT_EQ(item.hasCacheData(), c.copyExists);
        EXPECT_EQ(item.hasChanged(), c.changed);
    }
    // This record has no path at all, which must give the same two answers as a path to a missing
    // file.
    QYLCFileItem none;
    none.syncDate = S - 1;
    EXPECT_FALSE(none.hasCacheData());
    EXPECT_FALSE(none.hasChanged());
}

// With status 2 the date comes from the file on disk; with status 0 it is the recorded
// modifiedDate, even though the same copy still exists.
TEST_F(SyncFileItemTest, TheRealModifiedDateIsTheCopysWhenItWaitsForUpload)
{
    QYLCFileItem item;
    item.cacheDataPath = copy(QStringLiteral("new.pdf"), 1500000000, 0);
    item.syncStatus = 2;
    EXPECT_EQ(item.getRealModifiedDate().toSecsSinceEpoch(), 1500000000);
    item.syncStatus = 0;
    item.modifiedDate = 1400000000;
    EXPECT_EQ(item.getRealModifiedDate().toSecsSinceEpoch(), 1400000000);
}

// Turns service answers into records. The lower-cased or internal id is not used as fileID: the
// displayed path is, and the parent and a missing name are taken from it.
TEST_F(SyncFileItemTest, DropboxVersionTwoMetadata)
{
    struct Case {
        const char *name;
        const char *metadata;
        // FromTag lets the ".tag" field decide between file, folder and deleted. Answers without a
        // tag need the caller to say which kind was asked for.
        QYLCFileItem::EntryKind kind;
        const char *fileID, *parentID, *itemName, *revision, *hash;
        bool folder, deleted;
        qint64 size, modified;
    };
    // "/A/b.pdf" splits into parent "/A" and name "b.pdf", while "/b.pdf" gets the parent "/". A
    // folder has no rev, so its id takes that place, which makes alreadyInTheCloud() true for
    // folders as well. A deleted entry has neither and keeps an empty revision.
    const Case cases[] = {
        {"a file in a folder",
         R"({".tag":"file","name":"b.pdf","path_display":"/A/b.pdf","id":"id:f1","rev":"015a1","size":2048,
             "server_modified":"2015-05-12T15:50:38Z","content_hash":"e3b0"})",
         QYLCFileItem::EntryKind::FromTag, "/A/b.pdf", "/A", "b.pdf", "015a1", "e3b0", false, false, 2048, 1431445838},
        {"a file at the top", R"({".tag":"file","path_display":"/b.pdf","rev":"2","size":1,"server_modified":"2015-05-12T15:50:38Z"})",
         QYLCFileItem::EntryKind::FromTag, "/b.pdf", "/", "b.pdf", "2", "", false, false, 1, 1431445838},
        {"a folder: its id as revision, no time", R"({".tag":"folder","path_display":"/A/Sub","id":"id:a4ayc"})",
         QYLCFileItem::EntryKind::FromTag, "/A/Sub", "/A", "Sub", "id:a4ayc", "", true, false, 0, 0},
        {"a deleted entry", R"({".tag":"deleted","path_display":"/A/old.pdf","name":"old.pdf"})",
         QYLCFileItem::EntryKind::FromTag, "/A/old.pdf", "/A", "old.pdf", "", "", false, true, 0, 0},
        {"an upload's answer (no tag)", R"({"path_display":"/u.pdf","id":"id:u","rev":"9","size":3,"server_modified":"2015-05-12T15:50:38Z"})",
         QYLCFileItem::EntryKind::File, "/u.pdf", "/", "u.pdf", "9", "", false, false, 3, 1431445838},
        {"a new folder's metadata (no tag)", R"({"path_display":"/New","id":"id:n"})",
         QYLCFileItem::EntryKind::Folder, "/New", "/", "New", "id:n", "", true, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QYLCFileItem item = QYLCFileItem::fromEntryMetadata(json(c.metadata), c.kind);
        // Qt treats a null and an empty string as equal here, so "" in the table covers both.
        EXPECT_EQ(item.fileID, QString::fromUtf8(c.fileID));
        EXPECT_EQ(item.parentID, QString::fromUtf8(c.parentID));
        EXPECT_EQ(item.name, QString::fromUtf8(c.itemName));
        EXPECT_EQ(item.revision, QString::fromUtf8(c.revision));
        // The first character of the expected revision is zero just when the text is empty, so
        // this asks whether a revision is expected.
        EXPECT_EQ(item.alreadyInTheCloud(), *c.revision != 0);
        EXPECT_EQ(item.contentHash, QString::fromUtf8(c.hash));
        EXPECT_EQ(item.isDirectory, c.folder);
        EXPECT_EQ(item.isDeleted, c.deleted);
        EXPECT_EQ(item.size, c.size);
        EXPECT_EQ(item.modifiedDate, c.modified);
        // From here on the local side is checked: a record made from metadata starts without sync
        // date, status, tag or copy.
        EXPECT_EQ(item.syncDate, 0);
        EXPECT_EQ(item.syncStatus, 0);
        EXPECT_EQ(item.colorTag, -1);
        EXPECT_TRUE(item.cacheDataPath.isEmpty());
        // The hash lives in memory only.
        EXPECT_FALSE(item.getPropertyDictionary().contains(QStringLiteral("contentHash")));
    }
}

TEST_F(SyncFileItemTest, DriveDatesParseOnlyForDrive)
{
    QYLCFileItem item;
    item.parseModifiedDate(QStringLiteral("2014-12-19T10:00:00.000Z"), 8);
    EXPECT_EQ(item.modifiedDate, QDateTime(QDate(2014, 12, 19), QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch());
    item.parseModifiedDate(QStringLiteral("2014-12-19T10:00:00.999Z"), 7);
    EXPECT_EQ(item.modifiedDate, 1418983200);
    // The fraction is dropped again: 10:00:01.999 gives 1418983201 and not 1418983202.
    item.parseModifiedDate(QStringLiteral("2014-12-19T10:00:01.999Z"), 8);
    EXPECT_EQ(item.modifiedDate, 1418983201);
    // Text that can't be parsed resets the date to 0 and doesn't leave the value of the previous
    // call standing.
    item.parseModifiedDate(QStringLiteral("19 December 2014"), 8);
    EXPECT_EQ(item.modifiedDate, 0);
}

TEST_F(SyncFileItemTest, ARenameChangesTheNameAndIDButLeavesTheLocalCopy)
{
    QYLCManager dropbox(7);
    dropbox.setUserID(QStringLiteral("u1"));
    QYLCFileItem item;
    item.fileID = QStringLiteral("/A/a.pdf");
    item.parentID = QStringLiteral("/A");
    item.name = QStringLiteral("a.pdf");
    item.cacheDataPath = copy(QStringLiteral("0F3A.pdf"), 1500000000, 0);
    // The new ID is the parent, a slash and the new name. The copy's file name, 0F3A.pdf, has no
    // tie to the title, so it can stay as it is.
    item.rename(QStringLiteral("a (Pad's conflicted copy 2026-12-28).pdf"), dropbox);
    EXPECT_EQ(item.name, QStringLiteral("a (Pad's conflicted copy 2026-12-28).pdf"));
    EXPECT_EQ(item.fileID, QStringLiteral("/A/a (Pad's conflicted copy 2026-12-28).pdf"));
    EXPECT_EQ(item.cacheDataPath, AppPaths::caches() + QStringLiteral("/0F3A.pdf"));
    EXPECT_TRUE(item.hasCacheData());
    // A Drive title that would lead out of the mirror names nothing on disk.
    QYLCManager drive(8);
    QYLCFileItem row;
    row.fileID = QStringLiteral("driveid");
    row.parentID = QStringLiteral("parentid");
    // The row borrows the copy of the first record, so a rename that touched the disk would show
    // on that file.
    row.cacheDataPath = item.cacheDataPath;
    row.rename(QStringLiteral("../../escape.pdf"), drive);
    // A parent ID of type 8 gets no slash, so the ID is the two texts joined as they are. It is
    // just a key in the database here and not a path.
    EXPECT_EQ(row.fileID, QStringLiteral("parentid../../escape.pdf"));
    EXPECT_TRUE(QFileInfo::exists(item.cacheDataPath));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::home() + QStringLiteral("/escape.pdf")));
}
