/*
 * Runs a small HTTP server on the loopback address in a thread of its own. The Worker collects the
 * bytes of each socket until a request is complete, logs it, applies the faults set for its path
 * and sends the answer of the matching handler, one request per connection. The public methods
 * change routes, faults and the log under m_mutex, which the worker also takes for them. Handlers
 * run in the worker's thread without that lock, so they may use the server's routes and log, but a
 * slow one holds up every other connection of this server.
 */
#include "QYLFakeHttpServer.h"
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

QYLFakeHttpResponse QYLFakeHttpResponse::json(const QByteArray &body, int status)
{
    QYLFakeHttpResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    r.body = body;
    return r;
}

QYLFakeHttpResponse QYLFakeHttpResponse::redirect(const QUrl &to, int status)
{
    QYLFakeHttpResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), to.toEncoded()));
    return r;
}

namespace {
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Codes not listed, such as 409, go out with this word; clients decide by the number.
    default: return "Status";
    }
}
}

// Lives in the server's thread. m_pending, m_held and the sockets are used only there and need no
// lock, while the owner's members that it shares with test code do.
class QYLFakeHttpServer::Worker : public QObject {
public:
    explicit Worker(QYLFakeHttpServer *owner) : m_owner(owner) {}

    quint16 listen(quint16 port)
    {
        // Created here and not in the constructor, so that the server and its sockets belong to
        // the worker's thread. Port 0 lets the system choose a free one, and the return value is
        // the real port, or 0 when listening failed.
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, port)) return 0;
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, hence the loop.
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { readFrom(s); });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    m_pending.remove(s);
                    s->deleteLater();
                });
            }
        });
        return m_server->serverPort();
    }

    void releaseHeld()
    {
        const auto held = std::move(m_held);
        m_held.clear();
        for (const auto &h : held) {
            // The pointer is null when the client has gone in the meantime; that request is then
            // dropped.
            if (h.first) answer(h.first, h.second, true);
        }
    }

