/*
 * Turns pans and taps into ink strokes, flat lists of x and y in page coordinates that are stored
 * in the annotation, with a width for each point in realistic mode. In editor state 1 input goes
 * to the base class's handles; in state 0 the ink mode passes it to the pen, the lasso or the
 * eraser. The editor works on m_inkList, to which updateAnnotationData adds the stroke in progress
 * once, after which appendToStroke extends it in place. Edits by pen, eraser or lasso drag take a
 * snapshot first for undo. After a change the live layer and the editing drawer are refreshed from
 * the stored strokes.
 */
#include "annotations/editors/QYLInkAnnotationEditor.h"

#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/drawers/QYLInkDrawer.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/NotificationCenter.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/VUQLoadingView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
const QString kInkList = QStringLiteral("InkList");
const QString kInkWidthList = QStringLiteral("InkWidthList");
const QString kCA = QStringLiteral("CA");
const QString kRect = QStringLiteral("Rect");

// A "fresh" width array: 1 for each point of the stroke.
QVariantList onesFor(const QVariant &stroke)
{
    // A stroke of six numbers has three points and so gets three ones.
    const qsizetype points = QYLPDFValue::arrayOf(stroke).size() / 2;
    QVariantList ones;
    ones.reserve(points);
    for (qsizetype i = 0; i < points; ++i) ones << QYLNumberValue(1.0);
    return ones;
}
}

// Gives the pen code the speed of a real gesture. The recognizer isn't owned, and onPan makes this
// object for the length of one call.
class QYLInkAnnotationEditor::RecognizerPan : public QYLInkAnnotationEditor::PanInput {
public:
    explicit RecognizerPan(PanGestureRecognizer *pan) : m_pan(pan) { }
    QPointF velocityInView(const QObject *view) const override { return m_pan->velocityInView(view); }
    QPointF translationInView(const QObject *view) const override { return m_pan->translationInView(view); }
    void setTranslation(const QPointF &t, const QObject *view) override { m_pan->setTranslation(t, view); }

private:
    PanGestureRecognizer *m_pan;
};

namespace {
// The base's pan form carries no velocity: speed 0, its translation as given.
class StillPan : public QYLInkAnnotationEditor::PanInput {
public:
    explicit StillPan(const QPointF &t) : m_t(t) { }
    // extractSize raises speed 0 to its lower limit, so a stroke fed this way drifts towards the
    // largest width, 1.5.
    QPointF velocityInView(const QObject *) const override { return QPointF(); }
    QPointF translationInView(const QObject *) const override { return m_t; }
    // The value is stored, so the reset in extractSize works as it does with a recognizer.
    void setTranslation(const QPointF &t, const QObject *) override { m_t = t; }

private:
    QPointF m_t;
};
}

QYLInkAnnotationEditor::QYLInkAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                               QYLPDFPageView *pageView, bool isNew, QWidget *parent)
    : QYLEightControlPointAnnotationEditor(frame, annotation, pageView, isNew, parent)
{
    if (annotation) {
        m_inkList = QYLPDFValue::arrayOf(annotation->objectForKey(kInkList));
        const QVariant widths = QYLPDFValue::resolved(annotation->objectForKey(kInkWidthList));
        // The mere presence of a width array, even an empty one, turns on realistic mode.
        m_isRealisticMode = QYLPDFValue::isArray(widths);
        if (m_isRealisticMode) m_inkWidthList = widths.toList();
        // Only a highlighter at full opacity is made translucent, since it would hide the text
        // below; a lower opacity is kept as it is.
        if (annotation->isInkHighlighterAnnotation() && annotation->opacity() >= 1)
            annotation->setObject(QYLNumberValue(0.75), kCA);
    }
    // Qt must not assume that this widget fills its whole area, because the page has to show
    // through around the strokes.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_activityIndicator = new VUQActivityIndicatorView(this);
    m_activityIndicator->hide();

    m_pan = new PanGestureRecognizer(this);
    m_pan->setMaximumNumberOfTouches(1);
    m_pan->setDelegate(this);
    connect(m_pan, &GestureRecognizer::action, this, [this] { onPan(); });
    m_tap = new TapGestureRecognizer(this);
    m_tap->setDelegate(this);
    connect(m_tap, &GestureRecognizer::action, this, [this] { onTapRecognized(); });
    m_longPress = new LongPressGestureRecognizer(this);
    m_longPress->setDelegate(this);
    m_longPress->setEnabled(false);
}

QYLInkAnnotationEditor::~QYLInkAnnotationEditor()
{
    // The handles are children and are deleted after this body has run, so they must no longer
    // hold the editor as their delegate.
    for (QYLControlPoint *point : std::as_const(m_lassoControlPoints)) point->setDelegate(nullptr);
    // A shared live layer outlives the editor: it leaves the slot with none of this
    // editor's strokes.
    if (m_liveLayer && m_liveLayer == QYLInkEditingOverlayLayer::shareOverlay()) {
        m_liveLayer->clearPoints();
        QYLInkEditingOverlayLayer::setShareOverlay(nullptr);
    }
}

// Pointer input ---------------------------------------------------------------------------

void QYLInkAnnotationEditor::mousePressEvent(QMouseEvent *event) { event->accept(); }
// Accepting the event stops Qt from passing it on to the parent widget; drawing is driven by the
// gesture recognizers.
void QYLInkAnnotationEditor::mouseMoveEvent(QMouseEvent *event) { event->accept(); }
void QYLInkAnnotationEditor::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

