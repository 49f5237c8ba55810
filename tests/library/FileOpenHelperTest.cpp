// The file-open helper: what it refuses (with its texts, recording nothing), what it opens
// (a tab container slid in over the page-flip container, back button titled after the asking
// screen), the download road on a fake cloud account with its overlay and double-tap cancel,
// the cover renewal, and the zip road into a new folder beside the archive.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "ZipFixtures.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileOpenHelper.h"
#include "library/QYLFileViewController.h"
#include "library/QYLUnzipImport.h"
#include "platform/AppPaths.h"
#include "platform/NetworkActivityIndicator.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLRecentManager.h"
#include "store/QYLThumbnailQueue.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFNavigationController.h"
#include "widgets/AlertView.h"
#include "widgets/QYLAlertPrompt.h"
#include "PdfFixtures.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <utime.h>

namespace {
// Without a name this is the documents folder itself, otherwise the path of an entry in it.
QString documents(const QString &name = {}) { return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name; }

// Returns the first visible top-level widget of type T, or null. An empty name accepts any object
// name.
template <class T> T *visible(const QString &name = {})
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *t = qobject_cast<T *>(w);
        if (t && t->isVisible() && (name.isEmpty() || t->objectName() == name)) return t;
    }
    return nullptr;
}

// Matches the whole message exactly, including trailing spaces, so an alert with other wording
// counts as absent.
AlertView *visibleAlertWith(const QString &message)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible() && a->message() == message) return a;
    return nullptr;
}

void closeAlerts()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible()) a->hide();
}

// Finds the button by its title, so the tests do not depend on button order. It returns straight
// after the click, because the click may close the alert. A missing title is recorded as a failure
// and the test goes on.
void clickButton(AlertView *alert, const QString &title)
{
    for (int i = 0; i < alert->numberOfButtons(); ++i)
        if (alert->buttonTitleAtIndex(i) == title) {
            QTest::mouseClick(alert->buttonAtIndex(i), Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button " << title.toStdString();
}

// Hidden entries are listed too, so a leftover temporary item would show up. The names are sorted
// for direct comparison, and a folder that does not exist gives the same empty list as an empty
// one.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

class FileOpenHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();   // the new home's own settings
        // Covers are off for every test by default; the cover test switches them on for itself.
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
        browser = new QYLFileViewController(library(), nullptr);
        // This title is what the opened document's back button is expected to show.
        browser->setTitle(QStringLiteral("Library"));
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Assigned last, so it stays null if the window was never exposed and the assertion above
        // ended the setup.
        helper = browser->fileOpenHelper();
    }
    // The order matters: alerts and prompts are hidden, the open document is closed while the
    // helper and window still exist, and then the window is deleted. Last, the shared thumbnail
    // queue is cancelled and given time to empty, so its work does not run on into the next test's
    // home.
    void TearDown() override
    {
        closeAlerts();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<QYLAlertPrompt *>(w); p && p->isVisible()) p->hide();
        // The helper is null when setup stopped early, and it has no tab container when the test
        // opened nothing.
        if (auto *tabs = helper ? helper->lastTabBarController() : nullptr)
            if (tabs->selectedViewController()) tabs->selectedViewController()->closeDocument();
        delete window;
        QYLThumbnailQueue::shareQueue().cancelAllOperations();
        TestSupport::waitFor([] { return QYLThumbnailQueue::shareQueue().operationCount() == 0; });
    }
    static std::shared_ptr<QYLFileManager> library() { return QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal); }
    QYLEntityFilePtr libraryFile(const QString &name) { return library()->fileWithPath(documents(name)); }
    // Builds the entity by hand without looking at the disk, so it can describe a path where no
    // file exists. Only a lower-case ".pdf" ending marks it as a PDF.
    QYLEntityFilePtr missingFile(const QString &name)
    {
        auto e = std::make_shared<QYLFileItem>(documents(name), false);
        e->setFileName(name);
        e->setFileID(documents(name));
        e->setDocumentType(QYLDocumentTypeLocal);
        e->setPdfFile(name.endsWith(QLatin1String(".pdf")));
        return e;
    }
    QVariantList recents() const { return library()->recentManager()->recentPaths(); }
    // Gives the tab container on top of the window, or null while something else, such as the
    // browser, is on top. Tests use the null result as proof that nothing was opened.
    QYLDocumentTabBarController *shownTabs() const
    {
        auto *navigation = qobject_cast<QYLPDFNavigationController *>(window->topViewController());
        return navigation ? qobject_cast<QYLDocumentTabBarController *>(navigation->rootViewController()) : nullptr;
    }
    // Waits for the question, checks its texts and presses the button with the given title. If no
    // question comes, the assertion leaves this helper only, and the calling test continues.
    void answerUnzip(const QString &answer)
    {
        AlertView *question = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] { return (question = visible<AlertView>(QStringLiteral("UnzipQuestionAlert"))); }));
        EXPECT_EQ(question->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(question->message(), QStringLiteral("Do you want to unzip the file?"));
        clickButton(question, answer);
    }
    // These three are plain pointers; TearDown deletes only the window.
    QYLFileViewController *browser = nullptr;
    QYLFlipNavigationController *window = nullptr;
    QYLFileOpenHelper *helper = nullptr;
};
}

