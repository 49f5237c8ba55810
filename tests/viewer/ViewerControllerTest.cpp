// The viewer controller: creation from the settings, the opening road (downloads, the direct
// and the platform-document roads, password, recovery), setup, reload, saving, copies, the
// newer-revision check and closing.
#include "panels/QYLLeftToolBarController.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "frame/QYLActivityIndicator.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "viewer/QYLScrollView.h"
#include <QApplication>
#include "frame/QYLProgressOverlay.h"
#include "model/QYLForm.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "store/QYLCManager.h"
#include "store/QYLDropboxFileManager.h"
#include "platform/DeviceProfile.h"
#include "platform/MemoryWarning.h"
#include "pages/QYLPageThumbnailManager.h"
#include "panels/QYLActionMenuViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "widgets/AlertView.h"
#include "widgets/QYLAlertPrompt.h"
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace PdfFixtures;

namespace {
// Writes a PDF into the documents folder, over any file of that name; several tests use this to
// change a file between two steps. Each page carries its number as text. A failed write is
// recorded as a test failure, but the path is returned all the same.
QString writeDoc(const QString &name, int pages = 3, const std::optional<Encryption> &encryption = std::nullopt)
{
    DocumentSpec spec;
    // Starts from an empty list so that the page count is exactly the argument: 0 gives a document
    // without pages.
    spec.pages.clear();
    for (int i = 0; i < pages; ++i) spec.pages << PageSpec().withText(QStringLiteral("Page %1").arg(i + 1));
    spec.encryption = encryption;
    const QString path = QDir(AppPaths::documents()).filePath(name);
    EXPECT_TRUE(writePdf(path, spec));
    return path;
}

// Builds a Square that belongs to no page yet. Its contents double as a marker: tests look for
// these bytes in the saved file to see whether the annotation reached the disk.
QYLPDFAnnotationPtr square(const QString &contents)
{
    QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setObject(QVariantList { 100, 100, 160, 140 }, QStringLiteral("Rect"));
    a->setObject(contents, QStringLiteral("Contents"));
    return a;
}

// Tells the two ways of saving apart: appending keeps a file's inode, while a new file put in its
// place brings another. Returns 0 when the file can't be examined.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A fresh store for each call, so a table row starts with its own counters and its own waiting
// completion.
std::shared_ptr<FakeStore> fakeStore() { return QYLFileManager::create<FakeStore>(); }
}

class ViewerControllerTest : public ViewerFixture { };

// Builds viewers without showing them, so what is checked comes from the constructor and the two
// settings alone. The file need not exist, and page 4 is kept because no document is there to
// limit it.
TEST_F(ViewerControllerTest, CreationReadsPageTurningAndViewSettings)
{
    struct Case { int turning; int view; int type; int viewType; int hGap; int vGap; };
    // Columns: stored page turning, stored page view, then the expected turning type, view type,
    // horizontal gap and vertical gap. Turning 3 puts the gap of 2 between columns; the other rows
    // put it between rows.
    const Case cases[] = {
        { 0, 1, 2, 0, 0, 2 },   // 0 counts as 2, which forces the view type to 0
        { 2, 1, 2, 0, 0, 2 },
        { 1, 1, 1, 1, 0, 2 },
        { 3, 1, 3, 1, 2, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.turning);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), c.turning);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageView"), c.view);
        QYLPDFDocumentController viewer(entityFor(QStringLiteral("/nowhere.pdf")), 4);
        EXPECT_EQ(viewer.pageTurningType(), c.type);
        EXPECT_EQ(viewer.pageViewType(), c.viewType);
        EXPECT_EQ(viewer.horizontalGap(), c.hGap);
        EXPECT_EQ(viewer.verticalGap(), c.vGap);
        EXPECT_EQ(viewer.currentPage(), 4);
        EXPECT_EQ(viewer.waitState(), 0);
        EXPECT_TRUE(viewer.renderQueue());
    }
}

TEST_F(ViewerControllerTest, DirectRoadOpensAndSetsUpTheViewer)
{
    // Turning type 3 gives a horizontal gap of 2 and a vertical gap of 0, the two numbers added in
    // the canvas size below.
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 3);
    // Set before opening, since the right tool bar and its place are checked as part of the setup.
    QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(true);
    const QString path = writeDoc(QStringLiteral("three.pdf"));
    RecordingViewer *viewer = open(entityFor(path));
    ASSERT_TRUE(waitReady(viewer));
    EXPECT_EQ(viewer->document()->pageCount(), 3);
    EXPECT_EQ(viewer->pageIndicator()->text(), QStringLiteral("1/3"));
    EXPECT_TRUE(viewer->pageBar()->isVisible());
    ASSERT_TRUE(viewer->rightToolBar());
    EXPECT_TRUE(viewer->rightToolBar()->visible());
    EXPECT_EQ(viewer->rightToolBar()->topPadding(), 74) << "below the strip and the bar";
    ASSERT_TRUE(viewer->leftToolBar());
    EXPECT_FALSE(viewer->leftToolBar()->isShow()) << "setup starts with the panel hidden";
    EXPECT_EQ(viewer->document()->pageThumbManager(), viewer->thumbnailManager());
    EXPECT_FALSE(viewer->activityIndicator()->isAnimating());
    // The canvas stays the gaps wider and taller than the root view beside the right tool
    // bar's column (at fit width the bar covers no page).
    const QSize root = viewer->rootView()->size();
    // Worked example: with a root view 1000 wide and a bar 60 wide, the canvas is 1000 - 60 + 2 =
    // 942 wide and as tall as the root.
    EXPECT_EQ(viewer->canvas()->frame().size(), QSizeF(root.width() - viewer->rightToolBar()->barWidth() + 2, root.height() + 0));
    // The bar slides in along the right edge.
    EXPECT_TRUE(viewer->rightToolBar()->isShow());
    // The bar counts as shown as soon as its slide begins, so its final position has to be waited
    // for.
    EXPECT_TRUE(TestSupport::waitFor([&] { return viewer->rightToolBar()->geometry().left() == root.width() - viewer->rightToolBar()->barWidth(); }));
    EXPECT_EQ(viewer->libraryButton()->text(), QStringLiteral("Library"));
}

