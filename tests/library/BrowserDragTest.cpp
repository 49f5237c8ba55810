// Dragging an entry onto another in the device library's browser, with real mouse events
// (press, hold past the start delay, move in steps, release): onto a folder it moves there,
// onto a file both go into a new folder, hovering back over its own place changes nothing,
// a drop whose move fails keeps the file and says so, and no drag starts in edit mode.
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/AlertView.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

AlertView *shownAlert(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *alert = qobject_cast<AlertView *>(w);
        if (alert && alert->isVisible() && alert->objectName() == objectName) return alert;
    }
    return nullptr;
}

void send(QWidget *target, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class BrowserDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
    }
    void TearDown() override
    {
        delete window;
        window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w)) delete w;
    }
    // A browser of the library's root, or of the folder at that path below it.
    QYLFileViewController *showBrowser(const QString &folder = {})
    {
        const std::shared_ptr<QYLFileManager> library = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal);
        auto *browser = new QYLFileViewController(library, folder.isEmpty() ? nullptr : library->fileWithPath(documents(folder)));
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(800, 700);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        browser->loadDirectoryContent();
        // The change notices of the setup's writes list again, which would end a drag: let
        // them come and go first.
        for (int seen = -1; seen != browser->listingCount();) {
            seen = browser->listingCount();
            QTest::qWait(150);
        }
        return browser;
    }
    static QPoint centreOf(QYLFileViewController *browser, const QString &name)
    {
        const int row = browser->model()->rowOfName(name);
        EXPECT_GE(row, 0) << name.toStdString();
        return browser->collectionView()->visualRect(browser->model()->index(row)).center();
    }
    // Presses on `from`, holds, moves in steps through the points, and releases at the last;
    // `atPoint` runs while the pointer rests on each point (with its index).
    static void drag(QYLFileViewController *browser, const QPoint &from, const QList<QPoint> &through,
                     const std::function<void(int)> &atPoint = {})
    {
        QYLFileCollectionView *view = browser->collectionView();
        QWidget *vp = view->viewport();
        send(vp, QEvent::MouseButtonPress, from, Qt::LeftButton);
        QTest::qWait(view->pressDurationMs());
        ASSERT_TRUE(TestSupport::waitFor([&] { return view->isTracking(); }, 5000));
        QPoint at = from;
        for (int n = 0; n < through.size(); ++n) {
            const QPoint next = through.at(n);
            for (int i = 1; i <= 8; ++i) send(vp, QEvent::MouseMove, at + (next - at) * i / 8, Qt::LeftButton);
            at = next;
            if (atPoint) atPoint(n);
        }
        send(vp, QEvent::MouseButtonRelease, at, Qt::NoButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return !view->isDraggingItem(); }, 5000));
        QApplication::processEvents();   // the drop runs just after the drag's end
    }
    QYLFlipNavigationController *window = nullptr;
};
}

TEST_F(BrowserDragTest, AFileDroppedOntoAFolderMovesIntoItAndItsCellGoesAtOnce)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("Sub/a.pdf"), "A"));
    ASSERT_TRUE(QDir().mkpath(documents("Sub/B")));
    QYLFileViewController *browser = showBrowser(QStringLiteral("Sub"));
    ASSERT_EQ(browser->model()->rowCount(), 2);
    int listings = -1;
    const int folderRow = browser->model()->rowOfName(QStringLiteral("B"));
    // The cell goes by its own removal, before any new listing.
    int removedAtListing = -1;
    QObject::connect(browser->model(), &QAbstractItemModel::rowsRemoved, browser,
                     [&] { removedAtListing = browser->listingCount(); });
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "B")}, [&](int) {
        EXPECT_EQ(browser->borderRow(), folderRow);
        listings = browser->listingCount();
    });
    EXPECT_EQ(removedAtListing, listings);
    EXPECT_EQ(browser->model()->rowCount(), 1);
    EXPECT_LT(browser->model()->rowOfName(QStringLiteral("a.pdf")), 0);
    EXPECT_EQ(TestSupport::readFile(documents("Sub/B/a.pdf")), QByteArray("A"));
    EXPECT_FALSE(QFileInfo::exists(documents("Sub/a.pdf")));
    EXPECT_EQ(browser->borderRow(), -1);
    EXPECT_FALSE(shownAlert(QStringLiteral("DropFailedAlert")));
}

TEST_F(BrowserDragTest, AFileDroppedOntoAFilePutsBothIntoTheNextNewFolder)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(TestSupport::writeFile(documents("b.pdf"), "B"));
    ASSERT_TRUE(QDir().mkpath(documents("New Folder")));
    QYLFileViewController *browser = showBrowser();
    ASSERT_EQ(browser->model()->rowCount(), 3);
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "b.pdf")});
    EXPECT_EQ(TestSupport::readFile(documents("New Folder 1/a.pdf")), QByteArray("A"));
    EXPECT_EQ(TestSupport::readFile(documents("New Folder 1/b.pdf")), QByteArray("B"));
    EXPECT_TRUE(QDir(documents("New Folder")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(documents("a.pdf")));
    EXPECT_FALSE(QFileInfo::exists(documents("b.pdf")));
    QStringList names;
    for (int row = 0; row < browser->model()->rowCount(); ++row) names << browser->model()->itemAt(row)->fileName();
    EXPECT_EQ(names, (QStringList{"New Folder", "New Folder 1"}));
}