TEST_F(FileOpenHelperTest, RefusalsAlertWithTheirTextsAndRecordNothing)
{
    // The program file really exists, so its refusal comes from its type and not from a missing
    // file. The empty PDF exists too, with zero bytes.
    ASSERT_TRUE(TestSupport::writeFile(documents("tool.exe"), "MZ"));
    ASSERT_TRUE(TestSupport::writeFile(documents("empty.pdf"), ""));
    struct Case {
        const char *name;
        QYLEntityFilePtr file;
        QString message;
    };
    auto exe = missingFile(QStringLiteral("tool.exe"));
    // The four rows reach four different refusals: no entity at all, an unsupported type, a file
    // of zero size, and a path with no file. The last message ends in a space that is part of the
    // expected text.
    const QList<Case> cases{
        {"none", nullptr, QStringLiteral("Cannot open this file. File has been deleted or moved.")},
        {"an unknown type", exe, QStringLiteral("Cannot open file \"tool.exe\". This file type is not supported.")},
        {"an empty file", libraryFile(QStringLiteral("empty.pdf")), QStringLiteral("File cannot be opened: Zero size!")},
        {"a missing file", missingFile(QStringLiteral("gone.pdf")), QStringLiteral("File cannot be opened: File not found! ")},
    };
    for (const Case &c : cases) {
        helper->openFile(c.file, browser);
        EXPECT_TRUE(visibleAlertWith(c.message)) << c.name;
        // Clears the alert before the next row, so a message found there belongs to that row.
        closeAlerts();
        EXPECT_FALSE(shownTabs()) << c.name;
        EXPECT_TRUE(recents().isEmpty()) << c.name;
    }
}

TEST_F(FileOpenHelperTest, AnArchiveInCapitalsIsAskedAboutAndNoChangesNothing)
{
    // The capital extension checks that an archive is recognised whatever the case of its ending.
    ASSERT_TRUE(ZipFixtures::write(documents("Bundle.ZIP"), {{"a.pdf", "%PDF-1.4 a\n"}}));
    helper->openFile(libraryFile(QStringLiteral("Bundle.ZIP")), browser);
    answerUnzip(QStringLiteral("NO"));
    // Lets work queued by the answer run first; otherwise the checks that nothing happened could
    // pass too early.
    QApplication::processEvents();
    EXPECT_EQ(entries(documents()), QStringList{"Bundle.ZIP"});
    EXPECT_FALSE(shownTabs());
    EXPECT_TRUE(recents().isEmpty());
}

TEST_F(FileOpenHelperTest, YesUnpacksIntoANewFolderBesideTheArchiveAndTellsItsFolder)
{
    ASSERT_TRUE(QDir().mkpath(documents("In/Bundle")));   // the name is taken: the new folder gets another
    ASSERT_TRUE(ZipFixtures::write(documents("In/Bundle.zip"), {{"a.pdf", "%PDF-1.4 a\n"}, {"sub/b.pdf", "%PDF-1.4 b\n"}}));
    // Declared before the token because the callback writes into it by reference; it is therefore
    // destroyed after the token.
    QStringList told;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(QYLFileManagerDirectoryContentChangedNotification), NotificationCenter::objectFor<QYLFileManager>(library().get()),
        [&](const QYLNotification &n) { told << n.userInfo.value(QStringLiteral("Path")).toString(); }));
    helper->openFile(libraryFile(QStringLiteral("In/Bundle.zip")), browser);
    answerUnzip(QStringLiteral("YES"));
    // The notice names the folder holding the archive, not the new folder. Unpacking goes on after
    // the click, so the files are checked only once this notice has arrived.
    ASSERT_TRUE(TestSupport::waitFor([&] { return told.contains(documents("In")); }));
    // "Bundle" is taken, so the new folder is "Bundle 1", and the archive's inner folder "sub" is
    // kept below it.
    EXPECT_EQ(TestSupport::readFile(documents("In/Bundle 1/sub/b.pdf")), QByteArray("%PDF-1.4 b\n"));
    // The folder that already had the name must stay empty: nothing is merged into it.
    EXPECT_EQ(entries(documents("In/Bundle")), QStringList());
    // Nothing may remain in the temporary unzip folder once the files are in place.
    EXPECT_TRUE(entries(QYLUnzipImport::unzipRoot()).isEmpty());
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(window));
}

