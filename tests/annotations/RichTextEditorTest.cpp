// The rich-text screen over a stand-in page: the poll, the bars built from its answers, Done and
// Cancel, the popovers; and the font tag rewriting.
#include "FakeRichTextPage.h"
#include "TestSupport.h"
#include "annotations/editors/RichTextEditorViewController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

namespace {

// One input fragment and the exact string expected back. Both are read as UTF-8, and the
// comparison is character for character, so whitespace and attribute order count.
struct Case {
    const char *in;
    const char *out;
};

// The rows fix the rewriting rules: tag names match in either case, face names come out
// capitalised, and the style parts follow the order family, colour, size whatever the input order.
// Sizes map to CSS keywords, so 1 gives xx-small, 5 gives large and a relative +1 gives medium. An
// existing style keeps its text and gains one more semicolon, and a font tag without attributes
// still leaves an empty style. Input without a font tag must come back untouched, spaces and
// newline included.
TEST(FontTagRewriting, TableOfCases)
{
    const Case cases[] = {
        {"<font face=\"helvetica\" color=\"#FF0000\" size=\"5\">x</font>",
         "<span style=\"font-family:Helvetica;color:#FF0000;font-size:large;\">x</span>"},
        {"<font size=\"+1\">x</font>", "<span style=\"font-size:medium;\">x</span>"},
        {"<font size=1>a</font><font size=7>b</font>", "<span style=\"font-size:xx-small;\">a</span><span style=\"font-size:xx-large;\">b</span>"},
        {"<font style=\"a:b;\">x</font>", "<span style=\"a:b;;\">x</span>"},
        {"<FONT FACE='georgia'>x</FONT>", "<span style=\"font-family:Georgia;\">x</span>"},
        {"<font>x</font>", "<span style=\"\">x</span>"},
        {"  plain <b>text</b>\n without fonts  ", "  plain <b>text</b>\n without fonts  "},
        {"a <font color=red> b </font> c", "a <span style=\"color:red;\"> b </span> c"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RichTextEditorViewController::processHTMLContent(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(FontTagRewriting, AQuoteInAValueStaysInsideTheOneStyleAttribute)
{
    // The face value is single-quoted and carries double quotes. The rewritten style attribute is
    // double-quoted, so an unescaped quote would end it early and turn the rest into an onclick
    // attribute of the span.
    const QString out =
        RichTextEditorViewController::processHTMLContent(QStringLiteral("<font face='x\" onclick=\"alert(1)' style='a:\"b\"'>t</font>"));
    EXPECT_TRUE(out.contains(QStringLiteral("&quot;"))) << out.toStdString();
    const QByteArray bytes = out.toUtf8();
    // The result is parsed again, because counting what an HTML parser sees proves more than
    // searching the string. The tree belongs to the test and is released by xmlFreeDoc below.
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    ASSERT_TRUE(doc);
    int spans = 0, attributes = 0;
    // A std::function rather than a plain auto lambda, since the walk calls itself by name. The
    // loop covers siblings and the recursion covers children.
    std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr n) {
        for (; n; n = n->next) {
            // The type test must come first: only element nodes may have their properties read as
            // an attribute list.
            if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "span") == 0) {
                ++spans;
                for (xmlAttrPtr a = n->properties; a; a = a->next) {
                    ++attributes;
                    EXPECT_STREQ(reinterpret_cast<const char *>(a->name), "style");
                }
            }
            walk(n->children);
        }
    };
    // The HTML parser wraps a fragment in html and body, so the span sits below the root and is
    // reached through the recursion.
    walk(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    EXPECT_EQ(spans, 1);
    EXPECT_EQ(attributes, 1);
}

// Anything other than a complete rgb(...) form yields an invalid QColor, even "#010203", which
// QColor itself could read, and the cut-off "rgb(".
TEST(RichTextColor, OnlyRgbFormsParse)
{
    EXPECT_EQ(RichTextEditorViewController::colorFromRGBValue(QStringLiteral("rgb(1, 2, 3)")), QColor(1, 2, 3));
    EXPECT_FALSE(RichTextEditorViewController::colorFromRGBValue(QStringLiteral("#010203")).isValid());
    EXPECT_FALSE(RichTextEditorViewController::colorFromRGBValue(QStringLiteral("transparent")).isValid());
    EXPECT_FALSE(RichTextEditorViewController::colorFromRGBValue(QStringLiteral("rgb(")).isValid());
}

// The editor side of the screen. Tests fill text and html as the starting content, then read back
// what was handed over. The two counters tell one call from none or two.
class Editor : public QYLTextContentEditing {
public:
    QString getCurrentText() const override { return text; }
    QString getCurrentHTMLText() const override { return html; }
    void updateTextContentForAnnotation(const QString &t, const QString &h) override
    {
        ++updates;
        gotText = t;
        gotHTML = h;
    }
    void finishEditing() override { ++finishes; }
    QString text, html, gotText, gotHTML;
    int updates = 0, finishes = 0;
};

// Answers from the page are held until release() is called, so each test decides when the load, a
// poll or a command gets its reply.
class RichTextScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        UserDefaults::resetStandard();
        // The hold flag and the fake must be in place before the screen is constructed, because
        // the screen's page is picked up from FakeRichTextPage::last right after that.
        FakeRichTextPage::holdAnswersByDefault = true;
        FakeRichTextPage::install();
        host = std::make_unique<QWidget>();
        host->resize(800, 700);
        host->show();
        screen = new RichTextEditorViewController;
        screen->setEditor(&editor);
        fake = FakeRichTextPage::last;
        ASSERT_TRUE(fake);
    }
    void TearDown() override
    {
        // The screen is held by a QPointer, so if it has already been destroyed this deletes null,
        // which does nothing. It goes before the host widget and while the editor it points to is
        // still alive.
        delete screen.data();
        host.reset();
        // Objects given up with deleteLater are destroyed here, while the fake is still installed,
        // instead of lingering into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FakeRichTextPage::uninstall();
        // A static flag outlives the fixture, so it is put back for tests that do not use this
        // class.
        FakeRichTextPage::holdAnswersByDefault = false;
    }
    // Opens the screen and lets the page load.
    void openLoaded()
    {
        screen->present(host.get());
        fake->release();
    }
    // Fires the poll clock and answers the poll.
    void poll()
    {
        // The wait runs the event loop long enough for the poll clock to fire. The answer stays
        // held until release(), so the bars change only after that call.
        QTest::qWait(130);
        fake->release();
    }
    QString title(const char *action) const
    {
        QToolButton *b = screen->item(QString::fromLatin1(action));
        // A missing button gives a readable mismatch in the comparison instead of a null
        // dereference.
        return b ? b->text() : QStringLiteral("<none>");
    }

    Editor editor;
    std::unique_ptr<QWidget> host;
    QPointer<RichTextEditorViewController> screen;
    FakeRichTextPage *fake = nullptr;
};

TEST_F(RichTextScreenTest, BarsFollowTheAnsweredState)
{
    openLoaded();
    ASSERT_TRUE(screen->doneButton());
    QList<QString> right;
    for (QToolButton *b : screen->rightItems()) right << b->objectName();
    // The right items are listed from the outer edge inwards, which is why Done comes first here
    // although it stands furthest right on screen.
    EXPECT_EQ(right, (QList<QString>{"done", "underline", "italic", "bold"}));
    QList<QString> left;
    for (QToolButton *b : screen->leftItems()) left << b->objectName();
    EXPECT_EQ(left, (QList<QString>{"cancel", "fontSizeUp", "fontSizeDown", "color", "font", "undo", "redo"}));
    // Done is outermost: right of U, I and B.
    EXPECT_GT(screen->doneButton()->mapTo(screen, QPoint()).x(), screen->item("bold")->mapTo(screen, QPoint()).x());

    fake->bold = true;
    fake->fontSize = 1;
    fake->foreColor = QStringLiteral("rgb(1, 2, 3)");
    poll();
    EXPECT_EQ(title("bold"), QStringLiteral("[B]"));
    EXPECT_EQ(title("italic"), QStringLiteral("I"));
    // Sizes run from 1 to 7: at 1 only the step down is disabled, and at 7 below only the step up.
    EXPECT_FALSE(screen->item("fontSizeDown")->isEnabled());
    EXPECT_TRUE(screen->item("fontSizeUp")->isEnabled());
    EXPECT_EQ(screen->item("color")->property("tint").value<QColor>(), QColor(1, 2, 3));

    fake->fontSize = 7;
    poll();
    EXPECT_FALSE(screen->item("fontSizeUp")->isEnabled());
    EXPECT_TRUE(screen->item("fontSizeDown")->isEnabled());

    // The same state again rebuilds nothing.
    const int style = screen->styleItemsBuilds(), left2 = screen->leftItemsBuilds();
    poll();
    poll();
    // Two polls ran before the build counters were read and two after, so at least four answers
    // arrived. Without this check, unchanged counters could just mean that no poll took place.
    EXPECT_GE(fake->polls, 4);
    EXPECT_EQ(screen->styleItemsBuilds(), style);
    EXPECT_EQ(screen->leftItemsBuilds(), left2);

    // An answer that is not the expected JSON leaves the bars as they were.
    fake->pollAnswer = QStringLiteral("{\"bold\": false}");
    // This answer is valid JSON but has only one key. Had it been applied, the title would have
    // lost its brackets, so [B] further down shows that the answer was dropped whole.
    poll();
    fake->pollAnswer = QStringLiteral("not json");
    poll();
    EXPECT_EQ(title("bold"), QStringLiteral("[B]"));
    EXPECT_EQ(screen->styleItemsBuilds(), style);
}

TEST_F(RichTextScreenTest, OtherColourFormsLeaveColorUntintedAndThePickerOpensOnBlack)
{
    openLoaded();
    // With "transparent" and the hex form alike the tint property must stay an invalid colour, not
    // fall back to black. Black appears only as the picker's starting colour.
    for (const char *value : {"#010203", "transparent"}) {
        fake->foreColor = QString::fromLatin1(value);
        poll();
        EXPECT_FALSE(screen->item("color")->property("tint").isValid()) << value;
    }
    QTest::mouseClick(screen->item("color"), Qt::LeftButton);
    QYLPopoverController *popover = screen->popoverController();
    ASSERT_TRUE(popover);
    // Opening the picker also stores which colour is being edited under Color_Key in the user
    // defaults.
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("Color_Key")), QStringLiteral("Border-Color"));
    auto *picker = qobject_cast<QYLColorPickerViewController *>(popover->contentWidget());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->color(), QColor(Qt::black));
    EXPECT_EQ(popover->popoverContentSize(), QSize(200, 360));
    // The button that opened the popover is left out of the views that stay clickable around it,
    // while its neighbour is included.
    EXPECT_FALSE(popover->passthroughViews().contains(screen->item("color")));
    EXPECT_TRUE(popover->passthroughViews().contains(screen->item("font")));
    screen->colorPickerDidChangeColor(picker, QColor(0x12, 0xAB, 0xEF));
    // The colour reaches the page as upper-case hex: 0x12, 0xAB, 0xEF becomes #12ABEF.
    EXPECT_EQ(fake->count(QStringLiteral("document.execCommand('foreColor', false, '#12ABEF')")), 1);
    EXPECT_TRUE(screen->popoverController()) << "the colour popover stays open";
}

