// The name screen, typed into and confirmed with the mouse or Return: what the field shows per
// mode, how a typed name is cleaned and completed, what is refused with the screen left open
// (an empty name, hidden names, names too long, a rename the store could not make), the
// unique names of new items in the library and the typed name kept by a cloud account.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLRenameVC.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/AlertView.h"
#include "widgets/QYLTextField.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// With no name this gives the documents folder itself, without a trailing slash, so the same
// helper serves for the library's root and for an item in it.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Walks the application's top-level windows and keeps only alerts that are visible. The tests
// compare the result with a one-element list, so a second alert on screen fails them just as a
// missing or wrong one does.
QStringList shownAlertMessages()
{
    QStringList messages;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible()) messages << a->message();
    return messages;
}

// Hides alerts instead of deleting them. That is enough for shownAlertMessages(), which skips
// hidden ones, so the next check starts from an empty list.
void closeAlerts()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible()) a->hide();
}

// Turns each delegate call into one string, a word for the callback and then its argument.
// Comparing calls with a one-element list therefore checks which callback ran, what it was given
// and that nothing else was called.
struct Recorder : QYLRenameVCDelegate {
    void QYLRenameVCOnFinishRenaming(QYLRenameVC *, const QString &path) override { calls << QStringLiteral("renamed ") + path; }
    void QYLRenameVCOnFinishAddNewFolder(QYLRenameVC *, const QString &name) override { calls << QStringLiteral("folder ") + name; }
    void QYLRenameVCOnFinishAddNewBlankPDF(QYLRenameVC *, const QString &name) override { calls << QStringLiteral("pdf ") + name; }
    QStringList calls;
};

