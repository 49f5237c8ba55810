// The annotation model: types, kind tests, style readers and appliers, snapshots and the
// appearance hook.
#include "TestSupport.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Drives annotations held in memory: they are built from a subtype, an indirect object or archived
// bytes, changed through the appliers or by raw dictionary writes, and read back through the style
// readers. Many checks look at the raw entry as well as the reader, since a reader and an applier
// could agree with each other and still store the wrong form. The helpers turn variants into plain
// lists, maps and text for this. The appearance adapter and the locale are shared by the whole
// process, so the tests that set them also reset them.
QVariant name(const char *n) { return QYLPDFValue::name(QString::fromLatin1(n)); }

// Integers and reals both come out as doubles. A missing entry or a value that is no list gives an
// empty list, so this alone cannot tell an absent array from an empty one.
QList<double> doubles(const QVariant &list)
{
    QList<double> out;
    for (const QVariant &v : list.toList()) out.append(v.toDouble());
    return out;
}

// A missing entry, or one that is no dictionary, gives an empty map, so callers can look up a key
// without testing first.
QVariantMap mapEntry(const QYLPDFAnnotation &a, const char *key)
{
    return a.objectForKey(QString::fromLatin1(key)).toMap();
}

// Names and strings give the same text here; where the difference matters, the tests ask isName()
// as well.
QString text(const QVariant &v) { return QYLPDFValue::content(v); }

} // namespace

TEST(PDFAnnotation, SubtypeToTypeTable)
{
    // The position fixes the number: type is index plus one, so Text at 0 is 1, Ink at 14 is 15
    // and LassoInk at 26 is 27. Reordering the list breaks every later number.
    const char *subtypes[] = {"Text",   "Link",      "FreeText",   "Line",     "Square",   "Circle",
                              "Polygon", "PolyLine", "Highlight",  "Underline", "Squiggly", "StrikeOut",
                              "Stamp",  "Caret",     "Ink",        "Popup",    "FileAttachment", "Sound",
                              "Movie",  "Widget",    "Screen",     "PrinterMark", "TrapNet", "Watermark",
                              "3D",     "EraseInk",  "LassoInk"};
    for (int i = 0; i < 27; ++i) {
        // The plain string, the PDF name and a newly created annotation must all agree on the
        // number.
        EXPECT_EQ(QYLPDFAnnotation::annotTypeFromSubtype(QString::fromLatin1(subtypes[i])), i + 1) << subtypes[i];
        EXPECT_EQ(QYLPDFAnnotation::annotTypeFromSubtype(name(subtypes[i])), i + 1) << subtypes[i];
        EXPECT_EQ(QYLPDFAnnotation::create(QString::fromLatin1(subtypes[i]))->type(), i + 1);
    }
    // Matching is case-sensitive, and 0 stands for no known type.
    EXPECT_EQ(QYLPDFAnnotation::annotTypeFromSubtype(QStringLiteral("squiggly")), 0);
    EXPECT_EQ(QYLPDFAnnotation::annotTypeFromSubtype(QVariant()), 0);
    // An integer is not accepted as a subtype, even though 15 is the number of Ink.
    EXPECT_EQ(QYLPDFAnnotation::annotTypeFromSubtype(QVariant(qint64(15))), 0);
    // Pins two constants to their numbers, so that the enum cannot drift away from the table.
    EXPECT_EQ(QYLAnnotType::Ink, 15);
    EXPECT_EQ(QYLAnnotType::LassoInk, 27);

    // Read from the dictionary of an existing object.
    QVariantMap dict{{QStringLiteral("Type"), name("Annot")}, {QStringLiteral("Subtype"), name("Ink")}};
    // The type is taken from the Subtype entry. Built on an existing object, the annotation does
    // not count as new.
    auto ink = QYLPDFAnnotation::create(QYLIndirectObject::create(12, 0, dict));
    EXPECT_EQ(ink->type(), 15);
    EXPECT_FALSE(ink->isNew());
    EXPECT_EQ(ink->subtypeName(), QStringLiteral("Ink"));
    auto none = QYLPDFAnnotation::create(QYLIndirectObject::create(13, 0, QVariantMap()));
    // With no Subtype the type is 0. Such an annotation still has border and opacity, but no fill
    // colour.
    EXPECT_EQ(none->type(), 0);
    EXPECT_TRUE(none->hasBorder());
    EXPECT_TRUE(none->hasOpacity());
    EXPECT_FALSE(none->hasFillColor());
    EXPECT_EQ(QYLPDFAnnotation::create(QYLIndirectObjectPtr()), nullptr);
}

