// The annotation cache database on real SQLite files in the test's FOLIVEX_HOME.
#include "TestSupport.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDatabaseManager.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DispatchQueue.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// A connection of its own, as another process would have.
class RawDb {
public:
    // sqlite3_open makes the file when it is first written to, which writeFileOfVersion() relies
    // on.
    explicit RawDb(const QString &path) { sqlite3_open(QFile::encodeName(path).constData(), &m_db); }
    ~RawDb() { sqlite3_close(m_db); }
    int exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // Answers the first column of every row as text. NULL and a statement that does not compile
    // get marker strings, so neither can pass for an empty result.
    QStringList column(const char *sql)
    {
        QStringList out;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK) return {QStringLiteral("<error>")};
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
            out.append(t ? QString::fromUtf8(t) : QStringLiteral("<null>"));
        }
        sqlite3_finalize(s);
        return out;
    }
    // Writes a row behind the manager's back, so a test can choose a state or a blob that the
    // manager would not produce itself.
    bool insertAnnotationRow(const char *id, qint64 num, const QByteArray &blob, qint64 page, qint64 index, int state)
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO annotation(annotID, num, gen, data, pageIndex, indexInPage, state) "
                           "VALUES (?,?,0,?,?,?,?)",
                           -1, &s, nullptr);
        sqlite3_bind_text(s, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, num);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the caller's buffer
        // need not outlive the bind.
        sqlite3_bind_blob(s, 3, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 4, page);
        sqlite3_bind_int64(s, 5, index);
        sqlite3_bind_int(s, 6, state);
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return ok;
    }

private:
    sqlite3 *m_db = nullptr;
};

// An annotation as if read from a PDF: its identity follows from the object number, so 5 gives
// "OBJ-5", and two calls with the same number name the same row.
QYLPDFAnnotationPtr fileAnnotation(qint64 num, const char *subtype = "Square")
{
    auto a = QYLPDFAnnotation::create(QString::fromLatin1(subtype));
    a->setNum(num);
    a->setObjectID(QYLIndirectObject::referenceObjectID(num));
    a->setObject(QYLRectToNumberArray(QRectF(num, num, 10, 10)), QStringLiteral("Rect"));
    return a;
}

// An annotation made in the program. All of these share one object number, so the fresh UUID is
// what tells them apart.
QYLPDFAnnotationPtr newAnnotation(const char *subtype = "Ink")
{
    auto a = QYLPDFAnnotation::create(QString::fromLatin1(subtype));
    a->setNum(QYLNewObjectNumber);
    a->setObjectID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return a;
}

// Keeps the order of the list, so comparisons through it check the order of the rows as well.
QStringList ids(const QList<QYLPDFAnnotationPtr> &list)
{
    QStringList out;
    for (const auto &a : list) out.append(a->objectID());
    return out;
}

// Gives each test a cache folder named after it. The members are public because the case table's
// lambdas reach them through a plain reference to this class.
class DatabaseManagerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = TestSupport::home() + QStringLiteral("/Library/SessionCache/") + QString::fromLatin1(info->name());
        path = folder + QStringLiteral("/cache.sqlite");
        // Clears what an earlier run left. The folder itself is not made again here, so create()
        // starts without one.
        QDir(folder).removeRecursively();
    }
    // A file of the right shape with another version and one row in it.
    void writeFileOfVersion(const char *version)
    {
        QDir().mkpath(folder);
        RawDb raw(path);
        for (const QString &s : QYLDatabaseManager::schemaStatements()) {
            // The schema's own INSERT writes the current version; the wanted one is put in below
            // instead.
            if (s.startsWith(QLatin1String("INSERT"))) continue;
            // A failed ASSERT leaves only this helper, not the test that called it.
            ASSERT_EQ(raw.exec(s.toUtf8().constData()), SQLITE_OK);
        }
        const QByteArray insert = QByteArray("INSERT INTO db_info VALUES('version', '") + version + "')";
        ASSERT_EQ(raw.exec(insert.constData()), SQLITE_OK);
        // State 1 marks the row as changed, so a cache that takes it over reports modified
        // annotations.
        ASSERT_TRUE(raw.insertAnnotationRow("OBJ-1", 1, fileAnnotation(1)->cloneAnnotData(), 0, 0, 1));
    }
    QString folder;
    QString path;
};

} // namespace

