// The viewer's canvas: where each page sits in the three page-turning layouts (1 vertical
// paging, 2 vertical continuous, 3 horizontal paging), the content size, the page under the
// canvas middle, the page views of the current page and its neighbours, the end of scrolls
// and zooms, resizing (which stands for a rotation), the timed page scroll, going to a page,
// the go-to-page prompt, the slider and the page label.
#include "panels/QYLLeftToolBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "annotations/editors/QYLAnnotToolbarController.h"

#include "annotations/editors/QYLAnnotationEditor.h"
#include "foundation/QYLOperationQueue.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLScrollView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/QYLAlertPrompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVariantAnimation>
#include <cmath>

namespace {
const char *const kCanvasProductTitle = "Folivex 4";
constexpr int kTimedScrollStepMs = 10;
constexpr double kTimedScrollSeconds = 0.3;
constexpr int kGotoAnimationMs = 400;

// Read once per calculatePageFrame(), which keeps the answer in m_pageFrameSameWidth;
// pageFramePageNo() then uses the value the frames were built with, even if the setting has
// changed since.
bool keepSameWidth() { return UserDefaults::standard().boolForKey(QStringLiteral("QYLContinousKeepSameWidth")); }

// Makes the width usable as a divisor: zero, infinite and not-a-number widths become 1.
double boxWidthOrOne(double w) { return w == 0 || !std::isfinite(w) ? 1 : w; }
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }
}

// ---- geometry ---------------------------------------------------------------------------------

void QYLPDFDocumentController::calculatePageFrame()
{
    // Lays the pages out for continuous scrolling in units where the widest page is 1000 wide,
    // without gaps, so the result depends on neither the canvas width nor the zoom;
    // pageFramePageNo() scales it and adds the gaps. Pages of 600 by 800 and 300 by 400 give (0,
    // 0, 1000, 1333.3) and (250, 1333.3, 500, 666.7). With the same-width setting the second is
    // 1000 wide too, and 1333.3 high.
    m_pageFrame.clear();
    m_pageFrameReady = false;
    if (!m_document) return;
    const qint64 count = m_document->pageCount();
    m_pageFrame.assign(size_t(std::max<qint64>(0, count)), QRectF());
    std::vector<QRectF> boxes(m_pageFrame.size());
    double widest = 0;
    for (qint64 i = 0; i < count; ++i) {
        QRectF box = m_document->pageMediaBox(i);
        box = QRectF(box.x(), box.y(), finiteOrZero(box.width()), finiteOrZero(box.height()));
        boxes[size_t(i)] = box;
        // Widths are compared by their whole part, here and below, so pages 595.2 and 595.9 wide
        // count as equally wide and both get the full 1000.
        widest = std::max(widest, std::trunc(box.width()));
    }
    const bool same = keepSameWidth();
    m_pageFrameSameWidth = same;
    float y = 0;
    for (qint64 i = 0; i < count; ++i) {
        const QRectF &box = boxes[size_t(i)];
        double unitWidth = 1000;
        if (!same && std::trunc(box.width()) < widest && widest > 0) unitWidth = double(float(box.width() / widest * 1000));
        // Written as a negated test so that a not-a-number width becomes 0 as well as a negative
        // one.
        if (!(unitWidth > 0)) unitWidth = 0;
        const double x = same ? 0 : (1000 - unitWidth) * 0.5;
        const double height = box.height() * unitWidth / boxWidthOrOne(box.width());
        m_pageFrame[size_t(i)] = QRectF(x, double(y), unitWidth, height);
        y = float(double(y) + height);
    }
    // Set only once the frames are complete; until then pageFramePageNo() does not use them for
    // the continuous layout.
    m_pageFrameReady = true;
}

// The page's frame in the canvas's unzoomed coordinates. In the two paging layouts each page has a
// slot of the canvas size and its frame is smaller than the slot by the gaps.
QRectF QYLPDFDocumentController::pageFramePageNo(qint64 n) const
{
    const double w = double(m_width), h = double(m_height);
    if (m_pageTurningType == 1) return QRectF(0, n * h, w - m_horizontalGap, h - m_verticalGap);
    if (m_pageTurningType == 2 && m_pageFrameReady) {
        if (n < 0 || n >= qint64(m_pageFrame.size())) return QRectF();
        const QRectF &u = m_pageFrame[size_t(n)];
        // Units to points, with one gap above each page. At a canvas width of 500 and a gap of 10
        // the scale is 0.5, so the unit frame (250, 1333.3, 500, 666.7) of page 1 becomes (125,
        // 687, 250, 334): its top is 666.7 plus two gaps, rounded up.
        const double s = double(float(w / 1000.0));
        const double x = m_pageFrameSameWidth ? 0 : std::ceil(u.x() * s);
        const double y = std::ceil(u.y() * s + double(n + 1) * m_verticalGap);
        return QRectF(x, y, std::ceil(u.width() * s), std::ceil(u.height() * s));
    }
    return QRectF(n * w, 0, w - m_horizontalGap, h - m_verticalGap);
}

