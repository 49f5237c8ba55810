// The viewer from the keyboard, as a desktop user meets it: the keys go where the keyboard
// focus is after the document opened (no click first), scroll and zoom the page in each
// layout, and the desktop's standard keys do what the screens' buttons do.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeySequence>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

class ViewerKeyboard : public ViewerFixture {
protected:
    void TearDown() override
    {
        if (Clock::isManual()) Clock::setManual(false);
        ViewerFixture::TearDown();
    }
    // A fresh viewer of `pages` pages in `layout`, ready, in the active window.
    RecordingViewer *openFresh(int layout, int pages = 30)
    {
        DocumentSpec spec;
        spec.pages.clear();
        for (int i = 0; i < pages; ++i)
            spec.pages << PageSpec().withContent(textContent({ TextRun { 72, 700, 20, "Alpha Beta" }, TextRun { 72, 670, 20, "Gamma Delta" } }));
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("keys%1.pdf").arg(++m_files));
        EXPECT_TRUE(writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        RecordingViewer *v = open(entityFor(path));
        EXPECT_TRUE(waitReady(v));
        processEvents(50);
        return v;
    }
    // A key where the keyboard is, as the desktop delivers it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing has the keyboard";
        QTest::keyClick(focus, key, modifiers);
    }
    static void press(QKeySequence::StandardKey key)
    {
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
        ASSERT_FALSE(bindings.isEmpty());
        press(bindings.first()[0].key(), bindings.first()[0].keyboardModifiers());
    }
    // Lets the 300 ms key animations and the 150 ms end of a key zoom run.
    static void settleKeys() { processEvents(ZoomScrollView::kAnimationMs + 150); }
    int m_files = 0;
};

} // namespace

TEST_F(ViewerKeyboard, TheCanvasHasTheKeyboardOnceTheDocumentIsOpen)
{
    for (int layout : { 1, 2, 3 }) {
        SCOPED_TRACE(layout);
        RecordingViewer *v = openFresh(layout, 3);
        EXPECT_EQ(QApplication::focusWidget(), v->canvas());
        // Page views take no focus: a click on a page leaves the keyboard with the canvas.
        QYLPDFPageView *pv = v->currentPageView();
        ASSERT_TRUE(pv);
        EXPECT_EQ(pv->focusPolicy(), Qt::NoFocus);
        // With the keyboard gone elsewhere, a tool chosen in the tool picker gives it back to the page.
        v->canvas()->clearFocus();
        ASSERT_NE(QApplication::focusWidget(), v->canvas());
        ASSERT_TRUE(ToolPickerDriver::pickTool(v, 1));
        EXPECT_EQ(QApplication::focusWidget(), v->canvas());
        ASSERT_TRUE(v->activeAnnotationEditor());
        press(Qt::Key_Escape);
        processEvents();
        EXPECT_EQ(v->activeAnnotationEditor(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), v->canvas());
    }
}

