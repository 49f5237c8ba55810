/*
 * Turns an image file into a PDF image stream in a cross-reference table. The file's bytes are
 * first parsed as JPEG; if a usable frame header is found, they are stored without being decoded.
 * Otherwise Qt decodes them, and the rows are packed without padding, compressed and stored, with
 * an alpha channel going into a second stream that the image refers to. Both routes build their
 * dictionary and stream with the same helpers.
 */
#include "PDFEngines/PopplerAdditions/PopplerImageXObject.h"
#include "PDFEngines/PopplerAdditions/PopplerCopiedStream.h"
#include "platform/QYLError.h"

#include <poppler/Array.h>
#include <poppler/Dict.h>
#include <poppler/XRef.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <zlib.h>

namespace {

const QString kErrorDomain = QStringLiteral("com.QYLPDFOSKit.error");
constexpr int kErrorImage = 5;

QByteArray deflate(const QByteArray &data)
{
    // compressBound gives the worst-case size, so the buffer cannot be too small; compress2 then
    // overwrites `size` with the bytes really used. Even empty input yields a zlib header, so an
    // empty result means failure.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        return {};
    }
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

// The caller may still add entries, such as /Decode or /SMask, until addStream wraps the
// dictionary in an object that takes it over.
Dict *imageDict(XRef *xref, int width, int height, const char *colorSpace, int bits, const char *filter)
{
    auto *dict = new Dict(xref);
    dict->add("Type", Object(objName, "XObject"));
    dict->add("Subtype", Object(objName, "Image"));
    dict->add("Name", Object(objName, "X"));
    dict->add("Width", Object(width));
    dict->add("Height", Object(height));
    dict->add("ColorSpace", Object(objName, colorSpace));
    dict->add("BitsPerComponent", Object(bits));
    dict->add("Filter", Object(objName, filter));
    return dict;
}

Ref addStream(XRef *xref, QByteArray raw, Dict *dict)
{
    Object stream = PopplerCopiedStreams::makeStream(std::move(raw), Object(dict), xref);
    return xref->addIndirectObject(stream);
}

} // namespace

// Walks the segments from the start-of-image marker up to the scan data. A frame with a zero
// height or an unusual component count also gives false, which sends the caller to the Qt route.
// `info` is written only on success.
bool PopplerImageXObject::readJPEGInfo(const QByteArray &bytes, JPEGInfo *info)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    JPEGInfo result;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) return false;
        unsigned char marker = p[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        i += 2;
        // These markers stand alone: no length field follows them, so reading one would misplace
        // every later segment.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image, or entropy-coded data follows
        if (i + 2 > n) return false;
        // The stored length counts its own two bytes but not the marker, hence the minimum of 2
        // and the `length - 2` for the payload.
        const int length = (p[i] << 8) | p[i + 1];
        if (length < 2 || i + length > n) return false;
        const unsigned char *segment = p + i + 2;
        const int segmentLength = length - 2;
        if (marker == 0xEE && segmentLength >= 5 && !std::memcmp(segment, "Adobe", 5)) result.adobe = true;
        // C0 to CF are frame headers except C4, C8 and CC, whose segments are not laid out as a
        // frame.
        const bool frame = (marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && segmentLength >= 6) {
            // For the payload 08 02 58 03 20 03 this reads 8 bits, height 0x0258 = 600, width
            // 0x0320 = 800 and 3 components. Height comes before width.
            result.bitsPerComponent = segment[0];
            result.height = (segment[1] << 8) | segment[2];
            result.width = (segment[3] << 8) | segment[4];
            result.components = segment[5];
        }
        i += length;
    }
    if (result.width <= 0 || result.height <= 0 || result.bitsPerComponent <= 0) return false;
    if (result.components != 1 && result.components != 3 && result.components != 4) return false;
    if (info) *info = result;
    return true;
}

Ref PopplerImageXObject::addImageXObject(const QString &path, XRef *xref, QYLError *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QYLError::set(error, kErrorDomain, kErrorImage, QStringLiteral("Couldn't open image '%1'").arg(path));
        return Ref::INVALID();
    }
    const QByteArray bytes = file.readAll();
    file.close();

    JPEGInfo jpeg;
    if (readJPEGInfo(bytes, &jpeg)) {
        const char *space = jpeg.components == 1 ? "DeviceGray" : jpeg.components == 3 ? "DeviceRGB" : "DeviceCMYK";
        Dict *dict = imageDict(xref, jpeg.width, jpeg.height, space, jpeg.bitsPerComponent, "DCTDecode");
        if (jpeg.components == 4 && jpeg.adobe) {
            // Builds [1 0 1 0 1 0 1 0], one reversed range per CMYK channel, which turns the
            // inverted samples back when the image is drawn.
            auto *decode = new Array(xref);
            for (int c = 0; c < 4; ++c) {
                decode->add(Object(1));
                decode->add(Object(0));
            }
            dict->add("Decode", Object(decode));
        }
        return addStream(xref, bytes, dict);
    }

    // Qt recognises the format from the content, so the extension of the path plays no part.
    QImage image = QImage::fromData(bytes);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        QYLError::set(error, kErrorDomain, kErrorImage, QStringLiteral("Couldn't read image '%1'").arg(path));
        return Ref::INVALID();
    }
    // A gray image with alpha takes the RGB branch, since the alpha samples are collected only
    // there.
    const bool gray = image.isGrayscale() && !image.hasAlphaChannel();
    const bool alpha = image.hasAlphaChannel();
    const int w = image.width();
    const int h = image.height();
    QByteArray samples;
    QByteArray alphaSamples;
    if (gray) {
        const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
        samples.reserve(w * h);
        for (int y = 0; y < h; ++y) samples.append(reinterpret_cast<const char *>(g.constScanLine(y)), w);
    } else {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        samples.reserve(w * h * 3);
        // Qt pads each row to a multiple of four bytes while the PDF samples must be contiguous,
        // so rows are copied one by one. At width 5 only 15 of the row's 16 bytes are taken.
        for (int y = 0; y < h; ++y) samples.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), w * 3);
        if (alpha) {
            const QImage a = image.convertToFormat(QImage::Format_Alpha8);
            alphaSamples.reserve(w * h);
            for (int y = 0; y < h; ++y) alphaSamples.append(reinterpret_cast<const char *>(a.constScanLine(y)), w);
        }
    }
    const QByteArray compressed = deflate(samples);
    if (compressed.isEmpty()) {
        QYLError::set(error, kErrorDomain, kErrorImage, QStringLiteral("Couldn't encode image '%1'").arg(path));
        return Ref::INVALID();
    }
    Dict *dict = imageDict(xref, w, h, gray ? "DeviceGray" : "DeviceRGB", 8, "FlateDecode");
    if (!alphaSamples.isEmpty()) {
        Dict *mask = imageDict(xref, w, h, "DeviceGray", 8, "FlateDecode");
        // The mask is added first because the image dictionary needs its reference. It has the
        // same width and height as the image, one gray byte per pixel.
        const Ref maskRef = addStream(xref, deflate(alphaSamples), mask);
        dict->add("SMask", Object(maskRef));
    }
    return addStream(xref, compressed, dict);
}
