#pragma once
// The process-wide queue that brings single container files down before they are read: at most
// three downloads at a time, the others waiting in order; each takes up to five coordinated
// reads through the container provider, pausing 0.5 s after each failed one. Completions come
// on the main thread, except for a file already here, whose completion runs at once.
#include "platform/OperationQueue.h"
#include "platform/QYLError.h"
#include <QUrl>
#include <functional>
#include <mutex>

class iCloudDownloadManager {
public:
    using Completion = std::function<void(const QYLError &error)>;
    // Sleeps the calling thread for the milliseconds given (tests put a fake clock here).
    using Sleep = std::function<void(int ms)>;

    static constexpr int kMaxConcurrentDownloads = 3;
    static constexpr int kAttempts = 5;
    static constexpr int kPauseMs = 500;

    static iCloudDownloadManager &shareManager();
    iCloudDownloadManager();

    // No error at once for a file that is here (or outside the container); otherwise queued.
    void startDownloadFileAtURL(const QUrl &url, const Completion &completion);
    void addToDownloadQueueURL(const QUrl &url, const Completion &completion);

    void setSleep(Sleep sleep);
    int operationCount() const { return m_operationQueue.operationCount(); }

private:
    Sleep sleep() const;

    OperationQueue m_operationQueue;
    mutable std::mutex m_mutex;
    Sleep m_sleep;
};
