/*
 * Builds small file trees for the store's tests, reads back what is on disk, finds out what the
 * file system can do and runs single tests in a child process. No state is kept between calls.
 * makeTree and treeOf share one notation, a trailing "/" for a folder, so what one made can be
 * compared with what the other lists. runChild passes its environment to the child, where
 * childArgument reads it.
 */
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <algorithm>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace StoreTestSupport {

bool makeTree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = QDir(root).filePath(entry);
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path)) return false;
        } else if (!TestSupport::writeFile(path, "%PDF-1.4 " + entry.toUtf8() + "\n")) {
            return false;
        }
    }
    return true;
}

QStringList names(const QYLEntityFileList &list)
{
    QStringList result;
    for (const QYLEntityFilePtr &e : list) result.append(e->fileName());
    std::sort(result.begin(), result.end());
    return result;
}

QStringList treeOf(const QString &root)
{
    QStringList result;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        // isDir() follows links, so a link to a folder needs the second test to be listed as a
        // plain entry. The iterator does not go into such links either.
        result.append(info.isDir() && !info.isSymLink() ? relative + QLatin1Char('/') : relative);
    }
    std::sort(result.begin(), result.end());
    return result;
}

bool userAttributesWork(const QString &folder)
{
    const QString probe = QDir(folder).filePath(QStringLiteral(".xattr-probe"));
    if (!TestSupport::writeFile(probe, "x")) return false;
    // Tries a real write, since the answer depends on the file system behind the folder.
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

QString otherFileSystemFolder()
{
    struct stat home, shm;
    if (::stat(QFile::encodeName(TestSupport::home()).constData(), &home) != 0) return {};
    // Equal device numbers mean that the home itself lies on this tmpfs, so the folder would not
    // be on another file system.
    if (::stat("/dev/shm", &shm) != 0 || home.st_dev == shm.st_dev) return {};
    const QString folder = QStringLiteral("/dev/shm/folivex-store-test-") + QUuid::createUuid().toString(QUuid::Id128);
    return QDir().mkpath(folder) ? folder : QString();
}

QString runChild(const QString &testName, const QProcessEnvironment &environment, int *exitCode)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
    child.waitForFinished(120000);
    // A crashed child gives -1, because exitCode() has a meaning only after a normal exit.
    if (exitCode) *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return QString::fromUtf8(child.readAllStandardOutput());
}

QString childArgument(const char *name) { return qEnvironmentVariable(name); }

}
