/*
 * Puts a styled label over a window, waits, fades it out and has it delete itself. The window owns
 * the toast as its parent; a single-shot timer and then an animation drive the rest from the event
 * loop. Each toast copies its settings when made, so later changes leave toasts already on screen
 * as they were.
 */
#include "frame/QYLToast.h"
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

QYLToastSettings &QYLToastSettings::shared()
{
    static QYLToastSettings settings;
    return settings;
}

QYLToast::QYLToast(QWidget *window, const QString &message, const QYLToastSettings &settings)
    : QLabel(window), m_settings(settings)
{
    setObjectName(QStringLiteral("QYLToast"));
    setTextFormat(Qt::PlainText);
    setText(settings.showsIcon ? QStringLiteral("ⓘ  ") + message : message);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel#QYLToast { background: rgba(0,0,0,190); color: white;"
                                 " border-radius: 8px; padding: 10px 14px; }"));
    place();
    show();
    raise();
    // The toast is the timer's context object, so the call is dropped if the window, and the toast
    // with it, is destroyed first.
    QTimer::singleShot(settings.durationMs, this, [this]() {
        auto *effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", this);
        fade->setDuration(250);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
        fade->start();
    });
}

QYLToast *QYLToast::showMessage(QWidget *anchor, const QString &message)
{
    QWidget *window = anchor ? anchor->window() : nullptr;
    if (!window) return nullptr;
    return new QYLToast(window, message, QYLToastSettings::shared());
}

void QYLToast::place()
{
    const QWidget *w = parentWidget();
    // An 800 wide window allows 600; a 100 wide one still allows 120. The cap must come before
    // adjustSize(), which wraps the text within it.
    const int maxWidth = qMax(120, w->width() * 3 / 4);
    setMaximumWidth(maxWidth);
    adjustSize();
    int y = (w->height() - height()) / 2;
    if (m_settings.position == QYLToastSettings::Position::Top) y = 40;
    if (m_settings.position == QYLToastSettings::Position::Bottom) y = w->height() - height() - 40;
    move((w->width() - width()) / 2, y);
}