TEST(PDFAnnotation, OpacityMaskAndKindGroups)
{
    // The index is the type number here, with the empty string at 0. "Nonsense" at 28 is an
    // unknown subtype, which must behave like 0: opacity, but none of the groups.
    static const char *byType[] = {"", "Text", "Link", "FreeText", "Line", "Square", "Circle", "Polygon",
                                   "PolyLine", "Highlight", "Underline", "Squiggly", "StrikeOut", "Stamp",
                                   "Caret", "Ink", "Popup", "FileAttachment", "Sound", "Movie", "Widget",
                                   "Screen", "PrinterMark", "TrapNet", "Watermark", "3D", "EraseInk",
                                   "LassoInk", "Nonsense"};
    for (int t = 0; t <= 28; ++t) {
        auto a = QYLPDFAnnotation::create(QString::fromLatin1(byType[t]));
        // By number, the kinds without opacity are Text, Link, Stamp, EraseInk and LassoInk.
        const bool noOpacity = t == 1 || t == 2 || t == 13 || t == 26 || t == 27;
        EXPECT_EQ(a->hasOpacity(), !noOpacity) << byType[t];
        // 9 to 12 are Highlight, Underline, Squiggly and StrikeOut. This is narrower than the PDF
        // standard's markup annotations, which also include Text or Square, for example.
        EXPECT_EQ(a->isMarkupAnnotation(), t >= 9 && t <= 12) << byType[t];
        // 4 to 8 run from Line to PolyLine; Ink, at 15, is not in this group.
        EXPECT_EQ(a->isDrawingAnnotation(), t >= 4 && t <= 8) << byType[t];
        EXPECT_EQ(a->isWidget(), t == 20);
        EXPECT_EQ(a->isLink(), t == 2);
    }
}

TEST(PDFAnnotation, StyleCapabilities)
{
    // One row for each subtype tried. A zero border is allowed only in rows that have a border at
    // all: Link and FreeText. EraseInk and LassoInk differ, as only the latter has a border.
    struct Case {
        const char *subtype;
        bool border, zeroBorder, lineEnding, fill;
    } cases[] = {
        {"Text", false, false, false, false},    {"Sound", false, false, false, false},
        {"Stamp", false, false, false, false},   {"Highlight", false, false, false, false},
        {"StrikeOut", false, false, false, false}, {"EraseInk", false, false, false, false},
        {"LassoInk", true, false, false, false}, {"Link", true, true, false, false},
        {"FreeText", true, true, false, true},   {"Line", true, false, true, false},
        {"PolyLine", true, false, true, false},  {"Polygon", true, false, false, true},
        {"Square", true, false, false, true},    {"Circle", true, false, false, true},
        {"Ink", true, false, false, false},
    };
    for (const Case &c : cases) {
        auto a = QYLPDFAnnotation::create(QString::fromLatin1(c.subtype));
        EXPECT_EQ(a->hasBorder(), c.border) << c.subtype;
        EXPECT_EQ(a->allowZeroBorder(), c.zeroBorder) << c.subtype;
        EXPECT_EQ(a->hasLineEndingStyle(), c.lineEnding) << c.subtype;
        EXPECT_EQ(a->hasFillColor(), c.fill) << c.subtype;
    }
    // The IT entry turns a free text into a callout, which takes away the zero border that the
    // plain FreeText row allows.
    auto callout = QYLPDFAnnotation::create(QStringLiteral("FreeText"));
    callout->setObject(name("FreeTextCallout"), QStringLiteral("IT"));
    EXPECT_FALSE(callout->allowZeroBorder());
    EXPECT_TRUE(callout->isFreeTextCallout());
}

