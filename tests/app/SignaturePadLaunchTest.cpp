// The signature pad and the more menu in the launched application, from the home screen with
// real events: the Signature tool with nothing stored opens the pad; a signature written there
// with the mouse, recoloured and widened, is saved, placed where the page is then clicked,
// placed again by the next use of the tool without the pad, saved to the file and read back;
// Custom Signature opens an empty pad. A pen's more menu stars the pen onto the favourites bar,
// "UnStar" takes it off again, and a sibling entry starts that tool.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLColorPickerViewController.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "tools/QYLAdjustViewController.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLRightToolBarView.h"
#include "tools/QYLSignatureController.h"
#include "ToolPickerDriver.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLActionSheet.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QWindow>

namespace {

// Uses the signature pad and a pen's more menu as a person would, with clicks sent through the
// window, and then looks at the page model, the stored defaults and the written file. openDocument
// must come first: it launches, writes a one-page PDF and sets the viewer pointer v that shownPad
// and the tests read. The first test carries a signature from the pad through the page into the
// file; the second follows a pen through Star, UnStar and a switch of tool. Waits stand between
// the steps, since screens and popovers need time to come and go.
class SignaturePadLaunchTest : public LaunchFixture {
protected:
    QYLPDFDocumentController *v = nullptr;
    QString path;

    // An ASSERT leaves only this function, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well. The home screen must be visible before a file is opened from it, and the
    // flip to the viewer must be over before the tests click.
    void openDocument()
    {
        launch();
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 800 }) };
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Sign.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        QYLHomeViewController *home = delegate->homeVC();
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Sign.pdf")));
        v = openedViewer();
        ASSERT_TRUE(settledPageView(0, true));
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
    }
    // A click delivered through the window at the widget's centre (or a point of it), as the user's.
    static void clickThroughWindow(QWidget *w, QPoint at = QPoint(-1, -1))
    {
        // Sent to the window and not to the widget, so whatever lies on top at that point gets the
        // click, as an open popover would. The point (-1, -1) stands for the centre.
        QWidget *win = w->window();
        if (at == QPoint(-1, -1)) at = w->rect().center();
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(win, at));
        processEvents();
    }
    // Gives null at once if the viewer has no pad. Otherwise it waits until the pad is visible and
    // no flip is running; a timeout is recorded as a failure, but the pad is still returned.
    QYLSignatureController *shownPad()
    {
        QYLSignatureController *pad = v->signatureController();
        if (!pad) return nullptr;
        EXPECT_TRUE(TestSupport::waitFor([&] {
            QYLFlipNavigationController *flip = QYLFlipNavigationController::of(pad);
            return pad->isVisible() && (!flip || !flip->isAnimating());
        }, 5000));
        processEvents(100);
        return pad;
    }
    static qsizetype signatures(const QYLPDFPagePtr &page)
    {
        qsizetype n = 0;
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->isInkSignatureAnnotation()) ++n;
        return n;
    }
    // Drags the slider's handle through the window to a whole value and lets go.
    static bool dragSliderTo(QSlider *slider, int whole)
    {
        // The style option is filled in by hand because QSlider's own initStyleOption is
        // protected. The style needs the range and position to say where the handle is now.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.subControls = QStyle::SC_SliderHandle;
        const QPoint handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
        QWindow *window = slider->window()->windowHandle();
        QWidget *win = slider->window();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, slider->mapTo(win, handle));
        bool reached = false;
        QPoint at = handle;
        // How many pixels make one unit depends on the style, so the handle is moved pixel by
        // pixel from the left edge until the value is near enough. sliderPosition counts kScale
        // steps per unit; for a whole of 5, the drag stops at the first value above 4.7 and below
        // 5.3.
        for (int x = 0; x < slider->width() && !reached; ++x) {
            at = QPoint(x, handle.y());
            QTest::mouseMove(window, slider->mapTo(win, at));
            const double v = double(slider->sliderPosition()) / QYLAdjustViewController::kScale;
            reached = std::fabs(v - whole) < 0.3;
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, slider->mapTo(win, at));
        processEvents();
        return reached;
    }
    QYLActionSheet *openMore(QYLAnnotToolbarController *bar)
    {
        clickThroughWindow(bar->moreButton());
        processEvents(300);
        return bar->moreSheet();
    }
    static QStringList titlesOf(QYLActionSheet *sheet)
    {
        QStringList out;
        for (const QYLActionSheetItemPtr &item : sheet->items()) out << item->title();
        return out;
    }
    // Returns straight after the tap, since the tap may close the sheet. A title that isn't listed
    // is reported as a failure instead of passing quietly.
    static void tapEntry(QYLActionSheet *sheet, const QString &title)
    {
        for (int i = 0; i < sheet->numberOfItems(); ++i)
            if (sheet->items()[size_t(i)]->title() == title) {
                clickThroughWindow(sheet->cellAt(i));
                processEvents(300);
                return;
            }
        ADD_FAILURE() << "no entry " << title.toStdString();
    }
};

} // namespace

