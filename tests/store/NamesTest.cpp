// Unique names, names that are refused, and what is never replaced.
#include "PdfFixtures.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/QYLFileNames.h"
#include "store/QYLLocalFileManager.h"
#include <QDir>
#include <QFile>
#include <cstdio>
#include <sys/stat.h>
#include <gtest/gtest.h>

using StoreTestSupport::makeTree;
using StoreTestSupport::treeOf;

namespace {
// Checks which names the local store gives to copies, renamed files and new folders, which names
// it refuses, and that an item already on disk keeps its content. Each test builds a small tree in
// a new home, turns paths into items through entityAt, runs store operations on them and then
// looks at the returned names, the error and the disk itself. Later steps often depend on earlier
// ones, because each item made takes a name that the next must avoid. The last two tests write
// names as raw bytes and follow them through listing, opening, saving and deleting.
class NamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        root = library->rootPath();
    }
    QString in(const QString &relative) const { return QDir(root).filePath(relative); }
    // Returns a copy, so a test can rename or alter its item without touching the one the store
    // handed out. A missing file is reported with EXPECT, because ASSERT cannot be used in a
    // function that returns a value; the caller then goes on with an empty item.
    QYLFileItem entityAt(const QString &relative) const
    {
        QYLEntityFilePtr e = library->fileWithPath(in(relative));
        EXPECT_TRUE(e) << relative.toStdString();
        return e ? *std::static_pointer_cast<QYLFileItem>(e) : QYLFileItem();
    }
    std::shared_ptr<QYLLocalFileManager> library;
    QString root;
};
}

TEST_F(NamesTest, TakenNamesGetTheNextNumber)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Source/Report.pdf"), QStringLiteral("Source/README"),
                                QStringLiteral("Target/Report.pdf"), QStringLiteral("Target/Scans/"),
                                QStringLiteral("Target/Plans.old/"), QStringLiteral("Target/README.txt")}));
    QYLFileItem target = entityAt(QStringLiteral("Target"));
    // Copies: Report.pdf is taken, then Report 1.pdf too.
    QYLEntityFilePtr first = library->makeCopyFile(entityAt(QStringLiteral("Source/Report.pdf")), target);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileName(), QStringLiteral("Report 1.pdf"));
    QYLEntityFilePtr second = library->makeCopyFile(entityAt(QStringLiteral("Source/Report.pdf")), target);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fileName(), QStringLiteral("Report 2.pdf"));
    // The number changes the name only; the bytes must be those of the source.
    EXPECT_EQ(TestSupport::readFile(second->path()), TestSupport::readFile(in("Source/Report.pdf")));
    // Folders: Scans → Scans 1; Plans.old → Plans 1.old.
    QYLEntityFilePtr scans = library->addNewFolderWithName(QStringLiteral("Scans"), in("Target"));
    ASSERT_TRUE(scans);
    EXPECT_EQ(scans->fileName(), QStringLiteral("Scans 1"));
    EXPECT_TRUE(scans->isDirectory());
    QYLEntityFilePtr plans = library->addNewFolderWithName(QStringLiteral("Plans.old"), in("Target"));
    ASSERT_TRUE(plans);
    EXPECT_EQ(plans->fileName(), QStringLiteral("Plans 1.old"));
    // A name without an extension gets only the number (README is not listed, so the
    // listing does not hold it; a second copy meets the first).
    EXPECT_EQ(library->createACopiedNameOfFile(QStringLiteral("README.txt"), in("Target"), true), QStringLiteral("README 1.txt"));
    // "Scans" was there from the start and "Scans 1" was made above, so the first free number is
    // 2.
    EXPECT_EQ(library->createACopiedNameOfFile(QStringLiteral("Scans"), in("Target"), false), QStringLiteral("Scans 2"));
    // A free name comes back unchanged, without a number.
    EXPECT_EQ(library->createACopiedNameOfFile(QStringLiteral("Free.pdf"), in("Target"), false), QStringLiteral("Free.pdf"));
    QYLEntityFilePtr readme = library->makeCopyFile(entityAt(QStringLiteral("Source/README")), target);
    ASSERT_TRUE(readme);
    // The target holds "README.txt", but whole names are compared, so "README" is still free.
    EXPECT_EQ(readme->fileName(), QStringLiteral("README"));
    QYLEntityFilePtr readme2 = library->makeCopyFile(entityAt(QStringLiteral("Source/README")), target);
    ASSERT_TRUE(readme2);
    EXPECT_EQ(readme2->fileName(), QStringLiteral("README 1"));
    EXPECT_TRUE(library->fileHasSameName(QStringLiteral("Report 2.pdf"), in("Target")));
    // Names that differ only in case count as different.
    EXPECT_FALSE(library->fileHasSameName(QStringLiteral("report 2.pdf"), in("Target")));
}

