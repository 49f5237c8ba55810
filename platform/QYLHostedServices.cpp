/*
 * Keeps one shared object per service, made on first use, and notes configuration requests as
 * texts in that object's call list. wasCalled() and count() compare these texts whole, so their
 * exact spelling, including a YES or NO suffix, matters to callers. Analytics events and screen
 * views take another path: they become JSON lines in a log file and do not appear in the call
 * list. Identifiers, keys and tokens are left out of the recorded texts.
 */
#include "platform/QYLHostedServices.h"
#include "platform/AppPaths.h"
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <mutex>

QYLRatingPrompt &QYLRatingPrompt::shared()
{
    static QYLRatingPrompt prompt;
    return prompt;
}

void QYLRatingPrompt::appLaunched(bool canPromptForRating)
{
    record(canPromptForRating ? QStringLiteral("appLaunched:YES") : QStringLiteral("appLaunched:NO"));
}

void QYLRatingPrompt::appEnteredForeground(bool canPromptForRating)
{
    record(canPromptForRating ? QStringLiteral("appEnteredForeground:YES") : QStringLiteral("appEnteredForeground:NO"));
}

void QYLRatingPrompt::userDidSignificantEvent(bool canPromptForRating)
{
    record(canPromptForRating ? QStringLiteral("userDidSignificantEvent:YES") : QStringLiteral("userDidSignificantEvent:NO"));
}

void QYLRatingPrompt::showRatingAlert() { record(QStringLiteral("showRatingAlert")); }

QYLTellAFriend &QYLTellAFriend::shared()
{
    static QYLTellAFriend prompt;
    return prompt;
}

void QYLTellAFriend::setAppStoreId(const QString &storeId)
{
    m_storeId = storeId;
    record(QStringLiteral("setAppStoreId"));
}

QYLVersionCheck &QYLVersionCheck::shared()
{
    static QYLVersionCheck check;
    return check;
}

bool QYLVersionCheck::checkVersionDaily(const QDateTime &now)
{
    // At 86399 seconds after the last check this answers false; at 86400 a new check is recorded.
    // The first call has no valid last check and runs.
    if (m_lastCheck.isValid() && m_lastCheck.secsTo(now) < 24 * 3600) return false;
    m_lastCheck = now;
    record(QStringLiteral("checkVersion"));
    return true;
}

QYLHostedBackend &QYLHostedBackend::shared()
{
    static QYLHostedBackend backend;
    return backend;
}

void QYLHostedBackend::enableCrashReporting()
{
    m_crashReporting = true;
    record(QStringLiteral("enableCrashReporting"));
}

bool QYLHostedBackend::isValidKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{40}$"));
    return pattern.match(key).hasMatch();
}

bool QYLHostedBackend::setApplicationId(const QString &applicationId, const QString &clientKey)
{
    // Both keys must pass, and a rejected pair also clears an earlier successful configuration.
    // The keys themselves are not kept.
    m_configured = isValidKey(applicationId) && isValidKey(clientKey);
    record(m_configured ? QStringLiteral("setApplicationId") : QStringLiteral("setApplicationId:rejected"));
    return m_configured;
}

void QYLHostedBackend::enableAutomaticUser() { record(QStringLiteral("enableAutomaticUser")); }

void QYLHostedBackend::setDefaultAccessReadWriteForCurrentUser()
{
    record(QStringLiteral("setDefaultACL:currentUserReadWrite"));
}

void QYLHostedBackend::registerForRemoteNotifications(int types)
{
    m_types = types;
    // The types are bit flags: Badge, Sound and Alert together give 1 + 2 + 4, recorded as
    // registerForRemoteNotifications:7.
    record(QStringLiteral("registerForRemoteNotifications:%1").arg(types));
}

void QYLHostedBackend::setInstallationDeviceToken(const QByteArray &token)
{
    m_token = token;
    record(QStringLiteral("setDeviceToken"));
}

void QYLHostedBackend::saveInstallationInBackground() { record(QStringLiteral("saveInstallationInBackground")); }

QYLAnalyticsTracker &QYLAnalyticsTracker::shared()
{
    static QYLAnalyticsTracker tracker;
    return tracker;
}

void QYLAnalyticsTracker::setTrackUncaughtExceptions(bool track)
{
    m_trackExceptions = track;
    record(track ? QStringLiteral("trackUncaughtExceptions:YES") : QStringLiteral("trackUncaughtExceptions:NO"));
}

void QYLAnalyticsTracker::createDefaultTracker(const QString &trackingId)
{
    m_hasTracker = true;
    record(trackingId.isEmpty() ? QStringLiteral("createDefaultTracker:none") : QStringLiteral("createDefaultTracker"));
}

void QYLAnalyticsTracker::setAllowIDFACollection(bool allow)
{
    m_allowIdfa = allow;
    record(allow ? QStringLiteral("allowIDFACollection:YES") : QStringLiteral("allowIDFACollection:NO"));
}

QString QYLAnalyticsTracker::logPath() { return AppPaths::library() + QStringLiteral("/Analytics.log"); }
QString QYLAnalyticsTracker::rotatedLogPath() { return logPath() + QStringLiteral(".1"); }

void QYLAnalyticsTracker::sendEvent(const QString &category, const QString &action, const QVariant &label,
                                    const QVariant &value)
{
    QVariantMap entry{{QStringLiteral("type"), QStringLiteral("event")},
                      {QStringLiteral("category"), category},
                      {QStringLiteral("action"), action}};
    if (label.isValid()) entry.insert(QStringLiteral("label"), label);
    if (value.isValid()) entry.insert(QStringLiteral("value"), value);
    append(entry);
}

void QYLAnalyticsTracker::sendScreenView(const QString &screenName)
{
    append({{QStringLiteral("type"), QStringLiteral("screenview")}, {QStringLiteral("screen"), screenName}});
}

void QYLAnalyticsTracker::append(const QVariantMap &entry)
{
    QVariantMap line = entry;
    line.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // Compact JSON has no line breaks of its own, and those inside strings are escaped, so the
    // newline added here ends exactly one entry.
    const QByteArray bytes = QJsonDocument(QJsonObject::fromVariantMap(line)).toJson(QJsonDocument::Compact) + '\n';
    if (bytes.size() >= kLogSizeLimit) return;   // no single event may fill the log

    // One lock covers the size check, the move and the write; otherwise two threads could both
    // rotate, and the second would drop the older log.
    static std::mutex logMutex;
    std::lock_guard<std::mutex> lock(logMutex);
    const QString path = logPath();
    // A missing log has size 0. With 1048000 bytes in the log, a line of 600 would make 1048600,
    // past the limit of 1048576, so the log is moved first.
    if (QFileInfo(path).size() + bytes.size() >= kLogSizeLimit) {
        // Start afresh; the previous log is kept as the one older file.
        QFile::remove(rotatedLogPath());
        // QFile::rename does not overwrite, hence the removal before it. If the move fails the log
        // is deleted instead, losing its entries rather than passing the limit.
        if (!QFile::rename(path, rotatedLogPath())) QFile::remove(path);
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    // The file object is declared after the lock, so it is flushed and closed before the mutex is
    // released.
    f.write(bytes);
}
