// Unpacking zip archives that come from outside: names that try to leave the folder,
// links, passwords, damaged and unsupported archives, the caps, folders and times.
#include "TestSupport.h"
#include "ZipFixtures.h"
#include "foundation/QYLZipExtractor.h"
#include "tests/fuzz/ZipExtractorFuzzBody.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
using Status = QYLZipExtractor::Status;

QStringList filesUnder(const QString &root)
{
    QStringList all;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) all << QDir(root).relativeFilePath(it.next());
    all.sort();
    return all;
}

class UnzipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        work = dir.filePath(QStringLiteral("work"));
        unpack = QDir(work).filePath(QStringLiteral("unpack"));
        outside = dir.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(unpack));
        ASSERT_TRUE(QDir().mkpath(outside));
        archive = dir.filePath(QStringLiteral("a.zip"));
    }
    QTemporaryDir dir;
    QString work, unpack, outside, archive;
};
}

TEST(UnzipNames, EntryNamesMapInsideTheFolderOrNowhere)
{
    const struct {
        const char *name;
        const char *expected;
    } cases[] = {
        {"a/b.txt", "a/b.txt"},        {"a\\b.txt", "a/b.txt"},      {"./a/./b", "a/b"},
        {"dir/", "dir"},               {"dir\\", "dir"},              {"...", "..."},
        {"a..b/c", "a..b/c"},          {"C:\\x", "C:/x"},             {"../x", ""},
        {"..\\x", ""},                 {"a\\..\\..\\x", ""},          {"a/../b", ""},
        {"/etc/x", ""},                {"\\etc\\x", ""},              {"..", ""},
        {"./", ""},                    {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QYLZipExtractor::safeRelativePath(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected));
    }
}

TEST_F(UnzipTest, HostileEntriesWriteNothingOutsideTheFolder)
{
    const bool etcHadX = QFileInfo::exists(QStringLiteral("/etc/x"));
    const QByteArray absoluteOutside = QFile::encodeName(QDir(outside).filePath(QStringLiteral("abs.txt")));
    ASSERT_TRUE(ZipFixtures::write(archive, {
        {"good.txt", "good"},
        {"../x", "climb"},
        {"..\\x", "climb back"},
        {"sub\\..\\..\\y", "climb mixed"},
        {"/etc/x", "absolute"},
        {absoluteOutside, "absolute outside"},
        {"link", QFile::encodeName(outside), S_IFLNK | 0777},
        {"link/through.txt", "through the link"},
        {"sub\\inner.txt", "inner"},
        // Qt takes a path beginning with ":" for a resource path: inside the folder all the same.
        {":colon/inner.txt", "colon"},
        {":top.txt", "top"},
    }));

    // The current folder is `outside` meanwhile: nothing may land there either.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(outside));
    const QYLZipExtractor::Result r = QYLZipExtractor::extract(archive, unpack, {});
    QDir::setCurrent(previous);
    EXPECT_EQ(r.status, Status::Success);
    EXPECT_EQ(r.entriesSkipped, 6);
    // The link entry is not made; the entry under its name lands in a plain folder.
    EXPECT_EQ(filesUnder(unpack), (QStringList{":colon", ":colon/inner.txt", ":top.txt", "good.txt", "link",
                                               "link/through.txt", "sub", "sub/inner.txt"}));
    EXPECT_FALSE(QFileInfo(QDir(unpack).filePath(QStringLiteral("link"))).isSymLink());
    EXPECT_EQ(TestSupport::readFile(QDir(unpack).filePath(QStringLiteral("sub/inner.txt"))), QByteArray("inner"));
    EXPECT_EQ(filesUnder(work), (QStringList{"unpack", "unpack/:colon", "unpack/:colon/inner.txt", "unpack/:top.txt",
                                             "unpack/good.txt", "unpack/link", "unpack/link/through.txt",
                                             "unpack/sub", "unpack/sub/inner.txt"}));
    EXPECT_TRUE(filesUnder(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("y"))));
    if (!etcHadX) {
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/x")));
    }
}

