// The document's text search, its form, its document-level scripts, stream data and link
// lookups, on PDF files the tests write and the document's real cache database.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLForm.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <QPainterPath>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using PdfFixtures::TextRun;
using PdfFixtures::ref;

// Gives a page whose only content is the given runs; links, widgets and other entries are added by
// the tests that need them.
PdfFixtures::PageSpec page(const QList<TextRun> &runs)
{
    return PdfFixtures::PageSpec().withContent(PdfFixtures::textContent(runs));
}

// Words drawn half an em apart on one line, so that Poppler reads a space between them.
QList<TextRun> words(const QList<QByteArray> &list, double x = 72, double y = 700, double size = 20)
{
    // A three-letter word at size 20 moves x by 3 * 0.6 * 20 + 0.5 * 20 = 46, so such words start
    // at 72, 118, 164 and 210. The highlight checks further down count on this step; changing the
    // factors or defaults moves their sample points off the words.
    QList<TextRun> runs;
    for (const QByteArray &w : list) {
        runs << TextRun { x, y, size, w };
        x += w.size() * 0.6 * size + 0.5 * size;   // wider than any Helvetica glyph
    }
    return runs;
}

// Each test starts from an empty home with the application's folders in place, so neither PDF
// files nor cached attributes pass from one test to the next. The folders must exist before open()
// writes into the documents folder.
class DocumentServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    // The form factory is static and outlives the test. One test installs a lambda that holds
    // references to its own locals, so it has to be removed before another test builds a form.
    void TearDown() override { QYLForm::setFactory({}); }

    // Writes the spec to a numbered file and opens it. The builder is taken by value, so a caller
    // can pass its own and keep it. The write is checked with EXPECT, since an ASSERT macro only
    // works in a function returning void.
    QYLPDFDocumentPtr open(const PdfFixtures::DocumentSpec &spec, PdfFixtures::PdfBuilder builder = {})
    {
        const QString path = AppPaths::documents() + QStringLiteral("/doc%1.pdf").arg(++m_count);
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, std::move(builder)));
        return QYLPDFDocument::create(path);
    }
    QYLPDFDocumentPtr open(const QList<PdfFixtures::PageSpec> &pages)
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages = pages;
        return open(spec);
    }

    // Incremented before use, so the first file is doc1.pdf. Tests that open several documents get
    // a separate file for each one.
    int m_count = 0;
};

} // namespace

TEST_F(DocumentServicesTest, RangesOfWordsInOrder)
{
    using R = QList<QYLTextRange>;
    // The text is searched over its full length. A missing value in ranges stands for "not found",
    // which is different from an empty list; otherwise there is one start and length pair per word
    // of the terms.
    struct Case {
        const char *name;
        QString terms, text;
        std::optional<R> ranges;
    };
    // In "The big cat sat" the words start at 0, 4, 8 and 12. "the cat" therefore gives { 0, 3 }
    // and { 8, 3 }, with "big" skipped between them. A doubled or leading space leaves an empty
    // term, and that makes the whole search fail instead of being ignored.
    const QList<Case> cases = {
        { "two words", "the cat", "The big cat sat", R { { 0, 3 }, { 8, 3 } } },
        { "case ignored", "CAT", "the cat", R { { 4, 3 } } },
        { "words out of order", "cat the", "The big cat sat", std::nullopt },
        { "a later word missing", "the dog", "The big cat sat", std::nullopt },
        { "two spaces in a row", "the  cat", "The big cat sat", std::nullopt },
        { "a leading space", " cat", "The big cat sat", std::nullopt },
        { "line break between words", "big\ncat", "The big cat sat", R { { 4, 3 }, { 8, 3 } } },
        { "empty terms", "", "The big cat sat", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QYLPDFDocument::rangesOfString(c.terms, { 0, c.text.size() }, c.text), c.ranges);
    }
    // Only inside the range.
    EXPECT_EQ(QYLPDFDocument::rangesOfString("cat", { 0, 10 }, "The big cat sat"), std::nullopt);
    // The range covers offsets 10 to 14, "t sat". The "at" of "cat" begins at 9 and is left out,
    // so the match is the one in "sat". Its start, 13, counts from the beginning of the text and
    // not from the beginning of the range.
    EXPECT_EQ(QYLPDFDocument::rangesOfString("at", { 10, 5 }, "The big cat sat"), (R { { 13, 2 } }));
}

