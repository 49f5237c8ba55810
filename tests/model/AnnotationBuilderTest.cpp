// QYLAnnotationBuilder: the starting dictionary of every kind, QuadPoints from selection
// rectangles, the placing of a stored signature, and a headless round: each kind built,
// added to a page of a real file and drawn into the page's picture.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "foundation/Util.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using PdfFixtures::PageSpec;

// Annotations from the builder are read back through small helpers that turn PDF values into plain
// numbers or compare names. One table covers the kinds without needing a page, with a shared loop
// for the common entries and a function per row for the special ones. The tests that do need a
// page write a PDF into a fresh home folder, open it and select text, because markups and links
// take their quads from the page's selection. The last test installs a drawer factory that logs
// instead of painting, so the order in which a page draws its annotations can be read as a list.
QList<double> numbers(const QVariant &v)
{
    QList<double> out;
    for (const QVariant &n : QYLPDFValue::resolved(v).toList()) out << n.toDouble();
    return out;
}

// The sizes are asserted first, because the loop indexes both lists by the length of the first.
// The default tolerance leaves room for numbers that went through float on their way into the
// dictionary.
void expectNumbers(const QVariant &v, const QList<double> &want, double tolerance = 1e-4)
{
    const QList<double> got = numbers(v);
    ASSERT_EQ(got.size(), want.size()) << QYLPDFValue::content(v).toStdString();
    for (qsizetype i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "entry " << i;
}

// The type is checked along with the text, so a plain string with the same letters does not pass
// for a PDF name.
bool isNamed(const QVariant &v, const char *text)
{
    return QYLPDFValue::isName(v) && QYLPDFValue::content(v) == QLatin1String(text);
}

class AnnotationBuilderTest : public ::testing::Test {
protected:
    // The home is replaced first, so that the folders are made in the new one.
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }

    // The counter gives a new file name per call, so a test can open several documents side by
    // side. GoogleTest makes a new fixture object for each test, so the numbers start at 1 again,
    // in a fresh home.
    QYLPDFDocumentPtr open(const QList<PageSpec> &pages)
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages = pages;
        const QString path = AppPaths::documents() + QStringLiteral("/b%1.pdf").arg(++m_count);
        // An EXPECT, as a function with a return value cannot use ASSERT. Callers find out about a
        // failed load by asserting on the page.
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        return QYLPDFDocument::create(path);
    }
    int m_count = 0;
};

const QYLColor kBlue = QYLColor::rgb(0, 0, 1);
const QRectF kRect(10, 20, 100, 50);
// The same rectangle as kRect in the form a PDF Rect takes, two corners instead of a size: 10 +
// 100 = 110 and 20 + 50 = 70.
const QList<double> kRectNumbers { 10, 20, 110, 70 };
// The Rect expected from kinds that are built before they have any geometry.
const QList<double> kZero { 0, 0, 0, 0 };

} // namespace

