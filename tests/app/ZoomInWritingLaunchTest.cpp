// Zoom-in writing in the launched application: the pen from the tool picker, its zoom-in
// button opens the writing pad under a focus box on the page; mouse strokes on the pad become
// the ink of the page; dragging the box moves what the pad shows; the pad's state is kept for
// the next pen, and "Library" saves the ink into the file.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLFocusedView.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "annotations/editors/QYLZoomedView.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLImageView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QTest>

namespace {

// The tests write on the zoom pad with mouse events sent to the native window and follow the ink
// from the pad to the editor, the page and the saved file. openDocument() has to come first: it
// launches the application, writes a one-page PDF, opens it and fills the fields that the helpers
// use. pickPen() then gives the ink editor, whose zoom manager owns the state under test: pad,
// focus box, toolbar and palm rest. Since the manager animates its changes, each step that opens,
// closes or resizes the pad is followed by settled() before geometry is read.
class ZoomInWritingLaunchTest : public LaunchFixture {
protected:
    // A fatal assertion in here only leaves this method, not the test that called it. That is why
    // the tests wrap the call in ASSERT_NO_FATAL_FAILURE; without it they would go on with null
    // pointers.
    void openDocument()
    {
        launch();
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize(QSizeF(600, 800)).withText(QStringLiteral("Zoom-in writing")) };
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Zoom.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        home = delegate->homeVC();
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Zoom.pdf")));
        v = openedViewer();
        // The page view is fetched again on each poll, and the page counts as ready only when it
        // is loaded, the render queue is empty and no background rendering is left.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            pageView = v->pageViewForPageNumber(0);
            return pageView && pageView->pageIsLoaded() && v->renderQueue()->operationCount() == 0
                && !pageView->isRenderingInBackground();
        }, 15000));
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        // While the flip animation runs the viewer is not at its final place, and clicks sent to
        // window coordinates could miss their target.
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
    }
    QYLInkAnnotationEditor *pickPen()
    {
        // Null comes back both when the tool could not be picked and when the active editor is not
        // an ink editor, so callers have a single check to make.
        if (!ToolPickerDriver::pickTool(v, 3)) return nullptr;
        processEvents();
        return qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    }
    static void clickThroughWindow(QWidget *button)
    {
        QWidget *win = button->window();
        // The event goes to the native window, and Qt finds the widget under the point itself. A
        // button covered by another widget therefore does not get the click, as it would if the
        // event were sent to it directly.
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, button->mapTo(win, button->rect().center()));
        processEvents();
    }
    bool settled(QYLZoomInManager *m) { return TestSupport::waitFor([m] { return !m->isAnimating(); }, 5000); }
    // A mouse stroke on the pad, through the window, 40 ms between moves.
    void stroke(QWidget *pad, QPoint from, QPoint to, int steps = 10)
    {
        QWidget *win = pad->window();
        QTest::mousePress(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, pad->mapTo(win, from));
        // Evenly spaced moves, the last one on the end point. From (100, 80) to (500, 80) in 10
        // steps the first move goes to (140, 80).
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(win->windowHandle(), pad->mapTo(win, from + (to - from) * i / steps));
            processEvents(40);
        }
        QTest::mouseRelease(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, pad->mapTo(win, to));
        processEvents(50);
    }
    QAbstractButton *toolbarButton(const QString &title) const
    {
        QYLAnnotToolbarController *bar = v->annotToolbar();
        if (!bar || !bar->view()) return nullptr;
        // Matched by the visible text, so a changed label has to be changed in the tests too. Null
        // if no button has it.
        for (QAbstractButton *b : bar->view()->findChildren<QAbstractButton *>())
            if (b->text() == title) return b;
        return nullptr;
    }

    QString path;
    QYLHomeViewController *home = nullptr;
    // Borrowed pointers, null until openDocument() has run. Once "Library" has closed the document
    // the test no longer uses v and asks openedViewer() instead.
    QYLPDFDocumentController *v = nullptr;
    QYLPDFPageView *pageView = nullptr;
};

