#pragma once
// A small HTTP/1.1 server for the cloud tests: a QTcpServer on 127.0.0.1 at a free port,
// running in a thread of its own, so that a test's main thread can wait on its clients.
// Routes answer by method and path; every request is logged; faults are scripted per path.
// Each answer closes its connection.
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QList>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>

struct QYLFakeHttpRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers;   // names lower-cased
    QByteArray body;
    qint64 bodySize = 0;
    QDateTime time;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct QYLFakeHttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    static QYLFakeHttpResponse json(const QByteArray &body, int status = 200);
    static QYLFakeHttpResponse redirect(const QUrl &to, int status = 302);
};

class QYLFakeHttpServer {
public:
    using Handler = std::function<QYLFakeHttpResponse(const QYLFakeHttpRequest &)>;

    // Listens on 127.0.0.1 at `port` (0: a free one); port() is 0 when it could not listen.
    explicit QYLFakeHttpServer(quint16 port = 0);
    ~QYLFakeHttpServer();
    QYLFakeHttpServer(const QYLFakeHttpServer &) = delete;
    QYLFakeHttpServer &operator=(const QYLFakeHttpServer &) = delete;

    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port>
    QUrl baseUrl() const;
    QUrl url(const QString &path) const;

    // Answers `method` (empty: any) on `path` exactly. Handlers run on the server's thread.
    void route(const QByteArray &method, const QString &path, Handler handler);

    // Faults, each for the requests to `path` (empty: any path) from now on.
    // The next `times` requests answer `status` with Retry-After (none when retryAfter < 0).
    void failWith(const QString &path, int status, int retryAfterSeconds, int times);
    // The next request answers 401.
    void unauthorizedOnce(const QString &path);
    // Every answer's connection is dropped after `bytes` bytes of its body, until this is called
    // with -1 (Qt's client may send a request again when its connection closes early).
    void dropAnswerAfter(const QString &path, qint64 bytes);
    // Every connection is dropped once `bytes` bytes of the request's body arrived, until this
    // is called with -1 (Qt's client sends a request again once when its connection closes
    // before any answer).
    void dropRequestAfter(const QString &path, qint64 bytes);
    // Every answer waits this long.
    void delay(const QString &path, int ms);
    // Requests are held open, unanswered, until release().
    void hold(const QString &path);
    void release();

    QList<QYLFakeHttpRequest> log() const;
    QList<QYLFakeHttpRequest> log(const QString &path) const;
    void clearLog();

private:
    class Worker;
    friend class Worker;
    struct Faults {
        int failStatus = 0, failRetryAfter = -1, failTimes = 0;
        bool unauthorizedOnce = false;
        qint64 dropAnswerAfter = -1, dropRequestAfter = -1;
        int delayMs = 0;
        bool hold = false;
    };
    Faults faultsFor(const QString &path);

    mutable std::mutex m_mutex;
    QMap<QString, QList<QPair<QByteArray, Handler>>> m_routes;
    QMap<QString, Faults> m_faults;
    QList<QYLFakeHttpRequest> m_log;
    QThread m_thread;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
};
