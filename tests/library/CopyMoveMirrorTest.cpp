// The mirror step of a copy or move from the library into a cloud account (fake): selected
// folders made in the destination, every file a new row waiting for upload, Skip on a folder
// ending the preparation, and no source removed that did not arrive.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Gives the library's document folder, or a path below it when a name is passed; the name may hold
// sub-folders, as "F/G/y.pdf" does.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Looks once through the top-level widgets and returns at once, so a caller that expects an alert
// has to poll it. Null means that no such alert is visible, which the tests also use to prove that
// no question was asked.
AlertView *shownAlert(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *alert = qobject_cast<AlertView *>(w);
        if (alert && alert->isVisible() && alert->objectName() == objectName) return alert;
    }
    return nullptr;
}

// Each test gets a fresh home and a new fake account holding one empty folder, "id:D" at "/D", as
// the usual destination. The browser and window stay null until showLibrary() or the test itself
// makes them.
class MirrorStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
        account = QYLFileManager::create<FakeCloudFileManager>();
        account->addFolder(QStringLiteral("id:D"), QStringLiteral("/"), QStringLiteral("/D"));
    }
    void TearDown() override
    {
        // A test that stopped before showing a window leaves null here, and deleting null does
        // nothing. The browser is not deleted by itself, as it was handed to the navigation
        // controller inside the window.
        delete window;
        // Alerts are top-level widgets, and one left over would be found by shownAlert() in the
        // next test. The loop runs over a returned list, so deleting widgets does not disturb it.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w)) delete w;
    }
    // Call it after the test has written its files: the listing is loaded at the end, and listed()
    // finds names only in that listing.
    QYLFileViewController *showLibrary()
    {
        const std::shared_ptr<QYLFileManager> library = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal);
        browser = new QYLFileViewController(library, nullptr);
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(700, 600);
        window->show();
        // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        browser->loadDirectoryContent();
        return browser;
    }
    // Turns names into the browser's own entries, keeping their order, which is the order the step
    // works through them. Each name must be in the current listing, for the row is not checked
    // here.
    QYLEntityFileList listed(const QStringList &names) const
    {
        QYLEntityFileList out;
        for (const QString &name : names) out << browser->model()->itemAt(browser->model()->rowOfName(name));
        return out;
    }
    // Starts the step and waits until its overlay has come and gone.
    void run(const QStringList &names, bool move)
    {
        const int syncs = account->fullSyncs;
        // Read before the step starts, so that the reload at its end is certain to lift the count
        // above this value.
        const int listings = browser->listingCount();
        browser->cloudMoveFiles(listed(names), QStringLiteral("id:D"), account, move, true);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(TestSupport::waitFor([&] { return browser->listingCount() > listings; }, 10000));
        (void)syncs;
    }
    std::shared_ptr<FakeCloudFileManager> account;
    QYLFileViewController *browser = nullptr;
    QYLFlipNavigationController *window = nullptr;
};
}

TEST_F(MirrorStepTest, ALibraryFolderWithASubFolderIsRecreatedWithEveryFileWaitingForUploadAndMovedGoesAfterwards)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("F/x.pdf"), "x"));
    ASSERT_TRUE(TestSupport::writeFile(documents("F/G/y.pdf"), "y"));
    showLibrary();
    run({"F"}, false);
    EXPECT_FALSE(shownAlert(QStringLiteral("NameConflictAlert")));
    // Rows are looked up by parent ID and name. Searching for G under F's new ID and for y.pdf
    // under G's proves the shape of the tree, not just that the names exist somewhere.
    const auto *f = account->rowNamed(QStringLiteral("id:D"), QStringLiteral("F"));
    ASSERT_TRUE(f);
    const auto *g = account->rowNamed(f->item.fileID, QStringLiteral("G"));
    ASSERT_TRUE(g);
    const auto *x = account->rowNamed(f->item.fileID, QStringLiteral("x.pdf"));
    const auto *y = account->rowNamed(g->item.fileID, QStringLiteral("y.pdf"));
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->content, QByteArray("x"));
    EXPECT_EQ(y->content, QByteArray("y"));
    // Status 2 is a row waiting for upload, and the two new folders carry it just as the files do.
    for (const auto *row : {f, g, x, y}) EXPECT_EQ(row->item.syncStatus, 2);
    EXPECT_GE(account->fullSyncs, 1);
    EXPECT_TRUE(QFileInfo::exists(documents("F/G/y.pdf")));   // a copy leaves the source

    // Moved into another account folder: the library folder goes with its emptied sub-folder.
    account->addFolder(QStringLiteral("id:E"), QStringLiteral("/"), QStringLiteral("/E"));
    // The second step is started by hand because run() is tied to "id:D" as its destination.
    const int listings = browser->listingCount();
    browser->cloudMoveFiles(listed({"F"}), QStringLiteral("id:E"), account, true, true);
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->listingCount() > listings; }, 10000));
    // Checked right after the reload with no further wait, so the sources have to be removed
    // before the browser lists again.
    EXPECT_FALSE(QFileInfo::exists(documents("F")));
    EXPECT_TRUE(account->rowNamed(QStringLiteral("id:E"), QStringLiteral("F")));
}

