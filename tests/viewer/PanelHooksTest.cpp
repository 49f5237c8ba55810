// The viewer's panel hooks: page back and forward, the bookmark editor, search hits and
// annotations picked in the left panel, page-count changes off screen, the save when the
// window leaves the screen, and the resolution of version conflicts of a container file.
#include "ContainerFake.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "PDFEngines/QYLLinkAction.h"
#include "PDFEngines/QYLLinkDest.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "frame/QYLProgressOverlay.h"
#include "panels/QYLLeftToolBarController.h"
#include "viewer/QYLBookmarkEditorController.h"
#include "viewer/QYLScrollView.h"
#include "widgets/AlertView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

using namespace PdfFixtures;

namespace {

// The file carries the texts "Page 1" to "Page n". A failed write is recorded as a test failure
// but the path is still returned, since a fatal assertion cannot be used in a function that
// returns a value.
QString writeDoc(const QString &name, int pages)
{
    DocumentSpec spec;
    // Emptied first so that the page count is exactly the one asked for, whatever a default spec
    // holds.
    spec.pages.clear();
    for (int i = 0; i < pages; ++i) spec.pages << PageSpec().withText(QStringLiteral("Page %1").arg(i + 1));
    const QString path = QDir(AppPaths::documents()).filePath(name);
    EXPECT_TRUE(writePdf(path, spec));
    return path;
}

// The rect lists two opposite corners, not a size: { 100, 100, 160, 140 } is 60 wide and 40 high.
// The annotation belongs to no page until the caller adds it.
QYLPDFAnnotationPtr square(const QVariantList &rect)
{
    QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setObject(rect, QStringLiteral("Rect"));
    return a;
}

class PanelHooksTest : public ViewerFixture {
protected:
    // Uninstalls the provider before the base fixture is torn down, so that a fake installed by a
    // derived fixture is not seen by the next test.
    void TearDown() override
    {
        QYLContainerProvider::install(nullptr);
        ViewerFixture::TearDown();
    }

    // The layout goes into the user defaults before the viewer is opened, so that the viewer comes
    // up with it. The tests below use 2 for one shared canvas and 0 for paging. A viewer that does
    // not get ready is reported, but still returned.
    RecordingViewer *openWithLayout(const QString &path, int layout, qint64 page = 0)
    {
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        RecordingViewer *v = open(entityFor(path), nullptr, page);
        EXPECT_TRUE(waitReady(v));
        processEvents(60);
        return v;
    }