TEST_F(RichTextScreenTest, TheFontMenuRunsTheNameAsItStands)
{
    openLoaded();
    QTest::mouseClick(screen->item("font"), Qt::LeftButton);
    QYLPopoverController *popover = screen->popoverController();
    ASSERT_TRUE(popover);
    auto *menu = qobject_cast<QYLMenuViewController *>(popover->contentWidget());
    ASSERT_TRUE(menu);
    // This has to be an ASSERT, since the next lines index into the menu.
    ASSERT_EQ(menu->menuItem().size(), size_t(26));
    EXPECT_EQ(menu->menuItem()[1]->title(), QStringLiteral("Avenir-Book"));
    EXPECT_FALSE(menu->menuItem()[1]->displayFont().isEmpty());
    // The delegate method is called directly in place of a click on the row. Unlike a colour
    // change, a font choice closes the popover.
    screen->menuControllerDidSelectMenuAtIndex(menu, 1);
    EXPECT_EQ(fake->count(QStringLiteral("document.execCommand('fontName', false, 'Avenir-Book')")), 1);
    EXPECT_FALSE(screen->popoverController());
}

TEST_F(RichTextScreenTest, ASlowAnswerLetsNoSecondPollStart)
{
    openLoaded();
    QTest::qWait(130);
    EXPECT_EQ(fake->polls, 1);
    // Long enough for several more ticks of the clock, yet the count stays at 1 because the first
    // poll still waits for its reply.
    QTest::qWait(400);
    EXPECT_EQ(fake->polls, 1) << "no poll starts while one is unanswered";
    fake->release();
    QTest::qWait(130);
    EXPECT_EQ(fake->polls, 2);
}

