/*
 * Records pen strokes in page space and mirrors them onto a GL painting layer while they are
 * drawn. Begin, move and end append samples to the current stroke, and the end moves it into the
 * finished list. The surface holds pixels only, so the recorded lists are what counts: undo, a
 * changed frame or a surface set up anew erases it and replays them. Redo is the exception and
 * just paints its one stroke on top.
 */
#include "annotations/layers/QYLInkEditingOverlayLayer.h"

#include "annotations/drawers/QYLDrawerSupport.h"
#include "annotations/layers/QYLPaintingLayer.h"
#include "model/QYLPDFAnnotation.h"

#include <QResizeEvent>
#include <cmath>

QYLInkEditingOverlayLayer::QYLInkEditingOverlayLayer(QWidget *parent)
    : QYLEditingOverlayLayer(parent)
{
    borderLayer()->hide();
    m_paintLayer = QYLPaintingLayer::create(this);
    if (m_paintLayer) {
        m_paintLayer->setGeometry(rect());
        // The surface starts empty when GL comes up: paint what is recorded.
        connect(m_paintLayer, &QYLPaintingLayer::initializedChanged, this, &QYLInkEditingOverlayLayer::redrawPaintingLayer);
    }
    // Goes through the setter rather than the member, so that the painting layer just created gets
    // the colour too.
    setStrokeColor(QYLColor::rgb(1, 0, 0, 1));
    m_lineWidth = 3;
}

QYLInkEditingOverlayLayer::~QYLInkEditingOverlayLayer() = default;

// A null drawable leaves the last width and colour in force. Nothing is repainted here: the
// samples hold only width factors, so finished strokes take the new line width at the next full
// redraw.
void QYLInkEditingOverlayLayer::setDrawable(const QYLAnnotationDrawablePtr &drawable)
{
    QYLEditingOverlayLayer::setDrawable(drawable);
    if (!drawable) return;
    if (drawable->drawer()) m_lineWidth = drawable->drawer()->lineWidth();
    if (const QYLPDFAnnotationPtr &a = drawable->annotation()) setStrokeColor(a->borderColor().withAlpha(a->opacity()));
}

// Samples carry no colour of their own, so a later redraw paints every recorded stroke with the
// colour set last.
void QYLInkEditingOverlayLayer::setStrokeColor(const QYLColor &color)
{
    m_strokeColor = color;
    if (m_paintLayer) m_paintLayer->setBrushColor(color);
}

void QYLInkEditingOverlayLayer::setFrame(const QRectF &frame, double scale, const QTransform &overlayCTM)
{
    // The old values have to be read before the base call, which overwrites them; the comparison
    // below depends on it.
    const QRectF oldFrame = this->frame();
    const double oldScale = this->scale();
    const QTransform oldCTM = this->overlayCTM();
    QYLEditingOverlayLayer::setFrame(frame, scale, overlayCTM);
    if (oldFrame == frame && oldScale == scale && oldCTM == overlayCTM) return;
    // The length of (m11, m21) gives the transform's scale even when the page is rotated. A
    // transform of 1.5 at a backing scale of 2 gives 3 pixels per page unit, turned by 90 degrees
    // or not.
    m_pdfPageScale = double(std::sqrt(float(overlayCTM.m11() * overlayCTM.m11() + overlayCTM.m21() * overlayCTM.m21()))) * scale;
    if (m_paintLayer) {
        // rect() is the widget's present size, not `frame`; if the owner resizes the widget
        // afterwards, resizeEvent catches up.
        m_paintLayer->setGeometry(rect());
        m_paintLayer->setContentsScale(scale);
        m_paintLayer->setupGLViewPort();
    }
    redrawPaintingLayer();
}

void QYLInkEditingOverlayLayer::paintEvent(QPaintEvent *event)
{
    // The painting layer shows the ink; without one, the drawable stands in for it.
    if (!m_paintLayer) QYLEditingOverlayLayer::paintEvent(event);
}

void QYLInkEditingOverlayLayer::resizeEvent(QResizeEvent *event)
{
    QYLEditingOverlayLayer::resizeEvent(event);
    if (!m_paintLayer) return;
    m_paintLayer->setGeometry(rect());
    // A surface that came up at another size keeps painting into its old backing: it is set
    // up again at this size and the recorded strokes are painted anew.
    if (!m_paintLayer->isInitialized()) return;
    // A contents scale that is not positive falls back to the device pixel ratio. A width of 101
    // points at scale 1.5 is 151.5, rounded to 152 pixels; the result is never below 1.
    const qreal s = m_paintLayer->contentsScale() > 0 ? m_paintLayer->contentsScale() : m_paintLayer->devicePixelRatioF();
    const int w = std::max(1, int(std::lround(width() * s))), h = std::max(1, int(std::lround(height() * s)));
    // A backing that already has this size keeps its pixels, which saves replaying every stroke.
    if (w == m_paintLayer->backingWidth() && h == m_paintLayer->backingHeight()) return;
    m_paintLayer->setupGLViewPort();
    redrawPaintingLayer();
}

QPointF QYLInkEditingOverlayLayer::toLayer(const QPointF &pagePoint) const
{
    return overlayCTM().map(pagePoint);
}

// The result is in pixels, as m_pdfPageScale includes the backing scale, while toLayer gives
// points. Line width 3, factor 0.5 and page scale 2 make a brush of 3 pixels.
float QYLInkEditingOverlayLayer::brushSize(float width) const
{
    return float(m_lineWidth * width * m_pdfPageScale);
}

