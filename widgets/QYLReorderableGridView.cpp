/*
 * Lets items of an icon grid be rearranged by a long press. The recogniser's states drive the
 * drag: beginDrag() lifts a snapshot of the item, trackTo() follows the pointer, and release()
 * glides the snapshot to its place before finish() clears the state and reports the end. Without
 * m_dropToTarget the item moves in the model while it is dragged; with it, the grid moves nothing
 * and reports the item under the snapshot. A timer scrolls while the pointer rests near an edge.
 * Painting and the model handlers find the dragged item through m_dragRow.
 */
#include "widgets/QYLReorderableGridView.h"
#include "platform/Clock.h"
#include "widgets/GestureRecognizer.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <algorithm>

void QYLReorderableGridDataSource::moveItem(QYLReorderableGridView *grid, int from, int to)
{
    if (!grid || !grid->model()) return;
    // moveRow() wants the row before which the item lands, counted before the move: going from 1
    // to 3 passes 4, going from 3 to 1 passes 1.
    grid->model()->moveRow(grid->rootIndex(), from, grid->rootIndex(), to > from ? to + 1 : to);
}

namespace {
// Lets the long press begin only over an item the data source lets move.
class PressGate : public GestureRecognizerDelegate {
public:
    explicit PressGate(QYLReorderableGridView *grid) : m_grid(grid) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) override
    {
        if (!m_grid->dataSource() || m_grid->isDragging()) return false;
        const QModelIndex index = m_grid->itemAt(recognizer->locationInView(m_grid->viewport()).toPoint());
        return index.isValid() && m_grid->dataSource()->canMoveItem(m_grid, index);
    }

private:
    QYLReorderableGridView *m_grid;
};
} // namespace

QYLReorderableGridView::QYLReorderableGridView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_longPress = new LongPressGestureRecognizer(viewport());
    auto *gate = new PressGate(this);
    m_longPress->setDelegate(gate);
    // The gate is no QObject and has no parent, so it is deleted with the recogniser. The
    // connection has no context object and so holds for the recogniser's whole life.
    connect(m_longPress, &QObject::destroyed, [gate] { delete gate; });
    connect(m_longPress, &GestureRecognizer::action, this, [this] { onLongPress(); });

    m_tap = new TapGestureRecognizer(viewport());
    connect(m_tap, &GestureRecognizer::action, this, [this] { onTap(); });

    m_scrollTimer = new ClockTimer(this);
    m_scrollTimer->setSingleShot(false);
    m_scrollTimer->setInterval(16);
    connect(m_scrollTimer, &ClockTimer::timeout, this, [this] { autoScrollTick(); });
}

QYLReorderableGridView::~QYLReorderableGridView()
{
    // The recogniser's delegate dies with it; no report goes out from a dying view.
    m_delegate = nullptr;
    m_dataSource = nullptr;
}

int QYLReorderableGridView::pressDurationMs() const { return m_longPress->minimumPressDurationMs(); }

void QYLReorderableGridView::setPressDurationMs(int ms) { m_longPress->setMinimumPressDurationMs(std::max(0, ms)); }

void QYLReorderableGridView::setModel(QAbstractItemModel *newModel)
{
    if (isDragging()) cancelDragging();
    // After the base call model() is the new one, so the old handlers have to go first.
    if (model()) disconnect(model(), nullptr, this, nullptr);
    QListView::setModel(newModel);
    if (!newModel) return;
    // Items that go away under a drag end it: the row the grid follows would be another's.
    connect(newModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (isDragging()) cancelDragging();
    });
    // Handled before the removal, while the dragged index can still be reported. Removing rows 3
    // to 6 ends a drag of row 5.
    connect(newModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (isDragging() && parent == rootIndex() && m_dragRow >= first && m_dragRow <= last) cancelDragging();
            });
}

QModelIndex QYLReorderableGridView::itemAt(const QPoint &viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid() || !visualRect(index).contains(viewportPos)) return {};
    return index;
}

// Built anew from the row, because the item's row changes as it is moved; invalid when nothing is
// dragged.
QModelIndex QYLReorderableGridView::draggedIndex() const
{
    if (m_dragRow < 0 || !model()) return {};
    return model()->index(m_dragRow, modelColumn(), rootIndex());
}

QRect QYLReorderableGridView::snapshotGeometry() const { return m_snapshot ? m_snapshot->geometry() : QRect(); }

