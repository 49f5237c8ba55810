// The rich-text screen of a form's rich-text field in a shown viewer, over a stand-in page: a
// tap opens it with the field's rich value as cleaned data; Done writes the text and a rich
// value that is well-formed XML (read back after the viewer closes); Cancel writes nothing; a
// hostile rich value reaches the page without anything that runs or loads. And the XHTML writing.
#include "FormWidgetLookup.h"
#include "../annotations/FakeRichTextPage.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "formscreens/QYLFormRichTextController.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"

#include <QDir>
#include <QTest>
#include <QToolButton>
#include <libxml/parser.h>

namespace {

using PdfFixtures::ref;

// Whether `text` parses as XML, strictly.
bool parsesAsXml(const QString &text)
{
    // No recover option is passed, so libxml2 gives no document for text that is not well-formed.
    // The other options keep it off the network and silence its messages.
    const QByteArray bytes = text.toUtf8();
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The root must be a body element as well; well-formed XML with another root gives false.
    const bool ok = doc && xmlDocGetRootElement(doc) && xmlStrcmp(xmlDocGetRootElement(doc)->name, BAD_CAST "body") == 0;
    // The root's name belongs to the document, so it is compared before the document is freed.
    if (doc) xmlFreeDoc(doc);
    return ok;
}

// Serves both as part of a field's /RV and as the expected result. It has no parentheses or
// backslashes, so it can stand unescaped in a PDF literal string.
const char *const kStyledTag = "<body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:20pt;color:#ff0000\">";

// Opens a form of four rich-text fields in a viewer and edits them through the rich-text screen,
// whose web page is replaced by FakeRichTextPage. openScreen taps a field and returns once the
// fake page has received a script; the test then sets innerHTML and textContent on that page as
// the user's typing and clicks Done or Cancel. The screen is held in a QPointer, and its turning
// null is how the tests see that it has closed. m_path keeps the file's place so that it can be
// read again afterwards.
class FormRichTextViewerTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAcroForm::install();
        QYLLocalization::loadDefaultTable();
        // Must be in place before a screen opens, because the tests reach the page through
        // FakeRichTextPage::last.
        FakeRichTextPage::install();
        m_observer = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("QYLFormFieldValueChanged"), QVariant(), [this](const QYLNotification &) { ++m_valueChanges; }));
    }
    void TearDown() override
    {
        // The observer's function captures this fixture, so it is removed before the rest is taken
        // down.
        m_observer.reset();
        FakeRichTextPage::uninstall();
        ViewerFixture::TearDown();
        QYLForm::setFactory({});
        QYLLocalization::setTable({});
    }

    // "plain": a rich-text field without rich value; "styled": one whose rich value has a
    // body tag of its own; "hostile": one whose rich value loads a file and holds a script;
    // "literal": one without rich value whose value looks like markup.
    QString writeForm()
    {
        PdfFixtures::PdfBuilder b;
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        QList<int> fields;
        const auto add = [&](const QByteArray &entries, int y) {
            // /Ff 33558528 is 33554432 + 4096, the RichText and Multiline bits. Each box is 40
            // high: y 240 gives /Rect [20 240 200 280], and the next one down, at 190, ends at
            // 230.
            fields << b.add("<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /Ff 33558528 /DA (/Helv 10 Tf 0 g) /Rect [20 " +
                            QByteArray::number(y) + " 200 " + QByteArray::number(y + 40) + "] " + entries + " >>");
        };
        add("/T (plain) /V (old words)", 240);
        add("/T (literal) /V (1 < 2 <b>not bold</b> & more)", 90);
        add("/T (styled) /V (old) /RV (<?xml version=\"1.0\"?>" + QByteArray(kStyledTag) + "<p>old</p></body>)", 190);
        // The handler and the script would each set the title if they ran, and the image would
        // read a local file. The harmless paragraph is there to show that cleaning keeps ordinary
        // content.
        add("/T (hostile) /V (x) /RV (<body><p>keep</p><img src=\"file:///etc/hosts\" onerror=\"document.title='ran'\"/>"
            "<script>document.title='ran'</script></body>)",
            140);
        // One list serves for /Annots and for /Fields, since each object is field and widget in
        // one.
        QByteArray list;
        for (int n : fields) list += ref(n) + ' ';
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }).withExtraEntries("/Annots [" + list + "]") };
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + list + "] /DR << /Font << /Helv " + ref(font) + " >> >> >>";
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Rich.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        return path;
    }
    RecordingViewer *openForm()
    {
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        m_path = writeForm();
        RecordingViewer *v = open(entityFor(m_path));
        EXPECT_TRUE(waitReady(v));
        processEvents(200);
        return v;
    }
    // Null when the named widget is not a text widget. The result is a plain pointer that keeps
    // nothing alive, so it is for use only while the document is open.
    static QYLFormWidgetText *text(QYLPDFPageView *pv, const QString &name)
    {
        return dynamic_cast<QYLFormWidgetText *>(widgetNamed(pv, name).get());
    }
    // Taps the field and waits for its screen's page to be filled.
    QPointer<QYLFormRichTextController> openScreen(RecordingViewer *v, const QString &name)
    {
        QYLPDFPageView *pv = v->currentPageView();
        v->pageViewDidTapWidget(pv, widgetNamed(pv, name));
        QYLFormInteractive *filler = v->formInteractive();
        QPointer<QYLFormRichTextController> screen = filler ? filler->richTextController() : nullptr;
        EXPECT_TRUE(screen && screen->isVisible());
        // The page gets its content through scripts, so the first one shows that filling has
        // begun; the events after it let the rest arrive.
        EXPECT_TRUE(TestSupport::waitFor([&] { return FakeRichTextPage::last && FakeRichTextPage::last->scripts.size() > 0; }));
        processEvents(50);
        return screen;
    }
    QString m_path;
    QYLObserverToken m_observer;
    int m_valueChanges = 0;
};

} // namespace

