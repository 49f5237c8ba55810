// Page-wide ink lasso, over the 10,000-stroke page of ink (bench/PageInksBench.h), all
// figures from one run.
// - Selection: loops of 100 points covering 2 % of the page and of 1,000 points covering
//   30 %; the lasso's per-element step (QYLGlobalLasso::calculateInterceptLassoAndInkElement,
//   what the lasso runs over every ink of the page), the points tested against the path
//   (those inside its bounding box), beside the bare winding test of every point
//   (QPolygonF::containsPoint, Qt::WindingFill, no bounding box).
// - Display: the two copies per annotation and their ink drawers that the display of a
//   selection makes, the group drawer and the selection drawers drawn into a page bitmap,
//   beside drawing one ink drawer per annotation into the same bitmap (the page's plain
//   redraw of its inks).
// - Move and stretch: a selection of 1,000 strokes (50,000 points) in 25 annotations, moved
//   by 100 drag steps and stretched by 100 handle steps (the lasso's per-element steps: new
//   strokes, "InkList" rewritten, "Rect" recomputed), median and 95th percentile per step,
//   with the list rewrite's share apart, beside a bare transformInkList of the same strokes.
// - Clipboard, over a real viewer: a page of 50 inks x 40 strokes x 50 points, half of each
//   ink's strokes on the left half of the page. The loop takes the left half (1,000 strokes,
//   50,000 points); a paste of them (from the call to the display of the pasted selection) and
//   a colour change that splits every ink in two, each with the share of the archive work in
//   it (the clipboard's entries unarchived, the deep copies of the split inks), beside a bare
//   keyed-archive round trip of the same strokes.
#include "PageInksBench.h"
#include "bench/ViewerBench.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"
#include "annotations/drawers/QYLGroupDrawers.h"
#include "annotations/drawers/QYLInkDrawer.h"
#include "annotations/editors/QYLGlobalLasso.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLPageInks.h"
#include "model/QYLAnnotationBuilder.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPolygonF>
#include <algorithm>
#include <cstdio>

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// A wobbly closed loop of n points round the centre whose box covers `share` of the page.
QList<QPointF> loopOf(int n, double share)
{
    const double side = std::sqrt(share * kPageW * kPageH);
    const double r = side / 2;
    const QPointF c(kPageW / 2, kPageH / 2);
    QList<QPointF> out;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n;
        const double k = 0.85 + 0.15 * std::sin(7 * t);
        out << QPointF(c.x() + r * k * std::cos(t), c.y() + r * k * std::sin(t));
    }
    return out;
}

std::vector<std::shared_ptr<QYLLassoElement>> elementsOf(const std::vector<QYLPDFAnnotationPtr> &annots)
{
    std::vector<std::shared_ptr<QYLLassoElement>> out;
    for (const QYLPDFAnnotationPtr &a : annots) out.push_back(std::make_shared<QYLLassoElement>(a));
    return out;
}

