// Appearances through the hybrid engine: stored stamp and widget appearances rendered to
// images and cached, icon forms for buttons and drawings made into form XObjects, each
// checked by rendering a copy Poppler writes and probing its pixels.
#include "EngineTestSupport.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PopplerFixtures.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <poppler/Object.h>
#include <poppler/PDFDoc.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>
#include <splash/SplashBitmap.h>

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <zlib.h>

using namespace EngineTestSupport;

namespace {

using QYLPDFValue::name;

// The buffer is sized by compressBound, the largest result zlib can need for this input, and then
// cut to the length that compress writes back into size.
QByteArray deflated(const QByteArray &bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(int(size), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.constData()), uLong(bytes.size()));
    out.truncate(int(size));
    return out;
}

// A form filling its box with one colour ("r g b").
QByteArray filledForm(PdfFixtures::PdfBuilder &b, const QByteArray &rgb, double w, double h)
{
    // Box and fill share the same width and height, so the colour reaches every edge. A probe near
    // a border then tells whether the form was placed and scaled to the annotation's whole Rect.
    const QByteArray box = "[0 0 " + QByteArray::number(w) + " " + QByteArray::number(h) + "]";
    return PdfFixtures::ref(b.addStream("/Type /XObject /Subtype /Form /BBox " + box,
                                        rgb + " rg 0 0 " + QByteArray::number(w) + " " + QByteArray::number(h) + " re f"));
}

// Returns null when the manager gives no engine or one of another class, so callers assert the
// result before using it.
std::shared_ptr<QYLPDFHybridEngine> open(const QString &path)
{
    return std::dynamic_pointer_cast<QYLPDFHybridEngine>(QYLPDFEngineManager::newEngineWithPath(path));
}

// One 612 × 792 page with the given annotation bodies.
QString fileWithAnnotations(PdfFixtures::PdfBuilder &b, const QList<QByteArray> &annotations)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec() };
    spec.pages[0].annotations = annotations;
    // The builder is passed along with the spec because the annotation bodies refer by object
    // number to forms that were already added to it.
    return writeTempPdf(PdfFixtures::makePdf(spec, b));
}

// Finds the nth annotation of a subtype on the first page, counting from 0 and only among matches.
// With nth 1 and "Widget" it gives the second widget, whatever lies between them. Null when the
// page has no list or too few matches.
QYLIndirectObjectPtr annotationWithSubtype(QYLPDFHybridEngine &engine, const QString &subtype, int nth = 0)
{
    const auto annotations = engine.annotationsFromPage(0);
    if (!annotations) return {};
    for (const QYLIndirectObjectPtr &a : *annotations) {
        // The subtype is tested before nth is counted down, so annotations of other kinds don't
        // use up the count.
        if (QYLPDFValue::content(a->objectForKey(QStringLiteral("Subtype"))) != subtype) continue;
        if (nth-- == 0) return a;
    }
    return {};
}

// A page of a Poppler document rendered on white at `dpi`, annotations drawn.
QImage renderPage(PDFDoc &doc, int pageNumber, double dpi)
{
    // Splash paints this paper colour first, so the tests can read white as "nothing drawn here".
    SplashColor white = { 255, 255, 255 };
    SplashOutputDev device(splashModeRGB8, 4, false, white);
    device.startDoc(&doc);
    // Poppler counts pages from 1, while the engine calls in these tests count from 0. The last
    // three flags pick the crop box over the media box, turn cropping on and render for the
    // screen, not for print.
    doc.displayPage(&device, pageNumber, dpi, dpi, 0, false, true, false);
    SplashBitmap *bitmap = device.getBitmap();
    QImage image(bitmap->getWidth(), bitmap->getHeight(), QImage::Format_RGB888);
    // Rows are copied one by one because the two images may pad their rows differently; only width
    // × 3 bytes of each row are pixels.
    for (int y = 0; y < bitmap->getHeight(); ++y)
        std::memcpy(image.scanLine(y), bitmap->getDataPtr() + qint64(y) * bitmap->getRowSize(), size_t(bitmap->getWidth()) * 3);
    return image;
}

// The colour of page point (x, y) (y up) of a 792-pt-high page rendered at `dpi`.
QColor at(const QImage &page, double x, double y, double dpi = 72)
{
    const double s = dpi / 72;
    // Flips y, since image rows run downwards. At 72 dpi the point (130, 110) is pixel (130, 682);
    // at 144 dpi it is pixel (260, 1364).
    return page.pixelColor(int(x * s), int((792 - y) * s));
}

// Each channel may differ by up to 39, which leaves room for blended edges and colour rounding but
// still tells red, green, blue, black and white apart. Alpha is not compared, so transparency
// needs its own check.
bool near(const QColor &c, int r, int g, int b)
{
    return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
}