// Opens the same three-page file with different stored positions and checks the single page jump
// that setup makes, the current page at that moment and whether a zoom was applied.
TEST_F(ViewerControllerTest, SetupPlacesTheStoredPageAndZoom)
{
    // stored, zoom and offset go in. target is the page jumped to, before is the current page when
    // the jump starts, and zoomEnds counts finished zooms. A stored page 9 of 3 is cut to index 2
    // and runs with current page 1, one less than the target.
    struct Case { const char *name; qint64 stored; double zoom; QPointF offset; qint64 target; qint64 before; int zoomEnds; };
    const Case cases[] = {
        { "beyond the end opens the last page", 9, 1, QPointF(), 2, 1, 0 },
        { "page 0 runs with current page -1", 0, 1, QPointF(), 0, -1, 0 },
        { "zoom 1 at (0, 0) leaves the zoom alone", 1, 1, QPointF(), 1, 0, 0 },
        { "any other pair is applied", 1, 2, QPointF(10, 20), 1, 0, 1 },
    };
    const QString path = writeDoc(QStringLiteral("three.pdf"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingViewer *viewer = open(entityFor(path), nullptr, c.stored, c.zoom, c.offset);
        ASSERT_TRUE(waitReady(viewer));
        // Exactly one jump for each opening; a second would mean that setup ran twice or corrected
        // itself.
        ASSERT_EQ(viewer->gotos.size(), 1);
        EXPECT_EQ(viewer->gotos[0].page, c.target);
        EXPECT_EQ(viewer->gotos[0].currentBefore, c.before);
        EXPECT_EQ(viewer->currentPage(), c.target);
        EXPECT_EQ(viewer->zoomEnds, c.zoomEnds);
    }
}

// Having no pages is not an error: the viewer becomes ready, shows no alert and makes no page
// jump, for which the last index would be 0 - 1 = -1.
TEST_F(ViewerControllerTest, DocumentWithoutPagesGivesAnEmptyReadyViewer)
{
    const QString path = writeDoc(QStringLiteral("empty.pdf"), 0);
    RecordingViewer *viewer = open(entityFor(path));
    ASSERT_TRUE(waitReady(viewer));
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_EQ(viewer->pageIndicator()->text(), QStringLiteral("0/0"));
    EXPECT_TRUE(viewer->gotos.isEmpty()) << "no page -1 is read";
}

// The failed open must end in an alert that names the file, with the spinner stopped, and the
// viewer must not count as ready.
TEST_F(ViewerControllerTest, AFileThatIsNotAPdfTellsTheUser)
{
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("broken.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(path, "not a pdf at all"));
    RecordingViewer *viewer = open(entityFor(path));
    ASSERT_TRUE(TestSupport::waitFor([] { return alertWithMessage(QStringLiteral("broken.pdf")) != nullptr; }));
    EXPECT_FALSE(viewer->isDocumentReady());
    EXPECT_FALSE(viewer->activityIndicator()->isAnimating());
}

// The fake store holds each download until the test delivers its result, so the overlay, its
// progress and a cancel can be checked while the download is under way.
TEST_F(ViewerControllerTest, DownloadRoadTable)
{
    // error is the code handed to the completion, 0 for success. cancelFirst double-clicks the
    // overlay before that. opens and alerts say what the user must see in the end.
    struct Case { const char *name; int error; bool cancelFirst; bool opens; bool alerts; };
    const Case cases[] = {
        { "ok", 0, false, true, false },
        { "-1003 alerts with the file name", -1003, false, false, true },
        { "3072 is silent", 3072, false, false, false },
        { "double-tap cancel calls no completion", 0, true, false, false },
    };
    const QString path = writeDoc(QStringLiteral("cloud.pdf"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = fakeStore();
        store->needsDownload = true;
        RecordingViewer *viewer = open(entityFor(path), store);
        ASSERT_TRUE(TestSupport::waitFor([&] { return store->downloads == 1; }));
        QYLProgressOverlay *hud = QYLProgressOverlay::overlayFor(viewer->rootView());
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->labelText(), QStringLiteral("Loading..."));
        EXPECT_EQ(hud->detailsLabelText(), QStringLiteral("(Double tap to cancel)"));
        // Progress is reported as a fraction from 0 to 1. The first report must turn the overlay
        // into a ring that is a quarter full.
        store->pendingProgress(QString(), 0.25f);
        processEvents();
        EXPECT_EQ(hud->mode(), QYLProgressOverlay::Mode::AnnularDeterminate);
        EXPECT_FLOAT_EQ(hud->progress(), 0.25f);
        if (c.cancelFirst) {
            const QPoint at = hud->rect().center();
            // The events go to the overlay itself, at its centre. Afterwards the store must have
            // been told to cancel exactly once and the overlay must be gone.
            QTest::mouseClick(hud, Qt::LeftButton, {}, at);
            QTest::mousePress(hud, Qt::LeftButton, {}, at);
            QTest::mouseDClick(hud, Qt::LeftButton, {}, at);
            QTest::mouseRelease(hud, Qt::LeftButton, {}, at);
            processEvents();
            EXPECT_EQ(store->cancels, 1);
            EXPECT_FALSE(QYLProgressOverlay::overlayFor(viewer->rootView()));
        }
        // Delivered in the cancelled row too: a result of 0 that arrives after the cancel must not
        // open the document.
        store->deliver(c.error);
        // The rows that open nothing have no event to wait for, so a fixed time is given in which
        // a wrong reaction could appear.
        processEvents(300);
        if (c.opens) ASSERT_TRUE(waitReady(viewer));
        else EXPECT_FALSE(viewer->isDocumentReady());
        EXPECT_EQ(alertWithMessage(QStringLiteral("Error when downloading PDF file \"cloud.pdf\"")) != nullptr, c.alerts);
        if (!c.opens) {
            EXPECT_TRUE(viewer->activityIndicator()->isAnimating()) << "the spinner keeps turning";
        }
        // An alert left open would be found by the search in the next row.
        closeAlerts();
    }
}

// Closing and showing again starts a second download while the first completion is still out. Each
// completion must act for its own opening alone, or a late one would open the document before its
// download is done.
TEST_F(ViewerControllerTest, ClosingDuringADownloadCancelsItAndALateCompletionDoesNothing)
{
    const QString path = writeDoc(QStringLiteral("cloud.pdf"));
    auto store = fakeStore();
    store->needsDownload = true;
    RecordingViewer *viewer = open(entityFor(path), store);
    ASSERT_TRUE(TestSupport::waitFor([&] { return store->downloads == 1; }));
    // Copied before the close, so that the first completion can still be called when the second
    // download is already waiting.
    const auto stale = store->pending;
    viewer->closeDocument();
    EXPECT_EQ(store->cancels, 1);
    EXPECT_TRUE(viewer->isClosed());
    // Shown again, the road starts anew; the old completion still arrives and is ignored.
    viewer->hide();
    viewer->show();
    ASSERT_TRUE(TestSupport::waitFor([&] { return store->downloads == 2; }));
    // Reports success, which makes this the hard case: the viewer must turn it down because its
    // opening has ended, not because of an error.
    stale(nullptr, QYLError());
    processEvents(300);
    EXPECT_FALSE(viewer->isDocumentReady());
    store->deliver();
    EXPECT_TRUE(waitReady(viewer)) << "the new road's own completion opens";
}

// Takes the prompt through a wrong password, the right one, a reload and a cancel. The right
// password is kept in validPassword, and the reload relies on it.
TEST_F(ViewerControllerTest, PasswordPromptTable)
{
    const QString path = writeDoc(QStringLiteral("locked.pdf"), 2, Encryption { "user", "owner", -4 });
    // Waits for a visible prompt named PasswordAlert and returns null on a timeout, so callers
    // must assert the result. The visibility test matters because a dismissed prompt can still be
    // among the application's widgets.
    auto prompt = [] {
        QYLAlertPrompt *p = nullptr;
        TestSupport::waitFor([&] {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *a = qobject_cast<QYLAlertPrompt *>(w); a && a->isVisible() && a->objectName() == QLatin1String("PasswordAlert")) p = a;
            return p != nullptr;
        });
        return p;
    };
    {
        SCOPED_TRACE("wrong, then right");
        RecordingViewer *viewer = open(entityFor(path));
        QYLAlertPrompt *p = prompt();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->textField()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(p->textField(), QStringLiteral("wrong"));
        // The first attempt is confirmed with Return and the second with the OK button, so both
        // ways are covered.
        QTest::keyClick(p->textField(), Qt::Key_Return);
        ASSERT_TRUE(TestSupport::waitFor([] { return alertWithMessage(QStringLiteral("Invalid password. Try again")) != nullptr; }));
        AlertView *invalid = alertWithMessage(QStringLiteral("Invalid password. Try again"));
        EXPECT_EQ(invalid->tag(), 2001);
        // Closing the error alert is what brings the prompt back, so the alert must go before the
        // prompt is looked for again.
        QTest::mouseClick(invalid->buttonAtIndex(0), Qt::LeftButton);
        p = prompt();
        ASSERT_TRUE(p) << "the prompt again";
        QTest::keyClicks(p->textField(), QStringLiteral("user"));
        QTest::mouseClick(p->okButton(), Qt::LeftButton);
        ASSERT_TRUE(waitReady(viewer));
        EXPECT_EQ(viewer->validPassword(), QStringLiteral("user"));
        EXPECT_FALSE(viewer->document()->isLocked());

        SCOPED_TRACE("reload unlocks with the remembered password");
        viewer->reloadDocumentAndUI();
        ASSERT_TRUE(waitReady(viewer));
        EXPECT_FALSE(viewer->document()->isLocked());
        // Events are handled first, so a prompt that had been queued during the reload would be
        // visible to the next check.
        processEvents();
        EXPECT_FALSE(viewer->passwordAlert());
    }
    {
        SCOPED_TRACE("cancel");
        RecordingViewer *viewer = open(entityFor(path));
        QYLAlertPrompt *p = prompt();
        ASSERT_TRUE(p);
        // Cancelling gives up the opening: the spinner stops, in contrast to a cancelled download,
        // and the viewer stays without a ready document.
        QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
        processEvents();
        EXPECT_FALSE(viewer->activityIndicator()->isAnimating());
        EXPECT_FALSE(viewer->isDocumentReady());
    }
}

// A file with the extension .qyl takes the platform-document road. Its open is tried three times
// before an alert appears, and the alert depends on whether the last model is in the saving-error
// state.
TEST_F(ViewerControllerTest, PlatformDocumentRetriesThenAlerts)
{
    struct Case { const char *name; bool savingError; const char *alert; };
    const Case cases[] = {
        { "plain failure", false, "Error occurred during initialization the document. Please try reopen!" },
        { "saving error", true, "cannot open your document right now" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("package.qyl"));
        ASSERT_TRUE(TestSupport::writeFile(path, "not a pdf"));
        // Built by hand and not with open, because the hook has to be in place before the tab
        // container starts the opening.
        auto *viewer = new RecordingViewer(entityFor(path), 0);
        // Runs for each model the viewer makes. In the saving-error row it forces that state by a
        // file access that reports failure, and waits until the model shows it, so the attempt
        // meets the error each time.
        viewer->onManagedDocument = [&c](const std::shared_ptr<QYLDocumentModel> &m, int) {
            if (!c.savingError) return;
            std::atomic<bool> done { false };
            m->performAsynchronousFileAccess([&done] { done = true; return false; });
            TestSupport::waitFor([&] { return done.load() && (m->documentState() & QYLDocumentModel::SavingError); });
        };
        tabs->openViewer(viewer);
        ASSERT_TRUE(TestSupport::waitFor([&] { return alertWithMessage(QString::fromLatin1(c.alert)) != nullptr; }));
        // managedMade counts the models made, so 3 means the first try and two retries.
        EXPECT_EQ(viewer->managedMade, 3) << "three attempts in all";
        EXPECT_FALSE(viewer->managedDocument());
        AlertView *alert = alertWithMessage(QString::fromLatin1(c.alert));
        if (c.savingError) {
            EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("Retry"));
            EXPECT_EQ(alert->buttonTitleAtIndex(1), QStringLiteral("Cancel"));
            // "Retry" downloads again and gives one more attempt; this time the file is a PDF.
            writeDoc(QStringLiteral("package.qyl"), 1);
            QTest::mouseClick(alert->buttonAtIndex(0), Qt::LeftButton);
            ASSERT_TRUE(waitReady(viewer));
            // The three failed attempts plus the one that Retry allows.
            EXPECT_EQ(viewer->managedMade, 4);
        }
        closeAlerts();
    }
}

