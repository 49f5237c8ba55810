// The free text editor presented by a real viewer over a page view (page space y up, editor
// y down): callouts made by a tap, empty boxes left behind without an undo step, and a saved
// callout read back from the file.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLFreeTextAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Reads an array entry as numbers. The array and each of its elements are resolved separately, as
// either may be an indirect reference. A value that is no list gives an empty result, which is why
// callers check the size before indexing.
QList<double> numbersOf(const QYLPDFAnnotationPtr &a, const char *key)
{
    QList<double> out;
    for (const QVariant &v : QYLPDFValue::resolved(a->objectForKey(QString::fromLatin1(key))).toList())
        out << QYLPDFValue::resolved(v).toDouble();
    return out;
}
// Reads a text entry that may be held as raw bytes or as a string; the bytes are taken as UTF-8.
QString textOf(const QYLPDFAnnotationPtr &a, const char *key)
{
    const QVariant v = QYLPDFValue::resolved(a->objectForKey(QString::fromLatin1(key)));
    return QYLPDFValue::isBinaryString(v) ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

// Fixture for the editor tests: opens a document in a real viewer, presents the editor over its
// page and drives it with mouse and key events. The results are then read from the annotation's
// dictionary, the page's annotations or the undo records.
class FreeTextInViewer : public ViewerFixture {
protected:
    // Writes a page without annotations and opens it, so a free text found later must come from
    // the editor.
    RecordingViewer *openBlank()
    {
        PdfFixtures::DocumentSpec spec;
        path = AppPaths::documents() + QStringLiteral("/blank.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        return v;
    }
    // Presents the editor for a new annotation that has no page view yet: it gets null and `true`,
    // and the first tap settles where the box goes. Tests that edit an annotation from the file
    // pass its page view and `false` instead.
    static QYLFreeTextAnnotationEditor *present(RecordingViewer *v, bool callout)
    {
        QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("FreeText"));
        // The intent /IT is what makes a free text a callout. It has to be set before the factory
        // builds the editor.
        if (callout) a->setObject(QYLPDFValue::name(QStringLiteral("FreeTextCallout")), QStringLiteral("IT"));
        a->setIsEmpty(true);
        QYLPDFPageView *pv = v->currentPageView();
        auto *editor = qobject_cast<QYLFreeTextAnnotationEditor *>(
            QYLEditorFactory::editorForAnnot(a, QRectF(pv->rect()), nullptr, true));
        editor->presentEditorInDocument(v);
        processEvents();
        return editor;
    }
    // Filters the page's annotations by subtype, so other kinds do not disturb the counts.
    static QList<QYLPDFAnnotationPtr> freeTexts(const QYLPDFPagePtr &page)
    {
        QList<QYLPDFAnnotationPtr> out;
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->subtypeName() == QLatin1String("FreeText")) out << a;
        return out;
    }
    // Drags a handle by its middle to a point in the editor's coordinates. It moves in eight
    // steps: from (100, 100) to (180, 140) the first stop is (110, 105).
    static void dragHandle(QWidget *editor, QYLControlPoint *handle, QPointF to)
    {
        const QPoint grab(handle->width() / 2, handle->height() / 2);
        const QPointF from = handle->center();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grab);
        for (int i = 1; i <= 8; ++i) {
            const QPointF p = from + (to - from) * i / 8.0;
            // The handle moves along with the drag, so its local position has to be worked out
            // anew for each step. One mapping made at the start would point to the wrong place.
            QTest::mouseMove(handle, handle->mapFrom(editor, p.toPoint()));
        }
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFrom(editor, to.toPoint()));
    }
    // `processEvents` does not carry out `deleteLater` calls made at this level, so they are sent
    // explicitly. After this, what was released is really gone.
    static void settle()
    {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString path;
};

} // namespace

