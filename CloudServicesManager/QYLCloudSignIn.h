#pragma once
// The sign-in of one cloud service, and its token. Sign-in happens in the system browser:
// an OAuth 2 authorisation-code flow with PKCE (S256) whose answer comes back to a listener
// on 127.0.0.1 ("http://127.0.0.1:<port>/", the port from "QYLCloud<Service>RedirectPort",
// 0 for any free one). The flow's state is checked, the listener closes after the first
// answer, and a sign-in left unanswered for 10 minutes ends as a cancelled one.
//
// The token (access, refresh, expiry, account id) lives in the secret store; it is read once,
// when the sign-in object is made, and kept in memory from then on.
#include "CloudServicesManager/QYLCloudHttpClient.h"
#include "platform/QYLError.h"
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>

struct QYLCloudToken {
    QByteArray accessToken;
    QByteArray refreshToken;
    QDateTime expiry;   // invalid: no known expiry
    QString accountId;
    bool isNull() const { return accessToken.isEmpty() && refreshToken.isEmpty(); }
    QByteArray toJson() const;
    static QYLCloudToken fromJson(const QByteArray &json);
};

class QYLCloudSignIn : public QObject, public QYLCloudTokenSource {
    Q_OBJECT
public:
    explicit QYLCloudSignIn(const QString &service, QObject *parent = nullptr);
    ~QYLCloudSignIn() override;

    const QString &service() const { return m_service; }
    // Whether the stored token has been read.
    bool isTokenRead() const { return m_tokenRead; }
    // Runs `then` once the stored token has been read (at once when it has).
    void whenTokenRead(std::function<void()> then);
    bool isAuthorized() const { return !m_token.isNull(); }
    QString accountId() const { return m_token.accountId; }
    // Whether the token can be renewed without the user (a refresh token is held).
    bool hasRefreshToken() const { return !m_token.refreshToken.isEmpty(); }
    // The address the last sign-in's answer came back to (the loopback listener).
    const QUrl &lastRedirectUrl() const { return m_lastRedirect; }
    bool isSigningIn() const { return m_flow != nullptr; }

    // Opens the service's authorisation page in the system browser. Without a client id in
    // the settings, fails at once with "<service> is not set up: …" and opens nothing.
    void signIn();
    // Ends a sign-in in progress, as the user's cancel.
    void cancelSignIn();
    // Forgets the token, here and in the secret store.
    void signOut();

    // QYLCloudTokenSource
    QByteArray accessToken() const override { return m_token.accessToken; }
    bool isAccessTokenExpired() const override;
    void refreshAccessToken(std::function<void(bool ok)> done) override;

signals:
    void signedIn();
    // A null error: cancelled, or no answer in time.
    void signInFailed(const QYLError &error);
    void signedOut();

private:
    void finishSignIn(const QYLError &error, bool cancelled);
    void tokenGranted();
    void keep(const QYLCloudToken &token);
    void callbackReceived(const QVariantMap &values);
    void watchTokenReply(QNetworkReply *reply);
    void refreshFinished(QNetworkReply *reply);

    QString m_service;
    QYLCloudToken m_token;
    bool m_tokenRead = false;
    QList<std::function<void()>> m_waiting;
    QPointer<QOAuth2AuthorizationCodeFlow> m_flow;
    QPointer<QOAuthHttpServerReplyHandler> m_handler;
    QByteArray m_verifier;
    QUrl m_lastRedirect;
    QTimer m_giveUp;
    QList<std::function<void(bool)>> m_refreshWaiting;
    QPointer<QNetworkReply> m_refreshReply;
};
