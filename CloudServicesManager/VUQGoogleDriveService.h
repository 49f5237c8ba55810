#pragma once
// The Google Drive wrapper: the service interface over the Drive API v3, on the process's
// shared Drive client (getDriveService). Sign-in opens the system browser (Google refuses
// pages embedded in an application); a sign-in left unanswered or cancelled reports nothing.
// It lists a folder (by Drive id) as item records, downloads a file by its media address,
// uploads a new file into a folder id and deletes a file for good. Main thread only.
#include "CloudServicesManager/QYLDriveClient.h"
#include "CloudServicesManager/VUQCloudServicesManager.h"
#include <QPointer>
#include <memory>

class VUQGoogleDriveService : public VUQCloudServicesManager {
    Q_OBJECT
public:
    static std::unique_ptr<VUQGoogleDriveService> create() { return make<VUQGoogleDriveService>(); }
    ~VUQGoogleDriveService() override;

    QString serviceName() const override { return QStringLiteral("Google Drive"); }
    QString rootPath() const override { return QStringLiteral("root"); }
    // The e-mail address of the account while signed in; empty otherwise.
    QString ownerDisplayName() const override;
    QString userID() const override;
    bool isAuthorized() const override;
    QYLDriveClient *getDriveService() const { return &QYLDriveClient::shared(); }
    QYLDriveClient *driveService() const { return getDriveService(); }

    void tryToAuthorize() override;
    void authorizeInViewController(QObject *controller) override;
    void unlinkAutorizedAccount() override;
    void listFilesWithFolder(const QString &folder) override;
    void downloadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory) override;
    void uploadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory) override;
    void deleteFileAtPath(const QString &path) override;
    void cancelAllOperations() override;

    // The account's token is gone after a refused refresh ("invalid_grant"), or a sign-out
    // elsewhere: signed out here too. Other refresh errors keep the token and never get here.
    void accessTokenRefreshFailed();
    // Start using the signed-in account: flag, DidEndAuthorizing, then the current folder again.
    void isAuthorizedWithAuthentication();
    // Appends a chunk to <desPath>/<filename> and reports the progress. Downloads do not come
    // through here: they stream into their own partial file.
    void downloadedDataChanged(const QByteArray &data, qint64 expectedLength, qint64 downloadedLength);

    QPointer<QYLDriveTicket> serviceTicket() const { return m_serviceTicket; }
    QString kKeychainItemName() const { return QStringLiteral("Qylantha: Google Drive"); }
    QString kClientId() const;
    QString kClientSecret() const;

    // The record of a listed Drive file.
    static QVariantMap recordOf(const QYLDriveFile &file, const QString &mediaUrl);

protected:
    VUQGoogleDriveService();
    friend class VUQCloudServicesManager;

private:
    void signedIn();
    void signInFailed(const QYLError &error);

    QString m_filename;
    QString m_desPath;
    QString m_srcPath;
    QPointer<QYLDriveTicket> m_serviceTicket;
    // This wrapper started the sign-in in progress.
    bool m_signingIn = false;
    bool m_unlinking = false;
    QList<QMetaObject::Connection> m_connections;
};
