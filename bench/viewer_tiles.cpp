// Sharp tiles at canvas zoom 2 over 100 pages, in a 1024 x 768 offscreen window (layout 2):
// tiles applied per second (loadTile: render on the render queue, hop, apply, paint) beside
// the bare rasteriser's rate for the same tiles (PDFReaderRenderer alone, same page rect and
// pixel size, the page turned as the viewer shows it); and the time from the end of a Ctrl+wheel zoom
// (the controller's did-end-zooming) to the paint of the sharp tile, median and 95th
// percentile, beside the bare rasteriser's time for that tile. Upright and /Rotate 90 pages.
// Goals: at least 0.8x the peer's rate; the zoom-end median within 1.5x the peer's time. The
// peer is timed on the main thread and again on a thread of its own (see ViewerBenchWorker).
// (Pinch release and the double tap's smart zoom end in the same did-end-zooming call; they
// are not timed apart here.)
//
//   viewer_tiles [pages]
#include "bench/ViewerBench.h"
#include "foundation/QYLOperationQueue.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderRenderer.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "viewer/QYLTiledView.h"

#include <cstdio>

namespace {
bool tileApplied(QYLPDFPageView *pv) { return pv && pv->imageView()->isRenderedTile() && pv->tileScale() == 0; }

// The bare rasteriser's render of the tile the page view shows: the same page rectangle at the
// same pixel size. A /Rotate 90 page is shown turned a quarter clockwise (device x along the
// page's y, device y along its x), and the tile is that part of the turned page.
// Timed on the calling thread; `worker` given, on that thread instead.
double peerTile(const PDFReaderPage &page, QYLPDFPageView *pv, double canvasZoom, int rotate, ViewerBenchWorker *worker = nullptr)
{
    const QRectF v = pv->imageView()->tileRect();
    const QSize pixels = pv->imageView()->tiledImage().size();
    const double z = pv->realZoom() * canvasZoom;
    const QTransform shown = rotate == 90 ? QTransform(0, z, z, 0, 0, 0)
                                          : QTransform::fromTranslate(0, -792) * QTransform::fromScale(z, -z);
    const QTransform toDevice = shown * QTransform::fromTranslate(-v.x() * canvasZoom, -v.y() * canvasZoom);
    auto render = [&] { PDFReaderRenderer::renderPageImage(page, toDevice, pixels, Qt::white); };
    if (worker) return worker->time(render);
    QElapsedTimer t;
    t.start();
    render();
    return double(t.nsecsElapsed()) / 1e6;
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(3, atoi(argv[1])) : 100;
    ViewerBenchWindow bench(2);
    ViewerBenchWorker worker;
    QStringList onThread;
    std::printf("tiles at canvas zoom 2 over %d pages\n", pages);
    std::printf("%-9s %14s %14s %7s | %-22s %-22s %7s\n", "pages", "viewer tile/s", "bare tile/s", "ratio",
                "zoom end med / p95 ms", "bare med / p95 ms", "ratio");
    for (int rotate : { 0, 90 }) {
        const QString path = bench.write(QStringLiteral("tiles-%1.pdf").arg(rotate), viewerBenchPdf(pages, rotate));
        QYLPDFDocumentController *viewer = bench.open(path);
        if (!viewerBenchWait([&] { return viewer->isDocumentReady() && viewer->renderQueue()->operationCount() == 0; })) {
            std::printf("the viewer did not open\n");
            return 1;
        }
        const std::shared_ptr<PDFReaderDocument> bare = PDFReaderDocument::openFile(path);
        QYLScrollView *canvas = viewer->canvas();
        QList<double> tileMs, peerMs, zoomEndMs, peerZoomMs, threadPeerMs, threadPeerZoomMs;
        for (int p = 0; p < pages; ++p) {
            // Unzoomed at the page, settled; then the Ctrl+wheel zoom to 2 ends.
            canvas->setZoomScale(1);
            viewer->scrollViewDidEndZooming(canvas, viewer->pageViewHolder(), 1);
            viewer->gotoPage(p, false);
            viewerBenchWait([&] { return viewer->renderQueue()->operationCount() == 0; });
            // What the application's event loop does on each turn: page views given up with
            // deleteLater go, with their images (processEvents outside exec() leaves them).
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QYLPDFPageView *pv = viewer->pageViewForPageNumber(p);
            if (!pv) continue;
            canvas->setZoomScale(2);
            QElapsedTimer z;
            z.start();
            viewer->scrollViewDidEndZooming(canvas, viewer->pageViewHolder(), 2);
            if (!viewerBenchWait([&] { return tileApplied(pv); })) continue;
            bench.window.repaint();
            zoomEndMs << double(z.nsecsElapsed()) / 1e6;
            const PDFReaderPage barePage = bare ? bare->page(p + 1) : PDFReaderPage();
            peerZoomMs << peerTile(barePage, pv, 2, rotate);
            threadPeerZoomMs << peerTile(barePage, pv, 2, rotate, &worker);
            // A new tile of the same size a little lower: loadTile to paint.
            canvas->setContentOffset(canvas->contentOffset() + QPointF(0, 40));
            QElapsedTimer t;
            t.start();
            pv->loadTile();
            if (!viewerBenchWait([&] { return tileApplied(pv); })) continue;
            bench.window.repaint();
            tileMs << double(t.nsecsElapsed()) / 1e6;
            peerMs << peerTile(barePage, pv, 2, rotate);
            threadPeerMs << peerTile(barePage, pv, 2, rotate, &worker);
        }
        double tileSum = 0, peerSum = 0;
        for (double v : tileMs) tileSum += v;
        for (double v : peerMs) peerSum += v;
        const double rate = tileSum > 0 ? tileMs.size() * 1000.0 / tileSum : 0;
        const double peerRate = peerSum > 0 ? peerMs.size() * 1000.0 / peerSum : 0;
        const ViewerBenchStats a = viewerBenchStats(zoomEndMs), b = viewerBenchStats(peerZoomMs);
        std::printf("%-9s %14.1f %14.1f %7.2f | %9.1f / %9.1f  %9.1f / %9.1f  %7.2f\n", rotate ? "rotate 90" : "upright",
                    rate, peerRate, peerRate > 0 ? rate / peerRate : 0.0, a.median, a.p95, b.median, b.p95,
                    b.median > 0 ? a.median / b.median : 0.0);
        double threadSum = 0;
        for (double v : threadPeerMs) threadSum += v;
        const double threadRate = threadSum > 0 ? threadPeerMs.size() * 1000.0 / threadSum : 0;
        const ViewerBenchStats c = viewerBenchStats(threadPeerZoomMs);
        onThread << QString::asprintf("%-9s %14s %14.1f %7.2f | %9s   %9s  %9.1f / %9.1f  %7.2f", rotate ? "rotate 90" : "upright", "",
                                      threadRate, threadRate > 0 ? rate / threadRate : 0.0, "", "", c.median, c.p95,
                                      c.median > 0 ? a.median / c.median : 0.0);
    }
    std::printf("the bare rasteriser on a thread of its own:\n");
    for (const QString &line : onThread) std::printf("%s\n", qPrintable(line));
    std::printf("goals: rate ratio >= 0.8; zoom-end median ratio <= 1.5\n");
    return 0;
}
