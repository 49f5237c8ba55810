#pragma once
// The HTTP client of one cloud service, on the main thread over one shared
// QNetworkAccessManager. It
//  - sends the bearer token only to the origins of the service's configured API addresses;
//    redirects are followed here, and the token is dropped once a redirect changes origin;
//  - refreshes an expired token, or after a 401, once, and replays the request;
//  - waits out 429 and 503 for Retry-After (2 s when absent), at most 3 times and only for
//    waits up to 60 s; otherwise fails with the answer's status as the error code;
//  - streams downloads into a temporary sibling of the destination, renamed into place on
//    success (a failed download leaves nothing there), and uploads from the file;
//  - gives each request a transfer time-out and a cancel;
//  - refuses every host but 127.0.0.1 under FOLIVEX_CLOUD_LOOPBACK_ONLY=1.
#include "platform/QYLError.h"
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class QTimer;

// Where the client gets its token from (the service's sign-in).
class QYLCloudTokenSource {
public:
    virtual ~QYLCloudTokenSource() = default;
    virtual QByteArray accessToken() const = 0;
    virtual bool isAccessTokenExpired() const = 0;
    // Gets a new access token; `done(true)` with it. A refused refresh (invalid_grant) signs the
    // service out before `done(false)`. `done` runs on the main thread.
    virtual void refreshAccessToken(std::function<void(bool ok)> done) = 0;
};

// Error domain of the cloud services. Codes: an HTTP status, or one of these.
inline const QString kQYLCloudErrorDomain = QStringLiteral("com.qylantha.cloud_error");
enum QYLCloudErrorCode {
    QYLCloudErrorCancelled = -999,
    QYLCloudErrorTimedOut = -1001,
    QYLCloudErrorRefusedHost = -1004,
    QYLCloudErrorNetwork = -1005,
    QYLCloudErrorFile = -1003,
    QYLCloudErrorTooManyRedirects = -1007,
    QYLCloudErrorSignedOut = -1013,
};

struct QYLCloudRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Sent as the body, streamed from the file.
    QString uploadFile;
    // The answer's body goes into this file (nothing there unless it all arrived).
    QString downloadTo;
    // Longest pause without data before the request fails.
    int transferTimeoutMs = 60000;
    // Carries the bearer token (to the service's own origins only).
    bool authorized = true;
};

class QYLCloudReply : public QObject {
    Q_OBJECT
public:
    ~QYLCloudReply() override;

    bool isFinished() const { return m_finished; }
    bool ok() const { return m_finished && m_error.isNull(); }
    int status() const { return m_status; }
    // The answer's body (of a download: empty).
    const QByteArray &body() const { return m_body; }
    const QYLError &error() const { return m_error; }
    QByteArray header(const QByteArray &name) const;
    // Stops the request; finished() follows with the error code -999.
    void cancel();

signals:
    void finished();
    void progress(qint64 done, qint64 total);

private:
    friend class QYLCloudHttpClient;
    QYLCloudReply(QNetworkAccessManager *nam, const QString &service, QYLCloudTokenSource *tokens,
                  QYLCloudRequest request, QObject *parent);
    void start();
    void sendHop();
    void hopFinished();
    void readData();
    void refreshThenReplay();
    void succeed();
    void fail(int code, const QString &message);
    bool bearerAllowed(const QUrl &url) const;

    QNetworkAccessManager *m_nam;
    QString m_service;
    QYLCloudTokenSource *m_tokens;
    QYLCloudRequest m_request;
    QUrl m_url;
    QByteArray m_method;
    bool m_sendBody = true;
    QPointer<QNetworkReply> m_reply;
    QSaveFile *m_save = nullptr;
    QTimer *m_retryTimer = nullptr;
    bool m_tokenDropped = false;
    bool m_refreshed = false;
    bool m_finished = false;
    bool m_cancelled = false;
    int m_retries = 0;
    int m_redirects = 0;
    int m_status = 0;
    qint64 m_received = 0;   // body bytes of this hop's answer
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_answerHeaders;
    QYLError m_error;
};

class QYLCloudHttpClient : public QObject {
    Q_OBJECT
public:
    // `tokens` (may be null: no bearer at all) must outlive the client.
    QYLCloudHttpClient(const QString &service, QYLCloudTokenSource *tokens, QObject *parent = nullptr);

    // Starts the request (main thread). The reply is a child of the client; the caller
    // deletes it (deleteLater) once done with it.
    QYLCloudReply *send(const QYLCloudRequest &request);
    // Cancels every request in flight.
    void cancelAll();

    // The shared network access manager of the main thread.
    static QNetworkAccessManager *networkManager();

private:
    QString m_service;
    QYLCloudTokenSource *m_tokens;
};
