// The plain export: the destination appears only whole, never replaces anything, and the
// progress is told once whatever the outcome.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "store/QYLLocalFileManager.h"
#include <QDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

using StoreTestSupport::treeOf;

namespace {
// Each test exports through exportTo and then reads three things: the result code, the recorded
// progress and the files left in `out`.
class PlainExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        out = QDir(TestSupport::home()).filePath(QStringLiteral("Out"));
        ASSERT_TRUE(QDir().mkpath(library->rootPath()));
        ASSERT_TRUE(QDir().mkpath(out));
        source = QDir(library->rootPath()).filePath(QStringLiteral("Report.pdf"));
        ASSERT_TRUE(TestSupport::writeFile(source, bytes));
    }
    // Clears the earlier reports first, so the count a test checks belongs to this call alone. The
    // tests read progressCalls as soon as this returns, so the report has to arrive before the
    // export comes back.
    int exportTo(const QString &from, const QString &to)
    {
        progressCalls.clear();
        return library->exportPDFFileWithID(from, to, QStringLiteral("unused"),
                                            [this](const QString &path, float value) {
                                                progressCalls.append({path, value});
                                            });
    }

    // 9 + 4096 = 4105 bytes, compared whole with both the copy and the source after the exports.
    const QByteArray bytes = QByteArray("%PDF-1.4\n") + QByteArray(4096, 'x');
    std::shared_ptr<QYLLocalFileManager> library;
    QString out, source;
    QList<QPair<QString, float>> progressCalls;
};
} // namespace

TEST_F(PlainExportTest, OutcomesAndTheirProgress)
{
    const QString destination = QDir(out).filePath(QStringLiteral("copy.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(QDir(out).filePath(QStringLiteral("taken.pdf")), "mine"));
    ASSERT_TRUE(TestSupport::writeFile(QDir(out).filePath(QStringLiteral("file")), "a file"));
    struct Case {
        const char *what;
        QString from, to;
        int result;
    } cases[] = {
        {"a copy", source, destination, 1},
        {"an existing destination", source, QDir(out).filePath(QStringLiteral("taken.pdf")), -3},
        {"a parent that is a file", source, QDir(out).filePath(QStringLiteral("file/copy.pdf")), -3},
        {"a missing source", QDir(out).filePath(QStringLiteral("none.pdf")), QDir(out).filePath(QStringLiteral("n.pdf")), -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exportTo(c.from, c.to), c.result);
        // Stops the test here on a wrong count, because the next lines index the first report and
        // would run past the end of an empty list.
        ASSERT_EQ(progressCalls.size(), 1);
        // The report names the source, not the destination, and says 1.0 for the -3 outcomes as
        // well.
        EXPECT_EQ(progressCalls[0].first, c.from);
        EXPECT_EQ(progressCalls[0].second, 1.0f);
    }
    EXPECT_EQ(TestSupport::readFile(destination), bytes);
    EXPECT_EQ(TestSupport::readFile(QDir(out).filePath(QStringLiteral("taken.pdf"))), "mine");
    EXPECT_EQ(TestSupport::readFile(QDir(out).filePath(QStringLiteral("file"))), "a file");
    // treeOf lists hidden items too, so a temporary file left by one of the three failures would
    // show up here. "file" without a trailing "/" is still a file.
    EXPECT_EQ(treeOf(out), (QStringList{QStringLiteral("copy.pdf"), QStringLiteral("file"), QStringLiteral("taken.pdf")}));
    EXPECT_EQ(TestSupport::readFile(source), bytes);
}

TEST_F(PlainExportTest, ACopyCutShortLeavesNothing)
{
    const QByteArray big(3 << 20, 'p');
    // The 3145728 byte source is written before the limit of 1048576 bytes comes down, since a
    // lowered limit would hit this write as well.
    ASSERT_TRUE(TestSupport::writeFile(source, big));
    TestSupport::FileSizeLimit limit(1 << 20);
    ASSERT_TRUE(limit.lowered());
    const int result = exportTo(source, QDir(out).filePath(QStringLiteral("big.pdf")));
    // Ended before the checks, so that the limit covers the export and nothing after it.
    limit.restore();

    EXPECT_EQ(result, -3);
    EXPECT_EQ(progressCalls.size(), 1);
    // Neither big.pdf nor a part of it under some other name may remain.
    EXPECT_TRUE(treeOf(out).isEmpty()) << treeOf(out).join(QLatin1Char(' ')).toStdString();
}
