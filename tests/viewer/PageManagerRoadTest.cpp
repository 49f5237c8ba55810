// The viewer's page manager command: the current page's form edits go into the document
// before the page screen is presented, in page management mode at the viewer's page.
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "model/QYLForm.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pages/QYLPageManagementController.h"
#include "platform/AppPaths.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

class PageManagerRoadTest : public ViewerFixture {};

TEST_F(PageManagerRoadTest, StartPageManagerFlushesThePagesFormEditsFirst)
{
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Form.pdf"));
    ASSERT_TRUE(QFile::copy(AppPaths::resource(QStringLiteral("PDFs/Form.pdf")), path));
    RecordingViewer *viewer = open(entityFor(path));
    ASSERT_TRUE(waitReady(viewer));
    QYLPDFPageView *view = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (view = viewer->currentPageView()) && view->page(); }));
    const auto widgets = view->page()->getPageWidget();
    ASSERT_TRUE(widgets && !widgets->isEmpty());
    const QYLFormWidgetPtr widget = widgets->first();
    // A field being filled in: its change waits in the page view.
    view->setFormFilling(true);
    widget->setModified(true);

    viewer->startPageManager();
    processEvents();
    EXPECT_FALSE(widget->isModified()) << "the field's change was not handed to the document first";
    QWidget *presented = tabs->presentedViewController();
    ASSERT_TRUE(presented);
    auto *screen = presented->findChild<QYLPageManagementController *>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->mode(), int(QYLPageManagementController::PageManagement));
    EXPECT_EQ(screen->selectedPage(), viewer->currentPage());
    EXPECT_EQ(screen->thumbSize(), QSize(150, 200));
    EXPECT_TRUE(screen->file());
    tabs->dismissModalViewControllerAnimated(false);
    processEvents();
}