TEST_F(DatabaseManagerTest, NewFileHasTheSchemaAndVersionExactly)
{
    QYLError error;
    auto db = QYLDatabaseManager::create(path, &error);
    ASSERT_NE(db, nullptr) << error.description().toStdString();
    EXPECT_EQ(db->path(), path);
    ASSERT_TRUE(QFileInfo::exists(path));
    db->close();

    RawDb raw(path);
    // sqlite_master keeps the text of each CREATE statement, so the schema can be compared word
    // for word. Indexes SQLite makes by itself have no text and are left out, and rowid gives the
    // order of creation.
    const QStringList sql = raw.column("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
    QStringList expected = QYLDatabaseManager::schemaStatements();
    expected.removeLast();   // the INSERT
    EXPECT_EQ(sql, expected);
    EXPECT_EQ(raw.column("SELECT key || '=' || value FROM db_info"), QStringList{QStringLiteral("version=1.2")});
    EXPECT_EQ(QYLDatabaseManager::schemaStatements().last(), QStringLiteral("INSERT INTO db_info VALUES('version', '1.2')"));
    EXPECT_STREQ(QYLDatabaseManager::kSchemaVersion, "1.2");
}

// New caches and caches written before are used through a write-ahead log: a commit costs
// no wait for the disk (the kill test of the document saves checks what it keeps).
TEST_F(DatabaseManagerTest, CachesRunOnAWriteAheadLog)
{
    auto fresh = QYLDatabaseManager::create(path);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(RawDb(path).column("PRAGMA journal_mode"), QStringList{QStringLiteral("wal")});
    // The manager's connection has to be gone first: SQLite leaves write-ahead mode only when no
    // other connection has the file open.
    fresh.reset();
    {
        RawDb raw(path);
        // The journal mode is stored in the file, so this turns it into a cache from before the
        // log was used.
        ASSERT_EQ(raw.column("PRAGMA journal_mode=DELETE"), QStringList{QStringLiteral("delete")});
    }
    auto older = QYLDatabaseManager::create(path);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(RawDb(path).column("PRAGMA journal_mode"), QStringList{QStringLiteral("wal")});
    // The switched file must also take a write and read it back, not just report the mode.
    ASSERT_TRUE(older->addNewAnnotation(*newAnnotation(), 0, 0));
    EXPECT_EQ(older->annotationsAtPage(0).size(), 1);
}

TEST_F(DatabaseManagerTest, AFileOfVersion12KeepsItsRows)
{
    writeFileOfVersion("1.2");
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(ids(db->annotationsAtPage(0)), QStringList{QStringLiteral("OBJ-1")});
    ASSERT_TRUE(db->addNewAnnotation(*newAnnotation(), 0, 1));
    // Dropping the manager closes its connection, so the second one reads what reached the disk.
    db.reset();
    auto again = QYLDatabaseManager::create(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->annotationsAtPage(0).size(), 2);
}

TEST_F(DatabaseManagerTest, OtherVersionsAndDamagedFilesAreKeptAsideAndWhatReadsBackIsKept)
{
    // Each case makes a file that create() must not use as it is. Files of another version are set
    // aside whole and nothing is carried over; damaged ones give up the rows that can still be
    // read.
    struct Case {
        const char *what;
        std::function<void(DatabaseManagerTest &)> make;
        bool damaged;
        QStringList recovered;   // the annotation rows the new file holds
    } cases[] = {
        {"version 1.1", [](DatabaseManagerTest &t) { t.writeFileOfVersion("1.1"); }, false, {}},
        {"version 1.20", [](DatabaseManagerTest &t) { t.writeFileOfVersion("1.20"); }, false, {}},
        {"no version row",
         [](DatabaseManagerTest &t) {
             t.writeFileOfVersion("1.2");
             // The annotation table is intact here, but without a version the file counts as
             // damaged, so its row is recovered rather than dropped.
             RawDb(t.path).exec("DELETE FROM db_info");
         },
         true, {QStringLiteral("OBJ-1")}},
        {"no db_info table",
         [](DatabaseManagerTest &t) {
             t.writeFileOfVersion("1.2");
             RawDb(t.path).exec("DROP TABLE db_info");
         },
         true, {QStringLiteral("OBJ-1")}},
        {"its first page overwritten",
         [](DatabaseManagerTest &t) {
             // Starts from a file made by the manager's own code, so its layout is the real one.
             ASSERT_TRUE(QYLDatabaseManager::createDBIfNotExistAtPath(t.path));
             {
                 // The inner block closes this connection before the bytes are overwritten;
                 // closing the last connection moves logged rows into the main file.
                 RawDb raw(t.path);
                 for (int i = 1; i <= 40; ++i) {
                     const QByteArray id = "OBJ-" + QByteArray::number(i);
                     ASSERT_TRUE(raw.insertAnnotationRow(id.constData(), i, fileAnnotation(i)->cloneAnnotData(), i % 3, i, 1));
                 }
             }
             QFile file(t.path);
             // ReadWrite keeps the existing contents, where WriteOnly would cut the file to
             // nothing.
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // These bytes hold SQLite's header and the start of the schema table, so the rows
             // have to be found without either.
             ASSERT_EQ(file.write(QByteArray(4096, 'x')), 4096);
         },
         true, [] {
             QStringList all;
             for (int i = 1; i <= 40; ++i) all << QStringLiteral("OBJ-%1").arg(i);
             // Sorted as text, OBJ-10 before OBJ-2, to match the sorting of the rows read back
             // below.
             all.sort();
             return all;
         }()},
        {"not a database",
         [](DatabaseManagerTest &t) {
             ASSERT_TRUE(TestSupport::writeFile(t.path, QByteArray("This is no SQLite file at all, just text.\n").repeated(40)));
         },
         true, {}},
        {"an empty file", [](DatabaseManagerTest &t) { ASSERT_TRUE(TestSupport::writeFile(t.path, QByteArray())); }, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        // Kept files lie beside the cache folder, so removing the folder does not remove those of
        // the previous case.
        for (const QFileInfo &old : QDir(QFileInfo(folder).absolutePath()).entryInfoList({QStringLiteral("*.kept-*")}, QDir::Files))
            QFile::remove(old.absoluteFilePath());
        c.make(*this);
        ASSERT_TRUE(QFileInfo::exists(path));
        // Has to be read before create(), which moves the file away and puts a new one at this
        // path.
        const QByteArray before = TestSupport::readFile(path);
        QYLError error;
        auto db = QYLDatabaseManager::create(path, &error);
        ASSERT_NE(db, nullptr) << error.description().toStdString();
        // Nothing is deleted: the file is kept as it was, beside the cache folder.
        const QYLDatabaseManager::KeptAside kept = db->keptAside();
        ASSERT_FALSE(kept.path.isEmpty());
        EXPECT_EQ(QFileInfo(kept.path).absolutePath(), QFileInfo(folder).absolutePath());
        EXPECT_EQ(TestSupport::readFile(kept.path), before);
        EXPECT_EQ(kept.damaged, c.damaged);
        // For versions 1.1 and 1.20 this is 0 although the old file holds OBJ-1. The case 1.20
        // also shows that versions are compared as text, since as numbers 1.20 and 1.2 are equal.
        EXPECT_EQ(kept.recoveredRows, c.recovered.size());
        // Recovered rows still count as unsaved changes, so a later save will not pass them over.
        EXPECT_EQ(db->hasModifiedAnnotation(), !c.recovered.isEmpty());
        db.reset();
        QStringList rows = RawDb(path).column("SELECT annotID FROM annotation");
        rows.sort();
        EXPECT_EQ(rows, c.recovered);
        EXPECT_EQ(RawDb(path).column("SELECT value FROM db_info WHERE key = 'version'"), QStringList{QStringLiteral("1.2")});
        // Opened again, the new file is kept as it is.
        auto again = QYLDatabaseManager::create(path);
        ASSERT_NE(again, nullptr);
        // The new file carries the current version, so a second open sets nothing aside.
        EXPECT_TRUE(again->keptAside().path.isEmpty());
    }
}

TEST_F(DatabaseManagerTest, ALockedFileIsReportedNotDeleted)
{
    writeFileOfVersion("1.1");   // would be replaced if it could be read
    {
        RawDb other(path);
        // This file uses no write-ahead log, so an exclusive transaction keeps readers out too and
        // create() cannot even learn the version.
        ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
        QYLError error;
        EXPECT_EQ(QYLDatabaseManager::create(path, &error), nullptr);
        EXPECT_EQ(error.domain(), QYLDatabase::errorDomain());
        // The low byte is the primary result code. An extended one such as 517
        // (SQLITE_BUSY_SNAPSHOT) still gives 5, SQLITE_BUSY.
        EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY) << error.description().toStdString();
        other.exec("COMMIT");
    }
    RawDb raw(path);
    // Version and row are unchanged: a file that cannot be read for the moment is not treated as
    // damaged.
    EXPECT_EQ(raw.column("SELECT value FROM db_info"), QStringList{QStringLiteral("1.1")});
    EXPECT_EQ(raw.column("SELECT annotID FROM annotation"), QStringList{QStringLiteral("OBJ-1")});
}

TEST_F(DatabaseManagerTest, FailuresWhileOpenReachTheCaller)
{
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    auto a = fileAnnotation(4);
    ASSERT_TRUE(db->cacheAnnotations({a}, 0));
    // Rows cached from the file are not changes.
    EXPECT_FALSE(db->hasModifiedAnnotation());

    {
        // Another connection holds the file exclusively: the cache runs on a write-ahead log,
        // so reads go on and answer what is there; writes fail with an error.
        RawDb other(path);
        ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
        QYLError e1, e2, e3, e4, e5;
        EXPECT_FALSE(db->hasModifiedAnnotation(&e1));
        // The answer false is only worth something together with an empty error, so both are
        // checked for each read.
        EXPECT_TRUE(e1.isNull());
        EXPECT_TRUE(db->isPageCached(0, &e2));
        EXPECT_TRUE(e2.isNull());
        EXPECT_EQ(db->annotationsAtPage(0, &e3).size(), 1);
        EXPECT_TRUE(e3.isNull());
        EXPECT_FALSE(db->updateAnnotation(*a, 0, 0, &e4));
        EXPECT_EQ(e4.code() & 0xff, SQLITE_BUSY);
        EXPECT_TRUE(db->attributeWithName(QStringLiteral("Outline"), &e5).isNull());
        EXPECT_TRUE(e5.isNull());
        other.exec("COMMIT");
    }
    {
        // A writer holds the file: reads go on, writes fail with an error.
        RawDb other(path);
        // IMMEDIATE takes the write lock at once, without waiting for a first change, so the
        // manager's writes meet it.
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        QYLError e1, e2, e3;
        EXPECT_FALSE(db->addNewAnnotation(*newAnnotation(), 0, 1, &e1));
        EXPECT_FALSE(e1.isNull());
        EXPECT_FALSE(db->deleteAnnotation(*a, 0, 0, &e2));
        EXPECT_FALSE(db->addAttributeWithName(QStringLiteral("Outline"), QByteArray("x"), &e3));
        QYLError readError;
        EXPECT_EQ(db->annotationsAtPage(0, &readError).size(), 1);
        EXPECT_TRUE(readError.isNull());
        other.exec("ROLLBACK");
    }
    // Nothing was lost, and the manager works again.
    EXPECT_FALSE(db->hasModifiedAnnotation());
    // The same update that failed under the lock now succeeds, and only now does the cache count
    // as modified.
    EXPECT_TRUE(db->updateAnnotation(*a, 0, 0));
    EXPECT_TRUE(db->hasModifiedAnnotation());

    // A closed manager answers with errors too.
    db->close();
    QYLError closed;
    // A question that cannot be answered gives true, so a caller that looks only at the result
    // does not take an unreadable cache for an unchanged one.
    EXPECT_TRUE(db->hasModifiedAnnotation(&closed));
    EXPECT_FALSE(closed.isNull());
    EXPECT_FALSE(db->addNewAnnotation(*a, 0, 0));
}

// Plays through each history an annotation can have before a save and checks which of the three
// lists it lands in. The lists are disjoint: what a save adds is not also reported as updated.
TEST_F(DatabaseManagerTest, StateQueriesForSaving)
{
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    auto a = fileAnnotation(5), b = fileAnnotation(6), c = fileAnnotation(7);
    ASSERT_TRUE(db->cacheAnnotations({a, b, c}, 0));
    EXPECT_TRUE(db->isPageCached(0));
    EXPECT_FALSE(db->isPageCached(1));
    EXPECT_FALSE(db->hasModifiedAnnotation());

    // Made in the program and changed afterwards: added.
    auto made = newAnnotation();
    ASSERT_TRUE(db->addNewAnnotation(*made, 0, 3));
    made->applyOpacity(40);
    // Changing a new annotation must leave it among the added ones, since the PDF has no object to
    // update yet.
    ASSERT_TRUE(db->updateAnnotation(*made, 0, 3));
    // Made and removed before a save: nothing.
    auto gone = newAnnotation();
    ASSERT_TRUE(db->addNewAnnotation(*gone, 0, 4));
    // No deletion is recorded, as the PDF never held this annotation.
    ASSERT_TRUE(db->deleteAnnotation(*gone, 0, 4));
    // From the file: changed, and removed.
    ASSERT_TRUE(db->updateAnnotation(*a, 0, 0));
    ASSERT_TRUE(db->deleteAnnotation(*b, 0, 1));

    EXPECT_EQ(ids(db->addedAnnotationsAtPage(0)), QStringList{made->objectID()});
    // 40 percent is held as a float, and 0.4f widened to double is not equal to the double 0.4.
    EXPECT_EQ(db->addedAnnotationsAtPage(0).first()->opacity(), double(0.4f));
    EXPECT_EQ(ids(db->updatedAnnotationsAtPage(0)), QStringList{QStringLiteral("OBJ-5")});
    EXPECT_EQ(ids(db->deletedAnnotationsAtPage(0)), QStringList{QStringLiteral("OBJ-6")});
    // In page order and without the deleted OBJ-6, whose place OBJ-7 has taken.
    EXPECT_EQ(ids(db->annotationsAtPage(0)), (QStringList{QStringLiteral("OBJ-5"), QStringLiteral("OBJ-7"), made->objectID()}));
    EXPECT_TRUE(db->addedAnnotationsAtPage(1).isEmpty());
    EXPECT_TRUE(db->hasModifiedAnnotation());
}

// A save's one read of every page's changes answers what the questions of each page answer.
TEST_F(DatabaseManagerTest, TheChangesOfAllPagesInOneReadAreThePagesOwn)
{
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->cacheAnnotations({fileAnnotation(5), fileAnnotation(6), fileAnnotation(7)}, 0));
    ASSERT_TRUE(db->cacheAnnotations({fileAnnotation(8)}, 1));
    ASSERT_TRUE(db->cacheAnnotations({fileAnnotation(9), fileAnnotation(10)}, 3));
    ASSERT_TRUE(db->updateAnnotation(*fileAnnotation(6), 0, 1));
    ASSERT_TRUE(db->deleteAnnotation(*fileAnnotation(5), 0, 0));
    qint64 position = 9;
    // Positions count down from 9, so page 0 gets 9 and then 6, and page 3 gets 8 and then 7.
    // Insertion order is thus the reverse of page order, and both ways of reading have to agree on
    // one.
    for (qint64 page : {0, 3, 3, 0, 7, 12}) ASSERT_TRUE(db->addNewAnnotation(*newAnnotation(), page, position--));
    auto gone = newAnnotation();
    ASSERT_TRUE(db->addNewAnnotation(*gone, 3, 6));
    // Leaves no trace on page 3, so its count of added annotations below stays 2.
    ASSERT_TRUE(db->deleteAnnotation(*gone, 3, 6));
    ASSERT_TRUE(db->updateAnnotation(*fileAnnotation(10), 3, 1));

    // Page 12 has an added row but lies beyond this count, so it must not show up.
    const qint64 pageCount = 10;
    const QList<QYLDatabaseManager::PageChanges> changes = db->changesOfCachedPages(pageCount);
    QList<qint64> expectedPages;
    for (qint64 page = 0; page < pageCount; ++page)
        if (db->isPageCached(page)) expectedPages << page;
    QList<qint64> pages;
    for (const auto &c : changes) pages << c.page;
    EXPECT_EQ(pages, expectedPages);
    // Page 1 is listed although nothing on it changed, and page 7 counts as cached through its one
    // added annotation.
    EXPECT_EQ(pages, (QList<qint64>{0, 1, 3, 7}));
    for (const auto &c : changes) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(ids(c.deleted), ids(db->deletedAnnotationsAtPage(c.page)));
        EXPECT_EQ(ids(c.updated), ids(db->updatedAnnotationsAtPage(c.page)));
        EXPECT_EQ(ids(c.added), ids(db->addedAnnotationsAtPage(c.page)));
    }
    EXPECT_EQ(changes[0].added.size(), 2);
    EXPECT_EQ(ids(changes[0].deleted), QStringList{QStringLiteral("OBJ-5")});
    // The index is a position in the list, not a page number: entry 2 is page 3.
    EXPECT_EQ(changes[2].added.size(), 2);
    EXPECT_EQ(ids(changes[2].updated), QStringList{QStringLiteral("OBJ-10")});

    db->close();
    QYLError closed;
    // An empty list alone could also mean that nothing is cached, so the error has to tell the two
    // apart.
    EXPECT_TRUE(db->changesOfCachedPages(pageCount, &closed).isEmpty());
    EXPECT_FALSE(closed.isNull());
}

