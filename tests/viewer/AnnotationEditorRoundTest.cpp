// An editor of a real viewer through its whole round: the properties tool bar it makes,
// the comment screen, sounds deleted, cut and pasted, dismissal, and a square
// moved, resized, locked, copied, cut, deleted, undone and cancelled, each step read back
// from the page's layers and from the annotation cache database file.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationCommentController.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "model/QYLDatabase.h"
#include "model/QYLDatabaseManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/BBMenuItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives annotation editors in a real viewer over a PDF written for each test, then checks that
// page model, drawn layers, undo records and cache database agree. openFixture() must come first,
// because it fills the viewer, page view and page that the other helpers read. A test then finds
// an annotation by its NM name, presents an editor, acts with mouse or menu, ends the editor and
// settles before reading back. Settling matters because rendering runs in the background and
// editors are deleted later. A pasted copy keeps its NM, so copies are told apart by pointer or by
// row number.
const QString kRect = QStringLiteral("Rect");
// 4000 equal bytes and a 20-byte tail, 4020 in all; tests compare the whole, so audio cut short or
// altered fails.
const QByteArray kAudio = QByteArray(4000, '\x55') + QByteArray("end of the recording");

// The result is in page space, where y grows upwards: [100 500 200 600] gives x 100 and top() 500,
// which is the lower edge on the page.
QRectF rectOf(const QYLPDFAnnotationPtr &a) { return QYLRectFromNumberArray(a->objectForKey(kRect)); }
QString nameOf(const QYLPDFAnnotationPtr &a) { return a->objectForKey(QStringLiteral("NM")).toString(); }