bool QYLInkAnnotationEditor::gestureRecognizerShouldBegin(GestureRecognizer *recognizer)
{
    if (recognizer == m_longPress) return !m_isZoomMode;
    QPointF location = recognizer->locationInView(this);
    // A pan is recognized after some movement, so the translation is taken off to find where it
    // started. At (50, 40) with a translation of (8, 3), the press was at (42, 37).
    if (recognizer == m_pan) location -= m_pan->translationInView(this);
    // A touch that starts on a handle belongs to the handle.
    if (auto *handle = qobject_cast<QYLControlPoint *>(childAt(location.toPoint())); handle && handle->isVisible()) return false;
    return gestureShouldBegin(location);
}

// Maps the recognizer's state to a phase, dropping the states not listed, and picks the receiver
// of the pan.
void QYLInkAnnotationEditor::onPan()
{
    PanPhase phase;
    switch (m_pan->state()) {
    case GestureRecognizer::Began: phase = PanPhase::Began; break;
    case GestureRecognizer::Changed: phase = PanPhase::Changed; break;
    case GestureRecognizer::Ended: phase = PanPhase::Ended; break;
    case GestureRecognizer::Cancelled: phase = PanPhase::Cancelled; break;
    default: return;
    }
    const QPointF location = m_pan->locationInView(this);
    // In state 1 the base class moves or resizes the annotation. The exception is a press outside
    // it while drawing on is allowed: that goes to this class's dragging, which may start a new
    // annotation.
    if (m_editorState == 1 && !(phase == PanPhase::Began && !annotRectOnView().contains(location) && m_allowContinueDraw)) {
        QYLEightControlPointAnnotationEditor::dragging(phase, location, m_pan->translationInView(this));
        return;
    }
    RecognizerPan pan(m_pan);
    dragging(phase, location, pan);
}

void QYLInkAnnotationEditor::onTapRecognized()
{
    if (m_tap->state() == GestureRecognizer::Recognized) onTap(m_tap->locationInView(this));
}

bool QYLInkAnnotationEditor::gestureShouldBegin(const QPointF &location)
{
    QYLPDFPageView *before = pageView();
    // The base call may switch the editor to another page view, so the view is read before and
    // after it.
    const bool begin = QYLEightControlPointAnnotationEditor::gestureShouldBegin(location);
    QYLPDFPageView *now = pageView();
    if (isNew() && now && now != before) {
        // A page without an ink overlay is given the drawer first. The overlay is asked for again
        // afterwards, and applyLayerStyle accepts that there may still be none.
        if (!editingOverlay()) {
            now->setEditingDrawer(editingDrawer());
            now->redrawEditingAnnotation();
        }
        applyLayerStyle(editingOverlay());
    }
    return begin;
}

void QYLInkAnnotationEditor::applyLayerStyle(QYLInkEditingOverlayLayer *layer) const
{
    if (!layer || !annotation()) return;
    // The stroke colour takes its alpha from the annotation's opacity, so both must be set before
    // this runs.
    layer->setStrokeColor(annotation()->borderColor().withAlpha(annotation()->opacity()));
    layer->setLineWidth(annotation()->borderWidth());
}

// Widths ----------------------------------------------------------------------------------

float QYLInkAnnotationEditor::extractSize(const QPointF &velocity, const QPointF &translation, const QVariantList &widths)
{
    const float vx = float(velocity.x()), vy = float(velocity.y());
    const float speed = std::sqrt(vx * vx + vy * vy);
    // Speeds up to 200 count as 5 and speeds from 1800 as 45, so very slow and very fast moves
    // stay within the width range.
    const float s = std::clamp(speed / 40.0f, 5.0f, 45.0f);
    // Faster means thinner: 5 gives 1.5, 45 gives 0.1, and a speed of 1000, which becomes 25,
    // gives 0.8.
    const float target = 1.4f * (1.0f - (s - 5.0f) / 40.0f) + 0.1f;
    // With fewer than two widths there is no trend to follow yet, so the stroke starts from 0.8.
    const float prev = widths.size() < 2 ? 0.8f : float(widths.last().toDouble());
    const float tx = float(translation.x()), ty = float(translation.y());
    const float d = std::sqrt(tx * tx + ty * ty);
    // The new width keeps most of the one before, so the line doesn't jump. From 0.8 towards 1.5
    // with a distance of 10, k is 0.8075 and the result is about 0.93.
    const float k = d > std::fabs(prev - target) ? 0.8075f : 0.85f;
    return prev * k + target * (1.0f - k);
}

float QYLInkAnnotationEditor::extractSize(PanInput &pan)
{
    const QPointF velocity = pan.velocityInView(this);
    const QPointF translation = pan.translationInView(this);
    // Resetting makes the next reading cover only the distance since this sample. It comes after
    // both reads, as it changes what the pan reports.
    pan.setTranslation(QPointF(), this);
    return extractSize(velocity, translation, m_inkWidthArray);
}

// Live layers -----------------------------------------------------------------------------

QYLInkEditingOverlayLayer *QYLInkAnnotationEditor::editingOverlay() const
{
    if (!pageView() || !pageView()->imageView()) return nullptr;
    // The result is null when the page's editing layer is of another kind, so callers have to test
    // it.
    return qobject_cast<QYLInkEditingOverlayLayer *>(pageView()->imageView()->editingLayer());
}

