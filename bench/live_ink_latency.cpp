// Live ink latency. Under a display with OpenGL (xvfb-run -a -s "-screen 0 1024x768x24"
// bench/live_ink_latency): a 1024 x 768 window holds a live ink layer; a recorded 300-sample
// stroke is fed into it sample by sample at 240 Hz, and for brush sizes 3, 12 and 40 it
// prints the median and 99th percentile of the layer's share (delivery to stamps drawn and
// glFinish) and of the whole (delivery to the layer's frameSwapped). Without OpenGL that
// part is skipped. The same stroke then runs through the ink editor: each sample is a mouse
// event with its own timestamp, through the gesture layer's pan, into the editor, which feeds
// the live ink layer; the same two figures are printed. Always: drawContent of a
// 10,000-point realistic stroke at zoom 1 and 4, and the editor's cost per sample early and
// late in a 20,000-sample stroke (flat when no sample copies the growing stroke).
// The signature pad's run (with OpenGL): the same stroke as mouse events on the pad's drawing
// surface, through the pan and the pen's width into the pad's live layer (line width 12, the
// pad's 6 x 2); it prints the same two figures and the ratio of its median whole to the layer's
// own median whole at brush 12 in this run (the goal: at most 1.2).
// With OpenGL, the zoom-in writing pad: the same strokes arrive on the pad of a viewer's pen as
// mouse moves at 240 Hz; the pad passes about 33 a second on, through its proxy and the ink
// editor, into the pad's own layer and the page's overlay. Its layer share (to the pad's
// layer drawn and glFinish) and whole (to the pad layer's frameSwapped) are printed beside
// the direct-editor figures of the same run.
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "model/QYLAnnotationBuilder.h"
#include "platform/graphics/QYLColor.h"
#include "annotations/drawers/QYLInkDrawer.h"
#include "annotations/layers/QYLPaintingLayer.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "annotations/editors/QYLZoomedView.h"
#include "bench/ViewerBench.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/DeviceProfile.h"
#include "tools/QYLSignatureController.h"
#include "viewer/QYLPageOverlayView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void drawContentFigures()
{
    QVariantList stroke, widths;
    for (int i = 0; i < 10000; ++i) {
        stroke << QYLNumberValue(20 + i * 0.056) << QYLNumberValue(300 + 200 * std::sin(i * 0.01));
        widths << QYLNumberValue(0.5 + 0.5 * std::sin(i * 0.003));
    }
    auto a = QYLPDFAnnotation::create(QStringLiteral("Ink"));
    a->setObject(QYLRectToNumberArray(QRectF(0, 0, 600, 600)), QStringLiteral("Rect"));
    a->setObject(QVariantList { QVariant(stroke) }, QStringLiteral("InkList"));
    a->setObject(QVariantList { QVariant(widths) }, QStringLiteral("InkWidthList"));
    a->setIsNew(false);
    for (double zoom : { 1.0, 4.0 }) {
        std::vector<double> ms;
        for (int run = 0; run < 5; ++run) {
            QYLBitmapContext context(QSize(int(600 * zoom), int(600 * zoom)));
            context.scaleCTM(zoom, zoom);
            QYLInkDrawer drawer(a);
            QElapsedTimer t;
            t.start();
            drawer.drawInContext(&context);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("drawContent, 10000-point realistic stroke, zoom %.0f: median %.2f ms\n", zoom, percentile(ms, 0.5));
    }
}

// A pan that reports a fixed velocity and a translation of one step.
class BenchPan : public QYLInkAnnotationEditor::PanInput {
public:
    QPointF velocityInView(const QObject *) const override { return QPointF(300, 0); }
    QPointF translationInView(const QObject *) const override { return m_t; }
    void setTranslation(const QPointF &t, const QObject *) override { m_t = t; }
    QPointF m_t { 2, 0 };
};

void strokeGrowthFigures()
{
    QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 1), 2);
    a->setObject(QVariantList(), QStringLiteral("InkWidthList"));
    a->setIsNew(true);
    std::unique_ptr<QYLAnnotationEditor> made(QYLEditorFactory::editorForAnnot(a, QRectF(0, 0, 1000, 1000), nullptr, true));
    auto *editor = dynamic_cast<QYLInkAnnotationEditor *>(made.get());
    if (!editor) return;
    BenchPan pan;
    constexpr int kSamples = 20000;
    std::vector<double> us;
    us.reserve(kSamples);
    editor->dragging(QYLAnnotationEditor::PanPhase::Began, QPointF(0, 0), pan);
    QElapsedTimer t;
    for (int i = 1; i < kSamples; ++i) {
        pan.m_t = QPointF(2, 0);
        const QPointF p((i % 2000) * 0.4 + 2 * (i % 2), (i / 2000) * 10.0 + (i % 2) * 2);
        t.start();
        editor->dragging(QYLAnnotationEditor::PanPhase::Changed, p, pan);
        us.push_back(t.nsecsElapsed() / 1e3);
    }
    editor->dragging(QYLAnnotationEditor::PanPhase::Ended, QPointF(1, 1), pan);
    const std::vector<double> early(us.begin(), us.begin() + 1000), late(us.end() - 1000, us.end());
    std::printf("editor, growing stroke of %lld numbers: per sample median %.1f us for samples 1-1000, %.1f us for the last 1000\n",
                (long long)a->objectForKey(QStringLiteral("InkList")).toList().value(0).toList().size(), percentile(early, 0.5),
                percentile(late, 0.5));
}

