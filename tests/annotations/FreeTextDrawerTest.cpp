// The free text drawer: appearance streams, text rectangles and their inverse, borders and
// callout lines, plain text aligned by Q, rich text that loads nothing, upright text on
// rotated pages, moving and the hit path.
#include "DrawerTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/drawers/QYLDrawerSupport.h"
#include "annotations/drawers/QYLFreeTextDrawer.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace DrawerTest;

namespace {

// Blue stands for plain text, borders and callout lines, while the boxes below are filled with
// other colours, so a single pixel tells which part drew it.
const QString kBlueText = QStringLiteral("/Helv 14 Tf 0 0 1 rg");

// The map is taken by value so that the default DA can be added to it; a case that brings its own
// DA keeps it.
QYLPDFAnnotationPtr freeText(const QRectF &rect, QVariantMap entries = {})
{
    if (!entries.contains(QStringLiteral("DA"))) entries.insert(QStringLiteral("DA"), kBlueText);
    return annot("FreeText", rect, entries);
}

bool isBlue(const QColor &c) { return c.alpha() > 128 && c.blue() > 128 && c.red() < 100 && c.green() < 100; }
bool isRed(const QColor &c) { return c.alpha() > 128 && c.red() > 200 && c.green() < 60 && c.blue() < 60; }

QImage draw(const std::shared_ptr<QYLFreeTextDrawer> &d, QSize size = QSize(200, 120), qreal scale = 1)
{
    return onImage(size, drawing(d), false, scale);
}

} // namespace

// The test below writes a PDF into the documents folder and loads it, so the home and its folders
// must exist first. The tests further down build their annotations in memory and do without them.
class FreeTextFromFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
};

TEST_F(FreeTextFromFile, WithAnAppearanceOnlyTheStreamIsDrawn)
{
    PdfFixtures::PdfBuilder b;
    // The BBox is 60 by 40, the size of Rect [20 20 80 60], so the fill maps onto the rect without
    // scaling. The annotation's other entries ask for red, blue, a dashed border and a line, and
    // would leave ink of another colour if they were drawn.
    const int ap = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 60 40]", "0 1 0 rg 0 0 60 40 re f");
    PdfFixtures::DocumentSpec spec;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /FreeText /Rect [20 20 80 60] /C [1 0 0] /DA (/Helv 12 Tf 0 0 1 rg) "
                                 "/Contents (text) /BS << /W 3 /S /D /D [2] >> /CL [100 100 90 90 80 60] /AP << /N "
                                 + PdfFixtures::ref(ap) + " >> >>";
    const QString path = AppPaths::documents() + QStringLiteral("/ft.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec, b));
    auto doc = QYLPDFDocument::create(path);
    const QYLPDFPagePtr page = doc->loadPage(0);
    QYLPDFAnnotationPtr a;
    for (const QYLPDFAnnotationPtr &x : page->annotations())
        if (x->type() == QYLAnnotType::FreeText) a = x;
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->hasAP());
    const QImage image = draw(std::make_shared<QYLFreeTextDrawer>(a));
    // The stream's green fills Rect, solid to its edge; no box colour, border, text or line.
    EXPECT_EQ(inkBox(image), QRect(20, 20, 60, 40));
    EXPECT_TRUE(inkBox(image, [](const QColor &c) { return c.alpha() > 0 && (c.red() > 30 || c.blue() > 30); }).isNull());
    EXPECT_EQ(at(image, 20.5, 40).rgb(), qRgb(0, 255, 0));
}

