#pragma once
// Copies a list of files and folders of one store (the library, the cloud document container,
// a mirrored cloud account) into a folder of the library or of the container, on one thread
// of the default global queue. Nothing is removed from the source.
//
//     manager->setArrCopiedFiles(items); manager->setFileManager(source);
//     manager->setDestinationManager(destination); manager->setParentID(folder);
//     manager->setDelegate(delegate); manager->startCopyingFiles();
//
// The run takes the items in order. An item copied into the folder it comes from gets the
// next free copy name. When the destination already holds an item of the same name, the user
// is asked (through the installed prompter, on the main thread): "Override" replaces the
// existing item, "Don't Override" copies beside it under the next free name, "Skip" leaves
// the item out. No thread waits while the question is up; the answer resumes the run on a
// new thread of the global queue.
//
// "Override" copies the new item into a hidden folder beside the destination first; only a
// copy that is whole is swapped in (the old item set aside, the new one named, the old one
// removed), so a failed copy leaves the existing item as it was.
//
// Refused, and left out: a folder copied into itself or below it, children of a cloud folder
// whose names could leave their folder ("", ".", "..", "/" or NUL inside), and any built path
// outside the destination's root. Walks never follow symbolic links to folders.
//
// A cancel is looked at before each top-level item: a folder being copied is finished first;
// a question being asked ends the run at its answer. The delegate hears everything on the
// main thread, asynchronously; the main thread never waits for the copy thread.
#include "store/QYLFileManager.h"
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QYLCopyFileManager;

// Optional operations, each called on the main thread.
class QYLCopyFileManagerDelegate {
public:
    virtual ~QYLCopyFileManagerDelegate() = default;
    // The copy of one file (files inside copied folders too) begins; type 1 file, 0 folder.
    virtual void QYLCopyFileManagerOnStartCopyingAnItem(QYLCopyFileManager &, const QString &itemName, qint32 fileType)
    {
        (void)itemName;
        (void)fileType;
    }
    // The copy of one file has ended (also when it was left out); the index is that of its
    // top-level item.
    virtual void QYLCopyFileManagerFinishingCopyAndMoveAnItem(QYLCopyFileManager &, qint64 itemIndex, qint64 totalItems)
    {
        (void)itemIndex;
        (void)totalItems;
    }
    // Once, when the run ends by completion or cancel, with the names of the top-level items
    // that could not be copied whole (a failed copy, a refused name, a full disk), in order.
    // Items the user skipped are not among them.
    virtual void QYLCopyFileManagerOnFinishingCopyAndMoveFiles(QYLCopyFileManager &, const QStringList &leftOut)
    {
        (void)leftOut;
    }
};

// Asks the user what to do with a name clash. Installed by the application at start-up;
// called on the main thread. `answer` takes the index of the button chosen (any thread, once);
// an index outside the buttons asks again.
class QYLCopyFilePrompter {
public:
    virtual ~QYLCopyFilePrompter() = default;
    virtual void ask(const QString &title, const QString &message, const QStringList &buttons,
                     std::function<void(int buttonIndex)> answer) = 0;
};

class QYLCopyFileManager : public std::enable_shared_from_this<QYLCopyFileManager> {
    struct PrivateTag { };

public:
    static std::shared_ptr<QYLCopyFileManager> create();
    explicit QYLCopyFileManager(PrivateTag) { }

    // The prompter every copy manager asks; none installed answers "Skip". Any thread.
    static void setPrompter(std::shared_ptr<QYLCopyFilePrompter> prompter);
    static std::shared_ptr<QYLCopyFilePrompter> prompter();

    // Empties the list and clears the cancel flag, for the next run.
    void refreshData();
    // Copies one file into the folder: the new file's path for a copy within one store, an
    // empty string for a copy between stores (and for a file left out).
    QString doCopyAnFileItem(const QYLEntityFile &file, const QString &parentID);
    void doCopyFolder(const QYLEntityFile &folder, const QString &parentID);
    // Begins the run on the default global queue and returns at once.
    void startCopyingFiles();
    void cancelCopyingFiles();
    // The answer to the question: 0 Override, 1 Don't Override, 2 Skip; any other index asks
    // again.
    void alertViewClickedButtonAtIndex(int buttonIndex);

    QYLEntityFileList arrCopiedFiles() const;
    void setArrCopiedFiles(const QYLEntityFileList &files);
    QString parentID() const;
    void setParentID(const QString &parentID);
    qint64 parentType() const;
    void setParentType(qint64 type);
    std::shared_ptr<QYLFileManager> fileManager() const;
    void setFileManager(const std::shared_ptr<QYLFileManager> &manager);
    std::shared_ptr<QYLFileManager> destinationManager() const;
    void setDestinationManager(const std::shared_ptr<QYLFileManager> &manager);
    std::shared_ptr<QYLCopyFileManagerDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<QYLCopyFileManagerDelegate> &delegate);
    bool isCanceled() const { return m_isCanceled.load(); }
    // Whether a run is going (from its start until the finishing call was sent).
    bool isRunning() const { return m_running.load(); }

private:
    void threadForCopyingFiles();
    void doCopyFile();
    void askAbout(const QYLEntityFile &item);
    // The item copied whole into a hidden folder of the destination, then swapped in for the
    // existing item of its name.
    void overrideItem(const QYLEntityFile &item, const QString &parentID);
    void copyItem(const QYLEntityFile &item, const QString &parentID);
    bool insideDestination(const QString &path) const;
    void failed() { m_failures.fetch_add(1); }
    template <class F> void tellDelegate(F call);

    mutable std::mutex m_mutex;
    QYLEntityFileList m_arrCopiedFiles;
    QString m_parentID;
    qint64 m_parentType = -1;
    std::shared_ptr<QYLFileManager> m_fileManager;
    std::shared_ptr<QYLFileManager> m_destinationManager;
    std::weak_ptr<QYLCopyFileManagerDelegate> m_delegate;
    std::atomic<bool> m_isCanceled{false};
    std::atomic<bool> m_running{false};
    // Worked on by the copy thread only (and by the answer before it resumes the run).
    qint32 m_copyFileIndex = 0;
    qint32 m_status = 0;
    // Copies of the current item that failed or were left out.
    std::atomic<int> m_failures{0};
    // The top-level items of this run that were not copied whole (under m_mutex).
    QStringList m_leftOut;
};
