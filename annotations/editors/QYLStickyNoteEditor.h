#pragma once
// The editor of a sticky note (a Text annotation). While new, a tap (or the start of a drag)
// places the note's icon, the "comment" image's size in view points, centred there: its
// Rect is that square converted to page space, so the note's size in page units follows the
// zoom it was placed at. Placed, a drag moves it; a tap outside it (while continuous
// annotating is on) commits it and places the next note there, any other tap finishes
// editing. A note has no resize handles.
//
// Its text is edited in the plain-text screen (QYLTextEditorController): at once after a
// tap places a note, when the placing drag ends, and from the bar's or the menu's Edit. It
// opens in a popover from the note on a tablet and modally on a phone; Done writes
// "Contents", Cancel is the editor's cancel.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "tools/QYLTextEditorController.h"

class QYLStickyNoteEditor : public QYLAnnotationEditor, public QYLTextEditorControllerDelegate {
    Q_OBJECT
public:
    using QYLAnnotationEditor::QYLAnnotationEditor;
    ~QYLStickyNoteEditor() override;

    // Opens the text screen for the note (the keyboard goes to it at once for a new note).
    void doEditText(QObject *sender) override;
    // Closes the text screen.
    void textViewEditingFinish() override;
    // Writes "Contents" (the HTML is not used) and redraws the note.
    void updateTextContentForAnnotation(const QString &text, const QString &html);
    // The note's "Contents"; empty without one.
    QString getCurrentText() const;
    // The text screen while it is open.
    QYLTextEditorController *textEditorController() const { return m_textEditor; }

    // A text screen still open in a popover gives its text to the note before the commit.
    void editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss = true) override;
    void dismissEditor() override;

    void onTap(const QPointF &location) override;
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    // Recomputes "Rect" from the note's centre.
    void updateAnnotationData() override;
    void showControlPoint() override {}

    // The note's centre in this view; (0, 0) while unset.
    QPointF startPoint() const { return m_startPoint; }
    // The icon's size in view points.
    static QSizeF noteSize();

private:
    void placeAt(const QPointF &location);
    void detachTextEditor();
    QPointer<QYLTextEditorController> m_textEditor;
    QPointF m_startPoint;
    QPointF m_originStartPoint;
};
