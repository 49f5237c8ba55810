/*
 * Keeps one Dropbox sign-in for the whole process and turns its outcome into a notification on
 * success or a signal on failure.
 */
#include "CloudServicesManager/QYLDropboxSession.h"
#include "platform/NotificationCenter.h"
#include <QCoreApplication>

QYLDropboxSession &QYLDropboxSession::shared()
{
    // Lives as long as the application object, so that its sign-in's objects go before Qt's.
    static QPointer<QYLDropboxSession> session;
    // The QPointer turns null when the application object deletes its child, so the pointer never
    // dangles.
    if (!session) session = new QYLDropboxSession();
    return *session;
}

QYLDropboxSession::QYLDropboxSession() : QObject(QCoreApplication::instance()), m_signIn(QStringLiteral("Dropbox"))
{
    connect(&m_signIn, &QYLCloudSignIn::signedIn, this, [this] {
        // A sign-in that leaves no refresh token doesn't count as linked, so nothing is posted.
        if (!isLinked()) return;
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLDropboxDidLinkNotification),
                                                 QVariant::fromValue(m_signIn.lastRedirectUrl()));
    });
    connect(&m_signIn, &QYLCloudSignIn::signInFailed, this, &QYLDropboxSession::linkFailed);
}

QStringList QYLDropboxSession::userIds() const
{
    // Without an id the list is empty, not a list holding one empty string.
    if (!isLinked() || m_signIn.accountId().isEmpty()) return {};
    return {m_signIn.accountId()};
}

void QYLDropboxSession::link() { m_signIn.signIn(); }

void QYLDropboxSession::unlinkAll() { m_signIn.signOut(); }