class EditorRound : public ViewerFixture {
protected:
    // Page 1 (612 × 792) holds a blue square "sq", a second square "other" and a sound "snd"
    // whose audio is a stream of the file.
    RecordingViewer *openFixture()
    {
        PdfFixtures::PdfBuilder b;
        // Added before the annotations, since the sound's dictionary below has to carry the number
        // of this stream.
        const int audio = b.addStream("/Type /Sound /R 8000 /C 1 /B 8 /E /Signed", kAudio);
        PdfFixtures::DocumentSpec spec;
        // Filled as well as outlined in blue, so a pixel in its middle shows whether it is drawn.
        // "other" has no colours and serves as the unrelated annotation.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 500 200 600] /IC [0 0 1] /C [0 0 1] /NM (sq) >>";
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [350 100 450 200] /NM (other) >>";
        spec.pages[0].annotations << QByteArray("<< /Type /Annot /Subtype /Sound /Rect [400 650 424 674] /NM (snd) /Sound ")
                + PdfFixtures::ref(audio) + " >>";
        path = AppPaths::documents() + QStringLiteral("/round.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        // Stored before the viewer opens, so it is already in force when the viewer starts.
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        // The members are set before settle(), which reads both viewer and pageView.
        viewer = v;
        pageView = v->currentPageView();
        EXPECT_TRUE(pageView);
        if (pageView) page = pageView->page();
        settle();
        return v;
    }
    // Searches only what is on the page now and returns the first match: null after a deletion,
    // and just one of the two once a copy has been pasted.
    QYLPDFAnnotationPtr named(const char *nm) const
    {
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (nameOf(a) == QLatin1String(nm)) return a;
        return nullptr;
    }
    // For existing annotations only, as isNew is false. Callers keep the result in a QPointer
    // because finishing, cancelling or deleting also deletes the editor. Events are processed so
    // that work posted by the presentation, such as the menu, is done on return.
    QYLAnnotationEditor *present(const QYLPDFAnnotationPtr &a)
    {
        QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(a, QRectF(pageView->rect()), pageView, false);
        editor->presentEditorInDocument(viewer);
        processEvents();
        return editor;
    }
    // Until the render queue and the page view's background redraws are done.
    void settle()
    {
        // Pumps events and deferred deletions on every poll, since a wait without them would keep
        // finished work from being delivered and dead editors from going away. On a timeout ASSERT
        // leaves settle() only: the failure is recorded and the test goes on.
        ASSERT_TRUE(TestSupport::waitFor(
            [this] {
                QApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return viewer->renderQueue()->operationCount() == 0 && (!pageView || !pageView->isRenderingInBackground());
            },
            10000));
        // An empty queue can still leave repaints posted; one more round of events lets them reach
        // the layers.
        processEvents(60);
    }
    // Moves in eight steps, the last landing on `to`. Multiplying before dividing keeps rounding
    // from adding up: for 60 pixels step 1 is 7.5, rounded to 8, and step 8 is 480 / 8 = 60. The
    // points are local to `w`, so this suits a widget that stays put during the drag.
    static void drag(QWidget *w, QPoint from, QPoint to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 8; ++i) QTest::mouseMove(w, from + (to - from) * i / 8);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    }
    // Clicks the shown menu's button of that title.
    static bool runMenuItem(const QString &title)
    {
        // False when the menu is hidden, has no such title or shows no button for it, so callers
        // assert the result.
        QYLEditMenuPanel *panel = QYLEditMenu::sharedMenuController().menu();
        if (!panel || !panel->isVisible()) return false;
        for (QAction *item : panel->actions()) {
            if (item->text() != title) continue;
            // Finds the real button under the middle of the item's area, so the click passes
            // through the widget as a user's would instead of triggering the action directly.
            QWidget *button = panel->childAt(panel->actionGeometry(item).center());
            if (!button) return false;
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            return true;
        }
        return false;
    }
    static QStringList menuTitles()
    {
        // In menu order, which the tests compare too. The list is read from the shared controller
        // and does not tell whether the menu is on screen.
        QStringList titles;
        for (QAction *item : QYLEditMenu::sharedMenuController().menuItems()) titles << item->text();
        return titles;
    }
    // The annotations the graphic layer draws now, by name.
    QStringList graphicLayerNames() const
    {
        QStringList names;
        // Drawables that are not annotations fail the cast and are skipped. Names are not made
        // unique, so counting them shows whether a copy is drawn as well.
        for (const auto &d : pageView->imageView()->graphicDrawable())
            if (auto a = std::dynamic_pointer_cast<QYLAnnotationDrawable>(d)) names << nameOf(a->annotation());
        return names;
    }
    // grab() paints the view together with its child widgets, so what counts is the final picture,
    // whichever layer drew it.
    QColor pixelAtPagePoint(QPointF p) const { return pageView->grab().toImage().pixelColor(pageView->convertPointFromPage(p).toPoint()); }
    // Leaves room for blending: pure blue (0, 0, 255) passes, while white has enough blue but
    // fails on red and green.
    static bool isBlue(const QColor &c) { return c.blue() > 200 && c.red() < 80 && c.green() < 80; }

    // The rows of the cache database file named `nm`, read from the file with a connection
    // of the test's own.
    struct Row { int state; qint64 num; QYLPDFAnnotationPtr annotation; };
    QList<Row> rowsNamed(const char *nm) const
    {
        // Stays empty when there is no manager or the file does not open; either case is also
        // recorded as a failure.
        QList<Row> rows;
        const QYLDatabaseManagerPtr manager = viewer->document()->dbManager();
        EXPECT_TRUE(manager);
        if (!manager) return rows;
        std::unique_ptr<QYLDatabase> db = QYLDatabase::open(manager->path(), false);
        EXPECT_TRUE(db) << manager->path().toStdString();
        if (!db) return rows;
        // Page indexes start at 0, so this is page 1. The callback reads columns by position: 0
        // state, 1 num, 2 data.
        EXPECT_TRUE(db->executeQuery(QStringLiteral("SELECT state, num, data FROM annotation WHERE pageIndex = 0"), {},
                                     [&](const QYLDatabaseRow &r) {
                                         // The name is kept inside the data blob, so each row is
                                         // decoded and filtered here and not in the SQL. Blobs
                                         // that do not decode are passed over.
                                         const QYLPDFAnnotationPtr a = QYLPDFAnnotation::createWithData(r.blob(2));
                                         if (a && nameOf(a) == QLatin1String(nm)) rows << Row { int(r.integer(0)), r.integer(1), a };
                                         // Keeps the query going, which matters when a copy gives
                                         // a second row of the same name.
                                         return true;
                                     }));
        return rows;
    }
    // The one row of the file's own object `nm`.
    Row fileRow(const char *nm) const
    {
        // Rows of annotations added in the viewer carry 2147483647 as their number, as the pasted
        // square below shows; objects of the file have smaller ones.
        for (const Row &r : rowsNamed(nm))
            if (r.num < 2147483647) return r;
        // A non-void function cannot use ASSERT, so the failure is recorded and a row without an
        // annotation goes back to the caller.
        ADD_FAILURE() << "no row of " << nm;
        return Row { -1, 0, nullptr };
    }

