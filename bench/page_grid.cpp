// The page management screen's grid on a generated 3,000-page file, offscreen, at the
// tablet's cell size: a fling from the top to the bottom (12,000 points a second, a frame
// every 16 ms), then a drag of page 10 to position 2,990 (held at the bottom edge until the
// grid has scrolled there).
//
// Peers, timed in the same run on a second opening of the file: the bare renders
// (QYLPDFDocument::newImageForThumbnailOfPageNumber, 150 x 200) of the last screenful's
// pages one after another, and a plain icon-mode QListView over the 3,000 images already
// rendered, flung the same way.
//
// Prints the p50 and p99 main-thread frame times of both views, the time from the end of the
// fling until every thumbnail of the last screenful shows, whether only pages that were on
// screen were asked for, and the drag's figures.
// Goals: the grid's p99 frame within 1.5x the plain view's; the last screenful complete
// within 3x its bare renders; only visible pages asked for; nothing rendered on the main
// thread (the p99 frame shorter than one bare render).
//
//   page_grid
#include "bench/BenchPdf.h"
#include "frame/QYLNavigationController.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageThumbnailManager.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPages = 3000;
constexpr double kFlingPointsPerSecond = 12000;
constexpr int kFrameMs = 16;

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The rows whose cells meet the view: [first, last).
std::pair<int, int> visibleRows(QListView *view)
{
    const int rows = view->model()->rowCount();
    const QRect frame = view->viewport()->rect();
    auto rectOf = [view](int row) { return view->visualRect(view->model()->index(row, 0)); };
    int lo = 0, hi = rows;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (rectOf(mid).bottom() < frame.top()) lo = mid + 1;
        else hi = mid;
    }
    int last = lo;
    while (last < rows && rectOf(last).top() <= frame.bottom()) ++last;
    return {lo, last};
}

// One frame: the scroll, a synchronous paint and the events that came meanwhile; then the
// rest of the frame waits. Answers the main thread's time.
double frame(QListView *view, int value)
{
    QElapsedTimer t;
    t.start();
    view->verticalScrollBar()->setValue(value);
    view->viewport()->repaint();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double ms = t.nsecsElapsed() / 1e6;
    const int rest = kFrameMs - int(ms);
    if (rest > 0) QThread::msleep(rest);
    return ms;
}

// Flings `view` from the top to the bottom; frame times, and every row that was on screen.
std::vector<double> fling(QListView *view, QSet<int> *seen)
{
    std::vector<double> times;
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    // A first paint outside the figures (fonts, layout).
    view->viewport()->repaint();
    const int step = int(kFlingPointsPerSecond * kFrameMs / 1000);
    for (int value = 0;; value += step) {
        times.push_back(frame(view, std::min(value, bar->maximum())));
        if (seen) {
            const auto [first, last] = visibleRows(view);
            for (int r = first; r < last; ++r) seen->insert(r);
        }
        if (value >= bar->maximum()) break;
    }
    return times;
}