// Screens are given the address of recorder. As a member of the fixture it lives until after
// TearDown() has deleted the window, so it must not become a local of a helper such as present().
class NameScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
        window = new QWidget;
        window->resize(1024, 768);
        window->show();
        // A fatal failure here makes the framework skip the test body but still run TearDown(), so
        // the window is deleted either way.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        closeAlerts();
        delete window;
        // Lets events that are still queued run now, before the next test sets up its own home and
        // window.
        QApplication::processEvents();
    }
    // Asks the provider at each use and keeps no manager in the fixture, because the home folder
    // is replaced for each test and, in one of them, for each case.
    static std::shared_ptr<QYLFileManager> library() { return QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal); }

    // The screen in its navigation controller in a form sheet over the window, as the browser shows it.
    QPointer<QYLRenameVC> present(QYLDocumentType type, const QYLEntityFilePtr &file, bool rename, bool folder)
    {
        auto *screen = new QYLRenameVC(type);
        // The delegate, the file and both modes are set before the sheet is presented, because the
        // tests read the title and the field's first text as soon as the screen is visible.
        screen->setDelegate(&recorder);
        screen->setFileObj(file);
        screen->setIsRenameMode(rename);
        screen->setIsNewFolder(folder);
        QYLFormSheet::present(window, new QYLNavigationController(screen), true);
        EXPECT_TRUE(TestSupport::waitFor([&] { return screen->isVisible(); }));
        // The raw pointer becomes a guarded one on return. It turns null when the screen is
        // deleted, which isOpen() relies on.
        return screen;
    }
    // Types the text in place of the field's and clicks Done in the navigation bar.
    static void typeAndDone(QYLRenameVC *screen, const QString &text)
    {
        // Selecting everything and pressing Backspace empties the field first, so the text
        // replaces the name shown and isn't added to it. The screen must still be alive, as it is
        // used without a check.
        screen->txtFileName()->selectAll();
        QTest::keyClick(screen->txtFileName(), Qt::Key_Backspace);
        for (const QChar c : text) {
            // Characters below 128 go through as ordinary key clicks. Others, such as U+00E9, have
            // no char to pass, so they are sent as a key event that carries the text itself.
            if (c.unicode() < 128) QTest::keyClick(screen->txtFileName(), char(c.unicode()));
            else QTest::sendKeyEvent(QTest::Click, screen->txtFileName(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
        // Done may close the sheet, so pending events are run before the caller asks isOpen() or
        // reads the recorder.
        QApplication::processEvents();
    }
    // Closed screens are deleted soon after: the pointer is looked at through a guard.
    static bool isOpen(const QPointer<QYLRenameVC> &screen)
    {
        // Three states count as closed: the screen has been deleted, it belongs to no form sheet,
        // or its sheet is hidden. The null check has to come first, since the sheet is looked up
        // from the screen.
        if (!screen) return false;
        QYLFormSheet *sheet = QYLFormSheet::of(screen);
        return sheet && sheet->isVisible();
    }
    QWidget *window = nullptr;
    Recorder recorder;
};
}

TEST_F(NameScreenTest, TheFieldShowsTheNameAndDoneCompletesIt)
{
    struct Case {
        const char *existing;   // a file or folder (ending in "/") in the library
        const char *shown;      // the field's first text
        const char *typed;
        const char *result;     // what stands in the library afterwards
    };
    // Only the last extension is hidden and put back: "archive.tar.pdf" shows "archive.tar", and
    // typing "kept" gives "kept.pdf". A folder's dot is part of its name, so "a.b" is shown whole
    // and "c.d" gains nothing. A file without an extension gets none. In "  a/b:c  " the outer
    // spaces, the slash and the colon go, which leaves "abc" and then "abc.pdf".
    const Case cases[] = {
        {"Report.pdf", "Report", "Summary", "Summary.pdf"},
        {"a.b/", "a.b", "c.d", "c.d"},
        {"Draft.pdf", "Draft", "  a/b:c  ", "abc.pdf"},
        {"README", "README", "NOTES", "NOTES"},
        {"archive.tar.pdf", "archive.tar", "kept", "kept.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.existing);
        TestSupport::freshHome();
        QString name = QString::fromUtf8(c.existing);
        // The trailing slash only marks the case as a folder. It is cut off below so that name is
        // the real one in the lookups and in the check that the old item is gone.
        const bool folder = name.endsWith(QLatin1Char('/'));
        if (folder) {
            name.chop(1);
            ASSERT_TRUE(QDir().mkpath(documents(name)));
        } else {
            ASSERT_TRUE(TestSupport::writeFile(documents(name), "x"));
        }
        // The recorder is shared by all cases of the test, so the calls of the case before have to
        // be dropped for the one-element comparison to hold.
        recorder.calls.clear();
        QYLEntityFilePtr entity = library()->fileWithPath(documents(name));
        ASSERT_TRUE(entity);
        QPointer<QYLRenameVC> screen = present(QYLDocumentTypeLocal, entity, true, false);
        EXPECT_EQ(screen->windowTitle(), QStringLiteral("Rename"));
        EXPECT_EQ(screen->txtFileName()->text(), QString::fromUtf8(c.shown));
        // The icon depends on folder or file, not on the extension: "README" is expected to show
        // the PDF icon too.
        EXPECT_EQ(screen->iconName(), folder ? QStringLiteral("thumbnail-folder-empty") : QStringLiteral("thumbnail-file-icon-pdf"));
        typeAndDone(screen, QString::fromUtf8(c.typed));
        EXPECT_FALSE(isOpen(screen));
        EXPECT_TRUE(QFileInfo::exists(documents(QString::fromUtf8(c.result))));
        // Together with the line above this shows a move: the new name exists and the old one
        // doesn't, so a copy would fail.
        EXPECT_FALSE(QFileInfo::exists(documents(name)));
        EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("renamed ") + documents(QString::fromUtf8(c.result))});
        QApplication::processEvents();
    }
}

TEST_F(NameScreenTest, ReturnIsDoneAndAnUnchangedNameClosesWithNoStoreOrDelegateCall)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("Report.pdf"), "x"));
    QYLEntityFilePtr entity = library()->fileWithPath(documents("Report.pdf"));
    // A folder's modification time changes when an entry is added, removed or renamed in it. It
    // must therefore be read after Report.pdf is written and before the screen is used.
    const QDateTime changed = QFileInfo(documents()).lastModified();
    QPointer<QYLRenameVC> screen = present(QYLDocumentTypeLocal, entity, true, false);
    QTest::keyClick(screen->txtFileName(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(isOpen(screen));
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(documents("Report.pdf")));
    EXPECT_EQ(QFileInfo(documents()).lastModified(), changed);   // nothing was moved in the folder
}

