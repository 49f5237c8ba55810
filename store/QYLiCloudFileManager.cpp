#include "store/QYLiCloudFileManager.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLContainerProvider.h"
#include "store/QYLPDFFileMonitor.h"

std::shared_ptr<QYLiCloudFileManager> QYLiCloudFileManager::defaultManager()
{
    static auto *manager = new std::shared_ptr<QYLiCloudFileManager>(create<QYLiCloudFileManager>());
    return *manager;
}

QUrl QYLiCloudFileManager::documentDirectoryURL() const
{
    // None while no one is signed in; otherwise the location held, else the provider's.
    const QUrl signedIn = QYLContainerProvider::current()->containerURL();
    if (signedIn.isEmpty()) return QUrl();
    QUrl container = URLForUbiquity();
    if (container.isEmpty()) container = signedIn;
    if (!container.isLocalFile()) return QUrl();
    return QUrl::fromLocalFile(container.toLocalFile() + QStringLiteral("/Documents"));
}

void QYLiCloudFileManager::init()
{
    QYLFileManager::init();
    const std::weak_ptr<QYLFileManager> weak = shared_from_this();
    const std::shared_ptr<QYLContainerProvider> provider = QYLContainerProvider::current();
    QObject::connect(provider.get(), &QYLContainerProvider::identityChanged, provider.get(), [weak]() {
        if (const auto self = weak.lock()) self->setURLForUbiquity(QYLContainerProvider::current()->containerURL());
    });
}

void QYLiCloudFileManager::setURLForUbiquity(const QUrl &url)
{
    if (url == URLForUbiquity()) return;
    QYLFileManager::setURLForUbiquity(url);
    const std::weak_ptr<QYLFileManager> weak = shared_from_this();
    auto rebuild = [weak, url]() {
        const auto self = std::static_pointer_cast<QYLiCloudFileManager>(weak.lock());
        if (!self || self->URLForUbiquity() != url) return;   // a later change wins
        self->m_monitorObserver.reset();
        if (url.isEmpty()) {
            self->setFileMonitor(nullptr);
            return;
        }
        auto monitor = std::make_shared<QYLPDFFileMonitor>(QUrl::fromLocalFile(url.toLocalFile() + QStringLiteral("/Documents")));
        self->setFileMonitor(monitor);
        monitor->start();
        self->m_monitorObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(QYLPDFFileMonitorChangeNotification), NotificationCenter::objectFor(monitor.get()),
            [weak](const QYLNotification &) {
                const auto manager = weak.lock();
                if (!manager) return;
                NotificationCenter::defaultCenter().post(
                    QString::fromLatin1(QYLFileManagerDirectoryContentChangedNotification),
                    NotificationCenter::objectFor<QYLFileManager>(manager.get()), {{QStringLiteral("Path"), manager->rootPath()}});
            }));
    };
    if (isMainThread()) rebuild();
    else dispatchMainAsync(rebuild);
}

bool QYLiCloudFileManager::isSetup() const
{
    std::lock_guard<std::mutex> lock(m_setupMutex);
    return m_setup && !documentDirectoryURL().isEmpty();
}

void QYLiCloudFileManager::setupFileManagerWithCompletionHandle(const SetupCompletion &completion)
{
    if (isSetup() && completion) completion(documentDirectoryURL(), QYLError());
    {
        std::lock_guard<std::mutex> lock(m_setupMutex);
        if (m_isSettingup) return;
        m_isSettingup = true;
    }
    const auto self = std::static_pointer_cast<QYLiCloudFileManager>(shared_from_this());
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self, completion]() {
        self->updateCloudStatus(true);
        dispatchMainSync([self, completion]() {
            const bool found = self->isUbiquity();
            {
                std::lock_guard<std::mutex> lock(self->m_setupMutex);
                self->m_isSettingup = false;
                self->m_setup = found;
            }
            if (!completion) return;
            if (found) completion(self->documentDirectoryURL(), QYLError());
            else completion(QUrl(), QYLError(QString::fromLatin1(kQYLiCloudFileManagerErrorDomain), -100));
        });
    });
}
