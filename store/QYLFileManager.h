#pragma once
// The base of every file manager: one manager per store (the library on the device, the cloud
// document container, each mirrored cloud account). It works on a store whose items are a
// folder tree on the device: listing, lookups, search, new folders, rename, move, copy,
// delete and colour tags. Subclasses supply the root folder, the document type and the cloud
// hooks. In the stores on the device an item's identifier (`fileID`) is its absolute path.
//
// Every query asks the file system; nothing is cached. The operations run on the caller's
// thread (the screens call them on the main thread, the copy manager from a global queue)
// and hold no lock. They post no notice: changes in a root reach the screens through the
// local manager's watcher.
//
// Nothing is replaced silently: names from the user or another program ("", ".", "..", or
// holding "/" or NUL are refused) are made unique among the folder's listed items, and the
// file-system step never replaces an item that is there anyway (an unlisted one, or one made
// meanwhile); such a clash takes the next number. Failures are reported (none or false, with
// a QYLError of the domain "QYLFileManager"), and the entity, the favourites and the covers
// change only after the file-system step succeeded.
//
// Managers are shared objects made with create<T>(), which runs the creation-time work.
#include "PDFEngines/QYLOutline.h"
#include "PDFEngines/QYLPDFEngine.h"
#include "platform/QYLError.h"
#include "platform/graphics/QYLColor.h"
#include "store/QYLEntityFile.h"
#include <QList>
#include <QSet>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct stat;
class QYLPDFContext;
class QYLPDFDocument;
class QYLCloudFileManager;
class QYLPDFFileMonitor;
class QYLRecentManager;

// Posted by a manager whose root changed (object: the manager as
// NotificationCenter::objectFor<QYLFileManager>; user info {"Path": the folder}).
inline constexpr const char *QYLFileManagerDirectoryContentChangedNotification =
    "QYLFileManagerDirectoryContentChangedNotification";
inline constexpr const char *kQYLFileManagerErrorDomain = "QYLFileManager";

class QYLFileManager : public std::enable_shared_from_this<QYLFileManager> {
public:
    using ImportCompletion = std::function<void(QYLEntityFilePtr entity)>;
    using StoreCompletion = std::function<void(const QUrl &url, const QYLError &error)>;
    using SetupCompletion = std::function<void(const QUrl &url, const QYLError &error)>;
    using DownloadCompletion = std::function<void(QYLEntityFilePtr entity, const QYLError &error)>;
    using DownloadProgress = std::function<void(const QString &path, float progress)>;

    // Codes of the domain "QYLFileManager".
    enum ErrorCode {
        CloudContainerUnavailable = 1,
        InvalidName = 2,          // "", ".", "..", or a name holding "/" or NUL
        NoSuchItem = 3,           // the item to work on is not there
        FileSystemFailure = 4,    // the file system refused a step (underlying error: errno)
        RootNotRemovable = 5,
        NoFreeName = 6,
        DestinationInsideItem = 7 // a folder copied or moved into itself
    };

    // Makes a manager and runs its creation-time work (init()).
    template <class T, class... Args> static std::shared_ptr<T> create(Args &&...args)
    {
        std::shared_ptr<T> manager(new T(std::forward<Args>(args)...));
        static_cast<QYLFileManager *>(manager.get())->init();
        return manager;
    }

    QYLFileManager();
    virtual ~QYLFileManager();
    QYLFileManager(const QYLFileManager &) = delete;
    QYLFileManager &operator=(const QYLFileManager &) = delete;

    // ---- hooks of the subclasses (base behaviour in the comments)
    virtual QYLDocumentType documentType() const { return QYLDocumentTypeLocal; }
    virtual bool isCloudType() const { return false; }
    virtual bool isSetup() const { return true; }
    virtual QString ownerDisplayName() const { return QString(); }
    virtual QString fileManagerName() const { return QStringLiteral("FileManager"); }
    // The root folder; empty when the store has none.
    virtual QUrl documentDirectoryURL() const { return QUrl(); }
    // When set up, calls the completion at once with the root and no error; otherwise nothing.
    virtual void setupFileManagerWithCompletionHandle(const SetupCompletion &completion);
    virtual QString getFileCachePath(const QString &path) const { return path; }
    virtual bool needDownloadContentOfFile(const QYLEntityFile &) const { return false; }
    static bool downloadPDFFileURL(const QUrl &url, QYLError *error = nullptr);
    // The completion (when given) runs at once on the caller's thread with the same entity.
    virtual void downloadPDFFileForDocumentURL(const QYLEntityFilePtr &file, const DownloadCompletion &completion,
                                               const DownloadProgress &progress);
    virtual void downloadPDFFolderForDocumentURL(const QYLEntityFilePtr &folder, const DownloadCompletion &completion,
                                                 const DownloadProgress &progress);
    virtual void cancelActiveDownloading() {}

