/*
 * Checks the list menu, the items with closures and the shared edit menu, mostly through real
 * clicks on shown widgets. The list menu passes the chosen row to a delegate, while the edit menu
 * finds an item by its selector or asks the first responder to perform the action. Because the
 * edit menu is a single shared object and the items mostly live on a test's stack, each test that
 * fills it empties it again before returning.
 */
#include "WidgetTestSupport.h"
#include "TestSupport.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionMenuItem.h"
#include "widgets/QYLMenuViewController.h"
#include "widgets/QYLResponder.h"
#include <QApplication>
#include <QFontDatabase>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>

namespace {
// Keeps the chosen rows in order. It is also a QObject, a kind of object whose destruction Qt can
// track, and DelegateGoneMeansNoCall expects the menu to notice that.
class RecordingMenuDelegate : public QObject, public QYLMenuControllerDelegate {
public:
    void menuControllerDidSelectMenuAtIndex(QYLMenuViewController *, int index) override { chosen.push_back(index); }
    std::vector<int> chosen;
};

// The three rows differ in their display font: left out, passed as a null string, and named.
// EmptyDisplayFontDrawsInTheSystemFont reads them by position, so their order matters.
std::vector<QYLMenuItemPtr> fontItems()
{
    return {std::make_shared<QYLMenuItem>(QStringLiteral("Solid"), QImage()),
            std::make_shared<QYLMenuItem>(QStringLiteral("Dashed"), QImage(), QString()),
            std::make_shared<QYLMenuItem>(QStringLiteral("Helvetica"), QImage(), QStringLiteral("HelveticaNeue-Medium"))};
}

TEST(MenuViewController, ReportsTheChosenRowAndStaysOpen)
{
    QYLMenuViewController menu(fontItems());
    RecordingMenuDelegate delegate;
    menu.setDelegate(&delegate);
    // Three rows of 30 fill only 90 of the 150 in height, so the preferred size is not just the
    // sum of the rows.
    EXPECT_EQ(menu.preferredContentSize(), QSize(150, 150));
    menu.resize(menu.preferredContentSize());
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

    QListWidget *table = menu.tableView();
    // Clicked out of order, so a mere counter could not give the expected list; row 1 comes last
    // and must be the one left selected.
    for (const int row : {0, 2, 1}) {
        const QRect r = table->visualItemRect(table->item(row));
        EXPECT_EQ(r.height(), 30);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
    }
    EXPECT_EQ(delegate.chosen, (std::vector<int>{0, 2, 1}));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(table->item(1)->isSelected());
}

TEST(MenuViewController, DelegateGoneMeansNoCall)
{
    QYLMenuViewController menu(fontItems());
    auto delegate = std::make_unique<RecordingMenuDelegate>();
    menu.setDelegate(delegate.get());
    // The delegate dies while the menu still refers to it. The click below must then neither call
    // it nor fail, and delegate() must read as null.
    delegate.reset();
    menu.resize(150, 150);
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseClick(menu.tableView()->viewport(), Qt::LeftButton, {},
                      menu.tableView()->visualItemRect(menu.tableView()->item(0)).center());
    EXPECT_EQ(menu.delegate(), nullptr);
}

TEST(MenuViewController, EmptyDisplayFontDrawsInTheSystemFont)
{
    QYLMenuViewController menu(fontItems());
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Row 1 has the null font name, so it must fall back to the system family, at 14 points.
    const QFont dashed = menu.tableView()->item(1)->font();
    EXPECT_EQ(dashed.family(), system.family());
    EXPECT_EQ(dashed.pointSizeF(), 14);
    EXPECT_EQ(menu.tableView()->item(2)->font().weight(), QFont::Medium);
    EXPECT_EQ(menu.tableView()->item(0)->foreground().color(), QColor(119, 119, 119));
}

TEST(BBMenuItem, SameTitleItemsRunTheirOwnClosures)
{
    int first = 0, second = 0;
    BBMenuItem a(QStringLiteral("Copy Text"), [&] { ++first; });
    BBMenuItem b(QStringLiteral("Copy Text"), [&] { ++second; });
    EXPECT_NE(a.customSelector(), b.customSelector());
    // The title is lowercased and loses its space, so "Copy Text" becomes "copytext". The 36
    // characters of hex digits and dashes after it have the length of a UUID, and they keep equal
    // titles apart.
    const QRegularExpression form(QStringLiteral("^bb_performMenuItem_copytext_[0-9A-F-]{36}:$"));
    EXPECT_TRUE(form.match(a.customSelector()).hasMatch()) << a.customSelector().toStdString();

    QYLEditMenu &edit = QYLEditMenu::sharedMenuController();
    edit.setMenuItems({&a, &b});
    // The menu looks the item up by selector, so the second closure runs although both titles are
    // the same.
    EXPECT_TRUE(edit.perform(b.customSelector()));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // Triggering the item directly needs no menu, and again only its own closure runs.
    a.trigger();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    edit.setMenuItems({});
}

TEST(BBMenuItem, ChoosingAnItemOfTheShownEditMenuRunsOnlyItsClosure)
{
    QWidget host;
    host.resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    std::vector<int> runs(2, 0);
    BBMenuItem a(QStringLiteral("Note"), [&] { runs[0]++; });
    BBMenuItem b(QStringLiteral("Note"), [&] { runs[1]++; });
    // Installing reports true only when it prepares the class. An earlier test in the same run may
    // have prepared QWidget already, so either answer is accepted.
    EXPECT_TRUE(BBMenuItem::installMenuHandlerForObject(&host) || BBMenuItem::isClassPrepared(host.metaObject()));
    QYLEditMenu &edit = QYLEditMenu::sharedMenuController();
    edit.setMenuItems({&a, &b});
    edit.setTargetRect(QRect(150, 150, 100, 20), &host);
    edit.setMenuVisible(true);
    ASSERT_TRUE(TestSupport::waitFor([&] { return edit.isMenuVisible(); }));
    QYLEditMenuPanel *menu = edit.menu();
    // The panel gives the rectangle of an action, and the child widget at its centre is what has
    // to receive the click. The titles are equal, so only the action itself tells the two entries
    // apart.
    QTest::mouseClick(menu->childAt(menu->actionGeometry(&b).center()), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return runs[1] == 1; }));
    EXPECT_EQ(runs[0], 0);
    edit.setMenuVisible(false);
    edit.setMenuItems({});
}

