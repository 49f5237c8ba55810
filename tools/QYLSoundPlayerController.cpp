#include "tools/QYLSoundPlayerController.h"

QYLSoundPlayerController &QYLSoundPlayerController::shareInstance()
{
    static QYLSoundPlayerController player;
    return player;
}

void QYLSoundPlayerController::setPosition(const QPointF &position, bool) { m_position = position; }
