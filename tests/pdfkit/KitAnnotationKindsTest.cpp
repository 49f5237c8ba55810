// Free-text, widget and stamp annotations: reading their dictionaries, writing them, drawing.
#include "PdfFixtures.h"
#include "pdfkit/annotations/QYLPDFOSAnnotationDictionaryWriter.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/annotations/QYLPDFOSFreeTextAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSWidgetAnnotation.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QFontDatabase>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Annotation dictionaries written into a one-page file and read back with the PDF reader.
struct AnnotationFile {
    // Kept as a member so that the file stays open while its annotation dictionaries are being
    // read.
    std::shared_ptr<PDFReaderDocument> doc;
    PDFReaderArray annots;

    // Each body becomes one entry of the page's annotation array, in the order given. If the file
    // cannot be opened, the array stays empty, and tests notice through the isValid check on the
    // dictionary.
    explicit AnnotationFile(const QList<QByteArray> &bodies)
    {
        PdfFixtures::DocumentSpec spec;
        for (const QByteArray &b : bodies) spec.pages[0].annotations << b;
        doc = PDFReaderDocument::openData(PdfFixtures::makePdf(spec));
        if (doc) annots = doc->page(1).dictionary().array("Annots");
    }
    PDFReaderDictionary at(int i) const { return annots.object(i).toDictionary(); }
};

// The caller owns the file through keep, which must live as long as the dictionary is used.
// Passing the same keep again drops the earlier file, so a test that needs two dictionaries at
// once uses two of them.
PDFReaderDictionary readOne(const QByteArray &body, std::unique_ptr<AnnotationFile> &keep)
{
    keep = std::make_unique<AnnotationFile>(QList<QByteArray>{body});
    return keep->at(0);
}

// Takes y upwards from the bottom, as PDF does, while QImage counts rows from the top. In an image
// 100 high, yUp 0 is row 99.
QColor pixelAt(const QImage &image, int x, int yUp) { return image.pixelColor(x, image.height() - 1 - yUp); }

// Compares each channel on its own to leave room for rounding and smoothed edges. Alpha is not
// looked at, so tests that care about opacity check it separately.
bool near(const QColor &c, int r, int g, int b, int tolerance = 12)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance && std::abs(c.blue() - b) <= tolerance;
}

void loadTestFont()
{
    // The static registers the font once per process, however many tests ask for it; Qt returns -1
    // on failure. ASSERT leaves only this function, so the calling test is marked failed but still
    // runs on.
    static const int id = QFontDatabase::addApplicationFont(QStringLiteral(FOLIVEX_TEST_DATA "/DejaVuSans.ttf"));
    ASSERT_GE(id, 0);
}

// Only the first block, the annotation's own dictionary, is returned; any appearance objects
// follow it. Latin-1 turns each byte into one character, so no written byte is lost to decoding.
QString writtenText(const QList<QByteArray> &blocks) { return blocks.isEmpty() ? QString() : QString::fromLatin1(blocks.first()); }

} // namespace

// ---------------------------------------------------------------- free text

