/*
 * Runs one Google Drive account over the v3 REST API: sign-in, account details, listings,
 * downloads, uploads and deletions. An operation creates a ticket as a child of the client, sends
 * one or more HTTP requests through it and answers by callback after the last one. send() records
 * the current reply in the ticket so that a cancel reaches it, and onDone() drops cancelled
 * replies before a handler sees them. Handlers turn JSON into QYLDriveFile values and failures
 * into the errors of errorOf(). The permission id, e-mail and root id are shared state, cleared
 * when the sign-in changes and filled by loadAccount().
 */
#include "CloudServicesManager/QYLDriveClient.h"
#include "CloudServicesManager/QYLCloudServiceSettings.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

namespace {
// The settings lookup, the sign-in and the HTTP client are all keyed by this one name, so they
// have to keep sharing it.
const QString kService = QStringLiteral("Google Drive");
// The most a page may hold; the server may send fewer.
constexpr int kPageSize = 1000;

// Bytes that are not a JSON object give an empty object, so later lookups yield empty strings,
// zeros or false instead of failing.
QJsonObject jsonOf(const QByteArray &bytes) { return QJsonDocument::fromJson(bytes).object(); }

// A value inside '…' of a Drive query.
QString quoted(const QString &value)
{
    QString v = value;
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslashes just added. The value it's becomes 'it\'s', where the wrong order would give
    // 'it\\'s' and end the string early.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// "k=v&…", every value percent-encoded (a "+" or "'" in a query stays what it is).
QString queryOf(const QList<QPair<QString, QString>> &items)
{
    QStringList parts;
    // Only the value is encoded, so keys must be plain names. The pair q and a+b gives q=a%2Bb.
    for (const auto &i : items) parts.append(i.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(i.second)));
    return parts.join(QLatin1Char('&'));
}

QUrl joined(QUrl base, const QString &path)
{
    QString p = base.path();
    // A base path of /x/ joined with /files gives /x/files and not /x//files; a base of /x gives
    // the same.
    if (p.endsWith(QLatin1Char('/'))) p.chop(1);
    base.setPath(p + path);
    return base;
}
}

// These names and the ones QYLDriveFile::fromJson() reads belong together: a field added on one
// side alone either stays empty or is fetched for nothing.
const QString QYLDriveClient::kFileFields =
    QStringLiteral("id,name,mimeType,fileExtension,size,trashed,md5Checksum,headRevisionId,parents,modifiedTime");

QYLDriveFile QYLDriveFile::fromJson(const QJsonObject &o)
{
    QYLDriveFile f;
    f.id = o.value(QStringLiteral("id")).toString();
    f.name = o.value(QStringLiteral("name")).toString();
    f.mimeType = o.value(QStringLiteral("mimeType")).toString();
    f.fileExtension = o.value(QStringLiteral("fileExtension")).toString();
    // v3 sends the size as a string of digits.
    const QJsonValue size = o.value(QStringLiteral("size"));
    f.size = size.isString() ? size.toString().toLongLong() : qint64(size.toDouble());
    f.trashed = o.value(QStringLiteral("trashed")).toBool();
    f.md5Checksum = o.value(QStringLiteral("md5Checksum")).toString();
    f.headRevisionId = o.value(QStringLiteral("headRevisionId")).toString();
    for (const QJsonValue &p : o.value(QStringLiteral("parents")).toArray()) f.parents.append(p.toString());
    const QString modified = o.value(QStringLiteral("modifiedTime")).toString();
    // A missing time leaves modifiedTime invalid, so callers have to test it before use.
    if (!modified.isEmpty()) f.modifiedTime = QDateTime::fromString(modified, Qt::ISODateWithMs).toUTC();
    return f;
}

void QYLDriveTicket::cancel()
{
    // The flag is set before the reply is cancelled, so a finished signal raised during that call
    // already finds it. The ticket is not deleted here; onDone() does that when the cancelled
    // reply finishes.
    m_cancelled = true;
    if (m_reply) m_reply->cancel();
}

QYLDriveClient &QYLDriveClient::shared()
{
    // Lives as long as the application object, so that its sign-in's objects go before Qt's.
    static QPointer<QYLDriveClient> client;
    // The client's parent is the application object, which must therefore exist before the first
    // call. The QPointer turns null when the application deletes the client.
    if (!client) client = new QYLDriveClient();
    return *client;
}