TEST(PDFAnnotation, OwnEntriesAndReplies)
{
    auto ink = QYLPDFAnnotation::create(QStringLiteral("Ink"));
    EXPECT_FALSE(ink->isInkHighlighterAnnotation());
    // The test starts without the entry and then adds it, so the answer must come from the
    // dictionary at the time of asking.
    ink->setObject(QStringLiteral("X"), QStringLiteral("InkHighlighter"));
    EXPECT_TRUE(ink->isInkHighlighterAnnotation());
    EXPECT_FALSE(ink->isInkSignatureAnnotation());
    ink->setObject(QStringLiteral("Y"), QStringLiteral("InkSignature"));
    EXPECT_TRUE(ink->isInkSignatureAnnotation());
    auto square = QYLPDFAnnotation::create(QStringLiteral("Square"));
    // The same entry on a Square has no effect, because the subtype has to be Ink as well.
    square->setObject(QStringLiteral("X"), QStringLiteral("InkHighlighter"));
    EXPECT_FALSE(square->isInkHighlighterAnnotation());

    auto stamp = QYLPDFAnnotation::create(QStringLiteral("Stamp"));
    EXPECT_FALSE(stamp->isCustomStamp());
    stamp->setObject(name("CustomStamp"), QStringLiteral("Name"));
    EXPECT_TRUE(stamp->isCustomStamp());

    auto note = QYLPDFAnnotation::create(QStringLiteral("Text"));
    // A reply is matched by object number: the ID "OBJ-40" belongs to the reference 40 0 in the
    // reply's IRT entry.
    note->setObjectID(QStringLiteral("OBJ-40"));
    auto reply = QYLPDFAnnotation::create(QStringLiteral("Text"));
    reply->setObject(QVariant::fromValue(QYLIndirectObject::makeReference(40, 0)), QStringLiteral("IRT"));
    auto other = QYLPDFAnnotation::create(QStringLiteral("Text"));
    other->setObject(QVariant::fromValue(QYLIndirectObject::makeReference(41, 0)), QStringLiteral("IRT"));
    EXPECT_TRUE(reply->isIRTAnnotation());
    EXPECT_FALSE(note->isIRTAnnotation());
    // The annotation that answers object 41 comes first, so the search must go on past an entry
    // that does not match.
    EXPECT_TRUE(note->hasCommentIn({other, reply}));
    EXPECT_FALSE(note->hasCommentIn({other}));
    EXPECT_FALSE(note->hasCommentIn({}));
    // A reply has no comments of its own.
    reply->setObjectID(QStringLiteral("OBJ-41"));
    // other does point at object 41, which reply has just become. The answer is still false
    // because reply has an IRT entry itself.
    EXPECT_FALSE(reply->hasCommentIn({other}));
}

TEST(PDFAnnotation, NewAnnotationsAndDictionaryWrites)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    EXPECT_TRUE(a->isNew());
    // Type and Subtype are filled in on creation without counting as a change; the flag is for
    // later writes.
    EXPECT_FALSE(a->hasChange());
    EXPECT_EQ(a->num(), 0);
    EXPECT_EQ(a->gen(), 0);
    EXPECT_TRUE(QYLPDFValue::isName(a->objectForKey(QStringLiteral("Type"))));
    EXPECT_EQ(text(a->objectForKey(QStringLiteral("Type"))), QStringLiteral("Annot"));
    EXPECT_TRUE(QYLPDFValue::isName(a->objectForKey(QStringLiteral("Subtype"))));
    EXPECT_EQ(a->subtype().toString(), QStringLiteral("Square"));

    a->setObject(QYLRectToNumberArray(QRectF(0, 0, 10, 10)), QStringLiteral("Rect"));
    EXPECT_TRUE(a->hasChange());
    // The flag is cleared so that the removal has to set it again by itself.
    a->setHasChange(false);
    a->removeObjectForKey(QStringLiteral("Rect"));
    EXPECT_TRUE(a->hasChange());
    // A removed key reads the same as one that was never written, as the next check shows.
    EXPECT_TRUE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("Rect"))));
    EXPECT_TRUE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("Nothing"))));

    EXPECT_EQ(a->description(),
              QStringLiteral("QYLPDFAnnotation {\n") + a->annotRef()->description() + QStringLiteral("\n}"));
}