void sendMouse(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, {});
    QApplication::sendEvent(w, &event);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    AppPaths::ensureFolders();
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = DeviceProfile::Idiom::Tablet;
    DeviceProfile::setCurrent(profile);
    const QString path = home.path() + QStringLiteral("/pages.pdf");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(benchTextPagesPdf(kPages)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    auto document = QYLPDFDocument::create(path, false);
    if (!document || document->pageCount() != kPages) {
        std::fprintf(stderr, "cannot open the file\n");
        return 1;
    }
    const QSizeF thumb(150, 200);
    auto manager = std::make_shared<QYLPageThumbnailManager>(document);
    document->setPageThumbManager(manager);

    // --- The screen ---
    auto *screen = new QYLPageManagementController(document);
    screen->setThumbSize(thumb.toSize());
    QYLNavigationController navigation(screen);
    navigation.resize(1024, 768);
    navigation.show();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QYLReorderableGridView *grid = screen->collectionView();

    QSet<int> seen;
    const std::vector<double> gridFrames = fling(grid, &seen);
    // The last screenful: complete once every visible page's image is in the cache.
    QElapsedTimer lastClock;
    lastClock.start();
    const auto [lastFirst, lastEnd] = visibleRows(grid);
    double lastScreenfulMs = -1;
    while (lastClock.elapsed() < 120000) {
        bool all = true;
        for (int r = lastFirst; r < lastEnd && all; ++r) all = manager->hasCachedImageForPage(r);
        if (all) {
            grid->viewport()->repaint();
            lastScreenfulMs = lastClock.nsecsElapsed() / 1e6;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    bool onlyVisible = true;
    int asked = 0;
    for (qint64 page : screen->thumbnailPagesAsked()) {
        ++asked;
        if (!seen.contains(int(page))) onlyVisible = false;
    }

    // --- The drag of page 10 to position 2,990 ---
    grid->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    QWidget *vp = grid->viewport();
    const QPoint start = grid->visualRect(grid->model()->index(9, 0)).center();
    QElapsedTimer dragClock;
    dragClock.start();
    sendMouse(vp, QEvent::MouseButtonPress, start, Qt::LeftButton);
    while (dragClock.elapsed() < grid->pressDurationMs() + 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool dragStarted = grid->isTracking();
    const QPoint edge(start.x(), vp->height() - 4);
    for (int i = 1; i <= 8; ++i) sendMouse(vp, QEvent::MouseMove, start + (edge - start) * i / 8, Qt::LeftButton);
    std::vector<double> dragFrames;
    QElapsedTimer scrollClock;
    scrollClock.start();
    while (grid->verticalScrollBar()->value() < grid->verticalScrollBar()->maximum() && scrollClock.elapsed() < 120000) {
        QElapsedTimer t;
        t.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        dragFrames.push_back(t.nsecsElapsed() / 1e6);
        QThread::msleep(4);
    }
    const double scrollMs = scrollClock.nsecsElapsed() / 1e6;
    const QPoint target = grid->visualRect(grid->model()->index(2990, 0)).center();
    for (int i = 1; i <= 8; ++i) sendMouse(vp, QEvent::MouseMove, edge + (target - edge) * i / 8, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, target, Qt::NoButton);
    QElapsedTimer applyClock;
    applyClock.start();
    while ((grid->isDragging() || screen->isApplying()) && applyClock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double applyMs = applyClock.nsecsElapsed() / 1e6;
    // The file as saved: which page stands at position 2,990 now.
    QString at2990;
    if (document->saveChange(1)) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2991"), QStringLiteral("-l"),
                                                 QStringLiteral("2991"), path, QStringLiteral("-")});
        text.waitForFinished(60000);
        at2990 = QString::fromUtf8(text.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).section(QStringLiteral(" line"), 0, 0);
    }

    // --- The peers, on a second opening of the file ---
    auto peer = QYLPDFDocument::create(path, false);
    QElapsedTimer bareClock;
    bareClock.start();
    for (int r = lastFirst; r < lastEnd; ++r) peer->newImageForThumbnailOfPageNumber(r, thumb);
    const double bareLastMs = bareClock.nsecsElapsed() / 1e6;
    const double bareOneMs = bareLastMs / std::max(1, lastEnd - lastFirst);

    QElapsedTimer renderAll;
    renderAll.start();
    QStandardItemModel plainModel;
    for (int p = 0; p < kPages; ++p) {
        auto *item = new QStandardItem(QString::number(p + 1));
        item->setData(QPixmap::fromImage(peer->newImageForThumbnailOfPageNumber(p, thumb)), Qt::DecorationRole);
        plainModel.appendRow(item);
    }
    const double renderAllMs = renderAll.nsecsElapsed() / 1e6;
    QListView plain;
    plain.setViewMode(QListView::IconMode);
    plain.setMovement(QListView::Static);
    plain.setResizeMode(QListView::Adjust);
    plain.setUniformItemSizes(true);
    plain.setSpacing(QYLPageManagementController::sectionInset());
    plain.setIconSize(QYLPageManagementController::itemSize());
    plain.setGridSize(QYLPageManagementController::itemSize() + QSize(10, 10));
    plain.setModel(&plainModel);
    plain.resize(grid->size());
    plain.show();
    wait.restart();
    while (wait.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::vector<double> plainFrames = fling(&plain, nullptr);

    const double gridP50 = percentile(gridFrames, 0.5), gridP99 = percentile(gridFrames, 0.99);
    const double plainP50 = percentile(plainFrames, 0.5), plainP99 = percentile(plainFrames, 0.99);
    const double gridMax = percentile(gridFrames, 1.0);
    std::printf("file: %d pages; grid %d x %d, cells %d x %d, thumbnails %.0f x %.0f\n", kPages, grid->width(),
                grid->height(), QYLPageManagementController::itemSize().width(),
                QYLPageManagementController::itemSize().height(), thumb.width(), thumb.height());
    std::printf("fling: %zu frames of the grid, %zu of the plain view\n", gridFrames.size(), plainFrames.size());
    std::printf("grid frames: p50 %.2f ms, p99 %.2f ms, longest %.2f ms\n", gridP50, gridP99, gridMax);
    std::printf("plain QListView frames: p50 %.2f ms, p99 %.2f ms (its 3,000 images took %.0f ms to render)\n",
                plainP50, plainP99, renderAllMs);
    std::printf("last screenful (pages %d-%d): complete %.1f ms after the fling; bare renders %.1f ms (%.2f ms each)\n",
                lastFirst + 1, lastEnd, lastScreenfulMs, bareLastMs, bareOneMs);
    std::printf("pages asked for: %d, all of them on screen at some frame: %s\n", asked, onlyVisible ? "yes" : "no");
    std::printf("drag of page 10: started %s; scrolled to the bottom in %.0f ms, main-thread turns p50 %.2f ms, "
                "p99 %.2f ms; dropped and applied in %.0f ms; position 2,990 holds \"%s\" in the saved file\n",
                dragStarted ? "yes" : "no", scrollMs, percentile(dragFrames, 0.5), percentile(dragFrames, 0.99), applyMs,
                qPrintable(at2990));
    std::printf("goal p99 frame <= 1.5x the plain view's: %s (%.2f vs %.2f ms)\n",
                gridP99 <= 1.5 * plainP99 ? "met" : "missed", gridP99, 1.5 * plainP99);
    std::printf("goal last screenful <= 3x its bare renders: %s (%.1f vs %.1f ms)\n",
                lastScreenfulMs >= 0 && lastScreenfulMs <= 3 * bareLastMs ? "met" : "missed", lastScreenfulMs,
                3 * bareLastMs);
    std::printf("goal only visible pages asked for: %s\n", onlyVisible ? "met" : "missed");
    int longFrames = 0;
    for (double ms : gridFrames) longFrames += ms >= bareOneMs ? 1 : 0;
    std::printf("goal nothing renders on the main thread (p99 frame below one bare render): %s (%.2f vs %.2f ms; "
                "%d of %zu frames as long as a bare render)\n",
                gridP99 < bareOneMs ? "met" : "missed", gridP99, bareOneMs, longFrames, gridFrames.size());
    navigation.hide();
    manager->stopAllPendingOperations();
    DispatchQueue::drainGlobalQueues();
    return 0;
}
