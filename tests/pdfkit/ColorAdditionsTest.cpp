// The kit's colour additions: colours from PDF colour arrays (read from a real file and from
// converted values), the property text, web and hexadecimal forms, components and derived colours.
#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"

#include <gtest/gtest.h>

using namespace QYLPDFOSKitAdditions;

namespace {

// A one-page PDF whose catalog holds `entries`, with a correct cross-reference table.
QByteArray pdfWithCatalogEntries(const QByteArray &entries)
{
    // Position gives the object number, index 0 being object 1. The references 2 0 R and 3 0 R and
    // the trailer's /Root 1 0 R depend on this order.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + entries + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position of its "N 0 obj" line,
        // which the cross-reference table has to hold.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 heads the free list:
    // three objects give "0 4". The trailer's /Size uses the same count.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A cross-reference entry is exactly 20 bytes long: a 10-digit offset, then the 10 bytes of "
    // 00000 n " and newline. Readers may seek by that width, so the zero padding and the space
    // before the newline have to stay.
    for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Nothing stands for an invalid colour, Transparent for a valid gray whose two components are both
// 0. The two must not be mixed up.
enum class Expect { Nothing, Transparent, Gray, RGB, CMYK };

struct ArrayCase {
    const char *name;
    QByteArray pdf;        // the array as written in the file
    QVariantList values;   // the same array as converted values
    Expect expect;
    // Alpha comes last, so gray has two components, RGB four and CMYK five.
    QList<qreal> components;
};

const QList<ArrayCase> &arrayCases()
{
    // Only 0, 1, 3 or 4 numbers make a colour. Whole numbers are held as qint64 and fractions as
    // double, and both kinds have to be accepted as components.
    static const QList<ArrayCase> cases = {
        {"one number: opaque gray", "[0.5]", {0.5}, Expect::Gray, {0.5, 1}},
        {"empty: transparent", "[]", {}, Expect::Transparent, {0, 0}},
        {"three numbers: opaque RGB", "[1 0 0]", {qint64(1), qint64(0), qint64(0)}, Expect::RGB, {1, 0, 0, 1}},
        {"four numbers: opaque CMYK", "[0 0 0 1]", {qint64(0), qint64(0), qint64(0), qint64(1)}, Expect::CMYK,
         {0, 0, 0, 1, 1}},
        {"two numbers: nothing", "[0.2 0.3]", {0.2, 0.3}, Expect::Nothing, {}},
        {"five numbers: nothing", "[0 0 0 0 1]", {0.0, 0.0, 0.0, 0.0, 1.0}, Expect::Nothing, {}},
        {"a name among numbers: nothing", "[1 /Red 0]", {1.0, QYLPDFValue::name("Red"), 0.0}, Expect::Nothing, {}},
    };
    return cases;
}

// The ASSERTs leave only this helper, so the calling loops go on with their next case after a
// failure.
void expectColor(const QYLColor &c, const ArrayCase &k)
{
    switch (k.expect) {
    case Expect::Nothing:
        EXPECT_FALSE(c.isValid());
        // An invalid colour has no components worth comparing, so the check ends here.
        return;
    // The transparent colour uses the gray model as well; the component comparison at the end
    // tells the two apart.
    case Expect::Transparent:
    case Expect::Gray:
        ASSERT_TRUE(c.isValid());
        EXPECT_EQ(qylpdf_colorSpaceModel(c), 0);
        break;
    case Expect::RGB:
        ASSERT_TRUE(c.isValid());
        EXPECT_EQ(qylpdf_colorSpaceModel(c), 1);
        break;
    case Expect::CMYK:
        ASSERT_TRUE(c.isValid());
        EXPECT_EQ(qylpdf_colorSpaceModel(c), 2);
        break;
    }
    EXPECT_EQ(c.components(), k.components);
}

} // namespace

TEST(ColorAdditions, ColorArraysOfAFile)
{
    QByteArray entries;
    // Each array goes into the catalog twice, directly as /K0, /K1 and so on, and as the /C entry
    // of a dictionary /D0, /D1, so both readers are run on the same data.
    for (int i = 0; i < arrayCases().size(); ++i)
        entries += "/K" + QByteArray::number(i) + " " + arrayCases().at(i).pdf + " /D" + QByteArray::number(i)
            + " << /C " + arrayCases().at(i).pdf + " >> ";
    // Two dictionaries that must give no colour: one has its array under another key, the other
    // has a number under /C.
    entries += "/NoC << /IC [1 0 0] >> /NotArray << /C 5 >>";
    auto doc = PDFReaderDocument::openData(pdfWithCatalogEntries(entries));
    ASSERT_TRUE(doc);
    const PDFReaderDictionary catalog = doc->catalog();
    ASSERT_TRUE(catalog.isDictionary());
    for (int i = 0; i < arrayCases().size(); ++i) {
        const ArrayCase &k = arrayCases().at(i);
        SCOPED_TRACE(k.name);
        expectColor(qylpdf_colorWithCGPDFArray(catalog.array("K" + QByteArray::number(i))), k);
        expectColor(qylpdf_colorWithCGPDFDictionary(catalog.dictionary("D" + QByteArray::number(i))), k);
    }
    // No array at all gives the transparent colour; a dictionary without a "C" array nothing.
    const QYLColor none = qylpdf_colorWithCGPDFArray(catalog.array("Missing"));
    ASSERT_TRUE(none.isValid());
    EXPECT_EQ(none.components(), (QList<qreal>{0, 0}));
    EXPECT_FALSE(qylpdf_colorWithCGPDFDictionary(catalog.dictionary("NoC")).isValid());
    EXPECT_FALSE(qylpdf_colorWithCGPDFDictionary(catalog.dictionary("NotArray")).isValid());
}

TEST(ColorAdditions, ColorArraysOfConvertedValues)
{
    for (const ArrayCase &k : arrayCases()) {
        SCOPED_TRACE(k.name);
        expectColor(qylpdf_colorWithPDFArray(k.values), k);
        expectColor(qylpdf_colorWithPDFDictionary(QVariantMap{{"C", k.values}}), k);
        // Through an indirect object holding the array.
        expectColor(qylpdf_colorWithPDFArray(QYLPDFValue::fromObject(QYLIndirectObject::create(4, 0, k.values))), k);
    }
    EXPECT_FALSE(qylpdf_colorWithPDFDictionary(QVariantMap{{"IC", QVariantList{1.0}}}).isValid());
    // A missing dictionary gives no colour at all, unlike the missing array on the next line.
    EXPECT_FALSE(qylpdf_colorWithPDFDictionary(QVariant()).isValid());
    EXPECT_TRUE(qylpdf_colorWithPDFArray(QVariant()).isValid());   // no array: transparent
}

TEST(ColorAdditions, PropertyText)
{
    // Components are written with three decimals and alpha last, two numbers for gray and four for
    // RGB. CMYK and the missing colour have no such text and give a null string.
    EXPECT_EQ(qylpdf_stringFromColor(QYLColor::rgb(1, 0, 0)), "{1.000, 0.000, 0.000, 1.000}");
    EXPECT_EQ(qylpdf_stringFromColor(QYLColor::gray(0.25, 0.5)), "{0.250, 0.500}");
    EXPECT_TRUE(qylpdf_stringFromColor(QYLColor::cmyk(0, 0, 0, 1)).isNull());
    EXPECT_TRUE(qylpdf_stringFromColor(qylpdf_noColor()).isNull());

    struct Case {
        const char *text;
        bool valid;
        QList<qreal> components;
    };
    // Valid text is a braced list of exactly two or four numbers, with spaces allowed around
    // braces and commas. A single number fails here although a one-number PDF array is gray.
    const Case cases[] = {
        {"{1.000, 0.000, 0.000, 1.000}", true, {1, 0, 0, 1}},
        {" { 0.5 ,0.25 } ", true, {0.5, 0.25}},
        {"{1, 0, 0}", false, {}},
        {"{1}", false, {}},
        {"{1, 0, 0, 1, 1}", false, {}},
        {"{1, 0, 0, 1} x", false, {}},
        {"{1, , 0, 1}", false, {}},
        {"1, 0, 0, 1}", false, {}},
        {"{1, 0, 0, 1", false, {}},
        {"", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QYLColor color = qylpdf_colorFromString(QString::fromLatin1(c.text));
        EXPECT_EQ(color.isValid(), c.valid);
        if (c.valid) {
            // Numbers are read in single precision.
            QList<qreal> expected;
            // The expected values take the same trip through float, or the exact comparison would
            // fail for a number like 0.1. Those listed now, such as 0.5 and 0.25, are exact in
            // float.
            for (qreal v : c.components) expected << qreal(float(v));
            EXPECT_EQ(color.components(), expected);
        }
    }
    // The property form falls back to the web form; colours pass through.
    EXPECT_EQ(qylpdf_colorFromPropertyRepresentation(QStringLiteral("#FF0000")).components(), (QList<qreal>{1, 0, 0, 1}));
    EXPECT_EQ(qylpdf_colorFromPropertyRepresentation(QVariant::fromValue(QYLColor::gray(0.5))), QYLColor::gray(0.5));
    EXPECT_FALSE(qylpdf_colorFromPropertyRepresentation(5).isValid());
    EXPECT_FALSE(qylpdf_colorFromPropertyRepresentation(QStringLiteral("red")).isValid());
}

TEST(ColorAdditions, WebAndHexForms)
{
    const QYLColor orange = qylpdf_colorFromWebColorString("#FF8000");
    ASSERT_TRUE(orange.isValid());
    EXPECT_EQ(orange, qylpdf_colorFromWebColorString("FF8000"));
    // Number signs are dropped wherever they stand at the ends, and the digits may be in either
    // case.
    EXPECT_EQ(orange, qylpdf_colorFromWebColorString("##ff8000#"));
    EXPECT_EQ(orange.components(), (QList<qreal>{1, 128 / 255.0, 0, 1}));
    // In the three-digit form each digit is doubled: F80 becomes FF8800.
    EXPECT_EQ(qylpdf_colorFromWebColorString("#F80"), qylpdf_colorFromWebColorString("#FF8800"));
    EXPECT_FALSE(qylpdf_colorFromWebColorString("#FF800").isValid());   // five characters
    EXPECT_FALSE(qylpdf_colorFromWebColorString("").isValid());
    EXPECT_FALSE(qylpdf_colorFromWebColorString("#GG0000").isValid());

    // Channels are cut off, not rounded: 0.5 * 255 = 127.5 gives 127, written 7F. The numeric form
    // below does the same, so 16744192 is 0xFF7F00.
    EXPECT_EQ(qylpdf_webColorString(QYLColor::gray(0.5)), "#7F7F7F");
    EXPECT_EQ(qylpdf_webColorString(QYLColor::rgb(1, 0.5, 0)), "#FF7F00");
    EXPECT_TRUE(qylpdf_webColorString(QYLColor::cmyk(0, 1, 0, 0)).isNull());

    EXPECT_EQ(qylpdf_hexValue(QYLColor::rgb(1, 0.5, 0)), 16744192u);
    // CMYK has no RGB value and yields 0, which is also the value of black, so a caller cannot
    // tell them apart by the result.
    EXPECT_EQ(qylpdf_hexValue(QYLColor::cmyk(0, 0, 0, 1)), 0u);
    // Here alpha is the last pair of digits and the text is lower case, while colorWithRGBHex
    // below takes alpha from the top byte.
    EXPECT_EQ(qylpdf_hexValueWithAlpha(QYLColor::gray(0.5, 0.5), true), "7f7f7f7f");
    EXPECT_EQ(qylpdf_hexValueWithAlpha(QYLColor::rgb(0, 0, 1), false), "0000ff");

    // The top byte, 0x80, counts only when the flag is true; otherwise the colour is opaque
    // whatever that byte holds.
    const QYLColor opaque = qylpdf_colorWithRGBHex(0x80FF0000u, false);
    EXPECT_EQ(opaque.components(), (QList<qreal>{1, 0, 0, 1}));
    const QYLColor translucent = qylpdf_colorWithRGBHex(0x80FF0000u, true);
    EXPECT_EQ(translucent.alpha(), qreal(128.0f / 255.0f));
    EXPECT_EQ(qylpdf_colorWithHexString("0x00FF00").components(), (QList<qreal>{0, 1, 0, 1}));
    // Reading stops at the first character that is no hex digit, so the trailing "zz" is ignored;
    // with no digit in front the result is invalid.
    EXPECT_EQ(qylpdf_colorWithHexString("ff8000zz"), qylpdf_colorWithRGBHex(0xFF8000u, false));
    EXPECT_FALSE(qylpdf_colorWithHexString("zz").isValid());
    EXPECT_FALSE(qylpdf_colorWithHexString(QString()).isValid());
    // A tag colour stored as its hex value reads back to the same value, for every byte.
    for (quint32 v = 0; v < 256; ++v) {
        // The three channels take different values, so a swap would show: v = 100 gives 0x649BBC.
        // As hexValue cuts off fractions, a channel that came back slightly too small would lose a
        // whole step.
        const quint32 hex = (v << 16) | ((255 - v) << 8) | ((v * 7) & 0xFF);
        EXPECT_EQ(qylpdf_hexValue(qylpdf_colorWithRGBHex(hex, false)), hex) << v;
    }
}

TEST(ColorAdditions, ComponentsOfGrayAndRGB)
{
    const QYLColor gray = QYLColor::gray(0.4, 0.5);
    EXPECT_TRUE(qylpdf_canProvideRGBComponents(gray));
    EXPECT_EQ(qylpdf_greenComponent(gray), 0.4);
    EXPECT_EQ(qylpdf_blueComponent(gray), 0.4);
    EXPECT_EQ(qylpdf_alphaComponent(gray), 0.5);
    // -1 is outside the component range, so a slot that was not written is noticed.
    qreal r = -1, g = -1, b = -1, a = -1;
    EXPECT_TRUE(red(gray, &r, &g, &b, &a));
    EXPECT_EQ(QList<qreal>({r, g, b, a}), (QList<qreal>{0.4, 0.4, 0.4, 0.5}));
    EXPECT_TRUE(red(gray, nullptr, &g, nullptr, nullptr));   // slots are optional

    const QYLColor cmyk = QYLColor::cmyk(0.1, 0.2, 0.3, 0.4);
    // Reset because the gray call above filled it; the check for an untouched slot after the
    // failing call needs a known value.
    r = -1;
    EXPECT_FALSE(qylpdf_canProvideRGBColor(cmyk));
    EXPECT_FALSE(red(cmyk, &r, nullptr, nullptr, nullptr));
    EXPECT_EQ(r, -1);   // untouched
    // A colour that cannot be converted comes back as it was, not as an invalid one.
    EXPECT_EQ(qylpdf_colorInRGBColorSpace(cmyk), cmyk);
    EXPECT_EQ(qylpdf_colorInRGBColorSpace(gray), QYLColor::rgb(0.4, 0.4, 0.4, 0.5));
    EXPECT_DOUBLE_EQ(qylpdf_brightness(QYLColor::rgb(1, 0, 0)), 0.299);
    EXPECT_DOUBLE_EQ(qylpdf_brightness(QYLColor::gray(1)), 1.0);
}

TEST(ColorAdditions, DerivedColors)
{
    // Lightening stops at 1, so white stays white.
    const QYLColor white = QYLColor::gray(1);
    qreal r, g, b, a;
    ASSERT_TRUE(red(qylpdf_lightenedColor(white), &r, &g, &b, &a));
    EXPECT_EQ(QList<qreal>({r, g, b, a}), (QList<qreal>{1, 1, 1, 1}));
    const QYLColor cmyk = QYLColor::cmyk(0, 0, 0, 1);
    EXPECT_EQ(qylpdf_darkenedColor(cmyk), cmyk);
    EXPECT_EQ(qylpdf_lightenedColor(cmyk), cmyk);

    // The default step is 0.1, computed in single precision. Red would fall to -0.05 and is held
    // at 0, while alpha keeps its exact 0.3.
    const QYLColor darker = qylpdf_darkenedColor(QYLColor::rgb(0.05, 0.5, 1, 0.3));
    EXPECT_EQ(darker.components(), (QList<qreal>{0, qreal(0.5f - 0.1f), qreal(1.0f - 0.1f), 0.3}));
    const QYLColor lighter = qylpdf_lightenedColorWithDelta(QYLColor::rgb(0.5, 0.95, 0), 0.25);
    EXPECT_EQ(lighter.components(), (QList<qreal>{0.75, 1, 0.25, 1}));

    // A single factor leaves alpha alone and caps at 1: 0.8 * 2 = 1.6 becomes 1. The four-factor
    // form below also scales alpha, 1 * 0.5 = 0.5.
    EXPECT_EQ(qylpdf_colorByMultiplyingBy(QYLColor::rgb(0.5, 0.2, 0.8, 0.5), 2).components(),
              (QList<qreal>{1, qreal(0.4f), 1, 0.5}));
    EXPECT_EQ(qylpdf_colorByMultiplyingByRed(QYLColor::gray(0.5), 1, 0, 2, 0.5).components(),
              (QList<qreal>{0.5, 0, 1, 0.5}));
    // Multiplying a CMYK colour gives an invalid one, whereas darkening and lightening hand it
    // back unchanged.
    EXPECT_FALSE(qylpdf_colorByMultiplyingBy(cmyk, 2).isValid());

    const QList<std::pair<QString, QYLColor>> tags = {
        {"Red", QYLColor::rgb(1, 0, 0)}, {"Green", QYLColor::rgb(0, 1, 0)}, {"Also red", QYLColor::rgb(1, 0, 0)}};
    EXPECT_EQ(qylpdf_closestColorNameFromSelection(QYLColor::rgb(0.9, 0.2, 0.1), tags), "Red");   // first of equals
    EXPECT_EQ(qylpdf_closestColorNameFromSelection(QYLColor::rgb(0.1, 0.7, 0), tags), "Green");
    EXPECT_TRUE(qylpdf_closestColorNameFromSelection(QYLColor::rgb(0, 0, 0), {}).isNull());

    EXPECT_EQ(qylpdf_selectionAlpha(), 0.2);
    const QYLColor selection = qylpdf_selectionColor();
    // Painted with the selection alpha over white it gives (0.8, 0.87, 0.93).
    const qreal alpha = qreal(0.2f);
    const QList<qreal> k = selection.components();
    EXPECT_NEAR(k.at(0) * alpha + (1 - alpha), 0.8, 1e-6);
    EXPECT_NEAR(k.at(1) * alpha + (1 - alpha), 0.87, 1e-6);
    EXPECT_NEAR(k.at(2) * alpha + (1 - alpha), 0.93, 1e-6);
    // The colour itself is opaque; the selection alpha is not part of it and has to be applied
    // when painting.
    EXPECT_EQ(k.at(3), 1);
}
