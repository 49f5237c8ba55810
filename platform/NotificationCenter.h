#pragma once
// Named notifications, as the design's notification centre: post by name with an
// object and user info, observe by name with an optional object filter, remove by
// token. Delivery is synchronous on the poster's thread, in the order observers were
// added. An observer removed (from any thread) is not called after removeObserver
// returns, except for a delivery that already runs on another thread.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QPointer>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct QYLNotification {
    QString name;
    QVariant object;        // invalid when the poster gave none
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Token = quint64;
    using Handler = std::function<void(const QYLNotification &)>;

    static NotificationCenter &defaultCenter();

    // Observes `name` (empty: every name) posted with `object` (invalid: any object).
    Token addObserver(const QString &name, const QVariant &object, Handler handler);
    // Like addObserver, but the handler runs on the main thread through the event loop
    // (queued even when posted from the main thread). When `context` is given and is
    // destroyed, the handler is no longer called.
    Token addObserverOnMain(const QString &name, const QVariant &object, Handler handler,
                            QObject *context = nullptr);
    void removeObserver(Token token);

    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});
    void post(const QYLNotification &notification);

    // Object values that compare by identity: wraps a pointer for `object`.
    template <class T> static QVariant objectFor(const T *p) { return QVariant::fromValue(static_cast<const void *>(p)); }

private:
    struct Entry {
        Token token;
        QString name;
        QVariant object;
        Handler handler;
        std::atomic<bool> alive{true};
    };
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    Token m_next = 1;
};

// Removes its observer when destroyed. Movable, not copyable.
class QYLObserverToken {
public:
    QYLObserverToken() = default;
    explicit QYLObserverToken(NotificationCenter::Token t) : m_token(t) {}
    QYLObserverToken(QYLObserverToken &&o) noexcept : m_token(o.m_token) { o.m_token = 0; }
    QYLObserverToken &operator=(QYLObserverToken &&o) noexcept
    {
        if (this != &o) { reset(); m_token = o.m_token; o.m_token = 0; }
        return *this;
    }
    QYLObserverToken(const QYLObserverToken &) = delete;
    QYLObserverToken &operator=(const QYLObserverToken &) = delete;
    ~QYLObserverToken() { reset(); }
    void reset() { if (m_token) NotificationCenter::defaultCenter().removeObserver(m_token); m_token = 0; }
    NotificationCenter::Token token() const { return m_token; }
private:
    NotificationCenter::Token m_token = 0;
};
