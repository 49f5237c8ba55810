// The browser's sharing: e-mail and open-in of the selection (in a fake cloud account behind
// "Processing..." while uncached files come down, its double-tap cancel, a failed download
// told and the rest shared; in the library at once), the sharing menu for each store, the
// upload through the export controller (on a phone once the menu has gone) and the download
// screen.
#include "ContainerFake.h"
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "cloudscreens/QYLSharingController.h"
#include "cloudscreens/QYLUploadDownloadVC.h"
#include "frame/NavigationController.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "pages/QYLExportFileController.h"
#include "pages/QYLSharingOptionController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLiCloudFileManager.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// A short but real PDF text with header, catalog and trailer, shared as the content of the test
// files. The same bytes serve the cloud account and the library.
const QByteArray kPdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";

// Without a name the result is the folder alone. Files can be named with a sub-path, as in
// "F/b.pdf", as long as the test has made the folder.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Hidden alerts don't count, so an empty list means that nothing is being told at the moment. The
// order is that of Qt's widget list and should not be relied on when several alerts are up.
QStringList shownAlertMessages()
{
    QStringList out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible()) out << alert->message();
    return out;
}

// Reduces each path to its last part and keeps the order, so a file inside a selected folder,
// F/b.pdf, comes out as "b.pdf".
QStringList names(const QYLEntityFileList &files)
{
    QStringList out;
    for (const QYLEntityFilePtr &f : files) out << QFileInfo(f->path()).fileName();
    return out;
}

// Tests fill a store, show a browser, set the selection with select and then start a share. What
// comes of it is read through options, shownMenu and the overlay. The container provider and the
// device profile are global, so TearDown puts both back, or one test's phone or container would
// carry over into the next.
class BrowserSharingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        account = QYLFileManager::create<FakeCloudFileManager>();
        // Tablet is the starting point, so a test that says nothing about the device gets
        // popovers. Tests about phones change this before building their browser.
        useIdiom(DeviceProfile::Idiom::Tablet);
    }
    void TearDown() override
    {
        // The window goes first, along with the browser inside it. Alerts and form sheets that are
        // still top-level widgets are then deleted separately. If a test has already deleted the
        // window, the pointer is null and this does nothing.
        delete window;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w) || qobject_cast<QYLFormSheet *>(w)) delete w;
        QApplication::processEvents();
        QYLContainerProvider::install(nullptr);
        DeviceProfile::resetToMachine();
    }
    // Starts from the real machine's profile and changes the idiom alone. The setting is global,
    // so call it before showBrowser to have the whole screen built for that idiom.
    static void useIdiom(DeviceProfile::Idiom idiom)
    {
        DeviceProfile profile = DeviceProfile::fromMachine();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
    }
    static std::shared_ptr<QYLFileManager> library() { return QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal); }
    // The window pointer is overwritten without deleting the old window, so a test that loops has
    // to delete it before calling this again. The returned browser belongs to the window and goes
    // with it.
    QYLFileViewController *showBrowser(const std::shared_ptr<QYLFileManager> &manager, const QYLEntityFilePtr &folder = nullptr)
    {
        auto *browser = new QYLFileViewController(manager, folder);
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(800, 700);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        return browser;
    }
    // The selection is set directly instead of by clicks, in the order of the wanted names. Edit
    // mode has to start before the selection is set, because each start brings a new and empty
    // one. A name that isn't listed ends this helper with a failure and leaves the selection
    // untouched.
    static void select(QYLFileViewController *browser, const QStringList &wanted)
    {
        // Lists again first, so the rows looked up below match what the store holds now.
        browser->loadDirectoryContent();
        browser->setEditing(true);
        QYLEntityFileList chosen;
        for (const QString &name : wanted) {
            const int row = browser->model()->rowOfName(name);
            ASSERT_GE(row, 0) << name.toStdString();
            chosen << browser->model()->itemAt(row);
        }
        browser->editingData()->setSelectedFiles(chosen);
    }
    // Null until a share has got as far as its options screen, which makes it fit both for waiting
    // and for showing that a share has not started.
    static QYLSharingOptionController *options(QYLFileViewController *browser)
    {
        return browser->exportFileController() ? browser->exportFileController()->sharingOptionController() : nullptr;
    }
    // The sharing menu being shown (popover or sheet).
    static QYLSharingController *shownMenu()
    {
        // All widgets are searched, not just the top-level ones, since the menu may be nested
        // inside a popover or a sheet.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *menu = qobject_cast<QYLSharingController *>(w); menu && menu->isVisible()) return menu;
        return nullptr;
    }
    static void clickRow(QYLSharingController *menu, int section, const QString &title)
    {
        QListWidget *list = menu->sectionList(section);
        ASSERT_TRUE(list);
        // The title has to match in full: a looser, case-blind search for "Box" would also find
        // "Dropbox" and could click the wrong service.
        const QList<QListWidgetItem *> rows = list->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << title.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
    }
    std::shared_ptr<FakeCloudFileManager> account;
    // Becomes null by itself when the window is deleted, so deleting it in a test and again in
    // TearDown does no harm.
    QPointer<QYLFlipNavigationController> window;
};
}