// Taps once to create a callout and checks the same geometry four times: on the handles, in the
// dictionary, in the drawn picture and after a new layout.
TEST_F(FreeTextInViewer, TappedCalloutHasItsTipAtTheTapItsKneeAboveTheBoxAndItsLineEndingAtTheTopMiddle)
{
    RecordingViewer *v = openBlank();
    QYLFreeTextAnnotationEditor *editor = present(v, true);
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->textEditorWidth(), 200);
    const QPoint tap(150, 200);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, tap);
    ASSERT_TRUE(editor->pageView());
    // The arrow handles are 0 for the tip and 1 for the knee. Of the eight box handles the tests
    // use 0 at the top left, 1 at the left middle, 4 at the bottom right, 5 at the right middle
    // and 7 at the top middle.
    ASSERT_EQ(editor->arrowControlPoints().size(), 2);
    ASSERT_EQ(editor->controlPoints().size(), 8);
    const QYLPDFAnnotationPtr a = editor->annotation();
    const QPointF tip = editor->arrowControlPoints()[0]->center();
    const QPointF knee = editor->arrowControlPoints()[1]->center();
    const QPointF h0 = editor->controlPoints()[0]->center(), h4 = editor->controlPoints()[4]->center();
    const QPointF h7 = editor->controlPoints()[7]->center();
    // The box of the tap creation: W × H with its top left corner at the tap + (−2, H − 2),
    // H the line height of "Abg1p" in the font plus the border, W at least 200 × the zoom.
    const double h = h4.y() - h0.y();
    EXPECT_GT(h, 2);
    // The minimum width scales with the zoom, because the 200 is measured in page units and the
    // handles are on screen.
    EXPECT_GE(h4.x() - h0.x(), 200 * editor->pdfScale() - 1e-3);
    EXPECT_EQ(tip, QPointF(tap));
    EXPECT_NEAR(h0.x(), tap.x() - 2, 1e-3);
    EXPECT_NEAR(h0.y(), tap.y() + h - 2, 1e-3);
    EXPECT_EQ(editor->textEditorHeight(), 20) << "the inline editor has opened";
    EXPECT_NEAR(knee.x(), h7.x(), 1e-3);
    // Editor y runs down, so 20 above the box is a subtraction. For a box 20 high and the tap at y
    // 200, the top edge is at 218 and the knee at 198.
    EXPECT_NEAR(knee.y(), h7.y() - 20, 1e-3);

    // "CL": tip, knee and the box's top middle, in page space.
    const QList<double> cl = numbersOf(a, "CL");
    // Asserted before indexing: a callout line with a knee has three points, thus six numbers.
    ASSERT_EQ(cl.size(), 6);
    const QPointF pageTip = editor->convertToPagePoint(tip), pageKnee = editor->convertToPagePoint(knee);
    const QPointF pageEnd = editor->convertToPagePoint(h7);
    EXPECT_NEAR(cl[0], pageTip.x(), 1e-3);
    EXPECT_NEAR(cl[1], pageTip.y(), 1e-3);
    EXPECT_NEAR(cl[2], pageKnee.x(), 1e-3);
    EXPECT_NEAR(cl[3], pageKnee.y(), 1e-3);
    EXPECT_NEAR(cl[4], pageEnd.x(), 1e-3);
    EXPECT_NEAR(cl[5], pageEnd.y(), 1e-3);
    // "RD": the margins (left, bottom, right, top) between Rect and the box.
    const QRectF rect = QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect")));
    // The conversion flips y. In page space the rectangle's `top()` is therefore the smaller y,
    // the lower edge of the box, and `bottom()` the upper one.
    const QRectF box = editor->convertToPageRect(QYLRectFromTwoPoints(h0, h4));
    const QList<double> rd = numbersOf(a, "RD");
    ASSERT_EQ(rd.size(), 4);
    EXPECT_NEAR(rd[0], box.left() - rect.left(), 1e-2);
    // This is the bottom margin, since `top()` means the lower edge here; the top margin follows
    // two lines further down.
    EXPECT_NEAR(rd[1], box.top() - rect.top(), 1e-2);
    EXPECT_NEAR(rd[2], rect.right() - box.right(), 1e-2);
    EXPECT_NEAR(rd[3], rect.bottom() - box.bottom(), 1e-2);
    EXPECT_GT(rd[3], 0) << "the tip and knee stand above the box";
    EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("LE")))), QStringLiteral("OpenArrow"));

    // The new callout is drawn by the editor: its box's top edge between the handles.
    QImage image(editor->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The flags leave out `DrawChildren`, so the handles, which are child widgets, cannot be
    // mistaken for the border.
    editor->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // A quarter of the way along the top edge lies between the corner and the middle, where the
    // callout line ends, so neither the line nor a corner is measured.
    const int edgeX = int(h0.x() + (h4.x() - h0.x()) / 4);
    int ink = 0;
    // Looks two pixels up and down, as rounding and the thickness of the border may shift it from
    // the exact edge.
    for (int dy = -2; dy <= 2; ++dy) ink = std::max(ink, qAlpha(image.pixel(edgeX, int(h0.y()) + dy)));
    EXPECT_GT(ink, 0) << "the box border is drawn";

    // The layout places the handles back from the dictionary where they were.
    editor->layoutSubviews();
    EXPECT_NEAR(editor->controlPoints()[0]->center().x(), h0.x(), 0.01);
    EXPECT_NEAR(editor->controlPoints()[0]->center().y(), h0.y(), 0.01);
    EXPECT_NEAR(editor->arrowControlPoints()[1]->center().y(), knee.y(), 0.01);
}

