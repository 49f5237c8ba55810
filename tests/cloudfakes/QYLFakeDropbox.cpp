/*
 * Implements the Dropbox calls as handlers that read and change one in-memory tree. The
 * constructor binds each path to a lambda; routeApi and routeContent unpack the JSON argument and
 * pass it to a method that takes m_mutex and answers with metadata or a 409. Changes end in touch,
 * which adds to the journal; listFolder hands out cursors that remember a journal position, and
 * listContinue and longpoll compare that position with the journal. The helpers that assume a held
 * mutex never lock it themselves, because std::mutex cannot be taken twice by one thread. The
 * tests' own methods take the same lock, so they may run beside the server threads.
 */
#include "QYLFakeDropbox.h"
#include "QYLFakeOAuthServer.h"
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <chrono>

namespace {
// Builds the nested error from the first two parts of the summary. "path/not_found" gives error
// {".tag":"path","path":{".tag":"not_found"}} and error_summary "path/not_found/..". A one-part
// summary such as "reset" gets the tag alone, with no inner object.
QYLFakeHttpResponse error409(const QString &summary)
{
    const QString first = summary.section(QLatin1Char('/'), 0, 0);
    const QString second = summary.section(QLatin1Char('/'), 1, 1);
    QJsonObject inner{{QStringLiteral(".tag"), second}};
    QJsonObject err{{QStringLiteral(".tag"), first}};
    if (!second.isEmpty()) err.insert(first, inner);
    const QJsonObject o{{QStringLiteral("error_summary"), summary + QStringLiteral("/..")}, {QStringLiteral("error"), err}};
    return QYLFakeHttpResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact), 409);
}