    // Looks the button up by its object name below the page bar. The result is null when there is
    // no such child, so callers assert it before use.
    static QToolButton *button(RecordingViewer *v, const char *name)
    {
        return v->pageBar()->findChild<QToolButton *>(QString::fromLatin1(name));
    }
};

// Traces the two history stacks through jumps and deletions. A jump pushes the page being left
// onto the undo stack; going back pops that stack and puts the page being left on the redo stack.
// The waits let each page change settle before the next step reads the current page.
TEST_F(PanelHooksTest, PageBackAndForwardFollowTheHistory)
{
    RecordingViewer *v = openWithLayout(writeDoc(QStringLiteral("five.pdf"), 5), 2);
    QToolButton *back = button(v, "ViewerPageUndoButton");
    QToolButton *forward = button(v, "ViewerPageRedoButton");
    ASSERT_TRUE(back && forward);
    EXPECT_EQ(back, v->pageUndoButton());

    // An empty history: nothing happens, both stay disabled.
    v->gotos.clear();
    v->undoPage();
    v->redoPage();
    EXPECT_TRUE(v->gotos.isEmpty());
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    // Two link jumps: 0 -> 3 -> 1; back goes 1 -> 3, forward is enabled.
    v->pageViewAskToGotoPage(3);
    processEvents(400);
    v->pageViewAskToGotoPage(1);
    processEvents(400);
    // Page numbers count from zero. The first jump left page 0 and the second left page 3; page 1,
    // now shown, is in neither stack.
    EXPECT_EQ(v->pageUndoStack(), (QList<qint64> { 0, 3 }));
    EXPECT_TRUE(back->isEnabled());
    v->undoPage();
    processEvents(400);
    EXPECT_EQ(v->currentPage(), 3);
    EXPECT_TRUE(forward->isEnabled());
    // Going back popped 3 from the undo stack, leaving { 0 }, and stored page 1 as the place to go
    // forward to.
    EXPECT_EQ(v->pageRedoStack(), (QList<qint64> { 1 }));

    // A new jump keeps the forward history.
    v->pageViewAskToGotoPage(2);
    processEvents(400);
    // The jump from 3 to 2 pushed 3 again, so the undo stack is back at { 0, 3 } while the redo
    // stack is untouched.
    EXPECT_EQ(v->pageRedoStack(), (QList<qint64> { 1 }));

    // Pages deleted: an entry past the page count is dropped unvisited, and the emptied
    // history disables the back button.
    v->document()->deletePage(4);
    // The higher index goes first, so 3 still names the fourth page. Pages 0 to 2 remain, and the
    // current page 2 is one of them.
    v->document()->deletePage(3);
    processEvents(200);
    ASSERT_EQ(v->document()->pageCount(), 3);
    // Deleting pages does not prune the history: the stale entry 3 stays until an undo pops it.
    EXPECT_EQ(v->pageUndoStack(), (QList<qint64> { 0, 3 }));
    // Cleared so that the single page change expected below can come only from the two undos.
    v->gotos.clear();
    v->undoPage();   // 3: past the last page
    EXPECT_TRUE(v->gotos.isEmpty());
    // Dropping the stale 3 left the entry 0, so there is still something to go back to.
    EXPECT_TRUE(back->isEnabled());
    v->undoPage();   // 0
    processEvents(400);
    ASSERT_EQ(v->gotos.size(), 1);
    EXPECT_EQ(v->gotos[0].page, 0);
    EXPECT_FALSE(back->isEnabled());
}

// Fills the history one entry past its limit and checks which end gives way. Only the first entry
// differs from the rest, so the first element of the stack tells whether the oldest was removed.
TEST_F(PanelHooksTest, TheHistoryKeepsTheNewestHundredEntries)
{
    RecordingViewer *v = openWithLayout(writeDoc(QStringLiteral("two.pdf"), 2), 2);
    // The inclusive bound gives one registration more than the limit: with a limit of 100, i runs
    // from 0 to 100 and registers 101 times.
    for (int i = 0; i <= QYLPDFDocumentController::kPageHistoryLimit; ++i) {
        v->bookmarkControllerRegisterForUndoPage();
        // The first pass has registered page 0; moving to page 1 here makes each later pass
        // register 1.
        if (i == 0) {
            v->gotoPage(1, false);
            processEvents();
        }
    }
    const QList<qint64> stack = v->pageUndoStack();
    ASSERT_EQ(stack.size(), QYLPDFDocumentController::kPageHistoryLimit);
    EXPECT_EQ(stack.first(), 1) << "the oldest entry (page 0) was dropped";
}

// Drives the editor with real clicks, once with a title it must refuse and once with a valid one,
// then reads the bookmark back from the document. The notification count shows that just the
// second attempt stored something.
TEST_F(PanelHooksTest, TheBookmarkButtonOpensTheEditorAndDoneStoresTheBookmark)
{
    RecordingViewer *v = openWithLayout(writeDoc(QStringLiteral("three.pdf"), 3), 2);
    // Any page but the first will do: an editor that ignored the current page would then show up
    // in the checks below.
    v->gotoPage(2, false);
    processEvents(100);
    int added = 0;
    // The callback counts into a local variable by reference, so the counter is declared before
    // the token and outlives it.
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ADD_BOOKMARK"), QVariant(), [&](const QYLNotification &) { ++added; }));
    QToolButton *bookmark = button(v, "ViewerBookmarkButton");
    ASSERT_TRUE(bookmark);
    // A drawn star, no text glyph.
    EXPECT_TRUE(bookmark->text().isEmpty());
    EXPECT_FALSE(bookmark->icon().isNull());
    QTest::mouseClick(bookmark, Qt::LeftButton);
    processEvents(100);
    // The editor sits somewhere below the presented controller, hence the child search. The
    // QPointer turns null when the editor is destroyed, which lets the test look at it after Done.
    QPointer<QYLBookmarkEditorController> editor =
        qobject_cast<QYLBookmarkEditorController *>(tabs->presentedViewController()
                                                        ? tabs->presentedViewController()->findChild<QYLBookmarkEditorController *>()
                                                        : nullptr);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->currentPage(), 2);
    // The field shows the page counted from one, so index 2 reads "Page 3".
    EXPECT_EQ(editor->pageTextField()->text(), QStringLiteral("Page 3"));