// Goes through three boxes in one editor session: one left empty after a tap, one made by a drag
// and cancelled, and one with text. Only the last may leave an annotation and an undo step.
TEST_F(FreeTextInViewer, EmptyBoxesLeaveNoAnnotationAndNoUndoStepATypedOneLeavesOneOfEach)
{
    RecordingViewer *v = openBlank();
    ASSERT_TRUE(v->undoManager());
    // Guarded because the editor can be deleted when it is closed, while the test still holds the
    // variable.
    QPointer<QYLFreeTextAnnotationEditor> editor = present(v, false);
    const QYLPDFPagePtr page = v->currentPageView()->page();
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    ASSERT_TRUE(editor->textView());
    // No on-screen keyboard here: the format bar sits at the bottom of the viewer's view and
    // nothing scrolls.
    ASSERT_TRUE(editor->toolbar());
    EXPECT_EQ(editor->toolbar()->parentWidget(), v->rootView());
    // The bar is 44 high, spans the whole width and ends at the lower edge of the root view.
    EXPECT_EQ(editor->toolbar()->geometry(), QRect(0, v->rootView()->height() - 44, v->rootView()->width(), 44));
    EXPECT_TRUE(editor->keyboardFrame().isNull());
    const QPointF offset = v->currentPageView()->contentOffset();
    QTest::keyClicks(editor->textView(), QString());
    EXPECT_EQ(v->currentPageView()->contentOffset(), offset);
    // The tap outside ends the box, which is still empty at this point.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    settle();
    EXPECT_TRUE(freeTexts(page).isEmpty());
    EXPECT_FALSE(v->undoManager()->canUndo());

    // A drag elsewhere after the empty box: none either.
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, QPoint(100, 400));
    // Eight moves of (10, 8) lead from (100, 400) to (180, 464), where the button is released.
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(editor, QPoint(100 + 10 * i, 400 + 8 * i));
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, QPoint(180, 464));
    settle();
    EXPECT_TRUE(freeTexts(page).isEmpty());
    EXPECT_FALSE(v->undoManager()->canUndo());
    // After a drag the rich text editor is open. It is cancelled so that the next tap starts a new
    // box.
    ASSERT_TRUE(editor->richTextEditor());
    QTest::mouseClick(editor->richTextEditor()->cancelButton(), Qt::LeftButton);

    // A typed box followed by a tap elsewhere: one box, one add step.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(120, 200));
    ASSERT_TRUE(editor->textView());
    QTest::keyClicks(editor->textView(), QStringLiteral("note"));
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(320, 500));
    settle();
    ASSERT_EQ(freeTexts(page).size(), 1);
    EXPECT_EQ(textOf(freeTexts(page)[0], "Contents"), QStringLiteral("note"));
    // The empty boxes before it must not have added a record, so the typed one is the only step.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 1);
    // Cancelling concerns only the box being edited now; the note committed before it stays on the
    // page.
    editor->doCancel(nullptr);
    settle();
    EXPECT_EQ(freeTexts(page).size(), 1);
}

