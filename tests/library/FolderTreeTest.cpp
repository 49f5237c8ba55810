// The folder picker, driven by real clicks in a temporary library: the store list, entering and
// leaving folders, sorting and file rows, titles, and Done and Cancel as root or pushed.
#include "TestSupport.h"
#include "frame/NavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFolderTreeVC.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLLocalFileManager.h"
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// With no name this gives the documents folder itself, without a trailing slash. With "b.pdf" it
// gives that folder, a slash and "b.pdf".
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Stands in for the picker's opener. It keeps the last call's arguments beside a count, so a test
// can tell a call that never came from one that came twice.
struct Recorder : QYLFolderTreeVCDelegate {
    void QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                   const QYLEntityFilePtr &folder) override
    {
        ++finished;
        lastAction = actionType;
        chosen = folder;
        // Visibility has to be read inside the call: a picker that is the root of its stack is
        // already hidden by the time the click on Done returns.
        pickerVisibleAtCall = picker && picker->isVisible();
    }
    int finished = 0;
    // Starts at -1, which no test passes as an action, so an untouched recorder can't be mistaken
    // for one that received action 0.
    int lastAction = -1;
    bool pickerVisibleAtCall = false;
    QYLEntityFilePtr chosen;
};

// The texts come in display order, so comparing the list checks the sorting as well as the
// content. Child items are not walked: the picker shows one level at a time as top-level rows.
QStringList rowTexts(const QYLFolderTreeVC *picker)
{
    QStringList out;
    for (int i = 0; i < picker->treeView()->topLevelItemCount(); ++i) out << picker->treeView()->topLevelItem(i)->text(0);
    return out;
}

// Returns void because ASSERT_EQ needs it. A failed match leaves only this helper, and the test
// goes on with the row unclicked.
void clickRow(QYLFolderTreeVC *picker, const QString &text)
{
    QTreeWidget *tree = picker->treeView();
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    // visualItemRect answers in viewport coordinates, so the click goes to the viewport. Sent to
    // the tree itself, the same point could be off by the frame.
    const QRect rect = tree->visualItemRect(found.constFirst());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QApplication::processEvents();
}

class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        QDir().mkpath(documents());
    }
    // Deleting a null pointer does nothing, so a test that stops before it has made a window still
    // tears down normally.
    void TearDown() override { delete window; }
    // The picker becomes the root of a new stack, which is the case with a Cancel button and a
    // Done that dismisses. A test of the pushed case builds its own stack instead.
    QYLFolderTreeVC *showPicker(int action)
    {
        auto *picker = new QYLFolderTreeVC(action);
        window = new NavigationController(picker);
        window->resize(500, 600);
        window->show();
        // EXPECT and not ASSERT, because the fatal form compiles only in functions that return
        // void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        return picker;
    }
    // Owned by the fixture. Setting it a second time in one test would lose the first window,
    // since TearDown deletes just the one it points to.
    NavigationController *window = nullptr;
};
}

TEST_F(FolderTreeTest, NothingSetUpListsLibraryAloneAndEnteringItEnablesDoneWithTheRoot)
{
    QYLFolderTreeVC *picker = showPicker(1);
    Recorder recorder;
    picker->setDelegate(&recorder);
    EXPECT_EQ(rowTexts(picker), QStringList{QStringLiteral("Library")});
    EXPECT_FALSE(picker->treeView()->topLevelItem(0)->icon(0).isNull());   // the store's drawn icon
    EXPECT_FALSE(picker->doneButton()->isEnabled());
    EXPECT_TRUE(picker->cancelButton()->isVisible());
    // A disabled button emits no click, so the count must still be 0 after this.
    QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.finished, 0);

    clickRow(picker, QStringLiteral("Library"));
    EXPECT_TRUE(picker->doneButton()->isEnabled());
    // The documents folder is empty here, and the way back is listed all the same.
    EXPECT_EQ(rowTexts(picker), QStringList{QStringLiteral("Back...")});
    QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
    ASSERT_EQ(recorder.finished, 1);
    EXPECT_EQ(recorder.lastAction, 1);
    // Fatal, because the lines below dereference the folder.
    ASSERT_TRUE(recorder.chosen);
    EXPECT_TRUE(recorder.chosen->isDirectory());
    // Both sides are made canonical, so a temporary home reached through a symbolic link still
    // compares equal.
    EXPECT_EQ(QDir(recorder.chosen->path()).canonicalPath(), QDir(documents()).canonicalPath());
    EXPECT_EQ(recorder.chosen->documentType(), QYLDocumentTypeLocal);
    EXPECT_FALSE(picker->isVisible());   // the root of its stack dismisses itself
}