// The canvas offset that brings page n to the start of the view. In the continuous layout it stops
// one gap above the page and is multiplied by the zoom, because offsets are in zoomed coordinates
// while page frames are not.
QPointF QYLPDFDocumentController::contentOfSetPageNo(qint64 n) const
{
    if (m_pageTurningType == 1) return QPointF(0, double(n * m_height));
    if (m_pageTurningType == 2) {
        const double zoom = m_canvas ? m_canvas->zoomScale() : 1;
        return QPointF(0, (pageFramePageNo(n).y() - m_verticalGap) * zoom);
    }
    return QPointF(double(n * m_width), 0);
}

// The size of all pages at zoom 1; updateContentSize() applies the zoom. The continuous layout
// ends one gap below the last page, the paging layouts multiply one slot by the page count.
QSizeF QYLPDFDocumentController::canvasContentSize() const
{
    const qint64 count = m_document ? m_document->pageCount() : 0;
    if (count <= 0) return QSizeF(0, 0);
    const QSizeF frame = m_canvas ? m_canvas->frame().size() : QSizeF();
    if (m_pageTurningType == 2)
        return QSizeF(double(m_width), pageFramePageNo(count - 1).bottom() + m_verticalGap);
    if (m_pageTurningType == 1)
        return QSizeF(double(m_width), std::trunc(std::max(double(m_height), frame.height())) * double(count));
    return QSizeF(std::trunc(std::max(double(m_width), frame.width())) * double(count), double(m_height));
}

void QYLPDFDocumentController::updateContentSize()
{
    if (!m_canvas) return;
    const qint64 count = m_document ? m_document->pageCount() : 0;
    // The label counts from 1, the current page from 0; a document without pages shows 0/0.
    if (m_indicator) m_indicator->setText(QStringLiteral("%1/%2").arg(count > 0 ? m_currentPage + 1 : 0).arg(count));
    const QSizeF unit = canvasContentSize();
    const double zoom = double(float(m_canvas->zoomScale()));
    const QSizeF size = unit * zoom;
    m_canvas->setContentSize(size);
    // The holder's bounds keep the unzoomed size while its frame takes the zoomed one, so the page
    // views inside stay at the positions pageFramePageNo() gives, whatever the zoom.
    if (auto *holder = qobject_cast<LogicalView *>(m_pageViewHolder)) {
        holder->setBoundsSize(unit);
        holder->setFrame(QRectF(QPointF(0, 0), size));
    }
}

// Finds the current page from the scroll offset alone. scrollViewDidScroll() compares the answer
// with m_currentPage to see whether a page was turned.
int QYLPDFDocumentController::canvasOffsetToPageNo() const
{
    if (!m_canvas || !m_document) return 0;
    const QPointF offset = m_canvas->contentOffset();
    if (m_pageTurningType == 1 || m_pageTurningType == 3) {
        if (m_pageTurningType == 1) {
            if (m_height <= 0) return 0;
            // Adding half a slot switches pages at the midpoint: with a height of 1000, an offset
            // of 1490 is still page 1 (1.99 cut to 1) and 1500 is page 2.
            return int(float(offset.y() + double(m_height) * 0.5) / float(m_height));
        }
        if (m_width <= 0) return 0;
        return int(float(offset.x() + double(m_width) * 0.5) / float(m_width));
    }
    const qint64 count = m_document->pageCount();
    if (count <= 0) return 0;
    const double zoom = m_canvas->zoomScale() > 0 ? m_canvas->zoomScale() : 1;
    const double probe = double(float(offset.y() / zoom + m_verticalGap + m_canvas->bounds().height() * 0.5));
    // A page owns the gap above it, so a probe between two pages belongs to the lower one. Rounded
    // frames can make neighbouring ranges overlap slightly, and then the last match in the
    // direction of the search wins.
    auto matches = [&](qint64 i) {
        const QRectF f = pageFramePageNo(i);
        return f.top() - m_verticalGap <= probe && probe < f.bottom();
    };
    // A negative current page, as reloadAllPageViewsAndContentSize() sets it, gives no place to
    // start from, so all pages are searched; no match answers page 0.
    if (m_currentPage < 0) {
        qint64 answer = 0;
        for (qint64 i = 0; i < count; ++i)
            if (matches(i)) answer = i;
        return int(answer);
    }
    const qint64 current = std::min(m_currentPage, count - 1);
    qint64 answer = current;
    const QRectF cf = pageFramePageNo(current);
    // The search goes from the current page towards the side the probe lies on. Without a match
    // the current page stays, for example when the probe is past the end of the last page.
    if (probe > cf.center().y()) {
        for (qint64 i = current; i < count; ++i)
            if (matches(i)) answer = i;
    } else {
        for (qint64 i = current; i >= 0; --i)
            if (matches(i)) answer = i;
    }
    return int(answer);
}

// ---- page views -------------------------------------------------------------------------------

QList<QYLPDFPageView *> QYLPDFDocumentController::loadedPageViews() const
{
    // The holder's children serve as the list of loaded pages, so no second list has to be kept in
    // step. Cancelled views do not count, which lets createPageView() make a new view for their
    // page.
    QList<QYLPDFPageView *> views;
    if (!m_pageViewHolder) return views;
    for (QObject *child : m_pageViewHolder->children())
        if (auto *v = qobject_cast<QYLPDFPageView *>(child); v && !v->isCancelled()) views.append(v);
    return views;
}