// Removing an annotation moves the later ones on its page up by one, and leaves other pages alone.
TEST_F(DatabaseManagerTest, DeletingRenumbersThePageInOneStep)
{
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    auto a = fileAnnotation(1), b = fileAnnotation(2), c = fileAnnotation(3), other = fileAnnotation(4);
    ASSERT_TRUE(db->cacheAnnotations({a, b, c}, 0));
    ASSERT_TRUE(db->cacheAnnotations({other}, 1));
    ASSERT_TRUE(db->deleteAnnotation(*b, 0, 1));
    db->close();
    RawDb raw(path);
    // OBJ-2 keeps its row with index -1 and state 2, so a save still learns of the deletion. OBJ-3
    // goes from index 2 to 1 but stays at state 0, since a shift is no change to the annotation.
    EXPECT_EQ(raw.column("SELECT annotID || ':' || indexInPage || ':' || state FROM annotation ORDER BY annotID"),
              (QStringList{QStringLiteral("OBJ-1:0:0"), QStringLiteral("OBJ-2:-1:2"), QStringLiteral("OBJ-3:1:0"),
                           QStringLiteral("OBJ-4:0:0")}));
}

TEST_F(DatabaseManagerTest, TheLastWriteOfAnAnnotationReplacesItsRow)
{
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    auto a = fileAnnotation(8);
    ASSERT_TRUE(db->addNewAnnotation(*a, 2, 0));
    a->applyOpacity(30);
    // Another index on purpose: the row is found by the annotation's ID, not by its place on the
    // page.
    ASSERT_TRUE(db->updateAnnotation(*a, 2, 5));
    db->close();
    RawDb raw(path);
    // One row with the new index 5. State 3 shows that it still counts as added after the update.
    EXPECT_EQ(raw.column("SELECT annotID || ':' || pageIndex || ':' || indexInPage || ':' || state FROM annotation"),
              QStringList{QStringLiteral("OBJ-8:2:5:3")});
}

