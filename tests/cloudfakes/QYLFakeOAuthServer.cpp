/*
 * Plays both ends of an OAuth code flow inside a test. An opened page is loaded by the browser
 * object, whose request gets a code and a redirect; the client then posts that code, and later its
 * refresh tokens, to obtain access tokens that guard routes on other fake servers. Challenges,
 * tokens, counters and switches sit behind one mutex, because route handlers run on a server's
 * thread while tests set and read them from their own. The browser half shares none of that state
 * and relies on its thread's event loop.
 */
#include "QYLFakeOAuthServer.h"
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

QYLFakeOAuthServer::QYLFakeOAuthServer(quint16 port) : m_http(port)
{
    // Routes are added in the body, once the mutex and token maps exist, since a handler may run
    // as soon as its route is known.
    m_http.route("GET", QStringLiteral("/authorize"), [this](const QYLFakeHttpRequest &r) { return authorize(r); });
    m_http.route("POST", QStringLiteral("/token"), [this](const QYLFakeHttpRequest &r) { return token(r); });
}

void QYLFakeOAuthServer::setExpiresIn(int seconds) { std::lock_guard<std::mutex> l(m_mutex); m_expiresIn = seconds; }
void QYLFakeOAuthServer::setRotateRefreshTokens(bool rotate) { std::lock_guard<std::mutex> l(m_mutex); m_rotate = rotate; }
void QYLFakeOAuthServer::setRefuseRefresh(bool refuse) { std::lock_guard<std::mutex> l(m_mutex); m_refuse = refuse; }

bool QYLFakeOAuthServer::isValidAccessToken(const QByteArray &token) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_accessTokens.find(token);
    // Expiry is compared strictly, so after setExpiresIn(0) a newly granted token is already
    // invalid.
    return it != m_accessTokens.end() && *it > QDateTime::currentDateTimeUtc();
}

QByteArray QYLFakeOAuthServer::lastAccessToken() const { std::lock_guard<std::mutex> l(m_mutex); return m_lastAccess; }
QByteArray QYLFakeOAuthServer::lastRefreshToken() const { std::lock_guard<std::mutex> l(m_mutex); return m_lastRefresh; }
int QYLFakeOAuthServer::codeExchanges() const { std::lock_guard<std::mutex> l(m_mutex); return m_exchanges; }
int QYLFakeOAuthServer::refreshes() const { std::lock_guard<std::mutex> l(m_mutex); return m_refreshes; }
bool QYLFakeOAuthServer::verifiersMatched() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_verifierChecks > 0 && m_verifiersOk;
}

QYLFakeHttpResponse QYLFakeOAuthServer::authorize(const QYLFakeHttpRequest &r)
{
    const QUrl redirect(r.query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    // The host is compared as text, so a redirect_uri on "localhost" gets 400 too.
    if (!redirect.isValid() || redirect.host() != QLatin1String("127.0.0.1"))
        return QYLFakeHttpResponse::json(R"({"error":"invalid_request"})", 400);
    QByteArray code;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        code = "code-" + QByteArray::number(++m_serial);
        const bool s256 = r.query.queryItemValue(QStringLiteral("code_challenge_method")) == QLatin1String("S256");
        // Any method but S256 stores an empty challenge: the code is still issued, but token()
        // later refuses it.
        m_challenges.insert(code, s256 ? r.query.queryItemValue(QStringLiteral("code_challenge")).toLatin1() : QByteArray());
    }
    QUrl back = redirect;
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("code"), QString::fromLatin1(code));
    q.addQueryItem(QStringLiteral("state"), r.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
    // This replaces any query the redirect_uri itself carried.
    back.setQuery(q);
    return QYLFakeHttpResponse::redirect(back);
}