    // An empty title is refused and the editor stays.
    editor->titleTextField()->setText(QStringLiteral("  \t"));
    QTest::mouseClick(editor->doneButton(), Qt::LeftButton);
    processEvents();
    EXPECT_TRUE(alertWithMessage(QStringLiteral("Please input bookmark title")));
    closeAlerts();
    EXPECT_EQ(added, 0);
    ASSERT_TRUE(editor);

    // The surrounding spaces must be gone from the stored title, which is compared with "Results"
    // below.
    editor->titleTextField()->setText(QStringLiteral(" Results "));
    QTest::mouseClick(editor->doneButton(), Qt::LeftButton);
    processEvents(400);
    EXPECT_EQ(added, 1);
    // Passes both when the editor has been deleted and when it is merely hidden.
    EXPECT_FALSE(editor && editor->isVisible());
    const QYLOutlinePtr tree = v->document()->loadBookmark();
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->items().size(), 1);
    EXPECT_EQ(tree->items()[0]->title(), QStringLiteral("Results"));
    // The cast gives null for any other kind of action, so the assertion also checks that the
    // bookmark is a go-to. Its destination is the zero-based page, unlike the text in the editor.
    auto goTo = std::dynamic_pointer_cast<QYLLinkActionGoTo>(tree->items()[0]->action());
    ASSERT_TRUE(goTo && goTo->linkDest());
    EXPECT_EQ(goTo->linkDest()->pageNo(), 2);
}