TEST_F(AnnotationBuilderTest, EveryKindStartsWithItsDictionary)
{
    // The annotation that the reply row answers. Its number, generation and id are set to distinct
    // values so that the reference made from it can be recognised.
    auto target = QYLPDFAnnotation::create(QStringLiteral("Square"));
    target->setNum(12);
    target->setGen(3);
    target->setObjectID(QStringLiteral("target-id"));

    // One kind of annotation with what its dictionary must hold. The colour has three cases: a
    // list of components, an empty list for a "C" without numbers, and no value for a dictionary
    // that must not have "C" at all. The last member may be empty when the common checks are
    // enough.
    struct Row {
        const char *name;
        std::function<QYLPDFAnnotationPtr()> build;
        const char *subtype;
        QList<double> rect;
        std::optional<QList<double>> color;   // none: no "C"
        std::function<void(const QYLPDFAnnotation &)> further;
    };
    // Makes a check for a border style of the given width. The width is captured by value because
    // the returned function outlives this call.
    const auto bs = [](double width) {
        return [width](const QYLPDFAnnotation &a) {
            const QVariantMap b = QYLPDFValue::resolved(a.objectForKey(QStringLiteral("BS"))).toMap();
            EXPECT_NEAR(b.value(QStringLiteral("W")).toDouble(), width, 1e-6);
            EXPECT_TRUE(isNamed(b.value(QStringLiteral("S")), "S"));
        };
    };
    // Shared by plain text, text without colour and callout. The default appearance stays red
    // Helvetica at 12 points even though blue is passed in: the given colour goes into "C", not
    // into the text.
    const auto freeText = [&](const QYLPDFAnnotation &a) {
        bs(2)(a);
        EXPECT_EQ(QYLPDFValue::content(a.objectForKey(QStringLiteral("Contents"))), QStringLiteral("hello"));
        EXPECT_EQ(QYLPDFValue::content(a.objectForKey(QStringLiteral("DA"))), QStringLiteral("1 0 0 rg /Helv 12 Tf"));
    };
    const QList<Row> rows = {
        { "line", [] { return QYLAnnotationBuilder::lineAnnotationWithStartPoint({ 50, 80 }, { 10, 20 }, kBlue, 3); },
          "Line", { 10, 20, 50, 80 }, QList<double> { 0, 0, 1 },
          [&](const QYLPDFAnnotation &a) {
              // "L" keeps the start and end points in the order given, while the Rect above has
              // them sorted into lower and upper corner: 50, 80, 10, 20 against 10, 20, 50, 80.
              expectNumbers(a.objectForKey(QStringLiteral("L")), { 50, 80, 10, 20 });
              bs(3)(a);
          } },
        { "square", [] { return QYLAnnotationBuilder::shapeAnnotationWithRect(kRect, kBlue, 2, QStringLiteral("Square")); },
          "Square", kRectNumbers, QList<double> { 0, 0, 1 }, bs(2) },
        { "circle", [] { return QYLAnnotationBuilder::shapeAnnotationWithRect(kRect, kBlue, 2, QStringLiteral("Circle")); },
          "Circle", kRectNumbers, QList<double> { 0, 0, 1 }, bs(2) },
        { "ink", [] { return QYLAnnotationBuilder::inkAnnotationWithColor(kBlue, 4); }, "Ink", kZero,
          QList<double> { 0, 0, 1 },
          [&](const QYLPDFAnnotation &a) {
              bs(4)(a);
              const QVariant ink = a.objectForKey(QStringLiteral("InkList"));
              // A new ink annotation already has its list of strokes, empty but present. The
              // signature without a stored one, further down, has no such entry.
              EXPECT_TRUE(QYLPDFValue::isArray(ink));
              EXPECT_TRUE(ink.toList().isEmpty());
          } },
        { "erase", [] { return QYLAnnotationBuilder::eraseAnnotation(); }, "EraseInk", kZero, std::nullopt,
          [](const QYLPDFAnnotation &a) { EXPECT_EQ(a.type(), 26); } },
        { "lasso", [] { return QYLAnnotationBuilder::lassoAnnotation(); }, "LassoInk", kZero, std::nullopt,
          [](const QYLPDFAnnotation &a) { EXPECT_EQ(a.type(), QYLAnnotType::LassoInk); } },
        { "free text", [] { return QYLAnnotationBuilder::textAnnotationWithRect(kRect, kBlue, 2, QStringLiteral("hello")); },
          "FreeText", kRectNumbers, QList<double> { 0, 0, 1 },
          [&](const QYLPDFAnnotation &a) {
              freeText(a);
              // The "IT" entry is what tells a callout from plain free text, as both have the
              // subtype FreeText.
              EXPECT_FALSE(a.objectForKey(QStringLiteral("IT")).isValid());
          } },
        { "free text without colour",
          [] { return QYLAnnotationBuilder::textAnnotationWithRect(kRect, QYLNoColor(), 2, QStringLiteral("hello")); },
          "FreeText", kRectNumbers, QList<double> {}, freeText },
        { "callout",
          [] { return QYLAnnotationBuilder::freeTextCalloutAnnotationWithRect(kRect, kBlue, 2, QStringLiteral("hello")); },
          "FreeText", kRectNumbers, QList<double> { 0, 0, 1 },
          [&](const QYLPDFAnnotation &a) {
              freeText(a);
              EXPECT_TRUE(isNamed(a.objectForKey(QStringLiteral("IT")), "FreeTextCallout"));
          } },
        { "note", [] { return QYLAnnotationBuilder::noteAnnotationWithRect(kRect, QStringLiteral("n")); }, "Text",
          kRectNumbers, QList<double> { 0.99, 0.93, 0.55 },
          [](const QYLPDFAnnotation &a) {
              EXPECT_EQ(QYLPDFValue::content(a.objectForKey(QStringLiteral("Contents"))), QStringLiteral("n"));
              // A plain note and a reply come from the same builder function. Without a target
              // there is no "IRT", and the note gets its default colour; with one, the reference
              // is added and "C" is left out.
              EXPECT_FALSE(a.objectForKey(QStringLiteral("IRT")).isValid());
          } },
        { "reply", [&] { return QYLAnnotationBuilder::noteAnnotationWithRect(kRect, QStringLiteral("r"), target); },
          "Text", kRectNumbers, std::nullopt,
          [](const QYLPDFAnnotation &a) {
              // The reply points to its target by number, generation and id. The reference carries
              // no object data, so the target's dictionary is not copied into the reply.
              const QYLIndirectObjectPtr irt = QYLPDFValue::indirectObject(a.objectForKey(QStringLiteral("IRT")));
              ASSERT_TRUE(irt);
              EXPECT_EQ(irt->num(), 12);
              EXPECT_EQ(irt->gen(), 3);
              EXPECT_EQ(irt->objectID(), QStringLiteral("target-id"));
              EXPECT_FALSE(irt->objectData().isValid());
              EXPECT_TRUE(a.isIRTAnnotation());
          } },
        { "stamp", [] { return QYLAnnotationBuilder::stampAnnotationWithRect(kRect, kBlue, QStringLiteral("Approved")); },
          "Stamp", kRectNumbers, QList<double> { 0, 0, 1 },
          [](const QYLPDFAnnotation &a) { EXPECT_TRUE(isNamed(a.objectForKey(QStringLiteral("Name")), "Approved")); } },
        { "custom stamp", [] { return QYLAnnotationBuilder::customStampAnnotationWithRect(kRect); }, "Stamp",
          kRectNumbers, std::nullopt,
          [](const QYLPDFAnnotation &a) {
              EXPECT_TRUE(isNamed(a.objectForKey(QStringLiteral("Name")), "CustomStamp"));
              // The name alone marks a custom stamp at this point; no picture has been attached
              // yet.
              EXPECT_FALSE(a.objectForKey(QStringLiteral("Image")).isValid());
          } },
        { "sound", [] { return QYLAnnotationBuilder::soundAnnotationWithRect(kRect, kBlue, QStringLiteral("Speaker")); },
          "Sound", kRectNumbers, QList<double> { 0, 0, 1 },
          [](const QYLPDFAnnotation &a) { EXPECT_TRUE(isNamed(a.objectForKey(QStringLiteral("Name")), "Speaker")); } },
        { "polygon", [] { return QYLAnnotationBuilder::polygonAnnotationWithColor(kBlue, 2); }, "Polygon", kZero,
          QList<double> { 0, 0, 1 }, bs(2) },
        { "polyline", [] { return QYLAnnotationBuilder::polyLineAnnotationWithColor(kBlue, 2); }, "PolyLine", kZero,
          QList<double> { 0, 0, 1 }, bs(2) },
        { "signature without stored one",
          [] { return QYLAnnotationBuilder::signatureAnnotationWithTouchPoint({ 5, 5 }, kBlue, 2, {}, nullptr); },
          "Ink", kZero, QList<double> { 0, 0, 1 },
          [&](const QYLPDFAnnotation &a) {
              // Without a stored signature the touch point has no effect: the result is an empty
              // ink annotation with a zero Rect, marked as a signature by "InkSignature".
              bs(2)(a);
              EXPECT_EQ(QYLPDFValue::content(a.objectForKey(QStringLiteral("InkSignature"))), QStringLiteral("Y"));
              EXPECT_FALSE(a.objectForKey(QStringLiteral("InkList")).isValid());
          } },
        { "highlight without page", [] { return QYLAnnotationBuilder::highlightAnnotationInPage(nullptr); },
          "Highlight", kZero, QList<double> { 0.81, 0.96, 0.65 },
          [](const QYLPDFAnnotation &a) {
              // With no page there is no selection to take quads from, so the entry is missing,
              // not empty. "Rotate" is written all the same, as the integer 0.
              EXPECT_FALSE(a.objectForKey(QStringLiteral("QuadPoints")).isValid());
              const QVariant rotate = a.objectForKey(QStringLiteral("Rotate"));
              EXPECT_TRUE(QYLPDFValue::isInteger(rotate));
              EXPECT_EQ(rotate.toInt(), 0);
          } },
        { "strikeout", [] { return QYLAnnotationBuilder::strikeoutAnnotationInPage(nullptr); }, "StrikeOut", kZero,
          QList<double> { 1, 0, 0 }, nullptr },
        { "underline", [] { return QYLAnnotationBuilder::underlineAnnotationInPage(nullptr); }, "Underline", kZero,
          QList<double> { 1, 0, 0 }, nullptr },
        { "squiggly", [] { return QYLAnnotationBuilder::squigglyAnnotationInPage(nullptr); }, "Squiggly", kZero,
          QList<double> { 1, 0, 0 }, nullptr },
        { "link without page",
          [] { return QYLAnnotationBuilder::linkAnnotationWithRect(kRect, QVariant(), nullptr, kBlue, 1); }, "Link",
          kRectNumbers, QList<double> { 0, 0, 1 },
          [&](const QYLPDFAnnotation &a) {
              bs(1)(a);
              // Both optional entries stay out: quads need a page, and "A" needs an action, which
              // is an invalid variant here.
              EXPECT_FALSE(a.objectForKey(QStringLiteral("QuadPoints")).isValid());
              EXPECT_FALSE(a.objectForKey(QStringLiteral("A")).isValid());
          } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QYLPDFAnnotationPtr a = row.build();
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->isNew());
        EXPECT_TRUE(isNamed(a->objectForKey(QStringLiteral("Type")), "Annot"));
        EXPECT_TRUE(isNamed(a->objectForKey(QStringLiteral("Subtype")), row.subtype));
        expectNumbers(a->objectForKey(QStringLiteral("Rect")), row.rect);
        const QVariant c = a->objectForKey(QStringLiteral("C"));
        // Without a colour in the row the entry must be missing altogether. Colours are held to a
        // tighter tolerance than coordinates.
        if (row.color) expectNumbers(c, *row.color, 1e-6);
        else EXPECT_FALSE(c.isValid());
        const QString created = QYLPDFValue::content(a->objectForKey(QStringLiteral("CreationDate")));
        EXPECT_TRUE(created.startsWith(QStringLiteral("D:")));
        // Compared as text with the creation date, so a new annotation has to carry exactly the
        // same time in both entries.
        EXPECT_EQ(QYLPDFValue::content(a->objectForKey(QStringLiteral("M"))), created);
        EXPECT_EQ(QYLPDFValue::content(a->objectForKey(QStringLiteral("T"))), Util::getAuthor());
        // Rows with a null check have an empty std::function, and calling that would throw.
        if (row.further) row.further(*a);
    }
}

