// Page-wide ink eraser. A page's ink: 250 ink annotations x 40 strokes x 50 points (10,000
// strokes), half of the annotations with an "InkWidthList". Passes of the eraser's
// per-annotation step (QYLPageInks::eraseStrokes, what QYLGlobalErase runs over every ink of
// the page) with compact paths of 50 and 500 points whose bounds cover 2 % of the page, and a
// diagonal 500-point path whose bounds cover the page; each pass also without the bounds test
// (bounds of the whole plane), and beside the bare QYLPolylineHitTest over the same strokes
// and path (no annotations, no lists, no records), once over every point and once over the
// points the pass tests. Every pass runs on fresh annotations. Then the trail: 1,000 drag
// events on an offscreen eraser, each stroking its segment into the backing image and
// repainting the small rectangle around it, beside stroking the same segments into a QImage
// with QPainter alone.
#include "PageInksBench.h"
#include "annotations/editors/QYLGlobalErase.h"
#include "annotations/editors/QYLPageInks.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

QRectF boundsOf(const std::vector<QPointF> &path)
{
    QRectF r(path.front(), QSizeF(1, 1));
    for (const QPointF &p : path) r |= QRectF(p, QSizeF(1, 1));
    return r;
}

// A compact scribble of n points inside a square of 2 % of the page's area.
std::vector<QPointF> compactPath(int n)
{
    const double side = std::sqrt(0.02 * kPageW * kPageH);
    const QPointF c(kPageW * 0.4, kPageH * 0.45);
    std::vector<QPointF> out;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        const double r = side / 2 - 1;
        out.emplace_back(c.x() + r * std::sin(t * 31.4), c.y() + r * std::cos(t * 7.0) * (2 * t - 1));
    }
    return out;
}

std::vector<QPointF> diagonalPath(int n)
{
    std::vector<QPointF> out;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        out.emplace_back(t * (kPageW - 1), t * (kPageH - 1));
    }
    return out;
}

