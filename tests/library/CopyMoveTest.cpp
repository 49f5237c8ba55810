// Copy and move of a browser's selection in a temporary library, through the folder picker by
// real clicks: the name-conflict answers, failures that leave items where they were, the copy
// overlay and its cancel, the moves to the container (fake) and out of a cloud account
// (fake), the upload check and the picker's cancel.
#include "ContainerFake.h"
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "store/QYLCopyFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLiCloudFileManager.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// Every item below the folder, hidden ones too, folders with a trailing "/", sorted.
QStringList treeOf(const QString &root)
{
    QStringList result;
    // Hidden and system entries are listed as well, so a temporary item left behind by a copy or
    // move would show up in the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        // isDir() follows links, so a link to a folder is sorted out here and listed without the
        // slash.
        result.append(info.isDir() && !info.isSymLink() ? relative + QLatin1Char('/') : relative);
    }
    // The order is by character code, and expected lists must be written that way: "a 1.pdf" comes
    // before "a.pdf" because a space is lower than a dot, and "F/G/" before "F/b.pdf" because
    // capitals come first.
    std::sort(result.begin(), result.end());
    return result;
}

// Without a name this is the document folder itself; a name may contain sub-folders.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// The visible alert of that object name, if one is up.
AlertView *shownAlert(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *alert = qobject_cast<AlertView *>(w);
        if (alert && alert->isVisible() && alert->objectName() == objectName) return alert;
    }
    return nullptr;
}

// Gives null when the alert does not come in time. The result of the wait is dropped, so the
// caller has to check the pointer.
AlertView *waitForAlert(const QString &objectName)
{
    AlertView *found = nullptr;
    TestSupport::waitFor([&] { return (found = shownAlert(objectName)) != nullptr; }, 10000);
    return found;
}

// Presses the button with a real mouse click, then handles the events this causes. A null alert or
// a missing button fails the test, but leaves only this helper.
void clickButton(AlertView *alert, int index)
{
    ASSERT_TRUE(alert);
    QAbstractButton *button = alert->buttonAtIndex(index);
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
}

// Without Qt::MatchRecursive the search covers top-level rows only, so the wanted folder must be a
// top-level row when this is called. Exactly one row may match; none or two fail the test.
void clickRow(QYLFolderTreeVC *picker, const QString &text)
{
    QTreeWidget *tree = picker->treeView();
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    // The click goes to the viewport, because item views take their mouse events there and
    // visualItemRect() is given in its coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(found.constFirst()).center());
    QApplication::processEvents();
}

// Each test starts with an empty library in a fresh home and works in one window at a time. The
// usual path is showBrowser(), select(), a copy or move call on the browser, pick(), then a wait
// for an alert or for the result on disk.
class CopyMoveTest : public ::testing::Test {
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
        // Alerts are top-level widgets, so they are looked for and deleted apart from the window.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w)) delete w;
        // The clock and the container are shared by the whole program. They are set back here, not
        // in the tests that change them, so that this also happens when a test stops at a failed
        // ASSERT.
        Clock::setManual(false);
        QYLContainerProvider::install(nullptr);
    }
    static std::shared_ptr<QYLFileManager> library() { return QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal); }

    // Stores the new window over the old pointer, so a test that opens a second browser must
    // delete the first window beforehand. The returned browser sits in that window and must not be
    // used once it is deleted.
    QYLFileViewController *showBrowser(const std::shared_ptr<QYLFileManager> &manager, const QYLEntityFilePtr &folder = nullptr)
    {
        auto *browser = new QYLFileViewController(manager, folder);
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(700, 600);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        return browser;
    }
    // Edit mode with the listed entries of those names selected, in that order.
    static void select(QYLFileViewController *browser, const QStringList &names)
    {
        // Lists again first, so files written after the browser was shown can be selected too.
        browser->loadDirectoryContent();
        browser->setEditing(true);
        QYLEntityFileList chosen;
        for (const QString &name : names) {
            const int row = browser->model()->rowOfName(name);
            // A missing name stops here, before any selection is set.
            ASSERT_GE(row, 0) << name.toStdString();
            chosen << browser->model()->itemAt(row);
        }
        // The order of the names is kept, and some tests depend on which item is handled first.
        browser->editingData()->setSelectedFiles(chosen);
    }
    // Answers the picker opened by the browser: the store, then the folders, then Done.
    static void pick(QYLFileViewController *browser, const QStringList &rows)
    {
        // The picker exists only after copySelectedFiles() or moveSelectedFiles() has been called
        // on this browser.
        QYLFolderTreeVC *picker = browser->folderPicker();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(TestSupport::waitFor([&] { return picker->isVisible(); }));
        // Each click has to bring up the next name as a top-level row, because clickRow() searches
        // only those.
        for (const QString &row : rows) clickRow(picker, row);
        // Checked first because a click on a disabled button does nothing, and the test would then
        // fail later at some wait that does not point to the cause.
        ASSERT_TRUE(picker->doneButton()->isEnabled());
        QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
    QYLFlipNavigationController *window = nullptr;
};
}