TEST(BBMenuItem, TitleWithoutLettersLeavesTheMiddleEmpty)
{
    BBMenuItem item(QStringLiteral("12 - 3!"), [] {});
    // The two underscores meet because digits, spaces and punctuation are all dropped from the
    // title, leaving nothing between them.
    EXPECT_TRUE(item.customSelector().startsWith(QStringLiteral("bb_performMenuItem__")));
    EXPECT_TRUE(item.customSelector().endsWith(QLatin1Char(':')));
}

TEST(BBMenuItem, DisabledItemHasNoActionUntilEnabled)
{
    int runs = 0;
    BBMenuItem item(QStringLiteral("Paste"), [&] { ++runs; });
    EXPECT_TRUE(item.enabled());
    EXPECT_EQ(item.action(), item.customSelector());
    // Disabling empties action() and makes trigger() do nothing. Enabling brings back the same
    // selector, so the item's identity survives.
    item.setEnabled(false);
    EXPECT_TRUE(item.action().isEmpty());
    item.trigger();
    EXPECT_EQ(runs, 0);
    item.setEnabled(true);
    EXPECT_EQ(item.action(), item.customSelector());
    item.trigger();
    EXPECT_EQ(runs, 1);
}

TEST(BBMenuItem, SelectorOfAnItemNoLongerInTheMenuDoesNothing)
{
    int runs = 0;
    BBMenuItem item(QStringLiteral("Define"), [&] { ++runs; });
    QYLEditMenu &edit = QYLEditMenu::sharedMenuController();
    edit.setMenuItems({&item});
    // Copied while the item is in the menu and used after it has been taken out; perform must
    // return false and leave the closure alone, although the item itself still exists.
    const QString selector = item.customSelector();
    edit.setMenuItems({});
    EXPECT_FALSE(edit.perform(selector));
    EXPECT_FALSE(edit.perform(QStringLiteral("copy:")));
    EXPECT_EQ(runs, 0);
}

TEST(BBMenuItem, PreparingAClassHappensOnceAndGivesFocusOnlyWhenMissing)
{
    QWidget plain;
    plain.setFocusPolicy(Qt::NoFocus);
    QWidget strong;
    strong.setFocusPolicy(Qt::StrongFocus);
    // The result is not checked, since QWidget may have been prepared earlier in the run.
    BBMenuItem::installMenuHandlerForObject(&plain);
    EXPECT_TRUE(BBMenuItem::isClassPrepared(plain.metaObject()));
    // Both widgets share QWidget's meta object, so the class is known by now and the second call
    // must report false.
    EXPECT_FALSE(BBMenuItem::installMenuHandlerForObject(&strong));
    // A widget without focus gets click focus, while one that already has a policy keeps it.
    EXPECT_EQ(plain.focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(strong.focusPolicy(), Qt::StrongFocus);
}

TEST(ActionMenuItem, ConstructorsKeepTitleIconAndClosure)
{
    int runs = 0;
    auto plain = QYLActionMenuItem::itemWithTitle(QStringLiteral("Print"), [&] { ++runs; });
    // A null closure is accepted and leaves actionBlock() empty, so code that calls it has to test
    // it first.
    auto withIcon = QYLActionMenuItem::itemWithTitle(QStringLiteral("Mail"), QStringLiteral("mail_icon"), nullptr);
    EXPECT_TRUE(plain->iconName().isEmpty());
    EXPECT_EQ(withIcon->iconName(), QStringLiteral("mail_icon"));
    EXPECT_EQ(plain->accessoryType(), 0);
    plain->actionBlock()();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(withIcon->actionBlock());
}
}