TEST(PDFAnnotation, BorderStyleRoundTrips)
{
    // The indices are 0 for solid, 1 to 3 for the dash patterns and 4 for cloudy.
    for (qint64 index = 0; index <= 4; ++index) {
        auto a = QYLPDFAnnotation::create(QStringLiteral("Square"));
        a->applyBorderStyle(index);
        EXPECT_EQ(a->lineStyleIndex(), index) << index;
        // Every style writes BE, with "S" for all but cloudy. An annotation that was cloudy before
        // would otherwise keep its "C".
        EXPECT_EQ(text(mapEntry(*a, "BE").value(QStringLiteral("S"))), index == 4 ? QStringLiteral("C") : QStringLiteral("S"));
    }
    auto a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->applyBorderStyle(3);
    EXPECT_EQ(text(mapEntry(*a, "BS").value(QStringLiteral("S"))), QStringLiteral("D"));
    // Index 3 is stored as dashes of 6 with gaps of 10.
    EXPECT_EQ(doubles(mapEntry(*a, "BS").value(QStringLiteral("D"))), (QList<double>{6, 10}));
    // Back to solid: the dash array stays, the style name decides.
    a->applyBorderStyle(0);
    EXPECT_EQ(a->lineStyleIndex(), 0);
    EXPECT_EQ(doubles(mapEntry(*a, "BS").value(QStringLiteral("D"))), (QList<double>{6, 10}));

    auto cloudy = QYLPDFAnnotation::create(QStringLiteral("Circle"));
    cloudy->applyBorderThickness(3);
    cloudy->applyBorderStyle(4);
    const QVariantMap be = mapEntry(*cloudy, "BE");
    EXPECT_EQ(text(be.value(QStringLiteral("S"))), QStringLiteral("C"));
    // The intensity has to be stored as an integer; toLongLong() in the next check would accept a
    // real as well.
    EXPECT_TRUE(QYLPDFValue::isInteger(be.value(QStringLiteral("I"))));
    EXPECT_EQ(be.value(QStringLiteral("I")).toLongLong(), 2);
    EXPECT_EQ(cloudy->borderWidth(), 3);   // the rest of BS is kept

    // Dictionaries of files: legacy and standard arrays, other shapes.
    struct Case {
        QVariantMap bs;
        QVariantMap be;
        // A dash array of 4,0 or 4,4 reads as pattern 1, one of 6,2,0 as 2 and one of 6,10,14 as
        // 3. A single number or an empty array gives 0, and so does 4,4 when the style name is S.
        // A cloudy BE gives 4 without any BS.
        qint64 expected;
    } cases[] = {
        {{{"S", name("D")}, {"D", QVariantList{4.0, 0.0}}}, {}, 1},
        {{{"S", name("D")}, {"D", QVariantList{6.0, 2.0, 0.0}}}, {}, 2},
        {{{"S", name("D")}, {"D", QVariantList{qint64(6), qint64(10), qint64(14)}}}, {}, 3},
        {{{"S", name("D")}, {"D", QVariantList{4.0, 4.0}}}, {}, 1},
        {{{"S", name("D")}, {"D", QVariantList{3.0}}}, {}, 0},
        {{{"S", name("D")}, {"D", QVariantList{}}}, {}, 0},
        {{{"S", name("S")}, {"D", QVariantList{4.0, 4.0}}}, {}, 0},
        {{}, {{"S", name("C")}}, 4},
        {{}, {}, 0},
    };
    for (const Case &c : cases) {
        auto f = QYLPDFAnnotation::create(QStringLiteral("Square"));
        // Empty maps are not written, so the last row is an annotation with neither entry, not one
        // with empty dictionaries.
        if (!c.bs.isEmpty()) f->setObject(c.bs, QStringLiteral("BS"));
        if (!c.be.isEmpty()) f->setObject(c.be, QStringLiteral("BE"));
        EXPECT_EQ(f->lineStyleIndex(), c.expected) << QYLPDFValue::describe(c.bs).toStdString();
    }
}

TEST(PDFAnnotation, LineEndingRoundTripsAndShortArrays)
{
    // Each pair is the start and end of the line for that index: 1 has an open arrow at the end
    // only, 3 one at both ends.
    const char *expected[4][2] = {{"None", "None"}, {"None", "OpenArrow"}, {"None", "ClosedArrow"}, {"OpenArrow", "OpenArrow"}};
    for (qint64 i = 0; i <= 3; ++i) {
        auto a = QYLPDFAnnotation::create(QStringLiteral("Line"));
        a->applyLineEndingStyle(i);
        const QVariantList le = a->objectForKey(QStringLiteral("LE")).toList();
        // Fatal, because the next checks index into the list.
        ASSERT_EQ(le.size(), 2);
        EXPECT_TRUE(QYLPDFValue::isName(le[0]));
        EXPECT_EQ(text(le[0]), QLatin1String(expected[i][0]));
        EXPECT_EQ(text(le[1]), QLatin1String(expected[i][1]));
        EXPECT_EQ(a->endingStyleIndex(), i);
    }
    auto a = QYLPDFAnnotation::create(QStringLiteral("Line"));
    EXPECT_EQ(a->endingStyleIndex(), 0);
    // 7 is outside the four styles. No endings remain in LE, and the reader falls back to 0.
    a->applyLineEndingStyle(7);
    EXPECT_TRUE(a->objectForKey(QStringLiteral("LE")).toList().isEmpty());
    EXPECT_EQ(a->endingStyleIndex(), 0);
    // Too short, empty, not names, and a pair in reverse: an open arrow at the start only is none
    // of the four styles, so it reads as 0 and not as 1.
    for (const QVariantList &le : {QVariantList{name("None")}, QVariantList{}, QVariantList{qint64(1), qint64(2)},
                                   QVariantList{name("OpenArrow"), name("None")}}) {
        a->setObject(le, QStringLiteral("LE"));
        EXPECT_EQ(a->endingStyleIndex(), 0) << le.size();
    }
    a->setObject(name("None"), QStringLiteral("LE"));   // not an array
    EXPECT_EQ(a->endingStyleIndex(), 0);
}

