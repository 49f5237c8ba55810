// From the home screen: the free text tool and a drag on the page open the web editor; Bold and
// typed text are stored in RC and Contents on Done.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/editors/QYLFreeTextAnnotationEditor.h"
#include "annotations/editors/RichTextEditorViewController.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "platform/AppPaths.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class RichTextLaunchTest : public LaunchFixture { };

TEST_F(RichTextLaunchTest, ADragOpensTheWebEditorWhoseBoldTextIsStoredOnDone)
{
    launch();
    PdfFixtures::DocumentSpec spec;
    spec.pages = {PdfFixtures::PageSpec().withSize({600, 300})};
    ASSERT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Web.pdf")), spec));
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
    ASSERT_TRUE(openFromHome(QStringLiteral("Web.pdf")));
    QYLPDFDocumentController *v = openedViewer();
    ASSERT_TRUE(v);
    QYLPDFPageView *first = settledPageView(0, true);
    ASSERT_TRUE(first);
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
    // The flip must have ended first, because the conversion from page to editor coordinates
    // further down uses the positions the views have at that moment.
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 4));
    // The cast gives null if the active editor is of another kind, and the test then stops at the
    // assertion. The QPointer turns null by itself if the editor is deleted while events run.
    QPointer<QYLFreeTextAnnotationEditor> editor = qobject_cast<QYLFreeTextAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(editor);
    // Takes a point in page coordinates to the editor's own widget coordinates by way of the page
    // view, so the drag hits the same spot of the page whatever zoom the viewer chose.
    auto onEditor = [&](double x, double y) {
        return ViewGeometry::convertPoint(first->convertPointFromPage(QPointF(x, y)), first, editor).toPoint();
    };
    const QPoint from = onEditor(100, 250), to = onEditor(300, 150);
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, from);
    // Each step multiplies before it divides, so the tenth move lands exactly on the release
    // point.
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(editor, from + (to - from) * i / 10);
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, to);
    processEvents();
    QPointer<RichTextEditorViewController> screen = editor->richTextEditor();
    ASSERT_TRUE(screen && screen->isVisible() && screen->webView());
    // A positive font size is taken as the sign that the page has loaded and answered. Starting
    // the web engine can be slow, hence the limit of a full minute.
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen->currentState().fontSize > 0; }, 60000));

    // Bold is switched on before anything is typed, so it has to apply to the text inserted next
    // rather than to a selection.
    QTest::mouseClick(screen->item(QStringLiteral("bold")), Qt::LeftButton);
    bool typed = false;
    // The insertion acts on the focused editable element, so focus comes first. The script runs
    // asynchronously and its callback writes to a local variable, which is why the test waits for
    // it before going on.
    screen->page()->runJavaScript(QStringLiteral("document.getElementById('content').focus();"
                                                 "document.execCommand('insertText', false, 'Web words')"),
                                  [&](const QVariant &) { typed = true; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return typed; }, 30000));
    EXPECT_TRUE(TestSupport::waitFor([&] { return screen->item(QStringLiteral("bold"))->text() == QLatin1String("[B]"); }, 30000));
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    const QYLPDFAnnotationPtr box = editor->annotation();
    ASSERT_TRUE(box);
    // The page's text comes back from the engine asynchronously, so RC may not be there yet when
    // the click returns. It is polled, and Contents is read after it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return box->objectForKey(QStringLiteral("RC")).isValid(); }, 30000));
    const QString rc = box->objectForKey(QStringLiteral("RC")).toString();
    // RC must start with the XML declaration directly followed by the default body tag; the bold
    // markup comes later in the string, while Contents holds the same words without tags.
    EXPECT_TRUE(rc.startsWith(QYLFreeTextAnnotationEditor::xmlDeclaration() + QYLFreeTextAnnotationEditor::defaultBodyTag())) << rc.toStdString();
    EXPECT_TRUE(rc.contains(QStringLiteral("<b>Web words</b>"))) << rc.toStdString();
    EXPECT_EQ(box->objectForKey(QStringLiteral("Contents")).toString(), QStringLiteral("Web words"));
}

} // namespace
