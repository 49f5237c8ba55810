/*
 * Takes a library entity from a tap to a tab container. openFile() picks the store and either goes
 * straight on to openDonwloadedFile() or downloads first and arrives there from the completion;
 * that method validates the local copy, then branches to the unzip question or to present(). File
 * and folder downloads share m_openingFileManager, m_overlay and m_downloadToken. Each start and
 * each cancel raises the token, so callbacks carrying an older value do nothing.
 * showDownloadOverlay() and endDownload() work as a pair that keeps the network activity count
 * balanced.
 */
#include "library/QYLFileOpenHelper.h"
#include "foundation/Util.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "platform/DispatchQueue.h"
#include "platform/NetworkActivityIndicator.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLRecentManager.h"
#include "store/QYLThumbnailQueue.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFNavigationController.h"
#include "widgets/AlertView.h"
#include "widgets/GestureRecognizer.h"
#include <QApplication>
#include <QFileInfo>
#include <QPropertyAnimation>

// ---- the slide ------------------------------------------------------------------------------

QRect QYLSlideTransitionAnimator::offscreenRect(const QRect &rect, Edge edge)
{
    // The offset is one full width or height, and a corner uses both. For a rect at (0,0) of
    // 800x600, Right gives (800,0) and TopLeft gives (-800,-600), with the size unchanged.
    const int w = rect.width(), h = rect.height();
    int dx = 0, dy = 0;
    switch (edge) {
    case Top: dy = -h; break;
    case Left: dx = -w; break;
    case Bottom: dy = h; break;
    case Right: dx = w; break;
    case TopLeft: dx = -w; dy = -h; break;
    case TopRight: dx = w; dy = -h; break;
    case BottomLeft: dx = -w; dy = h; break;
    case BottomRight: dx = w; dy = h; break;
    }
    return rect.translated(dx, dy);
}

// The widget's geometry at the moment of the call is taken as its home position, so it must
// already be laid out in its container. A null widget returns at once and `finished` is not
// called.
void QYLSlideTransitionAnimator::animate(QWidget *widget, Edge edge, bool presenting, std::function<void()> finished)
{
    if (!widget) return;
    const QRect home = widget->geometry();
    // The animation is a child of the widget, and the widget is also the context of the connection
    // below. A widget deleted in mid-slide takes both with it, and `finished` then never runs.
    auto *animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setDuration(kDurationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(presenting ? offscreenRect(home, edge) : home);
    animation->setEndValue(presenting ? home : offscreenRect(home, edge));
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, home, presenting, finished] {
        // The screen ends where its container's layout put it, whatever was laid out meanwhile.
        if (presenting && widget->parentWidget()) widget->setGeometry(widget->parentWidget()->rect());
        else if (presenting) widget->setGeometry(home);
        if (finished) finished();
    });
    if (presenting) widget->setGeometry(offscreenRect(home, edge));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- the helper -----------------------------------------------------------------------------

namespace {
// Only the part after the last dot counts: "a.tar.ZIP" gives "zip", and a name without a dot gives
// an empty string.
QString lowerSuffix(const QString &path) { return QFileInfo(path).suffix().toLower(); }
}

QYLFileOpenHelper::QYLFileOpenHelper(QObject *parent) : QObject(parent) {}

QYLProgressOverlay *QYLFileOpenHelper::downloadOverlay() const { return m_overlay; }

QYLDocumentTabBarController *QYLFileOpenHelper::lastTabBarController() const { return m_lastTabs; }

QYLFileOpenHelper::~QYLFileOpenHelper()
{
    // A helper destroyed during a download never reaches endDownload(), because the callbacks find
    // their QPointer null. The count it raised is given back here, or the indicator would stay on.
    if (m_activityRaised) NetworkActivityIndicator::sharedManager().decrementActivityCount();
}

// Chooses where overlays go: the asking screen's window if visible, else the first visible
// top-level window, else the asking window even though hidden. Progress overlays are skipped in
// the search so that one is not hosted on another. The result can be null.
QWidget *QYLFileOpenHelper::overlayWindow() const
{
    if (m_viewController && m_viewController->window() && m_viewController->window()->isVisible())
        return m_viewController->window();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && !w->inherits("QYLProgressOverlay")) return w;
    return m_viewController ? m_viewController->window() : nullptr;
}

void QYLFileOpenHelper::openFile(const QYLEntityFilePtr &file, QWidget *fromViewController)
{
    openFile(file, fromViewController, nullptr);
}

