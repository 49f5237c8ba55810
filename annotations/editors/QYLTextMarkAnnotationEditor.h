#pragma once
// The editor of the text markups (Highlight, Underline, StrikeOut, Squiggly). While it
// creates, a drag across text or a tap on a word selects whole words through the editor's
// own text selection; the selected line rectangles become the annotation's QuadPoints, their
// union its Rect and the selected text its Contents, and each finished markup is committed
// at once, so the next drag or tap makes a new one of the same kind and style. Within one
// gesture the rectangles are replaced, not piled up, as the finger moves. An existing markup
// only offers its menu (Delete) and finishes on a tap.
//
// Undo and redo take back and repeat committed markups through the viewer's undo manager.
// Undo is offered only once this editor has committed a markup: a gesture that selects
// nothing leaves it off, so it never reaches an unrelated step of the viewer.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "model/QYLTextSelection.h"

#include <QVariantList>

class QYLTextMarkAnnotationEditor : public QYLAnnotationEditor {
    Q_OBJECT
public:
    QYLTextMarkAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                                bool isNew, QWidget *parent = nullptr);
    ~QYLTextMarkAnnotationEditor() override;

    // The selection over the document, made on first use; none for a page outside the file.
    QYLTextSelectionPtr textSelection();
    int numberOfCreatedMarkupText() const { return m_numberOfCreatedMarkupText; }
    bool isCreadted() const { return m_isCreadted; }
    const QVariantList &oldQuadPoint() const { return m_oldQuadPoint; }
    std::shared_ptr<QYLPDFAnnotation> annotationShouldDeleteWhenCancel() const { return m_annotationShouldDeleteWhenCancel; }
    void setAnnotationShouldDeleteWhenCancel(const std::shared_ptr<QYLPDFAnnotation> &a) { m_annotationShouldDeleteWhenCancel = a; }

    bool gestureShouldBegin(const QPointF &location) override;
    void onTap(const QPointF &location) override;
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void updateAnnotationData() override;
    void showMenu() override;
    void doCancel(QObject *sender) override;
    void doUndo(QObject *sender);
    void doRedo(QObject *sender);

    void registerQuadPointsForUndo(const QVariantList &quadPoints);
    void resetRedoList();
    // The tool bar's Undo and Redo buttons as this editor set them.
    void editorDidUpdateToolBarLayoutEnableUndoButton(bool enable) override
    {
        m_undoEnabled = enable;
        QYLAnnotationEditor::editorDidUpdateToolBarLayoutEnableUndoButton(enable);
    }
    void editorDidUpdateToolBarLayoutEnableRedoButton(bool enable) override
    {
        m_redoEnabled = enable;
        QYLAnnotationEditor::editorDidUpdateToolBarLayoutEnableRedoButton(enable);
    }
    bool undoButtonEnabled() const { return m_undoEnabled; }
    bool redoButtonEnabled() const { return m_redoEnabled; }

protected:
    void changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next) override;
    // Double taps on the editor are swallowed.
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool selectionHasRects();
    QVariantList currentQuadPoints() const;
    // Commits the current markup when it holds a selection and starts a fresh one.
    void commitMarkup();
    // The viewer's undo and redo of markups: whether more remains to undo (redo).
    bool undoMarkupText();
    bool redoMarkupText();

    QPointF m_startPoint;
    QPointF m_endPoint;
    QYLTextSelectionPtr m_textSelection;
    bool m_isCreadted = false;
    QVariantList m_oldQuadPoint;
    qint32 m_numberOfCreatedMarkupText = 0;
    std::shared_ptr<QYLPDFAnnotation> m_annotationShouldDeleteWhenCancel;
    bool m_undoEnabled = false;
    bool m_redoEnabled = false;
};