// m_http is handed the address of m_signIn, which the class declares first, so it is built before
// m_http and destroyed after it. Keep that order.
QYLDriveClient::QYLDriveClient()
    : QObject(QCoreApplication::instance()), m_signIn(kService), m_http(kService, &m_signIn)
{
    // A new sign-in answers once its account's user and root id are read (or failed to be).
    connect(&m_signIn, &QYLCloudSignIn::signedIn, this, [this] {
        // The old ids go before the new ones are asked for, so the previous account's root id
        // cannot be paired with the new token while the requests run.
        m_permissionId.clear();
        m_email.clear();
        m_rootId.clear();
        // The error is not passed on: signedIn is emitted after a failed read too, and its slots
        // may then find userID() or rootId() empty.
        loadAccount([this](const QYLError &) { emit signedIn(); });
    });
    connect(&m_signIn, &QYLCloudSignIn::signInFailed, this, &QYLDriveClient::signInFailed);
    connect(&m_signIn, &QYLCloudSignIn::signedOut, this, [this] {
        // Cleared before signedOut is emitted, so its slots already see an empty account.
        m_permissionId.clear();
        m_email.clear();
        m_rootId.clear();
        emit signedOut();
    });
    // A token kept from an earlier run brings no signedIn signal; accountLoaded is what tells that
    // the ids have arrived.
    m_signIn.whenTokenRead([this] { if (isAuthorized()) loadAccount(); });
}

QUrl QYLDriveClient::apiUrl(const QString &path) const
{
    // The path is appended straight after /drive/v3, so it has to begin with a slash.
    return joined(QYLCloudServiceSettings::url(kService, QStringLiteral("API")), QStringLiteral("/drive/v3") + path);
}

QUrl QYLDriveClient::mediaUrl(const QString &fileId) const
{
    QUrl u = apiUrl(QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId)));
    // Without alt=media the same address answers with the file's metadata instead of its content.
    u.setQuery(QStringLiteral("alt=media"));
    return u;
}

QYLError QYLDriveClient::errorOf(const QYLCloudReply &reply)
{
    const QYLError &e = reply.error();
    const int code = e.code();
    // Tested before the body's message, so both ways of losing the sign-in reach callers as the
    // one code 401.
    if (code == 401 || code == QYLCloudErrorSignedOut)
        return QYLError(kQYLCloudErrorDomain, 401, QStringLiteral("The sign-in to Google Drive has ended. Sign in again."));
    const QString message = jsonOf(reply.body()).value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
    // A 404, say, keeps its code and takes the text of error.message from the body. A code below
    // 400, or a body without that text, leaves the HTTP client's error as it was.
    if (code >= 400 && !message.isEmpty()) return QYLError(kQYLCloudErrorDomain, code, message);
    return e;
}

QYLCloudReply *QYLDriveClient::send(QYLDriveTicket *ticket, const QYLCloudRequest &request)
{
    QYLCloudReply *reply = m_http.send(request);
    // Replaces the reply of the step before, so cancelling a ticket that spans several requests
    // stops the one now in flight.
    ticket->m_reply = reply;
    return reply;
}

template <class F> void QYLDriveClient::onDone(QYLDriveTicket *ticket, QYLCloudReply *reply, F &&handler)
{
    // The handler takes over the ticket: it must either delete it or use it for a further request.
    // Only the cancelled branch below deletes it on the handler's behalf.
    connect(reply, &QYLCloudReply::finished, this, [ticket, reply, handler = std::forward<F>(handler)]() mutable {
        reply->deleteLater();
        // A cancelled request was given up by its owner: nothing is reported.
        if (ticket->m_cancelled || reply->error().code() == QYLCloudErrorCancelled) {
            ticket->deleteLater();
            return;
        }
        handler(*reply);
    });
}

void QYLDriveClient::loadAccount(Done done)
{
    auto *ticket = new QYLDriveTicket(this);
    QYLCloudRequest about;
    about.url = apiUrl(QStringLiteral("/about"));
    // Drive refuses an about request that names no fields.
    about.url.setQuery(queryOf({{QStringLiteral("fields"), QStringLiteral("user(permissionId,emailAddress)")}}), QUrl::StrictMode);
    onDone(ticket, send(ticket, about), [this, ticket, done](const QYLCloudReply &r) {
        if (!r.ok()) {
            ticket->deleteLater();
            if (done) done(errorOf(r));
            return;
        }
        const QJsonObject user = jsonOf(r.body()).value(QStringLiteral("user")).toObject();
        // Stored before the root folder is asked for, so user id and e-mail stay set if that
        // second request fails; accountLoaded is then not emitted.
        m_permissionId = user.value(QStringLiteral("permissionId")).toString();
        m_email = user.value(QStringLiteral("emailAddress")).toString();
        QYLCloudRequest root;
        root.url = apiUrl(QStringLiteral("/files/root"));
        root.url.setQuery(QStringLiteral("fields=id"));
        onDone(ticket, send(ticket, root), [this, ticket, done](const QYLCloudReply &r2) {
            ticket->deleteLater();
            if (!r2.ok()) {
                if (done) done(errorOf(r2));
                return;
            }
            m_rootId = jsonOf(r2.body()).value(QStringLiteral("id")).toString();
            emit accountLoaded();
            if (done) done(QYLError());
        });
    });
}

