/*
 * Mirrors the results of a container query in a hash of URLs keyed by their text and reports the
 * differences. Both query signals run the same reconciling pass, which adds new results, requests
 * downloads and then drops entries that the results no longer hold; the signal decides only
 * whether a notice may be posted. Without a query, start() and the settings handler do nothing.
 */
#include "store/QYLPDFFileMonitor.h"
#include "platform/QYLContainerProvider.h"
#include "platform/UserDefaults.h"
#include <QPointer>
#include <QSet>

QYLPDFFileMonitor::QYLPDFFileMonitor(const QUrl &monitorPath, std::shared_ptr<QYLContainerProvider> provider)
    : m_monitorPath(monitorPath), m_provider(provider ? std::move(provider) : QYLContainerProvider::current())
{
    // Without a query nothing is connected, so the reconciling pass can use m_query unchecked.
    m_query = m_provider->newDocumentsQuery();
    if (m_query) {
        connect(m_query.get(), &QYLContainerQuery::gatheringFinished, this, [this]() { updateUbiquitousDocumentList(false); });
        connect(m_query.get(), &QYLContainerQuery::updated, this, [this]() { updateUbiquitousDocumentList(true); });
    }
    // The handler holds a guarded pointer, so a call after the monitor's end does nothing.
    QPointer<QYLPDFFileMonitor> self(this);
    m_settingsObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kAppSettingChanged"), QVariant(), [self](const QYLNotification &notification) {
            if (self) self->settingsChanged(notification);
        }));
}

QYLPDFFileMonitor::~QYLPDFFileMonitor()
{
    m_settingsObserver.reset();
    if (m_query) m_query->stop();
}

void QYLPDFFileMonitor::start()
{
    QPointer<QYLPDFFileMonitor> self(this);
    QMetaObject::invokeMethod(this, [self]() {
        if (!self || !self->m_query) return;
        self->m_query->stop();
        self->m_query->start();
    }, Qt::QueuedConnection);
}

void QYLPDFFileMonitor::updateUbiquitousDocumentList(bool isUpdate)
{
    const bool automatic = UserDefaults::standard().boolForKey(QString::fromLatin1(kQYLAutomaticallySyncKey));
    QSet<QString> current;
    bool changed = false;
    for (const QYLContainerItem &item : m_query->results()) {
        const QString key = item.URL.toString();
        current.insert(key);
        if (!m_documentsURLs.contains(key)) {
            m_documentsURLs.insert(key, item.URL);
            changed = true;
        }
        if (automatic && !item.downloaded && !item.downloading) m_provider->startDownloadingItemAtURL(item.URL);
    }
    // erase() returns the next position, so only the other branch advances.
    for (auto it = m_documentsURLs.begin(); it != m_documentsURLs.end();) {
        if (!current.contains(it.key())) {
            it = m_documentsURLs.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // With file A known and A found again, nothing is posted. An empty result erases A and posts,
    // and each further empty update posts again.
    if ((m_documentsURLs.isEmpty() || changed) && isUpdate)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(QYLPDFFileMonitorChangeNotification),
                                                 NotificationCenter::objectFor(this));
}

void QYLPDFFileMonitor::settingsChanged(const QYLNotification &notification)
{
    const QString key = QString::fromLatin1(kQYLAutomaticallySyncKey);
    // The notification names the setting in its object and carries the new value under that same
    // name; switching off ends here.
    if (notification.object.toString() != key || !notification.userInfo.value(key).toBool()) return;
    if (!m_query || !m_query->isStarted()) return;
    m_query->stop();
    m_query->start();
}