    // ---- paths and roots
    QString rootPath() const;
    QYLEntityFilePtr rootDirectory() const;
    // Makes the root (with missing parents, mode 0700: only this user may read the library)
    // when nothing is there. Answers true in every case.
    bool createStoreDirectoryIfNeed() const;

    // ---- lookups, from the file system at the moment of the call
    // The item's entity (a QYLFileItem), or none. A link is not a folder here: it is looked up
    // as the file it names, or as itself.
    virtual QYLEntityFilePtr fileWithPath(const QString &path) const;
    QYLEntityFilePtr resolveFilePath(const QString &path) const { return fileWithPath(path); }
    QYLEntityFilePtr parentFolderOfFile(const QYLEntityFile &file) const;
    bool checkExistingOfFileAtPath(const QString &path) const;
    bool validateFileObject(const QYLEntityFile &file) const;
    // -1 when nothing is at its readingPath, otherwise its size (single precision).
    double sizeOfFile(const QYLEntityFile &file) const;

    // ---- listing and searching
    // One level of the folder in the order of the directory: folders (except "Inbox" at the
    // library's root) and regular files (or links to them) whose last extension is supported;
    // names beginning with "." are skipped. The two integers are accepted and ignored.
    virtual QYLEntityFileList listFiles(const QString &folder, int type, int sortOrder) const;
    QYLEntityFileList listFiles(const QString &folder, int sortOrder) const { return listFiles(folder, -1, sortOrder); }
    // Every file below the folder, at any depth (folders themselves never appear).
    QYLEntityFileList getRescurseAllChildOfFolder(const QString &folder) const;
    // Every file below the folder whose name contains the keyword (any case); all of them for
    // an empty keyword; nothing for a null folder. Depth first in the order of listFiles, each
    // folder's finds where the folder stands. This one walks listFiles; a manager whose
    // listing is the folder on disk walks the disk instead (searchFolderOnDisk).
    virtual QYLEntityFileList searchFilesWithKeyword(const QString &keyword, const QString &parentID) const;
    // A cloud account's manager answers from its database (case-insensitive, rows pending
    // deletion included).
    virtual bool fileHasSameName(const QString &name, const QString &folder) const;
    // The name, or "base n.ext" for the first n from 1 that no listed item of the folder has.
    QString createACopiedNameOfFile(const QString &name, const QString &parentID, bool isCopy) const;

    // ---- changing the store
    // The new folder's entity, or none.
    // A cloud account's manager adds a folder row waiting for upload (parentID a FileID).
    virtual QYLEntityFilePtr addNewFolderWithName(const QString &name, const QString &parentID, QYLError *error = nullptr);
    // The name used (unique in the item's folder), or a null string. Sets the entity's
    // fileName, path and (when it was the path) fileID; the cover goes along; a favourite
    // leaves the list.
    QString renameFile(QYLEntityFile &file, const QString &newName, QYLError *error = nullptr);
    // Moves the item into the folder under a unique name (across file systems: copied whole,
    // then the original removed). Sets the entity's fileName, path and fileID to the
    // destination; the cover goes along; a favourite leaves the list. A folder of a cloud
    // account moves its local copies (doMoveFolder).
    // A cloud account's manager adds the item's content as a new row of the folder (a FileID)
    // under a free name, waiting for upload; the source is not touched.
    virtual bool moveFile(QYLEntityFile &file, const QString &folder, QYLError *error = nullptr);
    // Moves the item into the folder in place of the folder's item of the same name, which
    // stays until the moved item is whole in the folder: the item arrives under a hidden name,
    // the existing item is set aside, the moved one is named without replacing anything, and
    // only then the old one is removed. Without an item of that name it is a plain move. On
    // failure both stay where they were (an item copied across file systems keeps its source)
    // and the entity is unchanged.
    bool moveFileReplacing(QYLEntityFile &file, const QString &folder, QYLError *error = nullptr);
    // Moves a cloud folder's local copies into a new folder of this store (named after it),
    // recursively; the source in the mirror stays. False when any part could not be moved.
    // `made`, when given, gets the new folder's entity.
    bool doMoveFolder(const QYLEntityFile &folder, const QString &parentID, QYLCloudFileManager &cloud,
                      QYLError *error = nullptr, QYLEntityFilePtr *made = nullptr);
    // Answers true and does nothing; stores that copy within themselves override it.
    virtual bool copyFile(const QYLEntityFile &file, const QYLEntityFile &folder);
    // A copy of the item (folders with everything in them) in the folder under a unique name.
    QYLEntityFilePtr makeCopyFile(const QYLEntityFile &file, const QYLEntityFile &folder, QYLError *error = nullptr);
    // Removes the item (folders with everything in them, links never followed) with its
    // covers and its favourite. A missing path answers true; the store's root is refused.
    // A cloud account's manager takes the row's FileID and marks the row for deletion.
    virtual bool deleteFileWithFileID(const QString &path, QYLError *error = nullptr);
    // Writes the tag ("user.ColorTag", 8 bytes little-endian 0x00RRGGBB); none or the clear
    // colour removes it. Answers whether the attribute was written (or removed), and only
    // then sets the entity's tag.
    virtual bool setColoredTag(const QYLColor &color, QYLEntityFile &file, QYLError *error = nullptr);
    // The tag read from the entity's path (none when absent or 0), also stored in the entity.
    virtual QYLColor coloredTagForFileAtPath(QYLEntityFile &file) const;

