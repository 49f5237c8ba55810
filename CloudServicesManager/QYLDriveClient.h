#pragma once
// The Google Drive account of this process, on the Drive API v3: one client shared by every
// Google Drive wrapper, the Google Drive sync operations and the viewer's revision check.
// Its sign-in goes through the system browser (scope ".../auth/drive"); the token lives in
// the secret store under "Qylantha: Google Drive". Once signed in it reads the account's
// user (about.get: permission id and e-mail) and the root folder's id, once per sign-in and
// once per process. Listings follow nextPageToken to the end; failed requests go through the
// HTTP client's retries and token refresh. Requests that take a token go only to the API
// and upload addresses of the settings ("QYLCloudGoogleDrive{API,Upload}URL").
// Main thread only: requests start there and answer there.
#include "CloudServicesManager/QYLCloudHttpClient.h"
#include "CloudServicesManager/QYLCloudSignIn.h"
#include "platform/QYLError.h"
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

inline const QString kQYLDriveFolderMimeType = QStringLiteral("application/vnd.google-apps.folder");

struct QYLDriveFile {
    QString id;
    QString name;
    QString mimeType;
    QString fileExtension;   // empty for folders and native Drive documents
    qint64 size = 0;
    bool trashed = false;
    QString md5Checksum;
    QString headRevisionId;
    QStringList parents;
    QDateTime modifiedTime;
    bool isFolder() const { return mimeType == kQYLDriveFolderMimeType; }
    static QYLDriveFile fromJson(const QJsonObject &o);
};

// One request in flight, over as many HTTP requests as it takes (pages, an upload's session).
// A cancelled request answers nothing. It goes by itself once it has answered.
class QYLDriveTicket : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend class QYLDriveClient;
    explicit QYLDriveTicket(QObject *parent) : QObject(parent) {}
    QPointer<QYLCloudReply> m_reply;
    bool m_cancelled = false;
};

class QYLDriveClient : public QObject {
    Q_OBJECT
public:
    // The fields a listing and a get ask for.
    static const QString kFileFields;

    using FilesDone = std::function<void(const QList<QYLDriveFile> &files, const QYLError &error)>;
    using FileDone = std::function<void(const std::optional<QYLDriveFile> &file, const QYLError &error)>;
    using Done = std::function<void(const QYLError &error)>;
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // The process's client (made on first use).
    static QYLDriveClient &shared();

    QYLCloudSignIn &signIn() { return m_signIn; }
    // Runs `then` once the stored token has been read.
    void whenReady(std::function<void()> then) { m_signIn.whenTokenRead(std::move(then)); }
    // A token that can authorise requests is held.
    bool isAuthorized() const { return m_signIn.isAuthorized(); }
    // From about.get, once read; empty before.
    QString userID() const { return m_permissionId; }
    QString emailAddress() const { return m_email; }
    // The Drive id of the root folder, once read; empty before.
    QString rootId() const { return m_rootId; }
    // Reads the account's user and root id (again); `done` with the error of the first that failed.
    void loadAccount(Done done = {});

    // Opens the sign-in in the system browser.
    void startSignIn() { m_signIn.signIn(); }
    // Forgets the account here and in the secret store.
    void signOut();

    // The children of a folder (every page), trashed ones included; `extraQuery` is joined to
    // the parents clause with "and".
    QYLDriveTicket *listChildren(const QString &folderId, FilesDone done, const QString &extraQuery = {});
    // Files matching a whole query, every page.
    QYLDriveTicket *listFiles(const QString &query, FilesDone done);
    QYLDriveTicket *getFile(const QString &fileId, FileDone done);
    // The media address of a file's content: <API>/drive/v3/files/<id>?alt=media.
    QUrl mediaUrl(const QString &fileId) const;
    // Fetches `url` with the token (to the service's own addresses only) into `toPath`: nothing
    // is there unless the whole body arrived.
    QYLDriveTicket *download(const QUrl &url, const QString &toPath, Progress progress, Done done);
    // A new file `name` in `parentId` with the content of `localPath`, in a resumable session.
    QYLDriveTicket *upload(const QString &name, const QString &parentId, const QString &mimeType,
                           const QString &localPath, Progress progress, FileDone done);
    // Removes the file for good (not into the trash).
    QYLDriveTicket *deleteFile(const QString &fileId, Done done);
    // Cancels every request in flight.
    void cancelAll();

    // An answer's error as the client reports it (the Drive's message when it sent one; the
    // code 401 when the sign-in is over).
    static QYLError errorOf(const QYLCloudReply &reply);

signals:
    // A sign-in ended with a token; the account's user and root id have been asked for.
    void signedIn();
    // A null error: cancelled, or no answer in time.
    void signInFailed(const QYLError &error);
    // The token is gone: signed out here, or its grant was refused on a refresh.
    void signedOut();
    void accountLoaded();

private:
    QYLDriveClient();
    QUrl apiUrl(const QString &path) const;
    QYLCloudReply *send(QYLDriveTicket *ticket, const QYLCloudRequest &request);
    template <class F> void onDone(QYLDriveTicket *ticket, QYLCloudReply *reply, F &&handler);
    void listPage(QYLDriveTicket *ticket, const QString &query, const QString &pageToken, QList<QYLDriveFile> files,
                  FilesDone done);

    QYLCloudSignIn m_signIn;
    QYLCloudHttpClient m_http;
    QString m_permissionId;
    QString m_email;
    QString m_rootId;
};