// Closes the platform document while its open is still running. The open may finish later, but it
// must not make the viewer ready, and the model has to end up closed.
TEST_F(ViewerControllerTest, ClosingDuringTheBackgroundOpenShowsNothingAndDropsThePlatformDocument)
{
    const QString path = writeDoc(QStringLiteral("package.qyl"), 1);
    auto *viewer = new RecordingViewer(entityFor(path), 0);
    std::shared_ptr<QYLDocumentModel> made;
    // The test keeps its own reference, so the model's final state can still be read after the
    // viewer has let go of it.
    viewer->onManagedDocument = [&made](const std::shared_ptr<QYLDocumentModel> &m, int) { made = m; };
    tabs->openViewer(viewer);
    // The model exists from the moment an attempt begins, so closing right after this falls into
    // the running open.
    ASSERT_TRUE(TestSupport::waitFor([&] { return made != nullptr; }));
    viewer->closeManagedDocument();
    // Gives a late result of the open half a second to do harm before the checks.
    processEvents(500);
    EXPECT_FALSE(viewer->managedDocument());
    // documentState is a set of flags, so the closed bit is tested on its own and not by equality.
    EXPECT_TRUE(made->documentState() & QYLDocumentModel::Closed);
    EXPECT_FALSE(viewer->isDocumentReady());
    EXPECT_TRUE(alerts().isEmpty());
}