TEST_F(RichTextScreenTest, FontSizeStepsStopThePollAndRunTheSizeCommand)
{
    openLoaded();
    poll();
    fake->fontSize = 4;
    QTest::mouseClick(screen->item("fontSizeUp"), Qt::LeftButton);
    // Polling stops as soon as the button is clicked, before any reply. Once the held answer is
    // released, the size 4 becomes the command for 4 + 1 = 5 and polling runs again.
    EXPECT_FALSE(screen->isPolling());
    fake->release();
    EXPECT_EQ(fake->count(QStringLiteral("document.execCommand('fontSize', false, '5')")), 1);
    EXPECT_TRUE(screen->isPolling());
}

TEST_F(RichTextScreenTest, DoneHandsTrimmedTextAndHTMLOnceAndCancelWritesNothing)
{
    editor.html = QStringLiteral("<b onclick=\"x()\">old</b>");
    openLoaded();
    // The stored HTML is filtered on its way into the page: the onclick attribute is gone, the tag
    // and its text remain.
    EXPECT_EQ(fake->innerHTML, QStringLiteral("<b>old</b>"));
    fake->innerHTML = QStringLiteral("\n  <b>new</b> \n");
    fake->textContent = QStringLiteral("  new\n");
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    // The second click arrives while the first is still unanswered. Both releases follow, and the
    // editor must still receive a single update.
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    fake->release();
    fake->release();
    EXPECT_EQ(editor.updates, 1);
    EXPECT_EQ(editor.gotHTML, QStringLiteral("<b>new</b>"));
    EXPECT_EQ(editor.gotText, QStringLiteral("new"));
    // Done reports through the update alone; finishEditing belongs to the cancel and failed-load
    // paths.
    EXPECT_EQ(editor.finishes, 0);
}

