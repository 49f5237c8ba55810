#pragma once
// The platform-document adapter of a PDF file. It opens the file (a file of the cloud document
// container through the container provider's coordinated read, so a placeholder comes down
// first; any other file plainly), hands out the QYLPDFDocument that does the real work and
// answers for its changes. It never writes the file: saves are the document's own, which the
// document view controller runs on the adapter's file-access queue.
//
// States are flags: 0 normal, 1 closed, 2 in conflict (the provider reports unresolved
// conflict versions of the file), 4 saving error (the last save run through the file-access
// queue answered false). documentStateChanged() is emitted whenever they change, on the
// thread that changed them.
#include "platform/DispatchQueue.h"
#include "platform/QYLError.h"
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>

class QYLPDFDocument;

class QYLDocumentModel : public QObject {
    Q_OBJECT
public:
    enum State { Normal = 0, Closed = 1, InConflict = 2, SavingError = 4 };

    explicit QYLDocumentModel(const QUrl &fileURL);
    ~QYLDocumentModel() override;

    QUrl fileURL() const { return m_fileURL; }
    int documentState() const;

    // Reads the file once the file accesses queued before it are done (blocking: call it off
    // the main thread, never from a file access) and calls the completion with whether it
    // opened; the state leaves closed only on success.
    void openWithCompletionHandler(const std::function<void(bool success)> &completion);
    // The held document; unless the adapter is closed, a new one when none is held.
    std::shared_ptr<QYLPDFDocument> openPDFFile();
    // Drops the document; the adapter stays open.
    void closePDFFile();
    // Drops the document and closes the adapter, then calls the completion with true.
    void closeWithCompletionHandler(const std::function<void(bool success)> &completion);

    // Called inside the open's read: a new document on the URL's path; whether it is a PDF.
    bool readFromURL(const QUrl &url, QYLError *error);
    // Saves of the adapter itself write nothing: no contents, and a write that succeeds.
    QByteArray contentsForType(const QString &typeName, QYLError *error);
    bool writeContents(const QByteArray &contents, const QUrl &url, QYLError *error);
    bool hasUnsavedChanges() const;
    // Saves through the adapter (which writes nothing) on the file-access queue, then calls
    // the completion with the result there.
    void autosaveWithCompletionHandler(const std::function<void(bool success)> &completion);
    // Runs a save of the document on the file-access queue; its answer sets or clears the
    // saving error.
    void performAsynchronousFileAccess(std::function<bool()> save);

signals:
    void documentStateChanged();

private:
    void setStateFlag(int flag, bool on);
    void updateConflictState();

    const QUrl m_fileURL;
    std::shared_ptr<DispatchQueue> m_fileAccessQueue;
    mutable std::mutex m_mutex;
    std::shared_ptr<QYLPDFDocument> m_document;
    int m_state = Closed;
};
