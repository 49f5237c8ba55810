// The connection's kept prepared statements: each use starts from the first row with only its
// own values, whatever way the use before it ended (a failure half-way, a rollback, a row
// callback that stopped early or ran the same text again), and each connection has its own.
#include "TestSupport.h"
#include "model/QYLDatabase.h"
#include "platform/AppPaths.h"
#include <gtest/gtest.h>
#include <limits>

namespace {

class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::freshHome(); }

    static QString file(const QString &name) { return AppPaths::library() + QLatin1Char('/') + name; }

    // The first column of every row, as text, or "<failed>" after the rows read before a failure.
    static QStringList column(QYLDatabase &db, const QString &sql, const QVariantList &arguments = {},
                              QYLError *error = nullptr)
    {
        QStringList out;
        if (!db.executeQuery(sql, arguments, [&](const QYLDatabaseRow &row) {
                out << (row.isNull(0) ? QStringLiteral("NULL") : row.text(0));
                return true;
            }, error))
            out << QStringLiteral("<failed>");
        return out;
    }
};

const QString kAbs = QStringLiteral("SELECT abs(v) FROM t ORDER BY rowid");
const QString kInsert = QStringLiteral("INSERT INTO u (k, v) VALUES (?, ?)");
const QString kValues = QStringLiteral("SELECT k || '=' || quote(v) FROM u ORDER BY k");

} // namespace

TEST_F(StatementCacheTest, AStatementThatFailedHalfWayStartsAgainFromItsFirstRow)
{
    auto db = QYLDatabase::open(file(QStringLiteral("half.sqlite")), true);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->executeStatements(QStringLiteral("CREATE TABLE t (v INTEGER); CREATE TABLE u (k TEXT UNIQUE, v)")));
    for (const qint64 v : {qint64(1), qint64(-2), std::numeric_limits<qint64>::min(), qint64(4)})
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {v}));
    // abs() of the smallest integer overflows on the third row, every time.
    QYLError error;
    EXPECT_EQ(column(*db, kAbs, {}, &error), (QStringList{"1", "2", "<failed>"}));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(column(*db, kAbs), (QStringList{"1", "2", "<failed>"}));
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("DELETE FROM t WHERE v < -100"), {}));
    EXPECT_EQ(column(*db, kAbs), (QStringList{"1", "2", "4"}));

    // A refused insert leaves none of its values bound for the next one.
    ASSERT_TRUE(db->executeUpdate(kInsert, {QStringLiteral("a"), 1}));
    QYLError refused;
    EXPECT_FALSE(db->executeUpdate(kInsert, {QStringLiteral("a"), QStringLiteral("again")}, &refused));
    EXPECT_EQ(refused.code(), 2067);   // SQLITE_CONSTRAINT_UNIQUE
    // Too few values fail before the step, and the statement stays usable.
    EXPECT_FALSE(db->executeUpdate(kInsert, {QStringLiteral("c")}));
    ASSERT_TRUE(db->executeUpdate(kInsert, {QStringLiteral("b"), QVariant()}));
    EXPECT_EQ(column(*db, kValues), (QStringList{"a=1", "b=NULL"}));
    // Named values: a name the map lacks is NULL, not the value of the call before.
    const QString named = QStringLiteral("INSERT INTO u (k, v) VALUES (:k, :v)");
    ASSERT_TRUE(db->executeUpdateWithParameterDictionary(named, {{QStringLiteral("k"), "c"}, {QStringLiteral("v"), 3}}));
    ASSERT_TRUE(db->executeUpdateWithParameterDictionary(named, {{QStringLiteral("k"), "d"}}));
    EXPECT_EQ(column(*db, kValues), (QStringList{"a=1", "b=NULL", "c=3", "d=NULL"}));
}

TEST_F(StatementCacheTest, AfterARollbackTheKeptStatementsSeeTheRowsAsTheyWere)
{
    const QYLDatabaseQueuePtr queue = QYLDatabaseQueue::openOrCreate(file(QStringLiteral("rollback.sqlite")));
    ASSERT_NE(queue, nullptr);
    queue->inDatabase([](QYLDatabase &db) {
        ASSERT_TRUE(db.executeStatements(QStringLiteral("CREATE TABLE u (k TEXT UNIQUE, v)")));
        ASSERT_TRUE(db.executeUpdate(kInsert, {QStringLiteral("kept"), 1}));
    });
    QStringList inside;
    EXPECT_FALSE(queue->inTransaction([&](QYLDatabase &db, QYLError *) {
        if (!db.executeUpdate(kInsert, {QStringLiteral("undone"), 2})) return false;
        inside = column(db, kValues);
        return false;
    }));
    EXPECT_EQ(inside, (QStringList{"kept=1", "undone=2"}));
    // A transaction that fails on its second insert: the first goes with it.
    QYLError error;
    EXPECT_FALSE(queue->inTransaction([&](QYLDatabase &db, QYLError *failure) {
        return db.executeUpdate(kInsert, {QStringLiteral("first"), 3}, failure) &&
               db.executeUpdate(kInsert, {QStringLiteral("kept"), 4}, failure);
    }, &error));
    EXPECT_EQ(error.code(), 2067);
    queue->inDatabase([](QYLDatabase &db) {
        EXPECT_EQ(column(db, kValues), (QStringList{"kept=1"}));
        // The same statement writes again, and the write stays.
        EXPECT_TRUE(db.executeUpdate(kInsert, {QStringLiteral("undone"), 5}));
    });
    queue->close();
    auto reopened = QYLDatabase::open(file(QStringLiteral("rollback.sqlite")), false);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(column(*reopened, kValues), (QStringList{"kept=1", "undone=5"}));
}

