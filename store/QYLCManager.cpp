#include "store/QYLCManager.h"
#include "platform/AppPaths.h"
#include "store/QYLDocumentType.h"
#include <atomic>

namespace {
std::atomic<int> g_requests{0};
}

QYLCManager::QYLCManager(int cloudType) : m_cloudType(cloudType) {}

QString QYLCManager::userID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userID;
}

void QYLCManager::setUserID(const QString &userID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userID = userID;
}

QString QYLCManager::getCacheDataRootPathWithCloudType(int cloudType) const
{
    const char *folder = nullptr;
    switch (cloudType) {
    case QYLCloudTypeDropbox: folder = "Dropbox"; break;
    case QYLCloudTypeGoogleDrive: folder = "GoogleDrive"; break;
    case QYLCloudTypeOneDrive: folder = "SkyDrive"; break;
    case QYLCloudTypeBox: folder = "Box"; break;
    default: return QString();
    }
    const QString user = userID();
    // A user ID names one folder; anything that would lead elsewhere is no account.
    if (user.isEmpty() || user == QLatin1String(".") || user == QLatin1String("..") ||
        user.contains(QLatin1Char('/')) || user.contains(QChar(0)))
        return QString();
    return AppPaths::caches() + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + user +
           QStringLiteral("/Documents");
}

std::shared_ptr<QYLCDatabase> QYLCManager::getCloudDatabase() const { return m_database; }

std::shared_ptr<QYLCSync> QYLCManager::syncManager() const { return m_sync; }

void QYLCManager::manualPerformFullSync()
{
    m_manualSync.store(true);
    if (const std::shared_ptr<QYLCSync> sync = syncManager()) sync->performFullSyncRequestWithCloud();
}

bool QYLCManager::consumeSyncEnabled() { return m_manualSync.exchange(false); }

void QYLCManager::performFullSyncForAllCloud() { ++g_requests; }
int QYLCManager::fullSyncRequestCount() { return g_requests; }
void QYLCManager::resetFullSyncRequestCount() { g_requests = 0; }

bool QYLCManager::isAuthen()
{
    ++m_isAuthenCalls;
    return !userID().isEmpty();
}

void QYLCManager::lockChangesPolling(bool lock)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lockCalls.push_back(lock);
}

std::vector<bool> QYLCManager::lockChangesPollingCalls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lockCalls;
}