// The layer's own median whole at brush 12, for the signature pad's comparison.
double g_layerWholeMedian12 = 0;

void liveFigures()
{
    if (!QYLPaintingLayer::isOpenGLAvailable()) {
        std::printf("live ink: no OpenGL here, skipped\n");
        return;
    }
    QWidget window;
    window.resize(1024, 768);
    auto *ink = new QYLInkEditingOverlayLayer(&window);
    ink->setGeometry(0, 0, 1024, 768);
    window.show();
    for (int i = 0; i < 250 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i) wait(20);
    QYLPaintingLayer *layer = ink->paintLayer();
    for (int i = 0; i < 100 && layer && !layer->isInitialized(); ++i) wait(20);
    if (!layer || !layer->isInitialized()) return;
    ink->setFrame(QRectF(0, 0, 1024, 768), 1, QTransform(1, 0, 0, -1, 0, 768));
    for (double brush : { 3.0, 12.0, 40.0 }) {
        ink->setLineWidth(brush);
        std::vector<double> share, whole;
        QElapsedTimer clock;
        for (int i = 0; i < 300; ++i) {
            const QPointF p(60 + i * 3.0, 384 + 250 * std::sin(i * 0.04));
            clock.start();
            if (i == 0) ink->beganWithPoint(p);
            else if (i == 299) ink->endedWithPoint(p);
            else ink->movedWithPoint(p);
            layer->makeCurrent();
            QOpenGLContext::currentContext()->functions()->glFinish();
            share.push_back(clock.nsecsElapsed() / 1e6);
            QEventLoop loop;
            QObject::connect(layer, &QOpenGLWidget::frameSwapped, &loop, &QEventLoop::quit);
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
            whole.push_back(clock.nsecsElapsed() / 1e6);
            const double rest = 1000.0 / 240 - clock.nsecsElapsed() / 1e6;
            if (rest > 0) wait(int(rest));
        }
        std::printf("live ink, brush %2.0f: layer share median %.2f ms, p99 %.2f ms; whole median %.2f ms, p99 %.2f ms\n",
                    brush, percentile(share, 0.5), percentile(share, 0.99), percentile(whole, 0.5), percentile(whole, 0.99));
        if (brush == 12.0) g_layerWholeMedian12 = percentile(whole, 0.5);
        ink->clearPoints();
    }
}

// One pointer event delivered to the editor through the application (the gesture layer
// filters it there), stamped `ms` milliseconds into the stroke.
void sendMouse(QWidget *target, QEvent::Type type, const QPointF &p, qint64 ms)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, p, target->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    event.setTimestamp(quint64(ms));
    QApplication::sendEvent(target, &event);
}