QYLPDFPageView *QYLPDFDocumentController::pageViewForPageNumber(qint64 page) const
{
    for (QYLPDFPageView *v : loadedPageViews())
        if (v->pageNumber() == page) return v;
    return nullptr;
}

QYLPDFPageView *QYLPDFDocumentController::currentPageView()
{
    const qint64 count = m_document ? m_document->pageCount() : 0;
    // This getter can change the state: a current page past the end, as after pages were removed,
    // is moved back to the last page. Without a document it becomes -1 and no view matches.
    if (m_currentPage > count - 1) m_currentPage = count - 1;
    return pageViewForPageNumber(m_currentPage);
}

QList<QYLPDFPageView *> QYLPDFDocumentController::visiblePageViews() const
{
    QList<QYLPDFPageView *> views;
    if (!m_rootView) return views;
    const QRectF bounds(QPointF(0, 0), QSizeF(m_rootView->size()));
    for (QYLPDFPageView *v : loadedPageViews()) {
        // Frames are converted to the root view first, so the canvas's offset and zoom are taken
        // into account.
        const QRectF f = ViewGeometry::convertRect(v->frame(), ViewGeometry::superviewOf(v), m_rootView);
        if (f.intersects(bounds)) views.append(v);
    }
    return views;
}

QYLPDFPageView *QYLPDFDocumentController::mostVisiblePageView() const
{
    QYLPDFPageView *best = nullptr;
    double bestHeight = 0;
    if (!m_rootView) return nullptr;
    const QRectF bounds(QPointF(0, 0), QSizeF(m_rootView->size()));
    for (QYLPDFPageView *v : loadedPageViews()) {
        const QRectF f = ViewGeometry::convertRect(v->frame(), ViewGeometry::superviewOf(v), m_rootView).intersected(bounds);
        // Measured by visible height only; with equal heights the view found first stays the best.
        if (f.height() > bestHeight) {
            bestHeight = f.height();
            best = v;
        }
    }
    return best;
}

QYLPDFPageView *QYLPDFDocumentController::createPageView(qint64 n)
{
    // Null also means that the page already has a view. Callers rely on this: they start loading
    // only for a view they get back, so loaded pages are not loaded twice.
    if (!m_document || !m_pageViewHolder || n < 0 || n >= m_document->pageCount() || pageViewForPageNumber(n)) return nullptr;
    const std::shared_ptr<QYLPDFPage> page = m_document->loadPage(n);
    if (!page) return nullptr;
    auto *view = new QYLPDFPageView(pageFramePageNo(n), page, this, m_pageViewHolder);
    view->setPageDelegate(this);
    // The canvas keeps the keyboard and hands the current page view its keys.
    view->setFocusPolicy(Qt::NoFocus);
    // In the continuous layout the canvas alone scrolls and zooms, so the page view gives up both.
    // Its tiles must then be as fine as the canvas zoom asks: a screen scale of 2 at zoom 1.5
    // gives a tile scale of 3.
    if (m_pageTurningType == 2) {
        view->setScrollEnabled(false);
        view->setLockZoom(true);
        view->imageView()->setTileScaleFactor(double(float(DeviceProfile::current().screenScale * m_canvas->zoomScale())));
    }
    view->show();
    // The page before the current one is reached by paging backwards, so it opens at its bottom,
    // next to where reading left off.
    if (m_pageTurningType == 1 && n == m_currentPage - 1) view->setWantScrollBottomWhenPageLoaded(true);
    return view;
}

QYLPDFPageView *QYLPDFDocumentController::editorPageView() const
{
    // Climbs the parents from the active editor to the page view that holds it; null when there is
    // no editor or it sits outside a page view.
    for (QObject *o = m_activeAnnotationEditor.data(); o; o = o->parent())
        if (auto *v = qobject_cast<QYLPDFPageView *>(o)) return v;
    return nullptr;
}

void QYLPDFDocumentController::requeueCancelledPageLoads()
{
    for (QYLPDFPageView *v : loadedPageViews()) v->requeueCancelledLoads();
}

// ---- following the scroll ---------------------------------------------------------------------

