// Listing a folder, walking below it and searching.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "store/QYLLocalFileManager.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using StoreTestSupport::makeTree;
using StoreTestSupport::names;

namespace {
class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        root = library->rootPath();
        outside = QDir(TestSupport::home()).filePath(QStringLiteral("Outside"));
        ASSERT_TRUE(makeTree(outside, {QStringLiteral("secret.pdf"), QStringLiteral("Deep/hidden-too.pdf")}));
    }
    QString in(const QString &relative) const { return QDir(root).filePath(relative); }
    std::shared_ptr<QYLLocalFileManager> library;
    QString root;
    QString outside;
};
}

TEST_F(ListingTest, ShowsFoldersAndSupportedFilesOnly)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Inbox/"), QStringLiteral("Work/Inbox/"), QStringLiteral("Notes.TXT"),
                                QStringLiteral("Slides.key.zip"), QStringLiteral("Report.pdf"), QStringLiteral("data.bin"),
                                QStringLiteral(".hidden.pdf"), QStringLiteral(".Hidden/"), QStringLiteral("README"),
                                QStringLiteral("page.HTML")}));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(in("Linked")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(in("Linked.pdf")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(in("pipe.pdf")).constData(), 0600), 0);

    // At the library's root "Inbox" is left out; in a subfolder it is listed.
    EXPECT_EQ(names(library->listFiles(root, 0)),
              (QStringList{"Notes.TXT", "Report.pdf", "Slides.key.zip", "Work", "page.HTML"}));
    EXPECT_EQ(names(library->listFiles(in("Work"), 0)), QStringList{"Inbox"});
    // A trailing slash names the root too.
    EXPECT_EQ(names(library->listFiles(root + QLatin1Char('/'), 0)).size(), 5);

    // At another store's root "Inbox" is listed.
    TestStore other(root, QYLDocumentTypeGoogleDrive);
    EXPECT_TRUE(names(other.listFiles(root, 0)).contains(QStringLiteral("Inbox")));
}

TEST_F(ListingTest, EntitiesCarrySizesDatesAndTheStore)
{
    ASSERT_TRUE(TestSupport::writeFile(in("a.pdf"), QByteArray(1234, 'x')));
    ASSERT_TRUE(QDir().mkpath(in("Folder")));
    const QDateTime then = QDateTime(QDate(2020, 5, 4), QTime(3, 2, 1), Qt::UTC);
    QFile file(in("a.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(then, QFileDevice::FileModificationTime));
    file.close();

    const QYLEntityFileList list = library->listFiles(root, 0);
    ASSERT_EQ(list.size(), 2);
    for (const QYLEntityFilePtr &e : list) {
        SCOPED_TRACE(e->fileName().toStdString());
        EXPECT_EQ(e->documentType(), QYLDocumentTypeLocal);
        EXPECT_EQ(e->fileID(), e->path());
        EXPECT_TRUE(dynamic_cast<QYLFileItem *>(e.get()));
        if (e->isDirectory()) {
            EXPECT_EQ(e->path(), in("Folder"));
            EXPECT_EQ(e->totalBytes(), 0);
            EXPECT_FALSE(e->isPDFFile());
        } else {
            EXPECT_EQ(e->path(), in("a.pdf"));
            EXPECT_EQ(e->totalBytes(), 1234);
            EXPECT_TRUE(e->isPDFFile());
            EXPECT_EQ(e->lastModified(), then);
        }
    }
    // The same item looked up by its path.
    const QYLEntityFilePtr looked = library->fileWithPath(in("a.pdf"));
    ASSERT_TRUE(looked);
    EXPECT_EQ(looked->totalBytes(), 1234);
    EXPECT_EQ(looked->lastModified(), then);
    EXPECT_EQ(library->sizeOfFile(*looked), 1234.0);
    EXPECT_TRUE(library->validateFileObject(*looked));
    EXPECT_FALSE(library->fileWithPath(in("missing.pdf")));
    EXPECT_EQ(library->sizeOfFile(QYLFileItem(in("missing.pdf"), false)), -1.0);
    EXPECT_EQ(library->rootDirectory()->path(), root);
    // A store without a root lists nothing.
    TestStore none(QString(), QYLDocumentTypeLocal);
    EXPECT_TRUE(none.listFiles(root, 0).isEmpty());
}

TEST_F(ListingTest, WalksAndSearchesNeverEnterLinksToFolders)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Report.pdf"), QStringLiteral("Work/Annual report.PDF"),
                                QStringLiteral("Work/Old/report-2019.pdf"), QStringLiteral("Work/Old/data.bin"),
                                QStringLiteral("Work/notes.txt"), QStringLiteral("Empty/")}));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(in("Work/Linked")).constData()), 0);

    const QStringList all = names(library->getRescurseAllChildOfFolder(root));
    EXPECT_EQ(all, (QStringList{"Annual report.PDF", "Report.pdf", "notes.txt", "report-2019.pdf"}));
    struct Case {
        QString keyword;
        QStringList found;
    } cases[] = {
        {QStringLiteral("REPORT"), {"Annual report.PDF", "Report.pdf", "report-2019.pdf"}},
        {QStringLiteral("2019"), {"report-2019.pdf"}},
        {QString(), all},
        {QStringLiteral("Old"), {}},   // folders are never found
        {QStringLiteral("secret"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        EXPECT_EQ(names(library->searchFilesWithKeyword(c.keyword, root)), c.found);
    }
    EXPECT_TRUE(library->searchFilesWithKeyword(QStringLiteral("a"), QString()).isEmpty());
}