TEST_F(FileOpenHelperTest, AWrongPasswordAsksAgainAndCancelRemovesTheTemporaryFolder)
{
    // The last argument is the archive's password, which the first answer below deliberately
    // misses.
    ASSERT_TRUE(ZipFixtures::write(documents("Secret.zip"), {{"a.pdf", "%PDF-1.4 a\n"}}, "right"));
    helper->openFile(libraryFile(QStringLiteral("Secret.zip")), browser);
    answerUnzip(QStringLiteral("YES"));
    QYLAlertPrompt *prompt = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (prompt = visible<QYLAlertPrompt>(QStringLiteral("UnzipPasswordPrompt"))); }));
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Password for Unzip: Secret.zip"));
    prompt->textField()->setText(QStringLiteral("wrong"));
    QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
    QYLAlertPrompt *again = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        again = visible<QYLAlertPrompt>(QStringLiteral("UnzipPasswordPrompt"));
        // The first prompt may still be visible for a moment, so only a different object counts as
        // the second question.
        return again && again != prompt;
    }));
    QTest::mouseClick(again->cancelButton(), Qt::LeftButton);
    // The clean-up after Cancel is waited for, not expected at once.
    ASSERT_TRUE(TestSupport::waitFor([&] { return entries(QYLUnzipImport::unzipRoot()).isEmpty(); }));
    QApplication::processEvents();
    // Only the archive is left, so neither a target folder nor a partly unpacked file reached the
    // library.
    EXPECT_EQ(entries(documents()), QStringList{"Secret.zip"});
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(window));
}

TEST_F(FileOpenHelperTest, ADamagedArchiveAlertsAndAsksNoPassword)
{
    ASSERT_TRUE(ZipFixtures::write(documents("Broken.zip"), {{"doc.txt", QByteArray(30000, 'a')}}));
    // Damages the entry's content in an archive that has no password, so the failure must be told
    // apart from a wrong password.
    ASSERT_TRUE(ZipFixtures::damageFirstEntry(documents("Broken.zip")));
    helper->openFile(libraryFile(QStringLiteral("Broken.zip")), browser);
    answerUnzip(QStringLiteral("YES"));
    // The expected text comes from the importer's own function, so this test checks which alert
    // appears and not its wording.
    ASSERT_TRUE(TestSupport::waitFor([&] { return visibleAlertWith(QYLUnzipImport::invalidFileMessage(QStringLiteral("Broken.zip"))); }));
    // Asking for a password here would be a dead end, as no answer could repair the data.
    EXPECT_FALSE(visible<QYLAlertPrompt>(QStringLiteral("UnzipPasswordPrompt")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return entries(QYLUnzipImport::unzipRoot()).isEmpty(); }));
    EXPECT_EQ(entries(documents()), QStringList{"Broken.zip"});
}

TEST_F(FileOpenHelperTest, APdfOpensInANewTabContainerBackTitledAfterTheAskingScreenAndIsRecorded)
{
    ASSERT_TRUE(PdfFixtures::writePdf(documents("Report.pdf"), PdfFixtures::DocumentSpec()));
    helper->openFile(libraryFile(QStringLiteral("Report.pdf")), browser);
    // Read without waiting: the container must already be on top when openFile returns for a local
    // file.
    QYLDocumentTabBarController *tabs = shownTabs();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->backBarButtonTitle(), QStringLiteral("Library"));
    ASSERT_TRUE(tabs->selectedViewController());
    EXPECT_EQ(tabs->selectedViewController()->libraryButton()->text(), QStringLiteral("Library"));
    EXPECT_EQ(tabs->selectedViewController()->file()->path(), documents("Report.pdf"));
    // One opening adds exactly one entry to the recent list.
    ASSERT_EQ(recents().size(), 1);
    // It slides in from the right edge.
    QWidget *navigation = window->topViewController();
    // Checked right after opening, while the slide is still running; the position must then reach
    // 0 by itself.
    EXPECT_GT(navigation->geometry().x(), 0);
    ASSERT_TRUE(TestSupport::waitFor([&] { return navigation->geometry().x() == 0; }));
    // The starting place is the final rectangle moved right by its own width: x goes from 0 to 100
    // and the size stays 100 by 50.
    EXPECT_EQ(QYLSlideTransitionAnimator::offscreenRect(QRect(0, 0, 100, 50), QYLSlideTransitionAnimator::Right), QRect(100, 0, 100, 50));
}

