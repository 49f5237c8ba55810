#pragma once
// The hosted services the application configures at launch: the rating prompt, the
// tell-a-friend prompt, the version-update check, the hosted backend (crash reporting,
// push installation) and the analytics tracker. None of them has a server here: each
// is a local implementation that records what it was asked and sends nothing off the
// machine. Identifiers and keys come from settings; they are never built in, and the
// records and logs never contain their values.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// What a local service was asked, in order (names of the calls, with harmless arguments).
class QYLServiceRecord {
public:
    QStringList calls() const { return m_calls; }
    bool wasCalled(const QString &call) const { return m_calls.contains(call); }
    int count(const QString &call) const { return int(m_calls.count(call)); }
    void clear() { m_calls.clear(); }

protected:
    void record(const QString &call) { m_calls << call; }

private:
    QStringList m_calls;
};

class QYLRatingPrompt : public QYLServiceRecord {
public:
    static QYLRatingPrompt &shared();
    void appLaunched(bool canPromptForRating);
    void appEnteredForeground(bool canPromptForRating);
    // Something the user values happened (a document came down and opened).
    void userDidSignificantEvent(bool canPromptForRating);
    // The user asked to rate the application (the about screen's rating row). There is
    // no store to send the user to here: the call is recorded.
    void showRatingAlert();
};

class QYLTellAFriend : public QYLServiceRecord {
public:
    static QYLTellAFriend &shared();
    void setAppStoreId(const QString &storeId);
    bool hasAppStoreId() const { return !m_storeId.isEmpty(); }

private:
    QString m_storeId;
};

class QYLVersionCheck : public QYLServiceRecord {
public:
    static QYLVersionCheck &shared();
    // Checks for a newer version unless the last check is less than a day old.
    // Answers true when a check ran.
    bool checkVersionDaily(const QDateTime &now = QDateTime::currentDateTimeUtc());
    QDateTime lastCheck() const { return m_lastCheck; }

private:
    QDateTime m_lastCheck;
};

class QYLHostedBackend : public QYLServiceRecord {
public:
    enum NotificationType { Badge = 1, Sound = 2, Alert = 4 };

    static QYLHostedBackend &shared();
    void enableCrashReporting();
    bool isCrashReportingEnabled() const { return m_crashReporting; }
    // Accepts the application identifier and client key only when both are 40
    // alphanumeric characters. Answers whether the backend is now configured.
    bool setApplicationId(const QString &applicationId, const QString &clientKey);
    bool isConfigured() const { return m_configured; }
    void enableAutomaticUser();
    void setDefaultAccessReadWriteForCurrentUser();
    void registerForRemoteNotifications(int types);
    int registeredNotificationTypes() const { return m_types; }
    // The current push installation.
    void setInstallationDeviceToken(const QByteArray &token);
    bool hasInstallationDeviceToken() const { return !m_token.isEmpty(); }
    void saveInstallationInBackground();

    static bool isValidKey(const QString &key);

private:
    bool m_crashReporting = false;
    bool m_configured = false;
    int m_types = 0;
    QByteArray m_token;
};

// Events and screen views go to "Library/Analytics.log", one JSON object a line. A line
// that would take the log to kLogSizeLimit bytes first moves the log to
// "Analytics.log.1" (replacing an older one), so the two files together hold at most
// twice the limit. Lines are written whole, under a lock, from any thread.
class QYLAnalyticsTracker : public QYLServiceRecord {
public:
    static QYLAnalyticsTracker &shared();
    void setTrackUncaughtExceptions(bool track);
    // Makes the default tracker for `trackingId` (may be empty: events are still logged).
    void createDefaultTracker(const QString &trackingId);
    bool hasDefaultTracker() const { return m_hasTracker; }
    void setAllowIDFACollection(bool allow);
    bool allowsIDFACollection() const { return m_allowIdfa; }
    // `label` and `value` may be invalid (none).
    void sendEvent(const QString &category, const QString &action, const QVariant &label = {},
                   const QVariant &value = {});
    void sendScreenView(const QString &screenName);

    static constexpr qint64 kLogSizeLimit = 1024 * 1024;
    static QString logPath();
    static QString rotatedLogPath();

private:
    void append(const QVariantMap &entry);
    bool m_hasTracker = false;
    bool m_allowIdfa = false;
    bool m_trackExceptions = true;
};

// The settings that hold the services' identifiers and keys.
namespace QYLServiceSettings {
inline constexpr const char *kStoreIdentifier = "QYLAppStoreIdentifier";
inline constexpr const char *kBackendApplicationId = "QYLBackendApplicationId";
inline constexpr const char *kBackendClientKey = "QYLBackendClientKey";
inline constexpr const char *kAnalyticsTrackingId = "QYLAnalyticsTrackingId";
}