// Leaves a change behind without saving it, then opens the file in a viewer, which must recover
// the change and write it to the file before it becomes ready.
TEST_F(ViewerControllerTest, ChangesOfAnEarlierRunAreRecoveredBeforeSetup)
{
    const QString path = writeDoc(QStringLiteral("left.pdf"), 1);
    {
        // Plays the earlier run: the annotation is added but not saved, and the document is
        // destroyed at the end of the block. The change thus exists in the cached state and not
        // yet in the PDF.
        auto doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc->loadPage(0)->addAnnotation(square(QStringLiteral("left over"))));
    }
    RecordingViewer *viewer = open(entityFor(path));
    bool sawRecovering = false;
    // The recovery overlay is there for a short time only, so its label is sampled at each poll
    // and remembered. It lies over the window, not over the viewer's root view.
    TestSupport::waitFor([&] {
        if (QYLProgressOverlay *o = QYLProgressOverlay::overlayFor(window.get()))
            sawRecovering |= o->labelText() == QLatin1String("Recovering...");
        return viewer->isDocumentReady();
    });
    // The result of the wait above is not checked, so a timeout is caught here.
    ASSERT_TRUE(viewer->isDocumentReady());
    EXPECT_TRUE(sawRecovering);
    EXPECT_FALSE(viewer->document()->hasUnsavedChangeLastSession());
    EXPECT_TRUE(TestSupport::readFile(path).contains("left over")) << "the recovered change was saved";
}

// A cached change belongs to one state of the file. When the file was replaced in between, the
// change must not be applied but set aside, and the user told once, even if the document is
// reloaded later.
TEST_F(ViewerControllerTest, ChangesKeptAsideForAChangedFileAreWarnedOnce)
{
    const QString path = writeDoc(QStringLiteral("changed.pdf"), 1);
    {
        auto doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc->loadPage(0)->addAnnotation(square(QStringLiteral("kept aside"))));
    }
    writeDoc(QStringLiteral("changed.pdf"), 2);   // another program rewrites the file
    RecordingViewer *viewer = open(entityFor(path));
    ASSERT_TRUE(waitReady(viewer));
    processEvents();
    // Counted, not just looked for, so a warning that appears twice fails the test.
    int warnings = 0;
    for (AlertView *a : alerts()) warnings += a->message().contains(QStringLiteral("kept aside")) ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    closeAlerts();
    // A reload runs the opening again within the same viewer, and the warning must not come back.
    viewer->reloadDocumentAndUI();
    ASSERT_TRUE(waitReady(viewer));
    processEvents();
    EXPECT_FALSE(alertWithMessage(QStringLiteral("kept aside"))) << "once per opening";
}

// Reloads twice, because one reload could hide a leftover: bars or notification registrations that
// were not taken down would add up with each round.
TEST_F(ViewerControllerTest, ReloadCommitsTheEditorAndKeepsOneRegistrationOfEachPageNotice)
{
    const QString path = writeDoc(QStringLiteral("three.pdf"));
    RecordingViewer *viewer = open(entityFor(path));
    ASSERT_TRUE(waitReady(viewer));
    auto *editor = new RecordingEditor;
    // Gives the editor an owner in Qt's object tree, which deletes it with the viewer if nothing
    // else has done so.
    editor->setParent(viewer);
    viewer->setActiveAnnotationEditor(editor);
    viewer->reloadDocumentAndUI();
    // Checked before any events run: the editor has to be committed inside the call, while its
    // document is still there.
    EXPECT_EQ(editor->dones, 1);
    ASSERT_TRUE(waitReady(viewer));
    viewer->reloadDocumentAndUI();
    ASSERT_TRUE(waitReady(viewer));
    EXPECT_TRUE(viewer->rootView()->isEnabled()) << "input is given back";
    // Setup builds the bars again, so a second bar here would be one that the reload failed to
    // remove.
    EXPECT_EQ(viewer->rootView()->findChildren<QYLRightToolBarView *>().size(), 1);
    EXPECT_EQ(viewer->rootView()->findChildren<QWidget *>(QStringLiteral("QYLLeftToolBarView")).size(), 1);
    // Posted for the document that is current after the second reload. Handlers registered more
    // than once would each run and raise the count above 1.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFDocumentPageCountChangedNotification),
                                             viewer->document()->notificationObject());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFDocumentPageRotationChanged),
                                             viewer->document()->notificationObject());
    processEvents(100);
    EXPECT_EQ(viewer->pageCountChangedCalls(), 1);
    EXPECT_EQ(viewer->pageRotationChangedCalls(), 1);
}

