/*
 * Runs the select and close flows of a tab strip. A tap is refused during a recording, turned into
 * an index and offered to the delegate; unless the delegate objects, the strip changes and then
 * reports back. The delegate is fetched afresh for each call, because delegate() answers null once
 * the owner object is gone.
 */
#include "panels/QYLTabsView.h"
#include "foundation/QYLGlobalState.h"
#include "frame/UtilUI.h"
#include "platform/QYLLocalized.h"

QYLTabsView::QYLTabsView(const QRect &frame, QWidget *parent) : QWidget(parent), m_style(BHTabStyle::defaultStyle())
{
    setGeometry(frame);
}

QYLTabsView::~QYLTabsView()
{
    m_delegate = nullptr;
    m_delegateObject = nullptr;
}

void QYLTabsView::setDelegate(QYLTabContainerViewDelegate *delegate, QObject *owner)
{
    m_delegate = delegate;
    m_delegateObject = owner;
}

bool QYLTabsView::refuseDuringRecording()
{
    if (!QYLGlobalState::shareState().recordingSound()) return false;
    UtilUI::displayAlertWithMessage(QYLLocalized("You are recording. Please complete [Stop or Save] it  first."),
                                    kRecordingAlertTag);
    return true;
}

void QYLTabsView::didTapTabView(BHTabView *tab)
{
    if (refuseDuringRecording()) return;
    const int index = int(m_tabViews.indexOf(tab));
    if (index < 0 || index == m_selectedIndex) return;
    if (QYLTabContainerViewDelegate *d = delegate(); d && !d->tabsViewShouldSelectTabAtIndex(index)) return;
    setSelectedIndex(index);
    if (QYLTabContainerViewDelegate *d = delegate()) d->tabsViewDidSelectTabAtIndex(index);
}

void QYLTabsView::didTapDeleteButton(BHTabView *tab)
{
    if (refuseDuringRecording()) return;
    const int index = int(m_tabViews.indexOf(tab));
    if (index < 0) return;
    if (QYLTabContainerViewDelegate *d = delegate(); d && !d->tabsViewShouldDeleteTabAtIndex(index)) return;
    // Off the screen at once; the widget itself goes once the click that closed it has returned.
    tab->hide();
    tab->setDelegate(nullptr);
    tab->deleteLater();
    // Closing a tab at or left of the selection moves the index one left. With tab 2 selected,
    // closing tab 1 keeps the same tab selected, now at 1, while closing tab 2 selects its left
    // neighbour.
    if (m_selectedIndex > 0 && index <= m_selectedIndex) {
        setSelectedIndex(m_selectedIndex - 1);
        layoutTabs();
    }
    m_tabViews.removeAt(index);
    layoutTabs();
    if (m_tabViews.isEmpty()) m_selectedIndex = -1;
    if (QYLTabContainerViewDelegate *d = delegate()) d->tabsViewDidDeleteTabAtIndex(index);
}