    // ---- state
    bool isUbiquity() const { return m_state->isUbiquity.load(); }
    QUrl URLForUbiquity() const;
    // Subclasses that follow the container (its monitor) override it and call it.
    virtual void setURLForUbiquity(const QUrl &url);
    std::shared_ptr<QYLPDFFileMonitor> fileMonitor() const;
    void setFileMonitor(const std::shared_ptr<QYLPDFFileMonitor> &monitor);
    std::shared_ptr<QYLRecentManager> recentManager() const;
    // Turning on takes the container's location (once: a location found stays) and sets
    // isUbiquity only when there is one; turning off clears isUbiquity and keeps the location.
    // Then the root is made when missing and the recent list is made anew for the status.
    void updateCloudStatus(bool useCloud);

    // ---- exports (the identifier of a file is its path)
    // Copies the file unchanged to `toPath`: into a hidden sibling there, on disk, then named
    // without replacing anything, so the destination appears only whole and an existing one
    // fails the copy. Calls the progress once, when given, with the source path and 1.0,
    // whatever the outcome. Answers 1, or -3 when the copy failed (nothing is left at
    // `toPath`). The password is not used. Cloud-backed stores override it.
    virtual int exportPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                                    const DownloadProgress &progress = {});
    // Writes a new PDF at `toPath` whose pages show the source's pages with every annotation,
    // form field and the optional watermark drawn into their content, optionally with the
    // outline (or the bookmarks) and pages listing the notes. Synchronous; callers run it off
    // the main thread. Answers 1 (written), 0 (still locked after the password), -1 (printing
    // not allowed) or -3 (writing failed; nothing is left at `toPath`).
    virtual int exportFlatenPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                                          const QVariantMap &watermarkData, const DownloadProgress &progress = {});
    int exportFlatenPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                                  const DownloadProgress &progress = {})
    {
        return exportFlatenPDFFileWithID(fileID, toPath, password, QVariantMap(), progress);
    }
    // Pieces of the flattened export. One notes page of `size` (made taller when the text
    // needs it) showing `html`, added to the PDF being written.
    static void drawExtraPageWithPageSize(QYLPDFContext *context, const QSizeF &size, const QString &html);
    // The outline copy: every entry leads to its page (found through the document) by a
    // go-to action that fits the page; an entry whose page is not found keeps its title and
    // children, without an action. The engine is not used.
    static QYLOutlinePtr newOutlineForFlattenoriginalDocument(const std::shared_ptr<QYLPDFDocument> &document,
                                                              const QYLOutlinePtr &outline, const QYLPDFEnginePtr &engine);
    static QList<QYLOutlineItemPtr> createOutlineItemsForFlattenOriginalDocument(const std::shared_ptr<QYLPDFDocument> &document,
                                                                                 const QList<QYLOutlineItemPtr> &items,
                                                                                 const QYLPDFEnginePtr &engine);
    static QYLOutlineItemPtr newOutlineWithTitle(const QString &title, qint64 page,
                                                 const std::optional<QList<QYLOutlineItemPtr>> &kids,
                                                 const QYLPDFEnginePtr &engine);

    // ---- class operations
    // The manager of the default slot: the one stored, else the local manager.
    static std::shared_ptr<QYLFileManager> defaultManager();
    static void setDefaultManager(const std::shared_ptr<QYLFileManager> &manager);
    // The 30 lower-case extensions a listing shows.
    static const QSet<QString> &supportedExtensions();
    // Whether a name from the user or another program may name an item.
    static bool isAcceptableName(const QString &name);

    // ---- imports and the storage switch
    // Imports copy an item into the store under a free name and hand back its entity; the
    // source stays. They run on the caller's thread and call the completion (when given)
    // exactly once before they return, with none when nothing was imported: a missing source,
    // a refused name ("", ".", "..", "/" or NUL), an item already at the free name (an
    // unlisted one, or one made meanwhile), or a failed copy. The copy is made under a hidden
    // name in the destination, on disk, and only then named, never replacing anything, so a
    // failed import leaves nothing behind. No folder (none) is the store's root.
    // `generateThumb` is accepted and has no effect.
    void importFileFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder, const ImportCompletion &completion);
    virtual void importFileFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder, const QString &fileName,
                                    const ImportCompletion &completion, bool generateThumb);
    // As importFileFromPath, but the copy is never excluded from backups.
    void importOtherFileFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder,
                                 const ImportCompletion &completion);
    void importOtherFileFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder, const QString &fileName,
                                 const ImportCompletion &completion, bool generateThumb);
    // Copies a whole folder (without the symbolic links and special files in it) into the
    // folder under a free name, then calls the completion with the new folder's entity, or
    // none. Synchronous, like the file imports.
    virtual void importFolderFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder,
                                      const ImportCompletion &completion);
    // Imports the paths from `index` on, one after another in their order, then calls the
    // completion once.
    void importArray(const QStringList &paths, const QYLEntityFilePtr &folder, qsizetype index,
                     const std::function<void()> &completion);
    // Whether an item exists at the URL's path (Linux keeps no backup exclusion to set).
    static bool addSkipBackupAttributeToItemAtURL(const QUrl &url);
    // The first-run import: every "pdf" file (any case) of the resources folder "PDFs" into
    // the local library's root, in the order the folder lists them, then the completion (at
    // once when there is none). importingInitialData() is true meanwhile.
    static void setUpInitialDataWithCompletionHandler(const std::function<void()> &completion);
    static bool importingInitialData();
    // The folder the samples come from.
    static QString sampleFolder();
    // Hands a container file to the download queue (iCloudDownloadManager): the completion
    // gets no error at once for a file that is on this machine (or not in the container),
    // otherwise, on the main thread, none once it came down or the last attempt's error.
    static void requestDownloadFileAt(const QUrl &url, const std::function<void(const QYLError &error)> &completion);
    // Switches storage to the cloud document container (or back to the device) and
    // calls back on the main thread. Answers true (the request was accepted). The cloud
    // document container is not available on this system, so switching to it fails with
    // the error domain "QYLFileManager", code 1.
    bool storeDataInCloud(bool useCloud, bool cleanUp, const StoreCompletion &completion);
    static bool cloudContainerAvailable() { return false; }

