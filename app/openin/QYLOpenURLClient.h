#pragma once
// The cloud clients that finish a sign-in when the browser hands the application its
// return URL: Dropbox's shared session for "db-" URLs, Box's OAuth 2 session for
// "boxsdk-" URLs. Until the cloud services are built, both sessions accept nothing; the
// launch installs Dropbox's session, which signs in through a loopback listener and so
// takes no URL either.
#include <QUrl>
#include <memory>

class QYLOpenURLClient {
public:
    virtual ~QYLOpenURLClient() = default;
    // Takes the return URL of a sign-in. Answers whether the client handled it.
    virtual bool handleOpenURL(const QUrl &url) = 0;
    // True once the client holds a linked account.
    virtual bool isLinked() const { return false; }
};

// A client that recognises no URL.
class QYLNoOpenURLClient : public QYLOpenURLClient {
public:
    bool handleOpenURL(const QUrl &) override { return false; }
};

namespace QYLOpenURLClients {
QYLOpenURLClient &dropboxSession();
QYLOpenURLClient &boxSession();
// Replaces a client (the cloud services, tests); nullptr puts back the one that
// accepts nothing.
void setDropboxSession(std::shared_ptr<QYLOpenURLClient> client);
void setBoxSession(std::shared_ptr<QYLOpenURLClient> client);
}