TEST_F(AnnotationBuilderTest, QuadPointsUniteOnlyRectanglesOfOneLine)
{
    struct Case {
        const char *name;
        QList<QRectF> rects;
        QList<double> quads;
    };
    // A rectangle gives eight numbers: upper left, upper right, lower left, lower right, with y
    // growing upwards. In the overlapping case the heights 0 to 10 and 2 to 12 share 8 of 10, so
    // the two become one box from 0, 0 to 18, 12. The side by side pair has equal heights but a
    // gap in x, and stays two quads in the order given, not sorted from left to right.
    const QList<Case> cases = {
        { "one", { QRectF(0, 0, 10, 10) }, { 0, 10, 10, 10, 0, 0, 10, 0 } },
        { "overlapping by 80 %", { QRectF(0, 0, 10, 10), QRectF(8, 2, 10, 10) }, { 0, 12, 18, 12, 0, 0, 18, 0 } },
        { "on two lines", { QRectF(0, 20, 10, 10), QRectF(0, 0, 10, 10) },
          { 0, 30, 10, 30, 0, 20, 10, 20, 0, 10, 10, 10, 0, 0, 10, 0 } },
        { "side by side", { QRectF(20, 0, 10, 10), QRectF(0, 0, 10, 10) },
          { 20, 10, 30, 10, 20, 0, 30, 0, 0, 10, 10, 10, 0, 0, 10, 0 } },
        { "none", {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectNumbers(QYLAnnotationBuilder::getQuadPoint(c.rects), c.quads);
    }
}

TEST_F(AnnotationBuilderTest, MarkupsAndLinksTakeThePageSelection)
{
    // The first page is rotated and has two lines of text, the second is left plain. Rotation and
    // quads can thus be traced to the page they came from.
    auto document = open({ PageSpec().withRotation(90).withContent(
                               PdfFixtures::textContent({ { 72, 700, 20, "abc" }, { 72, 650, 20, "de" } })),
                           PageSpec() });
    auto page = document->loadPage(0), other = document->loadPage(1);
    ASSERT_TRUE(page && other);
    document->selection()->startOnPage(0, 0);
    document->selection()->selectUpTo(0, 6);
    // The selection must run over both lines, one rectangle for each; the counts of quad numbers
    // below rest on this.
    ASSERT_EQ(page->numberOfSelectionRect(), 2);
    const QRectF r0 = page->selectionRectAtIndex(0), r1 = page->selectionRectAtIndex(1);

    const QYLPDFAnnotationPtr highlight = QYLAnnotationBuilder::highlightAnnotationInPage(page);
    const QRectF bound = r0.united(r1);
    // QRectF calls the smaller y its top, so with y growing upwards left and top give the lower
    // left corner that a PDF Rect starts with.
    expectNumbers(highlight->objectForKey(QStringLiteral("Rect")),
                  { bound.left(), bound.top(), bound.right(), bound.bottom() });
    // Two rectangles of eight numbers each. They lie on different lines, so they are not united.
    EXPECT_EQ(numbers(highlight->objectForKey(QStringLiteral("QuadPoints"))).size(), 16);
    // This comparison is exact, so the expected x is narrowed to float first, the precision the
    // stored number has.
    EXPECT_EQ(numbers(highlight->objectForKey(QStringLiteral("QuadPoints"))).value(0), float(r0.x()));
    EXPECT_EQ(highlight->objectForKey(QStringLiteral("Rotate")).toInt(), 90);

    const QYLPDFAnnotationPtr link = QYLAnnotationBuilder::linkAnnotationWithRect(
        kRect, QVariantMap { { QStringLiteral("S"), QYLPDFValue::name(QStringLiteral("GoTo")) } }, page, kBlue, 1);
    EXPECT_EQ(numbers(link->objectForKey(QStringLiteral("QuadPoints"))).size(), 16);
    const QVariant rotate = link->objectForKey(QStringLiteral("Rotate"));
    // A link stores the page rotation as a real number, whereas the highlight in the table above
    // has an integer. Code that reads "Rotate" has to accept both.
    EXPECT_TRUE(QYLPDFValue::isReal(rotate));
    EXPECT_EQ(rotate.toDouble(), 90.0);
    EXPECT_TRUE(link->objectForKey(QStringLiteral("A")).isValid());

    // A page without selection gives the empty markup, not another page's quads.
    const QYLPDFAnnotationPtr empty = QYLAnnotationBuilder::underlineAnnotationInPage(other);
    expectNumbers(empty->objectForKey(QStringLiteral("Rect")), kZero);
    EXPECT_FALSE(empty->objectForKey(QStringLiteral("QuadPoints")).isValid());
    // The rotation also comes from the page passed in: 0 here, although the selected page has 90.
    EXPECT_EQ(empty->objectForKey(QStringLiteral("Rotate")).toInt(), 0);
    EXPECT_FALSE(QYLAnnotationBuilder::linkAnnotationWithRect(kRect, {}, other, kBlue, 1)
                     ->objectForKey(QStringLiteral("QuadPoints"))
                     .isValid());
}

TEST_F(AnnotationBuilderTest, StoredSignatureIsPlacedAtTheTouchPoint)
{
    auto document = open({ PageSpec() });
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    // Makes a stored signature with one stroke along the diagonal of its box. Its colour and
    // author differ from what the builder is given or fills in, so the result shows which side
    // each entry came from.
    const auto stored = [](const QRectF &rect) {
        auto s = QYLPDFAnnotation::create(QStringLiteral("Ink"));
        s->setObject(QYLRectToNumberArray(rect), QStringLiteral("Rect"));
        // The inner list is wrapped in a QVariant on purpose. Bare nested braces could be taken as
        // a copy of the inner list, which would lose one level of nesting.
        s->setObject(QVariantList { QVariant(QVariantList { 0.0, 0.0, rect.width(), rect.height() }) },
                     QStringLiteral("InkList"));
        s->setObject(QStringLiteral("Y"), QStringLiteral("InkSignature"));
        s->setObject(QStringLiteral("someone else"), QStringLiteral("T"));
        s->setObject(QYLColorComponentArray(QYLColor::rgb(0, 1, 0)), QStringLiteral("C"));
        return s->saveAnnotation();
    };

    const QPointF touch(300, 400);
    const QYLPDFAnnotationPtr placed = QYLAnnotationBuilder::signatureAnnotationWithTouchPoint(
        touch, kBlue, 2, stored(QRectF(0, 0, 200, 100)), page);
    const QRectF r = QYLRectFromNumberArray(placed->objectForKey(QStringLiteral("Rect")));
    // The box shrinks from 200 by 100 to 61.2 by 30.6, a factor of 0.306 in both directions, so
    // the signature keeps its proportions.
    EXPECT_NEAR(r.width(), 61.2, 1e-3);
    EXPECT_NEAR(r.height(), 30.6, 1e-3);
    EXPECT_NEAR(r.center().x(), touch.x(), 1e-3);
    // The stored entries win, the author and dates are new.
    expectNumbers(placed->objectForKey(QStringLiteral("C")), { 0, 1, 0 });
    // The stored annotation says "someone else", but the placed one belongs to the current author.
    EXPECT_EQ(QYLPDFValue::content(placed->objectForKey(QStringLiteral("T"))), Util::getAuthor());
    // The stroke went with the box: its two points span the placed box.
    const QVariantList strokes = QYLPDFValue::resolved(placed->objectForKey(QStringLiteral("InkList"))).toList();
    ASSERT_EQ(strokes.size(), 1);
    const QList<double> points = numbers(strokes.first());
    ASSERT_EQ(points.size(), 4);
    // Taking the absolute difference here and the smaller x below keeps the check independent of
    // the direction in which the stroke runs.
    EXPECT_NEAR(std::abs(points[2] - points[0]), 61.2, 1e-3);
    EXPECT_NEAR(std::min(points[0], points[2]), r.left(), 1e-3);

    // A stored signature without width comes back unplaced.
    const QYLPDFAnnotationPtr flat = QYLAnnotationBuilder::signatureAnnotationWithTouchPoint(
        touch, kBlue, 2, stored(QRectF(5, 5, 0, 40)), page);
    // The box keeps its stored corners, 5, 5 and 5, 5 + 40 = 45, and does not move to the touch
    // point.
    expectNumbers(flat->objectForKey(QStringLiteral("Rect")), { 5, 5, 5, 45 });
}

TEST_F(AnnotationBuilderTest, EveryKindBuiltAddedAndDrawnIntoThePagePicture)
{
    QStringList drawn;
    // A drawer that paints nothing and logs the subtype of its annotation. The log is a pointer to
    // the test's own list, so a drawer must not draw after that list is gone.
    struct Recorder : QYLAnnotationDrawer {
        Recorder(QYLPDFAnnotationPtr a, QStringList *log) : annotation(std::move(a)), log(log) { }
        void drawInContext(QYLDrawingContext *) override { log->append(annotation->subtypeName()); }
        void setRenderAnnotationInsideBounds(bool) override { }
        void setFlattenning(bool) override { }
        void setSmoothType(int) override { }
        // The answer is false for highlights as well, so the markups-first order expected below
        // cannot come from the drawers; the page has to work it out itself.
        bool isMarkupDrawer() const override { return false; }
        bool isNeedDisplayInRect(const QRectF &) const override { return false; }
        QYLPDFAnnotationPtr annotation;
        QStringList *log;
    };
    // Installed before the document is opened, so that drawers made for its page come from here.
    // The function refers to the local list by reference.
    QYLDrawerFactory::setFactory([&](const QYLPDFAnnotationPtr &a) { return std::make_shared<Recorder>(a, &drawn); });

    auto document = open({ PageSpec().withContent(PdfFixtures::textContent({ { 72, 700, 20, "abc" } })) });
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    // The point falls inside "abc", which starts at 72, 700 with size 20. The selected word gives
    // the four markups and the link below something to cover.
    page->selectWordAtPoint(QPointF(80, 707));
    const QYLPDFAnnotationPtr square = QYLAnnotationBuilder::shapeAnnotationWithRect(kRect, kBlue, 1, QStringLiteral("Square"));
    // The square goes onto the page before the rest because the reply in the list below refers to
    // it. This also puts it ahead of the markups in the order of adding.
    ASSERT_TRUE(page->addAnnotation(square));
    auto stored = QYLAnnotationBuilder::inkAnnotationWithColor(kBlue, 1);
    // A new ink annotation has a zero Rect and no strokes. To serve as the stored signature it
    // needs a box with a width, and a stroke that can be scaled with it.
    stored->setObject(QYLRectToNumberArray(QRectF(0, 0, 100, 50)), QStringLiteral("Rect"));
    stored->setObject(QVariantList { QVariant(QVariantList { 0.0, 0.0, 100.0, 50.0 }) }, QStringLiteral("InkList"));
    const QList<QYLPDFAnnotationPtr> built = {
        QYLAnnotationBuilder::highlightAnnotationInPage(page),
        QYLAnnotationBuilder::strikeoutAnnotationInPage(page),
        QYLAnnotationBuilder::underlineAnnotationInPage(page),
        QYLAnnotationBuilder::squigglyAnnotationInPage(page),
        QYLAnnotationBuilder::lineAnnotationWithStartPoint({ 10, 10 }, { 50, 50 }, kBlue, 1),
        QYLAnnotationBuilder::shapeAnnotationWithRect(kRect, kBlue, 1, QStringLiteral("Circle")),
        QYLAnnotationBuilder::inkAnnotationWithColor(kBlue, 1),
        QYLAnnotationBuilder::textAnnotationWithRect(kRect, kBlue, 1, QStringLiteral("t")),
        QYLAnnotationBuilder::freeTextCalloutAnnotationWithRect(kRect, kBlue, 1, QStringLiteral("c")),
        QYLAnnotationBuilder::noteAnnotationWithRect(kRect, QStringLiteral("n")),
        QYLAnnotationBuilder::noteAnnotationWithRect(kRect, QStringLiteral("reply"), square),
        QYLAnnotationBuilder::stampAnnotationWithRect(kRect, kBlue, QStringLiteral("Draft")),
        QYLAnnotationBuilder::customStampAnnotationWithRect(kRect),
        QYLAnnotationBuilder::soundAnnotationWithRect(kRect, kBlue, QStringLiteral("Speaker")),
        QYLAnnotationBuilder::polygonAnnotationWithColor(kBlue, 1),
        QYLAnnotationBuilder::polyLineAnnotationWithColor(kBlue, 1),
        QYLAnnotationBuilder::linkAnnotationWithRect(kRect, {}, page, kBlue, 1),
        QYLAnnotationBuilder::signatureAnnotationWithTouchPoint({ 300, 300 }, kBlue, 1, stored->saveAnnotation(), page),
    };
    for (const QYLPDFAnnotationPtr &a : built) ASSERT_TRUE(page->addAnnotation(a)) << a->subtypeName().toStdString();
    // Rendering the page is what makes the drawers run, so the log is complete once this call
    // returns.
    const QYLTileImagePtr image = page->newPageImageInZoom(0.5, true);
    // The installed function holds a reference to this test's list, so it is taken out before the
    // list goes out of scope.
    QYLDrawerFactory::setFactory({});
    ASSERT_TRUE(image && !image->isNull());
    // Markups first, then the graphics in the order they were added; the link and the reply
    // are not drawn.
    EXPECT_EQ(drawn, (QStringList { "Highlight", "StrikeOut", "Underline", "Squiggly", "Square", "Line", "Circle", "Ink",
                                    "FreeText", "FreeText", "Text", "Stamp", "Stamp", "Sound", "Polygon", "PolyLine",
                                    "Ink" }));
}
