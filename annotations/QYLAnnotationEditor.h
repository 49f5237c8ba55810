#pragma once
// The base of the annotation editors: the view over a page (or the canvas) through which one
// annotation is created or edited. So far only the operations the viewer sends an editor,
// each doing nothing; the editors themselves fill them in.
#include <QWidget>

class QYLAnnotationEditor : public QWidget {
    Q_OBJECT
public:
    // Editor state: 0 creating, 1 editing.
    explicit QYLAnnotationEditor(QWidget *parent = nullptr);
    ~QYLAnnotationEditor() override;

    int editorState() const { return m_editorState; }
    virtual void setEditorState(int state) { m_editorState = state; }

    // Commits the annotation and closes the editor.
    virtual void doDone(QObject *sender);
    // Drops the changes and closes the editor.
    virtual void doCancel(QObject *sender);
    // Closes the editor without committing.
    virtual void dismissEditor();
    // Places the editor again after the canvas moved or zoomed.
    virtual void updateFrame();
    // Shows the editor's edit menu.
    virtual void showMenu();
    virtual void hideMenu();

private:
    int m_editorState = 0;
};
