#pragma once
// A fake Google Drive (API v3) on one loopback server: "/drive/v3/…" and "/upload/drive/v3/…".
// Files and folders have random ids under a root of its own id, parents, a trashed flag, and
// (files) their bytes, md5Checksum, size, MIME type and a headRevisionId that changes at each
// change of content; native Drive documents have no content to download. It answers
// files.list (q: "'<id>' in parents", "trashed = true|false", "name = '…'", "mimeType = '…'",
// joined with "and"; pages of pageSize, at most setMaxPageSize), files.get (metadata, and
// alt=media), files.create and files.update (metadata only, media, multipart and resumable,
// with the status query of a session), files.copy, files.delete, changes.getStartPageToken,
// changes.list and about.get. With an OAuth server, every call needs one of its bearer
// tokens. The test API below changes the Drive as another device would.
#include "QYLFakeHttpServer.h"
#include <QJsonObject>
#include <QStringList>
#include <mutex>

class QYLFakeOAuthServer;

class QYLFakeDrive {
public:
    explicit QYLFakeDrive(QYLFakeOAuthServer *oauth = nullptr, quint16 port = 0);
    ~QYLFakeDrive();

    QYLFakeHttpServer &http() { return m_http; }
    // The API address ("QYLCloudGoogleDriveAPIURL") and the upload one ("…UploadURL").
    QUrl apiUrl() const { return m_http.baseUrl(); }
    QUrl uploadUrl() const { return m_http.url(QStringLiteral("/upload")); }

    // Changes made elsewhere; each answers the new item's id.
    QString rootId() const { return m_rootId; }
    QString addFolder(const QString &parentId, const QString &name);
    QString addFile(const QString &parentId, const QString &name, const QByteArray &data, const QString &mimeType = {});
    QString addNativeDocument(const QString &parentId, const QString &name);
    void changeContent(const QString &id, const QByteArray &data);
    void setTrashed(const QString &id, bool trashed);
    // Removes the item (and what lies below it) for good.
    void removeItem(const QString &id);

    bool exists(const QString &id) const;
    QByteArray fileData(const QString &id) const;
    QString headRevisionId(const QString &id) const;
    QString mimeType(const QString &id) const;
    // The ids of the items of this name (any folder), in the order they were made.
    QStringList idsNamed(const QString &name) const;
    int itemCount() const;

    // Largest page of files.list and changes.list (default 1000).
    void setMaxPageSize(int size);
    // alt=media answers a redirect to this address (empty: the content itself).
    void setMediaRedirect(const QUrl &url);
    void setAccount(const QString &permissionId, const QString &emailAddress);

private:
    struct Item {
        QString id, name, mimeType;
        QStringList parents;
        bool trashed = false;
        QByteArray data;
        QString md5, revision;
        QDateTime modified;
        bool isFolder() const;
        bool isNative() const;
    };
    struct Session {
        QJsonObject metadata;
        QString targetId;   // files.update of this id; empty: files.create
        QString mimeType;
        QByteArray received;
    };
    using Response = QYLFakeHttpResponse;

    void routeAny(const QString &path, std::function<Response(const QYLFakeHttpRequest &)> handler);
    void routeItem(const QString &id);
    QString newId();

    // Called with the mutex held.
    QJsonObject metadataOf(const Item &item) const;
    QString makeLocked(const QString &parentId, const QString &name, const QString &mimeType, const QByteArray *data);
    void setContentLocked(Item &item, const QByteArray &data);
    void journalLocked(const QString &id);
    void removeLocked(const QString &id);
    QString resolve(const QString &id) const;
    Response applyMetadataLocked(Item &item, const QJsonObject &meta, const QYLFakeHttpRequest &r);
    Response finishUploadLocked(const QString &targetId, QJsonObject meta, const QString &mimeType, const QByteArray &data,
                                const QYLFakeHttpRequest &r);

    Response list(const QYLFakeHttpRequest &r);
    Response item(const QString &id, const QYLFakeHttpRequest &r);
    Response copy(const QString &id, const QYLFakeHttpRequest &r);
    Response createMetadata(const QYLFakeHttpRequest &r);
    Response upload(const QString &targetId, const QYLFakeHttpRequest &r);
    Response sessionPut(const QYLFakeHttpRequest &r);
    Response changes(const QYLFakeHttpRequest &r);

    QYLFakeOAuthServer *m_oauth;
    mutable std::mutex m_mutex;
    QString m_rootId;
    QMap<QString, Item> m_items;
    QStringList m_order;
    QList<QPair<qint64, QString>> m_journal;   // change number → file id
    qint64 m_seq = 0;
    qint64 m_serial = 0;
    QMap<QString, Session> m_sessions;
    int m_maxPage = 1000;
    QUrl m_mediaRedirect;
    QString m_permissionId = QStringLiteral("perm-1");
    QString m_email = QStringLiteral("user@example.com");
    // Last, so that it stops (and its handlers end) before the state above goes.
    QYLFakeHttpServer m_http;
};