// The order of the selection carries this test: a.pdf comes before the folder that raises the
// question and b.pdf after it, so one shows what was done before Skip and the other what was no
// longer begun.
TEST_F(MirrorStepTest, SkipOnASelectedFolderWhoseNameIsTakenEndsThePreparation)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "a"));
    ASSERT_TRUE(TestSupport::writeFile(documents("F/x.pdf"), "x"));
    ASSERT_TRUE(TestSupport::writeFile(documents("b.pdf"), "b"));
    account->addFolder(QStringLiteral("id:DF"), QStringLiteral("id:D"), QStringLiteral("/D/F"));
    showLibrary();
    const int listings = browser->listingCount();
    // run() would not do here: it waits for the reload, which comes only once the question below
    // has been answered.
    browser->cloudMoveFiles(listed({"a.pdf", "F", "b.pdf"}), QStringLiteral("id:D"), account, true, true);
    AlertView *question = nullptr;
    // The lambda stores the alert it finds, so the lines below can use it after the wait.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (question = shownAlert(QStringLiteral("NameConflictAlert"))) != nullptr; }));
    EXPECT_EQ(question->message(), QStringLiteral("File F already exist. Do you want to override?"));
    // The buttons are Override, Don't Override and Skip, counted from 0, so 2 is Skip.
    QTest::mouseClick(question->buttonAtIndex(2), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->listingCount() > listings; }, 10000));
    // a.pdf was finished before the question: it has its row, and its source is gone. b.pdf has no
    // row and keeps its source, and F keeps its file.
    EXPECT_TRUE(account->rowNamed(QStringLiteral("id:D"), QStringLiteral("a.pdf")));
    EXPECT_FALSE(account->rowNamed(QStringLiteral("id:D"), QStringLiteral("b.pdf")));
    EXPECT_FALSE(QFileInfo::exists(documents("a.pdf")));
    EXPECT_TRUE(QFileInfo::exists(documents("F/x.pdf")));
    EXPECT_TRUE(QFileInfo::exists(documents("b.pdf")));
}

TEST_F(MirrorStepTest, AFailedMirrorMoveKeepsItsSourceAndTheFolderHoldingIt)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "a"));
    ASSERT_TRUE(TestSupport::writeFile(documents("F/x.pdf"), "x"));
    showLibrary();
    // With this set neither file gets into the account, so the move must not remove either source.
    account->failMirror = true;
    run({"a.pdf", "F"}, true);
    AlertView *report = nullptr;
    // run() ends on the reload, which tells nothing about the report, so the alert gets a wait of
    // its own.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (report = shownAlert(QStringLiteral("NotMovedAlert"))) != nullptr; }));
    // The report names the files that failed, x.pdf without its path. F is not in it, though it
    // stays because x.pdf is still inside.
    EXPECT_EQ(report->message(), QStringLiteral("These items could not be moved: a.pdf, x.pdf"));
    EXPECT_TRUE(QFileInfo::exists(documents("a.pdf")));
    EXPECT_TRUE(QFileInfo::exists(documents("F/x.pdf")));
}

TEST_F(MirrorStepTest, ACachedFileMovedWithinItsOwnFolderStaysAndCopiedThereTakesAFreeName)
{
    account->addFile(QStringLiteral("id:c"), QStringLiteral("id:D"), QStringLiteral("/D/c.pdf"), "c", true, 2);
    // Here the account is both source and destination, and the browser is opened on folder D
    // itself instead of on the library.
    browser = new QYLFileViewController(account, account->entityOf(account->rows().value(QStringLiteral("id:D"))));
    window = new QYLFlipNavigationController(new QYLNavigationController(browser));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    browser->loadDirectoryContent();
    const QYLEntityFileList item = listed({"c.pdf"});
    int listings = browser->listingCount();
    browser->cloudMoveFiles(item, QStringLiteral("id:D"), account, true, true);
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->listingCount() > listings; }, 10000));
    // A move to where the item already lies makes no row, marks none for deletion and asks
    // nothing, although the name is of course taken there.
    EXPECT_EQ(account->newRows, 0);
    EXPECT_TRUE(account->deletedIDs.isEmpty());
    EXPECT_FALSE(shownAlert(QStringLiteral("NameConflictAlert")));
    // Read again because the move has already raised the count; with the old value the next wait
    // would end before the copy was made.
    listings = browser->listingCount();
    browser->cloudMoveFiles(item, QStringLiteral("id:D"), account, false, true);
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->listingCount() > listings; }, 10000));
    // The number goes before the extension: c.pdf is taken, so the copy becomes "c 1.pdf", and no
    // question is asked.
    const auto *copy = account->rowNamed(QStringLiteral("id:D"), QStringLiteral("c 1.pdf"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->content, QByteArray("c"));
    EXPECT_EQ(copy->item.syncStatus, 2);
    EXPECT_FALSE(shownAlert(QStringLiteral("NameConflictAlert")));
}
