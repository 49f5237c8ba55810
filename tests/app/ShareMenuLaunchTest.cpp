// The share menu in the launched application: a sample's viewer, its action button, the
// action menu's "Share" row (the share menu in the menu's place, its back button returning),
// then "Email", which hands the document to a recording xdg-email through the export options
// screen, and "Dropbox", which after the options screen shows the upload screen.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "cloudscreens/QYLUploadVC.h"
#include "frame/NavigationController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "widgets/AlertView.h"
#include "library/QYLHomeViewController.h"
#include "pages/QYLActionMenuShareViewController.h"
#include "pages/QYLExportFileController.h"
#include "pages/QYLSharingOptionController.h"
#include "platform/AppPaths.h"
#include "panels/QYLActionMenuViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {
// Returns the first visible widget of the type, at any depth and not only among the top-level
// windows, or null. Hidden widgets are passed over, so a menu that still exists but was replaced
// does not count as shown.
template <class T>
T *shown()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) return t;
    return nullptr;
}
}

// Follows a share from the viewer's action button to its end: a mail command, an upload screen or
// an alert about a failed save. The helpers cover the common stretch, with openShareMenu()
// reaching the share menu, clickRow() choosing a service and answerOptions() choosing the format.
// Mail is caught by a script named xdg-email placed first on the PATH, which writes its arguments
// to a log for the test to read. The environment belongs to the whole process, so TearDown puts it
// back.
class ShareMenuLaunchTest : public LaunchFixture {
protected:
    void TearDown() override
    {
        // oldPath is set only when a test has put its script on the PATH, so the other tests leave
        // the variable alone. The script's temporary folder is removed when the test body ends,
        // and the PATH must not go on naming it.
        if (!oldPath.isNull()) qputenv("PATH", oldPath);
        qunsetenv("FOLIVEX_FAKE_MAIL_LOG");
        LaunchFixture::TearDown();
    }
    QYLDocumentTabBarController *tabs() const { return delegate->homeVC()->documentTabBarController(); }
    // The action button, then the "Share" row by keyboard: the share menu once it shows.
    QYLActionMenuShareViewController *openShareMenu(QYLPDFDocumentController *viewer)
    {
        QTest::mouseClick(viewer->actionMenuButton(), Qt::LeftButton);
        QYLActionMenuViewController *menu = nullptr;
        // The pointer is assigned while polling and stays null if the menu does not appear in
        // three seconds; the helper then gives up and the caller's assertion fails.
        TestSupport::waitFor([&] { return (menu = shown<QYLActionMenuViewController>()) != nullptr; }, 3000);
        if (!menu) return nullptr;
        QListWidget *list = menu->menuList();
        const QList<QListWidgetItem *> rows = list->findItems(QStringLiteral("Share"), Qt::MatchExactly);
        EXPECT_EQ(rows.size(), 1);
        if (rows.size() != 1) return nullptr;
        EXPECT_FALSE(rows[0]->icon().isNull()) << "the row's image";
        // The row's disclosure mark: grey strokes near the row's right end.
        {
            const QImage shot = list->viewport()->grab().toImage();
            const QRect r = list->visualItemRect(rows[0]);
            int grey = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.right() - 24; x <= r.right(); ++x) {
                    // The grabbed image can have more pixels than the viewport has units on a
                    // high-density screen, so the position is scaled. With a viewport 300 wide and
                    // an image 600 wide, x = 100 reads pixel 200.
                    const QColor c = shot.pixelColor(x * shot.width() / list->viewport()->width(), y * shot.height() / list->viewport()->height());
                    // A pixel counts as grey when it is darker than the light background and its
                    // red and blue are nearly equal: red 150 with blue 155 counts, red 255 does
                    // not.
                    if (c.red() < 225 && qAbs(c.red() - c.blue()) < 12) ++grey;
                }
            EXPECT_GT(grey, 6) << "a chevron";
            if (!qEnvironmentVariableIsEmpty("FOLIVEX_KEEP_GRABS")) shot.save(qEnvironmentVariable("FOLIVEX_KEEP_GRABS") + "/action-menu.png");
        }
        list->setFocus();
        list->setCurrentItem(rows[0]);
        // Return acts on the current row, so the focus and the current item have to be set before
        // it.
        QTest::keyClick(list, Qt::Key_Return);
        QYLActionMenuShareViewController *share = nullptr;
        TestSupport::waitFor([&] { return (share = shown<QYLActionMenuShareViewController>()) != nullptr; }, 3000);
        return share;
    }
    // The title must match exactly one row. The assertion leaves only this helper, so after a miss
    // the test goes on and fails at its next wait.
    static void clickRow(QListWidget *list, const QString &title)
    {
        const QList<QListWidgetItem *> rows = list->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << title.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
    }
    // Waits for the export options screen and chooses the annotated format, which lets the export
    // continue. Returns null if the screen never shows. The click may already have closed the
    // screen, so the callers only check the result for null.
    QYLSharingOptionController *answerOptions()
    {
        QPointer<QYLSharingOptionController> options;
        TestSupport::waitFor([&] {
            // Asked for anew on each poll, because the screen does not exist until the export has
            // got that far.
            options = tabs() ? tabs()->exportController()->sharingOptionController() : nullptr;
            return options && options->isVisible();
        }, 8000);
        if (!options || !options->isVisible()) return nullptr;
        QTest::mouseClick(options->annotatedFormatButton(), Qt::LeftButton);
        return options;
    }
    // A recording xdg-email first on the PATH; answers the file its arguments go to.
    QString installFakeMail(QTemporaryDir &bin)
    {
        const QString log = bin.filePath(QStringLiteral("argv"));
        // The script writes one argument per line, so a path with spaces such as "Getting
        // Started.pdf" can be told from two separate arguments.
        EXPECT_TRUE(TestSupport::writeFile(bin.filePath(QStringLiteral("xdg-email")),
                                           "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FOLIVEX_FAKE_MAIL_LOG\"\n"));
        // A file without the execute bit would be passed over in the PATH search, and a real
        // xdg-email further along could run instead.
        QFile::setPermissions(bin.filePath(QStringLiteral("xdg-email")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath = qgetenv("PATH");
        // The new folder goes in front so that its script wins the search, and the old entries
        // stay so that other programs are still found.
        qputenv("PATH", (bin.path() + QLatin1Char(':') + QString::fromLocal8Bit(oldPath)).toLocal8Bit());
        qputenv("FOLIVEX_FAKE_MAIL_LOG", log.toLocal8Bit());
        return log;
    }
    static QYLPDFAnnotationPtr square()
    {
        QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
        // Rect holds two opposite corners, so this square is 80 wide and 50 high.
        a->setObject(QVariantList { 100, 100, 180, 150 }, QStringLiteral("Rect"));
        return a;
    }
    static QStringList alertMessages()
    {
        QStringList out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible()) out << alert->message();
        return out;
    }
    QByteArray oldPath;
};

