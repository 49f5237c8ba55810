/*
 * Carries out Dropbox API v2 calls and reports their outcome to a delegate. JSON calls go through
 * rpc() and file contents through content(); onDone() watches most replies and drops them when
 * they were cancelled or the delegate is gone. Listings and deltas follow the server's cursor page
 * by page and answer once with everything gathered. Files of kChunkSize bytes or more go up in a
 * session, one chunk after another, with a QYLDropboxUpload handed from step to step. The long
 * poll has an HTTP client of its own without a token source, and its answer only tells whether
 * there are changes for loadDelta() to fetch.
 */
#include "CloudServicesManager/QYLDropboxClient.h"
#include "CloudServicesManager/QYLCloudServiceSettings.h"
#include "CloudServicesManager/QYLDropboxSession.h"
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

namespace {
const QString kService = QStringLiteral("Dropbox");
// The block size is part of how Dropbox defines content_hash; with another value the results would
// no longer match the server's.
constexpr qint64 kHashBlock = 4 * 1024 * 1024;

// Dropbox names its root by an empty path and refuses "/". Other paths pass through unchanged.
QString wirePath(const QString &path) { return path == QLatin1String("/") ? QString() : path; }

QUrl endpointUrl(const QString &role, const QString &endpoint)
{
    QUrl u = QYLCloudServiceSettings::url(kService, role);
    QString base = u.path();
    // A base path of "/" becomes empty here, so the result is /2/files/download and not
    // //2/files/download.
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    u.setPath(base + QStringLiteral("/2/") + endpoint);
    return u;
}

// The argument header of the content calls: JSON with every character beyond ASCII escaped,
// since a header carries bytes of ASCII only.
QByteArray headerArg(const QJsonObject &arg)
{
    const QString json = QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact));
    QByteArray out;
    out.reserve(json.size());
    for (QChar c : json) {
        if (c.unicode() < 0x80) out.append(char(c.unicode()));
        else out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return out;
}

// Anything that is not a JSON object gives an empty object, so an unexpected body reads as missing
// fields.
QJsonObject jsonOf(const QByteArray &bytes) { return QJsonDocument::fromJson(bytes).object(); }

QJsonObject uploadMode(const std::optional<QString> &rev)
{
    QJsonObject mode;
    // With a known revision the server replaces the file only if that revision is still the
    // current one. A missing or empty revision falls back to "add", which does not overwrite a
    // different file at the path.
    if (rev && !rev->isEmpty()) {
        mode.insert(QStringLiteral(".tag"), QStringLiteral("update"));
        mode.insert(QStringLiteral("update"), *rev);
    } else {
        mode.insert(QStringLiteral(".tag"), QStringLiteral("add"));
    }
    return mode;
}
}

// The state of one chunked upload. Exactly one step holds it at a time: uploadFile() creates it,
// uploadChunk() receives it as a raw pointer, and the handler of each reply takes it over and
// either frees it or passes it to the next chunk. An empty sessionId means that no session has
// been opened yet, and offset counts the bytes the server has taken.
struct QYLDropboxUpload {
    QString name, folder, path, fromPath;
    std::optional<QString> rev;
    qint64 total = 0, offset = 0;
    QString sessionId;
    std::unique_ptr<QFile> file;
};

