#pragma once
// Files and URLs that other programs hand to the application.
//  - "db-" and "boxsdk-" URLs are the return leg of a cloud sign-in and go to the
//    Dropbox and Box clients; a linked Dropbox session posts
//    "kQYLDropboxDidLinkNotification" with the URL.
//  - Local file URLs are handed-over files: each is copied (never moved; a symbolic
//    link is followed) into a private folder made for this hand-over under the
//    temporary folder, then offered in the folder picker and imported into the chosen
//    folder through that store's file manager and opened. Zip archives may be unpacked
//    instead (with a password prompt for encrypted ones) and imported as a folder.
//    Several hand-overs are queued and offered one after another; a hand-over's private
//    folder is removed when it has been dealt with.
//  - Any other URL is refused.
// Everything here runs on the main thread; unpacking and folder copies run on a
// background queue and come back to it.
#include "app/openin/QYLZipExtractor.h"
#include "library/QYLFileManager.h"
#include "library/QYLFolderTreeVC.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <deque>
#include <functional>

class QWidget;
class QYLHomeViewController;

inline constexpr const char *kQYLDropboxDidLinkNotification = "kQYLDropboxDidLinkNotification";

class QYLOpenInImporter : public QObject, public QYLFolderTreeVCDelegate {
    Q_OBJECT
public:
    enum class Route { Dropbox, Box, File, Refused };
    using DelayedRunner = std::function<void(int ms, std::function<void()> block)>;
    using UnzipCompletion = std::function<void(bool success)>;

    explicit QYLOpenInImporter(QObject *parent = nullptr);
    ~QYLOpenInImporter() override;

    // The importer of the running application.
    static QYLOpenInImporter &shared();

    // The platform's open-URL entry. Answers true in every case.
    bool applicationHandleOpenURL(const QUrl &url);
    // The same, answering which road the URL took.
    Route openURL(const QUrl &url);

    // Offers a handed-over copy in the folder picker. Answers true. A copy that arrives
    // while another is being offered waits for its turn.
    bool handleOpenIn(const QUrl &fileUrl);
    void QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                    const QYLEntityFilePtr &folder) override;
    void folderTreeVCDidCancel(QYLFolderTreeVC *picker) override;

    // Unpacks the archive into `folder` (made afresh) on a background queue; the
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

    // Drops every waiting hand-over and removes its copy (the application quits).
    void discardAll();

private:
    struct HandOver {
        QString privateFolder;  // removed when the hand-over ends; empty when not ours
        QString copyPath;
    };

    bool copyHandedOverFile(const QString &sourcePath, HandOver *handOver);
    void enqueue(const HandOver &handOver);
    void presentPicker(const QString &path);
    void plainImport(const QString &path, const QYLEntityFilePtr &folder, QYLFileManager &manager);
    void unpackingImport(const QString &path, const QYLEntityFilePtr &folder);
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
};