TEST(PDFAnnotation, ColourReadersAndAppliers)
{
    auto square = QYLPDFAnnotation::create(QStringLiteral("Square"));
    EXPECT_EQ(square->borderColor().alpha(), 0.0);   // clear when absent
    EXPECT_EQ(square->fillColor().alpha(), 0.0);
    square->applyBorderColor(QYLColor::rgb(1, 0.5, 0, 0.3));   // alpha is not stored
    EXPECT_EQ(doubles(square->objectForKey(QStringLiteral("C"))), (QList<double>{1, 0.5, 0}));
    EXPECT_EQ(square->borderColor(), QYLColor::rgb(1, 0.5, 0));
    // The number of components gives the colour model: one value reads back as grey, three as RGB.
    square->applyFillColor(QYLColor::gray(0.25));
    EXPECT_EQ(doubles(square->objectForKey(QStringLiteral("IC"))), (QList<double>{0.25}));
    EXPECT_EQ(square->fillColor(), QYLColor::gray(0.25));
    square->applyBorderColor(QYLColor::rgb(1, 0, 0, 0));   // fully transparent: no colour
    EXPECT_TRUE(square->objectForKey(QStringLiteral("C")).toList().isEmpty());
    // toList() would be empty for a missing entry too; this shows that an empty array is really
    // stored.
    EXPECT_TRUE(QYLPDFValue::isArray(square->objectForKey(QStringLiteral("C"))));
    square->applyBorderColor(QYLColor::cmyk(0, 1, 0, 0));   // other models: no colour
    EXPECT_TRUE(square->objectForKey(QStringLiteral("C")).toList().isEmpty());

    auto freeText = QYLPDFAnnotation::create(QStringLiteral("FreeText"));
    // For free text the border colour is the text colour of the DA string, and C holds the fill.
    // So C is checked here after applyFillColor(), and IC must stay unset.
    EXPECT_EQ(freeText->borderColor(), QYLColor::rgb(0, 0, 0));   // black without DA
    freeText->applyFillColor(QYLColor::rgb(0, 1, 0));
    EXPECT_EQ(doubles(freeText->objectForKey(QStringLiteral("C"))), (QList<double>{0, 1, 0}));
    EXPECT_TRUE(QYLPDFValue::isNull(freeText->objectForKey(QStringLiteral("IC"))));
    // The DA is written directly, so the next two checks show that the readers draw on two
    // entries: red from DA, green from C.
    freeText->setObject(QStringLiteral("1 0 0 rg /Helv 12 Tf"), QStringLiteral("DA"));
    EXPECT_EQ(freeText->borderColor(), QYLColor::rgb(1, 0, 0));
    EXPECT_EQ(freeText->fillColor(), QYLColor::rgb(0, 1, 0));
    // The border colour goes into DA; "C" stays the fill.
    freeText->applyBorderColor(QYLColor::rgb(0, 0, 1));
    EXPECT_EQ(doubles(freeText->objectForKey(QStringLiteral("C"))), (QList<double>{0, 1, 0}));
    EXPECT_EQ(freeText->borderColor(), QYLColor::rgb(0, 0, 1));
}

TEST(PDFAnnotation, FreeTextDARewrite)
{
    // Each row gives the DA before, the colour applied and the exact DA after. The new colour goes
    // in front with six decimals and the font follows, even where the old colour stood behind it:
    // "/Helv 12 Tf 1 0 0 rg" becomes "0.000000 0.000000 1.000000 rg /Helv 12 Tf". Grey 0.5 is
    // written as three equal components.
    struct Case {
        const char *da;   // nullptr: no DA
        QYLColor color;
        const char *expected;
    } cases[] = {
        {"1 0 0 rg /Helv 12 Tf", QYLColor::rgb(0, 0, 1), "0.000000 0.000000 1.000000 rg /Helv 12 Tf"},
        {"/Helv 12 Tf 1 0 0 rg", QYLColor::rgb(0, 0, 1), "0.000000 0.000000 1.000000 rg /Helv 12 Tf"},
        {"/Cour 9.5 Tf", QYLColor::rgb(0.25, 0.5, 0.75), "0.250000 0.500000 0.750000 rg /Cour 9.5 Tf"},
        {"1 0 0 rg /Helv 12 Tf", QYLColor::gray(0.5), "0.500000 0.500000 0.500000 rg /Helv 12 Tf"},
        {nullptr, QYLColor::rgb(0, 0, 1), "/Helv 12 Tf"},
        {"1 0 0 rg /Helv 12 Tf", QYLColor::rgb(0, 0, 1, 0), "/Helv 12 Tf"},
        {"1 0 0 rg /Helv 12 Tf", QYLColor::cmyk(0, 0, 0, 1), "/Helv 12 Tf"},
        // No font in the DA, or nothing but a colour after "/": the default font.
        {"0 0 1 rg", QYLColor::rgb(1, 0, 0), "1.000000 0.000000 0.000000 rg /Helv 12 Tf"},
        {"", QYLColor::rgb(1, 0, 0), "1.000000 0.000000 0.000000 rg /Helv 12 Tf"},
        {"/1 0 0 rg", QYLColor::rgb(1, 0, 0), "1.000000 0.000000 0.000000 rg /Helv 12 Tf"},
        {"/rg", QYLColor::rgb(1, 0, 0), "1.000000 0.000000 0.000000 rg /Helv 12 Tf"},
        // Only the field up to the next "/" counts.
        {"/TiRo 8 Tf 0 1 0 rg /Extra", QYLColor::rgb(1, 0, 0), "1.000000 0.000000 0.000000 rg /TiRo 8 Tf"},
    };
    for (const Case &c : cases) {
        auto a = QYLPDFAnnotation::create(QStringLiteral("FreeText"));
        // nullptr and "" are different cases: the first leaves the entry out and expects the
        // default font alone, the second stores an empty string and expects the colour too.
        if (c.da) a->setObject(QString::fromLatin1(c.da), QStringLiteral("DA"));
        a->applyBorderColor(c.color);
        EXPECT_EQ(text(a->objectForKey(QStringLiteral("DA"))), QLatin1String(c.expected)) << (c.da ? c.da : "(none)");
        // The border colour must not end up in C, where it would be read as the fill.
        EXPECT_TRUE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("C"))));
    }
}

