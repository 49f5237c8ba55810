// The document action menu in the launched application, from the home screen with real
// clicks: the top bar's action item opens it; Save a Copy and Flatten As write "X copy.pdf"
// and "X_Flattened.pdf" into the document's folder through the save-as screen; Go to Page
// moves to the typed page; the scroll-bar row flips the setting (and its own title); Delete
// File asks first (Escape keeps the file), then removes the file and closes its tab.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "library/QYLHomeViewController.h"
#include "pages/QYLSavePageAsViewController.h"
#include "panels/QYLActionMenuViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/AlertView.h"
#include "widgets/QYLAlertPrompt.h"
#include "widgets/QYLPopoverController.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {
template <class T>
T *shown(const QString &name = QString())
{
    // Searching all widgets of the application finds a prompt or screen whatever its parent is.
    // The list has no defined order, so callers should expect at most one visible match; null
    // means that none is on screen at this moment.
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible() && (name.isEmpty() || t->objectName() == name)) return t;
    return nullptr;
}
}

// The helpers report through EXPECT and a null or false result, since a fatal ASSERT cannot be
// used in a function that returns a value. The test wraps its calls in ASSERT_TRUE, which is what
// stops it at the first failed step.
class ActionMenuLaunchTest : public LaunchFixture {
protected:
    QYLDocumentTabBarController *tabs() const { return delegate->homeVC()->documentTabBarController(); }
    // The top bar's action item, clicked: the menu once its popover shows.
    QYLActionMenuViewController *openMenu()
    {
        QToolButton *item = tabs() ? tabs()->menuBarButton() : nullptr;
        EXPECT_TRUE(item && item->isVisible());
        if (!item || !item->isVisible()) return nullptr;
        QTest::mouseClick(item, Qt::LeftButton);
        QYLActionMenuViewController *menu = nullptr;
        TestSupport::waitFor([&] {
            // Fetched anew on each poll, because the controller is null while no menu is open.
            // menu is reassigned with it, so a wait that runs out with no popover hands null to
            // the caller.
            QYLPopoverController *popover = tabs()->menuPopoverController();
            menu = popover && popover->isPopoverVisible() ? popover->contentWidget()->findChild<QYLActionMenuViewController *>() : nullptr;
            return menu && menu->isVisible();
        }, 3000);
        return menu;
    }
    // Opens the menu and clicks the row.
    bool choose(const QString &title)
    {
        QYLActionMenuViewController *menu = openMenu();
        if (!menu) return false;
        QListWidget *list = menu->menuList();
        const QList<QListWidgetItem *> rows = list->findItems(title, Qt::MatchExactly);
        EXPECT_EQ(rows.size(), 1) << title.toStdString() << " in " << menu->rowTitles().join('|').toStdString();
        // EXPECT_EQ does not stop the function, so this return keeps rows[0] from being read out
        // of an empty list.
        if (rows.size() != 1) return false;
        EXPECT_FALSE(rows[0]->icon().isNull()) << "the row's drawn image";
        // A list item is no widget and cannot be clicked itself; the click goes to the viewport,
        // the coordinate system in which visualItemRect() answers.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
        return true;
    }
    // The save-as screen's Done, clicked; answers the path written once it is there.
    bool saveAsWithDone(const QString &expectedName)
    {
        QYLSavePageAsViewController *screen = nullptr;
        if (!TestSupport::waitFor([&] { return (screen = shown<QYLSavePageAsViewController>()) != nullptr; }, 3000)) return false;
        EXPECT_EQ(screen->fileName(), expectedName);
        EXPECT_FALSE(tabs()->menuPopoverController()) << "the menu went before the screen showed";
        EXPECT_TRUE(screen->doneButton()->isVisible());
        QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
        const QString path = QDir(AppPaths::documents()).filePath(expectedName);
        // Both conditions count: the file can be there before the screen has gone, and the next
        // step needs the top bar free for its click. The screen is looked up again instead of
        // through the old pointer, which may be dangling once Done has closed it.
        return TestSupport::waitFor([&] { return QFileInfo::exists(path) && !shown<QYLSavePageAsViewController>(); }, 20000);
    }
};