TEST_F(DocumentServicesTest, SearchHitsWithSnippetsAndHighlights)
{
    // Each page serves one group of checks: words with others between them, a match far from the
    // start of the text, repeated and overlapping matches, and a page with no text at all.
    auto document = open({ page(words({ "The", "big", "cat", "sat" })),
                           page({ { 20, 700, 5, QByteArray(99, 'b') }, { 20, 650, 20, "cat" } }),
                           page(words({ "cat", "and", "cat", "ababa" })), PdfFixtures::PageSpec() });
    ASSERT_EQ(document->pageCount(), 4);

    // Two words with another between them: the highlight covers both words only.
    auto hits = document->searchResultOnPage(0, QStringLiteral("the cat"));
    ASSERT_EQ(hits.size(), 1);
    // The snippet is the page's text with the line end shown as a space, hence the trailing blank.
    EXPECT_EQ(hits[0]->text(), QStringLiteral("The big cat sat "));
    // The term range runs from the start of the first word to the end of the last, 8 + 3 = 11, and
    // so includes "big". Only the highlight path leaves the word between them out.
    EXPECT_EQ(hits[0]->searchTermRange(), (QYLTextRange { 0, 11 }));
    EXPECT_EQ(hits[0]->page(), 0);
    // The words start 46 units apart, at 72, 118, 164 and 210. The sample points at x 75, 138, 166
    // and 212 therefore fall inside "The", "big", "cat" and "sat" in turn.
    const QPainterPath &path = hits[0]->highlightPath();
    const double y = 700 + 4;   // inside every glyph box of the line
    EXPECT_TRUE(path.contains(QPointF(75, y)));                        // T
    EXPECT_FALSE(path.contains(QPointF(72 + 56 + 10, y)));             // b of big
    EXPECT_TRUE(path.contains(QPointF(72 + 2 * 46 + 2, y)));           // c of cat
    EXPECT_FALSE(path.contains(QPointF(72 + 3 * 46 + 2, y)));          // s of sat
    EXPECT_EQ(document->searchResultOnPage(0, QStringLiteral("THE CAT")).size(), 1);
    EXPECT_TRUE(document->searchResultOnPage(0, QStringLiteral("the  cat")).isEmpty());

    // A match far into the text: 25 characters before it, nothing after.
    hits = document->searchResultOnPage(1, QStringLiteral("cat"));
    ASSERT_EQ(hits.size(), 1);
    // The 99 letters and the line end put "cat" at offset 100, so the snippet starts at 75. It
    // holds the last 24 letters, the line end as a space, and the match: 24 + 1 + 3 = 28
    // characters.
    EXPECT_EQ(hits[0]->text(), QString(24, QLatin1Char('b')) + QStringLiteral(" cat"));
    EXPECT_EQ(hits[0]->text().size(), 28);
    // The range is relative to the snippet, not to the page, where the match would be at 100.
    EXPECT_EQ(hits[0]->searchTermRange(), (QYLTextRange { 25, 3 }));

    // Two occurrences in order; an overlapping one is not found again.
    hits = document->searchResultOnPage(2, QStringLiteral("cat"));
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0]->searchTermRange(), (QYLTextRange { 0, 3 }));
    // The second "cat" is at offset 8 of "cat and cat ababa". Fewer than 25 characters come before
    // it, so its snippet starts at the beginning of the text and the offset stays 8.
    EXPECT_EQ(hits[1]->searchTermRange(), (QYLTextRange { 8, 3 }));
    EXPECT_LT(hits[0]->highlightPath().boundingRect().x(), hits[1]->highlightPath().boundingRect().x());
    // "ababa" holds "aba" at its offsets 0 and 2. The search goes on after the end of the first
    // match, so the second, which shares an "a" with it, does not count.
    EXPECT_EQ(document->searchResultOnPage(2, QStringLiteral("aba")).size(), 1);

    // No text, no page, the page -1.
    EXPECT_TRUE(document->searchResultOnPage(3, QStringLiteral("cat")).isEmpty());
    // Pages count from 0 to 3, so 4 is the first number past the end.
    EXPECT_TRUE(document->searchResultOnPage(4, QStringLiteral("cat")).isEmpty());
    // As an unsigned number -1 is the largest value there is. It must be refused as a page, even
    // though it turns negative again when converted to a signed type.
    EXPECT_TRUE(document->searchResultOnPage(quint64(-1), QStringLiteral("cat")).isEmpty());
}

