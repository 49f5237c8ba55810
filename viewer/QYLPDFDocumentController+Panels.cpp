// The viewer's answers to its left panel, the page-back and page-forward history, bookmarks,
// page-count and rotation changes, the save when the application leaves the screen, the form
// questions and the resolution of version conflicts of a container file.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "model/QYLDocumentModel.h"
#include "model/QYLForm.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pages/QYLPageThumbnailManager.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLContainerProvider.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "store/QYLThumbnailQueue.h"
#include "panels/QYLLeftToolBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLScrollView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLDrawable.h"
#include "widgets/VUQLoadingView.h"
#include "widgets/ViewGeometry.h"
#include <QPainter>
#include <QToolButton>

namespace {

// A search hit drawn over its page (the hit's own drawing: the model cannot see the
// drawables): its highlight path filled green at 0.3, in page space, with no border.
class SearchHitDrawable : public QYLDrawable {
public:
    // The hit is kept in m_hit for as long as the drawable lives, so the overlay can be painted
    // again on every redraw.
    explicit SearchHitDrawable(const QYLTextItemPtr &hit) : m_hit(hit) {}
    void drawInContext(QYLDrawingContext &context) override
    {
        QPainter *painter = context.painter();
        // Without a painter or a hit there is nothing to draw, and the context is left untouched.
        if (!painter || !m_hit) return;
        painter->save();
        QColor green(0, 255, 0);
        green.setAlphaF(0.3);
        painter->fillPath(m_hit->highlightPath(), green);
        painter->restore();
    }
    bool isDrawBorder() const override { return false; }
    bool isMarkupDrawer() const override { return true; }

private:
    QYLTextItemPtr m_hit;
};

// Adds at the end and drops from the front, so the newest page is last, where takeLast finds it,
// and the oldest is forgotten first. A stack already at kPageHistoryLimit grows by one here and
// loses its first entry at once.
void pushBounded(QList<qint64> &stack, qint64 page)
{
    stack.append(page);
    while (stack.size() > QYLPDFDocumentController::kPageHistoryLimit) stack.removeFirst();
}

} // namespace

// ---- accessors ------------------------------------------------------------------------------

ClockTimer *QYLPDFDocumentController::scrollTimer() const { return m_scrollTimer.data(); }
void QYLPDFDocumentController::setScrollTimer(ClockTimer *timer) { m_scrollTimer = timer; }

// ---- page back and forward ------------------------------------------------------------------

void QYLPDFDocumentController::registerPageForUndo()
{
    // Records the page shown at the moment of the call, so it has to run before m_currentPage
    // moves to the target. Called after the jump, it would store the destination and going back
    // would lead nowhere.
    pushBounded(m_pageUndoStack, m_currentPage);
    if (m_pageUndoButton) m_pageUndoButton->setEnabled(true);
}

// Takes the newest remembered page and hands the current one to the redo stack. With an undo stack
// of 2, 5 and page 9 on screen, it goes to 5, leaves 2 for the next step back and puts 9 where
// redoPage will find it.
void QYLPDFDocumentController::undoPage()
{
    if (m_pageUndoStack.isEmpty()) return;
    const qint64 page = m_pageUndoStack.takeLast();
    // Pages can have been removed since the entry was stored. An entry beyond the present count is
    // used up without a jump, and nothing is added to the redo stack for it.
    if (m_document && page >= 0 && page < m_document->pageCount()) {
        // Pushed before gotoPage, while m_currentPage still names the page being left.
        pushBounded(m_pageRedoStack, m_currentPage);
        gotoPage(page, true);
        if (m_pageRedoButton) m_pageRedoButton->setEnabled(true);
    }
    // Stands outside the range check, so the button also goes off when the last entry was an
    // out-of-range one that led to no jump.
    if (m_pageUndoStack.isEmpty() && m_pageUndoButton) m_pageUndoButton->setEnabled(false);
}

// The mirror of undoPage: the two stacks and buttons change places, and the page being left
// returns to the undo stack, so a user can step to and fro between the same pages.
void QYLPDFDocumentController::redoPage()
{
    if (m_pageRedoStack.isEmpty()) return;
    const qint64 page = m_pageRedoStack.takeLast();
    if (m_document && page >= 0 && page < m_document->pageCount()) {
        pushBounded(m_pageUndoStack, m_currentPage);
        gotoPage(page, true);
        if (m_pageUndoButton) m_pageUndoButton->setEnabled(true);
    }
    if (m_pageRedoStack.isEmpty() && m_pageRedoButton) m_pageRedoButton->setEnabled(false);
}