QYLFakeHttpResponse okJson(const QJsonObject &o) { return QYLFakeHttpResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QByteArray asciiJson(const QJsonObject &o)
{
    const QString json = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    QByteArray out;
    for (QChar c : json) {
        if (c.unicode() < 0x80) out.append(char(c.unicode()));
        else out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return out;
}

// "/a/b" gives "/a". "/a" gives "", as does a path with no slash, so the empty string stands for
// the root here as it does in normal().
QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : path.left(slash);
}

// "" for the root; otherwise a path with a leading "/" and none at the end.
QString normal(const QString &path)
{
    QString p = path;
    while (p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}
}

// Hashes each 4 MiB block, joins the raw digests and hashes those. 5 MiB of data makes two blocks,
// of 4 and 1 MiB, so the outer hash runs over 64 bytes. Empty data has no blocks and gives the
// SHA-256 of nothing.
QString QYLFakeDropbox::hashOf(const QByteArray &data)
{
    QByteArray blocks;
    constexpr int kBlock = 4 * 1024 * 1024;
    for (qsizetype at = 0; at < data.size(); at += kBlock)
        blocks += QCryptographicHash::hash(data.mid(at, kBlock), QCryptographicHash::Sha256);
    return QString::fromLatin1(QCryptographicHash::hash(blocks, QCryptographicHash::Sha256).toHex());
}

QYLFakeDropbox::QYLFakeDropbox(QYLFakeOAuthServer *oauth, quint16 apiPort, quint16 contentPort, quint16 notifyPort)
    : m_oauth(oauth), m_api(apiPort), m_content(contentPort), m_notify(notifyPort)
{
    routeApi("/2/users/get_current_account", [this](const QJsonObject &, const QYLFakeHttpRequest &) {
        std::lock_guard<std::mutex> l(m_mutex);
        return okJson({{QStringLiteral("account_id"), m_accountId},
                       {QStringLiteral("name"), QJsonObject{{QStringLiteral("display_name"), m_displayName}}},
                       {QStringLiteral("email"), QStringLiteral("user@example.com")}});
    });
    routeApi("/2/files/get_metadata", [this](const QJsonObject &a, const QYLFakeHttpRequest &) { return getMetadata(a); });
    routeApi("/2/files/list_folder", [this](const QJsonObject &a, const QYLFakeHttpRequest &) { return listFolder(a); });
    routeApi("/2/files/list_folder/continue", [this](const QJsonObject &a, const QYLFakeHttpRequest &) { return listContinue(a); });
    routeApi("/2/files/delete_v2", [this](const QJsonObject &a, const QYLFakeHttpRequest &) { return del(a); });
    routeApi("/2/files/create_folder_v2", [this](const QJsonObject &a, const QYLFakeHttpRequest &) { return createFolder(a); });
    routeApi("/2/files/move_v2", [this](const QJsonObject &a, const QYLFakeHttpRequest &) { return moveOrCopy(a, true); });
    routeApi("/2/files/copy_v2", [this](const QJsonObject &a, const QYLFakeHttpRequest &) { return moveOrCopy(a, false); });
    routeContent("/2/files/download", [this](const QJsonObject &a, const QYLFakeHttpRequest &) { return download(a); });
    routeContent("/2/files/upload", [this](const QJsonObject &a, const QYLFakeHttpRequest &r) { return write(a, r.body); });
    // The body sent with start is already the first part of the file, so the next offset the
    // client must send is the size of that body.
    routeContent("/2/files/upload_session/start", [this](const QJsonObject &, const QYLFakeHttpRequest &r) {
        std::lock_guard<std::mutex> l(m_mutex);
        const QString id = QStringLiteral("session-%1").arg(++m_serial);
        m_sessions.insert(id, r.body);
        return okJson({{QStringLiteral("session_id"), id}});
    });
    // Shared by append_v2 and finish. It fills *failure only when it returns false. It drops the
    // lock on return, so finish has to lock again for its own step.
    auto append = [this](const QJsonObject &cursor, const QByteArray &body, Response *failure) {
        std::lock_guard<std::mutex> l(m_mutex);
        const QString id = cursor.value(QStringLiteral("session_id")).toString();
        auto it = m_sessions.find(id);
        if (it == m_sessions.end()) { *failure = error409(QStringLiteral("lookup_failed/not_found")); return false; }
        // The offset must equal the bytes held so far: after a start with 100 bytes, only offset
        // 100 is accepted. A part sent twice is therefore refused rather than stored twice.
        if (qint64(cursor.value(QStringLiteral("offset")).toDouble()) != it->size()) {
            *failure = error409(QStringLiteral("lookup_failed/incorrect_offset"));
            return false;
        }
        it->append(body);
        return true;
    };
    routeContent("/2/files/upload_session/append_v2", [append](const QJsonObject &a, const QYLFakeHttpRequest &r) {
        Response failure;
        if (!append(a.value(QStringLiteral("cursor")).toObject(), r.body, &failure)) return failure;
        return QYLFakeHttpResponse::json("null");
    });
    routeContent("/2/files/upload_session/finish", [this, append](const QJsonObject &a, const QYLFakeHttpRequest &r) {
        Response failure;
        const QJsonObject cursor = a.value(QStringLiteral("cursor")).toObject();
        if (!append(cursor, r.body, &failure)) return failure;
        QByteArray data;
        {
            // The lock must end with this block, because write() takes the same mutex. take()
            // removes the session, so its id is unknown afterwards, even when write() refuses the
            // commit.
            std::lock_guard<std::mutex> l(m_mutex);
            data = m_sessions.take(cursor.value(QStringLiteral("session_id")).toString());
        }
        return write(a.value(QStringLiteral("commit")).toObject(), data);
    });
    // Registered directly, without the token check. The handler blocks the thread of m_notify
    // while it waits, which is why this call has a server of its own: API and content calls are
    // still answered in the meantime.
    m_notify.route("POST", QStringLiteral("/2/files/list_folder/longpoll"), [this](const QYLFakeHttpRequest &r) {
        return longpoll(QJsonDocument::fromJson(r.body).object());
    });
}

QYLFakeDropbox::~QYLFakeDropbox()
{
    {
        // The flag is set under the mutex so that a longpoll cannot test it, miss the change and
        // then go to sleep. Without the wake-up, the destructor of m_notify would have to wait
        // until the poll timed out, since it needs that server's thread to be free.
        std::lock_guard<std::mutex> l(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
}

void QYLFakeDropbox::routeApi(const QByteArray &path, std::function<Response(const QJsonObject &, const QYLFakeHttpRequest &)> h)
{
    auto handler = [h](const QYLFakeHttpRequest &r) {
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(r.body, &e);
        // An empty body and the literal null both count as "no arguments" and reach the handler as
        // an empty object. Anything else must be a JSON object; an array such as [1] is answered
        // with 400.
        if (!r.body.isEmpty() && r.body != "null" && !doc.isObject())
            return QYLFakeHttpResponse::json(R"({"error":"bad body"})", 400);
        return h(doc.object(), r);
    };
    if (m_oauth) m_oauth->protect(m_api, "POST", QString::fromLatin1(path), handler);
    else m_api.route("POST", QString::fromLatin1(path), handler);
}

// On content calls the body is the file's raw bytes, so the arguments come in a header. Here the
// header must hold an object: unlike in routeApi, null or nothing is refused with 400.
void QYLFakeDropbox::routeContent(const QByteArray &path, std::function<Response(const QJsonObject &, const QYLFakeHttpRequest &)> h)
{
    auto handler = [h](const QYLFakeHttpRequest &r) {
        const QJsonDocument doc = QJsonDocument::fromJson(r.header("dropbox-api-arg"));
        if (!doc.isObject()) return QYLFakeHttpResponse::json(R"({"error":"bad Dropbox-API-Arg"})", 400);
        return h(doc.object(), r);
    };
    if (m_oauth) m_oauth->protect(m_content, "POST", QString::fromLatin1(path), handler);
    else m_content.route("POST", QString::fromLatin1(path), handler);
}

// Gives the state of the path at this moment. A path that is not in the tree becomes a "deleted"
// entry rather than an error, which is how changesSince reports removals. Callers that must tell
// the client "not found" check the tree first.
QJsonObject QYLFakeDropbox::metadataOf(const QString &lower) const
{
    auto it = m_tree.find(lower);
    if (it == m_tree.end()) {
        return {{QStringLiteral(".tag"), QStringLiteral("deleted")},
                {QStringLiteral("name"), lower.section(QLatin1Char('/'), -1)},
                {QStringLiteral("path_lower"), lower},
                {QStringLiteral("path_display"), m_goneDisplay.value(lower, lower)}};
    }
    const Item &i = *it;
    QJsonObject o{{QStringLiteral(".tag"), i.folder ? QStringLiteral("folder") : QStringLiteral("file")},
                  {QStringLiteral("name"), i.display.section(QLatin1Char('/'), -1)},
                  {QStringLiteral("path_lower"), lower},
                  {QStringLiteral("path_display"), i.display},
                  {QStringLiteral("id"), i.id}};
    if (!i.folder) {
        const QString when = i.modified.toString(Qt::ISODate);
        o.insert(QStringLiteral("rev"), i.rev);
        o.insert(QStringLiteral("size"), double(i.data.size()));
        o.insert(QStringLiteral("server_modified"), when);
        o.insert(QStringLiteral("client_modified"), when);
        o.insert(QStringLiteral("content_hash"), hashOf(i.data));
    }
    return o;
}

// Must follow every change to the tree, since listContinue and longpoll learn of changes only
// through the journal. Numbers rise by one, and a path appears again each time it changes. Woken
// polls look at the tree only once the caller has released the mutex.
void QYLFakeDropbox::touch(const QString &lower)
{
    m_journal.append({++m_seq, lower});
    m_changed.notify_all();
}

// Walks up until it meets the root or a parent that exists, then creates folders on the way back.
// For "/a/b/c" in an empty tree it makes "/a" first and "/a/b" second, so the journal names a
// folder before what lies in it. Both arguments must be the same path, since each is cut at its
// own last slash.
void QYLFakeDropbox::ensureParents(const QString &lower, const QString &display)
{
    const QString parent = parentOf(lower);
    if (parent.isEmpty() || m_tree.contains(parent)) return;
    const QString parentDisplay = parentOf(display);
    ensureParents(parent, parentDisplay);
    Item f;
    f.display = parentDisplay;
    f.folder = true;
    f.id = QStringLiteral("id:folder%1").arg(++m_serial);
    m_tree.insert(parent, f);
    touch(parent);
}

void QYLFakeDropbox::putLocked(const QString &display, const QByteArray &data)
{
    const QString lower = display.toLower();
    ensureParents(lower, display);
    // operator[] inserts an empty item when the path is new, and the empty id below is what marks
    // it as new. A replaced file keeps its id but gets a fresh rev on every write, even when the
    // data is the same.
    Item &i = m_tree[lower];
    if (i.id.isEmpty()) i.id = QStringLiteral("id:file%1").arg(++m_serial);
    i.display = display;   // a replaced file keeps the case it is written with
    i.folder = false;
    i.data = data;
    // The rev is "015" followed by the serial number as nine hex digits: serial 26 gives
    // "01500000001a". The serial only rises, so an earlier rev does not come back, and "update"
    // writes can rely on that.
    i.rev = QStringLiteral("%1").arg(++m_serial, 9, 16, QLatin1Char('0')).prepend(QStringLiteral("015"));
    i.modified = QDateTime::currentDateTimeUtc();
    touch(lower);
}

// Replaces whatever is stored at the path with a new folder item and a new id; createFolder
// therefore checks for a conflict before it calls this.
void QYLFakeDropbox::makeFolderLocked(const QString &display)
{
    const QString lower = display.toLower();
    ensureParents(lower, display);
    Item f;
    f.display = display;
    f.folder = true;
    f.id = QStringLiteral("id:folder%1").arg(++m_serial);
    m_tree.insert(lower, f);
    touch(lower);
}

// Removes the item and everything below it. The slash in the prefix keeps "/ab" in place when "/a"
// goes. Each removed path gets its own journal entry, and a path that does not exist changes
// nothing. An empty path makes the prefix "/" and so clears the whole tree; del() turns that case
// away, removeItem does not.
void QYLFakeDropbox::removeLocked(const QString &lower)
{
    const QString prefix = lower + QLatin1Char('/');
    for (auto it = m_tree.begin(); it != m_tree.end();) {
        if (it.key() == lower || it.key().startsWith(prefix)) {
            // The key has to be copied and the display path saved before erase, which destroys
            // both. touch comes after it, so the item is already gone when the change is recorded.
            const QString key = it.key();
            m_goneDisplay.insert(key, it->display);
            it = m_tree.erase(it);
            touch(key);
        } else {
            ++it;
        }
    }
}

void QYLFakeDropbox::putFile(const QString &path, const QByteArray &data) { std::lock_guard<std::mutex> l(m_mutex); putLocked(normal(path), data); }
void QYLFakeDropbox::makeFolder(const QString &path) { std::lock_guard<std::mutex> l(m_mutex); makeFolderLocked(normal(path)); }
void QYLFakeDropbox::removeItem(const QString &path) { std::lock_guard<std::mutex> l(m_mutex); removeLocked(normal(path).toLower()); }
bool QYLFakeDropbox::exists(const QString &path) const { std::lock_guard<std::mutex> l(m_mutex); return m_tree.contains(normal(path).toLower()); }
// For a path that does not exist, value() gives a default Item, so this is false and the getters
// below return empty data, rev or display path. Use exists() to tell a missing file from an empty
// one.
bool QYLFakeDropbox::isFolder(const QString &path) const { std::lock_guard<std::mutex> l(m_mutex); return m_tree.value(normal(path).toLower()).folder; }
QByteArray QYLFakeDropbox::fileData(const QString &path) const { std::lock_guard<std::mutex> l(m_mutex); return m_tree.value(normal(path).toLower()).data; }
QString QYLFakeDropbox::rev(const QString &path) const { std::lock_guard<std::mutex> l(m_mutex); return m_tree.value(normal(path).toLower()).rev; }
QString QYLFakeDropbox::displayPath(const QString &path) const { std::lock_guard<std::mutex> l(m_mutex); return m_tree.value(normal(path).toLower()).display; }
// Takes no lock of its own, because fileData locks. A missing path gives the hash of empty data.
QString QYLFakeDropbox::contentHash(const QString &path) const { return hashOf(fileData(path)); }
int QYLFakeDropbox::itemCount() const { std::lock_guard<std::mutex> l(m_mutex); return int(m_tree.size()); }
// At least one entry per page: with zero, page() would take nothing and has_more would stay true
// for ever.
void QYLFakeDropbox::setPageSize(int entries) { std::lock_guard<std::mutex> l(m_mutex); m_pageSize = std::max(1, entries); }
void QYLFakeDropbox::resetNextCursor() { std::lock_guard<std::mutex> l(m_mutex); m_resetNext = true; }
void QYLFakeDropbox::setBackoff(int seconds) { std::lock_guard<std::mutex> l(m_mutex); m_backoff = seconds; }
void QYLFakeDropbox::setAccount(const QString &accountId, const QString &displayName)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_accountId = accountId;
    m_displayName = displayName;
}

QYLFakeDropbox::Response QYLFakeDropbox::getMetadata(const QJsonObject &arg)
{
    std::lock_guard<std::mutex> l(m_mutex);
    const QString lower = normal(arg.value(QStringLiteral("path")).toString()).toLower();
    // The root has no item in the tree, so it is refused with a 400 of its own instead of being
    // reported as not found.
    if (lower.isEmpty()) return QYLFakeHttpResponse::json(R"({"error_summary":"path: the root folder is unsupported"})", 400);
    if (!m_tree.contains(lower)) return error409(QStringLiteral("path/not_found"));
    return okJson(metadataOf(lower));
}

// A recursive cursor on "/a" covers "/a" itself, "/a/b" and "/a/b/c", but not "/ab". A plain one
// covers direct children only: "/a/b" matches, "/a/b/c" and "/a" do not. For the root the scope is
// "", which is also what parentOf gives for "/a".
bool QYLFakeDropbox::inScope(const Cursor &c, const QString &lower) const
{
    if (c.recursive) return c.scope.isEmpty() || lower == c.scope || lower.startsWith(c.scope + QLatin1Char('/'));
    return parentOf(lower) == c.scope;
}

// Works on a copy of the cursor and stores what is left under a new id. The cursor the client sent
// stays in m_cursors unchanged, so a repeated request can be answered from the same position. With
// 1200 entries and a page size of 500 the pages hold 500, 500 and 200 entries, and has_more is
// true, true, false.
QYLFakeDropbox::Response QYLFakeDropbox::page(Cursor c)
{
    QJsonArray entries;
    while (!c.pending.isEmpty() && entries.size() < m_pageSize) entries.append(c.pending.takeFirst());
    const bool more = !c.pending.isEmpty();
    // A fresh, opaque cursor for every page.
    const QString id = QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(++m_serial) + "cursor",
                                                                    QCryptographicHash::Sha1).toHex());
    m_cursors.insert(id, c);
    return okJson({{QStringLiteral("entries"), entries}, {QStringLiteral("cursor"), id}, {QStringLiteral("has_more"), more}});
}

