/*
 * Does all its work at construction: it styles the bar the base class supplies, then hides it, so
 * the colours show once it is unhidden.
 */
#include "viewer/QYLPDFNavigationController.h"

QYLPDFNavigationController::QYLPDFNavigationController(QWidget *rootViewController, QWidget *parent)
    : NavigationController(rootViewController, parent)
{
    setObjectName(QStringLiteral("QYLPDFNavigationController"));
    navigationBar()->setBarTintColor(QColor(40, 52, 66));
    navigationBar()->setTintColor(Qt::white);
    navigationBar()->setTitleColor(Qt::white);
    navigationBar()->setTranslucent(false);
    setNavigationBarHidden(true);
}
