// Page thumbnails of a generated 3,000-page file at 150 x 200 points, requested as a fling
// through the page grid does: pages 0-29, then 1,500-1,529, then 2,970-2,999, back to back.
// Its peer, timed in the same run, is one bare QYLPDFDocument::newImageForThumbnailOfPageNumber
// call of that size.
//
// Prints, from the first request: each screenful's first and last image; the main thread's
// time per request; and its longest stall (the longest single turn of the event loop while
// the images come in).
// Goals: the last screenful's first image within 2x the bare call (newest first); the
// main-thread time per request at most a twentieth of the bare call; no main-thread stall
// longer than the bare call.
//
//   page_thumbs
#include "bench/BenchPdf.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageThumbnailManager.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kPages = 3000;

} // namespace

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

    // The peer: one bare call (after one call that warms the engine).
    document->newImageForThumbnailOfPageNumber(1000, size);
    clock.start();
    const QImage bare = document->newImageForThumbnailOfPageNumber(1001, size);
    const double bareMs = clock.nsecsElapsed() / 1e6;
    if (bare.isNull()) {
        std::fprintf(stderr, "no image\n");
        return 1;
    }

    // A page far from every one drawn so far, for comparison.
    clock.restart();
    document->newImageForThumbnailOfPageNumber(2500, size);
    const double coldMs = clock.nsecsElapsed() / 1e6;

    auto manager = std::make_shared<QYLPageThumbnailManager>(document);
    manager->setThumbSize(size);
    const int starts[] = { 0, 1500, 2970 };
    double firstMs[3] = { -1, -1, -1 }, lastMs[3] = { -1, -1, -1 };
    int delivered[3] = { 0, 0, 0 };
    int total = 0;
    double requestMs = 0;
    clock.restart();
    for (int s = 0; s < 3; ++s) {
        for (int p = starts[s]; p < starts[s] + 30; ++p) {
            QElapsedTimer one;
            one.start();
            manager->generateThumbnailForPage(p, size, [&, s](const QImage &, qint64) {
                const double at = clock.nsecsElapsed() / 1e6;
                if (firstMs[s] < 0) firstMs[s] = at;
                lastMs[s] = at;
                ++delivered[s];
                ++total;
            }, false);
            requestMs += one.nsecsElapsed() / 1e6;
        }
    }
    double longestStall = 0;
    while (total < 90 && clock.elapsed() < 600000) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestStall = std::max(longestStall, turn.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const double perRequest = requestMs / 90;

    std::printf("file: %d pages, thumbnails %.0f x %.0f points\n", kPages, size.width(), size.height());
    std::printf("bare newImageForThumbnailOfPageNumber: %.2f ms (a page far from the others: %.2f ms)\n", bareMs,
                coldMs);
    for (int s = 0; s < 3; ++s)
        std::printf("screenful %d-%d: first image %.1f ms, last %.1f ms (%d images)\n", starts[s], starts[s] + 29,
                    firstMs[s], lastMs[s], delivered[s]);
    std::printf("main thread per request: %.4f ms\n", perRequest);
    std::printf("longest main-thread stall: %.2f ms\n", longestStall);
    std::printf("goal newest first (last screenful's first image <= 2x bare): %s (%.1f vs %.1f ms)\n",
                firstMs[2] >= 0 && firstMs[2] <= 2 * bareMs ? "met" : "missed", firstMs[2], 2 * bareMs);
    std::printf("goal main thread per request <= bare / 20: %s (%.4f vs %.4f ms)\n",
                perRequest <= bareMs / 20 ? "met" : "missed", perRequest, bareMs / 20);
    std::printf("goal no stall longer than the bare call: %s (%.2f vs %.2f ms)\n",
                longestStall <= bareMs ? "met" : "missed", longestStall, bareMs);
    manager.reset();
    DispatchQueue::drainGlobalQueues();
    return 0;
}
