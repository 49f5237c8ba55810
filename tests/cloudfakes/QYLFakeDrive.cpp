/*
 * Serves a small in-memory Drive over HTTP: items sit in a map by id, and requests and the test
 * API change them through the same helpers. Each item gets its own routes when it is made, and the
 * handlers look the id up again at every request. Creations, edits and removals add a numbered
 * entry to a journal, which the changes call pages through. One mutex guards the items, journal,
 * sessions and settings; it is not recursive, so public methods and handlers take it once and the
 * helpers ending in "Locked" count on it being held.
 */
#include "QYLFakeDrive.h"
#include "QYLFakeOAuthServer.h"
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");
// The folder type starts with this prefix too, so isNative() is also true for folders, and what is
// skipped for native items (bytes, checksum, revision) is skipped for them.
const QString kNativePrefix = QStringLiteral("application/vnd.google-apps.");

QYLFakeHttpResponse okJson(const QJsonObject &o) { return QYLFakeHttpResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Builds Drive's error body. The reason tells apart errors that share a status:
// fileNotDownloadable, cannotCopyFile and insufficientFilePermissions are all 403 here.
QYLFakeHttpResponse driveError(int code, const QString &reason, const QString &message)
{
    const QJsonObject e{{QStringLiteral("code"), code},
                        {QStringLiteral("message"), message},
                        {QStringLiteral("errors"), QJsonArray{QJsonObject{{QStringLiteral("reason"), reason},
                                                                          {QStringLiteral("message"), message}}}}};
    return QYLFakeHttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("error"), e}}).toJson(QJsonDocument::Compact), code);
}

QYLFakeHttpResponse notFound(const QString &id) { return driveError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(id)); }

// An absent key gives an empty string, which the callers' toInt() turns into 0 and so into their
// default. Full decoding is needed because list() matches quotes and spaces in q.
QString queryValue(const QYLFakeHttpRequest &r, const QString &key) { return r.query.queryItemValue(key, QUrl::FullyDecoded); }

// Undoes the backslash escapes of a quoted value in q: it\'s becomes it's, and a doubled backslash
// becomes one. A lone backslash at the very end is kept.
QString unescape(const QString &s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) ++i;
        out.append(s[i]);
    }
    return out;
}

// The parts of a multipart/related body: (headers, content) each.
QList<QPair<QByteArray, QByteArray>> multipartParts(const QYLFakeHttpRequest &r)
{
    QList<QPair<QByteArray, QByteArray>> parts;
    const QByteArray type = r.header("content-type");
    const int at = type.indexOf("boundary=");
    if (at < 0) return parts;
    // 9 is the length of "boundary=". The value may be quoted, and the quotes are no part of the
    // delimiter.
    QByteArray boundary = type.mid(at + 9).trimmed();
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delim = "--" + boundary;
    qsizetype pos = r.body.indexOf(delim);
    while (pos >= 0) {
        pos += delim.size();
        // A delimiter followed by "--" closes the body, so what comes after it is ignored.
        if (r.body.mid(pos, 2) == "--") break;
        const qsizetype next = r.body.indexOf(delim, pos);
        // A part counts only when another delimiter follows it; a body cut off in the middle loses
        // its last part, and upload() then sees the wrong number of parts.
        if (next < 0) break;
        QByteArray part = r.body.mid(pos, next - pos);
        // The line break after a delimiter and the one before the next belong to the framing. Left
        // in, they would add bytes to the file and change its size and checksum. Just one is taken
        // at each end, so content that itself ends in a line break keeps it.
        if (part.startsWith("\r\n")) part.remove(0, 2);
        if (part.endsWith("\r\n")) part.chop(2);
        // The first blank line ends the headers; later ones are content. A part with no blank line
        // is taken as content without headers.
        const qsizetype split = part.indexOf("\r\n\r\n");
        if (split >= 0) parts.append({part.left(split), part.mid(split + 4)});
        else parts.append({QByteArray(), part});
        pos = next;
    }
    return parts;
}