TEST(PDFAnnotation, DAIsWrittenWithPointsUnderADecimalCommaLocale)
{
    QTemporaryDir dir;
    const bool cLibrary = TestSupport::setCommaLocale(dir);
    char probe[32];
    // printf follows the C locale, so this output shows whether the decimal comma is in force;
    // without it the test would prove little.
    std::snprintf(probe, sizeof probe, "%f", 0.5);
    if (cLibrary) EXPECT_STREQ(probe, "0,500000");   // the fixture really is a comma locale
    else std::printf("note: no comma C locale could be made; only Qt's default locale is German\n");

    auto a = QYLPDFAnnotation::create(QStringLiteral("FreeText"));
    a->setObject(QStringLiteral("1 0 0 rg /Helv 12 Tf"), QStringLiteral("DA"));
    a->applyBorderColor(QYLColor::rgb(0.25, 0.5, 1));
    const QString da = text(a->objectForKey(QStringLiteral("DA")));
    // Reading is tried under the same locale, as a parser that expects a comma would not take 0.25
    // as one number.
    const QYLColor read = QYLColorFromDAString(QStringLiteral("0.25 0.5 1 rg /Helv 12 Tf"));
    const QFont font = QYLFontFromDAString(QStringLiteral("/Helv 9.5 Tf"));

    // The results were taken under the comma locale. It is reset before they are checked, so later
    // tests run without it however the checks turn out.
    TestSupport::restoreCLocale();
    EXPECT_EQ(da, QStringLiteral("0.250000 0.500000 1.000000 rg /Helv 12 Tf"));
    EXPECT_EQ(read, QYLColor::rgb(0.25, 0.5, 1));
    EXPECT_NEAR(QYLFontSizeOfFont(font), 9.5, 0.01);
}

TEST(PDFAnnotation, WidthOpacityAndDates)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Ink"));
    // Without BS the width is 1, and without CA the opacity is 1.
    EXPECT_EQ(a->borderWidth(), 1);
    EXPECT_EQ(a->opacity(), 1);
    // The applier takes percent while the entry and the reader use a fraction: 75 is stored as
    // 0.75.
    a->applyOpacity(75);
    EXPECT_EQ(a->objectForKey(QStringLiteral("CA")).toDouble(), 0.75);
    EXPECT_EQ(a->opacity(), 0.75);
    a->applyBorderStyle(2);
    a->applyBorderThickness(2.5);
    EXPECT_EQ(a->borderWidth(), 2.5);
    EXPECT_EQ(a->lineStyleIndex(), 2);   // the rest of BS is kept
    // A BS without W falls back to width 1, as if there were no BS.
    a->setObject(QVariantMap{{"S", name("S")}}, QStringLiteral("BS"));
    EXPECT_EQ(a->borderWidth(), 1);

    EXPECT_FALSE(a->creationDate().isValid());
    a->setObject(QStringLiteral("D:20240102030405+00'00'"), QStringLiteral("CreationDate"));
    // 04:04:05 at an offset of one hour is 03:04:05 UTC, the same moment as the creation date, so
    // the offset must be subtracted.
    a->setObject(QStringLiteral("D:20240102040405+01'00'"), QStringLiteral("M"));
    EXPECT_EQ(a->creationDate(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(a->lastModifiedDate(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

// Tries the restore twice on the same square, first with no favourite and then with one that holds
// no fill.
TEST(PDFAnnotation, FavouriteDefaults)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->applyFillColor(QYLColor::rgb(1, 1, 0));
    a->applyOpacity(50);
    a->restorePropertiesFromFavorite();   // no favourite: nothing changes
    EXPECT_FALSE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("IC"))));

    QVariantMap bs{{"W", 4.0}, {"S", name("D")}, {"D", QYLDashArrayForPattern(1)}};
    // BS and LE are held as archived bytes, while C and CA are plain values. The restore has to
    // decode the first two before they can serve as entries.
    QVariantMap favourite{
        {"C", QVariantList{0.0, 0.0, 1.0}},
        {"CA", 0.5},
        {"BS", QYLPDFValue::archive(bs)},
        {"LE", QYLPDFValue::archive(QVariantList{name("None"), name("OpenArrow")})},
    };
    a->setSavedFavoriteDict(favourite);
    a->restorePropertiesFromFavorite();
    // The favourite has no IC, so the fill set before is removed and not kept.
    EXPECT_TRUE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("IC"))));
    EXPECT_EQ(doubles(a->objectForKey(QStringLiteral("C"))), (QList<double>{0, 0, 1}));
    EXPECT_EQ(a->borderWidth(), 4);
    EXPECT_EQ(a->lineStyleIndex(), 1);
    EXPECT_EQ(a->endingStyleIndex(), 1);
    // CA is already a fraction in the favourite and is taken as it is, unlike the percent that
    // applyOpacity() expects.
    EXPECT_EQ(a->opacity(), 0.5);
}

