/*
 * Ties a sync operation to the account it works for: a Dropbox client of its own on one side, the
 * account's database on the other. Both can be absent, so the client is checked before use and
 * getDatabase() may return null.
 */
#include "sync/QYLCDropboxBaseOperation.h"
#include "CloudServicesManager/QYLDropboxSession.h"
#include "platform/DispatchQueue.h"
#include "sync/QYLCSyncImpl.h"
#include "store/QYLCManager.h"

QYLCDropboxBaseOperation::QYLCDropboxBaseOperation(std::shared_ptr<QYLCSync> syncManager)
    : QYLCBaseOperation(std::move(syncManager))
{
}

QYLCDropboxBaseOperation::~QYLCDropboxBaseOperation()
{
    // The client is a child and goes with the operation; it must report to no one on its way.
    if (m_client) m_client->setDelegate(nullptr);
}

QYLDropboxClient *QYLCDropboxBaseOperation::client()
{
    if (!m_client) m_client = new QYLDropboxClient(QYLDropboxSession::shared(), this, this);
    return m_client;
}

std::shared_ptr<QYLCDatabase> QYLCDropboxBaseOperation::getDatabase() const
{
    const auto sync = std::dynamic_pointer_cast<QYLCSyncImpl>(syncManager());
    QYLCManager *manager = sync ? sync->getCloudManager() : nullptr;
    return manager ? manager->getCloudDatabase() : nullptr;
}

void QYLCDropboxBaseOperation::cancel()
{
    // The client belongs to the main thread, so a call from another thread leaves its requests
    // alone and goes to the base class only.
    if (!isMainThread()) {
        QYLCBaseOperation::cancel();
        return;
    }
    if (!cancelable()) return;
    if (m_client) m_client->cancelAll();
    QYLCBaseOperation::cancel();
}
