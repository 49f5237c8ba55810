// The viewer's answers to its page views (zoom and scroll events, taps, double taps, a tap
// on an annotation), the hand-over with an annotation editor, the bars that make way while
// an annotation is created, and the side scroll bars that move the page meanwhile.
#include "viewer/QYLPDFDocumentController.h"

#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "model/QYLForm.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/UserDefaults.h"
#include "tools/QYLSoundPlayerController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "formscreens/QYLFormInteractive.h"
#include "viewer/QYLSideScrollBar.h"
#include "frame/QYLActivityIndicator.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QToolBar>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {
// The alpha of a widget is an opacity effect on it; at 1 the effect goes. A widget faded
// out (below 0.01) takes no clicks, so an invisible bar never covers the page.
void setViewAlpha(QWidget *view, double alpha)
{
    // A null view is accepted, so callers can pass bars that were not created or are gone by now.
    if (!view) return;
    alpha = std::clamp(alpha, 0.0, 1.0);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, alpha < 0.01);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
    if (alpha >= 1) {
        if (effect) view->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        // The effect is made on the first fade and reused by the later steps of it. Its absence
        // means fully opaque, which viewAlpha() relies on.
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

// The view is a guarded pointer: a widget deleted in the middle of a fade turns null and
// setViewAlpha() skips it.
struct AlphaTarget {
    QPointer<QWidget> view;
    double from;
    double to;
};

// One animation on the platform clock moving every target from its alpha now to its
// end; `done` runs when it ends (not when it is stopped early).
QVariantAnimation *animateAlphas(QObject *owner, const QList<QPair<QWidget *, double>> &targets, int ms, const QString &name,
                                 std::function<void()> done)
{
    QList<AlphaTarget> list;
    for (const auto &t : targets)
        if (t.first) list.append({ t.first, QYLPDFDocumentController::viewAlpha(t.first), t.second });
    auto *animation = new QVariantAnimation(owner);
    animation->setObjectName(name);
    animation->setDuration(ms);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, [list](const QVariant &value) {
        const double f = value.toDouble();
        // The one fraction f runs from 0 to 1 and each target scales it to its own span: from 0.95
        // to 0, halfway through, gives 0.95 + (0 - 0.95) * 0.5 = 0.475.
        for (const AlphaTarget &t : list) setViewAlpha(t.view, t.from + (t.to - t.from) * f);
    });
    QObject::connect(animation, &QAbstractAnimation::finished, owner, [list, done] {
        for (const AlphaTarget &t : list) setViewAlpha(t.view, t.to);
        if (done) done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

bool isTextMarkup(const QYLPDFAnnotationPtr &annotation) { return annotation && annotation->isMarkupAnnotation(); }

// Puts `view` directly above `below` among their siblings.
void placeAbove(QWidget *view, QWidget *below)
{
    QWidget *parent = below ? below->parentWidget() : nullptr;
    if (!view || !parent || view->parentWidget() != parent) return;
    const QObjectList &siblings = parent->children();
    bool after = false;
    for (QObject *o : siblings) {
        auto *w = qobject_cast<QWidget *>(o);
        // `view` itself is passed over without touching `after`, so a view that already sits right
        // above `below` does not end the search.
        if (!w || w == view) continue;
        if (after) {
            view->stackUnder(w);
            return;
        }
        after = w == below;
    }
    view->raise();
}
}

// The counterpart of setViewAlpha(): no opacity effect reads as 1, a null view as 0. Whether the
// widget is hidden plays no part, so a hidden bar may still report a value above 0.
double QYLPDFDocumentController::viewAlpha(const QWidget *view)
{
    if (!view) return 0;
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(view->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// ---- geometry ---------------------------------------------------------------------------------

QYLPDFPageView *QYLPDFDocumentController::pageViewAtPoint(const QPointF &point) const
{
    // The point must be in the coordinates of the page views' parent, as frame() is. A point in a
    // gap between pages gives null.
    for (QYLPDFPageView *v : loadedPageViews())
        if (v->frame().contains(point)) return v;
    return nullptr;
}

// Finds the page under a point given in the editor's coordinates. It also has a side effect: on a
// rotated page the rotation is written into the editor's annotation under "Rotate"; with rotation
// 0 the annotation is not touched.
QYLPDFPageView *QYLPDFDocumentController::annotationEditor(QYLAnnotationEditor *editor, const QPointF &point) const
{
    if (!editor || !m_pageViewHolder) return nullptr;
    const QPointF inHolder = ViewGeometry::convertPoint(point, editor, m_pageViewHolder);
    QYLPDFPageView *view = pageViewAtPoint(inHolder);
    if (view && view->page() && editor->annotation()) {
        const int rotation = int(view->page()->pageRotate());
        if (rotation != 0) editor->annotation()->setObject(rotation, QStringLiteral("Rotate"));
    }
    return view;
}

// ---- zoom and scroll events -------------------------------------------------------------------

void QYLPDFDocumentController::pageViewWillBeginZooming(QYLPDFPageView *)
{
    if (m_formInteractive) m_formInteractive->formWillBeginZooming();
}

void QYLPDFDocumentController::pageViewDidZoom(QYLPDFPageView *)
{
    // The editor lies over the page, so its frame has to follow every zoom step, and once more
    // when the zooming ends.
    if (m_activeAnnotationEditor) m_activeAnnotationEditor->updateFrame();
}

void QYLPDFDocumentController::pageViewDidEndZooming(QYLPDFPageView *)
{
    // The new zoom decides whether the side strips make sense: showScrollBars() also fades them
    // out when the page fits again.
    showScrollBars();
    if (m_formInteractive) m_formInteractive->formDidEndZooming();
    if (m_activeAnnotationEditor) m_activeAnnotationEditor->updateFrame();
}

void QYLPDFDocumentController::pageViewDidEndScrolling(QYLPDFPageView *)
{
    QYLDocumentTabBarController *tabs = tabBarController();
    if (!tabs || !m_canvas) return;
    QYLPDFPageView *current = currentPageView();
    // In type 2 all pages scroll together in the canvas, so zoom and offset come from there, and
    // the offset is converted to the current page when there is one. In the other types the page
    // view scrolls itself and supplies both values.
    if (m_pageTurningType == 2) {
        QPointF offset = m_canvas->contentOffset();
        if (current) offset = ViewGeometry::convertPoint(offset, m_canvas, current);
        tabs->setSelectedPage(m_currentPage, m_canvas->zoomScale(), offset);
    } else if (current) {
        tabs->setSelectedPage(m_currentPage, current->zoomScale(), current->contentOffset());
    }
}

void QYLPDFDocumentController::pageDidLoaded(QYLPDFPageView *)
{
    // The first page that loads takes the indicator away for good. The pointer is cleared, so the
    // calls for later pages return here.
    if (!m_activityIndicator) return;
    m_activityIndicator->stopAnimating();
    m_activityIndicator->hide();
    // Taking it out of the parent removes it from the screen at once, while deleteLater() leaves
    // the deletion to the event loop.
    m_activityIndicator->setParent(nullptr);
    m_activityIndicator->deleteLater();
    m_activityIndicator = nullptr;
}

// ---- taps -------------------------------------------------------------------------------------

void QYLPDFDocumentController::moveRecordingBarBelowTabStrip(double padding)
{
    if (!m_recorderController) return;
    // The padding is cut to a whole number, for example 44.7 to 44.
    m_recorderController->setTopPading(std::trunc(padding));
    m_recorderController->updateLayout(true);
}

// Moves all that hangs below the tab strip: the left panel, the recording bar, the page bars and
// the sound player. A padding of 0 stands for a hidden strip and fades the page indicator and page
// bar out; any other value fades them to 0.95.
void QYLPDFDocumentController::layoutBelowTabStrip(double padding)
{
    if (m_leftToolBar) {
        m_leftToolBar->setTopPading(padding);
        m_leftToolBar->updateLayout();
    }
    moveRecordingBarBelowTabStrip(padding);
    const double alpha = padding != 0 ? 0.95 : 0;
    // Its own animation: stopping the bars' fade here would leave the viewer's tool bar where
    // that fade had got to (hidden in all but name after a creation).
    if (m_pageBarAnimation) m_pageBarAnimation->stop();
    m_pageBarAnimation = animateAlphas(this, { { m_indicator, alpha }, { m_pageBar, alpha } }, kBarFadeMs,
                                       QStringLiteral("PageBarFade"), nullptr);
    // The player keeps a fixed distance of 65 from the left edge and from the strip: a padding of
    // 44 puts it at (65, 109).
    QYLSoundPlayerController::shareInstance().setPosition(QPointF(65, padding + 65), true);
}

void QYLPDFDocumentController::layoutPaddingsAndPlayer(double padding, bool tabStripHidden)
{
    layoutBelowTabStrip(padding);
    if (!m_rightToolBar) return;
    // The order differs on purpose between the two cases: a bar that goes is hidden before its
    // padding changes, a bar that comes has its new padding before it is shown. Only a pinned bar
    // is laid out again here.
    if (tabStripHidden) {
        m_rightToolBar->hideToolBar();
        m_rightToolBar->setTopPadding(padding);
        if (m_rightToolBar->pinned()) m_rightToolBar->updateLayout();
    } else {
        m_rightToolBar->setTopPadding(padding);
        if (m_rightToolBar->pinned()) m_rightToolBar->updateLayout();
        m_rightToolBar->showToolBar();
    }
}

// One tap does one thing, in this order: it ends form filling, or else closes the left panel, or
// else lets the delegate switch the tab strip. The early returns keep a tap meant to close
// something from also changing the bars.
void QYLPDFDocumentController::pageViewDidTap(QYLPDFPageView *, const QPointF &)
{
    if (m_document) m_document->clearSelection();
    if (m_formInteractive && m_formInteractive->activePageView()) {
        m_formInteractive->finishFormFilling();
        return;
    }
    if (m_leftToolBar && m_leftToolBar->isShow()) {
        m_leftToolBar->hideToolBar(true);
        return;
    }
    if (QYLDocumentDelegate *d = delegate()) d->documentControllerDidShowHideTabar();
    QYLDocumentTabBarController *tabs = tabBarController();
    // The strip is asked after the delegate call, so the paddings follow the state the delegate
    // left behind. No tab strip counts as hidden and gives a padding of 0.
    const bool hidden = !tabs || tabs->isTabbarHiden();
    const double h = hidden ? 0 : std::trunc(tabs->tabBarHeight());
    layoutPaddingsAndPlayer(h, hidden);
}

void QYLPDFDocumentController::pageViewDidTwoFingersTap(QYLPDFPageView *, const QPointF &)
{
    if (!m_leftToolBar) return;
    if (m_leftToolBar->isShow()) m_leftToolBar->hideToolBar(true);
    else m_leftToolBar->showToolBar(true);
}

void QYLPDFDocumentController::pageViewDidTap(QYLPDFPageView *pageView, const QYLPDFAnnotationPtr &annotation)
{
    // Form field and text selection are given up even if the annotation or page view turns out to
    // be null.
    if (m_formInteractive) m_formInteractive->deselectWidgetAndHideKeyboardInActivePageView();
    if (m_document) m_document->clearSelection();
    if (!annotation || !pageView) return;
    // The open editor is committed, not dropped: a half-drawn annotation or an edit would
    // otherwise be lost to the page and the undo history.
    if (QYLAnnotationEditor *open = m_activeAnnotationEditor) open->doDone(nullptr);
    QYLAnnotationEditor *editor
        = QYLEditorFactory::editorForAnnot(annotation, m_canvas ? m_canvas->bounds() : QRectF(), pageView, false);
    editor->presentEditorInDocument(this);
}

void QYLPDFDocumentController::pageViewDidTapWidget(QYLPDFPageView *pageView, const QYLPDFAnnotationPtr &widget)
{
    // The form handler is made at the first tap on a widget, by whichever of the two overloads
    // comes first, and is kept for later taps. The bars go before it gets the tap.
    if (!m_formInteractive) m_formInteractive = new QYLFormInteractive(this);
    hideAllControllersForCreatingAnnotation();
    m_formInteractive->pageViewDidTapWidget(pageView, widget);
}

void QYLPDFDocumentController::pageViewDidTapWidget(QYLPDFPageView *pageView, const std::shared_ptr<QYLFormWidget> &widget)
{
    if (!m_formInteractive) m_formInteractive = new QYLFormInteractive(this);
    hideAllControllersForCreatingAnnotation();
    m_formInteractive->pageViewDidTapWidget(pageView, widget);
}

// ---- smart zoom -------------------------------------------------------------------------------

void QYLPDFDocumentController::pageViewDidDoubleTap(QYLPDFPageView *pageView, const QPointF &point)
{
    if (m_document) m_document->clearSelection();
    QYLEditMenu::sharedMenuController().setMenuVisible(false, false);
    if (!pageView || !m_canvas) return;

    QRectF block;
    if (const std::shared_ptr<QYLPDFPage> page = pageView->page()) {
        // The page looks for the block in page coordinates, so the point is converted to the page
        // and the block back to the view. `block` stays empty when there is no page or no text
        // there.
        const QRectF inPage = page->textBlockAtPoint(pageView->convertPointToPage(point));
        if (!inPage.isEmpty()) block = pageView->convertRectFromPage(inPage);
    }

    // Both flags cover just the zoom calls below. The return for a missing page view or canvas
    // comes before them, so they cannot be left set.
    m_zoomingProgrammatically = true;
    m_keepPageViewState = true;
    if (block.isEmpty()) {
        // The two modes switch at different zooms. At a zoom of 2 the canvas goes back to 1, since
        // it is above 1, while a page view goes on to 5 and returns to 1 only from 5 upwards.
        if (m_pageTurningType == 2) {
            if (m_canvas->zoomScale() > 1.0) m_canvas->setZoomScale(1.0, true);
            else m_canvas->zoomToPoint(ViewGeometry::convertPoint(point, pageView, m_pageViewHolder), 5.0, true);
        } else {
            if (pageView->zoomScale() >= 5.0) pageView->setZoomScale(1.0, true);
            else pageView->zoomToPoint(point, 5.0, true);
        }
    } else {
        // Dividing by the zoom gives the block's size at zoom 1: a block 200 wide at zoom 2
        // becomes 100, and with the margin of 10 on each side the hint is 120 wide. A zoom of 0 or
        // less is taken as 1, which avoids a division by zero.
        const double zoom = pageView->zoomScale() > 0 ? pageView->zoomScale() : 1.0;
        const QRectF scaled(block.x() / zoom, block.y() / zoom, block.width() / zoom, block.height() / zoom);
        const QRectF hint = scaled.adjusted(-10, -10, 10, 10);
        QRectF target = hint;
        const QSizeF canvasSize = m_canvas->bounds().size();
        // A block more than twice as high as it is wide, such as a narrow column, would set the
        // zoom by its height and stay small. The target then keeps the width but takes the
        // canvas's proportions: a hint of 100 by 300 on a canvas of 400 by 600 gives a height of
        // 600 * 100 / 400 = 150.
        if (hint.height() > 2 * hint.width() && canvasSize.width() > 0) {
            const double height = canvasSize.height() * hint.width() / canvasSize.width();
            target = QRectF(hint.x(), point.y() - height / 2, hint.width(), height);
        }
        if (m_pageTurningType == 2) {
            // The canvas needs the target in its own unzoomed coordinates, so the page's place is
            // added: a page whose top is at 1600 in a canvas at zoom 2 moves the target down by
            // 800.
            const double canvasZoom = m_canvas->zoomScale() > 0 ? m_canvas->zoomScale() : 1.0;
            const QRectF inCanvas = ViewGeometry::convertRect(pageView->bounds(), pageView, m_canvas);
            const QPointF origin(std::round(inCanvas.x() / canvasZoom), std::round(inCanvas.y() / canvasZoom));
            target.translate(origin);
            m_canvas->smartZoomToRect(target, ViewGeometry::convertPoint(point, pageView, m_pageViewHolder), hint);
        } else {
            pageView->smartZoomToRect(target, point, hint);
        }
    }
    m_zoomingProgrammatically = false;
    m_keepPageViewState = false;
}

// ---- editor hand-over -------------------------------------------------------------------------

void QYLPDFDocumentController::beginEditingAnnotation()
{
    // A form field that still has the keyboard is left first, so that it and the editor do not
    // both take input.
    if (m_formInteractive) m_formInteractive->deselectWidgetAndHideKeyboardInActivePageView();
}

void QYLPDFDocumentController::didAssignedAnnotationEditor()
{
    QYLAnnotationEditor *editor = m_activeAnnotationEditor;
    if (!editor) return;
    // A new annotation of any kind, or an existing one that is not text markup, turns the side
    // strips on. Existing text markup does not. The flag must be set before showScrollBars(),
    // which otherwise fades the strips out.
    if (editor->isNew() || !isTextMarkup(editor->annotation())) {
        m_isActiveAnnotation = true;
        showScrollBars();
    }
}

void QYLPDFDocumentController::endEditingAnnotaiton(const std::shared_ptr<QYLPDFAnnotation> &)
{
    // With the flag cleared, a later showScrollBars(), for instance after a zoom, keeps the strips
    // away until the next editor sets it again.
    m_isActiveAnnotation = false;
    hideScrollBars();
    showAllControllersAfterCreatingAnnotation();
    // The zoom-in manager stores its settings and takes its tool bar away before it goes.
    if (m_zoomInManager) m_zoomInManager->removeZoomInToolbar();
    m_zoomInManager.reset();
    // The buttons depend on the active editor being null, so they come back here only if the
    // editor has been released by now.
    updateRedoUndoButtonState();
    // The editor's screens and buttons that had the keyboard are gone.
    focusPage();
}

// Takes all bars away while an annotation is made or a form widget is used, and notes what was
// showing. showAllControllersAfterCreatingAnnotation() is the counterpart that reads these notes
// and clears them.
void QYLPDFDocumentController::hideAllControllersForCreatingAnnotation()
{
    // What shows before the first hiding is what comes back; a second hiding (a widget
    // tapped meanwhile) finds everything hidden already and must not forget it.
    if (!m_barsHiddenForCreation) {
        m_barsHiddenForCreation = true;
        m_rightToolBarWasVisible = m_rightToolBar && m_rightToolBar->visible();
        // Both paddings above 0: the tab strip is visible. Kept here, because a resize
        // while the strip is hidden (which counts as a rotation) sets the paddings to 0.
        m_tabStripWasVisible = m_leftToolBar && m_rightToolBar && m_leftToolBar->topPading() > 0 && m_rightToolBar->topPadding() > 0;
    }
    // Read before anything is hidden, because the calls below change it. On a second hiding the
    // flag written back at the end is still true, so the panel is not forgotten.
    const bool leftVisible = m_leftToolBar && (m_leftToolBar->visible() || m_leftToolBar->isShow());
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->hideTabbar();
    hideAllBars();
    if (m_leftToolBar) {
        m_leftToolBar->hideToolBar(true);
        // The panel's view is hidden directly as well, so it does not stay on screen whatever
        // hideToolBar() does with it.
        if (m_leftToolBar->view()) m_leftToolBar->view()->hide();
    }
    // A pinned bar keeps its state (it ignores the request) and is only hidden meanwhile.
    if (m_rightToolBar) {
        m_rightToolBar->hideToolBar();
        m_rightToolBar->hide();
    }
    // The panel's flag is written back, so that the restore knows it was visible.
    if (m_leftToolBar) m_leftToolBar->setVisible(leftVisible);
}

void QYLPDFDocumentController::showAllControllersAfterCreatingAnnotation()
{
    QYLDocumentTabBarController *tabs = tabBarController();
    // The notes from the hiding count if there are any. Without a hiding before, the present
    // paddings and visibility are used instead.
    const bool stripWasVisible = m_barsHiddenForCreation
        ? m_tabStripWasVisible
        : m_leftToolBar && m_rightToolBar && m_leftToolBar->topPading() > 0 && m_rightToolBar->topPadding() > 0;
    const bool rightWasVisible = m_barsHiddenForCreation ? m_rightToolBarWasVisible : m_rightToolBar && m_rightToolBar->visible();
    // Cleared once both notes are read, so the next hiding records afresh what is showing then.
    m_barsHiddenForCreation = false;
    // The bar comes back with the strip (leaving full-screen mode) when they showed before;
    // a user in full-screen mode stays there.
    if (stripWasVisible || !tabs) showAllBars();
    else showPageBars();
    // Measured after the bars are back, because showAllBars() may have brought the strip back and
    // with it a height above 0. In full-screen mode the strip stays hidden and h is 0.
    const double h = !tabs || tabs->isTabbarHiden() ? 0 : std::trunc(tabs->tabBarHeight());
    if (m_rightToolBar) {
        m_rightToolBar->setTopPadding(h);
        m_rightToolBar->updateLayout();
    }
    // This starts a fade of its own on the page bars: with h at 0 they fade out again, although
    // they have just been shown.
    layoutBelowTabStrip(h);
    if (m_rightToolBar && m_rightToolBar->isShow()) m_rightToolBar->show();
    // The bar opens if it was open before or if an annotation was being created. The creation flag
    // is used up here and reset at the end.
    if (m_rightToolBar && (m_isCreatingAnnotation || rightWasVisible)) m_rightToolBar->showToolBar();
    // This works because the hiding wrote the panel's visible flag back after closing it.
    if (m_leftToolBar && m_leftToolBar->visible()) m_leftToolBar->showToolBar(true);
    m_isCreatingAnnotation = false;
}

// ---- bars -------------------------------------------------------------------------------------

void QYLPDFDocumentController::hideAllBars()
{
    if (m_barAnimation) m_barAnimation->stop();
    if (m_pageBarAnimation) m_pageBarAnimation->stop();
    // The bar above the document is the container's: hiding it is full-screen mode.
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->hideTabbar();
    // The end of the fade comes later through the event loop, so the callback checks that the
    // controller still exists.
    QPointer<QYLPDFDocumentController> self(this);
    m_barAnimation = animateAlphas(this, { { m_indicator, 0.0 }, { m_pageBar, 0.0 } }, kBarFadeMs,
                                   QStringLiteral("NavBarFadeIn"), [self] {
                                       if (self) self->onHideNavigationBarFinished();
                                   });
}

void QYLPDFDocumentController::onHideNavigationBarFinished()
{
    // The bars are hidden only at the end of a complete fade. If showPageBars() stops the fade
    // halfway, this does not run and cannot hide bars that are coming back.
    if (m_indicator) m_indicator->hide();
    if (m_pageBar) m_pageBar->hide();
}

void QYLPDFDocumentController::showPageBars()
{
    if (m_barAnimation) m_barAnimation->stop();
    if (m_pageBarAnimation) m_pageBarAnimation->stop();
    // The widgets are shown before the fade, as a hidden widget would not show its rising alpha.
    // The fade starts from the alpha they have now: one stopped at 0.4 rises from 0.4 to 0.95.
    if (m_indicator) m_indicator->show();
    if (m_pageBar) {
        m_pageBar->show();
        m_pageBar->raise();
    }
    m_barAnimation = animateAlphas(this, { { m_indicator, 0.95 }, { m_pageBar, 0.95 } }, kBarFadeMs,
                                   QStringLiteral("NavBarFadeOut"), nullptr);
}

void QYLPDFDocumentController::showAllBars()
{
    // Showing the bar above the document leaves full-screen mode: the bar and its items are
    // back in place.
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->showTabbar();
    // The strip comes first, then the page bars. showPageBars() is used alone when the user is to
    // stay in full-screen mode.
    showPageBars();
}

void QYLPDFDocumentController::toggleShowHideAllBars()
{
    // The tool bar alone decides the direction. Without a tool bar the bars are hidden.
    if (toolBar() && toolBar()->isHidden()) showAllBars();
    else hideAllBars();
}

// Unlike the hiding for a creation, this keeps no note of what was showing, and it sets the
// paddings to 0 so that everything moves up into the strip's place.
void QYLPDFDocumentController::hideAllDocumentBars()
{
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->hideTabbar();
    hideAllBars();
    if (m_leftToolBar) {
        m_leftToolBar->setTopPading(0);
        m_leftToolBar->hideToolBar(true);
    }
    if (m_rightToolBar) {
        m_rightToolBar->setTopPadding(0);
        m_rightToolBar->hideToolBar();
    }
    moveRecordingBarBelowTabStrip(0);
}

// ---- side scroll bars -------------------------------------------------------------------------

void QYLPDFDocumentController::fadeSideScrollBar(QYLSideScrollBar *bar, bool in)
{
    if (!bar) return;
    // A fade already running on the strip gives way.
    for (auto *running : bar->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly)) running->stop();
    auto *animation = new QVariantAnimation(bar);
    animation->setObjectName(in ? QStringLiteral("SideScrollBarFadeIn") : QStringLiteral("SideScrollBarFadeOut"));
    animation->setDuration(in ? kScrollBarFadeInMs : kScrollBarFadeOutMs);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    // The first value is set at once, so the strip does not flash at its old alpha before the
    // animation's first step.
    bar->setAlpha(in ? 0.0 : 1.0);
    QPointer<QYLSideScrollBar> strip(bar);
    connect(animation, &QVariantAnimation::valueChanged, bar, [strip](const QVariant &v) {
        if (strip) strip->setAlpha(v.toDouble());
    });
    // Only a fade out that reaches its end hides the strip. If a fade in stops it early,
    // `finished` is not sent and the strip stays shown.
    if (!in)
        connect(animation, &QAbstractAnimation::finished, bar, [strip] {
            if (strip) strip->hide();
        });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

namespace {
bool isFadingOut(QYLSideScrollBar *bar)
{
    // The state is checked as well as the name, because a stopped animation is deleted later and
    // can still be among the children for a moment.
    for (auto *a : bar->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        if (a->objectName() == QLatin1String("SideScrollBarFadeOut") && a->state() == QAbstractAnimation::Running) return true;
    return false;
}
}

// Decides anew on each call whether the side strips belong on screen, and builds, places or fades
// them to match. It can be called at any time: strips that already show are only placed again,
// without a second fade in.
void QYLPDFDocumentController::showScrollBars()
{
    if (UserDefaults::standard().integerForKey(QStringLiteral("QYLSettingHideScrollBars")) == 1) return;
    if (!m_rootView || !m_canvas) return;
    QYLPDFPageView *current = m_pageTurningType != 2 ? currentPageView() : nullptr;
    // In type 2 this is always false, as the canvas usually has more pages to scroll to. In the
    // other types a page at zoom 1 or less, or no page at all, leaves nothing for the strips to
    // move.
    const bool wholePageFits = m_pageTurningType != 2 && (!current || current->zoomScale() <= 1.0);
    const bool formActive = m_formInteractive && m_formInteractive->isActive();
    const bool editing = m_activeAnnotationEditor && m_activeAnnotationEditor->editorState() == 1;
    // The strips need an active annotation, no active form and an editor whose state is not 1. If
    // one of these fails, strips that are showing fade out.
    if (wholePageFits || formActive || !m_isActiveAnnotation || editing) {
        if (m_verticalScrollView && !m_verticalScrollView->isHidden()) fadeSideScrollBar(m_verticalScrollView, false);
        if (m_horizontalScrollView && !m_horizontalScrollView->isHidden()) fadeSideScrollBar(m_horizontalScrollView, false);
        return;
    }

    // In the page-by-page types this point is reached only above zoom 1, so both strips are
    // wanted. The canvas of type 2 always gets the vertical one, but the horizontal one only when
    // zoomed in.
    const bool wantHorizontal = m_pageTurningType != 2 || m_canvas->zoomScale() > 1.0;
    const double w = m_rootView->width(), h = m_rootView->height();
    const int thick = QYLSideScrollBar::kThickness;
    // Makes the strip and its pan gesture on first use and tells whether it must fade in. The
    // pointers are taken by reference, so the new objects land in the controller's members.
    const auto prepare = [this](QPointer<QYLSideScrollBar> &bar, QPointer<PanGestureRecognizer> &pan, bool horizontal) {
        bool hidden = true;
        if (bar) {
            // A strip on its way out counts as hidden: it comes back with a fade in.
            hidden = bar->isHidden() || isFadingOut(bar);
        } else {
            bar = new QYLSideScrollBar(m_rootView);
            pan = new PanGestureRecognizer(bar);
            pan->setDelaysTouchesBegan(true);
            pan->setDelegate(this);
            // `horizontal` is captured by value, because the connection outlives this call of the
            // lambda.
            connect(pan, &GestureRecognizer::action, this, [this, horizontal](GestureRecognizer *r) {
                auto *p = static_cast<PanGestureRecognizer *>(r);
                if (horizontal) handleHorizontalPanGesture(p);
                else handleVerticalPanGesture(p);
            });
        }
        return hidden;
    };
    const bool useRTL = UserDefaults::standard().boolForKey(QStringLiteral("QYLUseRTLWriting"));
    const bool verticalHidden = prepare(m_verticalScrollView, m_verticalPanGesture, false);
    // The strip stands at the right edge, or at the left one for right-to-left writing, and starts
    // 44 below the top. A root view less than 44 high gives a height of 0, not a negative one.
    m_verticalScrollView->setGeometry(QRectF(useRTL ? 0 : w - thick, 44, thick, std::max(0.0, h - 44)).toRect());
    m_verticalScrollView->setIsHorizontalSideView(false);
    m_verticalScrollView->show();
    m_verticalScrollView->update();
    // Directly above the canvas, not on top of everything, so that siblings which already cover
    // the canvas stay above the strip too.
    placeAbove(m_verticalScrollView, m_canvas);

    bool horizontalHidden = false;
    if (wantHorizontal) {
        horizontalHidden = prepare(m_horizontalScrollView, m_horizontalPanGesture, true);
        m_horizontalScrollView->setGeometry(QRectF(0, h - thick, w, thick).toRect());
        m_horizontalScrollView->setIsHorizontalSideView(true);
        m_horizontalScrollView->show();
        m_horizontalScrollView->update();
        placeAbove(m_horizontalScrollView, m_canvas);
    } else if (m_horizontalScrollView && !m_horizontalScrollView->isHidden()) {
        fadeSideScrollBar(m_horizontalScrollView, false);
    }
    // The fades come last, when the strips have their place. They are skipped for strips that were
    // already showing, which would otherwise blink from 0.
    if (verticalHidden) fadeSideScrollBar(m_verticalScrollView, true);
    if (wantHorizontal && horizontalHidden) fadeSideScrollBar(m_horizontalScrollView, true);
}

// Hides both strips at once, without a fade. Running fades are stopped first so that they change
// nothing afterwards, and the alpha goes back to 1 so that a broken-off fade leaves no
// half-transparent strip.
void QYLPDFDocumentController::hideScrollBars()
{
    for (QYLSideScrollBar *bar : { m_verticalScrollView.data(), m_horizontalScrollView.data() }) {
        if (!bar) continue;
        for (auto *running : bar->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly)) running->stop();
        bar->setAlpha(1);
        bar->hide();
    }
}

void QYLPDFDocumentController::handleVerticalPanGesture(PanGestureRecognizer *recognizer) { panSideScrollBar(recognizer, false); }

void QYLPDFDocumentController::handleHorizontalPanGesture(PanGestureRecognizer *recognizer) { panSideScrollBar(recognizer, true); }

// Turns a drag on a strip into a scroll of the canvas in type 2, or of the current page view
// otherwise. The content follows the finger, so the offset moves against the drag: from an offset
// of 100, a drag of -30 leads to 130.
void QYLPDFDocumentController::panSideScrollBar(PanGestureRecognizer *recognizer, bool horizontal)
{
    if (!recognizer || !m_rootView) return;
    QWidget *strip = recognizer->view();
    ZoomScrollView *target = m_pageTurningType == 2 ? static_cast<ZoomScrollView *>(m_canvas) : currentPageView();
    if (!target) return;
    const GestureRecognizer::State state = recognizer->state();
    if (state == GestureRecognizer::Began || state == GestureRecognizer::Changed) {
        const QPointF move = recognizer->translationInView(strip);
        const double t = horizontal ? move.x() : move.y();
        const QPointF o = target->contentOffset();
        const double along = horizontal ? o.x() : o.y();
        // Content shorter than the view has nowhere to go: the limit is never below 0.
        const double limit = std::max(0.0, horizontal ? target->contentSize().width() - m_rootView->width()
                                                      : target->contentSize().height() - m_rootView->height());
        // Only the dragged axis changes; the other keeps the offset it has now.
        const auto at = [&](double value) { return horizontal ? QPointF(value, o.y()) : QPointF(o.x(), value); };
        if (t < 0) {
            // The limit is tested before the move, not after it. With a limit of 400, a drag of
            // -30 from 390 asks for 420, and the next event in that direction finds the offset
            // past the limit and sets it to 400. The branch for t > 0 does the same at 0.
            if (along >= limit) {
                target->setContentOffset(at(limit), true);
                return;
            }
            target->setContentOffset(at(along - t), false);
        } else if (t > 0) {
            if (along <= 0) {
                target->setContentOffset(at(0), true);
                return;
            }
            target->setContentOffset(at(along - t), false);
        }
    } else if (state == GestureRecognizer::Ended) {
        // The end of the drag is passed on as if the content itself had been dragged, so the usual
        // handling after a scroll also runs for the strips.
        if (m_pageTurningType == 2) scrollViewDidEndDragging(m_canvas, false);
        else if (QYLPDFPageView *v = currentPageView()) v->scrollViewDidEndDragging(v, false);
    }
    // The translation adds up over a gesture. Setting it to zero after a step makes the next event
    // report only the new movement, which is what along - t expects.
    recognizer->setTranslation(QPointF(), strip);
}