void selectionFigures(const char *name, const std::vector<Stroke> &strokes, const QList<QPointF> &loop)
{
    const std::vector<QYLPDFAnnotationPtr> annots = annotationsOf(strokes);
    const std::vector<std::shared_ptr<QYLLassoElement>> elements = elementsOf(annots);
    QElapsedTimer t;
    t.start();
    const QPainterPath path = QYLPageInks::lassoPath(loop);
    const QRectF box = path.boundingRect();
    for (const auto &e : elements) QYLGlobalLasso::calculateInterceptLassoAndInkElement(*e, path, box);
    const double selectMs = double(t.nsecsElapsed()) / 1e6;
    qint64 selected = 0, inBox = 0;
    for (const auto &e : elements) selected += e->insideLassoInkVertices.size();
    for (const Stroke &s : strokes)
        for (const QPointF &p : s.points) inBox += (p.x() >= box.left() && p.x() < box.right() && p.y() >= box.top() && p.y() < box.bottom());

    const QPolygonF polygon(loop);
    t.restart();
    qint64 inside = 0, tested = 0;
    for (const Stroke &s : strokes)
        for (const QPointF &p : s.points) {
            ++tested;
            inside += polygon.containsPoint(p, Qt::WindingFill);
        }
    const double bareMs = double(t.nsecsElapsed()) / 1e6;

    // Display: the copies and drawers of the selection's display, drawn once.
    const QSize pixels { int(kPageW), int(kPageH) };
    t.restart();
    std::vector<QYLAnnotationDrawerPtr> mainDrawers;
    std::vector<std::shared_ptr<QYLInkDrawer>> selectionDrawers;
    for (const auto &e : elements) {
        QYLPDFAnnotationPtr outside = e->annotation()->copy(), in = e->annotation()->copy();
        const bool split = !e->insideLassoInkVertices.isEmpty() || !e->outsideLassoInkVertices.isEmpty();
        if (split) outside->setObject(e->outsideLassoInkVertices, QStringLiteral("InkList"));
        in->setObject(e->insideLassoInkVertices, QStringLiteral("InkList"));
        mainDrawers.push_back(std::make_shared<QYLInkDrawer>(outside));
        selectionDrawers.push_back(std::make_shared<QYLInkDrawer>(in));
    }
    {
        QYLBitmapContext context(pixels);
        QYLGroupDrawers group(QYLAnnotationBuilder::lassoAnnotation(), std::move(mainDrawers));
        group.drawInContext(&context);
        QYLBitmapContext border(pixels);
        for (const auto &d : selectionDrawers) d->drawInContext(&border);
    }
    const double displayMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    {
        QYLBitmapContext context(pixels);
        for (const QYLPDFAnnotationPtr &a : annots) QYLInkDrawer(a).drawInContext(&context);
    }
    const double plainMs = double(t.nsecsElapsed()) / 1e6;

    std::printf("%s (box %.1f %% of the page)\n", name, 100.0 * box.width() * box.height() / (kPageW * kPageH));
    std::printf("  selection: %9.3f ms, %7lld points in the box tested against the path, %5lld strokes selected\n", selectMs,
                (long long)inBox, (long long)selected);
    std::printf("  bare winding test: %9.3f ms over %lld points (%lld inside); ratio %.2f\n", bareMs, (long long)tested,
                (long long)inside, selectMs / std::max(bareMs, 1e-6));
    std::printf("  display: %9.3f ms; plain redraw of the same inks %9.3f ms; ratio %.2f\n", displayMs, plainMs,
                displayMs / std::max(plainMs, 1e-6));
}

void moveAndStretchFigures(const std::vector<Stroke> &strokes)
{
    std::vector<QYLPDFAnnotationPtr> annots = annotationsOf(strokes);
    annots.resize(25);
    std::vector<std::shared_ptr<QYLLassoElement>> elements = elementsOf(annots);
    // Every stroke of the 25 annotations selected: a loop round the whole page.
    const QList<QPointF> loop { { -10, -10 }, { kPageW + 10, -10 }, { kPageW + 10, kPageH + 10 }, { -10, kPageH + 10 } };
    const QPainterPath path = QYLPageInks::lassoPath(loop);
    qint64 selected = 0, points = 0;
    for (const auto &e : elements) {
        QYLGlobalLasso::calculateInterceptLassoAndInkElement(*e, path, path.boundingRect());
        selected += e->insideLassoInkVertices.size();
        for (const QVariant &s : e->insideLassoInkVertices) points += s.toList().size() / 2;
    }
    std::vector<double> move, moveRewrite, stretch, stretchRewrite, bare;
    QElapsedTimer t;
    for (int i = 0; i < 100; ++i) {
        t.start();
        for (const auto &e : elements) QYLGlobalLasso::moveInkVerticesInsideLassoPathByDeltaDistance(QPointF(0.5, -0.25), *e);
        move.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        for (const auto &e : elements) e->annotation()->setObject(e->outsideLassoInkVertices + e->insideLassoInkVertices, QStringLiteral("InkList"));
        moveRewrite.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    QRectF from(0, 0, kPageW, kPageH);
    for (int i = 0; i < 100; ++i) {
        const QRectF to(from.x(), from.y(), from.width() + 1, from.height() + 0.5);
        t.start();
        for (const auto &e : elements) {
            e->insideLassoInkVertices = QYLInkAnnotationEditor::transformInkList(e->insideLassoInkVertices, from, to);
            e->annotation()->setObject(e->outsideLassoInkVertices + e->insideLassoInkVertices, QStringLiteral("InkList"));
            e->annotation()->setObject(QYLRectToNumberArray(QYLInkDrawer(e->annotation()).drawBoundingBox()), QStringLiteral("Rect"));
        }
        stretch.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        for (const auto &e : elements) e->annotation()->setObject(e->outsideLassoInkVertices + e->insideLassoInkVertices, QStringLiteral("InkList"));
        stretchRewrite.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        for (const auto &e : elements) (void)QYLInkAnnotationEditor::transformInkList(e->insideLassoInkVertices, from, to);
        bare.push_back(double(t.nsecsElapsed()) / 1e6);
        from = to;
    }
    std::printf("selection of %lld strokes (%lld points) in %zu annotations\n", (long long)selected, (long long)points, elements.size());
    std::printf("  drag step:    median %8.3f ms, p95 %8.3f ms (list rewrite alone: median %.3f ms)\n", percentile(move, 0.5),
                percentile(move, 0.95), percentile(moveRewrite, 0.5));
    std::printf("  stretch step: median %8.3f ms, p95 %8.3f ms (list rewrite alone: median %.3f ms)\n", percentile(stretch, 0.5),
                percentile(stretch, 0.95), percentile(stretchRewrite, 0.5));
    std::printf("  bare transformInkList: median %8.3f ms; ratios drag %.2f, stretch %.2f\n", percentile(bare, 0.5),
                percentile(move, 0.5) / std::max(percentile(bare, 0.5), 1e-6),
                percentile(stretch, 0.5) / std::max(percentile(bare, 0.5), 1e-6));
}
}

