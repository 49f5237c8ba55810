// The file information screen: its four rows for files of the library and of the cloud
// document container, and the "Copy" item a tap on a row shows, chosen with the mouse.
#include "TestSupport.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLFileInfoViewController.h"
#include "platform/AppPaths.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/BBMenuItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QClipboard>
#include <QDir>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class FileInfoTest : public ::testing::Test {
protected:
    // The home is renewed first, so the folders are made and the manager is fetched only after
    // that.
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        local = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal);
    }
    // The edit menu is shared between tests, so it is hidden before the screen it was shown over
    // goes away.
    void TearDown() override
    {
        QYLEditMenu::sharedMenuController().setMenuVisible(false, false);
        navigation.reset();
        QCoreApplication::processEvents();
    }
    // Writes a file of exactly the given number of bytes and returns the manager's entity for it.
    // The write is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    QYLEntityFilePtr libraryFile(const QString &relative, qint64 bytes)
    {
        const QString path = QDir(local->rootPath()).filePath(relative);
        EXPECT_TRUE(TestSupport::writeFile(path, QByteArray(bytes, 'x')));
        return local->fileWithPath(path);
    }
    // Shows the screen inside a navigation controller, replacing the one of an earlier call. The
    // assertion needs a void function, and a failure leaves only this helper, not the calling
    // test.
    void open(const QYLEntityFilePtr &file)
    {
        screen = new QYLFileInfoViewController(file);
        navigation = std::make_unique<QYLNavigationController>(screen);
        navigation->resize(540, 360);
        navigation->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
        QCoreApplication::processEvents();
    }
    // Column 0 holds the row titles and column 1 the values.
    QString value(int row) const { return screen->tableView()->item(row, 1)->text(); }
    // Taps the row, then the menu's "Copy".
    void copyRow(int row)
    {
        QTableWidget *table = screen->tableView();
        // The click goes to the viewport because a table receives its mouse events there, and
        // visualRect gives viewport coordinates.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
        QCoreApplication::processEvents();
        QYLEditMenuPanel *panel = QYLEditMenu::sharedMenuController().menu();
        ASSERT_TRUE(panel && panel->isVisible());
        ASSERT_EQ(panel->actions().size(), 1);
        EXPECT_EQ(panel->actions().first()->text(), QStringLiteral("Copy"));
        // The action list has no widget to click, so the button is looked up by its text among the
        // panel's children.
        QAbstractButton *button = nullptr;
        for (QAbstractButton *b : panel->findChildren<QAbstractButton *>())
            if (b->text() == QStringLiteral("Copy")) button = b;
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<QYLFileManager> local;
    std::unique_ptr<QYLNavigationController> navigation;
    // Not owned here: it is valid only while the navigation controller built around it lives.
    QYLFileInfoViewController *screen = nullptr;
};

TEST_F(FileInfoTest, FourRowsWithTheNameLocationDateAndSize)
{
    auto file = libraryFile(QStringLiteral("Reports/2014/Plan.pdf"), 1536);
    // The date is set on the entity, so the expected text does not depend on when the test writes
    // the file.
    file->setLastModified(QDateTime(QDate(2014, 3, 7), QTime(15, 4)));
    open(file);
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("File Info"));
    QTableWidget *table = screen->tableView();
    ASSERT_EQ(table->rowCount(), 4);
    // The third title ends in a space, and the comparison is exact.
    const QStringList titles{QStringLiteral("File Name"), QStringLiteral("Location"), QStringLiteral("Last Modified "),
                             QStringLiteral("File Size")};
    for (int row = 0; row < 4; ++row) EXPECT_EQ(table->item(row, 0)->text(), titles[row]);
    EXPECT_EQ(value(0), QStringLiteral("Plan.pdf"));
    // The library's root appears as "Library", followed by the folders below it without the file
    // name.
    EXPECT_EQ(value(1), QStringLiteral("Library/Reports/2014"));
    EXPECT_EQ(value(2), QStringLiteral("Mar 07, 2014 03:04 PM"));
    // 1536 / 1024 = 1.5, shown with two decimals.
    EXPECT_EQ(value(3), QStringLiteral("1.50 KB"));
    EXPECT_TRUE(screen->doneButton()->isVisible());
}

TEST_F(FileInfoTest, SizesAndLocationsOfTheTable)
{
    struct Case {
        const char *name;
        // A function rather than a ready entity, so each file is made inside the loop, just before
        // its screen opens.
        std::function<QYLEntityFilePtr()> make;
        QString location, size;
    };
    // 1024 bytes still count as bytes, giving "1024.00 B"; the change to KB comes only above that
    // value, as with the 1536 bytes of the other tests.
    const std::vector<Case> cases = {
        {"exactly 1024 bytes at the library's root", [&] { return libraryFile(QStringLiteral("Even.pdf"), 1024); },
         QStringLiteral("Library"), QStringLiteral("1024.00 B")},
        {"a file whose size cannot be read",
         [&] {
             // The entity is taken while the file exists and the file is then removed, leaving a
             // valid entity with no size to read.
             auto f = libraryFile(QStringLiteral("Gone.pdf"), 10);
             QFile::remove(f->path());
             return f;
         },
         QStringLiteral("Library"), QStringLiteral("Unknown")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.make());
        EXPECT_EQ(value(1), c.location);
        EXPECT_EQ(value(3), c.size);
        // Closes this case's screen before the next one opens; the screen pointer must not be used
        // until then.
        navigation.reset();
    }
}

TEST_F(FileInfoTest, CopyPutsTheValueOrTheTitleAndValueOnTheClipboard)
{
    open(libraryFile(QStringLiteral("Plan.pdf"), 1536));
    copyRow(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Plan.pdf"));
    copyRow(1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Library"));
    // The size row copies its title and value joined by a colon, while the name and location rows
    // copy the bare value.
    copyRow(3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("File Size: 1.50 KB"));
    EXPECT_TRUE(screen->tableView()->selectedItems().isEmpty()) << "the row is deselected";
}

TEST_F(FileInfoTest, DoneClosesTheScreen)
{
    open(libraryFile(QStringLiteral("Plan.pdf"), 10));
    // The guarded pointer turns null if the screen is deleted, so the wait accepts a screen that
    // is either destroyed or merely hidden.
    QPointer<QYLFileInfoViewController> gone(screen);
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return !gone || !gone->isVisible(); }));
}

}
