// Zoom-in writing pad tiles: on a text-heavy 612 x 792 page, the pen's writing pad at scale 4
// and 768 points wide; the focus box makes 50 moves 30 ms apart (as the focus navigation moves
// it: each move refreshes the pad, which renders the viewport's tile off the main thread).
// Printed per run: the time from the last move to the sharp tile of the last viewport on the
// pad, and the tiles rendered, dropped and shown stale (a tile shown while the pad's viewport
// was another). The peer, the bare rasteriser (PDFReaderRenderer) on a thread of its own,
// renders the same page rectangle at the same pixel size in the same run.
//   zoom_pad_tiles [runs]
#include "bench/ViewerBench.h"
#include "annotations/editors/QYLFocusedView.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "annotations/editors/QYLZoomedView.h"
#include "platform/DispatchQueue.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderRenderer.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLImageView.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    ViewerBenchWindow bench(1);
    bench.window.resize(768, 1024);
    UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
    ViewerBenchWorker worker;
    const QString path = bench.write(QStringLiteral("pad.pdf"), viewerBenchPdf(1));
    QYLPDFDocumentController *viewer = bench.open(path);
    if (!viewerBenchWait([&] { return viewer->isDocumentReady() && viewer->renderQueue()->operationCount() == 0; })) {
        std::printf("the viewer did not open\n");
        return 1;
    }
    viewer->toolBarDidCallActionAtIndex(3);
    std::shared_ptr<QYLZoomInManager> manager = viewer->zoomInManager();
    if (!manager) return 1;
    manager->actionShowZoomInkView();
    viewerBenchWait([&] { return !manager->isAnimating(); });
    QYLZoomedView *pad = manager->zoomView();
    QYLFocusedView *box = manager->focusView();
    if (!pad || !box) {
        std::printf("no writing pad\n");
        return 1;
    }
    const std::shared_ptr<PDFReaderDocument> bare = PDFReaderDocument::openFile(path);
    const PDFReaderPage barePage = bare ? bare->page(1) : PDFReaderPage();
    std::printf("pad %d x %d at scale %.1f, focus rect %.1f x %.1f\n", pad->width(), pad->height(), manager->scale(),
                box->focusRect().width(), box->focusRect().height());
    std::printf("%-4s %18s %9s %8s %6s | %14s %7s\n", "run", "last move->sharp", "rendered", "dropped", "stale",
                "bare tile", "ratio");
    QList<double> pads, peers;
    int staleTotal = 0;
    for (int run = 0; run < runs; ++run) {
        viewerBenchWait([&] { return pad->shownTileRect() == pad->viewPort(); });
        const QYLZoomedView::TileCounts before = pad->tileCounts();
        int stale = 0, seenShown = before.shown;
        auto watch = [&] {
            const int shown = pad->tileCounts().shown;
            if (shown != seenShown && pad->shownTileRect() != pad->viewPort()) ++stale;
            seenShown = shown;
        };
        const QRectF start = box->focusRect();
        QElapsedTimer step;
        QElapsedTimer sinceLast;
        for (int i = 1; i <= 50; ++i) {
            // Along the lines and down, as the arrows and auto-advance move the box.
            const QRectF r = start.translated((i % 10) * start.width() / 4, (i / 10) * start.height() / 2);
            box->setFocusRect(r);
            manager->focusedViewDidChangeFocusRect(box, r);
            sinceLast.start();
            step.start();
            while (i < 50 && step.elapsed() < 30) {
                QApplication::processEvents(QEventLoop::AllEvents, 2);
                watch();
            }
        }
        const QRectF target = pad->viewPort();
        viewerBenchWait([&] {
            watch();
            return pad->shownTileRect() == target;
        });
        const double sharp = double(sinceLast.nsecsElapsed()) / 1e6;
        DispatchQueue::drainGlobalQueues();
        QApplication::processEvents();
        watch();
        const QYLZoomedView::TileCounts after = pad->tileCounts();
        // The peer: the same page rectangle at the same pixel size.
        const QImage shown = pad->pageImageLayer()->image();
        const double Z = pad->zoomScale();
        const QTransform toDevice = QTransform::fromTranslate(-target.left(), -target.bottom()) * QTransform::fromScale(Z, -Z);
        const double peer = worker.time([&] { PDFReaderRenderer::renderPageImage(barePage, toDevice, shown.size(), Qt::white); });
        pads << sharp;
        peers << peer;
        staleTotal += stale;
        std::printf("%-4d %15.1f ms %9d %8d %6d | %11.1f ms %7.2f\n", run + 1, sharp, after.rendered - before.rendered,
                    after.dropped - before.dropped, stale, peer, peer > 0 ? sharp / peer : 0);
        box->setFocusRect(start);
        manager->focusedViewDidChangeFocusRect(box, start);
    }
    const ViewerBenchStats p = viewerBenchStats(pads), q = viewerBenchStats(peers);
    std::printf("median last move->sharp %.1f ms, bare %.1f ms, ratio %.2f (goal <= 1.5); stale tiles shown: %d (goal 0)\n",
                p.median, q.median, q.median > 0 ? p.median / q.median : 0, staleTotal);
    manager->removeZoomInToolbar();
    return 0;
}
