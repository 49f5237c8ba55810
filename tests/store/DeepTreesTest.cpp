// Trees far deeper than any recursion or descriptor budget would allow: the store's copy,
// move, import and delete roads take them whole, and the file-system steps below them work
// on paths longer than the system's path limit with only a few descriptors to spare.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "store/QYLLocalFileManager.h"
#include "store/StoreFileOperations.h"
#include <QDir>
#include <QFile>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLevels = 1000;

// Makes `levels` nested folders named `name` inside the new folder `top`, through descriptors
// (the paths may be longer than PATH_MAX). The top, the middle and the bottom level each hold
// a file; the bottom one also a link back up.
bool makeDeepTree(const QString &top, const char *name, int levels)
{
    if (::mkdir(QFile::encodeName(top).constData(), 0755) != 0) return false;
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0;
    for (int level = 0; ok && level <= levels; ++level) {
        if (level == 0 || level == levels / 2 || level == levels) {
            const QByteArray contents = "%PDF-1.4 level " + QByteArray::number(level) + "\n";
            const int file = ::openat(fd, "page.pdf", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
            ok = file >= 0 && ::write(file, contents.constData(), size_t(contents.size())) == contents.size();
            if (file >= 0) ::close(file);
        }
        if (!ok) break;
        if (level == levels) {
            ok = ::symlinkat("..", fd, "up") == 0;
            break;
        }
        const int next = ::mkdirat(fd, name, 0750) == 0 ? ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
        ok = fd >= 0;
    }
    if (fd >= 0) ::close(fd);
    return ok;
}

// What a tree holds, level by level, read through descriptors: each entry's name with "/"
// for a folder, "@target" for a link, ":contents" for a file. Goes down the single folder of
// each level. Empty when `top` is missing.
QStringList describeDeepTree(const QString &top)
{
    QStringList lines;
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (int level = 0; fd >= 0; ++level) {
        DIR *d = ::fdopendir(::dup(fd));
        QStringList entries;
        QByteArray folder;
        while (struct dirent *e = d ? ::readdir(d) : nullptr) {
            const char *n = e->d_name;
            if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
            struct stat st;
            ::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW);
            QString entry = QString::fromUtf8(n);
            if (S_ISDIR(st.st_mode)) {
                entry += QLatin1Char('/');
                folder = n;
            } else if (S_ISLNK(st.st_mode)) {
                char target[PATH_MAX] = {};
                ::readlinkat(fd, n, target, sizeof target - 1);
                entry += QLatin1Char('@') + QString::fromUtf8(target);
            } else {
                const int file = ::openat(fd, n, O_RDONLY | O_CLOEXEC);
                char buffer[256] = {};
                const ssize_t got = file >= 0 ? ::read(file, buffer, sizeof buffer - 1) : -1;
                if (file >= 0) ::close(file);
                entry += QLatin1Char(':') + QString::fromUtf8(buffer, got > 0 ? int(got) : 0).trimmed();
            }
            entries.append(entry);
        }
        if (d) ::closedir(d);
        entries.sort();
        lines.append(QString::number(level) + QLatin1Char(' ') + entries.join(QLatin1Char(' ')));
        const int next = folder.isEmpty() ? -1 : ::openat(fd, folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return lines;
}

// Empty when the two descriptions agree; otherwise where they first part.
std::string difference(const QStringList &got, const QStringList &want)
{
    if (got == want) return {};
    qsizetype level = 0;
    while (level < got.size() && level < want.size() && got[level] == want[level]) ++level;
    auto at = [level](const QStringList &list) { return level < list.size() ? list[level].left(120) : QStringLiteral("(none)"); };
    return QStringLiteral("%1 levels instead of %2, first difference at level %3: \"%4\" instead of \"%5\"")
        .arg(got.size()).arg(want.size()).arg(level).arg(at(got), at(want)).toStdString();
}

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()); }

class DeepTreesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        root = library->rootPath();
        ASSERT_TRUE(QDir().mkpath(root));
    }
    QString in(const QString &relative) const { return QDir(root).filePath(relative); }

    std::shared_ptr<QYLLocalFileManager> library;
    QString root;
};

