// Cover file names and carrying covers along with their documents.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "store/QYLThumbnailQueue.h"
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {
class CoversTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        useScale(1.0);
    }
    void TearDown() override
    {
        DeviceProfile::resetToMachine();
        QYLThumbnailQueue::forgetScreenScale();
    }
    static void useScale(double scale)
    {
        DeviceProfile profile = DeviceProfile::fromMachine();
        profile.screenScale = scale;
        DeviceProfile::setCurrent(profile);
        QYLThumbnailQueue::forgetScreenScale();
    }
    static QString coverOf(const QString &path) { return QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(path); }
    static void giveCover(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(TestSupport::writeFile(coverOf(path), bytes));
    }
    QYLThumbnailQueue &queue = QYLThumbnailQueue::shareQueue();
};
}

TEST_F(CoversTest, OneNameForAFullAndATildePathInEveryRun)
{
    const QString full = AppPaths::documents() + QStringLiteral("/Work/Report.pdf");
    const QString name = QFileInfo(coverOf(full)).fileName();
    // A child run of this test (in a home of its own) prints the name it computes and stops there.
    if (!StoreTestSupport::childArgument("FOLIVEX_STORE_CHILD").isEmpty()) {
        std::printf("COVER=%s\n", qPrintable(name));
        return;
    }
    EXPECT_TRUE(name.endsWith(QStringLiteral(".thumb")));
    EXPECT_EQ(QFileInfo(coverOf(full)).absolutePath(), AppPaths::caches() + QStringLiteral("/Thumbnails"));
    EXPECT_EQ(queue.thumbnailRootDir(), AppPaths::caches() + QStringLiteral("/Thumbnails"));
    // The stem is a decimal number.
    bool isNumber = false;
    name.chopped(6).toULongLong(&isNumber);
    EXPECT_TRUE(isNumber) << name.toStdString();
    // The same document named other ways.
    for (const QString &other : {QStringLiteral("~/Documents/Work/Report.pdf"),
                                 AppPaths::documents() + QStringLiteral("/Work/../Work/./Report.pdf"),
                                 AppPaths::documents() + QStringLiteral("//Work/Report.pdf")}) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_EQ(coverOf(other), coverOf(full));
    }
    // Another document has another name; the extension test ignores case.
    EXPECT_NE(coverOf(AppPaths::documents() + QStringLiteral("/Work/Report 1.pdf")), coverOf(full));
    EXPECT_NE(coverOf(AppPaths::documents() + QStringLiteral("/Work/Report.PDF")), coverOf(full));
    EXPECT_TRUE(QFileInfo(coverOf(AppPaths::documents() + QStringLiteral("/a.PDF"))).fileName().at(0).isDigit());
    // A document of another kind is named by its extension.
    EXPECT_EQ(QFileInfo(coverOf(AppPaths::documents() + QStringLiteral("/notes.TXT"))).fileName(), QStringLiteral("TXT.thumb"));

    // A second process (another seed of Qt's hashes, another home) names it the same.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FOLIVEX_STORE_CHILD"), QStringLiteral("1"));
    int exitCode = -1;
    const QString output = StoreTestSupport::runChild(
        QStringLiteral("CoversTest.OneNameForAFullAndATildePathInEveryRun"), environment, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(output.contains(QStringLiteral("COVER=") + name + QLatin1Char('\n'))) << output.toStdString();
}

TEST_F(CoversTest, ScreensAboveScaleOneGetDoubleSizeNamesDecidedOnce)
{
    const QString pdf = AppPaths::documents() + QStringLiteral("/a.pdf");
    const QString plain = coverOf(pdf);
    EXPECT_TRUE(plain.endsWith(QStringLiteral(".thumb")));
    EXPECT_FALSE(plain.endsWith(QStringLiteral("@2x.thumb")));
    // Changing the profile later changes nothing in this process...
    DeviceProfile profile = DeviceProfile::fromMachine();
    profile.screenScale = 2.0;
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(coverOf(pdf), plain);
    // ...until the decision is taken anew.
    QYLThumbnailQueue::forgetScreenScale();
    EXPECT_EQ(coverOf(pdf), plain.chopped(6) + QStringLiteral("@2x.thumb"));
}

TEST_F(CoversTest, CoversMoveWithTheirDocumentsAndGo)
{
    const QString a = AppPaths::documents() + QStringLiteral("/a.pdf");
    const QString b = AppPaths::documents() + QStringLiteral("/b.pdf");
    const QString c = AppPaths::documents() + QStringLiteral("/c.pdf");
    giveCover(a, "cover a");
    giveCover(b, "cover b");
    // Onto a name that has a cover: it is replaced.
    queue.moveCachedThumbnailFromPDFPath(a, b);
    EXPECT_FALSE(queue.thumbnailExistForPath(a));
    EXPECT_EQ(TestSupport::readFile(coverOf(b)), QByteArray("cover a"));
    // From a document without a cover: nothing happens.
    giveCover(c, "cover c");
    queue.moveCachedThumbnailFromPDFPath(a, c);
    EXPECT_EQ(TestSupport::readFile(coverOf(c)), QByteArray("cover c"));
    queue.removeCachedThumbnailAtPath(c);
    EXPECT_FALSE(queue.thumbnailExistForPath(c));
    EXPECT_TRUE(queue.thumbnailExistForPath(b));
    queue.removeCachedThumbnailAtPath(c);   // a missing cover is no error
    queue.removeAllCachedThumbnail();
    EXPECT_FALSE(QFileInfo::exists(queue.thumbnailRootDir()));
}