TEST(FreeText, TextRectAndItsInverse)
{
    // With four RD numbers, each side loses its number plus half the border width. In the second
    // case x = 10 + 5 + 1 = 16, y = 10 + 6 + 1 = 17, width = 100 - 12 - 2 = 86 and height = 50 -
    // 14 - 2 = 34.
    const struct {
        QRectF rect;
        QVariant rd;
        double width;   // < 0: no BS
        QRectF text;
    } cases[] = {
        { QRectF(10, 10, 100, 50), QVariant(), 2, QRectF(11, 11, 98, 48) },
        { QRectF(10, 10, 100, 50), nums({ 5, 6, 7, 8 }), 2, QRectF(16, 17, 86, 34) },
        { QRectF(10, 10, 100, 50), nums({ 5, 6, 7 }), 2, QRectF(11, 11, 98, 48) },   // not 4 numbers: absent
        { QRectF(10, 10, 100, 50), nums({ 5, 6, 7, 8 }), -1, QRectF(15, 16, 88, 36) }, // no CL, no BS: width 0
        { QRectF(0, 0, 30, 20), nums({ 1.5, 2, 2.5, 3 }), 0.5, QRectF(1.75, 2.25, 25.5, 14.5) },
    };
    for (const auto &c : cases) {
        QVariantMap e;
        if (c.rd.isValid()) e.insert(QStringLiteral("RD"), c.rd);
        if (c.width >= 0) e.insert(QStringLiteral("BS"), border(c.width));
        QYLFreeTextDrawer d(freeText(c.rect, e));
        EXPECT_EQ(d.textDrawRect(), c.text);
        const QRectF back = d.annotRectFromTextRect(d.textDrawRect());
        EXPECT_NEAR(back.x(), c.rect.x(), 1e-9);
        EXPECT_NEAR(back.y(), c.rect.y(), 1e-9);
        EXPECT_NEAR(back.width(), c.rect.width(), 1e-9);
        EXPECT_NEAR(back.height(), c.rect.height(), 1e-9);
    }
    // RD as large as Rect: an empty text rect, and nothing at all is drawn.
    const auto empty = std::make_shared<QYLFreeTextDrawer>(freeText(QRectF(10, 10, 100, 50), {
        { QStringLiteral("RD"), nums({ 50, 25, 50, 25 }) }, { QStringLiteral("C"), nums({ 1, 0, 0 }) },
        { QStringLiteral("Contents"), QStringLiteral("text") }, { QStringLiteral("CL"), nums({ 150, 100, 120, 80, 110, 40 }) } }));
    // The RD numbers take 50 + 50 off the width and 25 + 25 off the height. C, Contents and CL are
    // set as well, so a fill, text or line that ignored the empty rect would leave ink.
    EXPECT_TRUE(empty->textDrawRect().isEmpty());
    EXPECT_TRUE(inkBox(draw(empty)).isNull());
}

TEST(FreeText, BordersWithAndWithoutCalloutsAndBorderStyles)
{
    const QVariantMap base { { QStringLiteral("C"), nums({ 1, 0, 0 }) } };
    // No CL and no BS: no border, the box is only filled.
    QYLFreeTextDrawer plain(freeText(QRectF(20, 20, 100, 60), base));
    EXPECT_EQ(plain.lineWidth(), 0);
    const QImage a = draw(std::make_shared<QYLFreeTextDrawer>(freeText(QRectF(20, 20, 100, 60), base)));
    // x 20.5 is the middle of the first unit inside the left edge, where a border would lie; red
    // there means that the fill reaches the edge.
    EXPECT_TRUE(isRed(at(a, 20.5, 50)));
    EXPECT_EQ(inkBox(a), QRect(20, 20, 100, 60));
    // A callout without BS keeps width 1: its line and the box's border in the text colour.
    QVariantMap callout = base;
    // CL runs from the tip (180, 110) over the knee (150, 100) to the end (120, 50); the two
    // samples below are the midpoints of its legs.
    callout.insert(QStringLiteral("CL"), nums({ 180, 110, 150, 100, 120, 50 }));
    const auto withLine = std::make_shared<QYLFreeTextDrawer>(freeText(QRectF(20, 20, 100, 60), callout));
    EXPECT_EQ(withLine->lineWidth(), 1);
    const QImage b = draw(withLine, QSize(200, 120), 4);
    EXPECT_TRUE(isBlue(at(b, 20.5, 50, 4)));
    EXPECT_TRUE(isBlue(at(b, 165, 105, 4)));   // on the knee-to-tip leg
    EXPECT_TRUE(isBlue(at(b, 135, 75, 4)));    // on the end-to-knee leg
}