// Entries are created out of order, b before A and z before C, so a listing in creation order
// would fail. Folder z standing before file A shows that the folders form a group of their own.
TEST_F(FolderTreeTest, FoldersComeFirstByNameFileRowsDoNothingAndBackLeavesTheLevel)
{
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("b.pdf")), "%PDF-1.4 b\n"));
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("A.pdf")), "%PDF-1.4 a\n"));
    QDir().mkpath(documents(QStringLiteral("z")));
    QDir().mkpath(documents(QStringLiteral("C/inner")));
    QYLFolderTreeVC *picker = showPicker(0);
    clickRow(picker, QStringLiteral("Library"));
    // File rows drop the extension: "A.pdf" reads "A". The extra parentheses keep the commas in
    // the braces from splitting the macro's arguments.
    EXPECT_EQ(rowTexts(picker), (QStringList{"Back...", "C", "z", "A", "b"}));

    clickRow(picker, QStringLiteral("A"));   // a file
    EXPECT_EQ(rowTexts(picker), (QStringList{"Back...", "C", "z", "A", "b"}));
    // The list grows by one for each level entered: 1 inside the store, 2 inside C. Clicking a
    // file must leave it alone.
    EXPECT_EQ(picker->parentList().size(), 1);

    clickRow(picker, QStringLiteral("C"));
    EXPECT_EQ(rowTexts(picker), (QStringList{"Back...", "inner"}));
    EXPECT_EQ(picker->parentList().size(), 2);
    clickRow(picker, QStringLiteral("Back..."));
    EXPECT_EQ(rowTexts(picker), (QStringList{"Back...", "C", "z", "A", "b"}));
    EXPECT_TRUE(picker->doneButton()->isEnabled());
    // The second Back leaves the store itself. The store list is no place to put files, so Done
    // goes off again.
    clickRow(picker, QStringLiteral("Back..."));
    EXPECT_EQ(rowTexts(picker), QStringList{QStringLiteral("Library")});
    EXPECT_FALSE(picker->doneButton()->isEnabled());
}

TEST(FolderTreeIcons, TheUpperCasedExtensionPrefixPicksTheImage)
{
    // "PDFx" passes only if the match ignores case and looks at the start of the extension alone.
    // An unknown extension and an empty one both fall to the generic picture.
    const QList<std::pair<QString, QString>> cases{
        {"pdf", "list-file-icon-pdf"},        {"PDFx", "list-file-icon-pdf"},     {"folder", "folder-list-empty"},
        {"doc", "list-file-icon-word"},       {"Docx", "list-file-icon-word"},    {"rtfd", "list-file-icon-word"},
        {"xlsx", "list-file-icon-excel"},     {"pages", "list-file-icon-pages"},  {"numbers", "list-file-icon-numbers"},
        {"pptx", "list-file-icon-ppt"},       {"key", "list-file-icon-keynotes"}, {"keynote", "list-file-icon-keynotes"},
        {"zip", "list-file-icon-zip"},        {"txt", "list-file-icon-generic"},  {"", "list-file-icon-generic"},
    };
    for (const auto &[ext, image] : cases) EXPECT_EQ(QYLFolderTreeVC::updateThumbImageWithType(ext), image) << ext.toStdString();
}

