// Scrolling a 500-page document in a 1024 x 768 offscreen window (layout 2): 2,000 points per
// second for 10 s in 16.7 ms ticks, each tick one offset step of the canvas and a synchronous
// repaint of the window, while page images and tiles render on the render queue. Prints the
// main thread's time per tick (median, 99th percentile, worst), the most page views alive at
// once, the most bytes held in the page views' cache slots (beside the bound: one page image
// at the canvas width and one tile of the window's pixel size per page view alive), and the
// resident size once the canvas has passed 10, 100 and 500 pages. Past the 10 s the scroll
// goes on through the document at the same tick, a screen height a step, with the queue let
// to settle at each of the three marks.
// Goals: 99th percentile under 16 ms; at most five page views (no editor is active here); the
// slot bytes within the bound; resident size after 500 pages at most 1.2x that after 10.
//
//   viewer_scroll [pages]
#include "bench/ViewerBench.h"
#include "model/QYLPDFPage.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"

#include <QFile>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

struct Tick {
    int views = 0;
    qint64 slotBytes = 0;
    qint64 boundBytes = 0;
};

// The page views alive and the bytes in their cache slots, beside the bound for that many.
Tick countViews(QYLPDFDocumentController *viewer, const QSize &window)
{
    Tick t;
    const QList<QYLPDFPageView *> views = viewer->loadedPageViews();
    t.views = int(views.size());
    const double canvasWidth = viewer->canvas()->frame().width();
    for (QYLPDFPageView *v : views) {
        t.slotBytes += v->cachedBytes();
        const QRectF box = v->page() ? v->page()->pageMediabox() : QRectF();
        const double height = box.width() > 0 ? canvasWidth * box.height() / box.width() : 0;
        t.boundBytes += qint64(std::ceil(canvasWidth) * std::ceil(height) * 4) + qint64(window.width()) * window.height() * 4;
    }
    return t;
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(12, atoi(argv[1])) : 500;
    ViewerBenchWindow bench(2);
    const QString path = bench.write(QStringLiteral("scroll.pdf"), viewerBenchPdf(pages));
    QYLPDFDocumentController *viewer = bench.open(path);
    if (!viewerBenchWait([&] { return viewer->isDocumentReady() && viewer->renderQueue()->operationCount() == 0; }, 60000)) {
        std::printf("the viewer did not open\n");
        return 1;
    }
    QYLScrollView *canvas = viewer->canvas();
    const QSize window = bench.window.size() * bench.window.devicePixelRatioF();
    constexpr double tickMs = 1000.0 / 60.0;
    constexpr double speed = 2000;   // points per second
    const double step = speed * tickMs / 1000.0;

    QList<double> tickTimes;
    int mostViews = 0;
    qint64 mostSlotBytes = 0, boundAtMost = 0;
    double resident10 = 0, resident100 = 0, residentEnd = 0;
    auto note = [&] {
        const Tick t = countViews(viewer, window);
        mostViews = std::max(mostViews, t.views);
        if (t.slotBytes > mostSlotBytes) {
            mostSlotBytes = t.slotBytes;
            boundAtMost = t.boundBytes;
        }
    };
    // One tick: the offset step and a synchronous repaint, timed on the main thread; then the
    // rest of the 16.7 ms goes to the event loop (the queue's results come back there).
    auto tick = [&](double dy, bool timed) {
        QElapsedTimer frame;
        frame.start();
        QElapsedTimer busy;
        busy.start();
        canvas->setContentOffset(canvas->contentOffset() + QPointF(0, dy));
        bench.window.repaint();
        const double spent = double(busy.nsecsElapsed()) / 1e6;
        note();
        while (double(frame.nsecsElapsed()) / 1e6 < tickMs) {
            QElapsedTimer events;
            events.start();
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            // What the application's event loop does on each turn: objects given up with
            // deleteLater go (processEvents outside exec() leaves them).
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const double eventMs = double(events.nsecsElapsed()) / 1e6;
            if (timed) tickTimes.last() += eventMs;
            if (eventMs < 0.2) QThread::usleep(200);
        }
        return spent;
    };

    // The 10 s scroll.
    const int ticks = int(10000 / tickMs);
    for (int i = 0; i < ticks; ++i) {
        tickTimes << 0;
        tickTimes.last() += tick(step, true);
    }
    // On through the document; the resident size at the marks, once the queue has settled.
    const double screen = canvas->frame().height();
    auto settleAndMeasure = [&] {
        viewerBenchWait([&] { return viewer->renderQueue()->operationCount() == 0; });
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return residentMiB();
    };
    bool passed10 = false, passed100 = false;
    while (viewer->currentPage() < pages - 1) {
        const QPointF before = canvas->contentOffset();
        tick(screen, false);
        if (!passed10 && viewer->currentPage() >= 10) {
            passed10 = true;
            resident10 = settleAndMeasure();
        }
        if (!passed100 && viewer->currentPage() >= 100) {
            passed100 = true;
            resident100 = settleAndMeasure();
        }
        if (canvas->contentOffset() == before) break;   // the end of the canvas
    }
    residentEnd = settleAndMeasure();

    const ViewerBenchStats s = viewerBenchStats(tickTimes);
    QList<double> sorted = tickTimes;
    std::sort(sorted.begin(), sorted.end());
    const double p99 = sorted.isEmpty() ? 0 : sorted[std::min<qsizetype>(sorted.size() - 1, qsizetype(sorted.size() * 0.99))];
    const double worst = sorted.isEmpty() ? 0 : sorted.last();
    std::printf("scroll of %d pages at %.0f pt/s, %d ticks of %.1f ms\n", pages, speed, int(tickTimes.size()), tickMs);
    std::printf("main thread per tick: median %.2f ms, p99 %.2f ms, worst %.2f ms   (goal: p99 < 16)\n", s.median, p99, worst);
    std::printf("page views alive at most: %d   (goal: <= 5)\n", mostViews);
    std::printf("cache slot bytes at most: %.1f MiB, bound for the views then alive %.1f MiB   (goal: within)\n",
                double(mostSlotBytes) / (1024.0 * 1024.0), double(boundAtMost) / (1024.0 * 1024.0));
    std::printf("resident: after 10 pages %.1f MiB, 100 pages %.1f MiB, %lld pages %.1f MiB; ratio %.2f   (goal: <= 1.2)\n",
                resident10, resident100, static_cast<long long>(viewer->currentPage() + 1), residentEnd,
                resident10 > 0 ? residentEnd / resident10 : 0.0);
    return 0;
}