void QYLDriveClient::signOut()
{
    // Cancelling comes first, so a late answer to loadAccount() cannot fill the ids again once the
    // sign-out has cleared them.
    cancelAll();
    m_signIn.signOut();
}

QYLDriveTicket *QYLDriveClient::listChildren(const QString &folderId, FilesDone done, const QString &extraQuery)
{
    QString q = quoted(folderId) + QStringLiteral(" in parents");
    // The extra clause goes in as it stands: values in it must already be escaped, and an "or"
    // needs brackets of its own. With trashed=false the query reads 'id' in parents and
    // trashed=false.
    if (!extraQuery.isEmpty()) q += QStringLiteral(" and ") + extraQuery;
    return listFiles(q, std::move(done));
}

QYLDriveTicket *QYLDriveClient::listFiles(const QString &query, FilesDone done)
{
    auto *ticket = new QYLDriveTicket(this);
    listPage(ticket, query, QString(), {}, std::move(done));
    return ticket;
}

void QYLDriveClient::listPage(QYLDriveTicket *ticket, const QString &query, const QString &pageToken,
                              QList<QYLDriveFile> files, FilesDone done)
{
    QYLCloudRequest r;
    r.url = apiUrl(QStringLiteral("/files"));
    QList<QPair<QString, QString>> q{{QStringLiteral("q"), query},
                                     {QStringLiteral("fields"), QStringLiteral("nextPageToken,files(") + kFileFields + QLatin1Char(')')},
                                     {QStringLiteral("pageSize"), QString::number(kPageSize)}};
    // The query, fields and page size are sent again with each page token, since a token is valid
    // only for the query that produced it.
    if (!pageToken.isEmpty()) q.append({QStringLiteral("pageToken"), pageToken});
    r.url.setQuery(queryOf(q), QUrl::StrictMode);
    // Each page's handler carries the files gathered so far and passes them to the next call. With
    // 2500 matches and full pages, three requests bring 1000, 1000 and 500 files, and done runs
    // once with all of them.
    onDone(ticket, send(ticket, r), [this, ticket, query, files, done](const QYLCloudReply &reply) mutable {
        if (!reply.ok()) {
            ticket->deleteLater();
            // A failure on a later page discards the pages before it, so a caller never takes a
            // partial listing for a whole one.
            if (done) done({}, errorOf(reply));
            return;
        }
        const QJsonObject o = jsonOf(reply.body());
        for (const QJsonValue &v : o.value(QStringLiteral("files")).toArray()) files.append(QYLDriveFile::fromJson(v.toObject()));
        const QString next = o.value(QStringLiteral("nextPageToken")).toString();
        // The page token decides, not the number of files: a short or even empty page may still
        // have a successor.
        if (!next.isEmpty()) {
            listPage(ticket, query, next, std::move(files), std::move(done));
            return;
        }
        ticket->deleteLater();
        if (done) done(files, QYLError());
    });
}

QYLDriveTicket *QYLDriveClient::getFile(const QString &fileId, FileDone done)
{
    auto *ticket = new QYLDriveTicket(this);
    QYLCloudRequest r;
    r.url = apiUrl(QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId)));
    r.url.setQuery(queryOf({{QStringLiteral("fields"), kFileFields}}), QUrl::StrictMode);
    onDone(ticket, send(ticket, r), [ticket, done](const QYLCloudReply &reply) {
        ticket->deleteLater();
        if (!done) return;
        if (!reply.ok()) { done(std::nullopt, errorOf(reply)); return; }
        done(QYLDriveFile::fromJson(jsonOf(reply.body())), QYLError());
    });
    return ticket;
}

