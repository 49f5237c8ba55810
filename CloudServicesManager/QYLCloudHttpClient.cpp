/*
 * Carries one HTTP request of a cloud service through redirects, a token refresh and timed retries
 * to a single outcome. send() creates a reply and queues start(); each network round is a hop,
 * which sendHop() issues, readData() drains and hopFinished() judges: another hop, a refresh, a
 * wait or the end. The next hop is built from m_url, m_method, m_sendBody and m_tokenDropped, so
 * these must be set before sendHop() runs. succeed() and fail() set m_finished before they emit
 * finished(), and sendHop() does nothing on a finished reply.
 */
#include "CloudServicesManager/QYLCloudHttpClient.h"
#include "CloudServicesManager/QYLCloudServiceSettings.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace {
constexpr int kMaxRetries = 3;
constexpr int kMaxRetryWaitSeconds = 60;
constexpr int kDefaultRetryWaitSeconds = 2;
constexpr int kMaxRedirects = 10;
// Bodies of failed answers are kept for their error texts, up to this size.
constexpr qint64 kMaxErrorBody = 64 * 1024;

// The port is written out even when the URL has none, so an https address with :443 and one
// without compare equal. The path is left out.
QString origin(const QUrl &u) { return u.scheme().toLower() + QLatin1String("://") + u.host().toLower() + QLatin1Char(':') + QString::number(u.port(u.scheme() == QLatin1String("https") ? 443 : 80)); }

// Seconds of a Retry-After header: a number or an HTTP date; -1 when absent or unreadable.
int retryAfterSeconds(const QByteArray &value)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty()) return -1;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok) return n < 0 ? 0 : int(std::min<qint64>(n, 1 << 30));
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(v), Qt::RFC2822Date);
    if (!when.isValid()) return -1;
    return int(std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when)));
}
}

QYLCloudReply::QYLCloudReply(QNetworkAccessManager *nam, const QString &service, QYLCloudTokenSource *tokens,
                             QYLCloudRequest request, QObject *parent)
    : QObject(parent), m_nam(nam), m_service(service), m_tokens(tokens), m_request(std::move(request))
{
    // Working copies: redirects change them, while m_request keeps the originals for a replay.
    // Upper case, because the later comparisons with "GET", "POST" and "HEAD" are case-sensitive.
    m_url = m_request.url;
    m_method = m_request.method.toUpper();
}

QYLCloudReply::~QYLCloudReply()
{
    if (m_reply) {
        // abort() emits finished() during the call, which would run hopFinished() on an object
        // being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    delete m_save;   // an uncommitted save file removes its temporary file
}

QByteArray QYLCloudReply::header(const QByteArray &name) const
{
    for (const auto &h : m_answerHeaders) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    }
    return {};
}

// Origins are compared, not paths: both Google Drive roles share one origin by default. A service
// without roles gets no token anywhere.
bool QYLCloudReply::bearerAllowed(const QUrl &url) const
{
    const QString o = origin(url);
    for (const QString &role : QYLCloudServiceSettings::apiRoles(m_service)) {
        if (origin(QYLCloudServiceSettings::url(m_service, role)) == o) return true;
    }
    return false;
}

void QYLCloudReply::start()
{
    // Refreshing up front uses up the one refresh of this request, so a 401 to the replay is
    // final.
    if (m_request.authorized && m_tokens && m_tokens->isAccessTokenExpired()) {
        refreshThenReplay();
        return;
    }
    sendHop();
}

void QYLCloudReply::refreshThenReplay()
{
    m_refreshed = true;
    // The reply may be deleted or cancelled while the refresh runs; the callback then does
    // nothing.
    QPointer<QYLCloudReply> self(this);
    m_tokens->refreshAccessToken([self](bool ok) {
        if (!self || self->m_finished) return;
        if (!ok) {
            self->fail(QYLCloudErrorSignedOut, QStringLiteral("The sign-in to %1 has ended. Sign in again.").arg(self->m_service));
            return;
        }
        // Replay from the start: the original address and method, the token allowed again.
        self->m_url = self->m_request.url;
        self->m_method = self->m_request.method.toUpper();
        self->m_sendBody = true;
        self->m_tokenDropped = false;
        // m_retries is not reset: the replay shares the three waits with the hops before it.
        self->m_redirects = 0;
        self->sendHop();
    });
}

