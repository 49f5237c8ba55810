// The ink editor's lasso and eraser: selecting whole strokes inside the annotation with a
// closed outline, moving and scaling them; erasing whole strokes with their widths.
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/layers/QYLBorderLayer.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLPageInks.h"
#include "annotations/drawers/QYLInkDrawer.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>

namespace {
const QString kInkList = QStringLiteral("InkList");
const QString kInkWidthList = QStringLiteral("InkWidthList");
// The pause between the end of a gesture and its result. It gives the event loop time to paint the
// spinner before beginMoveLasso or eraseNow takes it down again.
constexpr int kLassoResultDelayMs = 100;

QList<QPointF> pointsOf(const QVariant &stroke)
{
    // A stroke is one flat list of x, y, x, y. A last number without a partner is dropped, so five
    // numbers give two points.
    const QVariantList n = QYLPDFValue::resolved(stroke).toList();
    QList<QPointF> points;
    points.reserve(n.size() / 2);
    for (qsizetype i = 0; i + 1 < n.size(); i += 2) points << QPointF(n[i].toDouble(), n[i + 1].toDouble());
    return points;
}

// An ink drawer of a copy of the annotation holding only the given strokes and widths.
std::shared_ptr<QYLAnnotationDrawable> drawableOfStrokes(const QYLPDFAnnotationPtr &annotation, const QVariantList &strokes,
                                                         const QVariantList &widths, bool hasWidths)
{
    if (!annotation) return nullptr;
    // The strokes are replaced on a copy, so the edited annotation keeps its full list while the
    // screen shows a part of it.
    QYLPDFAnnotationPtr copy = annotation->copy();
    copy->setObject(strokes, kInkList);
    // Without widths the key is removed, because the copy would otherwise carry the full
    // annotation's widths beside a shorter stroke list.
    if (hasWidths) copy->setObject(widths, kInkWidthList);
    else copy->removeObjectForKey(kInkWidthList);
    return std::make_shared<QYLAnnotationDrawable>(std::make_shared<QYLInkDrawer>(copy), copy);
}
}

// Modes -----------------------------------------------------------------------------------

void QYLInkAnnotationEditor::setLassoMode(bool on)
{
    if (on) {
        m_inkMode = LassoMode;
        // State 0 lets onPan and dragging send input to the ink modes. In state 1 it would go to
        // the base class's handles.
        m_editorState = 0;
        hideControlPoint();
    } else {
        stopLassoMode();
        m_inkMode = PenMode;
        m_editorState = 1;
        // The base version is named explicitly, so this class's showControlPoint, which hides some
        // handles of a signature, is bypassed here.
        QYLEightControlPointAnnotationEditor::showControlPoint();
    }
    update();
    emit drawingModeChanged();
}

// Works as a toggle: a call in erase mode returns to the pen, and a call in another mode drops the
// lasso and starts erasing. Both ways leave the editor in state 0, so the next pan still goes to
// an ink mode.
void QYLInkAnnotationEditor::doErase(QObject *)
{
    if (m_inkMode == EraseMode) {
        m_inkMode = PenMode;
        m_editorState = 0;
        QYLEightControlPointAnnotationEditor::showControlPoint();
        updateControlPointLocation();
        editorDidUpdateAnnotation(this, 2);
    } else {
        hideControlPoint();
        m_editorState = 0;
        stopLassoMode();
        m_inkMode = EraseMode;
    }
    emit drawingModeChanged();
}

// Forgets how the strokes were split but loses none of them, since m_inkList holds both halves.
// With m_hasInsideLasso false, the next move or scale splits them again.
void QYLInkAnnotationEditor::clearLassoSelection()
{
    m_outsideLassoInkVertices.clear();
    m_insideLassoInkVertices.clear();
    m_outsideLassoInkWidthList.clear();
    m_insideLassoInkWidthList.clear();
    m_hasInsideLasso = false;
    hideLassoControlPoint();
}