QString partType(const QByteArray &headers)
{
    for (const QByteArray &line : headers.split('\n')) {
        const QByteArray l = line.trimmed();
        // Only the comparison is in lower case; the value is cut from the line as sent. 13 is the
        // length of "content-type:".
        if (l.toLower().startsWith("content-type:")) return QString::fromLatin1(l.mid(13).trimmed());
    }
    return {};
}
}

bool QYLFakeDrive::Item::isFolder() const { return mimeType == kFolderMime; }
bool QYLFakeDrive::Item::isNative() const { return mimeType.startsWith(kNativePrefix); }

QYLFakeDrive::QYLFakeDrive(QYLFakeOAuthServer *oauth, quint16 port) : m_oauth(oauth), m_http(port)
{
    // "0A" and 17 random characters: a root id of 19 characters, shorter than the 33 of other
    // items.
    m_rootId = QStringLiteral("0A") + newId().left(17);
    Item root;
    root.id = m_rootId;
    root.name = QStringLiteral("My Drive");
    root.mimeType = kFolderMime;
    root.modified = QDateTime::currentDateTimeUtc();
    // The root goes into m_items but not into m_order or the journal, so list(), idsNamed() and
    // changes() don't report it, while lookups by id and parent checks find it.
    m_items.insert(m_rootId, root);
    routeItem(m_rootId);
    // Clients may write "root" for the id. The path needs a route of its own, and resolve() maps
    // the name to the real id inside the handlers.
    routeItem(QStringLiteral("root"));

    routeAny(QStringLiteral("/drive/v3/about"), [this](const QYLFakeHttpRequest &) {
        std::lock_guard<std::mutex> l(m_mutex);
        return okJson({{QStringLiteral("user"), QJsonObject{{QStringLiteral("permissionId"), m_permissionId},
                                                            {QStringLiteral("emailAddress"), m_email},
                                                            {QStringLiteral("displayName"), QStringLiteral("Test User")}}}});
    });
    routeAny(QStringLiteral("/drive/v3/files"), [this](const QYLFakeHttpRequest &r) {
        if (r.method == "GET") return list(r);
        if (r.method == "POST") return createMetadata(r);
        return driveError(405, QStringLiteral("methodNotAllowed"), QStringLiteral("Method not allowed."));
    });
    routeAny(QStringLiteral("/upload/drive/v3/files"), [this](const QYLFakeHttpRequest &r) {
        // An empty target id means a new file; the route of an item passes its id to replace
        // content.
        if (r.method == "POST") return upload(QString(), r);
        if (r.method == "PUT") return sessionPut(r);
        return driveError(405, QStringLiteral("methodNotAllowed"), QStringLiteral("Method not allowed."));
    });
    routeAny(QStringLiteral("/drive/v3/changes/startPageToken"), [this](const QYLFakeHttpRequest &) {
        std::lock_guard<std::mutex> l(m_mutex);
        // The token is the number the next change will get. After three changes it is 4, so a
        // client that starts from it sees none of the earlier ones.
        return okJson({{QStringLiteral("startPageToken"), QString::number(m_seq + 1)}});
    });
    routeAny(QStringLiteral("/drive/v3/changes"), [this](const QYLFakeHttpRequest &r) { return changes(r); });
}

QYLFakeDrive::~QYLFakeDrive() = default;

// Registers a handler behind the bearer token check if there is an OAuth server, and directly
// otherwise. The method is left empty, so handlers that care about it test r.method themselves.
void QYLFakeDrive::routeAny(const QString &path, std::function<Response(const QYLFakeHttpRequest &)> handler)
{
    if (m_oauth) m_oauth->protect(m_http, QByteArray(), path, std::move(handler));
    else m_http.route(QByteArray(), path, std::move(handler));
}

