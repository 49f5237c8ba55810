#pragma once
// The Dropbox account of this process: one shared session that every Dropbox wrapper and
// sync operation works through. It signs in through the system browser (a code flow with
// PKCE, token_access_type=offline), keeps the token in the secret store under
// "Qylantha: Dropbox", and counts as linked while it holds a refresh token. A completed
// sign-in posts "kQYLDropboxDidLinkNotification" with the redirect address as its object.
// Main thread only.
#include "CloudServicesManager/QYLCloudSignIn.h"
#include <QObject>
#include <QStringList>
#include <QUrl>

inline constexpr const char *kQYLDropboxDidLinkNotification = "kQYLDropboxDidLinkNotification";

class QYLDropboxSession : public QObject {
    Q_OBJECT
public:
    // The process's session (made on first use).
    static QYLDropboxSession &shared();

    bool isLinked() const { return m_signIn.hasRefreshToken(); }
    // The account's id once linked; empty otherwise.
    QStringList userIds() const;
    // Opens the sign-in in the system browser (nothing when one is in progress).
    void link();
    // Forgets the account here and in the secret store.
    void unlinkAll();
    // The sign-in, the token source of every request of this account.
    QYLCloudSignIn &signIn() { return m_signIn; }
    // Runs `then` once the stored token has been read.
    void whenReady(std::function<void()> then) { m_signIn.whenTokenRead(std::move(then)); }

signals:
    void linkFailed(const QYLError &error);

private:
    QYLDropboxSession();
    QYLCloudSignIn m_signIn;
};