TEST(FreeText, CalloutLinesOfOtherLengthsAndEndings)
{
    const struct {
        const char *what;
        QVariant cl;
        QVariant le;
        bool line;          // ink half-way along the line's last leg
        bool filledHead;    // the head's inside filled with C
        bool headArm;       // an arm of the head stroked
    } cases[] = {
        { "six numbers", nums({ 180, 60, 150, 60, 120, 60 }), QVariant(), true, false, false },
        { "four numbers: tip and end", nums({ 180, 60, 120, 60 }), QVariant(), true, false, false },
        { "five numbers: no line", nums({ 180, 60, 150, 60, 120 }), QVariant(), false, false, false },
        { "open arrow", nums({ 180, 60, 150, 60, 120, 60 }), name("OpenArrow"), true, false, true },
        { "closed arrow in an array", nums({ 180, 60, 150, 60, 120, 60 }), names({ "ClosedArrow" }), true, true, true },
        { "an empty ending array", nums({ 180, 60, 150, 60, 120, 60 }), QVariantList(), true, false, false },
        { "an unknown ending", nums({ 180, 60, 150, 60, 120, 60 }), name("Bogus"), true, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap e { { QStringLiteral("C"), nums({ 1, 0, 0 }) }, { QStringLiteral("CL"), c.cl }, { QStringLiteral("BS"), border(2) } };
        if (c.le.isValid()) e.insert(QStringLiteral("LE"), c.le);
        const QImage image = draw(std::make_shared<QYLFreeTextDrawer>(freeText(QRectF(20, 20, 100, 80), e)), QSize(200, 120), 4);
        // (165, 60) is 15 behind the tip, so a head 12 long does not reach it and blue there comes
        // from the line itself.
        EXPECT_EQ(isBlue(at(image, 165, 60, 4)), c.line);
        // Width 2: a head 12 long with its tip at (180, 60), pointing at the tip.
        EXPECT_EQ(isRed(at(image, 172, 62.2, 4)), c.filledHead);
        // The arms spread by 1 for each 1.7 back from the tip, so 6 behind it an arm is about 3.5
        // off the line. The fill sample above sits 8 behind and 2.2 off: clear of the line's half
        // width of 1, and inside the arm, which is about 4.7 off there.
        EXPECT_EQ(isBlue(at(image, 174, 60 + 6 / 1.7, 4)), c.headArm);
    }
}

TEST(FreeText, PlainTextAlignedByQ)
{
    const struct {
        QVariant q;
        // A Q of 3 is reported as it stands but drawn like 0: quadding() gives the stored number,
        // and the placement falls back to the left.
        int quadding;
        const char *where;
    } cases[] = {
        { QVariant(), 0, "left" },
        { QYLNumberValue(0), 0, "left" },
        { QYLNumberValue(1), 1, "centre" },
        { QYLNumberValue(2), 2, "right" },
        { QYLNumberValue(3), 3, "left" },
    };
    const QRectF rect(10, 10, 180, 40);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        QVariantMap e { { QStringLiteral("Contents"), QStringLiteral("IIII") } };
        if (c.q.isValid()) e.insert(QStringLiteral("Q"), c.q);
        const auto d = std::make_shared<QYLFreeTextDrawer>(freeText(rect, e));
        EXPECT_EQ(d->quadding(), c.quadding);
        // inkBox counts y as the page does, upwards, so the box spans 10 to 50 with its top at 50,
        // and a line hanging from the top has ink above 40.
        const QRect ink = inkBox(draw(d), isBlue);
        ASSERT_FALSE(ink.isNull());
        const double centre = ink.center().x();
        if (std::string(c.where) == "left") {
            EXPECT_LT(ink.left(), 20);
        } else if (std::string(c.where) == "centre") {
            EXPECT_NEAR(centre, rect.center().x(), 4);
        } else {
            EXPECT_GT(ink.right(), 178);
        }
        // The first line hangs from the top of the text rect.
        EXPECT_GT(ink.bottom(), 40);
    }
}

