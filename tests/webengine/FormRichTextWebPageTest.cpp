// From the home screen: a click on a form's rich-text field opens the rich-text screen on the
// real web page. Typed text with a line break and a hard space is stored on Done as a rich value
// that libxml2 reads as XML; a rich value that loads a file and holds scripts runs nothing and
// asks for nothing, and its Cancel changes neither value.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "formscreens/QYLFormRichTextController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"

#include <QDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <libxml/parser.h>

namespace {

using PdfFixtures::ref;

// Each test calls writeForm first and openScreen second, because openScreen opens Notes.pdf from
// the home screen by name. openScreen fills in pv, viewer and screen, which eval and notes then
// use without a null check.
class FormRichTextWebPageTest : public LaunchFixture {
protected:
    // "notes", a rich-text field at (100, 400)-(300, 500) with the rich value `rv` (none when empty).
    void writeForm(const QByteArray &rv)
    {
        PdfFixtures::PdfBuilder b;
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        // The rich value goes in as a hex string, so its quotes, brackets and parentheses need no
        // escaping in PDF syntax: "<?" becomes 3c3f. With an empty rv the /RV key is left out
        // altogether, while the plain value "before" is present in both cases.
        const int notes = b.add("<< /Type /Annot /Subtype /Widget /F 4 /DA (/Helv 12 Tf 0 g) /FT /Tx /T (notes) /Ff 33558528 "
                                "/V (before) /Rect [100 400 300 500]" +
                                (rv.isEmpty() ? QByteArray() : " /RV <" + rv.toHex() + ">") + " >>");
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withExtraEntries("/Annots [" + ref(notes) + "]") };
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(notes) + "] /DR << /Font << /Helv " + ref(font) + " >> >> >>";
        ASSERT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Notes.pdf")), spec, b));
    }
    // Launches, opens the file, clicks the field and waits for the screen's page to answer.
    void openScreen()
    {
        launch();
        ASSERT_TRUE(openFromHome(QStringLiteral("Notes.pdf")));
        pv = settledPageView(0, true);
        viewer = openedViewer();
        ASSERT_TRUE(pv && viewer);
        // This is the centre of the field's rectangle: (100 + 300) / 2 = 200 and (400 + 500) / 2 =
        // 450.
        clickPagePoint(pv, { 200, 450 });
        // The controller is looked up again on each poll, since formInteractive() may still be
        // null right after the click.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            screen = viewer->formInteractive() ? viewer->formInteractive()->richTextController() : nullptr;
            return screen && screen->isVisible();
        }));
        ASSERT_TRUE(screen->webView());
        // A visible screen does not mean that its page is ready. A font size above 0 is taken as
        // the sign that the page has reported its state, so scripts are run only after this.
        ASSERT_TRUE(TestSupport::waitFor([&] { return screen->currentState().fontSize > 0; }, 60000));
    }
    // runJavaScript returns at once and hands its result to a callback, so this waits until the
    // callback has set done. A separate flag is needed because a script may rightly yield an
    // invalid QVariant. EXPECT is used since ASSERT cannot return from a function that has a
    // result.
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
    // Gives null when the page has no widgets or the first one is not a text widget. The tests
    // call it after the screen has closed, to read what the field holds by then.
    QYLFormWidgetText *notes() const
    {
        const auto widgets = pv->page()->getPageWidget();
        return widgets && !widgets->isEmpty() ? dynamic_cast<QYLFormWidgetText *>(widgets->first().get()) : nullptr;
    }

    QYLPDFPageView *pv = nullptr;
    QYLPDFDocumentController *viewer = nullptr;
    // Becomes null by itself when the controller is destroyed, which is how the tests learn that
    // Done or Cancel has closed the screen.
    QPointer<QYLFormRichTextController> screen;
};