QYLDropboxMetadata QYLDropboxMetadata::fromJson(const QJsonObject &o)
{
    QYLDropboxMetadata m;
    const QString tag = o.value(QStringLiteral(".tag")).toString();
    m.isDir = tag == QLatin1String("folder");
    m.isDeleted = tag == QLatin1String("deleted");
    m.path = o.value(QStringLiteral("path_display")).toString();
    // path_display can be absent from an entry; the lower-case path then stands in, so the letter
    // case may differ from the name.
    if (m.path.isEmpty()) m.path = o.value(QStringLiteral("path_lower")).toString();
    m.name = o.value(QStringLiteral("name")).toString();
    m.id = o.value(QStringLiteral("id")).toString();
    // JSON numbers arrive as doubles, which hold sizes exactly up to 2^53 bytes. Folders and
    // deleted entries carry no size and get 0.
    m.bytes = qint64(o.value(QStringLiteral("size")).toDouble());
    m.rev = o.value(QStringLiteral("rev")).toString();
    m.contentHash = o.value(QStringLiteral("content_hash")).toString();
    const QString modified = o.value(QStringLiteral("server_modified")).toString();
    // Only files have a modification time; for other entries it stays invalid.
    if (!modified.isEmpty()) m.modified = QDateTime::fromString(modified, Qt::ISODate);
    m.icon = m.isDir ? QStringLiteral("folder") : QStringLiteral("page_white");
    return m;
}

// Hashes each block of 4 MiB on its own, then hashes the digests joined together. 10 MiB make
// blocks of 4, 4 and 2 MiB, so the outer hash runs over three digests of 32 bytes, 96 bytes in
// all. Empty data gives the hash of no bytes.
QString QYLDropboxContentHash(const QByteArray &data)
{
    QCryptographicHash all(QCryptographicHash::Sha256);
    for (qint64 at = 0; at < data.size(); at += kHashBlock)
        all.addData(QCryptographicHash::hash(QByteArrayView(data).sliced(at, std::min<qint64>(kHashBlock, data.size() - at)), QCryptographicHash::Sha256));
    return QString::fromLatin1(all.result().toHex());
}

// Gives the same result as the overload for bytes but holds only one block in memory at a time. An
// empty string means the file could not be read, which differs from the hash an empty file gets.
QString QYLDropboxContentHash(const QString &filePath)
{
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash all(QCryptographicHash::Sha256);
    while (!f.atEnd()) {
        const QByteArray block = f.read(kHashBlock);
        // An empty block with an error set is a failed read; hashing on would return a wrong value
        // that looks like a right one.
        if (block.isEmpty() && f.error() != QFileDevice::NoError) return {};
        all.addData(QCryptographicHash::hash(block, QCryptographicHash::Sha256));
    }
    return QString::fromLatin1(all.result().toHex());
}