// ---- bookmarks -------------------------------------------------------------------------------

void QYLPDFDocumentController::addBookmark()
{
    if (!m_document) return;
    QString title;
    // Text selected on the current page becomes the suggested title; with no page view, no page or
    // no selection the title stays empty.
    if (QYLPDFPageView *view = currentPageView()) {
        if (view->page() && view->page()->hasSelection()) title = view->page()->extractSelectionText();
    }
    auto *editor = new QYLBookmarkEditorController(m_document, m_document->loadBookmark(), getCurrentPage(), title, 0);
    // The controller is both the editor's delegate, told when the bookmark is done, and, through
    // the dismiss handler, the one that closes it.
    editor->setDelegate(this);
    QPointer<QYLPDFDocumentController> self(this);
    // The handler holds the controller weakly, so an editor that outlives the viewer dismisses
    // nothing.
    editor->setDismissHandler([self] { if (self) self->dismissModalViewControllerAnimated(true); });
    presentModalViewController(new QYLNavigationController(editor), true);
}

// The arguments are not used: listeners to the notification learn that the bookmarks changed but
// get no data with it, so they have to read the outline themselves.
void QYLPDFDocumentController::QYLBookmarkEditorControllerDidDoneWith(const QYLOutlinePtr &, const QList<QYLOutlineItemPtr> &,
                                                                      int)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("ADD_BOOKMARK"));
}

// ---- left panel ------------------------------------------------------------------------------

void QYLPDFDocumentController::showLeftBar()
{
    if (m_leftToolBar) m_leftToolBar->showToolBar(true);
}

void QYLPDFDocumentController::hideLeftBar()
{
    if (m_leftToolBar) m_leftToolBar->hideToolBar(true);
}

// Ties the thumbnail manager's work to the left bar: it runs while the bar is shown and is
// suspended while it is hidden. Without a document or a manager there is nothing to switch.
void QYLPDFDocumentController::leftBarVisibleStateChanged(bool visible)
{
    const std::shared_ptr<QYLPageThumbnailManager> thumbs = m_document ? m_document->pageThumbManager() : nullptr;
    if (!thumbs) return;
    if (visible) thumbs->resumeOperations();
    else thumbs->suspendOperations();
}

// Goes to the hit's page first, because the overlay and the coordinate conversion both need that
// page's view. Then the hit is painted over the page and scrolled into sight.
void QYLPDFDocumentController::searchViewDidSelectSearchResult(const QYLTextItemPtr &hit)
{
    if (!hit || !m_canvas) return;
    gotoPage(hit->page(), false);
    QYLPDFPageView *view = currentPageView();
    if (!view) return;
    view->displayOverlay({ std::make_shared<SearchHitDrawable>(hit) });
    // The highlight path is in page space. This turns its bounding box into the page view's
    // coordinates, which the canvas branch below converts once more.
    const QRectF rect = view->convertPageRectToScreenRect(hit->highlightPath().boundingRect());
    // With type 2 the canvas does the scrolling, so the rectangle has to be in canvas coordinates.
    // Otherwise the page view scrolls itself and its own coordinates serve.
    if (m_pageTurningType == 2) {
        // Grows the box by 5 on each side, so the hit does not stick to the edge: 40 by 10 becomes
        // 50 by 20.
        const QRectF grown = ViewGeometry::convertRect(rect, view, m_canvas).adjusted(-5, -5, 5, 5);
        const QRectF frame = ViewGeometry::convertRect(view->frame(), ViewGeometry::superviewOf(view), m_canvas);
        // A box that misses the page's own frame is not scrolled to; the overlay set above stays.
        if (!grown.intersects(frame)) return;
        // The flag is up for the scroll call alone. Once it is down, both scroll handlers are
        // called by hand, so that the viewer's state follows the new position.
        m_zoomingProgrammatically = true;
        m_canvas->scrollRectToVisible(grown, true);
        m_zoomingProgrammatically = false;
        scrollViewDidScroll(m_canvas);
        scrollViewDidEndDecelerating(m_canvas);
    } else {
        view->scrollRectToVisible(rect.adjusted(-5, -5, 5, 5), true);
    }
}