    QString path;
    // Null until openFixture() runs. settle() copes with a null pageView but needs the viewer.
    RecordingViewer *viewer = nullptr;
    QYLPDFPageView *pageView = nullptr;
    QYLPDFPagePtr page;
};

// Two editors in turn, one for an existing square whose bar stays hidden and one for a new ink
// annotation whose bar is shown; both must take their bar with them when they end.
TEST_F(EditorRound, PresentationMakesTheToolBarAndDismissalDropsIt)
{
    openFixture();
    const QYLPDFAnnotationPtr sq = named("sq");
    ASSERT_TRUE(sq);
    QPointer<QYLAnnotationEditor> editor = present(sq);
    QYLAnnotToolbarController *toolbar = editor->annotPropertiesToolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(viewer->annotToolbar(), toolbar);
    EXPECT_EQ(toolbar->delegate(), viewer);
    EXPECT_FALSE(toolbar->view()->isVisible()) << "an existing annotation shows its menu instead";
    EXPECT_EQ(menuTitles(), (QStringList { QStringLiteral("Delete"), QStringLiteral("Copy"), QStringLiteral("Cut"),
                                           QStringLiteral("Appearance..."), QStringLiteral("Note & Comments...") }));
    EXPECT_TRUE(toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDeleteTag));
    EXPECT_TRUE(toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kCommentTag));
    editor->doDone(nullptr);
    // Also sends the deferred deletions, without which the editor pointer below would not be null
    // yet.
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(viewer->annotToolbar(), nullptr);

    // A new ink annotation: the bar shows, its undo button follows the editor's calls.
    const QYLPDFAnnotationPtr ink = QYLPDFAnnotation::create(QStringLiteral("Ink"));
    // Marked empty and opened with isNew true, which present() does not do, so the steps are
    // written out here.
    ink->setIsEmpty(true);
    editor = QYLEditorFactory::editorForAnnot(ink, QRectF(pageView->rect()), pageView, true);
    editor->presentEditorInDocument(viewer);
    processEvents();
    // Fetched again, since the first controller belonged to the editor that is gone.
    toolbar = editor->annotPropertiesToolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_TRUE(toolbar->view()->isVisible());
    EXPECT_EQ(toolbar->view()->parentWidget(), viewer);
    // It slides down into place.
    EXPECT_TRUE(TestSupport::waitFor([&] {
        // The position is polled for up to 3 seconds because the bar is still moving when the
        // presentation returns.
        processEvents();
        return toolbar->view()->y() == int(viewer->tabBarVisibleHeight());
    }, 3000));
    QAbstractButton *undo = toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kUndoTag);
    ASSERT_TRUE(undo);
    EXPECT_FALSE(undo->isEnabled());
    // Called on the editor but checked on the bar's button, which shows that the editor passes the
    // state on.
    editor->editorDidUpdateToolBarLayoutEnableUndoButton(true);
    EXPECT_TRUE(undo->isEnabled());
    editor->editorDidUpdateToolBarLayoutWithEditInkNormalMode();
    EXPECT_EQ(toolbar->editMode(), 4);
    // Taken while the bar still exists, as the toolbar controller may not be asked for it after
    // the cancel.
    QPointer<QWidget> bar = toolbar->view();
    editor->doCancel(nullptr);
    settle();
    EXPECT_TRUE(bar.isNull()) << "the bar goes with its editor";
}