TEST(FormRichTextXhtml, PageHtmlIsWrittenAsXhtml)
{
    // Void elements are closed, open ones get an end tag and attribute values get quotes. &nbsp;
    // has to become &#160; because XML predefines only amp, lt, gt, quot and apos. Characters
    // beyond ASCII turn into decimal references: the bytes c3 a9 are U+00E9, or 233. The last four
    // bytes are U+1F600, which a QString holds as two surrogates, yet one reference, &#128512;,
    // must come out.
    const struct {
        const char *html;
        const char *xhtml;
    } cases[] = {
        { "a<br>b", "a<br/>b" },
        { "a&nbsp;b", "a&#160;b" },
        { "<p class=q>\xc3\xa9</p>", "<p class=\"q\">&#233;</p>" },
        { "<b>open", "<b>open</b>" },
        { "x &amp; y &lt; z", "x &amp; y &lt; z" },
        { "<span style=\"color:red;\">x</span>", "<span style=\"color:red;\">x</span>" },
        { "<img src=\"data:image/png;base64,AA\">", "<img src=\"data:image/png;base64,AA\"/>" },
        { "\xf0\x9f\x98\x80", "&#128512;" },
        { "", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(QYLFormRichTextController::xhtmlContent(QString::fromUtf8(c.html)), QString::fromUtf8(c.xhtml)) << c.html;
}

TEST(FormRichTextXhtml, TheOldBodyTagIsKeptOnlyWhenItIsAWellFormedStartTag)
{
    const QString decl = QStringLiteral("<?xml version=\"1.0\"?>");
    const QString def = QYLFormRichTextController::defaultBodyTag();
    // An unquoted attribute, a repeated attribute and a self-closing body each fall back to the
    // default tag, since with them the new value would not parse. With two body tags in the old
    // value the later one, style "b", is taken.
    const struct {
        QString old;
        QString tag;
    } cases[] = {
        { QString(), def },
        { QStringLiteral("just text"), def },
        { decl + kStyledTag + "<p>x</p></body>", QString::fromUtf8(kStyledTag) },
        { QStringLiteral("<body style=a><p>x</p></body>"), def },
        { QStringLiteral("<body style=\"a\" style=\"b\"></body>"), def },
        { QStringLiteral("<body/>"), def },
        { QStringLiteral("<body style=\"a\"><body style=\"b\">"), QStringLiteral("<body style=\"b\">") },
    };
    for (const auto &c : cases) {
        const QString value = QYLFormRichTextController::richValue(QStringLiteral("<p>new</p>"), c.old);
        // Only the start tag comes from the old value; its content, such as <p>x</p>, is replaced
        // by the new paragraph.
        EXPECT_EQ(value, decl + c.tag + "<p>new</p></body>") << c.old.toStdString();
        EXPECT_TRUE(parsesAsXml(value)) << value.toStdString();
    }
    // The cases above compare with the default tag itself and would not notice a change in it, so
    // this attribute is checked literally.
    EXPECT_TRUE(def.contains(QStringLiteral("xfa:APIVersion=\"Folivex:10.0.0\"")));
}

// Follows one edit from the page through the widget and into the saved file.
TEST_F(FormRichTextViewerTest, DoneWritesTheTextAndAWellFormedRichValueWithTheDefaultBodyTag)
{
    RecordingViewer *v = openForm();
    QYLPDFPageView *pv = v->currentPageView();
    QPointer<QYLFormRichTextController> screen = openScreen(v, "plain");
    ASSERT_TRUE(screen);
    FakeRichTextPage *page = FakeRichTextPage::last;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->innerHTML, "old words") << "the field's value without a rich value";
    EXPECT_FALSE(page->loadedSource.contains(QStringLiteral("old words"))) << "data, never the page's source";
    // What the user made of it.
    page->innerHTML = QStringLiteral("  a<br>b&nbsp;c <font color=red>x</font>\n");
    // The plain value comes from textContent and the rich one from innerHTML. Both lose the white
    // space at their ends: " ab c x \n" is stored as "ab c x".
    page->textContent = QStringLiteral(" ab c x \n");
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    // The screen is deleted some time after the click, so the test waits for the guarded pointer
    // to clear.
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen.isNull(); }));
    EXPECT_FALSE(v->formInteractive()->richTextController());

    QYLFormWidgetText *plain = text(pv, "plain");
    EXPECT_EQ(plain->content(), "ab c x");
    const QString rv = plain->richTextContent();
    // The font element with color=red comes back as a span with a style, and the break and the
    // no-break space take their XML forms.
    const QString expected = QStringLiteral("<?xml version=\"1.0\"?>") + QYLFormRichTextController::defaultBodyTag() +
                             QStringLiteral("a<br/>b&#160;c <span style=\"color:red;\">x</span></body>");
    EXPECT_EQ(rv, expected);
    EXPECT_TRUE(parsesAsXml(rv)) << rv.toStdString();
    EXPECT_EQ(v->formInteractive()->selectedWidget(), widgetNamed(pv, "plain")) << "the field stays selected";
    EXPECT_EQ(m_valueChanges, 0) << "a rich-text edit posts no value change";

    // Filling is ended and the document closed before the file is read again; the checks after
    // that use no pointer into the old form.
    v->formInteractive()->finishFormFilling();
    v->closeDocument();
    processEvents(200);
    auto doc = QYLPDFDocument::create(m_path);
    ASSERT_TRUE(doc);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
    ASSERT_TRUE(form);
    auto *field = dynamic_cast<QYLFormFieldText *>(form->findFieldByName(QStringLiteral("plain")));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->content(), "ab c x");
    EXPECT_EQ(field->richTextContent(), expected);
}