void QYLCloudReply::sendHop()
{
    // A reply cancelled right after send() still gets its queued start(); this check keeps the
    // request itself off the network.
    if (m_finished) return;
    if (!m_url.isValid() || (m_url.scheme() != QLatin1String("https") && m_url.scheme() != QLatin1String("http"))) {
        fail(QYLCloudErrorRefusedHost, QStringLiteral("The address of the request is not valid."));
        return;
    }
    if (QYLCloudServiceSettings::refusedHost(m_url)) {
        fail(QYLCloudErrorRefusedHost, QStringLiteral("Requests to %1 are not allowed here.").arg(m_url.host()));
        return;
    }
    QNetworkRequest req(m_url);
    // If Qt followed redirects itself, hopFinished() would not see them and could not drop the
    // token when the origin changes.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(m_request.transferTimeoutMs);
    for (const auto &h : m_request.headers) {
        if (h.first.compare("Authorization", Qt::CaseInsensitive) == 0) continue;   // only ours, below
        req.setRawHeader(h.first, h.second);
    }
    if (m_request.authorized && m_tokens && !m_tokenDropped && bearerAllowed(m_url)) {
        const QByteArray token = m_tokens->accessToken();
        if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token);
    }
    // Each hop starts empty: m_received is compared with this answer's length alone, and the text
    // of a redirect page must not run into the final body.
    m_status = 0;
    m_received = 0;
    m_body.clear();
    m_answerHeaders.clear();
    QNetworkReply *reply = nullptr;
    // A file takes precedence over m_request.body. It is opened anew for each hop, so a redirect,
    // retry or replay sends it from the first byte.
    if (m_sendBody && !m_request.uploadFile.isEmpty()) {
        auto *file = new QFile(m_request.uploadFile);
        if (!file->open(QIODevice::ReadOnly)) {
            delete file;
            fail(QYLCloudErrorFile, QStringLiteral("The file \"%1\" cannot be read.").arg(QFileInfo(m_request.uploadFile).fileName()));
            return;
        }
        req.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
        reply = m_nam->sendCustomRequest(req, m_method, file);
        // The manager does not take over the device, which must stay open while the reply reads
        // it, so the reply owns it.
        file->setParent(reply);
    } else if (m_sendBody && (!m_request.body.isEmpty() || m_method != "GET")) {
        reply = m_nam->sendCustomRequest(req, m_method, m_request.body);
    } else {
        reply = m_nam->sendCustomRequest(req, m_method);
    }
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &QYLCloudReply::readData);
    connect(reply, &QNetworkReply::finished, this, &QYLCloudReply::hopFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 done, qint64 total) {
        if (!m_request.downloadTo.isEmpty()) emit progress(done, total);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 done, qint64 total) {
        if (!m_request.uploadFile.isEmpty() && total > 0) emit progress(done, total);
    });
}

// Runs for each readyRead and a last time from hopFinished(). It may end the request through
// fail(), so a caller must check m_finished afterwards.
void QYLCloudReply::readData()
{
    if (!m_reply) return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool success = status >= 200 && status < 300;
    // Only a 2xx body goes to the file; the body of a redirect or an error goes to m_body. No hop
    // follows a 2xx answer, so m_save holds the bytes of one answer.
    if (success && !m_request.downloadTo.isEmpty()) {
        if (!m_save) {
            m_save = new QSaveFile(m_request.downloadTo);
            if (!m_save->open(QIODevice::WriteOnly)) {
                fail(QYLCloudErrorFile, QStringLiteral("The file \"%1\" cannot be written.").arg(QFileInfo(m_request.downloadTo).fileName()));
                return;
            }
        }
        const QByteArray chunk = m_reply->readAll();
        m_received += chunk.size();
        if (m_save->write(chunk) != chunk.size()) {
            fail(QYLCloudErrorFile, QStringLiteral("The file \"%1\" cannot be written.").arg(QFileInfo(m_request.downloadTo).fileName()));
        }
        return;
    }
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    if (m_body.size() + chunk.size() <= kMaxErrorBody || success) m_body += chunk;
}

