// The rich-text screen on the real web page. A web view that runs an event loop trips the
// engine's own sized deletes under AddressSanitizer, so this program runs in the optimised
// build's tests (label "webengine").
#include "TestSupport.h"
#include "annotations/editors/QYLColorPickerViewController.h"
#include "annotations/editors/RichTextEditorViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLMenuViewController.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Stands in for the annotation editor behind the screen: it hands out html as the text to edit and
// records what comes back. The counters let a test tell no call from one call and from a repeated
// one.
class Editor : public QYLTextContentEditing {
public:
    QString getCurrentText() const override { return QString(); }
    // A test sets html before open(), since the screen reads its starting content from here; left
    // empty, it stands for an annotation without rich text.
    QString getCurrentHTMLText() const override { return html; }
    void updateTextContentForAnnotation(const QString &t, const QString &h) override
    {
        ++updates;
        gotText = t;
        gotHTML = h;
    }
    void finishEditing() override { ++finishes; }
    QString html, gotText, gotHTML;
    int updates = 0, finishes = 0;
};

class RichTextWebPageTest : public ::testing::Test {
protected:
    // The home is replaced before the folders are made and the defaults are reset, so no test sees
    // files or settings left by another.
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        UserDefaults::resetStandard();
        host = std::make_unique<QWidget>();
        host->resize(800, 700);
        host->show();
    }
    void TearDown() override
    {
        // The screen goes before its host, and the QPointer makes this a harmless delete of null
        // if the screen has already closed itself. The editor is a member of the fixture and so
        // outlives the screen that points to it.
        delete screen.data();
        host.reset();
        // No event loop runs after the test, so objects waiting for deleteLater are deleted here
        // by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Shows the screen for the current editor.html and returns once the page is usable. The editor
    // is set before the screen is presented. A failed assertion leaves only this helper, not the
    // calling test.
    void open()
    {
        screen = new RichTextEditorViewController;
        screen->setEditor(&editor);
        ASSERT_TRUE(screen->page());
        ASSERT_TRUE(screen->webView());
        screen->present(host.get());
        // Loaded and polled: the bars were rebuilt from a real answer.
        ASSERT_TRUE(TestSupport::waitFor([&] { return screen->leftItemsBuilds() > 1 || screen->currentState().fontSize > 0; }, 60000));
    }
    // Makes the asynchronous script call synchronous: events keep running until the callback has
    // stored the result. On a timeout the test is marked as failed and an invalid QVariant is
    // returned, which reads as an empty string or 0.
    QVariant eval(const QString &script)
    {
        QVariant result;
        bool done = false;
        screen->page()->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(TestSupport::waitFor([&] { return done; }, 30000)) << script.toStdString();
        return result;
    }
    QString content() { return eval(QStringLiteral("document.getElementById('content').innerHTML")).toString(); }
    void selectAll()
    {
        // Selects through the DOM rather than by a key press, so it does not depend on keyboard
        // focus. The old ranges are removed first, because a new range is not meant to be added
        // beside an existing one.
        eval(QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('content'));"
                            "var s=window.getSelection();s.removeAllRanges();s.addRange(r);})()"));
    }

    Editor editor;
    std::unique_ptr<QWidget> host;
    QPointer<RichTextEditorViewController> screen;
};

TEST_F(RichTextWebPageTest, AnEmptyAnnotationOpensAnEmptyContentAndBoldShowsWithinAPoll)
{
    open();
    EXPECT_EQ(content(), QString());
    // Here the text goes in plain and is made bold afterwards through a selection, the reverse of
    // switching Bold on before typing.
    eval(QStringLiteral("document.getElementById('content').focus(); document.execCommand('insertText', false, 'Hello web')"));
    selectAll();
    QTest::mouseClick(screen->item(QStringLiteral("bold")), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return screen->item(QStringLiteral("bold"))->text() == QLatin1String("[B]"); }, 30000));
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    // Exactly one update is expected; a second write on Done would make the count 2 and could be
    // missed only if it came after the poll had seen 1.
    EXPECT_TRUE(TestSupport::waitFor([&] { return editor.updates == 1; }, 30000));
    EXPECT_EQ(editor.gotText, QStringLiteral("Hello web"));
    EXPECT_TRUE(editor.gotHTML.contains(QStringLiteral("<b>Hello web</b>"))) << editor.gotHTML.toStdString();
}

