/*
 * Sends a screen view to the analytics tracker when the program shows a screen that has a name.
 */
#include "frame/QYLBaseViewController.h"
#include "platform/QYLHostedServices.h"
#include <QShowEvent>

QYLBaseViewController::QYLBaseViewController(QWidget *parent) : QWidget(parent) {}

bool QYLBaseViewController::shouldAutorotateToInterfaceOrientation(Qt::ScreenOrientation orientation) const
{
    return orientation == Qt::PortraitOrientation;
}

void QYLBaseViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // and are not reported.
    if (!event->spontaneous() && !m_screenName.isEmpty())
        QYLAnalyticsTracker::shared().sendScreenView(m_screenName);
}
