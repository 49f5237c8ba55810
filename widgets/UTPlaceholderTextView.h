#pragma once
// A multi-line text view that shows a gray placeholder while it is empty and not being
// edited. While the placeholder shows, text() answers a null string and the colour the
// caller sets is kept for when real text returns.
#include <QColor>
#include <QTextEdit>

class UTPlaceholderTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit UTPlaceholderTextView(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QColor textColor() const;
    void setTextColor(const QColor &color);
    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString &placeholder);
    // Gray 0.7 unless set.
    QColor placeholderColor();
    void setPlaceholderColor(const QColor &color);
    bool showsPlaceholder() const { return m_showsPlaceholder; }
    // The colour the text is drawn in now (the placeholder's while it shows).
    QColor drawnTextColor() const;

    void didBeginEditing();
    void didEndEditing();
    void showPlaceholderIfNeeded();
    void hidePlaceholder();

protected:
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void setDrawnTextColor(const QColor &color);
    QColor m_placeholderColor;
    bool m_showsPlaceholder = false;
    QString m_placeholder;
    QColor m_previousTextColor;
};