QYLInkEditingOverlayLayer *QYLInkAnnotationEditor::zoomedInkLayer() const { return m_zoomedInkLayer.data(); }

void QYLInkAnnotationEditor::setZoomedInkLayer(QYLInkEditingOverlayLayer *layer) { m_zoomedInkLayer = layer; }

void QYLInkAnnotationEditor::setSkipOnLayers(bool skip)
{
    if (QYLInkEditingOverlayLayer *layer = editingOverlay()) layer->setSkipDrawWhenMoving(skip);
}

void QYLInkAnnotationEditor::beginOnLayers(const QPointF &point, float width)
{
    QYLInkEditingOverlayLayer *page = editingOverlay();
    QYLInkEditingOverlayLayer *zoomed = zoomedInkLayer();
    if (page) {
        // Remembered so that the destructor can tell whether the shared overlay is the one this
        // editor drew on.
        m_liveLayer = page;
        page->beganWithPoint(point, width);
    }
    // The zoomed layer can be the page's own overlay; without this test it would be given the same
    // point twice.
    if (zoomed && zoomed != page) zoomed->beganWithPoint(point, width);
}

void QYLInkAnnotationEditor::moveOnLayers(const QPointF &point, float width)
{
    QYLInkEditingOverlayLayer *page = editingOverlay();
    QYLInkEditingOverlayLayer *zoomed = zoomedInkLayer();
    if (page) page->movedWithPoint(point, width);
    if (zoomed && zoomed != page) zoomed->movedWithPoint(point, width);
}

void QYLInkAnnotationEditor::endOnLayers(const QPointF &point, float width)
{
    QYLInkEditingOverlayLayer *page = editingOverlay();
    QYLInkEditingOverlayLayer *zoomed = zoomedInkLayer();
    if (page) page->endedWithPoint(point, width);
    if (zoomed && zoomed != page) zoomed->endedWithPoint(point, width);
}

// The live layer paints the samples it is given and keeps its own list of finished strokes;
// an erase, a lasso move or scale, an undo and a redo change the editor's strokes, which it is
// then given whole, so that the surface shows what the annotation holds.
void QYLInkAnnotationEditor::showStrokesOnLiveLayer()
{
    QYLInkEditingOverlayLayer *page = editingOverlay();
    if (!page) return;
    m_liveLayer = page;
    // Outside realistic mode an empty width list is passed, so the strokes are shown without
    // individual widths.
    page->showStrokes(m_inkList, m_isRealisticMode ? m_inkWidthList : QVariantList());
}

void QYLInkAnnotationEditor::showLassoMoveOnLiveLayer()
{
    showStrokesOnLiveLayer();
    // Without OpenGL the live layer draws its drawable, which the selection made the unselected
    // strokes alone (the selected ones go to its border layer, which it does not show): it
    // draws the annotation whole again, as it is now.
    QYLInkEditingOverlayLayer *page = editingOverlay();
    if (page && !page->paintLayer()) refreshEditingDrawer();
}

// Strokes ---------------------------------------------------------------------------------

void QYLInkAnnotationEditor::storeInkList()
{
    if (annotation()) annotation()->setObject(m_inkList, kInkList);
}

void QYLInkAnnotationEditor::storeInkWidthList()
{
    if (annotation()) annotation()->setObject(m_inkWidthList, kInkWidthList);
}

// The stroke being drawn is shared by the editor, the stroke list and the annotation. Before
// a sample is appended the two lists let go of it, so the append changes the one array in
// place; then it is put back. No stroke array is copied per sample.
void QYLInkAnnotationEditor::appendToStroke(const QPointF &P, const float *width)
{
    // True once updateAnnotationData has added this stroke. Until then only m_drawingArray holds
    // it and there is nothing to release.
    const bool stored = m_isAddedDrawingArray && !m_inkList.isEmpty();
    const bool storedWidths = stored && m_isRealisticMode && !m_inkWidthList.isEmpty();
    if (stored) {
        annotation()->removeObjectForKey(kInkList);
        // The stroke in progress is always the last entry while m_isAddedDrawingArray is set, so
        // clearing the last slot releases the right array.
        m_inkList.last() = QVariant();
        if (storedWidths) {
            annotation()->removeObjectForKey(kInkWidthList);
            m_inkWidthList.last() = QVariant();
        }
    }
    m_drawingArray << QYLNumberValue(P.x()) << QYLNumberValue(P.y());
    // A null width adds a point without a width entry; in realistic mode the caller must then add
    // the width itself.
    if (width) m_inkWidthArray << QYLNumberValue(*width);
    if (stored) {
        m_inkList.last() = QVariant(m_drawingArray);
        storeInkList();
        if (storedWidths) {
            m_inkWidthList.last() = QVariant(m_inkWidthArray);
            storeInkWidthList();
        }
    }
}

void QYLInkAnnotationEditor::reportCreated()
{
    // Creation is announced once. The flag also tells everyStrokeErased that a new annotation did
    // have strokes.
    if (m_isCreated) return;
    editorDidCreateAnnotation(this);
    m_isCreated = true;
}

void QYLInkAnnotationEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    StillPan pan(translation);
    dragging(phase, location, pan);
}