TEST_F(BrowserSharingTest, InAnAccountTheUncachedFileComesDownBehindProcessingThenTheWholeSelectionIsMailed)
{
    // The download finishes in two ways, depending on what the account passes back. The shared
    // files have to be the same in both, so the browser can't rely on getting a file handed to it.
    for (const bool passBackNone : { false, true }) {
        SCOPED_TRACE(passBackNone);
        account = QYLFileManager::create<FakeCloudFileManager>();
        account->addFile(QStringLiteral("id-a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), kPdf, true, 0);
        // The false marks b.pdf as not cached, so it is the one download of this share. a.pdf is
        // cached and only has to wait for it.
        account->addFile(QStringLiteral("id-b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), kPdf, false, 0);
        QYLFileViewController *browser = showBrowser(account);
        select(browser, { "a.pdf", "b.pdf" });
        browser->sendEmailSelectedFiles();
        QYLProgressOverlay *hud = browser->shareDownloadOverlay();
        ASSERT_TRUE(hud);
        // The overlay is looked up on the whole window, so it covers more than the browser's own
        // view.
        EXPECT_EQ(QYLProgressOverlay::overlayFor(window), hud) << "on the window";
        EXPECT_EQ(hud->labelText(), QStringLiteral("Processing..."));
        EXPECT_EQ(hud->detailsLabelText(), QStringLiteral("(Double tap to cancel)"));
        ASSERT_TRUE(TestSupport::waitFor([&] { return account->downloadPending(); }));
        QApplication::processEvents();
        EXPECT_TRUE(browser->shareDownloadOverlay()) << "until the file is down";
        // a.pdf would be ready to go, but the share waits until the selection is complete and
        // doesn't start with a part of it.
        EXPECT_FALSE(options(browser));
        ASSERT_TRUE(account->finishDownload(passBackNone));
        // The options screen follows the end of the download through the event loop, so it is
        // waited for and not expected at once.
        ASSERT_TRUE(TestSupport::waitFor([&] { return options(browser) != nullptr; }));
        EXPECT_FALSE(browser->shareDownloadOverlay());
        EXPECT_FALSE(QYLProgressOverlay::overlayFor(window));
        QYLSharingOptionController *screen = options(browser);
        EXPECT_EQ(screen->sharingService(), 1);
        // The order of selection is kept: b.pdf stays second although it was fetched separately.
        ASSERT_EQ(names(screen->selectedFiles()), (QStringList { "a.pdf", "b.pdf" }));
        // The downloaded entity reads its new copy.
        EXPECT_TRUE(QFileInfo(screen->selectedFiles()[1]->readingPath()).isFile()) << screen->selectedFiles()[1]->readingPath().toStdString();
        // Each round builds its own account and window, so the old window and any sheet must go
        // before the next round searches for widgets.
        delete window;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QYLFormSheet *>(w)) delete w;
        QApplication::processEvents();
    }
}

TEST_F(BrowserSharingTest, ADoubleTapOnProcessingSharesNothing)
{
    account->addFile(QStringLiteral("id-a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), kPdf, false, 0);
    QYLFileViewController *browser = showBrowser(account);
    select(browser, { "a.pdf" });
    QWidget *anchor = browser->editButton();
    browser->openInSelectedFiles(anchor);
    // The cancel has to meet a download that is really running, otherwise the count of cancels
    // below would prove nothing.
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->downloadPending(); }));
    QYLProgressOverlay *hud = browser->shareDownloadOverlay();
    ASSERT_TRUE(hud);
    const QPoint at = hud->rect().center();
    // A full gesture is played, with a single click ahead of the double one. The several events
    // must add up to one cancel, not one for each.
    QTest::mouseClick(hud, Qt::LeftButton, {}, at);
    QTest::mousePress(hud, Qt::LeftButton, {}, at);
    QTest::mouseDClick(hud, Qt::LeftButton, {}, at);
    QTest::mouseRelease(hud, Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(account->cancels, 1);
    EXPECT_FALSE(browser->shareDownloadOverlay());
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(window));
    EXPECT_FALSE(account->downloadPending());
    // Leaves time for a late answer from the cancelled download, which must not bring up the
    // options screen after all.
    QTest::qWait(50);
    EXPECT_FALSE(options(browser)) << "no options screen";
    EXPECT_TRUE(shownAlertMessages().isEmpty());
    // A new share after the cancel runs again.
    browser->openInSelectedFiles(anchor);
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->downloadPending(); }));
    // The second share gets a download of its own and finishes normally, so the cancel has left
    // nothing behind that would block it.
    ASSERT_TRUE(account->finishDownload());
    ASSERT_TRUE(TestSupport::waitFor([&] { return options(browser) != nullptr; }));
    EXPECT_EQ(options(browser)->sharingService(), 3);
    // The view given at the start is kept through the whole download, so open-in still has its
    // anchor once the file is there.
    EXPECT_EQ(browser->exportFileController()->openInTempView(), anchor);
}