TEST_F(FormRichTextViewerTest, AnOwnBodyTagIsKeptAndCancelChangesNeitherValue)
{
    RecordingViewer *v = openForm();
    QYLPDFPageView *pv = v->currentPageView();
    QYLFormWidgetText *styled = text(pv, "styled");
    // Taken before the screen opens, so the comparison after Cancel covers the whole string with
    // its declaration and body tag.
    const QString oldRv = styled->richTextContent();
    QPointer<QYLFormRichTextController> screen = openScreen(v, "styled");
    ASSERT_TRUE(screen && FakeRichTextPage::last);
    EXPECT_EQ(FakeRichTextPage::last->innerHTML, "<p>old</p>") << "the body's content only";
    FakeRichTextPage::last->innerHTML = QStringLiteral("<p>typed</p>");
    FakeRichTextPage::last->textContent = QStringLiteral("typed");
    // Cleared just before the click, so that the check below speaks of Cancel alone and not of
    // anything done while the screen was opened.
    styled->setModified(false);
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen.isNull(); }));
    EXPECT_EQ(styled->content(), "old");
    EXPECT_EQ(styled->richTextContent(), oldRv);
    EXPECT_FALSE(styled->isModified());
    EXPECT_EQ(v->formInteractive()->selectedWidget(), widgetNamed(pv, "styled"));
    EXPECT_FALSE(v->formInteractive()->richTextController());

    // The same field is opened again, this time for Done. Its old value is still untouched, so its
    // own body tag is there to be carried over.
    screen = openScreen(v, "styled");
    ASSERT_TRUE(screen && FakeRichTextPage::last);
    FakeRichTextPage::last->innerHTML = QStringLiteral("<p>new <b>bold</b></p>");
    FakeRichTextPage::last->textContent = QStringLiteral("new bold");
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen.isNull(); }));
    EXPECT_EQ(styled->content(), "new bold");
    EXPECT_EQ(styled->richTextContent(), QStringLiteral("<?xml version=\"1.0\"?>") + kStyledTag + "<p>new <b>bold</b></p></body>");
}

