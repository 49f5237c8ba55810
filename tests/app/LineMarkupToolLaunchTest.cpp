// The line and text markup tools of the tool picker in the launched application, with real
// mouse events on a text page: a dragged line snaps to the vertical, a drag over text marks
// the words it crosses, both are saved by "Library" and read back from the file; a click on
// an annotation opens its editor and a double click on blank paper zooms.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLLineAnnotationEditor.h"
#include "annotations/editors/QYLTextMarkAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/ViewGeometry.h"

#include <QDir>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

namespace {
// Opens a document with known contents and turns page points into widget points for the mouse.
// Page space is measured in PDF points with y rising upwards, while widget y runs downwards.
// openDocument() needs a launched delegate, and the point helpers need the page view it returns.
class LineMarkupToolLaunchTest : public LaunchFixture {
protected:
    void TearDown() override
    {
        // The manual clock is a process-wide switch that a test may leave on. It is put back
        // before the base teardown, so the clean-up and the next test run on real time.
        if (Clock::isManual()) Clock::setManual(false);
        LaunchFixture::TearDown();
    }
    // Opens a one-page library document with a line of text and a square.
    QYLPDFPageView *openDocument()
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages[0].content = PdfFixtures::textContent({ PdfFixtures::TextRun { 72, 700, 20, "Hello brave new world" } });
        // The square covers x 300 to 400 and y 400 to 500, clear of the text near y 700. Its /NM
        // value lets a test tell which annotation an editor was opened for.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [300 400 400 500] /IC [1 0 0] /NM (sq) >>";
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Marks.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        if (!openFromHome(QStringLiteral("Marks.pdf"))) return nullptr;
        // The result is dropped on purpose: the page view is looked up again once the flip is
        // over.
        settledPageView(0, true);
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(delegate->homeVC());
        // Mouse points are mapped through the window's current layout, so the transition must end
        // before a test works one out.
        EXPECT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        return openedViewer() ? openedViewer()->pageViewForPageNumber(0) : nullptr;
    }
    static QPoint onEditor(QWidget *editor, QYLPDFPageView *pv, double x, double y)
    {
        return ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(x, y)), pv, editor).toPoint();
    }
    static void drag(QWidget *w, const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        // Ten even moves, the last of them on `to` itself before the release. Multiplying before
        // dividing keeps short distances from rounding away: for a drag of (10, -200) the first
        // move is (1, -20).
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(w, from + (to - from) * i / 10);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
        processEvents();
    }
    // Finds the widget that a real click at the page point would reach and puts the same point, in
    // that widget's coordinates, into `local`. Returning the widget lets a test send it several
    // events in a row.
    static QWidget *widgetAt(QYLPDFPageView *pv, const QPointF &pagePoint, QPoint *local)
    {
        QWidget *window = pv->window();
        const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
        QWidget *w = window->childAt(inWindow);
        if (!w) w = window;
        *local = w->mapFrom(window, inWindow);
        return w;
    }
    static QList<QYLPDFAnnotationPtr> ofSubtype(const QYLPDFPagePtr &page, const QString &subtype)
    {
        QList<QYLPDFAnnotationPtr> out;
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->subtypeName() == subtype) out << a;
        return out;
    }
    static QList<double> numbers(const QVariant &value)
    {
        // A missing or non-list value gives an empty list, which the callers' size checks then
        // catch.
        QList<double> out;
        for (const QVariant &v : value.toList()) out << v.toDouble();
        return out;
    }
    static QList<double> fileNumbers(const PDFReaderDictionary &d, const char *key)
    {
        QList<double> out;
        const PDFReaderArray a = d.array(key);
        // An entry that is not a number becomes NaN, which fails every EXPECT_NEAR; a zero could
        // pass for a real coordinate.
        for (int i = 0; i < a.count(); ++i) out << a.object(i).toNumber().value_or(qQNaN());
        return out;
    }

    // Set by openDocument() and used after the viewer has closed, to read the saved file.
    QString path;
};
}