void QYLFileOpenHelper::openFile(const QYLEntityFilePtr &file, QWidget *fromViewController,
                                 const std::shared_ptr<QYLFileManager> &manager)
{
    m_viewController = fromViewController;
    if (!file) {
        UtilUI::displayAlertWithMessage(QYLLocalized("Cannot open this file. File has been deleted or moved."), 0);
        return;
    }
    // The passed manager is used only if its type matches the file's. Otherwise the provider
    // chooses, so a file listed by a screen of another store still reaches its own.
    m_openingFileManager = manager && manager->documentType() == file->documentType()
                               ? manager
                               : QYLFileManagerProvider::fileManagerWithType(file->documentType());
    const QString ext = lowerSuffix(file->path());
    // Zip archives are let through by suffix alone, since they are neither PDF nor a supported
    // type. They are turned aside later, in openDonwloadedFile().
    if (!file->isPDFFile() && !Util::isFileTypeSupported(file->path()) && ext != QLatin1String("zip")) {
        UtilUI::displayAlertWithMessage(QYLLocalized("Cannot open file \"%@\". This file type is not supported.")
                                            .replace(QLatin1String("%@"), file->fileName()),
                                        0);
        return;
    }
    // Having no store is not refused here: openDonwloadedFile() looks for one again and shows the
    // alert if there is none.
    if (!m_openingFileManager || !m_openingFileManager->needDownloadContentOfFile(*file)) {
        openDonwloadedFile(file);
        return;
    }
    showDownloadOverlay();
    // Marks this download as the current one. If it gets 1 and the user cancels, the counter moves
    // to 2, so a late completion carrying 1 is dropped; the next download gets 3.
    const quint64 token = ++m_downloadToken;
    QPointer<QYLFileOpenHelper> self(this);
    // The store may call back on any thread. Work already on the main thread runs at once, the
    // rest is queued there, so the helper's members and the widgets are touched only from the main
    // thread.
    auto onMain = [](std::function<void()> f) {
        if (isMainThread()) f();
        else dispatchMainAsync(std::move(f));
    };
    m_openingFileManager->downloadPDFFileForDocumentURL(
        file,
        [self, token, file, onMain](QYLEntityFilePtr got, const QYLError &error) {
            onMain([=] {
                // A cancelled download, or a later one: not ours any more.
                if (!self || token != self->m_downloadToken) return;
                // The overlay goes first, so that neither an alert nor the opened document appears
                // beneath it.
                self->endDownload(false);
                // Three outcomes: success opens the file, kUserCancelledErrorCode ends silently
                // because the user asked for it, and other errors show an alert.
                if (error.isNull()) {
                    // The entity handed back is preferred, then the cloud store's own record, then
                    // the entity first asked for. The cast below depends on isCloudType() being
                    // true only for managers that derive from QYLCloudFileManager.
                    QYLEntityFilePtr local = got;
                    // Nothing passed back: the requested item, as its store knows it now
                    // (a cloud item learns the path of its new cached copy).
                    if (!local && self->m_openingFileManager && self->m_openingFileManager->isCloudType())
                        local = static_cast<QYLCloudFileManager *>(self->m_openingFileManager.get())->getFileItemByCloudPath(file->path());
                    self->openDonwloadedFile(local ? local : file);
                } else if (error.code() != kUserCancelledErrorCode) {
                    UtilUI::displayAlertWithMessage(QYLLocalized("Error when downloading file \"%@\". Please try again later.")
                                                        .replace(QLatin1String("%@"), file->fileName()),
                                                    0);
                }
            });
        },
        [self, token, onMain](const QString &, float progress) {
            onMain([=] {
                // A normal finish leaves the token unchanged, so a progress report arriving after
                // it still matches. The overlay check is what stops that one.
                if (!self || token != self->m_downloadToken || !self->m_overlay) return;
                self->m_overlay->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
                self->m_overlay->setProgress(progress);
            });
        });
}

// Fetches a folder without opening anything afterwards; success just removes the overlay. Unlike
// openFile() it keeps an asking screen that is already set, and it returns without an alert when
// the folder or its store is missing.
void QYLFileOpenHelper::downloadFolder(const QYLEntityFilePtr &folder, QWidget *fromViewController)
{
    if (!folder) return;
    if (!m_viewController) m_viewController = fromViewController;
    m_openingFileManager = QYLFileManagerProvider::fileManagerWithType(folder->documentType());
    if (!m_openingFileManager) return;
    showDownloadOverlay();
    // The counter is the one openFile() uses, so starting a folder download makes the callbacks of
    // a running file download stale, and the other way round.
    const quint64 token = ++m_downloadToken;
    QPointer<QYLFileOpenHelper> self(this);
    m_openingFileManager->downloadPDFFolderForDocumentURL(
        folder,
        [self, token, folder](QYLEntityFilePtr, const QYLError &error) {
            auto done = [=] {
                if (!self || token != self->m_downloadToken) return;
                self->endDownload(false);
                if (!error.isNull() && error.code() != kUserCancelledErrorCode)
                    UtilUI::displayAlertWithMessage(QYLLocalized("Error when downloading folder \"%@\". Please try again later.")
                                                        .replace(QLatin1String("%@"), folder->fileName()),
                                                    0);
            };
            if (isMainThread()) done();
            else dispatchMainAsync(done);
        },
        [self, token](const QString &, float progress) {
            auto step = [=] {
                if (!self || token != self->m_downloadToken || !self->m_overlay) return;
                self->m_overlay->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
                self->m_overlay->setProgress(progress);
            };
            if (isMainThread()) step();
            else dispatchMainAsync(step);
        });
}

