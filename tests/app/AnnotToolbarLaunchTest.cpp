// The properties tool bar in the launched application: each tool picked in the right tool bar
// shows its bar, whose Done, Undo and Redo drive the open editor and whose ink zoom-in opens
// the zoomed writing area; a click on an existing annotation hides the bar and lists the bar's
// items in the editor's menu, and the bar's Delete asks and deletes; a link's edit button
// opens the create-link screen in editing mode.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLCreateLinkController.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLActionSheet.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

namespace {
// Exercises the annotation property bar from two sides: for a tool just picked, where the bar is
// on screen and its buttons are clicked, and for an existing annotation, where the bar stays
// hidden and a menu offers its actions. openDocument() has to run first, as it writes the one-page
// PDF and sets v and pv, through which named(), onEditor() and drag() work. Positions are given in
// page space and mapped through the page view onto the editor that covers it. Editors are held in
// a QPointer because they are destroyed while a test is still looking at them.
class AnnotToolbarLaunchTest : public LaunchFixture {
protected:
    // Both are set by openDocument() and point into the running application, which owns them; the
    // fixture does not delete them.
    QYLPDFDocumentController *v = nullptr;
    QYLPDFPageView *pv = nullptr;

    // An ASSERT in here leaves only this function, so the tests call it inside
    // ASSERT_NO_FATAL_FAILURE; otherwise they would carry on with v and pv still null.
    void openDocument()
    {
        launch();
        PdfFixtures::PageSpec page;
        page.size = { 600, 800 };
        // The /NM entries are the handles by which named() finds the two annotations again. Their
        // rectangles do not overlap, so a click inside the square cannot mean the link.
        page.annotations << "<< /Type /Annot /Subtype /Square /Rect [100 550 250 650] /C [0 0 1] /IC [1 1 0] /BS << /W 2 >> /NM (sq) >>"
                         << "<< /Type /Annot /Subtype /Link /Rect [300 450 450 500] /Border [0 0 1] /NM (ln)"
                            " /A << /S /URI /URI (https://example.com/) >> >>";
        PdfFixtures::DocumentSpec spec;
        spec.pages = { page };
        ASSERT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Toolbar.pdf")), spec));
        QYLHomeViewController *home = delegate->homeVC();
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Toolbar.pdf")));
        v = openedViewer();
        pv = settledPageView(0, true);
        ASSERT_TRUE(pv);
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        // The viewer comes in with an animated flip. Clicks sent and positions measured before it
        // ends would refer to a view still on the move.
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
    }
    QYLPDFAnnotationPtr named(const char *nm) const
    {
        // The first annotation with this /NM wins; null if the page has none, which the tests
        // assert against before going on.
        for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
            if (QYLPDFValue::content(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("NM")))) == QLatin1String(nm)) return a;
        return nullptr;
    }
    QPoint onEditor(QWidget *editor, const QPointF &pagePoint) const
    {
        // Page space goes to page view coordinates and from there to the editor's own; toPoint()
        // then rounds to the whole pixels that mouse events use here.
        return ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, editor).toPoint();
    }
    void drag(QWidget *editor, const QPointF &from, const QPointF &to)
    {
        const QPoint a = onEditor(editor, from), b = onEditor(editor, to);
        QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, a);
        // Twelve small moves with events handled in between give the editor a trail of points
        // instead of one jump. Multiplying before dividing keeps the rounding from adding up: over
        // 200 pixels the first step lands at 17 and the twelfth at exactly 200, the release point.
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(editor, a + (b - a) * i / 12);
            processEvents(10);
        }
        QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, b);
        processEvents(100);
    }
    // A click delivered through the window at the button's centre, as the user's.
    static void clickThroughWindow(QWidget *button)
    {
        // An event sent to the native window is routed by Qt to whichever widget lies under the
        // point, so a covered button does not get it. QTest::mouseClick on the widget itself would
        // reach the button even then.
        QWidget *win = button->window();
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, button->mapTo(win, button->rect().center()));
        processEvents();
    }
    // The bar's items left to right: "more", tags (untagged buttons by title), "|" between
    // the middle and the right group.
    static QStringList itemsOf(QYLAnnotToolbarController *bar)
    {
        QStringList items;
        int spaces = 0;
        for (QAction *action : bar->toolbar()->actions()) {
            QWidget *w = bar->toolbar()->widgetForAction(action);
            // The action's own flag is asked, not the widget's, so the items can still be listed
            // when the whole bar is hidden, as it is in the second test.
            if (!w || !action->isVisible()) continue;
            if (w->objectName() == QLatin1String("AnnotToolbarMore")) items << QStringLiteral("more");
            else if (w->objectName() == QLatin1String("AnnotToolbarSpace")) {
                // Only the second spacer is written out. In "more 32 | 37" the bar therefore holds
                // two spacers, the first of them left unmentioned.
                if (++spaces == 2) items << QStringLiteral("|");
            } else if (const int tag = w->property(QYLAnnotToolbarController::kTagProperty).toInt(); tag > 0)
                items << QString::number(tag);
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                items << b->text();
        }
        return items;
    }
    static QStringList menuTitles()
    {
        QStringList titles;
        // This reads the menu's item list and says nothing about whether the menu is on screen,
        // which is why the second test waits for a menuButton() first.
        for (QAction *item : QYLEditMenu::sharedMenuController().menuItems()) titles << item->text();
        return titles;
    }
    QYLAnnotToolbarController *shownBar(QYLAnnotationEditor *editor)
    {
        // Null for a missing editor or one without a bar. A slide that does not finish in time
        // only records a failure, and the bar is still returned.
        QYLAnnotToolbarController *bar = editor ? editor->annotPropertiesToolbar() : nullptr;
        if (!bar) return nullptr;
        // It slides down into place, below the tab strip or at the top while drawing.
        EXPECT_TRUE(TestSupport::waitFor([&] {
            // Visibility alone comes too early, as the bar is visible while it still slides and
            // fades; the width and colour checks need its final place and full opacity.
            // topPadding() is cut to an int because a widget's y is a whole number.
            return bar->view()->isVisible() && bar->view()->y() == int(bar->topPadding()) && bar->alpha() == 1.0;
        }, 3000));
        return bar;
    }
};
}

