#pragma once
// A horizontal paging container: its child screens side by side in a paging scroll view
// with page dots under it. The pager passes appearance calls to the page that is shown
// (children that implement QYLViewAppearance). Pages follow a drag of the mouse or of
// one finger and settle on the nearest page when it is let go.
#include <QPointer>
#include <QWidget>
#include <vector>

class QScrollArea;
class QPropertyAnimation;
class QYLPageControl;

class QYLViewAppearance {
public:
    virtual ~QYLViewAppearance() = default;
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void willRotateToInterfaceOrientation(int) {}
    virtual void willAnimateRotationToInterfaceOrientation(int) {}
    virtual void didRotateFromInterfaceOrientation(int) {}
};

class QYLPagerViewController : public QWidget, public QYLViewAppearance {
    Q_OBJECT
public:
    explicit QYLPagerViewController(QWidget *parent = nullptr);

    void addChildViewController(QWidget *child);
    const std::vector<QPointer<QWidget>> &childViewControllers() const { return m_children; }

    QScrollArea *scrollView() const { return m_scrollView; }
    QYLPageControl *pageControl() const { return m_pageControl; }
    unsigned page() const { return m_page; }
    bool pageControlUsed() const { return m_pageControlUsed; }
    bool rotating() const { return m_rotating; }

    void loadScrollViewWithPage(int index);
    void changePage(QYLPageControl *pageControl);
    void gotoPage(int index);
    void nextPage();
    void previousPage();

    // Appearance, passed on to the page shown.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(int orientation) override;
    void willAnimateRotationToInterfaceOrientation(int orientation) override;
    void didRotateFromInterfaceOrientation(int orientation) override;

    // Scroll view events.
    void scrollViewDidScroll();
    void scrollViewDidEndScrollingAnimation();
    void scrollViewWillBeginDragging();
    void scrollViewDidEndDecelerating();

    static constexpr int kPageControlHeight = 30;
    static QColor backgroundColor();

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    int pageCount() const { return int(m_children.size()); }
    QYLViewAppearance *childAt(int index) const;
    QYLViewAppearance *currentChild() const;
    int scrollWidth() const;
    void scrollToPage(int index, bool animated);
    void layoutPages();
    void settleAfterDrag();

    QScrollArea *m_scrollView = nullptr;
    QWidget *m_content = nullptr;
    QYLPageControl *m_pageControl = nullptr;
    std::vector<QPointer<QWidget>> m_children;
    unsigned m_page = 0;
    bool m_pageControlUsed = false;
    bool m_rotating = false;
    QPointer<QPropertyAnimation> m_animation;
    bool m_dragging = false;
    bool m_settling = false;
    QPointF m_dragLast;
    bool m_appeared = false;
};
