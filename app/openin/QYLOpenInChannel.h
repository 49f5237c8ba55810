#pragma once
// Files handed to the application on its command line or by the desktop's "Open with",
// and the hand-over from a second launch to the running instance: the second launch
// connects to the running one's local socket, sends its files and ends. The socket is
// private to the user (it lives in the user's runtime folder, or the application's
// temporary folder) and named after the application's home folder, so that every home
// has one running instance.
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QLocalServer;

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

    // Sends `urls` to the running instance. Answers false when none is running (or it
    // does not take them in time).
    static bool sendToRunningInstance(const QList<QUrl> &urls, int timeoutMs = 3000);

    // Becomes the running instance. Answers false when the socket cannot be made.
    bool listen();
    bool isListening() const;

signals:
    // Files a later launch handed over, in their order.
    void urlsReceived(const QList<QUrl> &urls);

private:
    QLocalServer *m_server;
};
