/*
 * Turns drags and taps over page text into markup annotations. dragging() and onTap() store the
 * gesture's two points in editor coordinates; updateAnnotationData() converts them to page points,
 * selects the words between them and writes the result into the annotation. The first selection
 * with rectangles on this page announces the creation and sets m_isCreadted, which commitMarkup()
 * needs before it commits and counts. changeAnnot() then resets the per-markup state, while the
 * count of commits lives on, because doUndo() uses it as its limit.
 */
#include "annotations/editors/QYLTextMarkAnnotationEditor.h"

#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/BBMenuItem.h"

#include <QMouseEvent>

namespace {
const QString kQuadPoints = QStringLiteral("QuadPoints");
}

QYLTextMarkAnnotationEditor::QYLTextMarkAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                         QYLPDFPageView *pageView, bool isNew, QWidget *parent)
    : QYLAnnotationEditor(frame, annotation, pageView, isNew, parent)
{
    // Quads the annotation already has become the base that updateAnnotationData() appends to, so
    // a new selection extends them.
    m_oldQuadPoint = currentQuadPoints();
}

QYLTextMarkAnnotationEditor::~QYLTextMarkAnnotationEditor() = default;

QVariantList QYLTextMarkAnnotationEditor::currentQuadPoints() const
{
    if (!annotation()) return {};
    // A missing entry or one that is no list gives an empty list, so callers need no check of
    // their own.
    return QYLPDFValue::resolved(annotation()->objectForKey(kQuadPoints)).toList();
}

QYLTextSelectionPtr QYLTextMarkAnnotationEditor::textSelection()
{
    // A failed attempt is not remembered: while the page has no document, each call tries again.
    if (!m_textSelection) {
        const std::shared_ptr<QYLPDFPage> pg = page();
        if (pg && pg->isPageInPDFFile())
            if (const std::shared_ptr<QYLPDFDocument> doc = pg->document()) m_textSelection = doc->newTextSelection();
    }
    return m_textSelection;
}

bool QYLTextMarkAnnotationEditor::selectionHasRects()
{
    const std::shared_ptr<QYLPDFPage> pg = page();
    // Reads the member directly, so asking never creates a selection.
    if (!m_textSelection || !pg) return false;
    const TextSel &result = m_textSelection->selectionResult();
    for (qsizetype i = 0; i < result.rects.size() && i < result.pages.size(); ++i)
        if (result.pages.at(i) == pg->pageNoInFile()) return true;
    return false;
}

// Rebuilds the quads from m_oldQuadPoint on each call. With one old rectangle, a move across two
// lines writes 1 + 2 = 3, and the next across three lines writes 1 + 3 = 4, not 6.
void QYLTextMarkAnnotationEditor::updateAnnotationData()
{
    const std::shared_ptr<QYLPDFPage> pg = page();
    const QYLTextSelectionPtr selection = textSelection();
    if (!pg || !selection || !annotation()) return;
    const QPointF a = convertToPagePoint(m_startPoint);
    const QPointF b = convertToPagePoint(m_endPoint);
    const int pageNo = int(pg->pageNoInFile());
    selection->selectWordOnPage(pageNo, a);
    // Equal points, as from a tap, keep the single word.
    if (b != a) selection->selectUpToWordOnPage(pageNo, b);
    const TextSel &result = selection->selectionResult();
    QList<QRectF> rects;
    // rects and pages run in parallel; the shorter one bounds the loop, and rectangles on other
    // pages are left out.
    for (qsizetype i = 0; i < result.rects.size() && i < result.pages.size(); ++i)
        if (result.pages.at(i) == pageNo) rects << result.rects.at(i);
    // Nothing selected leaves the annotation as the last successful call wrote it.
    if (rects.isEmpty()) return;
    QVariantList quads = m_oldQuadPoint;
    quads << QYLRectsToQuadPoints(rects);
    const QList<QRectF> all = QYLQuadPointsToRects(quads);
    annotation()->setObject(QYLNumberArrayFromRect(QYLUnionOfRects(all.constData(), all.size())), QStringLiteral("Rect"));
    annotation()->setObject(quads, kQuadPoints);
    annotation()->setObject(selection->extractText(QString()), QStringLiteral("Contents"));
}

void QYLTextMarkAnnotationEditor::changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next)
{
    // The base goes first, since currentQuadPoints() below has to read the next annotation, not
    // the one just finished.
    QYLAnnotationEditor::changeAnnot(next);
    m_isCreadted = false;
    m_startPoint = m_endPoint = QPointF();
    m_oldQuadPoint = currentQuadPoints();
}

bool QYLTextMarkAnnotationEditor::gestureShouldBegin(const QPointF &location)
{
    // The base takes the page view under the touch; its answer does not decide here: taps
    // always reach the editor, and its drag only ever acts while creating (dragging()).
    QYLAnnotationEditor::gestureShouldBegin(location);
    return true;
}

void QYLTextMarkAnnotationEditor::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }

void QYLTextMarkAnnotationEditor::registerQuadPointsForUndo(const QVariantList &)
{
    // Undo takes back committed markups only: none yet, nothing to offer.
    if (m_numberOfCreatedMarkupText > 0) editorDidUpdateToolBarLayoutEnableUndoButton(true);
}

void QYLTextMarkAnnotationEditor::resetRedoList() { editorDidUpdateToolBarLayoutEnableRedoButton(false); }

void QYLTextMarkAnnotationEditor::commitMarkup()
{
    // A gesture that found no text never set the flag, so it adds nothing to the undo count.
    if (!m_isCreadted || !shouldCreateNewAnnot()) return;
    createNewAnnot();
    ++m_numberOfCreatedMarkupText;
    editorDidUpdateToolBarLayoutEnableUndoButton(true);
}

void QYLTextMarkAnnotationEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    (void)translation;
    const std::shared_ptr<QYLPDFPage> pg = page();
    if (m_isLocked || m_editorState != 0 || !pg || !pg->isPageInPDFFile()) return;
    if (phase == PanPhase::Began) {
        registerQuadPointsForUndo(currentQuadPoints());
        resetRedoList();
        // A markup already under way keeps its quads as the new base; nothing is selected until
        // the first move supplies an end point.
        if (m_isCreadted) {
            m_oldQuadPoint = currentQuadPoints();
            m_startPoint = location;
        } else {
            m_startPoint = m_endPoint = location;
            updateAnnotationData();
            if (selectionHasRects()) {
                editorDidCreateAnnotation(this);
                m_isCreadted = true;
            }
        }
        return;
    }
    m_endPoint = location;
    if (phase == PanPhase::Ended) {
        // The end point is stored but not selected again, so the quads committed are those of the
        // last move.
        m_oldQuadPoint = currentQuadPoints();
        commitMarkup();
        return;
    }
    updateAnnotationData();
    // Reached when the press hit no word, for example in a margin, and the drag has only now met
    // text.
    if (selectionHasRects() && !m_isCreadted) {
        editorDidCreateAnnotation(this);
        m_isCreadted = true;
    }
    if (m_isCreadted) editorDidUpdateAnnotation(this, 2);
}

void QYLTextMarkAnnotationEditor::onTap(const QPointF &location)
{
    if (m_editorState == 1) {
        QYLAnnotationEditor::onTap(location);
        return;
    }
    registerQuadPointsForUndo(currentQuadPoints());
    resetRedoList();
    m_startPoint = m_endPoint = location;
    if (m_isCreadted) {
        m_oldQuadPoint = currentQuadPoints();
        updateAnnotationData();
    } else {
        updateAnnotationData();
        if (selectionHasRects()) {
            editorDidCreateAnnotation(this);
            m_isCreadted = true;
            commitMarkup();
        }
    }
    // Tested again after the commit: once changeAnnot() has cleared the flag, no update is sent
    // for the fresh annotation.
    if (m_isCreadted) editorDidUpdateAnnotation(this, 2);
}

void QYLTextMarkAnnotationEditor::showMenu()
{
    // This is the inherited m_isCreated, not this class's m_isCreadted.
    if (!m_isCreated) return;
    QList<QAction *> items;
    items << new BBMenuItem(QYLLocalized("Delete"), [this] { deleteAnnotation(); }, this);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    menu.setMenuItems(items);
    menu.setTargetRect(menuRect().toAlignedRect(), this);
    if (isVisible()) menu.setMenuVisible(true);
    m_menuShown = true;
}

bool QYLTextMarkAnnotationEditor::undoMarkupText()
{
    // The viewer's markup-text step keeps this editor open.
    QYLPDFDocumentController *controller = documentController();
    return controller && controller->undoMarkupText();
}

bool QYLTextMarkAnnotationEditor::redoMarkupText()
{
    QYLPDFDocumentController *controller = documentController();
    return controller && controller->redoMarkupText();
}

void QYLTextMarkAnnotationEditor::doUndo(QObject *)
{
    // Only markups committed here are taken back; the viewer's older steps are not this
    // editor's to undo.
    if (m_numberOfCreatedMarkupText <= 0) return;
    --m_numberOfCreatedMarkupText;
    undoMarkupText();
    editorDidUpdateToolBarLayoutEnableRedoButton(true);
    // After two commits the first undo leaves 1 and the button on; the second reaches 0 and turns
    // it off, even if the viewer holds older steps.
    if (m_numberOfCreatedMarkupText <= 0) editorDidUpdateToolBarLayoutEnableUndoButton(false);
}

void QYLTextMarkAnnotationEditor::doRedo(QObject *)
{
    ++m_numberOfCreatedMarkupText;
    editorDidUpdateToolBarLayoutEnableUndoButton(true);
    // Without a controller the answer is also false, so Redo goes off then too.
    if (!redoMarkupText()) editorDidUpdateToolBarLayoutEnableRedoButton(false);
}

void QYLTextMarkAnnotationEditor::doCancel(QObject *sender)
{
    // Takes back one commit at most: a count of 3 becomes 2 before the base cancels.
    if (m_numberOfCreatedMarkupText > 0) doUndo(sender);
    QYLAnnotationEditor::doCancel(sender);
}
