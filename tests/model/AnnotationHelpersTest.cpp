// Value forms of annotation dictionaries: rectangles, quad points, colours, DA strings,
// fonts and dash arrays.
#include "model/QYLAnnotationHelpers.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/graphics/CGGeometry.h"
#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

// Every element holds a double, so a test that needs integers or references among its numbers
// builds its own QVariantList.
QVariantList nums(std::initializer_list<double> values)
{
    QVariantList out;
    for (double v : values) out.append(v);
    return out;
}

QList<double> doubles(const QVariantList &list)
{
    QList<double> out;
    for (const QVariant &v : list) out.append(v.toDouble());
    return out;
}

// Width and height are compared with their signs, so a rectangle of negative size does not pass
// for its standardised form. The tolerance hides single precision rounding, which is about 1.5e-9
// for 0.1.
void expectRect(const QRectF &r, double x, double y, double w, double h)
{
    EXPECT_NEAR(r.x(), x, 1e-6);
    EXPECT_NEAR(r.y(), y, 1e-6);
    EXPECT_NEAR(r.width(), w, 1e-6);
    EXPECT_NEAR(r.height(), h, 1e-6);
}

} // namespace

TEST(AnnotationHelpers, RectArraysStandardiseOnWriteAndKeepSignsOnRead)
{
    // The array holds two corners, not an origin and a size. Width -5 from x = 10 covers 5 to 10,
    // and height 5 from y = 20 covers 20 to 25.
    EXPECT_EQ(doubles(QYLRectToNumberArray(QRectF(10, 20, -5, 5))), (QList<double>{5, 20, 10, 25}));
    // The same rule on the other axis: height -5 from y = 20 covers 15 to 20.
    EXPECT_EQ(doubles(QYLNumberArrayFromRect(QRectF(10, 20, 5, -5))), (QList<double>{10, 15, 15, 20}));
    expectRect(QYLRectFromNumberArray(nums({5, 20, 10, 25})), 5, 20, 5, 5);
    // Reversed corners give a negative size, as the file says.
    expectRect(QYLRectFromNumberArray(nums({10, 25, 5, 20})), 10, 25, -5, -5);
    // Integers and references are numbers too.
    QVariantList mixed{qint64(1), qint64(2), QVariant::fromValue(QYLIndirectObject::create(7, 0, qint64(3))), 4.5};
    // The third number is reached through the reference, which holds 3. The size is then 3 - 1 = 2
    // by 4.5 - 2 = 2.5.
    expectRect(QYLRectFromNumberArray(mixed), 1, 2, 2, 2.5);
    // Exactly four numbers make a rectangle. Five are refused, not cut down to the first four.
    for (const QVariantList &bad : {nums({1, 2, 3}), nums({}), nums({1, 2, 3, 4, 5})})
        EXPECT_EQ(QYLRectFromNumberArray(bad), QRectF()) << bad.size();
    EXPECT_EQ(QYLRectFromNumberArray(QVariant()), QRectF());
    // Single precision on reading.
    EXPECT_EQ(QYLRectFromNumberArray(nums({0.1, 0, 1, 1})).x(), double(0.1f));
}

TEST(AnnotationHelpers, QuadPointsRoundTripAndIgnoreAPartialGroup)
{
    // Eight numbers are four x, y points, here (0,10), (10,10), (0,0) and (10,0).
    const QList<QRectF> rects = QYLQuadPointsToRects(nums({0, 10, 10, 10, 0, 0, 10, 0}));
    ASSERT_EQ(rects.size(), 1);
    expectRect(rects[0], 0, 0, 10, 10);
    EXPECT_EQ(doubles(QYLRectsToQuadPoints(rects)), (QList<double>{0, 10, 10, 10, 0, 0, 10, 0}));

    // A rectangle of negative size is written from its standardised corners.
    const QRectF negative(10, 10, -4, -2);
    // The rectangle covers x from 10 - 4 = 6 to 10 and y from 10 - 2 = 8 to 10. Its points are
    // written with the larger y first, and within each pair the smaller x first.
    EXPECT_EQ(doubles(QYLRectsToQuadPoints(&negative, 1)), (QList<double>{6, 10, 10, 10, 6, 8, 10, 8}));

    // Points in any order give their bounding box; a partial trailing group is left out.
    QVariantList q = nums({5, 1, 1, 1, 5, 7, 1, 7, 20, 20, 30, 30, 20, 30, 30, 20, 99, 99, 98});
    // The list has 19 numbers: two groups of eight and three left over. In the first group x runs
    // from 1 to 5 and y from 1 to 7, which gives the box 1, 1, 4, 6.
    const QList<QRectF> two = QYLQuadPointsToRects(q);
    ASSERT_EQ(two.size(), 2);
    expectRect(two[0], 1, 1, 4, 6);
    expectRect(two[1], 20, 20, 10, 10);
    // Seven numbers are one short of a group, so there is no rectangle at all.
    EXPECT_TRUE(QYLQuadPointsToRects(nums({1, 2, 3, 4, 5, 6, 7})).isEmpty());
    EXPECT_TRUE(QYLQuadPointsToRects(nums({})).isEmpty());
    // A null pointer is accepted with a count of zero, and a negative count is treated as empty.
    EXPECT_TRUE(QYLRectsToQuadPoints(nullptr, 0).isEmpty());
    EXPECT_TRUE(QYLRectsToQuadPoints(&negative, -1).isEmpty());
}