TEST_F(CopyMoveTest, TheConflictAnswersOfAMoveInsideTheLibrary)
{
    struct Case {
        const char *what;
        int button;   // -1: the alert closed without a button (Escape)
        QStringList inDestination;
        QByteArray destinationA;
        bool sourceStays;
    };
    // Override puts "new" in place of "old". Don't Override keeps both, the moved file becoming "a
    // 1.pdf". Skip and closing the alert have the same result: nothing moves and the source stays.
    const QList<Case> cases{
        {"Override", 0, {"a.pdf"}, "new", false},
        {"Don't Override", 1, {"a 1.pdf", "a.pdf"}, "old", false},
        {"Skip", 2, {"a.pdf"}, "old", true},
        {"closed without a button", -1, {"a.pdf"}, "old", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the library, so that an "a 1.pdf" from the case before cannot count in this one.
        QDir(documents()).removeRecursively();
        ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "new"));
        ASSERT_TRUE(TestSupport::writeFile(documents("D/a.pdf"), "old"));
        QYLFileViewController *browser = showBrowser(library());
        select(browser, {"a.pdf"});
        browser->moveSelectedFiles();
        pick(browser, {"Library", "D"});
        AlertView *question = waitForAlert(QStringLiteral("NameConflictAlert"));
        ASSERT_TRUE(question);
        EXPECT_EQ(question->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(question->message(), QStringLiteral("File a.pdf already exist. Do you want to override?"));
        ASSERT_EQ(question->numberOfButtons(), 3);
        EXPECT_EQ(question->buttonTitleAtIndex(0), QStringLiteral("Override"));
        EXPECT_EQ(question->buttonTitleAtIndex(1), QStringLiteral("Don't Override"));
        EXPECT_EQ(question->buttonTitleAtIndex(2), QStringLiteral("Skip"));
        if (c.button >= 0) {
            clickButton(question, c.button);
        } else {
            // Escape closes the alert without any button being pressed, which has to act like
            // Skip.
            QTest::keyClick(question, Qt::Key_Escape);
            QApplication::processEvents();
        }
        const bool sourceGone = !c.sourceStays;
        // Waits for both ends of the move together. For Override sourceGone is true, so the source
        // must not exist; for Skip it is false, so the source must still be there.
        ASSERT_TRUE(TestSupport::waitFor([&]() -> bool {
            return treeOf(documents("D")) == c.inDestination && QFileInfo::exists(documents("a.pdf")) != sourceGone;
        })) << treeOf(documents("D")).join(',').toStdString();
        // The names in D are the same for Override and for Skip, so the content is what shows
        // whether the file was replaced.
        EXPECT_EQ(TestSupport::readFile(documents("D/a.pdf")), c.destinationA);
        if (c.button == 1) {
            EXPECT_EQ(TestSupport::readFile(documents("D/a 1.pdf")), QByteArray("new"));
        }
        EXPECT_FALSE(shownAlert(QStringLiteral("NotMovedAlert")));
        // The next case opens its own window. The pointer is cleared as well, or TearDown would
        // delete the same window a second time.
        delete window;
        window = nullptr;
    }
}

TEST_F(CopyMoveTest, OverrideKeepsTheExistingItemWhenTheMoveFailsAndNamesTheItem)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "new"));
    ASSERT_TRUE(TestSupport::writeFile(documents("D/a.pdf"), "old"));
    QYLFileViewController *browser = showBrowser(library());
    select(browser, {"a.pdf"});
    browser->moveSelectedFiles();
    pick(browser, {"Library", "D"});
    AlertView *question = waitForAlert(QStringLiteral("NameConflictAlert"));
    ASSERT_TRUE(question);
    // The selected file goes while the question is up: the move fails.
    ASSERT_TRUE(QFile::remove(documents("a.pdf")));
    // The answer is Override, but the source is already gone, so the move fails after the user has
    // agreed to lose the old file.
    clickButton(question, 0);
    AlertView *report = waitForAlert(QStringLiteral("NotMovedAlert"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message(), QStringLiteral("These items could not be moved: a.pdf"));
    // treeOf() lists hidden items too, so this also shows that nothing set aside during the
    // attempt is left in D.
    EXPECT_EQ(treeOf(documents("D")), QStringList({"a.pdf"}));
    EXPECT_EQ(TestSupport::readFile(documents("D/a.pdf")), QByteArray("old"));
}

