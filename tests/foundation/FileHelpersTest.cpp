// File helpers: folders on demand, unique names, emptying and moving folder contents.
#include "foundation/QYLFileHelper.h"
#include "foundation/QYLFileManagerAdditions.h"
#include "foundation/VUQAppHelper.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// Exercises the file helpers on real files in a folder named after the running test, so tests do
// not see each other's files. SetUp() empties and recreates that folder, touch() fills it and
// names() lists one level of it. Paths given to those two are relative to root, while the helpers
// under test get full paths. Most tests set up a small tree, call a helper and compare the names
// left behind.
class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::home() + "/fh-" + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run left, since there is no clean-up after a test.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
    }
    // A failed ASSERT marks the test as failed but returns only from touch(), so the test body
    // carries on.
    void touch(const QString &rel, const QByteArray &bytes = "x") { ASSERT_TRUE(TestSupport::writeFile(root + "/" + rel, bytes)); }
    QStringList names(const QString &rel) const
    {
        // Hidden entries count, the dot entries do not, and sorting by name lets the result be
        // compared with a fixed list.
        return QDir(root + "/" + rel).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString root;
};
}

TEST_F(FileHelpers, UniqueNamesInAList)
{
    // The number goes before the last dot, or at the end without one, and the first free number
    // wins. A number already in the name is not raised but treated as part of it, so Report
    // (1).pdf becomes Report (1) (1).pdf.
    const struct { const char *name; QStringList taken; const char *expected; } cases[] = {
        {"Report.pdf", {}, "Report.pdf"},
        {"Report.pdf", {"Report.pdf"}, "Report (1).pdf"},
        {"Report.pdf", {"Report.pdf", "Report (1).pdf"}, "Report (2).pdf"},
        {"Report (1).pdf", {"Report (1).pdf"}, "Report (1) (1).pdf"},
        {"Report.pdf", {"report.pdf"}, "Report.pdf"},   // exact comparison
        {"Notes", {"Notes"}, "Notes (1)"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar (1).gz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QYLFileHelper::renameFileWithName(c.name, c.taken), QString::fromUtf8(c.expected)) << c.name;
}

TEST_F(FileHelpers, FreeNamesInAFolder)
{
    touch("Report.pdf");
    touch("Report (1).pdf");
    touch("résumé.txt");
    // When case is ignored, both stored reports block report.PDF, so it gets number 2 and keeps
    // the spelling that was asked for.
    const struct { const char *name; bool ignoreCase; const char *expected; } cases[] = {
        {"Report.pdf", false, "Report (2).pdf"},
        {"Other.pdf", false, "Other.pdf"},
        {"report.PDF", false, "report.PDF"},        // differs in case: free when case counts
        {"report.PDF", true, "report (2).PDF"},     // taken when case is ignored
        {"REPORT.pdf", true, "REPORT (2).pdf"},
        {"résumé.txt", false, "résumé (1).txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QYLExtension::fileNameExpected(QString::fromUtf8(c.name), root, c.ignoreCase), QString::fromUtf8(c.expected))
            << c.name << " ignoreCase=" << c.ignoreCase;
    // A folder that does not exist holds no names, so the wanted one comes back unchanged.
    EXPECT_EQ(QYLExtension::fileNameExpected("Report.pdf", root + "/missing", true), "Report.pdf");
}

TEST_F(FileHelpers, FoldersOnDemandAndRandomNames)
{
    EXPECT_TRUE(QYLFileHelper::createIfNeededDirectory(root + "/a/b/c"));
    EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir());
    touch("plain");
    // An existing plain file also answers true and stays a file, so true means that the path
    // exists, not that it is a folder.
    EXPECT_TRUE(QYLFileHelper::createIfNeededDirectory(root + "/plain"));
    EXPECT_TRUE(QFileInfo(root + "/plain").isFile());
    touch("ro/.keep");
    QFile::setPermissions(root + "/ro", QFile::ReadOwner | QFile::ExeOwner);
    // The superuser may write despite the missing permission, so the refusal can be expected only
    // for other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(QYLFileHelper::createIfNeededDirectory(root + "/ro/sub"));
    }
    // Gives write permission back, or the next run's SetUp() could not delete the file inside.
    QFile::setPermissions(root + "/ro", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // 36 is the length of a UUID's text without braces. An empty extension adds nothing to it, not
    // even a dot.
    EXPECT_EQ(QYLFileHelper::randomFileNameWithExtension("").size(), 36);
    EXPECT_TRUE(QYLFileHelper::randomPDFFileName().endsWith(".pdf"));
    EXPECT_NE(QYLFileHelper::randomPDFFileName(), QYLFileHelper::randomPDFFileName());
}

TEST_F(FileHelpers, RemovingContents)
{
    touch("d/cache_1");
    touch("d/cache_2/inner");
    touch("d/my_cache");
    touch("d/.hidden");
    QDir().mkpath(root + "/outside");
    touch("outside/keep");
    ASSERT_TRUE(QFile::link(root + "/outside", root + "/d/cache_link"));
    // An empty prefix removes nothing, unlike leaving the argument out, which empties the folder
    // below. All five entries are still there: two files, a folder, a hidden file and the link.
    QYLExtension::removeAllContentsOfDirectoryAtPath(root + "/d", "");
    EXPECT_EQ(names("d").size(), 5);
    // The text has to stand at the start of the name, so my_cache stays, while the folder cache_2
    // goes with its contents.
    QYLExtension::removeAllContentsOfDirectoryAtPath(root + "/d", "cache_");
    EXPECT_EQ(names("d"), (QStringList{".hidden", "my_cache"}));
    EXPECT_TRUE(QFile::exists(root + "/outside/keep"));   // a link is removed, not followed
    QYLExtension::removeAllContentsOfDirectoryAtPath(root + "/d");
    EXPECT_TRUE(names("d").isEmpty());
    // The folder itself stays and can be filled again.
    EXPECT_TRUE(QFileInfo(root + "/d").isDir());
}

TEST_F(FileHelpers, MovingContentsReportsFailures)
{
    touch("src/a.pdf", "new");
    touch("src/sub/b.pdf");
    touch("dst/a.pdf", "old");
    // One name is already taken in the target, so the answer is false although the rest is moved.
    EXPECT_FALSE(QYLExtension::moveContentOfDirectoryAtPath(root + "/src", root + "/dst"));
    EXPECT_EQ(TestSupport::readFile(root + "/dst/a.pdf"), "old");   // never replaced
    EXPECT_TRUE(QFile::exists(root + "/dst/sub/b.pdf"));            // the others still move
    EXPECT_EQ(names("src"), QStringList{"a.pdf"});
    // With the blocking file gone, a second call moves what the first left behind and succeeds.
    QFile::remove(root + "/dst/a.pdf");
    EXPECT_TRUE(QYLExtension::moveContentOfDirectoryAtPath(root + "/src", root + "/dst"));
    EXPECT_EQ(TestSupport::readFile(root + "/dst/a.pdf"), "new");
    EXPECT_FALSE(QYLExtension::moveContentOfDirectoryAtPath(root + "/nowhere", root + "/dst"));
}

TEST_F(FileHelpers, SizesAndAppPaths)
{
    touch("f.bin", QByteArray(1234, 'x'));
    EXPECT_EQ(QYLExtension::fileSizeAtPath(root + "/f.bin"), 1234);
    // A missing file has size 0, just like an empty one, so the size does not tell whether a file
    // exists.
    EXPECT_EQ(QYLExtension::fileSizeAtPath(root + "/missing"), 0);
    EXPECT_TRUE(QYLExtension::arrayContainsString({"A.pdf"}, "a.PDF", true));
    EXPECT_FALSE(QYLExtension::arrayContainsString({"A.pdf"}, "a.PDF", false));
    EXPECT_FALSE(VUQAppHelper::documentPath().isEmpty());
    // An unknown resource gives a null string, not a path that leads nowhere.
    EXPECT_TRUE(VUQAppHelper::pathForResource("no-such-resource", "xyz").isNull());
}