// Leaves m_inkMode alone, so callers set the mode they want. If the lasso mode stays on, the empty
// outline makes the next press start a new one.
void QYLInkAnnotationEditor::stopLassoMode()
{
    m_lassoPointArray.clear();
    m_lassoMoveTouchPoint = QPointF();
    clearLassoSelection();
    updateControlPointLocation();
    update();
}

// Lasso -----------------------------------------------------------------------------------

QPainterPath QYLInkAnnotationEditor::createPathFromPointArray(const QList<QPointF> &points, bool needConvertToPageView) const
{
    // The outline is kept in view coordinates and the strokes in page coordinates. Pass true when
    // the path will be compared with strokes, and false for hit tests and painting in the view.
    if (!needConvertToPageView) return QYLPageInks::lassoPath(points);
    QList<QPointF> onPage;
    onPage.reserve(points.size());
    for (const QPointF &p : points) onPage << convertToPagePoint(p);
    return QYLPageInks::lassoPath(onPage);
}

bool QYLInkAnnotationEditor::checkPointInsideLassoShape(const QPointF &point) const
{
    // An empty outline contains no point, so the first press of a lasso draws instead of moving.
    if (m_lassoPointArray.isEmpty()) return false;
    return createPathFromPointArray(m_lassoPointArray, false).contains(point);
}

// The press decides what the whole drag does: inside the present outline it moves the selection,
// and elsewhere it throws the outline away and begins another. Later phases follow the mode chosen
// here.
void QYLInkAnnotationEditor::processInkLasso(PanPhase phase, const QPointF &p)
{
    if (phase == PanPhase::Began) {
        if (checkPointInsideLassoShape(p)) {
            m_inkMode = LassoMoveMode;
            // The snapshot is taken once for each drag and before the split below can reorder the
            // strokes, so one undo takes back the whole move.
            registerInkListForUndoWithNewObject(true);
            editorDidUpdateToolBarLayoutEnableUndoButton(true);
            m_lassoMoveTouchPoint = p;
            if (!m_hasInsideLasso) calculateInterceptLassoAndInk();
        } else {
            m_inkMode = LassoMode;
            m_lassoPointArray.clear();
            m_lassoPointArray.reserve(10);
            m_lassoPointArray << p;
            clearLassoSelection();
            // The width at which the outline's points are valid; layoutLasso scales them by the
            // change from it.
            m_screenWidth = width();
        }
        return;
    }
    if (phase == PanPhase::Cancelled) return;
    if (m_inkMode == LassoMode) {
        m_lassoPointArray << p;
        update();
        if (phase == PanPhase::Ended) {
            showLassoControlPoint();
            // The split runs at once, and only its display waits for the timer, so a drag that
            // starts within the delay already finds its selection.
            calculateInterceptLassoAndInk();
            startSpinner(QYLBoundingRectOfPointValues(m_lassoPointArray));
            QTimer::singleShot(kLassoResultDelayMs, this, [this] { beginMoveLasso(); });
        }
        return;
    }
    if (m_inkMode == LassoMoveMode) {
        if (!m_lassoPointArray.isEmpty()) {
            moveLassoPathByDeltaDistance(p - m_lassoMoveTouchPoint);
            // The page delta is the difference of two converted points, so an offset between view
            // and page cancels out and only the scale remains.
            moveInkVerticesInsideLassoPathByDeltaDistance(convertToPagePoint(p) - convertToPagePoint(m_lassoMoveTouchPoint));
            updateLassoControlPoint();
        }
        // Each event moves by the distance from the one before. Presses at x 10, 14 and 20 give
        // steps of 4 and 6; without this line the second step would be 10.
        m_lassoMoveTouchPoint = p;
    }
}