QYLFakeHttpResponse QYLFakeOAuthServer::grant(bool withRefresh)
{
    // Called with the mutex held.
    const QByteArray access = "access-" + QByteArray::number(++m_serial) + "-secretbytes";
    // The expiry is fixed here, so a later setExpiresIn() leaves tokens already granted as they
    // are.
    m_accessTokens.insert(access, QDateTime::currentDateTimeUtc().addSecs(m_expiresIn));
    m_lastAccess = access;
    QJsonObject o{{QStringLiteral("access_token"), QString::fromLatin1(access)},
                  {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                  {QStringLiteral("expires_in"), m_expiresIn},
                  {QStringLiteral("account_id"), QStringLiteral("account-1")}};
    // One serial numbers codes and tokens alike: a first sign-in gives code-1, access-2 and
    // refresh-3, and a refresh without rotation then gives access-4 and no refresh_token, so the
    // client keeps refresh-3.
    if (withRefresh) {
        const QByteArray refresh = "refresh-" + QByteArray::number(++m_serial) + "-secretbytes";
        m_refreshTokens.append(refresh);
        m_lastRefresh = refresh;
        o.insert(QStringLiteral("refresh_token"), QString::fromLatin1(refresh));
    }
    return QYLFakeHttpResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QYLFakeHttpResponse QYLFakeOAuthServer::token(const QYLFakeHttpRequest &r)
{
    const QUrlQuery form(QString::fromUtf8(r.body));
    const QString type = form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
    // Held until the answer is built, because grant() changes the token maps without locking;
    // std::mutex is not recursive, so nothing called from here may lock it again.
    std::lock_guard<std::mutex> l(m_mutex);
    if (type == QLatin1String("authorization_code")) {
        const QByteArray code = form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).toLatin1();
        const QByteArray verifier = form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded).toLatin1();
        auto it = m_challenges.find(code);
        if (it == m_challenges.end()) return QYLFakeHttpResponse::json(R"({"error":"invalid_grant"})", 400);
        // Copied before the erase, which invalidates the iterator. The erase comes before the
        // verifier check, so a wrong verifier spends the code as well.
        const QByteArray expected = *it;
        m_challenges.erase(it);   // a code works once
        // The S256 form of PKCE: the 32-byte digest becomes 43 base64url characters without
        // padding, to be compared as text with the stored challenge.
        const QByteArray got = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        ++m_verifierChecks;
        if (expected.isEmpty() || verifier.isEmpty() || got != expected) {
            // Never set back to true, so one mismatch keeps verifiersMatched() false for the life
            // of this object.
            m_verifiersOk = false;
            return QYLFakeHttpResponse::json(R"({"error":"invalid_grant","error_description":"PKCE"})", 400);
        }
        ++m_exchanges;
        return grant(true);
    }
    if (type == QLatin1String("refresh_token")) {
        const QByteArray refresh = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded).toLatin1();
        // A refused refresh is not counted and leaves the token list unchanged, so the same token
        // works again after setRefuseRefresh(false).
        if (m_refuse || !m_refreshTokens.contains(refresh))
            return QYLFakeHttpResponse::json(R"({"error":"invalid_grant"})", 400);
        ++m_refreshes;
        if (m_rotate) m_refreshTokens.removeAll(refresh);
        return grant(m_rotate);
    }
    return QYLFakeHttpResponse::json(R"({"error":"unsupported_grant_type"})", 400);
}

void QYLFakeOAuthServer::protect(QYLFakeHttpServer &server, const QByteArray &method, const QString &path,
                                 QYLFakeHttpServer::Handler handler)
{
    // The lambda keeps `this`, so this object must outlive the requests `server` handles. The
    // mutex is free again when `handler` runs, so the handler may call the public getters.
    server.route(method, path, [this, handler](const QYLFakeHttpRequest &r) {
        const QByteArray auth = r.header("authorization");
        // "Bearer " is 7 bytes and matched case-sensitively; a missing header reads as empty and
        // gets 401.
        if (!auth.startsWith("Bearer ") || !isValidAccessToken(auth.mid(7)))
            return QYLFakeHttpResponse::json(R"({"error":"invalid_token"})", 401);
        return handler(r);
    });
}

QYLFakeBrowser::QYLFakeBrowser()
{
    // Redirects are followed by hand so that load() sees each target before it is requested and
    // can swap its state.
    m_nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The handler is process-wide and found by name, so openUrl must remain an invokable slot.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
}

QYLFakeBrowser::~QYLFakeBrowser() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

void QYLFakeBrowser::openUrl(const QUrl &url)
{
    // Counted before the ignore test, so a page the user closes still shows in opened() and
    // lastOpened().
    ++m_opened;
    m_last = url;
    if (m_ignore) return;
    // Queued, so the caller returns from opening the URL before the first request starts.
    QMetaObject::invokeMethod(this, [this, url] { load(url, 0); }, Qt::QueuedConnection);
}

void QYLFakeBrowser::load(const QUrl &url, int hops)
{
    QUrl target = url;
    // The page that goes back to the application carries "code"; a forged state replaces its own.
    QUrlQuery q(target);
    if (q.hasQueryItem(QStringLiteral("code"))) {
        if (!m_forgedState.isEmpty()) {
            q.removeAllQueryItems(QStringLiteral("state"));
            q.addQueryItem(QStringLiteral("state"), m_forgedState);
            target.setQuery(q);
        }
        // Counted when the request is about to be sent, whether or not the application answers it.
        ++m_delivered;
    }
    QNetworkReply *reply = m_nam.get(QNetworkRequest(target));
    connect(reply, &QNetworkReply::finished, this, [this, reply, hops] {
        reply->deleteLater();
        const QUrl next = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        // Without a redirect, or after an error, the target is invalid and the chain ends. Hops 0
        // to 5 allow six requests at most, which stops a redirect loop; resolved() handles
        // relative targets.
        if (next.isValid() && hops < 5) load(reply->url().resolved(next), hops + 1);
    });
}