QPixmap QYLReorderableGridView::snapshotOf(const QModelIndex &index) const
{
    const QRect rect = visualRect(index);
    // Sized in device pixels and drawn in logical ones: a 100 × 80 item at ratio 2 gets a 200 ×
    // 160 pixmap.
    QPixmap pixmap(rect.size() * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(QPoint(0, 0), rect.size());
    option.state |= QStyle::State_Enabled;
    if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    itemDelegateForIndex(index)->paint(&painter, option, index);
    return pixmap;
}

// --- Input -----------------------------------------------------------------------------------

void QYLReorderableGridView::onTap()
{
    if (m_tap->state() != GestureRecognizer::Recognized || isDragging()) return;
    const QPoint pos = m_tap->locationInView(viewport()).toPoint();
    const QModelIndex index = itemAt(pos);
    if (index.isValid()) emit itemTapped(index, pos);
}

void QYLReorderableGridView::onLongPress()
{
    const QPoint pos = m_longPress->locationInView(viewport()).toPoint();
    switch (m_longPress->state()) {
    case GestureRecognizer::Began:
        beginDrag(pos);
        break;
    case GestureRecognizer::Changed:
        // m_tracking is false if beginDrag() refused or the drag was cancelled, and the rest of
        // the press is ignored.
        if (m_tracking) trackTo(pos);
        break;
    case GestureRecognizer::Ended:
    case GestureRecognizer::Cancelled:
        if (m_tracking) {
            trackTo(pos);
            release();
        }
        break;
    default:
        break;
    }
}

void QYLReorderableGridView::mousePressEvent(QMouseEvent *event)
{
    m_swallowMouse = false;
    QListView::mousePressEvent(event);
}

void QYLReorderableGridView::mouseMoveEvent(QMouseEvent *event)
{
    // The drag owns the pointer: no rubber band, selection sweep or autoscroll of the view's own.
    if (m_tracking || m_swallowMouse) {
        // Kept after tracking stops, so a drag cancelled in mid-press does not turn into a
        // selection sweep before the release.
        m_swallowMouse = true;
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void QYLReorderableGridView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tracking || m_swallowMouse || isDragging()) {
        // No click out of the release that ended a drag.
        m_swallowMouse = false;
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void QYLReorderableGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (isDragging()) {
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void QYLReorderableGridView::hideEvent(QHideEvent *event)
{
    if (isDragging()) cancelDragging();
    QListView::hideEvent(event);
}

// --- The drag --------------------------------------------------------------------------------

void QYLReorderableGridView::beginDrag(const QPoint &pos)
{
    const QModelIndex index = itemAt(pos);
    if (!index.isValid() || !m_dataSource || !m_dataSource->canMoveItem(this, index)) return;
    m_dragRow = index.row();
    m_tracking = true;
    m_swallowMouse = true;
    m_pointer = pos;
    m_hovered = QPersistentModelIndex();

    const QRect rect = visualRect(index);
    // Keeps the grip point: an item at (100, 100) pressed at (130, 120) gives (-30, -20), so a
    // pointer at (200, 200) puts the snapshot at (170, 180).
    m_grabOffset = rect.topLeft() - pos;
    auto *snapshot = new QLabel(viewport());
    snapshot->setObjectName(QStringLiteral("QYLReorderableGridSnapshot"));
    // Lets mouse events through to the viewport, although the snapshot lies under the pointer.
    snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    snapshot->setPixmap(snapshotOf(index));
    snapshot->setGeometry(rect);
    snapshot->show();
    snapshot->raise();
    m_snapshot = snapshot;
    viewport()->update(rect);

    // Reported once the drag state is complete. If a handler cancels the drag, trackTo() below
    // returns at its first check.
    emit dragBegan(index);
    if (m_delegate) m_delegate->didBeginDragging(this, index);
    if (m_dropToTarget) trackTo(pos);
}

void QYLReorderableGridView::trackTo(const QPoint &pos)
{
    if (!m_tracking || !m_snapshot || !model()) return;
    m_pointer = pos;
    m_snapshot->move(pos + m_grabOffset);
    // The snapshot's centre picks the item, not the pointer, which may hold it by a corner.
    const QPoint centre = m_snapshot->geometry().center();
    const QModelIndex over = itemAt(centre);
    const QModelIndex dragged = draggedIndex();

    if (m_dropToTarget) {
        const QModelIndex hovered = over;
        m_hovered = QPersistentModelIndex(hovered);
        if (m_dataSource) {
            m_dataSource->moveOverItem(this, dragged, hovered);
            m_dataSource->canMoveItemTo(this, dragged, hovered);
        }
        emit hoveredItemChanged(dragged, hovered);
    } else if (over.isValid() && over.row() != m_dragRow) {
        // The model changes as soon as the centre enters another cell, so nothing is left to move
        // at release.
        if (!m_dataSource || m_dataSource->canMoveItemTo(this, dragged, over)) {
            const int from = m_dragRow;
            const int to = over.row();
            const QRect oldRect = visualRect(dragged);
            // Has to leave the item at the target row on return, since m_dragRow is set to it
            // without a check. Removing the row and inserting it again would trip the removal
            // handler from setModel() and end the drag.
            if (m_dataSource) m_dataSource->moveItem(this, from, to);
            m_dragRow = to;
            viewport()->update(oldRect);
            viewport()->update(visualRect(draggedIndex()));
            emit itemMoved(from, to);
        }
    }

    if (edgeScrollStep(pos) != 0) {
        // Set on entering the edge band and kept while inside, so the hold time grows; -1 means
        // outside.
        if (m_edgeSinceMs < 0) m_edgeSinceMs = Clock::nowMs();
        if (!m_scrollTimer->isActive()) m_scrollTimer->start();
    } else {
        m_edgeSinceMs = -1;
        m_scrollTimer->stop();
    }
}

int QYLReorderableGridView::edgeScrollStep(const QPoint &pos) const
{
    const bool vertical = flow() == QListView::LeftToRight;
    const int extent = vertical ? viewport()->height() : viewport()->width();
    const int at = vertical ? pos.y() : pos.x();
    // On a small view the bands are at most a quarter each: 25 of 100.
    const int edge = std::min(kScrollEdge, extent / 4);
    if (edge <= 0) return 0;
    // Faster the deeper the pointer is in the band, at least a point a step, and faster
    // the longer it stays there (a page of a long document is far away).
    const qint64 held = m_edgeSinceMs < 0 ? 0 : Clock::nowMs() - m_edgeSinceMs;
    // Grows by one for each 250 ms held: 600 ms gives 1 + 2 = 3, if kMaxScrollBoost allows it.
    const int boost = 1 + int(std::min<qint64>(kMaxScrollBoost - 1, held / 250));
    // Negative scrolls towards the start. Halfway into the band the step is about half of
    // kScrollStep, before the boost.
    if (at < edge) return -std::max(1, kScrollStep * (edge - at) / edge) * boost;
    if (at > extent - edge) return std::max(1, kScrollStep * (at - (extent - edge)) / edge) * boost;
    return 0;
}

void QYLReorderableGridView::autoScrollTick()
{
    if (!m_tracking) {
        m_scrollTimer->stop();
        return;
    }
    const int step = edgeScrollStep(m_pointer);
    QScrollBar *bar = flow() == QListView::LeftToRight ? verticalScrollBar() : horizontalScrollBar();
    const int before = bar->value();
    bar->setValue(before + step);
    // An unchanged value means the scroll bar is at its end. The next trackTo() in the band starts
    // the timer and the hold time afresh.
    if (step == 0 || bar->value() == before) {
        m_scrollTimer->stop();
        m_edgeSinceMs = -1;
        return;
    }
    // The content moved under a still pointer: what lies under the snapshot changed.
    trackTo(m_pointer);
}

void QYLReorderableGridView::release()
{
    // m_dragRow stays set until finish(), so the cell is still painted empty during the animation.
    m_tracking = false;
    m_edgeSinceMs = -1;
    m_scrollTimer->stop();
    if (!m_snapshot) return;
    QRect target = visualRect(draggedIndex());
    if (m_dropToTarget && m_hovered.isValid()) target = visualRect(m_hovered);
    auto *animation = new QPropertyAnimation(m_snapshot.data(), "pos", this);
    animation->setDuration(kSettleMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(m_snapshot->pos());
    animation->setEndValue(target.topLeft());
    connect(animation, &QPropertyAnimation::finished, this, [this] { finish(); });
    m_settle = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYLReorderableGridView::finish()
{
    // Read first, since the reports below need it after m_dragRow is cleared.
    const QModelIndex index = draggedIndex();
    if (m_settle) {
        // This also runs when a drag is cancelled during the animation; disconnecting first keeps
        // stop() from calling back into finish().
        disconnect(m_settle, nullptr, this, nullptr);
        m_settle->stop();
    }
    delete m_snapshot.data();
    m_snapshot = nullptr;
    m_tracking = false;
    m_scrollTimer->stop();
    m_dragRow = -1;
    m_hovered = QPersistentModelIndex();
    viewport()->update();
    emit dragEnded(index);
    if (m_delegate) m_delegate->didEndDragging(this, index);
}

// Ends the drag at once, without the glide. Moves already made in the model are not undone.
void QYLReorderableGridView::cancelDragging()
{
    if (!isDragging()) return;
    if (m_longPress->state() == GestureRecognizer::Began || m_longPress->state() == GestureRecognizer::Changed) {
        m_tracking = false;   // the rest of the press changes nothing
    }
    finish();
}

// --- Painting --------------------------------------------------------------------------------

void QYLReorderableGridView::paintEvent(QPaintEvent *event)
{
    // The base class paints the dragged item too, and the fill at the end covers it.
    QListView::paintEvent(event);
    // The dragged cell shows empty while its snapshot is away from it.
    const QModelIndex dragged = draggedIndex();
    if (!isDragging() || !dragged.isValid()) return;
    const QRect rect = visualRect(dragged);
    if (!rect.intersects(event->rect())) return;
    QPainter painter(viewport());
    painter.fillRect(rect, viewport()->palette().brush(viewport()->backgroundRole()));
}
