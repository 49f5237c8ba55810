// Colour tags: the attribute's bytes on disk, reading them back, and failures.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "store/QYLLocalFileManager.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/xattr.h>

namespace {
// No colour at all (QYLColor() is opaque black).
QYLColor none() { return QYLColor::fromComponents(QYLColor::Model::Gray, {}); }

// Works on one library file, a.pdf, and reads its attribute past the library with getxattr, so
// that the stored bytes are checked apart from the library's own reader.
class TagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        root = library->rootPath();
        // A skip in SetUp keeps the test body from running. The probe file is removed again, so a
        // listing of the root later finds a.pdf alone.
        if (!StoreTestSupport::userAttributesWork(root))
            GTEST_SKIP() << "the test home's file system keeps no user attributes";
        ASSERT_TRUE(TestSupport::writeFile(in("a.pdf"), "%PDF-1.4\n"));
    }
    QString in(const QString &relative) const { return QDir(root).filePath(relative); }
    // The attribute's bytes, or "absent".
    static QByteArray attributeOf(const QString &path)
    {
        char bytes[64];
        // The buffer is larger than the 8 bytes expected, so a value of a wrong length would show.
        // A negative result of any kind, a missing file included, reads as "absent".
        const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "user.ColorTag", bytes, sizeof bytes);
        return n < 0 ? QByteArray("absent") : QByteArray(bytes, int(n));
    }
    std::shared_ptr<QYLLocalFileManager> library;
    QString root;
};
}

// The color is stored as a number with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7,
// lowest byte first. Red is thus 0xff0000, on disk 00 00 ff and five zero bytes. Alpha is not
// stored, so half transparent blue comes back opaque.
TEST_F(TagsTest, StoresEightBytesLittleEndianAndReadsThemBack)
{
    struct Case {
        const char *name;
        QYLColor color;
        // Built with an explicit length of 8, because the zero bytes inside would otherwise end
        // the string early. Grey 0.5 gives 0.5 * 255 = 127.5, cut to 127, which is 7f.
        QByteArray bytes;
        bool readsBack;   // false: a stored 0 is no tag
    } cases[] = {
        {"red", QYLColor::rgb(1, 0, 0, 1), QByteArray("\x00\x00\xff\x00\x00\x00\x00\x00", 8), true},
        {"green", QYLColor::rgb(0, 1, 0, 1), QByteArray("\x00\xff\x00\x00\x00\x00\x00\x00", 8), true},
        {"blue, half transparent", QYLColor::rgb(0, 0, 1, 0.5), QByteArray("\xff\x00\x00\x00\x00\x00\x00\x00", 8), true},
        {"grey level thrice", QYLColor::gray(0.5, 1), QByteArray("\x7f\x7f\x7f\x00\x00\x00\x00\x00", 8), true},
        {"CMYK red, through RGB", QYLColor::cmyk(0, 1, 1, 0, 1), QByteArray("\x00\x00\xff\x00\x00\x00\x00\x00", 8), true},
        {"black", QYLColor::rgb(0, 0, 0, 1), QByteArray(8, '\0'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows reuse one file, so each write replaces the attribute of the row before.
        QYLEntityFilePtr file = library->fileWithPath(in("a.pdf"));
        ASSERT_TRUE(file);
        QYLError error;
        ASSERT_TRUE(library->setColoredTag(c.color, *file, &error)) << error.description().toStdString();
        EXPECT_EQ(attributeOf(in("a.pdf")).toHex(), c.bytes.toHex());
        // Holds for black too: the entity in hand keeps the color it was given, although a fresh
        // lookup below finds no tag.
        EXPECT_TRUE(file->coloredTag().isValid());
        // Read back, by the lookup, the listing and the reader.
        QYLEntityFilePtr again = library->fileWithPath(in("a.pdf"));
        const QYLEntityFileList listed = library->listFiles(root, 0);
        // Checked fatally, because first() below needs an entry.
        ASSERT_EQ(listed.size(), 1);
        const QYLColor read = library->coloredTagForFileAtPath(*again);
        EXPECT_EQ(read.isValid(), c.readsBack);
        EXPECT_EQ(again->coloredTag().isValid(), c.readsBack);
        EXPECT_EQ(listed.first()->coloredTag().isValid(), c.readsBack);
        if (c.readsBack) {
            // Each channel is the stored byte over 255, opaque.
            const QList<qreal> k = read.components();
            ASSERT_EQ(read.model(), QYLColor::Model::RGB);
            // The bytes lie in the order blue, green, red, so red is at index 2. The cast matters
            // where char is signed, as ff would otherwise count as -1. Grey reads back as 127 /
            // 255, about 0.498, and not as 0.5.
            EXPECT_DOUBLE_EQ(k.at(0), quint8(c.bytes.at(2)) / 255.0);
            EXPECT_DOUBLE_EQ(k.at(1), quint8(c.bytes.at(1)) / 255.0);
            EXPECT_DOUBLE_EQ(k.at(2), quint8(c.bytes.at(0)) / 255.0);
            EXPECT_EQ(read.alpha(), 1.0);
        }
    }
}

// Zero alpha in either model and a color without components all mean no tag.
TEST_F(TagsTest, ClearOrNoColourRemovesTheAttribute)
{
    const QYLColor clears[] = {QYLColor::rgb(0, 0, 0, 0), QYLColor::gray(0, 0), none()};
    for (const QYLColor &clear : clears) {
        QYLEntityFilePtr file = library->fileWithPath(in("a.pdf"));
        // Tagged anew in each round, so that the removal checked below has something to remove.
        ASSERT_TRUE(library->setColoredTag(QYLColor::rgb(1, 0, 0, 1), *file));
        ASSERT_NE(attributeOf(in("a.pdf")), QByteArray("absent"));
        EXPECT_TRUE(library->setColoredTag(clear, *file));
        EXPECT_EQ(attributeOf(in("a.pdf")), QByteArray("absent"));
        EXPECT_FALSE(file->coloredTag().isValid());
        EXPECT_FALSE(library->fileWithPath(in("a.pdf"))->coloredTag().isValid());
    }
    // Clearing an untagged file is no failure.
    QYLEntityFilePtr file = library->fileWithPath(in("a.pdf"));
    EXPECT_TRUE(library->setColoredTag(none(), *file));
}

// The file is deleted behind the entity's back, so the attribute can no longer be written. The
// call has to report this and leave the entity at its earlier green.
TEST_F(TagsTest, AFailedWriteKeepsTheEntitysTag)
{
    QYLEntityFilePtr file = library->fileWithPath(in("a.pdf"));
    ASSERT_TRUE(library->setColoredTag(QYLColor::rgb(0, 1, 0, 1), *file));
    ASSERT_TRUE(QFile::remove(in("a.pdf")));
    QYLError error;
    EXPECT_FALSE(library->setColoredTag(QYLColor::rgb(1, 0, 0, 1), *file, &error));
    EXPECT_EQ(error.code(), QYLFileManager::FileSystemFailure);
    // Fatal, because the next line dereferences it. The outer error carries the store's own code
    // and the inner one the system's errno.
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOENT);
    // Green at 255 and red at 0 show that the refused red did not reach the entity, not even in
    // part.
    EXPECT_EQ(file->coloredTag().toQColor().green(), 255);
    EXPECT_EQ(file->coloredTag().toQColor().red(), 0);
    // Removing the tag of a missing file fails the same way.
    EXPECT_FALSE(library->setColoredTag(none(), *file, &error));
    // A failed removal must not clear the entity's tag either.
    EXPECT_TRUE(file->coloredTag().isValid());
}
