// Listing a folder, walking below it and searching.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "store/QYLLocalFileManager.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/QYLFileNames.h"
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using StoreTestSupport::makeTree;
using StoreTestSupport::names;

namespace {
// Runs the library's local store against real folder trees and checks what a listing, a recursive
// walk and a keyword search report. Each test starts from a new home, builds its tree below the
// store's root and compares sorted names or whole entities with what it expects. A second tree
// beside the root holds files that links point to, so a walk that crosses a link to a folder shows
// up as extra names. The last test also runs the base class's search on the same object and wants
// equal results in equal order from both.
class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        root = library->rootPath();
        outside = QDir(TestSupport::home()).filePath(QStringLiteral("Outside"));
        // Both files have a type that listings show, so if a walk came through a link they would
        // appear in the results and not be dropped for their type.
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
    // Each entry tests one rule. "Notes.TXT" and "page.HTML" show that the case of an extension
    // does not matter, "Slides.key.zip" has a double one, "data.bin" and "README" have no
    // supported type, and ".hidden.pdf" has a good type but is dropped for its leading dot.
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Inbox/"), QStringLiteral("Work/Inbox/"), QStringLiteral("Notes.TXT"),
                                QStringLiteral("Slides.key.zip"), QStringLiteral("Report.pdf"), QStringLiteral("data.bin"),
                                QStringLiteral(".hidden.pdf"), QStringLiteral(".Hidden/"), QStringLiteral("README"),
                                QStringLiteral("page.HTML")}));
    // The same folder is linked under a plain name and under a PDF's name, so neither the link nor
    // its extension may bring it into the list.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(in("Linked")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(in("Linked.pdf")).constData()), 0);
    // A pipe has a name that would pass but is no regular file. Opening one to read blocks until a
    // writer comes, so it must be sorted out by its kind.
    ASSERT_EQ(::mkfifo(QFile::encodeName(in("pipe.pdf")).constData(), 0600), 0);

    // At the library's root "Inbox" is left out; in a subfolder it is listed.
    EXPECT_EQ(names(library->listFiles(root, 0)),
              (QStringList{"Notes.TXT", "Report.pdf", "Slides.key.zip", "Work", "page.HTML"}));
    EXPECT_EQ(names(library->listFiles(in("Work"), 0)), QStringList{"Inbox"});
    // A trailing slash names the root too.
    EXPECT_EQ(names(library->listFiles(root + QLatin1Char('/'), 0)).size(), 5);

    // At another store's root "Inbox" is listed.
    TestStore other(root, QYLDocumentTypeGoogleDrive);
    // The folder on disk is the same as above, so the different answer comes from the store and
    // not from the path.
    EXPECT_TRUE(names(other.listFiles(root, 0)).contains(QStringLiteral("Inbox")));
}