bool inBounds(const QRectF &r, const QPointF &p)
{
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

struct PassFigures {
    double ms = 0;
    qint64 tested = 0;
    qint64 removed = 0;
};

PassFigures runPass(const std::vector<Stroke> &strokes, const std::vector<QPointF> &path, const QRectF &bounds)
{
    const std::vector<QYLPDFAnnotationPtr> annots = annotationsOf(strokes);
    PassFigures f;
    for (const Stroke &s : strokes)
        for (const QPointF &p : s.points) f.tested += inBounds(bounds, p) ? 1 : 0;
    QElapsedTimer t;
    t.start();
    for (const QYLPDFAnnotationPtr &a : annots) QYLPageInks::eraseStrokes(a, path.data(), qsizetype(path.size()), bounds);
    f.ms = double(t.nsecsElapsed()) / 1e6;
    for (const QYLPDFAnnotationPtr &a : annots) f.removed += kStrokes - a->objectForKey(QStringLiteral("InkList")).toList().size();
    return f;
}

// The bare hit test: every stroke's segments (the first point its own) against the path; with
// `bounds`, only the points inside them, as the pass tests them. Stops a stroke at its first hit.
PassFigures barePass(const std::vector<Stroke> &strokes, const std::vector<QPointF> &path, const QRectF *bounds)
{
    PassFigures f;
    QElapsedTimer t;
    t.start();
    for (const Stroke &s : strokes) {
        const QPointF *prev = &s.points.front();
        for (const QPointF &p : s.points) {
            if (!bounds || inBounds(*bounds, p)) {
                ++f.tested;
                if (QYLPolylineHitTest(path.data(), int(path.size()), *prev, p, 8)) {
                    ++f.removed;
                    break;
                }
            }
            prev = &p;
        }
    }
    f.ms = double(t.nsecsElapsed()) / 1e6;
    return f;
}

void passFigures(const char *name, const std::vector<Stroke> &strokes, const std::vector<QPointF> &path)
{
    const QRectF bounds = boundsOf(path);
    const double inf = std::numeric_limits<double>::max() / 4;
    const QRectF plane(-inf, -inf, 2 * inf, 2 * inf);
    const PassFigures pruned = runPass(strokes, path, bounds);
    const PassFigures unpruned = runPass(strokes, path, plane);
    const PassFigures bareAll = barePass(strokes, path, nullptr);
    const PassFigures bareTested = barePass(strokes, path, &bounds);
    std::printf("%s (bounds %.1f %% of the page)\n", name, 100.0 * bounds.width() * bounds.height() / (kPageW * kPageH));
    std::printf("  pass with bounds:        %9.3f ms, %8lld points inside the bounds, %5lld strokes removed\n", pruned.ms,
                (long long)pruned.tested, (long long)pruned.removed);
    std::printf("  pass without bounds:     %9.3f ms, %8lld points tested,            %5lld strokes removed\n", unpruned.ms,
                (long long)unpruned.tested, (long long)unpruned.removed);
    std::printf("  bare hit test, all:      %9.3f ms, %8lld points tested,            %5lld strokes hit\n", bareAll.ms,
                (long long)bareAll.tested, (long long)bareAll.removed);
    std::printf("  bare hit test, in bounds:%9.3f ms, %8lld points tested,            %5lld strokes hit\n", bareTested.ms,
                (long long)bareTested.tested, (long long)bareTested.removed);
    std::printf("  ratios: pass / bare in bounds %.2f, unpruned / pruned %.1f, unpruned / bare all %.2f\n",
                pruned.ms / std::max(bareTested.ms, 1e-6), unpruned.ms / std::max(pruned.ms, 1e-6),
                unpruned.ms / std::max(bareAll.ms, 1e-6));
}

void trailFigures()
{
    QYLGlobalErase eraser(QRectF(0, 0, 800, 1000), QYLAnnotationBuilder::eraseAnnotation(), nullptr, true);
    eraser.resize(800, 1000);
    eraser.show();
    std::vector<QPointF> drag;
    for (int i = 0; i <= 1000; ++i) drag.emplace_back(100 + i * 0.6, 500 + 300 * std::sin(i * 0.02));
    eraser.processInkErase(QYLAnnotationEditor::PanPhase::Began, drag[0]);
    QElapsedTimer t;
    t.start();
    for (size_t i = 1; i < drag.size(); ++i) {
        eraser.processInkErase(QYLAnnotationEditor::PanPhase::Changed, drag[i]);
        eraser.repaint((QRectF(drag[i - 1], QSizeF(1, 1)) | QRectF(drag[i], QSizeF(1, 1))).adjusted(-8, -8, 8, 8).toAlignedRect());
    }
    const double eraserMs = double(t.nsecsElapsed()) / 1e6;
    eraser.processInkErase(QYLAnnotationEditor::PanPhase::Cancelled, drag.back());

    const double s = eraser.devicePixelRatioF();
    QImage image(QSize(800, 1000) * s, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(s);
    image.fill(Qt::transparent);
    t.restart();
    for (size_t i = 1; i < drag.size(); ++i) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor::fromRgbF(1, 19 / 255.0, 0, 0.7), s, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setDashPattern({ 3, 3 });
        painter.setPen(pen);
        painter.drawLine(drag[i - 1], drag[i]);
    }
    const double bareMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("trail, 1000 drag events: eraser %.2f us per event (stroke + repaint of the segment's rectangle), "
                "bare QPainter stroking %.2f us per segment, ratio %.2f\n",
                eraserMs * 1000 / 1000, bareMs * 1000 / 1000, eraserMs / std::max(bareMs, 1e-6));
}
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::vector<Stroke> strokes = pageStrokes();
    std::printf("page: %d ink annotations x %d strokes x %d points = %d strokes, half with widths\n", kAnnots, kStrokes, kPoints,
                kAnnots * kStrokes);
    passFigures("compact path, 50 points", strokes, compactPath(50));
    passFigures("compact path, 500 points", strokes, compactPath(500));
    passFigures("diagonal path, 500 points", strokes, diagonalPath(500));
    trailFigures();
    return 0;
}
