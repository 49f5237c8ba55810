// The viewer's links (pages, web and mail addresses, library files), the signature screens
// and their placement, and the long-press menu of blank paper with its recent tools.
//
// Links and file names in a document come from outside: only http, https and mailto leave
// the application, each after a question, and a mailto keeps only its plain fields (some
// mail clients attach the local files an "attach" field names). A file link opens only a
// file inside the library, after "..", "." and symbolic links are resolved.
#include "viewer/QYLPDFDocumentController.h"

#include "PDFEngines/QYLLinkAction.h"
#include "annotations/editors/QYLUndoManager.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "foundation/Util.h"
#include "frame/QYLToast.h"
#include "frame/QYLWebBrowserController.h"
#include "frame/UtilUI.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLCreateLinkController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrlQuery>

namespace {

// The static inside the function is built on first use and returned by reference, so
// setExternalUrlHandler() writes the very object openOutside() reads. Until something is set it is
// empty, which openOutside() tests for.
QYLPDFDocumentController::ExternalUrlHandler &externalUrlHandler()
{
    static QYLPDFDocumentController::ExternalUrlHandler handler;
    return handler;
}

// Kept the same way as the external URL handler; openEmailURILink() asks it before any other
// route.
QYLPDFDocumentController::MailHandler &mailHandler()
{
    static QYLPDFDocumentController::MailHandler handler;
    return handler;
}

// The way out to the desktop for the code below. A handler that is set replaces QDesktopServices
// entirely and its result is passed on. No scheme is checked here, so callers must have filtered
// the address first.
bool openOutside(const QUrl &url)
{
    if (const auto &handler = externalUrlHandler()) return handler(url);
    return QDesktopServices::openUrl(url);
}

// Fills the first two "%@" of a localized text, in order. A translation therefore has to keep the
// order of the arguments; a missing placeholder is skipped, and with one argument a second
// placeholder would become empty.
QString format(const char *key, const QString &a, const QString &b = QString())
{
    QString text = QYLLocalized(key);
    const qsizetype first = text.indexOf(QStringLiteral("%@"));
    if (first >= 0) text.replace(first, 2, a);
    // The search goes on behind the inserted text, so a "%@" inside `a` stays as it is. For "File
    // %@ is not supported by %@ " and "a%@.doc", first is 5 and the search resumes at 5 + 7 = 12,
    // after the file name.
    const qsizetype second = text.indexOf(QStringLiteral("%@"), first >= 0 ? first + a.size() : 0);
    if (second >= 0) text.replace(second, 2, b);
    return text;
}

// An alert with "No" (the cancel button) and "Yes"; `yes` runs for "Yes".
void askYesNo(const QString &message, std::function<void()> yes, std::function<void()> no = {})
{
    auto *alert = new AlertView(Util::productTitle(), message, nullptr, QYLLocalized("No"), { QYLLocalized("Yes") },
                                UtilUI::topMostController());
    alert->setObjectName(QStringLiteral("LinkQuestion"));
    // show() does not wait for the answer as far as the callers are concerned, so both callbacks
    // are moved into the alert. They must not capture references to locals, and an object that may
    // go away meanwhile needs a QPointer.
    alert->setButtonHandler([yes = std::move(yes), no = std::move(no)](AlertView *, int index) {
        // Index 1 is "Yes", the first button after the cancel button; any other index counts as
        // "No", which does nothing when no callback was given.
        if (index == 1) {
            if (yes) yes();
        } else if (no) {
            no();
        }
    });
    alert->show();
}

// Judges by the name alone, without touching the disk, so it also works on a link that is not
// resolved yet. The suffix is compared in lower case: "A.PDF" passes.
bool isPdfOrSupported(const QString &path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("pdf") || Util::isFileTypeSupported(path);
}

// The recipient of a mailto text: what lies between the colon and the question mark.
QString mailtoRecipient(const QString &mailto)
{
    // Without a colon indexOf() gives -1, and mid(0) keeps the whole text.
    // "mailto:jo%20e?subject=x" becomes "jo%20e?subject=x", then "jo%20e", then "jo e". The
    // decoded result is for showing in the question, not for building an address.
    QString rest = mailto.mid(mailto.indexOf(QLatin1Char(':')) + 1);
    const qsizetype query = rest.indexOf(QLatin1Char('?'));
    if (query >= 0) rest.truncate(query);
    return QUrl::fromPercentEncoding(rest.toUtf8());
}

} // namespace

