#pragma once
// The reading preferences kept in the user defaults: the page-turning type
// ("QYLSettingPageTurning") and the page view type ("QYLSettingPageView"), 0 when unset.
class UserDefaults;

class QYLAppPreferences {
public:
    static QYLAppPreferences &defaultPreferences();

    int getPageTurningType() const;
    // Stores the type and writes the store to disk at once.
    void setPageTurningType(int type);
    int pageViewType() const;

private:
    QYLAppPreferences();
    UserDefaults &pref() const;
};
