// The free text editor without a viewer: its coordinates are page units (one view point per
// page unit, y growing downwards, as the editor test of the base). Driven by real mouse and
// key events offscreen.
#include "DrawerTestSupport.h"
#include "PdfFixtures.h"
#include "FakeRichTextPage.h"
#include "TestSupport.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLFreeTextAnnotationEditor.h"
#include "foundation/QYLTextDocument.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <cmath>
#include <cstdio>

using namespace DrawerTest;

namespace {

QRectF rectOf(const QYLPDFAnnotationPtr &a) { return QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))); }
// Follows an indirect reference first. A binary string is decoded as UTF-8. A name, such as the
// one in LE, comes out empty, so names are read through QYLPDFValue::content instead.
QString textOf(const QYLPDFAnnotationPtr &a, const char *key)
{
    const QVariant v = QYLPDFValue::resolved(a->objectForKey(QString::fromLatin1(key)));
    return QYLPDFValue::isBinaryString(v) ? QString::fromUtf8(v.toByteArray()) : v.toString();
}
// The array and its elements may be indirect, so both are resolved. A missing key or a value that
// is not an array gives an empty list, which the check on Q makes use of.
QList<double> numbersOf(const QYLPDFAnnotationPtr &a, const char *key)
{
    QList<double> out;
    for (const QVariant &v : QYLPDFValue::resolved(a->objectForKey(QString::fromLatin1(key))).toList())
        out << QYLPDFValue::resolved(v).toDouble();
    return out;
}
bool wellFormedXML(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Parsed as strict XML without the recover option, so an unclosed br tag or an undeclared nbsp
    // entity makes the result null. NONET keeps the parser off the network, and the caller owns
    // the tree, so it is freed here.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc) xmlFreeDoc(doc);
    return doc != nullptr;
}