// Two document scripts in the name tree's top array, one a string and one a stream; a
// script only under /Kids is not read.
TEST_F(DocumentServicesTest, NamedScripts)
{
    PdfFixtures::PdfBuilder b;
    // The backslashes are PDF string escapes. They have to be gone from the script that is read
    // back, which is app.alert(1); in the expected text.
    const int stringScript = b.add("<< /S /JavaScript /JS (app.alert\\(1\\);) >>");
    // The inner addStream() runs before the outer add(), so the stream already has its object
    // number when the action that refers to it is written.
    const int streamScript = b.add("<< /S /JavaScript /JS " + ref(b.addStream({}, "var x = 2;")) + " >>");
    const int kidScript = b.add("<< /S /JavaScript /JS (never\\(\\);) >>");
    // An action of another kind in the same name array, which must add nothing to the scripts.
    const int uri = b.add("<< /S /URI /URI (http://example.com) >>");
    const int kid = b.add("<< /Names [(c) " + ref(kidScript) + "] >>");
    const int tree = b.add("<< /Names [(a) " + ref(stringScript) + " (b) " + ref(streamScript) + " (u) " + ref(uri) +
                           "] /Kids [" + ref(kid) + "] >>");
    PdfFixtures::DocumentSpec spec;
    spec.extraCatalogEntries = "/Names << /JavaScript " + ref(tree) + " >>";
    auto document = open(spec, b);
    // Scripts are joined in the order of the array, each followed by a space and a line break. The
    // URI entry leaves no blank line behind.
    EXPECT_EQ(document->namedJavaScript(), QStringLiteral("app.alert(1); \nvar x = 2; \n"));

    // Names as an object of its own, with only a script under /Kids.
    PdfFixtures::PdfBuilder k;
    const int only = k.add("<< /Names [(c) " + ref(k.add("<< /S /JavaScript /JS (never\\(\\);) >>")) + "] >>");
    const int names = k.add("<< /JavaScript << /Kids [" + ref(only) + "] >> >>");
    PdfFixtures::DocumentSpec kidsOnly;
    kidsOnly.extraCatalogEntries = "/Names " + ref(names);
    // QString() compares equal to any empty string, so this check does not tell a null result from
    // an empty one.
    EXPECT_EQ(open(kidsOnly, k)->namedJavaScript(), QString());
    EXPECT_EQ(open(PdfFixtures::DocumentSpec())->namedJavaScript(), QString());
}

