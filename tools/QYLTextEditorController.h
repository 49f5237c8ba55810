#pragma once
// The plain-text screen of a sticky note: a text view with Cancel and Done. The note's
// editor makes it for one edit and shows it in a popover (tablet, 500 x 250, the bar at the
// bottom) or modally (phone, the bar riding on top of an on-screen keyboard, at the bottom
// without one). The screen only edits text: Done hands the text to the editor, Cancel runs
// the editor's cancel, and both first ask the delegate to close the screen. On a tablet a
// dismissal by a press outside the popover keeps the text, as Done does.
#include <QPointer>
#include <QWidget>

class QPlainTextEdit;
class QToolBar;
class QToolButton;
class QYLStickyNoteEditor;

class QYLTextEditorControllerDelegate {
public:
    virtual ~QYLTextEditorControllerDelegate() = default;
    // Close the screen.
    virtual void textViewEditingFinish() {}
};

class QYLTextEditorController : public QWidget {
    Q_OBJECT
public:
    // initWithTopPadding:
    explicit QYLTextEditorController(double topPadding, QWidget *parent = nullptr);
    ~QYLTextEditorController() override;

    QYLStickyNoteEditor *editor() const { return m_editor; }
    void setEditor(QYLStickyNoteEditor *editor) { m_editor = editor; }
    QYLTextEditorControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLTextEditorControllerDelegate *delegate) { m_delegate = delegate; }
    bool showKeyboardWhenVisible() const { return m_showKeyboardWhenVisible; }
    void setShowKeyboardWhenVisible(bool show) { m_showKeyboardWhenVisible = show; }
    double topPadding() const { return m_topPadding; }
    void setTopPadding(double padding) { m_topPadding = padding; }
    // Set from the moment the view is made until Cancel or Done.
    bool tapOutsidePopover() const { return m_tapOutsidePopover; }

    // Builds the view once (loadView): size, text view with the editor's text and font, bar.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_loaded; }

    QPlainTextEdit *textview() const { return m_textview; }
    QToolBar *toolbar() const { return m_toolbar; }
    QToolButton *cancelButton() const { return m_cancelButton; }
    QToolButton *doneButton() const { return m_doneButton; }

    // The font of the text: the family stored under "QYLStickyNoteFont" (Helvetica when none
    // is set, as fontconfig matches it) at 16; false when that family does not exist.
    static bool stickyNoteFont(QFont *font);

    void done();
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutViews();

    QPointer<QYLStickyNoteEditor> m_editor;
    QYLTextEditorControllerDelegate *m_delegate = nullptr;
    double m_topPadding = 0;
    bool m_showKeyboardWhenVisible = false;
    bool m_tapOutsidePopover = false;
    bool m_loaded = false;
    bool m_phone = false;
    QPlainTextEdit *m_textview = nullptr;
    QToolBar *m_toolbar = nullptr;
    QToolButton *m_cancelButton = nullptr;
    QToolButton *m_doneButton = nullptr;
    QMetaObject::Connection m_keyboardConnection;
};
