// Drawing annotations from their normal appearance streams.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/annotations/QYLPDFOSAppearanceDrawing.h"
#include "pdfkit/annotations/QYLPDFOSDocument+Annotations.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSWidgetAnnotation.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A 200 x 200 page with one annotation over (50, 50, 100, 100) whose /AP /N is a red square
// filling a form box of `formSize` units.
QYLPDFOSDocumentPtr documentWithAppearance(const QByteArray &subtype, int formSize, const QByteArray &extra = {})
{
    PdfFixtures::PdfBuilder b;
    const QByteArray n = QByteArray::number(formSize);
    // The same number sizes both /BBox and the painted square, so red covers the whole form box.
    // With formSize 10 the stream reads "0 0 10 10 re f", and filling the 100-point Rect takes a
    // scale of exactly 10.
    const int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 " + n + ' ' + n + "] /Resources << >>",
                                 "1 0 0 rg 0 0 " + n + ' ' + n + " re f");
    PdfFixtures::DocumentSpec spec;
    spec.pages = {PdfFixtures::PageSpec().withSize({200, 200})};
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /" + subtype + " /Rect [50 50 150 150] /AP << /N "
                                     + PdfFixtures::ref(form) + " >> " + extra + " >>";
    // The file lives under the test home, so a test calls freshHome() before this helper. Subtype
    // and size go into the name, as in ap-Widget-10.pdf; tests that share both share the name,
    // hence the removal before writing.
    const QString path = QDir(TestSupport::home()).filePath(QStringLiteral("ap-%1-%2.pdf").arg(QString::fromLatin1(subtype)).arg(formSize));
    QFile::remove(path);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
    return QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(path));
}

// QImage counts rows from the top while page y runs upwards, so the row is mirrored. In a
// 200-pixel image yUp 51 reads row 200 - 1 - 51 = 148.
QColor pixelAt(const QImage &image, int x, int yUp) { return image.pixelColor(x, image.height() - 1 - yUp); }
// The margins leave room for rounding in the rasterizer. Alpha is tested too, so a transparent or
// half-covered pixel does not count as painted.
bool isRed(const QColor &c) { return c.red() > 240 && c.green() < 15 && c.blue() < 15 && c.alpha() > 240; }

QImage drawn(const QYLPDFOSAnnotationPtr &a)
{
    // One pixel per point of the 200 x 200 page, which lets the tests pass page coordinates
    // straight to pixelAt(). Pixels the annotation leaves alone are expected to keep alpha 0.
    QYLBitmapContext ctx(QSize(200, 200));
    a->drawInContext(&ctx);
    return ctx.image();
}

} // namespace

TEST(AppearanceDrawing, WidgetDrawsItsStreamIntoItsBox)
{
    TestSupport::freshHome();
    const auto doc = documentWithAppearance("Widget", 10);
    // A failed read becomes an empty list, so the size assertion below catches it before first()
    // is called.
    const auto list = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0).value_or(QYLPDFOSAnnotationPtrList());
    ASSERT_EQ(list.size(), 1);
    ASSERT_TRUE(list.first()->hasAppearanceStream());
    const QImage img = drawn(list.first());
    // Rect spans 50 to 150 on both axes. The samples at 51 and 148 lie just inside opposite
    // corners, those at 48 and 152 just outside, which keeps clear of blended edge pixels.
    EXPECT_TRUE(isRed(pixelAt(img, 51, 51)));
    EXPECT_TRUE(isRed(pixelAt(img, 148, 148)));
    EXPECT_EQ(pixelAt(img, 48, 100).alpha(), 0);
    EXPECT_EQ(pixelAt(img, 152, 100).alpha(), 0);
    EXPECT_EQ(pixelAt(img, 100, 152).alpha(), 0);
}

TEST(AppearanceDrawing, ScaleIsCappedAtTen)
{
    TestSupport::freshHome();
    const auto doc = documentWithAppearance("Widget", 5);   // would need 20 to fill the box
    const auto list = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0).value_or(QYLPDFOSAnnotationPtrList());
    ASSERT_EQ(list.size(), 1);
    const QImage img = drawn(list.first());
    // Capped at 10, the 5-unit box covers only 50 points from Rect's lower left corner, so red
    // runs from 50 to 100: 97 is painted and 103 is not.
    EXPECT_TRUE(isRed(pixelAt(img, 52, 52)));
    EXPECT_TRUE(isRed(pixelAt(img, 97, 97)));
    EXPECT_EQ(pixelAt(img, 103, 103).alpha(), 0);
    // Inside Rect but right of the scaled box, so the box is neither centred nor stretched along x
    // to fill the width.
    EXPECT_EQ(pixelAt(img, 140, 60).alpha(), 0);
}

TEST(AppearanceDrawing, PageRendererDrawsAppearancesOfTheAnnotationsItIsGiven)
{
    TestSupport::freshHome();
    const auto doc = documentWithAppearance("Widget", 10);
    const auto list = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0).value_or(QYLPDFOSAnnotationPtrList());
    const QImage page = doc->renderImageForPage(0, QSizeF(200, 200), QRectF(), &list, {{kQYLPDFOSIgnoreDisplaySettings, true}});
    ASSERT_FALSE(page.isNull());
    const QImage img = page.convertToFormat(QImage::Format_ARGB32);
    // The renderer may return another pixel size than the 200 points asked for, so sample
    // positions are scaled from points to pixels.
    const double sx = img.width() / 200.0;
    // Page y up; the image's first row is the page's top.
    EXPECT_TRUE(isRed(img.pixelColor(int(100 * sx), int(100 * sx))));
    // Twenty points from the left and top edges is outside Rect. The test only rules out red,
    // since a rendered page may have an opaque background.
    EXPECT_FALSE(isRed(img.pixelColor(int(20 * sx), int(20 * sx))));
}