TEST_F(ListingTest, EntitiesCarrySizesDatesAndTheStore)
{
    ASSERT_TRUE(TestSupport::writeFile(in("a.pdf"), QByteArray(1234, 'x')));
    ASSERT_TRUE(QDir().mkpath(in("Folder")));
    // A whole second, long past and in UTC: the current time cannot pass for it, and a file system
    // with coarse time stamps still keeps it exactly.
    const QDateTime then = QDateTime(QDate(2020, 5, 4), QTime(3, 2, 1), Qt::UTC);
    QFile file(in("a.pdf"));
    // Qt sets a file's time only while the file is open. ReadWrite does not truncate, so the 1234
    // bytes stay.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(then, QFileDevice::FileModificationTime));
    file.close();

    const QYLEntityFileList list = library->listFiles(root, 0);
    ASSERT_EQ(list.size(), 2);
    for (const QYLEntityFilePtr &e : list) {
        SCOPED_TRACE(e->fileName().toStdString());
        EXPECT_EQ(e->documentType(), QYLDocumentTypeLocal);
        // In the local store the path serves as the ID, so code that asks for a file ID can be
        // given a path.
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
            // QDateTime compares moments, so the entity may hold the time in another zone than
            // UTC.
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
    // The item is made by hand because fileWithPath gives null for a missing path. The size -1
    // keeps a missing file apart from an empty one, whose size is 0.
    EXPECT_EQ(library->sizeOfFile(QYLFileItem(in("missing.pdf"), false)), -1.0);
    EXPECT_EQ(library->rootDirectory()->path(), root);
    // A store without a root lists nothing.
    TestStore none(QString(), QYLDocumentTypeLocal);
    // The folder asked for exists and holds two entries, so the empty list is due to the store's
    // empty root.
    EXPECT_TRUE(none.listFiles(root, 0).isEmpty());
}

TEST_F(ListingTest, WalksAndSearchesNeverEnterLinksToFolders)
{
    // "report" stands in three spellings at three depths, so one keyword tests both the case rule
    // and the descent.
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Report.pdf"), QStringLiteral("Work/Annual report.PDF"),
                                QStringLiteral("Work/Old/report-2019.pdf"), QStringLiteral("Work/Old/data.bin"),
                                QStringLiteral("Work/notes.txt"), QStringLiteral("Empty/")}));
    // The link lies one level down, where only the recursion meets it. If it were entered,
    // "secret.pdf" and "hidden-too.pdf" would join the results.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(in("Work/Linked")).constData()), 0);

    const QStringList all = names(library->getRescurseAllChildOfFolder(root));
    // The order is that of plain string comparison, capitals before small letters, and not the
    // order of the walk. Folders, the empty one included, are absent.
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
    // The keyword "a" would match "Annual report.PDF" below the root, so this shows that an empty
    // folder path is not taken to mean the root.
    EXPECT_TRUE(library->searchFilesWithKeyword(QStringLiteral("a"), QString()).isEmpty());
}

namespace {
QString tagText(const QYLColor &tag)
{
    QStringList parts;
    // QString::number keeps six significant digits by default, so smaller differences between two
    // colours do not show in the text.
    for (qreal c : tag.components()) parts << QString::number(c);
    return QStringLiteral("%1:%2").arg(parts.join(QLatin1Char(','))).arg(tag.alpha());
}

// Everything a search's entity carries, one line per entity, in the order found.
QStringList described(const QYLEntityFileList &list)
{
    QStringList lines;
    for (const QYLEntityFilePtr &e : list) {
        // The three strings go in with one call, which fills their places together, so a mark such
        // as %2 inside a path is not replaced by the file ID. The time goes in as milliseconds
        // since the epoch, which do not depend on a time zone.
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                     .arg(e->path(), e->fileID(), e->fileName())
                     .arg(e->isDirectory())
                     .arg(e->isPDFFile())
                     .arg(e->totalBytes())
                     .arg(e->lastModified().toMSecsSinceEpoch())
                     .arg(int(e->documentType()))
                     .arg(tagText(e->coloredTag()));
    }
    return lines;
}
}