// Splits the strokes into those inside and outside the outline, then rewrites the list with the
// selected ones last. The moving and scaling code relies on that order when it joins the halves
// again.
void QYLInkAnnotationEditor::calculateInterceptLassoAndInk()
{
    const QPainterPath path = createPathFromPointArray(m_lassoPointArray, true);
    const QRectF box = path.boundingRect();
    const bool widths = m_isRealisticMode && !m_inkWidthList.isEmpty();
    m_outsideLassoInkVertices.clear();
    m_insideLassoInkVertices.clear();
    m_outsideLassoInkWidthList.clear();
    m_insideLassoInkWidthList.clear();
    // Set even when nothing is selected, so the same outline isn't tested again at the next drag.
    m_hasInsideLasso = true;
    if (m_inkList.isEmpty()) return;
    for (qsizetype i = 0; i < m_inkList.size(); ++i) {
        const QList<QPointF> points = pointsOf(m_inkList[i]);
        const bool inside = QYLPageInks::strokeInsideLasso(points.constData(), points.size(), path, box);
        // A stroke without a width entry gets an empty one, which keeps the two lists matched by
        // index.
        const QVariant width = widths ? (i < m_inkWidthList.size() ? m_inkWidthList[i] : QVariant(QVariantList())) : QVariant();
        if (inside) {
            m_insideLassoInkVertices << m_inkList[i];
            if (widths) m_insideLassoInkWidthList << width;
        } else {
            m_outsideLassoInkVertices << m_inkList[i];
            if (widths) m_outsideLassoInkWidthList << width;
        }
    }
    // With no selection the stored order stays as it was.
    if (m_insideLassoInkVertices.isEmpty()) return;
    // If b of the strokes a, b, c is inside, the list becomes a, c, b. The widths are reordered in
    // the same way below, so later moves can replace strokes without touching widths.
    m_inkList = m_outsideLassoInkVertices + m_insideLassoInkVertices;
    if (annotation()) annotation()->setObject(m_inkList, kInkList);
    if (widths) {
        m_inkWidthList = m_outsideLassoInkWidthList + m_insideLassoInkWidthList;
        if (annotation()) annotation()->setObject(m_inkWidthList, kInkWidthList);
    }
}

// Runs after the delay. If the lasso was stopped meanwhile, the selection is empty and only the
// spinner ends; both exits emit the signal.
void QYLInkAnnotationEditor::beginMoveLasso()
{
    if (m_insideLassoInkVertices.isEmpty()) {
        stopSpinner();
        emit lassoOrEraseFinished();
        return;
    }
    showDrawablesForSelection();
    stopSpinner();
    emit lassoOrEraseFinished();
}

void QYLInkAnnotationEditor::showDrawablesForSelection()
{
    QYLPDFPageView *view = pageView();
    if (!view || !view->imageView()) return;
    const bool widths = m_isRealisticMode && !m_inkWidthList.isEmpty();
    QYLTiledView *tiled = view->imageView();
    // The page's editing drawable now holds the unselected strokes alone, while the border layer
    // below gets the selected ones, so a move need only change the latter.
    tiled->setEditingDrawable(drawableOfStrokes(annotation(), m_outsideLassoInkVertices, m_outsideLassoInkWidthList, widths));
    bool shown = false;
    // The ink on the page is redrawn only if this annotation is among those the page view lists
    // for its graphic layer.
    for (const QYLPDFAnnotationPtr &a : view->graphicLayerAnnotations(false)) shown = shown || a == annotation();
    if (shown) view->redrawInkAnnots();
    tiled->redrawEditingOverlay();
    if (QYLEditingOverlayLayer *layer = tiled->editingLayer()) {
        if (QYLBorderLayer *border = layer->borderLayer()) {
            border->setUseDrableAsBorder(true);
            border->setDrawable(drawableOfStrokes(annotation(), m_insideLassoInkVertices, m_insideLassoInkWidthList, widths));
            border->setNeedsDisplay();
        }
    }
}

