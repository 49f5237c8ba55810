#pragma once
// Toasts: a short message shown over a window for a while, then faded out. The shared
// settings (position, duration, icon) apply to every toast shown afterwards.
#include <QLabel>
#include <QString>

struct QYLToastSettings {
    enum class Position { Top, Center, Bottom };
    Position position = Position::Bottom;
    int durationMs = 2000;
    bool showsIcon = true;

    static QYLToastSettings &shared();
};

class QYLToast : public QLabel {
    Q_OBJECT
public:
    // Shows `message` over the window of `anchor` with the shared settings. The toast
    // deletes itself when it has faded out.
    static QYLToast *showMessage(QWidget *anchor, const QString &message);

    QYLToastSettings settings() const { return m_settings; }

private:
    QYLToast(QWidget *window, const QString &message, const QYLToastSettings &settings);
    void place();
    QYLToastSettings m_settings;
};
