// The free text and call-out tools in the launched application, with real mouse and key
// events: a click makes a box whose inline text view grows as the user types, the format bar
// sets font, size, colour and alignment, a dragged box opens the rich-text screen, a callout's
// tip, knee and box follow their handles, and "Library" saves what Poppler then reads back
// (DA, Q, RC, CL, RD, LE). An empty box left for another page is neither kept nor recorded.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "../annotations/FakeRichTextPage.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLColorPickerViewController.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLFreeTextAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "annotations/editors/RichTextEditorViewController.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLMenuViewController.h"
#include "widgets/QYLSegmentedControl.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {
// Holds the steps the tests share. openDocument() writes the file, stores its path and hands over
// a viewer that has settled; pickTool() then starts an editor on it. freeTextsOn() and numbers()
// look at the annotations in memory, while freeTextsInFile(), fileNumbers() and fileText() look at
// what was written. saveAndReopen() stands between the two, so it needs openDocument() to have set
// the path first.
class FreeTextToolLaunchTest : public LaunchFixture {
protected:
    // Opens a library document of two wide pages (both show in the continuous layout).
    QYLPDFDocumentController *openDocument()
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 300 }), PdfFixtures::PageSpec().withSize({ 600, 300 }) };
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Texts.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        QYLHomeViewController *home = delegate->homeVC();
        EXPECT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        openFromHome(QStringLiteral("Texts.pdf"));
        QYLPDFDocumentController *v = openedViewer();
        // ASSERT_ macros need a function returning void, so this helper checks with EXPECT_ and
        // hands back null on failure. The tests stop on that null with ASSERT_TRUE.
        if (!v) return nullptr;
        // The tests map page points to the screen and click there, so both pages must be loaded
        // and the render queue must have run dry before the viewer is handed out. The second page
        // view is tested for null because it may not exist yet on the first tries. Page numbers
        // count from 0 here.
        EXPECT_TRUE(TestSupport::waitFor([&] {
            QYLPDFPageView *second = v->pageViewForPageNumber(1);
            return second && second->pageIsLoaded() && v->pageViewForPageNumber(0)->pageIsLoaded()
                && v->renderQueue()->operationCount() == 0;
        }, 15000));
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        // The change from the library to the viewer is animated. Waiting for its end keeps
        // positions from being mapped while the viewer is still moving.
        EXPECT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
        return v;
    }
    QYLFreeTextAnnotationEditor *pickTool(QYLPDFDocumentController *v, int tag)
    {
        // Tag 4 gives the plain text box and tag 15 the callout. The cast also yields null when
        // the active editor is of another type, so a test never goes on with the wrong tool.
        const bool picked = ToolPickerDriver::pickTool(v, tag);
        EXPECT_TRUE(picked);
        if (!picked) return nullptr;
        return qobject_cast<QYLFreeTextAnnotationEditor *>(v->activeAnnotationEditor());
    }
    // A page point of page view `pv` in the editor's coordinates.
    static QPoint onEditor(QWidget *editor, QYLPDFPageView *pv, double x, double y)
    {
        // Goes from page points to the page view and from there to the editor, which is the widget
        // that takes the mouse. Page y grows upwards and screen y downwards. toPoint() rounds to
        // whole pixels, one reason the tests allow a small tolerance on positions that come from a
        // click.
        return ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(x, y)), pv, editor).toPoint();
    }
    // A real drag of a handle by `delta` on screen; the handle moves under the pointer, so each
    // position is mapped from the screen anew.
    static void dragHandle(QWidget *handle, const QPoint &delta)
    {
        // The start is kept in screen coordinates because the handle's own coordinates shift as
        // soon as it follows the pointer.
        const QPoint from = handle->mapToGlobal(handle->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(from));
        // Multiplying before dividing makes the last step land on the full delta: for (60, 30) the
        // first step is (7.5, 3.75), rounded to (8, 4), and the eighth exactly (60, 30). The
        // release below is at that same point and adds no further movement.
        for (int i = 1; i <= 8; ++i) QTest::mouseMove(handle, handle->mapFromGlobal(from + delta * i / 8));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(from + delta));
        processEvents();
    }
    static QList<QYLPDFAnnotationPtr> freeTextsOn(const QYLPDFPagePtr &page)
    {
        // Reads the live page, so it shows what the editor has put there before anything is saved.
        QList<QYLPDFAnnotationPtr> out;
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->subtypeName() == QLatin1String("FreeText")) out << a;
        return out;
    }
    static QList<double> numbers(const QVariant &value)
    {
        QList<double> out;
        // An invalid variant, as for a key that is not there, gives an empty list. The callers
        // therefore assert the size before they index.
        for (const QVariant &v : value.toList()) out << v.toDouble();
        return out;
    }
    // Leaves the viewer through "Library" (which saves) and opens the file with Poppler.
    std::shared_ptr<PDFReaderDocument> saveAndReopen(QYLPDFDocumentController *v)
    {
        QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
        // Both conditions are needed: the library must be back and the viewer gone before the file
        // is read. Expected values that come from the live annotation are taken by the tests
        // before this call, while the viewer is still open.
        EXPECT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !openedViewer(); }, 15000));
        processEvents(100);
        return PDFReaderDocument::openFile(path);
    }
    static QList<PDFReaderDictionary> freeTextsInFile(const std::shared_ptr<PDFReaderDocument> &doc, int pageNumber)
    {
        QList<PDFReaderDictionary> out;
        // The reader counts pages from 1, the viewer from 0: what is drawn on
        // pageViewForPageNumber(0) is looked up here as page 1.
        const PDFReaderArray annots = doc->page(pageNumber).dictionary().array("Annots");
        for (int i = 0; i < annots.count(); ++i) {
            const PDFReaderDictionary a = annots.object(i).toDictionary();
            // The name is optional, so an annotation without a Subtype compares unequal and is
            // passed over.
            if (a.name("Subtype") == QByteArray("FreeText")) out << a;
        }
        return out;
    }
    static QList<double> fileNumbers(const PDFReaderDictionary &d, const char *key)
    {
        QList<double> out;
        const PDFReaderArray a = d.array(key);
        // An entry that is not a number becomes NaN instead of being dropped. The count stays
        // right and the later EXPECT_NEAR fails, whereas a 0 could pass for a real coordinate.
        for (int i = 0; i < a.count(); ++i) out << a.object(i).toNumber().value_or(qQNaN());
        return out;
    }
    static QString fileText(const PDFReaderDictionary &d, const char *key)
    {
        const std::optional<PDFReaderString> s = d.string(key);
        // A missing key and an empty string look the same in the result. To prove that a key is
        // absent, ask the dictionary with contains(), as the first test does for RC.
        return s ? PDFReaderString::textFromBytes(s->bytes()) : QString();
    }
    template <class T> static T *shownWidget()
    {
        // A popover's content may be a window itself or sit inside one, so both are tried. Hidden
        // widgets are skipped, because one that was closed earlier may still exist. The first
        // match wins, so this suits types that are shown once at a time.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto *w = qobject_cast<T *>(top)) return w;
            for (T *w : top->findChildren<T *>())
                if (w->isVisible()) return w;
        }
        return nullptr;
    }
    static QAbstractButton *segment(QYLSegmentedControl *control, int index)
    {
        // Relies on the buttons being found in the order of the segments. In the size control 1 is
        // the title showing the size and 2 is "+"; in the alignment control 1 is centred.
        const QList<QAbstractButton *> buttons = control->findChildren<QAbstractButton *>();
        return index < buttons.size() ? buttons[index] : nullptr;
    }

    // Set by openDocument() and read again by saveAndReopen().
    QString path;
};
}

