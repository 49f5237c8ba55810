/*
 * Collects a drag's points in view coordinates, paints them as a dashed trail and, shortly after
 * the drag ends, tests the path in page coordinates against each ink annotation that m_inks
 * gathered for the page. Control runs from dragging() through processInkErase() and a timer to
 * eraseNow() and calculateAndEraseInk(). Undo and redo work on whole records of a page's ink: the
 * current state goes on one list before the newest record of the other is restored. m_inks has to
 * match pageView(), so a page change records and saves the old ink before arriveAt() loads the new
 * page.
 */
#include "annotations/editors/QYLGlobalErase.h"

#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/Clock.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/VUQLoadingView.h"
#include "widgets/ViewGeometry.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>
#include <vector>

namespace {
// Milliseconds from the end of a drag to the erase pass, which gives the event loop time to paint
// the indicator first.
constexpr int kEraseDelayMs = 100;
}

QYLGlobalErase::QYLGlobalErase(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                               bool isNew, QWidget *parent)
    : QYLAnnotationEditor(frame, annotation, pageView, isNew, parent)
{
    // The pseudo-annotation stays empty: neither a page change nor a style change commits it.
    if (annotation) annotation->setIsEmpty(true);
    m_activityIndicator = new VUQActivityIndicatorView(this);
    m_activityIndicator->hide();
    if (pageView) arriveAt(pageView);
}

QYLGlobalErase::~QYLGlobalErase() = default;

void QYLGlobalErase::arriveAt(QYLPDFPageView *view)
{
    m_inks.reset(view ? view->page() : nullptr);
}