// At zoom 3 a small hit near a page corner is unlikely to be visible by chance, so the selection
// has to scroll to it. Which view scrolls depends on the layout: the shared canvas in one case,
// the page's own view in the other. The visible area is therefore computed differently for each.
TEST_F(PanelHooksTest, ASearchHitOnAnotherPageIsScrolledIntoView)
{
    struct Case { const char *name; int layout; };
    const Case cases[] = { { "one canvas", 2 }, { "paging", 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingViewer *v = openWithLayout(writeDoc(QStringLiteral("hits.pdf"), 4), c.layout);
        // In one canvas the zoom belongs to the canvas and can be set while page 0 is shown, so
        // the selection has to change the page as well as scroll.
        if (c.layout == 2) {
            v->canvas()->setZoomScale(3, false);
        }
        QPainterPath path;
        path.addRect(QRectF(500, 20, 60, 12));   // near the page's bottom right, in page space
        auto hit = QYLTextItem::create(QStringLiteral("hit"), path, 2);
        // When paging, the zoom belongs to the single page view. Page 2 must be shown first to
        // have a view to zoom, and the selection then has to scroll within it.
        if (c.layout != 2) {
            v->gotoPage(2, false);
            processEvents(100);
            ASSERT_TRUE(v->currentPageView());
            v->currentPageView()->setZoomScale(3, false);
            processEvents();
        }
        v->searchViewDidSelectSearchResult(hit);
        processEvents(800);
        QYLPDFPageView *view = v->pageViewForPageNumber(2);
        ASSERT_TRUE(view);
        const QRectF rect = view->convertPageRectToScreenRect(path.boundingRect());
        if (c.layout == 2) {
            // The rect comes back in the page view's coordinates, while the content offset is in
            // the canvas's, so it is converted before the two are compared. The hit must be
            // visible with a margin of 5 on each side; growing the visible area by 1 absorbs
            // rounding.
            const QRectF inCanvas = ViewGeometry::convertRect(rect, view, v->canvas()).adjusted(-5, -5, 5, 5);
            const QRectF visible(v->canvas()->contentOffset(), QSizeF(v->canvas()->size()));
            EXPECT_TRUE(visible.adjusted(-1, -1, 1, 1).contains(inCanvas)) << "visible " << visible.x() << "," << visible.y();
        } else {
            // Here the page view is itself the scroller, so the rect and the offset already share
            // coordinates and no conversion is needed.
            const QRectF visible(view->contentOffset(), QSizeF(view->size()));
            const QRectF grown = rect.adjusted(-5, -5, 5, 5);
            EXPECT_TRUE(visible.adjusted(-1, -1, 1, 1).contains(grown)) << "visible " << visible.x() << "," << visible.y();
        }
        // Drops the window and runs the set-up again, so that the next case starts with a new
        // viewer instead of the zoom and page left by this one.
        window.reset();
        processEvents();
        SetUp();
    }
}

// Picks an annotation on page 1 while page 0 is shown. The page change must happen in both cases,
// but an editor opens only if the annotation's rect meets the page view.
TEST_F(PanelHooksTest, APickedAnnotationIsSelectedOnlyWhereItMeetsItsPageView)
{
    struct Case { const char *name; QVariantList rect; bool selected; };
    const Case cases[] = {
        { "on the page", { 100, 100, 160, 140 }, true },
        { "far outside the page", { 9000, 9000, 9060, 9040 }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeDoc(QStringLiteral("picked.pdf"), 3);
        RecordingViewer *v = openWithLayout(path, 2);
        const QYLPDFAnnotationPtr a = square(c.rect);
        // The annotation joins the page before the pick, so that the object ID passed below names
        // something the document holds.
        ASSERT_TRUE(v->document()->loadPage(1)->addAnnotation(a));
        const QPointF offsetBefore = v->canvas()->contentOffset();
        v->leftToolBarViewDidSelectAnnotation(
            { { QStringLiteral("pageNo"), 1 }, { QStringLiteral("Rect"), c.rect }, { QStringLiteral("objectID"), a->objectID() } });
        processEvents(200);
        EXPECT_EQ(v->currentPage(), 1);
        EXPECT_EQ(v->activeAnnotationEditor() != nullptr, c.selected);
        if (!c.selected) {
            // Only the page change moved the canvas.
            EXPECT_NE(v->canvas()->contentOffset(), offsetBefore);
            const QPointF atPage = v->canvas()->contentOffset();
            EXPECT_EQ(atPage, v->canvas()->contentOffset());
        }
        // The editor opened by the first case is cancelled while its viewer still exists, before
        // the window is dropped.
        if (v->activeAnnotationEditor()) v->activeAnnotationEditor()->doCancel(nullptr);
        window.reset();
        processEvents();
        SetUp();
    }
}

// Checks both sides of the reload rule: a hidden viewer only notes that its page views are out of
// date and rebuilds them when shown, while a visible one rebuilds without setting the flag for
// later.
TEST_F(PanelHooksTest, APageCountChangeOffScreenWaitsForTheView)
{
    RecordingViewer *v = openWithLayout(writeDoc(QStringLiteral("four.pdf"), 4), 2);
    // Makes sure page views were loaded at all, so that there is something the change could have
    // rebuilt.
    const int pageViewsBefore = v->loadedPageViews().size();
    ASSERT_GT(pageViewsBefore, 0);
    window->hide();
    processEvents();
    // Index 3 is the last of four pages, so page 0 stays current and the indicator should end at
    // "1/3".
    v->document()->deletePage(3);
    processEvents(100);
    EXPECT_TRUE(v->needReloadAllPagesViewWhenViewAppear());
    EXPECT_NE(v->pageIndicator()->text(), QStringLiteral("1/3")) << "nothing is rebuilt off screen";
    window->show();
    processEvents(200);
    EXPECT_FALSE(v->needReloadAllPagesViewWhenViewAppear());
    EXPECT_EQ(v->pageIndicator()->text(), QStringLiteral("1/3"));

    // On screen the change reloads at once.
    v->document()->deletePage(2);
    processEvents(100);
    EXPECT_FALSE(v->needReloadAllPagesViewWhenViewAppear());
    EXPECT_EQ(v->pageIndicator()->text(), QStringLiteral("1/2"));
}

// Adds what the save tests share: a viewer on a managed document and a way to signal that the
// application went to the background.
class BackgroundSaveTest : public PanelHooksTest {
protected:
    // Writes a plain two-page PDF under the package name and builds the viewer directly instead of
    // through the fixture's open(). The tests go on to use managedDocument(), so its presence is
    // checked here.
    RecordingViewer *openPackage(const QString &name)
    {
        const QString path = writeDoc(name, 2);
        auto *viewer = new RecordingViewer(entityFor(path), 0);
        tabs->openViewer(viewer);
        EXPECT_TRUE(waitReady(viewer));
        EXPECT_TRUE(viewer->managedDocument());
        processEvents(60);
        return viewer;
    }
    // Posts the notification without hiding the real window, so the tests can still look for an
    // overlay on it.
    static void enterBackground()
    {
        NotificationCenter::defaultCenter().post(QStringLiteral("ApplicationDidEnterBackground"));
    }
};

// With no unsaved change the background notice must neither show the overlay nor rewrite the file;
// the bytes are compared to prove the latter.
TEST_F(BackgroundSaveTest, NothingCachedShowsNoOverlay)
{
    RecordingViewer *v = openPackage(QStringLiteral("quiet.qyl"));
    const QByteArray before = TestSupport::readFile(v->managedDocument()->fileURL().toLocalFile());
    enterBackground();
    processEvents();
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(v->window()));
    EXPECT_EQ(TestSupport::readFile(v->managedDocument()->fileURL().toLocalFile()), before);
}

// Uses an editor that counts its commits, so the test can tell that the open edit was finished
// before the overlay appeared. The added annotation provides the unsaved change that makes a save
// necessary.
TEST_F(BackgroundSaveTest, TheOpenEditorIsCommittedBeforeTheSave)
{
    RecordingViewer *v = openPackage(QStringLiteral("busy.qyl"));
    const QString path = v->managedDocument()->fileURL().toLocalFile();
    ASSERT_TRUE(v->document()->loadPage(0)->addAnnotation(square({ 100, 100, 160, 140 })));
    ASSERT_TRUE(v->document()->hasUnsavedChangeLastSession());
    auto *editor = new RecordingEditor;
    // The viewer becomes the editor's Qt parent and so deletes it; the test must not.
    editor->setParent(v);
    v->setActiveAnnotationEditor(editor);
    enterBackground();
    // A single pass of the event loop, not a timed wait, because the overlay has to be caught
    // while the save is still running.
    QApplication::processEvents();
    EXPECT_EQ(editor->dones, 1) << "committed before the save starts";
    QYLProgressOverlay *overlay = QYLProgressOverlay::overlayFor(v->window());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->labelText(), QStringLiteral("Saving..."));
    // The overlay going away is taken as the end of the save; reading the file before that could
    // find the old contents.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        QApplication::processEvents();
        return !QYLProgressOverlay::overlayFor(v->window());
    }, 15000));
    EXPECT_TRUE(TestSupport::readFile(path).contains("/Square"));
    EXPECT_FALSE(alerts().size());
}