// Calls the store directly, without browser or picker, because the replacing move has rules of its
// own: refuse without touching anything, or replace completely.
TEST_F(CopyMoveTest, TheStoreReplacingMoveKeepsBothWhenItFails)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("F/x.pdf"), "folder content"));
    // The item in the way is a file while the one to be moved is a folder, so the replacement
    // crosses kinds.
    ASSERT_TRUE(TestSupport::writeFile(documents("D/F"), "a file named F"));
    const std::shared_ptr<QYLFileManager> store = library();
    QYLEntityFilePtr folder = store->fileWithPath(documents("F"));
    ASSERT_TRUE(folder);
    // A folder moved into itself is refused by the store: both stay.
    QYLError error;
    QYLEntityFilePtr d = store->fileWithPath(documents("D"));
    EXPECT_FALSE(store->moveFileReplacing(*folder, documents("F"), &error));
    EXPECT_EQ(error.code(), QYLFileManager::DestinationInsideItem);
    // A replace that works: the folder takes the file's place, nothing hidden stays.
    EXPECT_TRUE(store->moveFileReplacing(*folder, documents("D"), &error));
    // The move also updates the item passed in: its path now points to the new place.
    EXPECT_EQ(folder->path(), documents("D/F"));
    QDir dir(documents("D"));
    // Hidden entries are included because the replaced file must not survive under some other
    // name.
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"F"}));
    EXPECT_EQ(TestSupport::readFile(documents("D/F/x.pdf")), QByteArray("folder content"));
    EXPECT_FALSE(QFileInfo::exists(documents("F")));
    // Names the store refuses.
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b")}) {
        // Joined to a folder, an empty name or "." means the folder itself, ".." its parent, and
        // "a/b" a place further down. None of them names an item directly in the destination.
        QYLFileItem odd(documents("D/F/x.pdf"), false);
        // Only the file name is changed; the path still leads to a real file, so the refusal is
        // due to the name and not to a missing source.
        odd.setFileName(name);
        EXPECT_FALSE(store->moveFileReplacing(odd, documents()));
    }
    EXPECT_TRUE(QFileInfo::exists(documents("D/F/x.pdf")));
}

TEST_F(CopyMoveTest, ItemsMovedIntoTheirOwnFolderStayAndTheListingReloads)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("D/a.pdf"), "a"));
    ASSERT_TRUE(TestSupport::writeFile(documents("D/b.pdf"), "b"));
    const std::shared_ptr<QYLFileManager> store = library();
    QYLFileViewController *browser = showBrowser(store, store->fileWithPath(documents("D")));
    select(browser, {"a.pdf", "b.pdf"});
    // Read after select(), which loads the listing itself and so raises the count.
    const int before = browser->listingCount();
    browser->moveSelectedFiles();
    pick(browser, {"Library", "D"});
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->listingCount() > before; }));
    // Neither file was given a numbered name, so the items were left alone and not moved onto
    // themselves.
    EXPECT_EQ(treeOf(documents("D")), QStringList({"a.pdf", "b.pdf"}));
    EXPECT_FALSE(shownAlert(QStringLiteral("NameConflictAlert")));
    // The browser remembers the last action and its destination: aType() is 1 after this move, and
    // afolderID() is the path of the picked folder.
    EXPECT_EQ(browser->aType(), 1);
    EXPECT_EQ(browser->afolderID(), documents("D"));
}