// The map describes the annotation by pageNo, objectID and Rect. The rectangle only steers the
// scrolling; the annotation itself is found again on the live page by its object ID.
void QYLPDFDocumentController::leftToolBarViewDidSelectAnnotation(const QVariantMap &annotation)
{
    if (!m_canvas) return;
    const qint64 pageNo = annotation.value(QStringLiteral("pageNo")).toLongLong();
    QYLPDFPageView *view = currentPageView();
    // When the page is already current no jump is made and its view is used as it stands.
    if (!view || view->pageNumber() != pageNo) {
        gotoPage(pageNo, false);
        view = pageViewForPageNumber(pageNo);
    }
    // The jump may yield no view for the page, and then neither scrolling nor selection is
    // possible.
    if (!view) return;
    const QString objectID = annotation.value(QStringLiteral("objectID")).toString();
    const QRectF rect = view->convertPageRectToScreenRect(QYLRectFromNumberArray(annotation.value(QStringLiteral("Rect"))));
    // Looks up the annotation by ID and passes it on as if the user had tapped it, which gives the
    // same selection as a tap on the page. It answers false when the page holds no such
    // annotation. The ID is captured by reference, so the lambda must not outlive this method.
    auto selectPicked = [this, view, &objectID] {
        if (!view->page()) return false;
        for (const QYLPDFAnnotationPtr &candidate : view->page()->annotations()) {
            if (candidate && candidate->objectID() == objectID) {
                pageViewDidTap(view, candidate);
                // Leaves the loop straight after the tap, so the annotation list is not walked
                // further once the tap may have started an editor.
                return true;
            }
        }
        return false;
    };
    if (m_pageTurningType == 2) {
        const QRectF grown = ViewGeometry::convertRect(rect, view, m_canvas).adjusted(-10, -10, 10, 10);
        const QRectF frame = ViewGeometry::convertRect(view->frame(), ViewGeometry::superviewOf(view), m_canvas);
        // Here the early return also skips the selection: a rectangle that lies wholly off the
        // page's frame is neither scrolled to nor picked.
        if (!grown.intersects(frame)) return;
        m_zoomingProgrammatically = true;
        m_canvas->scrollRectToVisible(grown, false);
        // The pick happens while the flag is still raised and before the two scroll handlers run.
        // Its result is kept, because the editor can be told about the redraw only after them.
        const bool selected = selectPicked();
        m_zoomingProgrammatically = false;
        scrollViewDidScroll(m_canvas);
        scrollViewDidEndDecelerating(m_canvas);
        // The scroll redrew the page under the picked annotation's editor: its commit draws
        // the annotation into the page image again even when nothing changed.
        if (selected && m_activeAnnotationEditor) m_activeAnnotationEditor->setForcePageRedrawWhenDone(true);
    } else {
        view->scrollRectToVisible(rect.adjusted(-10, -10, 10, 10), false);
        // The result is not needed in this branch, as no canvas scroll handlers are run after the
        // pick.
        selectPicked();
    }
}

// Brings the edit menu up only for a text selection on the current page, and leaves a menu that is
// already visible alone.
void QYLPDFDocumentController::viewMenuControllerIfNeed()
{
    QYLPDFPageView *view = currentPageView();
    if (!view || !view->page() || !view->page()->hasSelection()) return;
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    if (!menu.isMenuVisible()) menu.setMenuVisible(true, false);
}

void QYLPDFDocumentController::beginEditingPages()
{
    // Pending edits of the current page are flushed before the pages themselves are edited.
    if (QYLPDFPageView *view = currentPageView()) view->flushEditingData();
}

void QYLPDFDocumentController::leftToolBarSavingFailed()
{
    UtilUI::displayAlertWithMessage(savingFailedAlertText(), 0);
}

void QYLPDFDocumentController::leftToolBarControllerShowDialogWithControllerView(QWidget *screen)
{
    presentModalViewController(screen, true);
}

// Throws away every loaded page view and builds up again from the given page, for changes after
// which the old views no longer match their pages.
void QYLPDFDocumentController::reloadPageAtIndex(qint64 page)
{
    for (QYLPDFPageView *view : loadedPageViews()) {
        // The delegate is cleared before the view is removed, so a view on its way out cannot call
        // back into the controller.
        view->setPageDelegate(nullptr);
        view->removeFromSuperview();
    }
    // No page has the index -1, so gotoPage cannot mistake the target for the page already on
    // show.
    m_currentPage = -1;
    gotoPage(page, false);
}

// ---- page-count and rotation changes ------------------------------------------------------------

