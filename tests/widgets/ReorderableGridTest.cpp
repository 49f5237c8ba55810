/*
 * Drags items of a 40-item grid by mouse and by touch, with a recorder acting as both data source
 * and delegate. A drag is a press held past the start delay, a series of moves and a release; the
 * snapshot then settles, and only after that is the end reported. Time comes from a manual clock,
 * so the tests can stop between release and settling and look at both states. In reorder mode the
 * model changes while the drag is under way; in drop mode the order stays and the hovered item is
 * reported.
 */
#include "TestSupport.h"
#include "platform/Clock.h"
#include "widgets/QYLReorderableGridView.h"
#include <QStringListModel>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
// Created once and reused, so that press, moves and release of a drag come from the same device.
QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// Records what the grid asks and reports.
struct Recorder : QYLReorderableGridDataSource, QYLReorderableGridDelegate {
    bool movable = true;
    bool allowTo = true;
    std::vector<std::pair<int, int>> moves;
    std::vector<int> hovers;   // -1: over no item
    // Pairs of source row and asked target row, with -1 for a target that is no item.
    std::vector<std::pair<int, int>> canMoveToAsked;
    int began = -1;
    std::vector<int> ended;
    bool canMoveItem(QYLReorderableGridView *, const QModelIndex &) override { return movable; }
    bool canMoveItemTo(QYLReorderableGridView *, const QModelIndex &from, const QModelIndex &to) override
    {
        canMoveToAsked.emplace_back(from.row(), to.isValid() ? to.row() : -1);
        return allowTo;
    }
    void moveItem(QYLReorderableGridView *grid, int from, int to) override
    {
        moves.emplace_back(from, to);
        // Passes the move on to the base class, so that recording it does not replace the default
        // handling the order checks rely on.
        QYLReorderableGridDataSource::moveItem(grid, from, to);
    }
    void moveOverItem(QYLReorderableGridView *, const QModelIndex &, const QModelIndex &hovered) override
    {
        hovers.push_back(hovered.isValid() ? hovered.row() : -1);
    }
    void didBeginDragging(QYLReorderableGridView *, const QModelIndex &index) override { began = index.row(); }
    void didEndDragging(QYLReorderableGridView *, const QModelIndex &index) override { ended.push_back(index.row()); }
};

class ReorderableGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        // From here time passes only through Clock::advance, which makes the hold, the settling
        // and the edge scrolling repeatable.
        Clock::setManual(true);
        QStringList names;
        // At most 4 cells of 80 fit in a width of 340, so 40 items need at least 10 rows or 800
        // pixels, well over the 300 visible. The scrolling test needs that surplus.
        for (int i = 0; i < 40; ++i) names << QString::number(i);
        model.setStringList(names);
        window = std::make_unique<QWidget>();
        window->resize(340, 300);
        grid = new QYLReorderableGridView(window.get());
        grid->setGeometry(0, 0, 340, 300);
        grid->setGridSize(QSize(80, 80));
        grid->setModel(&model);
        grid->setDataSource(&rec);
        grid->setDragDelegate(&rec);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The grid goes while the clock is still manual and while the model and recorder it points
        // to are alive.
        window.reset();
        Clock::setManual(false);
    }
    QPoint centreOf(int row) const { return grid->visualRect(model.index(row)).center(); }
    QWidget *vp() const { return grid->viewport(); }
    // Press, hold past the start delay, move in steps to `to`, release, let the snapshot settle.
    void drag(const QPoint &from, const QPoint &to, bool touch = false, bool settle = true)
    {
        if (touch) QTest::touchEvent(vp(), touchScreen()).press(0, from);
        else QTest::mousePress(vp(), Qt::LeftButton, {}, from);
        // The hold has to outlast the start delay before the first move, or the gesture would not
        // count as a drag; 50 ms is the spare.
        Clock::advance(grid->pressDurationMs() + 50);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            // Equal steps visit the cells on the way, as a finger would. At i = 8 the fraction is
            // 1, so the last move lies exactly on `to`.
            const QPoint p = from + (to - from) * i / steps;
            if (touch) QTest::touchEvent(vp(), touchScreen()).move(0, p);
            else {
                // Built by hand to carry the held left button: a move changes no button, hence
                // NoButton first and LeftButton in the held set.
                QMouseEvent move(QEvent::MouseMove, p, vp()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
                QApplication::sendEvent(vp(), &move);
            }
        }
        if (touch) QTest::touchEvent(vp(), touchScreen()).release(0, to);
        else QTest::mouseRelease(vp(), Qt::LeftButton, {}, to);
        // Without settling the drag is left released but unfinished, for tests that look at that
        // stage.
        if (settle) Clock::advance(QYLReorderableGridView::kSettleMs + 100);
    }
    QStringList order() const { return model.stringList(); }

    // The model and recorder are declared before the window, so they are destroyed after the grid
    // that refers to them.
    QStringListModel model;
    Recorder rec;
    std::unique_ptr<QWidget> window;
    QYLReorderableGridView *grid = nullptr;
};