TEST_F(CopyMoveTest, ADestinationInsideASelectedFolderIsRefusedThroughThePicker)
{
    ASSERT_TRUE(QDir().mkpath(documents("a/sub")));
    ASSERT_TRUE(QDir().mkpath(documents("ab")));
    QYLFileViewController *browser = showBrowser(library());
    select(browser, {"a"});
    browser->copySelectedFiles();
    pick(browser, {"Library", "a", "sub"});
    // The refusal comes after Done and not in the picker, which lets the user go into "a" and
    // choose "sub".
    AlertView *refusal = waitForAlert(QStringLiteral("SameFolderAlert"));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(), QStringLiteral("Cannot copy or move in the same folder."));
    EXPECT_EQ(refusal->title(), QString());
    clickButton(refusal, 0);
    // Nothing was begun before the refusal: no "a" has appeared inside "a/sub".
    EXPECT_EQ(treeOf(documents("a")), QStringList({"sub/"}));
    // A sibling whose name begins with the folder's is a destination like any other.
    browser->copySelectedFiles();
    // The selection is still there after the refusal, so select() is not called again.
    pick(browser, {"Library", "ab"});
    ASSERT_TRUE(TestSupport::waitFor([] { return QFileInfo(documents("ab/a/sub")).isDir(); }));
    EXPECT_FALSE(shownAlert(QStringLiteral("SameFolderAlert")));
}

TEST_F(CopyMoveTest, CancellingThePickerCopiesNothingAndKeepsTheLastAction)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "a"));
    ASSERT_TRUE(QDir().mkpath(documents("D")));
    QYLFileViewController *browser = showBrowser(library());
    select(browser, {"a.pdf"});
    // The value before any action, which a cancelled picker must leave as it is.
    EXPECT_EQ(browser->aType(), 0);
    browser->moveSelectedFiles();
    QYLFolderTreeVC *picker = browser->folderPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(TestSupport::waitFor([&] { return picker->isVisible(); }));
    ASSERT_TRUE(picker->cancelButton()->isVisible());
    // The picker may be deleted when it closes. A QPointer then turns null, so the wait below
    // never reads a deleted object.
    QPointer<QYLFolderTreeVC> watched(picker);
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !watched || !watched->isVisible(); }));
    QApplication::processEvents();
    // A finished move would have set this to 1.
    EXPECT_EQ(browser->aType(), 0);
    EXPECT_EQ(treeOf(documents()), QStringList({"D/", "a.pdf"}));
    // No overlay was put up, since nothing was started.
    EXPECT_FALSE(browser->progressView());
}

TEST_F(CopyMoveTest, TheCopyOverlayCountsTheSelectionAndNamesEachItem)
{
    // Each file holds its own name as content, which is why D/a.pdf is later compared with
    // "a.pdf".
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"}) ASSERT_TRUE(TestSupport::writeFile(documents(name), name));
    ASSERT_TRUE(QDir().mkpath(documents("D")));
    QYLFileViewController *browser = showBrowser(library());
    select(browser, {"a.pdf"});
    browser->copySelectedFiles();
    pick(browser, {"Library", "D"});
    ASSERT_TRUE(browser->progressView());
    const QString one = browser->progressView()->labelText();
    // Either label is right, depending on how far the copier has got when it is read: the count is
    // shown first, then the name of the current item.
    EXPECT_TRUE(one == QStringLiteral("Copying 1 item....") || one.startsWith(QStringLiteral("Copying 'a"))) << one.toStdString();
    EXPECT_EQ(browser->progressView()->detailsLabelText(), QStringLiteral("(double tap to cancel)"));
    EXPECT_EQ(browser->progressView()->mode(), QYLProgressOverlay::Mode::AnnularDeterminate);
    // The overlay goes away by itself when the copy is done, so its absence marks the end.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !browser->progressView(); }));
    EXPECT_EQ(TestSupport::readFile(documents("D/a.pdf")), QByteArray("a.pdf"));

    // a.pdf is in D from the first copy, so its name is taken and the copier has to ask before it
    // goes on to the other two.
    select(browser, {"a.pdf", "b.pdf", "c.pdf"});
    // The copier is held by a question on the first item, so the count stays on the overlay.
    struct Holder : QYLCopyFilePrompter {
        // Keeps the answer function instead of calling it, which leaves the copier waiting until
        // the test answers.
        void ask(const QString &, const QString &, const QStringList &, std::function<void(int)> answer) override { held = answer; }
        std::function<void(int)> held;
    };
    auto holder = std::make_shared<Holder>();
    // Set for the copier class as a whole and not for this browser, so it has to be in place
    // before the copy starts.
    QYLCopyFileManager::setPrompter(holder);
    browser->copySelectedFiles();
    pick(browser, {"Library", "D"});
    ASSERT_TRUE(browser->progressView());
    // From here the copier is known to be waiting on a.pdf, and the overlay can be read without a
    // race.
    ASSERT_TRUE(TestSupport::waitFor([&] { return bool(holder->held); }));
    EXPECT_EQ(browser->progressView()->labelText(), QStringLiteral("Copying 3 items...."));
    // A double tap stops the copier after its current item.
    QTest::mouseDClick(browser->progressView(), Qt::LeftButton);
    EXPECT_EQ(browser->progressView()->labelText(), QStringLiteral("Canceling..."));
    // The answer is given after the double tap, so the copier already finds the cancel when it
    // continues.
    holder->held(1);
    // The cancel is complete only when the copier has stopped and the overlay has gone.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !browser->fileCopyingManager()->isRunning() && !browser->progressView(); }));
    // Taken out again so that later copies do not ask through this holder.
    QYLCopyFileManager::setPrompter(nullptr);
    // b.pdf and c.pdf were never copied, and a.pdf has no second copy beside it.
    EXPECT_EQ(treeOf(documents("D")), QStringList({"a.pdf"}));
}