void QYLPDFDocumentController::pageCountChanged(const QYLNotification &)
{
    ++m_pageCountChangedCalls;
    // Views are rebuilt at once only when they can be seen. Otherwise the flag puts the rebuild
    // off until the view appears.
    if (m_rootView && m_rootView->isVisible()) reloadAllPageViewsAndContentSize();
    else m_needReloadAllPagesViewWhenViewAppear = true;
}

void QYLPDFDocumentController::pageRotationChanged(const QYLNotification &)
{
    ++m_pageRotationChangedCalls;
    // Shares its flag with pageCountChanged, so several changes made while the viewer is hidden
    // add up to one pending reload.
    if (m_rootView && m_rootView->isVisible()) reloadAllPageViewsAndContentSize();
    else m_needReloadAllPagesViewWhenViewAppear = true;
}

// ---- the save when the window is hidden or minimised ------------------------------------------------

void QYLPDFDocumentController::applicationDidEnterBackground()
{
    // The shared pointer is captured by the background task too, so the document outlives a viewer
    // that is closed in the middle of the save.
    const std::shared_ptr<QYLPDFDocument> document = m_document;
    // A locked document is not saved, and a save already running is not joined by a second one.
    if (!document || document->isLocked() || document->savingChange()) return;
    // The open editor's work belongs to the save: committed after the reopen it would part
    // from the page's annotation.
    if (m_activeAnnotationEditor) {
        m_activeAnnotationEditor->doDone(nullptr);
        m_activeAnnotationEditor = nullptr;
    }
    // Asked only after the open editor has been committed, so that its work counts as a change.
    if (!document->hasUnsavedChangeLastSession()) return;
    QWidget *host = window() ? window() : m_rootView;
    if (!host) return;
    QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(host, true);
    hud->setObjectName(QStringLiteral("ViewerBackgroundSaving"));
    hud->setLabelText(QYLLocalized("Saving..."));
    // The option is read here on the main thread, and the worker gets just the number.
    const qint32 option = qint32(UserDefaults::standard().integerForKey(QStringLiteral("QYLPDFSavingOption")));
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QWidget> overlayHost(host);
    DispatchQueue::global()->async([self, overlayHost, document, option] {
        const bool saved = document->saveChangeAndReopen(option);
        dispatchMainAsync([self, overlayHost, document, saved] {
            // The overlay goes before the controller is checked, because it sits on the window and
            // has to vanish even if the viewer is gone.
            if (overlayHost) QYLProgressOverlay::hideFor(overlayHost, true);
            if (!self) return;
            if (!saved) {
                UtilUI::displayAlertWithMessage(self->savingFailedAlertText(), 0);
            }
            // Runs after a failed save as well, since the document was to be reopened and the
            // views should match what it holds now. If another document has been opened meanwhile,
            // its views are left alone.
            if (self->m_document == document) self->reloadPageViews();
        });
    });
}

// ---- forms -----------------------------------------------------------------------------------

bool QYLPDFDocumentController::hasAcroForm() const
{
    // While the form is still loading the answer is no, without asking for it; a caller that needs
    // the final answer has to ask again later.
    if (!m_document || m_document->loadingAcroForm()) return false;
    const QYLFormPtr form = m_document->getAcroForm();
    // A form without a single field counts as no form.
    return form && !form->fields().isEmpty();
}

void QYLPDFDocumentController::resetAllFormFields()
{
    // Made at the first reset and then reused; the viewer is its parent and so deletes it.
    if (!m_formInteractive) m_formInteractive = new QYLFormInteractive(this);
    m_formInteractive->doResetAllField(nullptr);
    for (QYLPDFPageView *view : visiblePageViews()) view->redrawWidgetAnnots();
}

// ---- version conflicts ---------------------------------------------------------------------------

void QYLPDFDocumentController::showConflictResolver()
{
    // The open road clears the appearance flag while the view may already be on screen.
    if (!m_viewDidAppear && !(m_rootView && m_rootView->isVisible())) {
        // Too early to present anything, so the request is only noted, to be taken up when the
        // view appears.
        m_showConflictResolverWhenAppear = true;
        return;
    }
    m_showConflictResolverWhenAppear = false;
    // Counts the requests that got past the appearance check, including those the next line turns
    // away.
    ++m_conflictResolverRequests;
    // One resolver at a time: a second request while the first is still there opens nothing.
    if (!m_managedDocument || m_conflictResolver) return;
    auto *resolver = new QYLConflictResolverViewController(m_managedDocument->fileURL(), this);
    resolver->setObjectName(QStringLiteral("ViewerConflictResolver"));
    m_conflictResolver = resolver;
    presentModalControllerView(new QYLNavigationController(resolver));
}