void QYLPDFDocumentController::scrollViewDidScroll(ZoomScrollView *scrollView)
{
    // Page changes are followed here: views far from the new page go and its neighbours are
    // created. While m_scrollAnimating is set this is skipped, so an animated go-to does not load
    // the pages it passes; the go-to clears the flag and calls this itself at its end.
    if (scrollView != m_canvas || m_keepPageViewState) return;
    if (m_isFirstScroll) {
        m_isMenuShowed = false;   // no shared edit menu shows over the canvas yet
        m_isFirstScroll = false;
    }
    if (m_height == 0 || m_scrollAnimating || !m_document) return;
    const qint64 previous = m_currentPage;
    m_currentPage = canvasOffsetToPageNo();
    // Most scroll steps stay on one page and end here; the selection is cleared and views change
    // only when the page does.
    if (m_currentPage == previous) return;

    m_document->clearSelection();
    m_isMenuShowed = false;
    updateSliderAndPageIndicatorValue();

    const qint64 current = m_currentPage;
    QYLPDFPageView *editorView = editorPageView();
    QList<QYLPDFPageView *> leaving;
    for (QYLPDFPageView *v : loadedPageViews()) {
        const qint64 n = v->pageNumber();
        // Two pages on either side stay: at page 5 the views of 3 to 7 are kept. The view holding
        // the active editor stays at any distance, since removing it would take the editor along.
        if ((n < current - 2 || n > current + 2) && v != editorView) leaving.append(v);
        if (m_pageTurningType == 1) {
            // In vertical paging the neighbours are prepared for the next turn: the page above
            // stands at its end, the page below at its start.
            if (n == current - 1) v->scrollsToBottom();
            if (n == current + 1) {
                v->setWantScrollBottomWhenPageLoaded(false);
                v->setContentOffset(QPointF(0, 0));
            }
        }
    }
    for (QYLPDFPageView *v : leaving) {
        // Pending edits are stored while the view still has its delegate; only then is it detached
        // and removed.
        v->flushEditingData();
        v->setPageDelegate(nullptr);
        v->removeFromSuperview();
    }

    // The current page is asked for first, ahead of its neighbours. At page 5 the paging layouts
    // also load 4 and 6, the continuous layout 4, 6 and 7; numbers outside the document give no
    // view.
    if (QYLPDFPageView *v = createPageView(current)) v->loadPage(true);
    if (QYLPDFPageView *v = createPageView(current - 1)) v->loadPage();
    if (QYLPDFPageView *v = createPageView(current + 1)) v->loadPage();
    if (m_pageTurningType == 2) {
        if (QYLPDFPageView *v = createPageView(current + 2)) v->loadPage();
        if (m_activeAnnotationEditor) m_activeAnnotationEditor->updateFrame();
    }
    // The removals cancelled every queued render: the views that stay queue theirs again.
    if (!leaving.isEmpty()) requeueCancelledPageLoads();
}

void QYLPDFDocumentController::scrollViewDidEndDragging(ZoomScrollView *scrollView, bool willDecelerate)
{
    // Without a deceleration to follow, the end of the drag is the end of the scroll.
    if (scrollView == m_canvas && !willDecelerate) scrollViewDidEndDecelerating(scrollView);
}

void QYLPDFDocumentController::scrollViewDidScrollToTop(ZoomScrollView *scrollView) { scrollViewDidEndDecelerating(scrollView); }

void QYLPDFDocumentController::scrollViewDidEndScrollingAnimation(ZoomScrollView *scrollView)
{
    // A zoom made by the program ends in a scroll animation too, which must not count as a
    // finished scroll.
    if (!m_zoomingProgrammatically) scrollViewDidEndDecelerating(scrollView);
}

// The canvas keeps its place while an annotation is being edited.
bool QYLPDFDocumentController::scrollViewShouldScrollToTop(ZoomScrollView *) const { return !m_activeAnnotationEditor; }

// The common end of drags, animations and go-tos: it loads the sharp tiles, settles the pages out
// of view and stores the reading position in the tab.
void QYLPDFDocumentController::scrollViewDidEndDecelerating(ZoomScrollView *scrollView)
{
    if (scrollView != m_canvas || !m_canvas) return;
    m_isMenuShowed = false;
    // Armed again, so the next scrollViewDidScroll() is treated as the first of a new scroll.
    m_isFirstScroll = true;
    if (m_pageTurningType == 2) {
        for (QYLPDFPageView *v : visiblePageViews()) v->loadTile();
    } else {
        QYLPDFPageView *current = currentPageView();
        if (current) current->loadTile();
        // In the paging layouts each page has its own zoom. The pages left behind return to their
        // normal size, so they are not found zoomed when paged back to.
        for (QYLPDFPageView *v : loadedPageViews())
            if (v != current && v->pageIsLoaded()) v->resetZoomAnimated(true);
    }
    if (m_pageTurningType == 2 && m_activeAnnotationEditor) m_activeAnnotationEditor->updateFrame();
    // Only the tab shown stores its position: a viewer left within its last 0.2 s does not.
    if (!m_settingUpDocument && tabBarController() && tabBarController()->selectedDocument() == this) {
        if (m_pageTurningType == 2) {
            // The canvas offset covers the whole document, so it is converted into the current
            // page's coordinates before it is stored with the page number. In the paging layouts
            // the page view's own zoom and offset are stored instead.
            QPointF offset = m_canvas->contentOffset();
            if (QYLPDFPageView *v = currentPageView())
                offset = ViewGeometry::convertPoint(m_canvas->contentOffset(), m_canvas, v);
            tabBarController()->setSelectedPage(m_currentPage, m_canvas->zoomScale(), offset);
        } else if (QYLPDFPageView *v = currentPageView()) {
            tabBarController()->setSelectedPage(m_currentPage, v->zoomScale(), v->contentOffset());
        } else {
            tabBarController()->setSelectedPage(m_currentPage, 1, QPointF());
        }
    }
}

