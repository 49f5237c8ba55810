#pragma once
// The manager of the cloud document container (document type 2), over the container provider
// (QYLContainerProvider). Its root is the container's "Documents" folder while the cloud status
// is on; the product's provider is signed out, so the manager is not set up and has no root.
#include "platform/NotificationCenter.h"
#include "store/QYLFileManager.h"
#include <mutex>

inline constexpr const char *kQYLiCloudFileManagerErrorDomain = "QYLiCloudFileManager";

class QYLiCloudFileManager : public QYLFileManager {
public:
    static std::shared_ptr<QYLiCloudFileManager> defaultManager();

    QYLDocumentType documentType() const override { return QYLDocumentTypeICloud; }
    QString fileManagerName() const override { return QStringLiteral("iCloud"); }
    // The container's "Documents" folder while the cloud status is on; otherwise empty.
    QUrl documentDirectoryURL() const override;
    bool isSetup() const override;
    // When set up, calls the handler at once with the root. Then, unless a pass runs already,
    // turns the cloud status on off the main thread and calls the handler on the main thread:
    // with the root, or with no URL and the error "QYLiCloudFileManager" -100 when no
    // container is found.
    void setupFileManagerWithCompletionHandle(const SetupCompletion &completion) override;
    // Stores the container's location; a new location gets a new monitor (made and started on
    // the main thread), none drops it. The same location changes nothing.
    void setURLForUbiquity(const QUrl &url) override;

protected:
    // The base work, then the manager follows the provider's identity changes.
    void init() override;

private:
    mutable std::mutex m_setupMutex;
    bool m_setup = true;
    bool m_isSettingup = false;
    QYLObserverToken m_monitorObserver;
};