// Rebuilds the path under which the engine caches an annotation's image. The name holds the
// engine's ID and the object number but no zoom, which is why one image serves all zooms.
QString pngOf(QYLPDFHybridEngine &engine, const QYLIndirectObjectPtr &a)
{
    return engine.temporaryFolder() + QLatin1Char('/') + engine.engineID() + QStringLiteral("_%1.png").arg(a->num());
}

// Replaces a cached image with one of another colour, to tell cached answers from renders.
void markCache(const QString &path, const QSize &size)
{
    QImage blue(size, QImage::Format_RGBA8888);
    blue.fill(QColor(0, 0, 255));
    // An ASSERT in a helper returns from the helper only; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(blue.save(path, "PNG"));
}

// Reads through the stream's filters, so the result is the decoded content whatever compression
// the saved file uses. The reset must come first, to start the filters at the beginning of the
// data.
QByteArray decodedBytes(Object &stream)
{
    QByteArray bytes;
    Stream *s = stream.getStream();
    s->reset();
    // An int, not a char, so that a data byte of 0xFF stays distinct from EOF.
    int c;
    while ((c = s->getChar()) != EOF) bytes.append(char(c));
    s->close();
    return bytes;
}

} // namespace

// At 144 dpi a point is two pixels, so the 100 × 50 stamp gives 200 × 100 and the 40 × 20 widget
// 80 × 40. The screen scale goes into the device pixel ratio only and doesn't change the number of
// pixels.
TEST(EngineAppearances, StoredAppearanceRendersAt144DpiOnlyForStampsAndWidgetsThatHaveOne)
{
    PdfFixtures::PdfBuilder b;
    const QByteArray red = filledForm(b, "1 0 0", 100, 50), green = filledForm(b, "0 1 0", 40, 20), sq = filledForm(b, "0 0 1", 10, 10);
    const QString path = fileWithAnnotations(
        b, { "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 150] /AP << /N " + red + " >> >>",
             "<< /Type /Annot /Subtype /Stamp /Rect [300 300 400 350] /Name /Draft >>",
             "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [300 400 340 420] >>",
             "<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] /AP << /N " + sq + " >> >>",
             "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [50.5 600 90.5 620] /AP << /N " + green + " >> >>",
             "<< /Type /Annot /Subtype /Stamp /Rect [0 0 30000 30000] /AP << /N " + red + " >> >>" });
    auto engine = open(path);
    ASSERT_TRUE(engine);
    const double scale = DeviceProfile::current().screenScale;

    const auto stamp = annotationWithSubtype(*engine, QStringLiteral("Stamp"));
    ASSERT_TRUE(stamp);
    const QImage image = engine->extractImageDataFromAppearanceStream(stamp, 0, 1);
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(image.devicePixelRatio(), scale);
    // The first two points are opposite corners. They must be exactly red, so a blended or empty
    // border row fails the test.
    for (const QPoint p : { QPoint(0, 0), QPoint(199, 99), QPoint(100, 50) }) EXPECT_EQ(image.pixelColor(p), QColor(255, 0, 0)) << p.x();

    // The second widget, whose Rect starts at x 50.5. The half point must not widen the image: it
    // stays 80 pixels, not 81 or 82.
    const auto widget = annotationWithSubtype(*engine, QStringLiteral("Widget"), 1);
    const QImage button = engine->extractImageDataFromAppearanceStream(widget, 0, 1);
    EXPECT_EQ(button.size(), QSize(80, 40));
    EXPECT_EQ(button.pixelColor(40, 20), QColor(0, 255, 0));

    // Nothing for a stamp or widget without an appearance, another subtype, an object not
    // in the file yet, or a box too large to render.
    const QList<QYLIndirectObjectPtr> none = { annotationWithSubtype(*engine, QStringLiteral("Stamp"), 1),
                                               annotationWithSubtype(*engine, QStringLiteral("Widget"), 0),
                                               annotationWithSubtype(*engine, QStringLiteral("Square")),
                                               annotationWithSubtype(*engine, QStringLiteral("Stamp"), 2) };
    // The last stamp is 30000 points a side, which at two pixels a point would mean 60000 × 60000
    // pixels, over 14 GB at four bytes each. It has to be refused before such an image is
    // allocated.
    for (const auto &a : none) {
        // Without this, an annotation that wasn't found would look like one that rightly has no
        // image.
        ASSERT_TRUE(a);
        EXPECT_TRUE(engine->extractImageDataFromAppearanceStream(a, 0, 1).isNull()) << a->num();
        EXPECT_FALSE(QFileInfo::exists(pngOf(*engine, a)));
    }
    // This object carries the first stamp's whole dictionary, appearance included, so the missing
    // object number is the one reason left for an empty result.
    auto unsaved = QYLIndirectObject::create(QYLNewObjectNumber, 0, stamp->objectData());
    EXPECT_TRUE(engine->extractImageDataFromAppearanceStream(unsaved, 0, 1).isNull());
}