// Page 0 is object 12; the named destination "there" leads to page 2 by reference.
TEST_F(DocumentServicesTest, PageReferencesAndDestinations)
{
    PdfFixtures::PdfBuilder b;
    // Eight fillers take numbers 1 to 8. The catalog, the page tree and the font follow as 9 to
    // 11, and the blank pages become 12, 13 and 14. Adding or removing an object here shifts every
    // page number used below.
    for (int i = 0; i < 8; ++i) b.add("<< >>");
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
    spec.extraCatalogEntries = "/Dests << /there [14 0 R /Fit] >>";
    auto document = open(spec, b);
    ASSERT_EQ(document->pageCount(), 3);

    const auto first = document->lookupPageRefFromPageNumber(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->num(), 12);
    EXPECT_EQ(first->objectID(), QStringLiteral("page-12-0"));
    // A page number past the end gives a null reference, not that of the last page.
    EXPECT_FALSE(document->lookupPageRefFromPageNumber(3));

    const auto there = document->lookupDestName(QStringLiteral("there"));
    ASSERT_TRUE(there);
    EXPECT_EQ(document->lookupPageByLinkDes(there), 2);

    // Makes a destination that has only a page reference, so that the lookup cannot fall back on
    // an index.
    const auto byRef = [](qint64 num) {
        auto d = QYLLinkDest::create();
        d->setPageRef(QYLIndirectObject::makeReference(num, 0));
        return d;
    };
    const auto byIndex = [](qint64 index) {
        auto d = QYLLinkDest::create();
        d->setPageNo(index);
        return d;
    };
    struct Case {
        const char *name;
        QYLLinkDestPtr dest;
        qint64 page;
    };
    // Object 13 is page 1, while object 3 is one of the fillers: it exists in the file but is no
    // page. Indexes outside 0 to 2 give -1 and are not moved to the nearest page.
    const QList<Case> cases = {
        { "none", nullptr, -1 },
        { "page reference", byRef(13), 1 },
        { "reference of no page", byRef(3), -1 },
        { "index", byIndex(1), 1 },
        { "index past the last page", byIndex(5), -1 },
        { "negative index", byIndex(-2), -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document->lookupPageByLinkDes(c.dest), c.page);
    }

    auto named = QYLLinkActionGoTo::create();
    named->setNamedDest(QStringLiteral("there"));
    // Index 0 differs from the page of "there", so the result 2 shows which of the two was used.
    named->setLinkDest(byIndex(0));   // the name comes first
    EXPECT_EQ(document->lookupPageNoFromLinkAction(named), 2);
    named->setNamedDest(QStringLiteral("nowhere"));
    // The link destination for page 0 is still set. A name that cannot be found ends the lookup
    // with -1 and does not fall back on it.
    EXPECT_EQ(document->lookupPageNoFromLinkAction(named), -1);
    auto direct = QYLLinkActionGoTo::create();
    direct->setLinkDest(byIndex(1));
    EXPECT_EQ(document->lookupPageNoFromLinkAction(direct), 1);
    EXPECT_EQ(document->lookupPageNoFromLinkAction(nullptr), -1);
    EXPECT_EQ(direct->kind(), QYLLinkAction::GoTo);
}

