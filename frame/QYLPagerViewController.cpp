/*
 * Lays child widgets side by side on one wide content widget in a scroll area and derives the
 * current page from the scroll offset. During a drag scrollViewDidScroll sends all four appearance
 * calls once the offset passes the middle between two pages. The dots, gotoPage, nextPage and
 * previousPage send the "will" calls first, set m_pageControlUsed so that offsets on the way are
 * ignored, and leave the "did" calls and m_page to the end of the animation. A resize runs the
 * three rotation steps, with m_rotating silencing scrollViewDidScroll while the pages are laid out
 * again.
 */
#include "frame/QYLPagerViewController.h"
#include "frame/QYLPageControl.h"
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTouchEvent>
#include <cmath>

QColor QYLPagerViewController::backgroundColor() { return QColor(0, 122, 255); }

QYLPagerViewController::QYLPagerViewController(QWidget *parent) : QWidget(parent) { loadView(); }

void QYLPagerViewController::loadView()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, backgroundColor());
    setPalette(pal);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutPages sizes the content itself; a resizable widget would be fitted to the viewport
    // instead of spanning all pages.
    m_scrollView->setWidgetResizable(false);
    m_content = new QWidget;
    m_scrollView->setWidget(m_content);
    m_scrollView->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // The viewport stays put while the content scrolls under it, so positions seen by the filter
    // measure the pointer's own movement.
    m_scrollView->viewport()->installEventFilter(this);
    connect(m_scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrollViewDidScroll(); });

    m_pageControl = new QYLPageControl(this);
    m_pageControl->setBackgroundColor(backgroundColor());
    connect(m_pageControl, &QYLPageControl::valueChanged, this, [this] { changePage(m_pageControl); });
    layoutPages();
}

void QYLPagerViewController::addChildViewController(QWidget *child)
{
    if (!child) return;
    // The list holds weak pointers, and the content widget becomes the owner. A child deleted
    // elsewhere leaves a null slot, so the other pages keep their indexes. The child stays hidden
    // until loadScrollViewWithPage shows it, and the number of dots is only set in viewWillAppear.
    m_children.emplace_back(child);
    child->setParent(m_content);
    child->hide();
}

QYLViewAppearance *QYLPagerViewController::childAt(int index) const
{
    if (index < 0 || index >= pageCount() || !m_children[size_t(index)]) return nullptr;
    // A cross cast: QWidget and QYLViewAppearance are unrelated, so a page that does not implement
    // the interface gives null and simply receives no calls.
    return dynamic_cast<QYLViewAppearance *>(m_children[size_t(index)].data());
}

QYLViewAppearance *QYLPagerViewController::currentChild() const { return childAt(m_pageControl->currentPage()); }

int QYLPagerViewController::scrollWidth() const { return m_scrollView->width(); }

void QYLPagerViewController::layoutPages()
{
    const int W = width(), H = height();
    // In a 320 x 480 pager the pages are 320 x 450 and the dots take the 30 rows from y = 450;
    // page 2 starts at x = 640.
    m_scrollView->setGeometry(0, 0, W, std::max(0, H - kPageControlHeight));
    m_pageControl->setGeometry(0, H - kPageControlHeight, W, kPageControlHeight);
    const int w = m_scrollView->width(), h = m_scrollView->height();
    m_content->resize(std::max(0, w * pageCount()), h);
    for (int i = 0; i < pageCount(); ++i)
        if (QWidget *c = m_children[size_t(i)]) c->setGeometry(i * w, 0, w, h);
}

void QYLPagerViewController::loadScrollViewWithPage(int index)
{
    if (index < 0 || index >= pageCount()) return;
    QWidget *child = m_children[size_t(index)];
    // isVisibleTo asks whether the child would show along with the content, so a page already
    // loaded is recognised even while the pager itself is hidden.
    if (!child || child->isVisibleTo(m_content)) return;
    child->setGeometry(index * scrollWidth(), 0, scrollWidth(), m_scrollView->height());
    child->setParent(m_content);
    child->show();
}

void QYLPagerViewController::showEvent(QShowEvent *)
{
    // m_appeared pairs the calls: further show events pass without effect until a hide event has
    // sent the disappearance.
    if (m_appeared) return;
    m_appeared = true;
    viewWillAppear(false);
    viewDidAppear(false);
}

void QYLPagerViewController::hideEvent(QHideEvent *)
{
    if (!m_appeared) return;
    m_appeared = false;
    viewWillDisappear(false);
    viewDidDisappear(false);
}

