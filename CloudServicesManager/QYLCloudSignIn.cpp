/*
 * Signs a user in through the browser with the OAuth 2 authorization code flow and PKCE, stores
 * the token and renews it for the HTTP client. signIn() builds a flow with a loopback listener;
 * callbackReceived(), watchTokenReply() and tokenGranted() follow its stages, and a set m_flow
 * means that a sign-in is running. tokenGranted() and finishSignIn() both clear m_flow, so a
 * started sign-in reports one outcome. refreshAccessToken() works apart from the flow and gathers
 * its callers in m_refreshWaiting around a single request.
 */
#include "CloudServicesManager/QYLCloudSignIn.h"
#include "CloudServicesManager/QYLCloudServiceSettings.h"
#include "CloudServicesManager/QYLSecretStore.h"
#include "platform/QYLLocalized.h"
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {
// Ten minutes. A browser page that is simply closed sends nothing back, so only this limit ends
// such a sign-in.
constexpr int kGiveUpMs = 10 * 60 * 1000;
// A token counts as expired this long before its end, so that a request does not race it.
constexpr int kExpiryMarginSeconds = 60;

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomVerifier()
{
    // 32 bytes are 256 bits, which base64 turns into 43 characters, the shortest verifier PKCE
    // accepts. The size must stay a multiple of 4, because the generator fills whole quint32
    // values.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return base64Url(bytes);   // 43 characters of the unreserved set
}

QYLError signInError(const QString &message, int code = 1)
{
    return QYLError(kQYLCloudErrorDomain, code, message);
}
}

// An unknown expiry is left out, so fromJson() gives back an invalid date, which
// isAccessTokenExpired() treats as a token without an end.
QByteArray QYLCloudToken::toJson() const
{
    QJsonObject o{{QStringLiteral("access_token"), QString::fromLatin1(accessToken)},
                  {QStringLiteral("refresh_token"), QString::fromLatin1(refreshToken)},
                  {QStringLiteral("account_id"), accountId}};
    if (expiry.isValid()) o.insert(QStringLiteral("expiry"), expiry.toSecsSinceEpoch());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QYLCloudToken QYLCloudToken::fromJson(const QByteArray &json)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    QYLCloudToken t;
    t.accessToken = o.value(QStringLiteral("access_token")).toString().toLatin1();
    t.refreshToken = o.value(QStringLiteral("refresh_token")).toString().toLatin1();
    t.accountId = o.value(QStringLiteral("account_id")).toString();
    if (o.contains(QStringLiteral("expiry")))
        t.expiry = QDateTime::fromSecsSinceEpoch(qint64(o.value(QStringLiteral("expiry")).toDouble()), Qt::UTC);
    return t;
}

QYLCloudSignIn::QYLCloudSignIn(const QString &service, QObject *parent) : QObject(parent), m_service(service)
{
    m_giveUp.setSingleShot(true);
    m_giveUp.setInterval(kGiveUpMs);
    connect(&m_giveUp, &QTimer::timeout, this, [this] { finishSignIn(QYLError(), true); });
    QPointer<QYLCloudSignIn> self(this);
    QYLSecretStore::shared().read(QYLSecretStore::keyForService(service), [self](std::optional<QByteArray> value) {
        if (!self) return;
        // A sign-in that completed before the read came back has the newer token, which must not
        // be overwritten.
        if (value && self->m_token.isNull()) self->m_token = QYLCloudToken::fromJson(*value);
        // Set before the waiting calls run, so that a whenTokenRead() made from one of them runs
        // at once instead of being queued.
        self->m_tokenRead = true;
        const auto waiting = std::move(self->m_waiting);
        self->m_waiting.clear();
        for (const auto &w : waiting) w();
    });
}

QYLCloudSignIn::~QYLCloudSignIn()
{
    // Deleted while the members still exist; as a child object it would otherwise go in
    // ~QObject(), after them.
    if (m_flow) delete m_flow;
}

void QYLCloudSignIn::whenTokenRead(std::function<void()> then)
{
    if (m_tokenRead) then();
    else m_waiting.append(std::move(then));
}