protected:
    // Creation-time work, run by create() once the object is complete: the network-activity
    // indicator is switched to automatic, and on the low-priority global queue the root is
    // made. The cloud status starts off and is not touched here. Subclasses that override it call it
    // first.
    virtual void init();
    // searchFilesWithKeyword over the folder on disk, with the items, order, rule and skips of
    // the base listing, but reading only the names and kinds of the entries: the entity (its
    // status, colour tag and sizes) is made for the matching files only. A folder is read
    // whole and closed before the walk goes down into its folders, so the depth holds no
    // descriptors.
    QYLEntityFileList searchFolderOnDisk(const QString &keyword, const QString &folder) const;

private:
    // The entity a listing makes for an entry: its status (the target's for a link to a file),
    // its path on disk, and its name as read and as shown.
    static QYLEntityFilePtr listedItem(const QString &folderPrefix, const QString &itemName, const char *name,
                                       bool folderItem, const struct stat &st, const char *itemPath,
                                       QYLDocumentType type);
    // The folder (no trailing slash) is the library's root, where "Inbox" is not listed.
    bool isLibraryRootFolder(const QString &base) const;
    struct SharedState {
        std::atomic<bool> isUbiquity{false};
    };
    bool moveItem(QYLEntityFile &file, const QString &source, const QString &folder, const QString &name,
                  QString *destination, QYLError *error);
    QSet<QString> listedNames(const QString &folder) const;
    QYLEntityFilePtr importItem(const QString &sourcePath, const QYLEntityFilePtr &folder, const QString &name,
                                bool folderImport);

    std::shared_ptr<SharedState> m_state;
    std::shared_ptr<QYLRecentManager> m_recentManager;
    mutable std::mutex m_mutex;
    QUrl m_URLForUbiquity;
    std::shared_ptr<QYLPDFFileMonitor> m_fileMonitor;
};
