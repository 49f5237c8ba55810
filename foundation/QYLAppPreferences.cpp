/*
 * Reads and writes two reading preferences through the standard user defaults; no copy is held
 * here, so each getter returns what the store has at that moment.
 */
#include "foundation/QYLAppPreferences.h"
#include "platform/UserDefaults.h"

QYLAppPreferences::QYLAppPreferences() = default;

QYLAppPreferences &QYLAppPreferences::defaultPreferences()
{
    // Built on the first call and then shared; C++ makes this initialisation thread-safe.
    static QYLAppPreferences preferences;
    return preferences;
}

// The standard store; looked up on each use, as tests may reopen it.
UserDefaults &QYLAppPreferences::pref() const { return UserDefaults::standard(); }

int QYLAppPreferences::getPageTurningType() const
{
    return int(pref().integerForKey(QStringLiteral("QYLSettingPageTurning")));
}

void QYLAppPreferences::setPageTurningType(int type)
{
    pref().setInteger(QStringLiteral("QYLSettingPageTurning"), type);
    pref().synchronize();
}

int QYLAppPreferences::pageViewType() const
{
    return int(pref().integerForKey(QStringLiteral("QYLSettingPageView")));
}
