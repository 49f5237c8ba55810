/*
 * Keeps the stack of visited folders that a service wrapper browses with, and the routing of
 * reports to a delegate. Moving back or to the root changes the stack first and then calls the
 * virtual refresh(), which passes the top folder to the wrapper's own listFilesWithFolder(). The
 * service operations have empty bodies here, so a wrapper that overrides none of them stays
 * silent.
 */
#include "CloudServicesManager/VUQCloudServicesManager.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include <QDir>

// The stack is still empty here: rootPath() is virtual, and a call from this constructor would not
// reach a wrapper's override.
VUQCloudServicesManager::VUQCloudServicesManager() = default;
VUQCloudServicesManager::~VUQCloudServicesManager() = default;

QString VUQCloudServicesManager::rootPath() const { return AppPaths::documents(); }

bool VUQCloudServicesManager::gotoRootPath()
{
    const QString root = rootPath();
    // The comparison is with the present rootPath(), so a single entry that differs from it is
    // still replaced and listed.
    if (m_trackerList.size() == 1 && m_trackerList.first() == root) return false;
    m_trackerList = {root};
    refresh();
    return true;
}

QString VUQCloudServicesManager::trackerSavedKey() const { return QStringLiteral("Service") + serviceName(); }

void VUQCloudServicesManager::saveTrackerList()
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setObject(trackerSavedKey(), m_trackerList);
    defaults.synchronize();
}

void VUQCloudServicesManager::loadTrackerList()
{
    const QVariant stored = UserDefaults::standard().objectForKey(trackerSavedKey());
    // With nothing stored, or an empty list, the stack keeps the root it was seeded with.
    if (!stored.isValid()) return;
    QStringList list;
    if (stored.typeId() == QMetaType::QString) {
        list = {stored.toString()};   // a list of one reads back from the file as one text
    } else {
        for (const QVariant &v : stored.toList()) list.append(v.toString());
    }
    if (!list.isEmpty()) m_trackerList = list;
}

void VUQCloudServicesManager::authorizeInViewController(QObject *controller) { m_controller = controller; }

void VUQCloudServicesManager::refresh()
{
    if (!m_trackerList.isEmpty()) listFilesWithFolder(m_trackerList.last());
}

QStringList VUQCloudServicesManager::listAllDownloadedFiles() const { return listAllDownloadedFilesAtFolder(rootPath()); }

QStringList VUQCloudServicesManager::listAllDownloadedFilesAtFolder(const QString &folder) const
{
    const QDir dir(folder);
    // An empty path is refused first because QDir would take it as the current working directory.
    if (folder.isEmpty() || !dir.exists() || !dir.isReadable()) return {};
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void VUQCloudServicesManager::downloadFile(const QString &, const QString &, const QString &) {}
void VUQCloudServicesManager::downloadFileFromPath(const QString &, const QString &) {}
void VUQCloudServicesManager::uploadFile(const QString &, const QString &, const QString &) {}
void VUQCloudServicesManager::listFilesWithFolder(const QString &) {}

void VUQCloudServicesManager::doBack()
{
    // The last entry is never removed: root and A become root, while root alone stays and is
    // listed again.
    if (m_trackerList.size() > 1) m_trackerList.removeLast();
    refresh();
}

void VUQCloudServicesManager::deleteFileAtPath(const QString &) {}
void VUQCloudServicesManager::createNewFolder(const QString &) {}
void VUQCloudServicesManager::moveFileFromPath(const QString &, const QString &) {}
void VUQCloudServicesManager::copyFileFromPath(const QString &, const QString &) {}
void VUQCloudServicesManager::loadMetadataForItemAtPath(const QString &) {}

VUQCloudServicesManagerDelegate *VUQCloudServicesManager::delegate() const
{
    // The raw pointer is used only while the token the delegate owns is alive; with no delegate
    // set the token counts as expired too.
    return m_delegateLife.expired() ? nullptr : m_delegate;
}

void VUQCloudServicesManager::setDelegate(VUQCloudServicesManagerDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateLife = delegate ? std::weak_ptr<int>(delegate->m_life) : std::weak_ptr<int>();
}

// On the main thread the call runs before this returns, so a delegate may re-enter the wrapper;
// callers settle their state first.
void VUQCloudServicesManager::notifyDelegate(std::function<void(VUQCloudServicesManagerDelegate &)> call)
{
    if (isMainThread()) {
        if (VUQCloudServicesManagerDelegate *d = delegate()) call(*d);
        return;
    }
    // The wrapper may be destroyed while the call is queued, so it is checked again on the main
    // thread before `call`, which may hold a bare pointer to it.
    QPointer<VUQCloudServicesManager> self(this);
    dispatchMainAsync([self, call = std::move(call)] {
        if (!self) return;
        if (VUQCloudServicesManagerDelegate *d = self->delegate()) call(*d);
    });
}