// Runs at every step of a move or scale, not just at its end. It swaps the strokes inside the
// drawer that showDrawablesForSelection installed, and does nothing if the border layer holds
// another kind of drawable.
void QYLInkAnnotationEditor::endMoveLassoOnBorder(const QVariantList &strokes)
{
    QYLPDFPageView *view = pageView();
    if (!view || !view->imageView()) return;
    QYLEditingOverlayLayer *layer = view->imageView()->editingLayer();
    QYLBorderLayer *border = layer ? layer->borderLayer() : nullptr;
    if (!border) return;
    if (auto drawable = std::dynamic_pointer_cast<QYLAnnotationDrawable>(border->drawable())) {
        if (auto ink = std::dynamic_pointer_cast<QYLInkDrawer>(drawable->drawer())) ink->setInkList(strokes);
    }
    border->setNeedsDisplay();
}

void QYLInkAnnotationEditor::moveLassoPathByDeltaDistance(const QPointF &delta)
{
    for (QPointF &p : m_lassoPointArray) p += delta;
    update();
}

// Shifts the selected strokes in page coordinates: 10, 20, 30, 40 moved by (5, -2) becomes 15, 18,
// 35, 38. The number of points stays the same, so the widths still fit.
void QYLInkAnnotationEditor::moveInkVerticesInsideLassoPathByDeltaDistance(const QPointF &d)
{
    QVariantList moved;
    moved.reserve(m_insideLassoInkVertices.size());
    for (const QVariant &stroke : std::as_const(m_insideLassoInkVertices)) {
        QVariantList out;
        for (const QPointF &p : pointsOf(stroke)) out << QYLNumberValue(p.x() + d.x()) << QYLNumberValue(p.y() + d.y());
        moved << QVariant(out);
    }
    m_insideLassoInkVertices = moved;
    // Outside strokes first, then the selected ones, as calculateInterceptLassoAndInk ordered the
    // widths. Another order would pair strokes with the wrong widths.
    m_inkList = m_outsideLassoInkVertices + moved;
    // Outside pen mode this stores the whole list and also recomputes Rect, so the annotation's
    // bounds follow the move.
    updateAnnotationData();
    endMoveLassoOnBorder(moved);
    showLassoMoveOnLiveLayer();
}

// Lasso handles ---------------------------------------------------------------------------

void QYLInkAnnotationEditor::updateLassoControlPoint()
{
    if (m_lassoPointArray.isEmpty()) {
        for (QYLControlPoint *point : std::as_const(m_lassoControlPoints)) {
            // The delegate is cleared first because deleteLater leaves the handle alive until
            // control returns to the event loop, and it must not call the editor by then.
            point->setDelegate(nullptr);
            point->deleteLater();
        }
        m_lassoControlPoints.clear();
        return;
    }
    if (m_lassoControlPoints.isEmpty()) {
        for (int i = 0; i < 8; ++i) {
            auto *point = new QYLControlPoint(this);
            point->setDelegate(this);
            // New handles start hidden; showLassoControlPoint reveals them when the outline is
            // complete.
            point->hide();
            m_lassoControlPoints << point;
        }
    }
    const QRectF r = QYLBoundingRectOfPointValues(m_lassoPointArray);
    const double x0 = r.x(), y0 = r.y(), w = r.width(), h = r.height();
    // The order runs from the top left down the left side, along the bottom, up the right side and
    // back along the top. Handles 0 and 4 are thus opposite corners, which controlPointMoved
    // depends on.
    const QPointF positions[8] = { { x0, y0 },         { x0, y0 + h / 2 },     { x0, y0 + h }, { x0 + w / 2, y0 + h },
                                   { x0 + w, y0 + h }, { x0 + w, y0 + h / 2 }, { x0 + w, y0 }, { x0 + w / 2, y0 } };
    for (int i = 0; i < 8; ++i) m_lassoControlPoints[i]->setPoint(positions[i]);
}

void QYLInkAnnotationEditor::showLassoControlPoint()
{
    updateLassoControlPoint();
    for (QYLControlPoint *point : std::as_const(m_lassoControlPoints)) {
        point->show();
        point->raise();
    }
}

