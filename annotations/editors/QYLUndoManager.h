#pragma once
// The viewer's annotation undo manager: an undo and a redo stack of records (page, target
// annotation, snapshot, action) replayed through the page's own annotation operations.
// Actions: 0 delete, 1 add, 2 edit, 3 merge. At most "QYLMaxUndoSteps" records are left on
// the undo stack by a registration (the oldest goes); records redo moves back are not
// trimmed. Main thread only.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>

class QYLPDFAnnotation;
class QYLPDFDocumentController;
class QYLPDFPage;

struct QYLPDFTrack {
    std::shared_ptr<QYLPDFPage> page;
    // The annotation the change is about; for a merge, the one it resulted in.
    std::shared_ptr<QYLPDFAnnotation> target;
    // Delete and add: the archive of the registered annotation. Edit: the archive of the
    // state not shown (before the edit; after each undo or redo, the state replaced).
    QByteArray snapshot;
    // Merge: the annotations merged away, in list order.
    QList<std::shared_ptr<QYLPDFAnnotation>> mergedAway;
    int action = 0;
    // A deleted sound's recording, copied into the document's resource folder so that an
    // undo can bring the sound back when its stream is gone; removed with the record.
    QString soundCopyPath;
    QVariant soundStreamDictionary;
};

class QYLUndoManager {
public:
    // The limit is read once from "QYLMaxUndoSteps": absent, 0, negative or not a number
    // gives 10, which is written back at once.
    QYLUndoManager();
    ~QYLUndoManager();
    QYLUndoManager(const QYLUndoManager &) = delete;
    QYLUndoManager &operator=(const QYLUndoManager &) = delete;

    // The viewer whose buttons follow the stacks (held weakly).
    void setDocumentController(QYLPDFDocumentController *controller);
    QYLPDFDocumentController *documentController() const;

    // Records an add (1) or delete (0), or any action, of the annotation; keeps the redo
    // stack. With throughEditor an editor re-registers its own step: the newest record is
    // dropped first, but only when it targets this same annotation.
    void registerUndoWithObject(const std::shared_ptr<QYLPDFAnnotation> &annotation, const std::shared_ptr<QYLPDFPage> &page,
                                int action, bool throughEditor);
    // Records an edit (2) with the annotation's old state; empties the redo stack.
    void registerUndoWithObject(const std::shared_ptr<QYLPDFAnnotation> &oldState, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                const std::shared_ptr<QYLPDFPage> &page, int action, bool throughEditor);
    // Records a merge (3): the annotations merged away and the one that took their place;
    // empties the redo stack.
    void registerUndoWithObject(const QList<std::shared_ptr<QYLPDFAnnotation>> &mergedAway,
                                const std::shared_ptr<QYLPDFAnnotation> &annotation, const std::shared_ptr<QYLPDFPage> &page,
                                int action, bool throughEditor);

    void undo();
    void redo();
    // Undo and redo for the text markup editor (`markupText`): after each the viewer redraws
    // the annotation's page, and a plain step also commits its open editor. A step whose
    // page write is refused with an error stays where it is and nothing is redrawn.
    void undoMarkupText(bool markupText);
    void redoMarkupText(bool markupText);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }

    // Drops the newest undo record, if any; tells nobody.
    void removeLastUndo();
    // Drops the newest undo record when its target holds no unsaved change.
    void checkPreviousUndo();
    // Empties both stacks, then the viewer refreshes its buttons.
    void removeAllActions();
    // Empties the redo stack; tells nobody.
    void removeAllRedoStack();
    // Drops every record of the annotation from both stacks, the others keep their order.
    void removeRecordsWithTarget(const std::shared_ptr<QYLPDFAnnotation> &annotation);

    const QList<QYLPDFTrack> &undoRecords() const { return m_undo; }
    const QList<QYLPDFTrack> &redoRecords() const { return m_redo; }
    qint64 maxUndoSteps() const { return m_maxUndoSteps; }
    qint64 maxSteps() const { return m_maxUndoSteps; }

private:
    void push(QYLPDFTrack track);
    // Reverts (undo) or repeats a record. NO when a page write was refused with an error;
    // what the record had done by then is put back.
    bool apply(QYLPDFTrack &track, bool undo);
    void keepSoundCopy(QYLPDFTrack &track) const;
    void restoreSoundIfGone(QYLPDFTrack &track) const;
    static void discard(QYLPDFTrack &track);
    void updateButtons();
    void didRedraw(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &annotation, bool markupText);

    QList<QYLPDFTrack> m_undo;
    QList<QYLPDFTrack> m_redo;
    qint64 m_maxUndoSteps = 10;
    QPointer<QObject> m_controller;
};
