#pragma once
// A linked Dropbox account's store that counts the full syncs asked of it, in place of the
// process-wide Dropbox store for as long as the guard lives.
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManagerProvider.h"

class SyncCountingStore : public QYLCloudFileManager {
public:
    SyncCountingStore() : QYLCloudFileManager(7) {}
    QYLDocumentType documentType() const override { return QYLDocumentTypeDropbox; }
    bool isSetup() const override { return true; }
    void performFullSync() override { ++fullSyncs; }
    int fullSyncs = 0;
};

struct InstalledSyncCountingStore {
    InstalledSyncCountingStore() { QYLFileManagerProvider::install(QYLDocumentTypeDropbox, store); }
    ~InstalledSyncCountingStore() { QYLFileManagerProvider::install(QYLDocumentTypeDropbox, nullptr); }
    InstalledSyncCountingStore(const InstalledSyncCountingStore &) = delete;
    InstalledSyncCountingStore &operator=(const InstalledSyncCountingStore &) = delete;
    int fullSyncs() const { return store->fullSyncs; }
    std::shared_ptr<SyncCountingStore> store = QYLFileManager::create<SyncCountingStore>();
};
