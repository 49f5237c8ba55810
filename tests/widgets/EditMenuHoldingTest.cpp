// What the shared edit menu holds: the items it is given to own go when it is given others,
// and a menu whose view is deleted hides.
#include "WidgetTestSupport.h"
#include "TestSupport.h"
#include "widgets/BBMenuItem.h"
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>

namespace {

// Objects released with deleteLater go only when their DeferredDelete event is delivered, and
// processEvents does not deliver one posted at the same event loop level. Sending that event type
// explicitly, with a null receiver for all objects, makes the deletion happen before the test
// looks.
void runDeferredDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Gives null when there is no panel, when the menu is hidden or when no button has the title, so a
// non-null result also proves that the title is on show.
QAbstractButton *buttonTitled(QYLEditMenu &menu, const QString &title)
{
    if (!menu.menu()) return nullptr;
    for (QAbstractButton *b : menu.menu()->findChildren<QAbstractButton *>())
        if (b->text() == title && menu.isMenuVisible()) return b;
    return nullptr;
}

class EditMenuHolding : public IdiomFixture {
protected:
    void TearDown() override
    {
        // The menu is one shared object, so what a test leaves in it would reach the next test. It
        // is hidden and emptied first, so that items released by the emptying are deleted by the
        // call that follows.
        QYLEditMenu::sharedMenuController().setMenuVisible(false, false);
        QYLEditMenu::sharedMenuController().setMenuItems({});
        runDeferredDeletes();
        IdiomFixture::TearDown();
    }
};

} // namespace

TEST_F(EditMenuHolding, ItemsTheMenuOwnsGoWhenItIsGivenOthersAndTheCallersStay)
{
    QWidget *window = showWindow(400, 300);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    // An item the menu owns has no parent and must be gone after replacement; one the caller owns
    // has the window as parent and must survive.
    const struct { QYLEditMenu::ItemOwner owner; bool parented; bool deleted; } cases[] = {
        {QYLEditMenu::ItemOwner::Menu, false, true},
        {QYLEditMenu::ItemOwner::Caller, true, false},
    };
    for (const auto &c : cases) {
        // A QPointer turns null when its object is destroyed, which is how the deletion is seen
        // below without touching freed memory.
        QPointer<BBMenuItem> first = new BBMenuItem(QStringLiteral("First"), [] {}, c.parented ? window : nullptr);
        menu.setMenuItems({first.data()}, c.owner);
        menu.setTargetRect(QRect(100, 100, 10, 10), window);
        menu.setMenuVisible(true);
        ASSERT_TRUE(buttonTitled(menu, QStringLiteral("First")));
        // Shown again with the same item: it stays.
        menu.setMenuItems({first.data()}, c.owner);
        // Had the second setMenuItems scheduled the item for deletion, it would happen here and
        // the next assertion would catch it.
        runDeferredDeletes();
        ASSERT_FALSE(first.isNull());
        menu.setMenuItems({new BBMenuItem(QStringLiteral("Next"), [] {})}, QYLEditMenu::ItemOwner::Menu);
        runDeferredDeletes();
        EXPECT_EQ(first.isNull(), c.deleted) << int(c.owner);
        // The menu was not shown again after the replacement, so a menu on show must take up its
        // new items in place.
        EXPECT_TRUE(buttonTitled(menu, QStringLiteral("Next")));
        // In the Menu case the pointer is null by now and the delete does nothing; in the Caller
        // case it frees an item that the menu no longer holds.
        delete first.data();
    }
}

TEST_F(EditMenuHolding, AnItemChosenFromTheMenuMayHandItItsNextItems)
{
    QWidget *window = showWindow(400, 300);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    int backs = 0;
    // Declared before either closure is filled in because the two call each other; both are
    // captured by reference and must outlive the clicks.
    std::function<void()> showMain;
    std::function<void()> showMore = [&] {
        menu.setMenuItems({new BBMenuItem(QStringLiteral("Back..."), [&] { ++backs; showMain(); })}, QYLEditMenu::ItemOwner::Menu);
        menu.setMenuVisible(true);
    };
    showMain = [&] {
        menu.setMenuItems({new BBMenuItem(QStringLiteral("More..."), [&] { showMore(); })}, QYLEditMenu::ItemOwner::Menu);
        menu.setTargetRect(QRect(100, 100, 10, 10), window);
        menu.setMenuVisible(true);
    };
    showMain();
    for (int round = 0; round < 3; ++round) {
        QAbstractButton *more = buttonTitled(menu, QStringLiteral("More..."));
        ASSERT_TRUE(more) << round;
        // The click runs a closure that replaces the very item it belongs to. The old item must
        // outlive that call, so its deletion has to wait until runDeferredDeletes.
        QTest::mouseClick(more, Qt::LeftButton);
        runDeferredDeletes();
        QAbstractButton *back = buttonTitled(menu, QStringLiteral("Back..."));
        ASSERT_TRUE(back) << round;
        QTest::mouseClick(back, Qt::LeftButton);
        runDeferredDeletes();
    }
    EXPECT_EQ(backs, 3);
    // Only the items on show are alive.
    EXPECT_EQ(menu.findChildren<QAction *>().size(), 1);
}

TEST_F(EditMenuHolding, AShownMenuHidesWhenItsViewIsDeletedAndNotWhenAnotherViewHasItSince)
{
    QWidget *window = showWindow(400, 300);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    BBMenuItem item(QStringLiteral("Copy"), [] {});
    for (const bool retargeted : {false, true}) {
        auto *view = new QWidget(window);
        view->setGeometry(0, 0, 200, 200);
        view->show();
        auto *other = new QWidget(window);
        other->setGeometry(200, 0, 200, 200);
        other->show();
        menu.setMenuItems({&item});
        menu.setTargetRect(QRect(20, 20, 10, 10), view);
        menu.setMenuVisible(true);
        ASSERT_TRUE(menu.isMenuVisible());
        // The view itself and the window around it both count as having the menu; a sibling view
        // does not.
        EXPECT_TRUE(menu.isShownFor(view));
        EXPECT_TRUE(menu.isShownFor(window)) << "a view inside the window";
        EXPECT_FALSE(menu.isShownFor(other));
        if (retargeted) {
            menu.setTargetRect(QRect(20, 20, 10, 10), other);
            menu.setMenuVisible(true);
        }
        // Created after the retargeting, so the spy counts only what deleting the first view
        // causes: one hide if the menu still points at it, none if it has moved to the other view.
        QSignalSpy hidden(&menu, &QYLEditMenu::menuDidHide);
        delete view;
        QCoreApplication::processEvents();
        EXPECT_EQ(menu.isMenuVisible(), retargeted) << retargeted;
        EXPECT_EQ(hidden.size(), retargeted ? 0 : 1) << retargeted;
        menu.setMenuVisible(false);
        delete other;
        QCoreApplication::processEvents();
    }
    // The item lives on this function's stack, so the menu must let go of it before the function
    // returns.
    menu.setMenuItems({});
}