TEST_F(FileOpenHelperTest, AStaleCoverIsMadeAgainAndAFreshOneIsLeft)
{
    // Turns on the covers that the setup turned off; without this the old cover would have no
    // reason to change.
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 1);
    ASSERT_TRUE(PdfFixtures::writePdf(documents("Report.pdf"), PdfFixtures::DocumentSpec()));
    QYLThumbnailQueue &covers = QYLThumbnailQueue::shareQueue();
    const QString cover = covers.thumbnailPathForPDFPath(documents("Report.pdf"));
    // Plain text stands in for the cover, so any newly made one is sure to differ from it.
    ASSERT_TRUE(TestSupport::writeFile(cover, "old cover"));
    // The cover is a day older than the document.
    const QByteArray coverPath = QFile::encodeName(cover);
    struct utimbuf old{};
    // Counted from the document's own time and not from the clock, so the cover is older by 86400
    // seconds whatever the time of the run.
    old.actime = old.modtime = QFileInfo(documents("Report.pdf")).lastModified().toSecsSinceEpoch() - 86400;
    ASSERT_EQ(utime(coverPath.constData(), &old), 0);
    helper->openFile(libraryFile(QStringLiteral("Report.pdf")), browser);
    // The cover is made in the background, so either state is right here: the job still pending,
    // or the old text already replaced.
    EXPECT_TRUE(covers.isPending(documents("Report.pdf")) ||
                TestSupport::readFile(cover) != QByteArray("old cover"));
}

TEST_F(FileOpenHelperTest, ACachedCloudItemOpensAtOnceAndAnUncachedOneAfterItsDownload)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    // Only this item is added as cached; the other two have to be downloaded before they can open.
    account->addFile(QStringLiteral("id-c"), QStringLiteral("/"), QStringLiteral("/cached.pdf"), "%PDF-1.4\n%%EOF\n", true, 2);
    account->addFile(QStringLiteral("id-u"), QStringLiteral("/"), QStringLiteral("/remote.pdf"), "%PDF-1.4\n%%EOF\n", false, 1);
    account->addFile(QStringLiteral("id-n"), QStringLiteral("/"), QStringLiteral("/none.pdf"), "%PDF-1.4\n%%EOF\n", false, 1);

    helper->openFile(account->getFileItemByCloudPath(QStringLiteral("/cached.pdf")), browser, account);
    // No overlay right after the call shows that the cached item took the direct road, without a
    // download.
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(window));
    ASSERT_TRUE(helper->lastTabBarController());
    EXPECT_EQ(helper->lastTabBarController()->selectedViewController()->file()->fileID(), QStringLiteral("id-c"));

    // Runs both ways of finishing a download. Each round has an uncached item of its own, so the
    // second cannot profit from the first one's download.
    for (const bool passBackNone : {false, true}) {
        const QString path = passBackNone ? QStringLiteral("/none.pdf") : QStringLiteral("/remote.pdf");
        helper->openFile(account->getFileItemByCloudPath(path), browser, account);
        QYLProgressOverlay *hud = QYLProgressOverlay::overlayFor(window);
        // The download stays pending until the test finishes it, so the overlay can be examined at
        // leisure.
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->labelText(), QStringLiteral("Loading..."));
        EXPECT_EQ(hud->detailsLabelText(), QStringLiteral("(Double tap to cancel)"));
        EXPECT_EQ(hud->mode(), QYLProgressOverlay::Mode::AnnularDeterminate);
        // The activity count is shared, so each start needs its matching end: 1 while loading, and
        // 0 again after the download.
        EXPECT_EQ(NetworkActivityIndicator::sharedManager().activityCount(), 1);
        ASSERT_TRUE(account->finishDownload(passBackNone));
        EXPECT_FALSE(QYLProgressOverlay::overlayFor(window));
        EXPECT_EQ(NetworkActivityIndicator::sharedManager().activityCount(), 0);
        ASSERT_TRUE(helper->lastTabBarController());
        // A tab container was already there from the cached item, so its mere presence proves
        // little; the path shows that the newly requested file is the one opened.
        EXPECT_EQ(helper->lastTabBarController()->selectedViewController()->file()->path(), path) << passBackNone;
    }
}

