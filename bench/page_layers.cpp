// A page with 1,000 mixed annotations (squares, circles, lines, highlights, notes, free text,
// stamps, links; each but the links with a normal appearance stream), shown in a 1024 x 768
// offscreen window (layout 2), redrawn through the page view's background redraw at canvas
// zoom 1 and 4. Printed: the redraw time (call to layers installed); the main thread's call
// (layer snapshots and copies of the listed annotations); the install, timed as the
// event-loop turns from the queue emptying to the redraw ending. The peer is Poppler drawing
// the same annotations from their appearance streams in the pixels the redraw draws (the
// tile, at the tile's resolution): `pdftoppm -r R -x -y -W -H` of the page, PPM output, with
// annotations minus with -hide-annotations, medians over interleaved runs; the notes below
// the table give each zoom's resolution, crop and the size pdftoppm wrote.
// Goals: main-thread time (call + install) under 10 ms per redraw; the redraw within 2x the
// peer.
//
//   page_layers [redraws]
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "bench/ViewerBench.h"
#include "foundation/QYLOperationQueue.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "viewer/QYLTiledView.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>

namespace {
QByteArray num(double v) { return QByteArray::number(v, 'f', 2); }

// An ellipse inscribed in the rectangle, as four Bezier quarters.
QByteArray ellipsePath(double x, double y, double w, double h)
{
    const double k = 0.5523, rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
    return num(cx + rx) + " " + num(cy) + " m " + num(cx + rx) + " " + num(cy + k * ry) + " " + num(cx + k * rx) + " "
        + num(cy + ry) + " " + num(cx) + " " + num(cy + ry) + " c " + num(cx - k * rx) + " " + num(cy + ry) + " "
        + num(cx - rx) + " " + num(cy + k * ry) + " " + num(cx - rx) + " " + num(cy) + " c " + num(cx - rx) + " "
        + num(cy - k * ry) + " " + num(cx - k * rx) + " " + num(cy - ry) + " " + num(cx) + " " + num(cy - ry) + " c "
        + num(cx + k * rx) + " " + num(cy - ry) + " " + num(cx + rx) + " " + num(cy - k * ry) + " " + num(cx + rx) + " "
        + num(cy) + " c";
}

// The normal appearance of annotation kind `kind` (as in layersPdf) over [x y x+w y+h], in
// page space; empty for a link.
QByteArray appearanceContent(int kind, double x, double y, double w, double h)
{
    const QByteArray inset = num(x + 0.5) + " " + num(y + 0.5) + " " + num(w - 1) + " " + num(h - 1) + " re";
    switch (kind) {
    case 0: return "0 0 1 RG 0.7 0.8 1 rg 1 w " + inset + " B";
    case 1: return "1 0 0 RG 1 w " + ellipsePath(x + 0.5, y + 0.5, w - 1, h - 1) + " S";
    case 2:
        return "0 0.5 0 RG 1 w " + num(x) + " " + num(y) + " m " + num(x + w) + " " + num(y + h) + " l S " + num(x + w - 5)
            + " " + num(y + h - 1) + " m " + num(x + w) + " " + num(y + h) + " l " + num(x + w - 2) + " " + num(y + h - 5)
            + " l S";
    case 3: return "/GS0 gs 1 1 0 rg " + num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " re f";
    case 4:
        return "1 0.6 0 rg 0 0 0 RG 0.5 w " + inset + " B " + num(x + 3) + " " + num(y + h - 4) + " m " + num(x + w - 3) + " "
            + num(y + h - 4) + " l " + num(x + 3) + " " + num(y + h / 2) + " m " + num(x + w - 3) + " " + num(y + h / 2)
            + " l " + num(x + 3) + " " + num(y + 4) + " m " + num(x + w / 2) + " " + num(y + 4) + " l S";
    case 5: return "BT /Helv 6 Tf 0 0 0 rg " + num(x + 1) + " " + num(y + 4) + " Td (Note) Tj ET";
    case 6:
        return "0.8 0.1 0.1 RG 1 w " + inset + " S BT /Helv 3 Tf 0.8 0.1 0.1 rg " + num(x + 1.5) + " " + num(y + 5.5)
            + " Td (APPROVED) Tj ET";
    default: return QByteArray();
    }
}

// The page: 1,000 annotations in a 25 x 40 grid, eight kinds in turn, each but the links
// with a normal appearance stream drawing what it is.
QByteArray layersPdf()
{
    QList<QByteArray> objects;
    objects << QByteArray() << QByteArray() << QByteArray();
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects << "<< /Type /ExtGState /BM /Multiply >>";
    const QByteArray resources = "/Resources << /Font << /Helv 4 0 R >> /ExtGState << /GS0 5 0 R >> >>";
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
        const QByteArray content = appearanceContent(i % 8, x, y, 18, 14);
        if (!content.isEmpty()) {
            objects << "<< /Type /XObject /Subtype /Form /BBox [" + r + "] " + resources + " /Length "
                           + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
            body += " /AP << /N " + QByteArray::number(objects.size()) + " 0 R >>";
        }
        objects << "<< /Type /Annot " + body + " /Rect [" + r + "] >>";
        annots += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    return benchClassicPdf(objects);
}

// Poppler's own drawing of the page's annotations from their appearance streams, in the
// pixels a redraw draws: `pdftoppm` of that part of the page (PPM output, so no encoding
// cost) with annotations, minus without, medians over `runs` interleaved runs each, so that
// process start-up and the page's own drawing cancel. Negative when not measured.
struct PeerTiming {
    double ms = -1;
    QSize pixels;
};

PeerTiming pdftoppmAnnotationTime(const QString &tool, const QString &pdf, const QString &outPrefix, double dpi,
                                  const QRect &crop, int runs)
{
    PeerTiming result;
    const QStringList common { QStringLiteral("-r"), QString::number(dpi, 'f', 4), QStringLiteral("-f"), QStringLiteral("1"),
                               QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-x"), QString::number(crop.x()),
                               QStringLiteral("-y"), QString::number(crop.y()), QStringLiteral("-W"),
                               QString::number(crop.width()), QStringLiteral("-H"), QString::number(crop.height()),
                               QStringLiteral("-singlefile") };
    auto run = [&](bool hide) {
        QStringList args = common;
        if (hide) args << QStringLiteral("-hide-annotations");
        args << pdf << outPrefix;
        QProcess process;
        QElapsedTimer t;
        t.start();
        process.start(tool, args);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return -1.0;
        return double(t.nsecsElapsed()) / 1e6;
    };
    // One untimed run of each first: the file and the tool are then in the page cache.
    if (run(true) < 0 || run(false) < 0) return result;
    QFile out(outPrefix + QStringLiteral(".ppm"));
    if (out.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> header = out.read(64).simplified().split(' ');
        if (header.size() >= 3 && header[0] == "P6") result.pixels = QSize(header[1].toInt(), header[2].toInt());
    }
    QList<double> with, without;
    for (int i = 0; i < runs; ++i) {
        const double a = run(false), b = run(true);
        if (a < 0 || b < 0) return result;
        with << a;
        without << b;
    }
    result.ms = viewerBenchStats(with).median - viewerBenchStats(without).median;
    return result;
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QYLAnnotationDrawers::install();
    const int redraws = argc > 1 ? std::max(3, atoi(argv[1])) : 20;
    const int peerRuns = 11;
    ViewerBenchWindow bench(2);
    const QString pdf = bench.write(QStringLiteral("layers.pdf"), layersPdf());
    QYLPDFDocumentController *viewer = bench.open(pdf);
    if (!viewerBenchWait([&] { return viewer->isDocumentReady() && viewer->renderQueue()->operationCount() == 0; })) {
        std::printf("the viewer did not open\n");
        return 1;
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QTemporaryDir peerDir;
    QYLScrollView *canvas = viewer->canvas();
    std::printf("1000 annotations on one page, %d redraws per zoom; peer: pdftoppm, %d runs each way\n", redraws, peerRuns);
    std::printf("%-6s %20s %22s %20s %9s %12s\n", "zoom", "redraw med / p95 ms", "main call med / p95 ms",
                "install med / p95 ms", "peer ms", "redraw/peer");
    QStringList notes;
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

        // The redraw's bitmap: the tile rectangle (page view points) at the tile scale. The
        // page's own top left and its pixels per point give pdftoppm's resolution and crop.
        const QYLTiledView *iv = pv->imageView();
        const QRectF tile = iv->tileRect();
        const double scale = iv->tileScaleFactor();
        const QTransform ctm = iv->pageCTM();
        const QRectF pageInView = ctm.mapRect(QRectF(0, 0, 612, 792));
        const double pixelsPerPoint = pageInView.width() / 612 * scale;
        const double dpi = 72 * pixelsPerPoint;
        const QRect crop(int(std::lround((tile.x() - pageInView.x()) * scale)),
                         int(std::lround((tile.y() - pageInView.y()) * scale)), int(std::ceil(tile.width() * scale)),
                         int(std::ceil(tile.height() * scale)));
        PeerTiming peer;
        if (!tool.isEmpty())
            peer = pdftoppmAnnotationTime(tool, pdf, peerDir.filePath(QStringLiteral("peer")), dpi, crop, peerRuns);
        if (peer.ms > 0)
            std::printf("%-6.0f %9.1f / %8.1f %11.1f / %8.1f %9.1f / %8.1f %9.1f %11.2fx\n", zoom, a.median, a.p95,
                        b.median, b.p95, c.median, c.p95, peer.ms, a.median / peer.ms);
        else
            std::printf("%-6.0f %9.1f / %8.1f %11.1f / %8.1f %9.1f / %8.1f %9s %12s\n", zoom, a.median, a.p95, b.median,
                        b.p95, c.median, c.p95, "n/a", "n/a");
        notes << QStringLiteral("zoom %1: redraw bitmap %2 x %3 px of a %4 x %5 px page; pdftoppm -r %6 (exact), crop %7 x %8 at "
                                "(%9, %10), got %11 x %12")
                     .arg(zoom)
                     .arg(crop.width())
                     .arg(crop.height())
                     .arg(std::lround(612 * pixelsPerPoint))
                     .arg(std::lround(792 * pixelsPerPoint))
                     .arg(dpi, 0, 'f', 2)
                     .arg(crop.width())
                     .arg(crop.height())
                     .arg(crop.x())
                     .arg(crop.y())
                     .arg(peer.pixels.width())
                     .arg(peer.pixels.height());
    }
    for (const QString &n : notes) std::printf("%s\n", qPrintable(n));
    if (tool.isEmpty()) std::printf("pdftoppm: not found (poppler-utils)\n");
    std::printf("goal: main call + install under 10 ms; redraw within 2x the peer\n");
    return 0;
}
