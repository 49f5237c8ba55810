#pragma once
// Files handed to the application on its command line or by the desktop's "Open with",
// and the hand-over from a second launch to the running instance. One instance runs per
// application home: it holds a lock on the home ("tmp/instance.lock", an flock the
// kernel lets go when the process ends, however it ends) and listens on a local socket
// private to the user (in the user's runtime folder, or the home's temporary folder)
// named after the home. A later launch of the same home connects to that socket, hands
// over its files (or asks the instance to come forward) and ends.
//
// On the socket, each message is a command line, its lines and an empty line:
//   "open\n" URL lines "\n"      files handed over, in their order
//   "activate\n\n"               bring the window forward
// and the instance answers "ok\n" once it has taken the message. A message over
// maxMessageBytes() or one that does not arrive within a few seconds is refused: the
// connection is cut without an answer. A sender splits a long list into several
// messages on one connection and waits for each answer before the next.
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QLocalServer;
class QLocalSocket;

class QYLOpenInChannel : public QObject {
    Q_OBJECT
public:
    explicit QYLOpenInChannel(QObject *parent = nullptr);
    ~QYLOpenInChannel() override;

    // The files named by command-line arguments (the program name first): local paths,
    // made absolute against the current folder, or URLs with a scheme. Options (starting
    // with "-") are left out.
    static QList<QUrl> urlsFromArguments(const QStringList &arguments);
    // The full path of the socket of this application home.
    static QString serverName();
    // The largest message the instance takes, in bytes.
    static qint64 maxMessageBytes();
    // How long a sender waits for the instance, by default: to connect, and for each answer.
    static constexpr int kDefaultTimeoutMs = 10000;

    // Sends `urls` to the running instance, in messages under the cap. Answers true only
    // when the instance acknowledged every message; `taken` (optional) tells how many
    // of the URLs it acknowledged. Connecting is retried until `timeoutMs` passes (an
    // instance that has just started may not listen yet); each answer may take
    // `timeoutMs`.
    static bool sendToRunningInstance(const QList<QUrl> &urls, int timeoutMs = kDefaultTimeoutMs,
                                      int *taken = nullptr);
    // Asks the running instance to bring its window forward. Answers true when it
    // acknowledged.
    static bool activateRunningInstance(int timeoutMs = kDefaultTimeoutMs);

    // Becomes the running instance of this home: takes the home's lock, replaces a
    // socket file left by an instance that ended abruptly, and listens. Answers true when
    // listening. ownsHome() tells whether the lock was taken (a run may own the home and
    // still fail to listen); anotherInstanceRuns() whether another process holds it.
    bool listen();
    bool isListening() const;
    bool ownsHome() const { return m_lockFd >= 0; }
    bool anotherInstanceRuns() const { return m_heldElsewhere; }

signals:
    // Files a later launch handed over, in their order (a long list comes in several parts).
    void urlsReceived(const QList<QUrl> &urls);
    // A later launch without files asks for the window.
    void activationRequested();

private:
    void serve(QLocalSocket *socket);
    bool take(const QByteArray &message);

    QLocalServer *m_server;
    int m_lockFd = -1;
    bool m_heldElsewhere = false;
};