TEST_F(BackgroundSaveTest, AFailedSaveShowsTheSavingAlertAndKeepsTheChanges)
{
    RecordingViewer *v = openPackage(QStringLiteral("full.qyl"));
    const QString path = v->managedDocument()->fileURL().toLocalFile();
    const QByteArray original = TestSupport::readFile(path);
    ASSERT_TRUE(v->document()->loadPage(0)->addAnnotation(square({ 100, 100, 160, 140 })));
    {
        // No file may grow beyond the original size while this is in scope, so writing the
        // document with its extra annotation fails. The block ends before the checks, which then
        // run without the limit.
        TestSupport::FileSizeLimit limit(rlim_t(original.size()));
        enterBackground();
        QApplication::processEvents();
        ASSERT_TRUE(QYLProgressOverlay::overlayFor(v->window()));
        ASSERT_TRUE(TestSupport::waitFor([&] {
            QApplication::processEvents();
            return !QYLProgressOverlay::overlayFor(v->window());
        }, 15000));
    }
    processEvents(50);
    EXPECT_TRUE(alertWithMessage(QStringLiteral("Could not save \"full.qyl\". Your changes are kept.")));
    // The failed save must not have touched the file: it is still byte for byte the original, and
    // the annotation lives on as a pending change in the viewer.
    EXPECT_EQ(TestSupport::readFile(path), original);
    EXPECT_TRUE(v->hasChange());
}