private:
    // State of one connection. Until headDone the buffer holds the head, afterwards only body
    // bytes. While an answer is held or delayed, answered makes readFrom throw away whatever else
    // arrives.
    struct Pending {
        QByteArray buffer;
        bool headDone = false;
        qint64 contentLength = 0;
        QYLFakeHttpRequest request;
        bool answered = false;
    };

    // Called for each piece that arrives, in whatever sizes, so it returns early until the head
    // and then the body are complete.
    void readFrom(QTcpSocket *s)
    {
        Pending &p = m_pending[s];
        if (p.answered) { s->readAll(); return; }
        p.buffer += s->readAll();
        if (!p.headDone) {
            const int end = p.buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> lines = p.buffer.left(end).split('\n');
            p.buffer.remove(0, end + 4);
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            p.request.method = first.value(0);
            // "GET /a?b=1 HTTP/1.1" gives path "/a" and query "b=1". The query stays encoded, so
            // that an escaped & inside a value is not taken for a separator.
            const QUrl target(QString::fromLatin1(first.value(1)));
            p.request.path = target.path();
            p.request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const int colon = line.indexOf(':');
                if (colon <= 0) continue;
                p.request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            // Text that is not a number gives 0, and the request is then complete as soon as its
            // head is.
            p.contentLength = p.request.header("content-length").toLongLong();
            p.headDone = true;
        }
        // Asked again for each piece, so that a request can be cut off before its body is
        // complete. With a limit of 0 the connection is dropped right after the head. The request
        // is still logged, with the number of bytes received as bodySize.
        const Faults f = m_owner->faultsFor(p.request.path);
        if (f.dropRequestAfter >= 0 && p.buffer.size() >= f.dropRequestAfter) {
            p.request.bodySize = p.buffer.size();
            logRequest(p.request);
            // Set before abort(), which reports the disconnect at once; that slot removes this
            // entry from m_pending, so p must not be used afterwards.
            p.answered = true;
            s->abort();
            return;
        }
        if (p.buffer.size() < p.contentLength) return;
        p.request.body = p.buffer.left(p.contentLength);
        p.request.bodySize = p.request.body.size();
        p.request.time = QDateTime::currentDateTimeUtc();
        p.answered = true;
        logRequest(p.request);
        // A copy, because answer() removes the entry that p refers to. The request is logged by
        // now, so a test can see a held one arrive before it releases it.
        const QYLFakeHttpRequest request = p.request;
        if (f.hold) {
            m_held.append(qMakePair(QPointer<QTcpSocket>(s), request));
            return;
        }
        if (f.delayMs > 0) {
            QPointer<QTcpSocket> guard(s);
            QTimer::singleShot(f.delayMs, this, [this, guard, request] { if (guard) answer(guard, request, false); });
            return;
        }
        answer(s, request, false);
    }

    void logRequest(const QYLFakeHttpRequest &r)
    {
        QYLFakeHttpRequest copy = r;
        if (!copy.time.isValid()) copy.time = QDateTime::currentDateTimeUtc();
        std::lock_guard<std::mutex> lock(m_owner->m_mutex);
        m_owner->m_log.append(copy);
    }

    void answer(QTcpSocket *s, const QYLFakeHttpRequest &request, bool released)
    {
        Q_UNUSED(released);
        m_pending.remove(s);
        QYLFakeHttpResponse response;
        qint64 dropAfter = -1;
        bool scripted = false;
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            // Faults of the path itself come before those set for every path (the empty key). Only
            // the first one that applies is used up: when the path's own failure fires, the
            // general counter stays as it is. With failTimes 2, two requests fail and the third
            // reaches its handler.
            for (const QString &key : {request.path, QString()}) {
                auto it = m_owner->m_faults.find(key);
                if (it == m_owner->m_faults.end()) continue;
                Faults &f = *it;
                if (!scripted && f.failTimes > 0) {
                    --f.failTimes;
                    response.status = f.failStatus;
                    if (f.failRetryAfter >= 0) response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray::number(f.failRetryAfter)));
                    scripted = true;
                } else if (!scripted && f.unauthorizedOnce) {
                    f.unauthorizedOnce = false;
                    response = QYLFakeHttpResponse::json(R"({"error":"expired_token"})", 401);
                    scripted = true;
                }
                // Works once and then switches itself off. Unlike a scripted failure it lets the
                // handler run, so the server's state has changed although the client gets only
                // part of the answer.
                if (f.dropAnswerAfter >= 0 && dropAfter < 0) {
                    dropAfter = f.dropAnswerAfter;
                    f.dropAnswerAfter = -1;
                }
            }
            if (!scripted) {
                for (const auto &r : m_owner->m_routes.value(request.path)) {
                    // An empty method matches every method. A path that is known only for another
                    // method ends in the 404 below.
                    if (r.first.isEmpty() || r.first == request.method) { handler = r.second; break; }
                }
            }
        }
        if (!scripted) {
            // Called after the lock is released, so that a handler that waits does not block test
            // code that reads the log or sets a fault.
            if (handler) response = handler(request);
            else response = QYLFakeHttpResponse::json(R"({"error":"not_found"})", 404);
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        for (const auto &h : response.headers) head += h.first + ": " + h.second + "\r\n";
        // States the full length even when the body is cut below, which lets the client notice
        // that bytes are missing. A cut at or beyond the end of the body has no effect, and the
        // whole answer is sent.
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (dropAfter >= 0 && dropAfter < response.body.size()) {
            // A clean close after the part: a reset could reach the client before the bytes
            // sent, and a client that saw no answer at all may send the request again. The
            // close also waits a moment, so that the client has read the head first: a close
            // seen while it still waits for an answer makes Qt resend the request.
            s->write(head + response.body.left(dropAfter));
            s->flush();
            QPointer<QTcpSocket> guard(s);
            QTimer::singleShot(300, this, [guard] { if (guard) guard->disconnectFromHost(); });
            return;
        }
        s->write(head + response.body);
        // Closes only after the written bytes have been sent.
        s->disconnectFromHost();
    }

    QYLFakeHttpServer *m_owner;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Pending> m_pending;
    QList<QPair<QPointer<QTcpSocket>, QYLFakeHttpRequest>> m_held;
};

