#pragma once
// The monitor of the cloud document container's files, kept by the container's manager in its
// `fileMonitor`. It runs a query of the container provider over the container's documents,
// keeps the set of files found and posts "QYLPDFFileMonitorChangeNotification" (object: the
// monitor) at every update that adds or removes a file or finds the container empty; the first
// gathering fills the set without a notice. With the user default "QYLAutomaticallySync2" on,
// each pass asks the provider to bring down every file neither here nor on its way; switching
// it on ("kAppSettingChanged") restarts a started query. Made, started and destroyed on the
// main thread.
#include "platform/NotificationCenter.h"
#include <QHash>
#include <QObject>
#include <QUrl>
#include <memory>

class QYLContainerProvider;
class QYLContainerQuery;

inline constexpr const char *QYLPDFFileMonitorChangeNotification = "QYLPDFFileMonitorChangeNotification";
inline constexpr const char *kQYLAutomaticallySyncKey = "QYLAutomaticallySync2";

class QYLPDFFileMonitor : public QObject {
    Q_OBJECT
public:
    explicit QYLPDFFileMonitor(const QUrl &monitorPath,
                               std::shared_ptr<QYLContainerProvider> provider = nullptr);
    ~QYLPDFFileMonitor() override;

    // Starts (or restarts) the query, on the main thread's next turn.
    void start();
    QUrl monitorPath() const { return m_monitorPath; }
    QYLContainerQuery *metadataQuery() const { return m_query.get(); }
    // The provider whose container it watches.
    std::shared_ptr<QYLContainerProvider> provider() const { return m_provider; }
    // The documents found, by the URL's string.
    QHash<QString, QUrl> documentsURLs() const { return m_documentsURLs; }

private:
    void updateUbiquitousDocumentList(bool isUpdate);
    void settingsChanged(const QYLNotification &notification);

    QUrl m_monitorPath;
    std::shared_ptr<QYLContainerProvider> m_provider;
    std::unique_ptr<QYLContainerQuery> m_query;
    QHash<QString, QUrl> m_documentsURLs;
    QYLObserverToken m_settingsObserver;
};