TEST_F(AnnotToolbarLaunchTest, EachToolShowsItsBarAndTheBarsDoneUndoAndRedoDriveTheEditor)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    struct Case { int tag; const char *items; };
    // Numbers in the strings are button tags and words are the titles of untagged buttons, just as
    // itemsOf() spells them. The cases share one open document, so each round has to close its
    // editor before the next tool is picked.
    const Case cases[] = {
        { 1, "more 32 | 37" },
        { 7, "more 32 15 16 | 37" },
        { 3, "more 32 15 16 Pen Lasso Eraser | 34 35 37" },
        { 14, "more 32 28 29 31 15 16 | 37" },
        { 13, "more 15 16 | 37" },
    };
    for (const Case &c : cases) {
        const QString title = QYLAnnotButtonManagerControler::titleAnnotByTag(c.tag);
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(ToolPickerDriver::pickTool(v, c.tag)) << "the tool bar is back, its annotate button opens the picker";
        processEvents(100);
        // The QPointer turns null when the editor is destroyed, which the end of the round checks;
        // a plain pointer would be left dangling.
        QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
        ASSERT_TRUE(editor);
        // State 0 belongs to an editor opened by picking a tool; the next test finds 1 for one
        // opened on an existing annotation.
        EXPECT_EQ(editor->editorState(), 0);
        QYLAnnotToolbarController *bar = shownBar(editor);
        ASSERT_TRUE(bar);
        EXPECT_EQ(v->annotToolbar(), bar);
        EXPECT_EQ(itemsOf(bar).join(QLatin1Char(' ')), QLatin1String(c.items));
        // As wide as the window, on the viewer's right edge, in the bar's colour.
        EXPECT_EQ(bar->view()->width(), v->window()->width());
        EXPECT_EQ(bar->view()->geometry().right(), v->rect().right());
        ASSERT_TRUE(bar->moreTitleLabel());
        EXPECT_EQ(bar->moreTitleLabel()->text(), title) << "a desktop counts as a tablet";
        const QImage grab = v->window()->grab().toImage();
        // mapTo() answers in logical pixels while pixelColor() counts those of the image, hence
        // the factor: at a ratio of 2 the point (500, 72) is read at (1000, 144).
        const QPoint probe = bar->view()->mapTo(v->window(), QPoint(bar->view()->width() / 2, 2)) * grab.devicePixelRatio();
        const QColor barColour = grab.pixelColor(probe);
        // The tolerance is per channel and inclusive, so red may lie from 36 to 44.
        EXPECT_NEAR(barColour.red(), 40, 4);
        EXPECT_NEAR(barColour.green(), 52, 4);
        EXPECT_NEAR(barColour.blue(), 66, 4);
        if (c.tag == 1) {
            // A resize of the window stands for a rotation: the bar takes the new width.
            QWidget *window = v->window();
            const QSize size = window->size();
            window->resize(size.width() - 120, size.height());
            EXPECT_TRUE(TestSupport::waitFor([&] {
                processEvents();
                return bar->view()->width() == window->width() && bar->view()->geometry().right() == v->rect().right();
            }, 3000));
            // The starting size is restored and waited for, so that the following rounds measure a
            // window of the same width as the first.
            window->resize(size);
            EXPECT_TRUE(TestSupport::waitFor([&] {
                processEvents();
                return bar->view()->width() == size.width();
            }, 3000));
        }
        // The variable names a directory that gets one picture per tool, such as toolbar-3.png for
        // tag 3.
        if (qEnvironmentVariableIsSet("FOLIVEX_TOOLBAR_GRAB"))
            grab.save(QStringLiteral("%1/toolbar-%2.png").arg(qEnvironmentVariable("FOLIVEX_TOOLBAR_GRAB")).arg(c.tag));

        if (c.tag == 3) {
            auto *ink = qobject_cast<QYLInkAnnotationEditor *>(editor.data());
            ASSERT_TRUE(ink);
            drag(editor, QPointF(100, 400), QPointF(300, 450));
            drag(editor, QPointF(100, 500), QPointF(300, 550));
            // Each drag adds one stroke. With two of them, undo must go from 2 to 1, which tells
            // taking back the last stroke apart from clearing them all.
            ASSERT_EQ(ink->inkList().size(), 2);
            QAbstractButton *undo = bar->findToolbarButtonWithTag(QYLAnnotToolbarController::kUndoTag);
            QAbstractButton *redo = bar->findToolbarButtonWithTag(QYLAnnotToolbarController::kRedoTag);
            ASSERT_TRUE(undo && redo);
            ASSERT_TRUE(undo->isEnabled());
            clickThroughWindow(undo);
            EXPECT_EQ(ink->inkList().size(), 1);
            // Redo is checked only now, as there is nothing to redo until a stroke has been
            // undone. A disabled button would ignore the click, so the state is asserted before
            // the count is read.
            ASSERT_TRUE(redo->isEnabled());
            clickThroughWindow(redo);
            EXPECT_EQ(ink->inkList().size(), 2);
            // The zoom-in button goes to the viewer, which opens the zoomed writing area.
            ASSERT_TRUE(v->zoomInManager());
            EXPECT_FALSE(v->zoomInManager()->isZoomAreaOpen());
            clickThroughWindow(bar->findToolbarButtonWithTag(QYLAnnotToolbarController::kInkZoomInTag));
            EXPECT_TRUE(v->zoomInManager()->isZoomAreaOpen());
        }
        // Counted before Done, for the ink case below: both strokes go into a single annotation,
        // so the page must gain one, not two. Done is clicked there with the zoomed writing area
        // still open.
        const qsizetype before = pv->page()->annotations().size();
        clickThroughWindow(bar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDoneTag));
        // Objects released with deleteLater() go only when their DeferredDelete event is
        // delivered, and event processing inside a test can hold those events back. Sending them
        // by hand lets the QPointer check below see the editor gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(TestSupport::waitFor([&] { return !v->activeAnnotationEditor(); }, 3000)) << "Done closes the editor";
        EXPECT_TRUE(editor.isNull());
        EXPECT_FALSE(v->annotToolbar()) << "the bar goes with its editor";
        if (c.tag == 3) {
            EXPECT_EQ(pv->page()->annotations().size(), before + 1) << "Done committed the ink";
        }
        processEvents(200);
    }
}

