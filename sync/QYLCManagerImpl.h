#pragma once
// The sync manager of one signed-in account: it makes the account's folders, opens its sync
// database and makes its sync front object, decides whether a sync may push local changes
// now, starts syncs unless they are locked, and wipes the account's data at sign-out.
//
// Made only through create(), which refuses a user ID that is not one safe folder name, so
// every path of a manager lies inside its own account folder.
#include "store/QYLCManager.h"
#include "platform/QYLError.h"
#include <atomic>

class QYLCManagerImpl : public QYLCManager {
public:
    // The refusal of a user ID that names no single folder (a localisation key).
    static constexpr const char *kUnusableAccountMessage =
        "The account could not be set up: the service sent an unusable account id.";

    // A manager for the cloud type and the account's user ID, set up; none with the error
    // when the user ID is not usable.
    static std::shared_ptr<QYLCManagerImpl> create(int cloudType, const QString &userID, QYLError *error = nullptr);
    ~QYLCManagerImpl() override;

    // Not locked, no manual request, a new front object, the account's folders and database.
    void setup();

    // The account's store is set up: its service is authorised.
    bool isAuthen() const override;
    // While locked (a document is open in the viewer) no sync starts.
    void lockChangesPolling(bool lock) override { m_lockChangesPolling.store(lock); }
    bool isLockChangesPolling() const { return m_lockChangesPolling.load(); }

    std::shared_ptr<QYLCDatabase> getCloudDatabase() const override { return m_dropboxDatabase; }
    std::shared_ptr<QYLCSync> syncManager() const override { return m_syncManager; }

    // In order: a manual request (consumed) -> yes; no network -> no; QYLSyncOption 0 -> no;
    // 1 on a cellular connection -> no; otherwise yes.
    bool isSyncEnable() override;
    // A full sync through the front object when the account is authorised and not locked.
    void performSyncWithCloud() override;
    // Cancels the sync, empties the database (version "1.4", no cursor) and the mirror folder.
    void logout() override;
    // Removes every item directly inside the folder with its contents (a link, not what it
    // points to); the folder stays. Failures are skipped.
    static void deleteAllCacheData(const QString &folder);

private:
    explicit QYLCManagerImpl(int cloudType) : QYLCManager(cloudType) {}

    std::atomic<bool> m_lockChangesPolling{false};
    std::shared_ptr<QYLCSync> m_syncManager;
    std::shared_ptr<QYLCDatabase> m_dropboxDatabase;
};