QYLFakeDropbox::Response QYLFakeDropbox::listFolder(const QJsonObject &arg)
{
    std::lock_guard<std::mutex> l(m_mutex);
    Cursor c;
    c.scope = normal(arg.value(QStringLiteral("path")).toString()).toLower();
    c.recursive = arg.value(QStringLiteral("recursive")).toBool();
    // Taken under the same lock as the listing below, so a later change has a higher number and is
    // reported by listContinue: none is lost between the two calls.
    c.seq = m_seq;
    if (!c.scope.isEmpty()) {
        auto it = m_tree.find(c.scope);
        if (it == m_tree.end()) return error409(QStringLiteral("path/not_found"));
        if (!it->folder) return error409(QStringLiteral("path/not_folder"));
        // A recursive listing starts with the folder itself, so the loop below skips that key to
        // avoid a second entry. The rest follows in key order, which puts a folder before its
        // contents.
        if (c.recursive) c.pending.append(metadataOf(c.scope));
    }
    for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
        if (it.key() != c.scope && inScope(c, it.key())) c.pending.append(metadataOf(it.key()));
    }
    return page(c);
}

// Reports each path once, in the order of its first change after the cursor, with the state it has
// now. For changes 6 "/a", 7 "/b" and 8 "/a", a cursor at 5 gets "/a" and then "/b". A file that
// was written and then removed appears only as deleted.
QList<QJsonObject> QYLFakeDropbox::changesSince(const Cursor &c) const
{
    QStringList seen;
    for (const auto &j : m_journal) {
        if (j.first > c.seq && inScope(c, j.second) && !seen.contains(j.second)) seen.append(j.second);
    }
    QList<QJsonObject> out;
    for (const QString &p : seen) out.append(metadataOf(p));
    return out;
}