void QYLInkAnnotationEditor::dragging(PanPhase phase, const QPointF &location, PanInput &pan)
{
    if (m_editorState == 1) {
        // A press outside the annotation starts a new one and then falls through to the mode
        // switch, so the same press also sets the first point of its stroke.
        if (phase == PanPhase::Began && !annotRectOnView().contains(location) && m_allowContinueDraw && !m_isLocked) {
            createNewAnnot();
        } else {
            QYLEightControlPointAnnotationEditor::dragging(phase, location, pan.translationInView(this));
            return;
        }
    }
    switch (m_inkMode) {
    case LassoMode:
    // Both lasso modes share one handler, which switches between them at each press.
    case LassoMoveMode: processInkLasso(phase, location); return;
    case EraseMode: processInkErase(phase, location); return;
    default: penDragging(phase, location, &pan); return;
    }
}

// Returns the width of the added point for the live layers. In uniform mode it returns 0, and the
// callers pass 1 to the layers instead.
float QYLInkAnnotationEditor::appendPanPoint(const QPointF &pagePoint, PanInput &pan)
{
    if (!m_isRealisticMode) {
        appendToStroke(pagePoint, nullptr);
        return 0;
    }
    const float w = extractSize(pan);
    appendToStroke(pagePoint, &w);
    return w;
}

// Collects one stroke. A press only prepares the arrays; the stroke enters m_inkList at the first
// accepted move, or at the release if there was none.
void QYLInkAnnotationEditor::penDragging(PanPhase phase, const QPointF &p, PanInput *pan)
{
    const QPointF P = convertToPagePoint(p);
    switch (phase) {
    case PanPhase::Began: {
        // Taken before the stroke exists, so one undo removes all of it.
        registerInkListForUndoWithNewObject(true);
        m_drawingArray = QVariantList();
        m_hasDrawingArray = true;
        m_isAddedDrawingArray = false;
        m_prevPointOnView = p;
        // Kept in case a layer has to be started late, during a move.
        m_curPoint = P;
        appendToStroke(P, nullptr);
        setSkipOnLayers(m_isZoomMode);
        if (m_isRealisticMode) {
            m_inkWidthArray = QVariantList();
            const float w = extractSize(*pan);
            // In realistic mode the press point is stored twice. The first copy was added above
            // without a width, and this line supplies it; the next call adds the second copy with
            // the same width, so there are two points and two widths.
            m_inkWidthArray << QYLNumberValue(w);
            appendToStroke(P, &w);
            beginOnLayers(P, w);
        } else {
            beginOnLayers(P, 1);
        }
        break;
    }
    case PanPhase::Changed: {
        if (!m_hasDrawingArray) return;
        const float dx = float(p.x() - m_prevPointOnView.x()), dy = float(p.y() - m_prevPointOnView.y());
        // Moves shorter than 1.5 in view units are skipped, but the reference point stays. Two
        // steps of 1 in the same direction therefore count as 2, and slow drawing isn't lost.
        if (std::sqrt(dx * dx + dy * dy) < 1.5f) return;
        m_prevPointOnView = p;
        const float w = appendPanPoint(P, *pan);
        updateAnnotationData();
        reportCreated();
        QYLInkEditingOverlayLayer *layer = editingOverlay() ? editingOverlay() : zoomedInkLayer();
        // A layer that isn't drawing hasn't seen this stroke begin, for example after a change of
        // page view. It is started at the press point before it gets the new sample.
        if (layer && !layer->isDrawing()) {
            setSkipOnLayers(m_isZoomMode);
            beginOnLayers(m_curPoint, m_isRealisticMode ? w : 1);
        }
        setSkipOnLayers(m_isZoomMode);
        moveOnLayers(P, m_isRealisticMode ? w : 1);
        break;
    }
    case PanPhase::Ended: {
        if (!m_hasDrawingArray) return;
        float w = 0;
        // The release point is added only when there are three points or more, since five numbers
        // or more means six. Shorter strokes keep what they have.
        if (m_drawingArray.size() >= 5) w = appendPanPoint(P, *pan);
        // Must run while m_hasDrawingArray is still set, because a stroke without an accepted move
        // is added to the list here.
        updateAnnotationData();
        reportCreated();
        m_hasDrawingArray = false;
        // Emptying the arrays ends the sharing with m_inkList, which keeps the finished stroke.
        m_drawingArray = QVariantList();
        m_inkWidthArray = QVariantList();
        setSkipOnLayers(m_isZoomMode);
        endOnLayers(P, m_isRealisticMode ? w : 1);
        refreshEditingDrawer();
        break;
    }
    case PanPhase::Cancelled: break;
    }
}

void QYLInkAnnotationEditor::onTap(const QPointF &location)
{
    if (m_editorState == 1) {
        QYLEightControlPointAnnotationEditor::onTap(location);
        return;
    }
    if (m_inkMode == LassoMode || m_inkMode == LassoMoveMode) {
        // A tap drops the outline but leaves the lasso mode on, so the next pan draws a new
        // outline.
        stopLassoMode();
        return;
    }
    if (m_inkMode == EraseMode) return;
    const QPointF P = convertToPagePoint(location);
    registerInkListForUndoWithNewObject(true);
    // A dot is stored as two equal points, which makes it a segment of no length instead of a lone
    // point. In realistic mode two widths of 1 go with them.
    m_drawingArray = QVariantList { QYLNumberValue(P.x()), QYLNumberValue(P.y()), QYLNumberValue(P.x()), QYLNumberValue(P.y()) };
    m_hasDrawingArray = true;
    m_isAddedDrawingArray = false;
    if (m_isRealisticMode) m_inkWidthArray = QVariantList { QYLNumberValue(1.0), QYLNumberValue(1.0) };
    // Adds the dot to the list, so the arrays and flags may only be reset after it.
    updateAnnotationData();
    reportCreated();
    setSkipOnLayers(m_isZoomMode);
    QYLInkEditingOverlayLayer *page = editingOverlay();
    QYLInkEditingOverlayLayer *zoomed = zoomedInkLayer();
    // The page's overlay decides, and the zoomed layer only when there is none. A layer that is
    // already drawing isn't started again.
    if (!(page ? page->isDrawing() : zoomed && zoomed->isDrawing())) beginOnLayers(P, 1);
    moveOnLayers(P, 1);
    endOnLayers(P, 1);
    m_hasDrawingArray = false;
    m_drawingArray = QVariantList();
    m_inkWidthArray = QVariantList();
    refreshEditingDrawer();
}

