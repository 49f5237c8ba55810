// The edit command pad in the launched application: Edit in the library puts the pad in the
// tab strip's place, a selected sample's Rename opens the name screen whose Done renames the
// file on disk, Copy opens the folder picker and Tag the colour popover; Done takes the pad
// away and the strip shows again.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "library/QYLColoredTagsViewController.h"
#include "library/QYLFileEditControl.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "library/QYLFolderTreeVC.h"
#include "library/QYLHomeViewController.h"
#include "library/QYLRenameVC.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLTextField.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {
// Follows edit mode from the browser's Edit button to the pad that the home screen puts over its
// tab strip, and from the pad's cells to the screens that the browser opens. The pad exists only
// while editing, so the tests fetch it from the home controller again after anything that may have
// ended edit mode. Cells are addressed by section and row. The first test walks the commands in
// the default layout, the second checks the phone's single row and its way out through search.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}
}

class EditPadLaunchTest : public LaunchFixture {
protected:
    void clickEntry(QYLFileViewController *browser, const QString &name)
    {
        const int row = browser->model()->rowOfName(name);
        ASSERT_GE(row, 0) << name.toStdString();
        QYLFileCollectionView *view = browser->collectionView();
        // A cell scrolled out of view has its rectangle outside the viewport, where a click would
        // miss it.
        view->scrollTo(browser->model()->index(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(browser->model()->index(row)).center());
        processEvents();
    }
};

TEST_F(EditPadLaunchTest, EditShowsThePadWhoseCommandsReachTheirScreens)
{
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    QYLFileViewController *browser = home->localFileViewController();
    const QStringList samples = QDir(documents()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    ASSERT_GE(samples.size(), 1);
    // At least as many rows as there are PDFs: other entries in the library may add to them.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->isVisible() && browser->model()->rowCount() >= samples.size(); }));
    ASSERT_TRUE(browser->editButton());
    ASSERT_FALSE(home->editControl());

    QTest::mouseClick(browser->editButton(), Qt::LeftButton);
    processEvents();
    QYLFileEditControl *pad = home->editControl();
    ASSERT_TRUE(pad);
    // The pad slides in over the strip in 0.3 s.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !home->isPadAnimating(); }));
    EXPECT_TRUE(pad->isVisible());
    EXPECT_EQ(pad->delegate(), browser);
    // geometry() is relative to the parent and rect() starts at (0, 0), so equality means that the
    // pad fills the strip's whole container.
    EXPECT_EQ(pad->geometry(), home->tabsView()->parentWidget()->rect());
    if (const QString shot = qEnvironmentVariable("FOLIVEX_TEST_GRAB"); !shot.isEmpty()) delegate->window()->grab().save(shot);

    // Rename: the name screen, whose Done renames the sample on disk.
    clickEntry(browser, samples.at(0));
    ASSERT_EQ(browser->editingData()->numberOfSelectedFiles(), 1u);
    // The title is checked before the click, so a reordered pad fails here and does not set off
    // another command.
    ASSERT_EQ(pad->commandAtIndexPath(0, 2).title, QStringLiteral("Rename"));
    ASSERT_TRUE(pad->cellAtIndexPath(0, 2)->isCellEnabled());
    QTest::mouseClick(pad->cellAtIndexPath(0, 2), Qt::LeftButton);
    QYLRenameVC *screen = browser->renameScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->isVisible(); }));
    // The old name is selected and deleted first, as the typed text would otherwise mix with it.
    // The new one is typed without an extension, yet the file is expected to end in .pdf.
    screen->txtFileName()->selectAll();
    QTest::keyClick(screen->txtFileName(), Qt::Key_Backspace);
    QTest::keyClicks(screen->txtFileName(), QStringLiteral("Renamed From Pad"));
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFileInfo::exists(documents("Renamed From Pad.pdf")); }));
    EXPECT_FALSE(QFileInfo::exists(documents(samples.at(0))));
    // The Copy step may have to click this entry, so its row must be in the model first.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowOfName(QStringLiteral("Renamed From Pad.pdf")) >= 0; }));

    // Copy: the folder picker.
    if (!browser->isEditing()) {
        // The test does not rely on Rename leaving edit mode on or off: it enters again only if
        // needed, and selects the file again only if nothing is selected.
        QTest::mouseClick(browser->editButton(), Qt::LeftButton);
        processEvents();
    }
    // Fetched anew, because the earlier pointer may belong to a pad that went with the previous
    // editing session.
    pad = home->editControl();
    ASSERT_TRUE(pad);
    if (browser->editingData()->numberOfSelectedFiles() == 0) clickEntry(browser, QStringLiteral("Renamed From Pad.pdf"));
    ASSERT_GE(browser->editingData()->numberOfSelectedFiles(), 1u);
    QTest::mouseClick(pad->cellAtIndexPath(0, 0), Qt::LeftButton);
    QYLFolderTreeVC *picker = browser->folderPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(TestSupport::waitFor([&] { return picker->isVisible(); }));
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Copy to"));
    // Closed without Done, so no destination is chosen and the browser is expected to be still
    // editing for the next command.
    picker->window()->close();
    processEvents();

    // Tag: the colour popover.
    ASSERT_TRUE(browser->isEditing());
    pad = home->editControl();
    ASSERT_EQ(pad->commandAtIndexPath(1, 1).title, QStringLiteral("Tag"));
    QTest::mouseClick(pad->cellAtIndexPath(1, 1), Qt::LeftButton);
    processEvents();
    QYLColoredTagsViewController *tags = browser->coloredTagsPicker();
    ASSERT_TRUE(tags);
    EXPECT_TRUE(tags->isVisible());

    // Done: the pad goes, the strip shows.
    QTest::keyClick(tags, Qt::Key_Escape);
    processEvents();
    browser->setEditing(false);
    processEvents();
    EXPECT_FALSE(home->editControl());
    EXPECT_TRUE(home->tabsView()->isVisible());
}

