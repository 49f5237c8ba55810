/*
 * Ties the file manager to the installed container provider: it keeps the container's location and
 * monitor current and brings files down through one shared coordinator. An identity change leads
 * to a new location, and a new location to a monitor rebuilt on the main thread. A download starts
 * a following for its progress, reads on a global queue, and then returns to the main thread to
 * stop the following and complete. Locks cover only the swapping of shared members or short
 * checks, and handlers are called with none of them held.
 */
#include "store/QYLiCloudFileManager.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "platform/DispatchQueue.h"
#include "platform/NetworkActivityIndicator.h"
#include "store/QYLPDFFileMonitor.h"
#include <QThread>

// ---- QYLCloudQueryMetaItem

// One following of a file. Its reports check `live` when they reach the main thread, so
// stopping also ends the reports already on their way.
struct QYLCloudQueryMetaItem::Follow {
    // Shared by the item, the query's report closure and the closures posted to the main thread,
    // so it outlives the query. The block, url and number are filled in before it is published and
    // only read afterwards; just the flag changes, and it is read without m_mutex, hence atomic.
    UpdateBlock block;
    QUrl url;
    quint64 number = 0;
    std::atomic<bool> live{true};
};

namespace {
std::atomic<quint64> &followings()
{
    // Numbers are taken by pre-increment, so the first is 1 and 0 stays free to mean "any" in
    // stopFollowing.
    static std::atomic<quint64> counter{0};
    return counter;
}

QString standardized(const QString &path) { return VUQStringExtension::standardizedPath(path); }
}

QYLCloudQueryMetaItem::~QYLCloudQueryMetaItem() { stopFollowing(); }

quint64 QYLCloudQueryMetaItem::startMonitorMetaItemAtURL(const QUrl &url, const UpdateBlock &block)
{
    auto follow = std::make_shared<Follow>();
    follow->block = block;
    follow->url = url;
    follow->number = ++followings();
    std::unique_ptr<QYLContainerQuery> query = QYLContainerProvider::current()->newDocumentsQuery();

    std::lock_guard<std::mutex> lock(m_mutex);
    // Clearing the flag silences reports of the old file that are already posted; dropping its
    // query alone would not.
    if (m_follow) m_follow->live = false;
    dropQuery();
    m_follow = follow;
    // Without a query no progress is ever reported, but the number is still valid for
    // stopFollowing.
    if (!query) return follow->number;
    // The query finds the file by its name; of the items of that name, the one at its path.
    QYLContainerQuery *raw = query.get();
    // The raw pointer is enough here: the query is also the context object of both connections, so
    // they end with it. The name comparison comes first because it is cheap; the standardized path
    // then decides between files of the same name in different folders.
    auto report = [follow, raw]() {
        if (!follow->live) return;
        const QString name = follow->url.fileName();
        const QString wanted = standardized(follow->url.toLocalFile());
        for (const QYLContainerItem &item : raw->results()) {
            if (item.name != name) continue;
            if (standardized(item.path.isEmpty() ? item.URL.toLocalFile() : item.path) != wanted) continue;
            dispatchMainAsync([follow, item]() {
                // Checked a second time, since the following may have been stopped between posting
                // and running.
                if (follow->live && follow->block) follow->block(item);
            });
            break;
        }
    };
    QObject::connect(raw, &QYLContainerQuery::gatheringFinished, raw, report);
    QObject::connect(raw, &QYLContainerQuery::updated, raw, report);
    m_query = std::move(query);
    // Started only after both signals are connected, so the first gathering is not missed. The
    // report closure does not take m_mutex, so a signal sent during start() cannot deadlock.
    m_query->start();
    return follow->number;
}

void QYLCloudQueryMetaItem::stopFollowing(quint64 following)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A late stop must not end its successor: if download A got number 1 and B then got 2, A's
    // stopFollowing(1) finds 2 current and leaves B's progress running.
    if (!m_follow || (following && m_follow->number != following)) return;
    m_follow->live = false;
    m_follow.reset();
    dropQuery();
}

void QYLCloudQueryMetaItem::dropQuery()
{
    // The caller must hold m_mutex, as m_query is emptied here.
    if (!m_query) return;
    QYLContainerQuery *query = m_query.release();
    // A query belongs to the thread that started it; from elsewhere it is let go of there.
    if (query->thread() == QThread::currentThread()) {
        query->stop();
        delete query;
    } else {
        query->deleteLater();
    }
}

QUrl QYLCloudQueryMetaItem::fileURL() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_follow ? m_follow->url : QUrl();
}

QYLCloudQueryMetaItem::UpdateBlock QYLCloudQueryMetaItem::update_block() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_follow ? m_follow->block : UpdateBlock();
}

// ---- QYLiCloudFileManager