// Follows the cached file through its life: written by the first extraction, reused at another
// zoom, then dropped by a change, a new icon or a reopening. Red is the appearance in the file,
// green the new one and blue the planted cache, so the colour tells where an image came from.
TEST(EngineAppearances, CachedImageServesOtherZoomsUntilTheAnnotationChanges)
{
    PdfFixtures::PdfBuilder b;
    const QByteArray red = filledForm(b, "1 0 0", 100, 50);
    const QString path = fileWithAnnotations(
        b, { "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 150] /AP << /N " + red + " >> >>",
             "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [100 300 200 350] /AP << /N " + red + " >> >>" });
    auto engine = open(path);
    ASSERT_TRUE(engine);
    auto stamp = annotationWithSubtype(*engine, QStringLiteral("Stamp"));
    auto widget = annotationWithSubtype(*engine, QStringLiteral("Widget"));

    ASSERT_EQ(engine->extractImageDataFromAppearanceStream(stamp, 0, 1).size(), QSize(200, 100));
    const QString png = pngOf(*engine, stamp);
    ASSERT_TRUE(QFileInfo(png).isFile());
    markCache(png, QSize(200, 100));
    // Only the zoom differs from the first call. The size stays at 200 × 100, so zoom neither
    // scales the result nor leads to a second render.
    const QImage zoomed = engine->extractImageDataFromAppearanceStream(stamp, 0, 3);
    EXPECT_EQ(zoomed.size(), QSize(200, 100));
    EXPECT_EQ(zoomed.pixelColor(5, 5), QColor(0, 0, 255));  // from the cache

    // A write with a new appearance renders again.
    auto drawn = engine->createAppearanceStreamForRect(QRectF(100, 100, 100, 50), [](QYLDrawingContext *c) {
        // The callback draws in page coordinates, so the fill starts at (100, 100) like the rect
        // and not at the form's own origin.
        c->setFillColor(QYLColor::rgb(0, 1, 0));
        c->fillRect(QRectF(100, 100, 100, 50));
    });
    ASSERT_TRUE(drawn);
    // The dictionary is copied, changed and set back as a whole, which keeps the other entries
    // such as Rect and Subtype. Only AP is replaced.
    QVariantMap data = stamp->objectData().toMap();
    data.insert(QStringLiteral("AP"), QVariantMap { { QStringLiteral("N"), QYLPDFValue::fromObject(drawn) } });
    stamp->setObjectData(data);
    engine->updateChange(0, stamp);
    // Checked before the next extraction, which may write a file of the same name again.
    EXPECT_FALSE(QFileInfo::exists(png));
    EXPECT_EQ(engine->extractImageDataFromAppearanceStream(stamp, 0, 1).pixelColor(100, 50), QColor(0, 255, 0));

    // A new icon drops the image of its annotation.
    ASSERT_EQ(engine->extractImageDataFromAppearanceStream(widget, 0, 1).size(), QSize(200, 100));
    const QString widgetPng = pngOf(*engine, widget);
    ASSERT_TRUE(QFileInfo(widgetPng).isFile());
    QImage icon(2, 2, QImage::Format_RGB32);
    icon.fill(Qt::black);
    // No updateChange follows here: making the icon form must drop the cached image by itself.
    ASSERT_TRUE(engine->streamObjectFromAnnotation(widget, icon));
    EXPECT_FALSE(QFileInfo::exists(widgetPng));

    // Reopening drops every image.
    markCache(png, QSize(200, 100));
    ASSERT_TRUE(engine->extractImageDataFromAppearanceStream(widget, 0, 1).size().isValid());
    // Two annotations have been extracted by now and the stamp's file is blue, so the empty folder
    // below shows that the images of both are gone, not just one.
    engine->reopenDocument();
    EXPECT_EQ(QDir(engine->temporaryFolder()).entryList(QDir::Files), QStringList());
    // Fetched again so that the test works with the reopened document's object and not with one
    // from before.
    stamp = annotationWithSubtype(*engine, QStringLiteral("Stamp"));
    // Red proves two things: blue would mean that the planted image survived, and green that the
    // unsaved appearance did.
    EXPECT_EQ(engine->extractImageDataFromAppearanceStream(stamp, 0, 1).pixelColor(5, 5), QColor(255, 0, 0));
}

