/*
 * Runs a side panel that slides in from the left edge of its parent and holds one tab's panel
 * above a row of four tab buttons. showToolBar and hideToolBar set m_shown and start a slide;
 * doBottomButtonClick makes the tab's panel on first use, puts its view into the content area and
 * stores the tab for next time. Choices made in the panels come back through delegate methods at
 * the end and are passed to m_delegate. closeAndCleanUp ends all this, and m_cleanedUp then keeps
 * later show, hide and tab calls from starting anything.
 */
#include "panels/QYLLeftToolBarController.h"
#include "foundation/Util.h"
#include "frame/AnalyticsHelper.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pages/QYLPageThumbnailManager.h"
#include "platform/DispatchQueue.h"
#include "platform/MemoryWarning.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLNamedImage.h"
#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QToolButton>
#include <cmath>

namespace {

const char *const kLastUsedTab = "QYLLastUsedTab";

struct TabInfo {
    int tag;
    const char *image;
    const char *event;
    const char *tip;
};
// The position in this table is also the button's place in the bar and its index in m_buttons, so
// a tag is turned into an index with indexOfTag first.
const TabInfo kTabs[4] = {
    { QYLLeftToolBarController::ThumbnailsTab, "left-thumbnails", "AccessThumbnailTab", "Thumbnails" },
    { QYLLeftToolBarController::OutlineTab, "left-outline", "AccessBookmarkTab", "Outline" },
    { QYLLeftToolBarController::AnnotationsTab, "left-annots", "AccessAnnotListTab", "Annotations" },
    { QYLLeftToolBarController::SearchTab, "left-search", "AccessSearchTab", "Search" },
};

// Gives -1 for an unknown tag, which callers have to test before indexing kTabs or m_buttons.
int indexOfTag(int tag)
{
    for (int i = 0; i < 4; ++i)
        if (kTabs[i].tag == tag) return i;
    return -1;
}

// The On image shows while the button is checked. An image without a path is left out, and QIcon
// then uses the other one for both states.
QIcon tabIcon(const TabInfo &tab)
{
    QIcon icon;
    const QString normal = QYLNamedImage::pathForName(QString::fromLatin1(tab.image));
    const QString selected = QYLNamedImage::pathForName(QString::fromLatin1(tab.image) + QStringLiteral("-selected"));
    if (!normal.isEmpty()) icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    if (!selected.isEmpty()) icon.addFile(selected, QSize(), QIcon::Normal, QIcon::On);
    return icon;
}

// Never below 1: a width of 0.33 rounds to 0 and is raised to 1, so the border does not vanish.
int onePixel() { return qMax(1, int(std::lround(Util::onePixelBorderWidth()))); }

} // namespace

// ---- the view --------------------------------------------------------------------------------------

QYLLeftToolBarView::QYLLeftToolBarView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLLeftToolBarView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

// slide animates this value through the "alpha" property, so each step has to ask for a repaint.
void QYLLeftToolBarView::setAlpha(double alpha)
{
    m_alpha = alpha;
    update();
}

void QYLLeftToolBarView::paintEvent(QPaintEvent *)
{
    // The white panel with its grey border; the 15 points on the right stay clear.
    QPainter painter(this);
    const int p = onePixel();
    const QRect panel(p, 0, QYLLeftToolBarController::kPanelWidth, height());
    QColor white(Qt::white);
    // The resting values 0.95 and 0.75 become 1.0 and 0.8, so the open panel is fully opaque. Only
    // the white fill fades; the border keeps its colour.
    white.setAlphaF(std::clamp(m_alpha + 0.05, 0.0, 1.0));
    painter.fillRect(panel, white);
    painter.setPen(QPen(QColor(179, 179, 179), p));
    // drawRect reaches one pen width past the rectangle on the right and bottom, so the size is
    // reduced by p to keep the border inside the panel.
    painter.drawRect(panel.adjusted(0, 0, -p, -p));
}

// ---- the panel --------------------------------------------------------------------------------------

int QYLLeftToolBarController::rememberedTab()
{
    const qint64 tag = UserDefaults::standard().integerForKey(QString::fromLatin1(kLastUsedTab));
    // The range is tested on the 64-bit value before the cast, so a stored number that is no tab
    // falls back to the thumbnails.
    return tag >= ThumbnailsTab && tag <= SearchTab ? int(tag) : int(ThumbnailsTab);
}

