/*
 * Copies a list of items into a destination folder on a background thread, one top-level item at a
 * time. startCopyingFiles queues the run and doCopyFile loops over the list; on a name clash the
 * loop returns, and the answer queues doCopyFile again at the same index. Because of that, the
 * position and the answer live in m_copyFileIndex and m_status and not in local variables. Copy
 * steps report trouble by counting in m_failures, which the loop turns into the list of left-out
 * names. Properties are guarded by m_mutex, and delegate calls are posted to the main thread.
 */
#include "store/QYLCopyFileManager.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "foundation/Util.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLThumbnailQueue.h"
#include "store/StoreFileOperations.h"
#include "platform/QYLFileNames.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <sys/stat.h>

namespace {
// Guards the one prompter shared by all copy managers, which may be installed and fetched on
// different threads.
std::mutex g_prompterMutex;
std::shared_ptr<QYLCopyFilePrompter> g_prompter;

// File names as bytes, for the system calls and the StoreFileOperations functions that take them.
QByteArray fsPath(const QString &path) { return QYLFileNames::encodeName(path); }

// Names are joined by hand: a name from outside is never read as a resource path or a
// path of its own.
QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isInside(const QString &path, const QString &base)
{
    const QString p = VUQStringExtension::standardizedPath(path);
    const QString b = VUQStringExtension::standardizedPath(base);
    // The slash added to the base keeps siblings apart: "/a/bc" is not inside "/a/b", while "/a/b"
    // itself and "/a/b/c" are. The base "/" already ends in one, and an empty base contains
    // nothing.
    return !b.isEmpty() && (p == b || p.startsWith(b == QLatin1String("/") ? b : b + QLatin1Char('/')));
}

bool exists(const QString &path)
{
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    return ::lstat(fsPath(path).constData(), &st) == 0;
}
}

std::shared_ptr<QYLCopyFileManager> QYLCopyFileManager::create() { return std::make_shared<QYLCopyFileManager>(PrivateTag{}); }

void QYLCopyFileManager::setPrompter(std::shared_ptr<QYLCopyFilePrompter> prompter)
{
    std::lock_guard<std::mutex> lock(g_prompterMutex);
    g_prompter = std::move(prompter);
}

std::shared_ptr<QYLCopyFilePrompter> QYLCopyFileManager::prompter()
{
    std::lock_guard<std::mutex> lock(g_prompterMutex);
    // Returns a shared copy, so the caller can use the prompter after the lock is released even if
    // another one is installed meanwhile.
    return g_prompter;
}

// ---- properties

QYLEntityFileList QYLCopyFileManager::arrCopiedFiles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrCopiedFiles;
}
void QYLCopyFileManager::setArrCopiedFiles(const QYLEntityFileList &files)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrCopiedFiles = files;
}
QString QYLCopyFileManager::parentID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_parentID;
}
void QYLCopyFileManager::setParentID(const QString &parentID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parentID = parentID;
}
qint64 QYLCopyFileManager::parentType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_parentType;
}
void QYLCopyFileManager::setParentType(qint64 type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parentType = type;
}
std::shared_ptr<QYLFileManager> QYLCopyFileManager::fileManager() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fileManager;
}
void QYLCopyFileManager::setFileManager(const std::shared_ptr<QYLFileManager> &manager)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileManager = manager;
}
std::shared_ptr<QYLFileManager> QYLCopyFileManager::destinationManager() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_destinationManager;
}
void QYLCopyFileManager::setDestinationManager(const std::shared_ptr<QYLFileManager> &manager)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_destinationManager = manager;
}
std::shared_ptr<QYLCopyFileManagerDelegate> QYLCopyFileManager::delegate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null once the delegate has been destroyed, since the manager does not own it.
    return m_delegate.lock();
}
void QYLCopyFileManager::setDelegate(const std::weak_ptr<QYLCopyFileManagerDelegate> &delegate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delegate = delegate;
}

void QYLCopyFileManager::refreshData()
{
    // Position, answer and left-out names are not touched here; threadForCopyingFiles resets them
    // when a run starts.
    setArrCopiedFiles({});
    m_isCanceled.store(false);
}

