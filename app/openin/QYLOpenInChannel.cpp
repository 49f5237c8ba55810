#include "app/openin/QYLOpenInChannel.h"
#include "platform/AppPaths.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace {
// What one launch may send: a line per URL, at most this many bytes in all.
constexpr qint64 kMaxMessageBytes = 1024 * 1024;
constexpr int kReadTimeoutMs = 5000;

QList<QUrl> parseMessage(const QByteArray &message)
{
    QList<QUrl> urls;
    for (const QByteArray &line : message.split('\n')) {
        if (line.isEmpty()) continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid()) urls << url;
    }
    return urls;
}
}

QYLOpenInChannel::QYLOpenInChannel(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            auto buffer = std::make_shared<QByteArray>();
            auto *timer = new QTimer(socket);
            timer->setSingleShot(true);
            // A sender that does not finish in time is cut off, and its message dropped.
            connect(timer, &QTimer::timeout, socket, [socket, buffer]() {
                buffer->clear();
                socket->abort();
            });
            timer->start(kReadTimeoutMs);
            connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer]() {
                buffer->append(socket->readAll());
                if (buffer->size() > kMaxMessageBytes) {
                    buffer->clear();
                    socket->abort();
                }
            });
            // The message is complete when the sender closes the connection.
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, timer]() {
                if (timer->isActive()) buffer->append(socket->readAll());
                timer->stop();
                const QList<QUrl> urls = buffer->size() > kMaxMessageBytes ? QList<QUrl>() : parseMessage(*buffer);
                buffer->clear();
                socket->deleteLater();
                if (!urls.isEmpty()) emit urlsReceived(urls);
            });
        }
    });
}

QYLOpenInChannel::~QYLOpenInChannel() = default;

QString QYLOpenInChannel::serverName()
{
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(QDir(AppPaths::home()).absolutePath()), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo runtime(folder);
    if (folder.isEmpty() || !runtime.isDir() || !runtime.isWritable()) folder = AppPaths::tmp();
    return QDir(folder).filePath(QStringLiteral("folivex-%1.sock").arg(QString::fromLatin1(key)));
}

QList<QUrl> QYLOpenInChannel::urlsFromArguments(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-'))) continue;
        const QUrl asUrl(arg, QUrl::StrictMode);
        // "name:rest" with a scheme of two letters or more is a URL; anything else a path.
        if (asUrl.isValid() && asUrl.scheme().size() > 1 && arg.contains(QLatin1Char(':')) &&
            !QFileInfo::exists(arg)) {
            urls << asUrl;
        } else {
            urls << QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(arg).absoluteFilePath()));
        }
    }
    return urls;
}

bool QYLOpenInChannel::sendToRunningInstance(const QList<QUrl> &urls, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message;
    for (const QUrl &url : urls) message += url.toEncoded() + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

bool QYLOpenInChannel::listen()
{
    const QString name = serverName();
    // Another instance answering on the socket keeps it (listening would replace its
    // socket file); a socket nobody answers on was left by a run that ended abruptly.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) {
        probe.disconnectFromServer();
        return false;
    }
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

bool QYLOpenInChannel::isListening() const { return m_server->isListening(); }