void QYLPagerViewController::viewWillAppear(bool animated)
{
    // Each appearance starts over at page 0, with all pages loaded.
    for (int i = 0; i < pageCount(); ++i) loadScrollViewWithPage(i);
    m_pageControl->setNumberOfPages(pageCount());
    m_pageControl->setCurrentPage(0);
    m_page = 0;
    if (pageCount() > 0)
        if (auto *c = currentChild()) c->viewWillAppear(animated);
    m_content->resize(scrollWidth() * pageCount(), m_scrollView->height());
    m_rotating = true;   // the reset to page 0 is no user scroll
    m_scrollView->horizontalScrollBar()->setValue(0);
    m_rotating = false;
}

void QYLPagerViewController::viewDidAppear(bool animated)
{
    if (pageCount() > 0)
        if (auto *c = currentChild()) c->viewDidAppear(animated);
}

void QYLPagerViewController::viewWillDisappear(bool animated)
{
    if (pageCount() > 0)
        if (auto *c = currentChild()) c->viewWillDisappear(animated);
}

void QYLPagerViewController::viewDidDisappear(bool animated)
{
    if (pageCount() > 0)
        if (auto *c = currentChild()) c->viewDidDisappear(animated);
}

void QYLPagerViewController::willRotateToInterfaceOrientation(int orientation)
{
    if (pageCount() > 0)
        if (auto *c = currentChild()) c->willRotateToInterfaceOrientation(orientation);
    // Without this flag the layout could change the page by itself. With three pages, page 1 at
    // offset 1000 and a width going from 1000 to 320, the range shrinks to 640 and clamps the
    // offset there, which scrollViewDidScroll would read as page 2.
    m_rotating = true;
}

void QYLPagerViewController::willAnimateRotationToInterfaceOrientation(int orientation)
{
    // The child hears of the rotation before layoutPages runs, so in a resize it still has its old
    // geometry here and has the new one by didRotateFromInterfaceOrientation.
    if (pageCount() > 0)
        if (auto *c = currentChild()) c->willAnimateRotationToInterfaceOrientation(orientation);
    layoutPages();
    scrollToPage(int(m_page), false);
}

void QYLPagerViewController::didRotateFromInterfaceOrientation(int orientation)
{
    m_rotating = false;
    if (pageCount() > 0)
        if (auto *c = currentChild()) c->didRotateFromInterfaceOrientation(orientation);
}

void QYLPagerViewController::resizeEvent(QResizeEvent *)
{
    // A new size is this system's rotation: the pages follow it and the page stays.
    if (m_animation) m_animation->stop();
    willRotateToInterfaceOrientation(0);
    willAnimateRotationToInterfaceOrientation(0);
    didRotateFromInterfaceOrientation(0);
}