// Posts a call to the main thread. The delegate is held weakly and the call is dropped if it has
// died by then, while the manager is kept alive until the call is done. Because the call runs
// later, `call` must capture values and not references. shared_from_this needs a manager owned by
// a shared_ptr, as create() returns.
template <class F> void QYLCopyFileManager::tellDelegate(F call)
{
    std::weak_ptr<QYLCopyFileManagerDelegate> weak;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        weak = m_delegate;
    }
    dispatchMainAsync([weak, self = shared_from_this(), call] {
        if (const auto target = weak.lock()) call(*target, *self);
    });
}

// ---- the run

void QYLCopyFileManager::startCopyingFiles()
{
    if (m_running.exchange(true)) return;   // one run at a time
    // Cleared only after the guard above, so a refused second start cannot undo the cancel of the
    // run under way.
    m_isCanceled.store(false);
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self = shared_from_this()] {
        self->threadForCopyingFiles();
    });
}

void QYLCopyFileManager::cancelCopyingFiles()
{
    m_isCanceled.store(true);
    // The copy thread may be waiting for a download in doCopyAnFileItem and reads the flag only
    // before the next top-level item, so the source is asked to stop as well.
    if (const auto source = fileManager()) source->cancelActiveDownloading();
}

// Resets the state of a run. This is kept out of doCopyFile, which is entered again after each
// question and must go on where it stopped.
void QYLCopyFileManager::threadForCopyingFiles()
{
    m_copyFileIndex = 0;
    m_status = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_leftOut.clear();
    }
    doCopyFile();
}

void QYLCopyFileManager::doCopyFile()
{
    // Taken afresh on each entry, also after an answer, while m_copyFileIndex is kept. The list
    // must therefore stay the same until the run has finished.
    const QYLEntityFileList items = arrCopiedFiles();
    const QString parent = parentID();
    const std::shared_ptr<QYLFileManager> destination = destinationManager();
    for (;;) {
        // A missing manager ends the run in the same way as a cancel or the end of the list, so
        // the delegate still gets its finishing call.
        if (m_isCanceled.load() || m_copyFileIndex >= items.size() || !destination || !fileManager()) {
            QStringList leftOut;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                leftOut = m_leftOut;
            }
            // Cleared before the finishing call is posted, so the delegate can start the next run
            // from inside that call.
            m_running.store(false);
            tellDelegate([leftOut](QYLCopyFileManagerDelegate &d, QYLCopyFileManager &m) {
                d.QYLCopyFileManagerOnFinishingCopyAndMoveFiles(m, leftOut);
            });
            return;
        }
        const QYLEntityFilePtr item = items.at(m_copyFileIndex);
        const QString itemFolder = VUQStringExtension::standardizedPath(QFileInfo(item->fileURL().toLocalFile()).path());
        const bool sameFolder = itemFolder == VUQStringExtension::standardizedPath(parent);
        // No question is asked for an item copied into its own folder, nor when m_status already
        // holds an answer. Say item 1 of three clashes: the loop returns with the index at 1, the
        // answer Override sets the status to 1, and the next entry replaces item 1 and goes on to
        // item 2 with status 0.
        if (!sameFolder && m_status == 0 && destination->fileHasSameName(item->fileName(), parent)) {
            askAbout(*item);   // the answer resumes the run
            return;
        }
        m_failures.store(0);
        // 1 replaces and 3 skips. 0 (no clash) and 2 (Don't Override) both take the default branch
        // and copy.
        switch (m_status) {
        case 1: overrideItem(*item, parent); break;
        case 3: break;
        default: copyItem(*item, parent); break;
        }
        // One entry for each top-level item, however many files inside it failed.
        if (m_failures.load() > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_leftOut << item->fileName();
        }
        ++m_copyFileIndex;
        // An answer holds for one item only; the next clash asks again.
        m_status = 0;
    }
}