TEST_F(DatabaseManagerTest, RowsThatDoNotReadBackAreSkipped)
{
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    auto good = newAnnotation();
    ASSERT_TRUE(db->addNewAnnotation(*good, 0, 0));
    {
        RawDb raw(path);
        // The length is given because the data contains a zero byte, where a plain C string would
        // end.
        ASSERT_TRUE(raw.insertAnnotationRow("OBJ-11", 11, QByteArray("\xa1\x00garbage", 9), 0, 1, 1));
        ASSERT_TRUE(raw.insertAnnotationRow("OBJ-12", 12, QByteArray(), 0, 2, 1));
        // An archive of the wrong kind of value.
        ASSERT_TRUE(raw.insertAnnotationRow("OBJ-13", 13, QYLPDFValue::archive(QVariantList{1, 2}), 0, 3, 1));
        ASSERT_EQ(raw.exec("INSERT INTO stream(streamID, data) VALUES('bad', x'00ff')"), SQLITE_OK);
    }
    QYLError error;
    // One bad row must not cost the rest of the page, and skipping it is not reported as an error.
    EXPECT_EQ(ids(db->annotationsAtPage(0, &error)), QStringList{good->objectID()});
    EXPECT_TRUE(error.isNull());
    // The damaged rows were written with state 1, so they would be listed here if they could be
    // read.
    EXPECT_TRUE(db->updatedAnnotationsAtPage(0).isEmpty());
    EXPECT_TRUE(db->allStreams().isEmpty());
    EXPECT_EQ(db->streamWithID(QStringLiteral("bad")), nullptr);
}