TEST(AppearanceDrawing, StampWithADrawnStreamShowsNoArtOfItsOwn)
{
    TestSupport::freshHome();
    const auto doc = documentWithAppearance("Stamp", 10, "/Name /SBApproved");
    const auto list = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0).value_or(QYLPDFOSAnnotationPtrList());
    ASSERT_EQ(list.size(), 1);
    const QImage img = drawn(list.first());
    // The frame's edge would be green; the stream paints it red.
    EXPECT_TRUE(isRed(pixelAt(img, 100, 50)));
    // The centre is sampled as well as the edge, so art painted over the middle of the stream
    // would also show up.
    EXPECT_TRUE(isRed(pixelAt(img, 100, 100)));
}

TEST(AppearanceDrawing, NothingToDrawAnswersNo)
{
    TestSupport::freshHome();
    const auto doc = documentWithAppearance("Widget", 10);
    const auto list = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0).value_or(QYLPDFOSAnnotationPtrList());
    ASSERT_EQ(list.size(), 1);
    // Only the return values matter here, so a small bitmap is enough.
    QYLBitmapContext ctx(QSize(10, 10));
    auto loose = std::make_shared<QYLPDFOSWidgetAnnotation>();
    EXPECT_FALSE(QYLPDFOSRenderAppearanceStream(loose.get(), &ctx));   // no provider
    // The page has a single annotation, so index 3 is past the end. The call can only answer false
    // if the renderer looks the entry up by the current index when it draws.
    list.first()->setIndexOnPage(3);                                      // no such entry
    EXPECT_FALSE(QYLPDFOSRenderAppearanceStream(list.first().get(), &ctx));
}

namespace {

bool isBlue(const QColor &c) { return c.blue() > 240 && c.red() < 15 && c.green() < 15 && c.alpha() > 240; }

} // namespace

// The box the form's matrix makes of its /BBox lands on Rect [50 50 150 150] whatever its
// origin: a box in page coordinates, a box scaled on one axis, a box a turning matrix moves to
// negative x (as applications write appearances of annotations on turned pages). Each form is
// red with a blue strip along its own left side, which must end up where the matrix puts it.
TEST(AppearanceDrawing, TheFormsBoxIsLaidOntoRectFromItsOwnOrigin)
{
    struct Case {
        const char *what;
        // The matrix text brings its own key and leading space, so an empty one leaves /Matrix out
        // of the form dictionary altogether.
        QByteArray bbox, matrix, content;
        QPoint blue, red;   // page points (y up) inside Rect
    };
    // The quarter turn maps (x, y) to (-y, x): the box becomes x -100..0, y 0..100, and the strip
    // x 0..25 becomes y 0..25. Moved by (150, 50) onto Rect, the strip lies along the bottom at y
    // 50..75, so (100, 60) is blue. The wide box needs 5 along x but 10 along y; one scale of 5
    // would leave (60, 140) empty.
    const Case cases[] = {
        { "box at the origin", "0 0 10 10", "", "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 0 0 2.5 10 re f", { 60, 100 }, { 140, 100 } },
        { "box in page coordinates", "50 50 150 150", "", "1 0 0 rg 50 50 100 100 re f 0 0 1 rg 50 50 25 100 re f",
          { 60, 100 }, { 140, 100 } },
        { "box twice as wide as high", "0 0 20 10", "", "1 0 0 rg 0 0 20 10 re f 0 0 1 rg 0 0 5 10 re f", { 60, 140 },
          { 140, 60 } },
        { "turned by a quarter", "0 0 100 100", " /Matrix [0 1 -1 0 0 0]",
          "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 0 0 25 100 re f", { 100, 60 }, { 100, 140 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes the same placed.pdf, so each starts from a new home.
        TestSupport::freshHome();
        PdfFixtures::PdfBuilder b;
        const int form = b.addStream("/Type /XObject /Subtype /Form /BBox [" + c.bbox + "]" + c.matrix + " /Resources << >>", c.content);
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 200, 200 }) };
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Widget /Rect [50 50 150 150] /AP << /N " + PdfFixtures::ref(form) + " >> >>";
        const QString path = QDir(TestSupport::home()).filePath(QStringLiteral("placed.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec, b));
        const auto doc = QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(path));
        const auto list = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0).value_or(QYLPDFOSAnnotationPtrList());
        ASSERT_EQ(list.size(), 1);
        const QImage img = drawn(list.first());
        EXPECT_TRUE(isBlue(pixelAt(img, c.blue.x(), c.blue.y()))) << "the form's left side";
        EXPECT_TRUE(isRed(pixelAt(img, c.red.x(), c.red.y())));
        // One point 10 units beyond the middle of each side, so a box shifted or scaled too far in
        // either direction is caught.
        for (const QPoint outside : { QPoint(40, 100), QPoint(160, 100), QPoint(100, 40), QPoint(100, 160) }) {
            EXPECT_EQ(pixelAt(img, outside.x(), outside.y()).alpha(), 0) << "nothing outside Rect";
        }
    }
}
