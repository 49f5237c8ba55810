/*
 * Hosts one document viewer under a title strip and carries out what the viewer and its menus ask
 * for: modal screens, sharing, printing and leaving. Opening closes the old viewer, resets the
 * tab's stored position, links the new viewer to the container and only then loads it. Sharing,
 * printing and mailing go through saveSelectedDocumentThen, which runs the next step once pending
 * changes are stored. Saves and the final pop can finish later, so their callbacks hold the
 * container weakly and check it again. m_presented decides whether a dismissal closes a screen or
 * leaves the document.
 */
#include "viewer/QYLDocumentTabBarController.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLFileInfoViewController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "frame/AnalyticsHelper.h"
#include "pages/QYLExportFileController.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLProgressOverlay.h"
#include "foundation/Util.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "formscreens/QYLFormInteractive.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFNavigationController.h"
#include "widgets/QYLPopoverController.h"
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

// Members are initialised in the order the header declares them. m_strip has to stay declared
// before m_title, which takes it as its parent.
QYLDocumentTabBarController::QYLDocumentTabBarController(QWidget *parent)
    : QWidget(parent), m_strip(new QWidget(this)), m_title(new QLabel(m_strip)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("QYLDocumentTabBarController"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_strip->setObjectName(QStringLiteral("DocumentTabStrip"));
    // A file name is shown as it is written, never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_strip->setFixedHeight(kTabStripHeight);
    // Hidden, the strip keeps its place: the viewer below it (and the page it shows) stays
    // where it is when a tap or an editor hides the strip.
    QSizePolicy stripPolicy = m_strip->sizePolicy();
    stripPolicy.setRetainSizeWhenHidden(true);
    m_strip->setSizePolicy(stripPolicy);
    m_strip->setAutoFillBackground(true);
    QPalette pal = m_strip->palette();
    pal.setColor(QPalette::Window, QColor(40, 52, 66));
    pal.setColor(QPalette::WindowText, Qt::white);
    m_strip->setPalette(pal);
    auto *stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(10, 0, 10, 0);
    stripLayout->addWidget(m_title);
    stripLayout->addStretch(1);
    m_layout->addWidget(m_strip);
}

QYLDocumentTabBarController::~QYLDocumentTabBarController()
{
    // The viewer is a child widget, so it still exists here; the QWidget destructor deletes it
    // afterwards. After leaveDocument this is a second close of the same viewer, so closeDocument
    // must accept being repeated.
    if (m_viewer) m_viewer->closeDocument();
}

QYLDocumentTabBarController::QYLDocumentTabBarController(const QYLEntityFilePtr &file, QWidget *parent)
    : QYLDocumentTabBarController(parent)
{
    // A null file leaves the container empty, with no viewer.
    if (file) openDocument(file);
}

void QYLDocumentTabBarController::setBackBarButtonTitle(const QString &title)
{
    m_backTitle = title;
    // Changes the button of a viewer already open; openViewer applies the stored title to later
    // ones. An empty title leaves the button's text alone.
    if (m_viewer && m_viewer->libraryButton() && !title.isEmpty()) m_viewer->libraryButton()->setText(title);
}

QYLPDFDocumentController *QYLDocumentTabBarController::openDocument(const QYLEntityFilePtr &file, int selectedPage)
{
    // The viewer it replaces closes first: its closing save renews the file's cache folder,
    // which a new viewer of the same file would otherwise already be reading.
    if (QYLPDFDocumentController *old = m_viewer) old->closeDocument();
    return openViewer(new QYLPDFDocumentController(file, selectedPage), selectedPage);
}

// Takes over a viewer, which must not be null and must not be the one already in the tab, since
// that one is scheduled for deletion here. When called from openDocument, the old viewer has
// already been closed once.
QYLPDFDocumentController *QYLDocumentTabBarController::openViewer(QYLPDFDocumentController *viewer, int selectedPage)
{
    if (QYLPDFDocumentController *old = m_viewer) {
        // The old viewer may be the caller; it goes once the call has returned.
        old->closeDocument();
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // Drops the zoom and offset of the previous document. After opening at page 4,
    // getSelectedPageInfo gives page 4, zoom 1 and offset (0, 0).
    m_tabInfo.clear();
    m_tabInfo.insert(QStringLiteral("Page"), selectedPage);
    // A container that was left and then given a new document can be left again.
    m_leaving = false;
    const QYLEntityFilePtr file = viewer->file();
    // Parent, container and delegate are set before loadViewIfNeeded, so the viewer can reach the
    // container while it loads.
    viewer->setParent(this);
    viewer->setTabBarController(this);
    viewer->setDelegate(this);
    m_viewer = viewer;
    m_title->setText(file ? QFileInfo(file->path()).fileName() : QString());
    m_layout->addWidget(viewer, 1);
    viewer->loadViewIfNeeded();
    if (!m_backTitle.isEmpty() && viewer->libraryButton()) viewer->libraryButton()->setText(m_backTitle);
    viewer->show();
    showWindowTitle(file ? QFileInfo(file->path()).fileName() : QString());
    return viewer;
}

QYLPDFDocumentController *QYLDocumentTabBarController::selectedViewController() const { return m_viewer; }

void QYLDocumentTabBarController::showWindowTitle(const QString &documentName)
{
    setWindowTitle(documentName);
    // A container that is its own window keeps the plain name; otherwise the surrounding window
    // gets the text made by Util::windowTitle.
    if (QWidget *w = window(); w != this) w->setWindowTitle(Util::windowTitle(documentName));
}

void QYLDocumentTabBarController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // While the container had no parent, window() was the container itself. Its own title still
    // holds the name, which is now passed on to the real window.
    if (m_viewer) showWindowTitle(windowTitle());
}

// Gives 0 for a hidden strip even though the layout still reserves its 30 pixels.
double QYLDocumentTabBarController::tabBarHeight() const { return m_hidden ? 0 : kTabStripHeight; }

void QYLDocumentTabBarController::hideTabbar()
{
    m_hidden = true;
    m_strip->hide();
}

void QYLDocumentTabBarController::showTabbar()
{
    m_hidden = false;
    m_strip->show();
}

void QYLDocumentTabBarController::documentControllerDidShowHideTabar()
{
    // Toggles on m_hidden rather than on the widget's visibility, which is also false while the
    // whole window is hidden.
    if (m_hidden) showTabbar();
    else hideTabbar();
}

void QYLDocumentTabBarController::getSelectedPageInfo(qint64 *page, double *zoom, QPointF *offset) const
{
    // Each output pointer may be null and is then skipped.
    if (page) *page = m_tabInfo.value(QStringLiteral("Page"), 0).toLongLong();
    if (zoom) *zoom = m_tabInfo.value(QStringLiteral("Zoom"), 1.0).toDouble();
    if (offset) *offset = m_tabInfo.value(QStringLiteral("Offset"), QPointF()).toPointF();
}

void QYLDocumentTabBarController::setSelectedPage(qint64 page, double zoom, const QPointF &offset)
{
    m_tabInfo.insert(QStringLiteral("Page"), page);
    m_tabInfo.insert(QStringLiteral("Zoom"), zoom);
    m_tabInfo.insert(QStringLiteral("Offset"), offset);
}

void QYLDocumentTabBarController::presentModalViewController(QWidget *controller, bool animated)
{
    if (!controller) return;
    // Only the latest screen is remembered, and weakly: once it is deleted by other means, nothing
    // counts as presented.
    m_presented = controller;
    if (QYLFlipNavigationController *flip = QYLFlipNavigationController::of(this)) flip->pushViewController(controller, animated);
    else QYLFormSheet::present(this, controller, animated);
}

void QYLDocumentTabBarController::dismissModalViewControllerAnimated(bool animated)
{
    if (QWidget *presented = m_presented) {
        // Cleared before the screen goes, so the next dismissal leaves the document instead of
        // acting on this screen again.
        m_presented = nullptr;
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(this);
        // Popped only when it is on top, so no other screen is removed in its place. Otherwise its
        // form sheet is closed, and a screen in neither is simply deleted.
        if (flip && flip->topViewController() == presented) flip->popViewController(animated);
        else if (!QYLFormSheet::dismiss(presented, animated)) presented->deleteLater();
        return;
    }
    leaveDocument();
}

void QYLDocumentTabBarController::leaveDocument()
{
    // A repeated request, such as a second tap before the queued pop runs, must not emit the
    // signal or pop twice.
    if (m_leaving) return;
    m_leaving = true;
    if (m_viewer) m_viewer->closeDocument();
    showWindowTitle(QString());
    emit didLeaveDocument();
    // Popped after the caller's own call has returned: the viewer asked for this.
    QPointer<QYLDocumentTabBarController> self(this);
    dispatchMainAsync([self] {
        if (!self) return;
        QWidget *top = self;
        while (top->parentWidget() && !qobject_cast<QYLPDFNavigationController *>(top)) top = top->parentWidget();
        // The climb stops at the enclosing QYLPDFNavigationController, or at the outermost widget
        // if there is none. The pop happens only if that widget is still on top by now.
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(self);
        if (flip && flip->topViewController() == top) flip->popViewController(true);
    });
}

// ---- sharing --------------------------------------------------------------------------------

QYLExportFileController *QYLDocumentTabBarController::exportController()
{
    // Made on first use and then shared by all exports. The type given here is only a start value;
    // the sharing methods set it again before each use.
    if (!m_exportController) {
        const QYLEntityFilePtr file = m_viewer ? m_viewer->file() : nullptr;
        m_exportController = new QYLExportFileController(this, file ? qint64(file->documentType()) : 0, this);
        m_exportController->setMailDelegate(this);
    }
    return m_exportController;
}

// Runs `next` at once when nothing has changed, else after a successful save. It is dropped when
// there is no viewer, when the save fails or when the container has gone.
void QYLDocumentTabBarController::saveSelectedDocumentThen(std::function<void()> next)
{
    QPointer<QYLPDFDocumentController> viewer = m_viewer;
    if (!viewer) return;
    // The field and the annotation being edited belong to the saved file.
    if (QYLFormInteractive *form = viewer->formInteractive()) form->finishFormFilling();
    // Both edits are finished before hasChange is asked, because finishing them can itself create
    // a change. Asked earlier, the file could go out without the last entry.
    viewer->commitActiveEditor();
    if (!viewer->hasChange()) {
        next();
        return;
    }
    QPointer<QYLDocumentTabBarController> self(this);
    if (QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(this, true)) {
        hud->setObjectName(QStringLiteral("SharingSaveOverlay"));
        hud->setLabelText(QYLLocalized("Saving..."));
    }
    const int option = int(UserDefaults::standard().integerForKey(QStringLiteral("QYLPDFSavingOption")));
    viewer->saveChangeWithOption(option, [self, viewer, next = std::move(next)](bool saved) {
        if (!self) return;
        // The overlay goes first, on success and on failure, so it does not stay up behind the
        // alert.
        QYLProgressOverlay::hideFor(self, true);
        if (!saved) {
            const QString name = viewer && viewer->file() ? viewer->file()->fileName() : QString();
            UtilUI::displayAlertWithMessage(
                viewer ? viewer->savingFailedAlertText()
                       : QYLLocalized("Could not save \"%@\". Your changes are kept.").replace(QStringLiteral("%@"), name),
                0);
            return;
        }
        // If another document was opened during the save, the request is dropped rather than
        // applied to that one.
        if (self->m_viewer == viewer) next();
    });
}

void QYLDocumentTabBarController::closeActionMenu()
{
    if (!m_viewer) return;
    // When the viewer has a popover controller, only its popover is considered, and it is closed
    // only if its content holds the action menu; any other popover stays.
    if (QYLPopoverController *popover = m_viewer->popoverController()) {
        if (popover->isPopoverVisible() && popover->contentWidget() &&
            popover->contentWidget()->findChild<QYLActionMenuViewController *>())
            popover->userDismiss();
        return;
    }
    QWidget *presented = m_presented;
    // The presented screen must be or contain the menu. Without this test, a dismissal could close
    // an unrelated screen or, with nothing presented, leave the document.
    if (presented && (qobject_cast<QYLActionMenuViewController *>(presented) ||
                      presented->findChild<QYLActionMenuViewController *>()))
        dismissModalViewControllerAnimated(true);
}

void QYLDocumentTabBarController::shareSelectedDocument(int service)
{
    if (!m_viewer || !m_viewer->file()) return;
    QPointer<QYLDocumentTabBarController> self(this);
    // Taken before the save and held weakly, as the button may be gone when the save ends.
    QPointer<QWidget> anchor = m_viewer->actionMenuButton();
    saveSelectedDocumentThen([self, service, anchor] {
        // Checked again because the save may have finished much later. Document and type are also
        // read here, since the exporter is reused from one share to the next.
        if (!self || !self->m_viewer || !self->m_viewer->file()) return;
        QYLExportFileController *exporter = self->exportController();
        exporter->setOpenDocument(self->m_viewer->document());
        exporter->setDocumentType(qint64(self->m_viewer->file()->documentType()));
        if (service == QYLExportFileController::OpenInFromViewer) exporter->setOpenInTempView(anchor);
        exporter->presentShareWithFile({ self->m_viewer->file() }, service);
    });
}

void QYLDocumentTabBarController::actionMenuEmail()
{
    closeActionMenu();
    shareSelectedDocument(QYLExportFileController::EmailDocument);
}

void QYLDocumentTabBarController::actionMenuOpenIn()
{
    closeActionMenu();
    shareSelectedDocument(QYLExportFileController::OpenInFromViewer);
}

void QYLDocumentTabBarController::actionMenuShare(qint32 cloudType)
{
    closeActionMenu();
    // Cloud types are also the exporter's service numbers, so a valid one is passed on unchanged.
    // With the range 7 to 10, a value of 11 closes the menu and shares nothing.
    if (cloudType < QYLExportFileController::UploadDropbox || cloudType > QYLExportFileController::UploadBox) return;
    shareSelectedDocument(cloudType);
}

void QYLDocumentTabBarController::showFileInfo()
{
    if (!m_viewer || !m_viewer->file()) return;
    auto *info = new QYLFileInfoViewController(m_viewer->file());
    auto *navigation = new QYLNavigationController(info);
    navigation->setWindowTitle(info->windowTitle());
    // Shown directly as a sheet and not recorded in m_presented, so
    // dismissModalViewControllerAnimated does not act on it. Nothing is saved first, unlike
    // sharing.
    if (QYLFormSheet *sheet = QYLFormSheet::present(this, navigation, true)) sheet->setWindowTitle(info->windowTitle());
}

void QYLDocumentTabBarController::printDocument()
{
    // Counted before the check below, so a request without a document is tracked too.
    AnalyticsHelper::trackEvent(QStringLiteral("PrintInDocumentViewer"));
    if (!m_viewer || !m_viewer->file()) return;
    QPointer<QYLDocumentTabBarController> self(this);
    saveSelectedDocumentThen([self] {
        if (!self || !self->m_viewer || !self->m_viewer->file()) return;
        QYLExportFileController *exporter = self->exportController();
        exporter->setOpenDocument(self->m_viewer->document());
        exporter->setDocumentType(qint64(self->m_viewer->file()->documentType()));
        exporter->presentShareWithFile({ self->m_viewer->file() }, QYLExportFileController::Print);
    });
}

// Mails a file of the given store, which need not be the open one. The open document is still
// saved first, as it may be the very file being sent; without a viewer nothing is mailed.
void QYLDocumentTabBarController::sendEmailFileAtPath(const QString &path, const QString &mailto, int documentType)
{
    const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(QYLDocumentType(documentType));
    if (!manager || path.isEmpty()) return;
    // Only a file of that store, once "..", "." and symbolic links are resolved.
    const QString root = QFileInfo(manager->rootPath()).canonicalFilePath();
    const QString resolved = QFileInfo(QDir(manager->rootPath()).filePath(path)).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. The added slash keeps a sibling
    // folder out: with root /a/docs, /a/docs/x.pdf passes while /a/docs2/x.pdf does not. An
    // absolute `path` replaces the root in filePath and meets the same test.
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')) || !QFileInfo(resolved).isFile())
        return;
    const QYLEntityFilePtr file = manager->resolveFilePath(resolved);
    if (!file) return;
    QPointer<QYLDocumentTabBarController> self(this);
    saveSelectedDocumentThen([self, file, mailto] {
        if (!self) return;
        // The type comes from the mailed file, not from the viewer's.
        self->exportController()->setDocumentType(qint64(file->documentType()));
        self->exportController()->presentShareWithFile({ file }, QYLExportFileController::EmailDocument, mailto);
    });
}

// The result is not looked at: every outcome ends the same way.
void QYLDocumentTabBarController::mailComposeControllerDidFinishWithResult(QYLMailComposeResult)
{
    // The composer is the desktop's own window; only a screen shown over the viewer goes
    // (with nothing presented, a dismissal would leave the document).
    if (m_presented) dismissModalViewControllerAnimated(true);
}
