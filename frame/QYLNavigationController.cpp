/*
 * Styles the bar once, from the constructor, after the base class is built; a device that is not a
 * phone keeps the base colours and only loses translucency.
 */
#include "frame/QYLNavigationController.h"
#include "platform/DeviceProfile.h"

QYLNavigationController::QYLNavigationController(QWidget *rootViewController, QWidget *parent)
    : NavigationController(rootViewController, parent)
{
    setupNavigationBar();
}

void QYLNavigationController::setupNavigationBar()
{
    NavigationBar *bar = navigationBar();
    if (DeviceProfile::current().isPhone()) {
        bar->setBarTintColor(QColor(40, 52, 66));
        bar->setTintColor(Qt::white);
        bar->setTitleColor(Qt::white);
    }
    bar->setTranslucent(false);
}