// Checks the icon form at three stages: the content the engine returns, the objects Poppler reads
// from a saved copy, and the pixels on the rendered page.
TEST(EngineAppearances, IconFormShowsTheIconsPixels)
{
    struct Case {
        double height;
        QByteArray content;
    };
    // An image fills a unit square, so the matrix gives its size in points: the full width of 60
    // and the height rounded to a whole number. A height of 20.4 becomes 20 and 20.6 becomes 21,
    // which tells rounding from cutting off or rounding up.
    const Case cases[] = { { 20.4, "q 60 0 0 20 0 0 cm /Im0 Do Q" }, { 20.6, "q 60 0 0 21 0 0 cm /Im0 Do Q" } };
    for (const Case &c : cases) {
        PdfFixtures::PdfBuilder b;
        const QByteArray rect = "[100 100 160 " + QByteArray::number(100 + c.height) + "]";
        auto engine = open(fileWithAnnotations(b, { "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect " + rect + " >>" }));
        ASSERT_TRUE(engine);
        auto widget = annotationWithSubtype(*engine, QStringLiteral("Widget"));
        ASSERT_TRUE(widget);
        // Red, blue and a transparent pixel.
        QImage icon(3, 1, QImage::Format_ARGB32);
        icon.setPixelColor(0, 0, QColor(255, 0, 0));
        icon.setPixelColor(1, 0, QColor(0, 0, 255));
        icon.setPixelColor(2, 0, QColor(0, 0, 0, 0));
        const QYLStreamObjectPtr form = engine->streamObjectFromAnnotation(widget, icon);
        ASSERT_TRUE(form);
        // The engine hands the content back as plain operators, not deflated, so it can be
        // compared as text.
        EXPECT_EQ(form->streamData(), c.content);
        ASSERT_NE(form->num(), QYLNewObjectNumber);  // in the table at once

        QVariantMap data = widget->objectData().toMap();
        // Making the form doesn't attach it; the widget shows the icon once its AP refers to the
        // form and the change is passed to the engine.
        data.insert(QStringLiteral("AP"), QVariantMap { { QStringLiteral("N"), QYLPDFValue::fromObject(form) } });
        widget->setObjectData(data);
        engine->updateChange(0, widget);

        auto copy = savedCopyOf(*engine);
        ASSERT_TRUE(copy);
        // Looks the form up under the number it was given before saving, so that number has to
        // survive the write.
        Object stored = copy->getXRef()->fetch(int(form->num()), int(form->gen()));
        ASSERT_TRUE(stored.isStream());
        EXPECT_EQ(decodedBytes(stored), c.content);
        Object image = stored.streamGetDict()->lookup("Resources").dictLookup("XObject").dictLookup("Im0");
        ASSERT_TRUE(image.isStream());
        Dict *imageDict = image.streamGetDict();
        EXPECT_TRUE(imageDict->lookup("Filter").isName("FlateDecode"));
        EXPECT_TRUE(imageDict->lookup("ColorSpace").isName("DeviceRGB"));
        EXPECT_EQ(imageDict->lookup("BitsPerComponent").getInt(), 8);
        EXPECT_EQ(imageDict->lookup("Width").getInt(), 3);
        EXPECT_TRUE(imageDict->lookup("SMask").isStream());
        // Three bytes a pixel: red, blue, and black for the transparent one. The colour data holds
        // no alpha; the transparency is in the SMask alone.
        EXPECT_EQ(decodedBytes(image), QByteArray::fromHex("FF0000" "0000FF" "000000"));

        const QImage page = renderPage(*copy, 1, 72);
        // The three pixels stretch over 60 points, 20 each, so x 110, 130 and 150 are the middles
        // of their bands. The probe at y 95 lies below the box and must stay white.
        EXPECT_TRUE(near(at(page, 110, 110), 255, 0, 0));
        EXPECT_TRUE(near(at(page, 130, 110), 0, 0, 255));
        EXPECT_TRUE(near(at(page, 150, 110), 255, 255, 255));  // the transparent pixel shows the page
        EXPECT_TRUE(near(at(page, 110, 95), 255, 255, 255));
    }
}

