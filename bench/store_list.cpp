// store_list [FOLDER]
// Lists a folder of 10,000 entries (9,000 small PDF files, 500 other supported files, 400
// folders, 100 hidden or unsupported items; a tenth of the kept items tagged) through the file
// manager's listFiles(folder, sortOrder), which reads each item's size, date and colour tag,
// and runs a bare readdir + lstat + getxattr pass over the same folder. The folder is made
// under FOLDER (default: the system's temporary folder) and removed at the end.
// Prints the median of warm runs of both, and their ratio.
#include "BenchFixtures.h"
#include "BenchLibraryFolder.h"
#include "store/QYLFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// readdir + lstat + getxattr over every entry; answers how many entries it saw.
int barePass(const QByteArray &folder, long long *bytes)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir) return -1;
    const int dfd = ::dirfd(dir);
    int seen = 0;
    QByteArray path = folder + '/';
    const qsizetype prefix = path.size();
    while (struct dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        path.truncate(prefix);
        path += e->d_name;
        unsigned char tag[8] = {0};
        ::getxattr(path.constData(), "user.ColorTag", tag, sizeof tag);
        *bytes += st.st_size + tag[2];
        ++seen;
    }
    ::closedir(dir);
    return seen;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/store_list-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", qPrintable(base));
        return 1;
    }
    const QString folder = work.path() + QStringLiteral("/Library");
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0) return 1;
    bool tagsWork = false;
    const int tagged = makeFolder(native, &tagsWork);
    if (tagged < 0) {
        std::fprintf(stderr, "cannot fill %s\n", native.constData());
        return 1;
    }
    std::printf("folder: %s, 10000 entries (9000 pdf, 500 other, 400 folders, 100 hidden or unsupported), "
                "%d tagged%s\n",
                native.constData(), tagged, tagsWork ? "" : " (no user attributes on this file system)");

    auto store = QYLFileManager::create<BenchStore>(folder);
    constexpr int kRuns = 15;
    std::vector<double> listing, bare;
    qsizetype listed = 0;
    int seen = 0;
    long long sink = 0;
    // Two passes of each first, to warm the caches.
    for (int run = -2; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QYLEntityFileList list = store->listFiles(folder, 0);
        const double listMs = timer.nsecsElapsed() / 1e6;
        int withTag = 0;
        for (const QYLEntityFilePtr &e : list) withTag += e->coloredTag().isValid() ? 1 : 0;
        listed = list.size();
        timer.restart();
        seen = barePass(native, &sink);
        const double bareMs = timer.nsecsElapsed() / 1e6;
        if (run >= 0) {
            listing.push_back(listMs);
            bare.push_back(bareMs);
        }
        if (run == kRuns - 1 && withTag != tagged) std::printf("warning: %d tags listed, %d written\n", withTag, tagged);
    }
    const double listMedian = median(listing);
    const double bareMedian = median(bare);
    std::printf("listFiles:sortOrder: %8.2f ms median of %d warm runs (%lld items listed)\n", listMedian, kRuns,
                static_cast<long long>(listed));
    std::printf("readdir+lstat+getxattr: %5.2f ms median of %d warm runs (%d entries)\n", bareMedian, kRuns, seen);
    std::printf("ratio: %.2fx (goal: within 1.5x)\n", listMedian / bareMedian);
    return sink == -1 ? 2 : 0;
}