TEST_F(FreeTextToolLaunchTest, AClickMakesABoxThatGrowsAsTypedAndTheFormatBarStylesItIntoTheFile)
{
    launch();
    QYLPDFDocumentController *v = openDocument();
    ASSERT_TRUE(v);
    QYLPDFPageView *first = v->pageViewForPageNumber(0);
    const QYLPDFPagePtr page = first->page();
    // A QPointer turns null if the editor is destroyed while events are processed, so a later
    // check fails cleanly instead of reading a dead object.
    QPointer<QYLFreeTextAnnotationEditor> editor = pickTool(v, 4);
    ASSERT_TRUE(editor);

    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, first, 100, 200));
    processEvents();
    QYLTextView *text = editor->textView();
    ASSERT_TRUE(text && text->isVisible());
    QToolBar *bar = editor->toolbar();
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_GT(bar->geometry().top(), bar->parentWidget()->height() * 3 / 4) << "the format bar stands at the bottom";
    // The three rectangles opened, wide and tall are taken in turn, each after the events have
    // run, so that each growth is measured against the state just before it.
    const QRect opened = text->geometry();

    // Typing grows the box; taking letters away never shrinks it.
    QTest::keyClicks(text, QStringLiteral("A free text typed into the box"));
    processEvents();
    const QRect wide = text->geometry();
    EXPECT_GT(wide.width(), opened.width());
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("second line"));
    processEvents();
    const QRect tall = text->geometry();
    EXPECT_GT(tall.height(), wide.height());
    // Five backspaces take " line" off "second line" and leave "second", the text expected in the
    // file further down. The box must keep at least the size it had for the longer text.
    for (int i = 0; i < 5; ++i) QTest::keyClick(text, Qt::Key_Backspace);
    processEvents();
    EXPECT_GE(text->geometry().width(), tall.width());
    EXPECT_GE(text->geometry().height(), tall.height());

    // Size: "+" three times from 12.
    QYLSegmentedControl *size = editor->fontSizeSegmented();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->titleForSegmentAtIndex(1), QStringLiteral("12"));
    // The size starts at 12 and each click adds 1, which gives the 15 that the DA string below
    // must carry.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(segment(size, 2), Qt::LeftButton);
    EXPECT_EQ(size->titleForSegmentAtIndex(1), QStringLiteral("15"));

    // Font: the popover menu's "Courier".
    QTest::mouseClick(editor->fontButton(), Qt::LeftButton);
    processEvents();
    QYLMenuViewController *fonts = shownWidget<QYLMenuViewController>();
    ASSERT_TRUE(fonts);
    QListWidget *list = fonts->tableView();
    const QList<QListWidgetItem *> courier = list->findItems(QStringLiteral("Courier"), Qt::MatchExactly);
    ASSERT_EQ(courier.size(), 1);
    // visualItemRect() is in viewport coordinates and may lie outside the visible part of a long
    // list. Scrolling first brings the item into view, and the click then goes to the viewport,
    // not to the list widget.
    list->scrollToItem(courier[0]);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(courier[0]).center());
    processEvents();
    EXPECT_EQ(editor->fontName(), QStringLiteral("Courier"));

    // Colour: a swatch of the picker that is not the red the box starts with.
    QTest::mouseClick(editor->colorButton(), Qt::LeftButton);
    processEvents();
    QYLColorPickerViewController *picker = shownWidget<QYLColorPickerViewController>();
    ASSERT_TRUE(picker);
    QToolButton *swatch = nullptr;
    // The swatches are told apart by their tool tips, which hold the colour as hex digits.
    for (QToolButton *b : picker->findChildren<QToolButton *>())
        if (b->isVisible() && b->toolTip() == QStringLiteral("007AFF")) swatch = b;
    ASSERT_TRUE(swatch);
    // The expected colour comes from the swatch that is clicked, so the DA check compares the text
    // with the same source as the user's choice.
    const QColor chosen = QYLColorPickerView::colorFromHexValue(swatch->toolTip());
    QTest::mouseClick(swatch, Qt::LeftButton);
    processEvents();

    // Alignment: centred.
    ASSERT_TRUE(editor->textAlignmentSegmented());
    QTest::mouseClick(segment(editor->textAlignmentSegmented(), 1), Qt::LeftButton);
    processEvents();

    // A click elsewhere on the page commits the box with one undo step.
    if (QYLPopoverController *p = editor->popoverController()) p->dismissPopoverAnimated(false);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, first, 500, 60));
    processEvents();
    const QList<QYLPDFAnnotationPtr> boxes = freeTextsOn(page);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
    // The DA is compared as text, so font, size and the six decimals must match exactly. 007AFF is
    // 0, 122/255 and 1, which gives "/Courier 15 Tf 0.000000 0.478431 1.000000 rg".
    const QString expectedDA = QString::asprintf("/Courier 15 Tf %f %f %f rg", chosen.redF(), chosen.greenF(), chosen.blueF());
    EXPECT_EQ(boxes[0]->objectForKey(QStringLiteral("DA")).toString(), expectedDA);
    EXPECT_FALSE(boxes[0]->objectForKey(QStringLiteral("RC")).isValid()) << "the inline route writes no RC";

    const std::shared_ptr<PDFReaderDocument> saved = saveAndReopen(v);
    ASSERT_TRUE(saved);
    const QList<PDFReaderDictionary> inFile = freeTextsInFile(saved, 1);
    ASSERT_EQ(inFile.size(), 1);
    EXPECT_EQ(fileText(inFile[0], "Contents"), QStringLiteral("A free text typed into the box\nsecond"));
    EXPECT_EQ(fileText(inFile[0], "DA"), expectedDA);
    // In PDF a Q of 1 means centred. The -1 cannot be mistaken for an alignment, so a missing Q
    // fails.
    EXPECT_EQ(inFile[0].number("Q").value_or(-1), 1.0);
    EXPECT_FALSE(inFile[0].contains("RC"));
    EXPECT_TRUE(freeTextsInFile(saved, 2).isEmpty());
}