// Links of real files name their target in every form the format allows: a destination array
// (direct or as an object of its own), a named destination as a string or, in older files, as a
// name. Each reaches its page through the document, by /Dest and by a go-to action.
TEST_F(DocumentServicesTest, LinksReachTheirPageInEveryFormOfDestination)
{
    PdfFixtures::PdfBuilder b;
    // Objects 1 to 8 are the builder's, then the catalog, the page tree, the font, page 0 (12) with
    // its seven links (13 to 19), page 1 (20) and page 2 (21).
    const int array = b.add("[21 0 R /Fit]");
    for (int i = 1; i < 8; ++i) b.add("<< >>");
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
    spec.extraCatalogEntries = "/Dests << /there [21 0 R /Fit] >>";
    // All seven forms lead to page 2, so one expected value serves for every link.
    const QList<QByteArray> targets { "/Dest [21 0 R /Fit]", "/Dest " + PdfFixtures::ref(array), "/Dest (there)", "/Dest /there",
                                      "/A << /S /GoTo /D " + PdfFixtures::ref(array) + " >>", "/A << /S /GoTo /D (there) >>",
                                      "/A << /S /GoTo /D /there >>" };
    // Link i has its left edge at 10 + 40 * i and is 30 units wide, so the rectangles do not
    // overlap and the left edge identifies the link.
    for (int i = 0; i < targets.size(); ++i)
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Link /Rect [" + QByteArray::number(10 + 40 * i) + " 10 "
                + QByteArray::number(40 + 40 * i) + " 40] " + targets[i] + " >>";
    auto document = open(spec, b);
    ASSERT_EQ(document->pageCount(), 3);
    const QYLPDFPagePtr first = document->loadPage(0);
    first->loadAnnotations();
    const QList<QYLPDFAnnotationPtr> links = first->linkAnnotations();
    ASSERT_EQ(links.size(), targets.size());
    for (const QYLPDFAnnotationPtr &link : links) {
        // Gets the target's index back from the left edge, for example (90 - 10) / 40 = 2. The
        // check thus does not depend on the order in which the page returns its links.
        const int i = int(QYLPDFValue::resolved(link->objectForKey(QStringLiteral("Rect"))).toList().value(0).toDouble() - 10) / 40;
        ASSERT_TRUE(i >= 0 && i < targets.size());
        SCOPED_TRACE(targets[i].constData());
        const QVariant dest = link->objectForKey(QStringLiteral("Dest"));
        // A link carries either /Dest or /A here. Both ways yield a go-to action, so the page
        // lookup after this is the same for all.
        const QYLLinkActionPtr action = QYLPDFValue::isNull(dest) ? QYLLinkAction::linkActionFromActionDict(link->objectForKey(QStringLiteral("A")))
                                                                 : QYLLinkAction::linkActionFromDest(dest);
        ASSERT_TRUE(action && action->kind() == QYLLinkAction::GoTo);
        // The kind was checked just above, which is what allows a static cast.
        EXPECT_EQ(document->lookupPageNoFromLinkAction(std::static_pointer_cast<QYLLinkActionGoTo>(action)), 2);
    }
}

// An archived action must bring back its name and both parts of its destination, the page index
// and the page reference. The unarchiver is given the list of classes it may create, so the
// action's class has to be in that list.
TEST_F(DocumentServicesTest, GoToActionArchivesItsDestinationAndName)
{
    auto dest = QYLLinkDest::create();
    dest->setPageNo(4);
    dest->setPageRef(QYLIndirectObject::makeReference(12, 0));
    auto action = QYLLinkActionGoTo::create();
    action->setLinkDest(dest);
    action->setNamedDest(QStringLiteral("chapter 2"));
    EXPECT_TRUE(QYLPDFValue::archiveClasses().contains(QStringLiteral("QYLLinkActionGoTo")));
    const QByteArray data = KeyedArchiver::archivedData(action);
    ASSERT_FALSE(data.isEmpty());
    auto back = KeyedUnarchiver::unarchivedObjectOfClass<QYLLinkActionGoTo>(data, QYLPDFValue::archiveClasses());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->namedDest(), QStringLiteral("chapter 2"));
    ASSERT_TRUE(back->linkDest());
    EXPECT_EQ(back->linkDest()->pageNo(), 4);
    ASSERT_TRUE(back->linkDest()->pageRef());
    EXPECT_EQ(back->linkDest()->pageRef()->num(), 12);
    // An empty action stays empty.
    auto empty = KeyedUnarchiver::unarchivedObjectOfClass<QYLLinkActionGoTo>(
        KeyedArchiver::archivedData(QYLLinkActionGoTo::create()), QYLPDFValue::archiveClasses());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->linkDest());
    // Null and not merely empty: a name that was never set must not come back as one that was,
    // since a name takes precedence over the destination when the page is looked up.
    EXPECT_TRUE(empty->namedDest().isNull());
}

