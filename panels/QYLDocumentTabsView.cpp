/*
 * Keeps the tab widgets in m_tabViews and places them in that order with one pass,
 * layoutDocumentTabsView. Adding, removing, resizing and a new selection run the pass at once,
 * while inserting and moving queue it for a later turn of the event loop, so several such edits
 * share one pass. An immediate pass clears the pending flag and so replaces a queued one. The pass
 * also sizes the content widget, and its width is what lets the scroll area scroll.
 */
#include "panels/QYLDocumentTabsView.h"
#include "platform/DeviceProfile.h"
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

// m_background takes m_content as its parent in the initializer list, so m_content has to stay
// declared before it in the class.
QYLDocumentTabsView::QYLDocumentTabsView(const QRect &frame, QWidget *parent)
    : QYLTabsView(frame, parent), m_scrollView(new QScrollArea(this)), m_content(new QWidget), m_background(new QWidget(m_content))
{
    setObjectName(QStringLiteral("QYLDocumentTabsView"));
    m_scrollView->setObjectName(QStringLiteral("DocumentTabsScrollView"));
    m_scrollView->setGeometry(0, 0, frame.width(), frame.height());
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The layout pass alone sets the content size; a resizable widget would be fitted to the
    // viewport, and a long row could not scroll.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_content->setObjectName(QStringLiteral("DocumentTabsContent"));
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_content->resize(0, frame.height());
    m_scrollView->setWidget(m_content);
    m_background->setObjectName(QStringLiteral("DocumentTabsBackground"));
    m_background->setAutoFillBackground(true);
    QPalette pal = m_background->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_background->setPalette(pal);
    m_background->setGeometry(0, 0, frame.width(), kBackgroundHeight);
    m_background->lower();
}

void QYLDocumentTabsView::resizeEvent(QResizeEvent *event)
{
    QYLTabsView::resizeEvent(event);
    // Sized before the layout, because tabWidth reads the scroll view's width.
    m_scrollView->setGeometry(0, 0, width(), height());
    layoutDocumentTabsView();
}

bool QYLDocumentTabsView::isPortrait() const
{
    const QWidget *w = window();
    return w && w->height() > w->width();
}

int QYLDocumentTabsView::tabsThatFit(bool tablet, bool portrait)
{
    if (tablet) return portrait ? 5 : 7;
    return portrait ? 2 : 4;
}

// A phone strip of 1000.7 in portrait with 3 tabs gives 1000 / 2 = 500 each, a row of 1500 that
// scrolls. On a tablet in landscape, 3 tabs get 1000 / 3 = 333 each, and the pixel left over stays
// empty. With no tabs the whole width comes back, which avoids a division by zero.
int QYLDocumentTabsView::tabWidthFor(double stripWidth, int tabCount, bool tablet, bool portrait)
{
    const int w = int(std::trunc(stripWidth));
    if (tabCount <= 0) return w;
    const int fit = tabsThatFit(tablet, portrait);
    return tabCount >= fit ? w / fit : w / tabCount;
}

float QYLDocumentTabsView::tabWidth() const
{
    return float(tabWidthFor(m_scrollView->width(), count(), DeviceProfile::current().isTablet(), isPortrait()));
}

BHTabView *QYLDocumentTabsView::makeTab(const QString &title, const QColor &activeColor)
{
    // The tab is not in m_tabViews yet, so this width is provisional until the next layout.
    auto *tab = new BHTabView(QRectF(0, 0, tabWidth(), m_style->tabHeight()), m_style, m_content);
    tab->setTitle(title);
    tab->setActiveColor(activeColor);
    tab->setDelegate(this);
    tab->show();
    return tab;
}

BHTabView *QYLDocumentTabsView::addTabWithTile(const QString &title, const QImage &, const QColor &activeColor)
{
    BHTabView *tab = makeTab(title, activeColor);
    m_tabViews.append(tab);
    layoutDocumentTabsView();
    return tab;
}

BHTabView *QYLDocumentTabsView::insertTabAtIndex(int index, const QString &title, const QImage &, const QColor &activeColor)
{
    BHTabView *tab = makeTab(title, activeColor);
    m_tabViews.insert(qBound(0, index, count()), tab);
    scheduleLayout();
    return tab;
}

// `to` counts positions after the tab is taken out: moving 0 to 2 in A, B, C gives B, C, A.
void QYLDocumentTabsView::moveTabFromPosition(int from, int to)
{
    if (from == to || from < 0 || from >= count()) return;
    BHTabView *tab = m_tabViews.takeAt(from);
    m_tabViews.insert(qBound(0, to, count()), tab);
    scheduleLayout();
}

void QYLDocumentTabsView::removeTabAtIndex(int index)
{
    if (index < 0 || index >= count()) return;
    BHTabView *tab = m_tabViews.takeAt(index);
    // Hidden at once but deleted later, so that a removal started from the tab's own event handler
    // does not destroy it while it is still running.
    tab->hide();
    tab->setDelegate(nullptr);
    tab->deleteLater();
    // With tab 2 selected, removing tab 1 or 2 selects 1. With tab 0 selected, removing it leaves
    // 0, now the tab that followed.
    if (m_selectedIndex > 0 && index <= m_selectedIndex) --m_selectedIndex;
    if (m_tabViews.isEmpty()) m_selectedIndex = -1;
    layoutDocumentTabsView();
}

void QYLDocumentTabsView::setSelectedIndex(int index)
{
    if (index == m_selectedIndex) return;
    m_selectedIndex = index;
    layoutDocumentTabsView();
}

void QYLDocumentTabsView::scheduleLayout()
{
    if (m_layoutScheduled) return;
    m_layoutScheduled = true;
    QPointer<QYLDocumentTabsView> self(this);
    // The flag is tested again because an immediate layout may have done the work in the meantime.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_layoutScheduled) self->layoutDocumentTabsView();
    });
}

void QYLDocumentTabsView::layoutDocumentTabsView()
{
    m_layoutScheduled = false;
    const float w = tabWidth();
    float x = 0;
    for (int i = 0; i < count(); ++i) {
        BHTabView *tab = m_tabViews[i];
        tab->setGeometry(QRectF(x, 0, w, m_style->tabHeight()).toRect());
        tab->setSelected(i == m_selectedIndex);
        tab->raise();
        x += w;
    }
    m_contentWidth = x;
    m_content->resize(int(std::ceil(x)), qMax(m_content->height(), height()));
    m_background->setGeometry(0, 0, int(std::ceil(x)), kBackgroundHeight);
    m_background->lower();
}