void QYLPDFDocumentController::conflictResolverDidCancel(QYLConflictResolverViewController *)
{
    // Cancelling touches no version, so the conflict remains unresolved.
    dismissModalViewControllerAnimated(true);
}

void QYLPDFDocumentController::conflictResolverDidResolveWithCurrentVersion(QYLConflictResolverViewController *)
{
    dismissModalViewControllerAnimated(true);
    if (!m_managedDocument) return;
    const QUrl url = m_managedDocument->fileURL();
    const std::shared_ptr<QYLContainerProvider> provider = QYLContainerProvider::current();
    // The list is taken before the other versions are removed, because it is still needed
    // afterwards to mark each of them resolved.
    const QList<QYLFileVersion> unresolved = provider->unresolvedConflictVersions(url);
    provider->removeOtherVersionsOfItemAtURL(url, nullptr);
    for (const QYLFileVersion &version : unresolved) provider->markVersionResolved(url, version);
}

// The user chose another version: it replaces the file, the remaining versions are dropped and the
// viewer reloads. The order matters, since the replace is the one step whose failure must leave
// everything else as it was.
void QYLPDFDocumentController::conflictResolver(QYLConflictResolverViewController *, const QYLFileVersion &version)
{
    dismissModalViewControllerAnimated(true);
    if (!m_managedDocument) return;
    const QUrl url = m_managedDocument->fileURL();
    const std::shared_ptr<QYLContainerProvider> provider = QYLContainerProvider::current();
    // Only a replace that took place lets the other versions go: after a failed one they are
    // all the user still has.
    QYLError error;
    if (!provider->replaceItemAtURL(url, version, &error)) {
        UtilUI::displayAlertWithMessage(QYLLocalized("Unexpected error occurred while update your file. Please try again later."), 0);
        return;
    }
    const QList<QYLFileVersion> unresolved = provider->unresolvedConflictVersions(url);
    provider->removeOtherVersionsOfItemAtURL(url, nullptr);
    QWidget *host = m_rootView ? m_rootView : this;
    QYLProgressOverlay::showAddedTo(host, true);
    // Raised before the worker starts and lowered on the main thread when its answer arrives,
    // whether the file proved readable or not.
    m_isResolvingConflict = true;
    // The revert: the replaced file is read anew off the main thread, then the viewer shows it.
    QPointer<QYLPDFDocumentController> self(this);
    const QString path = url.toLocalFile();
    DispatchQueue::global()->async([self, path] {
        // A fresh document object tests the file on disk, so the one still on screen is not
        // touched from the worker.
        const bool readable = QYLPDFDocument::create(path)->isValidPDFFile();
        dispatchMainAsync([self, path, readable] {
            if (!self) return;
            self->m_isResolvingConflict = false;
            // Picks the host by the same rule as above, so that the overlay shown there is found
            // again.
            QWidget *host = self->m_rootView ? self->m_rootView : static_cast<QWidget *>(self.data());
            if (!readable) {
                QYLProgressOverlay::hideFor(host, true);
                UtilUI::displayAlertWithMessage(
                    QYLLocalized("Unexpected error occurred while update your file. Please try again later."), 0);
                return;
            }
            self->reloadDocumentAndUI();
            // Looked up only after the reload, which may have changed what lies on the host; with
            // no overlay left there is no message to show.
            if (QYLProgressOverlay *overlay = QYLProgressOverlay::overlayFor(host)) {
                overlay->setLabelText(QYLLocalized("Conflict has been resolved!"));
                QPointer<QWidget> guard(host);
                // The success text stays for two seconds, and the guard covers a host that is
                // deleted in that time.
                dispatchMainAfter(2000, [guard] { if (guard) QYLProgressOverlay::hideFor(guard, true); });
            }
            // The file's content is now that of the chosen version, so its thumbnail is made anew.
            QYLThumbnailQueue::shareQueue().enqueueThumbnailGenerationForFileAtPath(path);
        });
    });
    // Runs directly after the task is queued and does not wait for the readability check; the
    // replace has already succeeded by then.
    for (const QYLFileVersion &v : unresolved) provider->markVersionResolved(url, v);
}