TEST(AnnotationHelpers, ColourArraysOfZeroToFourNumbers)
{
    // An empty array is a colour of its own, valid but fully transparent. Arrays of two or five
    // numbers match no colour model and give an invalid colour.
    const QYLColor clear = QYLColorFromComponentArray(nums({}));
    ASSERT_TRUE(clear.isValid());
    EXPECT_EQ(clear.alpha(), 0.0);

    const QYLColor gray = QYLColorFromComponentArray(nums({0.5}));
    EXPECT_EQ(gray, QYLColor::gray(0.5, 1));

    EXPECT_FALSE(QYLColorFromComponentArray(nums({0.5, 0.5})).isValid());
    EXPECT_EQ(QYLColorFromComponentArray(nums({1, 0, 0})), QYLColor::rgb(1, 0, 0, 1));
    const QYLColor cmyk = QYLColorFromComponentArray(nums({0, 1, 1, 0}));
    EXPECT_EQ(cmyk.model(), QYLColor::Model::CMYK);
    EXPECT_EQ(cmyk, QYLColor::cmyk(0, 1, 1, 0, 1));
    EXPECT_FALSE(QYLColorFromComponentArray(nums({0, 0, 0, 0, 0})).isValid());

    // Components without alpha, one per model component; none for no colour.
    EXPECT_EQ(doubles(QYLColorComponentArray(QYLColor::gray(0.25, 0.5))), (QList<double>{0.25}));
    EXPECT_EQ(doubles(QYLColorComponentArray(QYLColor::rgb(0, 0.5, 1))), (QList<double>{0, 0.5, 1}));
    EXPECT_EQ(QYLColorComponentArray(QYLColor::cmyk(0, 0, 0, 1)).size(), 4);
    // Writing and reading are not symmetrical here: no colour is written as an empty array, which
    // reads back as a valid transparent colour.
    EXPECT_TRUE(QYLColorComponentArray(QYLNoColor()).isEmpty());
}

TEST(AnnotationHelpers, ColourOfDAStrings)
{
    struct Case {
        const char *da;
        QYLColor expected;
    } cases[] = {
        {"1 0 0 rg /Helv 12 Tf", QYLColor::rgb(1, 0, 0)},
        {"/Helv 12 Tf 0 0.5 1 rg", QYLColor::rgb(0, 0.5, 1)},
        {"/Helv 12 Tf", QYLColor::rgb(0, 0, 0)},
        {"0.5 g /Helv 12 Tf", QYLColor::rgb(0, 0, 0)},   // gray operator is not read
        {"0 rg /Helv 12 Tf", QYLColor::rgb(0, 0, 0)},    // too few operands
        {"1 1 rg", QYLColor::rgb(0, 0, 0)},
        {"rg", QYLColor::rgb(0, 0, 0)},
        {"", QYLColor::rgb(0, 0, 0)},
    };
    // The colour operator is found before or after the font. Without an rg that has three operands
    // in front of it the result is black, and the model is checked as well because that fallback
    // must also be RGB.
    for (const Case &c : cases) {
        const QYLColor got = QYLColorFromDAString(QString::fromLatin1(c.da));
        EXPECT_EQ(got.model(), QYLColor::Model::RGB) << c.da;
        EXPECT_EQ(got, c.expected) << c.da << " got " << got.description().toStdString();
    }
}

