/*
 * Takes URLs handed to the application, copies each accepted local file into a private folder, and
 * offers the copies one at a time in a folder picker whose answer starts an import. Hand-overs
 * wait in m_queue; one whose copyPath is empty is still to be copied and holds back those behind
 * it. A background hand-over goes from openURL through copyNext, a worker, copyFinished and
 * offerNext to handleOpenIn, which makes it m_current. Whatever the picker leads to has to end in
 * finishCurrent, which deletes the private copy and lets the next file come. Workers use captured
 * values and post their results to the main thread.
 */
#include "app/openin/QYLOpenInImporter.h"
#include "app/launch/QYLMainWindow.h"
#include "widgets/AlertView.h"
#include "foundation/Util.h"
#include "frame/UtilUI.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLProgressOverlay.h"
#include "app/launch/QYLAppDelegate.h"
#include "app/openin/QYLOpenURLClient.h"
#include "library/QYLHomeViewController.h"
#include "library/QYLUnzipImport.h"
#include "widgets/QYLAlertPrompt.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "platform/QYLFileNames.h"
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// The hand-over stays current during this wait after an unpacking, so no other picker opens before
// the result is revealed.
constexpr int kRevealDelayMs = 1000;
// Names a summary of refused files lists; the rest are counted.
constexpr int kRefusedNamesShown = 10;

// A new folder only this user can enter (mode 0700), inside `parent`.
QString makePrivateFolder(const QString &parent, const char *prefix)
{
    if (!QDir().mkpath(parent)) return {};
    // mkdtemp overwrites the six X's in place, so the pattern is a writable buffer and afterwards
    // holds the real name: "openin-XXXXXX" may become "openin-a1B2c3".
    QByteArray pattern = QYLFileNames::encodeName(QDir(parent).filePath(QString::fromLatin1(prefix))) + "XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return QYLFileNames::decodeName(pattern);
}

// Deletes a file, a link or a whole folder. An empty path does nothing, so callers can pass the
// privateFolder of an entry that has none.
void removeItem(const QString &path)
{
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // isDir() follows links, so without the second test a link to a folder would have its target
    // emptied; this way only the link itself goes.
    if (info.isDir() && !info.isSymLink()) QDir(path).removeRecursively();
    else QFile::remove(path);
}