// The remembered tab is only noted here; its panel is made when showToolBar first passes it to
// doBottomButtonClick.
QYLLeftToolBarController::QYLLeftToolBarController(const std::shared_ptr<QYLPDFDocument> &document)
    : m_document(document), m_selectedTab(rememberedTab())
{
    buildView();
    observeNotifications();
    connect(&MemoryWarning::instance(), &MemoryWarning::received, this, [this] { didReceiveMemoryWarning(); });
}

QYLLeftToolBarController::~QYLLeftToolBarController()
{
    if (!m_cleanedUp) closeAndCleanUp();
    // The panel's view goes with the panel, wherever it was shown.
    delete m_view.data();
}

// Builds the view hidden and without a parent; showToolBarInView later gives it one. The content
// area and the bar get their geometry from the resize filter installed at the end, not here.
void QYLLeftToolBarController::buildView()
{
    auto *view = new QYLLeftToolBarView;
    view->resize(kWidth, 600);
    view->hide();
    auto *content = new QWidget(view);
    content->setObjectName(QStringLiteral("LeftPanelContent"));
    auto *bar = new QWidget(view);
    bar->setObjectName(QStringLiteral("LeftPanelTabBar"));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(247, 247, 247));
    bar->setPalette(palette);
    for (int i = 0; i < 4; ++i) {
        const TabInfo &tab = kTabs[i];
        auto *button = new QToolButton(bar);
        button->setObjectName(QStringLiteral("LeftPanelTab%1").arg(tab.tag));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIcon(tabIcon(tab));
        button->setIconSize(QSize(26, 26));
        button->setToolTip(QYLLocalized(tab.tip));
        button->setGeometry(i * kButtonWidth, 0, kButtonWidth, kBarHeight);
        const int tag = tab.tag;
        connect(button, &QToolButton::clicked, this, [this, tag] { doBottomButtonClick(tag); });
        m_buttons[size_t(i)] = button;
    }
    m_view = view;
    m_content = content;
    m_bottomBar = bar;
    // The white panel, the content area and the bar follow the view's size, leaving the
    // strip on the right free.
    struct Layout : QObject {
        QYLLeftToolBarController *panel;
        explicit Layout(QYLLeftToolBarController *p) : panel(p) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Resize && watched == panel->m_view) {
                const int h = panel->m_view->height();
                if (panel->m_content) {
                    panel->m_content->setGeometry(0, 0, kPanelWidth, qMax(0, h - kBarHeight));
                    // Just the direct children are stretched, which are the tab panels' views;
                    // what lies inside them is left to the panels.
                    for (QWidget *child : panel->m_content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                        child->setGeometry(panel->m_content->rect());
                }
                if (panel->m_bottomBar) panel->m_bottomBar->setGeometry(onePixel(), h - kBarHeight, kPanelWidth - onePixel(), kBarHeight);
            }
            // False lets the event go on to the view itself.
            return false;
        }
    };
    view->installEventFilter(new Layout(this));
    // The view got its size before the filter and the children existed, so a resize event is sent
    // by hand to run the first layout.
    QResizeEvent resize(view->size(), view->size());
    QCoreApplication::sendEvent(view, &resize);
}

QToolButton *QYLLeftToolBarController::tabButton(int tag) const
{
    const int i = indexOfTag(tag);
    return i < 0 ? nullptr : m_buttons[size_t(i)].data();
}

// Listens for this document's notifications only, and not at all without a document. The tokens
// are kept so that stopObserving can take each observer away again.
void QYLLeftToolBarController::observeNotifications()
{
    if (!m_document) return;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QPointer<QYLLeftToolBarController> self(this);
    for (const char *name : { kQYLPageAnnotationChanged, kQYLPDFPageDidAddAnnotationNotification }) {
        m_observers.push_back(center.addObserverOnMain(QString::fromLatin1(name), m_document->notificationObject(),
                                                       [self](const QYLNotification &n) {
                                                           if (self) self->pageAnnotationChanged(n.userInfo);
                                                       },
                                                       this));
    }
}

