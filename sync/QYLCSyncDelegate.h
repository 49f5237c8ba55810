/*
 * Defines the interface through which a sync asks its receiver a question and reports on transfers
 * of files and folders. A folder or file download is told by begin, progress, end and fail calls;
 * an upload has begin, progress and one closing call. QYLCSyncImpl keeps its receiver through a
 * weak pointer, so the receiver's owner must keep it alive, and its delegate() answers null once
 * it has gone.
 */
#pragma once
// The receiver of a sync's transfer progress (the cloud-backed file manager). The first two
// call-backs must be answered; the others are optional and do nothing unless overridden.
#include <QString>
#include <QVariantMap>

// A declaration is enough here because the call-backs pass the sync only as a pointer.
class QYLCSync;

class QYLCSyncDelegate {
public:
    // Lets an implementation be destroyed correctly through a pointer to this interface.
    virtual ~QYLCSyncDelegate() = default;

    // The one call-back with an answer; being pure virtual, it leaves no default decision to fall
    // back on.
    virtual bool shouldSyncFile(const QString &fileName, const QVariantMap &userInfo) = 0;
    virtual void syncProgress(double fraction, QYLCSync *sync, const QVariantMap &userInfo) = 0;

    // Neither path nor sync is passed, so userInfo is all a receiver has to tell finished files
    // apart.
    virtual void didFinishSyncFile(const QVariantMap &userInfo) { (void)userInfo; }

    virtual void beginDownloadFolder(const QString &localPath, const QString &fileID, QYLCSync *sync,
                                     const QVariantMap &userInfo)
    {
        (void)localPath, (void)fileID, (void)sync, (void)userInfo;
    }
    // The fraction and sync come before the path here, unlike in the begin, end and fail calls.
    // Mark overrides with override, since a differing signature would leave this empty default in
    // use.
    virtual void downloadFolderProgress(double fraction, QYLCSync *sync, const QString &localPath,
                                        const QString &fileID, const QVariantMap &userInfo)
    {
        (void)fraction, (void)sync, (void)localPath, (void)fileID, (void)userInfo;
    }
    virtual void endDownloadFolder(const QString &localPath, const QString &fileID, QYLCSync *sync,
                                   const QVariantMap &userInfo)
    {
        (void)localPath, (void)fileID, (void)sync, (void)userInfo;
    }
    // Carries the same arguments as the end call and no error detail.
    virtual void failDownloadFolder(const QString &localPath, const QString &fileID, QYLCSync *sync,
                                    const QVariantMap &userInfo)
    {
        (void)localPath, (void)fileID, (void)sync, (void)userInfo;
    }

    virtual void beginDownloadFile(const QString &localPath, const QString &fileID, QYLCSync *sync,
                                   const QVariantMap &userInfo)
    {
        (void)localPath, (void)fileID, (void)sync, (void)userInfo;
    }
    virtual void downloadProgress(double fraction, QYLCSync *sync, const QString &localPath, const QString &fileID,
                                  const QVariantMap &userInfo)
    {
        (void)fraction, (void)sync, (void)localPath, (void)fileID, (void)userInfo;
    }
    virtual void endDownloadFile(const QString &localPath, const QString &fileID, QYLCSync *sync,
                                 const QVariantMap &userInfo)
    {
        (void)localPath, (void)fileID, (void)sync, (void)userInfo;
    }
    virtual void failDownloadFile(const QString &localPath, const QString &fileID, QYLCSync *sync,
                                  const QVariantMap &userInfo)
    {
        (void)localPath, (void)fileID, (void)sync, (void)userInfo;
    }

    // Uploads are identified by local path alone; no FileID is passed.
    virtual void beginUploadFile(const QString &localPath, QYLCSync *sync, const QVariantMap &userInfo)
    {
        (void)localPath, (void)sync, (void)userInfo;
    }
    virtual void uploadProgress(double fraction, QYLCSync *sync, const QString &localPath, const QVariantMap &userInfo)
    {
        (void)fraction, (void)sync, (void)localPath, (void)userInfo;
    }
    // An upload ended, successfully or not.
    virtual void endUploadFile(const QString &localPath, QYLCSync *sync, const QVariantMap &userInfo)
    {
        (void)localPath, (void)sync, (void)userInfo;
    }
};
