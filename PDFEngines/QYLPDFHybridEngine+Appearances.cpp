// The hybrid engine's appearances: stamps drawn through their kit annotation, stored
// stamp and widget appearances rendered to images (with a PNG cache in the engine's
// temporary folder), icon forms for buttons, and drawings turned into form XObjects.
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PDFEngines/QYLPDFValueConversion.h"
#include "foundation/QYLStringAdditions.h"
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <poppler/Annot.h>
#include <poppler/Gfx.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/XRef.h>
#include <splash/SplashBitmap.h>

#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <cstring>
#include <zlib.h>

namespace {

// The largest slice rendered: a hostile /Rect must not ask for gigabytes.
constexpr int kMaxSliceSide = 8192;
// Limits the area as well as the sides: 8192 × 8192 passes the side limit but is 64 Mi pixels and
// is refused, while 8192 × 4096 is exactly 32 Mi and passes.
constexpr qint64 kMaxSlicePixels = qint64(32) * 1024 * 1024;

QVariant nameValue(const char *text)
{
    return QYLPDFValue::name(QString::fromLatin1(text));
}

// zlib-format deflate at the default level; a null array when zlib fails. The bytes are
// those compress2 writes; the stream's state is made once per thread and reset for each call
// (setting up a fresh one costs more than deflating an appearance's few hundred bytes).
QByteArray deflated(const QByteArray &bytes)
{
    // Made on a thread's first call and ended when that thread ends; `ready` keeps deflateEnd away
    // from a stream that was never set up.
    struct Deflater {
        z_stream stream {};
        bool ready = false;
        Deflater() { ready = deflateInit(&stream, Z_DEFAULT_COMPRESSION) == Z_OK; }
        ~Deflater()
        {
            if (ready) deflateEnd(&stream);
        }
    };
    thread_local Deflater deflater;
    // The reset also clears the stream's totals, so total_out below counts this call's bytes
    // alone.
    if (!deflater.ready || deflateReset(&deflater.stream) != Z_OK) return {};
    z_stream &z = deflater.stream;
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH is enough and
    // no output loop is needed. Empty input still gives a few bytes of valid zlib data, so callers
    // can take a null array to mean failure.
    QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))), Qt::Uninitialized);
    // zlib declares its input pointer non-const but only reads through it, so the cast does not
    // touch the shared bytes.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return {};
    out.truncate(qsizetype(z.total_out));
    return out;
}

// Makes the stream with a fresh UUID and the number for new objects, but does not register it:
// that is addStream's work, left to the caller. `dict` is stored as given, so a Filter in it must
// already match `data`.
QYLStreamObjectPtr newStreamObject(const QVariantMap &dict, const QByteArray &data)
{
    auto stream = QYLStreamObject::create(QYLNewObjectNumber, 0, dict);
    stream->setObjectID(QYLExtension::stringWithNewUUID());
    stream->setStreamData(data);
    return stream;
}

QString nameOf(const Object &value)
{
    return value.isName() ? QString::fromLatin1(value.getName()) : QString();
}

// Declared ahead because dictionaries and their values convert each other recursively.
QVariant convertReaderObject(const PDFReaderObject &object, int depth);

// Entries whose value cannot be converted are left out, which in a PDF dictionary means the same
// as a null value.
QVariantMap convertReaderDictionary(const PDFReaderDictionary &dict, int depth)
{
    QVariantMap map;
    for (const QByteArray &key : dict.keys()) {
        const QVariant value = convertReaderObject(dict.object(key), depth + 1);
        if (value.isValid()) map.insert(QYLNameTextFromBytes(key.constData()), value);
    }
    return map;
}

