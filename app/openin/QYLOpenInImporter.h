#pragma once
// Files and URLs that other programs hand to the application.
//  - "db-" and "boxsdk-" URLs are the return leg of a cloud sign-in and go to the
//    Dropbox and Box clients; a Dropbox client that takes one and is then linked has
//    "kQYLDropboxDidLinkNotification" posted with the URL. The application's Dropbox
//    session signs in through a loopback listener and takes no such URL: one goes the
//    way of a refused Dropbox URL.
//  - Local file URLs are handed-over files: each is copied (never moved; a symbolic
//    link is followed, to a regular file only) into a private folder made for this
//    hand-over under the temporary folder, then offered in the folder picker and
//    imported into the chosen folder through that store's file manager and opened. Zip
//    archives may be unpacked instead (with a password prompt for encrypted ones) and
//    imported as a folder. Several hand-overs are queued and offered one after another,
//    in the order they came; a hand-over's private folder is removed when it has been
//    dealt with.
//  - Any other URL is refused.
// Files that cannot be taken are told in one alert: while it is on screen, later
// refusals are added to it.
// Everything here runs on the main thread; the copies of a running instance's
// hand-overs, unpacking and folder copies run on a background queue and come back to it.
#include "CloudServicesManager/QYLDropboxSession.h"   // kQYLDropboxDidLinkNotification
#include "foundation/QYLZipExtractor.h"
#include "library/QYLUnzipImport.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "library/QYLFolderTreeVC.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class QWidget;
class QYLHomeViewController;

class QYLOpenInImporter : public QObject, public QYLFolderTreeVCDelegate {
    Q_OBJECT
public:
    enum class Route { Dropbox, Box, File, Refused };
    // When a handed-over file is copied: at once (files given at launch, which the home
    // screen must find when it is built), or on a background queue (files handed to the
    // running application, which may be large).
    enum class Copy { Now, InBackground };
    using DelayedRunner = std::function<void(int ms, std::function<void()> block)>;
    using UnzipCompletion = std::function<void(bool success)>;

    explicit QYLOpenInImporter(QObject *parent = nullptr);
    ~QYLOpenInImporter() override;

    // The importer of the running application.
    static QYLOpenInImporter &shared();

    // The platform's open-URL entry. Answers true in every case.
    bool applicationHandleOpenURL(const QUrl &url);
    // The same, answering which road the URL took. A file copied in the background
    // answers File when it is taken; a copy that then fails is told to the user.
    Route openURL(const QUrl &url, Copy copy = Copy::Now);
    // Files handed to the running application: copied one after another on a
    // background queue, offered in their order as their copies are made.
    void handOverURLs(const QList<QUrl> &urls);

    // Removes the hand-over copies and unpacking folders under the temporary folder
    // (in the background). Only for the run that owns the application home, before it
    // takes hand-overs: what is there was left by a run that ended abruptly.
    static void removeLeftOverFolders();

    // Offers a handed-over copy in the folder picker. Answers true. A copy that arrives
    // while another is being offered waits for its turn.
    bool handleOpenIn(const QUrl &fileUrl);
    void QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                    const QYLEntityFilePtr &folder) override;
    void folderTreeVCDidCancel(QYLFolderTreeVC *picker) override;

    // The shared unpacking road (library/QYLUnzipImport): unpacks the archive into
    // `folder` (made afresh) on a background queue; the
    // completion runs on the main thread with true on success and false when the user
    // gives up at the password prompt or the archive cannot be unpacked (the user has
    // been told why).
    void unzipAndImportFileAtPath(const QString &archivePath, const QString &folder, const QString &password,
                                  const UnzipCompletion &completion);

    // Offers the next waiting hand-over once the home screen exists and nothing else is
    // being offered (the launch calls it after building the home screen).
    void offerNext();

    // Hand-overs waiting for their turn, and the one being offered (empty when none).
    int pendingCount() const { return int(m_queue.size()); }
    QString currentFile() const { return m_current.copyPath; }

    // Where delayed steps are scheduled (the reveal of an unpacked folder); tests put
    // a fake clock here.
    void setDelayedRunner(DelayedRunner runner);
    void setZipLimits(const QYLZipLimits &limits) { m_limits = limits; }

    // The folder under which every unpacking folder is made: the temporary folder's
    // "unzip".
    static QString unzipRoot();
    // The text of the alert for a file that cannot be imported.
    static QString invalidFileMessage(const QString &fileName);
    // The text of the alert for `count` files that cannot be taken, naming the first ones.
    static QString refusedFilesMessage(const QStringList &firstNames, int count);

    // Runs on the copying thread before each background copy starts (tests hold a copy
    // there to see that the application goes on meanwhile).
    void setCopyStartHook(std::function<void()> hook) { m_copyStartHook = std::move(hook); }

    // Drops every waiting hand-over and removes its copy (the application quits).
    void discardAll();

private:
    struct HandOver {
        quint64 id = 0;
        QString sourcePath;     // what was handed over, while its copy is being made
        QString privateFolder;  // removed when the hand-over ends; empty when not ours
        QString copyPath;       // empty until the copy is made
    };
    struct CopyResult {
        QString privateFolder;
        QString copyPath;
    };

    static CopyResult copyHandedOverFile(const QString &sourcePath, const std::atomic<bool> *cancelled);
    void enqueue(const HandOver &handOver);
    void copyNext();
    void copyFinished(quint64 id, const CopyResult &result);
    void reportRefused(const QString &name);
    void showRefused();
    void presentPicker(const QString &path);
    void plainImport(const QString &path, const QYLEntityFilePtr &folder, QYLFileManager &manager);
    void unpackingImport(const QString &path, const QYLEntityFilePtr &folder);
    QYLUnzipImport::Options unzipOptions() const;
    void finishCurrent();
    QWidget *topMost() const;
    QYLHomeViewController *home() const;

    std::deque<HandOver> m_queue;
    HandOver m_current;
    bool m_offering = false;
    // The picker of the current hand-over until it answers (compared, never used).
    const QObject *m_pickerOf = nullptr;
    DelayedRunner m_delayed;
    QYLZipLimits m_limits;

    quint64 m_lastId = 0;
    quint64 m_copyingId = 0;   // the hand-over whose copy is being made, 0 when none
    std::shared_ptr<std::atomic<bool>> m_cancelCopies = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> m_copyStartHook;

    // Files refused and not yet shown, and the alert that tells them.
    QStringList m_refusedWaiting;
    bool m_refusedShowQueued = false;
    QPointer<QWidget> m_refusedAlert;
    QStringList m_refusedFirst;
    int m_refusedCount = 0;
};