bool QYLCloudSignIn::isAccessTokenExpired() const
{
    // With only a refresh token left, the answer is "expired", which makes the client refresh
    // first. With neither token it is false, and the request goes out without a bearer.
    if (m_token.accessToken.isEmpty()) return !m_token.refreshToken.isEmpty();
    // With an end at 12:00:00 the token counts as expired from 11:59:00. Without a known end, only
    // a 401 leads to a refresh.
    return m_token.expiry.isValid()
        && QDateTime::currentDateTimeUtc().addSecs(kExpiryMarginSeconds) >= m_token.expiry;
}

void QYLCloudSignIn::signIn()
{
    if (m_flow) return;   // one sign-in at a time
    const QString clientId = QYLCloudServiceSettings::clientId(m_service);
    if (clientId.isEmpty()) {
        emit signInFailed(signInError(QYLLocalized("%@ is not set up: its client id is missing in the settings.")
                                          .replace(QLatin1String("%@"), m_service)));
        return;
    }
    const QUrl authorizeUrl = QYLCloudServiceSettings::url(m_service, QStringLiteral("Authorize"));
    const QUrl tokenUrl = QYLCloudServiceSettings::url(m_service, QStringLiteral("Token"));
    if (QYLCloudServiceSettings::refusedHost(authorizeUrl) || QYLCloudServiceSettings::refusedHost(tokenUrl)) {
        emit signInFailed(signInError(QStringLiteral("The sign-in address of %1 is not allowed here.").arg(m_service),
                                      QYLCloudErrorRefusedHost));
        return;
    }

    auto *flow = new QOAuth2AuthorizationCodeFlow(this);
    // The flow gets a manager of its own, so that watchTokenReply() is not called for the requests
    // of the shared one. It is deleted with the flow.
    auto *nam = new QNetworkAccessManager(flow);
    flow->setNetworkAccessManager(nam);
    // Qt's flow reports a refused token request only in its log: the reply is watched here.
    connect(nam, &QNetworkAccessManager::finished, this, &QYLCloudSignIn::watchTokenReply);
    // Listens on the loopback interface only; the handler's default listens on every one.
    auto *handler = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost,
                                                     QYLCloudServiceSettings::redirectPort(m_service), flow);
    if (!handler->isListening()) {
        // Takes the handler and the manager along, both being its children.
        delete flow;
        emit signInFailed(signInError(QStringLiteral("The sign-in of %1 cannot receive its answer: the port %2 is taken.")
                                          .arg(m_service).arg(QYLCloudServiceSettings::redirectPort(m_service))));
        return;
    }
    // Set only once the listener works: the early returns above leave it null, so signIn() can be
    // called again.
    m_flow = flow;
    m_handler = handler;
    flow->setAuthorizationUrl(authorizeUrl);
    flow->setAccessTokenUrl(tokenUrl);
    flow->setClientIdentifier(clientId);
    const QString secret = QYLCloudServiceSettings::clientSecret(m_service);
    if (!secret.isEmpty()) flow->setClientIdentifierSharedKey(secret);
    flow->setScope(QYLCloudServiceSettings::scope(m_service));
    flow->setReplyHandler(handler);
    // After the flow's own slot, which ignores an answer whose state does not match.
    connect(handler, &QAbstractOAuthReplyHandler::callbackReceived, this, &QYLCloudSignIn::callbackReceived);

    // The browser request carries only the SHA-256 of the verifier; the verifier itself follows in
    // the token request, where the service compares the two. An intercepted code is of no use
    // without it.
    m_verifier = randomVerifier();
    const QByteArray challenge = base64Url(QCryptographicHash::hash(m_verifier, QCryptographicHash::Sha256));
    const QString service = m_service;
    const QByteArray verifier = m_verifier;
    flow->setModifyParametersFunction([challenge, verifier, service](QAbstractOAuth::Stage stage,
                                                                     QMultiMap<QString, QVariant> *parameters) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            parameters->insert(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
            parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            // A refresh token comes only when asked for.
            if (service == QLatin1String("Dropbox"))
                parameters->insert(QStringLiteral("token_access_type"), QStringLiteral("offline"));
            if (service == QLatin1String("Google Drive")) {
                parameters->insert(QStringLiteral("access_type"), QStringLiteral("offline"));
                // Google sends a refresh token with the first consent only, so consent is asked
                // for at each sign-in.
                parameters->insert(QStringLiteral("prompt"), QStringLiteral("consent"));
            }
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            parameters->insert(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
        }
    });
    connect(flow, &QAbstractOAuth::authorizeWithBrowser, this, [](const QUrl &url) { QDesktopServices::openUrl(url); });
    connect(flow, &QAbstractOAuth::granted, this, &QYLCloudSignIn::tokenGranted);
    connect(flow, &QAbstractOAuth2::error, this, [this](const QString &error, const QString &description, const QUrl &) {
        finishSignIn(signInError(description.isEmpty() ? error : description), false);
    });
    m_giveUp.start();
    // Comes last: it leads to authorizeWithBrowser, so the connections above must already stand.
    flow->grant();
}

