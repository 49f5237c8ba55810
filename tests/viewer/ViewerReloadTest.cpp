// A reload of the viewer's document (after a newer revision came down or a conflict was
// resolved) in every page layout: the page views of the dropped document go, every page
// view shown afterwards is one of the new document, the undo steps of the old one are gone,
// the current page keeps its zoom, and an edit made after the reload is saved into the file.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "widgets/ViewGeometry.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Reads the annotation subtypes of one page back from disk through a separate reader, so the
// caller counts what was really written and not what the viewer holds in memory. Pages are
// numbered from 1 here, as the caller's loop shows. An annotation without a Subtype still adds an
// entry, an empty string.
QStringList namesInFile(const QString &path, int page)
{
    QStringList out;
    const std::shared_ptr<PDFReaderDocument> doc = PDFReaderDocument::openFile(path);
    // The single entry "unreadable" equals no subtype, so a file that fails to open adds 0 to the
    // count of squares and the test fails on the number.
    if (!doc) return { QStringLiteral("unreadable") };
    const PDFReaderArray annots = doc->page(page).dictionary().array("Annots");
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary a = annots.object(i).toDictionary();
        out << QString::fromLatin1(a.name("Subtype").value_or(QByteArray()));
    }
    return out;
}

struct ReloadCase {
    const char *name;
    int layout;   // QYLSettingPageTurning
};

class ViewerReloadTest : public ViewerFixture, public ::testing::WithParamInterface<ReloadCase> {
protected:
    // Pumping events alone does not reliably delete objects handed to deleteLater, so their
    // deletion is forced here. The checks that old page views are gone through a QPointer depend
    // on it.
    static void settle()
    {
        processEvents(100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A square dragged out with the mouse on the current page view and committed with Done.
    static void drawSquare(RecordingViewer *v, QPointF from, QPointF to)
    {
        QYLPDFPageView *pv = v->currentPageView();
        ASSERT_TRUE(pv);
        const QYLPDFAnnotationPtr fresh = QYLPDFAnnotation::create(QStringLiteral("Square"));
        // Marked empty first, so that the later check for not empty proves the drag itself gave
        // the square its shape.
        fresh->setIsEmpty(true);
        // In layout 2 the editor covers the canvas, in the others the page view. The same split
        // decides below who holds the zoom.
        QWidget *host = v->pageTurningType() == 2 ? static_cast<QWidget *>(v->canvas()) : static_cast<QWidget *>(pv);
        QPointer<QYLAnnotationEditor> editor = QYLEditorFactory::editorForAnnot(fresh, QRectF(host->rect()), nullptr, true);
        editor->presentEditorInDocument(v);
        processEvents();
        // Goes from page to page view to editor coordinates, since the editor need not share the
        // page view's origin. It is used only once the editor is presented and has its place.
        const auto at = [&](QPointF p) { return ViewGeometry::convertPoint(pv->convertPointFromPage(p), pv, editor).toPoint(); };
        const QPoint a = at(from), b = at(to);
        QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, a);
        // Each position is worked out from the start point, so rounding does not add up: step 4 is
        // halfway and step 8 lands exactly on the end.
        for (int i = 1; i <= 8; ++i) QTest::mouseMove(editor, a + (b - a) * i / 8, 5);
        QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, b, 5);
        ASSERT_FALSE(fresh->isEmpty());
        editor->doDone(nullptr);
        settle();
        ASSERT_TRUE(pv->page()->annotations().contains(fresh));
    }
    // Without a current page view the result is 0, which fails the comparison with 2 instead of
    // crashing.
    static double currentZoom(RecordingViewer *v)
    {
        if (v->pageTurningType() == 2) return v->canvas()->zoomScale();
        return v->currentPageView() ? v->currentPageView()->zoomScale() : 0;
    }
};

