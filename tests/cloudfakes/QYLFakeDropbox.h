#pragma once
// A fake Dropbox (API v2) on three loopback servers: the API, the content and the notify
// addresses. Its tree is keyed by lower-cased path and keeps each item's display case; files
// carry revisions, ids and content hashes, folders ids. Every change goes into a journal
// behind list_folder/continue (pages of setPageSize entries, opaque cursors, a "reset" on
// demand) and wakes list_folder/longpoll, which is held open until a change or its time-out.
// With an OAuth server, the API and content calls need one of its bearer tokens; the notify
// call needs none. The test API below changes the tree as another device would.
#include "QYLFakeHttpServer.h"
#include <QJsonObject>
#include <condition_variable>
#include <mutex>

class QYLFakeOAuthServer;

class QYLFakeDropbox {
public:
    explicit QYLFakeDropbox(QYLFakeOAuthServer *oauth = nullptr, quint16 apiPort = 0, quint16 contentPort = 0,
                            quint16 notifyPort = 0);
    ~QYLFakeDropbox();

    QYLFakeHttpServer &api() { return m_api; }
    QYLFakeHttpServer &content() { return m_content; }
    QYLFakeHttpServer &notify() { return m_notify; }

    // Changes made elsewhere (parents are made as needed).
    void putFile(const QString &path, const QByteArray &data);
    void makeFolder(const QString &path);
    void removeItem(const QString &path);

    bool exists(const QString &path) const;
    bool isFolder(const QString &path) const;
    QByteArray fileData(const QString &path) const;
    QString rev(const QString &path) const;
    QString displayPath(const QString &path) const;
    QString contentHash(const QString &path) const;
    int itemCount() const;

    // Entries per list_folder page (default 500).
    void setPageSize(int entries);
    // The next list_folder/continue or longpoll answers 409 reset.
    void resetNextCursor();
    // Longpoll answers carry this backoff (0: none).
    void setBackoff(int seconds);
    void setAccount(const QString &accountId, const QString &displayName);

    // The content hash as Dropbox computes it.
    static QString hashOf(const QByteArray &data);

private:
    struct Item {
        QString display;
        bool folder = false;
        QByteArray data;
        QString rev, id;
        QDateTime modified;
    };
    struct Cursor {
        QString scope;   // lower-cased folder, "" for the root
        bool recursive = false;
        qint64 seq = 0;
        QList<QJsonObject> pending;
    };
    using Response = QYLFakeHttpResponse;

    void routeApi(const QByteArray &path, std::function<Response(const QJsonObject &, const QYLFakeHttpRequest &)> h);
    void routeContent(const QByteArray &path, std::function<Response(const QJsonObject &, const QYLFakeHttpRequest &)> h);

    // Called with the mutex held.
    QJsonObject metadataOf(const QString &lower) const;
    void touch(const QString &lower);
    void ensureParents(const QString &lower, const QString &display);
    void putLocked(const QString &display, const QByteArray &data);
    void makeFolderLocked(const QString &display);
    void removeLocked(const QString &lower);
    bool inScope(const Cursor &c, const QString &lower) const;
    QList<QJsonObject> changesSince(const Cursor &c) const;
    Response page(Cursor c);
    Response write(const QJsonObject &arg, const QByteArray &data);

    Response getMetadata(const QJsonObject &arg);
    Response listFolder(const QJsonObject &arg);
    Response listContinue(const QJsonObject &arg);
    Response longpoll(const QJsonObject &arg);
    Response del(const QJsonObject &arg);
    Response createFolder(const QJsonObject &arg);
    Response moveOrCopy(const QJsonObject &arg, bool move);
    Response download(const QJsonObject &arg);

    QYLFakeOAuthServer *m_oauth;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closing = false;
    QMap<QString, Item> m_tree;
    // The display path each removed item had, for the path_display of its deleted entry.
    QMap<QString, QString> m_goneDisplay;
    QList<QPair<qint64, QString>> m_journal;
    qint64 m_seq = 0;
    qint64 m_serial = 0;
    QMap<QString, Cursor> m_cursors;
    QMap<QString, QByteArray> m_sessions;
    int m_pageSize = 500;
    bool m_resetNext = false;
    int m_backoff = 0;
    QString m_accountId = QStringLiteral("account-1");
    QString m_displayName = QStringLiteral("Test User");
    // Last, so that they stop (and their handlers end) before the state above goes.
    QYLFakeHttpServer m_api, m_content, m_notify;
};
