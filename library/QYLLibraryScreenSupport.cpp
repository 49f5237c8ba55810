/*
 * Small helpers the list screens call to get images, cell accessories, bar buttons and a
 * confirming question. The accessory maker draws its picture through the image cache, while the
 * two bar helpers look up the navigation a screen sits in and do nothing where the screen has no
 * place for the button.
 */
#include "library/QYLLibraryScreenSupport.h"
#include "frame/NavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "widgets/AlertView.h"
#include "widgets/QYLNamedImage.h"
#include <QHash>
#include <QIcon>
#include <QToolButton>

namespace QYLLibraryScreens {

QImage namedImage(const QString &name)
{
    // A name without an image is cached too, as a null image, so its path is looked up once.
    static QHash<QString, QImage> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd()) return it.value();
    QImage image;
    const QString path = QYLNamedImage::pathForName(name);
    if (!path.isEmpty()) {
        const QIcon icon(path);
        const QList<QSize> sizes = icon.availableSizes();
        const QSize size = sizes.isEmpty() ? QSize(24, 24) : sizes.constFirst();
        // The picture is asked for at twice its size and marked with ratio 2: 48 pixels then
        // measure 24 points.
        image = icon.pixmap(size * 2).toImage();
        image.setDevicePixelRatio(2);
    }
    cache.insert(name, image);
    return image;
}

QYLCellAccessoryPtr accessoryButton(const QString &imageName, std::function<void(const QModelIndex &)> action)
{
    auto accessory = std::make_shared<QYLCellAccessory>();
    accessory->image = namedImage(imageName);
    accessory->action = std::move(action);
    return accessory;
}

QToolButton *setRightButton(QWidget *screen, const QString &title, const QString &objectName, std::function<void()> action)
{
    NavigationController *nav = NavigationController::of(screen);
    // Callers must expect nullptr when the screen is not on top.
    if (!nav || nav->topViewController() != screen) return nullptr;
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setText(title);
    button->setAutoRaise(true);
    // The screen is the connection's context, so the action cannot run after the screen is
    // destroyed.
    QObject::connect(button, &QToolButton::clicked, screen, [action] { action(); });
    nav->navigationBar()->setRightWidget(button);
    return button;
}

void showSidePanelButton(QWidget *screen)
{
    NavigationController *nav = NavigationController::of(screen);
    if (!nav || !DeviceProfile::current().isPhone() || nav->rootViewController() != screen) return;
    // A left item already set stays, so repeated calls are harmless.
    if (!NavigationController::leftBarItem(screen))
        NavigationController::setLeftBarItem(screen, QYLSidePanelController::leftButtonForCenterPanel(screen));
}

AlertView *askDestructive(QWidget *over, const QString &objectName, const QString &question, const QString &choice,
                          std::function<void()> yes)
{
    auto *alert = new AlertView(question, QString(), nullptr, QYLLocalized("Cancel"), {choice}, over ? over->window() : nullptr);
    alert->setObjectName(objectName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The choice is whichever button is not Cancel: index 1 when Cancel is 0, otherwise 0. The
    // answer is queued, so it runs after the click has been handled. The alert deletes itself on
    // closing, so the returned pointer must not be kept beyond that.
    QObject::connect(alert->buttonAtIndex(alert->cancelButtonIndex() == 0 ? 1 : 0), &QAbstractButton::clicked, over,
                     [yes] { dispatchMainAsync(yes); });
    alert->show();
    return alert;
}
}
