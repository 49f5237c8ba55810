#pragma once
// The sync manager of a cloud account, as far as the store and the frame use it: the account's
// local mirror root, and the entry point for a full sync of every linked cloud. No account can
// be linked yet: a manager has no user ID until one is given, and a full-sync request starts
// nothing (requests are counted).
#include "store/QYLCDatabase.h"
#include "store/QYLCSync.h"
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QYLCManager {
public:
    explicit QYLCManager(int cloudType);
    virtual ~QYLCManager() = default;

    int cloudType() const { return m_cloudType; }
    // The signed-in account's user ID; empty while none is.
    QString userID() const;
    void setUserID(const QString &userID);

    // The local mirror root of the account for a cloud type: the home folder, then
    // "Library/Caches/Dropbox", "Library/Caches/GoogleDrive", "Library/Caches/SkyDrive" or
    // "Library/Caches/Box" (types 7, 8, 9, 10), the user ID, "Documents". Empty for any other
    // type and without an account.
    QString getCacheDataRootPathWithCloudType(int cloudType) const;

    // The account's sync database; one that holds no row while no account is set up.
    virtual std::shared_ptr<QYLCDatabase> getCloudDatabase() const;

    // The account's sync object; one that transfers nothing while no account is set up.
    virtual std::shared_ptr<QYLCSync> syncManager() const;
    // A sync started by hand: the next check whether sync is enabled answers yes once.
    void manualPerformFullSync();
    // Whether sync may run: once after a manual request, otherwise not while no account
    // can be linked.
    bool consumeSyncEnabled();

    static void performFullSyncForAllCloud();
    static int fullSyncRequestCount();
    static void resetFullSyncRequestCount();

    // The account is linked (a user is signed in). Calls are counted.
    virtual bool isAuthen();
    int isAuthenCalls() const { return m_isAuthenCalls.load(); }
    // Holds back the account's full syncs, also those its change polling would start, while
    // set. Calls are recorded in order.
    virtual void lockChangesPolling(bool lock);
    std::vector<bool> lockChangesPollingCalls() const;

private:
    const int m_cloudType;
    mutable std::mutex m_mutex;
    QString m_userID;
    std::shared_ptr<QYLCDatabase> m_database = std::make_shared<QYLCDatabase>();
    std::shared_ptr<QYLCSync> m_sync = std::make_shared<QYLCSync>();
    std::atomic<bool> m_manualSync{false};
    std::atomic<int> m_isAuthenCalls{0};
    std::vector<bool> m_lockCalls;
};