bool QYLGlobalErase::gestureShouldBegin(const QPointF &location)
{
    const bool hadPage = pageView() != nullptr;
    const bool begins = QYLAnnotationEditor::gestureShouldBegin(location);
    // The base call can give a page view to an editor that had none; that page's ink must be
    // gathered before the drag is tested against it.
    if (!hadPage && pageView()) arriveAt(pageView());
    if (!hadPage || !begins || !documentController()) return begins;
    // A gesture that begins on another loaded page view takes the eraser there (the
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

// The undo record and the save need m_inks to hold the page being left, so both come before the
// base call and arriveAt(). The redo list is kept.
void QYLGlobalErase::changePageView(QYLPDFPageView *view)
{
    registerDataForUndo(false);
    editorDidUpdateToolBarLayoutEnableUndoButton(true);
    saveChange();
    QYLAnnotationEditor::changePageView(view);
    m_earasePoints.clear();
    m_hasPath = false;
    m_earaseBoundingBox = QRectF();
    m_prevPoint = m_prevPoint2 = QPointF();
    m_trail = QImage();
    arriveAt(view);
}

void QYLGlobalErase::dragging(PanPhase phase, const QPointF &location, const QPointF &)
{
    processInkErase(phase, location);
}

void QYLGlobalErase::processInkErase(PanPhase phase, const QPointF &p)
{
    // A 1 x 1 box stands for the point because QRectF's union ignores a null rectangle: a box of
    // zero size would not extend the bounds.
    const QRectF unit(p, QSizeF(1, 1));
    switch (phase) {
    case PanPhase::Began:
        m_earasePoints.clear();
        m_earasePoints.reserve(100);
        m_hasPath = true;
        m_earaseBoundingBox = unit;
        m_earasePoints << p;
        // The image is measured in device pixels: an editor of 300 x 400 at ratio 2 needs 600 x
        // 800. Setting the ratio lets strokeTrailSegment() go on using view coordinates.
        if (m_trail.size() != size() * devicePixelRatioF()) {
            m_trail = QImage(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            m_trail.setDevicePixelRatio(devicePixelRatioF());
        }
        m_trail.fill(Qt::transparent);
        break;
    case PanPhase::Changed:
        // m_hasPath is false after a cancel, a page change or a finished pass, so a move that
        // comes without a new Began is ignored.
        if (!m_hasPath) break;
        m_earasePoints << p;
        m_earaseBoundingBox |= unit;
        // Repaints just the newest segment plus 8 units for pen width and caps: a step from (10,
        // 10) to (20, 15) updates a 27 x 22 area at (2, 2).
        update((QRectF(m_prevPoint, QSizeF(1, 1)) | unit).adjusted(-8, -8, 8, 8).toAlignedRect());
        break;
    case PanPhase::Ended:
        if (!m_hasPath) break;
        m_earasePoints << p;
        m_earaseBoundingBox |= unit;
        break;
    case PanPhase::Cancelled:
        // A cancelled drag erases nothing.
        m_earasePoints.clear();
        m_hasPath = false;
        m_trail = QImage();
        update();
        break;
    }
    // The points shift after the switch because Changed still needs the previous one for its
    // update area. On the first move they become the starting point and the new point, which is
    // the segment strokeTrailSegment() draws.
    m_prevPoint2 = m_prevPoint;
    m_prevPoint = p;
    if (phase == PanPhase::Changed && m_hasPath) strokeTrailSegment();
    if (phase == PanPhase::Ended && m_hasPath) {
        const QSize s = m_activityIndicator->sizeHint();
        m_activityIndicator->resize(s);
        m_activityIndicator->move((m_earaseBoundingBox.center() - QPointF(s.width() / 2.0, s.height() / 2.0)).toPoint());
        m_activityIndicator->show();
        m_activityIndicator->startAnimating();
        m_activityIndicator->raise();
        // p is captured by value, since m_prevPoint can change before the timer fires.
        ClockTimer::singleShot(kEraseDelayMs, this, [this, p] { eraseNow(p); });
    }
}

void QYLGlobalErase::strokeTrailSegment()
{
    if (m_trail.isNull()) return;
    // The trail accumulates in the backing image: only the newest segment is stroked.
    QPainter painter(&m_trail);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = devicePixelRatioF();
    const QTransform t = painter.worldTransform();
    // k is the horizontal scale of the painter's transform. Dividing by it cancels that scale:
    // with s = 2 the pen is 2 wide at k = 1 and 1 wide at k = 2.
    const float k = std::sqrt(float(t.m11() * t.m11() + t.m12() * t.m12()));
    const double unit = k > 0 ? s / k : s;
    QPen pen(QColor::fromRgbF(1, 19 / 255.0, 0, 0.7), unit, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
    // Dash lengths are in units of the pen width: 3s/k on and off at a width of s/k.
    pen.setDashPattern({ 3, 3 });
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.drawLine(m_prevPoint2, m_prevPoint);
}

// The drag state is cleared only after calculateAndEraseInk() has read m_earasePoints.
// eraseFinished() is emitted even when no stroke was hit.
void QYLGlobalErase::eraseNow(const QPointF &p)
{
    update((QRectF(m_prevPoint, QSizeF(8, 8)) | QRectF(p, QSizeF(8, 8))).toAlignedRect());
    if (calculateAndEraseInk()) {
        redrawPageLayers(pageView());
        m_needRedrawWhenCancel = true;
    }
    m_earasePoints.clear();
    m_hasPath = false;
    m_trail = QImage();
    update();
    m_activityIndicator->stopAnimating();
    m_activityIndicator->hide();
    emit eraseFinished();
}

bool QYLGlobalErase::calculateAndEraseInk()
{
    const qsizetype n = m_earasePoints.size();
    // Began and Ended each add a point, so a complete drag has two even without a move.
    if (n < 2) return false;
    std::vector<QPointF> path;
    path.reserve(size_t(n));
    QRectF bounds;
    for (const QPointF &v : std::as_const(m_earasePoints)) {
        const QPointF q = convertToPagePoint(v);
        path.push_back(q);
        bounds = path.size() == 1 ? QRectF(q, QSizeF(1, 1)) : (bounds | QRectF(q, QSizeF(1, 1)));
    }
    // The state before the pass, kept until the first stroke goes.
    const QYLPageInks::Record before = m_inks.record();
    bool erased = false;
    for (const std::shared_ptr<QYLPDFAnnotation> &a : m_inks.annotations())
        if (calculateAndEraseInk(a, path.data(), qint64(n), bounds)) erased = true;
    // One undo step covers all annotations changed by the pass, and a drag that hit nothing adds
    // none.
    if (erased) {
        m_undoList << before;
        editorDidUpdateToolBarLayoutEnableUndoButton(true);
    }
    return erased;
}

void QYLGlobalErase::redrawPageLayers(QYLPDFPageView *view) const
{
    if (!view) return;
    if (m_inks.hasMarkupInks()) view->redrawTextMarkupAnnots();
    view->redrawGraphicAnnots();
}

// Leaves the undo button to the caller, while registerDataForRedo() enables its own button.
void QYLGlobalErase::registerDataForUndo(bool clearRedo)
{
    if (clearRedo) {
        m_redoList.clear();
        editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
    m_undoList << m_inks.record();
}

void QYLGlobalErase::registerDataForRedo()
{
    m_redoList << m_inks.record();
    editorDidUpdateToolBarLayoutEnableRedoButton(true);
}

// The list must not be empty. Its newest record is removed even when false is returned, so the
// caller has to drop the counterpart it pushed.
bool QYLGlobalErase::restoreNewest(QList<QYLPageInks::Record> &from)
{
    const QYLPageInks::Record record = from.takeLast();
    QYLPDFPageView *view = QYLPageInks::pageViewShowing(documentController(), record.page, pageView());
    if (!view) return false;
    // This is the base version because the override would push a further undo record and reload
    // m_inks in the middle of a restore.
    if (view != pageView()) QYLAnnotationEditor::changePageView(view);
    m_inks.restore(record);
    redrawPageLayers(view);
    saveChange();
    return true;
}

void QYLGlobalErase::doUndo(QObject *)
{
    if (m_undoList.isEmpty()) return;
    // The current state is recorded before it is replaced: with undo records A and B and state C
    // on screen, C goes to the redo list, B is restored and A remains.
    registerDataForRedo();
    if (!restoreNewest(m_undoList)) {
        // The page is gone: the redo record pushed for it goes too.
        m_redoList.removeLast();
        editorDidUpdateToolBarLayoutEnableRedoButton(!m_redoList.isEmpty());
    }
    if (m_undoList.isEmpty()) editorDidUpdateToolBarLayoutEnableUndoButton(false);
}

void QYLGlobalErase::doRedo(QObject *)
{
    if (m_redoList.isEmpty()) return;
    // The redo list must survive this call, since the record to restore is still in it.
    registerDataForUndo(false);
    editorDidUpdateToolBarLayoutEnableUndoButton(true);
    if (!restoreNewest(m_redoList)) {
        m_undoList.removeLast();
        editorDidUpdateToolBarLayoutEnableUndoButton(!m_undoList.isEmpty());
    }
    if (m_redoList.isEmpty()) editorDidUpdateToolBarLayoutEnableRedoButton(false);
}

void QYLGlobalErase::saveChange() { m_inks.saveChange(); }

void QYLGlobalErase::doDone(QObject *sender)
{
    saveChange();
    QYLAnnotationEditor::doDone(sender);
}

void QYLGlobalErase::doCancel(QObject *)
{
    // Back to the state at arrival; what an earlier store kept in another state is stored
    // again, so that the page keeps what the screen shows.
    m_inks.restoreOriginals();
    if (m_needRedrawWhenCancel) {
        if (QYLPDFPageView *view = pageView()) view->redrawAnnotationInBackground(nullptr);
    }
    if (annotation()) annotation()->setHasChange(false);
    editorDidCancel(this);
}

void QYLGlobalErase::paintEvent(QPaintEvent *event)
{
    QYLAnnotationEditor::paintEvent(event);
    if (!m_hasPath || m_trail.isNull()) return;
    QPainter painter(this);
    // The source rectangle is in image pixels and the target in view units: at ratio 2 the area
    // (10, 10, 20, 20) is read from (20, 20, 40, 40).
    painter.drawImage(event->rect(), m_trail, QRectF(QPointF(event->rect().topLeft()) * m_trail.devicePixelRatio(),
                                                     QSizeF(event->rect().size()) * m_trail.devicePixelRatio()));
}

void QYLGlobalErase::resizeEvent(QResizeEvent *event)
{
    QYLAnnotationEditor::resizeEvent(event);
}