// Runs both ways of saving with and without a forced write error. The result handed to the
// callback must match the file: new content on success, the old bytes and a still pending change
// on failure.
TEST_F(ViewerControllerTest, SavingReportsTheTruth)
{
    struct Case { const char *name; int option; bool fail; };
    const Case cases[] = {
        { "option 0 appends", 0, false },
        { "option 1 replaces", 1, false },
        { "option 0 failing", 0, true },
        { "option 1 failing", 1, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeDoc(QStringLiteral("save.pdf"), 1);
        const QByteArray original = TestSupport::readFile(path);
        const ino_t inode = inodeOf(path);
        RecordingViewer *viewer = open(entityFor(path));
        ASSERT_TRUE(waitReady(viewer));
        {
            // Unchanged: completes at once, the file untouched.
            const QDateTime mtime = QFileInfo(path).lastModified();
            // No event loop runs between the call and the check, so the answer must come from
            // within the call itself when there is nothing to save.
            bool answered = false;
            viewer->saveChangeWithOption(c.option, [&](bool ok) { answered = ok; });
            EXPECT_TRUE(answered);
            EXPECT_EQ(QFileInfo(path).lastModified(), mtime);
        }
        ASSERT_TRUE(viewer->document()->loadPage(0)->addAnnotation(square(QStringLiteral("saved square"))));
        std::optional<bool> result;
        {
            std::unique_ptr<TestSupport::FileSizeLimit> limit;
            // Caps the size a file may reach at that of the original. With an original of 1000
            // bytes, appending fails at byte 1001, and a larger replacement can't be written in
            // full either. The cap ends with the block, before later steps write again.
            if (c.fail) limit = std::make_unique<TestSupport::FileSizeLimit>(rlim_t(original.size()));
            viewer->saveChangeWithOption(c.option, [&](bool ok) { result = ok; });
            ASSERT_TRUE(TestSupport::waitFor([&] { return result.has_value(); }, 15000));
        }
        const QByteArray now = TestSupport::readFile(path);
        EXPECT_EQ(*result, !c.fail);
        if (c.fail) {
            EXPECT_EQ(now, original);
            // For option 1 this means that the replacement was given up before it took the old
            // file's place.
            EXPECT_EQ(inodeOf(path), inode);
            EXPECT_TRUE(viewer->hasChange());
        } else {
            EXPECT_TRUE(now.contains("saved square"));
            // Appended in place, or a new file put in the old one's place.
            EXPECT_EQ(inodeOf(path) == inode, c.option == 0);
            if (c.option == 0) {
                // Appending must leave what was there untouched: the old file is an exact prefix
                // of the new one, as in a PDF incremental update.
                EXPECT_TRUE(now.startsWith(original));
            }
        }
    }
}

// Makes plain, flattened and watermarked copies through a store whose export result can be set.
// Success must show in the callback, the file and the absence of an alert together, and no
// temporary file may remain either way.
TEST_F(ViewerControllerTest, CopiesReportTheTruthAndLeaveNoWorkingFile)
{
    // kind picks the call: 0 saveAsTo, 1 flattened, 2 flattened with a watermark. exportResult is
    // what the store answers, where 1 succeeds and -3 fails. folder is relative to the home
    // folder.
    struct Case { const char *name; int kind; int exportResult; const char *folder; bool ok; };
    const Case cases[] = {
        { "plain copy", 0, 1, "Documents", true },
        { "flattened copy", 1, 1, "Documents", true },
        { "watermark copy", 2, 1, "Documents", true },
        { "failing export", 1, -3, "Documents", false },
        { "unknown folder", 0, 1, "Documents/Missing", false },
    };
    const QString path = writeDoc(QStringLiteral("source.pdf"), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = fakeStore();
        store->exportResult = c.exportResult;
        RecordingViewer *viewer = open(entityFor(path), store);
        ASSERT_TRUE(waitReady(viewer));
        const QString destination = QDir(AppPaths::home()).filePath(QString::fromLatin1(c.folder) + QStringLiteral("/Copy.pdf"));
        std::optional<bool> result;
        auto done = [&](bool ok) { result = ok; };
        if (c.kind == 0) viewer->saveAsTo(destination, done);
        else if (c.kind == 1) viewer->saveAsFlattenedPDF(destination, done);
        else viewer->saveAsFlattenedPDF(destination, QVariantMap { { QStringLiteral("content"), QStringLiteral("Draft") } }, done);
        ASSERT_TRUE(TestSupport::waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.ok);
        // Looks in Documents for all rows, so the unknown-folder row also shows that the copy did
        // not land there instead.
        EXPECT_EQ(QFileInfo::exists(QDir(AppPaths::documents()).filePath(QStringLiteral("Copy.pdf"))), c.ok);
        EXPECT_FALSE(QFileInfo::exists(QDir(AppPaths::tmp()).filePath(QStringLiteral("Copy.pdf"))));
        EXPECT_EQ(alertWithMessage(QStringLiteral("Could not create \"Copy.pdf\".")) != nullptr, !c.ok);
        EXPECT_EQ(store->lastExportSource, c.folder == QLatin1String("Documents/Missing") && false ? QString() : path);
        closeAlerts();
        // The next row must not find this row's copy and take it for its own.
        QFile::remove(QDir(AppPaths::documents()).filePath(QStringLiteral("Copy.pdf")));
    }
}

namespace {
// A metadata service that answers when the test says so: a request parks its completion in
// pending, and the test calls it with the server's revision. The local side comes from item,
// whatever identifier is asked for.
class FakeDrive : public QYLDriveMetadataService {
public:
    std::optional<QYLDriveMirrorItem> item;
    QYLDriveFileMetadata reply;
    // Whether the service claims the store. False plays a file from another store, for which no
    // request may be made.
    bool handles = true;
    // Filled when the viewer records a revision, so a test can wait for the end of an update.
    QString storedRevision;
    bool handlesFileManager(const std::shared_ptr<QYLFileManager> &) const override { return handles; }
    void fetchMetadata(const QString &, const MetadataCompletion &completion) override { pending = completion; }
    std::optional<QYLDriveMirrorItem> fileItemByID(const QString &) override { return item; }
    bool updateFileItemRevision(const QString &, const QString &revision) override { storedRevision = revision; return true; }
    MetadataCompletion pending;
};
}

// The server answers with item ID and revision r1 for each request, and the local item varies. An
// alert is due when the identifiers match and the revisions differ; unsaved local changes to the
// item add a third choice.
TEST_F(ViewerControllerTest, RevisionTable)
{
    // itemID, revision and changed describe the local item. buttons is the expected number of
    // choices, where 0 means no alert.
    struct Case { const char *name; bool handles; const char *itemID; const char *revision; bool changed; int buttons; };
    const Case cases[] = {
        { "equal revisions: nothing", true, "ID", "r1", false, 0 },
        { "changed item: three choices", true, "ID", "r0", true, 3 },
        { "unchanged item: Yes or No", true, "ID", "r0", false, 2 },
        { "other stores: nothing", false, "ID", "r0", false, 0 },
        { "mismatched identifier: nothing", true, "OTHER", "r0", false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeDoc(QStringLiteral("drive.pdf"), 1);
        auto drive = std::make_shared<FakeDrive>();
        drive->handles = c.handles;
        drive->item = QYLDriveMirrorItem { QString::fromLatin1(c.itemID), QString::fromLatin1(c.revision), c.changed };
        // Set before the viewer opens, because the request is made during the opening. The service
        // is shared by the whole process, so it is reset at the end of the row.
        QYLDriveMetadataService::setShared(drive);
        auto store = fakeStore();
        RecordingViewer *viewer = open(entityFor(path), store);
        ASSERT_TRUE(waitReady(viewer));
        EXPECT_EQ(bool(drive->pending), c.handles);
        if (drive->pending) drive->pending(QYLDriveFileMetadata { QStringLiteral("ID"), QStringLiteral("r1") });
        processEvents();
        // The two alerts spell the word differently, so both spellings are tried before the row
        // counts as having no alert.
        AlertView *alert = alertWithMessage(QStringLiteral("newer version"));
        if (!alert) alert = alertWithMessage(QStringLiteral("NEWER version"));
        EXPECT_EQ(alert ? alert->numberOfButtons() : 0, c.buttons);
        if (alert && c.buttons == 2) {
            // "Yes" downloads over the local copy and reloads.
            QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
            ASSERT_TRUE(TestSupport::waitFor([&] { return store->downloads == 1; }));
            store->deliver();
            ASSERT_TRUE(TestSupport::waitFor([&] { return drive->storedRevision == QLatin1String("r1"); }));
            EXPECT_TRUE(waitReady(viewer));
            // "Yes" overwrites the local file, so no copy under a free name may have been made.
            EXPECT_FALSE(QFileInfo::exists(QDir(AppPaths::documents()).filePath(QStringLiteral("drive 1.pdf"))));
        }
        if (alert && c.buttons == 3) {
            // "Keep": the local copy stays under a free name, then the server's revision comes down.
            QTest::mouseClick(alert->buttonAtIndex(2), Qt::LeftButton);
            ASSERT_TRUE(TestSupport::waitFor([&] { return store->downloads == 1; }));
            // Checked while the download is still waiting: the local copy must be put aside before
            // new content can overwrite it.
            EXPECT_TRUE(QFileInfo::exists(QDir(AppPaths::documents()).filePath(QStringLiteral("drive 1.pdf"))));
            store->deliver();
            ASSERT_TRUE(TestSupport::waitFor([&] { return drive->storedRevision == QLatin1String("r1"); }));
            EXPECT_TRUE(waitReady(viewer));
        }
        closeAlerts();
        QYLDriveMetadataService::setShared(nullptr);
        QFile::remove(QDir(AppPaths::documents()).filePath(QStringLiteral("drive 1.pdf")));
    }
}

// The reply calls for an alert, since r0 and r1 differ, but its viewer was closed in the meantime.
// It must be dropped, because there is no document left that the question could concern.
TEST_F(ViewerControllerTest, ADriveReplyAfterCloseShowsNoAlert)
{
    const QString path = writeDoc(QStringLiteral("drive.pdf"), 1);
    auto drive = std::make_shared<FakeDrive>();
    drive->item = QYLDriveMirrorItem { QStringLiteral("ID"), QStringLiteral("r0"), false };
    QYLDriveMetadataService::setShared(drive);
    RecordingViewer *viewer = open(entityFor(path), fakeStore());
    // Waits until the request is out, so the close falls between the question and its answer.
    ASSERT_TRUE(TestSupport::waitFor([&] { return bool(drive->pending); }));
    viewer->closeDocument();
    drive->pending(QYLDriveFileMetadata { QStringLiteral("ID"), QStringLiteral("r1") });
    processEvents();
    EXPECT_TRUE(alerts().isEmpty());
    QYLDriveMetadataService::setShared(nullptr);
}

// Closing releases the document and the view but not the viewer object, which opens again when it
// is shown. The open panel is stored on closing and read back by the second opening.
TEST_F(ViewerControllerTest, ClosingStoresThePanelStateAndAClosedViewerReopens)
{
    const QString path = writeDoc(QStringLiteral("three.pdf"));
    RecordingViewer *viewer = open(entityFor(path));
    ASSERT_TRUE(waitReady(viewer));
    viewer->toggleLeftToolbar();
    EXPECT_TRUE(viewer->leftToolBar()->isShow());
    viewer->closeDocument();
    viewer->closeDocument();   // idempotent
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("QYLLeftPanelShowing")));
    EXPECT_FALSE(viewer->document());
    EXPECT_FALSE(viewer->isViewLoaded());
    // Hiding comes first so that the following show is a real change of visibility, which is what
    // starts the opening again.
    viewer->hide();
    viewer->show();
    ASSERT_TRUE(waitReady(viewer));
    EXPECT_TRUE(viewer->isLeftPanelVisibleSetting());
    EXPECT_EQ(viewer->document()->pageCount(), 3);
    viewer->closeDocument();
    delete viewer;   // after close: clean under the sanitizers
    processEvents();
}