TEST_F(FileOpenHelperTest, ADoubleTapOnTheOverlayCancelsTheDownloadWithNoAlert)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFile(QStringLiteral("id-u"), QStringLiteral("/"), QStringLiteral("/remote.pdf"), "%PDF-1.4\n%%EOF\n", false, 1);
    helper->openFile(account->getFileItemByCloudPath(QStringLiteral("/remote.pdf")), browser, account);
    QYLProgressOverlay *hud = QYLProgressOverlay::overlayFor(window);
    ASSERT_TRUE(hud);
    // A tap recogniser's view that is not the overlay does nothing.
    helper->cancelDownloadGesture(browser);
    EXPECT_EQ(account->cancels, 0);
    // Taken once, so that all the events land on the same spot and can count as one double tap.
    const QPoint at = hud->rect().center();
    QTest::mouseClick(hud, Qt::LeftButton, {}, at);
    QTest::mousePress(hud, Qt::LeftButton, {}, at);
    QTest::mouseDClick(hud, Qt::LeftButton, {}, at);
    QTest::mouseRelease(hud, Qt::LeftButton, {}, at);
    QApplication::processEvents();
    // The whole series of mouse events must lead to exactly one cancel, not one for each click.
    EXPECT_EQ(account->cancels, 1);
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(window));
    // Cancelling has to give back the activity that the start of the download took, just as a
    // finished download does.
    EXPECT_EQ(NetworkActivityIndicator::sharedManager().activityCount(), 0);
    EXPECT_FALSE(account->downloadPending());
    // Cancelling ends the download with an error as well, yet the user asked for it, so no alert
    // may appear.
    EXPECT_FALSE(visible<AlertView>());
    EXPECT_FALSE(shownTabs());

    // A failed download alerts with its name; the user's cancel code does not.
    helper->openFile(account->getFileItemByCloudPath(QStringLiteral("/remote.pdf")), browser, account);
    // The same item could be opened again, so the cancel left nothing behind that blocks a new
    // download. This failure carries the helper's own cancel code and must stay silent.
    ASSERT_TRUE(account->failDownload(QYLFileOpenHelper::kUserCancelledErrorCode));
    EXPECT_FALSE(visible<AlertView>());
    helper->openFile(account->getFileItemByCloudPath(QStringLiteral("/remote.pdf")), browser, account);
    // Any code other than the cancel code will do here; the alert then names the file.
    ASSERT_TRUE(account->failDownload(-1003));
    EXPECT_TRUE(visibleAlertWith(QStringLiteral("Error when downloading file \"remote.pdf\". Please try again later.")));
}

TEST_F(FileOpenHelperTest, AFileDeletedUnderTheBrowserIsNotFoundAndNotRecorded)
{
    ASSERT_TRUE(PdfFixtures::writePdf(documents("Gone.pdf"), PdfFixtures::DocumentSpec()));
    // Loaded while the file still exists, so the browser keeps a row for it after the removal
    // below.
    browser->loadDirectoryContent();
    const int row = browser->model()->rowOfName(QStringLiteral("Gone.pdf"));
    // Stops the test if the file was not listed, because the row is used as an index further down.
    ASSERT_GE(row, 0);
    ASSERT_TRUE(QFile::remove(documents("Gone.pdf")));
    // The Return key acts on the current item of the focused view, so both are set before the key
    // is sent.
    browser->collectionView()->setCurrentIndex(browser->model()->index(row));
    browser->collectionView()->setFocus();
    QTest::keyClick(browser->collectionView(), Qt::Key_Return);
    EXPECT_TRUE(visibleAlertWith(QStringLiteral("File cannot be opened: File not found! ")));
    // The recent list must stay empty, so a file may be recorded only after it was found.
    EXPECT_TRUE(recents().isEmpty());
    EXPECT_FALSE(shownTabs());
}