TEST_F(ViewerKeyboard, EachScrollAndZoomKeyFromAFreshlyOpenedContinuousDocument)
{
    struct Case {
        const char *name;
        std::function<void()> keys;
        // From the canvas's view height h and its largest offset m: the offset expected.
        std::function<double(double h, double m)> offset;
        double zoom;
    };
    const std::vector<Case> cases = {
        { "PgDn", [] { press(Qt::Key_PageDown); }, [](double h, double) { return h; }, 1 },
        { "Space", [] { press(Qt::Key_Space); }, [](double h, double) { return h; }, 1 },
        { "PgDn twice, then PgUp", [] { press(Qt::Key_PageDown); press(Qt::Key_PageDown); press(Qt::Key_PageUp); },
          [](double h, double) { return h; }, 1 },
        { "Shift+Space after two PgDn", [] { press(Qt::Key_PageDown); press(Qt::Key_PageDown); press(Qt::Key_Space, Qt::ShiftModifier); },
          [](double h, double) { return h; }, 1 },
        { "Down", [] { press(Qt::Key_Down); }, [](double, double) { return ZoomScrollView::kKeyLineStep; }, 1 },
        { "End", [] { press(Qt::Key_End); }, [](double, double m) { return m; }, 1 },
        { "End, then Home", [] { press(Qt::Key_End); settleKeys(); press(Qt::Key_Home); }, [](double, double) { return 0.0; }, 1 },
        { "Zoom In", [] { press(QKeySequence::ZoomIn); }, nullptr, ZoomScrollView::kKeyZoomFactor },
        { "Zoom In, Zoom In, Zoom Out", [] { press(QKeySequence::ZoomIn); press(QKeySequence::ZoomIn); press(QKeySequence::ZoomOut); },
          nullptr, ZoomScrollView::kKeyZoomFactor },
        { "Zoom In twice, then Ctrl+0", [] { press(QKeySequence::ZoomIn); press(QKeySequence::ZoomIn); press(Qt::Key_0, Qt::ControlModifier); },
          nullptr, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingViewer *v = openFresh(2);
        QYLScrollView *canvas = v->canvas();
        ASSERT_EQ(canvas->contentOffset(), QPointF(0, 0));
        const int zoomEnds = v->zoomEnds;
        c.keys();
        settleKeys();
        EXPECT_DOUBLE_EQ(canvas->zoomScale(), c.zoom);
        if (c.offset) {
            EXPECT_NEAR(canvas->contentOffset().y(), c.offset(canvas->bounds().height(), canvas->maximumContentOffset().y()), 0.5);
        } else {
            // A zoom key ends as a Ctrl+wheel zoom does: the viewer hears of the end once.
            EXPECT_EQ(v->zoomEnds, zoomEnds + 1);
        }
        EXPECT_EQ(QApplication::focusWidget(), canvas);
    }
}

TEST_F(ViewerKeyboard, PgDnScrollsThePageToItsBottomThenTurnsItInThePagingLayouts)
{
    // PgDn until the page turns: each press shows the next view height of the current page,
    // the last its bottom, and the press after that the next page.
    const auto checkPgDnToTheNextPage = [](RecordingViewer *v) {
        const qint64 page = v->currentPage();
        QYLPDFPageView *pv = v->currentPageView();
        ASSERT_TRUE(pv);
        const double h = pv->bounds().height(), from = pv->contentOffset().y(), bottom = pv->maximumContentOffset().y();
        const int expected = int(std::ceil((bottom - from) / h - 1e-9)) + 1;
        for (int i = 1; i < expected; ++i) {
            press(Qt::Key_PageDown);
            settleKeys();
            ASSERT_EQ(v->currentPage(), page) << "press " << i;
            EXPECT_NEAR(pv->contentOffset().y(), std::min(bottom, from + i * h), 0.5) << "press " << i;
        }
        press(Qt::Key_PageDown);
        settleKeys();
        EXPECT_EQ(v->currentPage(), page + 1);
    };
    for (int layout : { 1, 3 }) {
        SCOPED_TRACE(layout);
        RecordingViewer *v = openFresh(layout, 5);
        ASSERT_EQ(v->currentPage(), 0);
        checkPgDnToTheNextPage(v);

        // Home and End go to the first and the last page.
        press(Qt::Key_End);
        settleKeys();
        EXPECT_EQ(v->currentPage(), 4);
        press(Qt::Key_Home);
        settleKeys();
        EXPECT_EQ(v->currentPage(), 0);

        // Zoomed in by the key, the page itself zooms (not the canvas) and scrolls further.
        press(QKeySequence::ZoomIn);
        settleKeys();
        QYLPDFPageView *pv = v->currentPageView();
        ASSERT_TRUE(pv);
        EXPECT_DOUBLE_EQ(pv->zoomScale(), ZoomScrollView::kKeyZoomFactor);
        EXPECT_DOUBLE_EQ(v->canvas()->zoomScale(), 1);
        checkPgDnToTheNextPage(v);
    }
}

TEST_F(ViewerKeyboard, TwentyPgDnAtKeyRepeatSpeedMoveTwentyViewHeights)
{
    RecordingViewer *v = openFresh(2);
    QYLScrollView *canvas = v->canvas();
    const double h = canvas->bounds().height();
    ASSERT_GT(canvas->maximumContentOffset().y(), 20 * h);
    Clock::setManual(true);
    for (int i = 0; i < 20; ++i) {
        press(Qt::Key_PageDown);
        Clock::advance(50);
    }
    Clock::advance(1000);
    EXPECT_NEAR(canvas->contentOffset().y(), 20 * h, 0.5);
    // The page counter followed.
    EXPECT_EQ(v->currentPage(), v->canvasOffsetToPageNo());
    EXPECT_GT(v->currentPage(), 5);
}

TEST_F(ViewerKeyboard, UndoAndRedoKeysDoWhatTheToolBarButtonsDo)
{
    RecordingViewer *v = openFresh(2, 3);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // Nothing to undo: the keys do nothing.
    press(QKeySequence::Undo);
    EXPECT_FALSE(v->undoManager()->canRedo());

    // A rectangle drawn with the Rectangle tool and committed with Done.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 1));
    QYLAnnotationEditor *editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    const QPoint from = editor->mapFromGlobal(pv->mapToGlobal(QPoint(100, 100)));
    QTest::mousePress(editor, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(editor, from + QPoint(10 * i, 8 * i));
    QTest::mouseRelease(editor, Qt::LeftButton, {}, from + QPoint(80, 64));
    // While the editor is open the tool bar's undo is off, and so is the key.
    press(QKeySequence::Undo);
    EXPECT_EQ(v->activeAnnotationEditor(), editor);
    const QYLPDFAnnotationPtr square = editor->annotation();
    editor->doDone(nullptr);
    processEvents();
    ASSERT_TRUE(pv->page()->annotations().contains(square));
    EXPECT_EQ(QApplication::focusWidget(), v->canvas()) << "the keyboard is back on the page";

    press(QKeySequence::Undo);
    EXPECT_FALSE(pv->page()->annotations().contains(square));
    EXPECT_TRUE(v->redoButton()->isEnabled());
    press(QKeySequence::Redo);
    EXPECT_TRUE(pv->page()->annotations().contains(square));
    EXPECT_FALSE(v->redoButton()->isEnabled());
}

TEST_F(ViewerKeyboard, WhileAPenIsOpenUndoAndRedoAreItsOwnButtons)
{
    RecordingViewer *v = openFresh(2, 3);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 3));
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(ink);
    for (int y : { 100, 200 }) {
        const QPoint from = ink->mapFromGlobal(pv->mapToGlobal(QPoint(100, y)));
        QTest::mousePress(ink, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 12; ++i) QTest::mouseMove(ink, from + QPoint(15 * i, 0), 5);
        QTest::mouseRelease(ink, Qt::LeftButton, {}, from + QPoint(180, 0), 5);
    }
    ASSERT_EQ(ink->inkList().size(), 2);
    press(QKeySequence::Undo);
    EXPECT_EQ(ink->inkList().size(), 1);
    press(QKeySequence::Redo);
    EXPECT_EQ(ink->inkList().size(), 2);
    // The document's own history was not touched.
    EXPECT_FALSE(v->undoManager()->canUndo());
    ink->doCancel(nullptr);
}