QList<QPointF> pointsOf(const QVariant &stroke)
{
    QList<QPointF> out;
    const QVariantList n = stroke.toList();
    // The stroke is a flat list of x and y in turn: 1, 2, 3, 4 becomes (1, 2) and (3, 4). An odd
    // number at the end is dropped, and an empty list gives no points.
    for (qsizetype i = 0; i + 1 < n.size(); i += 2) out << QPointF(n[i].toDouble(), n[i + 1].toDouble());
    return out;
}

}

TEST_F(ZoomInWritingLaunchTest, PenZoomInPadStrokesReachThePageAndTheFile)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
    // A QPointer turns null by itself when the editor is deleted, which happens here while the
    // test goes on.
    QPointer<QYLInkAnnotationEditor> editor = pickPen();
    ASSERT_TRUE(editor);
    std::shared_ptr<QYLZoomInManager> manager = v->zoomInManager();
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->zoomView()) << "first use: no pad until the zoom-in button";
    QAbstractButton *zoomIn = v->annotToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kInkZoomInTag);
    ASSERT_TRUE(zoomIn && zoomIn->isVisible());
    clickThroughWindow(zoomIn);
    ASSERT_TRUE(settled(manager.get()));
    QPointer<QYLZoomedView> pad = manager->zoomView();
    QPointer<QYLFocusedView> box = manager->focusView();
    ASSERT_TRUE(pad && box);
    EXPECT_TRUE(pad->isVisible() && box->isVisible());
    EXPECT_TRUE(manager->toolbar()->isVisible());
    // The properties toolbar fades its zoom-in button out while the pad shows.
    EXPECT_TRUE(TestSupport::waitFor([&] {
        // The button may be hidden outright or left in place fully transparent, and both count.
        // The effect can be missing, so it is tested before its opacity is read.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(zoomIn->graphicsEffect());
        return !zoomIn->isVisible() || (effect && effect->opacity() == 0);
    }, 3000));
    QWidget *root = v->rootView();
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so 1 is
    // added to compare it with a height.
    EXPECT_EQ(pad->geometry().bottom() + 1, root->height());
    EXPECT_EQ(pad->width(), root->width());

    // Two strokes on the pad.
    const QPointF padLeft = pad->convertToPagePoint(QPointF(100, 80)), padRight = pad->convertToPagePoint(QPointF(500, 80));
    // The expected page points were worked out before this stroke, with the viewport it starts in,
    // so a later shift of the pad cannot change them.
    stroke(pad, QPoint(100, 80), QPoint(500, 80));
    stroke(pad, QPoint(120, 140), QPoint(420, 170));
    ASSERT_EQ(editor->inkList().size(), 2);
    const QList<QPointF> first = pointsOf(editor->inkList()[0]);
    ASSERT_GE(first.size(), 5);
    // The stroke is level on the pad, so its points share one page height and lie between the two
    // converted ends.
    for (const QPointF &p : first) {
        EXPECT_NEAR(p.y(), padLeft.y(), 0.05);
        EXPECT_GE(p.x(), padLeft.x() - 0.05);
        EXPECT_LE(p.x(), padRight.x() + 0.05);
    }
    // The ink lies inside the focus rect on the page.
    const QRectF focusOnPage = pageView->page()->convertToPageRect(box->focusRect(), pageView->realZoom());
    // The focus rectangle was converted from the page view's pixels to page units first. The
    // margin of 0.1 leaves room for rounding at the edges.
    for (const QPointF &p : first) EXPECT_TRUE(focusOnPage.adjusted(-0.1, -0.1, 0.1, 0.1).contains(p)) << p.x() << " " << p.y();
    processEvents(200);
    const QImage grab = root->window()->grab().toImage();
    const QString png = QDir(AppPaths::documents()).filePath(QStringLiteral("../zoomin-launch.png"));
    grab.save(qEnvironmentVariableIsSet("FOLIVEX_KEEP_GRAB") ? QString::fromLocal8Bit(qgetenv("FOLIVEX_KEEP_GRAB")) : png);

    // Dragging the box moves what the pad shows.
    const QRectF viewportBefore = pad->viewPort();
    QWidget *win = box->window();
    const QPoint from = box->mapTo(win, box->focusRect().center().toPoint());
    QTest::mousePress(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i) {
        // Ten moves of 5 pixels, 50 in all and straight down, so the viewport's left edge has to
        // stay where it was.
        QTest::mouseMove(win->windowHandle(), from + QPoint(0, 5 * i));
        processEvents(10);
    }
    QTest::mouseRelease(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 50));
    processEvents(100);
    // Page coordinates grow upward, so a box moved down the screen gives a smaller top.
    EXPECT_LT(pad->viewPort().top(), viewportBefore.top() - 25) << "the viewport went down the page";
    EXPECT_NEAR(pad->viewPort().left(), viewportBefore.left(), 1e-6);
    // The tile for the new place is rendered later. Until its rectangle equals the viewport, the
    // image read below could still belong to the old place.
    ASSERT_TRUE(TestSupport::waitFor([&] { return pad->shownTileRect() == pad->viewPort(); }, 5000)) << "the sharp tile";
    {
        // The box now covers the page's line of text, which the pad shows magnified.
        const QImage tile = pad->pageImageLayer()->image();
        // Starts at white and looks for the darkest grey. Every second pixel in each direction is
        // enough, since the magnified letters are wider than that.
        int darkest = 255;
        for (int y = 0; y < tile.height(); y += 2)
            for (int x = 0; x < tile.width(); x += 2) darkest = std::min(darkest, qGray(tile.pixel(x, y)));
        EXPECT_LT(darkest, 80) << "the text on the pad";
    }
    if (qEnvironmentVariableIsSet("FOLIVEX_KEEP_GRAB"))
        root->window()->grab().toImage().save(QString::fromLocal8Bit(qgetenv("FOLIVEX_KEEP_GRAB")) + QStringLiteral(".moved.png"));

    // Done: the pad's shown state is kept for the next pen, which opens it at once.
    QAbstractButton *done = toolbarButton(QStringLiteral("Done"));
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    processEvents();
    // processEvents() does not carry out deleteLater() when called outside an event loop, so the
    // deferred deletions are sent by hand. Without this the pad's pointer would still be set at
    // the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(v->activeAnnotationEditor());
    // The test still holds the first manager through its shared pointer here, so the pad must go
    // when the editor is closed and not wait for the manager's destructor.
    EXPECT_TRUE(pad.isNull()) << "the pad goes with its manager";
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("ZoomInMode")));
    editor = pickPen();
    ASSERT_TRUE(editor);
    manager = v->zoomInManager();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(settled(manager.get()));
    // No click on the zoom-in button came before this, so the pad can only be back because of the
    // stored ZoomInMode.
    ASSERT_TRUE(manager->zoomView()) << "the pad comes back for the next pen";
    // Hidden with its own button, and remembered hidden.
    clickThroughWindow(manager->button(QYLZoomInManager::ShowPad));
    ASSERT_TRUE(settled(manager.get()));
    EXPECT_FALSE(manager->zoomView());
    EXPECT_FALSE(manager->focusView());
    QTest::mouseClick(toolbarButton(QStringLiteral("Done")), Qt::LeftButton);
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("ZoomInMode")));

    // "Library" saves the ink.
    QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);
    // Read back from disk with a fresh reader, so nothing in the closed viewer's memory can
    // answer. Pages count from 1 here, while the viewer's page numbers start at 0.
    const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(saved);
    const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
    int inks = 0;
    QList<QPointF> savedFirst;
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary a = annots.object(i).toDictionary();
        if (a.name("Subtype") != QByteArray("Ink")) continue;
        ++inks;
        const PDFReaderArray list = a.array("InkList");
        EXPECT_EQ(list.count(), 2);
        const PDFReaderArray numbers = list.object(0).toArray();
        // An entry that is not a number becomes -1, which lies off the page and so fails the
        // comparison with the drawn points.
        for (int k = 0; k + 1 < numbers.count(); k += 2)
            savedFirst << QPointF(numbers.object(k).toNumber().value_or(-1), numbers.object(k + 1).toNumber().value_or(-1));
    }
    // Both strokes belong to one annotation, and the second pen, which drew nothing, must not add
    // another.
    EXPECT_EQ(inks, 1);
    // The sizes have to match before the loop below indexes both lists. The drawn points were
    // copied before the box was dragged, so this also shows that the drag left the ink alone.
    ASSERT_EQ(savedFirst.size(), first.size());
    for (qsizetype k = 0; k < first.size(); ++k) {
        EXPECT_NEAR(savedFirst[k].x(), first[k].x(), 0.01);
        EXPECT_NEAR(savedFirst[k].y(), first[k].y(), 0.01);
    }
}