// The handlers capture the id, not the item, since the item may be gone by the time a request
// comes. Nothing here takes the routes away on removal; the lookup in the handler then answers
// 404.
void QYLFakeDrive::routeItem(const QString &id)
{
    routeAny(QStringLiteral("/drive/v3/files/") + id, [this, id](const QYLFakeHttpRequest &r) { return item(id, r); });
    routeAny(QStringLiteral("/drive/v3/files/") + id + QStringLiteral("/copy"),
             [this, id](const QYLFakeHttpRequest &r) { return copy(id, r); });
    routeAny(QStringLiteral("/upload/drive/v3/files/") + id, [this, id](const QYLFakeHttpRequest &r) {
        if (r.method != "PATCH") return driveError(405, QStringLiteral("methodNotAllowed"), QStringLiteral("Method not allowed."));
        return upload(id, r);
    });
}

QString QYLFakeDrive::newId()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QString id;
    // bounded(64) gives 0 to 63, which matches the 64 characters above and never reaches the
    // terminating zero. Keep the two in step if the alphabet changes.
    for (int i = 0; i < 33; ++i) id.append(QLatin1Char(kChars[QRandomGenerator::global()->bounded(64)]));
    return id;
}

// Turns the alias "root" into the real id and returns other ids unchanged, known or not, so
// callers still have to look the result up.
QString QYLFakeDrive::resolve(const QString &id) const { return id == QLatin1String("root") ? m_rootId : id; }

QJsonObject QYLFakeDrive::metadataOf(const Item &it) const
{
    QJsonObject o{{QStringLiteral("kind"), QStringLiteral("drive#file")},
                  {QStringLiteral("id"), it.id},
                  {QStringLiteral("name"), it.name},
                  {QStringLiteral("mimeType"), it.mimeType},
                  {QStringLiteral("trashed"), it.trashed},
                  {QStringLiteral("parents"), QJsonArray::fromStringList(it.parents)},
                  {QStringLiteral("modifiedTime"), it.modified.toString(Qt::ISODateWithMs)}};
    if (!it.isNative()) {
        // The size is sent as a string, as Drive does with 64-bit numbers in JSON.
        o.insert(QStringLiteral("size"), QString::number(it.data.size()));
        o.insert(QStringLiteral("md5Checksum"), it.md5);
        o.insert(QStringLiteral("headRevisionId"), it.revision);
        const int dot = it.name.lastIndexOf(QLatin1Char('.'));
        // The dot must be neither first nor last: "a.tar.gz" gives "gz", while ".profile" and
        // "name." give no extension.
        if (dot > 0 && dot + 1 < it.name.size()) o.insert(QStringLiteral("fileExtension"), it.name.mid(dot + 1));
    }
    return o;
}

// Numbers start at 1 and only grow, so the journal is sorted by number. changes() relies on that,
// and on 0 being no valid token.
void QYLFakeDrive::journalLocked(const QString &id) { m_journal.append({++m_seq, id}); }

// Sets the bytes and what derives from them. It doesn't journal; the caller does that once the
// whole change is made.
void QYLFakeDrive::setContentLocked(Item &it, const QByteArray &data)
{
    it.data = data;
    it.md5 = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    // The serial number makes each revision differ, even when the same bytes are written again and
    // the MD5 stays equal.
    it.revision = QStringLiteral("rev-%1-%2").arg(++m_serial).arg(newId().left(8));
    it.modified = QDateTime::currentDateTimeUtc();
}

// Common end of all creations, from the test API and from requests. It doesn't check the parent;
// copy() and finishUploadLocked() look it up before they call.
QString QYLFakeDrive::makeLocked(const QString &parentId, const QString &name, const QString &mimeType, const QByteArray *data)
{
    Item it;
    it.id = newId();
    it.name = name;
    it.parents = {resolve(parentId)};
    it.mimeType = mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : mimeType;
    it.modified = QDateTime::currentDateTimeUtc();
    // Native items and folders keep no bytes, so data passed for them is dropped. For other types
    // a null pointer means an empty file.
    if (!it.isNative()) setContentLocked(it, data ? *data : QByteArray());
    // The map stores a copy, so the item has to be complete by now.
    m_items.insert(it.id, it);
    m_order.append(it.id);
    journalLocked(it.id);
    routeItem(it.id);
    return it.id;
}

