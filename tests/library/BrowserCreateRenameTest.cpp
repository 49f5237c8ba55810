// The browser's create and rename roads through the name screen: a rename lists the folder
// again, a new folder or document is put into the listing in its sorted place without a new
// listing, a new document opens at once (edit mode left first), an import that fails says so,
// a sub-folder of the cloud document container asks before a folder is made in it (its root
// does not), and a cloud account's new folder keeps its name or reports its failure.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "foundation/VUQAppHelper.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileOpenHelper.h"
#include "library/QYLFileViewController.h"
#include "library/QYLRenameVC.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLLocalFileManager.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/AlertView.h"
#include "widgets/QYLTextField.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Finds an alert by object name among the visible top-level widgets, or gives null. The visibility
// test matters because an alert that was dismissed may still exist as a hidden widget, and the
// same name is looked for more than once in a test.
AlertView *shownAlert(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible() && a->objectName() == objectName) return a;
    return nullptr;
}

// Hides the alerts without deleting them, so their lifetime stays with whoever created them.
void closeAlerts()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible()) a->hide();
}

// Keeps the model's order, so comparing the result with a list checks the sorting as well as the
// contents.
QStringList names(QYLFileViewController *browser)
{
    QStringList list;
    for (const QYLEntityFilePtr &item : browser->model()->items()) list << item->fileName();
    return list;
}

// The cloud document container as a store of the device with its own root (the container is
// never set up on this system).
class FakeContainer : public QYLLocalFileManager {
public:
    // The type and the root are what set this store apart; file operations are inherited from the
    // local store and work on real files under the temporary folder, which is removed together
    // with the object.
    QYLDocumentType documentType() const override { return QYLDocumentTypeICloud; }
    QString fileManagerName() const override { return QStringLiteral("iCloud"); }
    QUrl documentDirectoryURL() const override { return QUrl::fromLocalFile(root.path()); }
    QTemporaryDir root;
};

class BrowserCreateRenameTest : public ::testing::Test {
protected:
    // The home is replaced before the defaults are reset and the documents folder is made, so both
    // steps apply to the fresh home. The folder has to exist because tests write files straight
    // into it.
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
    }
    void TearDown() override
    {
        // Order matters: the open document is reached through the browser, so it is closed before
        // the window goes. Each step checks for null, as a test may have opened no document or
        // stopped before it showed a browser.
        closeAlerts();
        if (browser)
            if (auto *tabs = browser->fileOpenHelper()->lastTabBarController())
                if (tabs->selectedViewController()) tabs->selectedViewController()->closeDocument();
        delete window;
        window = nullptr;
        QApplication::processEvents();
    }
    // Wraps the browser in the navigation and flip controllers and keeps both pointers for
    // TearDown. The exposure check is an EXPECT because a gtest ASSERT can't be used in a function
    // that returns a value.
    QYLFileViewController *showBrowser(const std::shared_ptr<QYLFileManager> &manager, const QYLEntityFilePtr &folder = nullptr)
    {
        browser = new QYLFileViewController(manager, folder);
        browser->setTitle(QStringLiteral("Library"));
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(900, 700);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        return browser;
    }
    static std::shared_ptr<QYLFileManager> library() { return QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal); }
    // Types into the browser's name screen and clicks Done.
    static void name(QYLFileViewController *on, const QString &text)
    {
        // An ASSERT that fails here ends this helper but not the calling test, which then goes on
        // to its own checks.
        QYLRenameVC *screen = on->renameScreen();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(TestSupport::waitFor([&] { return screen->isVisible(); }));
        // The field may come prefilled, as a rename does with "Report", so the old text is removed
        // before typing; otherwise the typed name could be joined to it.
        screen->txtFileName()->selectAll();
        QTest::keyClick(screen->txtFileName(), Qt::Key_Backspace);
        QTest::keyClicks(screen->txtFileName(), text);
        QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
    QYLFileViewController *browser = nullptr;
    QYLFlipNavigationController *window = nullptr;
};
}