// Writing the dictionary ------------------------------------------------------------------

void QYLInkAnnotationEditor::updateAnnotationData()
{
    if (!annotation()) return;
    if (m_editorState == 1) {
        QYLEightControlPointAnnotationEditor::updateAnnotationData();
        return;
    }
    // The opacity is set to 1 at each write while widths vary by point, whatever was stored
    // before.
    if (m_isRealisticMode) annotation()->setObject(QYLNumberValue(1.0), kCA);
    // A lasso or eraser can change strokes anywhere in the list, so the whole list and its bounds
    // are stored.
    if (m_inkMode != PenMode) {
        storeInkList();
        annotation()->setObject(QYLRectToNumberArray(updateGlobalBoundingBox(m_inkList)), kRect);
        if (m_isRealisticMode) storeInkWidthList();
        return;
    }
    // The flag keeps later calls during the same stroke from adding it again; by then
    // appendToStroke is keeping the stored copy current. Rect isn't touched here and is set when
    // drawing is finished.
    if (!m_isAddedDrawingArray && m_hasDrawingArray) {
        m_inkList.append(QVariant(m_drawingArray));
        storeInkList();
        if (m_isRealisticMode) {
            m_inkWidthList.append(QVariant(m_inkWidthArray));
            storeInkWidthList();
        }
        m_isAddedDrawingArray = true;
    }
}

QRectF QYLInkAnnotationEditor::updateGlobalBoundingBox(const QVariantList &inkList)
{
    QList<QPointF> points;
    for (const QVariant &stroke : inkList) {
        const QVariantList n = QYLPDFValue::arrayOf(stroke);
        for (qsizetype i = 0; i + 1 < n.size(); i += 2) points << QPointF(n[i].toDouble(), n[i + 1].toDouble());
    }
    // With no points left, for instance after the last stroke was erased, the result is a null
    // rectangle.
    if (points.isEmpty()) return QRectF();
    return QYLBoundingRectOfPointValues(points);
}

// Asks a new drawer for the bounds, so the present content of the annotation counts. Without a
// drawer the bounds are null and the line width is 0.
QRectF QYLInkAnnotationEditor::drawerBoundingBox(double *lineWidth) const
{
    const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(annotation());
    if (lineWidth) *lineWidth = drawer ? drawer->lineWidth() : 0;
    return drawer ? drawer->drawBoundingBox() : QRectF();
}

void QYLInkAnnotationEditor::updateBoundingBox()
{
    if (annotation()) annotation()->setObject(QYLRectToNumberArray(drawerBoundingBox()), kRect);
}

// Fits the strokes to a new rectangle given in page coordinates. A rectangle dragged inside out is
// normalized first, so the strokes aren't mirrored.
void QYLInkAnnotationEditor::updateAnnotationRect(const QRectF &rect)
{
    if (!annotation()) return;
    QRectF R = rect.normalized();
    // The minimum is 20 divided by the view scale: at scale 2 a side is at least 10 page units,
    // and at scale 0.5 at least 40.
    const double minimum = 20.0 / viewScale();
    if (R.width() < minimum) R.setWidth(minimum);
    if (R.height() < minimum) R.setHeight(minimum);
    // The old rectangle is the source of the mapping and has to be read before Rect is overwritten
    // below.
    const QRectF old = QYLRectFromNumberArray(annotation()->objectForKey(kRect));
    m_inkList = transformInkVerticesArray(m_inkList, old, R, false);
    storeInkList();
    annotation()->setObject(QYLRectToNumberArray(R), kRect);
}

// Finishing -------------------------------------------------------------------------------

namespace {
// Whether an ink list holds a stroke of at least one point.
bool hasStroke(const QVariantList &inkList)
{
    for (const QVariant &stroke : inkList)
        if (QYLPDFValue::arrayOf(stroke).size() >= 2) return true;
    return false;
}
}

// Tells an annotation whose strokes were all removed from one that never had any. Only the former
// is deleted by doDone.
bool QYLInkAnnotationEditor::everyStrokeErased() const
{
    if (!annotation() || hasStroke(m_inkList)) return false;
    // A new annotation that had strokes; an annotation of the page that was stored with some.
    if (m_isNew) return m_isCreated;
    // The backup is restored into a copy, so asking the question doesn't change the annotation
    // being edited.
    const std::shared_ptr<QYLPDFAnnotation> stored = annotation()->copy();
    if (!stored) return false;
    stored->restoreAnnotation(backupAnnotation());
    return hasStroke(QYLPDFValue::arrayOf(stored->objectForKey(kInkList)));
}