TEST_P(ViewerReloadTest, OnlyTheNewDocumentsPageViewsStayNoUndoStepsAndTheZoomIsKept)
{
    const ReloadCase c = GetParam();
    PdfFixtures::DocumentSpec spec;
    spec.pages.clear();
    for (int i = 0; i < 4; ++i) spec.pages << PdfFixtures::PageSpec().withSize({ 600, 500 });
    const QString path = AppPaths::documents() + QStringLiteral("/reload.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), c.layout);
    RecordingViewer *v = open(entityFor(path), nullptr, 1);
    ASSERT_TRUE(waitReady(v));
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }, 10000));
    settle();

    // A failed ASSERT inside the helper only returns from the helper; this wrapper makes it stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(drawSquare(v, { 100, 400 }, { 200, 300 }));
    // Without a step to undo here, the later check that none is left would prove nothing.
    ASSERT_TRUE(v->undoManager()->canUndo());

    // Zoomed in on the current page.
    if (c.layout == 2) {
        v->canvas()->setZoomScale(2);
        // No gesture ends here, so the end-of-zoom handler is called by hand after the scale is
        // set.
        v->scrollViewDidEndZooming(v->canvas(), v->pageViewHolder(), 2);
    } else {
        QYLPDFPageView *pv = v->currentPageView();
        pv->setZoomScale(2);
        pv->scrollViewDidEndZooming(pv, pv->viewForZoomingInScrollView(pv), 2);
    }
    settle();
    const qint64 page = v->currentPage();
    ASSERT_NEAR(currentZoom(v), 2, 1e-6);

    // Held weakly so that the test does not keep the old document alive.
    const std::weak_ptr<QYLPDFDocument> oldDocument = v->document();
    QList<QPointer<QYLPDFPageView>> oldViews;
    for (QYLPDFPageView *pv : v->loadedPageViews()) oldViews << pv;
    ASSERT_FALSE(oldViews.isEmpty());

    v->reloadDocumentAndUI();
    ASSERT_TRUE(waitReady(v));
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }, 10000));
    settle();

    // If the old document is already destroyed, lock() gives null and this asks only that the
    // viewer has a document; otherwise the two must differ.
    EXPECT_NE(v->document(), oldDocument.lock());
    for (const QPointer<QYLPDFPageView> &old : oldViews) EXPECT_TRUE(old.isNull()) << "a page view of the dropped document stayed";
    ASSERT_FALSE(v->loadedPageViews().isEmpty());
    for (QYLPDFPageView *pv : v->loadedPageViews()) {
        ASSERT_TRUE(pv->page());
        EXPECT_EQ(pv->page()->document(), v->document()) << "page view of page " << pv->pageNumber();
    }
    EXPECT_FALSE(v->undoManager()->canUndo());
    EXPECT_FALSE(v->undoManager()->canRedo());
    EXPECT_EQ(v->currentPage(), page);
    EXPECT_NEAR(currentZoom(v), 2, 1e-6) << "the zoom is kept";

    // An edit after the reload (back at zoom 1) goes into the document that is saved.
    if (c.layout == 2) {
        v->canvas()->setZoomScale(1);
        v->scrollViewDidEndZooming(v->canvas(), v->pageViewHolder(), 1);
    } else {
        QYLPDFPageView *pv = v->currentPageView();
        pv->setZoomScale(1);
        pv->scrollViewDidEndZooming(pv, pv->viewForZoomingInScrollView(pv), 1);
    }
    settle();
    ASSERT_NO_FATAL_FAILURE(drawSquare(v, { 300, 400 }, { 450, 300 }));
    // Exactly one record, the new square's: a step surviving from the old document would make it
    // two.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    // Two flags, so that a save reporting failure ends the wait at once and fails on the result,
    // not on the timeout.
    bool done = false, saved = false;
    v->saveChangeWithOption(0, [&](bool ok) { saved = ok; done = true; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return done; }, 15000));
    EXPECT_TRUE(saved);
    int squares = 0;
    for (int n = 1; n <= 4; ++n) squares += int(namesInFile(path, n).count(QStringLiteral("Square")));
    // The test asks for no save before the reload, so 2 also shows that the first square survived
    // it.
    EXPECT_EQ(squares, 2) << "the square before the reload and the one after";
}

// The case name becomes the end of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, ViewerReloadTest,
                         ::testing::Values(ReloadCase { "Continuous", 2 }, ReloadCase { "VerticalPaging", 1 },
                                           ReloadCase { "HorizontalPaging", 3 }),
                         [](const ::testing::TestParamInfo<ReloadCase> &info) { return std::string(info.param.name); });

} // namespace