TEST(AnnotationHelpers, DashTableBothWays)
{
    // Written: the standard arrays.
    EXPECT_EQ(doubles(QYLDashArrayForPattern(1)), (QList<double>{4, 4}));
    EXPECT_EQ(doubles(QYLDashArrayForPattern(2)), (QList<double>{6, 2}));
    EXPECT_EQ(doubles(QYLDashArrayForPattern(3)), (QList<double>{6, 10}));
    // Only patterns 1 to 3 have a standard array; the numbers on either side of them give an empty
    // one.
    EXPECT_TRUE(QYLDashArrayForPattern(0).isEmpty());
    EXPECT_TRUE(QYLDashArrayForPattern(4).isEmpty());

    struct Case {
        QVariantList array;
        qint64 pattern;
        QList<qreal> lengths;
    } cases[] = {
        {nums({4, 4}), 1, {4, 4}},
        {nums({6, 2}), 2, {6, 2}},
        {nums({6, 10}), 3, {6, 10}},
        // Arrays of older files, which carried a phase as their last number.
        {nums({4, 0}), 1, {4, 4}},
        {nums({6, 2, 0}), 2, {6, 2}},
        {nums({6, 10, 14}), 3, {6, 10}},
        {QVariantList{qint64(6), qint64(10), qint64(14)}, 3, {6, 10}},
        {nums({4.4, 4.9}), 1, {double(4.4f), double(4.9f)}},   // compared by integer values
        // Anything else is a plain dash array.
        {nums({3}), 0, {3}},
        {nums({2, 1, 3}), 0, {2, 1, 3}},
        {nums({0, 0}), 0, {}},
        {nums({3, -1}), 0, {}},
        {nums({}), 0, {}},
    };
    // Both readers get the same array and must agree on it. For {6, 10, 14} the pattern is 3 and
    // the last number is dropped; for {4, 0} the gap becomes 4. {4.4, 4.9} matches {4, 4} because
    // fractions are cut off, where rounding would turn 4.9 into 5, yet its lengths keep the
    // fractions. Pattern 0 with lengths is a custom dash; without lengths there is nothing to
    // dash.
    for (const Case &c : cases) {
        EXPECT_EQ(QYLDashPatternFromArray(c.array), c.pattern) << QYLPDFValue::describe(c.array).toStdString();
        EXPECT_EQ(QYLDashLengthsFromArray(c.array), c.lengths) << QYLPDFValue::describe(c.array).toStdString();
    }
    EXPECT_EQ(QYLDashPatternFromArray(QVariant()), 0);
    EXPECT_TRUE(QYLDashLengthsFromArray(QYLPDFValue::name(QStringLiteral("D"))).isEmpty());
}

