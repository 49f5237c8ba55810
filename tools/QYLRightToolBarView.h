#pragma once
// The tool picker bar at the right edge of the viewer. So far the bar itself with its undo
// and redo buttons: no tools are on it yet. It keeps the top padding it is given (the tab
// container's bar height) and lays itself out along its parent's right edge.
#include <QPointer>
#include <QWidget>

class QToolButton;

class QYLRightToolBarViewDelegate {
public:
    virtual ~QYLRightToolBarViewDelegate() = default;
    virtual void rightToolBarDidUndo() {}
    virtual void rightToolBarDidRedo() {}
};

class QYLRightToolBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 44;
    explicit QYLRightToolBarView(const QRect &frame, QWidget *parent = nullptr);

    void setDelegate(QYLRightToolBarViewDelegate *delegate) { m_delegate = delegate; }
    QYLRightToolBarViewDelegate *delegate() const { return m_delegate; }
    double topPadding() const { return m_topPadding; }
    void setTopPadding(double padding) { m_topPadding = padding; }
    void updateLayout();
    void showToolBar();
    void hideToolBar();
    // Shown or hidden whatever the pinned state says.
    void forceShowToolBar();
    void forceHideToolBar();
    void refreshContent();
    bool pinned() const { return m_pinned; }
    void setPinned(bool pinned) { m_pinned = pinned; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) override;
    QToolButton *undoButton() const { return m_undo; }
    QToolButton *redoButton() const { return m_redo; }

private:
    QYLRightToolBarViewDelegate *m_delegate = nullptr;
    QToolButton *m_undo;
    QToolButton *m_redo;
    double m_topPadding = 0;
    bool m_pinned = false;
    bool m_visible = false;
};