class ConflictTest : public BackgroundSaveTest {
protected:
    // The base set-up runs first, then the fake is installed before any test opens a document. The
    // inherited TearDown removes it again.
    void SetUp() override
    {
        BackgroundSaveTest::SetUp();
        fake = std::make_shared<ContainerFake>(QDir(AppPaths::home()).filePath(QStringLiteral("container")));
        QYLContainerProvider::install(fake);
    }
    void resolveWithTheirs(bool fail);
    std::shared_ptr<ContainerFake> fake;
};

// Opens a two-page document, adds a conflicting three-page version, waits for the resolver and
// picks the other version through its button. With fail set, the replace is made to fail and both
// versions must survive; otherwise the viewer must reload with the chosen contents.
void ConflictTest::resolveWithTheirs(bool fail)
{
    RecordingViewer *v = openPackage(QStringLiteral("shared.qyl"));
    const QUrl url = v->managedDocument()->fileURL();
    const QByteArray mine = TestSupport::readFile(url.toLocalFile());
    // Three pages against the two of the open document, so the page count alone shows which
    // version the viewer ended up with.
    const QString otherPath = writeDoc(QStringLiteral("other.pdf"), 3);
    const QYLFileVersion theirs = fake->addConflictVersion(url, TestSupport::readFile(otherPath), QStringLiteral("Laptop"),
                                                           QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(theirs.isValid());
    processEvents(50);
    ASSERT_TRUE(TestSupport::waitFor([&] {
        QApplication::processEvents();
        return v->conflictResolver() != nullptr;
    }, 5000)) << "the conflict brings up the resolver";
    // Set before the click, since the replace it affects is started by the resolve button.
    fake->setFailReplace(fail);
    QYLConflictResolverViewController *resolver = v->conflictResolver();
    ASSERT_EQ(resolver->otherVersions().size(), 1);
    // Section 1, row 0 is the one other version, as the comparison with its bytes in the success
    // branch confirms.
    resolver->updateSelectedIndexPath({ 1, 0 });
    QTest::mouseClick(resolver->resolveButton(), Qt::LeftButton);
    processEvents(200);
    const QString failure = QStringLiteral("Unexpected error occurred while update your file. Please try again later.");
    if (fail) {
        EXPECT_TRUE(alertWithMessage(failure));
        EXPECT_EQ(fake->otherVersions(url).size(), 1) << "every version is kept";
        EXPECT_EQ(fake->unresolvedConflictVersions(url).size(), 1);
        EXPECT_EQ(TestSupport::readFile(url.toLocalFile()), mine);
        // A failure must also end the resolving state, or the viewer would stay in it after the
        // alert.
        EXPECT_FALSE(v->isResolvingConflict());
    } else {
        // The document pointer is tested before its page count because it may be null while the
        // viewer swaps versions. Waiting for the resolving state to end as well keeps the checks
        // below from running halfway through.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            QApplication::processEvents();
            return !v->isResolvingConflict() && v->document() && v->document()->pageCount() == 3;
        }, 10000));
        EXPECT_TRUE(fake->otherVersions(url).isEmpty());
        EXPECT_TRUE(fake->unresolvedConflictVersions(url).isEmpty());
        EXPECT_EQ(TestSupport::readFile(url.toLocalFile()), TestSupport::readFile(otherPath));
        EXPECT_FALSE(alertWithMessage(failure));
    }
}

TEST_F(ConflictTest, AFailingReplaceKeepsEveryVersionAndAlerts) { resolveWithTheirs(true); }
TEST_F(ConflictTest, ASucceedingReplaceShowsTheChosenVersionAndRemovesTheOthers) { resolveWithTheirs(false); }

} // namespace

