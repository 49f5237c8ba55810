// The sharing menu on its own: which row tells the delegate what, the services left out, and
// Cancel, which closes the menu and asks for a reload of the home screen only when the
// "ReloadHomeView" flag is set.
#include "TestSupport.h"
#include "cloudscreens/QYLSharingController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "platform/UserDefaults.h"
#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// A delegate that writes its callbacks into a list of strings lets a test compare what the menu
// reported, and in what order, in a single check. The first test drives one menu by mouse and key
// through two types in turn, so its log grows across both halves. The second builds a new host,
// menu and sheet for each flag value and goes through the Cancel button. Both reset the standard
// defaults before a menu exists, because the second test writes its flag there.
class RecordingMenuDelegate : public QYLSharingControllerDelegate {
public:
    void QYLSharingControllerOnSelect(QYLSharingController *menu, int service, QObject *account, int type) override
    {
        calls << QStringLiteral("select %1 %2 %3").arg(service).arg(account ? "account" : "none").arg(type);
        lastMenu = menu;
    }
    void QYLSharingControllerDidTapAddNewBlankPDFButton() override { calls << QStringLiteral("new document"); }
    void QYLSharingControllerDidTapAddNewFolderButton() override { calls << QStringLiteral("new folder"); }
    void QYLSharingControllerDidCancelAndNeedReloadHomeView() override { calls << QStringLiteral("reload"); }
    QStringList calls;
    QYLSharingController *lastMenu = nullptr;
};

// The click goes to the viewport because item views take mouse events there and visualItemRect
// answers in viewport coordinates. A failed assertion leaves this helper alone, not the test that
// called it.
void clickRow(QYLSharingController *menu, int section, int row)
{
    QListWidget *list = menu->sectionList(section);
    ASSERT_TRUE(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}
}

TEST(SharingMenuTest, EachRowTellsTheDelegateWhatItStandsFor)
{
    UserDefaults::resetStandard();
    RecordingMenuDelegate delegate;
    QYLSharingController menu;
    menu.setDelegate(&delegate);
    menu.setType(QYLSharingController::CreateOrDownload);
    menu.resize(320, 420);
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_EQ(menu.numberOfSections(), 2);
    EXPECT_EQ(menu.rowTitlesInSection(1), (QStringList { "Dropbox", "Google Drive", "OneDrive", "Box" }));
    // The services' images are the project's.
    for (int row = 0; row < 4; ++row) EXPECT_FALSE(menu.sectionList(1)->item(row)->icon().isNull()) << row;
    clickRow(&menu, 0, 0);
    clickRow(&menu, 0, 1);
    clickRow(&menu, 1, 3);
    // Row 3 of section 1 is Box, logged as service 10 without an account and with type 1.
    EXPECT_EQ(delegate.calls, (QStringList { "new document", "new folder", "select 10 none 1" }));
    EXPECT_EQ(delegate.lastMenu, &menu);
    EXPECT_TRUE(menu.sectionList(1)->selectedItems().isEmpty());

    menu.setType(QYLSharingController::Upload);
    // Hiding service 8 takes Google Drive out, so row 1 is now OneDrive. The click below must
    // report 9: the number belongs to the service shown, not to the row's place in the full list.
    menu.setSharingServiceToHide(8);
    ASSERT_EQ(menu.numberOfSections(), 1);
    EXPECT_EQ(menu.titleForSection(0), QStringLiteral("Upload To"));
    EXPECT_EQ(menu.rowTitlesInSection(0), (QStringList { "Dropbox", "OneDrive", "Box" }));
    // The rows have just changed, so pending layout events run before the click asks for a row's
    // rectangle.
    QApplication::processEvents();
    clickRow(&menu, 0, 1);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("select 9 none 9"));
    // Return on a row runs it too.
    menu.sectionList(0)->setFocus();
    menu.sectionList(0)->setCurrentRow(0);
    QTest::keyClick(menu.sectionList(0), Qt::Key_Return);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("select 7 none 9"));
    // Three calls from the first half and two from this one. An extra report, say from
    // setCurrentRow, would show up here.
    EXPECT_EQ(delegate.calls.size(), 5);
}

TEST(SharingMenuTest, CancelClosesTheMenuAndAsksForAReloadOnlyWhenFlagged)
{
    for (const bool flagged : { false, true }) {
        SCOPED_TRACE(flagged);
        UserDefaults::resetStandard();
        UserDefaults::standard().setBool(QStringLiteral("ReloadHomeView"), flagged);
        RecordingMenuDelegate delegate;
        QWidget host;
        host.resize(500, 600);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        auto *menu = new QYLSharingController;
        menu->setDelegate(&delegate);
        // The QPointer turns null when the sheet is deleted, which is what the wait at the end of
        // the round looks for.
        QPointer<QYLFormSheet> sheet = QYLFormSheet::present(&host, new QYLNavigationController(menu), true);
        QApplication::processEvents();
        ASSERT_TRUE(sheet && sheet->isVisible());
        auto *cancel = qobject_cast<QPushButton *>(menu->cancelButton());
        ASSERT_TRUE(cancel && cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_EQ(delegate.calls, flagged ? QStringList { "reload" } : QStringList());
        ASSERT_TRUE(TestSupport::waitFor([&] { return !sheet; }));
    }
    // The last round leaves the flag set, so it is cleared for the tests that follow.
    UserDefaults::resetStandard();
}
