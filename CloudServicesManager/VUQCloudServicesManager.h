#pragma once
// The one interface through which the application drives a cloud storage service: sign in
// and out, walk the service's folders with a stack of visited folders, list a folder as item
// records, download, upload and delete. This base does nothing or answers empty; each
// service's wrapper overrides what it does. Every operation returns at once and results
// arrive later through the delegate, always on the main thread.
//
// Wrappers are made through a static create() (see make()), which seeds the folder stack
// with the wrapper's own rootPath once the whole object exists.
#include "platform/QYLError.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class VUQCloudServicesManager;

// Keys of an item record, one record per listed entry.
inline const QString kCloudDataSourceFileName = QStringLiteral("kCloudDataSourceFileName");
inline const QString kCloudDataSourceFileType = QStringLiteral("kCloudDataSourceFileType");
inline const QString kCloudDataSourceFileSize = QStringLiteral("kCloudDataSourceFileSize");
inline const QString kCloudDataSourceFileID = QStringLiteral("kCloudDataSourceFileID");
inline const QString kCloudDataSourceFilePath = QStringLiteral("kCloudDataSourceFilePath");
inline const QString kCloudDataSourceFileDownloadLink = QStringLiteral("kCloudDataSourceFileDownloadLink");
inline const QString kCloudDataSourceFileUploadLink = QStringLiteral("kCloudDataSourceFileUploadLink");
inline const QString kCloudDataSourceFileCount = QStringLiteral("kCloudDataSourceFileCount");
inline const QString kCloudDataSourceFileIcon = QStringLiteral("kCloudDataSourceFileIcon");
inline const QString kCloudDataSourceFileStatus = QStringLiteral("kCloudDataSourceFileStatus");
// Spelled as the records have always carried it.
inline const QString kCloudDataSourceFileMofified = QStringLiteral("kCloudDataSourceFileMofified");
inline const QString kCloudDataSourceFileRev = QStringLiteral("kCloudDataSourceFileRev");

// The value of kCloudDataSourceFileType for a folder.
inline const QString kCloudDataSourceFolderType = QStringLiteral("folder");

// Call-backs of a wrapper; each does nothing unless overridden. The first argument is the
// wrapper. A null QYLError means "no error". Progress: when size is 0 the done value is a
// fraction from 0 to 1, otherwise a byte count out of size.
class VUQCloudServicesManagerDelegate {
public:
    VUQCloudServicesManagerDelegate() : m_life(std::make_shared<int>(0)) {}
    VUQCloudServicesManagerDelegate(const VUQCloudServicesManagerDelegate &) : m_life(std::make_shared<int>(0)) {}
    VUQCloudServicesManagerDelegate &operator=(const VUQCloudServicesManagerDelegate &) { return *this; }
    virtual ~VUQCloudServicesManagerDelegate() = default;

    virtual void cloudServicesManagerDidBeginAuthorizing(VUQCloudServicesManager *) {}
    virtual void cloudServicesManagerDidEndAuthorizing(VUQCloudServicesManager *) {}
    virtual void cloudServicesManagerDidErrorWhenAuthorizing(VUQCloudServicesManager *, const QYLError &) {}
    virtual void cloudServicesManagerBeginDownloadFile(VUQCloudServicesManager *, const QString &, const QString &,
                                                       const QString &) {}
    virtual void cloudServicesManagerUpdateDownloadFile(VUQCloudServicesManager *, const QString &, const QString &,
                                                        const QString &, float, float) {}
    virtual void cloudServicesManagerEndDownloadFile(VUQCloudServicesManager *, const QString &, const QString &,
                                                     const QString &) {}
    virtual void cloudServicesManagerDidFailToDownLoad(VUQCloudServicesManager *, const QYLError &, const QString &,
                                                       const QString &, const QString &) {}
    virtual void cloudServicesManagerDidFailToUpLoad(VUQCloudServicesManager *, const QYLError &, const QString &,
                                                     const QString &, const QString &) {}
    virtual void cloudServicesManagerBeginUploadFile(VUQCloudServicesManager *, const QString &, const QString &,
                                                     const QString &) {}
    virtual void cloudServicesManagerUpdateUploadFile(VUQCloudServicesManager *, const QString &, const QString &,
                                                      const QString &, float, float) {}
    virtual void cloudServicesManagerEndUploadFile(VUQCloudServicesManager *, const QString &, const QString &,
                                                   const QString &) {}
    virtual void cloudServicesManagerDidChangeData(VUQCloudServicesManager *) {}
    virtual void cloudServicesManagerDidBeginLoadDirectory(VUQCloudServicesManager *) {}
    virtual void cloudServicesManagerDidEndLoadDirectory(VUQCloudServicesManager *) {}
    virtual void cloudServicesManagerDidEndLoadDirectoryAtPath(VUQCloudServicesManager *, const QString &,
                                                               const QList<QVariantMap> &) {}
    virtual void cloudServicesManagerDidErrorWhenLoadDirectory(VUQCloudServicesManager *, const QYLError &) {}
    virtual void cloudServicesManagerDidBeginDeletePath(VUQCloudServicesManager *, const QString &) {}
    virtual void cloudServicesManagerDidEndDeletePath(VUQCloudServicesManager *, const QString &) {}
    virtual void cloudServicesManagerDidErrorWhenDeletePath(VUQCloudServicesManager *, const QYLError &) {}
    virtual void cloudServicesManagerDidMoveFile(VUQCloudServicesManager *, const QString &, const QString &) {}
    virtual void cloudServicesManagerDidErrorWhenMoveFile(VUQCloudServicesManager *, const QString &, const QString &,
                                                          const QYLError &) {}
    virtual void cloudServicesManagerDidAddNewFolder(VUQCloudServicesManager *, const QString &) {}
    virtual void cloudServicesManagerDidErrorWhenAddNewFolder(VUQCloudServicesManager *, const QString &,
                                                              const QYLError &) {}
    virtual void cloudServicesManagerDidEndLoadItem(VUQCloudServicesManager *, const QString &, const QVariantMap &,
                                                    const QYLError &) {}

private:
    friend class VUQCloudServicesManager;
    // Expires with the delegate: the wrapper holds the delegate weakly through it.
    std::shared_ptr<int> m_life;
};