void QYLCopyFileManager::askAbout(const QYLEntityFile &item)
{
    // The texts are built here so that the posted lambda carries only values and does not refer to
    // the item.
    const QString title = QYLLocalized(Util::kProductName);
    const QString message =
        QYLLocalized("File %@ already exist. Do you want to override?").replace(QLatin1String("%@"), item.fileName());
    const QStringList buttons{QYLLocalized("Override"), QYLLocalized("Don't Override"), QYLLocalized("Skip")};
    dispatchMainAsync([self = shared_from_this(), title, message, buttons] {
        // Shared by all copies of `answer`, so only the first answer counts. A second one would
        // start another doCopyFile loop on the same index.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto answer = [self, answered](int index) {
            if (!answered->exchange(true)) self->alertViewClickedButtonAtIndex(index);
        };
        // Without a prompter the question is answered at once; otherwise the run would never
        // resume and m_running would stay set.
        if (const std::shared_ptr<QYLCopyFilePrompter> asker = prompter())
            asker->ask(title, message, buttons, answer);
        else
            answer(2);
    });
}

void QYLCopyFileManager::alertViewClickedButtonAtIndex(int buttonIndex)
{
    // No cancel button: an index of none (-1, the alert dismissed) asks again.
    m_status = buttonIndex == 0 ? 1 : buttonIndex == 1 ? 2 : buttonIndex < 0 ? 0 : 3;
    // Queued after the status is set, so the resumed loop sees the answer. The index has not
    // moved, so the loop takes up the item that was asked about.
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self = shared_from_this()] { self->doCopyFile(); });
}

bool QYLCopyFileManager::insideDestination(const QString &path) const
{
    const std::shared_ptr<QYLFileManager> destination = destinationManager();
    const QString root = destination ? destination->rootPath() : QString();
    // Without a destination or a root path, the folder being copied into serves as the limit.
    return isInside(path, root.isEmpty() ? parentID() : root);
}

void QYLCopyFileManager::copyItem(const QYLEntityFile &item, const QString &parentID)
{
    if (item.isDirectory())
        doCopyFolder(item, parentID);
    else
        doCopyAnFileItem(item, parentID);
}