TEST(PDFAnnotation, SnapshotsAndCopies)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setObjectID(QStringLiteral("OBJ-9"));
    a->setNum(9);
    a->setGen(1);
    a->setObject(QYLRectToNumberArray(QRectF(1, 2, 3, 4)), QStringLiteral("Rect"));
    // The file flag and the page number are set so that the copy below can be seen to drop them:
    // its page number is 0 and not 3.
    a->setInPDFFile(true);
    a->setPageNo(3);

    // The cache form keeps identity and content.
    const QByteArray data = a->cloneAnnotData();
    ASSERT_FALSE(data.isEmpty());
    auto back = QYLPDFAnnotation::createWithData(data);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->objectID(), QStringLiteral("OBJ-9"));
    EXPECT_EQ(back->num(), 9);
    EXPECT_EQ(back->gen(), 1);
    EXPECT_EQ(back->type(), QYLAnnotType::Square);
    EXPECT_TRUE(QYLPDFValue::equals(back->dictionary(), a->dictionary()));
    EXPECT_FALSE(back->isNew());
    QYLError error;
    // The error argument is optional: here it is filled, while the next calls leave it out and
    // only get null.
    EXPECT_EQ(QYLPDFAnnotation::createWithData(QByteArray("not an archive"), &error), nullptr);
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(QYLPDFAnnotation::createWithData(QByteArray()), nullptr);
    // An archive of something that is no indirect object.
    EXPECT_EQ(QYLPDFAnnotation::createWithData(QYLPDFValue::archive(QVariantMap{{"a", 1}})), nullptr);

    // Copies are deep and carry no links or flags.
    auto c = a->copy();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type(), a->type());
    EXPECT_TRUE(QYLPDFValue::equals(c->dictionary(), a->dictionary()));
    EXPECT_FALSE(c->isNew());
    EXPECT_FALSE(c->hasChange());
    EXPECT_FALSE(c->isInPDFFile());
    EXPECT_EQ(c->pageNo(), 0);
    EXPECT_EQ(c->page(), nullptr);
    // Opacity is set on the copy only; a CA entry in the original would mean that they share a
    // dictionary.
    c->applyOpacity(10);
    EXPECT_TRUE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("CA"))));

    // Undo snapshots: the dictionary alone; restoring changes no flag and no type.
    const QByteArray saved = a->saveAnnotation();
    a->applyOpacity(20);
    // Cleared after the edit, so that the later check can tell whether a restore set the flag.
    a->setHasChange(false);
    QVariantMap circle = a->dictionary();
    circle.insert(QStringLiteral("Subtype"), name("Circle"));
    // The restored dictionary says Circle, yet type() stays Square. The type is fixed when the
    // annotation is created and not read again from Subtype.
    ASSERT_TRUE(a->restoreAnnotation(QYLPDFValue::archive(circle)));
    EXPECT_EQ(a->type(), QYLAnnotType::Square);
    ASSERT_TRUE(a->restoreAnnotation(saved));
    // The snapshot was taken before the opacity was set, so CA is gone again.
    EXPECT_TRUE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("CA"))));
    EXPECT_FALSE(a->hasChange());
    EXPECT_FALSE(a->restoreAnnotation(QByteArray("junk")));
    EXPECT_EQ(a->num(), 9);

    // Merging takes the other object itself.
    auto other = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setHasChange(false);
    a->mergeAnnotData(*other);
    // The pointers are the same, so from here on a change to the dictionary of one annotation
    // shows in the other.
    EXPECT_EQ(a->annotRef(), other->annotRef());
    EXPECT_TRUE(a->hasChange());
}