// ---- zooming the canvas -----------------------------------------------------------------------

QObject *QYLPDFDocumentController::viewForZoomingInScrollView(ZoomScrollView *scrollView)
{
    // Only the continuous layout zooms the canvas, by scaling the holder of all pages; in the
    // paging layouts null leaves zooming to the page views.
    return scrollView == m_canvas && m_pageTurningType == 2 ? m_pageViewHolder : nullptr;
}

void QYLPDFDocumentController::scrollViewWillBeginZooming(ZoomScrollView *scrollView, QObject *view)
{
    if (scrollView != m_canvas || m_zoomingProgrammatically) return;
    // Keeps how much the content is taller than the zoomed view: 1100 against 1000 gives 100.
    // scrollViewDidEndZooming() adds it to the content height after the zoom and resets it to 0,
    // so it is applied once per zoom.
    const double h = ViewGeometry::geometryOf(view).frame.height();
    m_contentSizeDelta = double(float(std::max(0.0, m_canvas->contentSize().height() - h)));
}

void QYLPDFDocumentController::scrollViewDidZoom(ZoomScrollView *scrollView)
{
    if (scrollView != m_canvas || m_zoomingProgrammatically) return;
    for (QYLPDFPageView *v : loadedPageViews()) v->updateTextThumbAtSelectionArea(true);
    if (m_pageTurningType == 2 && m_activeAnnotationEditor) m_activeAnnotationEditor->updateFrame();
}

void QYLPDFDocumentController::scrollViewDidEndZooming(ZoomScrollView *scrollView, QObject *, double scale)
{
    // A null scroll view is accepted as the canvas, so the end of a zoom can also be run without a
    // sender.
    if (!m_canvas || (scrollView && scrollView != m_canvas)) return;
    for (QYLPDFPageView *v : loadedPageViews()) {
        // The page views do not zoom themselves in the continuous layout, so each is told the new
        // scale here as if its own zoom had ended.
        v->scrollViewDidEndZooming(v, v->viewForZoomingInScrollView(v), scale);
        v->updateTextThumbAtSelectionArea(true);
    }
    if (m_pageTurningType == 2 && m_activeAnnotationEditor) m_activeAnnotationEditor->updateFrame();
    if (m_contentSizeDelta > 0) {
        QSizeF content = m_canvas->contentSize();
        content.setHeight(content.height() + m_contentSizeDelta);
        m_canvas->setContentSize(content);
        m_contentSizeDelta = 0;
    }
}

// ---- tile geometry ----------------------------------------------------------------------------

QRectF QYLPDFDocumentController::tileViewFrameForPageView(QYLPDFPageView *pageView)
{
    // The visible part of the page in the page view's coordinates, which is the area that needs
    // tiles. In the continuous layout the canvas decides what is visible, in the paging layouts
    // the page view's own scroll offset does. A page out of sight gives an empty rectangle.
    if (!pageView || !m_canvas) return QRectF();
    if (m_pageTurningType == 2) {
        const QRectF visible = ViewGeometry::convertRect(m_canvas->bounds(), m_canvas, pageView);
        return visible.intersected(pageView->bounds());
    }
    const QRectF visible(pageView->contentOffset(), pageView->bounds().size());
    const QRectF r = visible.intersected(pageView->imageViewFrame());
    // Rounded to whole points, through float like other geometry here.
    auto whole = [](double v) { return double(std::round(float(v))); };
    return QRectF(whole(r.x()), whole(r.y()), whole(r.width()), whole(r.height()));
}

QRectF QYLPDFDocumentController::tileImageFrameForPageView(QYLPDFPageView *pageView)
{
    if (!pageView || !m_canvas) return QRectF();
    QRectF r = tileViewFrameForPageView(pageView);
    // The page view's coordinates are unzoomed in the continuous layout, so the area grows with
    // the canvas: (10, 20, 100, 50) at zoom 2 becomes (20, 40, 200, 100).
    if (m_pageTurningType == 2) {
        const double z = m_canvas->zoomScale();
        return QRectF(r.x() * z, r.y() * z, r.width() * z, r.height() * z);
    }
    const QRectF image = pageView->imageViewFrame();
    // An image smaller than its view has a margin before it. With the image at x 50 and the offset
    // at 0, the visible part starts at 50 in the view but at 0 in the image. Each axis is handled
    // on its own.
    if (pageView->contentOffset().x() < image.x()) r.moveLeft(0);
    if (pageView->contentOffset().y() < image.y()) r.moveTop(0);
    return r;
}

double QYLPDFDocumentController::tileScaleForPageView(QYLPDFPageView *pageView)
{
    // Must match the zoom used in tileImageFrameForPageView(): the canvas's in the continuous
    // layout, otherwise the page view's own.
    if (m_pageTurningType == 2) return m_canvas ? m_canvas->zoomScale() : 1;
    return pageView ? pageView->zoomScale() : 1;
}

// ---- resizing (rotation) ----------------------------------------------------------------------

