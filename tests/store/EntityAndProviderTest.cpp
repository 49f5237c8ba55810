// File entities and which manager the provider picks.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "platform/AppPaths.h"
#include "store/QYLCDatabase.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFile.h"
#include "store/QYLDropboxFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLGoogleDriveFileManager.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLThumbnailQueue.h"
#include "store/QYLiCloudFileManager.h"
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace {
// Each test starts from an empty home, because entities look up parents, covers and the tilde form
// of their path under the application's folders.
class EntityTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::freshHome(); }
};

// The default managers and the resource value provider live as long as the process, so a user ID
// or a provider set by one test would reach the next. TearDown clears both accounts and the
// provider for that reason.
class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::freshHome(); }
    void TearDown() override
    {
        QYLDropboxFileManager::defaultManager()->getCloudManager()->setUserID(QString());
        QYLGoogleDriveFileManager::defaultManager()->getCloudManager()->setUserID(QString());
        iCloudExtension::setResourceValueProvider({});
    }
};
}

TEST_F(EntityTest, MadeFromAPathWithItsNameKindAndNoStoreYet)
{
    // A PDF is a file, not a folder, whose name ends in .pdf in any letter case. So Report.PDF
    // counts, while the folder Scans.pdf and archive.pdf.zip do not.
    struct Case {
        const char *path;
        bool folder;
        bool pdf;
    } cases[] = {
        {"/a/Report.PDF", false, true},
        {"/a/Scans.pdf", true, false},
        {"/a/notes.txt", false, false},
        {"/a/archive.pdf.zip", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QYLFileItem item(QString::fromLatin1(c.path), c.folder);
        EXPECT_EQ(item.path(), QString::fromLatin1(c.path));
        // An entity made from a path alone uses that path as its file ID.
        EXPECT_EQ(item.fileID(), item.path());
        EXPECT_EQ(item.fileName(), QFileInfo(item.path()).fileName());
        EXPECT_EQ(item.isPDFFile(), c.pdf);
        // Type 0 is a folder and 1 a file.
        EXPECT_EQ(item.type(), c.folder ? 0 : 1);
        // No store has claimed the item yet. Code that depends on the store has to set the
        // document type first, as the favourites tests do.
        EXPECT_EQ(item.documentType(), -1);
        EXPECT_FALSE(item.coloredTag().isValid());
        EXPECT_EQ(item.parentPath(), QStringLiteral("/a"));
    }
    // The type follows the folder flag.
    QYLEntityFile entity(QStringLiteral("/a/b"), false);
    entity.setIsDirectory(true);
    EXPECT_EQ(entity.type(), 0);
}

TEST_F(EntityTest, RelativePathWritesTheHomeAsTilde)
{
    // The documents folder lies directly in the home, so the home part of the path shrinks to the
    // tilde and the rest stays as it is.
    QYLEntityFile inside(QDir(AppPaths::documents()).filePath(QStringLiteral("a.pdf")), false);
    EXPECT_EQ(inside.relativePath(), QStringLiteral("~/Documents/a.pdf"));
    QYLEntityFile outside(QStringLiteral("/elsewhere/a.pdf"), false);
    // A path that does not begin with the home comes back unchanged.
    EXPECT_EQ(outside.relativePath(), QStringLiteral("/elsewhere/a.pdf"));
}

TEST_F(EntityTest, AFreshEntityFindsItsParentThroughTheLibrary)
{
    ASSERT_TRUE(StoreTestSupport::makeTree(AppPaths::documents(), {QStringLiteral("Work/a.pdf")}));
    // The entity never gets a document type, so the lookup has to work for one that still has -1.
    QYLEntityFile file(QDir(AppPaths::documents()).filePath(QStringLiteral("Work/a.pdf")), false);
    const QYLEntityFilePtr parent = file.parentFolder();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->path(), QDir(AppPaths::documents()).filePath(QStringLiteral("Work")));
    EXPECT_TRUE(parent->isDirectory());
    // The parent comes from the library's store and carries its type, unlike the entity it was
    // asked from.
    EXPECT_EQ(parent->documentType(), QYLDocumentTypeLocal);
}

TEST_F(EntityTest, FileItemShowsItsCoverOnceThereIsOne)
{
    const QString pdf = QDir(AppPaths::documents()).filePath(QStringLiteral("a.pdf"));
    QYLFileItem item(pdf, false);
    // No cover has been written yet, and a missing one gives a null image.
    EXPECT_TRUE(item.thumbnailImage().isNull());
    const QString cover = QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(pdf);
    // QImage::save creates no folders, so the cover's folder has to exist before the image is
    // written.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cover).absolutePath()));
    QImage image(8, 8, QImage::Format_ARGB32);
    // A new QImage has uninitialized pixels, so it is filled before it is saved.
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(cover, "PNG"));
    // This is the same item that gave a null image above, so the earlier empty answer was not
    // kept. The size shows that the saved cover was read.
    EXPECT_EQ(item.thumbnailImage().size(), QSize(8, 8));
    // A plain entity has no cover.
    EXPECT_TRUE(QYLEntityFile(pdf, false).thumbnailImage().isNull());
}