// Removes everything below the item first, then the item, so the journal lists children before
// their folder. An item with several parents goes as soon as one of them is removed. An unknown id
// leaves no journal entry.
void QYLFakeDrive::removeLocked(const QString &id)
{
    // The recursion takes ids out of m_order, so the loop runs over a copy.
    const QStringList order = m_order;
    for (const QString &child : order) {
        // A child may already have gone in an earlier recursion. Without the contains() test,
        // operator[] would put an empty item in its place.
        if (m_items.contains(child) && m_items[child].parents.contains(id)) removeLocked(child);
    }
    if (m_items.remove(id)) {
        m_order.removeAll(id);
        journalLocked(id);
    }
}

QString QYLFakeDrive::addFolder(const QString &parentId, const QString &name)
{
    std::lock_guard<std::mutex> l(m_mutex);
    return makeLocked(parentId, name, kFolderMime, nullptr);
}

QString QYLFakeDrive::addFile(const QString &parentId, const QString &name, const QByteArray &data, const QString &mimeType)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // Files made by a test are PDFs unless it says otherwise; the general default in makeLocked()
    // is application/octet-stream.
    return makeLocked(parentId, name, mimeType.isEmpty() ? QStringLiteral("application/pdf") : mimeType, &data);
}

QString QYLFakeDrive::addNativeDocument(const QString &parentId, const QString &name)
{
    std::lock_guard<std::mutex> l(m_mutex);
    return makeLocked(parentId, name, QStringLiteral("application/vnd.google-apps.document"), nullptr);
}

// Gives the file a new revision and a journal entry, as an upload would. An unknown id is silently
// ignored, and "root" is not resolved here.
void QYLFakeDrive::changeContent(const QString &id, const QByteArray &data)
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_items.find(id);
    if (it == m_items.end()) return;
    setContentLocked(*it, data);
    journalLocked(id);
}

void QYLFakeDrive::setTrashed(const QString &id, bool trashed)
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_items.find(id);
    if (it == m_items.end()) return;
    it->trashed = trashed;
    journalLocked(id);
}

void QYLFakeDrive::removeItem(const QString &id)
{
    std::lock_guard<std::mutex> l(m_mutex);
    removeLocked(id);
}

bool QYLFakeDrive::exists(const QString &id) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_items.contains(id);
}

QByteArray QYLFakeDrive::fileData(const QString &id) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    // value() answers a default item for an unknown id, so the result is empty, just as for an
    // empty file; exists() tells the two apart.
    return m_items.value(id).data;
}

QString QYLFakeDrive::headRevisionId(const QString &id) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_items.value(id).revision;
}

QString QYLFakeDrive::mimeType(const QString &id) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_items.value(id).mimeType;
}

QStringList QYLFakeDrive::idsNamed(const QString &name) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    QStringList out;
    // m_items is sorted by its random ids, so the order of creation has to come from m_order.
    // Trashed items are found too.
    for (const QString &id : m_order) {
        if (m_items.value(id).name == name) out.append(id);
    }
    return out;
}

int QYLFakeDrive::itemCount() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return int(m_items.size()) - 1;   // the root is no item of the user's
}

void QYLFakeDrive::setMaxPageSize(int size)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // At least 1: with a page size of 0, list() and changes() would hand back the token they were
    // given and a client would loop forever.
    m_maxPage = std::max(1, size);
}

void QYLFakeDrive::setMediaRedirect(const QUrl &url)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_mediaRedirect = url;
}

void QYLFakeDrive::setAccount(const QString &permissionId, const QString &emailAddress)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_permissionId = permissionId;
    m_email = emailAddress;
}