// Both ways of hiding end in the same shared menu; only the editor's own hideMenu() may keep it
// away.
TEST_F(EditorRound, TheMenuComesBackWhenHiddenByOthersButNotWhenTheEditorHidesIt)
{
    openFixture();
    QPointer<QYLAnnotationEditor> editor = present(named("sq"));
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    ASSERT_TRUE(menu.isMenuVisible());
    // Goes straight to the shared controller, past the editor. The menu returns only once events
    // have run, hence the call after it.
    menu.setMenuVisible(false);
    processEvents();
    EXPECT_TRUE(menu.isMenuVisible()) << "hidden by someone else: shown again";
    editor->hideMenu();
    processEvents();
    EXPECT_FALSE(menu.isMenuVisible());
    editor->doDone(nullptr);
    settle();
}

// Starts with a move of another annotation, so that the deletion can be seen to add its own undo
// record and leave the earlier one alone.
TEST_F(EditorRound, TheCommentScreenOpensFromTheMenuAndItsDeleteRemovesTheAnnotation)
{
    openFixture();
    // Looked up while both are on the page; the shared pointer keeps the square usable for
    // comparison after it has been removed.
    const QYLPDFAnnotationPtr sq = named("sq"), other = named("other");
    ASSERT_TRUE(sq && other);
    // An earlier unrelated step.
    QPointer<QYLAnnotationEditor> editor = present(other);
    const QPoint centre = editor->annotRectOnView().center().toPoint();
    // Ten pixels each way are enough to make a move, and doDone() turns it into the single record
    // asserted next.
    drag(editor, centre, centre + QPoint(10, 10));
    editor->doDone(nullptr);
    settle();
    ASSERT_EQ(viewer->undoManager()->undoRecords().size(), 1);

    editor = present(sq);
    EXPECT_EQ(menuTitles(), (QStringList { QStringLiteral("Delete"), QStringLiteral("Copy"), QStringLiteral("Cut"),
                                           QStringLiteral("Appearance..."), QStringLiteral("Note & Comments...") }));
    ASSERT_TRUE(runMenuItem(QStringLiteral("Note & Comments...")));
    processEvents();
    QPointer<QYLAnnotationCommentController> screen = editor->commentController();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->annotation(), sq);
    EXPECT_EQ(screen->page(), page);
    EXPECT_EQ(screen->delegate(), editor.data());
    EXPECT_FALSE(QYLEditMenu::sharedMenuController().isMenuVisible()) << "the menu stays away while the screen is up";

    // The screen deletes the annotation through its delegate (as for a sticky note's last note).
    screen->delegate()->annotationCommentDidDeleteAnnotation(screen);
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(page->annotations().contains(sq));
    ASSERT_EQ(viewer->undoManager()->undoRecords().size(), 2);
    // Records run from oldest to newest, so the move stays at index 0 and the deletion follows it.
    EXPECT_EQ(viewer->undoManager()->undoRecords()[0].target, other);
    EXPECT_EQ(viewer->undoManager()->undoRecords()[1].action, 0);
    // Deleting keeps the row and marks it; fileRow() would fail if the row were gone.
    EXPECT_EQ(fileRow("sq").state, QYLCacheState::Deleted);
}

