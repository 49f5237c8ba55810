// The page thumbnails panel over a generated 3,000-page file, offscreen: the panel is shown,
// its first row's picture awaited, then the list is scrolled from top to bottom in 100 steps
// of one event-loop turn each. Its peer, timed in the same run, is the first page rendered
// alone through QYLPDFDocument::newImageForThumbnailOfPageNumber at 150 x 200.
//
// Prints the time to show the panel, the time to the first thumbnail, the longest main-thread
// block (the longest single turn of the event loop from the start), and the thumbnail
// requests started per step against the rows on screen.
// Goals: the panel shown and the first thumbnail within 1.5x the peer; the longest
// main-thread block at most half the peer; requests only for rows that were on screen (a
// step's visible rows plus a margin of two).
//
//   thumbnails_panel
#include "bench/BenchPdf.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageThumbnailManager.h"
#include "panels/QYLThumbnailViewController.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
constexpr int kPages = 3000;
constexpr int kSteps = 100;
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    AppPaths::ensureFolders();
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
    const QSizeF size(150, 200);
    QElapsedTimer clock;

    // The peer: the first page alone (after a call that warms the engine on another page).
    document->newImageForThumbnailOfPageNumber(1500, size);
    clock.start();
    const QImage bare = document->newImageForThumbnailOfPageNumber(0, size);
    const double peerMs = clock.nsecsElapsed() / 1e6;
    if (bare.isNull()) {
        std::fprintf(stderr, "no image\n");
        return 1;
    }

    auto manager = std::make_shared<QYLPageThumbnailManager>(document);
    document->setPageThumbManager(manager);
    QWidget window;
    window.resize(247, 900);
    double longest = 0;
    auto turn = [&longest](QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents) {
        QElapsedTimer one;
        one.start();
        QCoreApplication::processEvents(flags);
        longest = std::max(longest, one.nsecsElapsed() / 1e6);
    };

    clock.restart();
    QElapsedTimer block;
    block.start();
    auto *panel = new QYLThumbnailViewController(document);
    QWidget *view = panel->view();
    view->setParent(&window);
    view->setGeometry(0, 0, 232, 900);
    window.show();
    panel->viewWillAppear();
    longest = std::max(longest, block.nsecsElapsed() / 1e6);
    turn();
    const double shownMs = clock.nsecsElapsed() / 1e6;
    QYLThumbnailScrollView *list = panel->thumbScrollView();
    double firstMs = -1;
    while (clock.elapsed() < 60000) {
        QYLThumbnailView *row = list->viewAtIndex(0);
        if (row && !row->isLoading()) {
            firstMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        turn();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
    }

    // Top to bottom in 100 steps, one turn each.
    QScrollBar *bar = list->tableView()->verticalScrollBar();
    qint64 before = list->requestCount();
    qint64 maxPerStep = 0, overMargin = 0, totalRequests = 0;
    int maxVisible = 0;
    for (int step = 1; step <= kSteps; ++step) {
        QElapsedTimer one;
        one.start();
        bar->setValue(int(qint64(bar->maximum()) * step / kSteps));
        longest = std::max(longest, one.nsecsElapsed() / 1e6);
        turn();
        const qint64 now = list->requestCount();
        const qint64 started = now - before;
        before = now;
        const int visible = int(list->visiblePages().size());
        maxVisible = std::max(maxVisible, visible);
        maxPerStep = std::max(maxPerStep, started);
        totalRequests += started;
        if (started > visible + 2) ++overMargin;
    }
    std::printf("file: %d pages, rows 150 x 200, window 247 x 900\n", kPages);
    std::printf("peer newImageForThumbnailOfPageNumber(0): %.2f ms\n", peerMs);
    std::printf("panel shown: %.2f ms\n", shownMs);
    std::printf("first thumbnail: %.2f ms\n", firstMs);
    std::printf("longest main-thread block: %.2f ms\n", longest);
    std::printf("requests per step: at most %lld, %.2f on average, rows on screen at most %d; steps over the margin: %lld\n",
                static_cast<long long>(maxPerStep), double(totalRequests) / kSteps, maxVisible,
                static_cast<long long>(overMargin));
    std::printf("goal panel shown <= 1.5x peer: %s (%.2f vs %.2f ms)\n", shownMs <= 1.5 * peerMs ? "met" : "missed", shownMs,
                1.5 * peerMs);
    std::printf("goal first thumbnail <= 1.5x peer: %s (%.2f vs %.2f ms)\n",
                firstMs >= 0 && firstMs <= 1.5 * peerMs ? "met" : "missed", firstMs, 1.5 * peerMs);
    std::printf("goal longest block <= peer / 2: %s (%.2f vs %.2f ms)\n", longest <= peerMs / 2 ? "met" : "missed", longest,
                peerMs / 2);
    std::printf("goal requests only for rows on screen (+2): %s\n", overMargin == 0 ? "met" : "missed");
    delete panel;
    manager->stopAllPendingOperations();
    DispatchQueue::drainGlobalQueues();
    QCoreApplication::processEvents();
    return 0;
}