TEST_F(BrowserCreateRenameTest, ARenameOfTheSelectedEntryListsTheFolderAgain)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("Report.pdf"), "r"));
    ASSERT_TRUE(TestSupport::writeFile(documents("Other.pdf"), "o"));
    showBrowser(library());
    browser->setEditing(true);
    // The selection is written straight into the editing data instead of clicking a row. The row
    // is looked up by name, so the test doesn't depend on the sort order.
    browser->editingData()->setSelectedFiles({browser->model()->itemAt(browser->model()->rowOfName(QStringLiteral("Report.pdf")))});
    browser->renameSelectedFile();
    ASSERT_TRUE(browser->renameScreen());
    // The extension is left out of the field. Typing "Summary" still ends in Summary.pdf, so the
    // rename puts it back.
    EXPECT_EQ(browser->renameScreen()->txtFileName()->text(), QStringLiteral("Report"));
    const int listings = browser->listingCount();
    name(browser, QStringLiteral("Summary"));
    // Exactly one more listing: a rename reads the folder again, unlike the creation tests below,
    // where the count must stay the same.
    EXPECT_EQ(browser->listingCount(), listings + 1);
    EXPECT_EQ(names(browser), (QStringList{QStringLiteral("Other.pdf"), QStringLiteral("Summary.pdf")}));
    EXPECT_TRUE(QFileInfo::exists(documents("Summary.pdf")));
}

TEST_F(BrowserCreateRenameTest, ANewFolderIsInsertedInItsSortedPlaceWithoutAListing)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("A.pdf"), "a"));
    ASSERT_TRUE(QDir().mkpath(documents("Work")));
    showBrowser(library());
    const int listings = browser->listingCount();
    browser->createNewFolder();
    ASSERT_TRUE(browser->renameScreen());
    EXPECT_EQ(browser->renameScreen()->windowTitle(), QStringLiteral("New Folder"));
    name(browser, QStringLiteral("Bills"));
    EXPECT_TRUE(QFileInfo(documents("Bills")).isDir());
    // Folders come before files, so Bills stands ahead of Work and both ahead of A.pdf, though a
    // plain sort by name would put A.pdf first.
    EXPECT_EQ(names(browser), (QStringList{QStringLiteral("Bills"), QStringLiteral("Work"), QStringLiteral("A.pdf")}));
    // A taken name gets the next number.
    browser->createNewFolder();
    name(browser, QStringLiteral("Work"));
    EXPECT_EQ(names(browser),
              (QStringList{QStringLiteral("Bills"), QStringLiteral("Work"), QStringLiteral("Work 1"), QStringLiteral("A.pdf")}));
    // Counted across both creations: neither the plain insert nor the renumbered "Work 1" caused a
    // new listing.
    EXPECT_EQ(browser->listingCount(), listings);
}

TEST_F(BrowserCreateRenameTest, ANewDocumentLeavesEditModeIsInsertedAndOpensAtOnce)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("Zeta.pdf"), "z"));
    showBrowser(library());
    browser->setEditing(true);
    const int listings = browser->listingCount();
    // Two seconds of slack, since a file system may store times more coarsely than the clock
    // reports them.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    browser->createNewDocument();
    ASSERT_TRUE(browser->renameScreen());
    EXPECT_EQ(browser->renameScreen()->windowTitle(), QStringLiteral("New Document"));
    name(browser, QStringLiteral("Minutes"));
    EXPECT_FALSE(browser->isEditing());
    const QString made = documents("Minutes.pdf");
    ASSERT_TRUE(QFileInfo::exists(made));
    EXPECT_EQ(TestSupport::readFile(made), TestSupport::readFile(VUQAppHelper::pathForResource(QStringLiteral("Blank"), QStringLiteral("pdf"))));
    // The copy must carry the time of its creation. A time taken over from the blank resource
    // would normally be older and fail here.
    EXPECT_GE(QFileInfo(made).lastModified().toUTC(), before);
    EXPECT_EQ(names(browser), (QStringList{QStringLiteral("Minutes.pdf"), QStringLiteral("Zeta.pdf")}));
    EXPECT_EQ(browser->listingCount(), listings);
    // The progress overlay must be gone by the time the document is open, or it would go on
    // covering the window.
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(browser->window()));
    QYLDocumentTabBarController *tabs = browser->fileOpenHelper()->lastTabBarController();
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(tabs->selectedViewController());
    EXPECT_EQ(tabs->selectedViewController()->file()->path(), made);
}