// One move and one deletion must give exactly two records, so a sound that recorded an extra step
// for its audio would show up as a third.
TEST_F(EditorRound, DeleteOfASoundRecordsOneStepAndKeepsTheUnrelatedOne)
{
    openFixture();
    const QYLPDFAnnotationPtr snd = named("snd"), other = named("other");
    ASSERT_TRUE(snd && other);
    // A baseline: the Sound entry refers to a stream, and the page must be able to resolve it
    // before anything is deleted.
    ASSERT_EQ(page->extractStreamData(QYLPDFValue::indirectObject(snd->objectForKey(QStringLiteral("Sound")))), kAudio);
    QPointer<QYLAnnotationEditor> editor = present(other);
    const QPoint centre = editor->annotRectOnView().center().toPoint();
    drag(editor, centre, centre + QPoint(10, 10));
    editor->doDone(nullptr);
    settle();

    editor = present(snd);
    // Compared by class name through the meta object, so the concrete editor type need not be
    // known here.
    EXPECT_STREQ(editor->metaObject()->className(), "QYLSoundAnnotationEditor");
    ASSERT_TRUE(runMenuItem(QStringLiteral("Delete")));
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(page->annotations().contains(snd));
    ASSERT_EQ(viewer->undoManager()->undoRecords().size(), 2);
    EXPECT_EQ(viewer->undoManager()->undoRecords()[0].target, other);
    EXPECT_EQ(viewer->undoManager()->undoRecords()[1].target, snd);
    EXPECT_EQ(viewer->undoManager()->undoRecords()[1].action, 0);
    EXPECT_EQ(fileRow("snd").state, QYLCacheState::Deleted);
    EXPECT_FALSE(graphicLayerNames().contains(QStringLiteral("snd")));
}

// Cuts and pastes within one document, where the audio can still be reached, then offers the
// clipboard sounds whose audio cannot be found.
TEST_F(EditorRound, ACutSoundPastesBackPlayableAndASoundWithoutAudioPastesNothing)
{
    openFixture();
    const QYLPDFAnnotationPtr snd = named("snd");
    ASSERT_TRUE(snd);
    QPointer<QYLAnnotationEditor> editor = present(snd);
    ASSERT_TRUE(runMenuItem(QStringLiteral("Cut")));
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(page->annotations().contains(snd));

    // The return value is the number of annotations pasted; the checks below expect 0 for a sound
    // without audio.
    ASSERT_EQ(pageView->pasteAnnotationAtPoint(QPointF(300, 300)), 1);
    QYLPDFAnnotationPtr pasted;
    // The cut sound has left the page, so a match by name can only be the pasted one.
    for (const QYLPDFAnnotationPtr &a : page->annotations())
        if (nameOf(a) == QLatin1String("snd")) pasted = a;
    ASSERT_TRUE(pasted);
    // The given point becomes the centre: the 24 × 24 icon now spans 288 to 312 both ways.
    EXPECT_EQ(rectOf(pasted).center(), QPointF(300, 300));
    EXPECT_EQ(page->extractStreamData(QYLPDFValue::indirectObject(pasted->objectForKey(QStringLiteral("Sound")))), kAudio)
        << "the pasted sound still plays";

    // Sounds whose audio this document cannot read, and a square beside them.
    struct Case { const char *what; QVariant sound; int added; };
    QYLStreamObjectPtr missing = QYLStreamObject::create(2147483647, 0);
    // An object number and an ID that the fixture's document does not contain, so the lookup has
    // nothing to find.
    missing->setObjectID(QStringLiteral("a-stream-of-another-document"));
    const Case cases[] = {
        { "a stream this document does not hold", QYLPDFValue::fromObject(missing), 0 },
        { "no Sound entry", QVariant(), 0 },
    };
    for (const Case &c : cases) {
        // A new copy for each case, so that taking away its Sound entry leaves the pasted
        // annotation whole.
        const QYLPDFAnnotationPtr copy = pasted->copy();
        copy->removeObjectForKey(QStringLiteral("Sound"));
        if (c.sound.isValid()) copy->setObject(c.sound, QStringLiteral("Sound"));
        // The clipboard takes ownership of the mime data, so it is allocated anew each time and
        // not deleted here.
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(QYLPDFPageView::kAnnotationMimeType), copy->cloneAnnotData());
        QGuiApplication::clipboard()->setMimeData(data);
        const qsizetype before = page->annotations().size();
        EXPECT_EQ(pageView->pasteAnnotationAtPoint(QPointF(200, 200)), c.added) << c.what;
        // The page is counted too, as a return value of 0 alone would not show that nothing had
        // been added.
        EXPECT_EQ(page->annotations().size(), before) << c.what;
    }
    auto *data = new QMimeData;
    // The counterpart to the refusals: the same route with a square succeeds, so the clipboard
    // format is not what stopped the sounds.
    data->setData(QString::fromLatin1(QYLPDFPageView::kAnnotationMimeType), named("other")->cloneAnnotData());
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(pageView->pasteAnnotationAtPoint(QPointF(200, 200)), 1) << "other kinds still paste";
}