namespace {
// The coordinator shared by the class, and the provider it came from.
struct SharedCoordinator {
    std::mutex mutex;
    std::shared_ptr<QYLContainerCoordinator> coordinator;
    // Held weakly, so remembering where the coordinator came from does not keep a replaced
    // provider alive.
    std::weak_ptr<QYLContainerProvider> provider;
};

SharedCoordinator &sharedCoordinator()
{
    static auto *shared = new SharedCoordinator;
    return *shared;
}
}

std::shared_ptr<QYLiCloudFileManager> QYLiCloudFileManager::defaultManager()
{
    static auto *manager = new std::shared_ptr<QYLiCloudFileManager>(create<QYLiCloudFileManager>());
    return *manager;
}

QYLiCloudFileManager::~QYLiCloudFileManager() { QObject::disconnect(m_identityConnection); }

std::shared_ptr<QYLiCloudFileManager> QYLiCloudFileManager::self()
{
    return std::static_pointer_cast<QYLiCloudFileManager>(shared_from_this());
}

QUrl QYLiCloudFileManager::documentDirectoryURL() const
{
    // None while no one is signed in; otherwise the location held, else the provider's.
    const QUrl signedIn = QYLContainerProvider::current()->containerURL();
    // The provider is asked each time, so signing out empties the root even before the stored
    // location has been updated.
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
    QYLContainerProviderRelay *relay = &QYLContainerProviderRelay::shared();
    // The closure holds the manager weakly, so the connection does not keep it alive. Being
    // direct, it runs on the thread that emits the signal, which is why rebuildMonitor may have to
    // hop to the main thread.
    m_identityConnection = QObject::connect(relay, &QYLContainerProviderRelay::identityChanged, relay, [weak]() {
        if (const auto manager = weak.lock()) static_cast<QYLiCloudFileManager *>(manager.get())->iCloudStatusDidChanged();
    }, Qt::DirectConnection);
}

void QYLiCloudFileManager::iCloudStatusDidChanged()
{
    const std::shared_ptr<QYLContainerProvider> provider = QYLContainerProvider::current();
    const QUrl url = provider->containerURL();
    const std::shared_ptr<QYLPDFFileMonitor> monitor = fileMonitor();
    // With another provider but an equal location, setURLForUbiquity would return early and leave
    // the old provider's monitor in place, so the rebuild is called directly.
    if (!url.isEmpty() && url == URLForUbiquity() && monitor && monitor->provider() != provider) rebuildMonitor(url);
    else setURLForUbiquity(url);
}

void QYLiCloudFileManager::cloudFileDidChange()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(QYLFileManagerDirectoryContentChangedNotification),
                                             NotificationCenter::objectFor<QYLFileManager>(this));
}

void QYLiCloudFileManager::setURLForUbiquity(const QUrl &url)
{
    if (url == URLForUbiquity()) return;
    // Stored before the rebuild, which gives up when the stored location differs from the one it
    // was made for.
    QYLFileManager::setURLForUbiquity(url);
    rebuildMonitor(url);
}

void QYLiCloudFileManager::rebuildMonitor(const QUrl &url)
{
    const std::weak_ptr<QYLFileManager> weak = shared_from_this();
    auto rebuild = [weak, url]() {
        const auto self = std::static_pointer_cast<QYLiCloudFileManager>(weak.lock());
        // Off the main thread rebuilds are queued and may be outdated when they run: after setting
        // A and then B, the rebuild for A finds B stored and does nothing, leaving the work to the
        // one for B.
        if (!self || self->URLForUbiquity() != url) return;   // a later change wins
        self->m_monitorObserver.reset();
        if (url.isEmpty()) {
            self->setFileMonitor(nullptr);
            return;
        }
        auto monitor = std::make_shared<QYLPDFFileMonitor>(QUrl::fromLocalFile(url.toLocalFile() + QStringLiteral("/Documents")));
        self->setFileMonitor(monitor);
        monitor->start();
        // Observing this monitor's object alone keeps notices of other monitors from being passed
        // on as changes of this container.
        self->m_monitorObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(QYLPDFFileMonitorChangeNotification), NotificationCenter::objectFor(monitor.get()),
            [weak](const QYLNotification &) {
                if (const auto manager = weak.lock()) static_cast<QYLiCloudFileManager *>(manager.get())->cloudFileDidChange();
            }));
    };
    if (isMainThread()) rebuild();
    else dispatchMainAsync(rebuild);
}

bool QYLiCloudFileManager::isSetup() const
{
    std::lock_guard<std::mutex> lock(m_setupMutex);
    // m_setup begins as true, so before the first pass the answer depends on the root alone; a
    // pass that finds no container turns it false.
    return m_setup && !documentDirectoryURL().isEmpty();
}