TEST_F(BrowserCreateRenameTest, ANewDocumentTheStoreCannotImportIsReportedAndNothingIsInserted)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("A.pdf"), "a"));
    // An item the listing does not show holds the name: a link to nothing.
    ASSERT_TRUE(QFile::link(documents("nowhere.pdf"), documents("Broken.pdf")));
    showBrowser(library());
    // Called directly, past the name screen, so the taken name reaches the store exactly as
    // written.
    browser->addNewBlankPageWithName(QStringLiteral("Broken.pdf"));
    AlertView *alert = shownAlert(QStringLiteral("InvalidDocumentAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
    EXPECT_EQ(alert->message(), QStringLiteral("The file \"Broken.pdf\" is invalid or corrupted"));
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("Dismiss"));
    EXPECT_EQ(names(browser), QStringList{QStringLiteral("A.pdf")});
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(browser->window()));
    // The failed import must stop the whole chain: no row is inserted, no overlay is left and no
    // tab controller has been created for a document.
    EXPECT_FALSE(browser->fileOpenHelper()->lastTabBarController());
    // Checks that the failure left the existing item in place. QFileInfo::exists follows links and
    // would report false for one whose target is missing, so the link itself is tested.
    EXPECT_TRUE(QFileInfo(documents("Broken.pdf")).isSymLink());
}