void QYLPagerViewController::scrollToPage(int index, bool animated)
{
    QScrollBar *bar = m_scrollView->horizontalScrollBar();
    // setValue clamps to the range, so the range must match the current content first: three pages
    // of 320 give 0 to 640, just enough for page 2.
    bar->setRange(0, std::max(0, m_content->width() - m_scrollView->viewport()->width()));
    const int target = index * scrollWidth();
    if (m_animation) m_animation->stop();
    if (!animated) {
        bar->setValue(target);
        return;
    }
    auto *anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(250);
    anim->setEndValue(target);
    // The animation deletes itself when it stops, and the QPointer then turns null, so the checks
    // of m_animation do not meet a dead object.
    m_animation = anim;
    connect(anim, &QPropertyAnimation::finished, this, [this] {
        // finished comes only when the animation reaches its end, not when stop() cuts it short.
        // m_settling tells the two kinds apart: after a drag the appearance calls were already
        // sent during the scroll, after a page change by control the "did" calls are still due.
        if (m_settling) {
            m_settling = false;
            scrollViewDidEndDecelerating();
        } else {
            scrollViewDidEndScrollingAnimation();
        }
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYLPagerViewController::changePage(QYLPageControl *pageControl)
{
    const int P = pageControl->currentPage();
    // m_page is still the page being left, while the page control already holds the target.
    if (auto *c = childAt(int(m_page))) c->viewWillDisappear(true);
    if (auto *c = childAt(P)) c->viewWillAppear(true);
    // Must be set before the scroll starts. Otherwise going from page 0 to 3 would make
    // scrollViewDidScroll report pages 1 and 2 on the way and move the dots back.
    m_pageControlUsed = true;
    scrollToPage(P, true);
}

void QYLPagerViewController::scrollViewDidEndScrollingAnimation()
{
    const int current = m_pageControl->currentPage();
    if (auto *c = childAt(int(m_page))) c->viewDidDisappear(true);
    if (auto *c = childAt(current)) c->viewDidAppear(true);
    // Updated last, since the calls above need the old page.
    m_page = unsigned(current);
}

void QYLPagerViewController::scrollViewDidScroll()
{
    if (m_pageControlUsed || m_rotating) return;
    const int width = scrollWidth();
    if (width <= 0) return;   // no pages to tell apart yet
    const double x = m_scrollView->horizontalScrollBar()->value();
    // The page changes at the halfway point. With a width of 320, offset 159 gives floor(-0.003) +
    // 1 = 0 and offset 160 gives 0 + 1 = 1.
    const int P = int(std::floor((x - width / 2.0) / width)) + 1;
    const int C = m_pageControl->currentPage();
    if (P < 0 || P >= pageCount() || P == C) return;
    if (auto *c = childAt(C)) c->viewWillDisappear(true);
    if (auto *c = childAt(P)) c->viewWillAppear(true);
    m_pageControl->setCurrentPage(P);
    if (auto *c = childAt(C)) c->viewDidDisappear(true);
    if (auto *c = childAt(P)) c->viewDidAppear(true);
    m_page = unsigned(P);
}

// A scroll started by the dots leaves the flag set after it ends; the next press clears it here,
// so that the drag is followed by scrollViewDidScroll.
void QYLPagerViewController::scrollViewWillBeginDragging() { m_pageControlUsed = false; }
void QYLPagerViewController::scrollViewDidEndDecelerating() { m_pageControlUsed = false; }

void QYLPagerViewController::gotoPage(int index)
{
    if (index < 0 || index >= pageCount()) return;
    m_pageControl->setCurrentPage(index);
    // setCurrentPage emits nothing, so the change has to be started by hand.
    changePage(m_pageControl);
}

void QYLPagerViewController::nextPage()
{
    if (int(m_page) + 1 >= pageCount()) return;
    if (auto *c = childAt(int(m_page))) c->viewWillDisappear(true);
    if (auto *c = childAt(int(m_page) + 1)) c->viewWillAppear(true);
    m_pageControlUsed = true;
    scrollToPage(int(m_page) + 1, true);
    // The dots may follow the start of the scroll, because currentPage() is read only when the
    // animation finishes.
    m_pageControl->setCurrentPage(int(m_page) + 1);
}

void QYLPagerViewController::previousPage()
{
    if (m_page == 0) return;
    if (auto *c = childAt(int(m_page))) c->viewWillDisappear(true);
    if (auto *c = childAt(int(m_page) - 1)) c->viewWillAppear(true);
    m_pageControlUsed = true;
    scrollToPage(int(m_page) - 1, true);
    m_pageControl->setCurrentPage(int(m_page) - 1);
}

void QYLPagerViewController::settleAfterDrag()
{
    const int width = scrollWidth();
    if (width <= 0) return;
    const double x = m_scrollView->horizontalScrollBar()->value();
    // Rounds to the closer page: offset 500 at width 320 is 1.56, so page 2. The clamp keeps the
    // result on an existing page.
    const int nearest = std::clamp(int(std::lround(x / width)), 0, std::max(0, pageCount() - 1));
    // Routes the end of this animation to scrollViewDidEndDecelerating.
    m_settling = true;
    scrollToPage(nearest, true);
}

bool QYLPagerViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scrollView->viewport()) return false;
    auto press = [this](const QPointF &at) {
        if (m_animation) m_animation->stop();
        // A settling scroll stopped here will not emit finished, so the mark is cleared by hand;
        // left set, it would make the next page change by control skip its "did" calls.
        m_settling = false;
        m_dragging = true;
        m_dragLast = at;
        scrollViewWillBeginDragging();
    };
    auto move = [this](const QPointF &at) {
        if (!m_dragging) return;
        QScrollBar *bar = m_scrollView->horizontalScrollBar();
        bar->setRange(0, std::max(0, m_content->width() - m_scrollView->viewport()->width()));
        // The content follows the pointer: moving 10 to the left gives a difference of -10 and
        // raises the offset by 10.
        bar->setValue(bar->value() - int(std::lround(at.x() - m_dragLast.x())));
        m_dragLast = at;
    };
    auto release = [this] {
        if (!m_dragging) return;
        m_dragging = false;
        settleAfterDrag();
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(event);
        if (m->button() == Qt::LeftButton) press(m->position());
        // Mouse events are only observed and go on to the viewport.
        return false;
    }
    case QEvent::MouseMove: move(static_cast<QMouseEvent *>(event)->position()); return false;
    case QEvent::MouseButtonRelease: release(); return false;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto *t = static_cast<QTouchEvent *>(event);
        if (t->points().size() != 1) return false;
        const QPointF at = t->points().first().position();
        if (event->type() == QEvent::TouchBegin) {
            press(at);
            // Qt sends the later updates and the end of a touch only to a widget that accepted its
            // begin.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::TouchUpdate) move(at);
        else release();
        return true;
    }
    default: return false;
    }
}
