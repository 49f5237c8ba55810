#pragma once
// The tab strip's base: the ordered tabs, the selection and the select and close flows.
// Taps on a tab or its cross reach the delegate (the document tab container), which may veto
// them; during an audio recording both are refused with an alert (tag 22222).
#include "panels/BHTabView.h"
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

// What the strip asks and tells its container. Indexes are tab indexes at the time of the call.
class QYLTabContainerViewDelegate {
public:
    virtual ~QYLTabContainerViewDelegate() = default;
    virtual bool tabsViewShouldSelectTabAtIndex(int index) { (void)index; return true; }
    virtual void tabsViewDidSelectTabAtIndex(int index) { (void)index; }
    virtual bool tabsViewShouldDeleteTabAtIndex(int index) { (void)index; return true; }
    virtual void tabsViewDidDeleteTabAtIndex(int index) { (void)index; }
};

class QYLTabsView : public QWidget, public BHTabViewDelegate {
    Q_OBJECT
public:
    static constexpr int kRecordingAlertTag = 22222;

    explicit QYLTabsView(const QRect &frame, QWidget *parent = nullptr);
    ~QYLTabsView() override;

    const QList<BHTabView *> &tabViews() const { return m_tabViews; }
    int count() const { return int(m_tabViews.size()); }
    std::shared_ptr<BHTabStyle> style() const { return m_style; }
    void setStyle(const std::shared_ptr<BHTabStyle> &style) { m_style = style; }
    int selectedIndex() const { return m_selectedIndex; }
    virtual void setSelectedIndex(int index) { m_selectedIndex = index; }
    QYLTabContainerViewDelegate *delegate() const { return m_delegateObject ? m_delegate : nullptr; }
    // The delegate is held weakly: `owner` is the object whose end clears it.
    void setDelegate(QYLTabContainerViewDelegate *delegate, QObject *owner);

    void didTapTabView(BHTabView *tab) override;
    void didTapDeleteButton(BHTabView *tab) override;

protected:
    virtual void layoutTabs() {}
    QList<BHTabView *> m_tabViews;
    int m_selectedIndex = -1;
    std::shared_ptr<BHTabStyle> m_style;

private:
    // Shows the recording alert and answers true while a recording runs.
    static bool refuseDuringRecording();
    QYLTabContainerViewDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
};