namespace {

// A form with one text field (a parent with one widget kid, the default appearance font
// Helv) and one push button with an icon, field and widget in one dictionary.
PdfFixtures::DocumentSpec formSpec(PdfFixtures::PdfBuilder &b)
{
    // Field and widget refer to each other, so their numbers are reserved before either is
    // written. On a new builder they are 1, 2 and 3, and the tests look widgets up by these
    // numbers.
    const int field = b.reserve();
    const int widget = b.reserve();
    const int button = b.reserve();
    b.set(field, "<< /FT /Tx /T (name) /V (Hello) /Kids [" + ref(widget) + "] >>");
    b.set(widget, "<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /Parent " + ref(field) +
                      " /DA (/Helv 12 Tf 0 g) >>");
    // 65536 is bit 17 of /Ff, the push button flag of the PDF format. The /I entry under /MK is
    // what makes it an icon button.
    b.set(button, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [10 50 60 80] /MK << /I " +
                      ref(b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "")) + " >> >>");
    PdfFixtures::DocumentSpec spec;
    // The page lists widgets while the form lists fields. The text field is thus named by its kid
    // here and by its parent there, and the button, being both, appears under the same number in
    // each.
    spec.pages = { PdfFixtures::PageSpec().withExtraEntries("/Annots [" + ref(widget) + ' ' + ref(button) + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(field) + ' ' + ref(button) + "] /DA (/Helv 0 Tf 0 g) >>";
    return spec;
}

} // namespace

TEST_F(DocumentServicesTest, FormFromTheFileAndItsWidgets)
{
    PdfFixtures::PdfBuilder b;
    const PdfFixtures::DocumentSpec spec = formSpec(b);
    auto document = open(spec, b);
    const QYLFormPtr form = document->getAcroForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(document->getAcroForm(), form) << "built once";
    EXPECT_FALSE(document->loadingAcroForm());
    const auto fields = form->fields();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].identifier, QStringLiteral("name"));
    EXPECT_EQ(fields[0].displayValue, QStringLiteral("Hello"));
    ASSERT_EQ(fields[0].widgets.size(), 1);
    ASSERT_EQ(fields[1].widgets.size(), 1);

    // Widgets by reference (field object 1, widget 2, button 3 of the builder).
    const auto widget = form->findWidgetByIndirectObject(QYLIndirectObject::makeReference(2, 0));
    ASSERT_TRUE(widget);
    // The lookup returns the very object held by the field, so a change made through one is seen
    // through the other.
    EXPECT_EQ(widget, fields[0].widgets[0]);
    EXPECT_EQ(widget->annot()->num(), 2);
    // /Rect gives two corners, [10 10 110 30], and QRectF takes a corner and a size, so the width
    // is 100 and the height 20.
    EXPECT_EQ(widget->rect(), QRectF(10, 10, 100, 20));
    EXPECT_EQ(widget->fontName(), QStringLiteral("Helv"));
    EXPECT_FALSE(form->findWidgetByIndirectObject(QYLIndirectObject::makeReference(1, 0))) << "a field, no widget";
    const auto button = std::dynamic_pointer_cast<QYLFormWidgetButton>(
        form->findWidgetByIndirectObject(QYLIndirectObject::makeReference(3, 0)));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isIconButton());
    EXPECT_EQ(std::dynamic_pointer_cast<QYLFormWidgetButton>(widget), nullptr);
    EXPECT_FALSE(form->isXFAForm());
    EXPECT_TRUE(form->xfaDatasets().isEmpty());

    // Modified flags belong to the field; merging takes the new annotation and keeps the
    // old one's page.
    widget->setModified(true);
    // The field list is a copy taken earlier, but its flag is a shared atomic that the widget also
    // holds, so the change is visible in it.
    EXPECT_TRUE(fields[0].modified->load());
    auto replacement = QYLPDFAnnotation::create(QStringLiteral("Widget"));
    replacement->setObject(QVariantList { 0, 0, 40, 40 }, QStringLiteral("Rect"));
    replacement->setObject(QYLPDFValue::fromObject(QYLIndirectObject::makeReference(4, 0)), QStringLiteral("P"));
    // Taken before the merge, because afterwards the widget returns only the new annotation.
    const auto old = widget->annot();
    widget->mergeDataWithAnnot(replacement);
    EXPECT_EQ(widget->annot(), replacement);
    EXPECT_EQ(widget->rect(), QRectF(0, 0, 40, 40));
    EXPECT_TRUE(old->objectForKey(QStringLiteral("P")).isValid());
    widget->setRenderInAPContext(true);
    EXPECT_TRUE(widget->renderInAPContext());

    // A new root field from a widget annotation.
    auto added = QYLPDFAnnotation::create(QStringLiteral("Widget"));
    added->setObject(QStringLiteral("typed"), QStringLiteral("V"));
    added->setObjectID(QStringLiteral("NEW-WIDGET"));
    added->setNum(QYLNewObjectNumber);
    // The annotation has no /T and no parent, so the form has to make up the field's name.
    const auto addedWidget = form->appendFieldWidget(added);
    ASSERT_TRUE(addedWidget);
    EXPECT_EQ(addedWidget->annot(), added);
    ASSERT_EQ(form->fields().size(), 3);
    // 36 characters is the length of a UUID written with hyphens.
    EXPECT_EQ(form->fields()[2].identifier.size(), 36);
    EXPECT_EQ(form->fields()[2].displayValue, QStringLiteral("typed"));
    // The new widget must be found by its reference at once, without building the form again.
    EXPECT_EQ(form->findWidgetByIndirectObject(added->annotRef()), addedWidget);
    // The form's dictionary grows together with the field list. It is this dictionary that gets
    // stored, so a field missing from it would be lost.
    EXPECT_EQ(QYLPDFValue::resolved(QYLPDFValue::entry(form->acroFormObject(), QStringLiteral("Fields"))).toList().size(), 3);
    // A dictionary that is no widget makes a field without a widget.
    EXPECT_FALSE(form->appendFieldWidget(QYLPDFAnnotation::create(QStringLiteral("Square"))));
    // A null return does not mean that nothing was added: the field count still goes from 3 to 4.
    ASSERT_EQ(form->fields().size(), 4);
    EXPECT_TRUE(form->fields()[3].widgets.isEmpty());

    // Stored as the cache attribute, and the document changed.
    EXPECT_FALSE(document->hasChange());
    // Editing widgets and adding fields did not mark the document as changed; storing the form
    // does.
    document->updateAcroForm();
    EXPECT_TRUE(document->hasChange());
    bool ok = false;
    const QVariant stored = QYLPDFValue::unarchive(document->dbManager()->attributeWithName(QStringLiteral("AcroForm")), &ok);
    ASSERT_TRUE(ok);
    // The two fields of the file and the two added ones.
    EXPECT_EQ(QYLPDFValue::resolved(QYLPDFValue::entry(stored, QStringLiteral("Fields"))).toList().size(), 4);
}