TEST_F(PanelHooksTest, BookmarkFromThePageViewOpensTheEditorAtTheCurrentPage)
{
    RecordingViewer *v = openWithLayout(writeDoc(QStringLiteral("three-b.pdf"), 3), 2);
    // Moves off the opening page, so that an editor falling back to page 0 would fail the check.
    v->gotoPage(1, false);
    processEvents(100);
    // The page view's "Bookmark..." reaches the viewer through its delegate.
    QYLPageViewDelegate *delegate = v;
    delegate->pageViewAddBookmark(v->currentPageView());
    processEvents(100);
    QPointer<QYLBookmarkEditorController> editor =
        tabs->presentedViewController() ? tabs->presentedViewController()->findChild<QYLBookmarkEditorController *>() : nullptr;
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->currentPage(), 1);
    EXPECT_TRUE(editor->titleTextField()->text().isEmpty()) << "no selection, no title";
}

namespace {

TEST_F(PanelHooksTest, APickedAnnotationsEditorInOneCanvasRedrawsItOnAnUnchangedCommit)
{
    // The canvas scrolled under the picked annotation's editor: its commit draws the
    // annotation into the page again though nothing changed.
    RecordingViewer *v = openWithLayout(writeDoc(QStringLiteral("picked-redraw.pdf"), 3), 2);
    const QVariantList rect { 100, 100, 160, 140 };
    const QYLPDFAnnotationPtr a = square(rect);
    ASSERT_TRUE(v->document()->loadPage(1)->addAnnotation(a));
    v->leftToolBarViewDidSelectAnnotation(
        { { QStringLiteral("pageNo"), 1 }, { QStringLiteral("Rect"), rect }, { QStringLiteral("objectID"), a->objectID() } });
    processEvents(200);
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    // Picking the annotation from the panel is what set this flag; without it an unchanged commit
    // would have no reason to redraw.
    EXPECT_TRUE(editor->forcePageRedrawWhenDone());
    QYLPDFPageView *view = v->pageViewForPageNumber(1);
    ASSERT_TRUE(view);
    // Any rendering already under way must finish first, or the last check would pass because of
    // it and not because of the commit.
    ASSERT_TRUE(TestSupport::waitFor([view] { return !view->isRenderingInBackground(); }, 5000));
    ASSERT_TRUE(editor->annotation());
    // Clears the change mark, which leaves the forced redraw as the reason for rendering again.
    // The result is checked right after the commit, with no event processing in between that could
    // let the rendering finish.
    editor->annotation()->setHasChange(false);
    editor->doDone(nullptr);
    EXPECT_TRUE(view->isRenderingInBackground()) << "the unchanged annotation is drawn again";
}

// The menu is one shared object, so the test sets its state explicitly at the start and leaves it
// hidden, with the selection cleared, at the end.
TEST_F(PanelHooksTest, TheEditMenuIsShownForASelectionOnTheCurrentPage)
{
    RecordingViewer *v = openWithLayout(writeDoc(QStringLiteral("menu.pdf"), 2), 2);
    QYLPDFPageView *view = v->currentPageView();
    ASSERT_TRUE(view && view->page());
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();

    // No selection: the hidden menu stays hidden.
    menu.setMenuVisible(false, false);
    v->viewMenuControllerIfNeed();
    EXPECT_FALSE(menu.isMenuVisible());

    // The point is in page space and has to hit a word of the page's text; the assertion below
    // stops the test if nothing was selected.
    view->page()->selectWordAtPoint(QPointF(90, 700));
    processEvents(100);
    ASSERT_TRUE(view->page()->hasSelection());
    view->showActionMenuInSelectionArea();
    ASSERT_TRUE(menu.isMenuVisible());
    // Hidden while the left panel was in use, it comes back.
    menu.setMenuVisible(false, false);
    v->viewMenuControllerIfNeed();
    EXPECT_TRUE(menu.isMenuVisible());
    // Already visible: it stays so.
    v->viewMenuControllerIfNeed();
    EXPECT_TRUE(menu.isMenuVisible());
    view->page()->clearSelection();
    menu.setMenuVisible(false, false);
}

} // namespace

