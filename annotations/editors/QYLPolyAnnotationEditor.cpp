/*
 * Keeps one handle per vertex and turns taps, pans and handle moves into the annotation's
 * "Vertices" and "Rect". While m_editorState is 0, a tap sets m_lastPoint and updateAnnotationData
 * appends it to m_pointsList, adds a handle and stores the list. In editing the direction turns
 * round: the handles are moved first, and updateAnnotationData reads their centres back into page
 * coordinates. Handles and vertices are matched by index alone, so whatever adds or removes one at
 * the end must do the same to the other.
 */
#include "annotations/editors/QYLPolyAnnotationEditor.h"

#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {
const QString kVertices = QStringLiteral("Vertices");
const QString kRect = QStringLiteral("Rect");
// Snap distance in this view's points.
constexpr float kSnapDistance = 20.0f;

// Rounds a number to single precision but keeps it as a double, so 0.1 becomes about 0.100000001.
// Page coordinates pass through here before they are stored, which keeps m_pointsList and
// "Vertices" alike.
double single(double value) { return double(float(value)); }

// The box of the vertices limited by the media box: cut to its size, then moved inside it.
QRectF limitedToBox(const QRectF &bounds, const QRectF &mediaBox)
{
    const QRectF box = mediaBox.normalized();
    QRectF r = bounds.normalized();
    // A media box without a positive width and height sets no limit.
    if (!box.isValid()) return r;
    r.setWidth(std::min(r.width(), box.width()));
    r.setHeight(std::min(r.height(), box.height()));
    // The size was cut first, so at most one of two opposite edges can stick out and a single move
    // per axis is enough. In a box from 0 to 600, bounds from 580 to 680 keep their width of 100
    // and move to 500 to 600.
    if (r.left() < box.left()) r.moveLeft(box.left());
    else if (r.right() > box.right()) r.moveRight(box.right());
    if (r.top() < box.top()) r.moveTop(box.top());
    else if (r.bottom() > box.bottom()) r.moveBottom(box.bottom());
    return r;
}
}

QYLPolyAnnotationEditor::QYLPolyAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                 QYLPDFPageView *pageView, bool isNew, QWidget *parent)
    : QYLAnnotationEditor(frame, annotation, pageView, isNew, parent)
{
}

QYLPolyAnnotationEditor::~QYLPolyAnnotationEditor()
{
    // A handle may still exist while the base class is being destroyed; without its delegate it
    // cannot call into an editor whose own part is gone.
    for (QYLControlPoint *point : std::as_const(m_controlPoints)) point->setDelegate(nullptr);
}

QList<QPointF> QYLPolyAnnotationEditor::verticesOf(const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    QList<QPointF> out;
    if (!annotation) return out;
    const QVariant vertices = QYLPDFValue::resolved(annotation->objectForKey(kVertices));
    if (!QYLPDFValue::isArray(vertices)) return out;
    const QVariantList list = vertices.toList();
    // An unusable entry becomes 0 instead of being skipped, as skipping it would pair all later x
    // and y values wrongly.
    const auto numberAt = [&list](qsizetype i) {
        const QVariant n = QYLPDFValue::resolved(list[i]);
        if (!QYLPDFValue::isNumber(n)) return 0.0;
        const double v = single(n.toDouble());
        // Checked after the rounding to float, so that a value which became infinite there also
        // counts as 0.
        return std::isfinite(v) ? v : 0.0;
    };
    out.reserve(list.size() / 2);
    // Stops before an incomplete pair: the numbers 10, 20, 30 give the single point (10, 20).
    for (qsizetype i = 0; i + 1 < list.size(); i += 2) out.append(QPointF(numberAt(i), numberAt(i + 1)));
    return out;
}

// ---- handles -----------------------------------------------------------------------------------

QYLControlPoint *QYLPolyAnnotationEditor::makeControlPoint()
{
    auto *point = new QYLControlPoint(this);
    point->setDelegate(this);
    // Set here as well as in updateControlPointInput, because a handle made during editing must
    // take the mouse from the start.
    point->setAttribute(Qt::WA_TransparentForMouseEvents, m_editorState != 1);
    m_controlPoints.append(point);
    return point;
}

void QYLPolyAnnotationEditor::removeAllControlPoints()
{
    // The handles go in steps: no more callbacks, out of sight at once, and deletion only when
    // control returns to the event loop, as one of them may still be handling an event.
    for (QYLControlPoint *point : std::as_const(m_controlPoints)) {
        point->setDelegate(nullptr);
        point->hide();
        point->deleteLater();
    }
    m_controlPoints.clear();
}