void QYLPDFDocumentController::canvasDidResize()
{
    // Resizes before the viewer is laid out are ignored, as is a repeated size, which would only
    // redo the layout.
    if (!m_canvas || !m_rootView || m_height == 0 || !m_ready) return;
    const QSize size = m_rootView->size();
    if (size == m_lastRootSize) return;
    m_lastRootSize = size;
    // The canvas follows each new size at once, while the costlier layout of the page views waits
    // in didRotate() until the settle timer fires.
    willAnimateRotation(0);
    if (!m_resizeSettleTimer) {
        m_resizeSettleTimer = new ClockTimer(this);
        m_resizeSettleTimer->setSingleShot(true);
        connect(m_resizeSettleTimer, &ClockTimer::timeout, this, [this] { didRotate(); });
    }
    m_resizeSettleTimer->start(kResizeSettleMs);
}

void QYLPDFDocumentController::willAnimateRotation(double)
{
    showScrollBars();
    if (!m_canvas) return;
    const QSizeF content = m_canvas->contentSize();
    // An empty content has no ratio to take, since the next step divides by its size.
    if (content.width() == 0 || content.height() == 0) return;
    const QPointF offset = m_canvas->contentOffset();
    // The place is kept as a share of the content, because sizes change with the width: an offset
    // of 2000 in 8000 is 0.25, which is 1500 once the content is 6000 high. didRotate() applies
    // the same ratio again.
    m_offsetRatio = QPointF(offset.x() / content.width(), offset.y() / content.height());
    const QRectF frame = m_canvas->frame();
    updateContentSize();
    m_width = qint64(frame.width());
    m_height = qint64(frame.height());
    if (m_pageTurningType == 2) {
        const QSizeF c = m_canvas->contentSize();
        setCanvasOffset(QPointF(m_offsetRatio.x() * c.width(), m_offsetRatio.y() * c.height()));
        // Read back from the canvas, so that didRotate() continues from the offset the canvas
        // really took if it limited the one asked for.
        if (c.height() > 0) m_offsetRatio.setY(m_canvas->contentOffset().y() / c.height());
    } else {
        // Paging needs no ratio: the canvas goes to the exact start of the current page's slot.
        setCanvasOffset(contentOfSetPageNo(m_currentPage));
    }
    QYLDocumentTabBarController *tabs = tabBarController();
    const double padding = !tabs || tabs->isTabbarHiden() ? 0 : tabs->tabBarHeight();
    if (m_leftToolBar) {
        m_leftToolBar->setTopPading(padding);
        m_leftToolBar->updateLayout();
    }
    if (m_rightToolBar) {
        // The left panel has just been given the padding, so both panels start at the same height.
        m_rightToolBar->setTopPadding(m_leftToolBar ? m_leftToolBar->topPading() : padding);
        m_rightToolBar->updateLayout();
    }
    if (m_annotToolbar) {
        m_annotToolbar->willAnimateRotationToInterfaceOrientation();
        m_annotToolbar->layoutToolbar();
    }
    // The popover was placed for the old layout, so it is closed rather than moved.
    if (m_wepopoverController) m_wepopoverController->dismissPopoverAnimated(false);
    m_wepopoverController = nullptr;
}

void QYLPDFDocumentController::didRotate()
{
    if (!m_canvas || !m_document) return;
    // Uses the width and height that willAnimateRotation() stored, so the content size, the offset
    // and then the page frames all follow the new canvas. The offset comes before the page views,
    // whose layout may depend on what is visible.
    updateContentSize();
    if (m_pageTurningType == 2) {
        const QSizeF c = m_canvas->contentSize();
        setCanvasOffset(QPointF(m_offsetRatio.x() * c.width(), m_offsetRatio.y() * c.height()));
        if (c.height() > 0) m_offsetRatio.setY(m_canvas->contentOffset().y() / c.height());
        for (QYLPDFPageView *v : loadedPageViews()) v->updateLayoutToFrame(pageFramePageNo(v->pageNumber()), 0, true);
    } else {
        setCanvasOffset(contentOfSetPageNo(m_currentPage));
        QYLPDFPageView *current = currentPageView();
        if (current) current->updateLayoutToFrame(pageFramePageNo(current->pageNumber()), 0, true);
        for (QYLPDFPageView *v : loadedPageViews())
            if (v != current) v->updateLayoutToFrame(pageFramePageNo(v->pageNumber()), 0, false);
    }
    // The editor sits on a page, so its frame is updated after the pages have moved.
    if (m_activeAnnotationEditor) {
        m_activeAnnotationEditor->updateFrame();
        if (m_activeAnnotationEditor->editorState() == 1) m_activeAnnotationEditor->showMenu();
    }
}

void QYLPDFDocumentController::setCanvasOffset(const QPointF &offset)
{
    if (m_canvas) m_canvas->setContentOffset(offset, false);
}

// ---- timed page scroll ------------------------------------------------------------------------