QYLFakeDropbox::Response QYLFakeDropbox::listContinue(const QJsonObject &arg)
{
    std::lock_guard<std::mutex> l(m_mutex);
    const QString id = arg.value(QStringLiteral("cursor")).toString();
    // The requested reset is used up by the first call that sees it, here or in longpoll. An
    // unknown cursor gets the same answer.
    if (m_resetNext || !m_cursors.contains(id)) {
        m_resetNext = false;
        return error409(QStringLiteral("reset"));
    }
    Cursor c = m_cursors.value(id);
    // New changes are collected only when the earlier entries have all been handed out. Until then
    // seq stays where it is, so changes made between two pages come after the last of them.
    if (c.pending.isEmpty()) {
        c.pending = changesSince(c);
        c.seq = m_seq;
    }
    return page(c);
}

QYLFakeDropbox::Response QYLFakeDropbox::longpoll(const QJsonObject &arg)
{
    std::unique_lock<std::mutex> l(m_mutex);
    const QString id = arg.value(QStringLiteral("cursor")).toString();
    if (m_resetNext || !m_cursors.contains(id)) {
        m_resetNext = false;
        return error409(QStringLiteral("reset"));
    }
    const Cursor c = m_cursors.value(id);
    // A missing timeout means 30 seconds, and the range is 1 to 480: 0 becomes 1, and 1000 becomes
    // 480.
    const int timeout = std::clamp(arg.value(QStringLiteral("timeout")).toInt(30), 1, 480);
    // The condition is tested before the first wait, so a cursor that already has entries or
    // changes is answered at once. While it waits, the mutex is free for other calls. The cursor
    // itself does not move: the client has to call listContinue to fetch the changes. When the
    // object is closing, the answer is false whatever has changed.
    const bool changes = m_changed.wait_for(l, std::chrono::seconds(timeout), [&] {
        return m_closing || !c.pending.isEmpty() || !changesSince(c).isEmpty();
    }) && !m_closing;
    QJsonObject o{{QStringLiteral("changes"), changes}};
    if (m_backoff > 0) o.insert(QStringLiteral("backoff"), m_backoff);
    return okJson(o);
}