TEST(CopyMoveLabels, ANameLongerThanSeventeenCharactersIsCut)
{
    const QString name32 = QStringLiteral("abcdefghijklmnopqrstuvwxyz01.pdf");
    ASSERT_EQ(name32.size(), 32);
    // Of the 32 characters the first 15 are kept, up to "o", and three dots follow. A name of
    // exactly 17 stays whole, so the cut starts at 18.
    EXPECT_EQ(QYLFileViewController::copyingLabelFor(name32, 1), QStringLiteral("Copying 'abcdefghijklmno...' file"));
    const QString name17 = QStringLiteral("abcdefghijklm.pdf");
    ASSERT_EQ(name17.size(), 17);
    EXPECT_EQ(QYLFileViewController::copyingLabelFor(name17, 1), QStringLiteral("Copying 'abcdefghijklm.pdf' file"));
    // The second argument chooses the last word of the label: 1 gives "file" and 0 gives
    // "directory".
    EXPECT_EQ(QYLFileViewController::copyingLabelFor(QStringLiteral("Folder"), 0), QStringLiteral("Copying 'Folder' directory"));
}

TEST_F(CopyMoveTest, ACopyCutShortByTheFileSizeLimitNamesTheItemAndLeavesNoPartialFile)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("small.pdf"), "small"));
    // 3 << 20 is 3,145,728 bytes, three times the limit of 1 << 20 set below, so the copy breaks
    // off part of the way through.
    ASSERT_TRUE(TestSupport::writeFile(documents("big.pdf"), QByteArray(3 << 20, 'b')));
    ASSERT_TRUE(QDir().mkpath(documents("D")));
    QYLFileViewController *browser = showBrowser(library());
    // The large file comes first, so small.pdf arriving in D shows that the copier goes on after a
    // failure.
    select(browser, {"big.pdf", "small.pdf"});
    // Set only after the test files exist, because writing big.pdf would run into the limit as
    // well.
    TestSupport::FileSizeLimit limit(1 << 20);
    ASSERT_TRUE(limit.lowered());
    browser->copySelectedFiles();
    pick(browser, {"Library", "D"});
    AlertView *report = waitForAlert(QStringLiteral("NotCopiedAlert"));
    // Lifted before the first check, so that a failed ASSERT does not leave the test with the low
    // limit.
    limit.restore();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message(), QStringLiteral("These items could not be copied: big.pdf"));
    QDir dir(documents("D"));
    // The begun big.pdf must be gone, under its own name or a hidden one.
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"small.pdf"}));
}