// Filters all items first and then cuts out one page. The conditions in q are searched for one by
// one, not parsed as an expression, so they are always joined as "and", and a condition of another
// kind has no effect.
QYLFakeHttpResponse QYLFakeDrive::list(const QYLFakeHttpRequest &r)
{
    const QString q = queryValue(r, QStringLiteral("q"));
    // Quoted values may hold escaped characters, so an escaped quote doesn't end the value;
    // unescape() cleans the capture afterwards.
    static const QRegularExpression parentRe(QStringLiteral(R"('((?:[^'\\]|\\.)*)'\s+in\s+parents)"));
    static const QRegularExpression trashedRe(QStringLiteral(R"(trashed\s*=\s*(true|false))"));
    static const QRegularExpression nameRe(QStringLiteral(R"(name\s*=\s*'((?:[^'\\]|\\.)*)')"));
    static const QRegularExpression mimeRe(QStringLiteral(R"(mimeType\s*(!?=)\s*'((?:[^'\\]|\\.)*)')"));
    std::lock_guard<std::mutex> l(m_mutex);
    QStringList parents;
    for (auto m = parentRe.globalMatch(q); m.hasNext();) parents.append(resolve(unescape(m.next().captured(1))));
    const auto trashed = trashedRe.match(q);
    const auto name = nameRe.match(q);
    const auto mime = mimeRe.match(q);
    QJsonArray all;
    for (const QString &id : m_order) {
        const Item &it = m_items[id];
        bool take = true;
        for (const QString &p : parents) take = take && it.parents.contains(p);
        // Without a trashed condition both kinds are listed.
        if (trashed.hasMatch()) take = take && it.trashed == (trashed.captured(1) == QLatin1String("true"));
        if (name.hasMatch()) take = take && it.name == unescape(name.captured(1));
        // For "=" the right side is true and the types must be equal; for "!=" it is false and
        // they must differ.
        if (mime.hasMatch()) take = take && ((it.mimeType == unescape(mime.captured(2))) == (mime.captured(1) == QLatin1String("=")));
        if (take) all.append(metadataOf(it));
    }
    int size = queryValue(r, QStringLiteral("pageSize")).toInt();
    if (size <= 0) size = 100;
    size = std::min(size, m_maxPage);
    // The token is an offset into the filtered result. With 250 matches and pages of 100 the
    // tokens are "100" and "200"; the third page holds 50 and has no token, as 300 is not below
    // 250.
    const int from = std::max(0, queryValue(r, QStringLiteral("pageToken")).toInt());
    QJsonArray page;
    for (int i = from; i < all.size() && i < from + size; ++i) page.append(all[i]);
    QJsonObject o{{QStringLiteral("kind"), QStringLiteral("drive#fileList")}, {QStringLiteral("files"), page}};
    if (from + size < all.size()) o.insert(QStringLiteral("nextPageToken"), QString::number(from + size));
    return okJson(o);
}

QYLFakeHttpResponse QYLFakeDrive::item(const QString &idIn, const QYLFakeHttpRequest &r)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // The route "root" passes the alias, while m_items knows just the real id.
    const QString id = resolve(idIn);
    auto it = m_items.find(id);
    if (it == m_items.end()) return notFound(id);
    if (r.method == "GET") {
        if (queryValue(r, QStringLiteral("alt")) != QLatin1String("media")) return okJson(metadataOf(*it));
        if (it->isFolder() || it->isNative())
            return driveError(403, QStringLiteral("fileNotDownloadable"), QStringLiteral("Only files with binary content can be downloaded."));
        // The redirect comes after the checks, so missing and native items still answer their
        // errors while one is set.
        if (m_mediaRedirect.isValid() && !m_mediaRedirect.isEmpty()) return QYLFakeHttpResponse::redirect(m_mediaRedirect);
        QYLFakeHttpResponse resp;
        resp.headers.append({"Content-Type", it->mimeType.toLatin1()});
        resp.body = it->data;
        return resp;
    }
    if (r.method == "DELETE") {
        // The root holds up the tree: new items without a parent go there and "root" resolves to
        // it.
        if (id == m_rootId) return driveError(403, QStringLiteral("insufficientFilePermissions"), QStringLiteral("The root cannot be deleted."));
        removeLocked(id);
        return Response{204, {}, {}};
    }
    // A body that is empty or no JSON object gives an empty object, so a pure move can come with
    // just addParents and removeParents in the query.
    if (r.method == "PATCH") return applyMetadataLocked(*it, QJsonDocument::fromJson(r.body).object(), r);
    return driveError(405, QStringLiteral("methodNotAllowed"), QStringLiteral("Method not allowed."));
}