void QYLPolyAnnotationEditor::updateControlPointInput()
{
    for (QYLControlPoint *point : std::as_const(m_controlPoints))
        point->setAttribute(Qt::WA_TransparentForMouseEvents, m_editorState != 1);
}

void QYLPolyAnnotationEditor::createControlPoint()
{
    // Handles are built only when there are none, so repeated calls do not double them. They have
    // no position yet; updateControlPointLocation gives them one.
    if (m_controlPoints.isEmpty()) {
        const qsizetype count = verticesOf(annotation()).size();
        for (qsizetype i = 0; i < count; ++i) makeControlPoint();
    }
    if (m_editorState == 1) showControlPoint();
}

void QYLPolyAnnotationEditor::updateControlPointLocation()
{
    // In editing the stored "Vertices" decide where the handles stand; otherwise the numbers
    // placed so far do. Both loops stop at the shorter side, so a handle without a matching vertex
    // stays where it is.
    if (m_editorState == 1) {
        if (m_controlPoints.isEmpty()) createControlPoint();
        const QList<QPointF> vertices = verticesOf(annotation());
        for (qsizetype i = 0; i < m_controlPoints.size() && i < vertices.size(); ++i)
            m_controlPoints[i]->setPoint(convertFromPagePoint(vertices[i]));
        return;
    }
    // Handle i takes numbers 2i and 2i + 1, so the third handle (i = 2) reads entries 4 and 5.
    for (qsizetype i = 0; i < m_controlPoints.size() && 2 * i + 1 < m_pointsList.size(); ++i)
        m_controlPoints[i]->setPoint(convertFromPagePoint(QPointF(m_pointsList[2 * i], m_pointsList[2 * i + 1])));
}

void QYLPolyAnnotationEditor::showControlPoint()
{
    // Done before the lock check, so the mouse setting follows the editor state even for a locked
    // figure, whose handles are not shown.
    updateControlPointInput();
    if (m_isLocked) return;
    for (QYLControlPoint *point : std::as_const(m_controlPoints)) {
        point->show();
        point->raise();
    }
}

void QYLPolyAnnotationEditor::hideControlPoint()
{
    for (QYLControlPoint *point : std::as_const(m_controlPoints)) point->hide();
}

// ---- the annotation's data ---------------------------------------------------------------------

void QYLPolyAnnotationEditor::writeVertices(const QList<double> &numbers)
{
    if (!annotation()) return;
    QVariantList list;
    list.reserve(numbers.size());
    for (double n : numbers) list.append(QYLNumberValue(n));
    annotation()->setObject(list, kVertices);
}

// Call this after writeVertices, or the box would belong to the previous list. If no drawer can be
// made, an empty rectangle is stored.
void QYLPolyAnnotationEditor::updateRectFromDrawer()
{
    if (!annotation()) return;
    // The drawer reads "Vertices" when it is made: one of the annotation as it is now.
    const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(annotation());
    annotation()->setObject(QYLRectToNumberArray(drawer ? drawer->drawBoundingBox() : QRectF()), kRect);
}

void QYLPolyAnnotationEditor::addVertexHandleAt(const QPointF &pagePoint)
{
    QYLControlPoint *point = makeControlPoint();
    point->setPoint(convertFromPagePoint(pagePoint));
    if (!m_isLocked) {
        point->show();
        point->raise();
    }
}

void QYLPolyAnnotationEditor::updateAnnotationData()
{
    if (!annotation()) return;
    // In creation one call adds exactly one vertex, m_lastPoint. Calling it again without a new
    // tap would add the same vertex twice.
    if (m_editorState == 0) {
        // A new vertex makes the ones taken back obsolete: redoing them now would put them after a
        // point they never followed.
        m_redoList.clear();
        editorDidUpdateToolBarLayoutEnableRedoButton(false);
        m_pointsList << single(m_lastPoint.x()) << single(m_lastPoint.y());
        addVertexHandleAt(m_lastPoint);
        writeVertices(m_pointsList);
        updateRectFromDrawer();
        // The first vertex announces the annotation and then its update; later vertices send only
        // an update. The flag is kept when undo empties the list, so a vertex placed after that
        // does not announce the figure again.
        if (!m_isCreated) {
            editorDidCreateAnnotation(this);
            editorDidUpdateAnnotation(this, 1);
            m_isCreated = true;
        } else {
            editorDidUpdateAnnotation(this, 6);
        }
        return;
    }
    // A figure without handles (no usable "Vertices") keeps what it has.
    if (m_controlPoints.isEmpty()) return;
    QList<double> numbers;
    QList<QPointF> points;
    numbers.reserve(2 * m_controlPoints.size());
    for (const QYLControlPoint *point : std::as_const(m_controlPoints)) {
        // Handle centres are in the editor's coordinates, while the stored list is in page units.
        const QPointF p = convertToPagePoint(point->center());
        numbers << single(p.x()) << single(p.y());
        points << QPointF(single(p.x()), single(p.y()));
    }
    writeVertices(numbers);
    // The vertices placed since the editor opened follow the handles, so that a vertex undo
    // after a move keeps the others where they now are.
    if (m_pointsList.size() == numbers.size()) m_pointsList = numbers;
    QRectF bounds = QYLBoundingRectOfPointValues(points);
    if (const std::shared_ptr<QYLPDFPage> pg = page()) bounds = limitedToBox(bounds, pg->pageMediabox());
    updateAnnotationRect(bounds);
}

