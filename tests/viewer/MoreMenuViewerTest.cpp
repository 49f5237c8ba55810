// The properties tool bar's more menu in a real viewer: a sibling entry ends the markup being
// made as Done would, with its one add step, and starts the sibling tool; the star refreshes
// the favourites bar.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLTextMarkAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLActionSheet.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

// "Hello brave new world" at baseline 700 in Helvetica 20, from x 72.
const QByteArray kLine = textContent({ TextRun { 72, 700, 20, "Hello brave new world" } });

// Drives a highlight editor in an open viewer through the entries of its more sheet, using real
// mouse clicks. SetUp writes a document with one line of text and waits until the current page
// view holds still. presentHighlight then puts an editor over that view, and openMore and tapEntry
// click through the sheet. The tests read the outcome from the page's annotations, the undo
// records and the stored favourites. The favourites list and the drawer factory outlive a viewer,
// so both are reset around a test.
class MoreMenuViewer : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAnnotationDrawers::install();
        // The list is emptied before the viewer opens, since the star test counts on finding
        // exactly one entry afterwards.
        QYLAnnotButtonFavoritesController::saveFavAnnotList({});
        DocumentSpec spec;
        spec.pages[0].content = kLine;
        const QString path = AppPaths::documents() + QStringLiteral("/more.pdf");
        ASSERT_TRUE(writePdf(path, spec));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        viewer = open(entityFor(path), nullptr, 0);
        ASSERT_TRUE(waitReady(viewer));
        // The current page view can be replaced while the viewer settles, so the wait ends only
        // when two looks, 250 ms apart, find the same one. The QPointer goes null with its view,
        // so a new view at the old address does not pass for it.
        QPointer<QYLPDFPageView> seen;
        TestSupport::waitFor([&] {
            processEvents(250);
            QYLPDFPageView *now = viewer->currentPageView();
            const bool stable = now && now == seen.data();
            seen = now;
            return stable;
        }, 8000);
        pv = viewer->currentPageView();
        ASSERT_TRUE(pv);
    }
    void TearDown() override
    {
        QYLAnnotButtonFavoritesController::saveFavAnnotList({});
        ViewerFixture::TearDown();
        QYLDrawerFactory::setFactory({});
    }
    // Marks the annotation empty and new before the factory sees it, and lays the editor over the
    // whole page view. Gives null when the factory returns another kind of editor, so callers
    // assert first.
    QYLTextMarkAnnotationEditor *presentHighlight()
    {
        const QYLPDFAnnotationPtr fresh = QYLAnnotationBuilder::highlightAnnotationInPage(pv->page());
        fresh->setIsEmpty(true);
        fresh->setIsNew(true);
        auto *e = qobject_cast<QYLTextMarkAnnotationEditor *>(QYLEditorFactory::editorForAnnot(fresh, QRectF(pv->rect()), pv, true));
        if (!e) return nullptr;
        e->presentEditorInDocument(viewer);
        processEvents();
        return e;
    }
    static QYLActionSheet *openMore(QYLAnnotToolbarController *bar)
    {
        QTest::mouseClick(bar->moreButton(), Qt::LeftButton);
        processEvents();
        return bar->moreSheet();
    }
    // Items and cells share an index, so the title found at i is clicked at cell i. It returns
    // right after the click, because the entry's action may do away with the sheet. A missing
    // title is recorded as a failure but does not stop the test.
    static void tapEntry(QYLActionSheet *sheet, const QString &title)
    {
        for (int i = 0; i < sheet->numberOfItems(); ++i)
            if (sheet->items()[size_t(i)]->title() == title) {
                QTest::mouseClick(sheet->cellAt(i), Qt::LeftButton);
                processEvents();
                return;
            }
        ADD_FAILURE() << "no entry " << title.toStdString();
    }

    RecordingViewer *viewer = nullptr;
    QYLPDFPageView *pv = nullptr;
};

TEST_F(MoreMenuViewer, UnderlineWhileAHighlightIsMadeCommitsItWithOneAddStepThenStartsTheUnderline)
{
    QYLTextMarkAnnotationEditor *e = presentHighlight();
    ASSERT_TRUE(e);
    const qsizetype before = pv->page()->annotations().size();
    // A drag over "brave new".
    const QPoint from = e->convertFromPagePoint(QPointF(126, 707)).toPoint();
    // In Helvetica 20 "brave" starts near x 123 and "new" ends near 215, so 126 and 210 fall
    // inside the first and last letters. A y of 707 is 7 above the baseline, within the letters'
    // height.
    const QPoint to = e->convertFromPagePoint(QPointF(210, 707)).toPoint();
    QTest::mousePress(e, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 6; ++i) QTest::mouseMove(e, from + (to - from) * i / 6);
    QTest::mouseRelease(e, Qt::LeftButton, Qt::NoModifier, to);
    processEvents();
    QYLAnnotToolbarController *bar = e->annotPropertiesToolbar();
    ASSERT_TRUE(bar);

    int posted = 0;
    // The callback holds a reference to posted, so it must be removed before that variable goes.
    // This is done ahead of the next assertion, which could otherwise leave the test with the
    // observer still registered.
    const auto token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("kQYLShowMenuInEditorNotification"), QVariant(),
                                                                       [&](const QYLNotification &) { ++posted; });
    QYLActionSheet *sheet = openMore(bar);
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(posted, 1);
    // Looked up by tag, so the test does not depend on the title's wording; -3 is the underline,
    // as the last check shows.
    tapEntry(sheet, QYLAnnotButtonManagerControler::titleAnnotByTag(-3));

    const QList<QYLPDFAnnotationPtr> added = pv->page()->annotations().mid(before);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first()->subtypeName(), QStringLiteral("Highlight"));
    // One record means a single undo takes the highlight away again.
    ASSERT_EQ(viewer->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(viewer->undoManager()->undoRecords()[0].action, 1);
    // The viewer is asked for its editor because e belonged to the highlight and may be gone by
    // now.
    QYLAnnotationEditor *now = viewer->activeAnnotationEditor();
    ASSERT_TRUE(now);
    ASSERT_TRUE(now->annotation());
    EXPECT_EQ(now->annotation()->subtypeName(), QStringLiteral("Underline"));
}

TEST_F(MoreMenuViewer, StarringATextMarkupAddsItsFavouriteAndTheViewerRefreshesItsBar)
{
    QYLTextMarkAnnotationEditor *e = presentHighlight();
    ASSERT_TRUE(e);
    QYLAnnotToolbarController *bar = e->annotPropertiesToolbar();
    ASSERT_TRUE(bar);
    QYLActionSheet *sheet = openMore(bar);
    ASSERT_TRUE(sheet);
    tapEntry(sheet, QStringLiteral("Star"));
    const QVariantList list = QYLAnnotButtonFavoritesController::getFavAnnotList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap().value(QStringLiteral("annotType")).toInt(), -4);
    EXPECT_FALSE(list.first().toMap().value(QStringLiteral("annotData")).toMap().isEmpty()) << "a highlight keeps its colour";
    // The sheet is opened afresh, so its first entry shows the state after the star was stored.
    sheet = openMore(bar);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->items().front()->title(), QStringLiteral("UnStar"));
}

} // namespace