namespace {
// Claims to be an XFA form whatever the document holds, so the notice can be tested with a plain
// PDF.
class XfaForm : public QYLForm {
public:
    using QYLForm::QYLForm;
    bool isXFAForm() const override { return true; }
};
}

TEST_F(ViewerControllerTest, ADynamicXfaFormGivesTheNotice)
{
    // Replaces the way all documents build their forms, so it is set before the file is opened and
    // undone at the end of the test.
    QYLForm::setFactory([](const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document) -> QYLFormPtr {
        return std::make_shared<XfaForm>(acroForm, document);
    });
    DocumentSpec spec;
    // A form without fields is enough: the catalog needs an AcroForm entry for a form object to be
    // built at all.
    spec.extraCatalogEntries = "/AcroForm << /Fields [] >>";
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("xfa.pdf"));
    ASSERT_TRUE(writePdf(path, spec));
    RecordingViewer *viewer = open(entityFor(path));
    ASSERT_TRUE(waitReady(viewer));
    processEvents();
    EXPECT_TRUE(alertWithMessage(QStringLiteral("This document contains a Dynamic XFA form that Folivex 4 hasn't fully supported yet")));
    QYLForm::setFactory({});
}

// The library button first commits the open editor, then saves if there are changes, and leaves
// after a successful save. On failure the viewer stays open with its changes, and the alert gives
// the reason.
TEST_F(ViewerControllerTest, LibraryCommitsTheEditorSavesAndKeepsTheViewerWhenTheSaveFails)
{
    struct Case { const char *name; bool change; bool fail; bool leaves; };
    const Case cases[] = {
        { "unchanged leaves at once", false, false, true },
        { "changed saves, then leaves", true, false, true },
        { "a failed save keeps the viewer", true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeDoc(QStringLiteral("library.pdf"), 1);
        const QByteArray original = TestSupport::readFile(path);
        RecordingViewer *viewer = open(entityFor(path));
        ASSERT_TRUE(waitReady(viewer));
        auto *editor = new RecordingEditor;
        editor->setParent(viewer);
        viewer->setActiveAnnotationEditor(editor);
        if (c.change) {
            ASSERT_TRUE(viewer->document()->loadPage(0)->addAnnotation(square(QStringLiteral("library square"))));
        }
        bool left = false;
        QObject::connect(tabs, &QYLDocumentTabBarController::didLeaveDocument, [&left] { left = true; });
        {
            std::unique_ptr<TestSupport::FileSizeLimit> limit;
            // As in the saving test, the file may not grow past its original size, so adding the
            // annotation fails with the system's "File too large".
            if (c.fail) limit = std::make_unique<TestSupport::FileSizeLimit>(rlim_t(original.size()));
            QTest::mouseClick(viewer->libraryButton(), Qt::LeftButton);
            // Checked right after the click: the commit must precede the save, or the editor's
            // last input would not be part of it.
            EXPECT_EQ(editor->dones, 1);
            // Ends at whichever comes first, leaving or the alert, and the checks below tell which
            // one it was.
            TestSupport::waitFor([&] { return left || alertWithMessage(QStringLiteral("Could not save")) != nullptr; }, 15000);
        }
        EXPECT_EQ(left, c.leaves);
        EXPECT_EQ(alertWithMessage(QStringLiteral("Could not save \"library.pdf\". Your changes are kept.")) != nullptr, c.fail);
        // The alert names the cause.
        EXPECT_EQ(alertWithMessage(QStringLiteral("File too large")) != nullptr, c.fail);
        if (c.change && !c.fail) {
            EXPECT_TRUE(TestSupport::readFile(path).contains("library square"));
        }
        if (c.fail) {
            EXPECT_EQ(TestSupport::readFile(path), original);
            EXPECT_TRUE(viewer->hasChange()) << "the changes stay cached";
            EXPECT_FALSE(viewer->isClosed());
        }
        closeAlerts();
    }
}

// Opens the same two screens under both device types. A tablet uses the viewer's popover and then
// the tab container's; a phone has the tab container present them modally.
TEST_F(ViewerControllerTest, ScreensOpenInAPopoverOnTabletsAndModallyOnPhones)
{
    const QString path = writeDoc(QStringLiteral("three.pdf"));
    for (DeviceProfile::Idiom idiom : { DeviceProfile::Idiom::Tablet, DeviceProfile::Idiom::Phone }) {
        const bool tablet = idiom == DeviceProfile::Idiom::Tablet;
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        // Starts from the real machine's profile and changes the device type alone. It must be
        // current before the viewer opens and is put back after the loop, since it applies to the
        // whole process.
        DeviceProfile profile = DeviceProfile::fromMachine();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
        RecordingViewer *viewer = open(entityFor(path));
        ASSERT_TRUE(waitReady(viewer));
        viewer->showAnnotButtonAtPosition(QRect(10, 10, 30, 30));
        processEvents();
        EXPECT_EQ(viewer->popoverController() != nullptr, tablet);
        EXPECT_EQ(tabs->presentedViewController() != nullptr, !tablet);
        // The action menu (the tab container's) replaces the viewer's popover.
        viewer->showActionMenuAtPosition(QRect(10, 10, 30, 30));
        processEvents();
        // One menu at a time: opening the action menu must have closed the popover that was still
        // showing.
        EXPECT_FALSE(viewer->popoverController());
        QWidget *shown = tablet ? (tabs->menuPopoverController() ? tabs->menuPopoverController()->contentWidget() : nullptr)
                                : tabs->presentedViewController();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->findChild<QYLActionMenuViewController *>());
        if (tablet) tabs->menuPopoverController()->dismissPopoverAnimated(false);
        else tabs->dismissModalViewControllerAnimated(false);
        processEvents();
        EXPECT_FALSE(viewer->isClosed()) << "dismissing a presented screen keeps the viewer";
    }
    DeviceProfile::resetToMachine();
}