TEST_F(FormRichTextWebPageTest, TypedTextWithALineBreakAndAHardSpaceIsStoredAsXml)
{
    writeForm(QByteArray());
    openScreen();
    // The focus call comes first because execCommand works on the current selection. The three
    // inserts produce markup that HTML accepts but the stored value must not keep: an unclosed br,
    // the &nbsp; entity, which XML does not predefine, and a font element.
    eval(QStringLiteral("var c = document.getElementById('content'); c.focus(); c.innerHTML = '';"
                        "document.execCommand('insertText', false, 'one');"
                        "document.execCommand('insertLineBreak');"
                        "document.execCommand('insertHTML', false, 'two&nbsp;<font color=\"red\">three</font>');"));
    QTest::qWait(300);
    // A screenshot is saved only when the variable names a folder; save() does not create that
    // folder.
    if (qEnvironmentVariableIsSet("FOLIVEX_TEST_GRABS"))
        screen->grab().save(qEnvironmentVariable("FOLIVEX_TEST_GRABS") + QStringLiteral("/form-richtext-web.png"));
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen.isNull(); }, 30000));
    QYLFormWidgetText *field = notes();
    ASSERT_TRUE(field);
    const QString rv = field->richTextContent();
    EXPECT_TRUE(rv.startsWith(QStringLiteral("<?xml version=\"1.0\"?>") + QYLFormRichTextController::defaultBodyTag())) << rv.toStdString();
    EXPECT_TRUE(rv.endsWith(QStringLiteral("</body>")));
    EXPECT_TRUE(rv.contains(QStringLiteral("<br/>"))) << rv.toStdString();
    EXPECT_FALSE(rv.contains(QStringLiteral("&nbsp;"))) << rv.toStdString();
    EXPECT_FALSE(rv.contains(QStringLiteral("<font"))) << rv.toStdString();
    const QByteArray bytes = rv.toUtf8();
    // Without the recover option, libxml2 returns null for text that is not well formed, so the
    // pointer itself is the verdict. The flags bar network access and keep the parser from
    // printing messages. The caller owns the document and has to free it.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_TRUE(doc) << rv.toStdString();
    if (doc) xmlFreeDoc(doc);
    EXPECT_TRUE(field->content().startsWith(QStringLiteral("one"))) << field->content().toStdString();
    EXPECT_TRUE(field->content().contains(QStringLiteral("three")));
}

TEST_F(FormRichTextWebPageTest, AHostileRichValueRunsNothingLoadsNothingAndCancelKeepsBothValues)
{
    // Each element is a separate probe: the image's error handler would set ran1, the script would
    // set ran2, and the image and iframe both point at local files.
    const QByteArray rv = "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>visible</p>"
                          "<img src=\"file:///etc/hosts\" onerror=\"window.ran1 = 1\"/><script>window.ran2 = 1;</script>"
                          "<iframe src=\"file:///etc/passwd\"></iframe></body>";
    writeForm(rv);
    openScreen();
    // Gives late loads and error handlers time to act, so that the checks below do not pass merely
    // by running too early.
    QTest::qWait(500);
    // Joining strings keeps the probes apart: "00" means neither ran, "10" only the error handler,
    // "01" only the script.
    EXPECT_EQ(eval(QStringLiteral("String(window.ran1 || 0) + String(window.ran2 || 0)")).toString(), QStringLiteral("00"));
    // An img without a src would be allowed, but any script element in the document counts,
    // wherever it came from.
    EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('img[src], iframe, script').length")).toInt(), 0);
    // Shows that the value really was displayed; an empty page would also pass the checks above.
    EXPECT_TRUE(eval(QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("visible")));
    EXPECT_EQ(screen->page()->refusedRequestCount(), 0) << "nothing was even asked for";
    // Typing first gives Cancel a change to discard; otherwise the unchanged values below would
    // prove little.
    eval(QStringLiteral("document.getElementById('content').focus(); document.execCommand('insertText', false, 'typed')"));
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen.isNull(); }, 30000));
    ASSERT_TRUE(notes());
    EXPECT_EQ(notes()->content(), QStringLiteral("before"));
    // The stored value must match in full, script and iframe included: what the page strips for
    // display must not reach the field on Cancel.
    EXPECT_EQ(notes()->richTextContent(), QString::fromUtf8(rv));
}

} // namespace
