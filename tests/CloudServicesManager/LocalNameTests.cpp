// Names a service sends for its items land inside the download folder, whatever they hold.
#include "CloudServicesManager/QYLCloudLocalName.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Runs a table of remote names through localName and localPath, then creates each file on disk to
// confirm where it lands. Slashes, backslashes and NUL become underscores, while an empty name,
// "." and ".." fall back to NewFile.pdf.
TEST(CloudLocalName, EveryNameLandsInsideTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // In "../x.pdf" only the slash changes, giving ".._x.pdf": without a separator the dots no
    // longer climb a level. The NUL case passes its length of 3, since the text would otherwise
    // end after "a".
    const struct { QString remote; QString local; } cases[] = {
        {QStringLiteral("../x.pdf"), QStringLiteral(".._x.pdf")},
        {QStringLiteral("/etc/x"), QStringLiteral("_etc_x")},
        {QStringLiteral("a/b.pdf"), QStringLiteral("a_b.pdf")},
        {QStringLiteral("a\\b.pdf"), QStringLiteral("a_b.pdf")},
        {QString(), QStringLiteral("NewFile.pdf")},
        {QStringLiteral("."), QStringLiteral("NewFile.pdf")},
        {QStringLiteral(".."), QStringLiteral("NewFile.pdf")},
        {QStringLiteral(":x.pdf"), QStringLiteral(":x.pdf")},
        {QString::fromUtf8("a\0b", 3), QStringLiteral("a_b")},
        {QStringLiteral("Report.pdf"), QStringLiteral("Report.pdf")},
    };
    const QString folder = dir.path();
    for (const auto &c : cases) {
        EXPECT_EQ(QYLCloudLocalName::localName(c.remote), c.local) << c.remote.toStdString();
        // The folder is passed with a trailing slash, and the expected path has just one, so
        // joining must not double it.
        const QString path = QYLCloudLocalName::localPath(folder + QStringLiteral("/"), c.remote);
        EXPECT_EQ(path, folder + QLatin1Char('/') + c.local) << c.remote.toStdString();
        // Written there, the file is a direct child of the folder and nowhere else.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.close();
        EXPECT_EQ(QFileInfo(path).absoluteDir().canonicalPath(), QDir(folder).canonicalPath());
        // Several cases map to the same local name, so each file is removed before the next case.
        QFile::remove(path);
    }
}

TEST(CloudLocalName, NoFolderNoPath)
{
    QYLError error;
    // An empty folder must not yield a bare relative name, which would resolve against the working
    // directory.
    EXPECT_TRUE(QYLCloudLocalName::localPath(QString(), QStringLiteral("x.pdf"), &error).isEmpty());
    EXPECT_FALSE(error.isNull());
}