// A test starts from a fresh home, fresh defaults and a PDF of two pages: the first carries one
// plain free text, kept in `existing`, and the second is turned by 90 degrees. Tests edit that
// annotation or a new one through an editor that open() puts in a window of its own.
class FreeTextEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        FakeRichTextPage::install();
        AppPaths::ensureFolders();
        UserDefaults::resetStandard();
        PdfFixtures::DocumentSpec spec;
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 140] /NM (old) "
                                     "/Contents (old) /DA (/Helvetica 12 Tf 0 0 0 rg) >>";
        spec.pages << PdfFixtures::PageSpec().withRotation(90);
        path = AppPaths::documents() + QStringLiteral("/freetext.pdf");
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc);
        page = doc->loadPage(0);
        ASSERT_TRUE(page);
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->subtypeName() == QLatin1String("FreeText")) existing = a;
        ASSERT_TRUE(existing);
    }
    void TearDown() override
    {
        window.reset();
        // Objects passed to deleteLater are destroyed now, after the window and before the fake
        // page is uninstalled, so that they do not linger into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FakeRichTextPage::uninstall();
    }

    // Lets the stand-in page answer the screen's scripts.
    static void settle()
    {
        // Handling one event can post another, as when a script's answer leads to the next call,
        // so a single round may not be enough.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    QYLPDFAnnotationPtr fresh(bool callout = false, const char *da = nullptr)
    {
        QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("FreeText"));
        if (callout) a->setObject(name("FreeTextCallout"), QStringLiteral("IT"));
        if (da) a->setObject(QString::fromLatin1(da), QStringLiteral("DA"));
        a->setIsEmpty(true);
        a->setPage(page);
        return a;
    }

    // An editor over a shown window of 600 × 800 points.
    QYLFreeTextAnnotationEditor *open(const QYLPDFAnnotationPtr &annotation, bool isNew)
    {
        // Replacing the window deletes the previous one together with the editor inside it, so an
        // editor pointer from an earlier open() must not be used after this.
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        QYLAnnotationEditor *base = QYLEditorFactory::editorForAnnot(annotation, QRectF(0, 0, 600, 800), nullptr, isNew);
        auto *editor = qobject_cast<QYLFreeTextAnnotationEditor *>(base);
        EXPECT_TRUE(editor);
        editor->setParent(window.get());
        editor->setGeometry(0, 0, 600, 800);
        editor->setAllowContinueDraw(isNew);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Lays out at once, so the handles are in place before the test reads their centres or
        // drags them.
        editor->layoutSubviews();
        return editor;
    }

    static void drag(QWidget *w, QPoint from, QPoint to, int steps = 8)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(w, from + (to - from) * i / steps);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    }
    // Drags a handle to a point of the editor.
    static void dragHandle(QYLFreeTextAnnotationEditor *editor, QYLControlPoint *handle, QPointF to)
    {
        // Presses in the middle of the handle, so the point that follows the mouse is its centre,
        // which the tests compare.
        const QPoint grab(handle->width() / 2, handle->height() / 2);
        const QPointF from = handle->center();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grab);
        for (int i = 1; i <= 8; ++i) {
            const QPointF p = from + (to - from) * i / 8.0;
            // The handle moves along with the drag, so the target is converted from editor to
            // handle coordinates again at every step; an offset taken once would go wrong as soon
            // as the handle had moved.
            QTest::mouseMove(handle, handle->mapFrom(editor, p.toPoint()));
        }
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFrom(editor, to.toPoint()));
    }
    // Leaves out the free text that came with the file, so an empty list means that no edit has
    // left a new one on the page.
    QList<QYLPDFAnnotationPtr> freeTextsOn(const QYLPDFPagePtr &p) const
    {
        QList<QYLPDFAnnotationPtr> out;
        for (const QYLPDFAnnotationPtr &a : p->annotations())
            if (a->subtypeName() == QLatin1String("FreeText") && a != existing) out << a;
        return out;
    }

    QString path;
    std::shared_ptr<QYLPDFDocument> doc;
    QYLPDFPagePtr page;
    QYLPDFAnnotationPtr existing;
    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(FreeTextEditorTest, DAIsWrittenInTheCLocaleWithEscapedNamesAndReadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(TestSupport::setCommaLocale(dir)) << "no decimal-comma locale could be made";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Proves that the C library now prints a decimal comma; otherwise the DA checks could pass
    // without testing anything.
    ASSERT_STREQ(probe, "1,5") << "the comma locale did not take effect";

    // Sizes are rounded to whole numbers, 9.4 to 9 and 20.6 to 21. Characters that would end a PDF
    // name are written as # and two hex digits: a space as #20, the parentheses as #28 and #29.
    // Unescaped, the last font name would bring a Tf of its own into the string.
    struct Case { const char *font; float size; QColor color; const char *da; };
    const Case cases[] = {
        { "Courier", 14, QColor(0, 0, 255), "/Courier 14 Tf 0.000000 0.000000 1.000000 rg" },
        { "Helvetica", 12, QColor(255, 0, 0), "/Helvetica 12 Tf 1.000000 0.000000 0.000000 rg" },
        { "DejaVu Sans", 9.4f, QColor(0, 0, 0), "/DejaVu#20Sans 9 Tf 0.000000 0.000000 0.000000 rg" },
        { "Evil) Tf (x", 20.6f, QColor(0, 255, 0), "/Evil#29#20Tf#20#28x 21 Tf 0.000000 1.000000 0.000000 rg" },
    };
    QYLFreeTextAnnotationEditor *editor = open(fresh(), true);
    QList<QString> written;
    for (const Case &c : cases) {
        editor->updateDAWithFont(QString::fromUtf8(c.font), c.size, c.color);
        written << textOf(editor->annotation(), "DA");
    }
    // The strings were written under the comma locale and are checked once the C locale is back,
    // so the expectations and the reading back do not depend on the comma.
    TestSupport::restoreCLocale();
    for (int i = 0; i < 4; ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(written[i], QString::fromLatin1(c.da));
        EXPECT_EQ(QYLFontNameFromDAString(written[i]), QString::fromUtf8(c.font));
        EXPECT_NEAR(QYLFontSizeOfFont(QYLFontFromDAString(written[i])), std::round(c.size), 0.01);
        EXPECT_EQ(QYLColorFromDAString(written[i]), QYLColor::fromQColor(c.color)) << c.da;
    }
    EXPECT_EQ(QYLFontFromDAString(written[2]).family(), QStringLiteral("DejaVu Sans"));
}

TEST_F(FreeTextEditorTest, TapMakesABoxOfTheStartSquareAndOpensTheInlineEditorWithTheDefaultStyle)
{
    QYLPDFAnnotationPtr a = fresh();
    QYLFreeTextAnnotationEditor *editor = open(a, true);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(300, 400));
    // The 2 × 2 box with its lower right corner at the tap moved right by the padding, less
    // the padding on every side: a square of 16 − 2 units centred on it.
    EXPECT_EQ(rectOf(a), QRectF(300 + 8 - 1 - 7, 400 - 1 - 7, 14, 14));
    // The tap opens the editor but does not finish the annotation, which still counts as new and
    // not as created.
    EXPECT_EQ(editor->editorState(), 1);
    EXPECT_TRUE(editor->isNew());
    EXPECT_FALSE(editor->isCreated());
    ASSERT_TRUE(editor->textView());
    // Offscreen the window may not become active, and then the application has no focus widget at
    // all. That is accepted, while focus on some other widget is not.
    EXPECT_TRUE(editor->textView()->hasFocus() || !QApplication::focusWidget());
    ASSERT_TRUE(editor->toolbar());
    EXPECT_EQ(editor->fontSizeSegmented()->titleForSegmentAtIndex(1), QStringLiteral("12"));
    EXPECT_EQ(textOf(a, "DA"), QStringLiteral("/Helvetica 12 Tf 1.000000 0.000000 0.000000 rg"));
    EXPECT_EQ(numbersOf(a, "Q"), QList<double>());   // a number, not an array
    EXPECT_EQ(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Q"))).toInt(), 0);
    EXPECT_EQ(editor->textEditorWidth(), 50);
    EXPECT_EQ(editor->textEditorHeight(), 20);
    for (QYLControlPoint *p : editor->controlPoints()) EXPECT_TRUE(p->isVisible());
}