TEST_F(NameScreenTest, RefusedNamesAlertAndKeepTheScreenOpen)
{
    // 300 one-byte letters and ".pdf" make 304 bytes, well over the limit of 255.
    const QString tooLong = QString(300, QLatin1Char('n'));
    struct Case {
        QString typed;
        QString message;
        QString fieldAfter;
    };
    const Case cases[] = {
        {QStringLiteral("???"), QStringLiteral("Please fill file name!"), QString()},
        {QStringLiteral("   "), QStringLiteral("Please fill file name!"), QString()},
        {QStringLiteral(".."), QStringLiteral("A name can't begin with \".\""), QStringLiteral("..")},
        {QStringLiteral(".x"), QStringLiteral("A name can't begin with \".\""), QStringLiteral(".x")},
        {tooLong, QStringLiteral("The name is too long."), tooLong},
        // 251 bytes and ".pdf" make 255: still a name; 252 make 256: too long.
        {QString(126, QChar(0x00E9)), QStringLiteral("The name is too long."), QString(126, QChar(0x00E9))},
    };
    ASSERT_TRUE(TestSupport::writeFile(documents("Report.pdf"), "x"));
    for (const Case &c : cases) {
        // Cut to 12 characters so that a failure message doesn't carry the 300-letter name.
        SCOPED_TRACE(c.typed.left(12).toStdString());
        recorder.calls.clear();
        // Each case opens a new screen on the same file. That works because a refused name leaves
        // Report.pdf where it was, which is checked below.
        QPointer<QYLRenameVC> screen = present(QYLDocumentTypeLocal, library()->fileWithPath(documents("Report.pdf")), true, false);
        typeAndDone(screen, c.typed);
        EXPECT_TRUE(isOpen(screen));
        EXPECT_EQ(shownAlertMessages(), QStringList{c.message});
        EXPECT_EQ(screen->txtFileName()->text(), c.fieldAfter);
        EXPECT_TRUE(recorder.calls.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(documents("Report.pdf")));
        // An alert left visible would be counted in the next case and break its one-element
        // comparison.
        closeAlerts();
        QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(isOpen(screen));
    }
    // The longest name the file system takes is still one.
    QPointer<QYLRenameVC> screen = present(QYLDocumentTypeLocal, library()->fileWithPath(documents("Report.pdf")), true, false);
    // 251 one-byte letters and the four of ".pdf" make exactly 255 bytes. With the 256-byte case
    // above this fixes the limit from both sides.
    typeAndDone(screen, QString(251, QLatin1Char('m')));
    EXPECT_FALSE(isOpen(screen));
    EXPECT_TRUE(QFileInfo::exists(documents(QString(251, QLatin1Char('m')) + QStringLiteral(".pdf"))));
}

TEST_F(NameScreenTest, ALibraryRenameTheStoreCannotMakeAlertsAndKeepsTheScreenOpen)
{
    ASSERT_TRUE(QDir().mkpath(documents("Old")));
    QYLEntityFilePtr entity = library()->fileWithPath(documents("Old"));
    QPointer<QYLRenameVC> screen = present(QYLDocumentTypeLocal, entity, true, false);
    // The folder must go after the entity is fetched and the screen is open. The name "New" is
    // valid in itself, so the refusal can come only from the store.
    ASSERT_TRUE(QDir(documents("Old")).removeRecursively());   // gone under the screen
    typeAndDone(screen, QStringLiteral("New"));
    EXPECT_TRUE(isOpen(screen));
    EXPECT_EQ(shownAlertMessages(), QStringList{QStringLiteral("An error occurred. Cannot rename the file")});
    EXPECT_EQ(screen->txtFileName()->text(), QStringLiteral("New"));
    // The entity must keep its old name when the store fails, or it would name a folder that was
    // never made.
    EXPECT_EQ(entity->fileName(), QStringLiteral("Old"));
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(documents("New")));
}

