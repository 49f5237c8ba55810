// The appearance picker in the launched application: Rectangle from the tool picker, a drag on
// the page, and the properties bar's appearance button opens the picker (a popover on a
// tablet); colours, width, line style and opacity show on the square at once, are saved into
// the file and start the next square; a new line also offers the line ending. On a phone the
// picker of an existing square opens as a screen from the editor's menu, and its "Done" brings
// the menu back.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "frame/NavigationController.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "annotations/editors/QYLColorPickerViewController.h"
#include "tools/QYLAppearancePickerViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QWindow>

namespace {

// Drives the launched viewer as a user would: a one-page file is opened from the library, a tool
// is dragged across the page, the appearance button is clicked, and the result is read from the
// annotation, a window grab and the saved file. openDocument fills the four fields that the
// helpers use, so it has to run first. Places are given in page points, with y growing upwards,
// and are converted to widget coordinates just before each event. The editor and picker are held
// in QPointers, because Done, Cancel or a closed viewer may destroy them during a test.
class AppearancePickerLaunchTest : public LaunchFixture {
protected:
    QYLPDFDocumentController *v = nullptr;
    QYLPDFPageView *pv = nullptr;
    QYLHomeViewController *home = nullptr;
    QString path;

    // A failed ASSERT in here only leaves this helper, so tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE. Each string in `annotations` is a raw PDF dictionary placed on the
    // single 600 by 800 point page.
    void openDocument(const QList<QByteArray> &annotations = {})
    {
        launch();
        PdfFixtures::PageSpec page;
        page.size = { 600, 800 };
        for (const QByteArray &a : annotations) page.annotations << a;
        PdfFixtures::DocumentSpec spec;
        spec.pages = { page };
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Look.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        home = delegate->homeVC();
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Look.pdf")));
        v = openedViewer();
        pv = settledPageView(0, true);
        ASSERT_TRUE(pv);
        // The viewer comes in with a flip. Waiting for its end keeps later clicks and grabs from
        // falling into the middle of the transition.
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
    }
    // The event goes to the native window, not to the widget, so Qt's own hit testing chooses the
    // receiver. If something covers the widget's centre, that gets the click instead, as it would
    // with a real mouse.
    static void clickThroughWindow(QWidget *w)
    {
        QWidget *win = w->window();
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(win, w->rect().center()));
        processEvents();
    }
    // Scrolls the picker's column so that the control shows, then clicks it through the window.
    static void clickInPicker(QWidget *w)
    {
        // Climbs to the nearest scroll area with a resizable widget and passes over other ones.
        // Without such an ancestor the control is clicked where it stands.
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(p); scroll && scroll->widgetResizable()) {
                scroll->ensureWidgetVisible(w, 0, 0);
                break;
            }
        // Pending layout and scroll events are handled first, because the click position is worked
        // out from where the control is afterwards.
        processEvents();
        clickThroughWindow(w);
    }
    // Picks a tool in the tool picker and drags it on the page, between two page points.
    QYLAnnotationEditor *draw(int tool, const QPointF &from, const QPointF &to)
    {
        QYLAnnotButtonManagerControler *picker = ToolPickerDriver::openPicker(v);
        EXPECT_TRUE(picker);
        // Callers must check for null: a missing tool or editor is reported only through the
        // return value. In these tests tool 0 gives a Line, 1 a Square and 3 an Ink annotation.
        if (!picker || !ToolPickerDriver::clickTool(picker, tool)) return nullptr;
        QYLAnnotationEditor *editor = v->activeAnnotationEditor();
        if (!editor) return nullptr;
        // The page points are converted only after this wait, so they match the layout that the
        // drag will meet. The outcome is ignored: if the bar stays, the drag is still tried after
        // three seconds.
        TestSupport::waitFor([&] { return v->toolBar()->isHidden(); }, 3000);
        processEvents(100);
        const auto onEditor = [&](const QPointF &p) {
            return ViewGeometry::convertPoint(pv->convertPointFromPage(p), pv, editor).toPoint();
        };
        const QPoint a = onEditor(from), b = onEditor(to);
        QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, a);
        // Ten even steps make the press a drag. The last one, i = 10, gives a + (b - a), which is
        // exactly the release point, so rounding on the way can't shift the end.
        for (int i = 1; i <= 10; ++i) {
            QTest::mouseMove(editor, a + (b - a) * i / 10);
            processEvents(10);
        }
        QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, b);
        processEvents(100);
        return editor;
    }
    // One more drag in an editor that is already open, without going through the tool picker. With
    // the pen, each call adds one entry to the annotation's InkList.
    void stroke(QYLAnnotationEditor *editor, const QPointF &from, const QPointF &to)
    {
        const auto onEditor = [&](const QPointF &p) {
            return ViewGeometry::convertPoint(pv->convertPointFromPage(p), pv, editor).toPoint();
        };
        const QPoint a = onEditor(from), b = onEditor(to);
        QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, a);
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(editor, a + (b - a) * i / 10, 5);
        QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, b, 5);
        processEvents(100);
    }
    QYLAppearancePickerViewController *openAppearance(QYLAnnotationEditor *editor)
    {
        QYLAnnotToolbarController *bar = editor->annotPropertiesToolbar();
        if (!bar) return nullptr;
        // The bar fades in, so full opacity is awaited before the button is looked up. A timeout
        // isn't reported here; the visibility check on the button then decides whether null is
        // returned.
        TestSupport::waitFor([&] { return bar->view()->isVisible() && bar->alpha() == 1.0; }, 3000);
        QAbstractButton *appearance = bar->findToolbarButtonWithTag(QYLAnnotToolbarController::kAppearanceTag);
        if (!appearance || !appearance->isVisible()) return nullptr;
        clickThroughWindow(appearance);
        return bar->appearancePicker();
    }
    // The colour a grab of the window shows at a page point.
    QColor shownAt(const QPointF &pagePoint) const
    {
        QWidget *window = v->window();
        const QImage grab = window->grab().toImage();
        const QPoint at = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
        // The position is in logical pixels but the grab is in device pixels. At a ratio of 2, the
        // point (100, 50) is read from pixel (200, 100).
        return grab.pixelColor(at * grab.devicePixelRatio());
    }
    // Each channel is compared by itself and the limit is included. With the default of 40, (255,
    // 0, 0) matches (215, 40, 40) but not (214, 0, 0). The margin leaves room for antialiasing.
    static bool near(const QColor &a, const QColor &b, int tolerance = 40)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
            && std::abs(a.blue() - b.blue()) <= tolerance;
    }
};

} // namespace

