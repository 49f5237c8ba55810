/*
 * Wraps a text edit so that a delegate is asked before typed or pasted changes and told after
 * changes to text or selection. Key presses and pastes go through shouldChange(), and QTextEdit
 * makes the edit only on a yes. Two flags mark changes made by the setters, so that the signal
 * handlers can tell them from the user's.
 */
#include "widgets/QYLTextView.h"
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

QYLTextView::QYLTextView(QWidget *parent) : QTextEdit(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    setTextInset(QMargins());
    m_caretTimer.setSingleShot(true);
    connect(&m_caretTimer, &QTimer::timeout, this, [this] { scrollToVisibleCaret(); });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (auto *d = m_realDelegate.get()) d->textViewDidChangeSelection(this);
        // The delegate hears of every cursor move, but moves made by the setters do not scroll the
        // view.
        if (!m_settingText && !m_settingSelection) scrollToVisibleCaretAnimated(true);
    });
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (m_settingText) return;
        if (auto *d = m_realDelegate.get()) d->textViewDidChange(this);
        scrollToVisibleCaretAnimated(false);
    });
}

QYLTextView::~QYLTextView()
{
    // Clearing the delegate and the self-connections keeps signals sent during the base class
    // teardown from reaching the lambdas above.
    m_realDelegate.set(static_cast<QYLTextViewDelegate *>(nullptr));
    disconnect(this, nullptr, this, nullptr);
}

void QYLTextView::setTextInset(const QMargins &insets)
{
    m_inset = insets;
    document()->setDocumentMargin(0);
    setViewportMargins(insets.left(), insets.top(), insets.right(), insets.bottom());
}

void QYLTextView::setText(const QString &text)
{
    // textChanged fires inside setPlainText, so the flag must be up around the call to keep
    // textViewDidChange from being sent.
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
}

void QYLTextView::setAttributedText(const QString &html)
{
    m_settingText = true;
    setHtml(html);
    m_settingText = false;
}

void QYLTextView::setSelectedRange(int start, int length)
{
    m_settingSelection = true;
    QTextCursor c = textCursor();
    // characterCount() includes the final paragraph separator, so the last valid position is one
    // less. For "hello", start 3 and length 10 select 3 to 5.
    const int end = std::clamp(start + length, 0, document()->characterCount() - 1);
    c.setPosition(std::clamp(start, 0, end));
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
    m_settingSelection = false;
}

void QYLTextView::scrollToVisibleCaretAnimated(bool) { ensureCursorVisible(); }

void QYLTextView::scheduleScrollToVisibleCaretWithDelay(double seconds)
{
    // Starting the single-shot timer again replaces a pending scroll, so repeated calls end in
    // one.
    m_caretTimer.start(int(seconds * 1000));
}

void QYLTextView::scrollRangeToVisibleConsideringInsets(int start, int length, bool)
{
    QTextCursor c(document());
    c.setPosition(std::clamp(start + length, 0, document()->characterCount() - 1));
    // The rectangle is in viewport coordinates and covers only the range's end: a bottom of 130 in
    // a viewport 100 high scrolls down by 30.
    const QRect r = cursorRect(c);
    QScrollBar *v = verticalScrollBar();
    if (r.top() < 0) v->setValue(v->value() + r.top());
    else if (r.bottom() > viewport()->height()) v->setValue(v->value() + r.bottom() - viewport()->height());
}

bool QYLTextView::shouldChange(int start, int length, const QString &replacement)
{
    bool answer = true;
    if (auto *d = m_realDelegate.get()) answer = d->textViewShouldChangeTextInRange(this, start, length, replacement);
    // This runs whatever the delegate answered, so a refused change also reaches it.
    ensureCaretIsVisibleWithReplacementText(replacement);
    return answer;
}

void QYLTextView::keyPressEvent(QKeyEvent *e)
{
    const QTextCursor c = textCursor();
    int start = c.selectionStart(), length = c.selectionEnd() - c.selectionStart();
    QString replacement;
    bool edits = false;
    if (e->key() == Qt::Key_Backspace) {
        edits = true;
        // With no selection, Backspace at position 5 is reported as range 4, length 1; at position
        // 0 the range stays empty.
        if (length == 0 && start > 0) { start -= 1; length = 1; }
    } else if (e->key() == Qt::Key_Delete) {
        edits = true;
        if (length == 0) length = 1;
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        edits = true;
        replacement = QStringLiteral("\n");
    } else if (!e->text().isEmpty() && e->text().at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier)) {
        edits = true;
        replacement = e->text();
    }
    // Read-only views skip the question and leave the key to QTextEdit. A refused key is accepted
    // so that it does not travel on to the parent widget.
    if (edits && !isReadOnly() && !shouldChange(start, length, replacement)) {
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void QYLTextView::insertFromMimeData(const QMimeData *source)
{
    const QTextCursor c = textCursor();
    if (source && !shouldChange(c.selectionStart(), c.selectionEnd() - c.selectionStart(), source->text())) return;
    QTextEdit::insertFromMimeData(source);
}