void QYLiCloudFileManager::setupFileManagerWithCompletionHandle(const SetupCompletion &completion)
{
    // A caller that is already set up can hear twice: here at once, and again when the pass below
    // ends.
    if (isSetup() && completion) completion(documentDirectoryURL(), QYLError());
    {
        std::lock_guard<std::mutex> lock(m_setupMutex);
        if (m_isSettingup) return;
        m_isSettingup = true;
    }
    const auto manager = self();
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([manager, completion]() {
        manager->updateCloudStatus(true);
        dispatchMainSync([manager, completion]() {
            const bool found = manager->isUbiquity();
            {
                // The lock ends before the completion runs, because a handler calling isSetup
                // would otherwise lock the same mutex again.
                std::lock_guard<std::mutex> lock(manager->m_setupMutex);
                manager->m_isSettingup = false;
                manager->m_setup = found;
            }
            if (!completion) return;
            if (found) completion(manager->documentDirectoryURL(), QYLError());
            else completion(QUrl(), QYLError(QString::fromLatin1(kQYLiCloudFileManagerErrorDomain), -100));
        });
    });
}

bool QYLiCloudFileManager::needDownloadContentOfFile(const QYLEntityFile &file) const
{
    return !iCloudExtension::isDownloaded(file.fileURL());
}

std::shared_ptr<QYLContainerCoordinator> QYLiCloudFileManager::shareFileCoordinator()
{
    const std::shared_ptr<QYLContainerProvider> provider = QYLContainerProvider::current();
    SharedCoordinator &shared = sharedCoordinator();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // An expired provider locks to null and so differs from the installed one, which also leads to
    // a new coordinator.
    if (!shared.coordinator || shared.provider.lock() != provider) {
        shared.coordinator = provider->newCoordinator();
        shared.provider = provider;
    }
    return shared.coordinator;
}

void QYLiCloudFileManager::cancelActiveDownloading()
{
    std::shared_ptr<QYLContainerCoordinator> coordinator;
    {
        SharedCoordinator &shared = sharedCoordinator();
        std::lock_guard<std::mutex> lock(shared.mutex);
        // Moving the pointer out leaves null behind, so the next download makes a new coordinator.
        // The cancelling itself waits until both locks are released, and reaches the reads of
        // every user of the shared coordinator.
        coordinator = std::move(shared.coordinator);
        shared.provider.reset();
    }
    std::shared_ptr<QYLCloudQueryMetaItem> item;
    {
        std::lock_guard<std::mutex> lock(m_queryMutex);
        item = std::move(m_queryMetaItem);
    }
    if (coordinator) coordinator->cancel();
    if (item) item->stopFollowing();
}

bool QYLiCloudFileManager::downloadPDFFileURL(const QUrl &url, QYLError *error)
{
    QYLError failure;
    // The returned pointer lives until the call ends, so the coordinator survives a cancel that
    // forgets it in the middle of the read.
    if (shareFileCoordinator()->coordinateReadingItemAtURL(url, &failure)) return true;
    if (failure.isNull())
        failure = QYLError(QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("The file could not be downloaded."));
    QYLError::set(error, failure);
    return false;
}

void QYLiCloudFileManager::downloadPDFFileForDocumentURL(const QYLEntityFilePtr &file,
                                                         const DownloadCompletion &completion,
                                                         const DownloadProgress &progress)
{
    const QUrl url = file ? file->fileURL() : QUrl();
    const QString path = url.toLocalFile();
    NetworkActivityIndicator::sharedManager().incrementActivityCount();
    // Following starts before the read, so that the read's end always finds it to stop.
    std::shared_ptr<QYLCloudQueryMetaItem> item;
    {
        std::lock_guard<std::mutex> lock(m_queryMutex);
        if (!m_queryMetaItem) m_queryMetaItem = std::make_shared<QYLCloudQueryMetaItem>();
        // A reference of its own lets the end of this download stop its following even after
        // cancelActiveDownloading has emptied the member.
        item = m_queryMetaItem;
    }
    // Downloads share one item, so starting a second one ends the percent reports of the first,
    // which then gets only its final 1.0. A percentDownloaded of 45 is passed on as 0.45.
    const quint64 following = item->startMonitorMetaItemAtURL(url, [progress, path](const QYLContainerItem &found) {
        if (progress) progress(path, float(found.percentDownloaded / 100.0));
    });
    const auto manager = self();
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([manager, url, path, item, following, completion, progress]() {
        QYLError error;
        if (downloadPDFFileURL(url, &error)) error = QYLError();
        dispatchMainAsync([manager, path, item, following, completion, progress, error]() {
            item->stopFollowing(following);   // nothing reports after the completion
            // Sent after a failed read too, so 1.0 means the read is over; the error tells whether
            // it succeeded.
            if (progress) progress(path, 1.0f);
            if (completion) completion(manager->fileWithPath(path), error);
            NetworkActivityIndicator::sharedManager().decrementActivityCount();
        });
    });
}
