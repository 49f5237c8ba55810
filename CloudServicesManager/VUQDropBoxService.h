#pragma once
// The Dropbox wrapper: the service interface over the Dropbox API v2, on the process's shared
// Dropbox session. Every wrapper alive takes up a new sign-in ("kQYLDropboxDidLinkNotification").
// It lists, downloads, uploads (after a look at what already lies at the destination: its
// revision makes the upload replace that version only; without one, nothing is ever
// replaced), deletes, creates folders, moves, copies and reads one item's metadata. The
// account's display name is kept in the settings under "QYLDropBoxSavedDisplayName"; the
// token only in the secret store. Main thread only.
#include "CloudServicesManager/QYLDropboxClient.h"
#include "CloudServicesManager/VUQCloudServicesManager.h"
#include "platform/NotificationCenter.h"
#include <memory>
#include <optional>

inline const QString kQYLDropBoxSavedDisplayName = QStringLiteral("QYLDropBoxSavedDisplayName");

class VUQDropBoxService : public VUQCloudServicesManager, public QYLDropboxClientDelegate {
    Q_OBJECT
public:
    static std::unique_ptr<VUQDropBoxService> create() { return make<VUQDropBoxService>(); }
    ~VUQDropBoxService() override;

    QString serviceName() const override { return QStringLiteral("Dropbox"); }
    QString rootPath() const override { return QStringLiteral("/"); }
    QString userID() const override;
    QYLDropboxClient *restClient();
    QString ownerDisplayName() const override;
    bool isAuthorized() const override;

    void authorizeInViewController(QObject *controller) override;
    void unlinkAutorizedAccount() override;
    void tryToAuthorize() override;
    void refresh() override;
    void listFilesWithFolder(const QString &folder) override;
    void downloadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory) override;
    void downloadFileFromPath(const QString &fromPath, const QString &toPath) override;
    void uploadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory) override;
    void deleteFileAtPath(const QString &path) override;
    void moveFileFromPath(const QString &fromPath, const QString &toPath) override;
    void createNewFolder(const QString &path) override;
    void copyFileFromPath(const QString &fromPath, const QString &toPath) override;
    void loadMetadataForItemAtPath(const QString &path) override;
    void cancelAllOperations() override;

    const std::optional<QYLDropboxAccountInfo> &accountInfo() const { return m_accountInfo; }
    const QString &loadingMetadata() const { return m_loadingMetadata; }

    // QYLDropboxClientDelegate
    void restClientLoadedAccountInfo(const QYLDropboxAccountInfo &info) override;
    void restClientLoadedMetadata(const QYLDropboxMetadata &metadata) override;
    void restClientMetadataUnchanged(const QString &path) override;
    void restClientLoadMetadataFailed(const QYLError &error) override;
    void restClientUploadedFile(const QString &destPath, const QString &srcPath, const QYLDropboxMetadata &) override;
    void restClientUploadFileFailed(const QYLError &error) override;
    void restClientUploadProgress(float progress, const QString &destPath, const QString &srcPath) override;
    void restClientDeletedPath(const QString &path) override;
    void restClientDeletePathFailed(const QYLError &error) override;
    void restClientLoadedFile(const QString &localPath, const QYLDropboxMetadata &) override;
    void restClientLoadProgress(float progress, const QString &localPath) override;
    void restClientLoadFileFailed(const QYLError &error) override;
    void restClientCreatedFolder(const QYLDropboxMetadata &folder) override;
    void restClientCreateFolderFailed(const QYLError &error) override;
    void restClientMovedPath(const QString &from, const QYLDropboxMetadata &to) override;
    void restClientMovePathFailed(const QYLError &error) override;

protected:
    VUQDropBoxService();
    friend class VUQCloudServicesManager;

private:
    void dropboxDidLinked(const QYLNotification &notification);
    void startUpload(const std::optional<QString> &parentRev);
    static QVariantMap recordOf(const QYLDropboxMetadata &m, bool listing);

    QString m_filename;
    QString m_desPath;
    QString m_srcPath;
    bool m_loadMetadataOnly = false;
    bool m_continueUploadAfterLoadingMetadata = false;
    std::optional<QYLDropboxAccountInfo> m_accountInfo;
    std::unique_ptr<QYLDropboxClient> m_restClient;
    QString m_loadingMetadata;
    QYLObserverToken m_linkObserver;
};