void QYLCloudSignIn::callbackReceived(const QVariantMap &values)
{
    // The listener takes one answer only.
    if (m_handler) QMetaObject::invokeMethod(m_handler, [h = m_handler] { if (h) h->close(); }, Qt::QueuedConnection);
    // The flow's own slot has run before this one and may already have ended the sign-in through
    // its error signal.
    if (!m_flow) return;
    if (m_handler) m_lastRedirect = QUrl(m_handler->callback());
    // The flow drops a wrong state without a signal; without this check the sign-in would hang
    // until the ten minutes are over.
    if (values.value(QStringLiteral("state")).toString() != m_flow->state()) {
        finishSignIn(signInError(QStringLiteral("The answer to the sign-in of %1 does not belong to it.").arg(m_service)), false);
    }
}

void QYLCloudSignIn::watchTokenReply(QNetworkReply *reply)
{
    if (!m_flow || reply->url().adjusted(QUrl::RemoveQuery) != m_flow->accessTokenUrl().adjusted(QUrl::RemoveQuery)) return;
    // A good answer is left unread, because the flow itself needs the body.
    if (reply->error() == QNetworkReply::NoError) return;
    const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
    QString message = o.value(QStringLiteral("error_description")).toString();
    if (message.isEmpty()) message = o.value(QStringLiteral("error")).toString();
    if (message.isEmpty()) message = reply->errorString();
    finishSignIn(signInError(QStringLiteral("%1 refused the sign-in: %2").arg(m_service, message),
                             reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()), false);
}

void QYLCloudSignIn::tokenGranted()
{
    if (!m_flow) return;
    QYLCloudToken t;
    t.accessToken = m_flow->token().toLatin1();
    t.refreshToken = m_flow->refreshToken().toLatin1();
    // Invalid when the service names no lifetime; the token then counts as one without an end.
    t.expiry = m_flow->expirationAt().toUTC();
    const QVariantMap extra = m_flow->extraTokens();
    t.accountId = extra.value(QStringLiteral("account_id")).toString();
    if (t.accountId.isEmpty()) t.accountId = extra.value(QStringLiteral("user_id")).toString();
    // Kept before signedIn() is emitted, so that a slot can send requests with the new token.
    keep(t);
    m_giveUp.stop();
    QOAuth2AuthorizationCodeFlow *flow = m_flow;
    // Cleared before the signal, so that a slot may start another sign-in. The flow is deleted
    // later, since this runs inside its own signal.
    m_flow = nullptr;
    flow->deleteLater();
    emit signedIn();
}

// Does nothing when no sign-in is running, so a late time-out, error or cancel emits no second
// outcome. Closing the handler frees the port at once.
void QYLCloudSignIn::finishSignIn(const QYLError &error, bool cancelled)
{
    if (!m_flow) return;
    m_giveUp.stop();
    QOAuth2AuthorizationCodeFlow *flow = m_flow;
    m_flow = nullptr;
    if (m_handler) m_handler->close();
    flow->disconnect(this);
    flow->deleteLater();
    // A null error tells listeners that the sign-in was cancelled or timed out, not refused.
    emit signInFailed(cancelled ? QYLError() : error);
}

void QYLCloudSignIn::cancelSignIn() { finishSignIn(QYLError(), true); }