// The fractional rect is there to catch a box rounded to whole points, which would leave a strip
// unpainted along an edge or spill over it.
TEST(EngineAppearances, DrawingFillsTheWholeBoxAndKeepsItsResources)
{
    PdfFixtures::PdfBuilder b;
    auto engine = open(fileWithAnnotations(b, {}));
    ASSERT_TRUE(engine);
    const QRectF rect(100.3, 200.6, 80.4, 39.7);
    auto filled = engine->createAppearanceStreamForRect(rect, [rect](QYLDrawingContext *c) {
        c->setFillColor(QYLColor::rgb(1, 0, 0));
        c->fillRect(rect);
    });
    const QRectF textRect(100, 400, 200, 60);
    auto text = engine->createAppearanceStreamForRect(textRect, [textRect](QYLDrawingContext *c) {
        QPainter *p = c->painter();
        p->save();
        // Upright text in a y-up space.
        p->translate(textRect.x(), textRect.bottom());
        // Painter text assumes y running down, so y is turned over around the rect's greatest y,
        // 460. Local y 0 then lands at page y 460 and local y 60 at 400, and the letters stand
        // upright.
        p->scale(1, -1);
        p->setPen(Qt::black);
        p->setFont(QFont(QStringLiteral("DejaVu Sans"), 36));
        p->drawText(QRectF(0, 0, textRect.width(), textRect.height()), Qt::AlignCenter, QStringLiteral("HIHI"));
        p->restore();
    });
    ASSERT_TRUE(filled);
    ASSERT_TRUE(text);
    // Unlike an icon form, a drawn form has no number of its own yet at this point.
    EXPECT_EQ(filled->num(), QYLNewObjectNumber);
    // The box starts at 0 0 although the drawing used page coordinates, so the engine moves the
    // content to the origin. Sizes come back in float precision; comparing with the double 80.4
    // would fail.
    EXPECT_EQ(QYLRectFromNumberArray(QYLPDFValue::entry(filled->objectData(), QStringLiteral("BBox"))),
              QRectF(0, 0, float(80.4), float(39.7)));

    const auto annotation = [](const QString &id, const QRectF &r, const QYLStreamObjectPtr &form) {
        auto a = QYLIndirectObject::create(QYLNewObjectNumber, 0,
                                           QVariantMap { { QStringLiteral("Type"), name(QStringLiteral("Annot")) },
                                                         { QStringLiteral("Subtype"), name(QStringLiteral("Square")) },
                                                         { QStringLiteral("Rect"), QYLRectToNumberArray(r) },
                                                         { QStringLiteral("AP"), QVariantMap { { QStringLiteral("N"), QYLPDFValue::fromObject(form) } } } });
        // Both annotations carry the same placeholder number, so each gets an ID of its own.
        a->setObjectID(id);
        return a;
    };
    engine->addAnnot(0, { annotation(QStringLiteral("filled"), rect, filled), annotation(QStringLiteral("text"), textRect, text) });
    auto copy = savedCopyOf(*engine);
    ASSERT_TRUE(copy);
    const QImage page = renderPage(*copy, 1, 144);
    // At 144 dpi these are 1.5 and 3 pixels, enough to miss the blended edge pixel. The left edge,
    // 100.3 points, falls in pixel 200; the inside probe reads pixel 202 and the outside one pixel
    // 197.
    const double in = 0.75, out = 1.5;
    const QList<QPointF> inside = { { rect.left() + in, rect.top() + in }, { rect.right() - in, rect.top() + in },
                                    { rect.left() + in, rect.bottom() - in }, { rect.right() - in, rect.bottom() - in } };
    for (const QPointF &p : inside) EXPECT_TRUE(near(at(page, p.x(), p.y(), 144), 255, 0, 0)) << p.x() << "," << p.y();
    const QList<QPointF> outside = { { rect.left() - out, rect.center().y() }, { rect.right() + out, rect.center().y() },
                                     { rect.center().x(), rect.top() - out }, { rect.center().x(), rect.bottom() + out } };
    for (const QPointF &p : outside) EXPECT_TRUE(near(at(page, p.x(), p.y(), 144), 255, 255, 255)) << p.x() << "," << p.y();

    // The glyphs come from the font subset carried in the form's resources.
    int dark = 0;
    // Half a point is one pixel at 144 dpi, so this reads the text box pixel by pixel, 400 × 120
    // samples. Glyphs in a wrong place or drawn upside down outside the box would leave it white.
    for (double x = textRect.left(); x < textRect.right(); x += 0.5)
        for (double y = textRect.top(); y < textRect.bottom(); y += 0.5)
            if (at(page, x, y, 144).lightness() < 80) ++dark;
    EXPECT_GT(dark, 200);
    // A filled Font entry shows that the text is kept as text with its font, not turned into
    // outlines.
    const QVariant fonts = QYLPDFValue::entry(QYLPDFValue::entry(text->objectData(), QStringLiteral("Resources")), QStringLiteral("Font"));
    ASSERT_TRUE(QYLPDFValue::isDictionary(fonts));
    EXPECT_FALSE(fonts.toMap().isEmpty());
}

