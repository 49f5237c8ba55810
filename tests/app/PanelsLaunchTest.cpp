// The page bar in the launched application, with real events: after a link's jump the
// page-back button returns to the page the jump left, and the bookmark button opens the
// bookmark editor.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"
#include "viewer/QYLBookmarkEditorController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

// Drives the launched viewer with synthesized mouse clicks and checks what the page bar's buttons
// do. Each test launches the application, writes a small PDF into the documents folder, opens it
// from the home screen and then looks up a bar button by its object name, bringing the bars back
// first if they are hidden. Jumps, fades and screens finish some time after the click that starts
// them, so results are polled with waitFor or given time by processEvents. Page indices in the
// code start at 0, while the texts on screen count from 1.
class PanelsLaunchTest : public LaunchFixture {
protected:
    // A five-page library document whose first page links to page 4.
    QYLPDFPageView *openDocument()
    {
        PdfFixtures::DocumentSpec spec;
        // The page number in /Dest is zero-based, so 3 means the fourth page: the menu says "Go to
        // page 4" and currentPage() becomes 3. The rectangle's centre is (350, 620), the point the
        // jump test clicks.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Link /Rect [300 600 400 640] /Border [0 0 0] /Dest [3 /Fit] >>";
        // The specification starts with one page, so four more make five.
        for (int i = 0; i < 4; ++i) spec.pages << PdfFixtures::PageSpec();
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Panels.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        if (!openFromHome(QStringLiteral("Panels.pdf"))) return nullptr;
        return settledPageView();
    }
    // The page bar's button, once the bar is on screen (a click on the canvas brings the bars back).
    QToolButton *pageBarButton(const char *name)
    {
        QYLPDFDocumentController *v = openedViewer();
        // The call is a toggle, so it may run only while the bar is hidden; otherwise it would
        // hide the bar.
        if (!v->pageBar()->isVisible()) v->toggleShowHideAllBars();
        // Visibility alone is not enough, because the bar may still be fading in; the alpha must
        // be near 1 before a button is clicked.
        TestSupport::waitFor([&] {
            processEvents(50);
            return v->pageBar()->isVisible() && QYLPDFDocumentController::viewAlpha(v->pageBar()) > 0.99;
        }, 3000);
        // Null when the bar has no button of that name, which is why the callers assert the result
        // before they click.
        return v->pageBar()->findChild<QToolButton *>(QString::fromLatin1(name));
    }
};

TEST_F(PanelsLaunchTest, AfterALinkJumpThePageBackButtonReturns)
{
    launch();
    QYLPDFPageView *pv = openDocument();
    ASSERT_TRUE(pv);
    clickPagePoint(pv, QPointF(350, 620));
    QAbstractButton *go = nullptr;
    // The lambda assigns the button as it polls, so the pointer found last is the one clicked
    // below.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (go = menuButton(QStringLiteral("Go to page 4"))) != nullptr; }, 3000));
    QTest::mouseClick(go, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return openedViewer()->currentPage() == 3; }, 5000));
    processEvents(400);
    QToolButton *back = pageBarButton("ViewerPageUndoButton");
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->isVisible());
    ASSERT_TRUE(back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return openedViewer()->currentPage() == 0; }, 5000));
    // The link made a single jump, so one step back uses up the history and fills the forward
    // side.
    EXPECT_FALSE(back->isEnabled()) << "the history is empty again";
    QToolButton *forward = pageBarButton("ViewerPageRedoButton");
    ASSERT_TRUE(forward && forward->isEnabled());
    QTest::mouseClick(forward, Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return openedViewer()->currentPage() == 3; }, 5000));
}

TEST_F(PanelsLaunchTest, TheBookmarkButtonOpensTheBookmarkEditor)
{
    launch();
    ASSERT_TRUE(openDocument());
    processEvents(300);
    QToolButton *bookmark = pageBarButton("ViewerBookmarkButton");
    ASSERT_TRUE(bookmark && bookmark->isVisible());
    QTest::mouseClick(bookmark, Qt::LeftButton);
    QYLBookmarkEditorController *editor = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        processEvents(20);
        // The editor is searched for under every visible top-level widget, and the first one found
        // is kept for the later polls.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!editor && w->isVisible()) editor = w->findChild<QYLBookmarkEditorController *>();
        return editor && editor->isVisible();
    }, 3000));
    EXPECT_EQ(editor->pageTextField()->text(), QStringLiteral("Page 1"));
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    processEvents(400);
    ASSERT_TRUE(openedViewer()) << "cancelling the editor leaves the viewer open";

    // Done stores the bookmark and also leaves the viewer open.
    QTest::mouseClick(pageBarButton("ViewerBookmarkButton"), Qt::LeftButton);
    // A guarded pointer, because Done may destroy the editor; the check after the click accepts an
    // editor that is gone as well as one that is hidden.
    QPointer<QYLBookmarkEditorController> second;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        processEvents(20);
        for (QWidget *w : QApplication::topLevelWidgets())
            for (auto *e : w->findChildren<QYLBookmarkEditorController *>())
                if (e->isVisible()) second = e;
        return second && second->isVisible();
    }, 3000));
    QTest::keyClicks(second->titleTextField(), QStringLiteral("Start"));
    QTest::mouseClick(second->doneButton(), Qt::LeftButton);
    processEvents(400);
    ASSERT_TRUE(openedViewer());
    EXPECT_FALSE(second && second->isVisible());
    const QYLOutlinePtr tree = openedViewer()->document()->loadBookmark();
    ASSERT_TRUE(tree);
    // Exactly one item: the editor cancelled earlier must have stored nothing.
    ASSERT_EQ(tree->items().size(), 1);
    EXPECT_EQ(tree->items()[0]->title(), QStringLiteral("Start"));
}