TEST_F(RichTextScreenTest, CancelTellsTheEditorToFinishAndWritesNothing)
{
    openLoaded();
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    // Any held reply is let through before checking, so a late write would show up in the counter.
    fake->release();
    EXPECT_EQ(editor.updates, 0);
    EXPECT_EQ(editor.finishes, 1);
}

TEST_F(RichTextScreenTest, APageThatFailsToLoadWritesNothing)
{
    FakeRichTextPage::loadOk = false;
    screen->present(host.get());
    fake->release();
    // The flag is static, so it is restored before anything else can load a page with it.
    FakeRichTextPage::loadOk = true;
    EXPECT_EQ(editor.updates, 0);
    EXPECT_EQ(editor.finishes, 1);
    // A message box left open by the failed load would stay a top-level window during later tests.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w)) box->close();
}

TEST_F(RichTextScreenTest, HighlightFollowsTheBackgroundColour)
{
    openLoaded();
    EXPECT_EQ(screen->highlightTitle(), QStringLiteral("Highlight"));
    screen->highlight();
    EXPECT_EQ(fake->count(QStringLiteral("document.execCommand('backColor', false, 'rgb(255, 255, 0)')")), 1);
    // The title depends on what the page reports, not on the command having been sent, so the
    // fake's background is set and polled first.
    fake->backColor = QStringLiteral("rgb(255, 255, 0)");
    poll();
    EXPECT_EQ(screen->highlightTitle(), QStringLiteral("De-Highlight"));
}

TEST(RichTextPage, TheTemplateHoldsOneEmptyContentAndNoBodyText)
{
    QFile f(AppPaths::resource(QStringLiteral("index.html")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString raw = QString::fromUtf8(f.readAll());
    // One placeholder in the raw template, where the content goes; pageSource() must return the
    // page with the content div empty.
    EXPECT_EQ(raw.count(QStringLiteral("%@")), 1);
    const QString source = RichTextEditorViewController::pageSource();
    EXPECT_TRUE(source.contains(QStringLiteral("<div id=\"content\" contenteditable=\"true\"></div>")));
    EXPECT_FALSE(source.contains(QStringLiteral("%%")));
    // Takes what lies between the body tags. Even a line break around the div would fail the exact
    // comparison.
    const QString body = source.section(QStringLiteral("<body>"), 1).section(QStringLiteral("</body>"), 0, 0);
    EXPECT_EQ(body, QStringLiteral("<div id=\"content\" contenteditable=\"true\"></div>"));
}

TEST(RichTextPhoneBars, AToolbarUnderTheNavigationBarHoldsTheStyleItemsAndCancel)
{
    TestSupport::freshHome();
    DeviceProfile phone = DeviceProfile::current();
    phone.idiom = DeviceProfile::Idiom::Phone;
    // The profile is switched before the screen is built, because the bars are checked straight
    // after construction.
    DeviceProfile::setCurrent(phone);
    FakeRichTextPage::install();
    {
        // The inner block destroys the screen before the fake is uninstalled and the device
        // profile reset.
        RichTextEditorViewController screen;
        ASSERT_TRUE(screen.toolbar());
        EXPECT_EQ(screen.toolbar()->height(), 44);
        EXPECT_TRUE(screen.rightItems().isEmpty());
        QList<QString> left;
        for (QToolButton *b : screen.leftItems()) left << b->objectName();
        EXPECT_EQ(left, (QList<QString>{"fontSizeUp", "fontSizeDown", "color", "font", "undo", "redo"}));
        QList<QString> bar;
        // findChildren returns the buttons in child order, which says nothing about where they
        // stand; the positions are compared separately after show().
        for (QToolButton *b : screen.toolbar()->findChildren<QToolButton *>()) bar << b->objectName();
        EXPECT_EQ(bar, (QList<QString>{"done", "underline", "italic", "bold", "cancel"}));
        screen.show();
        EXPECT_GT(screen.item("cancel")->mapTo(&screen, QPoint()).x(), screen.item("bold")->mapTo(&screen, QPoint()).x());
    }
    FakeRichTextPage::uninstall();
    DeviceProfile::resetToMachine();
}

} // namespace
