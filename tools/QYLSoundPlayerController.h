#pragma once
// The shared sound player. So far its place on screen only: the viewer moves its floating
// bar below the tab strip; playback comes with the sound screens.
#include <QPointF>

class QYLSoundPlayerController {
public:
    static QYLSoundPlayerController &shareInstance();

    QPointF position() const { return m_position; }
    void setPosition(const QPointF &position, bool animated);
    void stop() {}
    // Seconds left of the playing item; nothing plays yet.
    double remainingTime() const { return 0; }

private:
    QPointF m_position { 65, 65 };
};