// Sends a 300-sample stroke at 240 Hz to target (press, moves, release at point(i)) and records,
// for each sample that reached the ink layer (a pan begins after its hysteresis), the time to the
// layer drawn and glFinish (share) and to the layer's next frameSwapped (whole).
void strokeSamples(QWidget &target, QYLInkEditingOverlayLayer &ink, QYLPaintingLayer &layer,
                   const std::function<QPointF(int)> &point, std::vector<double> &share, std::vector<double> &whole)
{
    QElapsedTimer clock;
    const double periodMs = 1000.0 / 240;
    for (int i = 0; i < 300; ++i) {
        const auto ms = qint64(i * periodMs);
        const int strokesBefore = int(ink.actionList().size());
        const qsizetype pointsBefore = ink.currentPathPoints().size();
        clock.start();
        sendMouse(&target, i == 0 ? QEvent::MouseButtonPress : i == 299 ? QEvent::MouseButtonRelease : QEvent::MouseMove, point(i), ms);
        layer.makeCurrent();
        QOpenGLContext::currentContext()->functions()->glFinish();
        const double s = clock.nsecsElapsed() / 1e6;
        const bool reached = ink.currentPathPoints().size() != pointsBefore || int(ink.actionList().size()) != strokesBefore;
        if (reached) {
            share.push_back(s);
            QEventLoop loop;
            QObject::connect(&layer, &QOpenGLWidget::frameSwapped, &loop, &QEventLoop::quit);
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
            whole.push_back(clock.nsecsElapsed() / 1e6);
        }
        const double rest = periodMs - clock.nsecsElapsed() / 1e6;
        if (rest > 0) wait(int(rest));
    }
}

void editorFigures()
{
    if (!QYLPaintingLayer::isOpenGLAvailable()) {
        std::printf("live ink through the editor: no OpenGL here, skipped\n");
        return;
    }
    QWidget window;
    window.resize(1024, 768);
    auto *ink = new QYLInkEditingOverlayLayer(&window);
    ink->setGeometry(0, 0, 1024, 768);
    window.show();
    for (int i = 0; i < 250 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i) wait(20);
    QYLPaintingLayer *layer = ink->paintLayer();
    for (int i = 0; i < 100 && layer && !layer->isInitialized(); ++i) wait(20);
    if (!layer || !layer->isInitialized()) return;
    // Editor coordinates are page space here (no page view); the layer maps page space y up.
    ink->setFrame(QRectF(0, 0, 1024, 768), 1, QTransform(1, 0, 0, -1, 0, 768));
    for (double brush : { 3.0, 12.0, 40.0 }) {
        QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 1), brush);
        a->setObject(QVariantList(), QStringLiteral("InkWidthList"));
        a->setIsNew(true);
        auto *editor = dynamic_cast<QYLInkAnnotationEditor *>(QYLEditorFactory::editorForAnnot(a, QRectF(0, 0, 1024, 768), nullptr, true));
        if (!editor) return;
        editor->setParent(&window);
        editor->setGeometry(0, 0, 1024, 768);
        editor->show();
        editor->raise();
        // The layer the editor feeds besides a page's: here the only one.
        editor->setZoomedInkLayer(ink);
        ink->setLineWidth(brush);
        wait(50);
        std::vector<double> share, whole;
        strokeSamples(*editor, *ink, *layer, [](int i) { return QPointF(60 + i * 3.0, 384 + 250 * std::sin(i * 0.04)); }, share, whole);
        std::printf("live ink through the editor, brush %2.0f (%zu samples): layer share median %.2f ms, p99 %.2f ms; "
                    "whole median %.2f ms, p99 %.2f ms\n",
                    brush, share.size(), percentile(share, 0.5), percentile(share, 0.99), percentile(whole, 0.5),
                    percentile(whole, 0.99));
        ink->clearPoints();
        delete editor;
    }
}