TEST_F(FreeTextToolLaunchTest, ADraggedBoxOpensTheRichTextScreenWhoseTextIsSavedAsRC)
{
    // The web page runs in the optimised build's web engine tests; here a stand-in answers.
    FakeRichTextPage::install();
    // The destructor runs on each way out of the test, also when an ASSERT_ returns early, so the
    // fake page does not stay installed for the tests that follow.
    struct Uninstall {
        ~Uninstall() { FakeRichTextPage::uninstall(); }
    } uninstall;
    launch();
    QYLPDFDocumentController *v = openDocument();
    ASSERT_TRUE(v);
    QYLPDFPageView *first = v->pageViewForPageNumber(0);
    QPointer<QYLFreeTextAnnotationEditor> editor = pickTool(v, 4);
    ASSERT_TRUE(editor);
    // The drag starts at the top left, (100, 250), and ends at the bottom right, (300, 150), since
    // page y grows upwards: a box 200 wide and 100 high.
    const QPoint from = onEditor(editor, first, 100, 250), to = onEditor(editor, first, 300, 150);
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, from);
    // Movement between press and release is what sets this route apart from the plain click in the
    // first test, which opens the inline text view. The tenth step lands on the end point itself.
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(editor, from + (to - from) * i / 10);
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, to);
    processEvents();
    QPointer<RichTextEditorViewController> screen = editor->richTextEditor();
    ASSERT_TRUE(screen && screen->isVisible());
    EXPECT_TRUE(screen->isModal() || screen->windowModality() != Qt::NonModal);
    processEvents();
    FakeRichTextPage *page = FakeRichTextPage::last;
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->innerHTML.isEmpty()) << "no RC and no Contents opens an empty content";
    // Bold at the selection: the command runs and the next poll shows "[B]".
    QTest::mouseClick(screen->item(QStringLiteral("bold")), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return screen->item(QStringLiteral("bold"))->text() == QLatin1String("[B]"); }));
    // Both values must be in place before Done is clicked, because that is when the screen takes
    // them over. The markup ends up in RC behind the XML declaration and the body tag, the plain
    // text in Contents.
    page->innerHTML = QStringLiteral("<b>Rich words</b>");
    page->textContent = QStringLiteral("Rich words");
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    // The screen may be hidden or already deleted once it closes. The QPointer lets either count
    // as closed.
    EXPECT_TRUE(TestSupport::waitFor([&] { return !screen || !screen->isVisible(); }));
    processEvents();
    EXPECT_TRUE(!screen || !screen->isVisible());
    const QYLPDFAnnotationPtr box = editor->annotation();
    ASSERT_TRUE(box);
    const QString rc = box->objectForKey(QStringLiteral("RC")).toString();
    EXPECT_TRUE(rc.startsWith(QYLFreeTextAnnotationEditor::xmlDeclaration() + QYLFreeTextAnnotationEditor::defaultBodyTag())) << rc.toStdString();
    EXPECT_TRUE(rc.contains(QStringLiteral("<b>Rich words</b>"))) << rc.toStdString();
    EXPECT_EQ(box->objectForKey(QStringLiteral("Contents")).toString(), QStringLiteral("Rich words"));

    // Closing the screen leaves the box in the editor; this click on a free spot finishes it
    // before the page is examined.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, first, 500, 60));
    processEvents();
    ASSERT_EQ(freeTextsOn(first->page()).size(), 1);
    const std::shared_ptr<PDFReaderDocument> saved = saveAndReopen(v);
    ASSERT_TRUE(saved);
    const QList<PDFReaderDictionary> inFile = freeTextsInFile(saved, 1);
    ASSERT_EQ(inFile.size(), 1);
    EXPECT_EQ(fileText(inFile[0], "RC"), rc);
    EXPECT_EQ(fileText(inFile[0], "Contents"), QStringLiteral("Rich words"));
    const QList<double> rect = fileNumbers(inFile[0], "Rect");
    ASSERT_EQ(rect.size(), 4);
    // Rect is left, bottom, right, top, so entries 0 and 3 are the corner where the drag began.
    // The 12 points leave room for the box to differ a little from the pointer's path.
    EXPECT_NEAR(rect[0], 100, 12);
    EXPECT_NEAR(rect[3], 250, 12);
}