namespace {

// Records instead of painting: it keeps the box it was given and counts the draws. The context is
// ignored, which lets the test pass nullptr.
struct FakeAppearance : QYLAnnotationAppearance {
    bool stream = true;
    QRectF box;
    int draws = 0;
    QImage image;
    bool hasAppearanceStream() const override { return stream; }
    void setBoundingBox(const QRectF &r) override { box = r; }
    void drawInContext(QYLDrawingContext *) override { ++draws; }
    QImage stampImage() const override { return image; }
};

// An archivable that is no kit annotation and writes nothing, so only an adapter can give it an
// appearance.
struct KitObject : KeyedArchivable {
    QString archiveClassName() const override { return QStringLiteral("TestKitObject"); }
    void encodeWithCoder(KeyedArchiver &) const override {}
};

} // namespace

TEST(PDFAnnotation, AppearanceThroughTheKitAnnotation)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Stamp"));
    a->setObject(QYLRectToNumberArray(QRectF(10, 20, 30, 40)), QStringLiteral("Rect"));
    auto kit = std::make_shared<KitObject>();
    a->annotRef()->setApAnnotation(kit);

    // Without an adapter for the kit's classes there is no appearance.
    QYLAnnotationAppearances::setAdapter({});
    EXPECT_FALSE(a->hasAP());
    EXPECT_FALSE(a->drawInContext(nullptr));
    EXPECT_TRUE(a->attachedStampImage().isNull());

    auto fake = std::make_shared<FakeAppearance>();
    fake->image = QImage(4, 4, QImage::Format_ARGB32);
    // The adapter answers only for this one kit object. It captures local variables by reference,
    // so it must be removed before the test returns; the last line does that.
    QYLAnnotationAppearances::setAdapter([&](const KeyedArchivablePtr &ap) -> QYLAnnotationAppearancePtr {
        return ap == kit ? fake : nullptr;
    });
    EXPECT_TRUE(a->hasAP());
    EXPECT_TRUE(a->drawInContext(nullptr));
    // The box comes from the Rect entry, and it has to be set for the drawing to land in the right
    // place.
    EXPECT_EQ(fake->box, QRectF(10, 20, 30, 40));
    EXPECT_EQ(fake->draws, 1);
    EXPECT_EQ(a->attachedStampImage().size(), QSize(4, 4));
    fake->stream = false;
    // With no stream, drawInContext() reports false and never reaches the draw, so the count stays
    // at 1.
    EXPECT_FALSE(a->drawInContext(nullptr));
    EXPECT_EQ(fake->draws, 1);
    fake->stream = true;

    a->removeAP();
    EXPECT_FALSE(a->hasAP());
    EXPECT_EQ(a->annotRef()->apAnnotation(), nullptr);
    // Only the link to the kit annotation is dropped; the dictionary keeps its other entries.
    EXPECT_FALSE(QYLPDFValue::isNull(a->objectForKey(QStringLiteral("Rect"))));
    QYLAnnotationAppearances::setAdapter({});
}

TEST(PDFAnnotation, AppearanceOfAnAttachedKitStamp)
{
    // No adapter is set on purpose: a kit stamp provides its appearance by itself, unlike the bare
    // object of the test before.
    QYLAnnotationAppearances::setAdapter({});
    auto a = QYLPDFAnnotation::create(QStringLiteral("Stamp"));
    a->setObject(QYLRectToNumberArray(QRectF(10, 20, 30, 40)), QStringLiteral("Rect"));
    auto stamp = QYLPDFOSStampAnnotation::createWithSubject(QStringLiteral("Approved"));
    ASSERT_TRUE(stamp);
    QImage picture(6, 3, QImage::Format_ARGB32);
    // A new QImage has undefined pixels until it is filled.
    picture.fill(Qt::red);
    stamp->setImage(picture);
    a->annotRef()->setApAnnotation(stamp);

    // A kit annotation parsed without /AP /N has no appearance to draw.
    stamp->setHasAppearanceStream(false);
    EXPECT_FALSE(a->hasAP());
    stamp->setHasAppearanceStream(true);
    EXPECT_TRUE(a->hasAP());
    // The size 6 by 3 identifies the picture given to the stamp; the 30 by 40 of Rect plays no
    // part in it.
    EXPECT_EQ(a->attachedStampImage().size(), QSize(6, 3));
}
