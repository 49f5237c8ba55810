/*
 * Places sticky notes, moves them and runs the screen that edits their text. A tap goes through
 * placeAt, which derives "Rect" from the centre in m_startPoint, and then doEditText opens the
 * text screen; a placing drag opens it on release. m_editorState is 0 until the first note is
 * placed, and doEditText reads it to decide about the keyboard, so it is raised to 1 after that
 * call. m_textEditor tracks the open screen, and detachTextEditor cuts the links in both
 * directions before the screen or the editor goes away.
 */
#include "annotations/editors/QYLStickyNoteEditor.h"

#include "annotations/drawers/QYLIconDrawers.h"
#include "frame/QYLFormSheet.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/QYLPopoverController.h"

namespace {
// Room above the text on a phone (the status bar's).
constexpr double kTextTopPadding = 20;
// Used for the popover; on a phone the screen is presented without it.
const QSize kTextPopoverSize(500, 250);
}

// The text screen can outlive this editor, so its editor and delegate pointers are cleared before
// they dangle.
QYLStickyNoteEditor::~QYLStickyNoteEditor() { detachTextEditor(); }

QSizeF QYLStickyNoteEditor::noteSize()
{
    // The device-independent size divides out the pixel ratio: a 48 x 48 pixel image at ratio 2
    // counts as 24 x 24. An image without a size falls back on 24 x 24, so the note never gets an
    // empty rectangle.
    const QSizeF size = QYLStickyNoteDrawer::commentImage().deviceIndependentSize();
    return size.isEmpty() ? QSizeF(24, 24) : size;
}

void QYLStickyNoteEditor::updateAnnotationData()
{
    if (!annotation()) return;
    const QSizeF size = noteSize();
    const QPointF half(size.width() / 2, size.height() / 2);
    // Converts two opposite corners, for example (88, 88) and (112, 112) for a 24 unit icon
    // centred on (100, 100). normalized() keeps width and height positive if the conversion flips
    // an axis.
    const QRectF rect = QRectF(convertToPagePoint(m_startPoint - half), convertToPagePoint(m_startPoint + half)).normalized();
    annotation()->setObject(QYLRectToNumberArray(QRectF(float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height()))),
                            QStringLiteral("Rect"));
}

void QYLStickyNoteEditor::placeAt(const QPointF &location)
{
    // The centre comes first because updateAnnotationData reads it, and "Rect" is written before
    // the notifications go out.
    m_startPoint = location;
    updateAnnotationData();
    editorDidCreateAnnotation(this);
    editorDidUpdateAnnotation(this, 1);
}

void QYLStickyNoteEditor::onTap(const QPointF &location)
{
    if (m_editorState == 0) {
        placeAt(location);
        // Must run while the state is still 0, since doEditText asks for the keyboard by that
        // value.
        doEditText(nullptr);
        // Set directly: the note stays new until its commit adds it.
        m_editorState = 1;
        return;
    }
    if (m_allowContinueDraw && annotation() && !annotRectOnView().contains(location)) {
        // Needs to come before placeAt, which writes to the current annotation; otherwise the note
        // already placed would be moved to the new point.
        createNewAnnot();
        placeAt(location);
        doEditText(nullptr);
        m_editorState = 1;
        return;
    }
    QYLAnnotationEditor::onTap(location);
}

void QYLStickyNoteEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (m_isLocked) return;
    if (phase == PanPhase::Began) {
        if (m_editorState == 0) {
            placeAt(location);
            return;
        }
        // An editor opened on an existing note has no centre yet, so it is taken from the middle
        // of menuRect().
        if (m_startPoint.isNull()) m_startPoint = menuRect().center();
        m_originStartPoint = m_startPoint;
        beginResizeOrMoving();
        return;
    }
    if (phase == PanPhase::Changed) {
        // The first drag only places the note; it does not follow the pointer.
        if (m_editorState != 1) return;
        // The translation counts from the start of the drag, so it is added to the saved origin
        // and not to the last position: origin (100, 100) with (10, 5) gives (110, 105).
        m_startPoint = m_originStartPoint + translation;
        resizeOrMovingAnnotation(true);
        return;
    }
    if (phase == PanPhase::Cancelled) return;
    // Reached when the drag ends normally. State 0 here means the drag has just placed the note,
    // so its text screen opens, and the state is raised afterwards for the keyboard's sake.
    if (m_editorState == 1) endResizeOrMoving();
    else doEditText(nullptr);
    m_editorState = 1;
}