TEST(FreeTextAnnotation, FontAndColourFromDefaultAppearanceAndStyle)
{
    // The size read from the file and the default size are kept apart because they differ when the
    // file names no size: the third case expects 0 for the first and 12 for the second.
    struct Case {
        QByteArray entries;
        QString fontName;
        double fontSize;
        double defaultSize;
        QYLColor color;
    };
    const QYLColor red = QYLColor::rgb(1, 0, 0), blue = QYLColor::rgb(0, 0, 1);
    // The rows show which entry wins. /C beats the colour in /DA, so the second row is blue
    // despite "0 g". /FontSize beats the Tf size and loses its fraction, 10.7 giving 10, while 9.5
    // from Tf is kept whole. /DS beats /DA for font and colour, but the size still comes from /DA.
    // A colour that is not valid hex, #GG0000, is ignored and /C stands.
    const Case cases[] = {
        {"/DA (/Helv 12 Tf 1 0 0 rg)", "Helvetica", 12, 12, red},
        {"/C [0 0 1] /DA (0 g /Cour 9.5 Tf)", "Courier", 9.5, 9.5, blue},
        {"/C [0 0 1] /DA (/ComicSansMS Tf)", "Noteworthy", 0, 12, blue},
        {"/C [0 0 1] /DA (/Helv 12 Tf) /FontSize 10.7", "Helvetica", 10, 10, blue},
        {"/DA (/Helv 12 Tf 0 0 1 rg) /DS (font: Arial; color:#FF0000)", "Arial", 12, 12, red},
        {"/C [0 0 1] /DA (/Helv 12 Tf) /DS (color:#GG0000)", "Helvetica", 12, 12, blue},
        // An escaped name (a family with a space) is read decoded.
        {"/DA (/DejaVu#20Sans 14 Tf 0 0 1 rg)", "DejaVu Sans", 14, 14, blue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries.constData());
        std::unique_ptr<AnnotationFile> keep;
        const auto dict = readOne("<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 50] " + c.entries + " >>", keep);
        ASSERT_TRUE(dict.isValid());
        auto a = QYLPDFOSFreeTextAnnotation::createWithAnnotationDictionary(dict);
        EXPECT_EQ(a->fontName(), c.fontName);
        EXPECT_DOUBLE_EQ(a->fontSize(), c.fontSize);
        EXPECT_DOUBLE_EQ(a->defaultFontSize(), c.defaultSize);
        EXPECT_EQ(a->color(), c.color) << a->color().description().toStdString();
        EXPECT_EQ(a->type(), quint64(QYLPDFOSAnnotationTypeFreeText));
    }
}

TEST(FreeTextAnnotation, NewOneWritesItsExactDictionary)
{
    auto a = QYLPDFOSFreeTextAnnotation::create();
    EXPECT_TRUE(a->isDirty());
    a->setBoundingBox(QRectF(10, 20, 100, 50));
    // Clearing the date keeps /M out of the output; a current time would make the exact comparison
    // below impossible.
    a->setLastModified(QDateTime());
    const QString text = writtenText(a->pdfDataRepresentationsWithOptions({}));
    // /Rect holds two corners, not a size: origin 10, 20 with 100 by 50 ends at 110, 70. The font,
    // size and black text are the defaults of a new annotation, as none of them is set here.
    EXPECT_EQ(text, QStringLiteral("<</Type /Annot /Subtype /FreeText /F 4 /FontName (Helvetica) /FontSize 20 "
                                   "/Rect [10.000 20.000 110.000 70.000] /DA (/Helvetica 20 Tf 0.000 0.000 0.000 rg) "
                                   "/BS <</Type /Border /W 0.0 >>>>"));
    EXPECT_EQ(a->pdfDataRepresentationsWithOptions({}).size(), 1);
}

TEST(FreeTextAnnotation, FontNameFromTheFileCannotBreakOutOfTheDictionary)
{
    std::unique_ptr<AnnotationFile> keep;
    // After the C++ escapes, the file holds (Evil\) /Foo \(x\\), which PDF reads as one string
    // containing a closing bracket, an opening one and a final backslash.
    const auto dict = readOne(
        "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 50] /FontName (Evil\\) /Foo \\(x\\\\) /C [1 0 0] >>", keep);
    auto a = QYLPDFOSFreeTextAnnotation::createWithAnnotationDictionary(dict);
    ASSERT_EQ(a->fontName(), QStringLiteral("Evil) /Foo (x\\"));
    // Written without escapes, the name would end right after "Evil" and /Foo would become a key
    // of its own, and the final backslash would swallow the closing bracket. Reading the output
    // back catches both.
    const QByteArray written = a->pdfDataRepresentationsWithOptions({}).value(0);
    std::unique_ptr<AnnotationFile> back;
    const auto reread = readOne(written, back);
    ASSERT_TRUE(reread.isValid()) << written.constData();
    EXPECT_FALSE(reread.contains("Foo"));
    EXPECT_EQ(QYLPDFOSStringForName(reread, "FontName"), a->fontName());
    auto again = QYLPDFOSFreeTextAnnotation::createWithAnnotationDictionary(reread);
    EXPECT_EQ(again->fontName(), a->fontName());
    // The colour must survive as well, which shows that the entries around the name still parse.
    EXPECT_EQ(again->color(), QYLColor::rgb(1, 0, 0));
}