// Writes a callout to a new file and opens that file as a separate document, so the checks see
// what was saved and not the objects still in memory.
TEST_F(FreeTextInViewer, SavedCalloutIsReadBackWithItsEntries)
{
    RecordingViewer *v = openBlank();
    QPointer<QYLFreeTextAnnotationEditor> editor = present(v, true);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(150, 220));
    QTest::keyClicks(editor->textView(), QStringLiteral("Callout"));
    // The font name contains a space on purpose, since a PDF name cannot hold one unescaped; the
    // colour is pure blue.
    editor->updateDAWithFont(QStringLiteral("DejaVu Sans"), 14, QColor(0, 0, 255));
    editor->updateTextContentForAnnotation(QStringLiteral("Callout"), QStringLiteral("<b>Callout</b>"));
    editor->doDone(nullptr);
    settle();
    const QString copy = QDir(AppPaths::documents()).filePath(QStringLiteral("Saved.pdf"));
    // Stays empty until the callback runs, which keeps "not finished yet" apart from "finished and
    // failed".
    std::optional<bool> result;
    v->saveAsTo(copy, [&](bool ok) { result = ok; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);

    const std::shared_ptr<QYLPDFDocument> reread = QYLPDFDocument::create(copy);
    ASSERT_TRUE(reread);
    const QList<QYLPDFAnnotationPtr> texts = freeTexts(reread->loadPage(0));
    ASSERT_EQ(texts.size(), 1);
    const QYLPDFAnnotationPtr a = texts[0];
    EXPECT_TRUE(a->isFreeTextCallout());
    // The space of the font name is written as #20, and blue becomes the components 0 0 1 before
    // the operator rg.
    EXPECT_EQ(textOf(a, "DA"), QStringLiteral("/DejaVu#20Sans 14 Tf 0.000000 0.000000 1.000000 rg"));
    // The reverse direction: the name read from the string has its space back.
    EXPECT_EQ(QYLFontNameFromDAString(textOf(a, "DA")), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(textOf(a, "RC").startsWith(QStringLiteral("<?xml version=\"1.0\"?><body  xmlns=")));
    EXPECT_TRUE(textOf(a, "RC").endsWith(QStringLiteral("<b>Callout</b></body>")));
    EXPECT_EQ(numbersOf(a, "CL").size(), 6);
    EXPECT_EQ(numbersOf(a, "RD").size(), 4);
    EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("LE")))), QStringLiteral("OpenArrow"));
}