TEST_F(SignaturePadLaunchTest, ASignatureWrittenOnThePadIsPlacedByAClickAgainByTheToolAndSavedToTheFile)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    // A stored signature would make the tool place it without opening the pad, as the second use
    // below does.
    ASSERT_FALSE(UserDefaults::standard().contains(QStringLiteral("QYLCurrentSignature")));

    // The Signature tool with nothing stored opens the pad.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 12));
    QYLSignatureController *pad = shownPad();
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->mode(), 0);
    EXPECT_TRUE(pad->inkList().isEmpty());
    QWidget *surface = pad->pad();
    QWindow *window = surface->window()->windowHandle();
    QWidget *win = surface->window();
    const auto onWindow = [&](QPoint p) { return surface->mapTo(win, p); };

    // Two strokes written with the mouse through the window.
    for (int row : { 150, 250 }) {
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, onWindow(QPoint(150, row)));
        for (int i = 1; i <= 20; ++i) {
            QTest::mouseMove(window, onWindow(QPoint(150 + i * 20, row + int(30 * std::sin(i / 3.0)))));
            processEvents(5);
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, onWindow(QPoint(560, row)));
        processEvents(50);
    }
    ASSERT_EQ(pad->inkList().size(), 2);

    // Recoloured from the colour popover, widened from the width slider.
    clickThroughWindow(pad->appearanceButton());
    QYLColorPickerViewController *picker = pad->borderColorPicker();
    ASSERT_TRUE(picker && pad->popoverController() && pad->popoverController()->isPopoverVisible());
    QToolButton *swatch = picker->tableview()->colorButton(4);
    ASSERT_TRUE(swatch);
    // The click goes to a window position, so a swatch scrolled out of sight has to be brought
    // into view first.
    picker->tableview()->tableview()->ensureWidgetVisible(swatch);
    processEvents();
    clickThroughWindow(swatch);
    const QColor chosen = pad->signatureAnnotation()->borderColor().toQColor();
    // The grey compared with, 85 in each channel, is taken as the pen's colour before the pick.
    // The annotation and the layer that paints the strokes must agree on the new one.
    EXPECT_NE(chosen.rgb(), QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3).rgb()) << "the pick recoloured the pen";
    EXPECT_EQ(pad->paintingLayer()->strokeColor().toQColor().rgb(), chosen.rgb());
    // A click outside the popover closes it; the next one reaches the width item.
    clickThroughWindow(pad->lineWidthButton());
    ASSERT_TRUE(TestSupport::waitFor([&] { return !pad->popoverController(); }, 3000));
    processEvents(300);
    clickThroughWindow(pad->lineWidthButton());
    QYLAdjustViewController *adjust = pad->thicknessController();
    ASSERT_TRUE(adjust && adjust->slider());
    EXPECT_EQ(adjust->maxValue(), 8);
    ASSERT_TRUE(dragSliderTo(adjust->slider(), 5));
    EXPECT_EQ(pad->lineWidth(), 5);
    // The pad paints six times as wide as the value chosen: 5 gives 30. The annotation placed on
    // the page later has the plain 5.
    EXPECT_EQ(pad->paintingLayer()->lineWidth(), 30);
    // The picture is for looking at; it is written only if the variable is set, to the folder it
    // names, and no check depends on it.
    if (qEnvironmentVariableIsSet("FOLIVEX_SIGNATURE_GRAB"))
        win->grab().save(QStringLiteral("%1/signature-pad.png").arg(qEnvironmentVariable("FOLIVEX_SIGNATURE_GRAB")));
    // With the popover still open, the click on Save would only close it, as happened with the
    // width item above.
    if (pad->popoverController()) pad->popoverController()->dismissPopoverAnimated(false);
    processEvents();

    // Saved: the pad goes and the next click on the page places the signature.
    clickThroughWindow(pad->saveButton());
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->tabBarController()->presentedViewController(); }, 5000));
    EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("QYLCurrentSignature")));
    EXPECT_EQ(v->waitState(), 1);
    QYLPDFPageView *pv = settledPageView(0);
    ASSERT_TRUE(pv);
    clickPagePoint(pv, QPointF(300, 500));
    ASSERT_TRUE(TestSupport::waitFor([&] { return signatures(pv->page()) == 1; }, 3000));
    QYLPDFAnnotationPtr placed;
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
        if (a->isInkSignatureAnnotation()) placed = a;
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->borderColor().toQColor().rgb(), chosen.rgb());
    EXPECT_EQ(placed->borderWidth(), 5);
    // Placing may leave an editor active on the new signature; it is ended here so that the tool
    // can be picked afresh.
    if (QYLAnnotationEditor *e = v->activeAnnotationEditor()) e->doDone(nullptr);
    processEvents(200);

    // The next use of the tool places it again without the pad.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 12));
    processEvents(100);
    EXPECT_FALSE(v->tabBarController()->presentedViewController());
    EXPECT_EQ(v->waitState(), 1);
    pv = settledPageView(0);
    clickPagePoint(pv, QPointF(300, 680));
    ASSERT_TRUE(TestSupport::waitFor([&] { return signatures(pv->page()) == 2; }, 3000));
    if (QYLAnnotationEditor *e = v->activeAnnotationEditor()) e->doDone(nullptr);
    processEvents(200);

    // Custom Signature opens an empty pad; Cancel closes it.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 19));
    QYLSignatureController *custom = shownPad();
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->mode(), 1);
    EXPECT_TRUE(custom->inkList().isEmpty());
    clickThroughWindow(custom->cancelButton());
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->tabBarController()->presentedViewController(); }, 5000));
    processEvents(200);

    // "Library" saves; the file holds both signatures with their ink.
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->libraryButton()->isVisible(); }, 3000));
    clickThroughWindow(v->libraryButton());
    QYLHomeViewController *home = delegate->homeVC();
    // The file is read from disk next, so the test waits until the viewer is gone and the home
    // screen is back.
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);
    const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(saved);
    int inks = 0;
    // The reader counts pages from 1, unlike settledPageView, which takes 0 for the same page.
    const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary a = annots.object(i).toDictionary();
        if (a.name("Subtype") != QByteArray("Ink")) continue;
        ++inks;
        EXPECT_EQ(a.array("InkList").count(), 2) << "both strokes";
    }
    EXPECT_EQ(inks, 2);
}