TEST_F(ReorderableGrid, NoDragWhenTheDataSourceSaysNo)
{
    rec.movable = false;
    QList<int> tapped;
    QObject::connect(grid, &QYLReorderableGridView::itemTapped, [&](const QModelIndex &i) { tapped << i.row(); });
    const QStringList before = order();
    // Same gesture as a successful drag; the refusal alone keeps it from beginning.
    drag(centreOf(2), centreOf(5));
    EXPECT_EQ(rec.began, -1);
    EXPECT_TRUE(rec.moves.empty());
    EXPECT_TRUE(rec.ended.empty());
    EXPECT_FALSE(grid->isDragging());
    EXPECT_EQ(order(), before);
    // A still press and release on the same grid is a tap, however long held.
    QTest::mousePress(vp(), Qt::LeftButton, {}, centreOf(3));
    Clock::advance(grid->pressDurationMs() + 50);
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, centreOf(3));
    // Comparing the whole list also shows that the refused drag from 2 to 5 did not count as a
    // tap.
    EXPECT_EQ(tapped, QList<int>{3});
}

TEST_F(ReorderableGrid, ReorderModeMovesLiveAndReportsEachMove)
{
    struct Case {
        const char *name;
        bool touch;
    };
    for (const Case &c : {Case{"mouse", false}, Case{"touch", true}}) {
        SCOPED_TRACE(c.name);
        QStringList names;
        for (int i = 0; i < 40; ++i) names << QString::number(i);
        // The mouse pass leaves item 2 at row 5, so the touch pass needs the original order back.
        model.setStringList(names);
        // Assigned in place: the grid keeps pointing at the same recorder, now with empty lists.
        rec = Recorder();
        const QPoint from = centreOf(2), to = centreOf(5);
        drag(from, to, c.touch, false);
        ASSERT_EQ(rec.began, 2);
        ASSERT_FALSE(rec.moves.empty());
        // Each move starts where the one before ended, and the last one lands on row 5.
        for (size_t i = 1; i < rec.moves.size(); ++i) EXPECT_EQ(rec.moves[i].first, rec.moves[i - 1].second);
        EXPECT_EQ(rec.moves.front().first, 2);
        EXPECT_EQ(rec.moves.back().second, 5);
        // The target row is the item's final position: taking "2" out and putting it back at row 5
        // shifts 3, 4 and 5 up by one.
        EXPECT_EQ(order().mid(0, 7), (QStringList{"0", "1", "3", "4", "5", "2", "6"}));
        EXPECT_TRUE(rec.ended.empty()) << "the end comes after the snapshot settles";
        EXPECT_TRUE(grid->isDragging());
        Clock::advance(QYLReorderableGridView::kSettleMs + 100);
        // The end names the row where the item now is, not row 2 where it began.
        EXPECT_EQ(rec.ended, std::vector<int>{5});
        EXPECT_FALSE(grid->isDragging());
        EXPECT_EQ(grid->findChild<QWidget *>("QYLReorderableGridSnapshot"), nullptr);
    }
}

TEST_F(ReorderableGrid, ReorderModeRefusedTargetKeepsTheOrder)
{
    rec.allowTo = false;
    const QStringList before = order();
    drag(centreOf(1), centreOf(6));
    // A refused target does not stop the drag itself: it begins, makes no move, and ends at its
    // own row 1.
    EXPECT_EQ(rec.began, 1);
    EXPECT_TRUE(rec.moves.empty());
    EXPECT_EQ(order(), before);
    EXPECT_EQ(rec.ended, std::vector<int>{1});
}