TEST_F(LineMarkupToolLaunchTest, ASnappedLineAndAHighlightDraggedOverTextAreSavedIntoTheFile)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    QYLPDFDocumentController *v = openedViewer();
    const QYLPDFPagePtr page = pv->page();

    // Line: a drag that leans 10 points off the vertical ends on it.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 0));
    // Held in a QPointer because the editor is a widget that may be deleted when its tool ends.
    QPointer<QYLLineAnnotationEditor> line = qobject_cast<QYLLineAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(line);
    const QPoint start = onEditor(line, pv, 100, 300);
    // The drag goes 10 pixels across and 200 up, about 3 degrees off the vertical. Up on the
    // screen is a larger page y, so the second end must come out above the first.
    drag(line, start, start + QPoint(10, -200));
    const QYLPDFAnnotationPtr lineAnnot = line->annotation();
    ASSERT_TRUE(lineAnnot);
    const QList<double> l = numbers(lineAnnot->objectForKey(QStringLiteral("L")));
    ASSERT_EQ(l.size(), 4);
    // `l` holds x1, y1, x2, y2. The start passed through whole pixels, hence the tolerance of 2;
    // the two x values must agree almost exactly, since snapping makes them equal.
    EXPECT_NEAR(l[0], 100, 2);
    EXPECT_NEAR(l[1], 300, 2);
    EXPECT_NEAR(l[2], l[0], 1e-6) << "snapped to the vertical";
    EXPECT_GT(l[3], l[1] + 50);
    // Clicks well away from the line. Afterwards there must be one Line and one undo record, so
    // this click may not have begun a second line.
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, onEditor(line, pv, 500, 100));
    processEvents();
    ASSERT_EQ(ofSubtype(page, QStringLiteral("Line")).size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
    // The line's editor may or may not still be active here; ending it lets the next tool start
    // without one.
    if (v->activeAnnotationEditor()) {
        v->activeAnnotationEditor()->doDone(nullptr);
        processEvents();
    }

    // Highlight: a drag from inside "Hello" to inside "new" marks the three words.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, -4));
    QPointer<QYLTextMarkAnnotationEditor> marker = qobject_cast<QYLTextMarkAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(marker);
    // The text starts at x 72 on a baseline of 700 with size 20, so y 707 runs through the
    // letters. Both ends fall inside a word, yet whole words are expected.
    drag(marker, onEditor(marker, pv, 85, 707), onEditor(marker, pv, 200, 707));
    const QList<QYLPDFAnnotationPtr> highlights = ofSubtype(page, QStringLiteral("Highlight"));
    ASSERT_EQ(highlights.size(), 1);
    // simplified() folds runs of white space, so the check does not hang on how the gaps between
    // words were extracted.
    EXPECT_EQ(highlights[0]->objectForKey(QStringLiteral("Contents")).toString().simplified(), QStringLiteral("Hello brave new"));
    EXPECT_EQ(marker->numberOfCreatedMarkupText(), 1);
    // Four corners with two numbers each make one quad. The values are kept to be compared with
    // those in the saved file.
    const QList<double> quads = numbers(highlights[0]->objectForKey(QStringLiteral("QuadPoints")));
    ASSERT_EQ(quads.size(), 8) << "one line, one quad";
    if (v->activeAnnotationEditor()) {
        v->activeAnnotationEditor()->doDone(nullptr);
        processEvents();
    }

    QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
    // Waits until the viewer is gone as well as for the home screen to show, so the file is not
    // read while the document is still open.
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);
    // Reads the file afresh from disk, so the checks below see what was written and not the
    // viewer's model in memory.
    const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(saved);
    // This reader counts pages from 1, while the viewer counts from 0.
    const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
    int lines = 0, marks = 0;
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary a = annots.object(i).toDictionary();
        // The original square is in this array too, so annotations are sorted by subtype and
        // counted; the array's size alone would say little.
        const QByteArray subtype = a.name("Subtype").value_or(QByteArray());
        if (subtype == "Line") {
            ++lines;
            const QList<double> fl = fileNumbers(a, "L");
            // The size is asserted before the loop indexes the list, because a short array would
            // be read past its end.
            ASSERT_EQ(fl.size(), 4);
            // The small tolerance allows for rounding when the numbers are written as text.
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(fl[k], l[k], 0.01) << k;
        } else if (subtype == "Highlight") {
            ++marks;
            const QList<double> fq = fileNumbers(a, "QuadPoints");
            ASSERT_EQ(fq.size(), 8);
            for (int k = 0; k < 8; ++k) EXPECT_NEAR(fq[k], quads[k], 0.01) << k;
        }
    }
    // The counts catch what the loop cannot: a missing annotation would skip its checks, and one
    // saved twice would pass them twice.
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(marks, 1);
}

TEST_F(LineMarkupToolLaunchTest, AClickOnAnAnnotationOpensItsEditor)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    QYLPDFDocumentController *v = openedViewer();
    // Switched on only after the document has opened, so the opening runs on real time and just
    // the clicks are stepped by hand.
    Clock::setManual(true);
    const auto click = [&](const QPointF &pagePoint) {
        QPoint at;
        QWidget *w = widgetAt(pv, pagePoint, &at);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        // A single click counts only once no second one can follow. Moving the clock 50 ms past
        // the tap window settles that without a real wait.
        Clock::advance(TapGestureRecognizer::kTapWindowMs + 50);
        processEvents(50);
    };
    // The middle of the square: (300 + 400) / 2 = 350 across and (400 + 500) / 2 = 450 up.
    click(QPointF(350, 450));
    QYLAnnotationEditor *editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->annotation()->objectForKey(QStringLiteral("NM")).toString(), QStringLiteral("sq"));
    EXPECT_EQ(editor->editorState(), 1);
    editor->doDone(nullptr);
    processEvents();
    EXPECT_FALSE(v->activeAnnotationEditor());
}

TEST_F(LineMarkupToolLaunchTest, ADoubleClickOnBlankPaperZooms)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    QPoint at;
    // Blank paper: right of the square, which ends at x 400, above its top at 500, and well below
    // the text's baseline at 700.
    QWidget *w = widgetAt(pv, QPointF(500, 600), &at);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    // This test leaves the clock on real time, so the gap between the two clicks is a real pause.
    QTest::qWait(80);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    // The continuous layout zooms the canvas that holds the pages.
    QYLScrollView *canvas = openedViewer()->canvas();
    ASSERT_TRUE(canvas);
    // The scale may take several frames to arrive, so it is polled; if it never does, the message
    // shows how far it got.
    EXPECT_TRUE(TestSupport::waitFor([&] { return std::abs(canvas->zoomScale() - 5.0) < 1e-6; }, 3000)) << canvas->zoomScale();
}