TEST_F(FreeTextEditorTest, TypingGrowsTheBoxThatNeverShrinksAndAfterAHeightResizeOnlyItsHeightGrows)
{
    QYLPDFAnnotationPtr a = fresh();
    QYLFreeTextAnnotationEditor *editor = open(a, true);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
    QYLTextView *view = editor->textView();
    ASSERT_TRUE(view);
    const QRect start = view->geometry();
    QTest::keyClicks(view, QStringLiteral("Hello free text"));
    const QRect typed = view->geometry();
    EXPECT_GT(typed.width(), start.width());
    EXPECT_GE(typed.height(), start.height());
    EXPECT_GT(rectOf(a).width(), 14);
    const QRectF grownRect = rectOf(a);
    // Ten of the fifteen characters go, yet both the view and Rect keep the size they had grown
    // to.
    for (int i = 0; i < 10; ++i) QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(view->geometry().size(), typed.size()) << "the box never shrinks";
    EXPECT_EQ(rectOf(a), grownRect);

    // A height change by a handle sets isResize; then the text wraps within the width.
    EXPECT_FALSE(editor->isResize());
    // Handle 3 is the middle of the bottom edge. The tests also use 0 at the top left, 4 at the
    // bottom right and 5 on the right edge.
    QYLControlPoint *bottom = editor->controlPoints()[3];
    dragHandle(editor, bottom, bottom->center() + QPointF(0, 40));
    EXPECT_TRUE(editor->isResize());
    const int width = editor->textView()->width();
    const int height = editor->textView()->height();
    QTest::keyClicks(editor->textView(), QStringLiteral(" and a good deal more text that cannot fit on one line of this box"));
    // Before the resize, typing widened the box. With isResize set the long text wraps and adds
    // lines instead, so the width holds and the height grows.
    EXPECT_EQ(editor->textView()->width(), width);
    EXPECT_GT(editor->textView()->height(), height);
}

TEST_F(FreeTextEditorTest, SizeControlStopsAtFiveAndThirtyAndShowsWholeNumbers)
{
    QYLPDFAnnotationPtr a = fresh();
    QYLFreeTextAnnotationEditor *editor = open(a, true);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QYLSegmentedControl *size = editor->fontSizeSegmented();
    ASSERT_TRUE(size);
    // Button 0 takes one off and button 2 adds one. Twelve clicks down from 12 would reach 0 but
    // stop at 5; thirty up from there would reach 35 but stop at 30.
    for (int i = 0; i < 12; ++i) QTest::mouseClick(size->buttonAtIndex(0), Qt::LeftButton);
    EXPECT_EQ(editor->fontSize(), 5);
    EXPECT_EQ(size->titleForSegmentAtIndex(1), QStringLiteral("5"));
    EXPECT_EQ(size->selectedSegmentIndex(), -1) << "momentary";
    EXPECT_TRUE(textOf(a, "DA").startsWith(QStringLiteral("/Helvetica 5 Tf ")));
    for (int i = 0; i < 30; ++i) QTest::mouseClick(size->buttonAtIndex(2), Qt::LeftButton);
    EXPECT_EQ(editor->fontSize(), 30);
    EXPECT_EQ(size->titleForSegmentAtIndex(1), QStringLiteral("30"));
    EXPECT_TRUE(textOf(a, "DA").startsWith(QStringLiteral("/Helvetica 30 Tf ")));
    EXPECT_NEAR(QYLFontSizeOfFont(editor->textView()->font()), 30, 0.01);
}