TEST_F(BrowserSharingTest, AFailedDownloadIsToldAndTheRestIsShared)
{
    // One cached file and two uncached ones: b.pdf fails, c.pdf arrives. The share then holds
    // a.pdf and c.pdf, and the one alert names b.pdf.
    account->addFile(QStringLiteral("id-a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), kPdf, true, 0);
    account->addFile(QStringLiteral("id-b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), kPdf, false, 0);
    account->addFile(QStringLiteral("id-c"), QStringLiteral("/"), QStringLiteral("/c.pdf"), kPdf, false, 0);
    QYLFileViewController *browser = showBrowser(account);
    select(browser, { "a.pdf", "b.pdf", "c.pdf" });
    browser->sendEmailSelectedFiles();
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->downloadPending(); }));
    ASSERT_TRUE(account->failDownload(-1009));
    // Downloads run one after another, and a failure moves on to the next file instead of ending
    // the share.
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->downloadPending(); })) << "the next file still comes down";
    EXPECT_TRUE(shownAlertMessages().isEmpty()) << "told once the downloads are over";
    ASSERT_TRUE(account->finishDownload());
    ASSERT_TRUE(TestSupport::waitFor([&] { return options(browser) != nullptr; }));
    // The alert and the options screen are both up: the failure is told without holding back the
    // files that did arrive.
    EXPECT_EQ(shownAlertMessages(), QStringList { "Error when downloading file \"b.pdf\". Please try again later." });
    EXPECT_EQ(names(options(browser)->selectedFiles()), (QStringList { "a.pdf", "c.pdf" }));
}

TEST_F(BrowserSharingTest, InTheLibraryTheShareStartsAtOnceWithNoOverlay)
{
    ASSERT_TRUE(QDir().mkpath(documents("F")));
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), kPdf));
    ASSERT_TRUE(TestSupport::writeFile(documents("F/b.pdf"), kPdf));
    QYLFileViewController *browser = showBrowser(library());
    select(browser, { "a.pdf", "F" });
    browser->sendEmailSelectedFiles();
    EXPECT_FALSE(browser->shareDownloadOverlay());
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(window));
    // Checked without waiting. Library files need no download, so the options screen has to exist
    // as soon as the call returns.
    ASSERT_TRUE(options(browser));
    EXPECT_EQ(options(browser)->sharingService(), 1);
    // The selected folder's files count.
    EXPECT_EQ(names(options(browser)->selectedFiles()), (QStringList { "a.pdf", "b.pdf" }));
    EXPECT_EQ(browser->exportController()->documentType(), QYLDocumentTypeLocal);
    EXPECT_EQ(browser->exportController(), browser->exportFileController()) << "made once";
}

