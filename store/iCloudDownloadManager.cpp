/*
 * Queues coordinated reads that fetch a file and retries the ones that fail. A URL already
 * downloaded is answered on the caller's thread, and others become blocks on the operation queue
 * that end by posting the completion to the main thread. A null error means success.
 */
#include "store/iCloudDownloadManager.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLContainerProvider.h"
#include <chrono>
#include <thread>

iCloudDownloadManager &iCloudDownloadManager::shareManager()
{
    // Never deleted, so the queued blocks, which hold `this`, stay valid until the process ends.
    static auto *manager = new iCloudDownloadManager;
    return *manager;
}

iCloudDownloadManager::iCloudDownloadManager()
{
    m_operationQueue.setName(QStringLiteral("iCloudDownloadManager"));
    m_operationQueue.setMaxConcurrentOperationCount(kMaxConcurrentDownloads);
}

void iCloudDownloadManager::setSleep(Sleep sleep)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleep = std::move(sleep);
}

iCloudDownloadManager::Sleep iCloudDownloadManager::sleep() const
{
    // Only the copy is made under the lock; the pause itself runs outside it.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sleep) return m_sleep;
    return [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void iCloudDownloadManager::startDownloadFileAtURL(const QUrl &url, const Completion &completion)
{
    if (iCloudExtension::isDownloaded(url)) {
        if (completion) completion(QYLError());
        return;
    }
    addToDownloadQueueURL(url, completion);
}

void iCloudDownloadManager::addToDownloadQueueURL(const QUrl &url, const Completion &completion)
{
    m_operationQueue.addOperationWithBlock([this, url, completion]() {
        QYLError error;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            error = QYLError();
            if (QYLContainerProvider::current()->newCoordinator()->coordinateReadingItemAtURL(url, &error)) {
                error = QYLError();
                break;
            }
            // A read that fails without an error gets one here, or the completion would take it
            // for a success.
            if (error.isNull()) error = QYLError(QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("The file could not be downloaded."));
            sleep()(kPauseMs);
        }
        dispatchMainAsync([completion, error]() {
            if (completion) completion(error);
        });
    });
}