TEST_F(EntityTest, CloudFileReadsItsLocalCopyWhenItHasOne)
{
    QYLCloudFile file(QStringLiteral("/Reports/a.pdf"), false);
    // Without a local copy the reading path is empty. It does not fall back to the remote path,
    // which could not be opened from disk.
    EXPECT_TRUE(file.readingPath().isEmpty());
    file.setLocalFilePath(QStringLiteral("/mirror/Reports/a.pdf"));
    // Nothing creates this file: the path is handed back as it was set.
    EXPECT_EQ(file.readingPath(), QStringLiteral("/mirror/Reports/a.pdf"));
    EXPECT_EQ(file.pdfFilePath(), QStringLiteral("/mirror/Reports/a.pdf"));
}

TEST_F(ProviderTest, EachDocumentTypeHasItsManager)
{
    // Kept in one variable, so the table compares every library case with the same instance.
    const std::shared_ptr<QYLFileManager> local = QYLLocalFileManager::defaultManager();
    // Only types 2, 3 and 4 have managers of their own. Every other number in the table goes to
    // the library, including -1 for an entity without a store and 42, which stands for no store at
    // all.
    struct Case {
        QYLDocumentType type;
        std::shared_ptr<QYLFileManager> manager;
    } cases[] = {
        {1, local},
        {5, local},
        {6, local},
        {0, local},
        {-1, local},
        {42, local},
        {2, QYLiCloudFileManager::defaultManager()},
        {3, QYLDropboxFileManager::defaultManager()},
        {4, QYLGoogleDriveFileManager::defaultManager()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Compares the pointers: the provider has to return the shared default manager, not a new
        // one of the same class.
        EXPECT_EQ(QYLFileManagerProvider::fileManagerWithType(c.type), c.manager);
    }
    const auto container = QYLFileManagerProvider::fileManagerWithType(2);
    // The fixture installs no container, so the container's manager exists but is not set up and
    // has no documents folder.
    EXPECT_FALSE(container->isSetup());
    EXPECT_TRUE(container->documentDirectoryURL().isEmpty());
    EXPECT_EQ(local->documentType(), 1);
    EXPECT_EQ(local->fileManagerName(), QStringLiteral("Library"));
    EXPECT_EQ(local->rootPath(), AppPaths::documents());
    // The default slot holds the library's manager.
    EXPECT_EQ(QYLFileManager::defaultManager(), local);
    const auto dropbox = QYLDropboxFileManager::defaultManager();
    EXPECT_TRUE(dropbox->isCloudType());
    // The cloud type is numbered apart from the document type: Dropbox is document type 3 but
    // cloud type 7, and Google Drive is 4 and 8.
    EXPECT_EQ(dropbox->cloudType(), 7);
    EXPECT_EQ(QYLGoogleDriveFileManager::defaultManager()->cloudType(), 8);
    EXPECT_FALSE(dropbox->isSetup());
    // Without an account the listing is simply empty, so a caller needs no check of its own first.
    EXPECT_TRUE(dropbox->listFiles(QStringLiteral("/"), 1).isEmpty());
}

TEST_F(ProviderTest, MirrorRootNeedsAnAccountAndNamesItsFolder)
{
    const auto sync = QYLDropboxFileManager::defaultManager()->getCloudManager();
    // The user ID is part of the path, so without one there is no mirror root.
    EXPECT_TRUE(sync->getCacheDataRootPathWithCloudType(7).isEmpty());
    sync->setUserID(QStringLiteral("u1"));
    const QString caches = AppPaths::caches();
    EXPECT_EQ(sync->getCacheDataRootPathWithCloudType(7), caches + QStringLiteral("/Dropbox/u1/Documents"));
    // The folder follows the cloud type passed in, not the manager that was asked: Dropbox's own
    // sync manager answers here with Google Drive's folder.
    EXPECT_EQ(sync->getCacheDataRootPathWithCloudType(8), caches + QStringLiteral("/GoogleDrive/u1/Documents"));
    EXPECT_EQ(sync->getCacheDataRootPathWithCloudType(9), caches + QStringLiteral("/SkyDrive/u1/Documents"));
    EXPECT_EQ(sync->getCacheDataRootPathWithCloudType(10), caches + QStringLiteral("/Box/u1/Documents"));
    // 3 is Dropbox's document type, not a cloud type, so mixing up the two numberings gives an
    // empty path instead of a wrong folder.
    EXPECT_TRUE(sync->getCacheDataRootPathWithCloudType(3).isEmpty());
    // A user ID that would lead out of the caches is no account.
    sync->setUserID(QStringLiteral("../../x"));
    // Put into the path, this ID would give Dropbox/../../x/Documents under the caches. The first
    // step up leaves Dropbox and the second leaves the caches, so the mirror would lie beside
    // them.
    EXPECT_TRUE(sync->getCacheDataRootPathWithCloudType(7).isEmpty());
}

TEST_F(ProviderTest, AnAccountThatIsNotSetUpHasADatabaseWithoutRowsAndDeletesNothing)
{
    // The casts bring both managers to their common base, since a braced list in a range-based for
    // needs elements of one type.
    for (const auto &manager : {std::static_pointer_cast<QYLCloudFileManager>(QYLDropboxFileManager::defaultManager()),
                                std::static_pointer_cast<QYLCloudFileManager>(QYLGoogleDriveFileManager::defaultManager())}) {
        // There is a database object even without an account. Its lookups give nothing, so callers
        // can query it without asking about the account first.
        const std::shared_ptr<QYLCDatabase> database = manager->getCloudManager()->getCloudDatabase();
        ASSERT_TRUE(database);
        EXPECT_FALSE(database->getFileItemByID(QStringLiteral("/")));
        EXPECT_FALSE(database->getFileItemByParentIDAndFileName(QStringLiteral("/"), QStringLiteral("a.pdf")));
        EXPECT_TRUE(database->getFilesByParentID(QStringLiteral("/"), true).isEmpty());
        // A FileID is no path: nothing on disk is touched, and the delete reports failure.
        const QString path = AppPaths::documents() + QStringLiteral("/keep.pdf");
        // The path of a real file is passed as the ID below, so a manager that mistook IDs for
        // paths would remove it and be found out.
        ASSERT_TRUE(TestSupport::writeFile(path, "keep"));
        QYLError error;
        EXPECT_FALSE(manager->deleteFileWithFileID(path, &error));
        EXPECT_FALSE(error.isNull());
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

TEST_F(ProviderTest, FilesGoToTheManagerWhoseRootPrefixesTheirPath)
{
    const auto local = QYLLocalFileManager::defaultManager();
    const auto dropbox = QYLDropboxFileManager::defaultManager();
    const auto drive = QYLGoogleDriveFileManager::defaultManager();
    const QString dropboxRoot = AppPaths::caches() + QStringLiteral("/Dropbox/u1/Documents");
    // Turns a path into a file URL and asks the provider, so the cases below can be written as
    // plain paths.
    auto managerOf = [](const QString &path) { return QYLFileManagerProvider::fileManagerForFileAtURL(QUrl::fromLocalFile(path)); };

    // No account: a file in the mirror's place belongs to the library.
    EXPECT_EQ(managerOf(dropboxRoot + QStringLiteral("/a.pdf")), local);
    // From here on both accounts have a root, and the path from the check above would now go to
    // Dropbox.
    dropbox->getCloudManager()->setUserID(QStringLiteral("u1"));
    drive->getCloudManager()->setUserID(QStringLiteral("g1"));
    // The path with Work/.. still begins with the documents folder and ends up inside it, so it
    // stays with the library. A path under no root at all goes to the library too.
    struct Case {
        QString path;
        std::shared_ptr<QYLFileManager> manager;
    } cases[] = {
        {AppPaths::documents() + QStringLiteral("/a.pdf"), local},
        {AppPaths::documents() + QStringLiteral("/Work/../b.pdf"), local},
        {dropboxRoot + QStringLiteral("/Work/a.pdf"), dropbox},
        // A plain prefix: a sibling whose name only starts with the root's.
        {dropboxRoot + QStringLiteral("2/a.pdf"), dropbox},
        {AppPaths::caches() + QStringLiteral("/GoogleDrive/g1/Documents/a.pdf"), drive},
        {QStringLiteral("/elsewhere/a.pdf"), local},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(managerOf(c.path), c.manager);
    }
}

TEST_F(ProviderTest, ContainerFilesStayWithTheLibraryWhileTheContainerIsNotSetUp)
{
    // Every URL a container item: the container is still not set up, and has no root.
    iCloudExtension::setResourceValueProvider({[](const QUrl &) { return std::optional<bool>(true); }, {}, {}});
    // The file really exists on disk, so the answer does not come from a missing file.
    const QString file = AppPaths::home() + QStringLiteral("/Library/Mobile Documents/Documents/a.pdf");
    ASSERT_TRUE(TestSupport::writeFile(file, "%PDF-1.4\n"));
    // Being a container item is not enough: the container's manager has no root to compare with,
    // so the library keeps the file.
    EXPECT_EQ(QYLFileManagerProvider::fileManagerForFileAtURL(QUrl::fromLocalFile(file)),
              QYLLocalFileManager::defaultManager());
}