TEST(FreeText, RichTextWinsAndSkippingLeavesTheBox)
{
    const QRectF rect(10, 10, 180, 60);
    const QString rc = QStringLiteral("<body><p style=\"color:#ff0000;font-size:16pt\">Rich</p></body>");
    const QVariantMap both { { QStringLiteral("RC"), rc }, { QStringLiteral("Contents"), QStringLiteral("Plain") },
                             { QStringLiteral("C"), nums({ 1, 1, 1 }) } };
    // The skip flag holds back the text drawn from Contents. RC is drawn in both rounds, and its
    // presence keeps Contents out even when nothing is skipped.
    for (bool skip : { false, true }) {
        SCOPED_TRACE(skip);
        auto d = std::make_shared<QYLFreeTextDrawer>(freeText(rect, both));
        d->setSkipDrawTextContents(skip);
        const QImage image = draw(d);
        EXPECT_FALSE(inkBox(image, isRed).isNull());    // the rich text
        EXPECT_TRUE(inkBox(image, isBlue).isNull());    // never the plain one
    }
    // Only Contents: skipping leaves the box but no text.
    auto plain = std::make_shared<QYLFreeTextDrawer>(freeText(rect, { { QStringLiteral("Contents"), QStringLiteral("Plain") },
                                                                      { QStringLiteral("C"), nums({ 1, 1, 0 }) } }));
    EXPECT_FALSE(inkBox(draw(plain), isBlue).isNull());
    plain->setSkipDrawTextContents(true);
    const QImage skipped = draw(plain);
    EXPECT_TRUE(inkBox(skipped, isBlue).isNull());
    EXPECT_EQ(at(skipped, 100, 40).rgb(), qRgb(255, 255, 0));
}

TEST(FreeText, RichTextLoadsNoResources)
{
    const QString rc = QStringLiteral("<body><img src=\"file:///dev/zero\" width=\"40\" height=\"40\"/>"
                                      "<img src=\"http://127.0.0.1:9/x.png\"/><p style=\"color:#ff0000\">after</p></body>");
    const auto d = std::make_shared<QYLFreeTextDrawer>(freeText(QRectF(10, 10, 180, 100), { { QStringLiteral("RC"), rc } }));
    QElapsedTimer timer;
    timer.start();
    const QImage image = draw(d);
    // Reading /dev/zero would not come to an end, so the time limit catches an image that is
    // opened. The red paragraph stands after both images and shows that the drawing went on past
    // them.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(inkBox(image, isRed).isNull());
}

