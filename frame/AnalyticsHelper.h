#pragma once
// How screens report user events to the analytics tracker.
#include <QString>

class AnalyticsHelper {
public:
    // One event of category "Events" with `action`, no label and no value.
    static void trackEvent(const QString &action);
    static void trackEvent(const QString &action, const QString &category);
};