TEST_F(StatementCacheTest, TwoDatabasesWithTheSameStatementsReadTheirOwnRows)
{
    auto first = QYLDatabase::open(file(QStringLiteral("one.sqlite")), true);
    auto second = QYLDatabase::open(file(QStringLiteral("two.sqlite")), true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (QYLDatabase *db : {first.get(), second.get()})
        ASSERT_TRUE(db->executeStatements(QStringLiteral("CREATE TABLE u (k TEXT UNIQUE, v)")));
    ASSERT_TRUE(first->executeUpdate(kInsert, {QStringLiteral("one"), 1}));
    ASSERT_TRUE(second->executeUpdate(kInsert, {QStringLiteral("two"), 2}));
    // Each one's insert of the same key: only the second file refuses it.
    ASSERT_TRUE(first->executeUpdate(kInsert, {QStringLiteral("two"), 12}));
    EXPECT_FALSE(second->executeUpdate(kInsert, {QStringLiteral("two"), 22}));
    EXPECT_EQ(column(*first, kValues), (QStringList{"one=1", "two=12"}));
    EXPECT_EQ(column(*second, kValues), (QStringList{"two=2"}));
    // One closed: the other's statements go on.
    first.reset();
    EXPECT_EQ(column(*second, kValues), (QStringList{"two=2"}));
}

TEST_F(StatementCacheTest, AnEarlyStopHoldsNoSnapshotAndAnInnerUseOfTheSameTextRunsWhole)
{
    const QString path = file(QStringLiteral("stop.sqlite"));
    auto reader = QYLDatabase::open(path, true);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->executeStatements(QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE u (k TEXT UNIQUE, v)")));
    ASSERT_TRUE(reader->executeUpdate(kInsert, {QStringLiteral("a"), 1}));
    ASSERT_TRUE(reader->executeUpdate(kInsert, {QStringLiteral("b"), 2}));
    // Stopped after its first row: reset, so it keeps no read of the file as it was.
    QStringList first;
    ASSERT_TRUE(reader->executeQuery(kValues, {}, [&](const QYLDatabaseRow &row) {
        first << row.text(0);
        return false;
    }));
    EXPECT_EQ(first, QStringList{"a=1"});
    auto writer = QYLDatabase::open(path, false);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->executeUpdate(kInsert, {QStringLiteral("c"), 3}));
    EXPECT_EQ(column(*reader, kValues), (QStringList{"a=1", "b=2", "c=3"}));
    // The same text from inside its own row callback: a statement of its own, every row.
    QStringList outer, inner;
    ASSERT_TRUE(reader->executeQuery(kValues, {}, [&](const QYLDatabaseRow &row) {
        outer << row.text(0);
        if (outer.size() == 2) inner = column(*reader, kValues);
        return true;
    }));
    EXPECT_EQ(outer, (QStringList{"a=1", "b=2", "c=3"}));
    EXPECT_EQ(inner, (QStringList{"a=1", "b=2", "c=3"}));
    EXPECT_EQ(column(*reader, kValues), (QStringList{"a=1", "b=2", "c=3"}));
}

TEST_F(StatementCacheTest, AKeptStatementFollowsASchemaChangeAndTheCacheStaysBounded)
{
    auto db = QYLDatabase::open(file(QStringLiteral("schema.sqlite")), true);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->executeStatements(QStringLiteral("CREATE TABLE s (a); INSERT INTO s VALUES (1)")));
    const QString all = QStringLiteral("SELECT * FROM s");
    int columns = 0;
    const auto countColumns = [&](const QYLDatabaseRow &row) {
        columns = row.columnCount();
        return true;
    };
    ASSERT_TRUE(db->executeQuery(all, {}, countColumns));
    EXPECT_EQ(columns, 1);
    ASSERT_TRUE(db->executeStatements(QStringLiteral("ALTER TABLE s ADD COLUMN b DEFAULT 7")));
    ASSERT_TRUE(db->executeQuery(all, {}, countColumns));
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(column(*db, QStringLiteral("SELECT b FROM s")), QStringList{"7"});
    // The table dropped: the kept statement fails as a new one would, and works again once
    // the table is back.
    ASSERT_TRUE(db->executeStatements(QStringLiteral("DROP TABLE s")));
    EXPECT_EQ(column(*db, QStringLiteral("SELECT b FROM s")), QStringList{"<failed>"});
    ASSERT_TRUE(db->executeStatements(QStringLiteral("CREATE TABLE s (b); INSERT INTO s VALUES ('back')")));
    EXPECT_EQ(column(*db, QStringLiteral("SELECT b FROM s")), QStringList{"back"});

    // Texts that differ in a spliced value each make a statement; the connection keeps a
    // bounded number of them and every one still answers.
    for (int i = 0; i < 3 * QYLDatabase::kStatementCacheSize; ++i) {
        EXPECT_EQ(column(*db, QStringLiteral("SELECT %1").arg(i)), QStringList{QString::number(i)});
        EXPECT_LE(db->cachedStatementCount(), QYLDatabase::kStatementCacheSize);
    }
    db->clearCachedStatements();
    EXPECT_EQ(db->cachedStatementCount(), 0);
    EXPECT_EQ(column(*db, QStringLiteral("SELECT b FROM s")), QStringList{"back"});
}