TEST(FreeTextAnnotation, FillIsOpaqueAndTextIsDrawnFromTheTop)
{
    // Registered before drawing so that the text uses a known face rather than whatever the
    // machine substitutes.
    loadTestFont();
    auto a = QYLPDFOSFreeTextAnnotation::create();
    a->setBoundingBox(QRectF(0, 0, 200, 100));
    a->setFillColor(QYLColor::rgb(1, 1, 0));
    a->setAlpha(0.5);
    a->setColor(QYLColor::rgb(0, 0, 1));
    a->setFontName(QStringLiteral("DejaVu Sans"));
    a->setFontSize(20);
    a->setContents(QStringLiteral("WWWW"));
    QYLBitmapContext ctx(QSize(200, 100));
    a->drawInContext(&ctx);
    const QImage img = ctx.image();
    // This point lies at the lower right, away from the text. Alpha 0.5 applied to the fill would
    // leave it half transparent on the empty bitmap; 255 shows that only the text is faded.
    EXPECT_TRUE(near(pixelAt(img, 190, 5), 255, 255, 0, 2)) << pixelAt(img, 190, 5).name().toStdString();
    EXPECT_EQ(pixelAt(img, 190, 5).alpha(), 255);
    // Text pixels (blue-ish, drawn at half alpha over yellow) only in the first line's band.
    int top = 0, bottom = 0;
    // y counts from the bottom, so 70 and up is the top 30 rows, enough for one line at size 20.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const QColor c = pixelAt(img, x, y);
            // Yellow has no blue, and full blue at half alpha adds about 128, so the limit of 60
            // counts pixels that a glyph covers by roughly half or more.
            if (c.blue() > 60) (y >= 70 ? top : bottom)++;   // blue at half alpha over yellow
        }
    EXPECT_GT(top, 20);
    EXPECT_EQ(bottom, 0);
}

// ---------------------------------------------------------------- widget

TEST(WidgetAnnotation, KindAndNoDrawingWithoutAppearance)
{
    std::unique_ptr<AnnotationFile> keep;
    // The border and red colour are given on purpose: if the widget drew them without an
    // appearance stream, the pixel check below would see it.
    auto w = QYLPDFOSWidgetAnnotation::createWithAnnotationDictionary(
        readOne("<< /Type /Annot /Subtype /Widget /Rect [0 0 50 50] /BS << /W 4 /S /S >> /C [1 0 0] >>", keep));
    // Its type is the plain one, so the type string is what tells a widget apart here.
    EXPECT_EQ(w->type(), quint64(QYLPDFOSAnnotationTypePlain));
    EXPECT_EQ(w->typeString(), QStringLiteral("Widget"));
    EXPECT_FALSE(QYLPDFOSWidgetAnnotation::isWriteable());
    EXPECT_FALSE(w->isEditable());
    QYLBitmapContext ctx(QSize(50, 50));
    w->drawInContext(&ctx);
    const QImage img = ctx.image();
    // The bitmap starts transparent, so alpha 0 at each pixel means nothing was painted. ASSERT
    // stops at the first painted pixel instead of reporting thousands.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(img.pixelColor(x, y).alpha(), 0);
}

// ---------------------------------------------------------------- stamp

