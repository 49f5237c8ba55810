/*
 * Keeps one PDF document and its state flags behind m_mutex, and runs saves one at a time on a
 * serial queue. Opening drains that queue, asks the container provider for a coordinated read when
 * the file lies in its container, then swaps in a newly created document. Closing drops the
 * document and raises the Closed flag. A save handed to performAsynchronousFileAccess reports its
 * result through the SavingError flag.
 */
#include "model/QYLDocumentModel.h"
#include "model/QYLPDFDocument.h"
#include "platform/QYLContainerProvider.h"

QYLDocumentModel::QYLDocumentModel(const QUrl &fileURL)
    : m_fileURL(fileURL), m_fileAccessQueue(DispatchQueue::createSerial(QStringLiteral("DocumentFileAccess")))
{
    const std::shared_ptr<QYLContainerProvider> provider = QYLContainerProvider::current();
    // The direct connection runs the handler on whichever thread emits versionsChanged, so
    // documentStateChanged can be emitted there too.
    connect(provider.get(), &QYLContainerProvider::versionsChanged, this, [this](const QUrl &url) {
        if (url == m_fileURL) updateConflictState();
    }, Qt::DirectConnection);
}

QYLDocumentModel::~QYLDocumentModel()
{
    // Saves still queued run before the document goes.
    m_fileAccessQueue->sync([] {});
}

int QYLDocumentModel::documentState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void QYLDocumentModel::setStateFlag(int flag, bool on)
{
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the given bit changes: clearing Closed (1) in state 3 leaves 2, so a conflict flag
        // survives an open.
        const int state = on ? (m_state | flag) : (m_state & ~flag);
        changed = state != m_state;
        m_state = state;
    }
    // Emitted after the lock is released, because a directly connected slot may call
    // documentState(), which takes the same non-recursive mutex.
    if (changed) emit documentStateChanged();
}

void QYLDocumentModel::updateConflictState()
{
    const bool conflict = !QYLContainerProvider::current()->unresolvedConflictVersions(m_fileURL).isEmpty();
    setStateFlag(InConflict, conflict);
}

void QYLDocumentModel::openWithCompletionHandler(const std::function<void(bool success)> &completion)
{
    // A save or other file access already queued finishes first: the open never reads a file
    // being written.
    m_fileAccessQueue->sync([] {});
    const std::shared_ptr<QYLContainerProvider> provider = QYLContainerProvider::current();
    QYLError error;
    bool ok = m_fileURL.isLocalFile();
    if (ok && provider->isInContainer(m_fileURL))
        ok = provider->newCoordinator()->coordinateReadingItemAtURL(m_fileURL, &error);
    // A failed coordination short-circuits here, so the file is not read.
    ok = ok && readFromURL(m_fileURL, &error);
    if (ok) {
        setStateFlag(Closed, false);
        updateConflictState();
    } else {
        closePDFFile();   // a failed open holds nothing
    }
    if (completion) completion(ok);
}

std::shared_ptr<QYLPDFDocument> QYLDocumentModel::openPDFFile()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_document) return m_document;
    if (m_state == Closed) return nullptr;
    m_document = QYLPDFDocument::create(m_fileURL.toLocalFile());
    return m_document;
}

void QYLDocumentModel::closePDFFile()
{
    // Declared before the lock so that it is destroyed after it: the last reference to the
    // document is then never released while m_mutex is held.
    std::shared_ptr<QYLPDFDocument> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped = std::move(m_document);
    m_document.reset();
}

void QYLDocumentModel::closeWithCompletionHandler(const std::function<void(bool success)> &completion)
{
    closePDFFile();
    setStateFlag(Closed, true);
    if (completion) completion(true);
}

bool QYLDocumentModel::readFromURL(const QUrl &url, QYLError *)
{
    std::shared_ptr<QYLPDFDocument> document = QYLPDFDocument::create(url.toLocalFile());
    // The document is stored below even when it is not valid; the open relies on closePDFFile to
    // drop it after a failure.
    const bool valid = document->isValidPDFFile();
    std::shared_ptr<QYLPDFDocument> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped = std::move(m_document);
    m_document = std::move(document);
    return valid;
}

QByteArray QYLDocumentModel::contentsForType(const QString &, QYLError *) { return QByteArray(); }

bool QYLDocumentModel::writeContents(const QByteArray &, const QUrl &, QYLError *) { return true; }

bool QYLDocumentModel::hasUnsavedChanges() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_document && m_document->hasChange();
}

void QYLDocumentModel::autosaveWithCompletionHandler(const std::function<void(bool success)> &completion)
{
    m_fileAccessQueue->async([this, completion]() {
        bool ok = true;
        // Asked when the block runs, not when it was queued, so changes made in between count.
        if (hasUnsavedChanges()) {
            QYLError error;
            const QByteArray contents = contentsForType(QString(), &error);
            ok = writeContents(contents, m_fileURL, &error);
        }
        if (completion) completion(ok);
    });
}

void QYLDocumentModel::performAsynchronousFileAccess(std::function<bool()> save)
{
    m_fileAccessQueue->async([this, save = std::move(save)]() {
        // An empty save counts as a success and clears SavingError.
        const bool ok = save ? save() : true;
        setStateFlag(SavingError, !ok);
    });
}