TEST_F(EditPadLaunchTest, OnAPhoneThePadCoversTheBottomRowAndSearchEndsEditMode)
{
    // Set before the launch, so that the windows are built for the phone from the start.
    useIdiom(DeviceProfile::Idiom::Phone);
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    QYLFileViewController *browser = home->localFileViewController();
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->isVisible() && browser->model()->rowCount() > 0; }));
    QWidget *strip = home->tabsView()->parentWidget();
    EXPECT_EQ(strip->height(), 49);
    // The strip's bottom edge, in the home view's coordinates, must meet the view's own: in a view
    // 800 high the strip runs from 751 to 800.
    EXPECT_EQ(strip->mapTo(home, QPoint(0, strip->height())).y(), home->height());
    EXPECT_EQ(home->tabsView()->numberOfItems(), 5);
    ASSERT_TRUE(browser->editButton());
    QTest::mouseClick(browser->editButton(), Qt::LeftButton);
    processEvents();
    QYLFileEditControl *pad = home->editControl();
    ASSERT_TRUE(pad);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !home->isPadAnimating(); }));
    EXPECT_EQ(pad->geometry(), strip->rect());
    // A suffix of its own keeps this picture from overwriting the one the other test saves under
    // the same variable.
    if (const QString shot = qEnvironmentVariable("FOLIVEX_TEST_GRAB"); !shot.isEmpty())
        delegate->window()->grab().save(shot + QStringLiteral(".phone.png"));
    // One section holds all the phone's commands, where the pad in the other test has a second one
    // with Tag in it.
    ASSERT_EQ(pad->items().size(), 1);
    // A fifth of the strip, rounded up: 320 gives 64, and 322 gives 65.
    EXPECT_EQ(pad->cellAtIndexPath(0, 0)->width(), (strip->width() + 4) / 5);
    // Nothing selected: only More is enabled, its title off-white on the dark pad.
    for (int row = 0; row < 4; ++row) EXPECT_FALSE(pad->cellAtIndexPath(0, row)->isCellEnabled()) << row;
    QYLHomeTabCell *more = pad->cellAtIndexPath(0, 4);
    ASSERT_TRUE(more->isCellEnabled());
    const QImage shot = more->grab().toImage();
    const QRect title = more->titleLabel()->geometry();
    // Counts the bright pixels inside the title's rectangle. The grabbed image is in device
    // pixels, so logical positions are scaled: at a ratio of 2, (10, 6) is read at (20, 12). A
    // handful is enough, since thin smoothed letters have few fully light pixels, while a dark
    // title on the dark pad would have none.
    int light = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x)
            if (shot.pixelColor(QPoint(int(x * shot.devicePixelRatio()), int(y * shot.devicePixelRatio()))).lightness() > 200) ++light;
    EXPECT_GT(light, 5);

    // The row's More: the "Actions" sheet over the window.
    QTest::mouseClick(pad->cellAtIndexPath(0, 4), Qt::LeftButton);
    processEvents();
    ASSERT_TRUE(pad->moreSheet());
    EXPECT_TRUE(pad->moreSheet()->isVisible());
    pad->moreSheet()->cancel();
    // Gives the cancelled sheet time to go before the search starts.
    processEvents(400);

    // Search from the side menu leaves edit mode first.
    home->startSearch();
    processEvents();
    // Both are checked: the browser's own editing state and the pad over the strip, which must go
    // together.
    EXPECT_FALSE(browser->isEditing());
    EXPECT_FALSE(home->editControl());
    EXPECT_EQ(home->selectedTab(), QYLHomeViewController::SearchTab);
}