void QYLPolyAnnotationEditor::updateAnnotationRect(const QRectF &rect)
{
    if (!annotation()) return;
    // Gives the rectangle at least the size of a handle image, so that a level or upright line
    // does not end with no height or width. Dividing by the scale turns view size into page units:
    // a 20 by 20 image at scale 2 asks for 10 by 10 units. The origin stays and the far edges
    // move.
    const QSize image = QYLControlPoint::controlPointImage().size();
    QRectF r = rect.normalized();
    r.setWidth(std::max(r.width(), image.width() / scale()));
    r.setHeight(std::max(r.height(), image.height() / scale()));
    annotation()->setObject(QYLRectToNumberArray(r), kRect);
}

void QYLPolyAnnotationEditor::updateAnnotationCGRectWhenFinish(const QRectF &rect)
{
    // Stored as given, without the minimum size or the media box limit used during editing.
    if (annotation()) annotation()->setObject(QYLRectToNumberArray(rect.normalized()), kRect);
    editorDidUpdateAnnotation(this, 2);
}

// ---- taps and pans -----------------------------------------------------------------------------

void QYLPolyAnnotationEditor::onTap(const QPointF &location)
{
    if (m_editorState != 0) {
        QYLAnnotationEditor::onTap(location);
        return;
    }
    // Must be set before the update, which takes the new vertex from this field.
    m_lastPoint = convertToPagePoint(location);
    updateAnnotationData();
    editorDidUpdateToolBarLayoutEnableUndoButton(true);
}

void QYLPolyAnnotationEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (m_editorState == 0) {
        // A vertex where the pan starts; its movement is ignored; its end switches to editing.
        if (phase == PanPhase::Began) {
            onTap(location);
        } else if (phase == PanPhase::Ended || phase == PanPhase::Cancelled) {
            didFinishCreatingAnnotation();
            // The state field is set directly: the figure stays new until its commit adds it.
            m_editorState = 1;
            m_isCreated = true;
            // Comes after the state change, because showing the handles also refreshes their mouse
            // input, which is on only in state 1.
            showControlPoint();
        }
        return;
    }
    if (m_isLocked) return;
    // The centres at the start of the pan are kept, and each later step adds the translation to
    // them, not to the current positions. A handle starting at x = 100 goes to 105 and then 112
    // for translations of 5 and 12; adding to the current position would give 117.
    if (phase == PanPhase::Began) {
        m_points.clear();
        for (const QYLControlPoint *point : std::as_const(m_controlPoints)) m_points << point->center();
        beginResizeOrMoving();
        return;
    }
    for (qsizetype i = 0; i < m_controlPoints.size() && i < m_points.size(); ++i) m_controlPoints[i]->setPoint(m_points[i] + translation);
    resizeOrMovingAnnotation();
    // The last translation has been applied by now, and a cancelled pan is closed like a finished
    // one, so the figure stays where it was last moved.
    if (phase == PanPhase::Ended || phase == PanPhase::Cancelled) endResizeOrMoving();
}

void QYLPolyAnnotationEditor::controlPointBegan(QYLControlPoint *) { beginResizeOrMoving(); }

void QYLPolyAnnotationEditor::controlPointEnded(QYLControlPoint *) { endResizeOrMoving(); }

QPointF QYLPolyAnnotationEditor::adjustSnapDirectionHelperPoint(const QYLControlPoint *neighbour, const QPointF &targetPosition) const
{
    if (!neighbour) return targetPosition;
    const QPointF c = neighbour->center();
    QPointF out = targetPosition;
    // Each axis is tested alone. A target (105, 300) beside a neighbour at (100, 100) becomes
    // (100, 300): x is 5 away and snaps, y is 200 away and stays.
    if (std::fabs(float(targetPosition.x()) - float(c.x())) < kSnapDistance) out.setX(c.x());
    if (std::fabs(float(targetPosition.y()) - float(c.y())) < kSnapDistance) out.setY(c.y());
    return out;
}