void QYLLeftToolBarController::stopObserving()
{
    for (quint64 token : m_observers) NotificationCenter::defaultCenter().removeObserver(token);
    m_observers.clear();
}

void QYLLeftToolBarController::pageAnnotationChanged(const QVariantMap &userInfo)
{
    // Once the thumbnails panel exists it looks after its pages itself.
    if (m_thumbnails || !m_document || !userInfo.contains(QStringLiteral("page"))) return;
    // Only the image cached at 150 by 200 is dropped, and only for the page named in the
    // notification.
    if (const std::shared_ptr<QYLPageThumbnailManager> manager = m_document->pageThumbManager())
        manager->removeThumbCacheForPage(userInfo.value(QStringLiteral("page")).toLongLong(), QSizeF(150, 200));
}

// Puts the view at its resting place for the current m_shown. It does nothing during a slide,
// which would otherwise jump; the slide's end handler calls it again to settle the position. When
// closed, the view is still shown at -kPanelWidth, with its white panel outside the parent.
void QYLLeftToolBarController::updateLayout()
{
    if (!m_view || !m_view->parentWidget() || m_animation) return;
    QWidget *p = m_view->parentWidget();
    const int top = int(m_topPadding);
    m_view->setGeometry(m_shown ? 0 : -kPanelWidth, top, kWidth, qMax(0, p->height() - top));
    m_view->setAlpha(m_shown ? 0.95 : 0.75);
    m_view->show();
    m_view->raise();
}

void QYLLeftToolBarController::showToolBarInView(QWidget *view)
{
    if (!m_view || !view) return;
    // setParent hides a widget, so the updateLayout below is also what makes the view visible
    // again.
    m_view->setParent(view);
    m_visible = true;
    updateLayout();
}

// Moves and fades the view from wherever it is now: the animations have no start value, so they
// begin at the current position and alpha. A reversal halfway therefore runs back without a jump.
void QYLLeftToolBarController::slide(bool out)
{
    if (!m_view || !m_view->parentWidget()) return;
    if (m_animation) {
        // An animation stopped before its end does not emit finished, so the end steps of the
        // interrupted slide are skipped.
        m_animation->stop();
        delete m_animation.data();
    }
    QWidget *p = m_view->parentWidget();
    const int top = int(m_topPadding);
    m_view->setGeometry(m_view->x(), top, kWidth, qMax(0, p->height() - top));
    m_view->show();
    m_view->raise();
    auto *group = new QParallelAnimationGroup(this);
    auto *move = new QPropertyAnimation(m_view.data(), "pos", group);
    move->setDuration(kSlideMs);
    move->setEndValue(QPoint(out ? 0 : -kPanelWidth, top));
    auto *fade = new QPropertyAnimation(m_view.data(), "alpha", group);
    fade->setDuration(kSlideMs);
    fade->setEndValue(out ? 0.95 : 0.75);
    group->addAnimation(move);
    group->addAnimation(fade);
    m_animation = group;
    QPointer<QYLLeftToolBarController> self(this);
    connect(group, &QAbstractAnimation::finished, this, [self, group, out] {
        if (!self) return;
        // Cleared before updateLayout below, which returns early while m_animation is set.
        if (self->m_animation == group) self->m_animation = nullptr;
        // The group is the sender of this signal, so it must not be deleted directly in its own
        // handler.
        group->deleteLater();
        if (self->m_cleanedUp) return;
        if (out) {
            self->m_shown = true;
            // Thumbnails start loading when the slide has ended, not while it runs.
            if (self->m_thumbnails) self->m_thumbnails->startLoadThumb();
        } else {
            if (self->m_search) self->m_search->stopSearch();
            if (self->m_thumbnails) self->m_thumbnails->stopLoadThumb();
            // Closing is reported once the panel is out of view, while showToolBar reports opening
            // as soon as the slide has started.
            if (self->m_delegate) self->m_delegate->leftBarVisibleStateChanged(self->m_shown);
        }
        self->updateLayout();
    });
    group->start();
}