TEST_F(NamesTest, AnUnlistedItemInTheWayIsNeverReplaced)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Folder/x.pdf"), QStringLiteral("Folder/other.pdf")}));
    ASSERT_TRUE(TestSupport::writeFile(in("Folder/data.bin"), "keep me"));
    // data.bin is not listed, so its name counts as free; the rename meets it and numbers.
    QYLFileItem x = entityAt(QStringLiteral("Folder/x.pdf"));
    QYLError error;
    // The name returned is the one really used, which may not be the one asked for, so a caller
    // has to go by the result.
    EXPECT_EQ(library->renameFile(x, QStringLiteral("data.bin"), &error), QStringLiteral("data 1.bin"));
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    // The rename also updates the item passed in, so its path stays valid for further calls.
    EXPECT_EQ(x.path(), in("Folder/data 1.bin"));
    EXPECT_EQ(TestSupport::readFile(in("Folder/data.bin")), QByteArray("keep me"));
    // A copy of a file named data.bin into the folder does the same.
    ASSERT_TRUE(TestSupport::writeFile(in("Other/data.bin"), "incoming"));
    // By now "data.bin" and "data 1.bin" both lie in the folder, and neither is listed, so the
    // copy has to get past both and ends at 2.
    QYLEntityFilePtr copy = library->makeCopyFile(QYLFileItem(in("Other/data.bin"), false), entityAt(QStringLiteral("Folder")));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fileName(), QStringLiteral("data 2.bin"));
    EXPECT_EQ(TestSupport::readFile(in("Folder/data.bin")), QByteArray("keep me"));
    EXPECT_EQ(TestSupport::readFile(copy->path()), QByteArray("incoming"));
    // No hidden copy is left behind.
    for (const QString &entry : treeOf(in("Folder"))) EXPECT_FALSE(entry.startsWith(QLatin1Char('.'))) << entry.toStdString();
}

TEST_F(NamesTest, RefusedNamesMakeNothingAnywhere)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Folder/a.pdf"), QStringLiteral("Target/")}));
    const QString home = TestSupport::home();
    // The snapshot covers the whole home and not just the root, so an item that slipped out of the
    // library would be seen as well.
    const QStringList homeBefore = treeOf(home);
    // The explicit length 3 keeps the zero byte inside the string. A C call would end the name
    // there and see just "a", so such a name must be refused before it reaches the disk.
    const QString refused[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QString::fromUtf8("a\0b", 3), QStringLiteral("../x")};
    for (const QString &name : refused) {
        SCOPED_TRACE(name.toStdString());
        QYLError error;
        EXPECT_FALSE(library->addNewFolderWithName(name, in("Folder"), &error));
        EXPECT_EQ(error.code(), QYLFileManager::InvalidName);
        QYLFileItem a = entityAt(QStringLiteral("Folder/a.pdf"));
        // Cleared so that the code left by the folder call cannot pass for the rename's own.
        error = QYLError();
        // A null string is how a rename reports failure, as success returns the new name.
        EXPECT_TRUE(library->renameFile(a, name, &error).isNull());
        EXPECT_EQ(error.code(), QYLFileManager::InvalidName);
        // A refused rename must leave the item pointing at its old file.
        EXPECT_EQ(a.path(), in("Folder/a.pdf"));
        // An entity whose name came from elsewhere.
        QYLFileItem named = entityAt(QStringLiteral("Folder/a.pdf"));
        // This changes the test's own item and nothing on disk. Copy and move take the target's
        // name from the item, so they need the same check as a name typed in.
        named.setFileName(name);
        error = QYLError();
        EXPECT_FALSE(library->makeCopyFile(named, entityAt(QStringLiteral("Target")), &error));
        EXPECT_EQ(error.code(), QYLFileManager::InvalidName);
        EXPECT_FALSE(library->moveFile(named, in("Target"), &error));
        EXPECT_EQ(error.code(), QYLFileManager::InvalidName);
    }
    EXPECT_EQ(treeOf(home), homeBefore);
    // Seen from "Folder" or "Target", "../x" would be "x" in the root.
    EXPECT_FALSE(QFileInfo::exists(in("x")));
}

TEST_F(NamesTest, TheRootCannotBeDeletedAndAMissingPathIsDeletedAlready)
{
    QYLError error;
    EXPECT_FALSE(library->deleteFileWithFileID(root, &error));
    EXPECT_EQ(error.code(), QYLFileManager::RootNotRemovable);
    EXPECT_FALSE(library->deleteFileWithFileID(root + QStringLiteral("/"), &error));
    // Another spelling of the root, which comparing the raw strings would miss. "Work" does not
    // exist in this test, and a path taken as missing would give true, as below, so false means
    // that the root was recognised.
    EXPECT_FALSE(library->deleteFileWithFileID(root + QStringLiteral("/Work/.."), &error));
    EXPECT_TRUE(QFileInfo(root).isDir());
    error = QYLError();
    // Deleting what is already gone counts as success and sets no error, so a repeated delete does
    // no harm.
    EXPECT_TRUE(library->deleteFileWithFileID(in("missing.pdf"), &error));
    EXPECT_TRUE(error.isNull());
}