TEST(AnnotationHelpers, FontsOfDAStrings)
{
    const QFont system = QYLFontFromDAString(QStringLiteral("no font here"));
    EXPECT_NEAR(QYLFontSizeOfFont(system), 12, 0.01);
    // A font name without a size and Tf falls back to 12 points, and so does a size of zero.
    EXPECT_NEAR(QYLFontSizeOfFont(QYLFontFromDAString(QStringLiteral("1 0 0 rg /Helv"))), 12, 0.01);
    EXPECT_NEAR(QYLFontSizeOfFont(QYLFontFromDAString(QStringLiteral("/Helv 0 Tf"))), 12, 0.01);

    // An installed family and an installed PostScript name.
    const QFont sans = QYLFontFromDAString(QStringLiteral("0 g /DejaVuSans 9.5 Tf"));
    // This and the family checks below need the DejaVu fonts installed on the machine that runs
    // the tests.
    EXPECT_EQ(sans.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_NEAR(QYLFontSizeOfFont(sans), 9.5, 0.01);
    const QFont bold = QYLFontFromDAString(QStringLiteral("/DejaVuSans-Bold 10 Tf"));
    // The part after the hyphen ends up as a style of the font, not as part of its family name.
    EXPECT_EQ(bold.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(bold.bold());
    const QFont mono = QYLFontFromDAString(QStringLiteral("/DejaVuSansMono-Oblique 8 Tf"));
    EXPECT_EQ(mono.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(mono.italic());

    // A name with #xx escapes, as the editor writes a family with a space.
    const QFont escaped = QYLFontFromDAString(QStringLiteral("/DejaVu#20Sans#20Mono 9 Tf 0 0 1 rg"));
    EXPECT_EQ(escaped.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_NEAR(QYLFontSizeOfFont(escaped), 9, 0.01);

    // A family fontconfig substitutes by name ("Bitstream Vera Sans" is DejaVu's ancestor).
    QFont vera;
    // The font comes back through the pointer and the return value tells whether one was found, so
    // the checks on it make sense only after success.
    ASSERT_TRUE(QYLPlatformFont(QStringLiteral("BitstreamVeraSans-Bold"), 11, &vera));
    EXPECT_EQ(vera.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(vera.bold());

    // A name nothing knows is not made from the generic fallback: the system font comes
    // at the requested size.
    EXPECT_FALSE(QYLPlatformFont(QStringLiteral("QYLNoSuchFontFamily"), 10, nullptr));
    const QFont unknown = QYLFontFromDAString(QStringLiteral("/QYLNoSuchFontFamily 7 Tf"));
    EXPECT_EQ(unknown.family(), system.family());
    EXPECT_NEAR(QYLFontSizeOfFont(unknown), 7, 0.01);

    // The tables.
    EXPECT_EQ(QYLFontAliasTable().value(QStringLiteral("Helv")), QStringLiteral("Helvetica"));
    // The sizes pin the tables, so adding or removing an entry means changing the count here too.
    EXPECT_EQ(QYLFontAliasTable().size(), 14);
    EXPECT_EQ(QYLStandardFontNameTable().value(QStringLiteral("Times-Roman")), QStringLiteral("TimesNewRomanPSMT"));
    EXPECT_EQ(QYLStandardFontNameTable().value(QStringLiteral("ArialMT,BoldItalic")),
              QStringLiteral("Helvetica-BoldOblique"));
    EXPECT_EQ(QYLStandardFontNameTable().size(), 36);
}

TEST(AnnotationHelpers, Geometry)
{
    const QPointF pts[] = {{3, 4}, {-1, 10}, {7, -2}};
    // x runs from -1 to 7 and y from -2 to 10, hence 8 by 12.
    expectRect(QYLBoundingRectOfPoints(pts, 3), -1, -2, 8, 12);
    // One point gives a rectangle of no size at that point, while no points give a default QRectF.
    expectRect(QYLBoundingRectOfPoints(pts, 1), 3, 4, 0, 0);
    EXPECT_EQ(QYLBoundingRectOfPoints(pts, 0), QRectF());
    EXPECT_EQ(QYLBoundingRectOfPointValues({}), QRectF());
    expectRect(QYLRectFromTwoPoints({5, 5}, {1, 9}), 1, 5, 4, 4);

    // The union ignores null rectangles and reads negative sizes standardised.
    const QRectF three[] = {QRectF(0, 0, 1, 1), CGRectNull(), QRectF(5, 5, -1, -1)};
    // The last rectangle covers 4 to 5 on both axes, so its union with the unit square reaches
    // from 0 to 5.
    expectRect(QYLUnionOfRects(three, 3), 0, 0, 5, 5);
    EXPECT_EQ(QYLUnionOfRects(three, 0), QRectF());

    // The centre (10, 5) stays in place while the sides swap to 10 by 20, so the origin moves to
    // 10 - 5 = 5 and 5 - 10 = -5.
    const QRectF turned = QYLRotateRectAboutCenter(90, QRectF(0, 0, 20, 10));
    expectRect(turned, 5, -5, 10, 20);
    // A turn of zero keeps the negative width as it is.
    EXPECT_EQ(QYLRotateRectAboutCenter(0, QRectF(1, 2, -3, 4)), QRectF(1, 2, -3, 4));
    EXPECT_NEAR(QYLDegreesToRadians(180), M_PI, 1e-12);

    QVariantList list{1, 2, 3};
    QYLSwapArrayObjects(list, 0, 2);
    EXPECT_EQ(list, (QVariantList{3, 2, 1}));
    QYLSwapArrayObjects(list, 0, 9);   // out of range: nothing
    EXPECT_EQ(list, (QVariantList{3, 2, 1}));
}

TEST(AnnotationHelpers, FontNamesOfDAStringsAreDecodedPDFNames)
{
    struct Case { const char *da; const char *name; };
    const Case cases[] = {
        { "/Helvetica 12 Tf 1 0 0 rg", "Helvetica" },
        { "1 0 0 rg /Helv 12 Tf", "Helv" },
        { "/DejaVu#20Sans 12 Tf", "DejaVu Sans" },
        { "/A#28b#29#2Fc 9 Tf", "A(b)/c" },
        { "/Caf#C3#A9 9 Tf", "Caf\u00e9" },
        { "/Bad#2 9 Tf", "Bad#2" },         // not two hex digits: kept
        { "/Odd#zz 9 Tf", "Odd#zz" },
        { "0 g", "" },
    };
    for (const Case &c : cases) {
        // The end of the name has to be found before its escapes are decoded, since a decoded
        // space or slash belongs to the name. Decoded bytes are then read together as UTF-8: C3
        // and A9 make one letter. A string without a font gives an empty name.
        EXPECT_EQ(QYLFontNameFromDAString(QString::fromUtf8(c.da)), QString::fromUtf8(c.name)) << c.da;
    }
}