// Used by upload and by the finish of a session; it locks by itself, so callers must not hold the
// mutex. A folder at the path is a conflict in every mode.
QYLFakeDropbox::Response QYLFakeDropbox::write(const QJsonObject &arg, const QByteArray &data)
{
    std::lock_guard<std::mutex> l(m_mutex);
    const QString display = normal(arg.value(QStringLiteral("path")).toString());
    const QString lower = display.toLower();
    if (lower.isEmpty()) return error409(QStringLiteral("path/malformed_path"));
    const QJsonValue modeValue = arg.value(QStringLiteral("mode"));
    // The mode is either a plain string or an object such as {".tag":"update","update":"<rev>"}.
    // With no mode it is "add", which refuses an existing file.
    const QString mode = modeValue.isObject() ? modeValue.toObject().value(QStringLiteral(".tag")).toString()
                                              : modeValue.toString(QStringLiteral("add"));
    auto it = m_tree.find(lower);
    const bool there = it != m_tree.end();
    if (there && it->folder) return error409(QStringLiteral("path/conflict"));
    if (mode == QLatin1String("add")) {
        if (there) return error409(QStringLiteral("path/conflict"));
    } else if (mode == QLatin1String("update")) {
        const QString want = modeValue.toObject().value(QStringLiteral("update")).toString();
        // An update passes only when the file is still there with exactly the rev the client last
        // saw.
        if (!there || it->rev != want) return error409(QStringLiteral("path/conflict"));
    } else if (mode != QLatin1String("overwrite")) {
        return QYLFakeHttpResponse::json(R"({"error_summary":"bad mode"})", 400);
    }
    // Parents that exist keep their case; the new name keeps the one it was sent with.
    QString shown = display;
    const QString parent = parentOf(lower);
    // With "/Docs" in the tree, a write to "/docs/New.txt" is shown as "/Docs/New.txt". A parent
    // that is missing, or the root, leaves the name as sent, and putLocked then creates the
    // parents with that case.
    if (m_tree.contains(parent)) shown = m_tree.value(parent).display + display.mid(parent.size());
    putLocked(shown, data);
    return okJson(metadataOf(lower));
}