namespace {
// Whether an "L" seen upright in `image` (y down, as shown) stands upright: a full stem at
// the left, a foot along the bottom, nothing at the top right.
bool uprightL(const QImage &shown)
{
    // Grows to the bounds of the blue pixels. It stays empty when there are none, and the size
    // test below then returns false.
    QRect box;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (isBlue(shown.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    if (box.width() < 4 || box.height() < 6) return false;
    const auto blue = [&](int x, int y) { return isBlue(shown.pixelColor(x, y)); };
    const int midY = box.center().y();
    // The samples lie one pixel inside the bounds. An L turned by 180 degrees has its stem on the
    // right, so the sample that must be blank at the right middle rejects it.
    return blue(box.left() + 1, box.top() + 1) && blue(box.left() + 1, midY) && blue(box.right() - 1, box.bottom() - 1)
        && !blue(box.right() - 1, box.top() + 1) && !blue(box.right() - 1, midY);
}
} // namespace

TEST(FreeText, TextStandsUprightOnTheRotatedPageItWasMadeOn)
{
    const struct {
        double rotate;   // the page's rotation, as the annotation records it
        QRectF rect;
    } cases[] = { { 0, QRectF(20, 20, 80, 80) }, { 90, QRectF(20, 20, 80, 80) }, { 180, QRectF(20, 20, 80, 80) },
                  { 270, QRectF(20, 20, 80, 80) } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotate);
        QVariantMap e { { QStringLiteral("Contents"), QStringLiteral("L") }, { QStringLiteral("DA"), QStringLiteral("/Helv 40 Tf 0 0 1 rg") } };
        if (c.rotate != 0) e.insert(QStringLiteral("Rotate"), QYLNumberValue(c.rotate));
        // The image is square and the box, 20 to 100 of 120, sits in its middle, so a quarter turn
        // of the image leaves the box where it was.
        const QImage page = draw(std::make_shared<QYLFreeTextDrawer>(freeText(c.rect, e)), QSize(120, 120));
        // A page with /Rotate r is shown turned r degrees clockwise.
        const QImage shown = page.transformed(QTransform().rotate(c.rotate));
        EXPECT_TRUE(uprightL(shown));
        // The text stays inside its box.
        EXPECT_TRUE(QRect(20, 20, 80, 80).contains(inkBox(page, isBlue)));
    }
}

TEST(FreeText, MovingShiftsTheCalloutAndHitPathCoversLineAndBox)
{
    const auto a = freeText(QRectF(20, 20, 100, 60), { { QStringLiteral("CL"), nums({ 180, 110, 150, 100, 120, 50 }) },
                                                       { QStringLiteral("RD"), nums({ 10, 10, 10, 10 }) },
                                                       { QStringLiteral("BS"), border(2) } });
    QYLFreeTextDrawer d(a);
    const QPainterPath hit = d.newHitPathRef();
    // The line's band: (width + 2) / 2 on each side of the leg from (150, 100) to (180, 110).
    const QPointF onLeg(165, 105), normal(-10 / std::hypot(30.0, 10.0), 30 / std::hypot(30.0, 10.0));
    // The leg's direction is (30, 10), so `normal` is a unit vector across it. With width 2 the
    // band reaches (2 + 2) / 2 = 2 to each side, which puts 1.9 inside and 2.1 outside.
    EXPECT_TRUE(hit.contains(onLeg));
    EXPECT_TRUE(hit.contains(onLeg + normal * 1.9));
    EXPECT_FALSE(hit.contains(onLeg + normal * 2.1));
    EXPECT_TRUE(hit.contains(QPointF(70, 50)));     // the text box
    // The text rect starts at 20 + 10 + 1 = 31, past the RD and half the border, so x 25 is inside
    // Rect but misses the box.
    EXPECT_FALSE(hit.contains(QPointF(25, 50)));    // the RD margin, outside both
    // The move is written into the annotation itself: CL and Rect both shift by (5, -3), and a hit
    // path asked for afterwards follows the new position.
    d.translateAnnotationByDelta(QPointF(5, -3));
    EXPECT_EQ(QYLDrawerSupport::numbers(a->objectForKey(QStringLiteral("CL"))), (QList<qreal> { 185, 107, 155, 97, 125, 47 }));
    EXPECT_EQ(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))), QRectF(25, 17, 100, 60));
    EXPECT_TRUE(d.newHitPathRef().contains(QPointF(170, 102)));
}

TEST(FreeText, FontAndColourFromDA)
{
    // The colour stands before the font here, so reading DA may not rely on their order. A font
    // size of 0 yields 12.
    QYLFreeTextDrawer d(freeText(QRectF(0, 0, 10, 10), { { QStringLiteral("DA"), QStringLiteral("0.5 0 1 rg /Helv 0 Tf") } }));
    EXPECT_EQ(d.textColor(), QYLColor::rgb(0.5, 0, 1));
    EXPECT_DOUBLE_EQ(QYLFontSizeOfFont(d.textFont()), 12);
    // Built with annot() because freeText() would add the blue DA; without a DA the text colour is
    // black.
    QYLFreeTextDrawer none(annot("FreeText", QRectF(0, 0, 10, 10)));
    EXPECT_EQ(none.textColor(), QYLColor::rgb(0, 0, 0));
}