TEST_F(RichTextWebPageTest, CancelWritesNothing)
{
    editor.html = QStringLiteral("<p>kept</p>");
    open();
    // Reading the content back proves that the old text had arrived in the page before Cancel, so
    // there was something that could have been written.
    EXPECT_EQ(content(), QStringLiteral("<p>kept</p>"));
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    // The end of editing is awaited before the updates are counted; counting straight after the
    // click would pass even if a write were still on its way.
    EXPECT_TRUE(TestSupport::waitFor([&] { return editor.finishes == 1; }, 30000));
    EXPECT_EQ(editor.updates, 0);
}

TEST_F(RichTextWebPageTest, HostileRichTextRunsNothingAndLoadsNothing)
{
    // Four probes sit beside the visible paragraph: an inline script, an error handler on an image
    // that cannot load, a frame on a local file and an image on a local file.
    editor.html = QStringLiteral("<p>visible</p><script>window.ran1 = 1;</script><img src=x onerror=\"window.ran2 = 1\">"
                                 "<iframe src=\"file:///etc/passwd\"></iframe><img src=\"file:///etc/hostname\">");
    open();
    // The checks below look for things that must not happen, so there is no condition to poll. The
    // pause gives a script or an error handler the time to show itself.
    QTest::qWait(500);
    // Each flag counts as 0 if it was never set, which gives \"00\"; had only the inline script
    // run, the result would be \"10\".
    EXPECT_EQ(eval(QStringLiteral("String(window.ran1 || 0) + String(window.ran2 || 0)")).toString(), QStringLiteral("00"));
    EXPECT_EQ(eval(QStringLiteral("document.getElementsByTagName('iframe').length")).toInt(), 0);
    // The harmless paragraph must survive, so dropping the whole text would not pass.
    EXPECT_TRUE(eval(QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("visible")));
    EXPECT_EQ(screen->page()->refusedRequestCount(), 0) << "nothing was even asked for";
}

TEST_F(RichTextWebPageTest, ThePopoversRunTheirCommands)
{
    editor.html = QStringLiteral("abc");
    open();
    selectAll();
    QTest::mouseClick(screen->item(QStringLiteral("color")), Qt::LeftButton);
    ASSERT_TRUE(screen->popoverController());
    // The cast checks that this popover holds the colour picker; the same accessor gives the font
    // menu further down.
    auto *picker = qobject_cast<QYLColorPickerViewController *>(screen->popoverController()->contentWidget());
    ASSERT_TRUE(picker);
    // The picker's choice is reported by calling the screen's handler directly, without a click on
    // a swatch, so the test covers the path from that handler to the page.
    screen->colorPickerDidChangeColor(picker, QColor(0xFF, 0, 0));
    // The page reports the colour in CSS form, so 0xFF, 0, 0 is expected as rgb(255, 0, 0), while
    // the markup checked at the end holds it as #ff0000.
    EXPECT_TRUE(TestSupport::waitFor([&] { return screen->currentState().foreColor == QLatin1String("rgb(255, 0, 0)"); }, 30000));
    // Opening the picker may have disturbed the selection, and the font command needs one, so the
    // whole text is selected again.
    selectAll();
    QTest::mouseClick(screen->item(QStringLiteral("font")), Qt::LeftButton);
    ASSERT_TRUE(screen->popoverController());
    auto *menu = qobject_cast<QYLMenuViewController *>(screen->popoverController()->contentWidget());
    ASSERT_TRUE(menu);
    screen->menuControllerDidSelectMenuAtIndex(menu, 10); // Georgia
    EXPECT_TRUE(TestSupport::waitFor([&] { return content().contains(QStringLiteral("Georgia")); }, 30000)) << content().toStdString();
    // The colour must still be there after the font change, so one command may not wipe out the
    // other. Case is ignored because hex digits may be written either way.
    EXPECT_TRUE(content().contains(QStringLiteral("#ff0000"), Qt::CaseInsensitive)) << content().toStdString();
}

} // namespace