TEST_F(AppearancePickerLaunchTest, OnATabletThePickedLookShowsAtOnceIsSavedAndStartsTheNextSquare)
{
    // The idiom has to be set before openDocument, since that is where the application is
    // launched.
    useIdiom(DeviceProfile::Idiom::Tablet);
    ASSERT_NO_FATAL_FAILURE(openDocument());
    QPointer<QYLAnnotationEditor> editor = draw(1, QPointF(100, 650), QPointF(300, 500));
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->annotation()->subtypeName(), QStringLiteral("Square"));
    QPointer<QYLAppearancePickerViewController> picker = openAppearance(editor);
    ASSERT_TRUE(picker);
    QYLAnnotToolbarController *bar = editor->annotPropertiesToolbar();
    ASSERT_TRUE(bar->popover() && bar->popover()->isPopoverVisible());
    // Only the first five types and their order are fixed here; whatever follows them is left
    // open.
    EXPECT_EQ(picker->appearanceTypes().mid(0, 5), (QList<int> { 3, 2, 0, 1, 5 }));
    auto *navigation = qobject_cast<NavigationController *>(bar->popover()->contentWidget());
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->rootViewController(), picker.data());
    EXPECT_EQ(navigation->navigationBar()->title(), QStringLiteral("Appearance"));

    // Line colour red, fill the pale yellow, a width of 4 points (two steps right of 2), the
    // first dash pattern: each shows on the square at once.
    clickInPicker(picker->forecolorButtons()[0]);
    // The annotation is read right after the click, with no Done in between, so the picker must
    // write each choice straight into it. The colour is three components from 0 to 1.
    EXPECT_EQ(editor->annotation()->objectForKey(QStringLiteral("C")).toList(), (QVariantList { 1, 0, 0 }));
    clickInPicker(picker->backgroundButtons()[3]);
    QSlider *thickness = picker->lineThicknessSlider();
    // Slider positions aren't points: position 3 stands for 2 points, and two steps to position 5
    // give the 4.0 points checked below.
    EXPECT_EQ(thickness->value(), 3) << "a new square starts at 2 points";
    thickness->setFocus();
    QTest::keyClick(thickness, Qt::Key_Right);
    QTest::keyClick(thickness, Qt::Key_Right);
    processEvents();
    EXPECT_DOUBLE_EQ(editor->annotation()->borderWidth(), 4.0);
    EXPECT_EQ(picker->thicknessLabel()->text(), QStringLiteral("4.0 pt"));
    clickInPicker(picker->lineStyleButtons()[1]);
    EXPECT_EQ(editor->annotation()->lineStyleIndex(), 1);
    processEvents(300);
    QWidget *window = v->window();
    window->grab().save(QDir::temp().filePath(QStringLiteral("folivex-appearance-picker.png")));
    // The fill inside and the border on the left edge (inside the picker's shadow-free side).
    const QColor fill = shownAt(QPointF(200, 575));
    // The probe (200, 575) is the middle of the square drawn from (100, 650) to (300, 500), far
    // from its border.
    EXPECT_TRUE(near(fill, QColor(0xFC, 0xED, 0x8C))) << fill.name().toStdString();
    // The square's left edge lies at x = 100. Scanning from 90 to 112 in half points can't step
    // over a border 4 points wide, and the first red sample ends the search.
    bool redBorder = false;
    for (double x = 90; x <= 112 && !redBorder; x += 0.5)
        redBorder = near(shownAt(QPointF(x, 575)), QColor(255, 0, 0), 60);
    EXPECT_TRUE(redBorder) << "the red border on the square's left edge";

    // Opacity 50%, then a press outside the popover closes it; Done commits.
    clickInPicker(picker->transparencyButtons()[2]);
    EXPECT_DOUBLE_EQ(editor->annotation()->opacity(), 0.5);
    // The press lands 20 pixels in from the bottom left corner, away from the popover. It must
    // close only the popover: the editor's Done button is still needed afterwards.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(20, window->height() - 20));
    processEvents(200);
    EXPECT_FALSE(bar->popover() && bar->popover()->isPopoverVisible());
    QAbstractButton *done = bar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDoneTag);
    ASSERT_TRUE(done);
    clickThroughWindow(done);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->activeAnnotationEditor(); }, 3000));

    // The next new square starts with the look, and a new line offers its line ending.
    editor = draw(1, QPointF(350, 300), QPointF(500, 200));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->annotation()->objectForKey(QStringLiteral("C")).toList(), (QVariantList { 1, 0, 0 }));
    EXPECT_DOUBLE_EQ(editor->annotation()->borderWidth(), 4.0);
    EXPECT_EQ(editor->annotation()->lineStyleIndex(), 1);
    EXPECT_DOUBLE_EQ(editor->annotation()->opacity(), 0.5);
    // Cancelled, so that this second square never reaches the file; the count of one square at the
    // end relies on it.
    editor->doCancel(nullptr);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->activeAnnotationEditor(); }, 3000));
    editor = draw(0, QPointF(100, 200), QPointF(300, 150));
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->annotation()->subtypeName(), QStringLiteral("Line"));
    picker = openAppearance(editor);
    ASSERT_TRUE(picker);
    // Compared with the square's list, 4 has come in and 1 is gone.
    EXPECT_EQ(picker->appearanceTypes(), (QList<int> { 3, 2, 4, 0, 5 }));
    EXPECT_EQ(picker->lineStyleButtons().size(), 4) << "no cloudy line";
    editor->doCancel(nullptr);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->activeAnnotationEditor(); }, 3000));

    // "Library" saves: the file holds the square with its look.
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->libraryButton()->isVisible(); }, 3000));
    processEvents(300);
    v->window()->grab().save(QDir::temp().filePath(QStringLiteral("folivex-appearance-before-library.png")));
    clickThroughWindow(v->libraryButton());
    // Once this holds the viewer is closed, so `v` and `pv` must not be used any more. The file is
    // read back only now, after the save.
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);
    const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(saved);
    // The reader counts pages from 1, while the viewer's page numbers start at 0.
    const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
    int squares = 0;
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary a = annots.object(i).toDictionary();
        if (a.name("Subtype") != QByteArray("Square")) continue;
        ++squares;
        const PDFReaderArray c = a.array("C");
        ASSERT_EQ(c.count(), 3);
        EXPECT_DOUBLE_EQ(*c.object(0).toNumber(), 1);
        EXPECT_DOUBLE_EQ(*c.object(1).toNumber(), 0);
        const PDFReaderArray ic = a.array("IC");
        ASSERT_EQ(ic.count(), 3);
        // The picked fill has red 0xFC, and 252 / 255 is about 0.988, which is why a tolerance is
        // used instead of an exact value.
        EXPECT_NEAR(*ic.object(0).toNumber(), 0.99, 0.01);
        const PDFReaderDictionary bs = a.dictionary("BS");
        EXPECT_DOUBLE_EQ(*bs.object("W").toNumber(), 4);
        // In a PDF border style, D means dashed; it comes from line style index 1.
        EXPECT_EQ(bs.name("S"), QByteArray("D"));
        EXPECT_DOUBLE_EQ(*a.object("CA").toNumber(), 0.5);
    }
    EXPECT_EQ(squares, 1);
}