void QYLInkAnnotationEditor::hideLassoControlPoint()
{
    // Hidden handles are kept for reuse. They are deleted when updateLassoControlPoint next runs
    // with an empty outline.
    for (QYLControlPoint *point : std::as_const(m_lassoControlPoints)) point->hide();
}

void QYLInkAnnotationEditor::controlPointBegan(QYLControlPoint *point)
{
    // A press on a lasso handle must not reach the base class, which handles the annotation's own
    // control points. The work for these handles is done in controlPointMoved.
    if (m_lassoControlPoints.contains(point)) return;
    QYLEightControlPointAnnotationEditor::controlPointBegan(point);
}

void QYLInkAnnotationEditor::controlPointEnded(QYLControlPoint *point)
{
    if (m_lassoControlPoints.contains(point)) return;
    QYLEightControlPointAnnotationEditor::controlPointEnded(point);
}

// Scales the outline and the selected strokes from the box before the move to the box after it. A
// handle that isn't one of the lasso's goes to the base class.
void QYLInkAnnotationEditor::controlPointMoved(QYLControlPoint *point, const QPointF &t)
{
    const int index = int(m_lassoControlPoints.indexOf(point));
    if (index < 0) {
        QYLEightControlPointAnnotationEditor::controlPointMoved(point, t);
        return;
    }
    if (!m_hasInsideLasso) calculateInterceptLassoAndInk();
    QList<QYLControlPoint *> &h = m_lassoControlPoints;
    // The old box has to be read before a handle moves, since it is the source rectangle of both
    // mappings below.
    const QRectF A = QYLRectFromTwoPoints(h[0]->center(), h[4]->center());
    const QPointF c0 = h[0]->center(), c4 = h[4]->center();
    // Each drag is turned into new positions for corners 0 and 4, which fix the box. An edge
    // handle changes one coordinate; corner 2 gives its x to handle 0 and its y to handle 4, and
    // corner 6 does the reverse.
    switch (index) {
    case 0: h[0]->setPoint(t); break;
    case 4: h[4]->setPoint(t); break;
    case 1: h[0]->setPoint(QPointF(t.x(), c0.y())); break;
    case 5: h[4]->setPoint(QPointF(t.x(), c4.y())); break;
    case 7: h[0]->setPoint(QPointF(c0.x(), t.y())); break;
    case 3: h[4]->setPoint(QPointF(c4.x(), t.y())); break;
    case 2:
        h[0]->setPoint(QPointF(t.x(), c0.y()));
        h[4]->setPoint(QPointF(c4.x(), t.y()));
        break;
    case 6:
        h[0]->setPoint(QPointF(c0.x(), t.y()));
        h[4]->setPoint(QPointF(t.x(), c4.y()));
        break;
    default: break;
    }
    // The new box is that of the two handles just placed; the swaps only rename them.
    QRectF B = QYLRectFromTwoPoints(h[0]->center(), h[4]->center());
    // Dragging past the opposite side flips the box. If handle 0 goes from y 10 to y 70 while
    // handle 4 is at y 50, it becomes index 2, the bottom left, so it stays under the pointer and
    // the next event is read as that corner.
    if (h[0]->center().y() > h[4]->center().y()) {
        h.swapItemsAt(4, 6);
        h.swapItemsAt(0, 2);
        h.swapItemsAt(3, 7);
    }
    if (h[0]->center().x() > h[4]->center().x()) {
        h.swapItemsAt(0, 6);
        h.swapItemsAt(2, 4);
        h.swapItemsAt(1, 5);
    }
    // A minimum of 5 on each side keeps the next drag from starting with a flat box, which has no
    // usable scale. The left and top edges stay in place.
    B.setWidth(std::max(B.width(), 5.0));
    B.setHeight(std::max(B.height(), 5.0));
    m_lassoPointArray = transformPointArray(m_lassoPointArray, A, B);
    const double x0 = B.x(), y0 = B.y(), w = B.width(), hh = B.height();
    const QPointF positions[8] = { { x0, y0 },          { x0, y0 + hh / 2 },     { x0, y0 + hh }, { x0 + w / 2, y0 + hh },
                                   { x0 + w, y0 + hh }, { x0 + w, y0 + hh / 2 }, { x0 + w, y0 },  { x0 + w / 2, y0 } };
    // All eight are placed again, because the minimum size and the swaps can leave the handles
    // away from the final box.
    for (int i = 0; i < 8; ++i) h[i]->setPoint(positions[i]);
    update();
    // The boxes are in view coordinates, so true has them converted to the page before the strokes
    // are mapped.
    const QVariantList mapped = transformInkVerticesArray(m_insideLassoInkVertices, A, B, true);
    m_insideLassoInkVertices = mapped;
    m_inkList = m_outsideLassoInkVertices + mapped;
    updateAnnotationData();
    endMoveLassoOnBorder(mapped);
    showLassoMoveOnLiveLayer();
}