void QYLFileOpenHelper::showDownloadOverlay()
{
    QWidget *window = overlayWindow();
    QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(window, true);
    m_overlay = hud;
    // Raised at most once per helper, even when a second download starts before the first has
    // ended, because endDownload() lowers it only once.
    if (!m_activityRaised) {
        NetworkActivityIndicator::sharedManager().incrementActivityCount();
        m_activityRaised = true;
    }
    // Without an overlay the download still runs and the activity count stays raised until
    // endDownload().
    if (!hud) return;
    hud->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
    hud->setProgress(0);
    hud->setLabelText(QYLLocalized("Loading..."));
    hud->setDetailsLabelText(QYLLocalized("(Double tap to cancel)"));
    // The recogniser is looked up by name because the overlay returned may already carry one. A
    // second would make one double tap call the cancel twice.
    if (!hud->findChild<TapGestureRecognizer *>(QStringLiteral("DownloadCancelRecognizer"))) {
        auto *doubleTap = new TapGestureRecognizer(hud, 2);
        doubleTap->setObjectName(QStringLiteral("DownloadCancelRecognizer"));
        // Both pointers are weak: the overlay may be deleted while the helper lives on, and a tap
        // must then do nothing.
        QPointer<QYLProgressOverlay> overlay(hud);
        QPointer<QYLFileOpenHelper> self(this);
        connect(doubleTap, &GestureRecognizer::action, this, [self, overlay] {
            if (self && overlay) self->cancelDownloadGesture(overlay);
        });
    }
}

// Closes what showDownloadOverlay() opened. Calling it again is harmless, as the overlay pointer
// and the activity flag are both cleared on the first pass.
void QYLFileOpenHelper::endDownload(bool)
{
    if (m_overlay) {
        m_overlay->setProgress(1.0f);
        QYLProgressOverlay::hideFor(m_overlay->parentWidget(), true);
    }
    m_overlay = nullptr;
    if (m_activityRaised) {
        NetworkActivityIndicator::sharedManager().decrementActivityCount();
        m_activityRaised = false;
    }
}

void QYLFileOpenHelper::cancelDownloadGesture(QWidget *recognizerView)
{
    // Once a download has ended m_overlay is null, so a double tap on an overlay that is still
    // disappearing matches nothing and cancels nothing.
    if (!recognizerView || recognizerView != m_overlay) return;
    ++m_downloadToken;   // whatever the store still delivers is not for us
    endDownload(true);
    // The store is told last. If it reports the cancellation from inside this call, the token has
    // already moved on and the overlay is released, so that report is ignored.
    if (m_openingFileManager) m_openingFileManager->cancelActiveDownloading();
}

// Also a public entry for content that is already local. The checks run in order: existence, size,
// archive, and only a file that passes them gets a cover and an entry in the recent list.
void QYLFileOpenHelper::openDonwloadedFile(const QYLEntityFilePtr &file)
{
    if (!file) return;
    // The store of the item: the one it was opened through when that is its store.
    std::shared_ptr<QYLFileManager> manager =
        file->documentType() == -1 ||
                (m_openingFileManager && m_openingFileManager->documentType() == file->documentType())
            ? m_openingFileManager
            : QYLFileManagerProvider::fileManagerWithType(file->documentType());
    // When the provider knows no store for the type, the one opened through is the last resort.
    // With neither, the file is reported as not found.
    if (!manager) manager = m_openingFileManager;
    if (!manager || !manager->validateFileObject(*file)) {
        UtilUI::displayAlertWithMessage(QYLLocalized("File cannot be opened: File not found! "), 0);
        return;
    }
    if (manager->sizeOfFile(*file) <= 0) {
        UtilUI::displayAlertWithMessage(QYLLocalized("File cannot be opened: Zero size!"), 0);
        return;
    }
    // Archives leave before the cover and the recent list, so a zip is never recorded as the last
    // working file.
    if (lowerSuffix(file->path()) == QLatin1String("zip")) {
        askToUnzip(file, manager);
        return;
    }
    // A cover older than the document, or none, is made again.
    const QString reading = file->readingPath();
    // Covers are compared by modification time: a document saved at 10:05 with a cover from 10:00
    // is queued again, while a cover from 10:06 is kept.
    QYLThumbnailQueue &covers = QYLThumbnailQueue::shareQueue();
    const QString cover = covers.thumbnailPathForPDFPath(reading);
    if (!covers.thumbnailExistForPath(reading) ||
        QFileInfo(cover).lastModified() < QFileInfo(reading).lastModified())
        covers.enqueueThumbnailGenerationForFileAtPath(reading);
    manager->recentManager()->addRecent(*file);
    QYLRecentManager::saveLastWorkingFile(file);
    present(file);
}