// The clash is with a file on disk that the library doesn't list, so a search for a free name that
// looked only at listed items would miss it. The number goes before the last dot even for a
// folder: "data.bin" becomes "data 1.bin".
TEST_F(NameScreenTest, AFolderRenamedOntoAnUnlistedItemsNameTakesTheNextFreeNameAndBothStay)
{
    ASSERT_TRUE(QDir().mkpath(documents("Folder")));
    ASSERT_TRUE(TestSupport::writeFile(documents("data.bin"), "data"));   // not listed: no supported extension
    QPointer<QYLRenameVC> screen = present(QYLDocumentTypeLocal, library()->fileWithPath(documents("Folder")), true, false);
    typeAndDone(screen, QStringLiteral("data.bin"));
    EXPECT_FALSE(isOpen(screen));
    // Reading the contents back shows that the file was neither replaced nor emptied, which a
    // check for its existence alone would not.
    EXPECT_EQ(TestSupport::readFile(documents("data.bin")), QByteArray("data"));
    EXPECT_TRUE(QFileInfo(documents("data 1.bin")).isDir());
    // The delegate is given the path the folder really got, not the name that was typed.
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("renamed ") + documents("data 1.bin")});
}

TEST_F(NameScreenTest, NewItemsAreNamedUniquelyInTheLibraryAndHandedToTheDelegate)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("Notes.pdf"), "1"));
    ASSERT_TRUE(TestSupport::writeFile(documents("Notes 1.pdf"), "2"));
    ASSERT_TRUE(QDir().mkpath(documents("New Folder")));
    // For a new item the screen is given the folder that will hold it, not an item to rename.
    const QYLEntityFilePtr root = library()->fileWithPath(documents());
    struct Case {
        bool folder;
        const char *title;
        const char *shown;
        const char *typed;   // null: the first text left as it is
        const char *call;
    };
    // "Notes" becomes "Notes.pdf"; that and "Notes 1.pdf" are taken, so the result is "Notes
    // 2.pdf". A typed "Notes.pdf" still gets the extension, giving "Notes.pdf.pdf", which is free.
    // A folder gets no extension, but its name must differ from the files' names too, so
    // "Notes.pdf" also ends as "Notes 2.pdf".
    const Case cases[] = {
        {false, "New Document", "New Document", "Notes", "pdf Notes 2.pdf"},
        {false, "New Document", "New Document", "Notes.pdf", "pdf Notes.pdf.pdf"},
        {false, "New Document", "New Document", nullptr, "pdf New Document.pdf"},
        {true, "New Folder", "New Folder", nullptr, "folder New Folder 1"},
        {true, "New Folder", "New Folder", "Notes.pdf", "folder Notes 2.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        recorder.calls.clear();
        QPointer<QYLRenameVC> screen = present(QYLDocumentTypeLocal, root, false, c.folder);
        EXPECT_EQ(screen->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(screen->txtFileName()->text(), QString::fromUtf8(c.shown));
        if (c.typed) typeAndDone(screen, QString::fromUtf8(c.typed));
        else QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(isOpen(screen));
        EXPECT_EQ(recorder.calls, QStringList{QString::fromUtf8(c.call)});
    }
    // The screen makes nothing itself.
    EXPECT_FALSE(QFileInfo::exists(documents("Notes 2.pdf")));
    // Because nothing is created, the cases don't affect each other: the first and the last both
    // arrive at "Notes 2.pdf".
    EXPECT_FALSE(QFileInfo::exists(documents("New Folder 1")));
}

TEST_F(NameScreenTest, ACloudAccountKeepsTheTypedNameAndItsFailedRenameKeepsTheScreenOpen)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFile(QStringLiteral("f1"), QStringLiteral("/"), QStringLiteral("/Notes.pdf"), "n", true, 2);
    const QYLEntityFilePtr root = account->getFileItemByCloudPath(QStringLiteral("/"));
    ASSERT_TRUE(root);
    // Does the work of present() for a screen built from an account instead of a document type. It
    // leaves the new-folder mode at its default, and the first call below is accordingly expected
    // to be for a PDF.
    const auto show = [&](const QYLEntityFilePtr &file, bool rename) {
        auto *screen = new QYLRenameVC(account);
        screen->setDelegate(&recorder);
        screen->setFileObj(file);
        screen->setIsRenameMode(rename);
        QYLFormSheet::present(window, new QYLNavigationController(screen), true);
        EXPECT_TRUE(TestSupport::waitFor([&] { return screen->isVisible(); }));
        return QPointer<QYLRenameVC>(screen);
    };
    QPointer<QYLRenameVC> screen = show(root, false);
    EXPECT_TRUE(screen->useAsyncCall());
    EXPECT_EQ(screen->asyncFileManager(), account.get());
    typeAndDone(screen, QStringLiteral("Notes"));
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("pdf Notes.pdf")});   // the account handles the clash

    recorder.calls.clear();
    QYLEntityFilePtr file = account->getFileItemByCloudPath(QStringLiteral("/Notes.pdf"));
    ASSERT_TRUE(file);
    // From here the fake account fails renames until the list is cleared, so one screen can be
    // taken through a failure and then a success.
    account->sync().failing << QStringLiteral("rename");
    screen = show(file, true);
    typeAndDone(screen, QStringLiteral("Other"));
    EXPECT_TRUE(isOpen(screen));
    EXPECT_EQ(shownAlertMessages(), QStringList{QStringLiteral("An error occurred. Cannot rename the file")});
    // As in the library, a failed rename must leave the entity's name alone.
    EXPECT_EQ(file->fileName(), QStringLiteral("Notes.pdf"));
    EXPECT_TRUE(recorder.calls.isEmpty());
    closeAlerts();

    account->sync().failing.clear();
    // Done is clicked again without typing. The rename to "Other.pdf" can succeed only if the open
    // screen kept "Other" in its field after the failure.
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(isOpen(screen));
    EXPECT_EQ(file->fileName(), QStringLiteral("Other.pdf"));
    // For an account the delegate gets the path within the cloud, not one on the local disk.
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("renamed /Other.pdf")});
    EXPECT_EQ(account->sync().serverLog.last(), QStringLiteral("rename //Notes.pdf to Other.pdf"));
}