void QYLCloudReply::hopFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || m_finished) return;
    readData();
    if (m_finished) return;
    // Cleared only after readData(), which needs it, and before sendHop(), which stores the next
    // reply here. deleteLater() keeps the local pointer usable to the end of this method.
    m_reply = nullptr;
    reply->deleteLater();
    const QNetworkReply::NetworkError err = reply->error();
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_answerHeaders = reply->rawHeaderPairs();
    // Errors below 200 are the transport's (no answer, a dropped connection, a time-out).
    if (err != QNetworkReply::NoError && int(err) < 200) {
        // Qt reports its transfer time-out as a cancelled operation. A cancel() does not get here,
        // since fail() disconnects the reply before aborting it.
        if (err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError)
            fail(QYLCloudErrorTimedOut, QStringLiteral("The request timed out."));
        else
            fail(QYLCloudErrorNetwork, reply->errorString());
        return;
    }
    const int status = m_status;
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty()) {
            // Counted before the comparison: the tenth redirect is followed, the eleventh fails.
            if (++m_redirects > kMaxRedirects) {
                fail(QYLCloudErrorTooManyRedirects, QStringLiteral("The request was redirected too many times."));
                return;
            }
            const QUrl next = m_url.resolved(QUrl::fromEncoded(location));
            // The token stays with the origin it was meant for.
            if (origin(next) != origin(m_url)) m_tokenDropped = true;
            // 303 always becomes a GET, 301 and 302 only from a POST; 307 and 308 repeat method
            // and body, so a PUT answered by 307 sends its file again.
            if (status == 303 || ((status == 301 || status == 302) && m_method == "POST")) {
                m_method = "GET";
                m_sendBody = false;
            }
            m_url = next;
            sendHop();
            return;
        }
    }
    // Once the token was dropped, the 401 may come from a host that did not get it, so a new token
    // would not help.
    if (status == 401 && m_request.authorized && m_tokens && !m_refreshed && !m_tokenDropped) {
        refreshThenReplay();
        return;
    }
    if (status == 429 || status == 503) {
        int wait = retryAfterSeconds(reply->rawHeader("Retry-After"));
        if (wait < 0) wait = kDefaultRetryWaitSeconds;
        // Three waits at most for the whole request. "Retry-After: 120" is over 60, so the request
        // falls through and fails at once with its 429 or 503.
        if (m_retries < kMaxRetries && wait <= kMaxRetryWaitSeconds) {
            ++m_retries;
            if (!m_retryTimer) {
                m_retryTimer = new QTimer(this);
                m_retryTimer->setSingleShot(true);
                connect(m_retryTimer, &QTimer::timeout, this, &QYLCloudReply::sendHop);
            }
            // The retry repeats the current hop at its redirected address, not at the original
            // one.
            m_retryTimer->start(wait * 1000);
            return;
        }
    }
    if (status >= 200 && status < 300) {
        // A connection closed before the announced length is a failure, whatever the transport
        // says (Qt can end such an answer without an error); a coded body is counted decoded,
        // so its length is not comparable.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        // An answer to HEAD announces the length of a body that it does not carry.
        if (length.isValid() && (coding.isEmpty() || coding == "identity") && m_method != "HEAD" &&
            m_received != length.toLongLong()) {
            fail(QYLCloudErrorNetwork, QStringLiteral("The connection was closed before the whole answer arrived."));
            return;
        }
        succeed();
        return;
    }
    fail(status ? status : QYLCloudErrorNetwork,
         status ? QStringLiteral("The server answered %1.").arg(status) : reply->errorString());
}

void QYLCloudReply::succeed()
{
    if (!m_request.downloadTo.isEmpty()) {
        if (!m_save) {   // an empty file
            m_save = new QSaveFile(m_request.downloadTo);
            if (!m_save->open(QIODevice::WriteOnly)) {
                fail(QYLCloudErrorFile, QStringLiteral("The file \"%1\" cannot be written.").arg(QFileInfo(m_request.downloadTo).fileName()));
                return;
            }
        }
        if (!m_save->commit()) {
            delete m_save;
            m_save = nullptr;
            fail(QYLCloudErrorFile, QStringLiteral("The file \"%1\" cannot be written.").arg(QFileInfo(m_request.downloadTo).fileName()));
            return;
        }
        delete m_save;
        m_save = nullptr;
    }
    m_finished = true;
    emit finished();
}

// The first outcome stands. The timer, the network reply and the temporary file are released
// before finished() is emitted, so a slot finds nothing still running.
void QYLCloudReply::fail(int code, const QString &message)
{
    if (m_finished) return;
    m_finished = true;
    if (m_retryTimer) m_retryTimer->stop();
    if (m_reply) {
        QNetworkReply *r = m_reply;
        m_reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    if (m_save) {
        m_save->cancelWriting();
        delete m_save;   // removes the temporary file; the destination is untouched
        m_save = nullptr;
    }
    m_error = QYLError(kQYLCloudErrorDomain, code, message);
    emit finished();
}

// finished() is emitted before cancel() returns. A token refresh in progress goes on, as other
// requests may be waiting for it.
void QYLCloudReply::cancel()
{
    if (m_finished) return;
    m_cancelled = true;
    fail(QYLCloudErrorCancelled, QStringLiteral("The request was cancelled."));
}

QYLCloudHttpClient::QYLCloudHttpClient(const QString &service, QYLCloudTokenSource *tokens, QObject *parent)
    : QObject(parent), m_service(service), m_tokens(tokens)
{
}

QYLCloudReply *QYLCloudHttpClient::send(const QYLCloudRequest &request)
{
    auto *reply = new QYLCloudReply(networkManager(), m_service, m_tokens, request, this);
    // Started on the next turn, so that the caller connects to finished() first.
    QMetaObject::invokeMethod(reply, [reply] { reply->start(); }, Qt::QueuedConnection);
    return reply;
}

void QYLCloudHttpClient::cancelAll()
{
    // Slots of finished() run inside this loop over plain pointers, so they must use
    // deleteLater(), not delete.
    for (QYLCloudReply *r : findChildren<QYLCloudReply *>(QString(), Qt::FindDirectChildrenOnly)) r->cancel();
}

QNetworkAccessManager *QYLCloudHttpClient::networkManager()
{
    static QPointer<QNetworkAccessManager> nam;
    if (!nam) nam = new QNetworkAccessManager(QCoreApplication::instance());
    return nam;
}
