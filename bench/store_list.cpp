// store_list [FOLDER]
// Lists a folder of 10,000 entries (9,000 small PDF files, 500 other supported files, 400
// folders, 100 hidden or unsupported items; a tenth of the kept items tagged) through the file
// manager's listFiles(folder, sortOrder), which reads each item's size, date and colour tag,
// and runs a bare readdir + lstat + getxattr pass over the same folder. The folder is made
// under FOLDER (default: the system's temporary folder) and removed at the end.
// Prints the median of warm runs of both, and their ratio.
#include "BenchFixtures.h"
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

bool writeSmall(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// Makes the 10,000 entries; answers how many were tagged (-1 on failure).
int makeFolder(const QByteArray &folder, bool *tagsWork)
{
    const QByteArray pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    const char *others[] = {"txt", "docx", "xlsx", "html", "zip"};
    int tagged = 0;
    int kept = 0;
    *tagsWork = true;
    auto tag = [&](const QByteArray &path) {
        if (kept++ % 10 != 0 || !*tagsWork) return;
        unsigned char bytes[8];
        qToLittleEndian<quint64>(0x00ff0000u, bytes);
        if (::setxattr(path.constData(), "user.ColorTag", bytes, sizeof bytes, 0) == 0) ++tagged;
        else *tagsWork = false;
    };
    for (int i = 0; i < 9000; ++i) {
        const QByteArray path = folder + "/Document " + QByteArray::number(i) + ".pdf";
        if (!writeSmall(path, pdf)) return -1;
        tag(path);
    }
    for (int i = 0; i < 500; ++i) {
        const QByteArray path = folder + "/Other " + QByteArray::number(i) + "." + others[i % 5];
        if (!writeSmall(path, "text\n")) return -1;
        tag(path);
    }
    for (int i = 0; i < 400; ++i) {
        const QByteArray path = folder + "/Folder " + QByteArray::number(i);
        if (::mkdir(path.constData(), 0755) != 0) return -1;
        tag(path);
    }
    for (int i = 0; i < 100; ++i) {
        const QByteArray path = i % 2 ? folder + "/.hidden " + QByteArray::number(i) + ".pdf"
                                      : folder + "/data " + QByteArray::number(i) + ".bin";
        if (!writeSmall(path, "x")) return -1;
    }
    return tagged;
}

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