// The prompt counts pages from 1 and the viewer from 0, so a typed 1 leads to index 0 and the
// indicator reads 1/3.
TEST_F(ViewerControllerTest, GoToPageTakesTheTypedNumberMinusOne)
{
    const QString path = writeDoc(QStringLiteral("three.pdf"));
    // Starts on the last page, index 2, so reaching index 0 needs a real move.
    RecordingViewer *viewer = open(entityFor(path), nullptr, 2);
    ASSERT_TRUE(waitReady(viewer));
    EXPECT_EQ(viewer->currentPage(), 2);
    viewer->gotoPageAlert();
    QYLAlertPrompt *prompt = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *p = qobject_cast<QYLAlertPrompt *>(w); p && p->isVisible() && p->objectName() == QLatin1String("GotoPageAlert")) prompt = p;
        return prompt != nullptr;
    }));
    QTest::keyClicks(prompt->textField(), QStringLiteral("1"));
    QTest::keyClick(prompt->textField(), Qt::Key_Return);
    // The page scrolls into view over 0.3 s.
    EXPECT_TRUE(TestSupport::waitFor([&] { return viewer->currentPage() == 0 && !viewer->isScrollAnimating(); }));
    EXPECT_EQ(viewer->currentPage(), 0);
    EXPECT_EQ(viewer->pageIndicator()->text(), QStringLiteral("1/3"));
}

