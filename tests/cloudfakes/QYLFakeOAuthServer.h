#pragma once
// A fake OAuth 2 server on a QYLFakeHttpServer: "/authorize" sends the browser back to the
// redirect_uri with a code and the given state; "/token" exchanges a code (checking the PKCE
// verifier against the challenge of the authorisation), grants and refreshes tokens, and on
// demand rotates refresh tokens or answers invalid_grant. protect() guards a route of any
// fake server with the bearer tokens it granted.
#include "QYLFakeHttpServer.h"
#include <QObject>
#include <QNetworkAccessManager>

class QYLFakeOAuthServer {
public:
    explicit QYLFakeOAuthServer(quint16 port = 0);

    QYLFakeHttpServer &http() { return m_http; }
    QUrl authorizeUrl() const { return m_http.url(QStringLiteral("/authorize")); }
    QUrl tokenUrl() const { return m_http.url(QStringLiteral("/token")); }

    // Lifetime of the access tokens granted from now on (seconds; default an hour).
    void setExpiresIn(int seconds);
    // Each refresh answers a new refresh token, and the old one stops working.
    void setRotateRefreshTokens(bool rotate);
    // Every refresh answers invalid_grant.
    void setRefuseRefresh(bool refuse);

    bool isValidAccessToken(const QByteArray &token) const;
    QByteArray lastAccessToken() const;
    QByteArray lastRefreshToken() const;
    int codeExchanges() const;
    int refreshes() const;
    // The verifiers checked so far matched their challenges (and at least one was checked).
    bool verifiersMatched() const;

    // `path` of `server` answers `handler` only with a valid bearer token, 401 otherwise.
    void protect(QYLFakeHttpServer &server, const QByteArray &method, const QString &path,
                 QYLFakeHttpServer::Handler handler);

private:
    QYLFakeHttpResponse authorize(const QYLFakeHttpRequest &r);
    QYLFakeHttpResponse token(const QYLFakeHttpRequest &r);
    QYLFakeHttpResponse grant(bool withRefresh);

    QYLFakeHttpServer m_http;
    mutable std::mutex m_mutex;
    QMap<QByteArray, QByteArray> m_challenges;    // code → challenge
    QMap<QByteArray, QDateTime> m_accessTokens;   // token → expiry
    QList<QByteArray> m_refreshTokens;
    QByteArray m_lastAccess, m_lastRefresh;
    int m_expiresIn = 3600;
    bool m_rotate = false, m_refuse = false;
    int m_exchanges = 0, m_refreshes = 0, m_verifierChecks = 0;
    bool m_verifiersOk = true;
    int m_serial = 0;
};

// The system browser of the tests: a QDesktopServices handler of "http" that loads the URL
// it is given and follows its redirects, as a browser would after the user agreed.
class QYLFakeBrowser : public QObject {
    Q_OBJECT
public:
    QYLFakeBrowser();
    ~QYLFakeBrowser() override;

    // Replaces the state of the redirect back to the application (a forged answer).
    void setForgedState(const QString &state) { m_forgedState = state; }
    // Opens nothing: the user closes the page.
    void setIgnore(bool ignore) { m_ignore = ignore; }
    int opened() const { return m_opened; }
    QUrl lastOpened() const { return m_last; }
    int redirectsDelivered() const { return m_delivered; }

public slots:
    void openUrl(const QUrl &url);

private:
    void load(const QUrl &url, int hops);
    QNetworkAccessManager m_nam;
    QString m_forgedState;
    bool m_ignore = false;
    int m_opened = 0;
    int m_delivered = 0;
    QUrl m_last;
};