QYLDriveTicket *QYLDriveClient::download(const QUrl &url, const QString &toPath, Progress progress, Done done)
{
    auto *ticket = new QYLDriveTicket(this);
    QYLCloudRequest r;
    r.url = url;
    r.downloadTo = toPath;
    QYLCloudReply *reply = send(ticket, r);
    // The ticket is the connection's context, so progress reports end with it, and none is passed
    // on after a cancel.
    if (progress) connect(reply, &QYLCloudReply::progress, ticket, [ticket, progress](qint64 d, qint64 t) {
        if (!ticket->m_cancelled) progress(d, t);
    });
    onDone(ticket, reply, [ticket, done](const QYLCloudReply &rep) {
        ticket->deleteLater();
        if (done) done(rep.ok() ? QYLError() : errorOf(rep));
    });
    return ticket;
}

QYLDriveTicket *QYLDriveClient::upload(const QString &name, const QString &parentId, const QString &mimeType,
                                       const QString &localPath, Progress progress, FileDone done)
{
    auto *ticket = new QYLDriveTicket(this);
    // Announced to the server below, so the file has to keep this size until the PUT has sent it.
    const qint64 size = QFileInfo(localPath).size();
    // The session: the new file's metadata first; its address comes back in Location.
    QYLCloudRequest start;
    start.method = "POST";
    start.url = joined(QYLCloudServiceSettings::url(kService, QStringLiteral("Upload")), QStringLiteral("/drive/v3/files"));
    // The fields named here shape the answer to the final PUT, which the last handler reads as the
    // new file.
    start.url.setQuery(queryOf({{QStringLiteral("uploadType"), QStringLiteral("resumable")}, {QStringLiteral("fields"), kFileFields}}),
                       QUrl::StrictMode);
    start.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8")));
    start.headers.append(qMakePair(QByteArray("X-Upload-Content-Type"), mimeType.toLatin1()));
    start.headers.append(qMakePair(QByteArray("X-Upload-Content-Length"), QByteArray::number(size)));
    const QJsonObject meta{{QStringLiteral("name"), name},
                           {QStringLiteral("parents"), QJsonArray{parentId}},
                           {QStringLiteral("mimeType"), mimeType}};
    start.body = QJsonDocument(meta).toJson(QJsonDocument::Compact);
    onDone(ticket, send(ticket, start), [this, ticket, mimeType, localPath, progress, done, start](const QYLCloudReply &r) {
        if (!r.ok()) {
            ticket->deleteLater();
            if (done) done(std::nullopt, errorOf(r));
            return;
        }
        // A relative Location is resolved against the start address. An empty one would resolve to
        // the start address itself and look valid, hence the separate test for it.
        const QUrl session = start.url.resolved(QUrl::fromEncoded(r.header("Location")));
        if (r.header("Location").isEmpty() || !session.isValid()) {
            ticket->deleteLater();
            if (done) done(std::nullopt, QYLError(kQYLCloudErrorDomain, QYLCloudErrorNetwork,
                                                  QStringLiteral("Google Drive opened no upload session.")));
            return;
        }
        QYLCloudRequest put;
        put.method = "PUT";
        put.url = session;
        put.uploadFile = localPath;
        put.headers.append(qMakePair(QByteArray("Content-Type"), mimeType.toLatin1()));
        // Sent on the same ticket, so a cancel now stops the transfer of the content.
        QYLCloudReply *reply = send(ticket, put);
        if (progress) connect(reply, &QYLCloudReply::progress, ticket, [ticket, progress](qint64 d, qint64 t) {
            if (!ticket->m_cancelled) progress(d, t);
        });
        onDone(ticket, reply, [ticket, done](const QYLCloudReply &rep) {
            ticket->deleteLater();
            if (!done) return;
            if (!rep.ok()) { done(std::nullopt, errorOf(rep)); return; }
            done(QYLDriveFile::fromJson(jsonOf(rep.body())), QYLError());
        });
    });
    return ticket;
}

QYLDriveTicket *QYLDriveClient::deleteFile(const QString &fileId, Done done)
{
    auto *ticket = new QYLDriveTicket(this);
    QYLCloudRequest r;
    r.method = "DELETE";
    r.url = apiUrl(QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId)));
    onDone(ticket, send(ticket, r), [ticket, done](const QYLCloudReply &reply) {
        ticket->deleteLater();
        // Success is judged by the status alone, as a deletion answers with no body.
        if (done) done(reply.ok() ? QYLError() : errorOf(reply));
    });
    return ticket;
}

void QYLDriveClient::cancelAll()
{
    // Tickets are direct children of the client, which is how they are found. findChildren()
    // returns a list of its own, so a ticket going away does not disturb the loop's list.
    for (QYLDriveTicket *t : findChildren<QYLDriveTicket *>(QString(), Qt::FindDirectChildrenOnly)) t->cancel();
}
