// From making the viewer controller to the first paint showing page 1's image, in a 1024 x 768
// offscreen window (layout 2), beside the bare rasteriser's open plus render of page 1 at the
// same pixel size (PDFReaderRenderer alone: no kit, engine, model or viewer). The viewer of the
// previous run is closed and deleted before the clock starts.
// Fixtures: a text-heavy 612 x 792 page, and a 2,000-page file of such pages (its page
// boxes are read once for the layout).
// Goals: at most 1.5x the peer for the text-heavy page, 2x for the 2,000-page file. The peer is
// timed on the main thread and again on a thread of its own (see ViewerBenchWorker).
//
//   viewer_open [runs]
#include "bench/ViewerBench.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderRenderer.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLTiledView.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    ViewerBenchWindow bench(2);
    struct Fixture { const char *name; int pages; double goal; };
    ViewerBenchWorker worker;
    std::printf("viewer open to first paint of page 1, %d runs: median / p95 ms\n", runs);
    std::printf("%-12s %18s %18s %8s %22s %8s %6s\n", "fixture", "viewer", "bare rasteriser", "ratio",
                "bare, on its own thread", "ratio", "goal");
    for (const Fixture &f : { Fixture { "text page", 1, 1.5 }, Fixture { "2000 pages", 2000, 2.0 } }) {
        const QString path = bench.write(QStringLiteral("open-%1.pdf").arg(f.pages), viewerBenchPdf(f.pages));
        QList<double> viewerMs, peerMs, threadPeerMs;
        QSize pixels;
        for (int r = 0; r < runs; ++r) {
            // The previous run's viewer goes before the clock starts: every run times the
            // same work, from making the controller to the first paint.
            bench.closeViewer();
            QElapsedTimer t;
            t.start();
            QYLPDFDocumentController *viewer = bench.open(path);
            QYLPDFPageView *page = nullptr;
            const bool shown = viewerBenchWait([&] {
                page = viewer->pageViewForPageNumber(0);
                return page && page->pageIsLoaded();
            });
            bench.window.repaint();
            viewerMs << double(t.nsecsElapsed()) / 1e6;
            if (!shown) {
                std::printf("%s: page 1 never showed\n", f.name);
                return 1;
            }
            pixels = page->imageView()->backgroundImage().size();
            viewerBenchWait([&] { return viewer->renderQueue()->operationCount() == 0; });
            // The bare rasteriser's open plus render of page 1, on the main thread and then on
            // a thread of its own.
            QImage image;
            auto peer = [&] {
                PDFReaderRenderer::clearCache();
                QElapsedTimer p;
                p.start();
                const std::shared_ptr<PDFReaderDocument> doc = PDFReaderDocument::openFile(path);
                const PDFReaderPage first = doc ? doc->page(1) : PDFReaderPage();
                const double z = double(pixels.width()) / 612.0;
                const QTransform toDevice = QTransform::fromTranslate(0, -792) * QTransform::fromScale(z, -z);
                image = PDFReaderRenderer::renderPageImage(first, toDevice, pixels, Qt::white);
                return double(p.nsecsElapsed()) / 1e6;
            };
            peerMs << peer();
            if (image.isNull()) std::printf("(bare rasteriser gave no image)\n");
            double onThread = 0;
            worker.time([&] { onThread = peer(); });
            threadPeerMs << onThread;
        }
        const ViewerBenchStats v = viewerBenchStats(viewerMs), b = viewerBenchStats(peerMs), w = viewerBenchStats(threadPeerMs);
        std::printf("%-12s %8.1f / %7.1f %8.1f / %7.1f %8.2f %12.1f / %7.1f %8.2f %6.1f   (%dx%d px)\n", f.name, v.median,
                    v.p95, b.median, b.p95, b.median > 0 ? v.median / b.median : 0.0, w.median, w.p95,
                    w.median > 0 ? v.median / w.median : 0.0, f.goal, pixels.width(), pixels.height());
    }
    return 0;
}
