// library_covers [FOLDER]
// A folder of 10,000 one-page PDFs shown, offscreen, in the library's file browser, in grid and
// in list mode. The browser opens at the top and then jumps a tenth of the folder at a time to
// its bottom; at each stop it waits until every cell on screen shows its cover. Prints, beside
// its peer measured in the same run:
// - the time until all covers the screen asked for were shown, against making the same covers
//   with the thumbnail queue and no screen (goal 2x);
// - the resident memory the browser adds, against what the store's listing of the folder adds
//   plus the pixels of the covers on screen (goal 1.5x), both after a small folder was shown once
//   (what every folder costs alike is not this folder's), with the heap's share beside it;
// - the longest main-thread stall while covers arrive (goal 50 ms).
// The list shows type icons, not covers: it asks for none, and its stall and memory are printed.
#include "BenchFixtures.h"
#include "library/QYLFileCell.h"
#include "library/QYLFileViewController.h"
#include "library/QYLGridFileCell.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/QYLThumbnailQueue.h"
#include "widgets/QYLNamedImage.h"
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kFiles = 10000;
constexpr int kStops = 11;   // the top, then every tenth of the folder

// A one-page PDF with a filled box and a line of text, so a cover has something to draw.
QByteArray onePagePdf(int n)
{
    const QByteArray content = "0.2 0.4 0.8 rg 60 60 492 672 re f 1 1 1 rg BT /F1 60 Tf 120 400 Td (Doc " +
                               QByteArray::number(n) + ") Tj ET";
    QList<QByteArray> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>>",
        "<</Length " + QByteArray::number(content.size()) + ">>stream\n" + content + "\nendstream",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

bool makeFolder(const QString &folder)
{
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/Document %1.pdf").arg(i, 5, 10, QLatin1Char('0')));
        const QByteArray bytes = onePagePdf(i);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        if (::close(fd) != 0 || !ok) return false;
    }
    return true;
}

