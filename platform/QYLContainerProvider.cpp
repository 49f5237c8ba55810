/*
 * Holds the process-wide container provider and implements the signed-out default. current()
 * creates that default on first use, and install() swaps in another provider; both link the
 * provider's identity signal to the shared relay, so listeners connect once and survive a swap.
 * The signed-out provider works on plain local files, each having just its current version.
 */
#include "platform/QYLContainerProvider.h"
#include <QFileInfo>
#include <QSysInfo>
#include <atomic>
#include <mutex>

namespace {
std::mutex &providerMutex()
{
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit; the other statics here follow the same pattern.
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<QYLContainerProvider> &installed()
{
    static auto *slot = new std::shared_ptr<QYLContainerProvider>;
    return *slot;
}

// The relay's link to the installed provider's signal.
QMetaObject::Connection &relayed()
{
    static auto *connection = new QMetaObject::Connection;
    return *connection;
}

// Call with providerMutex held, as the stored connection has no lock of its own. Dropping the old
// link first keeps a replaced provider that is still referenced elsewhere from reaching the relay.
void relay(const std::shared_ptr<QYLContainerProvider> &provider)
{
    QObject::disconnect(relayed());
    relayed() = QObject::connect(provider.get(), &QYLContainerProvider::identityChanged, &QYLContainerProviderRelay::shared(),
                                 &QYLContainerProviderRelay::identityChanged, Qt::DirectConnection);
}
}

QYLContainerProviderRelay &QYLContainerProviderRelay::shared()
{
    static auto *relay = new QYLContainerProviderRelay;
    return *relay;
}

std::shared_ptr<QYLContainerProvider> QYLContainerProvider::current()
{
    std::lock_guard<std::mutex> lock(providerMutex());
    if (!installed()) {
        installed() = std::make_shared<QYLSignedOutContainerProvider>();
        relay(installed());
    }
    return installed();
}

void QYLContainerProvider::install(std::shared_ptr<QYLContainerProvider> provider)
{
    // A provider's destructor may run here, and if it called current() under the lock it would
    // deadlock.
    std::shared_ptr<QYLContainerProvider> previous;   // let go of outside the lock
    {
        std::lock_guard<std::mutex> lock(providerMutex());
        previous = std::move(installed());
        installed() = provider ? std::move(provider) : std::make_shared<QYLSignedOutContainerProvider>();
        relay(installed());
    }
    // Emitted after unlocking, so a directly connected slot can call current() and get the new
    // provider.
    emit QYLContainerProviderRelay::shared().identityChanged();
}

namespace {
// Outside a container a read only has to find the item.
class PlainCoordinator final : public QYLContainerCoordinator {
public:
    bool coordinateReadingItemAtURL(const QUrl &url, QYLError *error) override
    {
        if (m_cancelled) {
            QYLError::set(error, QYLError(QStringLiteral("NSCocoaErrorDomain"), 3072, QStringLiteral("The read was cancelled.")));
            return false;
        }
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile())) return true;
        QYLError::set(error, QYLError(QStringLiteral("NSCocoaErrorDomain"), 260,
                                      QStringLiteral("\"%1\" does not exist.").arg(url.fileName())));
        return false;
    }
    // The flag is not reset, so reading again after a cancel takes a new coordinator.
    void cancel() override { m_cancelled = true; }

private:
    std::atomic<bool> m_cancelled{false};
};
}

std::shared_ptr<QYLContainerCoordinator> QYLSignedOutContainerProvider::newCoordinator()
{
    return std::make_shared<PlainCoordinator>();
}

QYLFileVersion QYLSignedOutContainerProvider::currentVersion(const QUrl &url) const
{
    QYLFileVersion version;
    const QFileInfo info(url.toLocalFile());
    // A URL that is not a local file, or a missing file, gives the empty version, for which
    // isValid() is false.
    if (!url.isLocalFile() || !info.exists()) return version;
    version.localizedName = info.fileName();
    version.localizedNameOfSavingComputer = QSysInfo::machineHostName();   // saved here
    version.modificationDate = info.lastModified().toUTC();
    version.URL = url;
    return version;
}

// Succeeds without writing anything when asked for the version already in place. Validity has to
// be tested as well, because versions compare by URL: for a missing file currentVersion() is empty
// and would equal an empty argument, reporting success.
bool QYLSignedOutContainerProvider::replaceItemAtURL(const QUrl &url, const QYLFileVersion &version, QYLError *error)
{
    // Outside a container a file has its current version only, and nothing else to replace it by.
    if (version.isValid() && version == currentVersion(url)) return true;
    QYLError::set(error, QYLError(QStringLiteral("NSCocoaErrorDomain"), 4,
                                  QStringLiteral("\"%1\" has no other version.").arg(url.fileName())));
    return false;
}