// Opens a callout stored in the file and drags its tip first to the left of the box, then to the
// right. The knee must change sides with it and the line must end at the middle of that side.
TEST_F(FreeTextInViewer, TipDraggedAroundTheBoxTakesTheKneeAlongAtItsDistanceAndTheLineEndsAtThatSide)
{
    PdfFixtures::DocumentSpec spec;
    // Box 100..300 × 600..680 in page space, tip and knee above it.
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /FreeText /IT /FreeTextCallout /Rect [100 600 300 740] "
                                 "/RD [0 0 0 60] /CL [200 740 200 710 200 680] /DA (/Helvetica 12 Tf 0 0 0 rg) /Contents (c) >>";
    path = AppPaths::documents() + QStringLiteral("/callout.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    RecordingViewer *v = open(entityFor(path), nullptr, 0);
    ASSERT_TRUE(waitReady(v));
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFAnnotationPtr callout = freeTexts(pv->page()).value(0);
    ASSERT_TRUE(callout);
    // An existing annotation is opened with its page view and `false`, unlike the new ones made by
    // `present`.
    auto *editor = qobject_cast<QYLFreeTextAnnotationEditor *>(QYLEditorFactory::editorForAnnot(callout, QRectF(pv->rect()), pv, false));
    editor->presentEditorInDocument(v);
    processEvents();
    editor->layoutSubviews();
    ASSERT_EQ(editor->arrowControlPoints().size(), 2);
    // The handles are the live widgets, so `h[n]->center()` gives the position at the time of the
    // call, also after a drag.
    const QList<QYLControlPoint *> &h = editor->controlPoints();
    // Allows for the rounding of the pointer to whole pixels and of the conversions between page
    // and screen.
    const auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 0.05 && std::abs(a.y() - b.y()) < 0.05; };
    // Handle 0 is the top left on screen. With y up in page space that is the larger y, 680.
    EXPECT_TRUE(near(h[0]->center(), editor->convertFromPagePoint(QPointF(100, 680))));
    EXPECT_TRUE(near(h[4]->center(), editor->convertFromPagePoint(QPointF(300, 600))));
    const QPointF knee = editor->arrowControlPoints()[1]->center();
    EXPECT_TRUE(near(knee, editor->convertFromPagePoint(QPointF(200, 710))));
    // The distance from the knee to the top edge on screen, 30 page units times the zoom. It must
    // stay the same on every side.
    const double r = h[7]->center().y() - knee.y();
    EXPECT_GT(r, 0);

    QYLControlPoint *tip = editor->arrowControlPoints()[0];
    // Tip to the left: the knee goes r left of the left middle, "CL" ends there.
    dragHandle(editor, tip, QPointF(h[0]->center().x() - 60, h[1]->center().y() + 5));
    EXPECT_TRUE(near(editor->arrowControlPoints()[1]->center(), h[1]->center() - QPointF(r, 0)))
        << editor->arrowControlPoints()[1]->center().x() << "," << editor->arrowControlPoints()[1]->center().y();
    QList<double> cl = numbersOf(callout, "CL");
    ASSERT_EQ(cl.size(), 6);
    EXPECT_TRUE(near(QPointF(cl[4], cl[5]), editor->convertToPagePoint(h[1]->center())));
    // Tip to the right: the knee follows to the right side at its former distance.
    dragHandle(editor, tip, QPointF(h[4]->center().x() + 60, h[5]->center().y() + 5));
    EXPECT_TRUE(near(editor->arrowControlPoints()[1]->center(), h[5]->center() + QPointF(r, 0)));
    cl = numbersOf(callout, "CL");
    EXPECT_TRUE(near(QPointF(cl[4], cl[5]), editor->convertToPagePoint(h[5]->center())));
    editor->doDone(nullptr);
    settle();
    // Both drags belong to one editing session, which is recorded as a single undo step.
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
}

// Calls the keyboard handlers directly with a made-up frame, as there is no on-screen keyboard
// here. Hiding it must undo everything that showing it changed.
TEST_F(FreeTextInViewer, AnOnScreenKeyboardLiftsTheFormatBarAndExtendsTheScrolledContentUntilItHides)
{
    RecordingViewer *v = openBlank();
    QPointer<QYLFreeTextAnnotationEditor> editor = present(v, false);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(120, 150));
    ASSERT_TRUE(editor->textView() && editor->toolbar());
    QWidget *root = v->rootView();
    QYLPDFPageView *pv = v->currentPageView();
    const QSizeF content = pv->contentSize();
    const QRectF keyboard(0, root->height() - 300, root->width(), 300);
    editor->keyboardWillShow(keyboard, 0);
    EXPECT_EQ(editor->keyboardFrame(), keyboard);
    // The bar sits on top of the keyboard, so its upper edge is 300 + 44 = 344 above the bottom of
    // the view.
    EXPECT_EQ(editor->toolbar()->geometry(), QRect(0, root->height() - 344, root->width(), 44));
    // The content grows by the height that keyboard and bar cover, so the lower end of the page
    // can still be scrolled into view.
    EXPECT_EQ(pv->contentSize(), QSizeF(content.width(), content.height() + 344));
    EXPECT_FALSE(v->canvas()->isScrollEnabled()) << "paging: the page view scrolls, the canvas holds still";
    editor->keyboardWillHide(0);
    EXPECT_TRUE(v->canvas()->isScrollEnabled());
    EXPECT_TRUE(editor->keyboardFrame().isNull());
    EXPECT_EQ(pv->contentSize(), content);
    EXPECT_EQ(editor->toolbar()->geometry(), QRect(0, root->height() - 44, root->width(), 44));
}