TEST_F(ReorderableGrid, DropModeKeepsTheOrderAndReportsTheHoveredItem)
{
    grid->setDropToTargetLocation(true);
    const QStringList before = order();
    const QRect target = grid->visualRect(model.index(4));
    drag(centreOf(1), centreOf(4), false, false);
    EXPECT_EQ(order(), before);
    EXPECT_TRUE(rec.moves.empty());
    ASSERT_FALSE(rec.hovers.empty());
    EXPECT_EQ(rec.hovers.back(), 4);
    EXPECT_EQ(rec.canMoveToAsked.back(), std::make_pair(1, 4));
    // The snapshot travels onto the hovered item for 0.3 s, then the end is reported.
    Clock::advance(QYLReorderableGridView::kSettleMs - 40);
    EXPECT_TRUE(rec.ended.empty());
    // 40 ms before the end the snapshot may be a few pixels short, so a combined x and y distance
    // of up to 6 is accepted.
    EXPECT_LE((grid->snapshotGeometry().topLeft() - target.topLeft()).manhattanLength(), 6);
    Clock::advance(200);
    // Nothing moved in the model, so the end is reported for the source row 1, not for the target
    // row 4.
    EXPECT_EQ(rec.ended, std::vector<int>{1});
    EXPECT_FALSE(grid->isDragging());
}

TEST_F(ReorderableGrid, DropModeOverEmptySpaceReportsNoneAndBringsTheSnapshotBack)
{
    grid->setDropToTargetLocation(true);
    QStringList names{"a", "b", "c"};
    model.setStringList(names);
    // Read after the model was cut to three items, so it is the place the snapshot has to return
    // to.
    const QRect home = grid->visualRect(model.index(1));
    const QPoint empty(170, 200);   // below the only row
    // Guards the premise: if an item lay at this point, the test would no longer be about empty
    // space.
    ASSERT_FALSE(grid->itemAt(empty).isValid());
    drag(centreOf(1), empty, false, false);
    ASSERT_FALSE(rec.hovers.empty());
    EXPECT_EQ(rec.hovers.back(), -1);
    EXPECT_FALSE(grid->hoveredIndex().isValid());
    Clock::advance(QYLReorderableGridView::kSettleMs - 40);
    EXPECT_LE((grid->snapshotGeometry().topLeft() - home.topLeft()).manhattanLength(), 6);
    EXPECT_TRUE(rec.ended.empty());
    Clock::advance(200);
    EXPECT_EQ(rec.ended, std::vector<int>{1});
    EXPECT_EQ(model.stringList(), names);
}

TEST_F(ReorderableGrid, HoldingNearTheBottomEdgeScrolls)
{
    // The steps are written out because drag() would release the button, and scrolling needs it
    // held.
    const QPoint from = centreOf(1);
    QTest::mousePress(vp(), Qt::LeftButton, {}, from);
    Clock::advance(grid->pressDurationMs() + 50);
    const QPoint nearBottom(from.x(), vp()->height() - 5);
    for (int i = 1; i <= 4; ++i) {
        const QPoint p = from + (nearBottom - from) * i / 4;
        QMouseEvent move(QEvent::MouseMove, p, vp()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp(), &move);
    }
    ASSERT_TRUE(grid->isTracking());
    const int before = grid->verticalScrollBar()->value();
    // The pointer rests 5 pixels above the lower edge; from here the passing of time alone scrolls
    // the grid.
    Clock::advance(500);
    EXPECT_GT(grid->verticalScrollBar()->value(), before + 100);
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, nearBottom);
    Clock::advance(QYLReorderableGridView::kSettleMs + 100);
    ASSERT_EQ(rec.ended.size(), 1u);
    // The item travelled with the scrolling to rows far below its start.
    EXPECT_GT(rec.ended.front(), 8);
    // The reported row and the model agree: the dragged item "1" sits where the drag says it
    // ended.
    EXPECT_EQ(order().at(rec.ended.front()), "1");
}
} // namespace