TEST_F(AnnotToolbarLaunchTest, AnExistingAnnotationHidesTheBarListsItsItemsAndTheBarsDeleteAsksAndDeletes)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    const QYLPDFAnnotationPtr square = named("sq");
    ASSERT_TRUE(square);
    // The middle of the square's rectangle: (100 + 250) / 2 = 175 and (550 + 650) / 2 = 600.
    clickPagePoint(pv, QPointF(175, 600));
    ASSERT_TRUE(TestSupport::waitFor([&] {
        processEvents();
        return v->activeAnnotationEditor() != nullptr;
    }, 3000));
    processEvents(200);
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    // Compared by identity: the editor has to work on the very object the page holds, since the
    // deletion is later checked by looking for it in the page's list.
    ASSERT_EQ(editor->annotation(), square);
    EXPECT_EQ(editor->editorState(), 1);
    QYLAnnotToolbarController *bar = editor->annotPropertiesToolbar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->view()->isVisible()) << "the menu shows instead of the bar";
    ASSERT_TRUE(TestSupport::waitFor([&] { return menuButton(QStringLiteral("Appearance...")) != nullptr; }, 3000));
    EXPECT_EQ(menuTitles(), (QStringList { "Delete", "Copy", "Cut", "Appearance...", "Note & Comments..." }));
    // Tags 17 and 18 appear in none of the bars of freshly picked tools in the first test; here
    // they come with an annotation that already exists.
    EXPECT_EQ(itemsOf(bar).join(QLatin1Char(' ')), QStringLiteral("more 32 17 18 | 37"));

    // The bar's Delete asks first; "Delete" deletes through the editor.
    QTest::mouseClick(bar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDeleteTag), Qt::LeftButton);
    // The click above went straight to the button, because the bar is hidden and a click through
    // the window would not find it. The sheet is held weakly, as it may go once it is answered.
    QPointer<QYLActionSheet> sheet = bar->deleteSheet();
    ASSERT_TRUE(sheet && sheet->cellAt(0));
    EXPECT_TRUE(pv->page()->annotations().contains(square));
    QTest::mouseClick(sheet->cellAt(0), Qt::LeftButton, Qt::NoModifier, sheet->cellAt(0)->rect().center());
    processEvents(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pv->page()->annotations().contains(square));
    EXPECT_TRUE(TestSupport::waitFor([&] { return editor.isNull(); }, 3000));

    // A link's bar has the edit-link button: it opens the create-link screen in editing mode.
    const QYLPDFAnnotationPtr link = named("ln");
    ASSERT_TRUE(link);
    // The tap is handed to the viewer together with its annotation, so no mouse position or hit
    // test plays a part, unlike the click on the square.
    v->pageViewDidTap(pv, link);
    processEvents(300);
    editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->annotation(), link);
    bar = editor->annotPropertiesToolbar();
    ASSERT_TRUE(bar);
    // One item more than the square's bar: 27, between 32 and 17.
    EXPECT_EQ(itemsOf(bar).join(QLatin1Char(' ')), QStringLiteral("more 32 27 17 18 | 37"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return menuButton(QStringLiteral("Edit...")) != nullptr; }, 3000));
    // Clicked in the menu, where "Edit..." is a title the square's list did not have.
    QTest::mouseClick(menuButton(QStringLiteral("Edit...")), Qt::LeftButton);
    processEvents(200);
    auto *screen = qobject_cast<QYLCreateLinkController *>(v->createLinkController());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isEditMode());
    QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("CreateLinkCancel")), Qt::LeftButton);
    processEvents(200);
    // Cancelling the screen may leave the link's editor open; closing it here lets the test end
    // with no editing in progress. The check is needed because the editor may be gone already.
    if (QYLAnnotationEditor *e = v->activeAnnotationEditor()) e->doDone(nullptr);
    processEvents(200);
}