void QYLInkAnnotationEditor::doDone(QObject *)
{
    if (!annotation()) return;
    if (everyStrokeErased()) {
        // Nothing is left to keep: the annotation goes as deleting it would (a new one is
        // never added), and an undo brings back what was stored.
        stopLassoMode();
        if (!m_isNew) annotation()->restoreAnnotation(backupAnnotation());
        doDelete(nullptr);
        return;
    }
    // Finishing from drawing fixes Rect, which the pen leaves alone, and then changes to state 1,
    // where the annotation is handled as a whole.
    if (m_editorState == 0) {
        double L = 0;
        QRectF B = drawerBoundingBox(&L);
        // A dot or a straight line can have bounds of no width. At x 100 with width 0 the box
        // becomes 95 to 105; moveLeft keeps the width and setWidth keeps the left edge.
        if (B.width() < 10) {
            B.moveLeft(B.x() - 5);
            B.setWidth(10);
        }
        if (B.height() < 10) {
            B.moveTop(B.y() - 5);
            B.setHeight(10);
        }
        // The bounds are widened by the line width on each side before they are stored.
        annotation()->setObject(QYLRectToNumberArray(B.adjusted(-L, -L, L, L)), kRect);
        setEditorState(1);
        editorDidFinishEditing(this, true);
        return;
    }
    if (m_inkMode != PenMode) {
        m_editorState = 1;
        stopLassoMode();
        m_inkMode = PenMode;
        m_undoList.clear();
        m_redoList.clear();
        QYLEightControlPointAnnotationEditor::showControlPoint();
        updateControlPointLocation();
        editorDidUpdateAnnotation(this, 2);
        editorDidUpdateToolBarLayoutWithEditInkNormalMode();
        emit drawingModeChanged();
        return;
    }
    editorDidFinishEditing(this, true);
}

// The number that callers pass makes no difference here; each update just repaints the widget.
void QYLInkAnnotationEditor::editorDidUpdateAnnotation(QYLAnnotationEditor *, int) { update(); }

// Toolbar operations ----------------------------------------------------------------------

void QYLInkAnnotationEditor::setRealisticMode(bool on)
{
    if (!annotation()) return;
    m_isRealisticMode = on;
    if (on) {
        // One width of 1 for every point of the strokes already there, so the two lists stay
        // one entry per stroke and one width per point.
        m_inkWidthList = QVariantList();
        for (const QVariant &stroke : std::as_const(m_inkList)) m_inkWidthList << QVariant(onesFor(stroke));
        // The stroke in progress needs its own ones as well. The next sample replaces the last
        // width entry with m_inkWidthArray, which would otherwise be too short.
        if (m_hasDrawingArray && m_isAddedDrawingArray) m_inkWidthArray = onesFor(m_drawingArray);
        storeInkWidthList();
        annotation()->setObject(QYLNumberValue(1.0), kCA);
    } else {
        // The widths are discarded, so turning the mode on again starts from ones and not from the
        // earlier widths.
        m_inkWidthList = QVariantList();
        annotation()->removeObjectForKey(kInkWidthList);
    }
}

// Returns to drawing from any other mode. The handles are hidden because pans now draw instead of
// moving the annotation.
void QYLInkAnnotationEditor::doPen(QObject *)
{
    m_editorState = 0;
    stopLassoMode();
    m_inkMode = PenMode;
    hideControlPoint();
    updateControlPointLocation();
    editorDidUpdateAnnotation(this, 2);
    emit drawingModeChanged();
}

// Leaves drawing without finishing the edit: Rect is brought up to the strokes, and the handles
// are placed after it is stored. The minimum size works as in doDone, but no margin for the line
// width is added.
void QYLInkAnnotationEditor::showEditNormalMode()
{
    m_editorState = 1;
    m_inkMode = PenMode;
    QYLEightControlPointAnnotationEditor::showControlPoint();
    QRectF B = drawerBoundingBox();
    if (B.width() < 10) {
        B.moveLeft(B.x() - 5);
        B.setWidth(10);
    }
    if (B.height() < 10) {
        B.moveTop(B.y() - 5);
        B.setHeight(10);
    }
    if (annotation()) annotation()->setObject(QYLRectToNumberArray(B), kRect);
    updateControlPointLocation();
    emit drawingModeChanged();
}

void QYLInkAnnotationEditor::setZoomMode(bool on)
{
    // Entering and leaving zoom mode both select the pen, so a lasso or eraser doesn't carry over.
    m_inkMode = PenMode;
    m_isZoomMode = on;
    m_longPress->setEnabled(on);
    if (on) stopLassoMode();
    emit drawingModeChanged();
}

void QYLInkAnnotationEditor::showControlPoint()
{
    // The base runs first, as it may show the handles that are hidden below for a signature.
    QYLEightControlPointAnnotationEditor::showControlPoint();
    if (annotation() && annotation()->isInkSignatureAnnotation() && !m_isLocked) {
        for (int i : { 1, 3, 5, 7 })
            if (i < m_controlPoints.size()) m_controlPoints[i]->hide();
    }
}

void QYLInkAnnotationEditor::didUpdateAnnotationProperties()
{
    // Only a new annotation is restyled on the live layer.
    if (isNew()) applyLayerStyle(editingOverlay());
}

// Presentation ----------------------------------------------------------------------------

std::shared_ptr<QYLAnnotationDrawable> QYLInkAnnotationEditor::editingDrawer()
{
    // Built at first use and then shared by the page views. After a change refreshEditingDrawer
    // must replace it, and changeAnnot drops it.
    if (!m_editingDrawer) m_editingDrawer = QYLAnnotationDrawable::forAnnotation(annotation());
    return m_editingDrawer;
}