// Copies a reader object into the engine's own values, nested objects included. An invalid
// QVariant stands for null, unreadable or too deeply nested input, and the containers leave such
// values out. The depth limit also ends the recursion when objects refer back to themselves.
QVariant convertReaderObject(const PDFReaderObject &object, int depth)
{
    if (!object.isValid() || depth > QYLPDFConversionMaxDepth) return {};
    switch (object.type()) {
    case PDFReaderObjectType::Boolean: return QVariant(*object.toBool());
    case PDFReaderObjectType::Integer: return QVariant(qint64(*object.toInteger()));
    // Goes through single precision on purpose of the value's form: 0.1 comes out as
    // 0.10000000149011612, not as the nearest double.
    case PDFReaderObjectType::Real: return QVariant(double(float(*object.toNumber())));
    case PDFReaderObjectType::Name: return QYLPDFValue::name(QYLNameTextFromBytes(object.toName()->constData()));
    case PDFReaderObjectType::String: return QYLValueFromPDFStringBytes(object.toString()->bytes());
    case PDFReaderObjectType::Array: {
        const PDFReaderArray array = object.toArray();
        QVariantList list;
        for (int i = 0; i < array.count(); ++i) {
            const QVariant value = convertReaderObject(array.object(i), depth + 1);
            if (value.isValid()) list.append(value);
        }
        return list;
    }
    // Passes `depth` unchanged because convertReaderDictionary adds one for its values; each level
    // of nesting counts once.
    case PDFReaderObjectType::Dictionary: return convertReaderDictionary(object.toDictionary(), depth);
    case PDFReaderObjectType::Stream: {
        const PDFReaderStream stream = object.toStream();
        PDFReaderDataFormat format = PDFReaderDataFormat::Raw;
        bool ok = false;
        QByteArray data = stream.data(&format, &ok);
        if (!ok) return {};
        QVariantMap dict = convertReaderDictionary(stream.dictionary(), depth);
        // `dict` still describes the stream as it was stored, so its filter entries have to be
        // brought in line with the form in which data() handed the bytes over.
        switch (format) {
        case PDFReaderDataFormat::JPEGEncoded: break;  // JPEG data under its own filter, as stored
        case PDFReaderDataFormat::JPEG2000:
            // The JPEG 2000 data as it is, under the one filter that reads it.
            dict.insert(QStringLiteral("Filter"), nameValue("JPXDecode"));
            // The parameters belonged to the stored filters; left in place, they would be applied
            // to JPXDecode.
            dict.remove(QStringLiteral("DecodeParms"));
            dict.insert(QStringLiteral("Length"), QVariant(qint64(data.size())));
            break;
        case PDFReaderDataFormat::Raw:
            // The bytes come without their old filters here, so they are deflated again and Length
            // is taken from the new size. The old DecodeParms must go, or a reader would undo a
            // predictor that is no longer in the data.
            data = deflated(data);
            if (data.isNull()) return {};
            dict.remove(QStringLiteral("DecodeParms"));
            dict.insert(QStringLiteral("Filter"), nameValue("FlateDecode"));
            dict.insert(QStringLiteral("Length"), QVariant(qint64(data.size())));
            break;
        }
        // Nothing remembers earlier conversions: a stream reached through two keys becomes two
        // separate objects.
        return QYLPDFValue::fromObject(newStreamObject(dict, data));
    }
    case PDFReaderObjectType::Null: return {};
    }
    return {};
}

} // namespace

// Copies a bitmap of three colour bytes per pixel and its separate alpha plane into one image;
// without an alpha plane every pixel is opaque. A missing or empty bitmap gives a null image.
QImage QYLImageFromRGBABitmap(SplashBitmap *bitmap)
{
    if (!bitmap || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0) return {};
    const int w = bitmap->getWidth(), h = bitmap->getHeight();
    QImage image(w, h, QImage::Format_RGBA8888);
    if (image.isNull()) return {};
    const unsigned char *data = bitmap->getDataPtr();
    const unsigned char *alpha = bitmap->getAlphaPtr();
    // Colour rows can be padded, alpha rows are not, hence the two offsets: at width 5 with rows
    // padded to 4 bytes, row 2 starts at byte 32 in the colours and at byte 10 in the alpha.
    const int rowSize = bitmap->getRowSize();
    for (int y = 0; y < h; ++y) {
        const unsigned char *src = data + qint64(y) * rowSize;
        uchar *dst = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
            dst[4 * x + 3] = alpha ? alpha[qint64(y) * w + x] : 255;
        }
    }
    // Makes the image's logical size its pixel size divided by the screen scale: 200 pixels at
    // scale 2 count as 100.
    image.setDevicePixelRatio(DeviceProfile::current().screenScale);
    return image;
}

