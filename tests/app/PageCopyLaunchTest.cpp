// The launched application: pages copied, pasted and saved as a new document from the page
// manager, and the viewer's action menu showing the document's information screen.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "library/QYLFileInfoViewController.h"
#include "library/QYLFileViewController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageToolbarButton.h"
#include "pages/QYLSavePageAsViewController.h"
#include "platform/AppPaths.h"
#include "store/QYLLocalFileManager.h"
#include "panels/QYLActionMenuViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLTextField.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {
// Searches the widgets the application currently has and returns the first visible one that the
// cast accepts, subclasses included. With several matches the choice follows the order of
// allWidgets, so it suits screens shown one at a time. Null means not shown yet, which lets the
// tests poll it.
template <class T>
T *visibleWidget()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) return t;
    return nullptr;
}
} // namespace

class PageCopyLaunchTest : public LaunchFixture {
protected:
    // Reports a missing button, menu or row by returning false, so the caller's ASSERT_TRUE stops
    // the test. The icon check is only an EXPECT: a row without an image is recorded as a failure
    // but is still chosen.
    bool chooseMenuRow(QYLPDFDocumentController *viewer, const QString &title)
    {
        if (!viewer->actionMenuButton() || !viewer->actionMenuButton()->isVisible()) return false;
        QTest::mouseClick(viewer->actionMenuButton(), Qt::LeftButton);
        QYLActionMenuViewController *menu = nullptr;
        if (!TestSupport::waitFor([&] { return (menu = visibleWidget<QYLActionMenuViewController>()) != nullptr; })) return false;
        const QList<QListWidgetItem *> rows = menu->menuList()->findItems(title, Qt::MatchExactly);
        // A title that is missing or appears twice is refused, so first() below can't pick the
        // wrong row.
        if (rows.size() != 1) return false;
        EXPECT_FALSE(rows.first()->icon().isNull()) << "the row shows its drawn image";
        // Return acts on the list's current row, so the row is made current and the list given
        // focus before the key is sent.
        menu->menuList()->setCurrentItem(rows.first());
        menu->menuList()->setFocus();
        QTest::keyClick(menu->menuList(), Qt::Key_Return);
        return true;
    }
    void tapCell(QYLPageManagementController *screen, int row)
    {
        // The view's items take mouse events on the viewport, and visualRect is in viewport
        // coordinates too. The cell has to be scrolled into view already, since nothing here
        // scrolls to it.
        QYLReorderableGridView *grid = screen->collectionView();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 0)).center());
        processEvents();
    }
};

TEST_F(PageCopyLaunchTest, FileInfoFromTheActionMenuShowsAndCopiesItsRows)
{
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Getting Started.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(chooseMenuRow(viewer, QStringLiteral("File Info")));
    QYLFileInfoViewController *info = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (info = visibleWidget<QYLFileInfoViewController>()) != nullptr; }));
    EXPECT_FALSE(visibleWidget<QYLActionMenuViewController>()) << "the menu closed";
    QTableWidget *table = info->tableView();
    // Fatal, because the items of rows 0, 1 and 3 are dereferenced below.
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Getting Started.pdf"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("Library"));
    // Only the unit is checked, so the fixture may change size without breaking the test.
    EXPECT_EQ(table->item(3, 1)->text().endsWith(QStringLiteral("KB")) || table->item(3, 1)->text().endsWith(QStringLiteral("MB")), true);
    processEvents(100);
    info->window()->grab().save(QDir::temp().filePath(QStringLiteral("folivex-pagecopy-fileinfo.png")));

    // A tap on the size row, then "Copy".
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(3, 1)).center());
    processEvents();
    QAbstractButton *copy = menuButton(QStringLiteral("Copy"));
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    processEvents();
    // The copied text joins the row's label and value with a colon and a space; the label is
    // spelled out here, the value is taken from the table.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("File Size: ") + table->item(3, 1)->text());

    ASSERT_TRUE(info->doneButton()->isVisible());
    QPointer<QYLFileInfoViewController> gone(info);
    QTest::mouseClick(info->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] {
        // A bare event loop pass may leave deleteLater requests pending, so they are delivered by
        // hand. The QPointer turns null if that destroys the screen; a screen that is merely
        // hidden passes as well.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !gone || !gone->isVisible();
    }));
}