// Keeps the outline over the page when the view changes size. The strokes need no change here, as
// they are stored in page coordinates.
void QYLInkAnnotationEditor::layoutLasso()
{
    if (m_inkMode != LassoMode && m_inkMode != LassoMoveMode) return;
    if (!m_lassoControlPoints.isEmpty() && width() != m_screenWidth && m_screenWidth > 0) {
        // Going from width 400 to 600 multiplies each outline point by 1.5. The new width is then
        // stored, so a second call doesn't scale again.
        const double k = width() / m_screenWidth;
        for (QPointF &p : m_lassoPointArray) p *= k;
        m_screenWidth = width();
        update();
    } else if ((pageView() && pageView()->isZooming())
               || (documentController() && documentController()->canvas() && documentController()->canvas()->isZooming())) {
        // During a zoom without such a width change the outline is dropped and lasso mode starts
        // afresh.
        stopLassoMode();
        setLassoMode(true);
        update();
    }
    // Handles that are visible are moved and raised; hidden ones are only moved, or deleted if the
    // outline is empty.
    if (!m_lassoControlPoints.isEmpty() && m_lassoControlPoints.first()->isVisible()) showLassoControlPoint();
    else updateLassoControlPoint();
}

void QYLInkAnnotationEditor::resizeEvent(QResizeEvent *event)
{
    QYLEightControlPointAnnotationEditor::resizeEvent(event);
    layoutLasso();
}

// Eraser ----------------------------------------------------------------------------------

