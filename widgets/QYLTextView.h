#pragma once
// A text view whose insets place the text exactly (no extra padding) and which keeps the
// caret in view while the user types or moves the selection. Changes made through
// setText, setAttributedText and setSelectedRange do not scroll. The delegate sees the
// view's changes and may refuse an edit.
#include "widgets/QYLWidgetSupport.h"
#include <QMargins>
#include <QTextEdit>
#include <QTimer>

class QYLTextView;

class QYLTextViewDelegate {
public:
    virtual ~QYLTextViewDelegate() = default;
    virtual void textViewDidChangeSelection(QYLTextView *) {}
    virtual void textViewDidChange(QYLTextView *) {}
    // `start`, `length`: the characters to be replaced by `replacement`.
    virtual bool textViewShouldChangeTextInRange(QYLTextView *, int, int, const QString &) { return true; }
};

class QYLTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit QYLTextView(QWidget *parent = nullptr);
    ~QYLTextView() override;

    void setTextInset(const QMargins &insets);
    QMargins textInset() const { return m_inset; }
    void setText(const QString &text);
    void setAttributedText(const QString &html);
    void setSelectedRange(int start, int length);

    void setRealDelegate(QYLTextViewDelegate *d) { m_realDelegate.set(d); }
    QYLTextViewDelegate *realDelegate() const { return m_realDelegate.get(); }

    void scrollToVisibleCaretAnimated(bool animated);
    void scrollToVisibleCaret() { scrollToVisibleCaretAnimated(false); }
    void scheduleScrollToVisibleCaretWithDelay(double seconds);
    void scrollRangeToVisibleConsideringInsets(int start, int length, bool animated);
    void ensureCaretIsVisibleWithReplacementText(const QString &) {}

    bool settingText() const { return m_settingText; }
    bool settingSelection() const { return m_settingSelection; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool shouldChange(int start, int length, const QString &replacement);
    bool m_settingText = false;
    bool m_settingSelection = false;
    QYLWeakDelegate<QYLTextViewDelegate> m_realDelegate;
    QMargins m_inset;
    QTimer m_caretTimer;
};