QYLFakeHttpServer::QYLFakeHttpServer(quint16 port)
{
    m_thread.setObjectName(QStringLiteral("fake-http"));
    m_thread.start();
    m_worker = new Worker(this);
    m_worker->moveToThread(&m_thread);
    // Waits for the worker, so the port is known when the constructor returns and baseUrl() can be
    // used at once.
    QMetaObject::invokeMethod(m_worker, [this, port] { m_port = m_worker->listen(port); }, Qt::BlockingQueuedConnection);
}

// Deletes the worker in its own thread, where its server and sockets live. The call blocks until a
// running handler has returned, so nothing may keep a handler waiting for ever. Only then is the
// thread stopped.
QYLFakeHttpServer::~QYLFakeHttpServer()
{
    QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl QYLFakeHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

QUrl QYLFakeHttpServer::url(const QString &path) const
{
    QUrl u = baseUrl();
    // Split by hand, since setPath would encode the question mark as part of the path.
    const int q = path.indexOf(QLatin1Char('?'));
    u.setPath(q < 0 ? path : path.left(q));
    if (q >= 0) u.setQuery(path.mid(q + 1));
    return u;
}

void QYLFakeHttpServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Put in front because answer() takes the first match: a later route for the same method and
    // path overrides the earlier one.
    m_routes[path].prepend({method, std::move(handler)});
}

// Merges only the faults that readFrom needs and that are not used up; the counted and one-time
// ones are left to answer(). The path's own drop limit wins over the general one, the longer delay
// counts (100 and 250 ms give 250), and either hold is enough.
QYLFakeHttpServer::Faults QYLFakeHttpServer::faultsFor(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Faults merged = m_faults.value(QString());
    const Faults own = m_faults.value(path);
    if (m_faults.contains(path)) {
        if (own.dropRequestAfter >= 0) merged.dropRequestAfter = own.dropRequestAfter;
        merged.delayMs = std::max(merged.delayMs, own.delayMs);
        merged.hold = merged.hold || own.hold;
    }
    return merged;
}

// A negative retryAfterSeconds leaves the Retry-After header out. A new call replaces the count
// that was left.
void QYLFakeHttpServer::failWith(const QString &path, int status, int retryAfterSeconds, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Faults &f = m_faults[path];
    f.failStatus = status;
    f.failRetryAfter = retryAfterSeconds;
    f.failTimes = times;
}

void QYLFakeHttpServer::unauthorizedOnce(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[path].unauthorizedOnce = true;
}

void QYLFakeHttpServer::dropAnswerAfter(const QString &path, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[path].dropAnswerAfter = bytes;
}

void QYLFakeHttpServer::dropRequestAfter(const QString &path, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays in force for later requests too, unlike dropAnswerAfter; a negative value turns it
    // off.
    m_faults[path].dropRequestAfter = bytes;
}

void QYLFakeHttpServer::delay(const QString &path, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[path].delayMs = ms;
}

void QYLFakeHttpServer::hold(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[path].hold = true;
}

void QYLFakeHttpServer::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flags are cleared first and the worker is called after that. A request that still
        // saw the flag is handled in the same thread as releaseHeld, so it is in m_held before the
        // queued call runs and is not left behind. The method returns without waiting for the
        // answers.
        for (Faults &f : m_faults) f.hold = false;
    }
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->releaseHeld(); }, Qt::QueuedConnection);
}

QList<QYLFakeHttpRequest> QYLFakeHttpServer::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, in the order in which requests were logged, including those that were
    // dropped or are still held.
    return m_log;
}

QList<QYLFakeHttpRequest> QYLFakeHttpServer::log(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QYLFakeHttpRequest> out;
    for (const auto &r : m_log) if (r.path == path) out.append(r);
    return out;
}

void QYLFakeHttpServer::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}
