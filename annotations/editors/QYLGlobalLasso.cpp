/*
 * Lets a loop drawn on a page select ink strokes, which can then be moved, stretched, copied, cut,
 * pasted or restyled. processInkLasso() collects the loop in page coordinates; when the drag ends,
 * each element splits its annotation's strokes into inside and outside lists, and beginMoveLasso()
 * builds the display after a short delay. Moves and stretches rewrite InkList as the outside
 * strokes followed by the inside ones, and refresh drawers that are matched to elements by index.
 * Undo and redo swap records of the page's ink, while doDone() and doCancel() report added and
 * split annotations to the document controller.
 */
#include "annotations/editors/QYLGlobalLasso.h"

#include "annotations/drawers/QYLGroupDrawers.h"
#include "annotations/drawers/QYLIconDrawers.h"
#include "annotations/drawers/QYLInkDrawer.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/layers/QYLBorderLayer.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/Clock.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/VUQLoadingView.h"
#include "widgets/ViewGeometry.h"

#include <QAction>
#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
const QString kInkList = QStringLiteral("InkList");
// Optional list parallel to InkList. Code that reorders or divides the strokes has to treat this
// list the same way.
const QString kInkWidthList = QStringLiteral("InkWidthList");
// Milliseconds from the closing of the loop to beginMoveLasso(), so that the indicator can be
// painted before the display is built.
constexpr int kDisplayDelayMs = 100;

// A missing key and a value that is no array both give an empty list, so callers only need to test
// isEmpty().
QVariantList listOf(const QYLPDFAnnotationPtr &a, const QString &key)
{
    const QVariant v = QYLPDFValue::resolved(a->objectForKey(key));
    return QYLPDFValue::isArray(v) ? v.toList() : QVariantList();
}

// "Rect" as the box an ink drawer over the annotation reports.
void updateRect(const QYLPDFAnnotationPtr &a)
{
    // The array holds two corners, not a size: a box at (10, 20) that is 30 wide and 40 high is
    // stored as 10 20 40 60.
    const QRectF box = QYLInkDrawer(a).drawBoundingBox();
    a->setObject(QVariantList { QYLNumberValue(box.left()), QYLNumberValue(box.top()), QYLNumberValue(box.right()),
                                QYLNumberValue(box.bottom()) },
                 QStringLiteral("Rect"));
}

// "Rect" as the box of the drawer the factory gives for the annotation.
void updateRectByFactory(const QYLPDFAnnotationPtr &a)
{
    const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(a);
    // If the factory has no drawer for the annotation, a plain ink drawer supplies the box, so
    // Rect is written either way.
    const QRectF box = drawer ? drawer->drawBoundingBox() : QYLInkDrawer(a).drawBoundingBox();
    a->setObject(QVariantList { QYLNumberValue(box.left()), QYLNumberValue(box.top()), QYLNumberValue(box.right()),
                                QYLNumberValue(box.bottom()) },
                 QStringLiteral("Rect"));
}

// A clipboard entry back as a new ink annotation: a fresh identity (new object number,
// generation 0, no identifier). Null for anything that is not an ink annotation's object.
QYLPDFAnnotationPtr unarchivedInk(const QVariant &entry)
{
    if (entry.typeId() != QMetaType::QByteArray) return nullptr;
    bool ok = false;
    const QVariant v = QYLPDFValue::unarchive(entry.toByteArray(), &ok);
    const QYLIndirectObjectPtr object = ok ? QYLPDFValue::indirectObject(v) : nullptr;
    // An entry is accepted only as an indirect object holding a plain dictionary; the next checks
    // require the Ink subtype and an InkList array. A rejected entry is skipped by the paste and
    // does not stop it.
    if (!object || QYLPDFValue::isStream(v) || !QYLPDFValue::isDictionary(object->objectData())) return nullptr;
    const QVariant dict = object->objectData();
    if (QYLPDFValue::content(QYLPDFValue::entry(dict, QStringLiteral("Subtype"))) != QLatin1String("Ink")) return nullptr;
    if (!QYLPDFValue::isArray(QYLPDFValue::resolved(QYLPDFValue::entry(dict, QStringLiteral("InkList"))))) return nullptr;
    object->setNum(QYLNewObjectNumber);
    object->setGen(0);
    object->setObjectID(QString());
    return QYLPDFAnnotation::create(object);
}