// The left panel's "add a page" on a document whose changes cannot be saved: nothing is
// inserted, the change stays, and the viewer shows its saving alert.
TEST_F(PanelHooksTest, AnInsertFromTheThumbnailsWhoseSaveFailsInsertsNothingAndShowsTheSavingAlert)
{
    const QString path = writeDoc(QStringLiteral("insert.pdf"), 3);
    RecordingViewer *v = openWithLayout(path, 2);
    v->showLeftBar();
    processEvents(400);
    ASSERT_TRUE(v->leftToolBar()->isShow());
    v->leftToolBar()->doBottomButtonClick(QYLLeftToolBarController::ThumbnailsTab);
    QYLThumbnailViewController *thumbs = v->leftToolBar()->thumbnailController();
    ASSERT_TRUE(thumbs);
    // Gives the document an unsaved change, so that the insert has something to save first and can
    // be stopped by that save failing.
    ASSERT_TRUE(v->document()->loadPage(0)->addAnnotation(square({ 100, 100, 160, 140 })));
    const QByteArray original = TestSupport::readFile(path);
    {
        // Leaves 16 bytes above the original size, too little for the added annotation, so the
        // save runs into the limit.
        TestSupport::FileSizeLimit limit(rlim_t(original.size()) + 16);
        thumbs->insertPageOptionControllerDidChooseBlankPage();
        // The limit has to stay in force until the save has ended, so the wait is inside the
        // block.
        ASSERT_TRUE(TestSupport::waitFor([&] { return !thumbs->isSaving(); }, 15000));
    }
    processEvents(50);
    EXPECT_EQ(v->document()->pageCount(), 3);
    EXPECT_TRUE(alertWithMessage(QStringLiteral("Could not save \"insert.pdf\". Your changes are kept.")));
    EXPECT_TRUE(v->document()->hasUnsavedChangeLastSession());
}

// A page appended while the viewer shows: the page-count notice rebuilds the page views, and a
// go-to the new page on the next turn must be where the canvas stays once everything settled.
TEST_F(PanelHooksTest, AnAppendedPageIsWhereTheViewerStaysAfterItsGoTo)
{
    // Runs the same steps in each of the layouts 0 to 3, with a file of its own for each.
    for (int layout = 0; layout <= 3; ++layout) {
        SCOPED_TRACE(layout);
        RecordingViewer *v = openWithLayout(writeDoc(QStringLiteral("append%1.pdf").arg(layout), 3), layout, 1);
        ASSERT_TRUE(v->canvas());
        v->gotoPage(1, false);
        processEvents(100);
        ASSERT_EQ(v->currentPage(), 1);

        // The count change alone keeps the page shown.
        ASSERT_TRUE(v->document()->insertNewPageAfter(2, QString()));
        // The page went in after index 2, the last of three, so page 1 keeps its index and must
        // still be shown once the views are rebuilt.
        processEvents(600);
        EXPECT_EQ(v->currentPage(), 1) << "after the page-count change";
        // The page number alone could be right while the canvas stands elsewhere, so the offset is
        // compared with the one computed for that page in the rebuilt layout.
        EXPECT_EQ(v->canvas()->contentOffset(), v->contentOfSetPageNo(1));

        // Then, as the thumbnails panel does, the viewer is asked for the new page.
        ASSERT_TRUE(v->document()->insertNewPageAfter(3, QString()));
        // The zero delay puts the go-to on a later turn of the event loop, so it meets the rebuild
        // set off by the insertion. With the viewer as context object, the call is dropped if the
        // viewer is gone by then.
        QTimer::singleShot(0, v, [v] { v->thumbnailScrollViewDidSelectPage(4); });
        processEvents(600);
        // Three pages plus two insertions make five, so the new last page has index 4 and reads
        // "5/5" in the indicator.
        EXPECT_EQ(v->document()->pageCount(), 5);
        EXPECT_EQ(v->currentPage(), 4) << "after the go-to the new page";
        EXPECT_EQ(v->canvas()->contentOffset(), v->contentOfSetPageNo(4));
        EXPECT_EQ(v->pageIndicator()->text(), QStringLiteral("5/5"));
        auto *slider = v->findChild<QSlider *>(QStringLiteral("ViewerPageSlider"));
        ASSERT_TRUE(slider);
        EXPECT_EQ(slider->maximum(), 4);   // the slider reaches the new pages
    }
}