TEST_F(FreeTextEditorTest, CancelWhileTypingWritesNothing)
{
    QYLFreeTextAnnotationEditor *editor = open(existing, false);
    editor->doEditText(QYLFreeTextAnnotationEditor::EditSender::None);
    ASSERT_TRUE(editor->textView());
    QTest::keyClicks(editor->textView(), QStringLiteral(" typed"));
    editor->doCancel(nullptr);
    // Lets the deferred deletions run first, so that a write made while the editor's views go away
    // would still be caught by the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(textOf(existing, "Contents"), QStringLiteral("old"));
    EXPECT_TRUE(QYLPDFValue::isNull(existing->objectForKey(QStringLiteral("RC"))));
}

TEST_F(FreeTextEditorTest, StyleKeysAreKeptApartByKindAndOnlyForNewAnnotations)
{
    UserDefaults &defaults = UserDefaults::standard();
    {
        QYLFreeTextAnnotationEditor *editor = open(fresh(), true);
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        // One step up from the default 12 gives 13, and the third alignment button gives a Q of 2;
        // the store is checked for these values below.
        QTest::mouseClick(editor->fontSizeSegmented()->buttonAtIndex(2), Qt::LeftButton);
        QTest::mouseClick(editor->textAlignmentSegmented()->buttonAtIndex(2), Qt::LeftButton);
        // The font menu: 24 names; a pick writes the name as it stands.
        editor->displayFontPicker(editor->fontButton());
        auto *menu = qobject_cast<QYLMenuViewController *>(editor->popoverController()->contentWidget());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->tableView()->count(), 24);
        EXPECT_EQ(menu->preferredContentSize(), QSize(200, 360));
        const int courier = int(QYLFreeTextAnnotationEditor::fontNames().indexOf(QStringLiteral("Courier")));
        QListWidgetItem *item = menu->tableView()->item(courier);
        // Each name is shown in the nearest installed family (fonts-urw-base35 has Courier's).
        EXPECT_EQ(item->font().family(), QStringLiteral("Nimbus Mono PS"));
        EXPECT_EQ(menu->tableView()->item(int(QYLFreeTextAnnotationEditor::fontNames().indexOf(QStringLiteral("Helvetica"))))->font().family(),
                  QStringLiteral("Nimbus Sans"));
        // A row outside the visible part could not be clicked, so it is scrolled into view before
        // its rectangle is taken.
        menu->tableView()->scrollToItem(item);
        QTest::mouseClick(menu->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          menu->tableView()->visualItemRect(item).center());
        EXPECT_FALSE(editor->popoverController());
        EXPECT_EQ(editor->fontButton()->text(), QStringLiteral("Courier  \u25b2"));
        // The colour picker: its recent list is the border colours'.
        editor->openColorPicker(editor->colorButton());
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("Color_Key")), QStringLiteral("Border-Color"));
        auto *picker = qobject_cast<QYLColorPickerViewController *>(editor->popoverController()->contentWidget());
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->contentSizeForViewInPopover(), QSize(200, 360));
        // The palette's second colour, RGB (0, 122, 255).
        QTest::mouseClick(picker->tableview()->colorButton(1), Qt::LeftButton);
        EXPECT_TRUE(editor->popoverController()) << "the colour popover stays open";
        // One DA carries the three choices, font, size and colour, with 122 / 255 = 0.478431 for
        // green. The stored colour checked below is the same value in hex, 7A for 122.
        EXPECT_EQ(textOf(editor->annotation(), "DA"), QStringLiteral("/Courier 13 Tf 0.000000 0.478431 1.000000 rg"));
        editor->doDone(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("QYLFreeTextLastFontSize")), 13);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("QYLFreeTextLastFontName")), QStringLiteral("Courier"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("kQYLFreeTextLastFontAlignment")), 2);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("QYLFreeTextLastFontColor")), QStringLiteral("007AFF"));
    for (const char *key : { "QYLCalloutLastFontSize", "QYLCalloutLastFontName", "kQYLCalloutLastFontAlignment", "QYLCalloutLastFontColor" })
        EXPECT_FALSE(defaults.contains(QString::fromLatin1(key))) << key;

    // The next new free text starts from them; one with a colour of its own keeps it.
    const struct { const char *da; const char *expected; } next[] = {
        { nullptr, "/Courier 13 Tf 0.000000 0.478431 1.000000 rg" },
        { "0 1 0 rg /Helv 12 Tf", "/Courier 13 Tf 0.000000 1.000000 0.000000 rg" },
    };
    // The font and size come from the store in both rounds: the second annotation brings Helv 12
    // but ends up with Courier 13, and keeps just its green.
    for (const auto &n : next) {
        QYLPDFAnnotationPtr a = fresh(false, n.da);
        QYLFreeTextAnnotationEditor *editor = open(a, true);
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        EXPECT_EQ(textOf(a, "DA"), QString::fromLatin1(n.expected));
        EXPECT_EQ(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Q"))).toInt(), 2);
        EXPECT_EQ(editor->fontSizeSegmented()->titleForSegmentAtIndex(1), QStringLiteral("13"));
    }

    // A new callout stores under the callout keys.
    {
        QYLFreeTextAnnotationEditor *editor = open(fresh(true), true);
        EXPECT_TRUE(editor->isCallOut());
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        EXPECT_TRUE(textOf(editor->annotation(), "DA").startsWith(QStringLiteral("/Helvetica 12 Tf 1.000000 0.000000 0.000000")));
        // One step down from the callout's own default of 12 gives 11. The Courier 13 stored by
        // the free text has no effect here, and the free text's size stays 13 afterwards.
        QTest::mouseClick(editor->fontSizeSegmented()->buttonAtIndex(0), Qt::LeftButton);
    }
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("QYLCalloutLastFontSize")), 11);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("QYLFreeTextLastFontSize")), 13);

    // Editing an existing free text writes no key.
    {
        QYLFreeTextAnnotationEditor *editor = open(existing, false);
        editor->doEditText(QYLFreeTextAnnotationEditor::EditSender::None);
        QTest::mouseClick(editor->fontSizeSegmented()->buttonAtIndex(2), Qt::LeftButton);
        QTest::mouseClick(editor->textAlignmentSegmented()->buttonAtIndex(1), Qt::LeftButton);
        EXPECT_TRUE(textOf(existing, "DA").startsWith(QStringLiteral("/Helvetica 13 Tf")));
    }
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("QYLFreeTextLastFontSize")), 13);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("kQYLFreeTextLastFontAlignment")), 2);
}