// Copies until the end of the input. False means cancelled or a failed read or write, and leaves a
// partial output for the caller to remove.
bool copyDescriptor(int from, int to, const std::atomic<bool> *cancelled)
{
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        // Looked at once per block, so a cancelled copy stops after at most 256 KiB more.
        if (cancelled && cancelled->load()) return false;
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write() may take less than it was given: if 100000 of 262144 bytes go out, the next turn
        // starts at 100000 with 162144 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

void showAlert(const QString &message, QWidget *parent, const QString &objectName)
{
    auto *alert = new AlertView(Util::productTitle(), message, nullptr, QYLLocalized("Dismiss"), {}, parent);
    alert->setObjectName(objectName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}

// The name a refused URL is told by: its file name, or the whole URL.
QString refusedName(const QUrl &url)
{
    // A URL whose path is empty or ends in a slash has no file name. The display form used instead
    // leaves out a password.
    const QString name = url.fileName(QUrl::FullyDecoded);
    return name.isEmpty() ? url.toDisplayString() : name;
}

}

QYLOpenInImporter::QYLOpenInImporter(QObject *parent) : QObject(parent)
{
    m_delayed = [](int ms, std::function<void()> block) { dispatchMainAfter(ms, std::move(block)); };
}

QYLOpenInImporter::~QYLOpenInImporter() { discardAll(); }

// Drops the waiting hand-overs and deletes the private copies, the current one included.
// m_offering stays as it is: a picker still open ends through finishCurrent, which then finds an
// empty folder name and removes nothing.
void QYLOpenInImporter::discardAll()
{
    // A copy being made stops and removes what it made.
    m_cancelCopies->store(true);
    // A new flag instead of a reset one: a running copy shares the old flag and must go on seeing
    // true, while later copies start with false.
    m_cancelCopies = std::make_shared<std::atomic<bool>>(false);
    // Lets copyNext start again at once; the result of the cancelled copy is thrown away by its
    // own flag and never reaches copyFinished.
    m_copyingId = 0;
    removeItem(m_current.privateFolder);
    m_current.privateFolder.clear();
    for (const HandOver &h : m_queue) removeItem(h.privateFolder);
    m_queue.clear();
}

// Clears what earlier runs left behind. Call it before this run makes folders of its own, because
// the listing cannot tell those from stale ones.
void QYLOpenInImporter::removeLeftOverFolders()
{
    // Listed now, removed in the background: folders made from here on have new names.
    QStringList stale;
    const QDir tmp(AppPaths::tmp());
    for (const QString &name : tmp.entryList({QStringLiteral("openin-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks))
        stale << tmp.filePath(name);
    // Only a folder of our own: a link put in its place is not followed.
    const QDir unzip(unzipRoot());
    if (!QFileInfo(unzipRoot()).isSymLink()) {
        // QDir::System adds broken links, pipes and sockets, which the other filters would leave
        // in the folder.
        for (const QString &name : unzip.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            stale << unzip.filePath(name);
    }
    if (stale.isEmpty()) return;
    DispatchQueue::global(DispatchQueue::Priority::Background)->async([stale]() {
        for (const QString &path : stale) removeItem(path);
    });
}

// Made on the first call and never deleted, so its destructor does not clean up; discardAll on
// aboutToQuit does. The application object must exist by that first call for the connection to be
// made.
QYLOpenInImporter &QYLOpenInImporter::shared()
{
    static QYLOpenInImporter *importer = [] {
        auto *made = new QYLOpenInImporter;
        // Copies of files not dealt with when the application quits are not kept.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, &QYLOpenInImporter::discardAll);
        return made;
    }();
    return *importer;
}

void QYLOpenInImporter::setDelayedRunner(DelayedRunner runner)
{
    // An empty runner brings the default back, so m_delayed can be called without a test.
    if (runner) m_delayed = std::move(runner);
    else m_delayed = [](int ms, std::function<void()> block) { dispatchMainAfter(ms, std::move(block)); };
}

QString QYLOpenInImporter::unzipRoot() { return QYLUnzipImport::unzipRoot(); }

QString QYLOpenInImporter::invalidFileMessage(const QString &fileName)
{
    return QYLUnzipImport::invalidFileMessage(fileName);
}

// `count` is the total and `firstNames` may hold fewer. With 12 files and 10 names the text has
// the line with the number, ten quoted names and a last line with an ellipsis.
QString QYLOpenInImporter::refusedFilesMessage(const QStringList &firstNames, int count)
{
    if (count == 1 && !firstNames.isEmpty()) return invalidFileMessage(firstNames.constFirst());
    // The number goes in after the lookup, so one translated text serves every count.
    QString text = QYLLocalized("%d files are invalid or corrupted:").replace(QLatin1String("%d"), QString::number(count));
    for (const QString &name : firstNames) text += QStringLiteral("\n\"%1\"").arg(name);
    if (count > firstNames.size()) text += QStringLiteral("\n\u2026");
    return text;
}

// May answer null, without a delegate or while it has no home screen; callers have to test it.
QYLHomeViewController *QYLOpenInImporter::home() const
{
    QYLAppDelegate *delegate = QYLAppDelegate::applicationDelegate();
    return delegate ? delegate->homeVC() : nullptr;
}

// The widget to show a dialog over: a visible dialog whose parent lies in the home screen's
// window, else the home screen, else the main window, else what UtilUI finds.
QWidget *QYLOpenInImporter::topMost() const
{
    QYLAppDelegate *delegate = QYLAppDelegate::applicationDelegate();
    QWidget *from = home();
    if (!from && delegate) from = delegate->window();
    if (!from) return UtilUI::topMostController();
    // Follow what is presented over the home screen to the last visible one.
    QWidget *window = from->window();
    for (QDialog *dialog : window->findChildren<QDialog *>()) {
        if (dialog->isVisible() && dialog->parentWidget() && dialog->parentWidget()->window() == window) from = dialog;
    }
    return from;
}

// ---- URL dispatch ----

bool QYLOpenInImporter::applicationHandleOpenURL(const QUrl &url)
{
    openURL(url);
    // True even for a refused URL, since openURL has reported the refusal itself.
    return true;
}

void QYLOpenInImporter::handOverURLs(const QList<QUrl> &urls)
{
    // Copying in the background keeps a long list from blocking the caller; the queue keeps the
    // files in the order of the list.
    for (const QUrl &url : urls) openURL(url, Copy::InBackground);
}

// The route tells what became of the URL. For a background copy Route::File only means that it was
// queued: a copy that fails later is reported by copyFinished.
QYLOpenInImporter::Route QYLOpenInImporter::openURL(const QUrl &url, Copy copy)
{
    const QString scheme = url.scheme();
    if (scheme.startsWith(QLatin1String("db-"), Qt::CaseInsensitive)) {
        QYLOpenURLClient &dropbox = QYLOpenURLClients::dropboxSession();
        // A URL the client does not take goes on to the file test below, which refuses it because
        // its scheme is not "file".
        if (dropbox.handleOpenURL(url)) {
            if (dropbox.isLinked())
                NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLDropboxDidLinkNotification),
                                                         QVariant::fromValue(url));
            return Route::Dropbox;
        }
    }
    if (scheme.startsWith(QLatin1String("boxsdk-"), Qt::CaseInsensitive)) {
        QYLOpenURLClients::boxSession().handleOpenURL(url);
        return Route::Box;
    }
    // Only files of this machine are taken; a URL of any other kind (or naming another
    // host) could make the application fetch or touch what it should not.
    const QString host = url.host();
    // isLocalFile() looks at the scheme alone, so the host needs its own test; an empty one and
    // "localhost" pass.
    if (!url.isLocalFile() || (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)) {
        reportRefused(refusedName(url));
        return Route::Refused;
    }
    // path() and not toLocalFile(), which would turn the host "localhost" into a leading
    // "//localhost". Cleaning also drops a final slash, so "/docs/" gets the name "docs" and is
    // refused later, as a folder.
    const QString path = QDir::cleanPath(url.path(QUrl::FullyDecoded));
    const QString name = QFileInfo(path).fileName();
    if (!QDir::isAbsolutePath(path) || name.isEmpty() || name == QLatin1String("..")) {
        reportRefused(refusedName(url));
        return Route::Refused;
    }

    HandOver handOver;
    // Counted up before use, as 0 in m_copyingId means that no copy is running.
    handOver.id = ++m_lastId;
    if (copy == Copy::InBackground) {
        // Only the source is set; the empty copyPath is what marks the entry for copyNext.
        handOver.sourcePath = path;
        enqueue(handOver);
        copyNext();
        return Route::File;
    }
    // Here the copy is made on the calling thread and cannot be cancelled, so a file that fails
    // never enters the queue.
    const CopyResult made = copyHandedOverFile(path, nullptr);
    if (made.copyPath.isEmpty()) {
        // Nothing to offer: tell the user the file cannot be taken.
        reportRefused(name);
        return Route::Refused;
    }
    handOver.privateFolder = made.privateFolder;
    handOver.copyPath = made.copyPath;
    enqueue(handOver);
    return Route::File;
}

// Gives the private folder and the copy in it, or two empty strings with nothing left on disk. It
// uses no member, which lets copyNext run it on a worker.
QYLOpenInImporter::CopyResult QYLOpenInImporter::copyHandedOverFile(const QString &sourcePath,
                                                                    const std::atomic<bool> *cancelled)
{
    // open() follows a symbolic link, so the link's target is what gets copied; only
    // a regular file is taken (not a folder, a device or a pipe).
    const int from = ::open(QYLFileNames::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (from < 0) return {};
    struct stat st {};
    // Asks the open descriptor and not the path, so the file tested is the file read even if the
    // path is replaced in between.
    if (fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(from);
        return {};
    }
    // O_NONBLOCK was there to keep open() from waiting on a pipe without a writer; a regular file
    // is read in the normal way.
    fcntl(from, F_SETFL, fcntl(from, F_GETFL) & ~O_NONBLOCK);
    // With a folder for each copy, two files called "report.pdf" can both keep their name.
    const QString folder = makePrivateFolder(AppPaths::tmp(), "openin-");
    if (folder.isEmpty()) {
        ::close(from);
        return {};
    }
    // Joined by hand: QDir::filePath would take a name beginning with ":" as it stands (a Qt
    // resource path), which the file system reads relative to the current folder.
    const QString copy = folder + QLatin1Char('/') + QFileInfo(sourcePath).fileName();
    // O_EXCL makes this fail if anything already has the name, so nothing is overwritten. The mode
    // is cut by the umask, and the 0700 folder keeps other users out.
    const int to = ::open(QYLFileNames::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = to >= 0 && copyDescriptor(from, to, cancelled);
    // Some file systems report a failed write only on close, so an error here makes the copy a
    // failure.
    if (to >= 0 && ::close(to) != 0) ok = false;
    ::close(from);
    if (!ok) {
        removeItem(folder);
        return {};
    }
    return {folder, copy};
}

void QYLOpenInImporter::enqueue(const HandOver &handOver)
{
    // Queued first, then offered: offerNext does nothing while the copy is missing or another file
    // is on offer.
    m_queue.push_back(handOver);
    offerNext();
}

void QYLOpenInImporter::copyNext()
{
    // One copy at a time, in the order the files came.
    if (m_copyingId != 0) return;
    auto next = std::find_if(m_queue.begin(), m_queue.end(), [](const HandOver &h) { return h.copyPath.isEmpty(); });
    if (next == m_queue.end()) return;
    m_copyingId = next->id;
    // The worker gets its own values, because the queue can change while it runs and `next` would
    // no longer be valid.
    const quint64 id = next->id;
    const QString source = next->sourcePath;
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelCopies;
    const std::function<void()> hook = m_copyStartHook;
    QPointer<QYLOpenInImporter> self(this);
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self, id, source, cancelled, hook]() {
        if (hook) hook();
        const CopyResult made = cancelled->load() ? CopyResult{} : copyHandedOverFile(source, cancelled.get());
        dispatchMainAsync([self, id, made, cancelled]() {
            // Tested again on the main thread: discardAll may have run after the copy was
            // finished, and then no entry owns the folder and it is removed here.
            if (self && !cancelled->load()) self->copyFinished(id, made);
            else removeItem(made.privateFolder);
        });
    });
}

void QYLOpenInImporter::copyFinished(quint64 id, const CopyResult &made)
{
    // Must come before copyNext, which returns at once while an id is set.
    if (m_copyingId == id) m_copyingId = 0;
    // Looked up by id, since entries may have been added or taken out during the copy.
    auto entry = std::find_if(m_queue.begin(), m_queue.end(), [id](const HandOver &h) { return h.id == id; });
    if (entry == m_queue.end()) {
        removeItem(made.privateFolder);
    } else if (made.copyPath.isEmpty()) {
        // The name is read before erase, which makes `entry` invalid.
        const QString name = QFileInfo(entry->sourcePath).fileName();
        m_queue.erase(entry);
        reportRefused(name);
    } else {
        entry->sourcePath.clear();
        entry->privateFolder = made.privateFolder;
        entry->copyPath = made.copyPath;
    }
    // The next copy starts first and runs while the user answers a picker. offerNext is needed
    // after a failure too: the erased entry may have held back one that is ready.
    copyNext();
    offerNext();
}

void QYLOpenInImporter::reportRefused(const QString &name)
{
    // Refusals that come together (a long list handed over) are told at once.
    m_refusedWaiting << name;
    // One queued showRefused tells every name added before it runs.
    if (m_refusedShowQueued) return;
    m_refusedShowQueued = true;
    QPointer<QYLOpenInImporter> self(this);
    dispatchMainAsync([self]() {
        if (self) self->showRefused();
    });
}

void QYLOpenInImporter::showRefused()
{
    m_refusedShowQueued = false;
    if (m_refusedWaiting.isEmpty()) return;
    AlertView *alert = qobject_cast<AlertView *>(m_refusedAlert.data());
    const bool shown = alert && alert->isVisible();
    // An alert still on screen is extended, a closed one starts a new count: 3 refusals and then 2
    // more read as 5 while the first alert is open.
    if (!shown) {
        m_refusedFirst.clear();
        m_refusedCount = 0;
    }
    for (const QString &name : std::as_const(m_refusedWaiting)) {
        if (m_refusedFirst.size() < kRefusedNamesShown) m_refusedFirst << name;
    }
    m_refusedCount += int(m_refusedWaiting.size());
    m_refusedWaiting.clear();
    const QString message = refusedFilesMessage(m_refusedFirst, m_refusedCount);
    if (shown) {
        alert->setMessage(message);
        alert->adjustSize();   // the list grew
        return;
    }
    // Over the window itself, so that it outlives a picker that is closed meanwhile.
    QYLAppDelegate *delegate = QYLAppDelegate::applicationDelegate();
    QWidget *parent = delegate && delegate->window() ? static_cast<QWidget *>(delegate->window()) : topMost();
    alert = new AlertView(Util::productTitle(), message, nullptr, QYLLocalized("Dismiss"), {}, parent);
    alert->setObjectName(QStringLiteral("OpenInErrorAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_refusedAlert = alert;
    alert->show();
}

// Looks at the front entry alone, so a file copied early still waits for those before it. Without
// a home screen the entry stays queued, and handleOpenIn finds it by its copyPath when it is
// called with that URL.
void QYLOpenInImporter::offerNext()
{
    if (m_offering || m_queue.empty() || m_queue.front().copyPath.isEmpty()) return;
    QYLAppDelegate *delegate = QYLAppDelegate::applicationDelegate();
    if (home()) {
        const QString path = m_queue.front().copyPath;
        handleOpenIn(QUrl::fromLocalFile(path));
        return;
    }
    // Before the home screen exists the launch picks the first file up.
    if (delegate && !delegate->fileToOpenFromOpenIn().isValid())
        delegate->setFileToOpenFromOpenIn(QUrl::fromLocalFile(m_queue.front().copyPath));
}

// ---- offering the file ----

bool QYLOpenInImporter::handleOpenIn(const QUrl &fileUrl)
{
    const QString path = fileUrl.toLocalFile();
    // An empty path must match nothing, because entries still to be copied have an empty copyPath
    // as well.
    auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                               [&](const HandOver &h) { return !path.isEmpty() && h.copyPath == path; });
    if (m_offering) {
        // One picker at a time: this one waits for its turn.
        if (queued == m_queue.end() && path != m_current.copyPath) m_queue.push_back(HandOver{++m_lastId, {}, {}, path});
        return true;
    }
    if (queued != m_queue.end()) {
        // With the entry m_current takes over the private folder, which finishCurrent deletes. The
        // entry is copied out before erase destroys it.
        m_current = *queued;
        m_queue.erase(queued);
    } else {
        // A file that did not come through the queue has no private folder, so finishCurrent
        // leaves it where it is.
        m_current = HandOver{++m_lastId, {}, {}, path};
    }
    // Set before the picker opens, so that an offerNext reached meanwhile returns at once.
    m_offering = true;
    presentPicker(path);
    return true;
}

void QYLOpenInImporter::presentPicker(const QString &path)
{
    // The picker waits for the user: the window comes forward from the dock or from
    // behind other windows first.
    if (QYLAppDelegate *delegate = QYLAppDelegate::applicationDelegate(); delegate && delegate->window())
        delegate->window()->bringToFront();
    auto *picker = new QYLFolderTreeVC(1);
    picker->setDelegate(this);
    picker->setFilePaths({path});
    auto *navigation = new NavigationController(picker);
    // A picker closed without Done or Cancel (its window closed) ends the hand-over too,
    // so that the files after it are still offered.
    connect(picker, &QObject::destroyed, this, [this, picker]() {
        // Done and Cancel clear m_pickerOf, so their pickers do nothing here. `picker` is only
        // compared: the object is already being destroyed and must not be used.
        if (m_offering && m_pickerOf == picker) {
            m_pickerOf = nullptr;
            finishCurrent();
        }
    });
    m_pickerOf = picker;
    QYLFormSheet::present(topMost(), navigation, true);
}

void QYLOpenInImporter::folderTreeVCDidCancel(QYLFolderTreeVC *picker)
{
    // Cleared before dismiss, so that the destroyed handler does not take this picker for one
    // closed without an answer.
    m_pickerOf = nullptr;
    if (picker) picker->dismiss(true);
    finishCurrent();
}

void QYLOpenInImporter::QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                                   const QYLEntityFilePtr &folder)
{
    m_pickerOf = nullptr;
    // Any other action, or no chosen folder, ends the hand-over without an import.
    if (actionType != 1 || !folder) {
        finishCurrent();
        return;
    }
    const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(folder->documentType());
    const QString path = picker && !picker->filePaths().isEmpty() ? picker->filePaths().constFirst() : m_current.copyPath;
    // Only the last suffix counts, in any case: "Photos.ZIP" brings the question, "notes.zip.pdf"
    // is imported as it is.
    if (QFileInfo(path).suffix().toLower() != QLatin1String("zip")) {
        plainImport(path, folder, *manager);
        return;
    }
    auto *alert = new AlertView(QString::fromLatin1(Util::kProductName), QStringLiteral("Do you want to unzip the file?"),
                                nullptr, QStringLiteral("NO"), {QStringLiteral("YES")}, topMost());
    alert->setObjectName(QStringLiteral("UnzipQuestionAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QYLOpenInImporter> self(this);
    // The handler holds the manager by shared pointer, as plainImport takes a plain reference and
    // the answer comes after this method has returned.
    alert->setButtonHandler([self, path, folder, manager](AlertView *view, int index) {
        if (!self) return;
        if (index == view->cancelButtonIndex()) self->plainImport(path, folder, *manager);
        else self->unpackingImport(path, folder);
    });
    alert->show();
}

// ---- importing ----

void QYLOpenInImporter::plainImport(const QString &path, const QYLEntityFilePtr &folder, QYLFileManager &manager)
{
    QPointer<QYLOpenInImporter> self(this);
    // Keeps the manager alive for the worker; it must already be owned by a shared_ptr, or
    // shared_from_this() throws.
    const std::shared_ptr<QYLFileManager> store = manager.shared_from_this();
    // The copy is made off the main thread; it goes with its private folder when the
    // hand-over ends.
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self, path, folder, store]() {
        QYLEntityFilePtr entity;
        // The callback writes to a local variable by reference, so it has to run before
        // importFileFromPath returns. If `entity` is still null afterwards, the import counts as
        // failed.
        store->importFileFromPath(path, folder, [&entity](QYLEntityFilePtr made) { entity = std::move(made); });
        dispatchMainAsync([self, path, entity]() {
            if (!self) return;
            if (entity) {
                if (QYLHomeViewController *homeVC = self->home()) homeVC->doOpenFile(entity);
            } else {
                showAlert(invalidFileMessage(QFileInfo(path).fileName()), self->topMost(),
                          QStringLiteral("OpenInErrorAlert"));
            }
            // Last, because it deletes the copy that `path` names.
            self->finishCurrent();
        });
    });
}

QYLUnzipImport::Options QYLOpenInImporter::unzipOptions() const
{
    QYLUnzipImport::Options options;
    options.limits = m_limits;
    options.alertName = QStringLiteral("OpenInErrorAlert");
    QPointer<const QYLOpenInImporter> self(this);
    // A function and not a fixed widget: the topmost screen is looked up when the parent is asked
    // for, and may have changed since the unpacking began.
    options.alertParent = [self]() -> QWidget * { return self ? self->topMost() : nullptr; };
    QYLAppDelegate *delegate = QYLAppDelegate::applicationDelegate();
    options.progressWindow = delegate ? static_cast<QWidget *>(delegate->window()) : nullptr;
    return options;
}

void QYLOpenInImporter::unpackingImport(const QString &path, const QYLEntityFilePtr &folder)
{
    const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(folder->documentType());
    QPointer<QYLOpenInImporter> self(this);
    QYLUnzipImport::importArchive(path, folder, manager, unzipOptions(), [self](const QYLEntityFilePtr &entity) {
        if (!self) return;
        // Without an entity there is nothing to reveal, so the hand-over ends without the delay.
        if (!entity) {
            self->finishCurrent();
            return;
        }
        // finishCurrent waits inside the delayed block, so the next file is offered only after the
        // reveal. `self` is tested again because the importer may go during the wait.
        self->m_delayed(kRevealDelayMs, [self, entity]() {
            if (!self) return;
            if (QYLHomeViewController *homeVC = self->home()) homeVC->revealFile(entity);
            self->finishCurrent();
        });
    });
}

void QYLOpenInImporter::unzipAndImportFileAtPath(const QString &archivePath, const QString &folder,
                                                 const QString &password, const UnzipCompletion &completion)
{
    // Works apart from the queue: m_current is not touched, finishCurrent is not called, and the
    // result goes to the caller's completion.
    QYLUnzipImport::unzipAndImportFileAtPath(archivePath, folder, password, completion, unzipOptions());
}

void QYLOpenInImporter::finishCurrent()
{
    // A second call for the same hand-over stops here, so it cannot queue another offer.
    if (!m_offering) return;
    removeItem(m_current.privateFolder);
    m_current = HandOver{};
    m_offering = false;
    // The next waiting file comes once the screens of this one have gone.
    QPointer<QYLOpenInImporter> self(this);
    dispatchMainAsync([self]() {
        if (self) self->offerNext();
    });
}