// Over a page painted black, the format bar's ground (what lies outside its buttons and
// controls) is the bar's own opaque colour: no page shows through it.
TEST_F(FreeTextInViewer, FormatBarHidesThePageUnderIt)
{
    PdfFixtures::DocumentSpec spec;
    // Fills the whole page of 612 by 792 with black, which makes anything that shows through the
    // bar easy to detect.
    spec.pages[0].content = "0 g 0 0 612 792 re f";
    path = AppPaths::documents() + QStringLiteral("/black.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    RecordingViewer *v = open(entityFor(path), nullptr, 0);
    ASSERT_TRUE(waitReady(v));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // A page that is not drawn yet would not be dark, and the comparison would say nothing.
    ASSERT_TRUE(TestSupport::waitFor([&] { return pv->pageIsLoaded(); }));
    QPointer<QYLFreeTextAnnotationEditor> editor = present(v, false);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(120, 150));
    ASSERT_TRUE(editor->textView() && editor->toolbar());
    processEvents(200);
    QToolBar *bar = editor->toolbar();
    // Grabs the whole window, not the bar alone, so that the picture has the bar composed over the
    // page.
    const QImage shot = window->grab().toImage();
    // The bar's rectangle in window coordinates, which are those of the picture.
    const QRect barRect(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
    // The page really is dark just above the bar.
    EXPECT_LT(qGray(shot.pixel(barRect.center().x(), barRect.top() - 5)), 100);
    QRegion ground(QRect(QPoint(0, 0), bar->size()));
    // Takes away the visible direct children, since their icons and text may be dark. Hidden ones
    // cover nothing, so their area stays in the check.
    for (QWidget *child : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) ground -= child->geometry();
    int dark = 0, seen = 0;
    for (const QRect &r : ground)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                ++seen;
                // Pixel positions are relative to the bar and are moved by its top left corner
                // into the picture.
                if (qGray(shot.pixel(barRect.topLeft() + QPoint(x, y))) < 128) ++dark;
            }
    // Makes sure that enough ground was examined; with an empty region the next check would pass
    // without looking at anything.
    EXPECT_GT(seen, 1000);
    EXPECT_EQ(dark, 0) << "of " << seen << " pixels of the bar's ground";
}

namespace {
// Page space (y up). Each callout's box is 100..300 × 600..680.
struct KneeCase {
    const char *name;
    const char *callout;
    // Screen y runs down, so a negative y moves the knee up.
    QPoint drag;        // on screen
    QPointF end;        // where "CL" ends, in page space
};
// Both give the same box by different margins: 740 - 60 = 680 at the top in the first, 40 + 60 =
// 100 at the left in the second. The second knee starts at x 70, away from the side.
const KneeCase kKneeCases[] = {
    { "AboveTheBoxTheKneeKeepsTheTopMiddlesXAndTakesThePointersY",
      "/Rect [100 600 300 740] /RD [0 0 0 60] /CL [200 740 200 710 200 680]", { -30, -20 }, { 200, 680 } },
    { "LeftOfTheBoxTheKneeGoesOntoTheLeftSidesXAndTheLineEndsAtTheLeftMiddle",
      "/Rect [40 600 300 680] /RD [60 0 0 0] /CL [40 640 70 640 100 640]", { -20, -15 }, { 100, 640 } },
};
class KneeDrag : public FreeTextInViewer, public ::testing::WithParamInterface<KneeCase> {};
} // namespace