void QYLInkAnnotationEditor::refreshEditingDrawer()
{
    m_editingDrawer = QYLAnnotationDrawable::forAnnotation(annotation());
    QYLPDFPageView *view = pageView();
    if (!view) return;
    const QYLAnnotationDrawablePtr current = view->editingDrawer();
    // If the page view already shows a drawer of another annotation, that one stays. The new
    // drawer is still cached.
    if (current && current->annotation() != annotation()) return;
    view->setEditingDrawer(m_editingDrawer);
    view->redrawEditingAnnotation();
}

void QYLInkAnnotationEditor::presentEditorInDocument(QYLPDFDocumentController *controller)
{
    QYLEightControlPointAnnotationEditor::presentEditorInDocument(controller);
    if (!controller || !isNew()) return;
    // A new annotation isn't tied to one page until the first press, which may change the page
    // view, so each visible page gets the same drawer.
    for (QYLPDFPageView *view : controller->visiblePageViews()) {
        view->setEditingDrawer(editingDrawer());
        view->redrawEditingAnnotation();
    }
}

void QYLInkAnnotationEditor::updateFrame()
{
    QYLEightControlPointAnnotationEditor::updateFrame();
    // Comes after the base call, because layoutLasso compares the stored width with the new one.
    layoutLasso();
}

void QYLInkAnnotationEditor::changePageView(QYLPDFPageView *view)
{
    QYLEightControlPointAnnotationEditor::changePageView(view);
    // A view that already has a drawer keeps it.
    if (view && !view->editingDrawer()) {
        view->setEditingDrawer(editingDrawer());
        view->redrawEditingAnnotation();
    }
}

void QYLInkAnnotationEditor::changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next)
{
    // Must come before the base call: it writes Rect to the annotation being left, and afterwards
    // annotation() is the next one.
    updateBoundingBox();
    QYLEightControlPointAnnotationEditor::changeAnnot(next);
    // The snapshots hold strokes of the annotation being left; restoring one later would write
    // them into the next.
    m_undoList.clear();
    m_redoList.clear();
    m_inkList = QYLPDFValue::arrayOf(next ? next->objectForKey(kInkList) : QVariant());
    m_hasDrawingArray = false;
    m_isAddedDrawingArray = false;
    m_editorState = 0;
    // The cached drawer belongs to the annotation being left. The timer callback below builds a
    // new one through editingDrawer.
    m_editingDrawer.reset();
    emit drawingModeChanged();
    if (next && m_isRealisticMode) {
        m_inkWidthList = QVariantList();
        storeInkWidthList();
        next->setObject(QYLNumberValue(1.0), kCA);
    }
    // Follows the realistic branch on purpose of order: a highlighter ends at 0.75 even when 1 has
    // just been set.
    if (next && next->isInkHighlighterAnnotation()) next->setObject(QYLNumberValue(0.75), kCA);
    // Runs on the next turn of the event loop, after the callers of this method have finished, so
    // the toolbar and drawer are set last.
    QTimer::singleShot(0, this, [this] {
        editorDidUpdateToolBarLayoutEnableRedoButton(false);
        editorDidUpdateToolBarLayoutEnableUndoButton(false);
        if (QYLPDFPageView *view = pageView()) {
            view->setEditingDrawer(editingDrawer());
            view->redrawEditingAnnotation();
        }
    });
}

// History ---------------------------------------------------------------------------------

QYLInkAnnotationEditor::Snapshot QYLInkAnnotationEditor::snapshot() const
{
    Snapshot s;
    // Qt shares the list until one side changes, so a snapshot doesn't copy the strokes.
    s.ink = m_inkList;
    s.hasWidths = m_isRealisticMode;
    if (m_isRealisticMode) s.widths = m_inkWidthList;
    return s;
}

// Puts both lists back and stores them. Rect isn't part of a snapshot, so callers run
// updateAnnotationData next, which recomputes it outside pen mode.
void QYLInkAnnotationEditor::restore(const Snapshot &s)
{
    m_inkList = s.ink;
    storeInkList();
    if (m_isRealisticMode) {
        m_inkWidthList = s.widths;
        storeInkWidthList();
    }
}

