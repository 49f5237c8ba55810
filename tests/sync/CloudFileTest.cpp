// A cloud entity without a cached copy has nothing on this machine to read: its cloud path
// may name an unrelated local file, which must never be opened, measured or moved for it.
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "store/QYLCloudFile.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLThumbnailQueue.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace {

class CloudFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        // A local file and its cover at the very path the cloud item names.
        cloudPath = QDir(AppPaths::documents()).filePath(QStringLiteral("x.pdf"));
        QDir().mkpath(AppPaths::documents());
        writeFile(cloudPath, "%PDF-1.4 the local file of that name");
        writeCover(cloudPath, Qt::red);
    }
    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    static void writeCover(const QString &pdf, Qt::GlobalColor color)
    {
        const QString cover = QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(pdf);
        QDir().mkpath(QFileInfo(cover).absolutePath());
        QImage image(6, 6, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(cover, "PNG"));
    }
    QString cloudPath;
};

} // namespace

TEST_F(CloudFileTest, AnUncachedEntityHasNoReadingPathAndNoCover)
{
    QYLCloudFile never(cloudPath, false);
    QYLCloudFile emptied(cloudPath, false);
    emptied.setLocalFilePath(QString());
    for (const QYLCloudFile *file : {&never, &emptied}) {
        EXPECT_TRUE(file->readingPath().isEmpty());
        EXPECT_TRUE(file->pdfFilePath().isEmpty());
        EXPECT_TRUE(file->thumbnailImage().isNull());
    }
}

TEST_F(CloudFileTest, ACachedEntityReadsItsCopyAndShowsItsCover)
{
    const QString copy = QDir(AppPaths::caches()).filePath(QStringLiteral("copy.pdf"));
    QDir().mkpath(AppPaths::caches());
    writeFile(copy, "%PDF-1.4 the cached copy");
    writeCover(copy, Qt::blue);
    QYLCloudFile file(cloudPath, false);
    file.setLocalFilePath(copy);
    EXPECT_EQ(file.readingPath(), copy);
    EXPECT_EQ(file.pdfFilePath(), copy);
    const QImage cover = file.thumbnailImage();
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(cover.pixelColor(2, 2), QColor(Qt::blue));
}

TEST_F(CloudFileTest, TheStoreTakesAnUncachedEntityAsNotOnThisMachine)
{
    const std::shared_ptr<QYLFileManager> local = QYLLocalFileManager::defaultManager();
    QYLCloudFile file(cloudPath, false);
    EXPECT_FALSE(local->validateFileObject(file));
    EXPECT_LT(local->sizeOfFile(file), 0);

    const QString folder = QDir(AppPaths::documents()).filePath(QStringLiteral("Moved"));
    QDir().mkpath(folder);
    QYLError error;
    EXPECT_FALSE(local->moveFile(file, folder, &error));
    EXPECT_FALSE(error.isNull());
    // The local file of that name stays where it was, untouched.
    EXPECT_TRUE(QFileInfo(cloudPath).isFile());
    EXPECT_TRUE(QDir(folder).isEmpty());
}