// Replaces an existing item in three steps: copy into a staging folder, move the old item aside,
// move the new one to its name. A failure before the last step leaves the old name in place or
// puts it back.
void QYLCopyFileManager::overrideItem(const QYLEntityFile &item, const QString &parentID)
{
    const QString target = childPath(parentID, item.fileName());
    // Checked before anything is made, because the target is later moved aside and removed.
    if (!QYLFileManager::isAcceptableName(item.fileName()) || !insideDestination(target)) {
        failed();
        return;
    }
    // The new item goes into a hidden folder beside the old one (same file system, not listed).
    QByteArray pattern = fsPath(childPath(parentID, QStringLiteral(".copying-XXXXXX")));
    // mkdtemp writes the name it chose into `pattern`, which is why the staging path is decoded
    // from it only afterwards.
    if (!::mkdtemp(pattern.data())) {
        failed();
        return;
    }
    const QString staging = QYLFileNames::decodeName(pattern);
    // The staging folder is new and empty, so the item's own name is free there and the copy is
    // looked for under that name.
    copyItem(item, staging);
    const QString made = childPath(staging, item.fileName());
    if (m_failures.load() == 0 && exists(made)) {
        const std::shared_ptr<QYLFileManager> destination = destinationManager();
        // The paths of the old covers are collected before the swap; afterwards the same folder
        // path would list the new children. A link to a folder is not walked.
        QStringList oldCovers{target};
        if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink())
            for (const QYLEntityFilePtr &child : destination->getRescurseAllChildOfFolder(target)) oldCovers << child->path();
        // Set aside inside the staging folder, so the final removal takes the old item too. The
        // unique name cannot meet that of the new copy.
        const QString aside = childPath(staging, QStringLiteral(".previous-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        const int asideError = StoreFileOperations::renameNoReplace(fsPath(target), fsPath(aside));
        // ENOENT means the old item has vanished meanwhile: nothing needs to be set aside and the
        // name is free.
        if (asideError == 0 || asideError == ENOENT) {
            if (StoreFileOperations::renameNoReplace(fsPath(made), fsPath(target)) == 0) {
                StoreFileOperations::syncFolder(fsPath(parentID));
                for (const QString &cover : oldCovers) QYLThumbnailQueue::shareQueue().removeCachedThumbnailAtPath(cover);
            } else {
                // Put back before the staging folder is removed below, as the old item would
                // otherwise go with it.
                if (asideError == 0) StoreFileOperations::renameNoReplace(fsPath(aside), fsPath(target));
                failed();
            }
        } else {
            failed();
        }
    }
    // What is left there: the old item once replaced, or the failed copy.
    StoreFileOperations::removeItem(pattern);
}

QString QYLCopyFileManager::doCopyAnFileItem(const QYLEntityFile &file, const QString &parentID)
{
    const QString name = file.fileName();
    tellDelegate([name](QYLCopyFileManagerDelegate &d, QYLCopyFileManager &m) {
        d.QYLCopyFileManagerOnStartCopyingAnItem(m, name, 1);
    });
    // Remembered now, because the posted call runs later, when the loop may already be at another
    // item. For a file inside a folder this is the index of the top-level folder.
    const qint64 index = m_copyFileIndex;
    const qint64 total = arrCopiedFiles().size();
    // Called on every way out, so each start message is followed by a finish message even when the
    // file failed.
    const auto finished = [this, index, total] {
        tellDelegate([index, total](QYLCopyFileManagerDelegate &d, QYLCopyFileManager &m) {
            d.QYLCopyFileManagerFinishingCopyAndMoveAnItem(m, index, total);
        });
    };
    const std::shared_ptr<QYLFileManager> source = fileManager();
    const std::shared_ptr<QYLFileManager> destination = destinationManager();
    QString result;
    if (!source || !destination || !QYLFileManager::isAcceptableName(name)) {
        failed();
        finished();
        return result;
    }
    // Copies between stores: the next free name in the destination and the plain export.
    const auto exportInto = [&](const QString &from) {
        const QString to = childPath(parentID, destination->createACopiedNameOfFile(name, parentID, true));
        // An empty `from` means there is no local content, as for a cloud file without a cached
        // copy. Only a result of 1 from the export counts as success.
        if (from.isEmpty() || !insideDestination(to) || source->exportPDFFileWithID(from, to, QString()) != 1) failed();
    };
    // Within one kind of store the source manager makes the copy and picks its name. This is the
    // only route that fills in the returned path.
    if (source->documentType() == destination->documentType()) {
        const QYLEntityFilePtr folder = source->fileWithPath(parentID);
        const QYLEntityFilePtr copy = folder ? source->makeCopyFile(file, *folder) : nullptr;
        if (copy && insideDestination(copy->path()))
            result = copy->path();
        else
            failed();
    } else if (source->documentType() == QYLDocumentTypeICloud) {
        // The file may be only a placeholder: it is brought down first. The completion (on
        // the main thread) only tells this thread, which waits and then copies.
        struct Wait {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
            bool ok = false;
        };
        // Owned by both sides, so the mutex is still there while the completion unlocks it, even
        // if this thread has already gone on.
        auto wait = std::make_shared<Wait>();
        // The download takes a shared entity while `file` is only a reference, so one is built
        // with the same path, name and type.
        auto entity = std::make_shared<QYLFileItem>(file.path(), false);
        entity->setFileName(name);
        entity->setDocumentType(file.documentType());
        source->downloadPDFFileForDocumentURL(
            entity,
            [wait](QYLEntityFilePtr, const QYLError &error) {
                std::lock_guard<std::mutex> lock(wait->mutex);
                wait->ok = error.isNull();
                wait->done = true;
                wait->cv.notify_all();
            },
            [](const QString &, float) {});
        bool ok = false;
        {
            std::unique_lock<std::mutex> lock(wait->mutex);
            // The condition covers a completion that came before the wait began, as well as false
            // wake-ups. Run on the main thread, this wait would block the very completion it
            // needs.
            wait->cv.wait(lock, [&] { return wait->done; });
            ok = wait->ok;
        }
        if (ok)
            exportInto(file.path());
        else
            failed();
    } else {
        exportInto(file.readingPath());
    }
    finished();
    return result;
}

// Copies a folder by recursion, making the new folder first and then its children inside it. A
// child that fails is counted and the others go on, so a folder may arrive incomplete and is then
// reported as left out.
void QYLCopyFileManager::doCopyFolder(const QYLEntityFile &folder, const QString &parentID)
{
    const std::shared_ptr<QYLFileManager> source = fileManager();
    const std::shared_ptr<QYLFileManager> destination = destinationManager();
    const QString name = folder.fileName();
    if (!source || !destination || !QYLFileManager::isAcceptableName(name) || !insideDestination(parentID)) {
        failed();
        return;
    }
    if (source->isCloudType()) {
        // A source that is not a QYLCloudFileManager gives no account, hence an empty root, and is
        // refused below.
        auto *cloud = dynamic_cast<QYLCloudFileManager *>(source.get());
        const std::shared_ptr<QYLCManager> account = cloud ? cloud->getCloudManager() : nullptr;
        const QString root = account ? account->getCacheDataRootPathWithCloudType(cloud->cloudType()) : QString();
        if (root.isEmpty()) {
            failed();
            return;
        }
        // A path that already begins with the root is kept, otherwise the root is put before it:
        // with root "/m/7", "/Books" becomes "/m/7/Books". "/m/70/x" also begins with those
        // characters and is kept, but the isInside check then refuses it.
        const QString mirror = folder.path().startsWith(root) ? folder.path() : root + folder.path();
        if (!isInside(mirror, root)) {
            failed();
            return;
        }
        const QYLEntityFilePtr made = destination->addNewFolderWithName(name, parentID);
        if (!made || !insideDestination(made->path())) {
            failed();
            return;
        }
        // Children come from the account's listing and not from the disk, so files without a local
        // copy are noticed and counted as failed.
        for (const QYLEntityFilePtr &child : source->listFiles(folder.fileID(), 1)) {
            const QString childName = child->fileName();
            if (!QYLFileManager::isAcceptableName(childName)) {
                failed();
                continue;
            }
            if (child->isDirectory()) {
                // The path given to the recursion already begins with the root, so it is not
                // prefixed twice. The identifier is needed because the next level is listed by it.
                QYLEntityFile sub(childPath(mirror, childName), true);
                sub.setFileName(childName);
                sub.setFileID(child->fileID());
                doCopyFolder(sub, made->path());
                continue;
            }
            const auto *cloudFile = dynamic_cast<const QYLCloudFile *>(child.get());
            const QString local = cloudFile ? cloudFile->localFilePath() : QString();
            const QYLEntityFilePtr entity = local.isEmpty() ? nullptr : destination->fileWithPath(local);
            if (!entity || entity->isDirectory()) {
                failed();   // no local copy: left out
                continue;
            }
            // The copy gets the name from the account's listing, whatever the cached file is
            // called.
            entity->setFileName(childName);
            doCopyAnFileItem(*entity, made->path());
        }
        return;
    }
    // The library or the container: the folder's directory, one level at a time.
    if (StoreFileOperations::isSameOrInside(fsPath(parentID), fsPath(folder.path()))) {
        failed();   // into itself or below it: a copy that would not end
        return;
    }
    const QYLEntityFilePtr made = source->addNewFolderWithName(name, parentID);
    if (!made || !insideDestination(made->path())) {
        failed();
        return;
    }
    // Hidden entries are not asked for, so dot files stay out of the copy. On Unix the System flag
    // brings in broken links and special files, which the checks below drop.
    const QFileInfoList entries =
        QDir(folder.path()).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Links to folders are never followed; special files are left out.
        if (entry.isSymLink() && entry.isDir()) continue;
        // A broken link is neither a folder nor a file, so it is passed over without counting as a
        // failure. A link to a regular file goes on as a file.
        if (!entry.isDir() && !entry.isFile()) continue;
        const QYLEntityFilePtr child = source->fileWithPath(childPath(folder.path(), entry.fileName()));
        if (!child) {
            failed();
            continue;
        }
        // Children go into the folder as it was actually made, not into a path built again from
        // its name.
        if (child->isDirectory())
            doCopyFolder(*child, made->path());
        else
            doCopyAnFileItem(*child, made->path());
    }
}