TEST_F(FreeTextToolLaunchTest, ACalloutsTipAndBoxFollowTheirHandlesIntoTheFile)
{
    launch();
    QYLPDFDocumentController *v = openDocument();
    ASSERT_TRUE(v);
    QYLPDFPageView *first = v->pageViewForPageNumber(0);
    QPointer<QYLFreeTextAnnotationEditor> editor = pickTool(v, 15);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isCallOut());
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, first, 150, 150));
    processEvents();
    ASSERT_TRUE(editor->textView());
    QTest::keyClicks(editor->textView(), QStringLiteral("Callout"));
    processEvents();
    const QYLPDFAnnotationPtr callout = editor->annotation();
    ASSERT_TRUE(callout);
    // Of the two arrow handles, 0 is the tip and 1 the knee. They are separate from the eight
    // handles of the box.
    ASSERT_EQ(editor->arrowControlPoints().size(), 2);
    ASSERT_EQ(editor->controlPoints().size(), 8);
    for (QYLControlPoint *p : editor->arrowControlPoints()) EXPECT_TRUE(p->isVisible());
    const QList<double> cl0 = numbers(callout->objectForKey(QStringLiteral("CL")));
    // CL holds three points as x and y pairs: the tip at 0 and 1, the knee at 2 and 3, and the end
    // at the box at 4 and 5.
    ASSERT_EQ(cl0.size(), 6);
    EXPECT_NEAR(cl0[0], 150, 2) << "the tip at the click";
    EXPECT_NEAR(cl0[1], 150, 2);

    // The tip handle, 40 points to the left on screen (at zoom z: 40/z page points).
    const double z = first->convertPointFromPage(QPointF(1, 0)).x() - first->convertPointFromPage(QPointF(0, 0)).x();
    ASSERT_GT(z, 0);
    dragHandle(editor->arrowControlPoints()[0], QPoint(-40, 0));
    const QList<double> cl1 = numbers(callout->objectForKey(QStringLiteral("CL")));
    ASSERT_EQ(cl1.size(), 6);
    EXPECT_NEAR(cl1[0], cl0[0] - 40 / z, 2);
    EXPECT_NEAR(cl1[1], cl0[1], 2);

    // The state after the tip was moved is the baseline for the box drag: the tip must stay where
    // the first drag put it, not return to where it was clicked.
    const QList<double> cl2 = cl1;
    const QList<double> rectBefore = numbers(callout->objectForKey(QStringLiteral("Rect")));

    // The bottom-right box handle, 60 right and 30 down: the box grows that way.
    const QList<double> rdBefore = numbers(callout->objectForKey(QStringLiteral("RD")));
    dragHandle(editor->controlPoints()[4], QPoint(60, 30));
    const QList<double> rectAfter = numbers(callout->objectForKey(QStringLiteral("Rect")));
    ASSERT_EQ(rectAfter.size(), 4);
    ASSERT_EQ(rectBefore.size(), 4);
    const QList<double> rd = numbers(callout->objectForKey(QStringLiteral("RD")));
    ASSERT_EQ(rd.size(), 4);
    ASSERT_EQ(rdBefore.size(), 4);
    // Rect encloses the line as well as the box, and RD holds the margins between the two. The
    // box's right edge is therefore Rect's right less RD[2]: 300 with a margin of 10 gives 290.
    // Comparing Rect alone would also measure changes that come from the line.
    const double boxRightBefore = rectBefore[2] - rdBefore[2], boxRightAfter = rectAfter[2] - rd[2];
    const double boxBottomBefore = rectBefore[1] + rdBefore[3], boxBottomAfter = rectAfter[1] + rd[3];
    EXPECT_NEAR(boxRightAfter - boxRightBefore, 60 / z, 3);
    // The box may grow past the pointer to its minimum height, never short of it.
    EXPECT_GT(boxBottomBefore - boxBottomAfter, 30 / z - 3);
    const QList<double> cl3 = numbers(callout->objectForKey(QStringLiteral("CL")));
    ASSERT_EQ(cl3.size(), 6);
    EXPECT_NEAR(cl3[0], cl2[0], 1) << "the tip stays where it was put";
    EXPECT_NEAR(cl3[1], cl2[1], 1);

    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, first, 520, 40));
    processEvents();
    ASSERT_EQ(freeTextsOn(first->page()).size(), 1);
    // Taken from the live annotation before saving, so the file can be held against what the
    // editor had set.
    const QString da = callout->objectForKey(QStringLiteral("DA")).toString();
    const std::shared_ptr<PDFReaderDocument> saved = saveAndReopen(v);
    ASSERT_TRUE(saved);
    const QList<PDFReaderDictionary> inFile = freeTextsInFile(saved, 1);
    ASSERT_EQ(inFile.size(), 1);
    EXPECT_EQ(inFile[0].name("IT").value_or(QByteArray()), QByteArray("FreeTextCallout"));
    EXPECT_EQ(inFile[0].name("LE").value_or(QByteArray()), QByteArray("OpenArrow"));
    EXPECT_EQ(fileText(inFile[0], "DA"), da);
    EXPECT_EQ(fileText(inFile[0], "Contents"), QStringLiteral("Callout"));
    const QList<double> cl = fileNumbers(inFile[0], "CL"), fileRD = fileNumbers(inFile[0], "RD");
    ASSERT_EQ(cl.size(), 6);
    ASSERT_EQ(fileRD.size(), 4);
    // The tolerance is far tighter than for the drags, because no pixel is involved here: the
    // numbers in the file are compared with those in memory, and just the rounding of their
    // written form may differ.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(cl[i], cl3[i], 0.01) << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(fileRD[i], rd[i], 0.01) << i;
}

