// The local analytics log: one JSON line per event, kept within its size limit.
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/QYLHostedServices.h"
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
qint64 sizeOf(const QString &path) { return QFileInfo(path).size(); }

QList<QJsonObject> linesOf(const QString &path)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : TestSupport::readFile(path).split('\n')) {
        if (!line.isEmpty()) lines << QJsonDocument::fromJson(line).object();
    }
    return lines;
}
}

TEST(AnalyticsLog, RotatesAtTheLimitAndTheCurrentLogStaysBelowIt)
{
    const qint64 limit = QYLAnalyticsTracker::kLogSizeLimit;
    const QString log = QYLAnalyticsTracker::logPath();
    const QString older = QYLAnalyticsTracker::rotatedLogPath();
    ASSERT_TRUE(AppPaths::ensureFolders());
    QFile::remove(log);
    QFile::remove(older);
    QYLAnalyticsTracker tracker;

    // A log a few bytes short of the limit: the next event moves it aside whole.
    const QByteArray full = QByteArray(limit - 11, 'a') + '\n';
    ASSERT_TRUE(TestSupport::writeFile(log, full));
    tracker.sendEvent(QStringLiteral("Events"), QStringLiteral("First"));
    EXPECT_EQ(TestSupport::readFile(older), full);
    QList<QJsonObject> current = linesOf(log);
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(current[0].value(QStringLiteral("action")).toString(), QStringLiteral("First"));

    // Events until the log turns over again: the older file is replaced, and neither file
    // nor both together ever grow past their bounds.
    const QString label(1000, QLatin1Char('l'));
    int sent = 0;
    while (TestSupport::readFile(older) == full && sent < 5000) {
        tracker.sendEvent(QStringLiteral("Events"), QStringLiteral("Next %1").arg(sent++), label);
        ASSERT_LT(sizeOf(log), limit);
        ASSERT_LE(sizeOf(log) + sizeOf(older), 2 * limit);
    }
    ASSERT_GT(sent, 500);
    ASSERT_LT(sent, 5000);
    const QList<QJsonObject> rotated = linesOf(older);
    ASSERT_FALSE(rotated.isEmpty());
    EXPECT_EQ(rotated.first().value(QStringLiteral("action")).toString(), QStringLiteral("First"));
    EXPECT_EQ(rotated.last().value(QStringLiteral("action")).toString(), QStringLiteral("Next %1").arg(sent - 2));
    current = linesOf(log);
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(current[0].value(QStringLiteral("action")).toString(), QStringLiteral("Next %1").arg(sent - 1));
    EXPECT_EQ(rotated.size(), sent);   // "First" and every event but the last: nothing was lost

    // An event too large for the log is left out rather than filling it.
    const QByteArray before = TestSupport::readFile(log);
    tracker.sendEvent(QStringLiteral("Events"), QStringLiteral("Huge"), QString(int(limit), QLatin1Char('h')));
    EXPECT_EQ(TestSupport::readFile(log), before);
}
