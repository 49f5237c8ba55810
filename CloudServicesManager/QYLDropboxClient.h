#pragma once
// Requests of the Dropbox API v2 on the shared session, one client per owner (a wrapper, a
// sync operation), each answer reported to the owner, its delegate, on the main thread.
// Every request answers through exactly one report. Paths are Dropbox paths with a leading
// "/"; the root is "/" here and "" on the wire. A missing item (409 with a not_found
// lookup) is reported with the code 404, a sign-in that no refresh can mend with 401.
#include "CloudServicesManager/QYLCloudHttpClient.h"
#include "platform/QYLError.h"
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QYLDropboxSession;

struct QYLDropboxMetadata {
    QString path;          // as displayed ("/Docs/Report.PDF")
    QString name;
    QString id;
    bool isDir = false;
    bool isDeleted = false;
    qint64 bytes = 0;
    QString rev;
    QString contentHash;
    QDateTime modified;    // invalid for folders
    // "folder" or "page_white"; v2 has no icons.
    QString icon;
    // The listing, for a folder asked with its listing.
    QList<QYLDropboxMetadata> contents;
    static QYLDropboxMetadata fromJson(const QJsonObject &o);
};

struct QYLDropboxAccountInfo {
    QString accountId;
    QString displayName;
    QString email;
};

// The reports; each does nothing unless overridden.
class QYLDropboxClientDelegate {
public:
    virtual ~QYLDropboxClientDelegate() = default;
    virtual void restClientLoadedAccountInfo(const QYLDropboxAccountInfo &) {}
    virtual void restClientLoadAccountInfoFailed(const QYLError &) {}
    virtual void restClientLoadedMetadata(const QYLDropboxMetadata &) {}
    // v2 has no such answer: never called.
    virtual void restClientMetadataUnchanged(const QString &) {}
    virtual void restClientLoadMetadataFailed(const QYLError &) {}
    virtual void restClientUploadedFile(const QString &/*destPath*/, const QString &/*srcPath*/, const QYLDropboxMetadata &) {}
    virtual void restClientUploadFileFailed(const QYLError &) {}
    virtual void restClientUploadProgress(float, const QString &/*destPath*/, const QString &/*srcPath*/) {}
    virtual void restClientDeletedPath(const QString &) {}
    virtual void restClientDeletePathFailed(const QYLError &) {}
    virtual void restClientLoadedFile(const QString &/*localPath*/, const QYLDropboxMetadata &) {}
    virtual void restClientLoadProgress(float, const QString &/*localPath*/) {}
    virtual void restClientLoadFileFailed(const QYLError &) {}
    virtual void restClientCreatedFolder(const QYLDropboxMetadata &) {}
    virtual void restClientCreateFolderFailed(const QYLError &) {}
    virtual void restClientMovedPath(const QString &/*from*/, const QYLDropboxMetadata &/*to*/) {}
    virtual void restClientMovePathFailed(const QYLError &) {}
    virtual void restClientCopiedPath(const QString &/*from*/, const QYLDropboxMetadata &/*to*/) {}
    virtual void restClientCopyPathFailed(const QYLError &) {}
    // The delta (recursive, with deleted entries), one call per page run to its end.
    virtual void restClientLoadedDelta(const QList<QYLDropboxMetadata> &, bool /*reset*/, const QString &/*cursor*/, bool /*hasMore*/) {}
    virtual void restClientLoadDeltaFailed(const QYLError &) {}
    virtual void restClientLongPollAnswered(bool /*changes*/, int /*backoffSeconds*/) {}
    virtual void restClientLongPollFailed(const QYLError &) {}
};

// The Dropbox content hash of a file: SHA-256 over the SHA-256 of each 4 MiB block, in hex.
// Empty when the file cannot be read.
QString QYLDropboxContentHash(const QString &filePath);
QString QYLDropboxContentHash(const QByteArray &data);

class QYLDropboxClient : public QObject {
    Q_OBJECT
public:
    // Uploads from this size on go in a session of chunks of this size.
    static constexpr qint64 kChunkSize = 8 * 1024 * 1024;

    QYLDropboxClient(QYLDropboxSession &session, QYLDropboxClientDelegate *delegate, QObject *parent = nullptr);
    ~QYLDropboxClient() override;

    void setDelegate(QYLDropboxClientDelegate *delegate) { m_delegate = delegate; }

    void loadAccountInfo();
    // The metadata of `path`; a folder comes with its listing (not recursive), every page.
    void loadMetadata(const QString &path);
    void loadFile(const QString &path, const QString &intoPath);
    // Uploads `fromPath` as <toFolder>/<name>: with a revision, mode update on it; without,
    // mode add, never renamed and never replacing a file of that name.
    void uploadFile(const QString &name, const QString &toFolder, const std::optional<QString> &parentRev,
                    const QString &fromPath);
    void deletePath(const QString &path, const QString &parentRev = {});
    void createFolder(const QString &path);
    void moveFrom(const QString &from, const QString &to);
    void copyFrom(const QString &from, const QString &to);
    // The changes below `path` ("/" for all) since `cursor` (empty: from the start).
    void loadDelta(const QString &cursor, const QString &path = QStringLiteral("/"));
    // Waits on the notify address for a change after `cursor` (no token is sent).
    void longPoll(const QString &cursor, int timeoutSeconds = 30);
    void cancelAll();

    // Errors as the client reports them, from a failed reply.
    static QYLError errorOf(const QYLCloudReply &reply);

private:
    QYLCloudReply *rpc(const QString &endpoint, const QJsonObject &arg);
    QYLCloudReply *content(const QString &endpoint, const QJsonObject &arg, const QByteArray &body = {},
                           const QString &bodyFile = {}, const QString &downloadTo = {});
    template <class F> void onDone(QYLCloudReply *reply, F &&handler);
    void listPage(QYLCloudReply *reply, QYLDropboxMetadata folder, QList<QYLDropboxMetadata> entries);
    void uploadChunk(struct QYLDropboxUpload *upload);
    void deltaPage(QYLCloudReply *reply, QList<QYLDropboxMetadata> entries, bool reset, const QString &path);

    QYLDropboxClientDelegate *m_delegate;
    QYLCloudHttpClient m_http;
    QYLCloudHttpClient m_notify;
};