void QYLPolyAnnotationEditor::controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition)
{
    if (m_editorState != 1 || m_isLocked) return;
    const qsizetype index = m_controlPoints.indexOf(point);
    if (index < 0) return;
    QPointF target = targetPosition;
    bool merged = false;
    // The first handle in list order within reach wins, even if a later one is nearer. Offsets of
    // 12 and 15 give 144 + 225 = 369, below 400, and snap; 15 and 15 give 450 and do not.
    for (const QYLControlPoint *other : std::as_const(m_controlPoints)) {
        if (other == point) continue;
        const QPointF c = other->center();
        const float dx = float(target.x()) - float(c.x());
        const float dy = float(target.y()) - float(c.y());
        if (dx * dx + dy * dy < kSnapDistance * kSnapDistance) {
            target = c;
            merged = true;
            break;
        }
    }
    if (!merged) {
        // The next neighbour is compared with the target already adjusted to the previous one.
        // With the target at x = 110, the previous handle at 100 and the next at 125, x first
        // becomes 100 and is then 25 away from the next, so it stays 100. The first and last
        // handles do not count as neighbours of each other.
        if (index > 0) target = adjustSnapDirectionHelperPoint(m_controlPoints[index - 1], target);
        if (index + 1 < m_controlPoints.size()) target = adjustSnapDirectionHelperPoint(m_controlPoints[index + 1], target);
    }
    point->setPoint(target);
    resizeOrMovingAnnotation();
}

// ---- vertex undo and redo ----------------------------------------------------------------------

void QYLPolyAnnotationEditor::doUndo(QObject *)
{
    if (m_pointsList.size() >= 2) {
        // The y value lies last, so it comes off first; the pair is put back as x, y so that redo
        // can take it the same way. From 1, 2, 3, 4 one undo leaves 1, 2 and moves 3, 4 to the
        // redo list.
        const double y = m_pointsList.takeLast();
        const double x = m_pointsList.takeLast();
        m_redoList << x << y;
        editorDidUpdateToolBarLayoutEnableRedoButton(true);
        if (!m_controlPoints.isEmpty()) {
            QYLControlPoint *last = m_controlPoints.takeLast();
            last->setDelegate(nullptr);
            last->hide();
            last->deleteLater();
        }
        writeVertices(m_pointsList);
        updateRectFromDrawer();
        editorDidUpdateAnnotation(this, 4);
    }
    // Also reached when there was nothing to take back, so the button ends up disabled either way.
    if (m_pointsList.isEmpty()) editorDidUpdateToolBarLayoutEnableUndoButton(false);
}

void QYLPolyAnnotationEditor::doRedo(QObject *)
{
    if (m_redoList.size() >= 2) {
        const double y = m_redoList.takeLast();
        const double x = m_redoList.takeLast();
        m_pointsList << x << y;
        editorDidUpdateToolBarLayoutEnableUndoButton(true);
        // The handle is appended just as the numbers were, which keeps handle and vertex at the
        // same index.
        addVertexHandleAt(QPointF(x, y));
        writeVertices(m_pointsList);
        updateRectFromDrawer();
        editorDidUpdateAnnotation(this, 5);
    }
    if (m_redoList.isEmpty()) editorDidUpdateToolBarLayoutEnableRedoButton(false);
}

// ---- commit ------------------------------------------------------------------------------------

void QYLPolyAnnotationEditor::editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss)
{
    // A new figure whose every vertex was taken back shows nothing on the page: it is not
    // added and uses no undo step, as a cancelled one.
    if (editor == this && shouldAddAnnotationWhenDone() && verticesOf(annotation()).isEmpty()) {
        if (dismiss) doCancel(nullptr);
        else m_shouldAddAnnotationWhenDone = false;
        return;
    }
    QYLAnnotationEditor::editorDidFinishEditing(editor, dismiss);
}

void QYLPolyAnnotationEditor::changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next)
{
    // Going on with the next figure commits this one, unless no vertex is left of it.
    if (verticesOf(annotation()).isEmpty()) takeNextAnnotWithoutCommit(next);
    else QYLAnnotationEditor::changeAnnot(next);
    // The next figure starts with no vertex of its own.
    removeAllControlPoints();
    // The number lists have to go together with the handles: the next tap stores the whole of
    // m_pointsList, so leftovers would put this figure's vertices into the next annotation.
    m_points.clear();
    m_pointsList.clear();
    m_redoList.clear();
    editorDidUpdateToolBarLayoutEnableUndoButton(false);
    editorDidUpdateToolBarLayoutEnableRedoButton(false);
}