TEST_F(FreeTextEditorTest, RichTextScreenWritesWellFormedRCWithTheBodyTagKeptOrDefaulted)
{
    const QString declaration = QStringLiteral("<?xml version=\"1.0\"?>");
    ASSERT_EQ(declaration.size(), 21);
    const QString defaultTag = QYLFreeTextAnnotationEditor::defaultBodyTag();
    EXPECT_TRUE(defaultTag.startsWith(QStringLiteral("<body  xmlns=\"http://www.w3.org/1999/xhtml\" ")));
    EXPECT_TRUE(defaultTag.contains(QStringLiteral("xfa:spec=\"2.0.2\"   style=\"font-size:12.0pt;")));

    // A dragged box opens the rich-text screen; its Done writes RC.
    QYLPDFAnnotationPtr a = fresh();
    QYLFreeTextAnnotationEditor *editor = open(a, true);
    // A drag leads to the rich-text screen where a tap opens the inline view, so textView() is
    // expected to be null here.
    drag(editor, QPoint(100, 100), QPoint(260, 180));
    EXPECT_EQ(editor->editorState(), 1);
    EXPECT_FALSE(editor->textView());
    RichTextEditorViewController *screen = editor->richTextEditor();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isVisible());
    settle();
    ASSERT_TRUE(FakeRichTextPage::last);
    // An HTML fragment that XML rejects: an nbsp entity, an unclosed br and a b without its end
    // tag. It has to be repaired before it goes into RC. The plain text set beside it has blanks
    // at both ends, which Contents drops.
    FakeRichTextPage::last->innerHTML = QStringLiteral("Hello&nbsp;there<br><b>bold");
    FakeRichTextPage::last->textContent = QStringLiteral(" Hello there\nbold ");
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    settle();
    const QString rc = textOf(a, "RC");
    EXPECT_TRUE(rc.startsWith(declaration + defaultTag)) << rc.toStdString();
    EXPECT_TRUE(rc.endsWith(QStringLiteral("</body>")));
    EXPECT_TRUE(wellFormedXML(rc)) << rc.toStdString();
    EXPECT_EQ(textOf(a, "Contents"), QStringLiteral("Hello there\nbold"));
    EXPECT_EQ(editor->getCurrentHTMLText(), rc) << "RC unchanged";

    // Content that is not XML still gives well-formed XML; a kept tag stays.
    const QString ownTag = QStringLiteral("<body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"color:#FF0000\">");
    a->setObject(declaration + ownTag + QStringLiteral("<p>x</p></body>"), QStringLiteral("RC"));
    // Calls the writer directly, without the screen, on badly nested tags. The body tag is taken
    // from the RC set just before and used again.
    editor->updateTextContentForAnnotation(QStringLiteral("t"), QStringLiteral("a&nbsp;b<br><b>c <i>d</b> &amp; <p>e"));
    EXPECT_TRUE(textOf(a, "RC").startsWith(declaration + ownTag));
    EXPECT_TRUE(wellFormedXML(textOf(a, "RC"))) << textOf(a, "RC").toStdString();
    // A previous tag that is not well-formed gives way to the default.
    a->setObject(declaration + QStringLiteral("<body style=\"a><p>x</p></body>"), QStringLiteral("RC"));
    // The style attribute of the old tag has no closing quote, so reusing the tag would spoil the
    // whole of RC.
    editor->updateTextContentForAnnotation(QStringLiteral("t"), QStringLiteral("y"));
    EXPECT_EQ(textOf(a, "RC"), declaration + defaultTag + QStringLiteral("y</body>"));

    // An annotation with RC opens the rich-text screen from Edit; the second edit keeps the tag.
    a->setObject(declaration + ownTag + QStringLiteral("<p>x</p></body>"), QStringLiteral("RC"));
    editor->doEditText(QYLFreeTextAnnotationEditor::EditSender::None);
    screen = editor->richTextEditor();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(editor->textView());
    settle();
    ASSERT_TRUE(FakeRichTextPage::last);
    // The page receives what stands between the body tags. The tag itself stays behind in the
    // annotation's RC, from which Done takes it again.
    EXPECT_EQ(FakeRichTextPage::last->innerHTML, QStringLiteral("<p>x</p>"));
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(textOf(a, "RC").startsWith(declaration + ownTag));
    EXPECT_EQ(textOf(a, "Contents"), QStringLiteral("x"));
    // Cancel writes nothing.
    const QString before = textOf(a, "RC");
    editor->doEditText(QYLFreeTextAnnotationEditor::EditSender::None);
    settle();
    FakeRichTextPage::last->innerHTML = QStringLiteral("changed");
    QTest::mouseClick(editor->richTextEditor()->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(textOf(a, "RC"), before);
}

TEST_F(FreeTextEditorTest, RichTextThatNamesALocalFileReachesThePageCleanedAndNeverAsSource)
{
    // The word pic is ordinary text that must survive. Around it stand references to local files,
    // a script and an event handler, which must be gone when the content reaches the page.
    existing->setObject(QStringLiteral("<?xml version=\"1.0\"?><body><p>pic <img src=\"file:///dev/zero\"/></p>"
                                       "<link rel=\"stylesheet\" href=\"file:///dev/zero\"/>"
                                       "<script>alert(1)</script><img src=x onerror=\"alert(2)\">"
                                       "<iframe src=\"file:///etc/passwd\"></iframe></body>"),
                        QStringLiteral("RC"));
    QYLFreeTextAnnotationEditor *editor = open(existing, false);
    editor->doEditText(QYLFreeTextAnnotationEditor::EditSender::None);
    RichTextEditorViewController *screen = editor->richTextEditor();
    ASSERT_TRUE(screen);
    settle();
    FakeRichTextPage *fake = FakeRichTextPage::last;
    ASSERT_TRUE(fake);
    // The content arrives through innerHTML and not through the page's source, which holds the
    // element with the id content but none of the annotation's text.
    EXPECT_FALSE(fake->loadedSource.contains(QStringLiteral("pic"))) << "the rich text is never spliced into the page";
    EXPECT_TRUE(fake->loadedSource.contains(QStringLiteral("id=\"content\"")));
    EXPECT_TRUE(fake->innerHTML.startsWith(QStringLiteral("<p>pic"))) << fake->innerHTML.toStdString();
    // The search ignores case, and `alert` is in the list because the script's text has to go
    // along with its tags.
    for (const char *gone : {"file:", "script", "alert", "onerror", "iframe", "<link", "src=x", "passwd"})
        EXPECT_FALSE(fake->innerHTML.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << " " << fake->innerHTML.toStdString();
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    settle();
}

TEST_F(FreeTextEditorTest, InlineRouteNeverWritesRCAndCurrentTextsFallBack)
{
    QYLPDFAnnotationPtr a = fresh();
    QYLFreeTextAnnotationEditor *editor = open(a, true);
    EXPECT_EQ(editor->getCurrentHTMLText(), QStringLiteral(""));
    EXPECT_EQ(editor->getCurrentText(), QStringLiteral(""));
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QTest::keyClicks(editor->textView(), QStringLiteral("plain"));
    // Ends the inline edit, which writes Contents and leaves RC unset. getCurrentHTMLText() then
    // falls back to Contents, as there is no RC to return.
    editor->endTextEditing();
    EXPECT_EQ(textOf(a, "Contents"), QStringLiteral("plain"));
    EXPECT_TRUE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("RC"))));
    EXPECT_EQ(editor->getCurrentHTMLText(), QStringLiteral("plain"));

    // Drops the declaration and the body tags, with or without attributes, and joins the contents
    // of both bodies: x in its paragraph, then y.
    EXPECT_EQ(QYLFreeTextAnnotationEditor::flattenHTML(QStringLiteral("<?xml version=\"1.0\"?><body a=\"1\"><p>x</p></body><body>y</body>")),
              QStringLiteral("<p>x</p>y"));
}