TEST_F(PageCopyLaunchTest, ManagePagesCopiesPastesAndSavesSelectedPagesIntoTheLibrary)
{
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Getting Started.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    // The count before any edit, used below to tell when the grid is filled and when the paste has
    // landed.
    const qint64 pages = viewer->document()->pageCount();
    ASSERT_GE(pages, 2);
    // On a tablet the top bar's page manager item (the menu has no row for it).
    ASSERT_TRUE(viewer->tabBarController() && viewer->tabBarController()->pageManagerItem());
    QTest::mouseClick(viewer->tabBarController()->pageManagerItem(), Qt::LeftButton);
    QPointer<QYLPageManagementController> screen;
    // The screen is looked up again on each poll. Taps make sense only once it is idle, in editing
    // mode and has one cell per page.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        screen = visibleWidget<QYLPageManagementController>();
        return screen && !screen->isApplying() && screen->isEditing()
               && screen->collectionView()->model()->rowCount() == pages;
    }, 15000));

    tapCell(screen, 0);
    tapCell(screen, 1);
    ASSERT_EQ(screen->selectedIndex(), (QSet<qint64>{0, 1}));
    QTest::mouseClick(screen->toolbarButton(QYLPageManagementController::CopyTag), Qt::LeftButton);
    // Paste becoming enabled marks the end of the copy, and the paste further down depends on it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->toolbarButton(QYLPageManagementController::PasteTag)->isEnabled(); }, 15000));

    // Save As: the form in its popover, Done, and the new file in the library.
    QTest::mouseClick(screen->toolbarButton(QYLPageManagementController::SaveAsTag), Qt::LeftButton);
    QYLSavePageAsViewController *form = screen->savePageAsController();
    ASSERT_TRUE(form);
    ASSERT_TRUE(TestSupport::waitFor([&] { return form->isVisible(); }));
    // Selected indexes count from 0 but the proposed name counts from 1: {0, 1} becomes "pages 1,
    // 2". The field leaves out the ".pdf" that the saved file has.
    EXPECT_EQ(form->fileNameTextField()->text(), QStringLiteral("Getting Started pages 1, 2"));
    EXPECT_EQ(form->destinationText(), QStringLiteral("Library"));
    processEvents(100);
    screen->window()->grab().save(QDir::temp().filePath(QStringLiteral("folivex-pagecopy-saveas.png")));
    QTest::mouseClick(form->doneButton(), Qt::LeftButton);
    const QString saved = QDir(AppPaths::documents()).filePath(QStringLiteral("Getting Started pages 1, 2.pdf"));
    // The file may exist before the work on it is over, so the screen must also be idle before the
    // copy is opened.
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFile::exists(saved) && !screen->isApplying(); }, 15000));
    {
        auto copy = QYLPDFDocument::create(saved);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->pageCount(), 2);
    }

    // Paste the copied pages at the command cell.
    screen->deselectAll();
    QTest::mouseClick(screen->toolbarButton(QYLPageManagementController::PasteTag), Qt::LeftButton);
    // Paste only arms a command; the document changes when the command cell is tapped. The cell's
    // index is read after this, while the command is pending.
    ASSERT_TRUE(screen->hasPendingCommand());
    tapCell(screen, int(screen->commandCellIndex()));
    // Two pages were copied, so a document of 5 pages must reach 7.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !screen->isApplying() && viewer->document()->pageCount() == pages + 2; }, 15000));

    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    // Stricter than hiding: the wait ends only when the screen has been destroyed and the QPointer
    // cleared.
    EXPECT_TRUE(TestSupport::waitFor([&] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return !screen; }));
    // Back in the library, the browser lists the new file.
    QTest::mouseClick(viewer->libraryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible(); }, 10000));
    QYLFileViewController *browser = delegate->homeVC()->visibleBrowser(QYLHomeViewController::LibraryTab);
    ASSERT_TRUE(browser);
    EXPECT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowOfName(QStringLiteral("Getting Started pages 1, 2.pdf")) >= 0; }, 10000));
    // The clipboard outlives the test, so it is emptied to keep its contents from reaching a later
    // one.
    QGuiApplication::clipboard()->clear();
}
