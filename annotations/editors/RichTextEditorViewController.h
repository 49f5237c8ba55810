#pragma once
// The rich-text editor screen of a free text: a modal window with Cancel and Done over a
// rich-text editor. Its document loads no resources (QYLTextDocument), so an <img>, a style
// sheet or any other reference in the rich text reads no file and reaches no network.
//
// When shown it loads the editor's getCurrentHTMLText. Done closes it and hands the editor
// the trimmed plain text and the trimmed inner HTML of its content (what stands inside the
// body, without the body tags); Cancel closes it and tells the editor finishEditing.
#include <QPointer>
#include <QString>
#include <QWidget>

class QTextEdit;
class QToolButton;
class QYLTextDocument;

// What the text screens need of an editor.
class QYLTextContentEditing {
public:
    virtual ~QYLTextContentEditing() = default;
    virtual QString getCurrentText() const = 0;
    virtual QString getCurrentHTMLText() const = 0;
    virtual void updateTextContentForAnnotation(const QString &text, const QString &html) = 0;
    virtual void finishEditing() = 0;
};

class RichTextEditorViewController : public QWidget {
    Q_OBJECT
public:
    explicit RichTextEditorViewController(QWidget *parent = nullptr);

    // Held weakly: an editor that is a QObject is watched, so a gone editor is never called.
    void setEditor(QYLTextContentEditing *editor);
    QYLTextContentEditing *editor() const;

    // Loads the editor's rich text and shows the screen modally over `over`'s window.
    void present(QWidget *over);

    QTextEdit *textView() const { return m_textView; }
    QYLTextDocument *document() const { return m_document; }
    QToolButton *doneButton() const { return m_doneButton; }
    QToolButton *cancelButton() const { return m_cancelButton; }

    // The trimmed plain text and the trimmed inner HTML of the body of the content.
    QString currentText() const;
    QString currentInnerHTML() const;

    void doDone();
    void doCancel();

private:
    void loadFromEditor();

    QYLTextContentEditing *m_editor = nullptr;
    QPointer<QObject> m_editorObject;
    bool m_editorWatched = false;
    QTextEdit *m_textView = nullptr;
    QYLTextDocument *m_document = nullptr;
    QToolButton *m_doneButton = nullptr;
    QToolButton *m_cancelButton = nullptr;
    bool m_finished = false;
};
