// The icon drawers: notes, stamps, sounds, links, the lasso outline and the watermark, on
// a bitmap and on a PDF page read back through the platform PDF reader.
#include "DrawerTestSupport.h"
#include "annotations/drawers/QYLIconDrawers.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/drawers/QYLStampStyle.h"
#include "annotations/drawers/QYLWatermarkDrawer.h"
#include "foundation/Util.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QImageReader>
#include <QLocale>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace DrawerTest;

namespace {

// Compares each channel on its own, with the tolerance inclusive. The colour must also be nearly
// opaque (alpha above 200), so an unpainted pixel never matches, whatever its colour. The alpha of
// `expected` is ignored, and a tolerance of 0 asks for the exact red, green and blue.
bool near(const QColor &c, QRgb expected, int tolerance = 12)
{
    return std::abs(c.red() - qRed(expected)) <= tolerance && std::abs(c.green() - qGreen(expected)) <= tolerance
        && std::abs(c.blue() - qBlue(expected)) <= tolerance && c.alpha() > 200;
}

// The page point over pixel (ix, iy) of a 24-point icon centred on `rect` (image rows run down).
QPointF iconPoint(const QRectF &rect, int ix, int iy)
{
    // Icon rows count down while page y grows upwards, hence the minus on iy; the half steps land
    // on the pixel's centre. For a rect (38, 38, 24, 24), centred on (50, 50), pixel (20, 14)
    // gives x = 50 - 12 + 20.5 = 58.5 and y = 50 + 12 - 14.5 = 47.5.
    return QPointF(rect.center().x() - 12 + ix + 0.5, rect.center().y() + 12 - iy - 0.5);
}

// Looks at alpha alone, so it only suits images drawn without a paper colour beneath: a page
// filled with white is not blank. An image with no pixels counts as blank.
bool blank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return false;
    return true;
}

