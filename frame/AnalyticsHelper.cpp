/*
 * Hands user events to the shared analytics tracker, under "Events" when the caller names no
 * category.
 */
#include "frame/AnalyticsHelper.h"
#include "platform/QYLHostedServices.h"

void AnalyticsHelper::trackEvent(const QString &action) { trackEvent(action, QStringLiteral("Events")); }

void AnalyticsHelper::trackEvent(const QString &action, const QString &category)
{
    QYLAnalyticsTracker::shared().sendEvent(category, action);
}
