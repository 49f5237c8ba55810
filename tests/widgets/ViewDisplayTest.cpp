// Widget frame accessors and tree look-ups.
#include "widgets/QYLViewDisplay.h"
#include <QFrame>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

TEST(ViewDisplay, FrameAccessors)
{
    QWidget parent;
    QWidget w(&parent);
    w.setGeometry(10, 20, 30, 40);
    Display::setX(&w, 5);
    EXPECT_EQ(w.geometry(), QRect(5, 20, 30, 40));
    Display::setHeight(&w, 7);
    EXPECT_EQ(w.geometry(), QRect(5, 20, 30, 7));
    // Origin and size are set one after the other, and each must leave the other alone for the
    // final rectangle to match.
    Display::setOrigin(&w, {1, 2});
    Display::setSize(&w, {3, 4});
    EXPECT_EQ(w.geometry(), QRect(1, 2, 3, 4));
    // The centre is in the widget's own coordinates: half of 3 by 4, without the origin (1, 2).
    EXPECT_EQ(Display::centerBounds(&w), QPointF(1.5, 2));
    EXPECT_EQ(Display::topMostView(&w), &parent);
    // A widget without a parent is its own topmost view.
    EXPECT_EQ(Display::topMostView(&parent), &parent);
}

TEST(ViewDisplay, AncestorLookups)
{
    QFrame outer;
    QFrame inner(&outer);
    QWidget leaf(&inner);
    EXPECT_EQ(Display::fetchSuperviewIsKindOfClass<QFrame>(&leaf), &inner);
    EXPECT_EQ(Display::fetchSuperviewIsKindOfClass<QFrame>(&inner), &outer);   // never itself
    EXPECT_EQ(Display::fetchSuperviewIsKindOfClass<QFrame>(&outer), nullptr);

    QStandardItemModel model(3, 1);
    QListView grid;
    grid.setViewMode(QListView::IconMode);
    grid.setModel(&model);
    grid.resize(300, 300);
    auto *cell = new QWidget;
    auto *button = new QPushButton(cell);
    // The view takes ownership of the cell and places it inside itself, so the look-up can climb
    // from the button through the cell to the grid.
    grid.setIndexWidget(model.index(2, 0), cell);
    grid.show();
    EXPECT_EQ(Display::indexPathIfSuperviewIsCollectionView(button), model.index(2, 0));
    EXPECT_FALSE(Display::indexPathIfSuperviewIsTableView(button).isValid());
    // The leaf has ancestors but no item view among them, which gives an invalid index.
    EXPECT_FALSE(Display::indexPathIfSuperviewIsCollectionView(&leaf).isValid());

    QTableView table;
    table.setModel(&model);
    auto *tcell = new QWidget;
    table.setIndexWidget(model.index(1, 0), tcell);
    table.show();
    EXPECT_EQ(Display::indexPathIfSuperviewIsTableView(tcell), model.index(1, 0));

    // The leaf is two levels below, so the factor has to travel through the whole subtree.
    Display::setScaleFactorIncludeAllSubview(&outer, 3);
    EXPECT_EQ(Display::contentScaleFactor(&leaf), 3.0);
}