// A y-down PDF page of `size` points drawn by `paint`, rasterised at one pixel a point.
QImage onPDFPage(const QSize &size, const std::function<void(QYLDrawingContext &)> &paint)
{
    // The page is drawn and closed first, then its bytes are opened by the reader, so what is
    // checked went through a real PDF. If any of these steps fails the result is a null image, in
    // which boxOf finds nothing.
    auto context = QYLPDFContext::createInMemory(QRectF(QPointF(0, 0), QSizeF(size)));
    if (!context || !context->beginPage()) return QImage();
    // White paper goes down before the drawing, so translucent ink is blended with it, and colour
    // tests have to tell ink from white rather than from transparency.
    context->setFillColor(QYLColor::rgb(1, 1, 1));
    context->fillRect(QRectF(0, 0, size.width(), size.height()));
    paint(*context);
    // The bytes are taken only after the context has closed successfully.
    if (!context->close()) return QImage();
    const auto document = PDFReaderDocument::openData(context->data());
    if (!document) return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // PDF user space has y running up and image rows run down, so a point at y lands on row height
    // - y: on a 300-point page, y = 0 maps to the bottom edge, 300.
    p.setTransform(QTransform(1, 0, 0, -1, 0, size.height()));
    PDFReaderRenderer::drawPage(&p, document->page(1));
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Grows a box by one-pixel squares around each pixel that `ink` accepts, in image coordinates with
// y down. Without a match the box stays null, so callers check isNull before they use its centre
// or size.
QRect boxOf(const QImage &image, const std::function<bool(const QColor &)> &ink)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ink(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Notes ------------------------------------------------------------------------------------

TEST(NoteDrawer, TintAndOverlayOnImageAndPDF)
{
    // The rect has the icon's own 24-point size, so at zoom 1 one icon pixel covers one page point
    // and iconPoint can address single pixels.
    const QRectF rect(38, 38, 24, 24);
    const struct {
        const char *what;
        QVariant C;
        // Without C the lines are the body colour times 0.35: 252, 237, 140 become about 88, 83,
        // 49. A saturated red body gets white lines instead.
        QRgb body, lines;
    } cases[] = {
        { "no C: pale yellow under 35 % of it", QVariant(), qRgb(252, 237, 140), qRgb(88, 83, 49) },
        { "C red: white lines", nums({ 1, 0, 0 }), qRgb(255, 0, 0), qRgb(255, 255, 255) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap entries;
        // The key is left out altogether when the case has no colour, so the drawer meets a
        // missing C and not an invalid value under it.
        if (c.C.isValid()) entries.insert(QStringLiteral("C"), c.C);
        auto drawer = std::make_shared<QYLStickyNoteDrawer>(annot("Text", rect, entries));
        EXPECT_EQ(drawer->Name(), QStringLiteral("Note"));
        for (const bool pdf : { false, true }) {
            SCOPED_TRACE(pdf ? "PDF" : "image");
            const QImage image = pdf ? onPDF(QSize(100, 100), drawing(drawer), true) : onImage(QSize(100, 100), drawing(drawer), true);
            // Pixel (20, 14) lies in the plain part of the bubble and pixel (8, 6) on one of its
            // lines, so the two samples check fill and overlay separately.
            const QPointF body = iconPoint(rect, 20, 14), line = iconPoint(rect, 8, 6);
            EXPECT_TRUE(near(at(image, body.x(), body.y()), c.body, pdf ? 20 : 12)) << at(image, body.x(), body.y()).name().toStdString();
            const QColor drawnLine = at(image, line.x(), line.y());
            if (!pdf) {
                EXPECT_TRUE(near(drawnLine, c.lines)) << drawnLine.name().toStdString();
            } else {
                // The reader smooths the one-pixel lines: nearer their colour than the body's.
                auto distance = [](const QColor &a, QRgb b) {
                    // The sum of the three channel differences. Comparing two such distances needs
                    // no fixed tolerance for a line that smoothing has mixed with the body.
                    return std::abs(a.red() - qRed(b)) + std::abs(a.green() - qGreen(b)) + std::abs(a.blue() - qBlue(b));
                };
                EXPECT_LT(distance(drawnLine, c.lines), distance(drawnLine, c.body)) << drawnLine.name().toStdString();
            }
            // A soft shadow just outside the bubble's right edge, none far away.
            EXPECT_GT(at(image, rect.center().x() + 12.5, rect.center().y() + 2).alpha(), 0);
            // Tolerance 0: far from the icon the paper has to be exactly white, so a shadow that
            // spreads too far shows up here.
            EXPECT_TRUE(near(at(image, 5, 5), qRgb(255, 255, 255), 0));
        }
        EXPECT_EQ(drawer->drawBoundingBox(), QRectF(38, 38, 24, 24));
    }
    // Each channel is multiplied by 0.35 on its own. This is the same pale yellow that the case
    // without C uses, here without the rounding of a rendered image.
    EXPECT_EQ(QYLStickyNoteDrawer::overlayColor(QColor::fromRgbF(0.99f, 0.93f, 0.55f)),
              QColor::fromRgbF(0.99f * 0.35f, 0.93f * 0.35f, 0.55f * 0.35f));
}

TEST(NoteDrawer, IconKeepsItsScreenSizeAndFollowsTheLastPaint)
{
    // Rect is 20 points wide, neither 24 nor 12, so a box taken from Rect's size could not pass
    // for one worked out from the icon's pixels.
    auto drawer = std::make_shared<QYLStickyNoteDrawer>(annot("Text", QRectF(40, 40, 20, 20)));
    // The picture is thrown away; the paint matters because the boxes asked for afterwards depend
    // on the zoom it used. At zoom 2, 24 pixels are 12 points, which around the centre (50, 50)
    // run from 44 to 56.
    onImage(QSize(100, 100), drawing(drawer), false, 2);
    // At zoom 2 the 24-pixel icon covers 12 points around Rect's centre.
    EXPECT_EQ(drawer->drawBoundingBox(), QRectF(44, 44, 12, 12));
    // The clickable area goes 2 points past the icon on each side: from 42 to 58 where the icon
    // runs from 44 to 56.
    EXPECT_EQ(drawer->newHitPathRef().boundingRect(), QRectF(42, 42, 16, 16));
}

TEST(IconDrawers, FlattenedNotesAndSoundsPaintNothingAndLeaveTheContext)
{
    for (const char *subtype : { "Text", "Sound" }) {
        SCOPED_TRACE(subtype);
        QYLAnnotationDrawerPtr drawer = std::string(subtype) == "Text"
            ? QYLAnnotationDrawerPtr(std::make_shared<QYLStickyNoteDrawer>(annot(subtype, QRectF(30, 30, 24, 24))))
            : QYLAnnotationDrawerPtr(std::make_shared<QYLSoundDrawer>(annot(subtype, QRectF(30, 30, 24, 24))));
        // Drawn normally first, so that the blank results below come from the flattening flag and
        // not from a drawer that never paints.
        const QImage shown = onImage(QSize(100, 100), drawing(drawer));
        EXPECT_FALSE(blank(shown));
        drawer->setFlattenning(true);
        QYLBitmapContext context(QSize(100, 100));
        // A scale and an alpha that differ from the defaults. A drawer that reset the context to
        // its defaults, instead of leaving it as found, would change one of the values compared
        // below.
        context.scaleCTM(1.5, 1.5);
        context.setAlpha(0.4);
        const QTransform before = context.CTM();
        const qreal opacity = context.painter()->opacity();
        drawer->drawInContext(&context);
        EXPECT_EQ(context.CTM(), before);
        EXPECT_EQ(context.painter()->opacity(), opacity);
        EXPECT_TRUE(blank(context.image()));
        QByteArray pdf;
        // Drawn without paper, because blank would see a white background as content.
        EXPECT_TRUE(blank(onPDF(QSize(100, 100), drawing(drawer), false, &pdf)));
    }
}

TEST(IconDrawers, DegenerateTransformsPaintNothing)
{
    auto note = std::make_shared<QYLStickyNoteDrawer>(annot("Text", QRectF(30, 30, 24, 24)));
    auto lasso = std::make_shared<QYLLassoDrawer>();
    lasso->setLassoPoints({ { 10, 10 }, { 90, 10 }, { 90, 90 }, { 10, 90 } });
    for (const QYLAnnotationDrawerPtr &drawer : { QYLAnnotationDrawerPtr(note), QYLAnnotationDrawerPtr(lasso) }) {
        EXPECT_FALSE(blank(onImage(QSize(100, 100), drawing(drawer))));
        // A zero x scale squeezes the drawing onto a line and leaves a matrix without an inverse,
        // so no size in points can be derived from device pixels. The same drawers do paint under
        // the plain transform, as the check before this shows.
        const QImage flat = onImage(QSize(100, 100), [&](QYLDrawingContext &c) {
            c.scaleCTM(0, 1);
            drawer->drawInContext(&c);
        });
        EXPECT_TRUE(blank(flat));
    }
}

// Sounds -----------------------------------------------------------------------------------

TEST(SoundDrawer, SpeakerWhateverTheNameAndOnlyWhereTheClipReaches)
{
    // The Name asks for another icon, yet the drawing has to stay inside the 24-point Rect and be
    // a real shape, more than 10 pixels wide.
    auto drawer = std::make_shared<QYLSoundDrawer>(annot("Sound", QRectF(40, 40, 24, 24), { { QStringLiteral("Name"), name("Mic") } }));
    const QImage image = onImage(QSize(100, 100), drawing(drawer));
    const QRect ink = inkBox(image);
    EXPECT_TRUE(QRect(40, 40, 24, 24).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_GT(ink.width(), 10);
    const QImage clipped = onImage(QSize(100, 100), [&](QYLDrawingContext &c) {
        // The clip covers 70 to 90 on both axes and the icon ends at 64, so they do not meet and
        // nothing may be painted.
        c.clipToRect(QRectF(70, 70, 20, 20));
        drawer->drawInContext(&c);
    });
    EXPECT_TRUE(blank(clipped));
}

// Stamps -----------------------------------------------------------------------------------

TEST(StampDrawer, PrefixesNamesAndStyles)
{
    // A prefix is split from the name only when a name remains: "SHSignHere" gives "SH" and
    // "SignHere", while the single letter "S" stays whole and finds no style. Without a Name the
    // stamp is "Draft". A name that has no style falls back to Subj with its spaces removed, so
    // "For Comment" becomes "ForComment".
    const struct {
        QVariant name, subj;
        const char *prefix, *stamp;
        bool styled;
    } cases[] = {
        { name("SHSignHere"), QVariant(), "SH", "SignHere", true },
        { name("#DApproved"), QVariant(), "#D", "Approved", true },
        { name("SBConfidential"), QVariant(), "SB", "Confidential", true },
        { name("Witness"), QVariant(), "", "Witness", true },
        { name("S"), QVariant(), "", "S", false },
        { QVariant(), QVariant(), "", "Draft", true },
        { name("Unknown"), QStringLiteral("For Comment"), "", "ForComment", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stamp);
        QVariantMap entries;
        if (c.name.isValid()) entries.insert(QStringLiteral("Name"), c.name);
        if (c.subj.isValid()) entries.insert(QStringLiteral("Subj"), c.subj);
        QYLStampDrawer drawer(annot("Stamp", QRectF(0, 0, 100, 30), entries));
        EXPECT_EQ(drawer.prefix(), QString::fromLatin1(c.prefix));
        EXPECT_EQ(drawer.Name(), QString::fromLatin1(c.stamp));
        // An empty style map is how the drawer reports that it knows no style for the name.
        EXPECT_EQ(!drawer.stampStyle().isEmpty(), c.styled);
    }
    // Every name of the shipped list has the entries the drawer reads.
    const QYLStampStyle styles;
    // Guards the loop below, which would pass without checking anything if the list failed to load
    // and came back empty.
    ASSERT_GE(styles.stampNames().size(), 10);
    for (const QString &n : styles.stampNames())
        for (const char *key : { "BgColor", "Color", "Padding", "Opacity", "Font", "Font_Size", "text" })
            EXPECT_TRUE(styles.styleForStamp(n).contains(QString::fromLatin1(key))) << n.toStdString() << " " << key;
    EXPECT_TRUE(styles.styleForStamp(QStringLiteral("Nothing")).isEmpty());
    // The dictionary is never closed, and a broken list has to give an invalid value rather than a
    // partly filled map.
    EXPECT_FALSE(QYLStampStyle::readPropertyList("<plist><dict><key>a</key>").isValid());
}

TEST(StampDrawer, CornerRadiusFollowsTheHeight)
{
    // The asked radius is 5. It is kept at height 30, halved to 2.5 at 20, cut to a third at 12
    // and dropped at 5, so that low labels do not turn into pills.
    const struct {
        qreal h, r;
    } cases[] = { { 5, 0 }, { 12, 5.0 / 3 }, { 20, 2.5 }, { 30, 5 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.h);
        EXPECT_DOUBLE_EQ(QYLStampDrawer::cornerRadius(5, c.h), c.r);
        QPainterPath rounded;
        // The point (0.2, 0.2) tells the two shapes apart. With the smallest radius, 5/3, it lies
        // about 2.07 from the corner circle's centre, which is outside the curve; with radius 0 it
        // is inside the rectangle.
        QYLStampDrawer::QYLAddStampRoundedRectPath(rounded, QRectF(0, 0, 60, c.h), 5);
        // A square corner is filled right at the corner; a rounded one leaves it out.
        EXPECT_EQ(rounded.contains(QPointF(0.2, 0.2)), c.r == 0);
        EXPECT_EQ(rounded.boundingRect(), QRectF(0, 0, 60, c.h));
    }
    QPainterPath arrow;
    // The tip is added outside the given rect: 15 points to the left of x = 20 puts it at x = 5,
    // and the width grows from 60 to 75. The tip is at half the height, so at x = 6 the point at y
    // = 15 is inside and the one at y = 2 is not.
    QYLStampDrawer::QYLAddStampArrowPath(arrow, QRectF(20, 0, 60, 30), 5, 15);
    EXPECT_EQ(arrow.boundingRect(), QRectF(5, 0, 75, 30));
    EXPECT_TRUE(arrow.contains(QPointF(6, 15)));    // the point of the tip
    EXPECT_FALSE(arrow.contains(QPointF(6, 2)));
    EXPECT_FALSE(arrow.contains(QPointF(79.8, 29.8)));   // a rounded right corner
}

TEST(StampDrawer, DynamicStampNamesItsAuthorAndTime)
{
    // A default-constructed QLocale is a copy of the current default. It is put back at the end,
    // because the default is shared by the whole process and later tests would otherwise format
    // with the C locale.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    // The date is in local time and travels through the PDF date text, so the label only shows
    // 14:05 again if writing and reading agree on the offset.
    const QDateTime when(QDate(2014, 3, 3), QTime(14, 5), Qt::LocalTime);
    QYLStampDrawer drawer(annot("Stamp", QRectF(0, 0, 200, 60),
                                { { QStringLiteral("Name"), name("#DApproved") }, { QStringLiteral("T"), QStringLiteral("Ann") },
                                  { QStringLiteral("CreationDate"), Util::PDFDateStringFromDate(when) } }));
    // The hour is on the 24-hour clock and is still followed by PM. The author comes from T and
    // the time from CreationDate.
    EXPECT_EQ(drawer.labelText(), QStringLiteral("APPROVED\nBy Ann at 14:05 PM, Mar 03, 2014"));
    QLocale::setDefault(saved);
}

TEST(StampDrawer, SignHereLabelHasAPointedLeftEndAndBlackText)
{
    const QRectF rect(20, 20, 160, 40);
    // Two stamps that differ only in Name. Witness has the arrow shape and dark text; Approved is
    // the counterexample, with green text and no dark pixel at all.
    const auto witness = std::make_shared<QYLStampDrawer>(annot("Stamp", rect, { { QStringLiteral("Name"), name("Witness") } }));
    const auto approved = std::make_shared<QYLStampDrawer>(annot("Stamp", rect, { { QStringLiteral("Name"), name("Approved") } }));
    auto darkGrey = [](const QColor &c) { return c.alpha() > 200 && c.red() < 70 && c.green() < 70 && c.blue() < 70; };
    // The upper limit on green keeps the label's pale green background from counting as text.
    auto greenText = [](const QColor &c) { return c.alpha() > 200 && c.green() > c.red() + 40 && c.green() < 160; };
    for (const bool pdf : { false, true }) {
        SCOPED_TRACE(pdf ? "PDF" : "image");
        const QImage w = pdf ? onPDF(QSize(200, 80), drawing(witness), true) : onImage(QSize(200, 80), drawing(witness), true);
        EXPECT_TRUE(witness->isSignHere());
        // Anything that is not nearly white counts as the shape, since the stamps are drawn over
        // white paper here.
        const QRect shape = inkBox(w, [](const QColor &c) { return c.red() < 250 || c.blue() < 250 || c.green() < 250; });
        ASSERT_FALSE(shape.isNull());
        // The leftmost painted column is the arrow's tip: short; the right end runs the height.
        auto columnHeight = [&](int x) {
            int n = 0;
            for (int y = 0; y < w.height(); ++y) {
                const QColor c = w.pixelColor(x, y);
                n += c.red() < 250 || c.green() < 250 || c.blue() < 250;
            }
            return n;
        };
        // One column in from the left edge is still within the narrow tip, so fewer than 8 rows
        // are painted. Six columns in from the right edge is past most of the corner's curve, so
        // over 25 rows of the 40-point label are.
        EXPECT_LT(columnHeight(shape.left() + 1), 8);
        EXPECT_GT(columnHeight(shape.right() - 6), 25);
        EXPECT_GT(inkBox(w, darkGrey).width(), 20);
        const QImage a = pdf ? onPDF(QSize(200, 80), drawing(approved), true) : onImage(QSize(200, 80), drawing(approved), true);
        EXPECT_TRUE(inkBox(a, darkGrey).isNull());
        EXPECT_GT(inkBox(a, greenText).width(), 20);
    }
}

TEST(StampDrawer, LabelKeepsRectsHeightCentredAndNarrower)
{
    // This stamp is never drawn. It only supplies the style, from which the expected proportions
    // are computed with the drawer's own font and text measuring.
    QYLStampDrawer probe(annot("Stamp", QRectF(0, 0, 100, 30), { { QStringLiteral("Name"), name("Void") } }));
    const QVariantMap style = probe.stampStyle();
    const QSizeF text = QYLStampDrawer::textSize(style.value(QStringLiteral("text")).toString(),
                                                 QYLStampDrawer::fontOfStyle(style.value(QStringLiteral("Font")).toString(),
                                                                             style.value(QStringLiteral("Font_Size")).toDouble()));
    const double pad = style.value(QStringLiteral("Padding")).toDouble();
    const double ratio = (pad + text.width()) / (pad + text.height());
    // Rect is made three times as wide as the label at this height, so the height decides the
    // scale. With a ratio of 3 the label would be 120 by 40 in a Rect 360 wide.
    const double h = 40, w = 3 * ratio * h;
    const QRectF rect(100 - w / 2, 20, w, h);
    const auto drawer = std::make_shared<QYLStampDrawer>(annot("Stamp", rect, { { QStringLiteral("Name"), name("Void") } }));
    // Rect may start left of zero, so the drawing is moved right by half its width and the image
    // widened to match. For w = 360, Rect runs from -80 to 280, and after the move from 100 to 460
    // in an image 560 wide, centred on 280.
    const QImage image = onImage(QSize(200 + int(w), 80), [&](QYLDrawingContext &c) {
        c.translateCTM(w / 2, 0);
        drawer->drawInContext(&c);
    });
    // The alpha threshold drops the faintest edge pixels, which would otherwise widen the measured
    // box.
    const QRect ink = inkBox(image, [](const QColor &c) { return c.alpha() > 40; });
    EXPECT_NEAR(ink.height(), h, 2);
    EXPECT_NEAR(ink.center().x(), 100 + w / 2, 2);
    EXPECT_NEAR(ink.width(), ratio * h, 3);
}

TEST(StampDrawer, LabelWithoutTextIsNotDrawn)
{
    auto drawer = std::make_shared<QYLStampDrawer>(annot("Stamp", QRectF(20, 20, 100, 30), { { QStringLiteral("Name"), name("Void") } }));
    EXPECT_FALSE(blank(onImage(QSize(150, 80), drawing(drawer))));
    QVariantMap style = drawer->stampStyle();
    // The text and the padding both have to go: padding alone would still give the label a size.
    // The rest of the style stays, so the blank result is down to the missing content.
    style.insert(QStringLiteral("text"), QString());
    style.insert(QStringLiteral("Padding"), 0);
    drawer->setStampStyle(style);
    EXPECT_TRUE(blank(onImage(QSize(150, 80), drawing(drawer))));
}

TEST(StampDrawer, PicturesDecodeOnlyUnderTheAllocationLimit)
{
    QImage small(40, 20, QImage::Format_ARGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "PNG"));
    EXPECT_EQ(QYLStampDrawer::decodeStampImage(png).size(), QSize(40, 20));

    // A PNG whose header claims 30000 × 30000 pixels: skipped before any decoding.
    auto chunk = [](const char *kind, const QByteArray &data) {
        QByteArray out;
        const quint32 n = data.size();
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        const QByteArray body = QByteArray(kind) + data;
        out.append(body);
        const quint32 crc = crc32(0, reinterpret_cast<const Bytef *>(body.constData()), body.size());
        out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
        return out;
    };
    QByteArray ihdr;
    for (quint32 v : { 30000u, 30000u }) ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    // These five bytes complete the 13-byte header: 8 bits a channel, colour with alpha, then the
    // standard compression and filter methods and no interlacing. At 4 bytes a pixel the claimed
    // picture would need 3.6 billion bytes.
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    const QByteArray huge = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", QByteArray());
    EXPECT_TRUE(QYLStampDrawer::decodeStampImage(huge).isNull());

    // The limit is static and so shared by all stamp drawers in the process; it is saved here and
    // restored right after the check.
    const int limit = QYLStampDrawer::imageAllocationLimitMB();
    // A limit of 0 refuses even this picture of 3200 bytes. It does not mean "no limit", as it
    // does for QImageReader.
    QYLStampDrawer::setImageAllocationLimitMB(0);
    EXPECT_TRUE(QYLStampDrawer::decodeStampImage(png).isNull());
    QYLStampDrawer::setImageAllocationLimitMB(limit);
    EXPECT_TRUE(QYLStampDrawer::decodeStampImage("not an image").isNull());

    // Qt's own allocation limit binds too: 1 MB refuses a picture of 1000 × 1000 pixels.
    QImage large(1000, 1000, QImage::Format_RGB32);
    large.fill(Qt::blue);
    QByteArray largePng;
    QBuffer largeBuffer(&largePng);
    largeBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(large.save(&largeBuffer, "PNG"));
    // Decoded once under the usual limits, so that the later refusal can only come from the
    // lowered Qt limit. The picture takes 4,000,000 bytes, well over 1 MB, while the small one
    // with its 3200 bytes still passes.
    EXPECT_FALSE(QYLStampDrawer::decodeStampImage(largePng).isNull());
    const int qtLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    EXPECT_TRUE(QYLStampDrawer::decodeStampImage(largePng).isNull());
    EXPECT_FALSE(QYLStampDrawer::decodeStampImage(png).isNull());
    QImageReader::setAllocationLimit(qtLimit);
}

// Links ------------------------------------------------------------------------------------

TEST(LinkDrawer, HighlightSettingAndBorderWidth)
{
    UserDefaults &defaults = UserDefaults::standard();
    // The third number of Border is the width. A width above 0 gives outline and tint, an explicit
    // 0 gives neither, and a missing Border gives the tint without an outline. The expected
    // results follow the border, whether the setting is off, on or unset.
    const struct {
        const char *what;
        QVariant setting;
        QVariant border;
        bool outlined, filled;
    } cases[] = {
        { "off, Border [0 0 1]", false, nums({ 0, 0, 1 }), true, true },
        { "off, Border [0 0 0]", false, nums({ 0, 0, 0 }), false, false },
        { "unset, no Border", QVariant(), QVariant(), false, true },
        { "on, Border [0 0 2]", true, nums({ 0, 0, 2 }), true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        defaults.setObject(QStringLiteral("QYLHighlightLinks"), c.setting);
        QVariantMap entries { { QStringLiteral("C"), nums({ 0, 0, 1 }) } };
        if (c.border.isValid()) entries.insert(QStringLiteral("Border"), c.border);
        auto drawer = std::make_shared<QYLLinkDrawer>(annot("Link", QRectF(20, 20, 60, 30), entries));
        for (const bool pdf : { false, true }) {
            SCOPED_TRACE(pdf ? "PDF" : "image");
            const QImage image = pdf ? onPDF(QSize(100, 80), drawing(drawer), true) : onImage(QSize(100, 80), drawing(drawer), true);
            // Rect spans y from 20 to 50. The first sample sits just inside its bottom edge, where
            // the outline runs, and the second at its centre, where only the tint can reach.
            const QColor edge = at(image, 50, 20.2), inside = at(image, 50, 35);
            EXPECT_EQ(edge.blue() > 200 && edge.red() < 200, c.outlined) << edge.name().toStdString();
            EXPECT_EQ(inside.red() < 250, c.filled) << inside.name().toStdString();
            EXPECT_GT(inside.red(), 200);   // a light tint, the page stays readable
        }
    }
    // The setting lives in the process-wide defaults, so it is removed before other tests can see
    // it.
    defaults.removeObject(QStringLiteral("QYLHighlightLinks"));
    // QuadPoints: one box per quadrilateral.
    auto quads = std::make_shared<QYLLinkDrawer>(annot("Link", QRectF(0, 0, 100, 80),
                                                       { { QStringLiteral("QuadPoints"), nums({ 10, 20, 40, 20, 10, 10, 40, 10, 60, 60, 90, 60, 60, 50, 90, 50 }) } }));
    const QImage image = onImage(QSize(100, 80), drawing(quads), true);
    EXPECT_LT(at(image, 25, 15).red(), 250);
    EXPECT_LT(at(image, 75, 55).red(), 250);
    EXPECT_EQ(at(image, 50, 35).red(), 255);
}

// Lasso ------------------------------------------------------------------------------------

TEST(LassoDrawer, DashedOutlineOfFourPointsOrMore)
{
    QYLLassoDrawer lasso;
    lasso.setLassoPoints({ { 10, 10 }, { 90, 10 }, { 50, 90 } });
    // Captures the lasso by reference, so the same function draws whatever points were set last.
    auto paint = [&lasso](QYLDrawingContext &c) { lasso.drawInContext(&c); };
    EXPECT_TRUE(blank(onImage(QSize(100, 100), paint)));
    lasso.setLassoPoints({ { 10, 10 }, { 90, 10 }, { 90, 90 }, { 10, 90 } });
    for (const qreal zoom : { 1.0, 3.0 }) {
        SCOPED_TRACE(zoom);
        const QImage image = onImage(QSize(100, 100), paint, false, zoom);
        // Dashes of 5 device pixels: along the bottom edge some pixels are inked, some not.
        int on = 0, off = 0;
        // Walks the bottom edge between its corners and counts inked and empty pixels. The row is
        // mirrored because page y runs up: at zoom 3 the image is 300 high and y = 10 falls on row
        // 300 - 1 - 30 = 269.
        for (int x = int(20 * zoom); x < int(80 * zoom); ++x) (qAlpha(image.pixel(x, image.height() - 1 - int(10 * zoom))) > 60 ? on : off)++;
        EXPECT_GT(on, 10);
        EXPECT_GT(off, 10);
        // Full ink would have alpha 255; 0.7 of it is about 179, below the bound. A gap in the
        // dashes passes as well.
        const QColor c = image.pixelColor(QPoint(int(10 * zoom), image.height() - 1 - int(50 * zoom)));
        EXPECT_LE(c.alpha(), 200);   // alpha 0.7
        // The middle of the square has to be empty, which shows that the lasso is stroked and not
        // filled.
        EXPECT_TRUE(blank(image.copy(int(30 * zoom), int(30 * zoom), int(40 * zoom), int(40 * zoom))));
    }
}

// Watermark --------------------------------------------------------------------------------

TEST(WatermarkDrawer, PlacementFitAndPreview)
{
    auto red = [](const QColor &c) { return c.alpha() > 100 && c.red() > 150 && c.green() < 120 && c.blue() < 120; };
    // The position is a fraction of the page, so (0.5, 0.5) means its middle, and the opacity is
    // in percent. The blocks below copy this map and change only what they are about.
    const QVariantMap base { { QStringLiteral("content"), QStringLiteral("DRAFT") },
                             { QStringLiteral("color"), QColor(Qt::red) },
                             { QStringLiteral("position"), QSizeF(0.5, 0.5) },
                             { QStringLiteral("opacity"), 100 } };
    // Centred, on an image and on a PDF page.
    for (const bool pdf : { false, true }) {
        SCOPED_TRACE(pdf ? "PDF" : "image");
        QYLWatermarkDrawer drawer(base);
        QImage image;
        if (pdf) {
            image = onPDFPage(QSize(400, 300), [&](QYLDrawingContext &c) { drawer.drawInContext(&c); });
        } else {
            QYLImageContext context(QSizeF(400, 300));
            drawer.drawInContext(&context);
            image = context.image().convertToFormat(QImage::Format_ARGB32);
        }
        const QRect ink = boxOf(image, red);
        ASSERT_FALSE(ink.isNull());
        EXPECT_NEAR(ink.center().x(), 200, 4);
        EXPECT_NEAR(ink.center().y(), 150, 6);
    }
    // Fit mode at 50 %: half the page wide (a long word) or half the page high (a tall page).
    for (const QSize page : { QSize(600, 400), QSize(200, 30) }) {
        SCOPED_TRACE(page.width());
        QVariantMap settings = base;
        QFont font(QStringLiteral("DejaVu Sans"));
        // In fit mode the font's point size is read as a percentage of the page, so 50 asks for
        // half of it and not for 50-point text.
        font.setPointSizeF(50);
        settings.insert(QStringLiteral("font"), font);
        settings.insert(QStringLiteral("fontMode"), 1);
        QYLWatermarkDrawer drawer(settings);
        // The braces matter: with round brackets this line would declare a function that takes a
        // QSizeF named page, not a context.
        QYLImageContext context { QSizeF(page) };
        // Fitting and measuring are given the same paint device, so both work at its resolution;
        // otherwise the measured size could miss half the page.
        const QFont fitted = drawer.fittedFont(QRectF(QPointF(0, 0), QSizeF(page)), context.painter()->device());
        const QSizeF text = drawer.textSizeWithFont(fitted, context.painter()->device());
        if (page.height() > 100) EXPECT_NEAR(text.width(), page.width() / 2.0, 2);
        else EXPECT_NEAR(text.height(), page.height() / 2.0, 1);
        drawer.drawInContext(&context);
        EXPECT_FALSE(boxOf(context.image().convertToFormat(QImage::Format_ARGB32), red).isNull());
    }
    // Turned by 90 degrees the word runs upwards.
    {
        QVariantMap settings = base;
        settings.insert(QStringLiteral("rotation"), 90);
        QYLWatermarkDrawer drawer(settings);
        QYLImageContext context(QSizeF(300, 300));
        drawer.drawInContext(&context);
        const QRect ink = boxOf(context.image().convertToFormat(QImage::Format_ARGB32), red);
        EXPECT_GT(ink.height(), 2 * ink.width());
    }
    // The preview: location 2 gives the page image back; 1 draws over it at drawScale.
    QImage page(200, 100, QImage::Format_ARGB32);
    page.fill(Qt::white);
    {
        QVariantMap settings = base;
        settings.insert(QStringLiteral("location"), 5);
        QYLWatermarkDrawer drawer(settings);
        // Replaces the location that the settings gave. Unlike the setting, the number passed here
        // is taken as it is.
        drawer.setLocation(2);
        EXPECT_EQ(drawer.newImageWithWatermarkFromImage(page), page);
        drawer.setLocation(1);
        // Measured before the draw scale is changed, as the reference for the half-size preview
        // below.
        const QRect whole = boxOf(drawer.newImageWithWatermarkFromImage(page).convertToFormat(QImage::Format_ARGB32), red);
        drawer.setDrawScale(0.5);
        const QImage preview = drawer.newImageWithWatermarkFromImage(page).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(preview.size(), page.size());
        const QRect ink = boxOf(preview, red);
        ASSERT_FALSE(ink.isNull());
        // Half the size, still in the middle, over the page image.
        EXPECT_NEAR(ink.width(), whole.width() / 2.0, 3);
        EXPECT_NEAR(ink.center().x(), 100, 3);
        // A corner the word does not reach keeps the page's white, so the page image itself is not
        // scaled along with the watermark.
        EXPECT_EQ(preview.pixelColor(190, 90), QColor(Qt::white));
    }
    // No content: no text measured, only the image, centred.
    {
        QImage mark(20, 20, QImage::Format_ARGB32);
        mark.fill(Qt::red);
        QVariantMap settings = base;
        settings.insert(QStringLiteral("content"), QString());
        // Fit mode with an empty text has no size to fit. The font has to come back with its point
        // size unchanged and the measured text size has to be zero.
        settings.insert(QStringLiteral("fontMode"), 1);
        settings.insert(QStringLiteral("image"), mark);
        QYLWatermarkDrawer drawer(settings);
        EXPECT_FALSE(drawer.isEmpty());
        EXPECT_EQ(drawer.textSizeWithFont(drawer.font()), QSizeF(0, 0));
        EXPECT_EQ(drawer.fittedFont(QRectF(0, 0, 100, 100)).pointSizeF(), drawer.font().pointSizeF());
        QYLImageContext context(QSizeF(100, 100));
        drawer.drawInContext(&context);
        // The image is drawn at its own size, one pixel a point: (100 - 20) / 2 = 40 on both axes.
        // The comparison is exact, so a shift of a single pixel fails.
        EXPECT_EQ(boxOf(context.image().convertToFormat(QImage::Format_ARGB32), red), QRect(40, 40, 20, 20));
        EXPECT_TRUE(QYLWatermarkDrawer().isEmpty());
    }
}

TEST(WatermarkDrawer, LocationIsTheNegatedFirstValueOfTheSetting)
{
    // True becomes 0 and false becomes 1; a list counts by its first entry only. A missing setting
    // and an empty list both act like false and give 1.
    const struct {
        const char *what;
        QVariant location;
        int expected;
    } cases[] = {
        { "none", QVariant(), 1 },
        { "a list starting YES", QVariantList { true, false }, 0 },
        { "a list starting NO", QVariantList { false, true }, 1 },
        { "YES alone", true, 0 },
        { "an empty list", QVariantList {}, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap settings { { QStringLiteral("content"), QStringLiteral("W") } };
        // A missing location is tested by leaving the key out, not by storing an invalid value.
        if (c.location.isValid()) settings.insert(QStringLiteral("location"), c.location);
        EXPECT_EQ(QYLWatermarkDrawer(settings).location(), c.expected);
        // The export reaches the same drawer through the model's hook.
        EXPECT_EQ(QYLDrawerFactory::watermarkForDict(settings)->location(), c.expected);
    }
}