void QYLLeftToolBarController::showToolBar(bool)
{
    m_visible = true;
    // m_shown is still false on a first show, so this places the view off to the left, where the
    // slide starts.
    updateLayout();
    if (m_shown || m_cleanedUp) return;
    slide(true);
    // Set without waiting for the slide, so a second show returns early and a hide during the
    // slide is accepted. If the view has no parent yet, slide does nothing, and this flag makes
    // showToolBarInView place the view open.
    m_shown = true;
    doBottomButtonClick(m_selectedTab);
    if (m_delegate) m_delegate->leftBarVisibleStateChanged(true);
}

void QYLLeftToolBarController::hideToolBar(bool)
{
    m_visible = false;
    // Runs before m_shown changes, so the slide out starts from the open position, or from the
    // current one if a slide is under way.
    updateLayout();
    if (!m_shown || m_cleanedUp) return;
    m_shown = false;
    slide(false);
}

// Serves both a click on a tab button and showToolBar, which passes the remembered tab, so opening
// the bar is tracked as an access too. An unknown tag changes nothing.
void QYLLeftToolBarController::doBottomButtonClick(int tag)
{
    const int i = indexOfTag(tag);
    if (i < 0 || m_cleanedUp) return;
    // A click toggles a checkable button, so clicking the current tab would leave it unchecked.
    // Clearing all four and then checking one gives the same result in either case.
    for (const QPointer<QToolButton> &button : m_buttons)
        if (button) button->setChecked(false);
    if (m_buttons[size_t(i)]) m_buttons[size_t(i)]->setChecked(true);
    AnalyticsHelper::trackEvent(QString::fromLatin1(kTabs[i].event));

    // The tab's panel, made on first use; the outline and annotation tabs have none yet.
    QObject *panel = nullptr;
    QWidget *panelView = nullptr;
    if (tag == ThumbnailsTab) {
        if (!m_thumbnails) {
            m_thumbnails = new QYLThumbnailViewController(m_document);
            m_thumbnails->setParent(this);
            m_thumbnails->setDelegate(this);
            m_thumbnails->setFile(m_file);
            // Given here because highlightSelectedPage of this class passes nothing on until the
            // thumbnails view is loaded.
            m_thumbnails->highlightSelectedPage(getCurrentPage());
        }
        panel = m_thumbnails;
    } else if (tag == SearchTab) {
        if (!m_search) {
            m_search = new QYLSearchViewController(m_document);
            m_search->setParent(this);
            m_search->setDelegate(this);
            (void)m_search->view();
        }
        panel = m_search;
    }
    // Leaving a tab takes its view out of the content area but keeps it for the next visit. For
    // the outline and annotation tabs panel is null, so the old view goes and the area stays
    // empty.
    if (panel != m_active) {
        if (m_active == m_thumbnails && m_thumbnails && m_thumbnails->isViewLoaded()) m_thumbnails->view()->setParent(nullptr);
        if (m_active == m_search && m_search && m_search->isViewLoaded()) m_search->view()->setParent(nullptr);
        m_active = panel;
    }
    m_selectedTab = tag;
    if (panel == m_thumbnails && m_thumbnails) {
        panelView = m_thumbnails->view();
    } else if (panel == m_search && m_search) {
        panelView = m_search->view();
    }
    if (panelView && m_content) {
        // Tells a view being put in from one already in place: clicking the thumbnails tab twice
        // calls viewWillAppear only the first time.
        const bool appearing = panelView->parentWidget() != m_content;
        panelView->setParent(m_content);
        panelView->setGeometry(m_content->rect());
        panelView->show();
        if (appearing && panel == m_thumbnails) m_thumbnails->viewWillAppear();
    }
    if (tag == SearchTab && m_search) m_search->activeSearchTextBox();

    // Written off the main thread: the tag current when the write runs.
    m_lastTabToWrite->store(tag);
    // The task captures the shared value and not the controller. Clicking outline and then search
    // before the first task runs makes both tasks write search.
    DispatchQueue::global(DispatchQueue::Priority::Low)->async([selected = m_lastTabToWrite] {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setInteger(QString::fromLatin1(kLastUsedTab), selected->load());
        defaults.synchronize();
    });
}

void QYLLeftToolBarController::highlightSelectedPage(qint64 page)
{
    if (m_thumbnails && m_thumbnails->isViewLoaded()) m_thumbnails->highlightSelectedPage(page);
}