void QYLInkEditingOverlayLayer::beganWithPoint(const QPointF &point, float width)
{
    m_isDrawing = true;
    m_currentPathPoints.append(LinePoint(point, width));
    if (!m_paintLayer) return;
    const QPointF q = toLayer(point);
    m_paintLayer->startNewLineFrom(q, brushSize(width));
    // The first sample is given twice because the stamp generator needs three pending samples for
    // a piece: with two already there, the first move completes one.
    m_paintLayer->addPoint(q, brushSize(width));
    // When drawing is skipped, the samples have still been handed over; the draw() at the end of
    // the stroke, which is not optional, shows them.
    if (!m_skipDrawWhenMoving) m_paintLayer->draw();
}

void QYLInkEditingOverlayLayer::movedWithPoint(const QPointF &point, float width)
{
    // Samples outside a begin and end pair are dropped, so a stray move cannot start a stroke.
    if (!m_isDrawing) return;
    m_currentPathPoints.append(LinePoint(point, width));
    if (!m_paintLayer) return;
    m_paintLayer->addPoint(toLayer(point), brushSize(width));
    if (!m_skipDrawWhenMoving) m_paintLayer->draw();
}

void QYLInkEditingOverlayLayer::endedWithPoint(const QPointF &point, float width)
{
    if (!m_isDrawing) return;
    m_currentPathPoints.append(LinePoint(point, width));
    if (m_paintLayer) {
        m_paintLayer->endLineAt(toLayer(point), brushSize(width));
        m_paintLayer->draw();
    }
    m_isDrawing = false;
    m_actionList.append(m_currentPathPoints);
    m_currentPathPoints.clear();
    // A new stroke ends the redo history, since the undone strokes no longer follow the last
    // finished one.
    m_redoActionList.clear();
}

namespace {
// Strokes in the "InkList" form with width arrays in the "InkWidthList" form; a missing width
// carries the one before it on (1 before the first point), across strokes too.
QList<LinePointList> linePointsOf(const QVariantList &strokes, const QVariantList &widths)
{
    QList<LinePointList> out;
    float width = 1;
    for (qsizetype k = 0; k < strokes.size(); ++k) {
        const QList<qreal> numbers = QYLDrawerSupport::numbers(strokes[k]);
        const QList<qreal> w = k < widths.size() ? QYLDrawerSupport::numbers(widths[k]) : QList<qreal>();
        LinePointList stroke;
        // Only whole pairs become points. Numbers 0, 0, 10, 0, 20 with the single width 2 give (0,
        // 0) and (10, 0), both of width 2, and the lone 20 is dropped.
        for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
            if (i / 2 < w.size()) width = float(w[i / 2]);
            stroke.append(LinePoint(QPointF(numbers[i], numbers[i + 1]), width));
        }
        // A stroke without a whole pair is kept as an empty list, so the result has as many
        // strokes as the input.
        out.append(stroke);
    }
    return out;
}
} // namespace

void QYLInkEditingOverlayLayer::setPredefinePointWithPDFPoint(const QVariantList &strokes, const QVariantList &widths)
{
    // These stay apart from m_actionList, so undo cannot take them away, though each redraw paints
    // them first.
    m_preDefineLineList = linePointsOf(strokes, widths);
}

void QYLInkEditingOverlayLayer::showStrokes(const QVariantList &strokes, const QVariantList &widths)
{
    m_preDefineLineList.clear();
    // Every stroke given here becomes an undo step, unlike the predefined ones.
    m_actionList = linePointsOf(strokes, widths);
    redrawPaintingLayer();
}

void QYLInkEditingOverlayLayer::clearPoints()
{
    m_preDefineLineList.clear();
    m_currentPathPoints.clear();
    m_redoActionList.clear();
    m_actionList.clear();
    redrawPaintingLayer();
}

bool QYLInkEditingOverlayLayer::undo()
{
    if (!canUndo()) return false;
    m_redoActionList.append(m_actionList.takeLast());
    m_currentPathPoints.clear();
    // Strokes may overlap, so one cannot be lifted off the surface alone; all that remain are
    // painted again.
    redrawPaintingLayer();
    return true;
}

bool QYLInkEditingOverlayLayer::redo()
{
    if (!canRedo()) return false;
    if (m_paintLayer) {
        // The stroke goes on top of the others, as it does in a full redraw, so nothing needs
        // erasing. It is read in place and moved to the finished list only afterwards.
        replay(m_redoActionList.last());
        m_paintLayer->draw();
    }
    m_actionList.append(m_redoActionList.takeLast());
    m_currentPathPoints.clear();
    return true;
}

// Callers must have checked m_paintLayer, which is used here without a test. A stroke of one
// sample only starts a line, and an empty stroke does nothing.
void QYLInkEditingOverlayLayer::replay(const LinePointList &stroke)
{
    const qsizetype m = stroke.size();
    for (qsizetype j = 0; j < m; ++j) {
        const QPointF q = toLayer(stroke[j].pos());
        const float size = brushSize(stroke[j].width());
        if (j == 0) m_paintLayer->startNewLineFrom(q, size);
        else if (j == m - 1) m_paintLayer->endLineAt(q, size);
        else m_paintLayer->addPoint(q, size);
    }
}

void QYLInkEditingOverlayLayer::redrawPaintingLayer()
{
    // Counted before the test below, so the count also rises without a painting layer.
    ++m_redrawCount;
    if (!m_paintLayer) return;
    m_paintLayer->setSkipDisplayRenderBuffer(true);
    m_paintLayer->erase();
    for (const QList<LinePointList> *list : { &m_preDefineLineList, &m_actionList })
        for (const LinePointList &stroke : *list) {
            replay(stroke);
            m_paintLayer->draw();
        }
    m_paintLayer->setSkipDisplayRenderBuffer(false);
    // With presenting allowed again, this draw shows the finished result; the partly painted
    // states stay hidden, and with no strokes the empty surface is shown.
    m_paintLayer->draw();
}