TEST_F(FolderTreeTest, TitlesFollowTheActionUnlessTheOpenerGaveOne)
{
    // These pickers are never shown, so the title must be there from construction. Action 5 has
    // none and leaves it empty.
    EXPECT_EQ(QYLFolderTreeVC(0).windowTitle(), QStringLiteral("Copy to"));
    EXPECT_EQ(QYLFolderTreeVC(1).windowTitle(), QStringLiteral("Move to"));
    EXPECT_EQ(QYLFolderTreeVC(5).windowTitle(), QString());
    QYLFolderTreeVC *picker = showPicker(1);
    // Set before a level is entered, because entering one is the moment at which the picker could
    // put its own title back.
    picker->setWindowTitle(QStringLiteral("Choose Directory"));
    clickRow(picker, QStringLiteral("Library"));
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Choose Directory"));
}

TEST_F(FolderTreeTest, APushedPickerHasNoCancelAndItsDoneCallsTheDelegateWithoutDismissing)
{
    // A plain widget takes the root place, so the picker is second in the stack and has something
    // to go back to.
    auto *opener = new QWidget;
    window = new NavigationController(opener);
    window->resize(500, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *picker = new QYLFolderTreeVC(1);
    Recorder recorder;
    picker->setDelegate(&recorder);
    window->pushViewController(picker, false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return picker->isVisible(); }));
    EXPECT_FALSE(picker->cancelButton()->isVisible());
    clickRow(picker, QStringLiteral("Library"));
    QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
    ASSERT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.pickerVisibleAtCall);
    EXPECT_TRUE(picker->isVisible());
    // Done leaves the stack as it was: taking a pushed picker away is left to the opener.
    EXPECT_EQ(window->topViewController(), picker);
}

TEST_F(FolderTreeTest, CancelGoesToTheDelegateAndReportsNoFolder)
{
    // Adds the cancel callback to the recorder, so one object shows both that Cancel was reported
    // and that Done was not. The callback dismisses the picker itself.
    struct Canceller : Recorder {
        void folderTreeVCDidCancel(QYLFolderTreeVC *picker) override { ++cancelled; picker->dismiss(false); }
        int cancelled = 0;
    } recorder;
    QYLFolderTreeVC *picker = showPicker(0);
    picker->setDelegate(&recorder);
    // A folder is entered first, so there is one that Cancel could wrongly report.
    clickRow(picker, QStringLiteral("Library"));
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.cancelled, 1);
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_FALSE(picker->isVisible());
}

TEST_F(FolderTreeTest, ACloudLevelShowsTheOverlayUntilItsListingArrivesAndANilListIsAnEmptyLevel)
{
    QYLFolderTreeVC *picker = showPicker(0);
    // Built by hand with Dropbox as its type. The test installs no account for it, so the listing
    // that arrives holds nothing.
    auto folder = std::make_shared<QYLFileItem>(QStringLiteral("/"), true);
    folder->setFileID(QStringLiteral("/"));
    folder->setDocumentType(QYLDocumentTypeDropbox);
    auto node = std::make_shared<QYLTreeNode>(folder);
    picker->loadFolderWithParent(node);
    // Checked before events are processed: the overlay must be up by the time the call returns.
    EXPECT_TRUE(QYLProgressOverlay::overlayFor(picker));
    ASSERT_TRUE(TestSupport::waitFor([&] { return !QYLProgressOverlay::overlayFor(picker); }));
    EXPECT_TRUE(picker->data().isEmpty());
    // Back to the store list while a listing is out: its late answer changes nothing.
    picker->loadFolderWithParent(node);
    picker->loadFolderWithParent(nullptr);
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(picker));
    // These rounds give the late listing a chance to arrive. Without them the check below could
    // pass merely because the answer was still on its way.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(rowTexts(picker), QStringList{QStringLiteral("Library")});
}