TEST_F(NamesTest, NamesThatAreNotUtf8AreListedAndReachTheirFiles)
{
    // Names from elsewhere (a Latin-1 system, an old archive): the listing keeps their bytes,
    // and the entity's path reaches that very file, to read, open as a document and delete.
    const QByteArray folder = QFile::encodeName(root) + "/Old";
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Old")));
    // The first two are not valid UTF-8: a lone E9 needs continuation bytes, and FF and FE never
    // occur. The third is an ordinary name for comparison.
    const QByteArray names[] = {"Caf\xe9.pdf", "\xff\xfe.pdf", "ok.pdf"};
    for (const QByteArray &name : names) {
        // Two pages, so that the page count below proves the file was really parsed.
        const QByteArray pdf = PdfFixtures::simplePdf(2);
        const QByteArray path = folder + '/' + name;
        FILE *f = std::fopen(path.constData(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(pdf.constData(), 1, size_t(pdf.size()), f), size_t(pdf.size()));
        std::fclose(f);
    }
    const QYLEntityFileList listed = library->listFiles(QYLFileNames::decodeName(folder), 0);
    ASSERT_EQ(listed.size(), 3);
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString decoded = QYLFileNames::decodeName(name);
        QYLEntityFilePtr item;
        for (const QYLEntityFilePtr &e : listed) {
            // Items are matched by name, so the test does not depend on the order of the listing.
            if (e->fileName() == decoded) item = e;
        }
        ASSERT_TRUE(item);
        // Decoding and encoding again must give the same bytes. If a bad byte became a replacement
        // character, the path would lead to no file or to another one.
        EXPECT_EQ(QYLFileNames::encodeName(item->path()), folder + '/' + name);
        EXPECT_TRUE(library->fileWithPath(item->path()));
        const QYLPDFDocumentPtr document = QYLPDFDocument::create(item->path());
        ASSERT_TRUE(document);
        EXPECT_FALSE(document->isLocked());
        EXPECT_EQ(document->pageCount(), 2);
    }
    QYLError error;
    EXPECT_TRUE(library->deleteFileWithFileID(QYLFileNames::decodeName(folder + "/Caf\xe9.pdf"), &error)) << error.description().toStdString();
    // One of three is gone and the other two remain, so the delete hit a single file.
    EXPECT_EQ(library->listFiles(QYLFileNames::decodeName(folder), 0).size(), 2);
}

TEST_F(NamesTest, ADocumentWhoseNameIsNotUtf8IsSavedIntoItsOwnFile)
{
    // The in-place save appends to the very file; no file of another name appears.
    const QByteArray folder = QFile::encodeName(root);
    ASSERT_TRUE(QDir().mkpath(root));
    const QByteArray bytes = folder + "/Caf\xe9.pdf";
    const QByteArray pdf = PdfFixtures::simplePdf(1);
    FILE *f = std::fopen(bytes.constData(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(pdf.constData(), 1, size_t(pdf.size()), f), size_t(pdf.size()));
    std::fclose(f);
    const QString path = QYLFileNames::decodeName(bytes);
    {
        // The inner scope drops the test's hold on the document, page and annotation before the
        // file is examined.
        const QYLPDFDocumentPtr document = QYLPDFDocument::create(path);
        QYLPDFAnnotationPtr square = QYLPDFAnnotation::create(QStringLiteral("Square"));
        // A PDF rectangle gives two opposite corners, so this one is 100 units wide and 100 high.
        square->setObject(QVariantList {100.0, 100.0, 200.0, 200.0}, QStringLiteral("Rect"));
        ASSERT_TRUE(document->loadPage(0)->addAnnotation(square));
        QYLError error;
        EXPECT_TRUE(document->saveChange(0, &error)) << error.description().toStdString();
    }
    // Qt's listing cannot see the name at all; the store's sees it alone.
    EXPECT_EQ(treeOf(root), QStringList());
    const QYLEntityFileList listed = library->listFiles(root, 0);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0]->path(), path);
    struct stat st;
    // The check uses the raw bytes, so it does not rely on the name conversion being tested.
    ASSERT_EQ(::stat(bytes.constData(), &st), 0);
    // An appending save leaves the old bytes in place and adds to them, so the file must have
    // grown.
    EXPECT_GT(st.st_size, pdf.size());
    const QYLPDFDocumentPtr reopened = QYLPDFDocument::create(path);
    // The file had no annotation at first, so the one found here was read back from the save.
    EXPECT_EQ(reopened->loadPage(0)->annotations().size(), 1);
}