TEST_F(BrowserDragTest, HoveringBackOverItsOwnPlaceRemovesTheOutlineAndTheReleaseChangesNothing)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(TestSupport::writeFile(documents("b.pdf"), "B"));
    ASSERT_TRUE(QDir().mkpath(documents("C")));
    QYLFileViewController *browser = showBrowser();
    const QPoint own = centreOf(browser, "a.pdf");
    const int folderRow = browser->model()->rowOfName(QStringLiteral("C"));
    const QRect folderCell = browser->collectionView()->visualRect(browser->model()->index(folderRow));
    bool outlined = false;
    drag(browser, own, {centreOf(browser, "C"), own}, [&](int n) {
        if (n == 0) {
            outlined = browser->borderRow() == folderRow && browser->borderView() && browser->borderView()->isVisible() &&
                       browser->borderView()->geometry() == folderCell;
        } else {
            EXPECT_EQ(browser->borderRow(), -1);
            ASSERT_TRUE(browser->borderView());
            EXPECT_FALSE(browser->borderView()->isVisible());
        }
    });
    EXPECT_TRUE(outlined);
    EXPECT_EQ(browser->model()->rowCount(), 3);
    EXPECT_TRUE(QFileInfo::exists(documents("a.pdf")));
    EXPECT_TRUE(QDir(documents("C")).isEmpty());
}

TEST_F(BrowserDragTest, ADropOntoAFolderRemovedJustBeforeTheReleaseKeepsTheFileAndSaysSo)
{
    // A subfolder's browser: its removals come without a change notice, so the release
    // reaches the move.
    ASSERT_TRUE(TestSupport::writeFile(documents("Sub/a.pdf"), "A"));
    ASSERT_TRUE(QDir().mkpath(documents("Sub/B")));
    QYLFileViewController *browser = showBrowser(QStringLiteral("Sub"));
    ASSERT_EQ(browser->model()->rowCount(), 2);
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "B")},
         [&](int) { ASSERT_TRUE(QDir(documents("Sub/B")).removeRecursively()); });
    AlertView *alert = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (alert = shownAlert(QStringLiteral("DropFailedAlert"))) != nullptr; }));
    EXPECT_EQ(alert->message(), QStringLiteral("The item could not be moved."));
    EXPECT_EQ(TestSupport::readFile(documents("Sub/a.pdf")), QByteArray("A"));
    EXPECT_FALSE(QFileInfo::exists(documents("Sub/B")));
    // The listing shows what the store holds: the file, no folder.
    EXPECT_EQ(browser->model()->rowCount(), 1);
    EXPECT_GE(browser->model()->rowOfName(QStringLiteral("a.pdf")), 0);
}

TEST_F(BrowserDragTest, NoDragStartsInEditMode)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(QDir().mkpath(documents("B")));
    QYLFileViewController *browser = showBrowser();
    browser->setEditing(true);
    QYLFileCollectionView *view = browser->collectionView();
    send(view->viewport(), QEvent::MouseButtonPress, centreOf(browser, "a.pdf"), Qt::LeftButton);
    QTest::qWait(view->pressDurationMs() + 150);
    EXPECT_FALSE(view->isTracking());
    send(view->viewport(), QEvent::MouseButtonRelease, centreOf(browser, "a.pdf"), Qt::NoButton);
    EXPECT_TRUE(QFileInfo::exists(documents("a.pdf")));
}


TEST_F(BrowserDragTest, AListingMadeDuringADragStillDropsOntoTheEntryHovered)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(TestSupport::writeFile(documents("z.pdf"), "Z"));
    ASSERT_TRUE(QDir().mkpath(documents("B")));
    QYLFileViewController *browser = showBrowser();
    drag(browser, centreOf(browser, "a.pdf"), {centreOf(browser, "B")}, [&](int) {
        // A change notice lists the folder again while the entry hovers over B.
        browser->directoryContentDidChange();
    });
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFileInfo::exists(documents("B/a.pdf")); }));
    EXPECT_TRUE(QFileInfo::exists(documents("z.pdf")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowOfName(QStringLiteral("a.pdf")) < 0; }));
    EXPECT_GE(browser->model()->rowOfName(QStringLiteral("z.pdf")), 0);
    EXPECT_GE(browser->model()->rowOfName(QStringLiteral("B")), 0);
}

TEST_F(BrowserDragTest, TheGridReportsAtLeastItsBoundsAndALongListingTheFlowsOwnSize)
{
    QYLFileViewController *browser = showBrowser();
    const QYLRevealFlowLayout &grid = browser->gridViewFlowLayout();
    EXPECT_TRUE(grid.dropToTargetLocation);
    EXPECT_TRUE(browser->collectionView()->dropToTargetLocation());
    const QSizeF tall(700, 2000);
    EXPECT_EQ(grid.collectionViewContentSize(2, tall), tall);
    const int many = 400;
    const QSizeF size = grid.collectionViewContentSize(many, tall);
    EXPECT_EQ(size.width(), tall.width());
    EXPECT_EQ(size.height(), grid.contentHeight(many, tall.width()));
    EXPECT_GT(size.height(), tall.height());
}