TEST_F(BrowserCreateRenameTest, AContainerSubFolderAsksBeforeAFolderIsMadeAndItsRootDoesNot)
{
    auto container = QYLFileManager::create<FakeContainer>();
    ASSERT_TRUE(QDir().mkpath(container->root.filePath(QStringLiteral("Sub"))));
    showBrowser(container, container->fileWithPath(container->rootPath()));
    browser->addNewFolderWithName(QStringLiteral("Top"));
    // Directly under the container's root the folder is made at once, with no question to answer.
    EXPECT_FALSE(shownAlert(QStringLiteral("NewFolderQuestionAlert")));
    EXPECT_TRUE(QFileInfo(container->root.filePath(QStringLiteral("Top"))).isDir());

    // A second browser on the sub-folder, pushed onto the same navigation stack. It shares the
    // store with the first, so the folder shown is what makes the difference.
    auto *sub = new QYLFileViewController(container, container->fileWithPath(container->root.filePath(QStringLiteral("Sub"))));
    NavigationController::of(browser)->pushViewController(sub, false);
    QApplication::processEvents();
    // "No" has to come first: it leaves Deep unmade, so the check that nothing exists before the
    // answer also holds in the second round. The other way round, "Yes" would already have created
    // it.
    for (const QString &answer : {QStringLiteral("No"), QStringLiteral("Yes")}) {
        SCOPED_TRACE(answer.toStdString());
        sub->addNewFolderWithName(QStringLiteral("Deep"));
        AlertView *question = shownAlert(QStringLiteral("NewFolderQuestionAlert"));
        ASSERT_TRUE(question);
        EXPECT_EQ(question->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(question->message(),
                  QStringLiteral("We recommend not to create more than one folder level here. Do you still want to create 'Deep'?"));
        ASSERT_EQ(question->numberOfButtons(), 2);
        EXPECT_EQ(question->buttonTitleAtIndex(0), QStringLiteral("No"));
        EXPECT_EQ(question->buttonTitleAtIndex(1), QStringLiteral("Yes"));
        // While the question is open nothing may have been made yet; the folder depends on the
        // click that follows.
        EXPECT_FALSE(QFileInfo::exists(container->root.filePath(QStringLiteral("Sub/Deep"))));
        QTest::mouseClick(question->buttonAtIndex(answer == QLatin1String("Yes") ? 1 : 0), Qt::LeftButton);
        QTest::qWait(50);
        QApplication::processEvents();
        // The answer doubles as the expected value: "Yes" must give a folder on disk and a row in
        // the listing, "No" neither.
        EXPECT_EQ(QFileInfo(container->root.filePath(QStringLiteral("Sub/Deep"))).isDir(), answer == QLatin1String("Yes"));
        EXPECT_EQ(names(sub).contains(QStringLiteral("Deep")), answer == QLatin1String("Yes"));
    }
}

TEST_F(BrowserCreateRenameTest, ACloudAccountsNewFolderKeepsItsNameOrReportsItsFailure)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFile(QStringLiteral("f1"), QStringLiteral("/"), QStringLiteral("/Plan.pdf"), "p", true, 2);
    showBrowser(account);
    browser->loadDirectoryContent();
    const int listings = browser->listingCount();
    browser->createNewFolder();
    ASSERT_TRUE(browser->renameScreen());
    // The account's name screen works asynchronously, yet the helper's single round of event
    // processing after Done is enough with this fake account.
    EXPECT_TRUE(browser->renameScreen()->useAsyncCall());
    name(browser, QStringLiteral("Plans"));
    EXPECT_TRUE(account->rowNamed(QStringLiteral("/"), QStringLiteral("Plans")));
    // By name alone Plan.pdf would precede Plans, because the dot sorts before the letter s. The
    // folder standing first shows that the new row was placed by the folders-first rule.
    EXPECT_EQ(names(browser), (QStringList{QStringLiteral("Plans"), QStringLiteral("Plan.pdf")}));
    EXPECT_EQ(browser->listingCount(), listings);

    // Switched on after the first folder succeeded, so the failure hits only "More", and the
    // listing must still show the two earlier entries.
    account->failMirror = true;
    browser->addNewFolderWithName(QStringLiteral("More"));
    AlertView *alert = shownAlert(QStringLiteral("NewFolderErrorAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), QStringLiteral("Error when creating new directory"));
    EXPECT_EQ(names(browser), (QStringList{QStringLiteral("Plans"), QStringLiteral("Plan.pdf")}));
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(browser->window()));
}

TEST_F(BrowserCreateRenameTest, ACloudAccountsNewDocumentIsACopyOfTheBlankOneAndOpens)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFile(QStringLiteral("f1"), QStringLiteral("/"), QStringLiteral("/Plan.pdf"), "p", true, 2);
    showBrowser(account);
    browser->loadDirectoryContent();
    const int listings = browser->listingCount();
    browser->addNewBlankPageWithName(QStringLiteral("Plan.pdf"));   // the account keeps the name given
    const FakeCloudFileManager::Row *row = nullptr;
    // The name can't identify the new row, since the account now holds two called Plan.pdf. The
    // "new:" prefix of the file ID tells the created one from f1.
    for (const FakeCloudFileManager::Row &r : account->rows())
        if (r.item.fileID.startsWith(QLatin1String("new:"))) row = &r;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->item.name, QStringLiteral("Plan.pdf"));
    EXPECT_EQ(row->content, TestSupport::readFile(VUQAppHelper::pathForResource(QStringLiteral("Blank"), QStringLiteral("pdf"))));
    EXPECT_EQ(browser->listingCount(), listings);
    // Two rows of the same name: the import neither replaced the first Plan.pdf nor renumbered the
    // new one, unlike the local folder that became "Work 1".
    EXPECT_EQ(browser->model()->rowCount(), 2);
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(browser->window()));
    QYLDocumentTabBarController *tabs = browser->fileOpenHelper()->lastTabBarController();
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(tabs->selectedViewController());
    // Compared by file ID because a match on the name would also pass if the older Plan.pdf had
    // been opened.
    EXPECT_EQ(tabs->selectedViewController()->file()->fileID(), row->item.fileID);
}