TEST_F(CopyMoveTest, AMoveToTheContainerRemovesEachSourceAfterItsImportAndAFolderOnceEmpty)
{
    auto fake = std::make_shared<ContainerFake>(QDir(AppPaths::home()).filePath(QStringLiteral("Container")));
    ASSERT_TRUE(QDir().mkpath(fake->documents() + QStringLiteral("/In")));
    // Installed before the manager is asked for, so that the manager finds this container when it
    // sets itself up.
    QYLContainerProvider::install(fake);
    const std::shared_ptr<QYLFileManager> container = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeICloud);
    // The setup may finish later than the call that starts it, and the picker must not be used
    // before that.
    ASSERT_TRUE(TestSupport::waitFor([&] { return container->isSetup(); }));
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "a"));
    ASSERT_TRUE(TestSupport::writeFile(documents("F/b.pdf"), "b"));
    ASSERT_TRUE(TestSupport::writeFile(documents("F/G/c.pdf"), "c"));
    // Takes the name a.pdf in the destination, which brings up the question for the first selected
    // item.
    ASSERT_TRUE(TestSupport::writeFile(fake->documents() + QStringLiteral("/In/a.pdf"), "there"));
    QYLFileViewController *browser = showBrowser(library());
    select(browser, {"a.pdf", "F"});
    browser->moveSelectedFiles();
    pick(browser, {"iCloud", "In"});
    // The name taken there: Don't Override.
    AlertView *question = waitForAlert(QStringLiteral("NameConflictAlert"));
    ASSERT_TRUE(question);
    clickButton(question, 1);
    // F was selected after a.pdf and can go only when b.pdf and G/c.pdf have left it, so its
    // disappearance marks the end of the whole move.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !QFileInfo::exists(documents("F")); }, 10000));
    EXPECT_EQ(treeOf(fake->documents() + QStringLiteral("/In")),
              QStringList({"F/", "F/G/", "F/G/c.pdf", "F/b.pdf", "a 1.pdf", "a.pdf"}));
    EXPECT_EQ(TestSupport::readFile(fake->documents() + QStringLiteral("/In/a 1.pdf")), QByteArray("a"));
    // G has gone along with F, and a.pdf was removed although it arrived under another name.
    EXPECT_EQ(treeOf(documents()), QStringList());
    EXPECT_FALSE(shownAlert(QStringLiteral("NotMovedAlert")));
}

TEST_F(CopyMoveTest, EmptyFoldersMovedToTheContainerSayThereIsNoValidFileForASecond)
{
    auto fake = std::make_shared<ContainerFake>(QDir(AppPaths::home()).filePath(QStringLiteral("Container")));
    ASSERT_TRUE(QDir().mkpath(fake->documents()));
    QYLContainerProvider::install(fake);
    const std::shared_ptr<QYLFileManager> container = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeICloud);
    ASSERT_TRUE(TestSupport::waitFor([&] { return container->isSetup(); }));
    // One empty folder inside another: the selection is not empty, but there is no file in it to
    // move.
    ASSERT_TRUE(QDir().mkpath(documents("E1/E2")));
    QYLFileViewController *browser = showBrowser(library());
    select(browser, {"E1"});
    // Switched on after the waits for the container and the window, and before the move, so that
    // the time of the note runs on the manual clock.
    Clock::setManual(true);
    browser->moveSelectedFiles();
    pick(browser, {"iCloud"});
    QYLProgressOverlay *note = QYLProgressOverlay::overlayFor(browser->window());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->labelText(), QStringLiteral("No valid file to move"));
    Clock::advance(900);
    // At 900 the note is still up; the next step brings the clock to 1100, past the one second it
    // is shown.
    EXPECT_TRUE(QYLProgressOverlay::overlayFor(browser->window()));
    Clock::advance(200);
    // Lets a deferred deletion of the overlay happen before the check.
    QApplication::processEvents();
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(browser->window()));
    // With nothing to move, the folders are not treated as emptied and stay in the library.
    EXPECT_TRUE(QFileInfo(documents("E1/E2")).isDir());
}

