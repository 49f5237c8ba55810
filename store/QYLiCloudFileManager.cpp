#include "store/QYLiCloudFileManager.h"
#include "platform/DispatchQueue.h"

std::shared_ptr<QYLiCloudFileManager> QYLiCloudFileManager::defaultManager()
{
    static auto *manager = new std::shared_ptr<QYLiCloudFileManager>(create<QYLiCloudFileManager>());
    return *manager;
}

QUrl QYLiCloudFileManager::documentDirectoryURL() const
{
    const QUrl container = URLForUbiquity();
    if (!isUbiquity() || !container.isLocalFile()) return QUrl();
    return QUrl::fromLocalFile(container.toLocalFile() + QStringLiteral("/Documents"));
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