TEST_F(UnzipTest, EncryptedArchiveNeedsTheRightPassword)
{
    ASSERT_TRUE(ZipFixtures::write(archive, {{"doc.pdf", QByteArray(5000, 'p')}, {"b/note.txt", "note", 0, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), true}},
                                   "s3cret"));
    const struct {
        const char *password;
        Status expected;
    } cases[] = {{"", Status::NeedsPassword}, {"wrong", Status::NeedsPassword}, {"s3cret", Status::Success}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password);
        QDir(unpack).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(unpack));
        const QYLZipExtractor::Result r = QYLZipExtractor::extract(archive, unpack, QString::fromUtf8(c.password));
        EXPECT_EQ(r.status, c.expected);
        EXPECT_TRUE(r.hasEncryptedEntries);
        if (c.expected == Status::Success) {
            EXPECT_EQ(TestSupport::readFile(QDir(unpack).filePath(QStringLiteral("doc.pdf"))), QByteArray(5000, 'p'));
            EXPECT_EQ(TestSupport::readFile(QDir(unpack).filePath(QStringLiteral("b/note.txt"))), QByteArray("note"));
        } else {
            // What a wrong key decrypted is not left behind.
            EXPECT_FALSE(QFileInfo::exists(QDir(unpack).filePath(QStringLiteral("doc.pdf"))));
        }
    }
}

TEST_F(UnzipTest, ArchiveEncryptedByInfoZipOpensWithItsPassword)
{
    // Made by Info-ZIP's zip -P s3cret: doc.pdf deflated, note.txt stored, both with a
    // data descriptor (the check byte is then the time's high byte).
    const QByteArray bytes = QByteArray::fromHex(
        "504b0304140009000800e089955d3a2e07c82d0000008a02000007001c00646f632e7064665554090003935e296b8d5e296b"
        "75780b0001040000000004000000002134cb220e5ca9d4c43797f02bd630156da049f29ecc63c0856446ae53b82a06323ec7"
        "5a7ce4baf2ddd774a823504b07083a2e07c82d0000008a020000504b03040a0009000000e089955da25bfd96180000000c00"
        "000008001c006e6f74652e7478745554090003935e296b935e296b75780b000104000000000400000000ae887fc2491c4b33"
        "f72aa7f5cc923b30f9f348f9ab9f6ae2504b0708a25bfd96180000000c000000504b01021e03140009000800e089955d3a2e"
        "07c82d0000008a020000070018000000000001000000a48100000000646f632e7064665554050003935e296b75780b000104"
        "000000000400000000504b01021e030a0009000000e089955da25bfd96180000000c000000080018000000000000000000a4"
        "817e0000006e6f74652e7478745554050003935e296b75780b000104000000000400000000504b050600000000020002009b"
        "000000e80000000000");
    ASSERT_TRUE(TestSupport::writeFile(archive, bytes));
    EXPECT_EQ(QYLZipExtractor::extract(archive, unpack, QStringLiteral("S3cret")).status, Status::NeedsPassword);
    const QYLZipExtractor::Result r = QYLZipExtractor::extract(archive, unpack, QStringLiteral("s3cret"));
    ASSERT_EQ(r.status, Status::Success);
    QByteArray doc("%PDF-1.4 ");
    for (int i = 0; i < 40; ++i) doc += "deflated secret ";
    EXPECT_EQ(TestSupport::readFile(QDir(unpack).filePath(QStringLiteral("doc.pdf"))), doc + "\n");
    EXPECT_EQ(TestSupport::readFile(QDir(unpack).filePath(QStringLiteral("note.txt"))), QByteArray("stored note\n"));
}

