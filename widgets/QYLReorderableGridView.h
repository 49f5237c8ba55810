#pragma once
// A grid whose items the user drags after holding a press still: a QListView over any
// model. The press goes through the gesture layer (mouse, touch and pen alike); a snapshot
// painted from the cell follows the pointer while the cell itself shows empty, and the view
// scrolls while the pointer is near its top or bottom edge (its left or right edge when it
// flows top to bottom), faster the deeper the pointer is in the edge band and the longer it
// stays there.
//
// Two modes:
// - reorder (the default): whenever the snapshot's centre is over another item, the data
//   source is told to move the dragged item there (`moveItem`) and the grid follows the
//   item to its new row; on release the snapshot settles onto the item's place.
// - drop onto a target (`setDropToTargetLocation(true)`): nothing moves. Each move reports
//   the item under the snapshot's centre, or none, and asks `canMoveItemTo`; on release the
//   snapshot animates onto that item, or back to its own place, and only then is the end
//   of the drag reported.
//
// A tap on an item (`itemTapped`) is a gesture of its own, so touch taps count as mouse
// clicks do. Hit tests read `indexAt` and `visualRect`, so the cost does not grow with the
// number of items.
#include <QListView>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>

class ClockTimer;
class GestureRecognizer;
class LongPressGestureRecognizer;
class QYLReorderableGridView;
class TapGestureRecognizer;

// What the grid asks of whoever owns its items.
class QYLReorderableGridDataSource {
public:
    virtual ~QYLReorderableGridDataSource() = default;
    // Whether a held press on `index` starts a drag.
    virtual bool canMoveItem(QYLReorderableGridView *grid, const QModelIndex &index) = 0;
    // Reorder mode: whether the dragged item may take row `to`. Drop mode: asked after each
    // hover report, with the hovered item (invalid over none); the answer does not move
    // anything in that mode.
    virtual bool canMoveItemTo(QYLReorderableGridView *grid, const QModelIndex &from, const QModelIndex &to)
    {
        (void)grid, (void)from, (void)to;
        return true;
    }
    // Reorder mode: the dragged item goes from row `from` to row `to` now. The data source
    // moves it in its model (the default asks the model's `moveRow`); the grid then treats
    // row `to` as the dragged item.
    virtual void moveItem(QYLReorderableGridView *grid, int from, int to);
    // Drop mode: the item under the snapshot's centre (invalid: over no item).
    virtual void moveOverItem(QYLReorderableGridView *grid, const QModelIndex &dragged, const QModelIndex &hovered)
    {
        (void)grid, (void)dragged, (void)hovered;
    }
};

// The reports of a drag.
class QYLReorderableGridDelegate {
public:
    virtual ~QYLReorderableGridDelegate() = default;
    virtual void didBeginDragging(QYLReorderableGridView *grid, const QModelIndex &index)
    {
        (void)grid, (void)index;
    }
    // After the release's animation; `index` is the dragged item (in reorder mode its new
    // row). The snapshot is gone and the cell shows again.
    virtual void didEndDragging(QYLReorderableGridView *grid, const QModelIndex &index)
    {
        (void)grid, (void)index;
    }
};

class QYLReorderableGridView : public QListView {
    Q_OBJECT
public:
    explicit QYLReorderableGridView(QWidget *parent = nullptr);
    ~QYLReorderableGridView() override;

    void setDataSource(QYLReorderableGridDataSource *dataSource) { m_dataSource = dataSource; }
    QYLReorderableGridDataSource *dataSource() const { return m_dataSource; }
    void setDragDelegate(QYLReorderableGridDelegate *delegate) { m_delegate = delegate; }
    QYLReorderableGridDelegate *dragDelegate() const { return m_delegate; }

    bool dropToTargetLocation() const { return m_dropToTarget; }
    void setDropToTargetLocation(bool drop) { m_dropToTarget = drop; }

    // How long a press must stay still before a drag starts (ms).
    int pressDurationMs() const;
    void setPressDurationMs(int ms);
    // How long the snapshot takes to settle after a release (ms).
    static constexpr int kSettleMs = 300;
    // The band along an edge where the view scrolls during a drag, and the fastest step.
    static constexpr int kScrollEdge = 48;
    static constexpr int kScrollStep = 24;
    // Held in the band, the step grows by one step every 0.25 s, up to this many.
    static constexpr int kMaxScrollBoost = 30;

    bool isDragging() const { return m_snapshot != nullptr; }
    // True from the drag's start until the release (not during the settling animation).
    bool isTracking() const { return m_tracking; }
    // The dragged item (invalid when none) and, in drop mode, the item under the snapshot.
    QModelIndex draggedIndex() const;
    QModelIndex hoveredIndex() const { return m_hovered; }
    // The snapshot's frame in viewport coordinates (empty when there is none).
    QRect snapshotGeometry() const;

    // The item under a viewport point: indexAt confirmed by its visual rectangle.
    QModelIndex itemAt(const QPoint &viewportPos) const;

    // Ends a drag at once (the model is being replaced, or the view hides): no animation,
    // the end is still reported.
    void cancelDragging();

signals:
    void itemTapped(const QModelIndex &index, const QPoint &viewportPos);
    void dragBegan(const QModelIndex &index);
    void itemMoved(int from, int to);
    void hoveredItemChanged(const QModelIndex &dragged, const QModelIndex &hovered);
    void dragEnded(const QModelIndex &index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

public:
    void setModel(QAbstractItemModel *model) override;

private:

    void onLongPress();
    void onTap();
    void beginDrag(const QPoint &pos);
    void trackTo(const QPoint &pos);
    void release();
    void finish();
    void autoScrollTick();
    int edgeScrollStep(const QPoint &pos) const;
    QPixmap snapshotOf(const QModelIndex &index) const;
    int draggedRow() const { return m_dragRow; }

    QYLReorderableGridDataSource *m_dataSource = nullptr;
    QYLReorderableGridDelegate *m_delegate = nullptr;
    bool m_dropToTarget = false;

    LongPressGestureRecognizer *m_longPress = nullptr;
    TapGestureRecognizer *m_tap = nullptr;
    ClockTimer *m_scrollTimer = nullptr;

    QPointer<QLabel> m_snapshot;
    QPointer<QPropertyAnimation> m_settle;
    int m_dragRow = -1;             // the dragged item's row, followed through moves
    QPersistentModelIndex m_hovered;
    QPoint m_grabOffset;            // snapshot origin minus the pointer at the start
    QPoint m_pointer;               // last pointer position, viewport coordinates
    qint64 m_edgeSinceMs = -1;      // when the pointer entered an edge band
    bool m_tracking = false;
    bool m_swallowMouse = false;    // the mouse sequence that drove a drag stays ours
};
