#pragma once
// The viewer's annotation undo manager: an undo and a redo stack of records (page, target
// annotation, snapshot, action), at most "QYLMaxUndoSteps" records (the oldest dropped).
// Actions: 0 delete, 1 add, 2 edit, 3 merge. Main thread only.
#include <QByteArray>
#include <QPointer>
#include <QList>
#include <memory>

class QYLPDFAnnotation;
class QYLPDFDocumentController;
class QYLPDFPage;

struct QYLPDFTrack {
    std::weak_ptr<QYLPDFPage> page;
    std::shared_ptr<QYLPDFAnnotation> target;
    QByteArray snapshot;
    int action = 0;
    qint64 index = -1;
};

class QYLUndoManager {
public:
    QYLUndoManager();
    // The viewer whose buttons follow the stacks (held weakly).
    void setDocumentController(QYLPDFDocumentController *controller);

    // Records an add (1) or delete (0) of the annotation. With throughEditor an editor
    // re-registers its own step: the newest record is dropped first, but only when it
    // targets this same annotation, so an unrelated record is never lost.
    void registerUndoWithObject(const std::shared_ptr<QYLPDFAnnotation> &annotation, const std::shared_ptr<QYLPDFPage> &page,
                                int action, bool throughEditor);
    // Records an edit with the annotation's old state; clears the redo stack.
    void registerUndoWithObject(const std::shared_ptr<QYLPDFAnnotation> &oldState, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                const std::shared_ptr<QYLPDFPage> &page, int action, bool throughEditor);
    void undo();
    void redo();
    // Undo and redo for the text markup editor (`markupText`): after each the viewer redraws
    // the annotation's page, and a plain step also commits its open editor.
    void undoMarkupText(bool markupText);
    void redoMarkupText(bool markupText);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    void removeAllActions();
    const QList<QYLPDFTrack> &undoRecords() const { return m_undo; }
    int maxSteps() const { return m_maxSteps; }

private:
    void push(QYLPDFTrack track);
    // Reverts (undo) or repeats a record; the record changes into its opposite.
    void apply(QYLPDFTrack &track, bool undo);
    void updateButtons();
    void didRedraw(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &annotation, bool markupText);

    QList<QYLPDFTrack> m_undo;
    QList<QYLPDFTrack> m_redo;
    int m_maxSteps = 20;
    QPointer<QObject> m_controller;
};