TEST_F(ListingTest, TheSearchOnDiskFindsWhatTheListingWalkFindsInTheSameOrder)
{
    // Many names contain "été" in some case, but several must drop out: "été.bin" for its type,
    // "été inbox.pdf" for lying in the root's "Inbox", and "été hidden.pdf" and ".été.pdf" for
    // being hidden.
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Été 2024.pdf"), QStringLiteral("Résumé/ÉTÉ notes.txt"),
                                QStringLiteral("Résumé/Übersicht/Straße été.PDF"), QStringLiteral("Résumé/Übersicht/été.bin"),
                                QStringLiteral("Résumé/Übersicht/深い/报告 été.pdf"), QStringLiteral("Inbox/été inbox.pdf"),
                                QStringLiteral("Résumé/Inbox/été kept.pdf"), QStringLiteral(".Hidden/été hidden.pdf"),
                                QStringLiteral("Résumé/.été.pdf"), QStringLiteral("Empty/"), QStringLiteral("b.pdf"),
                                QStringLiteral("Résumé/a.pdf")}));
    // A name that is not UTF-8 (Latin-1 "café été.pdf").
    const QByteArray latin1 = QFile::encodeName(in(QStringLiteral("Résumé"))) + "/caf\xe9 \xe9t\xe9.pdf";
    // The POSIX call takes the name's bytes as they are, while QFile would encode them from a
    // QString. O_EXCL makes the call fail if the file is there already.
    const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "%PDF-1.4\n", 9), 9);
    ::close(fd);
    // A loop back to the root, a link to a file outside, a dangling link and a pipe.
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(in("Résumé/Übersicht/Loop")).constData()), 0);
    // The link's own name holds "été" and its target's does not. The keyword "secret" finds
    // nothing below, so the link's name is what is matched.
    ASSERT_EQ(::symlink(QFile::encodeName(QDir(outside).filePath("secret.pdf")).constData(),
                        QFile::encodeName(in("Résumé/Linked été.pdf")).constData()), 0);
    ASSERT_EQ(::symlink("/nowhere/été.pdf", QFile::encodeName(in("Résumé/Gone été.pdf")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(in("Résumé/pipe été.pdf")).constData(), 0600), 0);
    QYLEntityFilePtr tagged = library->fileWithPath(in("b.pdf"));
    ASSERT_TRUE(tagged);
    // The tag is set before any search, so that the comparison of entities covers a colour that
    // was really stored.
    ASSERT_TRUE(library->setColoredTag(QYLColor::rgb(1, 0, 0, 1), *tagged));

    // Any case, accents included; folders and hidden items never found; "Inbox" skipped at the
    // root only; links to folders never entered; links to files found as their target.
    struct Case {
        QString keyword;
        QStringList found;
    } cases[] = {
        {QStringLiteral("ÉTÉ"),
         {QString::fromUtf8("Linked été.pdf"), QString::fromUtf8("Straße été.PDF"),
          QString::fromUtf8("été kept.pdf"), QString::fromUtf8("Été 2024.pdf"), QString::fromUtf8("ÉTÉ notes.txt"),
          QString::fromUtf8("报告 été.pdf")}},
        // The Latin-1 bytes are kept as they are, so only its ASCII part matches.
        {QStringLiteral("CAF"), {QYLFileNames::decodeName("caf\xe9 \xe9t\xe9.pdf")}},
        {QStringLiteral("STRASSE"), {}},
        {QStringLiteral("straße"), {QString::fromUtf8("Straße été.PDF")}},
        {QStringLiteral("Übersicht"), {}},
        {QStringLiteral("secret"), {}},
        {QStringLiteral("inbox"), {}},
        {QStringLiteral("报告"), {QString::fromUtf8("报告 été.pdf")}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        // Expected names are sorted here to match the sorted result of names, so the table can be
        // written in any order. "STRASSE" finds nothing because letters are matched one to one:
        // "ß" is not widened to "ss".
        std::sort(c.found.begin(), c.found.end());
        EXPECT_EQ(names(library->searchFilesWithKeyword(c.keyword, root)), c.found);
    }
    // Every keyword, the empty one too: the same entities, field by field and in the same
    // order, as the walk over the listing.
    for (const QString &keyword : {QString(), QStringLiteral("été"), QStringLiteral("PDF"), QStringLiteral("a"),
                                   QStringLiteral("b.pdf")}) {
        SCOPED_TRACE(keyword.toStdString());
        const QYLEntityFileList onDisk = library->searchFilesWithKeyword(keyword, root);
        // Two empty lists would also be equal, so each keyword has to find something first.
        EXPECT_FALSE(onDisk.isEmpty());
        // The qualified name bypasses the virtual call and runs the base class's search on the
        // same object. Nothing is sorted here, so a different order fails too.
        EXPECT_EQ(described(onDisk), described(library->QYLFileManager::searchFilesWithKeyword(keyword, root)));
    }
    // The tag and the size are the file's own.
    const QYLEntityFileList b = library->searchFilesWithKeyword(QStringLiteral("b.pdf"), root);
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(b.first()->coloredTag().components().value(0), 1.0);
    // The expected size is read from the disk, since the content is chosen by makeTree and not by
    // this test.
    EXPECT_EQ(b.first()->totalBytes(), QFileInfo(in("b.pdf")).size());
    // From a subfolder (with a trailing slash), and a folder that is not there.
    EXPECT_EQ(names(library->searchFilesWithKeyword(QStringLiteral("été"), in("Résumé/Übersicht/"))),
              (QStringList{QString::fromUtf8("Straße été.PDF"), QString::fromUtf8("报告 été.pdf")}));
    // The empty keyword matches every name, so only the missing folder can explain an empty
    // result.
    EXPECT_TRUE(library->searchFilesWithKeyword(QString(), in("Missing")).isEmpty());
}