TEST_F(BrowserSharingTest, TheSharingMenuByTypeAndStore)
{
    // One row of the table: the store to show, the menu type to ask for, and the sections with
    // their rows in the order expected.
    struct Case {
        const char *store;
        int type;
        QStringList sections;
        QList<QStringList> rows;
    };
    const QStringList services { "Dropbox", "Google Drive", "OneDrive", "Box" };
    const QStringList create { "New Document", "New Folder" };
    // Type 1 offers creating and downloading, type 9 uploading. The differences are in the stores:
    // the Dropbox account has no "Download From" and leaves its own service out of the upload
    // targets, and a container sub-folder offers "New Document" but no "New Folder".
    const QList<Case> cases {
        { "library", 1, { "Create", "Download From" }, { create, services } },
        { "library", 9, { "Upload To" }, { services } },
        { "dropbox", 1, { "Create" }, { create } },
        { "dropbox", 9, { "Upload To" }, { { "Google Drive", "OneDrive", "Box" } } },
        { "container root", 1, { "Create", "Download From" }, { create, services } },
        { "container sub-folder", 1, { "Create", "Download From" }, { { "New Document" }, services } },
    };
    auto fake = std::make_shared<ContainerFake>(QDir(AppPaths::home()).filePath(QStringLiteral("Container")));
    ASSERT_TRUE(QDir().mkpath(fake->documents() + QStringLiteral("/Sub")));
    // The fake container is installed before the manager is created, so the manager can find it.
    // TearDown takes it out again.
    QYLContainerProvider::install(fake);
    auto container = QYLFileManager::create<QYLiCloudFileManager>();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.store) + " " + std::to_string(c.type));
        const QString store = QString::fromLatin1(c.store);
        QYLFileViewController *browser = nullptr;
        if (store == QLatin1String("library")) browser = showBrowser(library());
        else if (store == QLatin1String("dropbox")) browser = showBrowser(account);
        else if (store == QLatin1String("container root")) browser = showBrowser(container, container->fileWithPath(fake->documents()));
        else browser = showBrowser(container, container->fileWithPath(fake->documents() + QStringLiteral("/Sub")));
        // If the sub-folder weren't found, the browser would be built with no folder and the case
        // would no longer test a sub-folder. The other stores may have none.
        ASSERT_TRUE(browser->currentDirectory() || store != QLatin1String("container sub-folder"));
        browser->showSharingController(browser->editButton(), c.type);
        QYLPopoverController *popover = browser->popoverSharingController();
        ASSERT_TRUE(popover && popover->isPopoverVisible());
        EXPECT_EQ(popover->popoverContentSize(), QSize(320, 420));
        QYLSharingController *menu = shownMenu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->type(), c.type);
        EXPECT_EQ(menu->windowTitle(), c.type == 9 ? QStringLiteral("Upload") : QString());
        QStringList sections;
        for (int s = 0; s < menu->numberOfSections(); ++s) sections << menu->titleForSection(s);
        EXPECT_EQ(sections, c.sections);
        // Rows are compared section by section. The titles were checked first, so the indexes mean
        // the same sections on both sides.
        for (int s = 0; s < c.rows.size(); ++s) EXPECT_EQ(menu->rowTitlesInSection(s), c.rows[s]) << s;
        // A new menu replaces the one shown.
        browser->showSharingController(browser->editButton(), c.type);
        QApplication::processEvents();
        EXPECT_FALSE(popover && popover->isPopoverVisible());
        // Every case shows a new browser, so the old window goes now, before shownMenu could find
        // a menu left over from it.
        delete window;
        QApplication::processEvents();
    }
}