void QYLInkAnnotationEditor::registerInkListForUndoWithNewObject(bool clear)
{
    // A new edit passes true, because the undone states no longer follow from the present one.
    // redoNow passes false, or it would clear the list it is reading from.
    if (clear) {
        m_redoList.clear();
        editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
    const bool wasEmpty = m_undoList.isEmpty();
    m_undoList.append(snapshot());
    if (wasEmpty) editorDidUpdateToolBarLayoutEnableUndoButton(true);
}

void QYLInkAnnotationEditor::registerInkListForRedo()
{
    const bool wasEmpty = m_redoList.isEmpty();
    m_redoList.append(snapshot());
    if (wasEmpty) editorDidUpdateToolBarLayoutEnableRedoButton(true);
}

void QYLInkAnnotationEditor::undoNow()
{
    if (m_undoList.isEmpty()) return;
    // A selection holds its own copies of strokes from before the undo. If it were kept, the next
    // move would write them back over the restored list.
    if (m_inkMode == LassoMode || m_inkMode == LassoMoveMode) stopLassoMode();
    // The present state is saved before it is replaced. With undo S0, S1 and present S2, this call
    // leaves undo S0, present S1 and redo S2.
    registerInkListForRedo();
    editorDidUpdateToolBarLayoutEnableRedoButton(true);
    restore(m_undoList.last());
    updateAnnotationData();
    editorDidUpdateAnnotation(this, 4);
    m_undoList.removeLast();
    if (m_undoList.isEmpty()) editorDidUpdateToolBarLayoutEnableUndoButton(false);
    // The layer first steps its own history back, then it is given the full list, so it ends up
    // showing what the editor holds.
    if (QYLInkEditingOverlayLayer *layer = editingOverlay()) layer->undo();
    showStrokesOnLiveLayer();
    refreshEditingDrawer();
}

// Mirrors undoNow: the present state goes to the undo list, and the last redo entry is restored
// and then removed.
void QYLInkAnnotationEditor::redoNow()
{
    if (m_redoList.isEmpty()) return;
    if (m_inkMode == LassoMode || m_inkMode == LassoMoveMode) stopLassoMode();
    registerInkListForUndoWithNewObject(false);
    editorDidUpdateToolBarLayoutEnableUndoButton(true);
    restore(m_redoList.last());
    updateAnnotationData();
    editorDidUpdateAnnotation(this, 4);
    m_redoList.removeLast();
    if (m_redoList.isEmpty()) editorDidUpdateToolBarLayoutEnableRedoButton(false);
    if (QYLInkEditingOverlayLayer *layer = editingOverlay()) layer->redo();
    showStrokesOnLiveLayer();
    refreshEditingDrawer();
}

void QYLInkAnnotationEditor::doUndo(QObject *)
{
    if (!canUndo()) return;
    undoNow();
    // The notification is posted here and not in undoNow, so a direct call of undoNow stays
    // silent.
    NotificationCenter::defaultCenter().post(QStringLiteral("MainInkViewUndo"));
}

void QYLInkAnnotationEditor::doRedo(QObject *)
{
    if (!canRedo()) return;
    redoNow();
    NotificationCenter::defaultCenter().post(QStringLiteral("MainInkViewRedo"));
}

// Rectangle mappings ----------------------------------------------------------------------

QVariantList QYLInkAnnotationEditor::transformInkList(const QVariantList &inkList, const QRectF &from, const QRectF &to)
{
    const QTransform m = QYLAnnotationDrawer::transformMatrixFromBounds(from, to);
    QVariantList out;
    out.reserve(inkList.size());
    for (const QVariant &stroke : inkList) {
        const QVariantList n = QYLPDFValue::arrayOf(stroke);
        QVariantList mapped;
        mapped.reserve(n.size());
        for (qsizetype i = 0; i + 1 < n.size(); i += 2) {
            const QPointF p = m.map(QPointF(n[i].toDouble(), n[i + 1].toDouble()));
            // Results are rounded to float before they are stored.
            mapped << QYLNumberValue(float(p.x())) << QYLNumberValue(float(p.y()));
        }
        out << QVariant(mapped);
    }
    return out;
}

QVariantList QYLInkAnnotationEditor::transformInkVerticesArray(const QVariantList &inkList, const QRectF &from, const QRectF &to,
                                                               bool needScaleOnPage) const
{
    // Lasso boxes come in view coordinates and are converted first; updateAnnotationRect passes
    // page rectangles and needs no conversion.
    if (needScaleOnPage) return transformInkList(inkList, convertToPageRect(from), convertToPageRect(to));
    return transformInkList(inkList, from, to);
}

QList<QPointF> QYLInkAnnotationEditor::transformPointArray(const QList<QPointF> &points, const QRectF &A, const QRectF &B)
{
    // A box without width or height has no scale, so 1 is used and a division by zero avoided.
    const float kx = A.width() != 0 ? float(B.width() / A.width()) : 1.0f;
    const float ky = A.height() != 0 ? float(B.height() / A.height()) : 1.0f;
    QList<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &p : points) {
        const float x = float(p.x()), y = float(p.y());
        // Each point is measured from the nearer edge, so points on an edge land exactly on the
        // new edge despite float rounding. From 0 to 100 onto 0 to 50, x 80 is 20 from the right
        // and becomes 50 - 10 = 40.
        const float nx = std::fabs(x - float(A.left())) <= std::fabs(float(A.right()) - x)
                             ? float(B.left()) + (x - float(A.left())) * kx
                             : float(B.right()) - (float(A.right()) - x) * kx;
        const float ny = std::fabs(y - float(A.top())) <= std::fabs(float(A.bottom()) - y)
                             ? float(B.top()) + (y - float(A.top())) * ky
                             : float(B.bottom()) - (float(A.bottom()) - y) * ky;
        out << QPointF(nx, ny);
    }
    return out;
}

// Spinner ---------------------------------------------------------------------------------

void QYLInkAnnotationEditor::startSpinner(const QRectF &around)
{
    const QSize size = m_activityIndicator->sizeHint();
    m_activityIndicator->resize(size);
    // move sets the top left corner, so half the size is taken off: a 20 by 20 spinner around
    // (100, 60) goes to (90, 50).
    m_activityIndicator->move((around.center() - QPointF(size.width() / 2.0, size.height() / 2.0)).toPoint());
    m_activityIndicator->show();
    m_activityIndicator->startAnimating();
    // Raised last, so that lasso handles shown just before don't cover it.
    m_activityIndicator->raise();
}

void QYLInkAnnotationEditor::stopSpinner()
{
    m_activityIndicator->stopAnimating();
    m_activityIndicator->hide();
}
