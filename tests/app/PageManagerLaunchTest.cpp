// The page manager in the launched application: from the viewer's action menu to the grid,
// a page deleted there, and the viewer's page bar after Close.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageToolbarButton.h"
#include "viewer/QYLActionMenuViewController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {
template <class T>
T *visibleWidget()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) return t;
    return nullptr;
}
} // namespace

class PageManagerLaunchTest : public LaunchFixture {};

TEST_F(PageManagerLaunchTest, ManagePagesFromTheActionMenuDeletesAPageAndTheViewerFollows)
{
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Getting Started.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    const qint64 pages = viewer->document()->pageCount();
    ASSERT_GE(pages, 2);
    EXPECT_EQ(viewer->pageIndicator()->text(), QStringLiteral("1/%1").arg(pages));

    ASSERT_TRUE(viewer->actionMenuButton() && viewer->actionMenuButton()->isVisible());
    QTest::mouseClick(viewer->actionMenuButton(), Qt::LeftButton);
    QYLActionMenuViewController *menu = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (menu = visibleWidget<QYLActionMenuViewController>()) != nullptr; }));
    const QList<QListWidgetItem *> rows = menu->menuList()->findItems(QStringLiteral("Manage Pages"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_FALSE(rows.first()->icon().isNull()) << "the row shows its drawn image";
    menu->menuList()->setCurrentItem(rows.first());
    menu->menuList()->setFocus();
    QTest::keyClick(menu->menuList(), Qt::Key_Return);

    QPointer<QYLPageManagementController> screen;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (screen = visibleWidget<QYLPageManagementController>()) != nullptr; }));
    EXPECT_FALSE(visibleWidget<QYLActionMenuViewController>()) << "the menu closed";
    QYLReorderableGridView *grid = screen->collectionView();
    ASSERT_TRUE(TestSupport::waitFor([&] { return grid->model()->rowCount() == pages && !grid->visualRect(grid->model()->index(1, 0)).isEmpty(); }));
    ASSERT_TRUE(TestSupport::waitFor([&] { return !screen->isApplying() && screen->isEditing(); }));

    // Select the second page and delete it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
    processEvents();
    ASSERT_EQ(screen->selectedIndex(), QSet<qint64>{1});
    QTest::mouseClick(screen->toolbarButton(QYLPageManagementController::DeleteTag), Qt::LeftButton);
    QPointer<AlertView> alert = screen->currentAlert();
    ASSERT_TRUE(alert);
    QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !screen->isApplying() && viewer->document()->pageCount() == pages - 1; }, 15000));
    EXPECT_TRUE(TestSupport::waitFor([&] { return grid->model()->rowCount() == pages - 1; }));

    ASSERT_TRUE(screen->closeButton()->isVisible());
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !screen || !screen->isVisible();
    }, 5000));
    EXPECT_TRUE(TestSupport::waitFor([&] {
        processEvents(20);
        return viewer->pageIndicator()->text() == QStringLiteral("1/%1").arg(pages - 1);
    }, 5000)) << viewer->pageIndicator()->text().toStdString();
}