// The warning must stop thumbnail work once but leave the document open and usable, as the page
// count shows.
TEST_F(ViewerControllerTest, AMemoryWarningStopsThumbnailsAndDropsCachedPages)
{
    const QString path = writeDoc(QStringLiteral("three.pdf"));
    RecordingViewer *viewer = open(entityFor(path));
    ASSERT_TRUE(waitReady(viewer));
    // Compared as a difference, because opening the document may already have stopped the
    // thumbnails before.
    const int before = viewer->thumbnailManager()->stopCount();
    MemoryWarning::post();
    processEvents();
    EXPECT_EQ(viewer->thumbnailManager()->stopCount(), before + 1);
    EXPECT_EQ(viewer->document()->pageCount(), 3);
}

// Decides whether a destination lies inside the store's mirror folder. The sibling has the root's
// full path as a text prefix, so a bare prefix comparison would accept it by mistake.
TEST_F(ViewerControllerTest, ACopyIntoAMirrorFolderLandsThereAndASiblingOfTheRootIsNoFolderOfIt)
{
    const std::shared_ptr<QYLDropboxFileManager> dropbox = QYLDropboxFileManager::defaultManager();
    // The mirror's root is asked for after an account is set. The account lives in the shared
    // manager, so it is cleared again at the end.
    dropbox->getCloudManager()->setUserID(QStringLiteral("account"));
    const QString root = dropbox->documentDirectoryURL().toLocalFile();
    ASSERT_FALSE(root.isEmpty());
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Shared")));
    // With a root of /m/account this makes /m/account2/Shared. The folder really exists, so the
    // refusal can't be put down to an unknown folder.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("2/Shared")));
    const QString path = writeDoc(QStringLiteral("source.pdf"), 1);
    struct Case { const char *name; QString destination; bool ok; };
    const Case cases[] = {
        { "a folder of the mirror", root + QStringLiteral("/Shared/Copy.pdf"), true },
        { "the mirror's root", root + QStringLiteral("/Copy.pdf"), true },
        { "a sibling of the root", root + QStringLiteral("2/Shared/Copy.pdf"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingViewer *viewer = open(entityFor(path), fakeStore());
        ASSERT_TRUE(waitReady(viewer));
        std::optional<bool> result;
        viewer->saveAsTo(c.destination, [&](bool ok) { result = ok; });
        ASSERT_TRUE(TestSupport::waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.ok);
        // The callback's answer and the file must agree, so a refused copy may not leave a file
        // behind.
        EXPECT_EQ(QFileInfo::exists(c.destination), c.ok);
        QFile::remove(c.destination);
        closeAlerts();
    }
    dropbox->getCloudManager()->setUserID(QString());
}

// closeDocument ends the viewing but keeps a platform document that is fully open, so showing the
// viewer again uses the same model. If the close meets an open that is still running, the model is
// dropped and the next showing makes a new one.
TEST_F(ViewerControllerTest, AClosedViewerOfAPlatformDocumentOpensAgainWhenShown)
{
    const QString path = writeDoc(QStringLiteral("package.qyl"), 2);
    auto *viewer = new RecordingViewer(entityFor(path), 0);
    tabs->openViewer(viewer);
    ASSERT_TRUE(waitReady(viewer));
    ASSERT_TRUE(viewer->managedDocument());
    viewer->closeDocument();
    EXPECT_TRUE(viewer->managedDocument()) << "the platform document stays open";
    viewer->hide();
    viewer->show();
    ASSERT_TRUE(waitReady(viewer));
    // Still the first model, although the document was opened twice.
    EXPECT_EQ(viewer->managedMade, 1) << "and is reused";
    EXPECT_EQ(viewer->document()->pageCount(), 2);

    SCOPED_TRACE("closed while the background open runs");
    auto *second = new RecordingViewer(entityFor(path), 0);
    // The first open waits behind a file access that ends only after the close, so the close
    // always meets a running open, however fast the machine.
    std::atomic<bool> release { false };
    second->onManagedDocument = [&release](const std::shared_ptr<QYLDocumentModel> &m, int attempt) {
        // The first model alone is held up; the one made after reopening must get through without
        // a wait.
        if (attempt != 1) return;
        m->performAsynchronousFileAccess([&release] {
            // Gives up after 1000 rounds of 5 ms, about five seconds, so a failed test can't block
            // the file access for good.
            for (int i = 0; i < 1000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        });
    };
    tabs->openViewer(second);
    ASSERT_TRUE(TestSupport::waitFor([&] { return second->managedMade == 1; }));
    // The release comes from a thread of its own, so it also happens if closeDocument waits for
    // the file access and blocks the test's thread.
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release = true;
    });
    second->closeDocument();
    // The thread refers to the local flag, so it must have ended before the function can return.
    releaser.join();
    // The viewer lets go of the model when the interrupted open has finished, which happens after
    // closeDocument has returned or soon after, hence the wait.
    EXPECT_TRUE(TestSupport::waitFor([&] { return !second->managedDocument(); }, 5000));
    second->hide();
    second->show();
    ASSERT_TRUE(waitReady(second));
    // One model for the interrupted open and one for the reopening: the dropped one was not
    // reused.
    EXPECT_EQ(second->managedMade, 2);
}