// Runs several shares in a row from one viewer, so each must close its menu and screens completely
// before the next can start.
TEST_F(ShareMenuLaunchTest, ShareThenEmailMailsTheDocumentAndDropboxShowsTheUploadScreen)
{
    launch();
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Getting Started.pdf"));
    ASSERT_TRUE(QFile::exists(path)) << "the samples are in the library";
    ASSERT_TRUE(openFromHome(QStringLiteral("Getting Started.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer && tabs());

    QYLActionMenuShareViewController *share = openShareMenu(viewer);
    ASSERT_TRUE(share);
    // The cast gives the address of the delegate part of the tab bar controller, which is the type
    // of pointer the menu holds.
    EXPECT_EQ(share->delegate(), static_cast<QYLActionMenuDelegate *>(tabs()));
    EXPECT_EQ(share->documentType(), 1);
    {
        QWidget *win = share->window();
        const QImage shot = win->grab().toImage();
        shot.save(QDir(AppPaths::tmp()).filePath(QStringLiteral("share-menu.png")));
        if (!qEnvironmentVariableIsEmpty("FOLIVEX_KEEP_GRABS")) shot.save(qEnvironmentVariable("FOLIVEX_KEEP_GRABS") + "/share-menu.png");
    }
    // The back button returns to the action menu.
    NavigationController *navigation = NavigationController::of(share);
    ASSERT_TRUE(navigation);
    ASSERT_TRUE(navigation->navigationBar()->backButton()->isVisible());
    QTest::mouseClick(navigation->navigationBar()->backButton(), Qt::LeftButton);
    // The action menu must be the top of the same navigation controller again, so the back button
    // pops the share menu instead of opening a new popover.
    ASSERT_TRUE(TestSupport::waitFor([&] { return qobject_cast<QYLActionMenuViewController *>(navigation->topViewController()); }, 3000));
    processEvents(50);
    EXPECT_FALSE(shown<QYLActionMenuShareViewController>());
    // Closing the menu, then the road again.
    tabs()->menuPopoverController()->dismissPopoverAnimated(false);
    // Lets the closing finish before the action button is clicked again.
    processEvents(50);

    // A recording xdg-email.
    QTemporaryDir bin;
    // The folder lives until the end of the test body, so the script and its log are there for the
    // whole test.
    ASSERT_TRUE(bin.isValid());
    const QString log = bin.filePath(QStringLiteral("argv"));
    ASSERT_TRUE(TestSupport::writeFile(bin.filePath(QStringLiteral("xdg-email")),
                                       "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FOLIVEX_FAKE_MAIL_LOG\"\n"));
    QFile::setPermissions(bin.filePath(QStringLiteral("xdg-email")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Stored in the fixture so that TearDown can put the old PATH back.
    oldPath = qgetenv("PATH");
    qputenv("PATH", (bin.path() + QLatin1Char(':') + QString::fromLocal8Bit(oldPath)).toLocal8Bit());
    qputenv("FOLIVEX_FAKE_MAIL_LOG", log.toLocal8Bit());

    share = openShareMenu(viewer);
    ASSERT_TRUE(share);
    // The spy is set up before the row is clicked, so a mail that finishes early is still
    // recorded.
    QSignalSpy mailed(tabs()->exportController(), &QYLExportFileController::mailFinished);
    clickRow(share->sectionList(0), QStringLiteral("Email"));
    QYLSharingOptionController *options = answerOptions();
    ASSERT_TRUE(options);
    EXPECT_FALSE(tabs()->menuPopoverController()) << "the menu went";
    // wait() returns only for a signal that arrives after it is called, so the count is checked
    // first in case the mail has already finished.
    ASSERT_TRUE(mailed.count() > 0 || mailed.wait(10000));
    EXPECT_TRUE(mailed[0][0].toBool());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int attach = int(args.indexOf(QStringLiteral("--attach")));
    ASSERT_GE(attach, 0) << args.join(QLatin1Char(' ')).toStdString();
    // The path follows its option as the next argument, so there must be one after "--attach"
    // before it is read.
    ASSERT_LT(attach + 1, args.size());
    const QString copy = args[attach + 1];
    // The mail gets a copy in a share folder of its own, and the copy keeps the document's name
    // because that is the name a recipient sees.
    EXPECT_TRUE(copy.contains(QStringLiteral("/ExportingTmp/share-")) && copy.endsWith(QStringLiteral("/Getting Started.pdf")))
        << copy.toStdString();
    // Nothing was changed in this document, so the copy must match it byte for byte.
    EXPECT_EQ(TestSupport::readFile(copy), TestSupport::readFile(path));
    EXPECT_EQ(args.first(), QStringLiteral("--utf8"));

    // "Dropbox": through the options screen to the upload screen.
    processEvents(100);
    share = openShareMenu(viewer);
    ASSERT_TRUE(share);
    // The second section holds the cloud services; "Email" and "Open-In" are in the first.
    clickRow(share->sectionList(1), QStringLiteral("Dropbox"));
    ASSERT_TRUE(answerOptions());
    QYLUploadVC *upload = nullptr;
    // The upload screen is created after the options are answered, so the lambda fetches it again
    // on each poll.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (upload = tabs()->exportController()->uploadController()) && upload->isVisible(); }, 5000));
    EXPECT_EQ(upload->sharingService(), 7);
    EXPECT_EQ(upload->uploadFiles().size(), 1);
    // No account is linked in the test, so the flow ends at this note without any transfer.
    EXPECT_TRUE(upload->noteLabel()->text().contains(QStringLiteral("No Dropbox account is linked"))) << upload->noteLabel()->text().toStdString();
    EXPECT_FALSE(tabs()->menuPopoverController()) << "the menu went";
    upload->grab().save(QDir(AppPaths::tmp()).filePath(QStringLiteral("upload.png")));
    // Closes the upload screen so that the viewer is free for the next share.
    upload->finish();
    processEvents(100);

    // "Open-In": the options screen for service 4, its menu to point at the action button.
    share = openShareMenu(viewer);
    ASSERT_TRUE(share);
    clickRow(share->sectionList(0), QStringLiteral("Open-In"));
    QPointer<QYLSharingOptionController> openIn;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        openIn = tabs()->exportController()->sharingOptionController();
        return openIn && openIn->isVisible();
    }, 8000));
    EXPECT_EQ(openIn->sharingService(), 4);
    EXPECT_EQ(tabs()->exportController()->openInTempView(), viewer->actionMenuButton());
    EXPECT_FALSE(tabs()->menuPopoverController()) << "the menu went";
    // Ends the export at the options screen; without an answer no file is handed on.
    openIn->doCancel();
}

TEST_F(ShareMenuLaunchTest, TheMailedCopyHoldsTheChangeSavedFirst)
{
    launch();
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Getting Started.pdf"));
    ASSERT_TRUE(openFromHome(QStringLiteral("Getting Started.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer && tabs());
    // The later checks search the raw bytes for "/Square", which proves something only if the
    // sample does not contain it beforehand.
    ASSERT_FALSE(TestSupport::readFile(path).contains("/Square"));
    ASSERT_TRUE(viewer->document()->loadPage(0)->addAnnotation(square()));
    // Without an unsaved change there would be nothing for the share to save first.
    ASSERT_TRUE(viewer->hasChange());
    QTemporaryDir bin;
    const QString log = installFakeMail(bin);
    QYLActionMenuShareViewController *share = openShareMenu(viewer);
    ASSERT_TRUE(share);
    QSignalSpy mailed(tabs()->exportController(), &QYLExportFileController::mailFinished);
    clickRow(share->sectionList(0), QStringLiteral("Email"));
    ASSERT_TRUE(answerOptions());
    ASSERT_TRUE(mailed.count() > 0 || mailed.wait(10000));
    // Two files are checked: the document itself, which must have been saved, and below it the
    // mailed copy, which must have been made after that save.
    EXPECT_TRUE(TestSupport::readFile(path).contains("/Square")) << "saved before the share";
    const QStringList args = QString::fromUtf8(TestSupport::readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int attach = int(args.indexOf(QStringLiteral("--attach")));
    ASSERT_GE(attach, 0);
    ASSERT_LT(attach + 1, args.size());
    EXPECT_TRUE(TestSupport::readFile(args[attach + 1]).contains("/Square")) << "the copy holds the change";
}

// Makes the save that precedes a share fail and checks that the share stops there: the menu
// closes, an alert appears, and neither the options nor the upload screen is created.
TEST_F(ShareMenuLaunchTest, OnAPhoneACloudRowClosesTheMenuAndAFailedSaveSharesNothing)
{
    // Set before the launch, so that the screens are built for a phone from the start.
    useIdiom(DeviceProfile::Idiom::Phone);
    launch();
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Getting Started.pdf"));
    ASSERT_TRUE(openFromHome(QStringLiteral("Getting Started.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer && tabs());
    // On a phone the menu is pushed over the viewer's container: reach the container by the viewer.
    QPointer<QYLDocumentTabBarController> container = viewer->tabBarController();
    // Gives both the length for the size limit and the bytes the file must still have at the end.
    const QByteArray original = TestSupport::readFile(path);
    ASSERT_TRUE(viewer->document()->loadPage(0)->addAnnotation(square()));
    QYLActionMenuShareViewController *share = openShareMenu(viewer);
    ASSERT_TRUE(share);
    ASSERT_TRUE(share->closeButton() && share->closeButton()->isVisible()) << "the phone's down arrow";
    ASSERT_TRUE(container->presentedViewController()) << "the menu is presented over the viewer";
    {
        // No file may grow past the document's present length, and the added square makes the
        // saved document longer, so writing it fails. The block keeps the limit to the failing
        // share.
        TestSupport::FileSizeLimit limit(rlim_t(original.size()));
        ASSERT_TRUE(limit.lowered());
        clickRow(share->sectionList(1), QStringLiteral("Dropbox"));
        ASSERT_TRUE(TestSupport::waitFor([&] { return !alertMessages().isEmpty(); }, 15000));
    }
    EXPECT_FALSE(container->presentedViewController()) << "the delegate closed the menu";
    EXPECT_TRUE(alertMessages().first().startsWith(QStringLiteral("Could not save"))) << alertMessages().first().toStdString();
    processEvents(100);
    // answerOptions() is not called here, because the options screen must not appear at all.
    EXPECT_FALSE(container->exportController()->sharingOptionController()) << "nothing shared";
    EXPECT_FALSE(container->exportController()->uploadController());
    // The failed save leaves the file on disk as it was, and the viewer still counts the square as
    // an unsaved change, so it can be saved later.
    EXPECT_EQ(TestSupport::readFile(path), original);
    EXPECT_TRUE(viewer->hasChange());
}