// Shows the document in the tab container already on top of the flip container, or builds a new
// one. If the asking screen is gone or has no flip container, nothing is shown and fileOpened is
// not emitted.
void QYLFileOpenHelper::present(const QYLEntityFilePtr &file)
{
    QYLFlipNavigationController *flip = m_viewController ? QYLFlipNavigationController::of(m_viewController) : nullptr;
    const QString backTitle = m_viewController ? m_viewController->windowTitle() : QString();
    if (!flip) return;
    // A document opened while the tab container is shown gets a tab next to the selected one.
    if (auto *navigation = qobject_cast<QYLPDFNavigationController *>(flip->topViewController())) {
        if (auto *tabs = qobject_cast<QYLDocumentTabBarController *>(navigation->rootViewController())) {
            tabs->setBackBarButtonTitle(backTitle);
            tabs->openNextToCurrentTabWithFile(file);
            m_lastTabs = tabs;
            emit fileOpened(file->path());
            return;
        }
    }
    auto *tabs = new QYLDocumentTabBarController(file);
    tabs->setBackBarButtonTitle(backTitle);
    auto *navigation = new QYLPDFNavigationController(tabs);
    flip->pushViewController(navigation, false);
    // Must follow the push, because the slide reads the geometry the screen has now as its end
    // position.
    QYLSlideTransitionAnimator::animate(navigation, QYLSlideTransitionAnimator::Right, true);
    m_lastTabs = tabs;
    emit fileOpened(file->path());
}

void QYLFileOpenHelper::askToUnzip(const QYLEntityFilePtr &file, const std::shared_ptr<QYLFileManager> &manager)
{
    auto *alert = new AlertView(QString::fromLatin1(Util::kProductName), QStringLiteral("Do you want to unzip the file?"),
                                nullptr, QStringLiteral("NO"), {QStringLiteral("YES")}, m_viewController);
    alert->setObjectName(QStringLiteral("UnzipQuestionAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QYLFileOpenHelper> self(this);
    // The handler holds the file and its store by shared pointer, so both last until the answer.
    // Any button but the cancel button, "NO", starts the import.
    alert->setButtonHandler([self, file, manager](AlertView *view, int index) {
        if (self && index != view->cancelButtonIndex()) self->importArchive(file, manager);
    });
    alert->show();
}

QYLUnzipImport::Options QYLFileOpenHelper::unzipOptions() const
{
    QYLUnzipImport::Options options;
    options.limits = m_limits;
    QPointer<QWidget> asking = m_viewController;
    // Evaluated each time an alert needs a parent, not now: the asking screen may close during
    // unpacking, and the topmost controller then takes its place.
    options.alertParent = [asking]() -> QWidget * { return asking ? asking.data() : UtilUI::topMostController(); };
    options.progressWindow = overlayWindow();
    return options;
}

void QYLFileOpenHelper::importArchive(const QYLEntityFilePtr &file, const std::shared_ptr<QYLFileManager> &manager)
{
    // A store that returns no parent folder leaves the directory of the path for the notification:
    // "/docs/a.zip" gives "/docs".
    const QYLEntityFilePtr parent = manager->parentFolderOfFile(*file);
    const QString parentPath = parent ? parent->path() : QFileInfo(file->path()).absolutePath();
    // The completion captures the store and the path but not the helper, so screens showing the
    // folder hear of the change even if the helper is gone. A null result posts nothing.
    QYLUnzipImport::importArchive(file->readingPath(), parent, manager, unzipOptions(),
                                  [manager, parentPath](const QYLEntityFilePtr &made) {
                                      if (!made) return;
                                      NotificationCenter::defaultCenter().post(
                                          QString::fromLatin1(QYLFileManagerDirectoryContentChangedNotification),
                                          NotificationCenter::objectFor<QYLFileManager>(manager.get()),
                                          {{QStringLiteral("Path"), parentPath}});
                                  });
}

// Posts no directory notification, unlike importArchive(); the outcome reaches the caller through
// `completion` alone.
void QYLFileOpenHelper::unzipAndImportFileAtPath(const QString &archivePath, const QString &folder,
                                                 const QString &password,
                                                 const QYLUnzipImport::UnzipCompletion &completion)
{
    QYLUnzipImport::unzipAndImportFileAtPath(archivePath, folder, password, completion, unzipOptions());
}
