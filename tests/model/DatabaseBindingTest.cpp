// The SQLite layer's values bound by name and its queue on a file it makes.
#include "TestSupport.h"
#include "model/QYLDatabase.h"
#include "platform/AppPaths.h"
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(DatabaseBinding, NamedValuesAndMissingNamesAsNull)
{
    TestSupport::freshHome();
    const QString path = AppPaths::library() + QStringLiteral("/named.sqlite");
    EXPECT_EQ(QYLDatabaseQueue::open(path), nullptr);   // only an existing file
    EXPECT_FALSE(QFileInfo::exists(path));
    const QYLDatabaseQueuePtr queue = QYLDatabaseQueue::openOrCreate(path);
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(QFileInfo(path).isFile());
    QStringList rows;
    QVariantMap dictionary;
    QYLError failure;
    queue->inDatabase([&](QYLDatabase &db) {
        ASSERT_TRUE(db.executeStatements(QStringLiteral("CREATE TABLE t (a TEXT, b INTEGER, c REAL, d TEXT)")));
        // "d" is not in the map: NULL. A value that looks like SQL stays a value.
        EXPECT_TRUE(db.executeUpdateWithParameterDictionary(
            QStringLiteral("INSERT INTO t (a, b, c, d) VALUES (:a, :b, :c, :d)"),
            {{QStringLiteral("a"), QStringLiteral("x'); DROP TABLE t; --")}, {QStringLiteral("b"), qint64(7)},
             {QStringLiteral("c"), 1.5}, {QStringLiteral("unused"), 1}}));
        EXPECT_TRUE(db.executeQueryWithParameterDictionary(
            QStringLiteral("SELECT a, b, c, d, quote(d) FROM t WHERE b = :b"), {{QStringLiteral("b"), 7}},
            [&](const QYLDatabaseRow &row) {
                rows << row.text(0) << QString::number(row.integer(1)) << QString::number(row.real(2)) << row.text(4);
                dictionary = row.dictionary();
                return true;
            }));
        // A numbered parameter has no name to bind.
        EXPECT_FALSE(db.executeUpdateWithParameterDictionary(QStringLiteral("UPDATE t SET b = ?"), {}, &failure));
    });
    EXPECT_EQ(rows, (QStringList{QStringLiteral("x'); DROP TABLE t; --"), QStringLiteral("7"), QStringLiteral("1.5"),
                                 QStringLiteral("NULL")}));
    EXPECT_EQ(dictionary.value(QStringLiteral("b")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(dictionary.value(QStringLiteral("c")).toDouble(), 1.5);
    EXPECT_FALSE(dictionary.value(QStringLiteral("d")).isValid());
    EXPECT_FALSE(failure.isNull());
}