TEST_F(CopyMoveTest, AMoveOutOfACloudAccountMarksARowForDeletionOnlyOnceItsCopyArrived)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "cloud a", true, 2);
    account->addFile(QStringLiteral("id:b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), "cloud b", true, 2);
    ASSERT_TRUE(QDir().mkpath(documents("D")));
    QYLFileViewController *browser = showBrowser(account);
    select(browser, {"a.pdf", "b.pdf"});
    // The cached copy of b goes before the move: b stays in the account.
    ASSERT_TRUE(QFile::remove(account->mirror() + QStringLiteral("/b.pdf")));
    browser->moveSelectedFiles();
    pick(browser, {"Library", "D"});
    AlertView *report = waitForAlert(QStringLiteral("NotMovedAlert"));
    ASSERT_TRUE(report);
    // a.pdf is not named, for one missing cached copy does not stop the other item.
    EXPECT_EQ(report->message(), QStringLiteral("These items could not be moved: b.pdf"));
    EXPECT_EQ(treeOf(documents("D")), QStringList({"a.pdf"}));
    EXPECT_EQ(TestSupport::readFile(documents("D/a.pdf")), QByteArray("cloud a"));
    // Only the row whose file reached the library is marked; b would otherwise be lost, since its
    // copy never arrived.
    EXPECT_EQ(account->deletedIDs, QStringList({"id:a"}));
    EXPECT_EQ(account->row(QStringLiteral("id:b"))->syncStatus, 0);
    EXPECT_GE(account->fullSyncs, 1);
}

TEST_F(CopyMoveTest, TheUploadCheckOfACloudAccount)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id:F"), QStringLiteral("/"), QStringLiteral("/F"));
    // x.pdf lies two levels below F, so the cases can show that the check goes through the whole
    // tree and not just the direct children.
    account->addFolder(QStringLiteral("id:F/G"), QStringLiteral("id:F"), QStringLiteral("/F/G"));
    account->addFile(QStringLiteral("id:F/G/x"), QStringLiteral("id:F/G"), QStringLiteral("/F/G/x.pdf"), "x", true, 2);
    account->addFile(QStringLiteral("id:file"), QStringLiteral("/"), QStringLiteral("/f.pdf"), "f", true, 2);
    struct Case {
        const char *what;
        std::function<void(FakeCloudFileManager &)> change;
        QString selected;
        QString message;   // empty: not refused
    };
    const QString folderMessage = QStringLiteral("The selected folder is uploading. Please try again later.");
    const QString fileMessage = QStringLiteral("The selected file is uploading. Please try again later.");
    // A change anywhere in F counts against the folder: an edited x.pdf in G refuses F with the
    // folder message, as does status 2 on G or on F itself. For a single file, either an edit or
    // status 2 is enough.
    const QList<Case> cases{
        {"a synced folder", [](FakeCloudFileManager &) {}, "F", {}},
        {"a file edited two levels down", [](FakeCloudFileManager &a) { a.setEdited("id:F/G/x", true); }, "F", folderMessage},
        {"a sub-folder waiting for upload", [](FakeCloudFileManager &a) { a.row("id:F/G")->syncStatus = 2; }, "F", folderMessage},
        {"the folder itself waiting for upload", [](FakeCloudFileManager &a) { a.row("id:F")->syncStatus = 2; }, "F", folderMessage},
        {"a synced file", [](FakeCloudFileManager &) {}, "f.pdf", {}},
        {"a file waiting for upload", [](FakeCloudFileManager &a) { a.row("id:file")->syncStatus = 2; }, "f.pdf", fileMessage},
        {"an edited file", [](FakeCloudFileManager &a) { a.setEdited("id:file", true); }, "f.pdf", fileMessage},
    };
    QYLFileViewController *browser = showBrowser(account);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All the cases share this account, so every row is put back to unedited and status 0
        // before the next change is made.
        for (const char *id : {"id:F", "id:F/G", "id:F/G/x", "id:file"}) {
            account->setEdited(id, false);
            account->row(id)->syncStatus = 0;
        }
        c.change(*account);
        select(browser, {c.selected});
        // True means that the action is refused, so it must match the cases that expect a message.
        EXPECT_EQ(browser->checkFileFolderForAction(), !c.message.isEmpty());
        // Read without a wait, because the check puts its alert up before it returns.
        AlertView *alert = shownAlert(QStringLiteral("UploadCheckAlert"));
        // No alert is read as an empty message, which is what the cases without a refusal expect.
        EXPECT_EQ(alert ? alert->message() : QString(), c.message);
        if (alert) {
            EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
            // Removed at once, or the next case would find this alert and take it for its own.
            delete alert;
        }
    }
    // An item without a row is never refused.
    account->removeRow(QStringLiteral("id:file"));
    // Made by hand, since the listing has no entry to select once the row is gone. It carries the
    // ID of the removed row, so a lookup by that ID finds nothing.
    QYLEntityFilePtr loose = std::make_shared<QYLCloudFile>(QStringLiteral("/f.pdf"), false);
    loose->setFileID(QStringLiteral("id:file"));
    browser->editingData()->setSelectedFiles({loose});
    EXPECT_FALSE(browser->checkFileFolderForAction());
    // The library is never refused.
    delete window;
    // Cleared before showBrowser() sets it again, so that TearDown has no deleted window to delete
    // if the test stops in between.
    window = nullptr;
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "a"));
    QYLFileViewController *local = showBrowser(library());
    select(local, {"a.pdf"});
    EXPECT_FALSE(local->checkFileFolderForAction());
}