// While an annotation is edited it leaves the graphic layer for the overlay; the test follows it
// there and back when the editor goes without doDone().
TEST_F(EditorRound, AnAnnotationDismissedWithoutCommitIsBackInThePageLayers)
{
    openFixture();
    const QYLPDFAnnotationPtr sq = named("sq");
    // The middle of the square's Rect, (100 + 200) / 2 by (500 + 600) / 2. It must be blue at the
    // start for the later checks to mean anything.
    ASSERT_TRUE(isBlue(pixelAtPagePoint(QPointF(150, 550))));
    QPointer<QYLAnnotationEditor> editor = present(sq);
    settle();
    EXPECT_FALSE(graphicLayerNames().contains(QStringLiteral("sq"))) << "under edit it is on the editing overlay";
    // The layer list alone cannot show this: the name is gone from the graphic layer while the
    // pixel must stay blue.
    EXPECT_TRUE(isBlue(pixelAtPagePoint(QPointF(150, 550)))) << "the overlay shows it";
    editor->dismissEditor();
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(pageView->editingDrawer(), nullptr);
    EXPECT_TRUE(graphicLayerNames().contains(QStringLiteral("sq")));
    EXPECT_TRUE(isBlue(pixelAtPagePoint(QPointF(150, 550))));
    // A later edit of another annotation leaves it where it is.
    editor = present(named("other"));
    settle();
    EXPECT_TRUE(graphicLayerNames().contains(QStringLiteral("sq")));
    EXPECT_TRUE(isBlue(pixelAtPagePoint(QPointF(150, 550))));
    editor->doDone(nullptr);
    settle();
}

// Looks at the overlay while the button is down, which drag() does not allow, so press, moves and
// release are sent one by one.
TEST_F(EditorRound, AMoveIsOutlinedOnTheEditingOverlayUntilItEnds)
{
    openFixture();
    QPointer<QYLAnnotationEditor> editor = present(named("sq"));
    settle();
    QYLEditingOverlayLayer *layer = pageView->imageView()->editingLayer();
    ASSERT_TRUE(layer);
    // Having an editor open is not enough for an outline; it appears with the move.
    EXPECT_EQ(layer->editingBorderLayer(), nullptr);
    const QPoint centre = editor->annotRectOnView().center().toPoint();
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, centre);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(editor, centre + QPoint(10 * i, 0));
    ASSERT_TRUE(layer->editingBorderLayer());
    auto outlined = std::dynamic_pointer_cast<QYLAnnotationDrawable>(layer->editingBorderLayer()->drawable());
    ASSERT_TRUE(outlined);
    EXPECT_EQ(outlined->annotation(), named("sq"));
    EXPECT_EQ(pageView->editingDrawer()->annotation(), named("sq"));
    EXPECT_FALSE(QYLEditMenu::sharedMenuController().isMenuVisible()) << "no menu while moving";
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, centre + QPoint(40, 0));
    // Checked before any events run, so the outline must go within the release itself, while the
    // menu is given a round of events to return.
    EXPECT_EQ(layer->editingBorderLayer(), nullptr);
    processEvents();
    EXPECT_TRUE(QYLEditMenu::sharedMenuController().isMenuVisible()) << "the menu is back after the move";
    editor->doDone(nullptr);
    settle();
}