TEST_F(DatabaseManagerTest, AttributesAndTheModifiedQuestion)
{
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->cacheAnnotations({fileAnnotation(1), fileAnnotation(2)}, 0));
    EXPECT_FALSE(db->hasModifiedAnnotation());
    EXPECT_TRUE(db->attributeWithName(QStringLiteral("Outline")).isNull());

    // 2 leading bytes and 13 of text. The zero in front shows that values are kept as binary data,
    // not as text.
    const QByteArray bytes("\x00\x01outline bytes", 15);
    ASSERT_TRUE(db->addAttributeWithName(QStringLiteral("Outline"), bytes));
    EXPECT_TRUE(db->hasModifiedAnnotation());   // an attribute row alone counts
    EXPECT_EQ(db->attributeWithName(QStringLiteral("Outline")), bytes);
    // A second write under the same name replaces the first value.
    ASSERT_TRUE(db->addAttributeWithName(QStringLiteral("Outline"), QByteArray("second")));
    EXPECT_EQ(db->attributeWithName(QStringLiteral("Outline")), QByteArray("second"));
    // Names are values, not SQL.
    const QString odd = QStringLiteral("x'); DROP TABLE annotation; --");
    ASSERT_TRUE(db->addAttributeWithName(odd, QByteArray("y")));
    EXPECT_EQ(db->attributeWithName(odd), QByteArray("y"));
    // Both cached rows are still there, so the quote in the name did not end the statement.
    EXPECT_EQ(db->annotationsAtPage(0).size(), 2);

    ASSERT_TRUE(db->clearAllData());
    // Clearing removes the attribute rows too, as one of them alone would keep this true.
    EXPECT_FALSE(db->hasModifiedAnnotation());
    EXPECT_TRUE(db->annotationsAtPage(0).isEmpty());
    EXPECT_TRUE(db->addAttributeWithName(QStringLiteral("AcroForm"), QByteArray("z")));   // usable again
}