TEST_F(NameScreenTest, TheLayoutFollowsTheIdiomAndTheWindowsAspect)
{
    struct Case {
        bool phone;
        QSize window;
        QRect icon, field;   // x -1: centred on the screen's width
        // The distance from the top of the field to the top of the hint below it.
        int d;
    };
    // On a tablet only the icon changes with the aspect, while the field stays in place. In
    // portrait the 145-wide icon is centred on a width of 540, and whole-number division puts it
    // at 197. On a phone both icon and field change.
    const Case cases[] = {
        {false, QSize(1024, 768), QRect(160, 80, 220, 200), QRect(20, 298, 500, 34), 50},
        {false, QSize(768, 1024), QRect((540 - 145) / 2, 80, 145, 228), QRect(20, 298, 500, 34), 50},
        {true, QSize(667, 375), QRect(130, 80, 220, 200), QRect(110, 220, 260, 40), 34},
        {true, QSize(375, 667), QRect(-1, 10, 98, 146), QRect(-1, 156, 260, 34), 34},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.phone << " " << c.window.width() << "x" << c.window.height());
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = c.phone ? DeviceProfile::Idiom::Phone : DeviceProfile::Idiom::Tablet;
        // Set before the screen is built, so that nothing in it can have read the idiom of the
        // case before.
        DeviceProfile::setCurrent(profile);
        window->resize(c.window);
        QApplication::processEvents();
        QPointer<QYLRenameVC> screen = present(QYLDocumentTypeLocal, library()->fileWithPath(documents()), false, true);
        ASSERT_TRUE(screen);
        screen->applyLayout();
        const int width = screen->width();
        QRect icon = c.icon, field = c.field;
        // Resolves the -1 markers with the width the screen really has. At a width of 375 the
        // 98-wide icon would start at 138 and the 260-wide field at 57.
        if (icon.x() < 0) icon.moveLeft((width - icon.width()) / 2);
        if (field.x() < 0) field.moveLeft((width - field.width()) / 2);
        // The aspect is that of the window beneath, not of the sheet, whose own shape can differ.
        EXPECT_EQ(screen->isLandscapeLayout(), c.window.width() > c.window.height());
        EXPECT_EQ(screen->imgFileThumb()->geometry(), icon);
        EXPECT_EQ(screen->txtFileName()->geometry(), field);
        // The hint is placed relative to the field. For the tablet, a field at (20, 298) of 500 by
        // 34 with d 50 gives a hint at (20, 348) of 510 by 94.
        EXPECT_EQ(screen->txtLable()->geometry(), QRect(field.x(), field.y() + c.d, field.width() + 10, field.height() + 60));
        EXPECT_EQ(screen->txtFileName()->font().pixelSize(), c.phone ? 14 : 16);
        EXPECT_TRUE(screen->doneButton()->isVisible());
        EXPECT_TRUE(screen->cancelButton()->isVisible());
        // The whole hint fits its place.
        const QRect hint = QFontMetrics(screen->txtLable()->font())
                               .boundingRect(QRect(0, 0, screen->txtLable()->width(), 10000), Qt::TextWordWrap, screen->txtLable()->text());
        // The text was measured with wrapping at the label's real width but in a box 10000 high,
        // so its height is what it needs and not what it was given.
        EXPECT_LE(hint.height(), screen->txtLable()->height());
        EXPECT_EQ(screen->window()->focusWidget(), screen->txtFileName());   // the keyboard opens at once
        screen->window()->grab().save(QDir::tempPath() + QStringLiteral("/folivex-name-screen-%1x%2.png").arg(c.window.width()).arg(c.window.height()));
        QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(isOpen(screen));
    }
    // The current profile is shared by the whole process, so it is put back for the tests that
    // follow.
    DeviceProfile::resetToMachine();
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(NameScreenTest, AnOnScreenKeyboardOverTheFieldMovesTheScreenUpAndBackWhenItGoes)
{
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = DeviceProfile::Idiom::Tablet;
    DeviceProfile::setCurrent(profile);
    QPointer<QYLRenameVC> screen = present(QYLDocumentTypeLocal, library()->fileWithPath(documents()), false, true);
    ASSERT_TRUE(screen);
    screen->applyLayout();
    const QRect field = screen->txtFileName()->geometry();
    // The room between the bottom of the field and the bottom of the screen: the height a keyboard
    // may have before it covers the field.
    const int freeSpace = screen->height() - (field.y() + field.height());
    // A keyboard that leaves the field free changes nothing.
    screen->keyboardWillShow(QRectF(0, 0, 1024, freeSpace - 1));
    // One pixel less than the free room must not move anything.
    EXPECT_EQ(screen->txtFileName()->geometry(), field);
    // A taller one moves everything up by what it covers and 50 more.
    const int keyboard = freeSpace + 100;
    // This keyboard is 100 higher than the free room, so it covers 100 and the shift is 150. The
    // icon, whose top is at 80 on a tablet in either aspect, goes to -70, partly above the
    // screen's edge.
    screen->keyboardWillShow(QRectF(0, 0, 1024, keyboard));
    EXPECT_EQ(screen->txtFileName()->geometry(), field.translated(0, -(keyboard - freeSpace + 50)));
    EXPECT_EQ(screen->imgFileThumb()->y(), 80 - (keyboard - freeSpace + 50));
    screen->keyboardWillHide();
    // The field must return to exactly where it started, so the shift may not leave any remainder
    // behind.
    EXPECT_EQ(screen->txtFileName()->geometry(), field);
    DeviceProfile::resetToMachine();
}