// The handler is shared by all viewers of the process, not kept per controller. Setting an empty
// one brings QDesktopServices back.
void QYLPDFDocumentController::setExternalUrlHandler(ExternalUrlHandler handler) { externalUrlHandler() = std::move(handler); }
void QYLPDFDocumentController::setMailHandler(MailHandler handler) { mailHandler() = std::move(handler); }

// ---- web and mail addresses -------------------------------------------------------------------

QUrl QYLPDFDocumentController::sanitizedMailtoUrl(const QString &mailto)
{
    // The address is built anew from the parts that are wanted instead of having parts removed, so
    // an unknown field is dropped without being named here. An invalid text or another scheme
    // gives an empty URL, which callers test with isEmpty().
    const QUrl url(mailto, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("mailto")) return {};
    static const QStringList kept = { QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("bcc"),
                                      QStringLiteral("subject"), QStringLiteral("body") };
    QUrlQuery in(url);
    QUrlQuery out;
    // Values stay percent-encoded from reading to writing. In "subject=a%26attach=x" the "%26"
    // would otherwise turn into "&" and split off a field of its own. Field names match in any
    // case, and a repeated field such as two "cc" is kept twice.
    for (const auto &[key, value] : in.queryItems(QUrl::FullyEncoded))
        if (kept.contains(key.toLower())) out.addQueryItem(key, value);
    QUrl result;
    result.setScheme(QStringLiteral("mailto"));
    result.setPath(url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    // With no field left the query stays unset, so the result does not end in a bare question
    // mark.
    if (!out.isEmpty()) result.setQuery(out.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return result;
}

// Sorts a link by its scheme: in-app browser, desktop browser after a question, mail, or an alert
// that it is not supported. An empty or malformed link is dropped without a message.
void QYLPDFDocumentController::openURILink(const QString &link)
{
    QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || link.isEmpty()) return;
    if (url.scheme().isEmpty()) {
        url = QUrl(QStringLiteral("http://%1").arg(link), QUrl::StrictMode);
        if (!url.isValid()) return;
    }
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // Written as "http://" or "https://": the in-app browser.
    if (web && (link.startsWith(QLatin1String("http://")) || link.startsWith(QLatin1String("https://")))) {
        if (QYLWebBrowserController::isBrowsableUrl(url)) openWebBrowser(url);
        return;
    }
    if (web) {
        if (url.host().isEmpty()) return;
        askYesNo(format("Do you want to open %@ in your web browser?", url.toString()), [url] { openOutside(url); });
        return;
    }
    if (scheme == QLatin1String("mailto")) {
        // The fields are reduced before the question is asked, so both answers work with the same
        // filtered address.
        const QUrl sanitized = sanitizedMailtoUrl(link);
        if (sanitized.isEmpty()) return;
        // The viewer can be closed while the question is on screen. "Yes" needs it for the
        // document and checks the pointer; "No" carries only the address and opens a mail without
        // the document, so it is not a way to cancel the mail.
        QPointer<QYLPDFDocumentController> self(this);
        askYesNo(
            format("Do you want to include this document when emailing to %@?", mailtoRecipient(link)),
            [self, sanitized] {
                if (self) self->openEmailURILink(sanitized.toString(QUrl::FullyEncoded));
            },
            [sanitized] { openOutside(sanitized); });
        return;
    }
    UtilUI::displayAlertWithMessage(QYLLocalized("Link is not supported!"), 0);
}

// Tries three routes and stops at the first available: the installed mail handler, the tab
// container, the desktop's mail client.
void QYLPDFDocumentController::openEmailURILink(const QString &mailto)
{
    if (!mailto.startsWith(QLatin1String("mailto"))) return;
    // Filtered again because the method can be called directly with a raw address. For one that
    // openURILink() has already reduced, the same fields remain.
    const QUrl sanitized = sanitizedMailtoUrl(mailto);
    if (sanitized.isEmpty() || !file()) return;
    if (const auto &handler = mailHandler()) {
        handler(file()->path(), sanitized, int(file()->documentType()));
        return;
    }
    if (QYLDocumentTabBarController *tabs = tabBarController()) {
        tabs->sendEmailFileAtPath(file()->path(), sanitized.toString(QUrl::FullyEncoded), int(file()->documentType()));
        return;
    }
    // The desktop mail client takes the fields; the document is attached by the user.
    openOutside(sanitized);
}

void QYLPDFDocumentController::printDocument()
{
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->printDocument();
}

void QYLPDFDocumentController::actionMenuPrint()
{
    // The tab container closes the menu, then prints.
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->actionMenuPrint();
}

void QYLPDFDocumentController::mailComposeControllerDidFinishWithResult(QYLMailComposeResult)
{
    QYLDocumentTabBarController *tabs = tabBarController();
    // The result is ignored. The check for a presented screen matters because a dismissal with
    // nothing presented would act on the document instead.
    if (tabs && tabs->presentedViewController()) tabs->dismissModalViewControllerAnimated(true);
}

// Shows the in-app browser as a modal screen. It is created without a parent, so the close block
// below has to see to its end.
void QYLPDFDocumentController::openWebBrowser(const QUrl &url)
{
    auto *browser = new QYLWebBrowserController;
    browser->setExternalOpener([](const QUrl &other) {
        const QString scheme = other.scheme().toLower();
        // Of the addresses the browser hands out, only mailto is taken further, with its fields
        // reduced; other schemes are ignored here.
        if (scheme == QLatin1String("mailto")) openOutside(QYLPDFDocumentController::sanitizedMailtoUrl(other.toString()));
    });
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLWebBrowserController> weak(browser);
    // The block is stored in the browser and may run after the viewer is gone, hence the two weak
    // pointers. The modal screen is dismissed only if it is this browser; otherwise the browser
    // deletes itself, later, because it may still be running the call.
    browser->setCloseBlock([self, weak] {
        if (self && self->tabBarController() && self->tabBarController()->presentedViewController() == weak)
            self->dismissModalViewControllerAnimated(true);
        else if (weak)
            weak->deleteLater();
    });
    browser->loadUrl(url);
    m_webBrowser = browser;
    presentModalViewController(browser, true);
}

// ---- link annotations ---------------------------------------------------------------------------

void QYLPDFDocumentController::pageViewAskToGotoLinkAnnotation(const QVariantMap &link)
{
    // Page numbers can only be looked up in an open document, so without one even a web link does
    // nothing.
    if (!m_document) return;
    auto goTo = [this](const QYLLinkActionGoToPtr &action) {
        if (!action) return;
        // A negative number means that the destination has no page in this document; the view then
        // stays where it is.
        const qint64 page = m_document->lookupPageNoFromLinkAction(action);
        if (page >= 0) pageViewAskToGotoPage(page);
    };
    // A direct "Dest" wins; the action under "A" is read only when there is none.
    if (link.contains(QStringLiteral("Dest"))) {
        goTo(QYLLinkAction::linkActionFromDest(link.value(QStringLiteral("Dest"))));
        return;
    }
    const QYLLinkActionPtr action = QYLLinkAction::linkActionFromActionDict(link.value(QStringLiteral("A")));
    if (!action) return;
    // The casts rely on kind() naming the concrete class. Kinds other than URI and GoTo are
    // ignored without a message.
    if (action->kind() == QYLLinkAction::URI) openURILink(static_cast<QYLLinkActionURI *>(action.get())->URI());
    else if (action->kind() == QYLLinkAction::GoTo) goTo(std::static_pointer_cast<QYLLinkActionGoTo>(action));
}

// ---- file links -------------------------------------------------------------------------------

void QYLPDFDocumentController::pageViewAskToOpenFile(const QString &filePath)
{
    if (filePath.isEmpty() || !file()) return;
    // Only paths relative to the open document are followed. Absolute and home paths are refused
    // before anything is looked up on the disk.
    if (QDir::isAbsolutePath(filePath) || filePath.startsWith(QLatin1Char('~'))) {
        UtilUI::displayAlertWithMessage(format("%@ doesn't support open PDF File Links with absolute file path.", Util::productTitle()), 0);
        return;
    }
    if (!isPdfOrSupported(filePath)) {
        UtilUI::displayAlertWithMessage(format("File %@ is not supported by %@ ", filePath, Util::productTitle()), 0);
        return;
    }
    // Leading "../" steps are counted off the path and then climbed from the document's folder.
    // With the document in /lib/a/b and the link "../../x/y.pdf", levels is 2, path is "x/y.pdf"
    // and folder goes from /lib/a/b to /lib. The climb stops at "/". A ".." further inside the
    // path is left to canonicalFilePath().
    QString path = filePath;
    if (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
    int levels = 0;
    while (!path.isEmpty() && path.startsWith(QLatin1String("../"))) {
        path.remove(0, 3);
        ++levels;
    }
    QString folder = QFileInfo(file()->path()).absolutePath();
    for (int i = 0; i < levels && !folder.isEmpty() && folder != QLatin1String("/"); ++i) folder = QFileInfo(folder).path();
    const QString notFound = format("File %@ not found!", path);

    // Inside the library's root, once "..", "." and symbolic links are resolved.
    const QString resolved = QFileInfo(QDir(folder).filePath(path)).canonicalFilePath();
    // Both sides are made canonical so that the prefix test compares like with like, even when the
    // library's root is itself reached through a symbolic link. canonicalFilePath() is empty for a
    // file that does not exist.
    const QString root = m_fileManager ? QFileInfo(m_fileManager->rootPath()).canonicalFilePath() : QString();
    // The added "/" keeps a neighbour out: with the root /lib, "/library/x.pdf" starts with "/lib"
    // but not with "/lib/". A file outside the root gets the same message as a missing one. Past
    // this test root is not empty, so m_fileManager is known to be set.
    if (resolved.isEmpty() || root.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')) || !QFileInfo(resolved).isFile()) {
        UtilUI::displayAlertWithMessage(notFound, 0);
        return;
    }
    // Asked a second time because a symbolic link named "x.pdf" may resolve to a file of another
    // type.
    if (!isPdfOrSupported(resolved)) {
        UtilUI::displayAlertWithMessage(format("File %@ is not supported by %@ ", filePath, Util::productTitle()), 0);
        return;
    }
    const QYLEntityFilePtr target = m_fileManager->fileWithPath(resolved);
    if (!target) {
        UtilUI::displayAlertWithMessage(notFound, 0);
        return;
    }
    QYLDocumentTabBarController *tabs = tabBarController();
    if (!tabs) return;
    // The linked file opens in the tab right of this one; this one's work is kept first.
    if (m_activeAnnotationEditor) m_activeAnnotationEditor->doDone(nullptr);
    // The editor is finished before hasChange() is asked below, so that work still open in it can
    // count as a change to be saved.
    m_activeAnnotationEditor = nullptr;
    // openTarget holds the tab container and the file but not this viewer, so it still works when
    // saving ends after the viewer is gone.
    QPointer<QYLDocumentTabBarController> weakTabs(tabs);
    // Opened once the link's menu command has returned: closing this viewer removes its page
    // views, the sender among them.
    auto openTarget = [weakTabs, target] {
        QTimer::singleShot(0, weakTabs.data(), [weakTabs, target] {
            if (weakTabs) weakTabs->openNextToCurrentTabWithFile(target);
        });
    };
    if (!hasChange()) {
        openTarget();
        return;
    }
    // With changes, the linked file opens only after a successful save. If saving fails this
    // document stays open, and the alert is shown only while the viewer still exists to supply its
    // text.
    QPointer<QYLPDFDocumentController> self(this);
    saveChangeWithOption(int(UserDefaults::standard().integerForKey(QStringLiteral("QYLPDFSavingOption"))),
                         [self, openTarget](bool saved) {
                             if (saved) openTarget();
                             else if (self)
                                 UtilUI::displayAlertWithMessage(self->savingFailedAlertText(), 0);
                         });
}

// ---- signatures ---------------------------------------------------------------------------------

void QYLPDFDocumentController::pageViewAddMySignatureAtTouchPoint(QYLPDFPageView *pageView, const QPointF &point)
{
    ++m_mySignatureRequests;
    presentSignatureController(0, pageView, point);
}

void QYLPDFDocumentController::pageViewAddCustomSignatureAtTouchPoint(QYLPDFPageView *pageView, const QPointF &point)
{
    ++m_customSignatureRequests;
    presentSignatureController(1, pageView, point);
}

// Mode 0 is the user's own signature, mode 1 a custom one. The touch point and page view travel
// with the screen and come back in signatureControllerCreateACustomSignatureAnnotationWithData().
// Without a tab container there is nowhere to present it, and nothing happens.
void QYLPDFDocumentController::presentSignatureController(int mode, QYLPDFPageView *pageView, const QPointF &point)
{
    if (!tabBarController()) return;
    auto *controller = new QYLSignatureController(mode);
    controller->setCustomSignatureTouchPoint(point);
    controller->setPageView(pageView);
    controller->setDelegate(this);
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLSignatureController> weak(controller);
    // However the screen is dismissed, it ends in signatureControllerDidCancel(); if the viewer
    // has gone first, the screen deletes itself. The flag passed in makes no difference.
    controller->setDismissHandler([self, weak](bool) {
        if (self) self->signatureControllerDidCancel(weak);
        else if (weak) weak->deleteLater();
    });
    m_signatureController = controller;
    presentModalViewController(controller, true);
}

void QYLPDFDocumentController::signatureControllerDidCancel(QYLSignatureController *controller)
{
    // Serves both a screen that is presented, which is dismissed, and one that is not, which is
    // only deleted. A null controller is accepted.
    QYLDocumentTabBarController *tabs = tabBarController();
    if (tabs && controller && tabs->presentedViewController() == controller) dismissModalViewControllerAnimated(true);
    else if (controller) controller->deleteLater();
}

void QYLPDFDocumentController::signatureControllerCreateACustomSignatureAnnotationWithData(QYLSignatureController *controller,
                                                                                           const QByteArray &data, const QPointF &point)
{
    // Page view and mode are read before the screen is closed below, since it may not be usable
    // afterwards. Without a controller the signature counts as a custom one.
    QYLPDFPageView *pageView = controller ? controller->pageView() : nullptr;
    const int mode = controller ? controller->mode() : 1;
    QYLDocumentTabBarController *tabs = tabBarController();
    // Only the signature screen itself is closed: with nothing presented, a dismissal leaves the document.
    if (tabs && controller && tabs->presentedViewController() == controller) dismissModalViewControllerAnimated(false);
    else if (controller) controller->deleteLater();

    // No page view together with the point (0, 0) means that no place has been chosen yet. With a
    // page view, (0, 0) is taken as a real position.
    if (!pageView && point == QPointF(0, 0)) {
        // The next tap places the signature the screen saved: the user's (1) or the custom one (2).
        QYLToast::showMessage(this, QYLLocalized("Tap where you want to place your signature"));
        // Mode 0 gives wait state 1 and mode 1 gives 2, which leaves other values free to mean
        // that no signature is waiting.
        m_waitState = mode == 0 ? 1 : 2;
        return;
    }
    // A point without a page view applies to the current page.
    if (!pageView) pageView = currentPageView();
    if (!pageView || !pageView->page()) return;
    const QYLPDFAnnotationPtr annotation =
        QYLAnnotationBuilder::signatureAnnotationWithTouchPoint(point, QYLColor::rgb(1, 0, 0), 2.0, data, pageView->page());
    // Undo is registered only once the page has accepted the annotation, so there is no record for
    // something that was never added.
    if (!annotation || !pageView->page()->addAnnotation(annotation)) return;
    if (m_undoManager) m_undoManager->registerUndoWithObject(annotation, pageView->page(), 1, false);
    // The new signature is handled as if it had been tapped, which puts it through the same path
    // as an existing annotation.
    pageViewDidTap(pageView, annotation);
}

void QYLPDFDocumentController::pageViewRegisterUndoForAddMySignatureAction(QYLPDFPageView *pageView,
                                                                          const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (!annotation) return;
    // The annotation's own page stands in when the view is gone or has none, so the action can
    // still be undone.
    const std::shared_ptr<QYLPDFPage> page = pageView && pageView->page() ? pageView->page() : annotation->page();
    if (m_undoManager && page) m_undoManager->registerUndoWithObject(annotation, page, 1, false);
}

void QYLPDFDocumentController::pageViewDidMergeAnnotations(QYLPDFPageView *pageView, const QList<QYLPDFAnnotationPtr> &merged,
                                                           const QYLPDFAnnotationPtr &annotation)
{
    // One record for the whole merge: one Undo takes the result off and brings every merged
    // markup back.
    if (!annotation) return;
    const std::shared_ptr<QYLPDFPage> page = pageView && pageView->page() ? pageView->page() : annotation->page();
    // The undo manager may not exist yet when the first change is a merge. It is created here and
    // tied to this viewer before it gets its first record.
    if (!m_undoManager) {
        m_undoManager = std::make_shared<QYLUndoManager>();
        m_undoManager->setDocumentController(this);
    }
    if (page) m_undoManager->registerUndoWithObject(merged, annotation, page, 3, false);
}

// ---- link creation ----------------------------------------------------------------------------

void QYLPDFDocumentController::pageViewDidCreateLinkAnnotation(QYLPDFPageView *pageView, const QYLPDFAnnotationPtr &link)
{
    if (!pageView || !pageView->page() || !link) return;
    presentCreateLinkController(pageView->page(), link, false);
}

// Opens the same screen as a newly drawn link, but for the annotation in the active editor and
// with the editing flag set.
void QYLPDFDocumentController::annotToolbarDidTapEditLinkButton()
{
    QYLAnnotationEditor *editor = m_activeAnnotationEditor;
    if (!editor || !editor->annotation() || !editor->page()) return;
    presentCreateLinkController(editor->page(), editor->annotation(), true);
}

void QYLPDFDocumentController::presentCreateLinkController(const std::shared_ptr<QYLPDFPage> &page, const QYLPDFAnnotationPtr &link,
                                                           bool editing)
{
    if (!tabBarController()) return;
    // The page count is passed along for the screen's choice of a target page; without a document
    // it is 1.
    auto *screen = new QYLCreateLinkController(page, link, editing, m_document ? int(m_document->pageCount()) : 1);
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLCreateLinkController> weak(screen);
    // Shared by Done and Cancel. It dismisses the screen only while that is the one presented, and
    // otherwise deletes it once control is back in the event loop.
    auto close = [self, weak] {
        QYLDocumentTabBarController *tabs = self ? self->tabBarController() : nullptr;
        if (tabs && weak && tabs->presentedViewController() == weak) self->dismissModalViewControllerAnimated(true);
        else if (weak) weak->deleteLater();
    };
    // The screen is closed before the viewer is told, so anything the viewer presents in response
    // does not meet the link screen. `edited` is handed through to tell a changed link from a new
    // one.
    screen->setDoneHandler([self, close](const QYLPDFAnnotationPtr &l, bool edited) {
        close();
        if (self) self->QYLCreateLinkControllerDidUpdateLinkAnnotation(l, edited);
    });
    screen->setCancelHandler([self, close](const QYLPDFAnnotationPtr &l, bool edited) {
        close();
        if (self) self->QYLCreateLinkControllerDidCancelCreateLinkAnnotation(l, edited);
    });
    m_createLinkController = screen;
    presentModalViewController(screen, true);
}

void QYLPDFDocumentController::annotToolbarDidTapInkZoomIn()
{
    if (m_zoomInManager) m_zoomInManager->actionShowZoomInkView();
}

void QYLPDFDocumentController::annotToolbarDidTapInkPalmRest()
{
    if (m_zoomInManager) m_zoomInManager->actionShowPalmRestView();
}

void QYLPDFDocumentController::updateToolbarInk(bool hide)
{
    if (m_annotToolbar) m_annotToolbar->updateToolbarForInk(hide);
}

// Runs a tool chosen from the recent tools popover at the spot that was pressed. The popover is
// closed first, even when the page view is missing and nothing else happens.
void QYLPDFDocumentController::recentToolViewControllerDidCallActionAtIndex(QYLPDFPageView *pageView, int tag, const QPointF &point)
{
    dismissViewerPopover(true);
    if (!pageView) return;
    // Two coordinate systems are in play: `point` belongs to the page view widget, while the
    // drawing, signature and paste calls take a point on the page.
    const QPointF pagePoint = pageView->pagePointAt(point);
    switch (tag) {
    case 3: pageView->drawInkAtPoint(pagePoint); break;
    case 12: pageView->mySignatureAtPoint(pagePoint); break;
    case 18: pageView->pasteAnnotationAtPoint(pagePoint); break;
    case 19: pageView->customSignatureAtPoint(pagePoint); break;
    case 16:
    case 17: {
        // The stamp and image pickers are placed by a rectangle in the root view, not on the page.
        // A small 3 by 3 one at the pressed spot takes the place of the tool bar button, which is
        // null here.
        const QPointF origin = ViewGeometry::convertPoint(point, pageView, rootView() ? rootView() : static_cast<QWidget *>(this));
        const QRect rect = QRectF(origin, QSizeF(3, 3)).toRect();
        if (tag == 16) toolBarDidShowStampOption(nullptr, rect);
        else toolBarDidShowImageStampPicker(nullptr, rect);
        break;
    }
    default: toolBarDidCallActionAtIndex(tag); break;
    }
}

// ---- the long-press menu ----------------------------------------------------------------------

void QYLPDFDocumentController::pageViewShowRecentToolAtPosition(QYLPDFPageView *pageView, const QPointF &position)
{
    if (!pageView) return;
    // Converted now, not when an item is chosen, so the action lands on the spot that was pressed
    // even if the page has been scrolled or zoomed since.
    const QPointF pagePoint = pageView->pagePointAt(position);
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLPDFPageView> view(pageView);
    QList<QAction *> items;
    // mimeData() can be null. Paste is offered only for annotations in the viewer's own format,
    // not for text or images on the clipboard.
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    if (clipboard && clipboard->hasFormat(QString::fromLatin1(QYLPDFPageView::kAnnotationMimeType)))
        items << new BBMenuItem(QYLLocalized("Paste"), [view, pagePoint] { if (view) view->pasteAnnotationAtPoint(pagePoint); });
    items << new BBMenuItem(QYLLocalized("Signature"), [view, pagePoint] { if (view) view->mySignatureAtPoint(pagePoint); });
    items << new BBMenuItem(QYLLocalized("Custom Signature"), [view, pagePoint] { if (view) view->customSignatureAtPoint(pagePoint); });
    items << new BBMenuItem(QYLLocalized("Handwrite"), [view, pagePoint] { if (view) view->drawInkAtPoint(pagePoint); });
    if (!UserDefaults::standard().objectForKey(QStringLiteral("RecentButtonKey")).toList().isEmpty())
        items << new BBMenuItem(QYLLocalized("Recents..."), [self, view, position] {
            if (self && view) self->showRecentToolsMenu(view, position);
        });
    pageView->becomeFirstResponder();
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    // The items are created without a parent and handed over with ItemOwner::Menu, so this code
    // must not delete them.
    menu.setMenuItems(items, QYLEditMenu::ItemOwner::Menu);
    // toAlignedRect() rounds outward, so the target is never empty: (10.4, 20.6) with size 1 by 1
    // becomes the rectangle at (10, 20) with size 2 by 2.
    menu.setTargetRect(QRectF(position, QSizeF(1, 1)).toAlignedRect(), pageView);
    menu.setMenuVisible(true, true);
}

// Replaces the items of the shared menu with the stored recent tools. No target rectangle is set
// here: the method counts on pageViewShowRecentToolAtPosition() having set it, and "Back..."
// returns there with the same position.
void QYLPDFDocumentController::showRecentToolsMenu(QYLPDFPageView *pageView, const QPointF &position)
{
    if (!pageView) return;
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLPDFPageView> view(pageView);
    QList<QAction *> items;
    items << new BBMenuItem(QYLLocalized("Back..."), [self, view, position] {
        if (self && view) self->pageViewShowRecentToolAtPosition(view, position);
    });
    for (const QVariant &entry : UserDefaults::standard().objectForKey(QStringLiteral("RecentButtonKey")).toList()) {
        const int tag = entry.toInt();
        // The tag is captured by value, so each item keeps its own. The list is read anew each
        // time the menu is built.
        items << new BBMenuItem(QYLAnnotButtonManagerControler::titleAnnotByTag(tag), [self, view, position, tag] {
            if (!self) return;
            if (tag == 16 || tag == 17) {
                // Only tags 16 and 17 need the position, converted to the root view as in
                // recentToolViewControllerDidCallActionAtIndex(). If the page view has gone by
                // then, the position is used unconverted.
                const QPointF origin = view ? ViewGeometry::convertPoint(position, view, self->rootView() ? self->rootView() : self.data()) : position;
                const QRect rect = QRectF(origin, QSizeF(3, 3)).toRect();
                if (tag == 16) self->toolBarDidShowStampOption(nullptr, rect);
                else self->toolBarDidShowImageStampPicker(nullptr, rect);
                return;
            }
            // The remaining tools start as if chosen from the tool bar, without the pressed
            // position.
            self->toolBarDidCallActionAtIndex(tag);
        });
    }
    pageView->becomeFirstResponder();
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    menu.setMenuItems(items, QYLEditMenu::ItemOwner::Menu);
    menu.setMenuVisible(true, true);
}