// Copies a page's resources out of a reader document and checks what becomes of each stream: JPEG
// and JPEG 2000 data must pass byte for byte, anything else is stored deflated under a plain
// FlateDecode.
TEST(EngineAppearances, ResourceStreamsKeepJpegDataAndDeflateTheRest)
{
    PdfFixtures::PdfBuilder b;
    // Behind a short header both bodies are plain text that no image decoder could read, so the
    // test passes only if the bytes are carried over undecoded.
    const QByteArray jpx = QByteArray::fromHex("0000000C6A5020200D0A870A") + "jpx body";
    const QByteArray jpeg = QByteArray::fromHex("FFD8FFE0") + "jpeg body";
    const QByteArray raw = "raw samples of an image";
    const int jpxImage = b.addStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter /JPXDecode", jpx);
    const int jpegImage = b.addStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter /DCTDecode", jpeg);
    // Two filters in a row: the outer deflate has to be taken off and the JPX data kept, which
    // leaves a single filter.
    const int chained = b.addStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter [/FlateDecode /JPXDecode]", deflated(jpx));
    const int flate = b.addStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter /FlateDecode /DecodeParms << /Predictor 1 >>",
                                  deflated(raw));
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec() };
    // Besides the streams there is a real, a boolean and a string, to check that simple values
    // keep their types on the way.
    spec.pages[0].extraEntries = "/Resources << /XObject << /A " + PdfFixtures::ref(jpxImage) + " /B " + PdfFixtures::ref(jpegImage)
        + " /C " + PdfFixtures::ref(chained) + " /D " + PdfFixtures::ref(flate)
        + " >> /ExtGState << /G << /ca 0.5 /AIS false >> >> /Name (text) >>";
    const auto document = PDFReaderDocument::openFile(writeTempPdf(PdfFixtures::makePdf(spec, b)));
    ASSERT_TRUE(document);
    const QVariant resources = QYLPDFHybridEngine::resourceDictFromPDFDictRef(document->page(1).dictionary().object("Resources"));
    ASSERT_TRUE(QYLPDFValue::isDictionary(resources));
    const QVariant gs = QYLPDFValue::entry(QYLPDFValue::entry(resources, QStringLiteral("ExtGState")), QStringLiteral("G"));
    EXPECT_EQ(QYLPDFValue::entry(gs, QStringLiteral("ca")).toDouble(), 0.5);
    // Compared as a QVariant and not through toBool(), because a missing entry would also read as
    // false.
    EXPECT_EQ(QYLPDFValue::entry(gs, QStringLiteral("AIS")), QVariant(false));
    EXPECT_EQ(QYLPDFValue::entry(resources, QStringLiteral("Name")).toString(), QStringLiteral("text"));

    struct Case {
        const char *key;
        QByteArray filter;
        QByteArray data;  // the stream data, inflated first for FlateDecode
    };
    const Case cases[] = { { "A", "JPXDecode", jpx }, { "B", "DCTDecode", jpeg }, { "C", "JPXDecode", jpx }, { "D", "FlateDecode", raw } };
    const QVariant xobjects = QYLPDFValue::entry(resources, QStringLiteral("XObject"));
    for (const Case &c : cases) {
        const auto stream = QYLPDFValue::streamObject(QYLPDFValue::entry(xobjects, QString::fromLatin1(c.key)));
        ASSERT_TRUE(stream) << c.key;
        // The copies belong to no file yet: they have the placeholder number, and an ID to know
        // them by.
        EXPECT_EQ(stream->num(), QYLNewObjectNumber);
        EXPECT_FALSE(stream->objectID().isEmpty());
        const QVariant filter = QYLPDFValue::entry(stream->objectData(), QStringLiteral("Filter"));
        // The filter must be a single name even for C, whose source has an array of two.
        EXPECT_TRUE(QYLPDFValue::isName(filter)) << c.key;
        EXPECT_EQ(QYLPDFValue::content(filter), QString::fromLatin1(c.filter)) << c.key;
        // The parameters described the old encoding. D had some in the source, and they must not
        // stay with data that was deflated anew.
        EXPECT_FALSE(QYLPDFValue::entry(stream->objectData(), QStringLiteral("DecodeParms")).isValid()) << c.key;
        QByteArray data = stream->streamData();
        if (c.filter == "FlateDecode") {
            // Length counts the deflated bytes as stored, not the 23 bytes they inflate to.
            EXPECT_EQ(QYLPDFValue::entry(stream->objectData(), QStringLiteral("Length")).toLongLong(), data.size());
            QByteArray inflated(4096, '\0');
            uLongf size = 4096;
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(inflated.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                                 uLong(data.size())),
                      Z_OK);
            data = inflated.left(int(size));
        }
        EXPECT_EQ(data, c.data) << c.key;
    }
}

// Draws a stamp through the kit annotation attached to its object, straight into a bitmap and
// without the cached image.
TEST(EngineAppearances, RenderStampDrawsThroughTheKitAnnotation)
{
    PdfFixtures::PdfBuilder b;
    const QByteArray red = filledForm(b, "1 0 0", 100, 50);
    auto engine = open(fileWithAnnotations(b, { "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 150] /AP << /N " + red + " >> >>" }));
    ASSERT_TRUE(engine);
    auto stamp = annotationWithSubtype(*engine, QStringLiteral("Stamp"));
    ASSERT_TRUE(stamp);
    ASSERT_TRUE(stamp->apAnnotation());
    // Drawn in page space of a 300 × 300 bitmap (y up).
    QYLBitmapContext context(QSize(300, 300));
    EXPECT_TRUE(engine->renderStamp(stamp, 0, &context));
    const QImage drawn = context.image();
    // The middle of the stamp, page point (150, 125), is row 175 of the image. The next probe lies
    // outside the stamp and must still be fully transparent, so no background is painted.
    EXPECT_TRUE(near(drawn.pixelColor(150, 300 - 125), 255, 0, 0));
    EXPECT_EQ(drawn.pixelColor(50, 300 - 50).alpha(), 0);

    // The copy has the same number, generation and dictionary, appearance included. These alone
    // are not enough to draw from, so the call returns false and leaves the bitmap untouched.
    auto bare = QYLIndirectObject::create(stamp->num(), stamp->gen(), stamp->objectData());
    QYLBitmapContext untouched(QSize(300, 300));
    EXPECT_FALSE(engine->renderStamp(bare, 0, &untouched));
    EXPECT_EQ(untouched.image().pixelColor(150, 175).alpha(), 0);
}

