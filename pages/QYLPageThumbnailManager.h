#pragma once
// The page-thumbnail manager of one document: its operation stack of thumbnail renders.
// So far it renders nothing; stopping, suspending and resuming are recorded so that the
// viewer's calls (before every save, on a memory warning, on closing) can be seen.
#include <atomic>
#include <memory>

class QYLPDFDocument;

class QYLPageThumbnailManager {
public:
    explicit QYLPageThumbnailManager(const std::shared_ptr<QYLPDFDocument> &document);

    // Cancels the queued thumbnail operations and forgets their callbacks.
    void stopAllPendingOperations() { ++m_stops; }
    void suspendOperations() { m_suspended = true; }
    void resumeOperations() { m_suspended = false; }

    bool isSuspended() const { return m_suspended; }
    int stopCount() const { return m_stops; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document.lock(); }

private:
    std::weak_ptr<QYLPDFDocument> m_document;
    std::atomic<bool> m_suspended { false };
    std::atomic<int> m_stops { 0 };
};