namespace {
// A widget that counts presses and answers for the actions it was told it can do.
class ResponderWidget : public QWidget, public QYLResponder {
public:
    using QWidget::QWidget;
    // The actions this widget says it can perform; the edit menu shows an action item only if the
    // first responder lists its selector here.
    QStringList can;
    // The actions it was asked to perform, in order.
    QStringList performed;
    int presses = 0;
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const QString &action, QObject *) const override { return can.contains(action); }
    void performAction(const QString &action, QObject *) override { performed << action; }

protected:
    QWidget *responderWidget() override { return this; }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// The titles in panel order, or an empty list when the menu is hidden, so stale entries of a
// hidden panel are never reported.
QStringList shownTitles(QYLEditMenu &edit)
{
    QStringList out;
    if (!edit.isMenuVisible()) return out;
    for (QAction *a : edit.menu()->actions()) out << a->text();
    return out;
}

TEST(EditMenu, ActionItemsFollowTheFirstResponderClosureItemsAlwaysShow)
{
    QWidget window;
    window.resize(400, 300);
    auto *page = new ResponderWidget(&window);
    page->setGeometry(0, 0, 400, 300);
    auto *other = new ResponderWidget(&window);
    other->can = {QStringLiteral("define:")};
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    page->can = {QStringLiteral("copy:")};

    QAction copy(QStringLiteral("Copy")), define(QStringLiteral("Define"));
    // A plain action carries its selector as data, and that is what the responder is asked about.
    // The closure item needs none and does not depend on the responder.
    copy.setData(QStringLiteral("copy:"));
    define.setData(QStringLiteral("define:"));
    int noted = 0;
    BBMenuItem note(QStringLiteral("Note"), [&] { ++noted; });
    QYLEditMenu &edit = QYLEditMenu::sharedMenuController();
    edit.setMenuItems({&copy, &define, &note});
    edit.setTargetRect(QRect(150, 150, 100, 20), page);

    struct Step { ResponderWidget *responder; QStringList shown; };
    // With no responder only Note shows; page adds Copy, and other adds Define instead. The null
    // step must come first, before any widget has become first responder.
    for (const Step &s : {Step{nullptr, {"Note"}}, Step{page, {"Copy", "Note"}}, Step{other, {"Define", "Note"}}}) {
        if (s.responder) {
            ASSERT_TRUE(s.responder->becomeFirstResponder());
        }
        // The menu is hidden and shown again in each step, so the choice of items is made afresh
        // for the current responder.
        edit.setMenuVisible(true);
        EXPECT_EQ(shownTitles(edit), s.shown);
        edit.setMenuVisible(false);
    }
    // When other became first responder, page lost that role without resigning itself.
    EXPECT_FALSE(page->isFirstResponder());

    // Choosing an action hides the menu and has the first responder perform it.
    edit.setMenuVisible(true);
    QYLEditMenuPanel *panel = edit.menu();
    QTest::mouseClick(panel->childAt(panel->actionGeometry(&define).center()), Qt::LeftButton);
    EXPECT_EQ(other->performed, QStringList{QStringLiteral("define:")});
    EXPECT_FALSE(edit.isMenuVisible());
    EXPECT_EQ(noted, 0);
    // Gives up the role before the window and its children are destroyed, so the next test starts
    // without a first responder.
    other->resignFirstResponder();
    edit.setMenuItems({});
}

TEST(EditMenu, TakesNoFocusOrMouseAndShowsAgainAtOnce)
{
    QWidget window;
    window.resize(400, 300);
    auto *page = new ResponderWidget(&window);
    page->setGeometry(0, 0, 400, 300);
    page->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    page->setFocus();
    BBMenuItem item(QStringLiteral("Highlight"), [] {});
    QYLEditMenu &edit = QYLEditMenu::sharedMenuController();
    int hidden = 0;
    // The closure refers to a local counter while the menu outlives this test, so the connection
    // is kept and cut at the end.
    const auto connection = QObject::connect(&edit, &QYLEditMenu::menuDidHide, [&] { ++hidden; });
    edit.setMenuItems({&item});
    // The target reaches from y 10 to 30, which leaves only 10 above it; a panel placed below must
    // therefore start at 30 or lower.
    edit.setTargetRect(QRect(150, 10, 100, 20), page);
    edit.setMenuVisible(true);
    ASSERT_TRUE(edit.isMenuVisible());
    // No room above the target: the panel sits below it.
    EXPECT_GE(edit.menu()->geometry().top(), 30);

    // A click away from the panel must reach the page as an ordinary press, with the focus still
    // there and no widget grabbing the mouse.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(20, 200));
    EXPECT_EQ(page->presses, 1);
    EXPECT_TRUE(page->hasFocus());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // Hiding and showing follow each other with no event processing between them. The menu must be
    // up again at once, and each hide must signal exactly once, giving 1 here and 2 after the
    // last.
    edit.setMenuVisible(false);
    edit.setMenuVisible(true);
    EXPECT_TRUE(edit.isMenuVisible());
    EXPECT_EQ(hidden, 1);
    edit.setMenuVisible(false);
    EXPECT_EQ(hidden, 2);
    QObject::disconnect(connection);
    edit.setMenuItems({});
}
}