void QYLPDFDocumentController::doAnimatedScrollTo(const QPointF &offset, std::function<void()> completion)
{
    if (!m_canvas) return;
    // Start time, start and destination are set before the test for a running scroll. A second
    // call thus redirects that scroll from where it is now and gives it the full duration again.
    m_startTimeMs = Clock::nowMs();
    m_startOffset = m_canvas->contentOffset();
    m_destinationOffset = offset;
    if (m_scrollTimer && m_scrollTimer->isActive()) return;   // the running scroll keeps its completion
    if (!m_scrollTimer) {
        m_scrollTimer = new ClockTimer(this);
        m_scrollTimer->setInterval(kTimedScrollStepMs);
        connect(m_scrollTimer, &ClockTimer::timeout, this, [this] { animateScroll(); });
    }
    m_scrollCompletion = std::move(completion);
    m_scrollTimer->start();
}

bool QYLPDFDocumentController::isTimedScrollRunning() const { return m_scrollTimer && m_scrollTimer->isActive(); }

void QYLPDFDocumentController::animateScroll()
{
    if (!m_canvas) {
        if (m_scrollTimer) m_scrollTimer->stop();
        m_scrollCompletion = nullptr;
        return;
    }
    // Progress comes from the clock and not from counted ticks, so late ticks skip ahead instead
    // of making the scroll longer. After 75 of 300 ms t is 0.25, and a scroll from 1000 to 3000
    // stands at 1500.
    const double elapsed = double(Clock::nowMs() - m_startTimeMs) / 1000.0;
    if (elapsed < kTimedScrollSeconds) {
        const double t = elapsed / kTimedScrollSeconds;
        setCanvasOffset(m_startOffset + (m_destinationOffset - m_startOffset) * t);
        return;
    }
    // Set exactly, as the last step before this may have stopped short of the destination.
    setCanvasOffset(m_destinationOffset);
    m_scrollTimer->stop();
    // Deleted later, because this code runs inside the timer's own signal.
    m_scrollTimer->deleteLater();
    m_scrollTimer = nullptr;
    // Moved out and cleared before it runs, with the timer already gone, so the completion may
    // itself start a new timed scroll without its own completion being lost.
    const std::function<void()> completion = std::move(m_scrollCompletion);
    m_scrollCompletion = nullptr;
    if (completion) completion();
}

// ---- going to a page --------------------------------------------------------------------------

void QYLPDFDocumentController::gotoPage(qint64 n, bool animated)
{
    if (!m_document || !m_canvas) return;
    const qint64 count = m_document->pageCount();
    if (count <= 0) return;
    // n counts from 0, and numbers outside the document go to the nearest end: with 12 pages, 40
    // becomes 11 and -1 becomes 0.
    n = std::clamp<qint64>(n, 0, count - 1);
    const QPointF target0 = contentOfSetPageNo(n);
    // Already on this page but scrolled away from its start: the canvas glides back there, and no
    // page view has to be replaced for it.
    if (n == m_currentPage) {
        if (m_canvas->contentOffset() == target0) return;
        m_scrollAnimating = true;
        if (m_gotoAnimation) m_gotoAnimation->stop();
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(kGotoAnimationMs);
        animation->setStartValue(m_canvas->contentOffset());
        animation->setEndValue(target0);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setCanvasOffset(v.toPointF()); });
        connect(animation, &QVariantAnimation::finished, this, [this] { onGotoPageFinished(); });
        m_gotoAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    const QPointF current = m_canvas->contentOffset();
    QPointF target = target0;
    // Only the axis along which pages follow each other moves; the offset on the other axis stays
    // as it is.
    if (m_pageTurningType == 3) target.setY(current.y());
    else target.setX(current.x());
    // Does what scrolling by hand would have done: takes over the new page, creates its views,
    // loads tiles and stores the position. It reads m_currentPage when it runs, so the completion
    // of an earlier go-to also serves a later one that redirected the running scroll.
    auto finish = [this] {
        if (!m_canvas) return;
        scrollViewDidScroll(m_canvas);
        scrollViewDidEndDecelerating(m_canvas);
        if (m_leftToolBar) m_leftToolBar->highlightSelectedPage(m_currentPage);
        if (m_indicator && m_document)
            m_indicator->setText(QStringLiteral("%1/%2").arg(m_currentPage + 1).arg(m_document->pageCount()));
    };
    if (animated) {
        m_scrollAnimating = true;
        // Remembered so that a reload in the middle of the scroll can still go to the page it was
        // heading for.
        m_gotoTargetPage = n;
        for (QYLPDFPageView *v : loadedPageViews()) v->resetZoomAnimated(false);
        doAnimatedScrollTo(target, [this, finish] {
            // Cleared before finish(), as scrollViewDidScroll() returns without taking over the
            // page while the flag is set.
            m_scrollAnimating = false;
            m_gotoTargetPage = -1;
            finish();
        });
        return;
    }
    for (QYLPDFPageView *v : loadedPageViews()) v->resetZoomAnimated(false);
    setCanvasOffset(target);
    finish();
}

void QYLPDFDocumentController::onGotoPageFinished()
{
    // The flag has to fall first here too, or the next call would return early.
    m_scrollAnimating = false;
    if (!m_canvas) return;
    scrollViewDidScroll(m_canvas);
    scrollViewDidEndDecelerating(m_canvas);
}