void signaturePadFigures()
{
    if (!QYLPaintingLayer::isOpenGLAvailable()) {
        std::printf("signature pad: no OpenGL here, skipped\n");
        return;
    }
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = DeviceProfile::Idiom::Tablet;
    DeviceProfile::setCurrent(profile);
    QYLSignatureController pad(1);
    pad.resize(1024, 768);
    pad.show();
    for (int i = 0; i < 250 && !(pad.windowHandle() && pad.windowHandle()->isExposed()); ++i) wait(20);
    QYLInkEditingOverlayLayer *ink = pad.paintingLayer();
    QYLPaintingLayer *layer = ink ? ink->paintLayer() : nullptr;
    for (int i = 0; i < 100 && layer && !layer->isInitialized(); ++i) wait(20);
    if (!layer || !layer->isInitialized()) {
        std::printf("signature pad: the live layer did not come up, skipped\n");
        return;
    }
    QWidget *surface = pad.pad();
    wait(50);
    std::vector<double> share, whole;
    strokeSamples(*surface, *ink, *layer, [](int i) { return QPointF(20 + i * 2.3, 230 + 180 * std::sin(i * 0.04)); }, share, whole);
    const double median = percentile(whole, 0.5);
    std::printf("signature pad, line width 12 (%zu samples): layer share median %.2f ms, p99 %.2f ms; "
                "whole median %.2f ms, p99 %.2f ms; whole median / layer's own %.2f (goal <= 1.2)\n",
                share.size(), percentile(share, 0.5), percentile(share, 0.99), median, percentile(whole, 0.99),
                g_layerWholeMedian12 > 0 ? median / g_layerWholeMedian12 : 0.0);
    DeviceProfile::resetToMachine();
}

void padFigures()
{
    if (!QYLPaintingLayer::isOpenGLAvailable()) {
        std::printf("live ink on the zoom-in pad: no OpenGL here, skipped\n");
        return;
    }
    ViewerBenchWindow bench(1);
    UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
    const QString path = bench.write(QStringLiteral("pad.pdf"), viewerBenchPdf(1));
    QYLPDFDocumentController *viewer = bench.open(path);
    if (!viewerBenchWait([&] { return viewer->isDocumentReady() && viewer->renderQueue()->operationCount() == 0; })) return;
    for (double brush : { 3.0, 12.0, 40.0 }) {
        viewer->toolBarDidCallActionAtIndex(3);
        std::shared_ptr<QYLZoomInManager> manager = viewer->zoomInManager();
        if (!manager) return;
        if (!manager->zoomView()) manager->actionShowZoomInkView();
        viewerBenchWait([&] { return !manager->isAnimating(); });
        QYLZoomedView *pad = manager->zoomView();
        auto *editor = qobject_cast<QYLInkAnnotationEditor *>(viewer->activeAnnotationEditor());
        if (!pad || !editor) return;
        QVariantMap bs = editor->annotation()->objectForKey(QStringLiteral("BS")).toMap();
        bs.insert(QStringLiteral("W"), brush);
        editor->annotation()->setObject(bs, QStringLiteral("BS"));
        QYLInkEditingOverlayLayer *ink = pad->inkLayer();
        QYLPaintingLayer *layer = ink->paintLayer();
        for (int i = 0; i < 100 && layer && !layer->isInitialized(); ++i) wait(20);
        if (!layer || !layer->isInitialized()) return;
        wait(50);
        std::vector<double> share, whole;
        strokeSamples(*pad, *ink, *layer, [](int i) { return QPointF(40 + i * 2.2, 105 + 60 * std::sin(i * 0.04)); }, share, whole);
        std::printf("live ink on the zoom-in pad, brush %2.0f (%zu of 300 samples passed): layer share median %.2f ms, "
                    "p99 %.2f ms; whole median %.2f ms, p99 %.2f ms\n",
                    brush, share.size(), percentile(share, 0.5), percentile(share, 0.99), percentile(whole, 0.5),
                    percentile(whole, 0.99));
        editor->doDone(nullptr);
        QApplication::processEvents();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    drawContentFigures();
    strokeGrowthFigures();
    liveFigures();
    editorFigures();
    signaturePadFigures();
    padFigures();
    return 0;
}