TEST_F(FreeTextToolLaunchTest, AnEmptyBoxLeftForAnotherPageIsNeitherKeptNorRecorded)
{
    launch();
    QYLPDFDocumentController *v = openDocument();
    ASSERT_TRUE(v);
    QYLPDFPageView *first = v->pageViewForPageNumber(0);
    QYLPDFPageView *second = v->pageViewForPageNumber(1);
    QPointer<QYLFreeTextAnnotationEditor> editor = pickTool(v, 4);
    ASSERT_TRUE(editor);

    // A box on page 1, left empty for a click on page 2.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, first, 100, 150));
    processEvents();
    ASSERT_TRUE(editor->textView());
    // One editor widget serves both pages, so the same object gets this click, at a position
    // mapped from the second page. The click does two things: it drops the empty box on page 1 and
    // starts a new one on page 2.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, second, 100, 150));
    processEvents();
    EXPECT_TRUE(freeTextsOn(first->page()).isEmpty());
    // The abandoned box must leave no undo step either. Otherwise Undo would be enabled with
    // nothing visible to take back.
    EXPECT_TRUE(v->undoManager()->undoRecords().isEmpty());
    EXPECT_FALSE(v->undoButton()->isEnabled());
    EXPECT_EQ(editor->pageView(), second);

    // The box the click made on page 2 is typed into, then left for page 1: it stays, once.
    ASSERT_TRUE(editor->textView());
    QTest::keyClicks(editor->textView(), QStringLiteral("Kept"));
    // This click leaves page 2 and may itself begin an empty box on page 1. Such a box must not
    // show up among that page's annotations, which the next check confirms.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, first, 400, 150));
    processEvents();
    EXPECT_TRUE(freeTextsOn(first->page()).isEmpty());
    const QList<QYLPDFAnnotationPtr> kept = freeTextsOn(second->page());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0]->objectForKey(QStringLiteral("Contents")).toString(), QStringLiteral("Kept"));
    // Exactly one step, for the box with text; the empty box before it added none.
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
}

