/*
 * Keeps a mutex-guarded list of observers and delivers posts to them. A post copies the matching
 * entries under the lock and calls their handlers after releasing it, so a handler may itself
 * post, add or remove observers. Main-thread observers are ordinary entries whose handler queues
 * the real one on the event loop.
 */
#include "platform/NotificationCenter.h"
#include <QCoreApplication>
#include <QMetaObject>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, const QVariant &object, Handler handler)
{
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->object = object;
    entry->handler = std::move(handler);
    std::lock_guard<std::mutex> locker(m_mutex);
    // Tokens start at 1, which leaves 0 free for a QYLObserverToken that holds nothing.
    entry->token = m_next++;
    m_entries.push_back(entry);
    return entry->token;
}

NotificationCenter::Token NotificationCenter::addObserverOnMain(const QString &name, const QVariant &object,
                                                                Handler handler, QObject *context)
{
    // Once the context is destroyed the guard reads null, just as if none had been given; this
    // flag tells the two cases apart.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto shared = std::make_shared<Handler>(std::move(handler));
    return addObserver(name, object, [shared, guard, hasContext](const QYLNotification &n) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) return;
        QObject *target = hasContext ? guard.data() : app;
        if (!target) return;
        QMetaObject::invokeMethod(
            target,
            [shared, guard, hasContext, n]() {
                if (hasContext && !guard) return;
                (*shared)(n);
            },
            Qt::QueuedConnection);
    });
}

void NotificationCenter::removeObserver(Token token)
{
    std::shared_ptr<Entry> removed;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if ((*it)->token == token) {
                removed = *it;
                // Reaches posts that have already copied this entry: they test the flag just
                // before calling the handler.
                removed->alive = false;
                m_entries.erase(it);
                break;
            }
        }
    }
    // The handler (and what it captured) is released outside the lock.
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    post(QYLNotification{name, object, userInfo});
}

void NotificationCenter::post(const QYLNotification &notification)
{
    // The copies share ownership, so an entry removed during delivery stays valid; observers added
    // by a handler miss this post.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        for (const auto &e : m_entries) {
            if (!e->name.isEmpty() && e->name != notification.name) continue;
            if (e->object.isValid() && !(e->object == notification.object)) continue;
            targets.push_back(e);
        }
    }
    for (const auto &e : targets) {
        if (e->alive) e->handler(notification);
    }
}