// Changes the fields that are present in the metadata and leaves the others. It also ends an
// upload to an existing file, so new content and metadata together make one journal entry.
QYLFakeHttpResponse QYLFakeDrive::applyMetadataLocked(Item &it, const QJsonObject &meta, const QYLFakeHttpRequest &r)
{
    if (meta.contains(QStringLiteral("name"))) it.name = meta.value(QStringLiteral("name")).toString();
    if (meta.contains(QStringLiteral("trashed"))) it.trashed = meta.value(QStringLiteral("trashed")).toBool();
    // A folder keeps its type, since other items may have it as parent.
    if (meta.contains(QStringLiteral("mimeType")) && !it.isFolder()) it.mimeType = meta.value(QStringLiteral("mimeType")).toString();
    for (const QString &p : queryValue(r, QStringLiteral("removeParents")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        it.parents.removeAll(resolve(p));
    for (const QString &p : queryValue(r, QStringLiteral("addParents")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!m_items.contains(resolve(p))) return notFound(p);
        // Skips a parent the item already has, so that none is listed twice.
        if (!it.parents.contains(resolve(p))) it.parents.append(resolve(p));
    }
    it.modified = QDateTime::currentDateTimeUtc();
    journalLocked(it.id);
    return okJson(metadataOf(it));
}

QYLFakeHttpResponse QYLFakeDrive::copy(const QString &idIn, const QYLFakeHttpRequest &r)
{
    if (r.method != "POST") return driveError(405, QStringLiteral("methodNotAllowed"), QStringLiteral("Method not allowed."));
    std::lock_guard<std::mutex> l(m_mutex);
    const QString id = resolve(idIn);
    if (!m_items.contains(id)) return notFound(id);
    // A copy of the item, because its data goes by pointer into makeLocked(), which inserts into
    // the same map.
    const Item source = m_items.value(id);
    if (source.isFolder()) return driveError(403, QStringLiteral("cannotCopyFile"), QStringLiteral("Folders cannot be copied."));
    const QJsonObject meta = QJsonDocument::fromJson(r.body).object();
    const QJsonArray parents = meta.value(QStringLiteral("parents")).toArray();
    // Without parents in the request the copy lands in the first parent of the source. If the
    // source has none, the id is empty and the check below answers 404.
    const QString parent = parents.isEmpty() ? source.parents.value(0) : resolve(parents.first().toString());
    if (!m_items.contains(parent)) return notFound(parent);
    const QString name = meta.contains(QStringLiteral("name")) ? meta.value(QStringLiteral("name")).toString()
                                                                : QStringLiteral("Copy of ") + source.name;
    // The copy is a new item with its own id, revision and time; it is not trashed even if the
    // source is.
    const QString newId = makeLocked(parent, name, source.mimeType, source.isNative() ? nullptr : &source.data);
    return okJson(metadataOf(m_items[newId]));
}

QYLFakeHttpResponse QYLFakeDrive::createMetadata(const QYLFakeHttpRequest &r)
{
    const QJsonObject meta = QJsonDocument::fromJson(r.body).object();
    std::lock_guard<std::mutex> l(m_mutex);
    // A file made from metadata alone is an upload of no bytes. This is also how folders are made,
    // by their MIME type.
    return finishUploadLocked(QString(), meta, meta.value(QStringLiteral("mimeType")).toString(), QByteArray(), r);
}

// Last step of each kind of upload and of createMetadata(). With a target id it replaces the
// content and applies the metadata; with an empty one it creates an item.
QYLFakeHttpResponse QYLFakeDrive::finishUploadLocked(const QString &targetId, QJsonObject meta, const QString &mimeType,
                                                    const QByteArray &data, const QYLFakeHttpRequest &r)
{
    if (!targetId.isEmpty()) {
        auto it = m_items.find(resolve(targetId));
        if (it == m_items.end()) return notFound(targetId);
        setContentLocked(*it, data);
        // A type in the metadata wins over the type of the content, which is used only where the
        // metadata names none.
        if (!mimeType.isEmpty() && !meta.contains(QStringLiteral("mimeType"))) it->mimeType = mimeType;
        return applyMetadataLocked(*it, meta, r);
    }
    const QJsonArray parents = meta.value(QStringLiteral("parents")).toArray();
    const QString parent = parents.isEmpty() ? m_rootId : resolve(parents.first().toString());
    // The parent must exist and be a folder; only the first one in the metadata is used.
    if (!m_items.contains(parent) || !m_items[parent].isFolder()) return notFound(parent);
    QString type = meta.value(QStringLiteral("mimeType")).toString();
    // The type comes from the metadata, then from the content, and if both are empty makeLocked()
    // falls back to application/octet-stream.
    if (type.isEmpty()) type = mimeType;
    const QString name = meta.contains(QStringLiteral("name")) ? meta.value(QStringLiteral("name")).toString()
                                                                : QStringLiteral("Untitled");
    const QString id = makeLocked(parent, name, type, &data);
    return okJson(metadataOf(m_items[id]));
}

QYLFakeHttpResponse QYLFakeDrive::upload(const QString &targetId, const QYLFakeHttpRequest &r)
{
    const QString type = queryValue(r, QStringLiteral("uploadType"));
    std::lock_guard<std::mutex> l(m_mutex);
    // Checked before the kind of upload is looked at, so no session is opened for an unknown file.
    if (!targetId.isEmpty() && !m_items.contains(resolve(targetId))) return notFound(targetId);
    if (type == QLatin1String("media"))
        return finishUploadLocked(targetId, {}, QString::fromLatin1(r.header("content-type")), r.body, r);
    if (type == QLatin1String("multipart")) {
        const auto parts = multipartParts(r);
        // Exactly two: the metadata as JSON, then the bytes with their own content type.
        if (parts.size() != 2) return driveError(400, QStringLiteral("badContent"), QStringLiteral("A multipart upload has two parts."));
        return finishUploadLocked(targetId, QJsonDocument::fromJson(parts[0].second).object(), partType(parts[1].first),
                                  parts[1].second, r);
    }
    if (type == QLatin1String("resumable")) {
        // This request brings only metadata; the bytes follow by PUT in sessionPut(). The target
        // id and type have to be kept in the session, since those requests carry just the
        // upload_id.
        Session s;
        s.metadata = QJsonDocument::fromJson(r.body).object();
        s.targetId = targetId;
        s.mimeType = QString::fromLatin1(r.header("x-upload-content-type"));
        const QString uploadId = newId();
        m_sessions.insert(uploadId, s);
        // The same address serves new and existing files, as PUT is handled only on the path
        // without an id.
        QUrl location = m_http.url(QStringLiteral("/upload/drive/v3/files"));
        location.setQuery(QStringLiteral("uploadType=resumable&upload_id=") + uploadId);
        Response resp;
        resp.headers.append({"Location", location.toEncoded()});
        return resp;
    }
    return driveError(400, QStringLiteral("badRequest"), QStringLiteral("Unknown uploadType."));
}

// Takes the chunks of a resumable upload in order. For 10 bytes, "bytes 0-5/10" stores 6 and
// answers 308 with "bytes=0-5"; "bytes 6-9/10" then starts at 6, reaches 10 and finishes the file.
// The session goes at that point, so another PUT to it gets 404.
QYLFakeHttpResponse QYLFakeDrive::sessionPut(const QYLFakeHttpRequest &r)
{
    const QString uploadId = queryValue(r, QStringLiteral("upload_id"));
    std::lock_guard<std::mutex> l(m_mutex);
    auto s = m_sessions.find(uploadId);
    if (s == m_sessions.end()) return driveError(404, QStringLiteral("notFound"), QStringLiteral("No such upload session."));
    // "bytes a-b/total", "bytes */total" (a status query), or none: the whole content.
    const QString range = QString::fromLatin1(r.header("content-range"));
    static const QRegularExpression rangeRe(QStringLiteral(R"(bytes\s+(?:(\d+)-(\d+)|\*)/(\d+|\*))"));
    const auto m = rangeRe.match(range);
    qint64 total = -1;
    if (m.hasMatch()) {
        if (m.captured(3) != QLatin1String("*")) total = m.captured(3).toLongLong();
        if (m.captured(1).isEmpty()) {
            // The status of the session: what arrived so far.
            if (total >= 0 && s->received.size() == total) {
                const Session done = *s;
                m_sessions.erase(s);
                return finishUploadLocked(done.targetId, done.metadata, done.mimeType, done.received, r);
            }
            Response resp{308, {}, {}};
            // With nothing received there is no last byte to name, so the header is left out.
            if (!s->received.isEmpty()) resp.headers.append({"Range", "bytes=0-" + QByteArray::number(s->received.size() - 1)});
            return resp;
        }
        // A chunk must start where the last one ended. With 6 bytes stored only a start of 6 is
        // accepted; a gap or a repeated chunk gets 400 and leaves the stored bytes as they were.
        if (m.captured(1).toLongLong() != s->received.size())
            return driveError(400, QStringLiteral("badContent"), QStringLiteral("The range does not follow what arrived."));
        s->received.append(r.body);
    } else {
        // The body replaces anything received before, and the total is its own size, so the upload
        // finishes below at once, even with 0 bytes.
        s->received = r.body;
        total = r.body.size();
    }
    if (total >= 0 && s->received.size() >= total) {
        // Copied first, because erase() invalidates the iterator and the fields are still needed
        // for the call.
        const Session done = *s;
        m_sessions.erase(s);
        return finishUploadLocked(done.targetId, done.metadata, done.mimeType, done.received, r);
    }
    Response resp{308, {}, {}};
    resp.headers.append({"Range", "bytes=0-" + QByteArray::number(s->received.size() - 1)});
    return resp;
}

// Lists the journal from the token on, that number included. With 5 changes, pages of 2 and token
// 1, the answers hold 1 and 2, then 3 and 4, then 5; the first two give the next tokens 3 and 5,
// the last a new start token 6.
QYLFakeHttpResponse QYLFakeDrive::changes(const QYLFakeHttpRequest &r)
{
    std::lock_guard<std::mutex> l(m_mutex);
    const qint64 from = queryValue(r, QStringLiteral("pageToken")).toLongLong();
    // A missing or unreadable token converts to 0, which is no change number.
    if (from <= 0) return driveError(400, QStringLiteral("invalid"), QStringLiteral("A page token is required."));
    int size = queryValue(r, QStringLiteral("pageSize")).toInt();
    if (size <= 0) size = 100;
    size = std::min(size, m_maxPage);
    QJsonArray list;
    qint64 next = -1;
    for (const auto &c : m_journal) {
        if (c.first < from) continue;
        // The entry that no longer fits gives the next token, so a page that is exactly full with
        // nothing after it counts as the last.
        if (list.size() >= size) { next = c.first; break; }
        QJsonObject change{{QStringLiteral("kind"), QStringLiteral("drive#change")},
                           {QStringLiteral("changeType"), QStringLiteral("file")},
                           {QStringLiteral("fileId"), c.second},
                           {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
        // An entry holds just the id, so it shows the item as it is now, not as it was at the
        // change. An item edited twice appears twice with the same metadata, and one removed since
        // is marked removed in its older entries too.
        const auto it = m_items.constFind(c.second);
        change.insert(QStringLiteral("removed"), it == m_items.constEnd());
        if (it != m_items.constEnd()) change.insert(QStringLiteral("file"), metadataOf(*it));
        list.append(change);
    }
    QJsonObject o{{QStringLiteral("kind"), QStringLiteral("drive#changeList")}, {QStringLiteral("changes"), list}};
    if (next > 0) o.insert(QStringLiteral("nextPageToken"), QString::number(next));
    else o.insert(QStringLiteral("newStartPageToken"), QString::number(m_seq + 1));
    return okJson(o);
}