TEST_F(BrowserSharingTest, OnATabletTheUploadStartsAtOnceOnAPhoneOnceTheMenuHasGone)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), kPdf));
    for (const bool phone : { false, true }) {
        SCOPED_TRACE(phone ? "phone" : "tablet");
        // Set before the browser is built. The same upload is then shown in a sheet on the phone
        // and in a popover on the tablet.
        useIdiom(phone ? DeviceProfile::Idiom::Phone : DeviceProfile::Idiom::Tablet);
        QYLFileViewController *browser = showBrowser(library());
        select(browser, { "a.pdf" });
        browser->uploadSelectedFiles(browser->editButton());
        QYLSharingController *menu = shownMenu();
        ASSERT_TRUE(menu);
        // A guarded pointer, because the phone branch has to see the sheet being deleted and a
        // plain pointer couldn't tell.
        QPointer<QYLFormSheet> sheet = QYLFormSheet::of(menu);
        EXPECT_EQ(sheet != nullptr, phone) << "modal on phones, a popover on tablets";
        EXPECT_EQ(browser->popoverSharingController() != nullptr, !phone);
        clickRow(menu, 0, QStringLiteral("Box"));
        // The order on a phone is: the sheet is hidden at once, then deleted, and then the options
        // screen appears. Starting the upload straight away would put a new screen up while the
        // old one is still closing.
        if (phone) {
            EXPECT_FALSE(options(browser)) << "not while the menu is going";
            EXPECT_TRUE(sheet && !sheet->isVisible());
            ASSERT_TRUE(TestSupport::waitFor([&] { return options(browser) != nullptr; }));
            EXPECT_FALSE(sheet) << "the menu went first";
        } else {
            // A popover needs no such wait, so the options screen must be there as soon as the
            // click returns.
            ASSERT_TRUE(options(browser)) << "at once";
            EXPECT_FALSE(browser->popoverSharingController() && browser->popoverSharingController()->isPopoverVisible());
        }
        // Clicking the "Box" row gives service 10 on both devices. The way the menu closes must
        // not change which service or files are passed on.
        EXPECT_EQ(options(browser)->sharingService(), 10);
        EXPECT_EQ(names(options(browser)->selectedFiles()), QStringList { "a.pdf" });
        delete window;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QYLFormSheet *>(w)) delete w;
        QApplication::processEvents();
    }
}

TEST_F(BrowserSharingTest, ADownloadRowShowsTheDownloadScreenWhoseCloseListsTheFolderAgain)
{
    ASSERT_TRUE(QDir().mkpath(documents("In")));
    for (const bool phone : { false, true }) {
        SCOPED_TRACE(phone ? "phone" : "tablet");
        useIdiom(phone ? DeviceProfile::Idiom::Phone : DeviceProfile::Idiom::Tablet);
        QYLFileViewController *browser = showBrowser(library(), library()->fileWithPath(documents("In")));
        browser->importNewFileOrFolder(browser->editButton());
        QYLSharingController *menu = shownMenu();
        ASSERT_TRUE(menu);
        // Taken before the click, while the menu is still there, to compare with the download
        // screen's stack afterwards.
        NavigationController *menuNavigation = NavigationController::of(menu);
        // In this menu section 0 creates and section 1 downloads, so the same service title stands
        // for a download here and for an upload in the upload menu.
        clickRow(menu, 1, QStringLiteral("Google Drive"));
        QApplication::processEvents();
        QYLUploadDownloadVC *download = nullptr;
        // The screen may take a few turns of the event loop to appear, so the search is repeated.
        // The lambda also keeps the screen it found for the checks below.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *d = qobject_cast<QYLUploadDownloadVC *>(w); d && d->isVisible()) download = d;
            return download != nullptr;
        }));
        EXPECT_EQ(download->sharingService(), 8);
        EXPECT_EQ(download->sharingActionType(), 0);
        EXPECT_EQ(download->documentType(), QYLDocumentTypeLocal);
        // Both paths are cleaned first, so a trailing or doubled slash doesn't count as a
        // different folder. The target is the folder being shown, In, and not the top of the
        // library.
        EXPECT_EQ(QDir::cleanPath(download->parentID()), QDir::cleanPath(documents("In")));
        // The home is fresh for the test and no account has been added, so the screen has to say
        // so instead of listing files.
        EXPECT_TRUE(download->noteLabel()->text().contains(QStringLiteral("No Google Drive account is linked")));
        // On a phone the download screen joins the menu's own stack. On a tablet the popover has
        // to be closed, since the screen is shown apart from it.
        if (phone) EXPECT_EQ(NavigationController::of(download), menuNavigation) << "pushed onto the menu's stack";
        else EXPECT_FALSE(browser->popoverSharingController() && browser->popoverSharingController()->isPopoverVisible());
        // Read just before the close, so listings made while the browser was opening don't count.
        // Any increase will do: the folder has to be listed again, but not exactly once.
        const int listings = browser->listingCount();
        QTest::mouseClick(download->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return browser->listingCount() > listings; }));
        QApplication::processEvents();
        // Closing has to take the screen down on both devices. A screen may still exist at this
        // point as long as it isn't visible.
        for (QWidget *w : QApplication::allWidgets())
            EXPECT_FALSE(qobject_cast<QYLUploadDownloadVC *>(w) && w->isVisible());
        delete window;
        QApplication::processEvents();
    }
}