void QYLLeftToolBarController::setPageForThumbnail(qint64 page, bool animated)
{
    if (m_thumbnails) m_thumbnails->setPageForThumbnail(page, animated);
}

// Frees the views that are not on screen and keeps their controllers. With the panel open on
// search, only the thumbnails view goes; with it closed, both go. A search is stopped before its
// view is unloaded.
void QYLLeftToolBarController::didReceiveMemoryWarning()
{
    if (m_cleanedUp) return;
    const bool dropActive = !m_shown;
    if (m_search && m_search->isViewLoaded() && (m_active != m_search || dropActive)) {
        m_search->stopSearch();
        m_search->unloadView();
    }
    if (m_thumbnails && m_thumbnails->isViewLoaded() && (m_active != m_thumbnails || dropActive)) m_thumbnails->unloadView();
}

// Takes things apart in an order that keeps callbacks out: observers and delegate go first, then
// the animation, then the panels, each cut off from this object before it is deleted. The view
// itself stays until the destructor, which calls this only if nobody has done so before.
void QYLLeftToolBarController::closeAndCleanUp()
{
    stopObserving();
    m_delegate = nullptr;
    if (m_animation) {
        m_animation->stop();
        delete m_animation.data();
    }
    // The tab buttons are children of the bar and are deleted with it.
    delete m_bottomBar.data();
    m_bottomBar = nullptr;
    // Cleared before the panels are deleted, as it points at one of them.
    m_active = nullptr;
    if (m_search) {
        m_search->stopSearch();
        m_search->setDelegate(nullptr);
        delete m_search;
        m_search = nullptr;
    }
    if (m_thumbnails) {
        m_thumbnails->cleanUp();
        m_thumbnails->setDelegate(nullptr);
        delete m_thumbnails;
        m_thumbnails = nullptr;
    }
    m_document.reset();
    m_cleanedUp = true;
}

// ---- what the panels report -------------------------------------------------------------------------------

void QYLLeftToolBarController::thumbnailScrollViewDidSelectPage(QYLThumbnailScrollView *, qint64 page)
{
    if (m_delegate) m_delegate->thumbnailScrollViewDidSelectPage(page);
}

void QYLLeftToolBarController::thumbnailScrollViewShowPageManagement(QYLThumbnailScrollView *, QWidget *screen)
{
    // Without a delegate nobody takes over the screen, so it is deleted here.
    if (!m_delegate) {
        delete screen;
        return;
    }
    m_delegate->beginEditingPages(this);
    if (m_delegate) m_delegate->presentModalControllerView(screen);
}

void QYLLeftToolBarController::thumbnailScrollViewSavingFailed()
{
    if (m_delegate) m_delegate->leftToolBarSavingFailed();
}

void QYLLeftToolBarController::bookmarkControllerDidSelectPage(qint64 page)
{
    if (!m_delegate) return;
    // The undo page is registered before the jump to the new page is requested.
    m_delegate->bookmarkControllerRegisterForUndoPage();
    // Tested again because the call above may lead to closeAndCleanUp, which clears m_delegate.
    if (m_delegate) m_delegate->thumbnailScrollViewDidSelectPage(page);
}

void QYLLeftToolBarController::showEditorController(QWidget *screen)
{
    // The screen has one owner at a time: it is handed to the delegate, or deleted if there is
    // none.
    if (m_delegate) m_delegate->leftToolBarControllerShowDialogWithControllerView(screen);
    else delete screen;
}

void QYLLeftToolBarController::didSelectAnnotationOnPage(qint64, const QVariantMap &annotation, bool needHideLeftBar)
{
    // Hiding comes first and does not depend on the annotation: an empty map can still close the
    // bar, but nothing is passed on.
    if (needHideLeftBar) hideToolBar(true);
    if (!annotation.isEmpty() && m_delegate) m_delegate->leftToolBarViewDidSelectAnnotation(annotation);
}

void QYLLeftToolBarController::searchViewDidSelectSearchResult(QYLSearchViewController *, const QYLTextItemPtr &hit)
{
    if (m_delegate) m_delegate->searchViewDidSelectSearchResult(hit);
}