TEST_F(DeepTreesTest, AThousandLevelTreeTravelsEveryRoadWholeAndIsDeletedWhole)
{
    const QString outside = QDir(TestSupport::home()).filePath(QStringLiteral("Outside"));
    const QString other = StoreTestSupport::otherFileSystemFolder();
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(in(QStringLiteral("Target"))));

    struct Road {
        const char *name;
        QString source;   // made fresh for the road
        bool sourceStays;
        bool dropsLinks;   // folder imports leave links out
        std::function<QString(const QString &source, QYLError *error)> take;   // the tree's new path, or empty
    };
    const std::vector<Road> roads = {
        {"copy", in(QStringLiteral("Deep")), true, false,
         [&](const QString &source, QYLError *error) {
             const QYLEntityFilePtr file = library->fileWithPath(source);
             const QYLEntityFilePtr target = library->fileWithPath(in(QStringLiteral("Target")));
             const QYLEntityFilePtr made = file && target ? library->makeCopyFile(*file, *target, error) : nullptr;
             return made ? made->path() : QString();
         }},
        {"folder import", QDir(outside).filePath(QStringLiteral("Deep")), true, true,
         [&](const QString &source, QYLError *) {
             QString path;
             library->importFolderFromPath(source, library->rootDirectory(), [&](QYLEntityFilePtr made) {
                 if (made) path = made->path();
             });
             return path;
         }},
        {"move onto another file system", in(QStringLiteral("Moving")), false, false,
         [&](const QString &source, QYLError *error) {
             const QYLEntityFilePtr file = library->fileWithPath(source);
             return file && library->moveFile(*file, other, error) ? file->path() : QString();
         }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        if (QString::fromLatin1(road.name).startsWith(QLatin1String("move")) && other.isEmpty()) {
            std::printf("no second file system (/dev/shm): the move road is not taken\n");
            continue;
        }
        ASSERT_TRUE(makeDeepTree(road.source, "d", kLevels));
        QStringList before = describeDeepTree(road.source);
        ASSERT_EQ(before.size(), kLevels + 1);
        QYLError error;
        const QString made = road.take(road.source, &error);
        ASSERT_FALSE(made.isEmpty()) << error.description().toStdString();
        if (road.dropsLinks) before.last().remove(QStringLiteral(" up@.."));
        EXPECT_EQ(difference(describeDeepTree(made), before), "");
        EXPECT_EQ(QFileInfo::exists(road.source), road.sourceStays);

        EXPECT_TRUE(library->deleteFileWithFileID(made, &error)) << error.description().toStdString();
        EXPECT_FALSE(QFileInfo::exists(made));
        if (road.sourceStays) {
            EXPECT_EQ(StoreFileOperations::removeItem(QFile::encodeName(road.source)), 0);
            EXPECT_FALSE(QFileInfo::exists(road.source));
        }
    }
    // Nothing is left anywhere: no hidden copy, no half-removed level.
    EXPECT_EQ(StoreTestSupport::treeOf(root), QStringList{QStringLiteral("Target/")});
    EXPECT_TRUE(StoreTestSupport::treeOf(outside).isEmpty());
    if (!other.isEmpty()) {
        EXPECT_TRUE(StoreTestSupport::treeOf(other).isEmpty());
        QDir(other).removeRecursively();
    }
}

TEST_F(DeepTreesTest, CopyAndRemovalNeedNeitherShortPathsNorADescriptorPerLevel)
{
    // 1,000 levels of a 25-byte name: the bottom lies some 26,000 bytes down, far past PATH_MAX.
    const char *name = "a-folder-with-a-long-name";
    const QString source = in(QStringLiteral("Long"));
    ASSERT_TRUE(makeDeepTree(source, name, kLevels));
    const QStringList before = describeDeepTree(source);
    ASSERT_EQ(before.size(), kLevels + 1);
    EXPECT_EQ(before.last(), QStringLiteral("%1 page.pdf:%PDF-1.4 level %1 up@..").arg(kLevels));

    // A descriptor per level (two for a copy) would need thousands; allow a hundred more than now.
    const int open = openDescriptors();
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit few = old;
    few.rlim_cur = rlim_t(open + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    QByteArray copy;
    const int copyError = StoreFileOperations::copyToHiddenSibling(QFile::encodeName(source), QFile::encodeName(root), &copy);
    const QStringList copied = describeDeepTree(QFile::decodeName(copy));
    const int removeCopyError = StoreFileOperations::removeItem(copy);
    const int removeSourceError = StoreFileOperations::removeItem(QFile::encodeName(source));
    ::setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_EQ(copyError, 0) << std::strerror(copyError);
    EXPECT_EQ(difference(copied, before), "");   // the link to ".." stays a link, never followed
    EXPECT_EQ(removeCopyError, 0) << std::strerror(removeCopyError);
    EXPECT_EQ(removeSourceError, 0) << std::strerror(removeSourceError);
    EXPECT_TRUE(StoreTestSupport::treeOf(root).isEmpty()) << StoreTestSupport::treeOf(root).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(openDescriptors(), open);   // every descriptor of the walks was closed
}

} // namespace