// Resident memory, after the heap's free memory went back to the system: what is in use, not
// what the allocator keeps from passing peaks.
double heapMB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double residentMB()
{
    ::malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The longest gap between two turns of the main loop while it runs.
struct StallMeter {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    StallMeter()
    {
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        tick.start();
    }
    void stop()
    {
        tick.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
    }
};

// The rows whose cells are on screen.
QList<int> visibleRows(QYLFileViewController &browser)
{
    QYLFileCollectionView *view = browser.collectionView();
    const QRect visible = view->viewport()->rect();
    QList<int> rows;
    const QModelIndex first = view->indexAt(visible.topLeft() + QPoint(1, 1));
    int row = first.isValid() ? std::max(0, first.row() - 12) : 0;
    for (; row < browser.model()->rowCount(); ++row) {
        const QRect rect = view->visualRect(browser.model()->index(row));
        if (rect.top() > visible.bottom()) break;
        if (rect.intersects(visible)) rows << row;
    }
    return rows;
}

// Whether every cell on screen shows its cover (not the type icon it starts with).
bool coversShown(QYLFileViewController &browser, const QList<int> &rows, const QImage &placeholder, qint64 *pixels)
{
    qint64 bytes = 0;
    for (int row : rows) {
        const QYLEntityFilePtr file = browser.model()->itemAt(row);
        QYLFileCell *cell = browser.itemDelegate()->cellFor(file.get());
        if (!cell) return false;
        const QImage &image = cell->thumbImageView.image;
        if (image.isNull() || image.cacheKey() == placeholder.cacheKey()) return false;
        bytes += image.sizeInBytes();
    }
    if (pixels) *pixels = bytes;
    return true;
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each view mode runs in a process of its own, so that neither reuses the memory the other freed.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const bool child = args.contains(QStringLiteral("--grid")) || args.contains(QStringLiteral("--list"));
    if (!child) {
        for (const QString &mode : {QStringLiteral("--grid"), QStringLiteral("--list")}) {
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedChannels);
            run.start(QString::fromLocal8Bit(argv[0]), QStringList(args) << mode);
            if (!run.waitForFinished(-1) || run.exitCode() != 0) return 1;
        }
        return 0;
    }
    const quint64 onlyMode = args.contains(QStringLiteral("--list")) ? 1 : 0;
    args.removeAll(QStringLiteral("--grid"));
    args.removeAll(QStringLiteral("--list"));
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    AppPaths::ensureFolders();
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 1);
    const QString base = !args.isEmpty() ? args.first() : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/library_covers-XXXXXX"));
    const QString folder = work.path() + QStringLiteral("/Library");
    const QString warmFolder = work.path() + QStringLiteral("/Warm");
    if (!work.isValid() || !QDir().mkpath(folder) || !QDir().mkpath(warmFolder) || !makeFolder(folder)) return 1;
    auto store = QYLFileManager::create<BenchStore>(work.path());
    QYLThumbnailQueue &queue = QYLThumbnailQueue::shareQueue();
    const QImage placeholder = QYLNamedImage::imageNamed(QYLGridFileCell::imageNameForFile(*store->fileWithPath(folder + QStringLiteral("/Document 00000.pdf"))));

    // What every folder costs alike is not the folder's: styles, fonts, text shaping and images,
    // and the cover maker's engine, fonts and threads are loaded once by a browser of a small
    // folder of other PDFs, shown in the grid and in the list until its covers arrived. The
    // browsers are shown in one window, whose backing store is made once.
    QWidget window;
    window.resize(1024, 768);
    window.show();
    QApplication::processEvents();
    {
        for (int i = 0; i < 30; ++i) {
            QFile file(warmFolder + QStringLiteral("/Warm %1.pdf").arg(i));
            if (!file.open(QIODevice::WriteOnly) || file.write(onePagePdf(-1 - i)) < 0) return 1;
        }
        for (const qint64 mode : {qint64(1), qint64(0)}) {
            UserDefaults::standard().setInteger(
                QYLFileViewController::viewModeKeyFor(store->fileWithPath(warmFolder).get(), store.get()), mode);
            QYLFileViewController warm(store, store->fileWithPath(warmFolder), &window);
            warm.resize(1024, 768);
            warm.show();
            warm.collectionView()->viewport()->repaint();
            QApplication::processEvents();
            const QList<int> rows = visibleRows(warm);
            for (int i = 0; i < 30000 && mode == 0 && !coversShown(warm, rows, placeholder, nullptr); ++i) QTest::qWait(1);
        }
    }
    QApplication::processEvents();
    const double rssBase = residentMB();
    const double heapBase = heapMB();
    const QYLEntityFileList listing = store->listFiles(folder, 0);
    const double listingMB = residentMB() - rssBase;
    const double listingHeapMB = heapMB() - heapBase;
    if (onlyMode == 0) std::printf("store listing: %lld entries, %.1f MB resident\n", (long long)listing.size(), listingMB);

    for (const quint64 mode : {onlyMode}) {
        queue.removeAllCachedThumbnail();
        const QString key = QYLFileViewController::viewModeKeyFor(store->fileWithPath(folder).get(), store.get());
        UserDefaults::standard().setInteger(key, qint64(mode));
        const double rssBefore = residentMB();
        const double heapBefore = heapMB();
        StallMeter meter;
        QStringList asked;
        double shownMs = 0;
        qint64 pixels = 0;
        double rssAfter = 0;
        qsizetype onScreen = 0;
        double firstScreenMB = 0;
        {
            QYLFileViewController browser(store, store->fileWithPath(folder), &window);
            browser.resize(1024, 768);
            QElapsedTimer timer;
            timer.start();
            browser.show();
            QApplication::processEvents();
            const double openMs = timer.nsecsElapsed() / 1e6;
            QYLFileCollectionView *view = browser.collectionView();
            for (int stop = 0; stop < kStops; ++stop) {
                timer.restart();
                view->setContentOffsetY(view->maximumOffsetY() * stop / (kStops - 1));
                view->viewport()->repaint();
                QApplication::processEvents();
                const QList<int> rows = visibleRows(browser);
                onScreen = rows.size();
                meter.start();
                if (mode == 0) {
                    for (int i = 0; i < 60000 && !coversShown(browser, rows, placeholder, &pixels); ++i) QTest::qWait(1);
                } else {
                    QTest::qWait(100);   // the list asks for no covers: its stall while it sits
                }
                meter.stop();
                shownMs += timer.nsecsElapsed() / 1e6;
                for (int row : rows) asked << browser.model()->itemAt(row)->readingPath();
                if (stop == 0) firstScreenMB = residentMB() - rssBefore;
            }
            QApplication::processEvents();
            rssAfter = residentMB();
            std::printf("%s heap in use: +%.2f MB (the listing's %.2f MB)\n", mode ? "list" : "grid", heapMB() - heapBefore,
                        listingHeapMB);
            if (mode == 1) {
                pixels = 0;
                std::printf("browser list: open %.1f ms, %d covers asked; longest main-thread stall %.2f ms (goal 50 ms); "
                            "resident +%.1f MB against listing %.1f MB (%.2fx, goal 1.5x)\n",
                            openMs, queue.operationCount(), meter.longest / 1e6, rssAfter - rssBefore, listingMB,
                            (rssAfter - rssBefore) / std::max(0.1, listingMB));
                continue;
            }
            std::printf("browser grid: open %.1f ms, %d stops, %lld covers on screen at the end (%.2f MB of pixels); "
                        "resident +%.1f MB at the first stop\n",
                        openMs, kStops, (long long)onScreen, pixels / (1024.0 * 1024.0), firstScreenMB);
        }
        // The peer: the same covers made with no screen.
        QStringList unique = QStringList(QSet<QString>(asked.begin(), asked.end()).values());
        for (const QString &path : unique) queue.removeCachedThumbnailAtPath(path);
        int done = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QString &path : unique) queue.enqueueThumbnailGenerationForFileAtPath(path, [&done](const QImage &) { ++done; });
        while (done < unique.size()) QTest::qWait(1);
        const double bareMs = timer.nsecsElapsed() / 1e6;
        const double visibleMB = pixels / (1024.0 * 1024.0);
        std::printf("grid covers: %lld shown in %.1f ms; made with no screen in %.1f ms (%.2fx, goal 2x)\n",
                    (long long)unique.size(), shownMs, bareMs, shownMs / std::max(0.001, bareMs));
        std::printf("grid memory: resident +%.1f MB against listing %.1f MB + visible covers %.1f MB (%.2fx, goal 1.5x)\n",
                    rssAfter - rssBefore, listingMB, visibleMB, (rssAfter - rssBefore) / std::max(0.1, listingMB + visibleMB));
        std::printf("grid stall: longest main-thread stall while covers arrive %.2f ms (goal 50 ms)\n", meter.longest / 1e6);
    }
    queue.cancelAllOperations();
    return 0;
}