namespace {

// Inflates data of unknown length by trying larger and larger buffers: 1000 bytes are tried with
// 8000, then 32000, then 128000. Returns an empty array on failure, so it can't tell a failure
// from empty content; the caller makes sure that the content isn't empty.
QByteArray inflatedBytes(const QByteArray &data)
{
    for (uLongf capacity = uLongf(std::max<qsizetype>(4096, data.size() * 8));; capacity *= 4) {
        QByteArray out(qsizetype(capacity), '\0');
        uLongf size = capacity;
        const int rc = uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                                  uLong(data.size()));
        if (rc == Z_OK) return out.left(qsizetype(size));
        // Z_BUF_ERROR can mean a small buffer but also input that ends early, which no size would
        // cure. The limit ends the loop in that case.
        if (rc != Z_BUF_ERROR || capacity > (uLongf(1) << 28)) return {};
    }
}

// Deflates in one go with a zlib stream of its own at the default level. This is the yardstick for
// the engine's output, so level and settings have to match the engine's or the byte comparison
// fails.
QByteArray freshDeflate(const QByteArray &bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(size), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.constData()), uLong(bytes.size()),
                  Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return {};
    return out.left(qsizetype(size));
}

} // namespace

// Appearances drawn one after the other (large contents and small, text, paths) hold the
// bytes each drawing's page holds, deflated as a fresh zlib stream deflates them; a file
// saved with them renders as one saved with appearances made that way, pixel for pixel.
TEST(EngineAppearances, DrawnAppearancesOneAfterAnotherKeepTheirBytesAndPixels)
{
    using Drawing = std::function<void(QYLDrawingContext *)>;
    struct Case {
        QRectF rect;
        Drawing draw;
    };
    const auto zigzag = [](const QRectF &r, int points) {
        // Captures by value, since the returned callback runs long after zigzag and its arguments
        // are gone.
        return [r, points](QYLDrawingContext *c) {
            // The line jumps between the two long sides of the rect, odd points near bottom() and
            // even ones near top(). The small offsets from i % 7 and i % 5 vary the coordinates.
            QPainterPath path(r.topLeft());
            for (int i = 1; i < points; ++i)
                path.lineTo(r.left() + r.width() * i / points, i % 2 ? r.bottom() - (i % 7) : r.top() + (i % 5));
            c->painter()->setPen(QPen(QColor(20, 80, 200), 0.7));
            c->painter()->drawPath(path);
        };
    };
    // The order matters: the large content comes first, so anything it left behind in a shared
    // compressor would show in the small ones after it.
    const QList<Case> cases {
        { QRectF(40, 40, 120, 60), zigzag(QRectF(40, 40, 120, 60), 6000) },   // a content past zlib's window
        { QRectF(200.3, 50.6, 80.4, 39.7),
          [](QYLDrawingContext *c) {
              c->setFillColor(QYLColor::rgb(1, 0, 0));
              c->fillRect(QRectF(200.3, 50.6, 80.4, 39.7));
          } },
        { QRectF(40, 200, 200, 60),
          [](QYLDrawingContext *c) {
              QPainter *p = c->painter();
              p->save();
              p->translate(40, 260);
              p->scale(1, -1);
              p->setPen(Qt::black);
              p->setFont(QFont(QStringLiteral("DejaVu Sans"), 30));
              p->drawText(QRectF(0, 0, 200, 60), Qt::AlignCenter, QStringLiteral("Note"));
              p->restore();
          } },
        { QRectF(300, 300, 150, 90), zigzag(QRectF(300, 300, 150, 90), 40) },
        { QRectF(60, 420, 90, 40),
          [](QYLDrawingContext *c) {
              c->setFillColor(QYLColor::rgb(0.2, 0.4, 0.8));
              c->fillRect(QRectF(60, 420, 90, 40));
          } },
    };

    PdfFixtures::PdfBuilder b;
    const QString path = fileWithAnnotations(b, {});
    auto made = open(path);
    // A second engine on the same file keeps the reference forms apart from those under test.
    auto reference = open(path);
    ASSERT_TRUE(made && reference);
    QList<QYLIndirectObjectPtr> madeAnnots, referenceAnnots;
    const auto annotation = [](const QRectF &r, const QYLStreamObjectPtr &form) {
        auto a = QYLIndirectObject::create(QYLNewObjectNumber, 0,
                                           QVariantMap { { QStringLiteral("Type"), name(QStringLiteral("Annot")) },
                                                         { QStringLiteral("Subtype"), name(QStringLiteral("Square")) },
                                                         { QStringLiteral("Rect"), QYLRectToNumberArray(r) },
                                                         { QStringLiteral("AP"), QVariantMap { { QStringLiteral("N"), QYLPDFValue::fromObject(form) } } } });
        a->setObjectID(QUuid::createUuid().toString());
        return a;
    };
    for (int k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const Case &c = cases[k];
        const QYLStreamObjectPtr stream = made->createAppearanceStreamForRect(c.rect, c.draw);
        ASSERT_TRUE(stream);
        // The drawing's page as its own document holds it.
        const double w = std::max(1.0, std::ceil(c.rect.width())), h = std::max(1.0, std::ceil(c.rect.height()));
        // Repeats the engine's page setup, with sizes rounded up to whole points: 80.4 × 39.7
        // gives a page of 81 × 40. If the engine changes its page size or the transforms below,
        // this has to change with it, or the contents stop matching.
        auto context = QYLPDFContext::createInMemory(QRectF(0, 0, w, h));
        ASSERT_TRUE(context->beginPage(QRectF(0, 0, w, h)));
        // Together the three steps move the rect's origin to 0 and turn y over within the page
        // height, so a page point y ends up at h − (y − rect.y()).
        context->scaleCTM(1, -1);
        context->translateCTM(0, -h);
        context->translateCTM(-c.rect.x(), -c.rect.y());
        c.draw(context.get());
        // The context must be closed before its data is read, since closing completes the
        // document.
        ASSERT_TRUE(context->close());
        const auto drawn = PDFReaderDocument::openData(context->data());
        ASSERT_TRUE(drawn);
        const QByteArray content = drawn->page(1).dictionary().object("Contents").toStream().data();
        ASSERT_FALSE(content.isEmpty());
        EXPECT_EQ(inflatedBytes(stream->streamData()), content);
        const QByteArray fresh = freshDeflate(content);
        // Stricter than the check above: equal content could still be deflated differently, for
        // example with matches or settings left from an earlier drawing.
        EXPECT_EQ(stream->streamData(), fresh);
        // Makes sure that the first case stays well past zlib's 32 KB window; with fewer points it
        // would no longer test that.
        if (k == 0) {
            EXPECT_GT(content.size(), 64 * 1024);
        }

        // The same appearance as a fresh zlib stream deflated each of its streams, in a
        // document of its own.
        const QYLStreamObjectPtr old = reference->createAppearanceStreamForRect(c.rect, c.draw);
        ASSERT_TRUE(old);
        old->setStreamData(fresh);
        // A std::function, because the lambda calls itself. It walks dictionaries, arrays and
        // stream dictionaries, so streams nested inside others, such as a font's data, are reached
        // too. Streams with another filter keep their bytes.
        std::function<void(const QVariant &)> refresh = [&](const QVariant &v) {
            if (const QYLStreamObjectPtr resource = QYLPDFValue::streamObject(v)) {
                if (QYLPDFValue::content(QYLPDFValue::entry(resource->objectData(), QStringLiteral("Filter"))) == QLatin1String("FlateDecode"))
                    resource->setStreamData(freshDeflate(inflatedBytes(resource->streamData())));
                refresh(resource->objectData());
            } else if (QYLPDFValue::isDictionary(v)) {
                for (const QVariant &item : v.toMap()) refresh(item);
            } else if (QYLPDFValue::isArray(v)) {
                for (const QVariant &item : QYLPDFValue::arrayOf(v)) refresh(item);
            }
        };
        // Starts at the resources because the form's own content was already replaced above.
        refresh(QYLPDFValue::entry(old->objectData(), QStringLiteral("Resources")));
        madeAnnots << annotation(c.rect, stream);
        referenceAnnots << annotation(c.rect, old);
    }
    made->addAnnot(0, madeAnnots);
    reference->addAnnot(0, referenceAnnots);
    auto madeCopy = savedCopyOf(*made);
    auto referenceCopy = savedCopyOf(*reference);
    ASSERT_TRUE(madeCopy && referenceCopy);
    const QImage madePage = renderPage(*madeCopy, 1, 144);
    const QImage referencePage = renderPage(*referenceCopy, 1, 144);
    // Two null images compare equal, so a failed render has to be ruled out first.
    ASSERT_FALSE(madePage.isNull());
    // Exact equality is fair here: both files go through the same renderer at the same resolution,
    // so only a difference in the appearances can change a pixel.
    EXPECT_TRUE(madePage == referencePage);
    // And the drawings are on it.
    int drawn = 0;
    // Every second pixel in both directions. The last filled box alone, 180 × 80 pixels, gives
    // about 3600 hits, so the limit is passed easily unless the pages are blank and match for that
    // reason.
    for (int y = 0; y < madePage.height(); y += 2)
        for (int x = 0; x < madePage.width(); x += 2)
            if (madePage.pixelColor(x, y) != QColor(255, 255, 255)) ++drawn;
    EXPECT_GT(drawn, 2000);
}