// m_http sends with the token of the session's sign-in. m_notify gets no token source, as the long
// poll goes out without one.
QYLDropboxClient::QYLDropboxClient(QYLDropboxSession &session, QYLDropboxClientDelegate *delegate, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_http(kService, &session.signIn()), m_notify(kService, nullptr)
{
}

QYLDropboxClient::~QYLDropboxClient()
{
    // The delegate is cleared before the cancels, so a reply that finishes during them finds none
    // and reports nothing.
    m_delegate = nullptr;
    m_http.cancelAll();
    m_notify.cancelAll();
}

QYLError QYLDropboxClient::errorOf(const QYLCloudReply &reply)
{
    const QYLError &e = reply.error();
    const int code = e.code();
    // Dropbox uses 409 for every error specific to an endpoint and tells them apart in
    // error_summary. A summary such as path/not_found/ becomes a 404, while path/conflict/file/
    // stays a 409 with the summary in its text. The raw summary travels along in the info map in
    // both cases.
    if (code == 409) {
        const QJsonObject o = jsonOf(reply.body());
        const QString summary = o.value(QStringLiteral("error_summary")).toString();
        QVariantMap info{{QStringLiteral("error_summary"), summary}};
        if (summary.contains(QLatin1String("not_found")))
            return QYLError(kQYLCloudErrorDomain, 404, QStringLiteral("The item is not in Dropbox."), info);
        return QYLError(kQYLCloudErrorDomain, 409, QStringLiteral("Dropbox refused the change: %1").arg(summary), info);
    }
    // Still refused after the refresh, or the refresh itself refused: the sign-in is over.
    if (code == 401 || code == QYLCloudErrorSignedOut)
        return QYLError(kQYLCloudErrorDomain, 401, QStringLiteral("The sign-in to Dropbox has ended. Sign in again."));
    return e;
}

QYLCloudReply *QYLDropboxClient::rpc(const QString &endpoint, const QJsonObject &arg)
{
    QYLCloudRequest r;
    r.method = "POST";
    r.url = endpointUrl(QStringLiteral("API"), endpoint);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // The argument is the whole body of an rpc call; content() has to put it in a header because
    // there the body is the file.
    r.body = QJsonDocument(arg).toJson(QJsonDocument::Compact);
    return m_http.send(r);
}

QYLCloudReply *QYLDropboxClient::content(const QString &endpoint, const QJsonObject &arg, const QByteArray &body,
                                         const QString &bodyFile, const QString &downloadTo)
{
    QYLCloudRequest r;
    r.method = "POST";
    r.url = endpointUrl(QStringLiteral("Content"), endpoint);
    r.headers.append(qMakePair(QByteArray("Dropbox-API-Arg"), headerArg(arg)));
    // Only uploads name a content type, since a download sends no body for it to describe.
    if (downloadTo.isEmpty()) r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    // Callers fill at most one of body and bodyFile: chunks come as bytes, whole small files as a
    // path.
    r.body = body;
    r.uploadFile = bodyFile;
    r.downloadTo = downloadTo;
    return m_http.send(r);
}

template <class F> void QYLDropboxClient::onDone(QYLCloudReply *reply, F &&handler)
{
    // The delegate is tested here once, before the handler starts, so handlers may use it directly
    // for their first call. A handler that calls it twice has to test again in between.
    connect(reply, &QYLCloudReply::finished, this, [this, reply, handler = std::forward<F>(handler)]() mutable {
        reply->deleteLater();
        // A cancelled request was given up by its owner: nothing is reported.
        if (!m_delegate || reply->error().code() == QYLCloudErrorCancelled) return;
        handler(*reply);
    });
}

void QYLDropboxClient::loadAccountInfo()
{
    onDone(rpc(QStringLiteral("users/get_current_account"), {}), [this](const QYLCloudReply &r) {
        if (!r.ok()) { m_delegate->restClientLoadAccountInfoFailed(errorOf(r)); return; }
        const QJsonObject o = jsonOf(r.body());
        QYLDropboxAccountInfo info;
        info.accountId = o.value(QStringLiteral("account_id")).toString();
        info.displayName = o.value(QStringLiteral("name")).toObject().value(QStringLiteral("display_name")).toString();
        info.email = o.value(QStringLiteral("email")).toString();
        m_delegate->restClientLoadedAccountInfo(info);
    });
}

void QYLDropboxClient::loadMetadata(const QString &path)
{
    // Copied into the metadata handler below, since it runs after loadMetadata() has returned. The
    // folder travels with it and receives its contents at the end.
    auto listing = [this](QYLDropboxMetadata folder) {
        QJsonObject arg{{QStringLiteral("path"), wirePath(folder.path)}, {QStringLiteral("recursive"), false}};
        listPage(rpc(QStringLiteral("files/list_folder"), arg), folder, {});
    };
    if (path == QLatin1String("/") || path.isEmpty()) {
        // The root has no metadata of its own.
        QYLDropboxMetadata root;
        root.path = QStringLiteral("/");
        root.isDir = true;
        root.icon = QStringLiteral("folder");
        listing(root);
        return;
    }
    onDone(rpc(QStringLiteral("files/get_metadata"), {{QStringLiteral("path"), path}}), [this, listing](const QYLCloudReply &r) {
        if (!r.ok()) { m_delegate->restClientLoadMetadataFailed(errorOf(r)); return; }
        const QYLDropboxMetadata m = QYLDropboxMetadata::fromJson(jsonOf(r.body()));
        // A file is answered at once; only folders, whose children have to be listed, need the
        // further requests.
        if (!m.isDir) { m_delegate->restClientLoadedMetadata(m); return; }
        listing(m);
    });
}

void QYLDropboxClient::listPage(QYLCloudReply *reply, QYLDropboxMetadata folder, QList<QYLDropboxMetadata> entries)
{
    onDone(reply, [this, folder, entries](const QYLCloudReply &r) mutable {
        // An error on any page ends the listing as a failure, and the entries gathered before it
        // are dropped.
        if (!r.ok()) { m_delegate->restClientLoadMetadataFailed(errorOf(r)); return; }
        const QJsonObject o = jsonOf(r.body());
        for (const QJsonValue &v : o.value(QStringLiteral("entries")).toArray())
            entries.append(QYLDropboxMetadata::fromJson(v.toObject()));
        // has_more decides whether to go on, not the number of entries, because a page may be
        // empty with more to follow. The cursor stands for the original path and options, so they
        // are not sent again.
        if (o.value(QStringLiteral("has_more")).toBool()) {
            const QString cursor = o.value(QStringLiteral("cursor")).toString();
            listPage(rpc(QStringLiteral("files/list_folder/continue"), {{QStringLiteral("cursor"), cursor}}), folder,
                     std::move(entries));
            return;
        }
        folder.contents = std::move(entries);
        m_delegate->restClientLoadedMetadata(folder);
    });
}

void QYLDropboxClient::loadFile(const QString &path, const QString &intoPath)
{
    QYLCloudReply *reply = content(QStringLiteral("files/download"), {{QStringLiteral("path"), path}}, {}, {}, intoPath);
    connect(reply, &QYLCloudReply::progress, this, [this, intoPath](qint64 done, qint64 total) {
        // The total is not positive while the size is unknown; skipping those reports avoids a
        // division by zero.
        if (m_delegate && total > 0) m_delegate->restClientLoadProgress(float(double(done) / double(total)), intoPath);
    });
    onDone(reply, [this, intoPath](const QYLCloudReply &r) {
        if (!r.ok()) { m_delegate->restClientLoadFileFailed(errorOf(r)); return; }
        // The body went into the file, so the metadata comes in a response header instead.
        const QYLDropboxMetadata m = QYLDropboxMetadata::fromJson(jsonOf(r.header("Dropbox-API-Result")));
        m_delegate->restClientLoadedFile(intoPath, m);
    });
}

void QYLDropboxClient::uploadFile(const QString &name, const QString &toFolder, const std::optional<QString> &parentRev,
                                  const QString &fromPath)
{
    auto *up = new QYLDropboxUpload;
    up->name = name;
    up->folder = toFolder;
    // A folder of "/" gives "/name" and one of "/a" gives "/a/name", without a doubled slash.
    up->path = (toFolder.endsWith(QLatin1Char('/')) ? toFolder : toFolder + QLatin1Char('/')) + name;
    up->fromPath = fromPath;
    up->rev = parentRev;
    up->total = QFileInfo(fromPath).size();
    up->file = std::make_unique<QFile>(fromPath);
    // isFile() is tested as well as open(), so that a folder is refused before any request is
    // made.
    if (!QFileInfo(fromPath).isFile() || !up->file->open(QIODevice::ReadOnly)) {
        delete up;
        const QYLError e(kQYLCloudErrorDomain, QYLCloudErrorFile,
                         QStringLiteral("The file \"%1\" cannot be read.").arg(QFileInfo(fromPath).fileName()));
        // Reported from the event loop and not from within uploadFile(), so callers get every
        // failure after the call has returned, as with a network error.
        QPointer<QYLDropboxClient> self(this);
        QMetaObject::invokeMethod(this, [self, e] { if (self && self->m_delegate) self->m_delegate->restClientUploadFileFailed(e); },
                                  Qt::QueuedConnection);
        return;
    }
    if (up->total < kChunkSize) {
        // The request reads the file by its path, so the handle opened for the test is given up
        // first.
        up->file.reset();
        // With autorename off, a conflict at the destination comes back as an error instead of a
        // file under another name.
        const QJsonObject arg{{QStringLiteral("path"), up->path}, {QStringLiteral("mode"), uploadMode(up->rev)},
                              {QStringLiteral("autorename"), false}};
        QYLCloudReply *reply = content(QStringLiteral("files/upload"), arg, {}, fromPath);
        // Copied because the upload state is deleted before the first progress report can arrive.
        const QString dest = up->path;
        connect(reply, &QYLCloudReply::progress, this, [this, dest, fromPath](qint64 done, qint64 total) {
            if (m_delegate && total > 0) m_delegate->restClientUploadProgress(float(double(done) / double(total)), dest, fromPath);
        });
        delete up;
        onDone(reply, [this, fromPath](const QYLCloudReply &r) {
            if (!r.ok()) { m_delegate->restClientUploadFileFailed(errorOf(r)); return; }
            const QYLDropboxMetadata m = QYLDropboxMetadata::fromJson(jsonOf(r.body()));
            m_delegate->restClientUploadedFile(m.path, fromPath, m);
        });
        return;
    }
    uploadChunk(up);
}

void QYLDropboxClient::uploadChunk(QYLDropboxUpload *up)
{
    // Sends the chunk at the current offset and comes back here from its reply, so chunks travel
    // strictly in order. A file of two and a half chunks takes a start, an append and a finish,
    // and reports progress of 0.4, 0.8 and 1.
    if (!up->file->seek(up->offset)) {
        const QYLError e(kQYLCloudErrorDomain, QYLCloudErrorFile, QStringLiteral("The file \"%1\" cannot be read.").arg(up->name));
        delete up;
        if (m_delegate) m_delegate->restClientUploadFileFailed(e);
        return;
    }
    const QByteArray chunk = up->file->read(kChunkSize);
    // A file of exactly one chunk is already at its end on the start call, but a session still has
    // to be finished. The next round then reads nothing at offset == total and sends the finish
    // with an empty body.
    const bool last = up->offset + chunk.size() >= up->total;
    QYLCloudReply *reply = nullptr;
    // The offset tells the server how many bytes it should already hold; it rejects a chunk whose
    // offset does not match.
    const QJsonObject cursor{{QStringLiteral("session_id"), up->sessionId}, {QStringLiteral("offset"), double(up->offset)}};
    if (up->sessionId.isEmpty()) {
        reply = content(QStringLiteral("files/upload_session/start"), {{QStringLiteral("close"), false}}, chunk);
    } else if (!last) {
        reply = content(QStringLiteral("files/upload_session/append_v2"),
                        {{QStringLiteral("cursor"), cursor}, {QStringLiteral("close"), false}}, chunk);
    } else {
        // Path and write mode are given only now: until the finish call the session's data belongs
        // to no file.
        const QJsonObject commit{{QStringLiteral("path"), up->path}, {QStringLiteral("mode"), uploadMode(up->rev)},
                                 {QStringLiteral("autorename"), false}};
        reply = content(QStringLiteral("files/upload_session/finish"),
                        {{QStringLiteral("cursor"), cursor}, {QStringLiteral("commit"), commit}}, chunk);
    }
    // Worked out before sending, because the reply handler fills in sessionId and could no longer
    // tell the start call from the finish.
    const bool finishing = !up->sessionId.isEmpty() && last;
    const qint64 size = chunk.size();
    // Connected directly and not through onDone(), which skips its handler for a cancelled reply;
    // the upload state would then never be freed.
    connect(reply, &QYLCloudReply::finished, this, [this, reply, up, finishing, size] {
        reply->deleteLater();
        // Takes ownership at once, so each return below frees the state and closes the file.
        std::unique_ptr<QYLDropboxUpload> owned(up);
        if (!m_delegate || reply->error().code() == QYLCloudErrorCancelled) return;
        if (!reply->ok()) { m_delegate->restClientUploadFileFailed(errorOf(*reply)); return; }
        // Each chunk the server took moves the progress on.
        m_delegate->restClientUploadProgress(float(double(up->offset + size) / double(up->total)), up->path, up->fromPath);
        // The progress report runs the delegate's own code, after which the delegate may be gone.
        if (!m_delegate) return;
        if (finishing) {
            const QYLDropboxMetadata m = QYLDropboxMetadata::fromJson(jsonOf(reply->body()));
            m_delegate->restClientUploadedFile(m.path, up->fromPath, m);
            return;
        }
        // Only the start call answers with a session id; later chunks keep using the one stored
        // here.
        if (up->sessionId.isEmpty()) up->sessionId = jsonOf(reply->body()).value(QStringLiteral("session_id")).toString();
        up->offset += size;
        // release() hands the state to the next chunk; without it the state would be freed here
        // while the next request still needs it.
        uploadChunk(owned.release());
    });
}

void QYLDropboxClient::deletePath(const QString &path, const QString &parentRev)
{
    QJsonObject arg{{QStringLiteral("path"), path}};
    // With a revision the server deletes the item only if it is still at that revision; without
    // one it deletes whatever is there.
    if (!parentRev.isEmpty()) arg.insert(QStringLiteral("parent_rev"), parentRev);
    onDone(rpc(QStringLiteral("files/delete_v2"), arg), [this, path](const QYLCloudReply &r) {
        if (!r.ok()) { m_delegate->restClientDeletePathFailed(errorOf(r)); return; }
        m_delegate->restClientDeletedPath(path);
    });
}

void QYLDropboxClient::createFolder(const QString &path)
{
    // An existing item at the path makes the call fail, as autorename is off; Dropbox would
    // otherwise create the folder under a changed name.
    onDone(rpc(QStringLiteral("files/create_folder_v2"), {{QStringLiteral("path"), path}, {QStringLiteral("autorename"), false}}),
           [this](const QYLCloudReply &r) {
               if (!r.ok()) { m_delegate->restClientCreateFolderFailed(errorOf(r)); return; }
               m_delegate->restClientCreatedFolder(
                   QYLDropboxMetadata::fromJson(jsonOf(r.body()).value(QStringLiteral("metadata")).toObject()));
           });
}

void QYLDropboxClient::moveFrom(const QString &from, const QString &to)
{
    const QJsonObject arg{{QStringLiteral("from_path"), from}, {QStringLiteral("to_path"), to}, {QStringLiteral("autorename"), false}};
    // The old path is captured because the answer describes the item at its new place only. The
    // delegate needs both to update its view of the tree.
    onDone(rpc(QStringLiteral("files/move_v2"), arg), [this, from](const QYLCloudReply &r) {
        if (!r.ok()) { m_delegate->restClientMovePathFailed(errorOf(r)); return; }
        m_delegate->restClientMovedPath(from, QYLDropboxMetadata::fromJson(jsonOf(r.body()).value(QStringLiteral("metadata")).toObject()));
    });
}

void QYLDropboxClient::copyFrom(const QString &from, const QString &to)
{
    const QJsonObject arg{{QStringLiteral("from_path"), from}, {QStringLiteral("to_path"), to}, {QStringLiteral("autorename"), false}};
    // As with a move, the answer names only the new item, so the source path is carried along for
    // the delegate.
    onDone(rpc(QStringLiteral("files/copy_v2"), arg), [this, from](const QYLCloudReply &r) {
        if (!r.ok()) { m_delegate->restClientCopyPathFailed(errorOf(r)); return; }
        m_delegate->restClientCopiedPath(from, QYLDropboxMetadata::fromJson(jsonOf(r.body()).value(QStringLiteral("metadata")).toObject()));
    });
}

void QYLDropboxClient::loadDelta(const QString &cursor, const QString &path)
{
    // No cursor means a full recursive listing, marked as a reset: the receiver should replace
    // what it knows. With a cursor only the changes since then arrive, and the path matters only
    // if the listing has to start again.
    if (cursor.isEmpty()) {
        const QJsonObject arg{{QStringLiteral("path"), wirePath(path)}, {QStringLiteral("recursive"), true},
                              {QStringLiteral("include_deleted"), true}};
        deltaPage(rpc(QStringLiteral("files/list_folder"), arg), {}, true, path);
        return;
    }
    deltaPage(rpc(QStringLiteral("files/list_folder/continue"), {{QStringLiteral("cursor"), cursor}}), {}, false, path);
}

void QYLDropboxClient::deltaPage(QYLCloudReply *reply, QList<QYLDropboxMetadata> entries, bool reset, const QString &path)
{
    onDone(reply, [this, entries, reset, path](const QYLCloudReply &r) mutable {
        if (!r.ok()) {
            // A cursor the server no longer knows: everything again, from the start.
            if (!reset && r.error().code() == 409
                && jsonOf(r.body()).value(QStringLiteral("error_summary")).toString().startsWith(QLatin1String("reset"))) {
                // The entries gathered so far are dropped, since the full listing brings them
                // again. That listing runs with reset set, so a second refusal is reported as a
                // failure and cannot restart it in a loop.
                loadDelta(QString(), path);
                return;
            }
            m_delegate->restClientLoadDeltaFailed(errorOf(r));
            return;
        }
        const QJsonObject o = jsonOf(r.body());
        for (const QJsonValue &v : o.value(QStringLiteral("entries")).toArray())
            entries.append(QYLDropboxMetadata::fromJson(v.toObject()));
        // Each page brings a new cursor. The last one goes to the delegate, to be passed to the
        // next loadDelta() or longPoll().
        const QString cursor = o.value(QStringLiteral("cursor")).toString();
        if (o.value(QStringLiteral("has_more")).toBool()) {
            // The reset flag stays the same over all pages, so it describes the whole answer and
            // not just its last page.
            deltaPage(rpc(QStringLiteral("files/list_folder/continue"), {{QStringLiteral("cursor"), cursor}}),
                      std::move(entries), reset, path);
            return;
        }
        m_delegate->restClientLoadedDelta(entries, reset, cursor, false);
    });
}

void QYLDropboxClient::longPoll(const QString &cursor, int timeoutSeconds)
{
    // The transfer time-out set below must outlast the server's longest wait. With 30 seconds
    // asked for, the server may take 30 + 90 = 120 seconds, and the request allows 150.
    QYLCloudRequest r;
    r.method = "POST";
    r.url = endpointUrl(QStringLiteral("Notify"), QStringLiteral("files/list_folder/longpoll"));
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    r.body = QJsonDocument(QJsonObject{{QStringLiteral("cursor"), cursor}, {QStringLiteral("timeout"), timeoutSeconds}})
                 .toJson(QJsonDocument::Compact);
    // The long poll endpoint takes no access token; the cursor alone identifies what to watch.
    r.authorized = false;
    // The server holds the answer up to the time-out, and Dropbox adds up to 90 s of its own.
    r.transferTimeoutMs = (timeoutSeconds + 120) * 1000;
    onDone(m_notify.send(r), [this](const QYLCloudReply &reply) {
        if (!reply.ok()) { m_delegate->restClientLongPollFailed(errorOf(reply)); return; }
        // changes is false when the wait ran out with nothing new. backoff is the number of
        // seconds to wait before polling again, and 0 when the server sent none.
        const QJsonObject o = jsonOf(reply.body());
        m_delegate->restClientLongPollAnswered(o.value(QStringLiteral("changes")).toBool(),
                                               o.value(QStringLiteral("backoff")).toInt());
    });
}

void QYLDropboxClient::cancelAll()
{
    // Both HTTP clients have to be told, or a long poll would stay open. Cancelled requests make
    // no call to the delegate.
    m_http.cancelAll();
    m_notify.cancelAll();
}
