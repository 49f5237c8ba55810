// A page with 1,000 mixed annotations (squares, circles, lines, highlights, notes, free text,
// stamps, links), shown in a 1024 x 768 offscreen window (layout 2), redrawn through the page
// view's background redraw at canvas zoom 1 and 4. Printed: the redraw time (call to layers
// installed); the main thread's call (layer snapshots and copies of the listed annotations);
// the install, timed as the event-loop turns from the queue emptying to the redraw ending.
// Goal: main-thread time (call + install) under 10 ms per redraw. No peer is printed: the
// fixture carries no appearance streams for Poppler to draw.
//
//   page_layers [redraws]
#include "annotations/QYLAnnotationDrawers.h"
#include "bench/ViewerBench.h"
#include "foundation/QYLOperationQueue.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "viewer/QYLTiledView.h"

#include <QThread>
#include <cstdio>

namespace {
QByteArray layersPdf()
{
    QList<QByteArray> objects;
    objects << QByteArray() << QByteArray() << QByteArray();
    QByteArray annots;
    for (int i = 0; i < 1000; ++i) {
        const double x = 20 + (i % 25) * 23, y = 20 + (i / 25) * 19;
        const QByteArray r = QByteArray::number(x) + " " + QByteArray::number(y) + " " + QByteArray::number(x + 18) + " "
            + QByteArray::number(y + 14);
        QByteArray body;
        switch (i % 8) {
        case 0: body = "/Subtype /Square /C [0 0 1] /IC [0.7 0.8 1]"; break;
        case 1: body = "/Subtype /Circle /C [1 0 0] /BE << /S /C /I 1 >>"; break;
        case 2: body = "/Subtype /Line /C [0 0.5 0] /L [" + r + "] /LE [/None /OpenArrow]"; break;
        case 3: body = "/Subtype /Highlight /C [1 1 0] /QuadPoints [" + QByteArray::number(x) + " " + QByteArray::number(y + 14) + " "
                  + QByteArray::number(x + 18) + " " + QByteArray::number(y + 14) + " " + QByteArray::number(x) + " "
                  + QByteArray::number(y) + " " + QByteArray::number(x + 18) + " " + QByteArray::number(y) + "]"; break;
        case 4: body = "/Subtype /Text /C [1 0.6 0]"; break;
        case 5: body = "/Subtype /FreeText /Contents (Note) /DA (/Helv 6 Tf 0 0 0 rg)"; break;
        case 6: body = "/Subtype /Stamp /Name /Approved"; break;
        default: body = "/Subtype /Link /Border [0 0 1]"; break;
        }
        objects << "<< /Type /Annot " + body + " /Rect [" + r + "] >>";
        annots += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    return benchClassicPdf(objects);
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QYLAnnotationDrawers::install();
    const int redraws = argc > 1 ? std::max(3, atoi(argv[1])) : 20;
    ViewerBenchWindow bench(2);
    QYLPDFDocumentController *viewer = bench.open(bench.write(QStringLiteral("layers.pdf"), layersPdf()));
    if (!viewerBenchWait([&] { return viewer->isDocumentReady() && viewer->renderQueue()->operationCount() == 0; })) {
        std::printf("the viewer did not open\n");
        return 1;
    }
    QYLScrollView *canvas = viewer->canvas();
    std::printf("1000 annotations on one page, %d redraws per zoom\n", redraws);
    std::printf("%-6s %20s %22s %20s\n", "zoom", "redraw med / p95 ms", "main call med / p95 ms", "install med / p95 ms");
    for (double zoom : { 1.0, 4.0 }) {
        canvas->setZoomScale(zoom);
        viewer->scrollViewDidEndZooming(canvas, viewer->pageViewHolder(), zoom);
        viewerBenchWait([&] { return viewer->renderQueue()->operationCount() == 0; });
        QYLPDFPageView *pv = viewer->pageViewForPageNumber(0);
        if (!pv) return 1;
        viewerBenchWait([&] { return !pv->isRenderingInBackground(); });
        QList<double> total, call, install;
        for (int i = 0; i < redraws; ++i) {
            QElapsedTimer t;
            t.start();
            pv->redrawAnnotationInBackground();
            call << double(t.nsecsElapsed()) / 1e6;
            while (viewer->renderQueue()->operationCount() > 0) QThread::usleep(100);
            QElapsedTimer u;
            u.start();
            viewerBenchWait([&] { return !pv->isRenderingInBackground(); });
            install << double(u.nsecsElapsed()) / 1e6;
            total << double(t.nsecsElapsed()) / 1e6;
        }
        const ViewerBenchStats a = viewerBenchStats(total), b = viewerBenchStats(call), c = viewerBenchStats(install);
        std::printf("%-6.0f %9.1f / %8.1f %11.1f / %8.1f %9.1f / %8.1f\n", zoom, a.median, a.p95, b.median, b.p95, c.median,
                    c.p95);
    }
    std::printf("goal: main call + install under 10 ms\n");
    return 0;
}
