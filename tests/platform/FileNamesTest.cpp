// File names as bytes and as strings: every name the file system can hold comes back byte
// for byte, and a valid UTF-8 name is the string Qt makes of it.
#include "TestSupport.h"
#include "platform/QYLFileNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(FileNames, EveryNameComesBackByteForByte)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        bool valid;  // valid UTF-8
    } cases[] = {
        { "plain ASCII", "Report.pdf", true },
        { "accents and a four-byte character", "R\xc3\xa9sum\xc3\xa9 \xf0\x9f\x93\x84.pdf", true },
        { "markup", "<b>x</b>.pdf", true },
        { "Latin-1 bytes", "Caf\xe9 r\xe9sum\xe9.pdf", false },
        { "a stray continuation byte", "a\x80z.pdf", false },
        { "a sequence cut short", "a\xe2\x82.pdf", false },
        { "a sequence cut at the end", "name\xf0\x9f", false },
        { "an overlong slash", "a\xc0\xafz.pdf", false },
        { "a surrogate written as UTF-8", "a\xed\xb3\xbf.pdf", false },
        { "past U+10FFFF", "a\xf4\x90\x80\x80.pdf", false },
        { "bytes that are never UTF-8", "\xfe\xff.pdf", false },
        { "a folder path with one bad name", "/tmp/ok/b\xe4\x64/c.pdf", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QYLFileNames::decodeName(c.bytes);
        EXPECT_EQ(QYLFileNames::encodeName(name), c.bytes);
        EXPECT_EQ(QYLFileNames::holdsRawBytes(name), !c.valid);
        if (c.valid) {
            EXPECT_EQ(name, QFile::decodeName(c.bytes));
        } else {
            // Qt's own conversion cannot give such a name back.
            EXPECT_NE(QFile::encodeName(QFile::decodeName(c.bytes)), c.bytes);
        }
    }
}

TEST(FileNames, TextIsEncodedAsQtEncodesIt)
{
    const QString texts[] = {
        QStringLiteral("Report.pdf"), QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac.pdf"),
        // A character past the first plane whose low half lies where raw bytes are kept.
        QString::fromUcs4(U"\U00010080.pdf"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(QYLFileNames::encodeName(text), QFile::encodeName(text));
        EXPECT_FALSE(QYLFileNames::holdsRawBytes(text));
        EXPECT_EQ(QYLFileNames::decodeName(QYLFileNames::encodeName(text)), text);
    }
}

TEST(FileNames, AFileWithABadNameIsReachedThroughItsDecodedName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes = QFile::encodeName(dir.path()) + "/Caf\xe9.pdf";
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "%PDF", 4), 4);
    ::close(fd);
    const QString path = QYLFileNames::decodeName(bytes);
    struct stat st;
    EXPECT_EQ(::stat(QYLFileNames::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
}