// One long story in which each stage starts from the state the last one left: `resized` stays the
// expected rectangle from the resize to the end, so stages cannot be reordered freely.
TEST_F(EditorRound, ASquareMovedResizedLockedCopiedCutDeletedUndoneAndCancelled)
{
    openFixture();
    const QYLPDFAnnotationPtr sq = named("sq");
    ASSERT_TRUE(sq);
    // View pixels per page unit. Mouse distances are divided by it to get page distances, so it
    // must be above zero.
    const double zoom = pageView->realZoom();
    ASSERT_GT(zoom, 0);

    // Moved with the mouse.
    QPointer<QYLAnnotationEditor> editor = present(sq);
    QPoint centre = editor->annotRectOnView().center().toPoint();
    drag(editor, centre, centre + QPoint(60, 0));
    editor->doDone(nullptr);
    settle();
    const QRectF moved = rectOf(sq);
    // At a zoom of 1.5, for example, 60 pixels are 40 units and x becomes 140. The tolerance of
    // 1.5 units absorbs rounding to whole pixels; the width, which a move must not touch, is held
    // much tighter.
    EXPECT_NEAR(moved.x(), 100 + 60 / zoom, 1.5);
    EXPECT_NEAR(moved.width(), 100, 1e-3);
    EXPECT_TRUE(graphicLayerNames().contains(QStringLiteral("sq")));
    EXPECT_TRUE(isBlue(pixelAtPagePoint(moved.center())));
    // Five units inside the old left edge, a spot the square no longer covers after moving right.
    EXPECT_FALSE(isBlue(pixelAtPagePoint(QPointF(105, 550)))) << "the old place is bare";
    Row row = fileRow("sq");
    EXPECT_EQ(row.state, QYLCacheState::Updated);
    ASSERT_TRUE(row.annotation);
    // Compared exactly: the rectangle has to survive the way into the database and back unchanged.
    EXPECT_EQ(rectOf(row.annotation), moved);

    // Resized with the bottom-right handle.
    editor = present(sq);
    // The control points belong to this subclass, so the cast also checks which kind of editor a
    // square gets.
    auto *eight = qobject_cast<QYLEightControlPointAnnotationEditor *>(editor.data());
    ASSERT_TRUE(eight);
    QYLControlPoint *handle = eight->controlPoints()[4];
    ASSERT_TRUE(handle->isVisible());
    const QPoint start = handle->center().toPoint();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromParent(start));
    // The handle follows the mouse, so its local coordinates shift; each position is mapped from
    // the parent anew, right before it is sent.
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(handle, handle->mapFromParent(start + QPoint(5 * i, 5 * i)));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromParent(start + QPoint(40, 40)));
    editor->doDone(nullptr);
    settle();
    const QRectF resized = rectOf(sq);
    EXPECT_NEAR(resized.width(), 100 + 40 / zoom, 1.5);
    EXPECT_NEAR(resized.height(), 100 + 40 / zoom, 1.5);
    // Dragging down in the view lowers the edge that top() returns. At a zoom of 1.5, 40 pixels
    // are about 26.7 units, so 500 becomes about 473.3 and the height about 126.7.
    EXPECT_NEAR(resized.top(), moved.top() - 40 / zoom, 1.5) << "page space grows upwards";
    EXPECT_EQ(rectOf(fileRow("sq").annotation), resized);
    // Three units inside the dragged corner, in the area that the resize has just added.
    EXPECT_TRUE(isBlue(pixelAtPagePoint(QPointF(resized.right() - 3, resized.top() + 3))));

    // Locked: stored, and a drag no longer moves it.
    editor = present(sq);
    // The call toggles: here it locks, and the same call further down unlocks.
    editor->doLockAnnotation();
    editor->doDone(nullptr);
    settle();
    EXPECT_TRUE(fileRow("sq").annotation->objectForKey(QStringLiteral("Lock")).toBool());
    editor = present(sq);
    EXPECT_TRUE(editor->isLocked());
    centre = editor->annotRectOnView().center().toPoint();
    drag(editor, centre, centre + QPoint(50, 50));
    // Exact equality, since even a slight move would mean that the lock was not respected.
    EXPECT_EQ(rectOf(sq), resized);
    editor->doLockAnnotation();
    editor->doDone(nullptr);
    settle();
    EXPECT_FALSE(fileRow("sq").annotation->objectForKey(QStringLiteral("Lock")).toBool());

    // Copied from the menu and pasted: a second square, added in the cache.
    editor = present(sq);
    ASSERT_TRUE(runMenuItem(QStringLiteral("Copy")));
    editor->doDone(nullptr);
    settle();
    ASSERT_EQ(pageView->pasteAnnotationAtPoint(QPointF(330, 620)), 1);
    settle();
    QYLPDFAnnotationPtr copy;
    // Both squares are now called "sq", so the copy is the one that is not the original object.
    for (const QYLPDFAnnotationPtr &a : page->annotations())
        if (nameOf(a) == QLatin1String("sq") && a != sq) copy = a;
    ASSERT_TRUE(copy);
    EXPECT_EQ(graphicLayerNames().count(QStringLiteral("sq")), 2);
    EXPECT_TRUE(isBlue(pixelAtPagePoint(QPointF(330, 620))));
    ASSERT_EQ(rowsNamed("sq").size(), 2);
    // The row number tells the two apart: the pasted square has no object in the file and carries
    // 2147483647.
    for (const Row &r : rowsNamed("sq"))
        if (r.num == 2147483647) {
            EXPECT_EQ(r.state, QYLCacheState::Added);
        }

    // The copy cut from the menu: off the page and out of the cache's live rows.
    editor = present(copy);
    ASSERT_TRUE(runMenuItem(QStringLiteral("Cut")));
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(page->annotations().contains(copy));
    EXPECT_EQ(graphicLayerNames().count(QStringLiteral("sq")), 1);
    EXPECT_FALSE(isBlue(pixelAtPagePoint(QPointF(330, 620))));
    // Accepts either outcome for the copy, a row marked Deleted or no row at all; only a live
    // state fails.
    for (const Row &r : rowsNamed("sq"))
        if (r.num == 2147483647) {
            EXPECT_EQ(r.state, QYLCacheState::Deleted);
        }

    // The square deleted from the menu, then undone.
    editor = present(sq);
    ASSERT_TRUE(runMenuItem(QStringLiteral("Delete")));
    settle();
    EXPECT_FALSE(page->annotations().contains(sq));
    EXPECT_FALSE(graphicLayerNames().contains(QStringLiteral("sq")));
    EXPECT_FALSE(isBlue(pixelAtPagePoint(resized.center())));
    EXPECT_EQ(fileRow("sq").state, QYLCacheState::Deleted);
    EXPECT_EQ(viewer->undoManager()->undoRecords().last().action, 0);
    // Undo must bring back the same object, as the pointer comparison below shows, and with the
    // resized rectangle, not the one in the file.
    viewer->undoManager()->undo();
    settle();
    EXPECT_TRUE(page->annotations().contains(sq));
    EXPECT_TRUE(graphicLayerNames().contains(QStringLiteral("sq")));
    EXPECT_TRUE(isBlue(pixelAtPagePoint(resized.center())));
    // The exact state after an undo is left open; it only has to be something other than Deleted.
    EXPECT_NE(fileRow("sq").state, QYLCacheState::Deleted);
    EXPECT_EQ(rectOf(fileRow("sq").annotation), resized);

    // Moved and cancelled: back where it was, on the page and in the cache.
    const int steps = int(viewer->undoManager()->undoRecords().size());
    editor = present(sq);
    centre = editor->annotRectOnView().center().toPoint();
    drag(editor, centre, centre + QPoint(-80, 90));
    // The drag changes the annotation before any commit, so the cancel really has something to
    // take back.
    ASSERT_NE(rectOf(sq), resized);
    editor->doCancel(nullptr);
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(rectOf(sq), resized);
    EXPECT_TRUE(graphicLayerNames().contains(QStringLiteral("sq")));
    EXPECT_TRUE(isBlue(pixelAtPagePoint(resized.center())));
    // The cache must agree with the page, so a move that was written before the cancel would be
    // noticed here.
    EXPECT_EQ(rectOf(fileRow("sq").annotation), resized);
    EXPECT_EQ(int(viewer->undoManager()->undoRecords().size()), steps) << "a cancel records nothing";
}

} // namespace