// Refreshes the kit annotation's box from the current /Rect before drawing, so a moved or resized
// stamp is drawn where it is now. Returns false, with nothing drawn, when no kit annotation of the
// expected type is attached.
bool QYLPDFHybridEngine::renderStamp(const QYLIndirectObjectPtr &annotation, int, QYLDrawingContext *context)
{
    usableDocument();
    if (!annotation) return false;
    auto kit = std::dynamic_pointer_cast<QYLPDFOSAnnotation>(annotation->apAnnotation());
    if (!kit) return false;
    kit->setBoundingBox(QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect"))));
    kit->drawInContext(context);
    return true;
}

// Answers from the PNG cache when it can; otherwise it draws the stored appearance alone on a
// transparent bitmap, saves that as PNG and remembers its path. A null image means there is no
// usable stored appearance or it could not be rendered.
QImage QYLPDFHybridEngine::extractImageDataFromAppearanceStream(const QYLIndirectObjectPtr &annotation, qint64 page, double)
{
    PDFDoc *doc = usableDocument();
    if (!doc || !annotation) return {};
    // Checked before the numbers are narrowed to int and used as a reference into the
    // cross-reference table.
    if (annotation->num() <= 0 || annotation->num() >= documentXRefEntryLength() || annotation->gen() < 0
        || annotation->gen() > INT_MAX)
        return {};
    const Ref ref { int(annotation->num()), int(annotation->gen()) };
    const QYLObjectRef key { ref.num, ref.gen };
    const double scale = DeviceProfile::current().screenScale;
    // The map holds paths, not pixels. A file that no longer loads loses its entry and the image
    // is rendered again below.
    if (const QString cached = m_appearanceImages.value(key); !cached.isEmpty()) {
        QImage image;
        if (image.load(cached, "PNG")) {
            image.setDevicePixelRatio(scale);
            return image;
        }
        m_appearanceImages.remove(key);
    }
    if (!pageExists(page)) return {};
    XRef *xref = doc->getXRef();
    Object stored = xref->fetch(ref);
    if (!stored.isDict()) return {};
    const QString subtype = nameOf(stored.dictLookup("Subtype"));
    if (subtype != QLatin1String("Stamp") && subtype != QLatin1String("Widget")) return {};
    // Only a stored appearance: Poppler would make up a "Draft" stamp for one without.
    const Object ap = stored.dictLookup("AP");
    // dictLookupNF does not follow a reference, so the appearance counts as present without being
    // loaded here.
    if (!ap.isDict() || ap.dictLookupNF("N").isNull()) return {};

    const Object refObject(ref);
    // Widgets go through the stamp class as well, since just the rectangle and the stored
    // appearance are used. It gets a copy of the dictionary and is reference counted, so it is
    // released with decRefCnt, not delete.
    auto *annot = new AnnotStamp(doc, stored.copy(), &refObject);
    QImage image;
    if (annot->isOk() && !annot->getAppearance().isNull()) {
        const QRectF rect = QYLRectFromPDFRectangle(&annot->getRect());
        const QRectF view = transfromRect(rect, page, 1.0, 0);
        // The view rectangle is at scale 1.0 and the page is rendered at 144 dpi, twice 72, hence
        // the doubling. A view of 10.3, 20.6, 50.4 × 30.2 becomes the slice 20, 41, 100 × 60 after
        // truncation.
        const QRectF slice(view.x() * 2, view.y() * 2, view.width() * 2, view.height() * 2);
        const double sx = std::trunc(slice.x()), sy = std::trunc(slice.y());
        const double sw = std::trunc(slice.width()), sh = std::trunc(slice.height());
        Page *p = m_editor->page(static_cast<int>(page));
        // Tested as doubles, before the casts to int, where an out-of-range value would be
        // undefined. NaN fails these comparisons too, and a slice under one pixel gives no image.
        if (p && sw >= 1 && sh >= 1 && sw <= kMaxSliceSide && sh <= kMaxSliceSide && sw * sh <= double(kMaxSlicePixels)
            && std::abs(sx) < INT_MAX && std::abs(sy) < INT_MAX) {
            // No paper colour: the alpha plane starts transparent and is kept.
            SplashOutputDev device(splashModeRGB8, 4, false, nullptr, true, splashThinLineDefault, false);
            device.startDoc(doc);
            // This only sets up the page and its slice; the page's own content is never displayed,
            // so the annotation is all that gets drawn.
            Gfx *gfx = p->createGfx(&device, 144.0, 144.0, 0, false, true, int(sx), int(sy), int(sw), int(sh), false, nullptr,
                                    nullptr);
            annot->draw(gfx, false);
            delete gfx;  // ends the page
            // The bitmap belongs to `device`, so its pixels are copied out before the device goes
            // out of scope.
            image = QYLImageFromRGBABitmap(device.getBitmap());
        }
    }
    annot->decRefCnt();
    if (image.isNull()) return {};

    const QString folder = temporaryFolder();
    if (!folder.isEmpty()) {
        const QString path = folder + QLatin1Char('/') + engineID() + QStringLiteral("_%1.png").arg(ref.num);
        // QSaveFile puts the file in place only on commit, so a half-written PNG never appears at
        // the path. If saving fails, the image is still returned and simply not cached.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit()) m_appearanceImages.insert(key, path);
    }
    return image;
}

// Builds a form XObject that stretches `icon` over the annotation's rectangle, registering the
// soft mask, the image and the form in turn with addStream.
QYLStreamObjectPtr QYLPDFHybridEngine::streamObjectFromAnnotation(const QYLIndirectObjectPtr &annotation, const QImage &icon)
{
    if (!annotation) return {};
    const QRectF rect = QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect")));
    const double w = rect.width(), h = rect.height();
    const Ref annotRef = QYLPopplerRefForObject(*annotation, &relationMapping());
    // The appearance is about to be replaced; a cached picture left behind would still be returned
    // by extractImageDataFromAppearanceStream.
    if (annotRef != Ref::INVALID()) dropAppearanceImage(QYLObjectRef { annotRef.num, annotRef.gen });

    // The icon's pixels: 8-bit RGB samples, and its alpha as a soft mask.
    const QImage pixels = icon.convertToFormat(QImage::Format_RGBA8888);
    // Samples are packed without row padding, as 8-bit PDF images expect: a 2 × 2 icon gives 12
    // colour bytes and 4 alpha bytes. RGBA8888 is not premultiplied, so the colours are not
    // darkened before the soft mask applies.
    const int iw = pixels.width(), ih = pixels.height();
    QByteArray rgb, alpha;
    rgb.reserve(qsizetype(iw) * ih * 3);
    alpha.reserve(qsizetype(iw) * ih);
    for (int y = 0; y < ih; ++y) {
        const uchar *line = pixels.constScanLine(y);
        for (int x = 0; x < iw; ++x) {
            rgb.append(reinterpret_cast<const char *>(line + 4 * x), 3);
            alpha.append(char(line[4 * x + 3]));
        }
    }
    const auto imageDict = [iw, ih](const char *space, const QByteArray &data) {
        return QVariantMap { { QStringLiteral("Type"), nameValue("XObject") },
                             { QStringLiteral("Subtype"), nameValue("Image") },
                             { QStringLiteral("Width"), QVariant(qint64(iw)) },
                             { QStringLiteral("Height"), QVariant(qint64(ih)) },
                             { QStringLiteral("ColorSpace"), nameValue(space) },
                             { QStringLiteral("BitsPerComponent"), QVariant(qint64(8)) },
                             { QStringLiteral("Filter"), nameValue("FlateDecode") },
                             { QStringLiteral("Length"), QVariant(qint64(data.size())) } };
    };
    const QByteArray rgbData = deflated(rgb);
    QVariantMap image = imageDict("DeviceRGB", rgbData);
    image.insert(QStringLiteral("Name"), nameValue("X"));
    // Asks the original icon, because `pixels` has an alpha channel whatever the icon had.
    if (icon.hasAlphaChannel()) {
        const QByteArray alphaData = deflated(alpha);
        auto mask = newStreamObject(imageDict("DeviceGray", alphaData), alphaData);
        addStream(mask);
        image.insert(QStringLiteral("SMask"), QYLPDFValue::fromObject(mask));
    }
    auto imageStream = newStreamObject(image, rgbData);
    addStream(imageStream);

    const QVariantMap resources {
        { QStringLiteral("XObject"), QVariantMap { { QStringLiteral("Im0"), QYLPDFValue::fromObject(imageStream) } } },
        { QStringLiteral("Procset"), QVariantList { nameValue("PDF"), nameValue("ImageC") } },
    };
    const QVariantMap form {
        { QStringLiteral("Subtype"), nameValue("Form") },
        { QStringLiteral("Type"), nameValue("XObject") },
        { QStringLiteral("BBox"), QVariantList { QYLNumberValue(0), QYLNumberValue(0), QYLNumberValue(w), QYLNumberValue(h) } },
        { QStringLiteral("Matrix"),
          QVariantList { QYLNumberValue(1), QYLNumberValue(0), QYLNumberValue(0), QYLNumberValue(1), QYLNumberValue(0),
                         QYLNumberValue(0) } },
        { QStringLiteral("Resources"), resources },
        { QStringLiteral("FormType"), QVariant(qint64(1)) },
        { QStringLiteral("Name"), nameValue("FRM") },
    };
    char content[128];
    // An image XObject fills the unit square, so the matrix scales it to the rectangle: 100 × 40
    // gives "q 100 0 0 40 0 0 cm /Im0 Do Q".
    std::snprintf(content, sizeof content, "q %.0f 0 0 %.0f 0 0 cm /Im0 Do Q", w, h);
    auto formStream = newStreamObject(form, QByteArray(content));
    addStream(formStream);
    return formStream;
}

// Records the block's drawing as a one-page PDF in memory, reads that back and lifts the page's
// content and resources into a form. The result is null on failure and is not registered; the
// caller has to do that.
QYLStreamObjectPtr QYLPDFHybridEngine::createAppearanceStreamForRect(const QRectF &rect, const DrawingBlock &block)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // Pages are whole points: the page covers the rectangle, and the drawing sits on its
    // lower-left corner.
    const double pageW = std::max(1.0, std::ceil(w)), pageH = std::max(1.0, std::ceil(h));
    const QRectF pageBox(0, 0, pageW, pageH);
    auto context = QYLPDFContext::createInMemory(pageBox);
    if (!context || !context->beginPage(pageBox)) return {};
    context->scaleCTM(1, -1);
    context->translateCTM(0, -pageH);
    // Takes off the rectangle's origin, so the block draws in the coordinates of `rect` while the
    // form's BBox starts at 0, 0.
    context->translateCTM(-x, -y);
    if (block) block(context.get());
    // The PDF is complete only once the context is closed, so this comes before data() is read.
    if (!context->close()) return {};

    const auto document = PDFReaderDocument::openData(context->data());
    if (!document) return {};
    const PDFReaderPage page = document->page(1);
    if (!page.isValid()) return {};
    const PDFReaderDictionary pageDict = page.dictionary();
    // Converted into the engine's own values because the in-memory document ends with this call.
    const QVariant resources = resourceDictFromPDFDictRef(pageDict.object("Resources"));
    QByteArray content;
    const PDFReaderObject contents = pageDict.object("Contents");
    if (contents.isStream()) {
        content = streamDrawingDataFromPDFStream(contents.toStream());
    } else if (contents.isArray()) {
        const PDFReaderArray parts = contents.toArray();
        for (int i = 0; i < parts.count(); ++i) {
            if (!parts.object(i).isStream()) continue;
            // Parts of a content array may end without white space; the newline keeps a "Q" and a
            // following "q" from merging into one operator.
            if (!content.isEmpty()) content.append('\n');
            content.append(streamDrawingDataFromPDFStream(parts.object(i).toStream()));
        }
    }
    const QByteArray data = deflated(content);
    if (data.isNull()) return {};
    QVariantMap form {
        { QStringLiteral("BBox"), QYLNumberArrayFromRect(QRectF(0, 0, w, h)) },
        { QStringLiteral("FormType"), QVariant(qint64(1)) },
        { QStringLiteral("Subtype"), nameValue("Form") },
        { QStringLiteral("Type"), nameValue("XObject") },
        { QStringLiteral("Length"), QVariant(qint64(data.size())) },
        { QStringLiteral("Filter"), nameValue("FlateDecode") },
    };
    if (resources.isValid()) form.insert(QStringLiteral("Resources"), resources);
    return newStreamObject(form, data);
}

// Starts the conversion at depth 0; an absent entry gives an invalid QVariant, and the form then
// gets no Resources key.
QVariant QYLPDFHybridEngine::resourceDictFromPDFDictRef(const PDFReaderObject &object)
{
    return convertReaderObject(object, 0);
}

QByteArray QYLPDFHybridEngine::streamDrawingDataFromPDFStream(const PDFReaderStream &stream)
{
    return stream.data();
}