TEST_F(FreeTextToolLaunchTest, ACalloutsKneeFollowsItsHandleAloneIntoTheFile)
{
    launch();
    QYLPDFDocumentController *v = openDocument();
    ASSERT_TRUE(v);
    QYLPDFPageView *first = v->pageViewForPageNumber(0);
    QPointer<QYLFreeTextAnnotationEditor> editor = pickTool(v, 15);
    ASSERT_TRUE(editor);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, first, 150, 150));
    processEvents();
    ASSERT_TRUE(editor->textView());
    QTest::keyClicks(editor->textView(), QStringLiteral("Knee"));
    processEvents();
    const QYLPDFAnnotationPtr callout = editor->annotation();
    ASSERT_TRUE(callout);
    ASSERT_EQ(editor->arrowControlPoints().size(), 2);
    const QList<double> cl0 = numbers(callout->objectForKey(QStringLiteral("CL")));
    const QList<double> rect0 = numbers(callout->objectForKey(QStringLiteral("Rect")));
    const QList<double> rd0 = numbers(callout->objectForKey(QStringLiteral("RD")));
    ASSERT_EQ(cl0.size(), 6);
    ASSERT_EQ(rect0.size(), 4);
    ASSERT_EQ(rd0.size(), 4);
    const double z = first->convertPointFromPage(QPointF(1, 0)).x() - first->convertPointFromPage(QPointF(0, 0)).x();
    ASSERT_GT(z, 0);

    // The knee, 30 up and 25 left on screen: it keeps its side's x and takes the pointer's y.
    QYLControlPoint *knee = editor->arrowControlPoints()[1];
    // The handle's place is noted before the drag, since the checks are on how far it moved. The
    // pointer goes 25 to the left as well, so an unchanged x shows that the sideways part is
    // ignored.
    const QPointF kneeBefore = knee->center();
    dragHandle(knee, QPoint(-25, -30));
    EXPECT_NEAR(knee->center().x(), kneeBefore.x(), 0.5);
    EXPECT_NEAR(knee->center().y(), kneeBefore.y() - 30, 0.5);
    const QList<double> cl1 = numbers(callout->objectForKey(QStringLiteral("CL")));
    ASSERT_EQ(cl1.size(), 6);
    EXPECT_NEAR(cl1[0], cl0[0], 0.01) << "the tip stays";
    EXPECT_NEAR(cl1[1], cl0[1], 0.01);
    EXPECT_NEAR(cl1[2], cl0[2], 0.01) << "the knee keeps its x";
    // Up on screen is towards larger y on the page, hence the plus sign: at z = 2, 30 pixels up
    // raise the knee by 15 points.
    EXPECT_NEAR(cl1[3], cl0[3] + 30 / z, 0.5);
    EXPECT_NEAR(cl1[4], cl0[4], 0.01) << "the line still ends at the box's top middle";
    EXPECT_NEAR(cl1[5], cl0[5], 0.01);
    const QList<double> rd1 = numbers(callout->objectForKey(QStringLiteral("RD")));
    const QList<double> rect1 = numbers(callout->objectForKey(QStringLiteral("Rect")));
    ASSERT_EQ(rd1.size(), 4);
    ASSERT_EQ(rect1.size(), 4);
    // The box (Rect less RD) has not moved.
    EXPECT_NEAR(rect1[0] + rd1[0], rect0[0] + rd0[0], 0.01);
    EXPECT_NEAR(rect1[1] + rd1[1], rect0[1] + rd0[1], 0.01);
    EXPECT_NEAR(rect1[2] - rd1[2], rect0[2] - rd0[2], 0.01);
    EXPECT_NEAR(rect1[3] - rd1[3], rect0[3] - rd0[3], 0.01);

    // Done, then "Library": the file holds the same line.
    QAbstractButton *done = nullptr;
    // The Done button is found by its text. If the bar, its view or the button is not there, done
    // stays null and the assertion below ends the test before the click.
    if (QYLAnnotToolbarController *bar = v->annotToolbar(); bar && bar->view())
        for (QAbstractButton *b : bar->view()->findChildren<QAbstractButton *>())
            if (b->text() == QStringLiteral("Done")) done = b;
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    processEvents();
    ASSERT_EQ(freeTextsOn(first->page()).size(), 1);
    const std::shared_ptr<PDFReaderDocument> saved = saveAndReopen(v);
    ASSERT_TRUE(saved);
    const QList<PDFReaderDictionary> inFile = freeTextsInFile(saved, 1);
    ASSERT_EQ(inFile.size(), 1);
    const QList<double> cl = fileNumbers(inFile[0], "CL");
    ASSERT_EQ(cl.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(cl[i], cl1[i], 0.01) << i;
}