QString QYLStickyNoteEditor::getCurrentText() const
{
    if (!annotation()) return QString();
    const QVariant contents = QYLPDFValue::resolved(annotation()->objectForKey(QStringLiteral("Contents")));
    // A text string is returned as it is and a binary string is decoded as UTF-8; any other type
    // of value reads as empty.
    if (QYLPDFValue::isString(contents)) return contents.toString();
    return QYLPDFValue::isBinaryString(contents) ? QString::fromUtf8(contents.toByteArray()) : QString();
}

void QYLStickyNoteEditor::updateTextContentForAnnotation(const QString &text, const QString &)
{
    if (!annotation()) return;
    annotation()->setObject(text, QStringLiteral("Contents"));
    editorDidUpdateAnnotation(this, 0);
}

void QYLStickyNoteEditor::doEditText(QObject *)
{
    if (!annotation()) return;
    // One text screen at a time: an earlier one goes without touching the note.
    if (m_textEditor) {
        // On a phone the old screen has to be dismissed. On other devices detaching is enough
        // here, as its popover is closed further down.
        if (DeviceProfile::current().isPhone()) textViewEditingFinish();
        detachTextEditor();
    }
    auto *screen = new QYLTextEditorController(kTextTopPadding);
    screen->setEditor(this);
    screen->setDelegate(this);
    screen->setShowKeyboardWhenVisible(m_editorState == 0);
    m_textEditor = screen;
    if (DeviceProfile::current().isPhone()) {
        screen->loadViewIfNeeded();
        if (QYLPDFDocumentController *viewer = documentController()) viewer->presentModalViewController(screen, true);
        else QYLFormSheet::present(this, screen, true);
        return;
    }
    // The comment screen's popover (or any other the editor still holds) goes first.
    if (QYLPopoverController *old = defaultPopoverController()) {
        // Cleared before the dismissal, so code that runs during it no longer finds the old
        // popover as the current one.
        setDefaultPopoverController(nullptr);
        old->dismissPopoverAnimated(false);
    }
    screen->loadViewIfNeeded();
    auto *popover = new QYLPopoverController(screen);
    popover->setPopoverContentSize(kTextPopoverSize);
    setDefaultPopoverController(popover);
    // "Rect" is in page space, and the popover needs an anchor in this view's coordinates.
    const QRect from = convertFromPageRect(QYLRectFromNumberArray(annotation()->objectForKey(QStringLiteral("Rect")))).toRect();
    popover->presentPopoverFromRect(from, this, QYLPopoverController::ArrowAny, true);
}

void QYLStickyNoteEditor::textViewEditingFinish()
{
    if (!DeviceProfile::current().isPhone()) {
        if (QYLPopoverController *popover = defaultPopoverController()) {
            setDefaultPopoverController(nullptr);
            popover->dismissPopoverAnimated(true);
        }
        detachTextEditor();
        return;
    }
    // detachTextEditor clears m_textEditor, so a guarded copy is taken first to dismiss the screen
    // with. If neither the tab container nor a form sheet shows it, it is deleted later.
    QPointer<QYLTextEditorController> screen = m_textEditor;
    detachTextEditor();
    if (!screen) return;
    QYLPDFDocumentController *viewer = documentController();
    QYLDocumentTabBarController *tabs = viewer ? viewer->tabBarController() : nullptr;
    // Only the text screen is dismissed: with nothing presented the tab container would leave the document.
    if (tabs && tabs->presentedViewController() == screen.data()) viewer->dismissModalViewControllerAnimated(true);
    else if (!QYLFormSheet::dismiss(screen, true)) screen->deleteLater();
}

void QYLStickyNoteEditor::editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss)
{
    // Editing ends while the text screen is still open (another tool, the library, a save):
    // what was typed reaches the note before it is committed.
    if (editor == this && m_textEditor && m_textEditor->isViewLoaded() && m_textEditor->tapOutsidePopover()) m_textEditor->done();
    QYLAnnotationEditor::editorDidFinishEditing(editor, dismiss);
}

void QYLStickyNoteEditor::dismissEditor()
{
    // On a phone this also dismisses the screen; the detach below then finds nothing to do.
    // Elsewhere the detach alone cuts the links before the base class closes the editor.
    if (m_textEditor && DeviceProfile::current().isPhone()) textViewEditingFinish();
    detachTextEditor();
    QYLAnnotationEditor::dismissEditor();
}

void QYLStickyNoteEditor::detachTextEditor()
{
    if (!m_textEditor) return;
    // Neither hides nor deletes the screen; it only stops it from calling back. Callers that want
    // it gone dismiss it themselves.
    m_textEditor->setEditor(nullptr);
    m_textEditor->setDelegate(nullptr);
    m_textEditor = nullptr;
}