TEST_F(AppearancePickerLaunchTest, WhileThePopoverIsUpTheBarsDoneStillReachesTheEditor)
{
    useIdiom(DeviceProfile::Idiom::Tablet);
    ASSERT_NO_FATAL_FAILURE(openDocument());
    QPointer<QYLAnnotationEditor> editor = draw(1, QPointF(100, 650), QPointF(300, 500));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(openAppearance(editor));
    QYLAnnotToolbarController *bar = editor->annotPropertiesToolbar();
    ASSERT_TRUE(bar->popover() && bar->popover()->isPopoverVisible());
    QAbstractButton *done = bar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDoneTag);
    ASSERT_TRUE(done);
    // Clicking through the window is the point of this test: a popover that swallowed presses
    // outside itself would keep this one from the button, and the editor would stay open.
    clickThroughWindow(done);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->activeAnnotationEditor(); }, 3000)) << "Done committed the square";
    int squares = 0;
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations()) squares += a->subtypeName() == QLatin1String("Square");
    EXPECT_EQ(squares, 1);
}

TEST_F(AppearancePickerLaunchTest, OnAPhoneThePickerIsAScreenAndDoneBringsBackTheMenu)
{
    useIdiom(DeviceProfile::Idiom::Phone);
    // This square comes from the file, so its editor opens on an existing annotation and the
    // checks below start from its blue colour and 2 point width.
    ASSERT_NO_FATAL_FAILURE(openDocument(
        { "<< /Type /Annot /Subtype /Square /Rect [100 550 250 650] /C [0 0 1] /BS << /W 2 >> /NM (sq) >>" }));
    QYLPDFAnnotationPtr square;
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
        if (a->subtypeName() == QLatin1String("Square")) square = a;
    ASSERT_TRUE(square);
    // The page view's tap on the square, as the viewer hears it.
    v->pageViewDidTap(pv, square);
    ASSERT_TRUE(TestSupport::waitFor([&] { processEvents(); return v->activeAnnotationEditor() != nullptr; }, 3000));
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_EQ(editor->editorState(), 1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return menuButton(QStringLiteral("Appearance...")) != nullptr; }, 3000));
    QTest::mouseClick(menuButton(QStringLiteral("Appearance...")), Qt::LeftButton);
    processEvents(300);
    QYLAnnotToolbarController *bar = editor->annotPropertiesToolbar();
    QPointer<QYLAppearancePickerViewController> picker = bar->appearancePicker();
    ASSERT_TRUE(picker);
    // On a phone the bar still owns the picker, but no popover is made; the picker is the root of
    // a presented navigation controller.
    EXPECT_FALSE(bar->popover());
    EXPECT_EQ(picker->appearanceTypes(), (QList<int> { 3, 2, 0, 1, 5, 6 }));
    auto *navigation = qobject_cast<NavigationController *>(v->tabBarController()->presentedViewController());
    ASSERT_TRUE(navigation) << "presented through the tab container";
    EXPECT_EQ(navigation->rootViewController(), picker.data());
    ASSERT_TRUE(TestSupport::waitFor([&] { return picker->isVisible(); }, 3000));
    // The file's /C [0 0 1] is pure blue, hence 0000FF.
    EXPECT_EQ(QYLColorPickerView::hexValueFromColor(picker->recentLineColorButtons()[0]->fill()), QStringLiteral("0000FF"))
        << "the square's own colour first";
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(navigation);
    if (flip) {
        ASSERT_TRUE(TestSupport::waitFor([&] { return !flip->isAnimating(); }, 5000));
    }
    v->window()->grab().save(QDir::temp().filePath(QStringLiteral("folivex-appearance-phone.png")));

    // Width 3 points, then "Done".
    picker->lineThicknessSlider()->setFocus();
    QTest::keyClick(picker->lineThicknessSlider(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(editor->annotation()->borderWidth(), 3.0);
    QPushButton *done = picker->doneButton();
    ASSERT_TRUE(done);
    clickThroughWindow(done);
    processEvents(300);
    // The picker may be destroyed or only hidden; the QPointer lets both count as closed.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !picker || !picker->isVisible(); }, 5000));
    ASSERT_TRUE(TestSupport::waitFor([&] { return menuButton(QStringLiteral("Appearance...")) != nullptr; }, 3000))
        << "the editor's menu is back";
    // The picker's Done ends only the picker; the same editor must remain active.
    EXPECT_EQ(v->activeAnnotationEditor(), editor.data());
}

TEST_F(AppearancePickerLaunchTest, APenColourPickedAfterTwoStrokesCommitsThemAndDrawingGoesOnInIt)
{
    useIdiom(DeviceProfile::Idiom::Tablet);
    ASSERT_NO_FATAL_FAILURE(openDocument());
    QPointer<QYLAnnotationEditor> editor = draw(3, QPointF(100, 600), QPointF(300, 600));
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->annotation()->subtypeName(), QStringLiteral("Ink"));
    stroke(editor, QPointF(100, 550), QPointF(300, 550));
    // The shared pointer keeps the first drawing within reach after the editor has moved on to a
    // new annotation.
    const QYLPDFAnnotationPtr first = editor->annotation();
    ASSERT_EQ(first->objectForKey(QStringLiteral("InkList")).toList().size(), 2);
    QPointer<QYLAppearancePickerViewController> picker = openAppearance(editor);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->appearanceTypes(), (QList<int> { 7, 2, 0, 5 }));
    clickInPicker(picker->forecolorButtons()[0]);

    // The two strokes are one annotation on the page, added in one step.
    int inks = 0;
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations()) inks += a->subtypeName() == QLatin1String("Ink");
    EXPECT_EQ(inks, 1);
    EXPECT_TRUE(pv->page()->annotations().contains(first));
    // Both strokes must form a single undo record, so that one undo takes back the whole drawing.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 1);
    EXPECT_NE(first->objectForKey(QStringLiteral("C")).toList(), (QVariantList { 1, 0, 0 })) << "the strokes kept their colour";
    // Drawing goes on in red, and the pen remembers red.
    const QYLPDFAnnotationPtr next = editor->annotation();
    ASSERT_NE(next, first);
    EXPECT_EQ(next->objectForKey(QStringLiteral("C")).toList(), (QVariantList { 1, 0, 0 }));
    // This checks only that a pen colour was stored; that it is red is checked on `next` above.
    EXPECT_TRUE(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderColor"), next).isValid());
    // Closes the popover before drawing goes on. The click must not leave a mark, as the InkList
    // is expected to hold just the one stroke that follows.
    QTest::mouseClick(v->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(20, v->window()->height() - 20));
    processEvents(200);
    stroke(editor, QPointF(100, 400), QPointF(300, 400));
    EXPECT_EQ(editor->annotation(), next);
    EXPECT_EQ(next->objectForKey(QStringLiteral("InkList")).toList().size(), 1);
}