TEST_F(FreeTextToolLaunchTest, TheColourScreenChangesTheTextColourAtOnceAndRemembersTheLastColour)
{
    launch();
    QYLPDFDocumentController *v = openDocument();
    ASSERT_TRUE(v);
    QYLPDFPageView *first = v->pageViewForPageNumber(0);
    QPointer<QYLFreeTextAnnotationEditor> editor = pickTool(v, 4);
    ASSERT_TRUE(editor);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, first, 100, 200));
    processEvents();
    ASSERT_TRUE(editor->textView());
    QTest::keyClicks(editor->textView(), QStringLiteral("Coloured"));
    // Reads the colour back from the live DA on each call. Counting back from the last "rg" keeps
    // it independent of what precedes the colour: in "/Courier 15 Tf 0.164706 0.549020 0.231373
    // rg" the operator is part 6 and the colour parts 3 to 5, which gives 2A8C3B. With fewer than
    // three parts before it the result is empty and matches no expected colour.
    const auto daColour = [&] {
        const QStringList parts = editor->annotation()->objectForKey(QStringLiteral("DA")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const qsizetype rg = parts.lastIndexOf(QStringLiteral("rg"));
        return rg >= 3 ? QYLColorPickerView::hexValueFromColor(QColor::fromRgbF(parts[rg - 3].toFloat(), parts[rg - 2].toFloat(), parts[rg - 1].toFloat()))
                       : QString();
    };
    // Looks the picker up anew on each opening, because the one from an earlier opening may be
    // gone.
    const auto openScreen = [&]() -> QYLColorPickerViewController * {
        QTest::mouseClick(editor->colorButton(), Qt::LeftButton);
        processEvents();
        return shownWidget<QYLColorPickerViewController>();
    };

    // A palette pick: the text colour changes at once.
    QYLColorPickerViewController *picker = openScreen();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    // No events are processed between this click and the check, so the colour has to reach the DA
    // within the click itself.
    QTest::mouseClick(picker->tableview()->colorButton(6), Qt::LeftButton);
    EXPECT_EQ(daColour(), QStringLiteral("144694"));

    // Hex typed into the field, with Return.
    QLineEdit *field = picker->tableview()->actifText();
    field->setFocus();
    // The old digits are selected and deleted first, so the typed ones replace them instead of
    // being added to them.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("2a8c3b"));
    QTest::keyClick(field, Qt::Key_Return);
    processEvents();
    // Typed in lower case, the value comes back in capitals, which shows that the field was
    // rewritten from the accepted colour.
    EXPECT_EQ(field->text(), QStringLiteral("2A8C3B"));
    EXPECT_EQ(daColour(), QStringLiteral("2A8C3B"));

    // Closing the popover keeps the last colour among the recent ones, first.
    ASSERT_TRUE(editor->popoverController());
    editor->popoverController()->dismissPopoverAnimated(false);
    processEvents();
    // processEvents() can leave objects waiting that were released with deleteLater(). Delivering
    // those deletions here removes the old picker, so that shownWidget() cannot find it again.
    // From here on the old picker and field pointers must not be used, and picker is set anew on
    // the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    picker = openScreen();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->tableview()->colorButton(10)->isEnabled());
    EXPECT_EQ(picker->tableview()->colorButton(10)->toolTip(), QStringLiteral("2A8C3B"));
    // A recent colour picks as the palette does.
    QTest::mouseClick(picker->tableview()->colorButton(6), Qt::LeftButton);
    // The palette click just before turned the text to 144694. Without it the text would already
    // be 2A8C3B, and the last check would pass even if the recent colour did nothing.
    QTest::mouseClick(picker->tableview()->colorButton(10), Qt::LeftButton);
    EXPECT_EQ(daColour(), QStringLiteral("2A8C3B"));
}
