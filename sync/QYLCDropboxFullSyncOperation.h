#pragma once
// The full sync of a Dropbox account: the delta from the stored cursor, page by page, turned
// into rows on the path-access queue and merged there in one go once the last page is in
// (with the new cursor in the merge's last transaction); then one delete or upload on the
// upload queue for every row that waits to be pushed. It ends when the last of those ends.
// "BeginingFullSyncNotification" and "EndingFullSyncNotification" (object: the account's
// manager, none once the operation let go of its front object) frame every run.
#include "sync/QYLCDropboxBaseOperation.h"
#include <functional>
#include <set>

inline constexpr const char *kQYLBeginingFullSyncNotification = "BeginingFullSyncNotification";
inline constexpr const char *kQYLEndingFullSyncNotification = "EndingFullSyncNotification";

class AsyncOperationQueue;

class QYLCDropboxFullSyncOperation : public QYLCDropboxBaseOperation, public QYLCSyncOperationDelegate {
    Q_OBJECT
public:
    explicit QYLCDropboxFullSyncOperation(std::shared_ptr<QYLCSync> syncManager);
    ~QYLCDropboxFullSyncOperation() override;

    void start() override;
    void cancel() override;
    using QYLCBaseOperation::finish;
    void finish(const std::optional<QYLError> &error) override;

    // Path-access queue: the entries as rows, appended to listFileItem (files of extensions
    // the library does not open are left out; removals never are).
    void getFileItemFromEntriesData(const QList<QYLDropboxMetadata> &entries);
    // Path-access queue: the merge, then the transfers.
    void scheduleFolderSyncOperations();
    void schedulePathOperation(const QYLCBaseOperationPtr &operation, AsyncOperationQueue *queue);
    void pathOperationFinished(QYLCBaseOperation *operation) override;
    void finishIfSyncOperationsAreFinished();

    void restClientLoadedDelta(const QList<QYLDropboxMetadata> &entries, bool reset, const QString &cursor,
                               bool hasMore) override;
    void restClientLoadDeltaFailed(const QYLError &error) override;

    // Called on the path-access queue after each delta result is converted ("page"), after the
    // merge ("merged") and after the transfers are scheduled ("scheduled") (tests, benchmarks).
    using StepHook = std::function<void(const char *step)>;
    static void setStepHookForTesting(StepHook hook);

protected:
    void main() override;

private:
    std::shared_ptr<QYLCDropboxFullSyncOperation> strongSelf();
    void postNotice(const char *name);

    bool m_cancellingOperation = false;   // path-access queue
    bool m_schedulingOperations = false;  // path-access queue
    std::set<QYLCBaseOperationPtr> m_pathOperations;   // path-access queue
    bool m_beginPosted = false;
};
