// The main road in the launched application: a tool picked in the tool picker builds its
// annotation, its editor draws it on the page it is dragged on, the commit records one undo
// step, undo and redo take it away and bring it back, the bars come back after the drawing, and "Library" saves it into the file.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include <QAbstractButton>
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <QToolButton>

namespace {
class ToolLaunchTest : public LaunchFixture {
protected:
    // Counts in the loaded model, not in the file, so drawing, undo and redo can be checked before
    // anything is saved.
    static int squaresOn(const QYLPDFPagePtr &page)
    {
        int n = 0;
        for (const QYLPDFAnnotationPtr &a : page->annotations()) n += a->subtypeName() == QLatin1String("Square");
        return n;
    }
};
}

TEST_F(ToolLaunchTest, RectangleDraggedOnPageTwoIsUndoneRedoneAndSavedIntoTheFile)
{
    launch();
    // Two wide pages, so that both show in the continuous layout.
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 200 }), PdfFixtures::PageSpec().withSize({ 600, 200 }) };
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Shapes.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
    ASSERT_TRUE(openFromHome(QStringLiteral("Shapes.pdf")));
    QYLPDFDocumentController *v = openedViewer();
    QYLPDFPageView *second = nullptr;
    // The lambda sets second on each poll, so after the wait it holds the view that passed all
    // three checks.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        second = v->pageViewForPageNumber(1);
        return second && second->pageIsLoaded() && v->renderQueue()->operationCount() == 0;
    }, 15000));
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
    processEvents(100);
    // The page is kept apart from its view, and the same page object is counted after the commit,
    // the undo and the redo.
    const QYLPDFPagePtr page2 = second->page();
    ASSERT_TRUE(page2);
    ASSERT_EQ(squaresOn(page2), 0);

    // Rectangle, from the tool picker that the viewer's annotate button opens.
    ASSERT_TRUE(v->annotateButton() && v->annotateButton()->isVisible());
    // The picker is opened and clicked in two calls here, instead of with pickTool, so that its
    // picture can be taken in between.
    QYLAnnotButtonManagerControler *picker = ToolPickerDriver::openPicker(v);
    ASSERT_TRUE(picker);
    picker->window()->grab().save(QDir::temp().filePath(QStringLiteral("folivex-tool-picker.png")));
    ASSERT_TRUE(ToolPickerDriver::clickTool(picker, 1));
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->annotation()->subtypeName(), QStringLiteral("Square"));
    EXPECT_EQ(editor->editorState(), 0);
    EXPECT_EQ(QYLAnnotButtonManagerControler::recentTools().value(0), 1) << "the first recent tool";
    // Starting a tool must not count as a step; there is nothing to undo before the commit.
    EXPECT_FALSE(v->undoButton()->isEnabled());
    // The bars fade out and are hidden while the drawing is made.
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->toolBar()->isHidden(); }, 3000));
    processEvents(100);

    // A drag on page 2, from (100, 50) to (300, 150) of the page.
    const auto onEditor = [&](double x, double y) {
        return ViewGeometry::convertPoint(second->convertPointFromPage(QPointF(x, y)), second, editor).toPoint();
    };
    // In page space y grows upwards, so the drag starts at the upper left corner and ends at the
    // lower right. The annotation should come out as about [100 50 300 150].
    const QPoint from = onEditor(100, 150), to = onEditor(300, 50);
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, from);
    // Multiplying before dividing keeps rounding from adding up: step 5 is the midpoint and step
    // 10 lands exactly on the end point.
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(editor, from + (to - from) * i / 10);
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, to);
    processEvents();
    // The editor opened before any page was chosen by the drag, so this shows that it followed the
    // mouse to the second page.
    EXPECT_EQ(editor->pageView(), second) << "the editor took the page under the drag";
    // "Done" in the properties tool bar commits it, clicked through the window.
    QAbstractButton *done = nullptr;
    for (QAbstractButton *b : editor->annotPropertiesToolbar()->view()->findChildren<QAbstractButton *>())
        if (b->text() == QLatin1String("Done")) done = b;
    ASSERT_TRUE(done);
    QWidget *win = done->window();
    // Sent to the native window, not to the button, so Qt finds the receiver by position. Were
    // something lying over the button, the click would go there and the test would fail.
    QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, done->mapTo(win, done->rect().center()));
    processEvents();
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr);
    // An object released with deleteLater lives until its DeferredDelete event is delivered.
    // Sending those events now lets the QPointer check tell a released editor from one that is
    // still held.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    ASSERT_EQ(squaresOn(page2), 1);
    EXPECT_EQ(squaresOn(v->pageViewForPageNumber(0)->page()), 0);
    // The press, ten moves and the release must leave a single record, so that one undo removes
    // the whole rectangle.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 1);
    QYLPDFAnnotationPtr square;
    for (const QYLPDFAnnotationPtr &a : page2->annotations())
        if (a->subtypeName() == QLatin1String("Square")) square = a;
    const QVariantList rect = square->objectForKey(QStringLiteral("Rect")).toList();
    // Asserted, because the four numbers are read by index below and again when compared with the
    // file.
    ASSERT_EQ(rect.size(), 4);
    // The dragged rectangle less the editor's border padding (8 points on screen).
    EXPECT_NEAR(rect[0].toDouble(), 100, 12);
    // The tolerance of 12 leaves room for the padding and for rounding to whole pixels: a lower
    // edge at 58 passes, one at 63 does not.
    EXPECT_NEAR(rect[1].toDouble(), 50, 12);
    EXPECT_NEAR(rect[2].toDouble(), 300, 12);
    EXPECT_NEAR(rect[3].toDouble(), 150, 12);

    // Undo takes it away, redo brings it back, both through the viewer's tool bar.
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->undoButton()->isVisible(); }, 3000));
    ASSERT_TRUE(v->undoButton()->isEnabled());
    EXPECT_FALSE(v->redoButton()->isEnabled());
    QTest::mouseClick(v->undoButton(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(squaresOn(page2), 0);
    // With a single record taken back nothing remains to undo, so the two buttons swap states here
    // and swap back after the redo.
    EXPECT_FALSE(v->undoButton()->isEnabled());
    ASSERT_TRUE(v->redoButton()->isEnabled());
    QTest::mouseClick(v->redoButton(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(squaresOn(page2), 1);
    EXPECT_TRUE(v->undoButton()->isEnabled());
    EXPECT_FALSE(v->redoButton()->isEnabled());

    // The bars that made way for the drawing are back: "Library" shows and takes a click
    // through the window, as a user's click reaches it.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        // A bar that is still fading in already counts as visible, so its opacity has to reach 1.0
        // as well.
        return v->libraryButton()->isVisible() && QYLPDFDocumentController::viewAlpha(v->toolBar()) == 1.0;
    }, 3000));
    // "Library" saves; the file holds the square on its second page.
    QWidget *window = v->libraryButton()->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      v->libraryButton()->mapTo(window, v->libraryButton()->rect().center()));
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);
    const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(saved);
    // Takes a page number counted from 1 and returns the number of squares together with the
    // rectangle of the last one found. The rectangle stays null if there is no square or its Rect
    // does not have four entries.
    const auto squaresInFile = [&](int pageNumber) {
        int n = 0;
        QRectF found;
        const PDFReaderArray annots = saved->page(pageNumber).dictionary().array("Annots");
        for (int i = 0; i < annots.count(); ++i) {
            const PDFReaderDictionary a = annots.object(i).toDictionary();
            if (a.name("Subtype") != QByteArray("Square")) continue;
            ++n;
            const PDFReaderArray r = a.array("Rect");
            if (r.count() == 4)
                found = QRectF(QPointF(*r.object(0).toNumber(), *r.object(1).toNumber()),
                               QPointF(*r.object(2).toNumber(), *r.object(3).toNumber()));
        }
        return std::make_pair(n, found);
    };
    // Page 2 of the file is the page the viewer calls number 1.
    const auto [onSecond, savedRect] = squaresInFile(2);
    EXPECT_EQ(onSecond, 1);
    EXPECT_NEAR(savedRect.left(), rect[0].toDouble(), 0.01);
    // The rectangle is built from the PDF's lower left and upper right corners, and QRectF calls
    // the larger y its bottom. For [100 50 300 150], bottom() is 150, which is rect[3]. The small
    // tolerance allows for numbers rounded when written to the file.
    EXPECT_NEAR(savedRect.bottom(), rect[3].toDouble(), 0.01);
    EXPECT_EQ(squaresInFile(1).first, 0);
}