void QYLInkAnnotationEditor::processInkErase(PanPhase phase, const QPointF &p)
{
    switch (phase) {
    case PanPhase::Began:
        m_earasePoints.clear();
        m_earasePoints.reserve(100);
        m_earasePoints << p;
        // A rectangle of no size is null to Qt and is ignored when united, so each point is given
        // a size of 1 by 1.
        m_earaseBoundingBox = QRectF(p, QSizeF(1, 1));
        // The image is allocated in device pixels: a 300 by 200 view at ratio 2 gets 600 by 400.
        // With the ratio set on it, painting still uses view coordinates.
        m_trail = QImage(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        m_trail.setDevicePixelRatio(devicePixelRatioF());
        m_trail.fill(Qt::transparent);
        break;
    case PanPhase::Changed:
        m_earasePoints << p;
        m_earaseBoundingBox |= QRectF(p, QSizeF(1, 1));
        break;
    case PanPhase::Ended:
        m_earasePoints << p;
        m_earaseBoundingBox |= QRectF(p, QSizeF(1, 1));
        break;
    case PanPhase::Cancelled: break;
    }
    // A press also shifts these two, so at the first change m_prevPoint2 is the press point and
    // the trail begins there.
    m_prevPoint2 = m_prevPoint1;
    m_prevPoint1 = p;
    if (phase == PanPhase::Changed && !m_trail.isNull()) {
        // The trail accumulates in the backing image; only the newest segment is repainted.
        QPainter painter(&m_trail);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::red, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(m_prevPoint2, m_prevPoint1);
        painter.end();
        // The margin of 8 covers the pen's half width of 2, its round caps and the smoothed edges.
        update((QRectF(m_prevPoint2, QSizeF(1, 1)) | QRectF(p, QSizeF(1, 1))).adjusted(-8, -8, 8, 8).toAlignedRect());
    }
    if (phase == PanPhase::Ended) {
        startSpinner(m_earaseBoundingBox);
        // The hit test waits for the timer, because running it now would block the event loop
        // before the spinner could be painted.
        QTimer::singleShot(kLassoResultDelayMs, this, [this, p] { eraseNow(p); });
    }
}

// Applies the finished trail. The annotation is written before the live layer and the drawer are
// refreshed, and the trail and spinner go away whether or not a stroke was hit.
void QYLInkAnnotationEditor::eraseNow(const QPointF &p)
{
    update((QRectF(m_prevPoint1, QSizeF(8, 8)) | QRectF(p, QSizeF(8, 8))).toAlignedRect());
    if (calculateAndEraseInk()) {
        updateAnnotationData();
        editorDidUpdateAnnotation(this, 7);
        showStrokesOnLiveLayer();
        refreshEditingDrawer();
    }
    m_earasePoints.clear();
    m_trail = QImage();
    update();
    stopSpinner();
    emit lassoOrEraseFinished();
}

// Removes each stroke the trail touches as a whole and returns whether there was one. The trail is
// first converted to page coordinates, where the strokes are.
bool QYLInkAnnotationEditor::calculateAndEraseInk()
{
    QList<QPointF> path;
    path.reserve(m_earasePoints.size());
    QRectF E;
    for (const QPointF &p : std::as_const(m_earasePoints)) {
        const QPointF q = convertToPagePoint(p);
        path << q;
        E = E.isNull() ? QRectF(q, QSizeF(1, 1)) : (E | QRectF(q, QSizeF(1, 1)));
    }
    const bool widths = m_isRealisticMode && !m_inkWidthList.isEmpty();
    QVariantList keptStrokes, keptWidths;
    bool erased = false;
    for (qsizetype i = 0; i < m_inkList.size(); ++i) {
        const QList<QPointF> points = pointsOf(m_inkList[i]);
        // The first point is tested on its own: it has no segment before it.
        if (QYLPageInks::strokeHitsPath(points.constData(), points.size(), path.constData(), path.size(), E, 8)) {
            erased = true;
            continue;
        }
        keptStrokes << m_inkList[i];
        // Widths are kept by the same index as their stroke: erasing b from a, b, c leaves the
        // entries of a and c.
        if (widths && i < m_inkWidthList.size()) keptWidths << m_inkWidthList[i];
    }
    if (!erased) return false;
    // The snapshot comes after the hit test but before the list is replaced. A trail that touches
    // nothing therefore adds no undo step and keeps the redo list.
    registerInkListForUndoWithNewObject(true);
    editorDidUpdateToolBarLayoutEnableUndoButton(true);
    m_inkList = keptStrokes;
    if (widths) m_inkWidthList = keptWidths;
    return true;
}

// Drawing ---------------------------------------------------------------------------------

void QYLInkAnnotationEditor::paintEvent(QPaintEvent *event)
{
    QYLEightControlPointAnnotationEditor::paintEvent(event);
    const bool lasso = m_inkMode == LassoMode || m_inkMode == LassoMoveMode;
    // The outline is drawn from four points on, and the trail only while its image exists.
    if (!(lasso && m_lassoPointArray.size() >= 4) && !(m_inkMode == EraseMode && !m_trail.isNull())) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (lasso) {
        painter.setOpacity(0.7);
        QPen pen(QColor::fromRgbF(0, 122 / 255.0, 1), 2);
        pen.setDashPattern({ 4, 2 });   // 8 on, 4 off at width 2
        painter.setPen(pen);
        painter.drawPath(createPathFromPointArray(m_lassoPointArray, false));
    } else {
        painter.drawImage(QPointF(0, 0), m_trail);
    }
}