TEST_F(DocumentServicesTest, TheCacheAttributeWinsAndAMissingFormIsAskedAgain)
{
    PdfFixtures::PdfBuilder b;
    const PdfFixtures::DocumentSpec spec = formSpec(b);
    auto document = open(spec, b);
    // Differs from the file's form in both entries, no fields and another /DA, so the checks show
    // which source was used.
    const QVariantMap cached { { QStringLiteral("Fields"), QVariantList() }, { QStringLiteral("DA"), QStringLiteral("cached") } };
    // Has to be stored before the first getAcroForm(), since the form is built once and then kept.
    ASSERT_TRUE(document->dbManager()->addAttributeWithName(QStringLiteral("AcroForm"), QYLPDFValue::archive(cached)));
    const QYLFormPtr form = document->getAcroForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::entry(form->acroFormObject(), QStringLiteral("DA"))), QStringLiteral("cached"));
    EXPECT_TRUE(form->fields().isEmpty());

    // Without AcroForm: none, and asked again on the next call.
    auto plain = open(PdfFixtures::DocumentSpec());
    EXPECT_FALSE(plain->getAcroForm());
    // The failed lookup just before must not be remembered, or the attribute added now would never
    // be seen.
    ASSERT_TRUE(plain->dbManager()->addAttributeWithName(QStringLiteral("AcroForm"), QYLPDFValue::archive(cached)));
    EXPECT_TRUE(plain->getAcroForm());

    // An empty form on demand, kept as the document's form.
    auto other = open(PdfFixtures::DocumentSpec());
    other->updateAcroForm();
    EXPECT_FALSE(other->hasChange()) << "no form, nothing stored";
    const QYLFormPtr empty = other->createEmptyFormIfNeeded();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->fields().isEmpty());
    // A second call must return the same form; a new one would drop fields added to the first.
    EXPECT_EQ(other->createEmptyFormIfNeeded(), empty);
    EXPECT_EQ(other->getAcroForm(), empty);
}

