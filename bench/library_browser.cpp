// library_browser [FOLDER]
// Opens, offscreen, a file browser on the 10,000-entry folder of store_list, in grid and in
// list mode, and scrolls it from top to bottom at a fling's pace (60 points a frame). Peers in
// the same run: the store's listFiles(folder, sortOrder) bare, and a plain QListView over a
// QStandardItemModel with the same names and cover-sized icons, scrolled the same way. Prints
// the listing, sort, model reset and first paint of the browser, the p50 and p99 main-thread
// frame times of both views, and how many cells were made (each asks for its cover only when
// painted) against the entries listed.
#include "BenchFixtures.h"
#include "BenchLibraryFolder.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/QYLThumbnailQueue.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Scrolls `scrollTo` from the top to `maximum` 60 points a frame, repainting `viewport` each
// frame; answers the frame times in ms.
template <class Step> std::vector<double> fling(QWidget *viewport, int maximum, Step scrollTo)
{
    std::vector<double> frames;
    for (int y = 0; y <= maximum; y += 60) {
        QElapsedTimer timer;
        timer.start();
        scrollTo(y);
        viewport->repaint();
        QApplication::processEvents();
        frames.push_back(timer.nsecsElapsed() / 1e6);
    }
    return frames;
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    AppPaths::ensureFolders();
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 1);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/library_browser-XXXXXX"));
    const QString folder = work.path() + QStringLiteral("/Library");
    const QByteArray native = QFile::encodeName(folder);
    if (!work.isValid() || ::mkdir(native.constData(), 0700) != 0) return 1;
    bool tagsWork = false;
    if (makeFolder(native, &tagsWork) < 0) return 1;
    auto store = QYLFileManager::create<BenchStore>(folder);

    // The bare listing, warm.
    store->listFiles(folder, 0);
    QElapsedTimer timer;
    timer.start();
    const QYLEntityFileList bare = store->listFiles(folder, 0);
    const double bareMs = timer.nsecsElapsed() / 1e6;
    std::printf("bare listFiles: %lld entries in %.1f ms\n", (long long)bare.size(), bareMs);

    for (const quint64 mode : {quint64(0), quint64(1)}) {
        const QString key = QYLFileViewController::viewModeKeyFor(store->fileWithPath(folder).get(), store.get());
        UserDefaults::standard().setInteger(key, qint64(mode));
        QYLFileViewController browser(store, store->fileWithPath(folder));
        browser.resize(1024, 768);
        timer.restart();
        const QYLEntityFileList listed = store->listFiles(folder, 0);
        const double listMs = timer.nsecsElapsed() / 1e6;
        QYLEntityFileList sorted = listed;
        timer.restart();
        QYLFileViewController::sortItems(sorted, browser.sortBy(), browser.sortMode());
        const double sortMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        browser.displayContentWithItems(listed);
        const double resetMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        browser.show();
        browser.collectionView()->viewport()->repaint();
        QApplication::processEvents();
        const double paintMs = timer.nsecsElapsed() / 1e6;
        const int pendingAfterPaint = QYLThumbnailQueue::shareQueue().operationCount();
        QYLFileCollectionView *view = browser.collectionView();
        const std::vector<double> frames =
            fling(view->viewport(), view->maximumOffsetY(), [view](int y) { view->setContentOffsetY(y); });
        const int requests = QYLThumbnailQueue::shareQueue().operationCount();
        QYLThumbnailQueue::shareQueue().cancelAllOperations();
        std::printf("browser %s: list %.1f ms, sort %.1f ms, model reset %.1f ms, first paint %.1f ms "
                    "(list+sort+paint %.2fx the bare listing); frames %zu, p50 %.2f ms, p99 %.2f ms; "
                    "covers queued after first paint %d, after the fling %d of %lld entries\n",
                    mode ? "list" : "grid", listMs, sortMs, resetMs, paintMs, (listMs + sortMs + paintMs) / bareMs,
                    frames.size(), percentile(frames, 0.5), percentile(frames, 0.99), pendingAfterPaint, requests,
                    (long long)listed.size());

        // The plain peer: the same names and cover-sized icons in a QListView.
        QStandardItemModel model;
        QImage cover(mode ? QSize(32, 32) : QSize(128, 128), QImage::Format_ARGB32_Premultiplied);
        cover.fill(Qt::lightGray);
        const QIcon icon(QPixmap::fromImage(cover));
        for (const QYLEntityFilePtr &e : sorted) model.appendRow(new QStandardItem(icon, e->fileName()));
        QListView plain;
        plain.setModel(&model);
        plain.setUniformItemSizes(true);
        plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        if (!mode) {
            plain.setViewMode(QListView::IconMode);
            plain.setGridSize(QSize(165, 248));
            plain.setIconSize(QSize(128, 128));
        }
        plain.resize(1024, 768);
        plain.show();
        QApplication::processEvents();
        QScrollBar *bar = plain.verticalScrollBar();
        const std::vector<double> peer = fling(plain.viewport(), bar->maximum(), [bar](int y) { bar->setValue(y); });
        std::printf("plain QListView %s: frames %zu, p50 %.2f ms, p99 %.2f ms (browser p99 %.2fx)\n",
                    mode ? "list" : "grid", peer.size(), percentile(peer, 0.5), percentile(peer, 0.99),
                    percentile(frames, 0.99) / std::max(0.001, percentile(peer, 0.99)));
    }
    return 0;
}