QByteArray clipboardPdf()
{
    QList<QByteArray> objects;
    objects << QByteArray() << QByteArray() << QByteArray();
    QByteArray annots;
    for (int a = 0; a < 50; ++a) {
        QByteArray ink;
        for (int s = 0; s < 40; ++s) {
            const double x0 = (s < 20 ? 20 : 330) + (s % 20) * 11, y0 = 40 + a * 14;
            ink += '[';
            for (int k = 0; k < 50; ++k)
                ink += QByteArray::number(x0 + k * 0.2) + ' ' + QByteArray::number(y0 + 5 * std::sin(k * 0.3 + s)) + ' ';
            ink += "] ";
        }
        objects << "<< /Type /Annot /Subtype /Ink /C [0 0 1] /Rect [10 " + QByteArray::number(30 + a * 14) + " 600 "
                       + QByteArray::number(50 + a * 14) + "] /InkList [" + ink + "] >>";
        annots += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    return benchClassicPdf(objects);
}

// The loop round the page's left half, drawn through the lasso's own gesture steps, displayed.
void loopLeftHalf(QYLGlobalLasso *l)
{
    const QList<QPointF> corners { { 5, 5 }, { 300, 5 }, { 300, 787 }, { 5, 787 }, { 5, 6 } };
    l->processInkLasso(QYLGlobalLasso::PanPhase::Began, l->convertFromPagePoint(corners[0]));
    for (qsizetype i = 1; i < corners.size(); ++i) l->processInkLasso(QYLGlobalLasso::PanPhase::Changed, l->convertFromPagePoint(corners[i]));
    l->processInkLasso(QYLGlobalLasso::PanPhase::Ended, l->convertFromPagePoint(corners.last()));
    l->beginMoveLasso();
}

qint64 selectedStrokes(const QYLGlobalLasso *l)
{
    qint64 n = 0;
    for (const auto &e : l->lassoElementArray()) n += e->insideLassoInkVertices.size();
    return n;
}

int clipboardFigures()
{
    QYLAnnotationDrawers::install();
    ViewerBenchWindow bench(2);
    QYLPDFDocumentController *viewer = bench.open(bench.write(QStringLiteral("clip.pdf"), clipboardPdf()));
    if (!viewerBenchWait([&] { return viewer->isDocumentReady() && viewer->renderQueue()->operationCount() == 0; })) {
        std::printf("the viewer did not open\n");
        return 1;
    }
    QYLPDFPageView *pv = viewer->pageViewForPageNumber(0);
    if (!pv) return 1;
    QYLAnnotationEditor *made = QYLEditorFactory::editorForAnnot(QYLAnnotationBuilder::lassoAnnotation(), QRectF(pv->rect()), nullptr, true);
    made->presentEditorInDocument(viewer);
    QApplication::processEvents();
    auto *l = dynamic_cast<QYLGlobalLasso *>(made);
    if (!l) return 1;
    l->gestureShouldBegin(ViewGeometry::convertPoint(QPointF(pv->rect().center()), pv, l));
    if (!l->pageView()) return 1;
    loopLeftHalf(l);
    const qint64 selected = selectedStrokes(l);
    l->copyLasso();

    // The peer: the same strokes as one list through a keyed archive and back.
    QVariantList strokes;
    for (const auto &e : l->lassoElementArray()) strokes += e->insideLassoInkVertices;
    QElapsedTimer t;
    t.start();
    const QByteArray bare = QYLPDFValue::archive(QVariant(strokes));
    bool ok = false;
    const QVariant back = QYLPDFValue::unarchive(bare, &ok);
    const double peerMs = double(t.nsecsElapsed()) / 1e6;

    // Paste: the whole call, then the unarchiving of the same entries alone.
    const QPointF at = l->convertFromPagePoint(QPointF(450, 400));
    t.restart();
    l->pasteLassoAtTouchPoint(at);
    const double pasteMs = double(t.nsecsElapsed()) / 1e6;
    const qint64 pastedSelected = selectedStrokes(l);
    t.restart();
    for (qsizetype i = 0; i + 1 < l->copiedLasso().size(); ++i) QYLPDFValue::unarchive(l->copiedLasso()[i].toByteArray());
    const double unarchiveMs = double(t.nsecsElapsed()) / 1e6;

    // Split: back before the paste, the left half again, a new colour.
    l->doUndo(nullptr);
    loopLeftHalf(l);
    l->annotation()->setObject(QVariantList { QYLNumberValue(1), QYLNumberValue(0), QYLNumberValue(0) }, QStringLiteral("C"));
    l->annotation()->applyBorderThickness(3);
    const qsizetype before = pv->page()->annotations().size();
    t.restart();
    for (const auto &e : l->lassoElementArray()) (void)e->annotation()->copy();
    const double copiesMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    l->didUpdateAnnotationProperties();
    const double splitMs = double(t.nsecsElapsed()) / 1e6;
    const qsizetype added = pv->page()->annotations().size() - before;

    std::printf("clipboard over a viewer: %lld strokes selected (50 points each) of 2000 in 50 inks\n", (long long)selected);
    std::printf("  keyed-archive round trip of the strokes (peer): %9.3f ms (%s, %lld bytes)\n", peerMs,
                ok && back.toList().size() == strokes.size() ? "read back" : "NOT read back", (long long)bare.size());
    std::printf("  paste to display: %9.3f ms, %lld strokes selected (the pasted ones and those of the copied inks in the moved loop); unarchiving %.3f ms (%.0f %%); ratio to peer %.2f\n", pasteMs,
                (long long)pastedSelected, unarchiveMs, 100.0 * unarchiveMs / std::max(pasteMs, 1e-6), pasteMs / std::max(peerMs, 1e-6));
    std::printf("  colour change splitting %lld inks, to display: %9.3f ms; deep copies %.3f ms (%.0f %%); ratio to peer %.2f\n",
                (long long)added, splitMs, copiesMs, 100.0 * copiesMs / std::max(splitMs, 1e-6), splitMs / std::max(peerMs, 1e-6));
    l->doCancel(nullptr);
    QApplication::processEvents();
    return 0;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<Stroke> strokes = pageStrokes();
    std::printf("page: %d ink annotations x %d strokes x %d points = %d strokes\n", kAnnots, kStrokes, kPoints, kAnnots * kStrokes);
    selectionFigures("loop of 100 points", strokes, loopOf(100, 0.02));
    selectionFigures("loop of 1000 points", strokes, loopOf(1000, 0.30));
    moveAndStretchFigures(strokes);
    return clipboardFigures();
}