TEST_F(FreeTextEditorTest, TapElsewhereCommitsTypedBoxesAndLeavesNoEmptyOne)
{
    QYLFreeTextAnnotationEditor *editor = open(fresh(), true);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // The first box was left without text, so this tap drops it and starts another at the new
    // place; that is why a text view is open again below.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(400, 500));
    EXPECT_TRUE(freeTextsOn(page).isEmpty()) << "a tap elsewhere without typing leaves nothing";
    ASSERT_TRUE(editor->textView());
    QTest::keyClicks(editor->textView(), QStringLiteral("kept"));
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(100, 600));
    ASSERT_EQ(freeTextsOn(page).size(), 1);
    EXPECT_EQ(textOf(freeTextsOn(page)[0], "Contents"), QStringLiteral("kept"));
    EXPECT_NE(editor->annotation(), freeTextsOn(page)[0]);
    // A drag elsewhere after the empty box leaves none either.
    drag(editor, QPoint(300, 200), QPoint(420, 260));
    // If the drag has opened the rich-text screen, it is cancelled without text, so the count
    // stays at the one box that was typed into.
    if (editor->richTextEditor()) QTest::mouseClick(editor->richTextEditor()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(freeTextsOn(page).size(), 1);
}

TEST(FreeTextGeometry, SwapPositionTurnsTheSideTable)
{
    // The table moves one place to the left for each quarter turn: 90 turns 1, 7, 5, 3 into 7, 5,
    // 3, 1. Angles count modulo 360, so -270 equals 90, -90 equals 270 and 360 equals 0.
    const struct { int rotate; std::array<int, 4> expected; } cases[] = {
        { 0, { 1, 7, 5, 3 } },   { 360, { 1, 7, 5, 3 } }, { 90, { 7, 5, 3, 1 } },  { -270, { 7, 5, 3, 1 } },
        { 180, { 5, 3, 1, 7 } }, { 270, { 3, 1, 7, 5 } }, { -90, { 3, 1, 7, 5 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(QYLFreeTextAnnotationEditor::swapPosition({ 1, 7, 5, 3 }, c.rotate), c.expected) << c.rotate;
}

TEST_F(FreeTextEditorTest, HandleDragsStopAtTheMinimumBoxAndWidthChangesDoNotSetResize)
{
    {
        QYLFreeTextAnnotationEditor *editor = open(existing, false);
        editor->doEditText(QYLFreeTextAnnotationEditor::EditSender::None);
        const QList<QYLControlPoint *> &h = editor->controlPoints();
        ASSERT_EQ(h.size(), 8);
        const int height = editor->textView()->height();
        // Handle 5 moves the right edge alone: 100 + 120 gives a width of 220, while the height
        // stays and isResize remains unset.
        dragHandle(editor, h[5], h[5]->center() + QPointF(120, 0));
        EXPECT_EQ(editor->textView()->height(), height);
        EXPECT_FALSE(editor->isResize()) << "a width change";
        EXPECT_EQ(rectOf(existing).width(), 220);
    }
    for (bool callout : { false, true }) {
        SCOPED_TRACE(callout ? "callout" : "plain");
        QYLPDFAnnotationPtr a = fresh(callout);
        QYLFreeTextAnnotationEditor *editor = open(a, true);
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
        ASSERT_TRUE(editor->textView());
        const QList<QYLControlPoint *> &h = editor->controlPoints();
        // Pulls the bottom right handle to within 3 units of the top left one, well below the
        // minimum. The text view stops at 50 by 20, and a plain box adds its padding of 8 on each
        // side: 50 + 16 = 66 and 20 + 16 = 36. A callout has no padding.
        dragHandle(editor, h[4], h[0]->center() + QPointF(3, 3));
        const QSizeF box = QSizeF(h[4]->center().x() - h[0]->center().x(), h[4]->center().y() - h[0]->center().y());
        EXPECT_EQ(box, callout ? QSizeF(50, 20) : QSizeF(66, 36));
    }
}

TEST_F(FreeTextEditorTest, MovingTowardThePageEdgeStopsBeforeAnyHandleLeavesTheMediaBox)
{
    QYLFreeTextAnnotationEditor *editor = open(existing, false);
    ASSERT_EQ(editor->controlPoints().size(), 8);
    const QRectF before = rectOf(existing);
    // A pull of 550 to the left, while Rect starts at 100. The many small steps let the box come
    // close to the edge before it stops.
    drag(editor, QPoint(150, 120), QPoint(-400, 120), 40);
    for (QYLControlPoint *p : editor->controlPoints()) EXPECT_GE(p->center().x(), 0);
    EXPECT_LT(rectOf(existing).x(), before.x());
    // The handles of a plain box sit 8 outside Rect, so Rect itself has to stop at 8 or more for
    // them to stay on the page.
    EXPECT_GE(rectOf(existing).x() - 8, 0);
    EXPECT_EQ(rectOf(existing).size(), before.size());
}

TEST_F(FreeTextEditorTest, OnAPageRotatedBy90AKneeAboveTheBoxEndsAtHandleFive)
{
    const QYLPDFPagePtr rotated = doc->loadPage(1);
    ASSERT_EQ(rotated->pageRotate(), 90);
    // Box [100 100 200 140]; the knee above it in page space (y up).
    QYLPDFAnnotationPtr callout = annot("FreeText", QRectF(100, 100, 100, 80),
                                        { { "IT", name("FreeTextCallout") },
                                          { "CL", QVariantList { 150, 175, 150, 170, 150, 140 } },
                                          { "RD", QVariantList { 0, 0, 0, 40 } } });
    // The fourth RD number takes 40 off the upper side, so the text box ends at y 140 in a Rect
    // that reaches 180. CL has its tip at (150, 175), the knee at (150, 170) and the end at (150,
    // 140), on that edge.
    callout->setPage(rotated);
    QYLFreeTextAnnotationEditor *editor = open(callout, false);
    ASSERT_EQ(editor->arrowControlPoints().size(), 2);
    // Writes CL afresh from the handles. Its last pair is where the line meets the box, and on a
    // page turned by 90 degrees the side that is above the box in page space belongs to handle 5.
    editor->updateAnnotationData();
    const QList<double> cl = numbersOf(callout, "CL");
    ASSERT_EQ(cl.size(), 6);
    const QPointF h5 = editor->controlPoints()[5]->center();
    EXPECT_EQ(QPointF(cl[4], cl[5]), h5);
    EXPECT_EQ(textOf(callout, "LE"), QString());
    // The annotation came without LE, and the update gives it an open arrow. LE holds a name, so
    // textOf() is empty and the name is read through content().
    EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::resolved(callout->objectForKey(QStringLiteral("LE")))), QStringLiteral("OpenArrow"));
}

TEST_F(FreeTextEditorTest, DraggedCalloutKeepsItsBoxSizeFollowingTheFingerWithTheKneeByTheBox)
{
    QYLPDFAnnotationPtr a = fresh(true);
    QYLFreeTextAnnotationEditor *editor = open(a, true);
    // Up and to the right of the tip: the box ends at the finger's x and starts H below it.
    drag(editor, QPoint(100, 300), QPoint(300, 150));
    ASSERT_EQ(editor->arrowControlPoints().size(), 2);
    // The box is 200 by 80: its left edge is 300 - 200 = 100, its top 150 + 80 = 230 and its
    // bottom 310. The knee then lies at x (100 + 300) / 2 = 200 and y 310 + 20 = 330.
    EXPECT_EQ(editor->controlPoints()[0]->center(), QPointF(100, 230));
    EXPECT_EQ(editor->controlPoints()[4]->center(), QPointF(300, 310));
    EXPECT_EQ(editor->arrowControlPoints()[0]->center(), QPointF(100, 300)) << "the tip stays where the drag began";
    EXPECT_EQ(editor->arrowControlPoints()[1]->center(), QPointF(200, 330)) << "20 below the bottom middle";
    ASSERT_TRUE(editor->richTextEditor());
    QTest::mouseClick(editor->richTextEditor()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(numbersOf(a, "CL").size(), 6);
}

TEST_F(FreeTextEditorTest, CalloutSwitchWritesOrDropsIT)
{
    QYLPDFAnnotationPtr a = fresh();
    QYLFreeTextAnnotationEditor *editor = open(a, true);
    EXPECT_FALSE(editor->isCallOut());
    // Switching while the editor is open writes IT to the same annotation and takes the padding
    // from 8 to 0. Switching back removes the key instead of writing another value.
    editor->setCallOut(true);
    EXPECT_TRUE(a->isFreeTextCallout());
    EXPECT_TRUE(editor->isCallOut());
    EXPECT_EQ(editor->borderPadding(), 0);
    editor->setCallOut(false);
    EXPECT_TRUE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("IT"))));
    EXPECT_EQ(editor->borderPadding(), 8);
}