TEST_F(ActionMenuLaunchTest, TheActionItemsMenuCopiesGoesToAPageTogglesScrollBarsAndDeletesTheFile)
{
    launch();
    PdfFixtures::DocumentSpec spec;
    // Three pages give the copies a count to be checked against and Go to Page a target beyond the
    // first page.
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("One")), PdfFixtures::PageSpec().withText(QStringLiteral("Two")),
                   PdfFixtures::PageSpec().withText(QStringLiteral("Three")) };
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("X.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    ASSERT_TRUE(openFromHome(QStringLiteral("X.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer && tabs());

    // The menu, as the user sees it.
    QYLActionMenuViewController *menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->rowTitles().size(), 10);
    // The title names what a click will do, not the present state: "Disable" is offered while the
    // bars show.
    EXPECT_EQ(menu->rowTitles().value(0), QStringLiteral("Disable Scrollbars"));
    processEvents(100);
    const QImage shot = tabs()->window()->grab().toImage();
    shot.save(QDir(AppPaths::tmp()).filePath(QStringLiteral("action-menu.png")));
    // The variable holds a directory for an extra copy of the picture. The result of save() is not
    // checked, so a directory that cannot be written does not fail the test.
    if (!qEnvironmentVariableIsEmpty("FOLIVEX_KEEP_GRABS")) shot.save(qEnvironmentVariable("FOLIVEX_KEEP_GRABS") + "/action-menu-launch.png");
    // Closed without a choice, so that the next openMenu() click opens a menu anew. The controller
    // must go back to null, which the later steps read as "menu closed".
    tabs()->menuPopoverController()->userDismiss();
    processEvents(50);
    EXPECT_FALSE(tabs()->menuPopoverController());

    // The two copies, into the document's folder.
    ASSERT_TRUE(choose(QStringLiteral("Save a Copy...")));
    ASSERT_TRUE(saveAsWithDone(QStringLiteral("X copy.pdf")));
    ASSERT_TRUE(choose(QStringLiteral("Flatten As...")));
    ASSERT_TRUE(saveAsWithDone(QStringLiteral("X_Flattened.pdf")));
    for (const char *name : { "X copy.pdf", "X_Flattened.pdf" }) {
        // Opening each copy and counting its pages catches an empty or broken file, which the
        // existence check in saveAsWithDone() would let pass.
        const std::shared_ptr<PDFReaderDocument> copy = PDFReaderDocument::openFile(QDir(AppPaths::documents()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(copy) << name;
        EXPECT_EQ(copy->pageCount(), 3) << name;
    }
    EXPECT_TRUE(QFileInfo::exists(path)) << "the document stays";
    processEvents(1200);

    // Go to Page: the prompt, answered with Return.
    ASSERT_TRUE(choose(QStringLiteral("Go to Page")));
    QYLAlertPrompt *prompt = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (prompt = shown<QYLAlertPrompt>(QStringLiteral("GotoPageAlert"))) != nullptr; }, 3000));
    EXPECT_FALSE(tabs()->menuPopoverController()) << "the menu closed first";
    QTest::keyClicks(prompt->textField(), QStringLiteral("3"));
    QTest::keyClick(prompt->textField(), Qt::Key_Return);
    // The prompt counts pages from 1 and currentPage() from 0, so the typed "3" ends at 2. Waiting
    // for the scroll animation as well keeps the next menu click from falling into the movement.
    EXPECT_TRUE(TestSupport::waitFor([&] { return viewer->currentPage() == 2 && !viewer->isScrollAnimating(); }, 5000));

    // The scroll-bar row: its title follows the setting.
    ASSERT_TRUE(choose(QStringLiteral("Disable Scrollbars")));
    processEvents(50);
    EXPECT_FALSE(tabs()->menuPopoverController());
    // The setting is stored as "hide", so disabling the bars gives 1 and enabling them 0. That
    // choose() then finds "Enable Scrollbars" by exact match proves the title has changed too.
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("QYLSettingHideScrollBars")), 1);
    ASSERT_TRUE(choose(QStringLiteral("Enable Scrollbars")));
    processEvents(50);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("QYLSettingHideScrollBars")), 0);

    // Delete File: Escape keeps the file; Yes removes it and closes its tab.
    ASSERT_TRUE(choose(QStringLiteral("Delete File")));
    AlertView *confirm = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (confirm = shown<AlertView>(QStringLiteral("DeleteFileConfirmation"))) != nullptr; }, 3000));
    EXPECT_EQ(confirm->message(), QStringLiteral("Do you want to delete this file?"));
    QTest::keyClick(confirm, Qt::Key_Escape);
    processEvents(100);
    EXPECT_FALSE(shown<AlertView>(QStringLiteral("DeleteFileConfirmation")));
    EXPECT_TRUE(QFileInfo::exists(path));
    // Declining must leave the tab open as well as the file; the second round needs the document's
    // menu again.
    ASSERT_EQ(tabs()->documentControllers().size(), 1);

    ASSERT_TRUE(choose(QStringLiteral("Delete File")));
    // confirm is assigned again here, as the alert that Escape dismissed may no longer exist.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (confirm = shown<AlertView>(QStringLiteral("DeleteFileConfirmation"))) != nullptr; }, 3000));
    // Attached before the click, so that a signal sent while the click is handled is counted too.
    // The count must be exactly 1: a tab left twice would fail as well.
    QSignalSpy left(tabs(), &QYLDocumentTabBarController::didLeaveDocument);
    QTest::mouseClick(confirm->buttonAtIndex(0), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !QFileInfo::exists(path); }, 5000));
    EXPECT_EQ(left.size(), 1) << "its tab closed, the library shows";
    // A late save from the closed document would bring the file back under its old name, so its
    // absence is checked again after half a second.
    processEvents(500);
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing wrote it back";
    EXPECT_TRUE(QFileInfo::exists(QDir(AppPaths::documents()).filePath(QStringLiteral("X copy.pdf")))) << "the copies stay";
    EXPECT_TRUE(TestSupport::waitFor([&] {
        // A negative row means the name is not in the model. This is polled, since the library may
        // refresh its list later than the file goes.
        return delegate->homeVC()->visibleBrowser(QYLHomeViewController::LibraryTab)->model()->rowOfName(QStringLiteral("X.pdf")) < 0;
    }, 5000)) << "the library no longer lists it";
}