// Drags only the knee and checks that tip, box and line end keep their places, first right after
// the drag and then after a new layout.
TEST_P(KneeDrag, MovesOnlyTheKneeAlongItsSide)
{
    const KneeCase &c = GetParam();
    PdfFixtures::DocumentSpec spec;
    spec.pages[0].annotations << QByteArray("<< /Type /Annot /Subtype /FreeText /IT /FreeTextCallout ") + c.callout
            + " /DA (/Helvetica 12 Tf 0 0 0 rg) /Contents (c) >>";
    path = AppPaths::documents() + QStringLiteral("/knee.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    RecordingViewer *v = open(entityFor(path), nullptr, 0);
    ASSERT_TRUE(waitReady(v));
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFAnnotationPtr callout = freeTexts(pv->page()).value(0);
    ASSERT_TRUE(callout);
    // The line before the drag, kept to show that the tip's coordinates are not changed.
    const QList<double> cl0 = numbersOf(callout, "CL");
    ASSERT_EQ(cl0.size(), 6);
    auto *editor = qobject_cast<QYLFreeTextAnnotationEditor *>(QYLEditorFactory::editorForAnnot(callout, QRectF(pv->rect()), pv, false));
    editor->presentEditorInDocument(v);
    processEvents();
    editor->layoutSubviews();
    ASSERT_EQ(editor->arrowControlPoints().size(), 2);
    const QList<QYLControlPoint *> &h = editor->controlPoints();
    const QPointF h0 = h[0]->center(), h4 = h[4]->center();
    const auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 0.05 && std::abs(a.y() - b.y()) < 0.05; };
    EXPECT_TRUE(near(h0, editor->convertFromPagePoint(QPointF(100, 680))));
    EXPECT_TRUE(near(h4, editor->convertFromPagePoint(QPointF(300, 600))));
    QYLControlPoint *knee = editor->arrowControlPoints()[1];
    const QPointF tip = editor->arrowControlPoints()[0]->center();
    // The knee's x is that of the handle of its side (7 above, 1 left), its y the pointer's.
    const QPointF side = h[c.end.x() < 150 ? 1 : 7]->center();
    // Only the vertical part of the drag counts. In the first case the -30 in x is dropped and the
    // knee moves up by 20; in the second it also goes over to the box's left edge.
    const QPointF expected(side.x(), knee->center().y() + c.drag.y());
    dragHandle(editor, knee, knee->center() + QPointF(c.drag));
    processEvents();

    // Run twice with a label, so a failure shows at which stage it happened. An ASSERT inside ends
    // only this call.
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(near(knee->center(), expected)) << knee->center().x() << "," << knee->center().y();
        EXPECT_TRUE(near(editor->arrowControlPoints()[0]->center(), tip)) << "the tip stays";
        EXPECT_TRUE(near(h[0]->center(), h0)) << "the box stays";
        EXPECT_TRUE(near(h[4]->center(), h4));
        const QList<double> cl = numbersOf(callout, "CL");
        ASSERT_EQ(cl.size(), 6);
        EXPECT_NEAR(cl[0], cl0[0], 0.01);
        EXPECT_NEAR(cl[1], cl0[1], 0.01);
        // The knee in the dictionary must agree with the knee on screen once converted to page
        // space.
        EXPECT_TRUE(near(QPointF(cl[2], cl[3]), editor->convertToPagePoint(expected)));
        EXPECT_NEAR(cl[4], c.end.x(), 0.01);
        EXPECT_NEAR(cl[5], c.end.y(), 0.01);
        // The box written back (Rect less RD) is the one the drag began with.
        const QList<double> rect = numbersOf(callout, "Rect"), rd = numbersOf(callout, "RD");
        ASSERT_EQ(rect.size(), 4);
        ASSERT_EQ(rd.size(), 4);
        // /Rect may change with the knee as long as the margins make up for it. The left and
        // bottom margins are added, the right and top ones subtracted.
        EXPECT_NEAR(rect[0] + rd[0], 100, 0.01);
        EXPECT_NEAR(rect[1] + rd[1], 600, 0.01);
        EXPECT_NEAR(rect[2] - rd[2], 300, 0.01);
        EXPECT_NEAR(rect[3] - rd[3], 680, 0.01);
    };
    check("after the drag");
    // The layout from the dictionary puts every handle back where the drag left it.
    editor->layoutSubviews();
    check("after a layout");
    editor->doDone(nullptr);
    settle();
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
}

// Creates one test per entry of the table and names it after the entry's `name` instead of an
// index.
INSTANTIATE_TEST_SUITE_P(FreeTextInViewer, KneeDrag, ::testing::ValuesIn(kKneeCases),
                         [](const ::testing::TestParamInfo<KneeCase> &info) { return std::string(info.param.name); });