TEST_F(DatabaseManagerTest, StreamsStayUntilCleared)
{
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    auto s = QYLStreamObject::create(0, 0, QVariantMap{{"Length", qint64(3)}});
    s->setObjectID(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    s->setStreamData(QByteArray("abc"));
    s->setStreamFileName(QStringLiteral("A1B2C3D4_1.stream"));
    s->setStreamRelativePath(QStringLiteral("/tmp/not-archived"));
    ASSERT_TRUE(db->addStreamWithID(s->objectID(), s));
    // Deleting a single stream is refused, and the reads below show that it is still there.
    EXPECT_FALSE(db->deleteStreamWithID(s->objectID()));

    auto back = db->streamWithID(s->objectID());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->streamData(), QByteArray("abc"));
    EXPECT_EQ(back->streamFileName(), QStringLiteral("A1B2C3D4_1.stream"));
    // The file name comes back but the relative path does not: the path is not part of the
    // archive, so a reader has to set it anew.
    EXPECT_TRUE(back->streamRelativePath().isEmpty());
    EXPECT_EQ(back->objectForKey(QStringLiteral("Length")).toLongLong(), 3);
    EXPECT_EQ(db->allStreams().size(), 1);
    EXPECT_EQ(db->streamWithID(QStringLiteral("missing")), nullptr);
    // A null stream is refused with false rather than stored as an empty row.
    EXPECT_FALSE(db->addStreamWithID(QStringLiteral("none"), nullptr));
}

// Many threads share one manager without any locking of their own. Each checks that it sees at
// least its own write, and the totals show that none was lost.
TEST_F(DatabaseManagerTest, CallsFromManyThreadsAreSerialised)
{
    auto db = QYLDatabaseManager::create(path);
    ASSERT_NE(db, nullptr);
    constexpr int kWriters = 40;
    std::atomic<int> ok{0};
    auto queue = DispatchQueue::createConcurrent(QStringLiteral("writers"), 8);
    for (int i = 0; i < kWriters; ++i) {
        // i is copied because the loop moves on before the block runs. The other captures are
        // references, which hold only because drain() waits for all blocks before the test ends.
        queue->async([&, i] {
            auto a = newAnnotation();
            if (db->addNewAnnotation(*a, i % 3, i) && db->hasModifiedAnnotation()) ++ok;
        });
    }
    queue->drain();
    EXPECT_EQ(ok.load(), kWriters);
    // i % 3 spreads the 40 rows as 14, 13 and 13 over the pages.
    EXPECT_EQ(db->addedAnnotationsAtPage(0).size() + db->addedAnnotationsAtPage(1).size()
                  + db->addedAnnotationsAtPage(2).size(),
              kWriters);
}