QYLFakeDropbox::Response QYLFakeDropbox::del(const QJsonObject &arg)
{
    std::lock_guard<std::mutex> l(m_mutex);
    const QString lower = normal(arg.value(QStringLiteral("path")).toString()).toLower();
    auto it = m_tree.find(lower);
    if (lower.isEmpty() || it == m_tree.end()) return error409(QStringLiteral("path_lookup/not_found"));
    const QString parentRev = arg.value(QStringLiteral("parent_rev")).toString();
    // parent_rev guards a delete against a newer version of the file. Folders have no rev, so one
    // sent with it is always a conflict.
    if (!parentRev.isEmpty() && (it->folder || it->rev != parentRev)) return error409(QStringLiteral("path_write/conflict"));
    // Must be read before the removal; afterwards metadataOf would return a "deleted" entry.
    const QJsonObject before = metadataOf(lower);
    removeLocked(lower);
    return okJson({{QStringLiteral("metadata"), before}});
}

QYLFakeDropbox::Response QYLFakeDropbox::createFolder(const QJsonObject &arg)
{
    std::lock_guard<std::mutex> l(m_mutex);
    const QString display = normal(arg.value(QStringLiteral("path")).toString());
    const QString lower = display.toLower();
    if (lower.isEmpty()) return error409(QStringLiteral("path/malformed_path"));
    if (m_tree.contains(lower)) return error409(QStringLiteral("path/conflict"));
    makeFolderLocked(display);
    return okJson({{QStringLiteral("metadata"), metadataOf(lower)}});
}