TEST_F(FormRichTextViewerTest, AHostileRichValueReachesThePageWithoutAnythingThatRunsOrLoads)
{
    RecordingViewer *v = openForm();
    QPointer<QYLFormRichTextController> screen = openScreen(v, "hostile");
    ASSERT_TRUE(screen && FakeRichTextPage::last);
    FakeRichTextPage *page = FakeRichTextPage::last;
    EXPECT_TRUE(page->innerHTML.contains(QStringLiteral("<p>keep</p>")));
    // The content travels to the page inside scripts, so the check is made on each script sent.
    // Something that was removed only after its arrival would still be found here.
    for (const QString &script : page->scripts) {
        EXPECT_FALSE(script.contains(QStringLiteral("file:"))) << script.toStdString();
        EXPECT_FALSE(script.contains(QStringLiteral("<script"), Qt::CaseInsensitive)) << script.toStdString();
        EXPECT_FALSE(script.contains(QStringLiteral("onerror"))) << script.toStdString();
    }
    // The source the page was loaded from must not carry the image's path either.
    EXPECT_FALSE(page->loadedSource.contains(QStringLiteral("hosts")));
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen.isNull(); }));
}

TEST_F(FormRichTextViewerTest, APlainValueThatLooksLikeMarkupEntersThePageAsText)
{
    RecordingViewer *v = openForm();
    QPointer<QYLFormRichTextController> screen = openScreen(v, "literal");
    ASSERT_TRUE(screen && FakeRichTextPage::last);
    // A value without rich text is escaped before it is used as HTML: "1 < 2" becomes "1 &lt; 2",
    // and the b tags show as characters and make nothing bold.
    EXPECT_EQ(FakeRichTextPage::last->innerHTML, "1 &lt; 2 &lt;b&gt;not bold&lt;/b&gt; &amp; more");
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen.isNull(); }));
}