TEST_F(UnzipTest, DamagedAndUnsupportedArchivesAreNotPasswordProblems)
{
    const QList<ZipEntry> entries{{"doc.txt", QByteArray(30000, 'a') + QByteArray(30000, 'z')}, {"two.txt", "2"}};
    const struct {
        const char *name;
        std::function<bool(const QString &)> make;
        Status expected;
    } cases[] = {
        {"not a zip", [](const QString &p) { return TestSupport::writeFile(p, "%PDF-1.4\n%%EOF\n"); }, Status::Damaged},
        {"empty file", [](const QString &p) { return TestSupport::writeFile(p, ""); }, Status::Damaged},
        {"truncated",
         [&](const QString &p) {
             return ZipFixtures::write(p, entries) && TestSupport::writeFile(p, TestSupport::readFile(p).left(200));
         },
         Status::Damaged},
        {"damaged data",
         [&](const QString &p) { return ZipFixtures::write(p, entries) && ZipFixtures::damageFirstEntry(p); },
         Status::Damaged},
        {"unknown method",
         [&](const QString &p) { return ZipFixtures::write(p, entries) && ZipFixtures::setCompressionMethod(p, 14); },
         Status::Damaged},
        {"AES",
         [&](const QString &p) {
             return ZipFixtures::write(p, entries, "pw") && ZipFixtures::setCompressionMethod(p, 99);
         },
         Status::Unsupported},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make(archive));
        const QYLZipExtractor::Result r = QYLZipExtractor::extract(archive, unpack, QStringLiteral("pw"));
        EXPECT_EQ(r.status, c.expected);
    }
}

TEST_F(UnzipTest, CapsOnSizeAndEntriesEndTheUnpacking)
{
    QList<ZipEntry> many;
    for (int i = 0; i < 5; ++i) many << ZipEntry{QByteArray("f") + QByteArray::number(i), "x"};
    ASSERT_TRUE(ZipFixtures::write(archive, many));
    QYLZipLimits limits;
    limits.maxEntries = 4;
    EXPECT_EQ(QYLZipExtractor::extract(archive, unpack, {}, limits).status, Status::TooManyEntries);
    limits.maxEntries = 5;
    EXPECT_EQ(QYLZipExtractor::extract(archive, unpack, {}, limits).status, Status::Success);

    // A small archive that expands far: checked before anything is written.
    ASSERT_TRUE(ZipFixtures::write(archive, {{"small.txt", "small"}, {"bomb.bin", QByteArray(1 << 20, '\0')}}));
    QDir(unpack).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(unpack));
    limits.maxExpandedBytes = 1 << 19;
    EXPECT_EQ(QYLZipExtractor::extract(archive, unpack, {}, limits).status, Status::TooLarge);
    EXPECT_TRUE(filesUnder(unpack).isEmpty());
    limits.maxExpandedBytes = (1 << 20) + 5;
    EXPECT_EQ(QYLZipExtractor::extract(archive, unpack, {}, limits).status, Status::Success);
}

TEST_F(UnzipTest, FoldersTimesAndOverwrites)
{
    const QDateTime when(QDate(2001, 2, 3), QTime(4, 5, 6));
    ASSERT_TRUE(ZipFixtures::write(archive, {
        {"empty/", ""},
        {"win\\", ""},
        {"deep/er/file.txt", "first", 0, when},
        {"deep/er/file.txt", "second", 0, when},
    }));
    TestSupport::writeFile(QDir(unpack).filePath(QStringLiteral("deep/er/file.txt")), "old contents that are longer");
    const QYLZipExtractor::Result r = QYLZipExtractor::extract(archive, unpack, {});
    ASSERT_EQ(r.status, Status::Success);
    EXPECT_TRUE(QFileInfo(QDir(unpack).filePath(QStringLiteral("empty"))).isDir());
    EXPECT_TRUE(QFileInfo(QDir(unpack).filePath(QStringLiteral("win"))).isDir());
    const QString file = QDir(unpack).filePath(QStringLiteral("deep/er/file.txt"));
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("second"));
    EXPECT_EQ(QFileInfo(file).lastModified(), when);
}

TEST(UnzipFuzzInputs, SeedsAndFuzzerFindingsKeepEveryPromise)
{
    // The fuzzer's seed corpus and every input it found a fault with, through the same
    // run as the fuzzer (tests/fuzz/ZipExtractorFuzzBody.h).
    const QString root = QStringLiteral(FOLIVEX_TESTS_SOURCE_DIR "/fuzz/zip_extractor");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    int count = 0;
    for (const QString &folder : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
        for (QDirIterator it(QDir(root).filePath(folder), QDir::Files); it.hasNext();) {
            const QString path = it.next();
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(ZipExtractorFuzz::exerciseZipExtractor(TestSupport::readFile(path), work.path()).toStdString(), "");
            ++count;
        }
    }
    EXPECT_GT(count, 0);
}