class VUQCloudServicesManager : public QObject {
    Q_OBJECT
public:
    ~VUQCloudServicesManager() override;

    // A wrapper of type W, its folder stack seeded with its rootPath.
    template <class W, class... Args> static std::unique_ptr<W> make(Args &&...args)
    {
        std::unique_ptr<W> w(new W(std::forward<Args>(args)...));
        w->m_trackerList.append(w->rootPath());
        return w;
    }
    // A base instance (does nothing), seeded with the documents folder.
    static std::unique_ptr<VUQCloudServicesManager> create() { return make<VUQCloudServicesManager>(); }

    virtual QString ownerDisplayName() const { return {}; }
    virtual QString serviceName() const { return {}; }
    virtual QString userID() const { return {}; }
    // The application's documents folder.
    virtual QString rootPath() const;

    // False, doing nothing, when the stack is the root alone; otherwise back to the root,
    // lists it and answers true.
    bool gotoRootPath();
    // "Service" followed by serviceName.
    QString trackerSavedKey() const;
    // Keeps the folder stack in the user defaults under trackerSavedKey.
    void saveTrackerList();
    // Takes the stored folder stack, if one is stored.
    void loadTrackerList();

    // Interactive sign-in started from `controller`; signs out when already signed in.
    virtual void authorizeInViewController(QObject *controller);
    virtual void unlinkAutorizedAccount() {}
    // Lists the folder on top of the stack again.
    virtual void refresh();
    virtual void tryToAuthorize() {}
    virtual QString getParent() const { return {}; }
    QStringList listAllDownloadedFiles() const;
    // Entry names of a local folder; empty when it cannot be read.
    QStringList listAllDownloadedFilesAtFolder(const QString &folder) const;
    virtual void downloadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory);
    virtual void downloadFileFromPath(const QString &fromPath, const QString &toPath);
    virtual void downloadFiles(const QStringList &, const QStringList &, const QStringList &) {}
    virtual void uploadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory);
    virtual void uploadFiles(const QStringList &, const QStringList &, const QStringList &) {}
    // Lists a folder into dataList; leaves the stack alone.
    virtual void listFilesWithFolder(const QString &folder);
    // One level up (at the root, the root again), then lists the new top.
    virtual void doBack();
    virtual void deleteFileAtPath(const QString &path);
    virtual void createNewFolder(const QString &path);
    virtual void moveFileFromPath(const QString &fromPath, const QString &toPath);
    virtual void copyFileFromPath(const QString &fromPath, const QString &toPath);
    virtual void loadMetadataForItemAtPath(const QString &path);
    virtual void cancelAllOperations() {}

    // Held weakly: a delegate that is destroyed gets nothing more.
    VUQCloudServicesManagerDelegate *delegate() const;
    void setDelegate(VUQCloudServicesManagerDelegate *delegate);
    const QList<int> &selectedIndexes() const { return m_selectedIndexes; }
    void setSelectedIndexes(const QList<int> &v) { m_selectedIndexes = v; }
    const QList<QVariantMap> &selectedFiles() const { return m_selectedFiles; }
    void setSelectedFiles(const QList<QVariantMap> &v) { m_selectedFiles = v; }
    const QList<QVariantMap> &dataList() const { return m_dataList; }
    void setDataList(const QList<QVariantMap> &v) { m_dataList = v; }
    const QStringList &trackerList() const { return m_trackerList; }
    void setTrackerList(const QStringList &v) { m_trackerList = v; }
    // Absent (not set) until set; the screens set the library's extensions before listing.
    const std::optional<QStringList> &extensions() const { return m_extensions; }
    void setExtensions(const std::optional<QStringList> &v) { m_extensions = v; }
    virtual bool isAuthorized() const { return m_isAuthorized; }
    void setIsAuthorized(bool v) { m_isAuthorized = v; }
    // The screen the last interactive sign-in was started from. Sign-in happens in the system
    // browser, so nothing is shown over it.
    QObject *controller() const { return m_controller; }
    void setController(QObject *controller) { m_controller = controller; }

protected:
    VUQCloudServicesManager();

    // Hands a call-back to the delegate on the main thread: at once when called there,
    // otherwise queued. Dropped when the wrapper or the delegate is gone by then.
    void notifyDelegate(std::function<void(VUQCloudServicesManagerDelegate &)> call);

private:
    QPointer<QObject> m_controller;
    bool m_isAuthorized = false;
    VUQCloudServicesManagerDelegate *m_delegate = nullptr;
    std::weak_ptr<int> m_delegateLife;
    QList<int> m_selectedIndexes;
    QList<QVariantMap> m_selectedFiles;
    QList<QVariantMap> m_dataList;
    QStringList m_trackerList;
    std::optional<QStringList> m_extensions;
};