TEST_F(SignaturePadLaunchTest, APensMoreMenuStarsItOntoTheFavouritesBarUnStarsItAndStartsASibling)
{
    ASSERT_NO_FATAL_FAILURE(openDocument());
    // The setting is static and set apart from the viewer, which is then told to bring its toolbar
    // into line.
    QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(true);
    v->toolBarDidShowHideFavorite();
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 3));
    processEvents(200);
    // Guarded, because the pen's editor ends when the sibling starts. If it has been destroyed by
    // then, data() is null and the comparison with the new editor still holds.
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    QYLAnnotToolbarController *bar = editor->annotPropertiesToolbar();
    ASSERT_TRUE(bar);
    // The bar may still be fading in, so full opacity is awaited as well as visibility before its
    // button is clicked.
    ASSERT_TRUE(TestSupport::waitFor([&] { return bar->view()->isVisible() && bar->alpha() == 1.0; }, 3000));

    QYLActionSheet *sheet = openMore(bar);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(titlesOf(sheet).first(), QStringLiteral("Star"));
    if (qEnvironmentVariableIsSet("FOLIVEX_SIGNATURE_GRAB"))
        v->window()->grab().save(QStringLiteral("%1/more-menu.png").arg(qEnvironmentVariable("FOLIVEX_SIGNATURE_GRAB")));
    tapEntry(sheet, QStringLiteral("Star"));
    ASSERT_EQ(QYLAnnotButtonFavoritesController::getFavAnnotList().size(), 1);
    QYLRightToolBarView *right = v->rightToolBar();
    ASSERT_TRUE(right);
    EXPECT_TRUE(TestSupport::waitFor([&] { return right->toolbarButtons().size() == 1; }, 3000)) << "the bar shows the pen";

    // The sheet is asked for again on each opening, since the last one may be gone. Its first
    // entry follows the pen's state, so it now reads UnStar.
    sheet = openMore(bar);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(titlesOf(sheet).first(), QStringLiteral("UnStar"));
    tapEntry(sheet, QStringLiteral("UnStar"));
    EXPECT_TRUE(QYLAnnotButtonFavoritesController::getFavAnnotList().isEmpty());
    EXPECT_TRUE(TestSupport::waitFor([&] { return right->toolbarButtons().isEmpty(); }, 3000));

    // A sibling ends the pen and starts the highlighter.
    sheet = openMore(bar);
    ASSERT_TRUE(sheet);
    // The title is looked up by tag, so the test follows the entry's wording if that changes.
    tapEntry(sheet, QYLAnnotButtonManagerControler::titleAnnotByTag(20));
    processEvents(200);
    QYLAnnotationEditor *now = v->activeAnnotationEditor();
    ASSERT_TRUE(now);
    EXPECT_NE(now, editor.data());
    ASSERT_TRUE(now->annotation());
    EXPECT_TRUE(now->annotation()->isInkHighlighterAnnotation());
}
