#pragma once
// Pieces the library's list screens share: the accessory buttons of their cells, the right
// bar button, a question with a destructive choice.
#include "library/QYLFileCell.h"
#include <QString>
#include <functional>

class QToolButton;
class QWidget;
class AlertView;

namespace QYLLibraryScreens {
// A cell accessory showing the named image that runs `action` with the row's index.
QYLCellAccessoryPtr accessoryButton(const QString &imageName, std::function<void(const QModelIndex &)> action);
// A drawn image of the project at its own size (none when it has no such image).
QImage namedImage(const QString &name);
// Puts one plain button at the right end of the screen's navigation bar (the screen on top).
QToolButton *setRightButton(QWidget *screen, const QString &title, const QString &objectName, std::function<void()> action);
// On phones the root screen of its navigation shows the side panel's button at the left.
void showSidePanelButton(QWidget *screen);
// Asks `question` with "Cancel" and the destructive `choice`; `yes` runs after a click on it.
AlertView *askDestructive(QWidget *over, const QString &objectName, const QString &question, const QString &choice,
                          std::function<void()> yes);
}