TEST_F(ToolLaunchTest, AStoredFavouriteOnTheBarStartsItsToolInItsColourAndAPinnedBarStaysWhileTheBarsHide)
{
    launch();
    const QVariantMap blue { { QStringLiteral("C"), QVariantList { 0, 0, 1 } } };
    // The favourite and the switch that shows the bar are stored before the document is opened, so
    // the viewer finds both when it sets up. Type 1 is the same tool number that the other test
    // picks for the rectangle.
    QYLAnnotButtonFavoritesController::saveFavAnnotList(
        { QVariantMap { { QStringLiteral("annotType"), 1 }, { QStringLiteral("annotData"), blue } } });
    QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(true);
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 800 }) };
    ASSERT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Favourite.pdf")), spec));
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
    ASSERT_TRUE(openFromHome(QStringLiteral("Favourite.pdf")));
    QYLPDFDocumentController *v = openedViewer();
    QYLPDFPageView *pv = nullptr;
    // The assignment inside the condition keeps the view for the taps on the page further down.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (pv = v->pageViewForPageNumber(0)) && pv->pageIsLoaded(); }, 15000));
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));

    // The bar slides in at the right edge with the favourite.
    QYLRightToolBarView *bar = v->rightToolBar();
    // The bar may report itself shown while it is still sliding, so its position is checked too.
    // With a parent 1000 wide and a bar 60 wide, it has arrived at x = 940.
    ASSERT_TRUE(TestSupport::waitFor([&] { return bar->isShow() && bar->x() == bar->parentWidget()->width() - bar->width(); }, 3000));
    ASSERT_EQ(bar->toolbarButtons().size(), 1);
    QWidget *window = v->window();
    window->grab().save(QDir::temp().filePath(QStringLiteral("folivex-favourites-bar.png")));
    const QPoint rowCentre = bar->favoriteRow(0)->mapTo(window, bar->favoriteRow(0)->rect().center());
    // childAt gives the innermost visible child at that point, so this fails if another widget
    // covers the row. The click below goes through the window and depends on the same lookup.
    EXPECT_EQ(window->childAt(rowCentre), bar->favoriteRow(0)) << "a click there reaches the row";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, rowCentre);
    processEvents(100);
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->annotation()->subtypeName(), QStringLiteral("Square"));
    // The colour has to come from the stored annotData, which shows that the favourite brings its
    // own settings and not just its tool.
    EXPECT_EQ(editor->annotation()->objectForKey(QStringLiteral("C")).toList(), (QVariantList { 0, 0, 1 })) << "its saved colour";
    // Cancelled, so the page stays without annotations and the later tap at its centre meets the
    // bare page.
    editor->doCancel(nullptr);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->activeAnnotationEditor() && v->libraryButton()->isVisible(); }, 3000));
    // The bar has to be back in its place before the pin button's position is worked out.
    ASSERT_TRUE(TestSupport::waitFor([&] { return bar->isShow() && bar->x() == bar->parentWidget()->width() - bar->width(); }, 3000));
    processEvents(100);

    // Pinned, the bar stays while a tap on the page hides the top bars.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, bar->pinButton()->mapTo(window, bar->pinButton()->rect().center()));
    ASSERT_TRUE(bar->pinned());
    // A tap toggles the bars, so they must be showing now; otherwise the next tap would bring them
    // in instead of hiding them.
    ASSERT_FALSE(v->tabBarController()->isTabbarHiden());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pv->mapTo(window, pv->rect().center()));
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->tabBarController()->isTabbarHiden(); }, 3000));
    // Gives the bar half a second in which it could slide away. Checked at once, it would still be
    // in place even if it were about to leave.
    processEvents(500);
    EXPECT_TRUE(bar->isShow());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->x(), bar->parentWidget()->width() - bar->width());

    // A new annotation hides it while it is made; it comes back pinned where it was.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pv->mapTo(window, pv->rect().center()));
    // The second tap undoes the first, and the tool is picked once the top bars are back.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->tabBarController()->isTabbarHiden(); }, 3000));
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 2));
    editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    // A tap left the pinned bar in place, but an open editor hides it: pinning holds against the
    // first and not the second.
    EXPECT_FALSE(bar->isVisible());
    editor->doCancel(nullptr);
    // Cancelling has to do both things, end the editor and show the bar again. The lines after it
    // check that pinning and position outlasted the hiding.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->activeAnnotationEditor() && bar->isVisible(); }, 3000));
    EXPECT_TRUE(bar->pinned());
    EXPECT_TRUE(bar->isShow());
    EXPECT_EQ(bar->x(), bar->parentWidget()->width() - bar->width());
}