QRectF boundingRectOf(const QList<QPointF> &points)
{
    if (points.isEmpty()) return QRectF();
    // Starts from the first point and not from zero, so that the origin is not drawn into the box.
    // Points (2, 5) and (8, 1) give x 2, y 1, width 6 and height 4; a single point gives a box of
    // zero size.
    double x0 = points[0].x(), y0 = points[0].y(), x1 = x0, y1 = y0;
    for (const QPointF &p : points) {
        x0 = std::min(x0, p.x());
        y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x());
        y1 = std::max(y1, p.y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

QYLBorderLayer *borderLayerOf(QYLPDFPageView *view)
{
    // Any link of this chain can be null, and callers test only the final result.
    QYLEditingOverlayLayer *layer = view && view->imageView() ? view->imageView()->editingLayer() : nullptr;
    return layer ? layer->borderLayer() : nullptr;
}

// The page view drops the lasso's display (the selection drawers, the pulsing, the loop's
// layer and the group drawer): its layers show the page's ink again.
void clearSelectionDisplay(QYLPDFPageView *view)
{
    if (!view) return;
    if (QYLBorderLayer *border = borderLayerOf(view)) {
        border->stopAnimating();
        border->setDrawables({});
        border->setUseDrableAsBorder(false);
        border->setNeedsDisplay();
    }
    if (view->imageView() && view->imageView()->editingLayer()) view->imageView()->editingLayer()->hideEditingBorderLayer();
    view->setEditingDrawer(nullptr);
    view->redrawEditingAnnotation();
}
}

// Elements --------------------------------------------------------------------------------

QYLLassoElement::QYLLassoElement(std::shared_ptr<QYLPDFAnnotation> annotation) : m_annotation(std::move(annotation))
{
    // Empty lists on both sides mean that the strokes have not been divided yet; beginMoveLasso()
    // relies on this to tell such an element from one whose strokes all lie outside.
    resetData();
}

QYLLassoElement::~QYLLassoElement() = default;

// Forgets the division only. The annotation keeps its strokes and their current order.
void QYLLassoElement::resetData()
{
    insideLassoInkVertices = QVariantList();
    insideLassoInkWidthList = QVariantList();
    outsideLassoInkVertices = QVariantList();
    outsideLassoInkWidthList = QVariantList();
    insideLassoInkVertices.reserve(10);
    insideLassoInkWidthList.reserve(10);
    outsideLassoInkVertices.reserve(10);
    outsideLassoInkWidthList.reserve(10);
}

// The copy shares the annotation but not the stroke lists, so a record holding it does not follow
// later changes of the selection.
std::shared_ptr<QYLLassoElement> QYLLassoElement::emptyCopy() const { return std::make_shared<QYLLassoElement>(m_annotation); }

std::shared_ptr<QYLLassoElement> QYLLassoSignatureElement::emptyCopy() const
{
    return std::make_shared<QYLLassoSignatureElement>(annotation());
}

// Lifecycle -------------------------------------------------------------------------------

QYLGlobalLasso::QYLGlobalLasso(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                               bool isNew, QWidget *parent)
    : QYLAnnotationEditor(frame, annotation, pageView, isNew, parent)
{
    // The pseudo-annotation stays empty: neither a page change nor a style change commits it.
    if (annotation) annotation->setIsEmpty(true);
    m_lassoElementArray.reserve(10);
    m_lassoPointArrayOnPage.reserve(100);
    m_activityIndicator = new VUQActivityIndicatorView(this);
    m_activityIndicator->hide();
    m_longPress = new LongPressGestureRecognizer(this);
    m_longPress->setDelegate(this);
    // The menu shows when the press is recognised, not again as the finger moves or lifts
    // (a menu given its items again while shown lays out none of them).
    connect(m_longPress, &GestureRecognizer::action, this, [this] {
        if (m_longPress->state() == GestureRecognizer::Began) longPress();
    });
    // Without a page view the elements stay empty until gestureShouldBegin() finds one.
    if (pageView) arriveAt(pageView);
}

QYLGlobalLasso::~QYLGlobalLasso()
{
    // The handles are child widgets, which Qt deletes only after this destructor body has run.
    // Clearing the delegate stops them from calling back into a partly destroyed editor.
    for (QYLControlPoint *point : std::as_const(m_lassoControlPoints)) point->setDelegate(nullptr);
}

void QYLGlobalLasso::arriveAt(QYLPDFPageView *view)
{
    m_inks.reset(view ? view->page() : nullptr);
    // Elements are rebuilt together with m_inks, one for each annotation and in the same order;
    // elements of the former page must not remain.
    m_lassoElementArray.clear();
    for (const QYLPDFAnnotationPtr &a : m_inks.annotations()) {
        if (a->isInkSignatureAnnotation()) m_lassoElementArray << std::make_shared<QYLLassoSignatureElement>(a);
        else m_lassoElementArray << std::make_shared<QYLLassoElement>(a);
    }
}

bool QYLGlobalLasso::gestureRecognizerShouldBegin(GestureRecognizer *recognizer)
{
    // The long press picks the page view under the finger as any gesture does.
    return gestureShouldBegin(recognizer->locationInView(this));
}

bool QYLGlobalLasso::gestureShouldBegin(const QPointF &location)
{
    const bool hadPage = pageView() != nullptr;
    const bool begins = QYLAnnotationEditor::gestureShouldBegin(location);
    // The base call can supply the first page view, whose ink then still has to be gathered.
    if (!hadPage && pageView()) arriveAt(pageView());
    if (!hadPage || !begins || !documentController()) return begins;
    // A gesture that begins on another loaded page view takes the lasso there (the
    // pseudo-annotation is never committed, so nothing is carried along).
    const auto under = [this, &location](QYLPDFPageView *view) {
        return view && view->bounds().contains(ViewGeometry::convertPoint(location, this, view));
    };
    if (under(pageView())) return begins;
    for (QYLPDFPageView *view : documentController()->loadedPageViews()) {
        if (!under(view)) continue;
        changePageView(view);
        break;
    }
    return begins;
}

void QYLGlobalLasso::changePageView(QYLPDFPageView *view)
{
    // Saving and recording come first because m_inks still holds the page being left.
    // stopLassoMode() comes after the base call, so it clears the display on the new view, and
    // arriveAt() finally replaces the elements.
    saveChange();
    registerDataForUndo(false);
    QYLPDFPageView *left = pageView();
    if (left && left != view) {
        // The page left shows its ink as stored again.
        clearSelectionDisplay(left);
        left->redrawInkAnnots();
    }
    QYLAnnotationEditor::changePageView(view);
    stopLassoMode();
    arriveAt(view);
}

void QYLGlobalLasso::resizeEvent(QResizeEvent *event)
{
    QYLAnnotationEditor::resizeEvent(event);
    // The loop is kept in page coordinates but the handles are placed in view coordinates, so a
    // new size means laying them out again.
    updateLassoControlPoint();
}

void QYLGlobalLasso::mousePressEvent(QMouseEvent *event)
{
    // The flag set by longPress() holds until the next press, so it still covers the release that
    // ends the long press.
    m_longPressed = false;
    QYLAnnotationEditor::mousePressEvent(event);
}

// Gestures --------------------------------------------------------------------------------

void QYLGlobalLasso::onTap(const QPointF &)
{
    // The release of a long press is no tap.
    if (m_longPressed) return;
    // A tap drops the loop and the selection, but strokes already moved stay where they are.
    stopLassoMode();
}

void QYLGlobalLasso::dragging(PanPhase phase, const QPointF &location, const QPointF &)
{
    processInkLasso(phase, location);
}

// Began decides what the whole drag does: inside the present loop it moves the selection,
// elsewhere it starts a new loop. m_isMoveLasso carries that choice to the later phases, and
// m_drawingLoop marks a loop that is still open.
void QYLGlobalLasso::processInkLasso(PanPhase phase, const QPointF &location)
{
    const QPointF p = convertToPagePoint(location);
    if (phase == PanPhase::Cancelled) return;
    if (phase == PanPhase::Began) {
        m_isMoveLasso = checkPointInsideLassoShape(p);
        if (m_isMoveLasso) {
            // Recorded once at the start, so that undo takes back the whole drag and not a single
            // step of it. A new move also makes the redo records obsolete.
            registerDataForUndo(true);
            editorDidUpdateToolBarLayoutEnableUndoButton(true);
            m_lassoMoveTouchPoint = p;
            return;
        }
        m_drawingLoop = true;
        // The former loop and its selection go before the first point of the new one is added. The
        // handles are only hidden, ready to be used again when this loop closes.
        m_lassoPointArrayOnPage.clear();
        m_lassoPointArrayOnPage.reserve(100);
        resetAllLassoElement();
        hideLassoControlPoint();
        m_lassoPointArrayOnPage << p;
        return;
    }
    if (!m_isMoveLasso) {
        // stopLassoMode() clears the flag, so the remaining events of a drag it interrupted add no
        // points.
        if (!m_drawingLoop) return;
        m_lassoPointArrayOnPage << p;
        if (phase == PanPhase::Changed) {
            showLassoPath();
            return;
        }
        m_drawingLoop = false;
        m_isMoveLasso = true;
        // The last point is in the list by now. The handles and the selection are both worked out
        // from the complete loop, so they follow here and not during the drag.
        showLassoPath();
        showLassoControlPoint();
        calculateInterceptLassoAndInk();
        const QRectF box = convertFromPageRect(boundingRectOf(m_lassoPointArrayOnPage));
        const QSize s = m_activityIndicator->sizeHint();
        m_activityIndicator->resize(s);
        m_activityIndicator->move((box.center() - QPointF(s.width() / 2.0, s.height() / 2.0)).toPoint());
        m_activityIndicator->show();
        m_activityIndicator->startAnimating();
        m_activityIndicator->raise();
        // Identifies this loop for the delayed call. If it closes at generation 4 and a tap runs
        // stopLassoMode() within the delay, the counter is 5 when the timer fires, and the call
        // only hides the indicator.
        const int generation = m_loopGeneration;
        ClockTimer::singleShot(kDisplayDelayMs, this, [this, generation] {
            if (generation == m_loopGeneration) beginMoveLasso();
            else {
                m_activityIndicator->stopAnimating();
                m_activityIndicator->hide();
            }
        });
        return;
    }
    // Moving the selection: the finger's steps in single-precision page numbers.
    if (!m_lassoPointArrayOnPage.isEmpty()) {
        // The step runs from the previous event, not from the start of the drag: touches at (100,
        // 50) and then (103, 48) give (3, -2).
        const QPointF d(float(p.x()) - float(m_lassoMoveTouchPoint.x()), float(p.y()) - float(m_lassoMoveTouchPoint.y()));
        moveLassoPathByDeltaDistance(d);
        moveInkVerticesInsideLassoPathByDeltaDistance(d);
        updateLassoControlPoint();
    }
    // Without this update the next step would contain the distance already applied.
    m_lassoMoveTouchPoint = p;
}

// Selection -------------------------------------------------------------------------------

QPainterPath QYLGlobalLasso::createPathFromPointArray(const QList<QPointF> &points, bool needConvertToPageView) const
{
    // When the flag is set, the points are in view coordinates and are converted to the page
    // first, because strokes are tested in page coordinates.
    if (!needConvertToPageView) return QYLPageInks::lassoPath(points);
    QList<QPointF> onPage;
    onPage.reserve(points.size());
    for (const QPointF &p : points) onPage << convertToPagePoint(p);
    return QYLPageInks::lassoPath(onPage);
}

bool QYLGlobalLasso::checkPointInsideLassoShape(const QPointF &pagePoint) const
{
    // With no loop the answer is false, which makes processInkLasso() start a new one.
    if (m_lassoPointArrayOnPage.isEmpty()) return false;
    return createPathFromPointArray(m_lassoPointArrayOnPage, false).contains(pagePoint);
}

void QYLGlobalLasso::calculateInterceptLassoAndInk()
{
    const QPainterPath path = createPathFromPointArray(m_lassoPointArrayOnPage, false);
    // Path and box are worked out once and shared by the tests of all strokes.
    const QRectF box = path.boundingRect();
    for (const ElementPtr &e : std::as_const(m_lassoElementArray)) calculateInterceptLassoAndInkElement(*e, path, box);
}

// Divides the strokes of one annotation and reorders its lists to match. With strokes s0, s1, s2,
// widths w0, w1, w2 and only s1 inside, InkList becomes s0, s2, s1 and InkWidthList becomes w0,
// w2, w1.
void QYLGlobalLasso::calculateInterceptLassoAndInkElement(QYLLassoElement &element, const QPainterPath &path, const QRectF &box)
{
    if (path.isEmpty() || !element.annotation()) return;
    const QYLPDFAnnotationPtr &a = element.annotation();
    const QVariantList ink = listOf(a, kInkList);
    if (ink.isEmpty()) return;
    element.resetData();
    const QVariantList widthList = listOf(a, kInkWidthList);
    const bool widths = !widthList.isEmpty();
    for (qsizetype i = 0; i < ink.size(); ++i) {
        // An ignored element has all its strokes put outside, so none of them can be selected.
        const bool inside = !element.ignored() && QYLPageInks::strokeInsideLasso(ink[i], path, box);
        (inside ? element.insideLassoInkVertices : element.outsideLassoInkVertices) << ink[i];
        // Entry i belongs to stroke i; a stroke past the list's end has none.
        if (widths && i < widthList.size())
            (inside ? element.insideLassoInkWidthList : element.outsideLassoInkWidthList) << widthList[i];
    }
    // With nothing selected the annotation is not written to, though the outside lists stay
    // filled.
    if (element.insideLassoInkVertices.isEmpty()) return;
    // The later move and stretch steps rewrite InkList in this order and leave the width list
    // alone, so both lists have to be brought into it here.
    a->setObject(element.outsideLassoInkVertices + element.insideLassoInkVertices, kInkList);
    if (widths) a->setObject(element.outsideLassoInkWidthList + element.insideLassoInkWidthList, kInkWidthList);
}

void QYLGlobalLasso::resetAllLassoElement()
{
    for (const ElementPtr &e : std::as_const(m_lassoElementArray)) e->resetData();
}

// Handles ---------------------------------------------------------------------------------

void QYLGlobalLasso::layoutHandles(const QRectF &r)
{
    // The indices run from the top left corner down the left side and round: 0, 2, 4 and 6 are
    // corners, 1, 3, 5 and 7 are side centres. For a 100 x 60 box at the origin, handle 3 is at
    // (50, 60) and handle 5 at (100, 30). controlPointMoved() depends on 0 and 4 being opposite
    // corners.
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const QPointF positions[8] = { { x, y },         { x, y + h / 2 },     { x, y + h }, { x + w / 2, y + h },
                                   { x + w, y + h }, { x + w, y + h / 2 }, { x + w, y }, { x + w / 2, y } };
    for (int i = 0; i < 8 && i < m_lassoControlPoints.size(); ++i) m_lassoControlPoints[i]->setPoint(positions[i]);
}

// Keeps either no handles or eight, depending on whether there is a loop. New ones start hidden
// and are revealed by showLassoControlPoint().
void QYLGlobalLasso::updateLassoControlPoint()
{
    if (m_lassoPointArrayOnPage.isEmpty()) {
        for (QYLControlPoint *point : std::as_const(m_lassoControlPoints)) {
            // deleteLater() frees the handle only when control is back in the event loop, so it is
            // cut off from this editor and hidden at once.
            point->setDelegate(nullptr);
            point->hide();
            point->deleteLater();
        }
        m_lassoControlPoints.clear();
        return;
    }
    if (m_lassoControlPoints.isEmpty()) {
        for (int i = 0; i < 8; ++i) {
            auto *point = new QYLControlPoint(this);
            point->setDelegate(this);
            point->hide();
            m_lassoControlPoints << point;
        }
    }
    // layoutHandles() takes the origin as the top left corner. normalized() ensures this even if
    // the conversion from page to view turns the box over.
    layoutHandles(convertFromPageRect(boundingRectOf(m_lassoPointArrayOnPage)).normalized());
}

void QYLGlobalLasso::showLassoControlPoint()
{
    updateLassoControlPoint();
    for (QYLControlPoint *point : std::as_const(m_lassoControlPoints)) {
        // Raised so that no sibling widget covers a handle and takes its presses.
        point->show();
        point->raise();
    }
}

void QYLGlobalLasso::hideLassoControlPoint()
{
    for (QYLControlPoint *point : std::as_const(m_lassoControlPoints)) point->hide();
}

// Display ---------------------------------------------------------------------------------

std::shared_ptr<QYLLassoDrawer> QYLGlobalLasso::lassoDrawer()
{
    // One drawer and one drawable are made on first use and then kept. Layers hold the drawable,
    // so giving the drawer new points is enough for their next repaint; several callers use this
    // method for that effect and ignore the result.
    if (!m_lassoDrawer) {
        m_lassoDrawer = std::make_shared<QYLLassoDrawer>();
        m_lassoDrawable = std::make_shared<QYLAnnotationDrawable>(m_lassoDrawer, nullptr);
    }
    m_lassoDrawer->setLassoPoints(m_lassoPointArrayOnPage);
    return m_lassoDrawer;
}

void QYLGlobalLasso::showLassoPath()
{
    lassoDrawer();
    update();
    QYLPDFPageView *view = pageView();
    if (!view) return;
    QYLEditingOverlayLayer *layer = view->imageView() ? view->imageView()->editingLayer() : nullptr;
    // If another drawer, such as the group drawer of an earlier selection, is being shown, only
    // the border layer gets the loop, so the ink on view is not replaced. Otherwise the loop
    // itself becomes the editing drawer.
    if (view->editingDrawer() && view->editingDrawer() != m_lassoDrawable && layer && layer->editingBorderLayer()) {
        QYLBorderLayer *border = layer->editingBorderLayer();
        border->setDrawable(m_lassoDrawable);
        border->setNeedsDisplay();
        return;
    }
    view->setEditingDrawer(m_lassoDrawable);
    view->redrawEditingAnnotation();
}

// Replaces the page's own view of the ink by two sets of drawers: the unselected strokes in a
// group drawer, and the selected ones in the border layer, where they pulse. It is run again
// whenever the elements themselves have changed.
void QYLGlobalLasso::beginMoveLasso()
{
    // From here on doDone() and doCancel() redraw the page, since its layers no longer show the
    // ink as stored.
    m_needRedrawWhenCancel = true;
    QYLPDFPageView *view = pageView();
    QYLTiledView *tiled = view ? view->imageView() : nullptr;
    std::vector<QYLAnnotationDrawerPtr> mainDrawers;
    QYLOverlayLayer::DrawableList selectionDrawers;
    mainDrawers.reserve(size_t(m_lassoElementArray.size()));
    selectionDrawers.reserve(size_t(m_lassoElementArray.size()));
    // The graphic layer draws copies of the page's annotations: an ink among its drawers is
    // one the group drawer now shows, and would be drawn twice.
    bool shownOnGraphicLayer = false;
    QList<const QYLPDFAnnotation *> drawn;
    if (tiled)
        for (const auto &d : tiled->graphicDrawable())
            if (auto ad = std::dynamic_pointer_cast<QYLAnnotationDrawable>(d); ad && ad->annotation()) {
                drawn << ad->annotation().get();
                if (ad->annotation()->type() == QYLAnnotType::Ink) shownOnGraphicLayer = true;
            }
    for (const ElementPtr &e : std::as_const(m_lassoElementArray)) {
        const QYLPDFAnnotationPtr &a = e->annotation();
        // A selection not worked out yet (an element that kept its lists) shows its strokes
        // as they are.
        const bool split = !e->insideLassoInkVertices.isEmpty() || !e->outsideLassoInkVertices.isEmpty();
        // Each half is cut down on a copy, so the annotation on the page keeps all its strokes.
        QYLPDFAnnotationPtr outside = a->copy(), inside = a->copy();
        outside->setObject(split ? e->outsideLassoInkVertices : listOf(a, kInkList), kInkList);
        inside->setObject(e->insideLassoInkVertices, kInkList);
        // The copy brought along the full width list. If this half has no entries, the key has to
        // go, or widths of other strokes would be applied by position.
        if (split && e->outsideLassoInkWidthList.isEmpty()) outside->removeObjectForKey(kInkWidthList);
        else if (split) outside->setObject(e->outsideLassoInkWidthList, kInkWidthList);
        if (e->insideLassoInkWidthList.isEmpty()) inside->removeObjectForKey(kInkWidthList);
        else inside->setObject(e->insideLassoInkWidthList, kInkWidthList);
        mainDrawers.push_back(std::make_shared<QYLInkDrawer>(outside));
        // One drawer is added for every element, even one with nothing selected, so that
        // refreshSelectionDrawers() can match the two lists by index.
        selectionDrawers.push_back(std::make_shared<QYLAnnotationDrawable>(std::make_shared<QYLInkDrawer>(inside), inside));
        if (drawn.contains(a.get())) shownOnGraphicLayer = true;
    }
    if (view) {
        auto group = std::make_shared<QYLGroupDrawers>(annotation(), std::move(mainDrawers));
        view->setEditingDrawer(std::make_shared<QYLAnnotationDrawable>(group, annotation()));
        view->redrawEditingAnnotation();
    }
    QYLEditingOverlayLayer *layer = tiled ? tiled->editingLayer() : nullptr;
    if (QYLBorderLayer *border = layer ? layer->borderLayer() : nullptr) {
        border->setUseDrableAsBorder(true);
        // In this layer the selection comes from the list, so the single drawable is cleared; the
        // loop goes to the editing border layer below.
        border->setDrawable(nullptr);
        border->setDrawables(std::move(selectionDrawers));
        border->setNeedsDisplay();
        border->startAnimating();
    }
    if (layer) {
        layer->showEditingBorderLayer();
        if (QYLBorderLayer *editing = layer->editingBorderLayer()) {
            lassoDrawer();
            editing->setUseDrableAsBorder(true);
            editing->setDrawable(m_lassoDrawable);
            editing->setNeedsDisplay();
        }
    }
    if (shownOnGraphicLayer && view) view->redrawInkAnnots();
    m_activityIndicator->stopAnimating();
    m_activityIndicator->hide();
    emit lassoDisplayed();
}

// Updates the existing drawers in place at each step of a move or stretch, which avoids building
// the whole display again. It expects the element order that beginMoveLasso() used.
void QYLGlobalLasso::refreshSelectionDrawers()
{
    QYLPDFPageView *view = pageView();
    QYLEditingOverlayLayer *layer = view && view->imageView() ? view->imageView()->editingLayer() : nullptr;
    if (!layer) return;
    if (QYLBorderLayer *border = layer->borderLayer()) {
        const QYLOverlayLayer::DrawableList drawers = border->drawables();
        // The second bound covers steps that come before beginMoveLasso() has filled the list.
        for (qsizetype i = 0; i < m_lassoElementArray.size() && size_t(i) < drawers.size(); ++i) {
            auto drawable = std::dynamic_pointer_cast<QYLAnnotationDrawable>(drawers[size_t(i)]);
            if (auto ink = drawable ? std::dynamic_pointer_cast<QYLInkDrawer>(drawable->drawer()) : nullptr)
                ink->setInkList(m_lassoElementArray[i]->insideLassoInkVertices);
        }
        border->setDrawable(nullptr);
        border->setNeedsDisplay();
    }
    if (QYLBorderLayer *editing = layer->editingBorderLayer()) {
        lassoDrawer();
        editing->setDrawable(m_lassoDrawable);
        editing->setNeedsDisplay();
    }
}

// Ends the loop without undoing anything: only the lists, handles and display are reset. The
// points must be cleared before updateLassoControlPoint(), which deletes the handles when it finds
// no loop.
void QYLGlobalLasso::stopLassoMode()
{
    // Makes a display call still waiting on the timer count as outdated.
    ++m_loopGeneration;
    m_drawingLoop = false;
    m_lassoPointArrayOnPage.clear();
    m_lassoMoveTouchPoint = QPointF(0, 0);
    resetAllLassoElement();
    hideLassoControlPoint();
    updateLassoControlPoint();
    if (QYLBorderLayer *border = borderLayerOf(pageView())) border->stopAnimating();
    // With no points left this shows an empty loop, which takes the old outline off the page.
    showLassoPath();
}

// Moving and stretching -------------------------------------------------------------------

void QYLGlobalLasso::moveLassoPathByDeltaDistance(const QPointF &d)
{
    QList<QPointF> moved;
    moved.reserve(std::max<qsizetype>(100, m_lassoPointArrayOnPage.size()));
    for (const QPointF &p : std::as_const(m_lassoPointArrayOnPage)) moved << p + d;
    m_lassoPointArrayOnPage = moved;
    // Passes the moved points to the drawer, which otherwise keeps the former loop.
    lassoDrawer();
    update();
}

void QYLGlobalLasso::moveInkVerticesInsideLassoPathByDeltaDistance(const QPointF &d, QYLLassoElement &element)
{
    if (element.insideLassoInkVertices.isEmpty() || !element.annotation()) return;
    // The sums are made in single precision, like the steps that processInkLasso() computes.
    const float dx = float(d.x()), dy = float(d.y());
    QVariantList moved;
    moved.reserve(element.insideLassoInkVertices.size());
    std::vector<QPointF> points;
    for (const QVariant &stroke : std::as_const(element.insideLassoInkVertices)) {
        QYLPageInks::strokePoints(stroke, &points);
        QVariantList out;
        // A stroke is a flat list with two numbers for each point: 10 20 30 40 moved by (3, -2)
        // becomes 13 18 33 38.
        out.reserve(qsizetype(points.size() * 2));
        for (const QPointF &p : points) out << QYLNumberValue(float(p.x()) + dx) << QYLNumberValue(float(p.y()) + dy);
        moved << QVariant(out);
    }
    element.insideLassoInkVertices = moved;
    // The unselected strokes stay in front, so the positions still match the width list. Rect has
    // to follow, because the strokes now cover another area.
    element.annotation()->setObject(element.outsideLassoInkVertices + moved, kInkList);
    updateRect(element.annotation());
}

void QYLGlobalLasso::moveInkVerticesInsideLassoPathByDeltaDistance(const QPointF &d)
{
    for (const ElementPtr &e : std::as_const(m_lassoElementArray)) moveInkVerticesInsideLassoPathByDeltaDistance(d, *e);
    // Refreshed once after all elements have moved, not once for each.
    refreshSelectionDrawers();
}

QVariantList QYLGlobalLasso::transformInkVerticesArray(const QVariantList &strokes, const QRectF &from, const QRectF &to,
                                                       bool needScaleOnPage) const
{
    // When the flag is set, the two boxes are in view coordinates while the strokes are in page
    // coordinates, so the boxes are converted first.
    if (needScaleOnPage) return QYLInkAnnotationEditor::transformInkList(strokes, convertToPageRect(from), convertToPageRect(to));
    return QYLInkAnnotationEditor::transformInkList(strokes, from, to);
}

// Handles 0 and 4 define the box, and dragging any other handle changes just the coordinates of
// these two that it governs. With a box from (0, 0) to (100, 60), dragging handle 1 to x = 20
// moves handle 0 to (20, 0), and loop and strokes are mapped from the old box to the 80 x 60 one.
void QYLGlobalLasso::controlPointMoved(QYLControlPoint *point, const QPointF &t)
{
    const int index = int(m_lassoControlPoints.indexOf(point));
    if (index < 0 || m_lassoControlPoints.size() != 8) return;
    QList<QYLControlPoint *> &h = m_lassoControlPoints;
    // Taken before the switch moves the handles, since it is the source box of the mapping.
    const QRectF oldBox = QRectF(h[0]->center(), h[4]->center()).normalized();
    const QPointF c0 = h[0]->center(), c4 = h[4]->center();
    switch (index) {
    case 0:
    case 4: point->setPoint(t); break;
    case 1: h[0]->setPoint(QPointF(t.x(), c0.y())); break;
    // A corner that is neither 0 nor 4 shares one coordinate with each: handle 2 sets the x of
    // handle 0 and the y of handle 4.
    case 2:
        h[0]->setPoint(QPointF(t.x(), c0.y()));
        h[4]->setPoint(QPointF(c4.x(), t.y()));
        break;
    case 3: h[4]->setPoint(QPointF(c4.x(), t.y())); break;
    case 5: h[4]->setPoint(QPointF(t.x(), c4.y())); break;
    case 6:
        h[0]->setPoint(QPointF(c0.x(), t.y()));
        h[4]->setPoint(QPointF(t.x(), c4.y()));
        break;
    case 7: h[0]->setPoint(QPointF(c0.x(), t.y())); break;
    default: return;
    }
    // The box turned over: the handles are renamed so that each index keeps its corner or side.
    QYLControlPoint *A = h[0], *B = h[4];
    // If handle 0 is dragged below handle 4 it has become the bottom left corner, so it takes
    // index 2. If the box is also turned over sideways, the second block moves it on to index 4. A
    // and B are kept as pointers, because h[0] and h[4] can be other handles after the swaps.
    if (A->center().y() > B->center().y()) {
        h.swapItemsAt(4, 6);
        h.swapItemsAt(0, 2);
        h.swapItemsAt(3, 7);
    }
    if (A->center().x() > B->center().x()) {
        h.swapItemsAt(0, 6);
        h.swapItemsAt(2, 4);
        h.swapItemsAt(1, 5);
    }
    QRectF newBox = QRectF(A->center(), B->center()).normalized();
    // The result is the source box of the next step, and a width or height of zero could not be
    // scaled from. The minimum of 5 is in view units and grows from the left and top edges.
    newBox.setWidth(std::max(newBox.width(), 5.0));
    newBox.setHeight(std::max(newBox.height(), 5.0));
    // Both boxes are normalized after the conversion, so a change in the direction of y between
    // view and page does not matter.
    const QRectF U = convertToPageRect(oldBox).normalized(), V = convertToPageRect(newBox).normalized();
    m_lassoPointArrayOnPage = QYLInkAnnotationEditor::transformPointArray(m_lassoPointArrayOnPage, U, V);
    lassoDrawer();
    // Places all eight handles on the final box, including the one being dragged, which may lie
    // elsewhere when the minimum size applies.
    layoutHandles(newBox);
    update();
    for (const ElementPtr &e : std::as_const(m_lassoElementArray)) {
        if (e->insideLassoInkVertices.isEmpty() || !e->annotation()) continue;
        // U and V are in page coordinates already, so the conversion is turned off.
        e->insideLassoInkVertices = transformInkVerticesArray(e->insideLassoInkVertices, U, V, false);
        e->annotation()->setObject(e->outsideLassoInkVertices + e->insideLassoInkVertices, kInkList);
        updateRect(e->annotation());
    }
    refreshSelectionDrawers();
}

// The long-press menu ---------------------------------------------------------------------

void QYLGlobalLasso::longPress()
{
    // Makes onTap() ignore the release of this press, which would otherwise drop the selection.
    m_longPressed = true;
    becomeFirstResponder();
    // Remembered because the menu's action arrives later and carries no position.
    m_longPressTouchPoint = m_longPress->locationInView(this);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    auto *paste = new QAction(QYLLocalized("Paste"));
    // This string identifies the item; canPerformAction() and performAction() compare against the
    // same constant.
    paste->setData(QString::fromLatin1(kPasteAction));
    menu.setMenuItems({ paste }, QYLEditMenu::ItemOwner::Menu);
    menu.setTargetRect(QRect(m_longPressTouchPoint.toPoint(), QSize(1, 1)), this);
    menu.setMenuVisible(true, true);
}

bool QYLGlobalLasso::canPerformAction(const QString &action, QObject *) const { return action == QLatin1String(kPasteAction); }

void QYLGlobalLasso::performAction(const QString &action, QObject *sender)
{
    if (action == QLatin1String(kPasteAction)) pasteLassoByMenuAction();
    else QYLResponder::performAction(action, sender);
}

void QYLGlobalLasso::pasteLassoByMenuAction()
{
    // The smallest usable clipboard has two entries: one annotation and the loop.
    if (m_copiedLasso.size() >= 2) pasteLassoAtTouchPoint(m_longPressTouchPoint);
}

// The clipboard ---------------------------------------------------------------------------

std::shared_ptr<QYLPDFAnnotation> QYLGlobalLasso::cloneOfElement(const QYLLassoElement &element)
{
    // Works on a copy reduced to the selected strokes. Its Rect is recomputed, since the copied
    // one still spans the unselected strokes.
    const QYLPDFAnnotationPtr &a = element.annotation();
    QYLPDFAnnotationPtr clone = a ? a->copy() : nullptr;
    if (!clone) return nullptr;
    clone->setObject(element.insideLassoInkVertices, kInkList);
    if (!element.insideLassoInkWidthList.isEmpty()) clone->setObject(element.insideLassoInkWidthList, kInkWidthList);
    updateRectByFactory(clone);
    return clone;
}

void QYLGlobalLasso::copyLasso()
{
    m_copiedOriginalElement.clear();
    m_copiedLasso.clear();
    // Layout of the clipboard: one byte array for each annotation with selected strokes, then the
    // loop's points as the last entry. pasteLassoAtTouchPoint() depends on this order.
    QVariantList clip;
    for (const ElementPtr &e : std::as_const(m_lassoElementArray)) {
        if (e->insideLassoInkVertices.isEmpty()) continue;
        const QYLPDFAnnotationPtr clone = cloneOfElement(*e);
        const QByteArray data = clone ? clone->cloneAnnotData() : QByteArray();
        if (data.isEmpty()) continue;
        clip << data;
        // The source elements are remembered so that a paste can select those of their strokes
        // that lie in the moved loop.
        m_copiedOriginalElement << e;
    }
    // With nothing selected the clipboard stays empty, as it was cleared above.
    if (clip.isEmpty()) return;
    clip << QVariant::fromValue(QList<QPointF>(m_lassoPointArrayOnPage));
    m_copiedLasso = clip;
}

void QYLGlobalLasso::cutLasso()
{
    m_copiedOriginalElement.clear();
    m_copiedLasso.clear();
    // Checked before anything is recorded, so a cut without a selection adds no undo step and
    // keeps the redo list.
    const bool selected = std::any_of(m_lassoElementArray.cbegin(), m_lassoElementArray.cend(),
                                      [](const ElementPtr &e) { return !e->insideLassoInkVertices.isEmpty(); });
    if (!selected) return;
    registerDataForUndo(true);
    QYLPDFPageView *view = pageView();
    QVariantList clip;
    for (const ElementPtr &e : std::as_const(m_lassoElementArray)) {
        if (e->insideLassoInkVertices.isEmpty()) continue;
        const QYLPDFAnnotationPtr clone = cloneOfElement(*e);
        const QByteArray data = clone ? clone->cloneAnnotData() : QByteArray();
        // Strokes that cannot go on the clipboard are not taken off the page either.
        if (data.isEmpty()) continue;
        clip << data;
        const QYLPDFAnnotationPtr &a = e->annotation();
        // The annotation keeps just the strokes outside the loop, and its Rect shrinks to fit
        // them.
        a->setObject(QVariantList(e->outsideLassoInkVertices), kInkList);
        if (!e->outsideLassoInkWidthList.isEmpty()) a->setObject(QVariantList(e->outsideLassoInkWidthList), kInkWidthList);
        updateRectByFactory(a);
        // The cut strokes must also leave the element, or the next move would write them back into
        // InkList.
        e->insideLassoInkVertices = QVariantList();
        e->insideLassoInkWidthList = QVariantList();
        m_inks.store(a);
        if (view) {
            view->setEditingDrawer(nullptr);
            view->redrawAnnotationInBackground(a);
        }
        m_copiedOriginalElement << e;
    }
    if (!clip.isEmpty()) {
        clip << QVariant::fromValue(QList<QPointF>(m_lassoPointArrayOnPage));
        m_copiedLasso = clip;
    }
    // The loop and its handles stay, round what is left.
    if (!m_lassoPointArrayOnPage.isEmpty()) beginMoveLasso();
    update();
}

void QYLGlobalLasso::pasteLasso() { pasteLassoAtTouchPoint(QRectF(rect()).center()); }

bool QYLGlobalLasso::addToPage(const QYLPDFAnnotationPtr &a, const QYLPDFAnnotationPtr &source)
{
    const std::shared_ptr<QYLPDFPage> page = m_inks.page();
    // If the page refuses the annotation, nothing is registered and the caller keeps its former
    // state.
    if (!page || !a || !page->addAnnotation(a)) return false;
    // Entered in two places: m_inks, so that undo records include it, and m_added, so that the
    // document hears of it when the editor closes.
    m_inks.append(a);
    m_added << Added { a, page, source };
    if (QYLPDFPageView *view = pageView()) {
        view->setEditingDrawer(nullptr);
        view->redrawAnnotationInBackground(a);
    }
    return true;
}

void QYLGlobalLasso::pasteLassoAtTouchPoint(const QPointF &t)
{
    if (m_copiedLasso.size() < 2 || !pageView() || !m_inks.page()) return;
    const QList<QPointF> loop = m_copiedLasso.last().value<QList<QPointF>>();
    QList<QYLPDFAnnotationPtr> pasted;
    pasted.reserve(m_copiedLasso.size() - 1);
    // Stops before the last entry, which is the loop and not an annotation.
    for (qsizetype i = 0; i + 1 < m_copiedLasso.size(); ++i)
        if (QYLPDFAnnotationPtr a = unarchivedInk(m_copiedLasso[i])) pasted << a;
    // The offset puts the centre of the copied loop at the given point: centre (50, 50) and a page
    // point of (120, 80) give (70, 30).
    const QPointF d = convertToPagePoint(t) - boundingRectOf(loop).center();
    // Unusable input ends the paste here, before an undo record is made or the page is changed.
    if (loop.isEmpty() || pasted.isEmpty() || !std::isfinite(d.x()) || !std::isfinite(d.y())) return;

    registerDataForUndo(true);
    const bool hadLoop = !m_lassoPointArrayOnPage.isEmpty();
    QList<ElementPtr> added;
    for (const QYLPDFAnnotationPtr &a : std::as_const(pasted)) {
        if (const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(a)) drawer->translateAnnotationByDelta(d);
        else QYLInkDrawer(a).translateAnnotationByDelta(d);
        // An annotation the page did not take gets no element, so it cannot be selected or moved
        // later.
        if (!addToPage(a, nullptr)) continue;
        auto element = std::make_shared<QYLLassoElement>(a);
        m_lassoElementArray << element;
        added << element;
    }
    // A display call still pending for an earlier loop is outdated now; beginMoveLasso() is called
    // directly below.
    ++m_loopGeneration;
    m_drawingLoop = false;
    m_isMoveLasso = true;
    m_lassoPointArrayOnPage.clear();
    m_lassoPointArrayOnPage.reserve(std::max<qsizetype>(100, loop.size()));
    // Loop and strokes are shifted by the same offset, so the pasted strokes lie in the loop as
    // they did when copied.
    for (const QPointF &p : loop) m_lassoPointArrayOnPage << p + d;
    lassoDrawer();
    updateLassoControlPoint();
    showLassoControlPoint();
    // Without an earlier loop the older elements have empty lists. They are filled here so that
    // the next step can gather each one's strokes on the outside list.
    if (!hadLoop) calculateInterceptLassoAndInk();
    // Nothing stays selected but what lies in the moved loop: the pasted strokes and the
    // strokes copied that it still holds.
    for (const ElementPtr &e : std::as_const(m_lassoElementArray)) {
        // Outside first and then inside is the order already written to the annotation, so strokes
        // and widths still match by position.
        e->outsideLassoInkVertices += e->insideLassoInkVertices;
        e->outsideLassoInkWidthList += e->insideLassoInkWidthList;
        e->insideLassoInkVertices = QVariantList();
        e->insideLassoInkWidthList = QVariantList();
    }
    // Only the pasted elements and the remembered sources are tested against the moved loop, so
    // other ink that happens to lie under it is not selected.
    const QPainterPath path = createPathFromPointArray(m_lassoPointArrayOnPage, false);
    const QRectF box = path.boundingRect();
    for (const ElementPtr &e : std::as_const(added)) calculateInterceptLassoAndInkElement(*e, path, box);
    for (const ElementPtr &e : std::as_const(m_copiedOriginalElement))
        if (m_lassoElementArray.contains(e)) calculateInterceptLassoAndInkElement(*e, path, box);
    // The sources are reselected by the first paste only. The clipboard itself is kept, so the
    // same strokes can be pasted again.
    m_copiedOriginalElement.clear();
    beginMoveLasso();
    update();
}

// Property changes ------------------------------------------------------------------------

void QYLGlobalLasso::didUpdateAnnotationProperties()
{
    // The pseudo-annotation carries the chosen colour and width. They are applied to the selected
    // strokes alone, which may mean dividing an annotation in two.
    const QYLPDFAnnotationPtr pseudo = annotation();
    const bool selected = std::any_of(m_lassoElementArray.cbegin(), m_lassoElementArray.cend(),
                                      [](const ElementPtr &e) { return !e->insideLassoInkVertices.isEmpty(); });
    if (!pseudo || !selected) return;
    registerDataForUndo(true);
    const QVariant colour = QYLPDFValue::resolved(pseudo->objectForKey(QStringLiteral("C")));
    const bool hasColour = QYLPDFValue::isArray(colour);
    const double width = pseudo->borderWidth();
    const auto apply = [&](const QYLPDFAnnotationPtr &a) {
        if (hasColour) a->setObject(colour, QStringLiteral("C"));
        a->applyBorderThickness(width);
        // The box is computed after the thickness, because a wider line covers more of the page.
        updateRectByFactory(a);
    };
    QList<ElementPtr> elements;
    elements.reserve(m_lassoElementArray.size() + 4);
    for (const ElementPtr &e : std::as_const(m_lassoElementArray)) {
        const QYLPDFAnnotationPtr &a = e->annotation();
        // Elements without a selection pass through unchanged and keep their place in the list.
        if (e->insideLassoInkVertices.isEmpty() || !a) {
            elements << e;
            continue;
        }
        // All strokes are selected, so the annotation can be changed in place.
        if (e->outsideLassoInkVertices.isEmpty()) {
            apply(a);
            elements << e;
            continue;
        }
        // A split: the selected strokes go to a new annotation that takes the change.
        QYLPDFAnnotationPtr split = a->copy();
        if (!split) {
            elements << e;
            continue;
        }
        // The new annotation needs an identity of its own, or it would share the object number of
        // the one it was copied from.
        split->setNum(QYLNewObjectNumber);
        split->setGen(0);
        split->setObjectID(QString());
        split->setObject(QVariantList(e->insideLassoInkVertices), kInkList);
        // Width entries belong to strokes by position: selected strokes without one take none.
        if (e->insideLassoInkWidthList.isEmpty()) split->removeObjectForKey(kInkWidthList);
        else split->setObject(QVariantList(e->insideLassoInkWidthList), kInkWidthList);
        apply(split);
        // The state of the annotation when the page was taken up, read before its strokes are
        // divided. registerAddedInDocument() uses it as the state before the edit.
        const QByteArray arrival = m_inks.originalOf(a);
        // The selected strokes are taken off the old annotation only after the new one is on the
        // page, so a failure here loses none. With strokes s0, s1, s2 and s1 selected, the new one
        // holds s1 and the old one s0 and s2.
        if (!addToPage(split, a)) {
            elements << e;
            continue;
        }
        auto taken = std::make_shared<QYLLassoElement>(split);
        taken->insideLassoInkVertices = e->insideLassoInkVertices;
        taken->insideLassoInkWidthList = e->insideLassoInkWidthList;
        elements << taken;
        a->setObject(QVariantList(e->outsideLassoInkVertices), kInkList);
        if (!e->outsideLassoInkWidthList.isEmpty()) a->setObject(QVariantList(e->outsideLassoInkWidthList), kInkWidthList);
        updateRectByFactory(a);
        // An annotation divided several times is listed once, so that one edit covers all its
        // divisions.
        const bool known = std::any_of(m_splits.cbegin(), m_splits.cend(), [&](const Split &s) { return s.annotation == a; });
        if (!known && !arrival.isEmpty()) m_splits << Split { a, m_inks.page(), arrival };
        // emptyCopy() is virtual, so a signature element stays one. The remaining strokes go on
        // the outside list, which leaves the selection with the new annotation.
        ElementPtr kept = e->emptyCopy();
        kept->outsideLassoInkVertices = e->outsideLassoInkVertices;
        kept->outsideLassoInkWidthList = e->outsideLassoInkWidthList;
        elements << kept;
    }
    if (elements.isEmpty()) return;
    // The list may have grown, so the drawers are built again to restore the match by index.
    m_lassoElementArray = elements;
    beginMoveLasso();
    update();
}

// Reports the additions and divisions of the whole session to the document controller. Pastes
// taken back by undo are no longer on their page and are passed over.
void QYLGlobalLasso::registerAddedInDocument()
{
    QYLPDFDocumentController *controller = documentController();
    if (!controller) return;
    for (const Added &added : std::as_const(m_added))
        if (added.page && added.page->annotations().contains(added.annotation))
            controller->pageViewDidAddAnnotation(nullptr, added.annotation);
    for (const Split &split : std::as_const(m_splits)) {
        if (!split.page || !split.page->annotations().contains(split.annotation)) continue;
        // Nothing differs from the state at arrival, for instance after an undo, so there is no
        // edit to report.
        if (split.annotation->saveAnnotation() == split.arrival) continue;
        // The earlier state is rebuilt on a copy, because the controller gets both the annotation
        // before the edit and the present one.
        QYLPDFAnnotationPtr before = split.annotation->copy();
        if (!before || !before->restoreAnnotation(split.arrival)) continue;
        controller->pageViewDidEditAnnotation(nullptr, before, split.annotation);
    }
    // Cleared so that a second call does not report the same changes again.
    m_added.clear();
    m_splits.clear();
    controller->updateRedoUndoButtonState();
}

// History, done and cancel ----------------------------------------------------------------

QYLGlobalLasso::Record QYLGlobalLasso::record() const
{
    Record r;
    r.inks = m_inks.record();
    r.elements.reserve(m_lassoElementArray.size());
    // Selections are not recorded, so after an undo or redo nothing is selected.
    for (const ElementPtr &e : m_lassoElementArray) r.elements << e->emptyCopy();
    return r;
}

void QYLGlobalLasso::registerDataForUndo(bool clearRedo)
{
    if (clearRedo) {
        m_redoList.clear();
        editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
    // Also enables the undo button, which callers need not do themselves.
    m_undoList << record();
    editorDidUpdateToolBarLayoutEnableUndoButton(true);
}

void QYLGlobalLasso::registerDataForRedo()
{
    m_redoList << record();
    editorDidUpdateToolBarLayoutEnableRedoButton(true);
}

bool QYLGlobalLasso::restoreNewest(QList<Record> &from, int action)
{
    // The record leaves its list even if its page cannot be shown. Callers must make sure that the
    // list is not empty.
    const Record r = from.takeLast();
    QYLPDFPageView *view = QYLPageInks::pageViewShowing(documentController(), r.inks.page, pageView());
    if (!view) return false;
    if (view != pageView()) {
        // The page left shows its ink as stored again.
        if (QYLPDFPageView *left = pageView()) {
            clearSelectionDisplay(left);
            left->redrawInkAnnots();
        }
        // The base version switches the view only; the override would push another undo record and
        // replace m_inks halfway through.
        QYLAnnotationEditor::changePageView(view);
    }
    // The two loops compare m_inks with the record, so m_inks must not be restored before them.
    // Checking the page's own list as well keeps them right when m_inks still belongs to another
    // page.
    const std::shared_ptr<QYLPDFPage> page = r.inks.page;
    // A page never holds an annotation twice: what the record lacks leaves it, what it
    // holds and the page lacks comes back.
    for (const QYLPDFAnnotationPtr &a : m_inks.annotations())
        if (!r.inks.inkAnnotations.contains(a) && page->annotations().contains(a)) page->removeAnnotation(a);
    for (const QYLPDFAnnotationPtr &a : r.inks.inkAnnotations)
        if (!m_inks.annotations().contains(a) && !page->annotations().contains(a)) page->addAnnotation(a);
    m_inks.restore(r.inks);
    // These elements have empty lists, which fits the loop having been dropped by doUndo() or
    // doRedo().
    m_lassoElementArray = r.elements;
    editorDidUpdateAnnotation(this, action);
    saveChange();
    return true;
}

void QYLGlobalLasso::doUndo(QObject *)
{
    if (m_undoList.isEmpty()) return;
    // The loop goes first because the record to be restored holds no selection for it.
    stopLassoMode();
    // Recorded before the restore replaces the present state; doRedo() needs it to come back here.
    registerDataForRedo();
    if (!restoreNewest(m_undoList, 4)) {
        // The page is gone: the redo record pushed for it goes too.
        m_redoList.removeLast();
        editorDidUpdateToolBarLayoutEnableRedoButton(!m_redoList.isEmpty());
    }
    if (m_undoList.isEmpty()) editorDidUpdateToolBarLayoutEnableUndoButton(false);
}

void QYLGlobalLasso::doRedo(QObject *)
{
    if (m_redoList.isEmpty()) return;
    stopLassoMode();
    // Passes false because the redo list still holds the record that is about to be restored.
    registerDataForUndo(false);
    if (!restoreNewest(m_redoList, 5)) {
        m_undoList.removeLast();
        editorDidUpdateToolBarLayoutEnableUndoButton(!m_undoList.isEmpty());
    }
    if (m_redoList.isEmpty()) editorDidUpdateToolBarLayoutEnableRedoButton(false);
}

void QYLGlobalLasso::editorDidUpdateAnnotation(QYLAnnotationEditor *, int)
{
    QYLPDFPageView *view = pageView();
    if (!view) return;
    // The selection display goes with the loop: the page's layers show the ink again.
    clearSelectionDisplay(view);
    view->redrawGraphicAnnots();
    m_isRedrawGraphicsLayer = true;
}

void QYLGlobalLasso::saveChange() { m_inks.saveChange(); }

void QYLGlobalLasso::doDone(QObject *sender)
{
    // The ink is stored first, so the redraw and the report to the document below work on the
    // final state.
    saveChange();
    QYLPDFPageView *view = pageView();
    if (view) {
        clearSelectionDisplay(view);
        if (m_needRedrawWhenCancel) view->redrawAnnotationInBackground(nullptr);
    }
    registerAddedInDocument();
    QYLAnnotationEditor::doDone(sender);
}

void QYLGlobalLasso::doCancel(QObject *)
{
    // Back to the snapshots of the page's arrival; what an earlier store kept in another
    // state is stored again, so that the page keeps what the screen shows.
    m_inks.restoreOriginals();
    if (QYLPDFPageView *view = pageView()) {
        clearSelectionDisplay(view);
        if (m_needRedrawWhenCancel) view->redrawAnnotationInBackground(nullptr);
    }
    // Clears the change mark on the pseudo-annotation, so a cancelled session leaves none behind.
    if (annotation()) annotation()->setHasChange(false);
    // What a paste or a split left on the pages stays, one document undo away.
    registerAddedInDocument();
    editorDidCancel(this);
}