QYLFakeDropbox::Response QYLFakeDropbox::moveOrCopy(const QJsonObject &arg, bool move)
{
    std::lock_guard<std::mutex> l(m_mutex);
    const QString from = normal(arg.value(QStringLiteral("from_path")).toString()).toLower();
    const QString toDisplay = normal(arg.value(QStringLiteral("to_path")).toString());
    const QString to = toDisplay.toLower();
    if (from.isEmpty() || !m_tree.contains(from)) return error409(QStringLiteral("from_lookup/not_found"));
    // An existing target is refused, never replaced. As keys are lower-cased, renaming "/a" to
    // "/A" counts as such a conflict.
    if (to.isEmpty() || m_tree.contains(to)) return error409(QStringLiteral("to/conflict"));
    // Refuses to put a folder inside itself: for a move, the removal below would take the target's
    // own parents away.
    if (to.startsWith(from + QLatin1Char('/'))) return error409(QStringLiteral("duplicated_or_nested_paths"));
    // Holds copies of the whole subtree, because a move erases the originals before the new items
    // are inserted. It also means that no insertion happens while the tree is being iterated.
    QList<QPair<QString, Item>> moved;
    for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
        if (it.key() == from || it.key().startsWith(from + QLatin1Char('/'))) moved.append({it.key(), *it});
    }
    if (move) removeLocked(from);
    ensureParents(to, toDisplay);
    for (const auto &m : moved) {
        // Moving "/a" to "/B" turns "/a/x.txt" into key "/b/x.txt" with display "/B/x.txt". A
        // moved item keeps its id and a copied one gets a new id; rev, data and time carry over in
        // both cases.
        Item i = m.second;
        i.display = toDisplay + i.display.mid(from.size());
        if (!move) i.id = QStringLiteral("id:copy%1").arg(++m_serial);
        const QString key = to + m.first.mid(from.size());
        m_tree.insert(key, i);
        touch(key);
    }
    return okJson({{QStringLiteral("metadata"), metadataOf(to)}});
}

QYLFakeDropbox::Response QYLFakeDropbox::download(const QJsonObject &arg)
{
    std::lock_guard<std::mutex> l(m_mutex);
    const QString lower = normal(arg.value(QStringLiteral("path")).toString()).toLower();
    auto it = m_tree.find(lower);
    if (lower.isEmpty() || it == m_tree.end()) return error409(QStringLiteral("path/not_found"));
    if (it->folder) return error409(QStringLiteral("path/not_file"));
    Response r;
    r.status = 200;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    // The body is taken up by the file, so the metadata goes into this header, in ASCII because
    // file names may hold other characters.
    r.headers.append(qMakePair(QByteArray("Dropbox-API-Result"), asciiJson(metadataOf(lower))));
    r.body = it->data;
    return r;
}