TEST(StampAnnotation, StandardNameGivesSubjectColourAndName)
{
    std::unique_ptr<AnnotationFile> keep;
    auto s = QYLPDFOSStampAnnotation::createWithAnnotationDictionary(
        readOne("<< /Type /Annot /Subtype /Stamp /Rect [0 0 200 100] /Name /SBNotApproved >>", keep));
    // Reading takes the SB prefix off the name to get the subject. Writing looks the prefix up
    // again from the subject, so /SBNotApproved comes back unchanged.
    EXPECT_EQ(s->subject(), QStringLiteral("NotApproved"));
    EXPECT_TRUE(s->isDirty());
    EXPECT_EQ(QYLPDFOSStampAnnotation::PDFNamePrefixForSubject(s->subject()), QStringLiteral("SB"));
    EXPECT_EQ(QYLPDFOSStampAnnotation::stampColorForSubject(s->subject()), QYLColor::rgb(0.481, 0, 0.054));

    // Naming an existing appearance stream keeps the writer from making a new one, which this test
    // does not need.
    QVariantMap options{{kQYLPDFOSRepresentationAPStreamNumber, 9}};
    const QString text = writtenText(s->pdfDataRepresentationsWithOptions(options));
    EXPECT_TRUE(text.contains(QStringLiteral("/Name /SBNotApproved "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/Subj (NotApproved)")));

    // The frame's lower edge is stroked in the subject's colour.
    QYLBitmapContext ctx(QSize(200, 100));
    s->drawInContext(&ctx);
    // Row 0 from the bottom, halfway along. The expected values are the subject's colour times
    // 255: 0.481 gives 123 and 0.054 gives 14.
    const QColor edge = pixelAt(ctx.image(), 100, 0);
    EXPECT_TRUE(near(edge, 123, 0, 14, 16)) << edge.name().toStdString();
}

TEST(StampAnnotation, CheckMarkOnlyForAcceptedAsWritten)
{
    // The two spellings differ only in case, and only the capitalised one gets the check mark; the
    // other is drawn as an ordinary framed stamp.
    for (const QString &subject : {QStringLiteral("Accepted"), QStringLiteral("accepted")}) {
        SCOPED_TRACE(subject.toStdString());
        auto s = QYLPDFOSStampAnnotation::createWithSubject(subject);
        s->setBoundingBox(QRectF(0, 0, 100, 100));
        QYLBitmapContext ctx(QSize(100, 100));
        s->drawInContext(&ctx);
        const QImage img = ctx.image();
        const QColor inCheck = pixelAt(img, 31, 20);
        // Green must lead red and blue by more than 30, so an empty or frame-coloured pixel does
        // not pass for the check mark.
        const bool green = inCheck.green() > inCheck.red() + 30 && inCheck.green() > inCheck.blue() + 30;
        EXPECT_EQ(green, subject == QLatin1String("Accepted")) << inCheck.name().toStdString();
        if (subject == QLatin1String("accepted")) {
            // A framed box, stroked in the default colour.
            EXPECT_TRUE(near(pixelAt(img, 50, 0), 20, 27, 79, 16)) << pixelAt(img, 50, 0).name().toStdString();
        }
    }
}

TEST(StampAnnotation, SignatureSubjectsAndNormalisedNames)
{
    // Normalising drops the space and lowers the case, so differently spaced spellings of a
    // subject compare equal.
    EXPECT_EQ(QYLPDFOSStampAnnotation::normalizedSubject(QStringLiteral("Not Approved")), QStringLiteral("notapproved"));
    EXPECT_TRUE(QYLPDFOSStampAnnotation::IsSignatureSubject(QStringLiteral("Sign Here")));
    EXPECT_FALSE(QYLPDFOSStampAnnotation::IsSignatureSubject(QStringLiteral("Draft")));
    EXPECT_EQ(QYLPDFOSStampAnnotation::stampColorForSubject(QStringLiteral("Sign Here")), QYLColor::rgb(0.347, 0, 0.04));
    EXPECT_EQ(QYLPDFOSStampAnnotation::PDFNamePrefixForSubject(QStringLiteral("Sign Here")), QStringLiteral("SH"));
    // An unknown subject is not an error: it has a null prefix and falls back to the default
    // colour.
    EXPECT_TRUE(QYLPDFOSStampAnnotation::PDFNamePrefixForSubject(QStringLiteral("Holiday")).isNull());
    EXPECT_EQ(QYLPDFOSStampAnnotation::stampColorForSubject(QStringLiteral("Holiday")), QYLColor::rgb(0.077, 0.107, 0.31));
}

TEST(StampAnnotation, OwnColourAndOpacityAreWritten)
{
    auto s = QYLPDFOSStampAnnotation::createWithSubject(QStringLiteral("Draft"));
    s->setBoundingBox(QRectF(0, 0, 100, 50));
    s->setColor(QYLColor::rgb(0.2, 0.4, 0.6));
    s->setAlpha(0.5);
    const QString text = writtenText(s->pdfDataRepresentationsWithOptions({{kQYLPDFOSRepresentationAPStreamNumber, 3}}));
    // Components are written with three decimals, and the opacity follows the colour directly. The
    // trailing space is part of the match.
    EXPECT_TRUE(text.contains(QStringLiteral("/C[0.200 0.400 0.600]/CA 0.500 "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[0 0 1]")));
}

TEST(StampAnnotation, AppearanceStreamIsMadeOnlyWithoutAnExistingOne)
{
    auto s = QYLPDFOSStampAnnotation::createWithSubject(QStringLiteral("Approved"));
    s->setBoundingBox(QRectF(10, 10, 120, 40));
    // The reusing call has to come first: making a stream sets hasAppearanceStream for good in
    // this test, and the check for false would then fail.
    const auto reused = s->pdfDataRepresentationsWithOptions(
        {{kQYLPDFOSRepresentationFirstObjectNumber, 20}, {kQYLPDFOSRepresentationAPStreamNumber, 42}});
    // With stream 42 supplied, the annotation is the only block and merely refers to that object.
    ASSERT_EQ(reused.size(), 1);
    EXPECT_TRUE(writtenText(reused).contains(QStringLiteral("/AP<</N 42 0 R >>")));
    EXPECT_FALSE(s->hasAppearanceStream());

    const auto made = s->pdfDataRepresentationsWithOptions({{kQYLPDFOSRepresentationFirstObjectNumber, 20}});
    // With only a first number of 20, the annotation takes 20 and its new form takes 21. Blocks
    // come in object order, so the form is at index 1, and the reference in the dictionary must
    // match it.
    ASSERT_GE(made.size(), 3);
    EXPECT_TRUE(writtenText(made).contains(QStringLiteral("/AP<</N 21 0 R >>"))) << writtenText(made).toStdString();
    EXPECT_TRUE(made.at(1).contains("/Subtype /Form"));
    EXPECT_TRUE(s->hasAppearanceStream());
}

TEST(StampAnnotation, ImageOrientationSwapsTheBox)
{
    QRectF box;
    // An image turned to the right is drawn in a box with the sides exchanged, 100 by 200 at the
    // same origin, and the transform then lays it over the 200 by 100 stamp. toRect absorbs the
    // small rounding error of the rotation.
    const QTransform m = QYLPDFOSStampAnnotation::imageDrawingTransform(
        QRectF(0, 0, 200, 100), QSizeF(500, 500), QYLPDFOSImageOrientation::Right, QTransform(0, 0, 0, 0, 0, 0), &box);
    EXPECT_EQ(box, QRectF(0, 0, 100, 200));
    // The drawn box turns about its centre onto the stamp's box.
    EXPECT_EQ(m.mapRect(box).toRect(), QRect(0, 0, 200, 100));

    // The all-zero transform passed in would collapse any point to the origin if it were used as
    // it is. Getting the identity back for an upright image shows that it is not.
    const QTransform up = QYLPDFOSStampAnnotation::imageDrawingTransform(
        QRectF(5, 5, 20, 10), QSizeF(500, 500), QYLPDFOSImageOrientation::Up, QTransform(0, 0, 0, 0, 0, 0), &box);
    EXPECT_TRUE(up.isIdentity());
    const QTransform mirrored = QYLPDFOSStampAnnotation::imageDrawingTransform(
        QRectF(5, 5, 20, 10), QSizeF(500, 500), QYLPDFOSImageOrientation::UpMirrored, QTransform(), &box);
    EXPECT_EQ(mirrored.mapRect(box), QRectF(5, 5, 20, 10));
    // Mirroring maps x to 30 - x within the box from 5 to 25, so the left edge lands on 25 while y
    // stays. The box check above alone would pass for an identity too.
    EXPECT_EQ(mirrored.map(QPointF(5, 5)), QPointF(25, 5));
}

TEST(StampAnnotation, RotatedFrameWithNothingToDivideByKeepsItsSides)
{
    // A quarter turn doubles the width of a 2 to 1 box and halves its height, rather than just
    // exchanging the sides.
    const QRectF turned = QYLPDFOSStampAnnotation::rotatedFrameBox(QRectF(0, 0, 200, 100), 90);
    EXPECT_DOUBLE_EQ(turned.width(), 400);
    EXPECT_DOUBLE_EQ(turned.height(), 50);
    // Sine and cosine of 135 degrees are equal and opposite, so for a square a divisor summing
    // them vanishes. The sides must stay finite.
    const QRectF diagonal = QYLPDFOSStampAnnotation::rotatedFrameBox(QRectF(0, 0, 100, 100), 135);
    EXPECT_TRUE(std::isfinite(diagonal.width()) && std::isfinite(diagonal.height()));
    EXPECT_DOUBLE_EQ(diagonal.width(), 100);

    auto s = QYLPDFOSStampAnnotation::createWithSubject(QStringLiteral("Draft"));
    s->setBoundingBox(QRectF(0, 0, 100, 100));
    s->setRotation(135);
    QYLBitmapContext ctx(QSize(100, 100));
    s->drawInContext(&ctx);   // no division by zero, no endless geometry
}

// ---- the archived-property copy --------------------------------------------------------------

namespace {

// What the archive keeps of a kit annotation, copied through its property dictionary: a new
// instance of its class given dictionaryValueInFormat(archive format).
QYLPDFOSModelPtr dictionaryCopy(const QYLPDFOSAnnotation &a)
{
    return a.modelClass().modelWithDictionary(
        a.dictionaryValueInFormat(QString::fromLatin1(QYLPDFOSModelKeyedArchiveFormat)));
}

// Flattens the dictionary in its own order, so comparing two lists by index checks the order of
// the keys as well as their values.
QList<std::pair<QString, QVariant>> entries(const QYLPDFOSOrderedVariantDictionary &d)
{
    QList<std::pair<QString, QVariant>> list;
    for (auto it = d.begin(); it != d.end(); ++it) list.append({ it.key(), it.value() });
    return list;
}

} // namespace

TEST(KitArchivedPropertyCopy, TheDirectCopyHoldsWhatTheDictionaryCopyHoldsAndNothingTheOriginalGetsLater)
{
    std::unique_ptr<AnnotationFile> keepStamp, keepText;
    // Fills many properties at once, among them date, name, author and rotation, so that one
    // dropped by the direct copy shows up in the comparison.
    auto stamp = QYLPDFOSStampAnnotation::createWithAnnotationDictionary(
        readOne("<< /Type /Annot /Subtype /Stamp /Rect [10 20 210 120] /Name /SHSignHere /C [1 0 0] /CA 0.5 "
                "/M (D:20140303140500Z) /NM (stamp-1) /T (Ann) /Contents (Signed) /Rotate 90 >>",
                keepStamp));
    QImage picture(8, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::green);
    stamp->setImage(picture, QYLPDFOSImageOrientation::Right);
    stamp->setHasAppearanceStream(true);
    auto freeText = QYLPDFOSFreeTextAnnotation::createWithAnnotationDictionary(
        readOne("<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 40] /DA (/Cour 9 Tf 0 0 1 rg) /Contents (Hi) "
                "/M (D:20200101000000Z) >>",
                keepText));
    // Built in code to cover values that the other two leave out: rectangle lists, a dash pattern,
    // a fill colour, null contents and the deleted flag.
    auto plain = std::make_shared<QYLPDFOSAnnotation>();
    plain->setBoundingBox(QRectF(1, 2, 3, 4));
    plain->setRects(QList<QRectF>{ QRectF(0, 0, 1, 1), QRectF(2, 2, 1, 1) });
    plain->setDashArray(QList<qreal>{ 2, 1 });
    plain->setFillColor(QYLColor::rgb(0.2, 0.4, 0.6, 1));
    plain->setContents(QString());   // nothing
    plain->setName(QStringLiteral("plain-1"));
    plain->setLastModified(QDateTime(QDate(2021, 5, 6), QTime(7, 8), Qt::UTC));
    plain->setIndexOnPage(3);
    plain->setDeleted(true);

    struct Case { const char *name; QYLPDFOSAnnotationPtr original; };
    const QList<Case> cases = { { "stamp", stamp }, { "free text", freeText }, { "plain", plain } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The dictionary route serves as the reference. Both copies are taken before the original
        // is changed further down, so they start from the same state.
        const QYLPDFOSModelPtr viaDictionary = dictionaryCopy(*c.original);
        ASSERT_TRUE(viaDictionary);
        const QYLPDFOSAnnotationPtr copy = c.original->archivedPropertyCopy();
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, c.original);
        // The pointers are all of the base type, so the dynamic types are compared; a stamp copied
        // as a plain annotation would be caught here.
        EXPECT_EQ(typeid(*copy), typeid(*c.original));
        // Every key of the default format (the archive's and the rest), as the dictionary copy.
        const auto expected = entries(viaDictionary->dictionaryValue()), got = entries(copy->dictionaryValue());
        // Stops on a size mismatch, since the loop reads both lists with one index.
        ASSERT_EQ(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(expected[i].first.toStdString());
            EXPECT_EQ(got[i].first, expected[i].first);
            EXPECT_TRUE(QYLPDFOSModel::valuesEqual(got[i].second, expected[i].second))
                << got[i].second.toString().toStdString() << " / " << expected[i].second.toString().toStdString();
        }
        EXPECT_EQ(copy->isDirty(), std::static_pointer_cast<QYLPDFOSAnnotation>(viaDictionary)->isDirty());

        // The original changed afterwards: the copy keeps what it was given.
        const QRectF box = copy->boundingBox();
        // Neither change may reach the copy. Green serves as the marker because the stamp is red
        // and the free text blue, so a green copy would mean shared state.
        c.original->setBoundingBox(QRectF(500, 500, 5, 5));
        c.original->setColor(QYLColor::rgb(0, 1, 0, 1));
        EXPECT_EQ(copy->boundingBox(), box);
        EXPECT_NE(copy->color(), QYLColor::rgb(0, 1, 0, 1));
    }
    const auto stampCopy = std::static_pointer_cast<QYLPDFOSStampAnnotation>(stamp->archivedPropertyCopy());
    // Qt gives equal cache keys to images that share the same pixel data, and a detached or
    // decoded image gets a new one.
    EXPECT_EQ(stampCopy->image().cacheKey(), picture.cacheKey()) << "the picture is shared, not re-encoded";
    EXPECT_TRUE(stampCopy->hasAppearanceStream());
    EXPECT_EQ(stampCopy->subject(), stamp->subject());
}

// A null result, rather than a partly filled copy, tells the caller to take the other route.
TEST(KitArchivedPropertyCopy, AClassWithoutItsOwnCopyMakesNone)
{
    // A subclass the copy does not know (its properties may be more) is copied through its
    // dictionary instead.
    EXPECT_EQ(std::make_shared<QYLPDFOSWidgetAnnotation>()->archivedPropertyCopy(), nullptr);
}