void QYLCloudSignIn::keep(const QYLCloudToken &token)
{
    m_token = token;
    QYLSecretStore::shared().write(QYLSecretStore::keyForService(m_service), token.toJson());
}

void QYLCloudSignIn::signOut()
{
    // Must be read before the token is cleared.
    const bool was = isAuthorized();
    m_token = QYLCloudToken();
    QYLSecretStore::shared().remove(QYLSecretStore::keyForService(m_service));
    // Aborting leads to refreshFinished(), so the requests waiting for the refresh are still
    // answered. When refreshFinished() itself calls signOut(), m_refreshReply is already null and
    // nothing is aborted.
    if (m_refreshReply) m_refreshReply->abort();
    if (was) emit signedOut();
}

void QYLCloudSignIn::refreshAccessToken(std::function<void(bool ok)> done)
{
    m_refreshWaiting.append(std::move(done));
    if (m_refreshReply) return;   // one refresh answers every request waiting for it
    const QUrl tokenUrl = QYLCloudServiceSettings::url(m_service, QStringLiteral("Token"));
    if (m_token.refreshToken.isEmpty() || QYLCloudServiceSettings::refusedHost(tokenUrl)) {
        // Answered on the next turn of the event loop, so that `done` does not run before this
        // method has returned.
        const auto waiting = std::move(m_refreshWaiting);
        m_refreshWaiting.clear();
        QMetaObject::invokeMethod(this, [waiting] { for (const auto &w : waiting) w(false); }, Qt::QueuedConnection);
        return;
    }
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    // Encoded by hand, because QUrlQuery leaves "+" as it is and a form reader takes that for a
    // space: "a+b/c" becomes "a%2Bb%2Fc".
    form.addQueryItem(QStringLiteral("refresh_token"), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(m_token.refreshToken))));
    form.addQueryItem(QStringLiteral("client_id"), QString::fromLatin1(QUrl::toPercentEncoding(QYLCloudServiceSettings::clientId(m_service))));
    const QString secret = QYLCloudServiceSettings::clientSecret(m_service);
    if (!secret.isEmpty()) form.addQueryItem(QStringLiteral("client_secret"), QString::fromLatin1(QUrl::toPercentEncoding(secret)));
    QNetworkRequest req(tokenUrl);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // The refresh token and the client secret must not follow a redirect to another address.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(60000);
    QNetworkReply *reply = QYLCloudHttpClient::networkManager()->post(req, form.toString(QUrl::FullyEncoded).toLatin1());
    m_refreshReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { refreshFinished(reply); });
}

void QYLCloudSignIn::refreshFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // Cleared first, so that a waiting call may start a new refresh and signOut() below does not
    // abort this reply.
    m_refreshReply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
    // A failure other than invalid_grant, such as a dropped connection, keeps the stored token, so
    // a later request can try again.
    bool ok = false;
    if (status >= 200 && status < 300 && !o.value(QStringLiteral("access_token")).toString().isEmpty()) {
        // Starts from the current token, which keeps the account id and, unless a new one comes,
        // the refresh token.
        QYLCloudToken t = m_token;
        t.accessToken = o.value(QStringLiteral("access_token")).toString().toLatin1();
        // A service that rotates its refresh tokens sends the next one.
        const QString rotated = o.value(QStringLiteral("refresh_token")).toString();
        if (!rotated.isEmpty()) t.refreshToken = rotated.toLatin1();
        const double expiresIn = o.value(QStringLiteral("expires_in")).toDouble();
        // 3600 gives an end one hour from now, so the token counts as expired after 3540 seconds.
        // A missing value reads as 0 and leaves the end unknown.
        t.expiry = expiresIn > 0 ? QDateTime::currentDateTimeUtc().addSecs(qint64(expiresIn)) : QDateTime();
        keep(t);
        ok = true;
    } else if (o.value(QStringLiteral("error")).toString() == QLatin1String("invalid_grant")) {
        // The grant is gone: the stored token is of no use any more.
        signOut();
    }
    // Moved out before the calls, since one of them may ask for another refresh and append to the
    // list.
    const auto waiting = std::move(m_refreshWaiting);
    m_refreshWaiting.clear();
    for (const auto &w : waiting) w(ok);
}
