/*
 * Answers three questions about a URL from one of two sources: the installed callbacks or, when
 * none are installed, the current QYLContainerProvider. The callbacks are held as one immutable
 * shared object behind a mutex. A query takes its own reference under the lock and calls out after
 * releasing it, so a slow read does not hold up other threads, and replacing the callbacks leaves
 * a running query its old set.
 */
#include "PDFEngines/QYLURLAdditions.h"

#include "platform/QYLContainerProvider.h"
#include <memory>
#include <mutex>

namespace iCloudExtension {
namespace {
std::mutex providerLock;
std::shared_ptr<const ResourceValueProvider> currentProvider;

std::shared_ptr<const ResourceValueProvider> provider()
{
    std::lock_guard<std::mutex> guard(providerLock);
    return currentProvider;
}
} // namespace

void setResourceValueProvider(ResourceValueProvider p)
{
    std::shared_ptr<const ResourceValueProvider> next;
    // A provider whose three callbacks are all empty leaves the pointer null, which sends queries
    // back to the container provider.
    if (p.isUbiquitousItem || p.downloadingStatus || p.coordinatedRead) next = std::make_shared<const ResourceValueProvider>(std::move(p));
    std::lock_guard<std::mutex> guard(providerLock);
    currentProvider = std::move(next);
}

bool isUbiquitous(const QUrl &url)
{
    const auto p = provider();
    if (!p) return QYLContainerProvider::current()->isInContainer(url);
    if (!p->isUbiquitousItem) return false;
    return p->isUbiquitousItem(url).value_or(false);
}

bool isDownloaded(const QUrl &url)
{
    if (!isUbiquitous(url)) return true;
    const auto p = provider();
    if (!p) return QYLContainerProvider::current()->isLocal(url);
    if (!p->downloadingStatus) return true;
    const auto status = p->downloadingStatus(url);
    if (!status) return true;
    return *status == DownloadingStatus::Current;
}

bool readCoordinated(const QUrl &url)
{
    const auto p = provider();
    if (!p) {
        const std::shared_ptr<QYLContainerProvider> container = QYLContainerProvider::current();
        return !container->isInContainer(url) || container->newCoordinator()->coordinateReadingItemAtURL(url, nullptr);
    }
    if (!p->coordinatedRead) return true;
    return p->coordinatedRead(url);
}

} // namespace iCloudExtension