void QYLPDFDocumentController::gotoPageAlert()
{
    const qint64 count = m_document ? m_document->pageCount() : 0;
    QString message = QYLLocalized("Go to page (%d - %d)");
    // The placeholders are replaced one after the other. The first is gone before the second
    // search, which therefore finds the other one: with 12 pages the text ends in (1 - 12). A
    // translation without placeholders stays as it is.
    const int first = message.indexOf(QStringLiteral("%d"));
    if (first >= 0) message.replace(first, 2, QStringLiteral("1"));
    const int second = message.indexOf(QStringLiteral("%d"));
    if (second >= 0) message.replace(second, 2, QString::number(count));
    auto *prompt = new QYLAlertPrompt(QYLLocalized(kCanvasProductTitle), message, this, QYLLocalized("Cancel"),
                                      QYLLocalized("Ok"), window());
    prompt->setObjectName(QStringLiteral("GotoPageAlert"));
    prompt->setProperty("tag", int(kGotoPageAlertTag));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    if (QLineEdit *field = prompt->textField()) {
        field->setPlaceholderText(QYLLocalized("Enter a page number"));
        field->setInputMethodHints(Qt::ImhDigitsOnly);
    }
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLAlertPrompt> guard(prompt);
    connect(prompt, &QYLAlertPrompt::clickedButtonAtIndex, this, [self, guard](int index) {
        // Button 0 is Cancel. Otherwise the number typed counts from 1 and gotoPage() from 0, so 5
        // goes to index 4; a number past the end goes to the last page.
        if (!self || !guard || index == 0) return;
        // Not a number reads as 0: the clamping makes it the first page.
        self->gotoPage(guard->textField()->text().trimmed().toLongLong() - 1, true);
    });
    prompt->show();
}

// ---- slider and label -------------------------------------------------------------------------

void QYLPDFDocumentController::updateSliderAndPageIndicatorValue()
{
    if (!m_indicator) return;
    const qint64 count = m_document ? m_document->pageCount() : 0;
    const qint64 shown = count > 0 ? m_currentPage + 1 : 0;
    m_indicator->setText(QStringLiteral("%1/%2").arg(shown).arg(count));
    if (m_slider) {
        // Blocked because setting the value would emit the slider's signals, and a listener would
        // take the update for a move by the user.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(int(std::max<qint64>(0, m_currentPage)));
    }
    if (m_leftToolBar) {
        m_leftToolBar->highlightSelectedPage(m_currentPage);
        m_leftToolBar->setPageForThumbnail(m_currentPage, true);
    }
}

void QYLPDFDocumentController::onSlide()
{
    if (!m_slider || !m_indicator) return;
    const qint64 page = m_slider->value();
    const qint64 count = m_document ? m_document->pageCount() : 0;
    // While the slider is held only the label follows: at value 4 of 12 pages it shows 5/12. The
    // go-to, with its page loading, waits until the slider is let go.
    if (m_slider->isSliderDown()) {
        m_indicator->setText(QStringLiteral("%1/%2").arg(page + 1).arg(count));
        return;
    }
    gotoPage(page, true);
}

// ---- reloading --------------------------------------------------------------------------------

void QYLPDFDocumentController::reloadAllPageViewsAndContentSize()
{
    // Every view goes, as page numbers and sizes may no longer fit; pending edits are stored
    // before each one is detached.
    for (QYLPDFPageView *v : loadedPageViews()) {
        v->flushEditingData();
        v->setPageDelegate(nullptr);
        v->removeFromSuperview();
    }
    // A go-to still moving aims at an offset of the old layout, and while it moves the canvas
    // does not follow its offset: it ends now, and the rebuilt canvas shows the page it was
    // heading for.
    qint64 page = m_currentPage;
    // Read before stopGotoScrolls(), which resets the target page.
    if (isTimedScrollRunning() && m_gotoTargetPage >= 0) page = m_gotoTargetPage;
    stopGotoScrolls();
    // Order matters: the content size is taken from the page frames, and the go-to below needs
    // both.
    if (m_pageTurningType == 2) calculatePageFrame();
    updateContentSize();
    // The page slider reaches every page of the new count.
    if (m_slider && m_document) m_slider->setMaximum(int(qMax<qint64>(0, m_document->pageCount() - 1)));
    // No page equals -1, so gotoPage() takes its path for a new page, the offset is searched over
    // the whole document, and scrollViewDidScroll() sees a change and creates the views again.
    m_currentPage = -1;
    gotoPage(page, false);
}

void QYLPDFDocumentController::stopGotoScrolls()
{
    // Ends both kinds of go-to without running their completions, so the flags those would have
    // reset are reset here. If m_scrollAnimating stayed set, the canvas would no longer follow the
    // page while scrolling.
    if (m_scrollTimer) {
        m_scrollTimer->stop();
        m_scrollTimer->deleteLater();
        m_scrollTimer = nullptr;
    }
    m_scrollCompletion = nullptr;
    if (m_gotoAnimation) m_gotoAnimation->stop();
    m_gotoAnimation = nullptr;
    m_gotoTargetPage = -1;
    m_scrollAnimating = false;
}
