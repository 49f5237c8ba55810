#include "app/openin/QYLOpenInChannel.h"
#include "platform/AppPaths.h"
#include "platform/QYLFileNames.h"
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {
// One message, command line and end mark included.
constexpr qint64 kMaxMessageBytes = 1024 * 1024;
// A message must be complete this long after the connection opened or the last answer.
constexpr int kMessageTimeoutMs = 5000;
// Connections served at once; more are cut at once.
constexpr int kMaxConnections = 16;
constexpr int kConnectRetryMs = 50;

const QByteArray kOpen = QByteArrayLiteral("open");
const QByteArray kActivate = QByteArrayLiteral("activate");
const QByteArray kAcknowledged = QByteArrayLiteral("ok\n");

QString lockPath() { return QDir(AppPaths::tmp()).filePath(QStringLiteral("instance.lock")); }

// A URL as one line of a message. A local file is written with the bytes of its name
// percent-encoded (QUrl would write the UTF-8 of the string, which loses a name that is not
// UTF-8); urlOfLine reads such a line back.
const QByteArray kFileScheme = QByteArrayLiteral("file://");

QByteArray lineOfUrl(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty()) return url.toEncoded();
    return kFileScheme + QYLFileNames::encodeName(url.toLocalFile()).toPercentEncoding("/");
}

QUrl urlOfLine(const QByteArray &line)
{
    if (line.startsWith(kFileScheme + '/')) {
        const QString path = QYLFileNames::decodeName(QByteArray::fromPercentEncoding(line.mid(kFileScheme.size())));
        if (!path.contains(QChar(0))) return QUrl::fromLocalFile(path);
        return QUrl();
    }
    return QUrl::fromEncoded(line, QUrl::StrictMode);
}

// Connects, retrying until the deadline: an instance holds the home's lock a moment
// before it listens.
bool connectToInstance(QLocalSocket &socket, int timeoutMs)
{
    const QString name = QYLOpenInChannel::serverName();
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime())))) return true;
        socket.abort();
        if (deadline.hasExpired()) return false;
        QThread::msleep(quint64(qMin<qint64>(kConnectRetryMs, deadline.remainingTime())));
    }
}

// Writes one message and waits for its answer.
bool exchange(QLocalSocket &socket, const QByteArray &message, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    auto remaining = [&] { return int(qMax<qint64>(0, deadline.remainingTime())); };
    if (socket.write(message) != message.size()) return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining())) return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(remaining())) return false;
    }
    return socket.readLine() == kAcknowledged;
}

void closeConnection(QLocalSocket &socket, int timeoutMs)
{
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
}
}

QYLOpenInChannel::QYLOpenInChannel(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (findChildren<QLocalSocket *>(QString(), Qt::FindDirectChildrenOnly).size() > kMaxConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            serve(socket);
        }
    });
}

QYLOpenInChannel::~QYLOpenInChannel()
{
    if (m_server->isListening()) m_server->close();
    if (m_lockFd >= 0) ::close(m_lockFd);   // lets the lock go
}

qint64 QYLOpenInChannel::maxMessageBytes() { return kMaxMessageBytes; }

void QYLOpenInChannel::serve(QLocalSocket *socket)
{
    auto buffer = std::make_shared<QByteArray>();
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    // A sender that does not finish its message in time is cut off, and the message dropped.
    connect(timer, &QTimer::timeout, socket, [socket, buffer]() {
        buffer->clear();
        socket->abort();
    });
    timer->start(kMessageTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, timer]() {
        buffer->append(socket->readAll());
        for (;;) {
            const qsizetype end = buffer->indexOf("\n\n");
            if (end < 0) break;
            const QByteArray message = buffer->left(end + 1);
            buffer->remove(0, end + 2);
            if (end + 2 > kMaxMessageBytes || !take(message)) {
                buffer->clear();
                socket->abort();
                return;
            }
            socket->write(kAcknowledged);
            timer->start(kMessageTimeoutMs);
        }
        if (buffer->size() > kMaxMessageBytes) {
            buffer->clear();
            socket->abort();
        }
    });
}