// The form is built on the access queue; its scripts are read from inside that build, and
// another thread sees the loading flag meanwhile.
TEST_F(DocumentServicesTest, LoadingFlagWhileTheFormBuilds)
{
    PdfFixtures::PdfBuilder b;
    PdfFixtures::DocumentSpec spec = formSpec(b);
    // Appended to the entries formSpec() wrote, so the leading space keeps the two keys apart. The
    // script's action stands directly in the array instead of behind a reference.
    spec.extraCatalogEntries += " /Names << /JavaScript << /Names [(a) << /S /JavaScript /JS (init\\(\\);) >>] >> >>";
    auto document = open(spec, b);

    // The factory sets building once it has been entered, and then waits for release. Between the
    // two the test knows that a build is under way.
    std::atomic<bool> building { false }, release { false };
    QYLForm::setFactory([&](const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &doc) -> QYLFormPtr {
        building.store(true);
        // The deadline ends the wait even if release is never set. Should loadingAcroForm() ever
        // wait for the build, reader.join() would return after 20 seconds instead of blocking
        // forever.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!release.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::make_shared<QYLForm>(acroForm, doc);
    });
    QYLFormPtr built;
    // getAcroForm() does not return before the factory does, so it needs a thread of its own while
    // this one goes on.
    std::thread caller([&] { built = document->getAcroForm(); });
    while (!building.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool seen = false;
    std::thread reader([&] { seen = document->loadingAcroForm(); });
    reader.join();
    // EXPECT and not ASSERT: returning here would destroy the caller thread while it is still
    // joinable, and that ends the whole program.
    EXPECT_TRUE(seen);
    release.store(true);
    caller.join();
    // Read only after the join, which makes the other thread's write to built visible here.
    ASSERT_TRUE(built);
    EXPECT_FALSE(document->loadingAcroForm());
    EXPECT_EQ(built->documentJavaScript(), QStringLiteral("init(); \n"));
}

TEST_F(DocumentServicesTest, StreamDataFromTheCacheOrTheFile)
{
    PdfFixtures::PdfBuilder b;
    const int stream = b.addStream({}, "file bytes");
    auto document = open(PdfFixtures::DocumentSpec(), b);

    // This stream is not in the file and has no real object number. Its object ID is the key under
    // which the cache database keeps it.
    auto cached = QYLStreamObject::create(QYLNewObjectNumber, 0);
    cached->setObjectID(QStringLiteral("NEW-STREAM"));
    cached->setStreamData("cached bytes");
    ASSERT_TRUE(document->dbManager()->addStreamWithID(QStringLiteral("NEW-STREAM"), cached));

    // Carries only its number and ID, without data, so the bytes have to come from the file.
    auto inFile = QYLStreamObject::create(stream, 0);
    inFile->setObjectID(QStringLiteral("OBJ-%1").arg(stream));
    auto neither = QYLStreamObject::create(9999, 0);
    neither->setObjectID(QStringLiteral("OBJ-9999"));

    EXPECT_EQ(document->extractStreamData(cached), QByteArray("cached bytes"));
    EXPECT_EQ(document->extractStreamData(inFile), QByteArray("file bytes"));
    // Null and not just empty, so that a caller can tell a stream that was not found from one
    // without any bytes.
    EXPECT_TRUE(document->extractStreamData(neither).isNull());
    EXPECT_TRUE(document->extractStreamData(nullptr).isNull());

    // Objects fetched through the queue.
    EXPECT_TRUE(QYLPDFValue::isStream(document->fetchObjectWithNum(stream, 0)));
    // An unknown number gives an invalid value, not an empty dictionary.
    EXPECT_FALSE(document->fetchObjectWithNum(9999, 0).isValid());
}

// Needs neither a home folder nor a document, since the widget is built directly from an
// annotation.
TEST(FormWidgetFont, TheDANameIsReadAsADecodedPDFName)
{
    // In a PDF name, # and two hex digits stand for one character: #20 is a space and #2F a slash.
    // The name must be found before Tf wherever it stands in the string, and a string without Tf
    // gives an empty name.
    const struct { const char *da; const char *name; } cases[] = {
        { "/Helv 0 Tf 0 g", "Helv" },
        { "0 g /DejaVu#20Sans 9 Tf", "DejaVu Sans" },
        { "/A#2Fb 9 Tf", "A/b" },
        { "0 g", "" },
    };
    for (const auto &c : cases) {
        QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Widget"));
        a->setObject(QString::fromLatin1(c.da), QStringLiteral("DA"));
        // The second argument is the modified flag, which a form's field would otherwise share
        // with its widget.
        QYLFormWidget widget(a, std::make_shared<std::atomic<bool>>(false));
        EXPECT_EQ(widget.fontName(), QString::fromUtf8(c.name)) << c.da;
    }
}