TEST_F(ViewerKeyboard, CopyPutsTheSelectedLinesOnTheClipboardAsLines)
{
    RecordingViewer *v = openFresh(2, 3);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    press(QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "no selection, nothing copied";
    // From "Beta" on the first line to "Gamma" on the second.
    pv->page()->selectWordAtPoint(QPointF(150, 705));
    pv->page()->selectUpToWordAtPoint(QPointF(100, 675));
    ASSERT_TRUE(pv->page()->hasSelection());
    press(QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Beta\nGamma"));
}

TEST_F(ViewerKeyboard, CloseIsLibraryAndEscapeClosesTheTopSheetThenCancelsTheEditor)
{
    RecordingViewer *v = openFresh(2, 3);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);

    // The action sheet over the page: Escape closes it and nothing else.
    v->doAction();
    QPointer<QYLActionSheet> sheet = v->actionSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(TestSupport::waitFor([&] { return sheet && sheet->isVisible(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !sheet || !sheet->isVisible(); }));

    // A selection's menu: Escape hides it.
    pv->page()->selectWordAtPoint(QPointF(150, 705));
    QYLEditMenu::sharedMenuController().setMenuItems({ new BBMenuItem(QStringLiteral("Probe"), [] {}, pv) });
    QYLEditMenu::sharedMenuController().setTargetRect(QRect(50, 50, 40, 20), pv);
    QYLEditMenu::sharedMenuController().setMenuVisible(true, false);
    ASSERT_TRUE(QYLEditMenu::sharedMenuController().isMenuVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(QYLEditMenu::sharedMenuController().isMenuVisible());

    // A new rectangle drawn and not committed: Escape is its Cancel (nothing added, no step).
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 1));
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    const QPoint from = editor->mapFromGlobal(pv->mapToGlobal(QPoint(100, 100)));
    QTest::mousePress(editor, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(editor, from + QPoint(10 * i, 8 * i));
    QTest::mouseRelease(editor, Qt::LeftButton, {}, from + QPoint(80, 64));
    const int before = int(pv->page()->annotations().size());
    press(Qt::Key_Escape);
    processEvents();
    EXPECT_TRUE(editor.isNull() || editor != v->activeAnnotationEditor());
    EXPECT_EQ(v->activeAnnotationEditor(), nullptr);
    EXPECT_EQ(int(pv->page()->annotations().size()), before);
    EXPECT_FALSE(v->undoManager()->canUndo());

    // Close leaves the document as "Library" does.
    QSignalSpy left(tabs.data(), &QYLDocumentTabBarController::didLeaveDocument);
    press(QKeySequence::Close);
    EXPECT_TRUE(TestSupport::waitFor([&] { return left.count() == 1; }));
    EXPECT_TRUE(v->isClosed());
}