bool QYLOpenInChannel::take(const QByteArray &message)
{
    QList<QByteArray> lines = message.split('\n');
    lines.removeLast();   // after the last line's end
    const QByteArray command = lines.takeFirst();
    if (command == kActivate && lines.isEmpty()) {
        emit activationRequested();
        return true;
    }
    if (command != kOpen) return false;
    QList<QUrl> urls;
    for (const QByteArray &line : lines) {
        const QUrl url = urlOfLine(line);
        if (url.isValid()) urls << url;
    }
    if (!urls.isEmpty()) emit urlsReceived(urls);
    return true;
}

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
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg.isEmpty()) continue;
        if (!optionsEnded && arg == QLatin1String("--")) {
            // Everything after "--" names a file, whatever it starts with.
            optionsEnded = true;
            continue;
        }
        // An option, unless a file of that name exists: "-x.pdf" names a file too.
        if (!optionsEnded && arg.startsWith(QLatin1Char('-')) && !QYLFileNames::exists(arg)) continue;
        const QUrl asUrl(arg, QUrl::StrictMode);
        // "name:rest" with a scheme of two letters or more is a URL; anything else a path.
        if (asUrl.isValid() && asUrl.scheme().size() > 1 && arg.contains(QLatin1Char(':')) &&
            !QYLFileNames::exists(arg)) {
            urls << asUrl;
        } else {
            // QDir joins the strings; QFileInfo would take a relative name through Qt's lossy conversion.
            urls << QUrl::fromLocalFile(QDir::cleanPath(QDir::current().absoluteFilePath(arg)));
        }
    }
    return urls;
}

bool QYLOpenInChannel::sendToRunningInstance(const QList<QUrl> &urls, int timeoutMs, int *taken)
{
    if (taken) *taken = 0;
    // Whole URLs per message, each message under the cap; a URL too long for any
    // message goes alone, and the instance refuses it.
    const QByteArray head = kOpen + '\n';
    QList<QByteArray> messages;
    QList<int> counts;
    QByteArray message = head;
    int count = 0;
    for (const QUrl &url : urls) {
        const QByteArray line = lineOfUrl(url) + '\n';
        if (line.size() == 1) continue;
        if (count > 0 && message.size() + line.size() + 1 > kMaxMessageBytes) {
            messages << message + '\n';
            counts << count;
            message = head;
            count = 0;
        }
        message += line;
        ++count;
    }
    if (count > 0) {
        messages << message + '\n';
        counts << count;
    }
    if (messages.isEmpty()) return true;

    QLocalSocket socket;
    if (!connectToInstance(socket, timeoutMs)) return false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (!exchange(socket, messages[i], timeoutMs)) return false;
        if (taken) *taken += counts[i];
    }
    closeConnection(socket, timeoutMs);
    return true;
}

bool QYLOpenInChannel::activateRunningInstance(int timeoutMs)
{
    QLocalSocket socket;
    if (!connectToInstance(socket, timeoutMs)) return false;
    if (!exchange(socket, kActivate + "\n\n", timeoutMs)) return false;
    closeConnection(socket, timeoutMs);
    return true;
}

bool QYLOpenInChannel::listen()
{
    if (m_server->isListening()) return true;
    if (m_lockFd < 0) {
        m_heldElsewhere = false;
        QDir().mkpath(AppPaths::tmp());
        const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            m_heldElsewhere = errno == EWOULDBLOCK;
            ::close(fd);
            return false;
        }
        m_lockFd = fd;
    }
    // This run owns the home, so a socket file there was left by a run that ended abruptly.
    const QString name = serverName();
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

bool QYLOpenInChannel::isListening() const { return m_server->isListening(); }
