/*
 * The placeholder is put into the document as ordinary text, and m_showsPlaceholder tells it apart
 * from text that was typed or set. The setters and the focus events go through hidePlaceholder and
 * showPlaceholderIfNeeded, which swap text, flag and palette colour together. While the flag is
 * set, m_previousTextColor holds the colour to give back.
 */
#include "widgets/UTPlaceholderTextView.h"
#include <QFocusEvent>

UTPlaceholderTextView::UTPlaceholderTextView(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

QString UTPlaceholderTextView::text() const { return m_showsPlaceholder ? QString() : toPlainText(); }

void UTPlaceholderTextView::setText(const QString &text)
{
    // Clears the flag and restores the real colour first; with the flag still set, text() would
    // answer null for the new text.
    hidePlaceholder();
    setPlainText(text);
    showPlaceholderIfNeeded();
}

QColor UTPlaceholderTextView::drawnTextColor() const { return palette().color(QPalette::Text); }

void UTPlaceholderTextView::setDrawnTextColor(const QColor &color)
{
    QPalette pal = palette();
    // Set in all three groups so the colour stays the same when the window loses activation or the
    // view is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) pal.setColor(group, QPalette::Text, color);
    setPalette(pal);
}

QColor UTPlaceholderTextView::textColor() const { return m_showsPlaceholder ? m_previousTextColor : drawnTextColor(); }

void UTPlaceholderTextView::setTextColor(const QColor &color)
{
    if (m_showsPlaceholder) m_previousTextColor = color;
    else setDrawnTextColor(color);
}

void UTPlaceholderTextView::setPlaceholder(const QString &placeholder)
{
    hidePlaceholder();
    m_placeholder = placeholder;
    showPlaceholderIfNeeded();
}

QColor UTPlaceholderTextView::placeholderColor()
{
    if (!m_placeholderColor.isValid()) m_placeholderColor = QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f);
    return m_placeholderColor;
}

void UTPlaceholderTextView::setPlaceholderColor(const QColor &color)
{
    m_placeholderColor = color;
    if (m_showsPlaceholder) setDrawnTextColor(placeholderColor());
}

void UTPlaceholderTextView::didBeginEditing() { hidePlaceholder(); }
void UTPlaceholderTextView::didEndEditing() { showPlaceholderIfNeeded(); }

void UTPlaceholderTextView::showPlaceholderIfNeeded()
{
    // An empty view that has focus stays blank, and a second call cannot overwrite
    // m_previousTextColor with the placeholder's colour.
    if (!toPlainText().isEmpty() || m_placeholder.isEmpty() || m_showsPlaceholder || hasFocus()) return;
    m_previousTextColor = drawnTextColor();
    // Set before the text changes, so a textChanged handler that reads text() does not get the
    // placeholder.
    m_showsPlaceholder = true;
    setPlainText(m_placeholder);
    setDrawnTextColor(placeholderColor());
}

void UTPlaceholderTextView::hidePlaceholder()
{
    if (!m_showsPlaceholder) return;
    m_showsPlaceholder = false;
    setPlainText(QString());
    setDrawnTextColor(m_previousTextColor);
}

void UTPlaceholderTextView::focusInEvent(QFocusEvent *e)
{
    didBeginEditing();
    QTextEdit::focusInEvent(e);
}

void UTPlaceholderTextView::focusOutEvent(QFocusEvent *e)
{
    QTextEdit::focusOutEvent(e);
    didEndEditing();
}