// The zoom toolbar's arrows carry the box along the line and down; the palm rest opens and
// closes under the pad; the stack's handle drags it only within its limit.
TEST_F(ZoomInWritingLaunchTest, ArrowsPalmRestAndTheStackHandle)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
    QPointer<QYLInkAnnotationEditor> editor = pickPen();
    ASSERT_TRUE(editor);
    std::shared_ptr<QYLZoomInManager> manager = v->zoomInManager();
    ASSERT_TRUE(manager);
    clickThroughWindow(v->annotToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kInkZoomInTag));
    ASSERT_TRUE(settled(manager.get()));
    QPointer<QYLFocusedView> box = manager->focusView();
    ASSERT_TRUE(box && manager->zoomView());
    const QRectF start = box->focusRect();
    clickThroughWindow(manager->button(QYLZoomInManager::GoRight));
    // A step of 0.9 keeps a tenth of the old view in sight: a box 200 wide moves by 180.
    EXPECT_NEAR(box->focusRect().x(), start.x() + 0.9 * start.width(), 0.01) << "nothing written: 0.9 of the width";
    // Clicks until the box changes its line. The limit of 12 ends the loop if it never does, and
    // the checks that follow then fail.
    for (int i = 0; i < 12 && box->focusRect().y() == start.y(); ++i) clickThroughWindow(manager->button(QYLZoomInManager::GoRight));
    EXPECT_EQ(box->focusRect().x(), 0) << "past the right edge: the next line";
    EXPECT_DOUBLE_EQ(box->focusRect().y(), start.y() + start.height());
    clickThroughWindow(manager->button(QYLZoomInManager::GoDown));
    EXPECT_DOUBLE_EQ(box->focusRect().y(), start.y() + 2 * start.height());

    // The palm rest under the pad.
    QWidget *root = v->rootView();
    const int H = root->height();
    clickThroughWindow(manager->button(QYLZoomInManager::PalmRest));
    ASSERT_TRUE(settled(manager.get()));
    EXPECT_DOUBLE_EQ(manager->palmRestHeight(), 200);
    // The palm rest takes its height from below the pad, so the pad's lower edge rises by the same
    // 200.
    EXPECT_EQ(manager->zoomView()->geometry().bottom() + 1, H - 200);
    clickThroughWindow(manager->button(QYLZoomInManager::PalmRest));
    ASSERT_TRUE(settled(manager.get()));
    EXPECT_DOUBLE_EQ(manager->palmRestHeight(), 0);
    EXPECT_EQ(manager->zoomView()->geometry().bottom() + 1, H);

    // The handle drags the stack up, but no higher than its limit.
    QAbstractButton *handle = manager->button(QYLZoomInManager::Resize);
    QWidget *win = handle->window();
    const QPoint from = handle->mapTo(win, handle->rect().center());
    QTest::mousePress(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i) {
        // The moves end 1000 pixels above the start, beyond the limit on purpose. The pressed
        // button keeps receiving them, even past the window's edge.
        QTest::mouseMove(win->windowHandle(), from - QPoint(0, 100 * i));
        processEvents(10);
    }
    QTest::mouseRelease(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, from - QPoint(0, 1000));
    processEvents();
    ASSERT_TRUE(settled(manager.get()));
    // If the window were no taller than the limit, the expected position below would be zero or
    // negative and prove nothing.
    ASSERT_GT(H, manager->stackLimit()) << "the window is taller than the limit";
    // Measured from the bottom: with a height of 900 and a limit of 600 the toolbar would stand at
    // 300.
    EXPECT_EQ(manager->toolbar()->y(), int(H - manager->stackLimit())) << "snapped back to the limit";
    EXPECT_GT(manager->palmRestHeight(), 0) << "the stack went up, over a palm rest";
    EXPECT_TRUE(manager->zoomView()) << "the drag is no click";
    QTest::mouseClick(toolbarButton(QStringLiteral("Done")), Qt::LeftButton);
    processEvents();
}
