#pragma once
// The base of the Dropbox sync operations: the delegate of its own Dropbox client, made on
// first use on the process's Dropbox session. Cancelling (when the operation is cancelable)
// first cancels every request of that client, so a running operation ends through the
// cancel and not through the answer of a cancelled request.
#include "CloudServicesManager/QYLDropboxClient.h"
#include "sync/QYLCBaseOperation.h"

class QYLCDropboxBaseOperation : public QYLCBaseOperation, public QYLDropboxClientDelegate {
    Q_OBJECT
public:
    explicit QYLCDropboxBaseOperation(std::shared_ptr<QYLCSync> syncManager);
    ~QYLCDropboxBaseOperation() override;

    // Main thread.
    QYLDropboxClient *client();

    const QYLDropboxMetadata &serverMetadata() const { return m_serverMetadata; }
    void setServerMetadata(const QYLDropboxMetadata &metadata) { m_serverMetadata = metadata; }

    // The account's sync database, while the operation holds its front object.
    std::shared_ptr<QYLCDatabase> getDatabase() const override;
    void cancel() override;

private:
    QYLDropboxClient *m_client = nullptr;
    QYLDropboxMetadata m_serverMetadata;
};
