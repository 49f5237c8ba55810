/*
 * Gives the kit a PDF stream's dictionary and bytes, saves the decoded bytes as a file, and builds
 * a QImage from an image stream. For a file, the asset name becomes a bare file name, then a path
 * in a private temporary folder, where an existing file is reused. For an image, the dictionary
 * supplies size, depth, colour space and decode array; raw samples are then unpacked here, while
 * JPEG data is decoded by Qt and adjusted afterwards. Failures come back as empty URLs, null
 * images or absent colour spaces. The last functions read the box and matrix of a form.
 */
#include "pdfkit/document/QYLPDFOSStream.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "platform/AppPaths.h"
#include "platform/QYLFileNames.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------- descriptions

QString describeValue(const QVariant &v, int depth = 0)
{
    // Bounds the recursion: values at depths 0 to 8 are written out, anything nested deeper
    // becomes "...".
    if (depth > 8) return QStringLiteral("...");
    if (!v.isValid() || QYLPDFOSIsNullObject(v)) return QStringLiteral("<null>");
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
    case QMetaType::Int: return QString::number(v.toLongLong());
    case QMetaType::Double: return QString::number(v.toDouble());
    case QMetaType::QString: return v.toString();
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &e : v.toList()) items << describeValue(e, depth + 1);
        return QStringLiteral("(") + items.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    case QMetaType::QVariantMap: {
        QStringList items;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            items << it.key() + QStringLiteral(" = ") + describeValue(it.value(), depth + 1) + QLatin1Char(';');
        return QStringLiteral("{") + items.join(QLatin1Char(' ')) + QStringLiteral("}");
    }
    default: break;
    }
    // The type id of a stream pointer is assigned at run time, so it cannot be a case label above.
    // A nested stream is only named, which keeps its data and dictionary out of the text.
    if (auto s = v.value<std::shared_ptr<QYLPDFOSStream>>()) return QStringLiteral("<QYLPDFOSStream>");
    return v.toString();
}

QString formatName(qint32 format)
{
    switch (format) {
    case 0: return QStringLiteral("Raw");
    case 1: return QStringLiteral("JPEGEncoded");
    case 2: return QStringLiteral("JPEG2000");
    default: return QStringLiteral("Unknown");
    }
}

QString pointerText(const void *p)
{
    return QStringLiteral("0x") + QString::number(quintptr(p), 16);
}

// ---------------------------------------------------------------- files

// Keeps letters and digits only.
QString lettersAndDigits(const QString &s)
{
    // "my clip-1" becomes "myclip1". Dots and slashes go too, so the result cannot add a path
    // component or a second extension.
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c.isLetterOrNumber()) out.append(c);
    return out;
}

bool isBareFileName(const QString &name)
{
    // The name is appended to a folder path, so it must stay one component: "a/b" is refused while
    // "a..b" passes. A null character would end the path early in system calls.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// ---------------------------------------------------------------- images

std::optional<QYLPDFOSImageColorSpace> deviceSpaceNamed(const QByteArray &name)
{
    using Model = QYLPDFOSImageColorSpace::Model;
    if (name == "DeviceRGB") return QYLPDFOSImageColorSpace::device(Model::RGB);
    if (name == "DeviceGray") return QYLPDFOSImageColorSpace::device(Model::Gray);
    if (name == "DeviceCMYK") return QYLPDFOSImageColorSpace::device(Model::CMYK);
    // The callers decide what an unknown name means: image() picks a device space by bit depth,
    // the Indexed branch gives up.
    return std::nullopt;
}

double clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// The RGB colour (0..1) of colour components (0..1) in a non-indexed space.
void toRGB(const QYLPDFOSImageColorSpace &space, const double *c, double rgb[3])
{
    using Model = QYLPDFOSImageColorSpace::Model;
    switch (space.model) {
    case Model::Gray: rgb[0] = rgb[1] = rgb[2] = clamp01(c[0]); break;
    case Model::CMYK: {
        const double k = clamp01(c[3]);
        // Each ink darkens its own channel and black darkens all three: cyan 0.2 with black 0.5
        // gives red 0.8 * 0.5 = 0.4.
        for (int i = 0; i < 3; ++i) rgb[i] = (1 - clamp01(c[i])) * (1 - k);
        break;
    }
    default:
        for (int i = 0; i < 3; ++i) rgb[i] = clamp01(c[i]);
        break;
    }
}

// Reads `bits`-bit samples of one row, most significant bits first.
class SampleReader {
public:
    SampleReader(const unsigned char *row, int bits) : m_row(row), m_bits(bits) {}
    unsigned next()
    {
        // Whole-byte depths advance m_pos and smaller ones m_bitPos. The depth is fixed for a
        // reader, so the two positions never mix.
        if (m_bits == 8) return m_row[m_pos++];
        if (m_bits == 16) {
            // The high byte comes first: 0x12 0x34 reads as 0x1234. The caller must have checked
            // that the row holds both bytes.
            const unsigned v = (unsigned(m_row[m_pos]) << 8) | m_row[m_pos + 1];
            m_pos += 2;
            return v;
        }
        unsigned v = 0;
        for (int i = 0; i < m_bits; ++i) {
            // With 4-bit samples the byte 0xA7 yields 10, then 7. Samples may continue into the
            // next byte.
            const unsigned char byte = m_row[m_bitPos >> 3];
            v = (v << 1) | ((byte >> (7 - (m_bitPos & 7))) & 1);
            ++m_bitPos;
        }
        return v;
    }

private:
    const unsigned char *m_row;
    int m_bits;
    qsizetype m_pos = 0;
    qsizetype m_bitPos = 0;
};

QImage rawImage(const QByteArray &bytes, int width, int height, int bits, const QYLPDFOSImageColorSpace &space,
                const QList<double> &decode)
{
    using Model = QYLPDFOSImageColorSpace::Model;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return {};
    const int components = space.components;
    if (components < 1 || components > 32) return {};
    // Rows are padded to whole bytes: 10 pixels of 3 one-bit components take 30 bits, hence 4
    // bytes. The 64-bit arithmetic keeps the largest size that image() admits from overflowing.
    const qint64 bytesPerRow = (qint64(components) * bits * width + 7) / 8;
    // The data must hold every row before a pixel is read.
    if (bytesPerRow <= 0 || bytesPerRow * height > qint64(bytes.size())) return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    const double maxSample = double((1u << bits) - 1);
    // The four spare zeros let toRGB() read three or four components even when the space has
    // fewer.
    std::vector<double> c(size_t(components) + 4, 0.0);
    const auto *base = space.base.get();
    const int baseComponents = base ? base->components : 0;
    for (int y = 0; y < height; ++y) {
        // A new reader for each row skips the padding bits at the end of the row before.
        SampleReader reader(reinterpret_cast<const unsigned char *>(bytes.constData()) + y * bytesPerRow, bits);
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            for (int i = 0; i < components; ++i) {
                const double dmin = decode.size() > 2 * i + 1 ? decode[2 * i] : 0;
                const double dmax = decode.size() > 2 * i + 1 ? decode[2 * i + 1] : 1;
                // Maps a sample from 0..maxSample to dmin..dmax. An 8-bit 51 under [1 0] gives 1 -
                // 51 / 255 = 0.8; a 4-bit index 7 under [0 15] stays 7.
                c[i] = dmin + reader.next() * (dmax - dmin) / maxSample;
            }
            double rgb[3];
            if (space.model == Model::Indexed && base) {
                // Damaged data can hold indexes beyond the table, so they are held to its last
                // entry.
                const int index = std::clamp(int(std::lround(c[0])), 0, space.highestIndex);
                double bc[4] = { 0, 0, 0, 0 };
                for (int i = 0; i < baseComponents && i < 4; ++i) {
                    // Table entries lie one after another, a byte per base component: entry 2 of
                    // an RGB base starts at byte 6. Bytes past the end of a short table count as
                    // 0.
                    const qsizetype at = qsizetype(index) * baseComponents + i;
                    bc[i] = at < space.lookup.size() ? static_cast<unsigned char>(space.lookup[at]) / 255.0 : 0;
                }
                toRGB(*base, bc, rgb);
            } else {
                toRGB(space, c.data(), rgb);
            }
            line[x] = qRgb(int(std::lround(rgb[0] * 255)), int(std::lround(rgb[1] * 255)),
                           int(std::lround(rgb[2] * 255)));
        }
    }
    // The profile is only attached and no pixel changes. Gray and CMYK samples have already been
    // turned into RGB values, which their own profile would not describe.
    if (!space.iccProfile.isEmpty() && space.model == Model::RGB) {
        const QColorSpace cs = QColorSpace::fromIccProfile(space.iccProfile);
        if (cs.isValid()) image.setColorSpace(cs);
    }
    return image;
}

// Applies a decode array that differs from [0 1 ...] to a decoded JPEG of gray or RGB.
void applyDecode(QImage &image, const QList<double> &decode, int components)
{
    if (components != 1 && components != 3) return;
    // Missing pairs count as [0 1], so an empty or default array leaves the image in the format Qt
    // decoded it to.
    bool identity = true;
    for (int i = 0; i < components && 2 * i + 1 < decode.size(); ++i)
        if (decode[2 * i] != 0 || decode[2 * i + 1] != 1) identity = false;
    if (identity) return;
    // The loop below treats each scan line as QRgb values, which needs a 32-bit format.
    image = image.convertToFormat(QImage::Format_RGB32);
    auto map = [&](int channel, int v) {
        // Gray has a single pair, which then serves all three channels. Under [1 0] the value 51
        // becomes 1 - 0.2 = 0.8, that is 204.
        const int i = components == 1 ? 0 : channel;
        if (2 * i + 1 >= decode.size()) return v;
        const double d = decode[2 * i] + (v / 255.0) * (decode[2 * i + 1] - decode[2 * i]);
        return int(std::lround(clamp01(d) * 255));
    };
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(map(0, qRed(line[x])), map(1, qGreen(line[x])), map(2, qBlue(line[x])));
    }
}

QList<double> numbersOf(const QVariant &v)
{
    QList<double> numbers;
    if (v.metaType().id() != QMetaType::QVariantList) return numbers;
    for (const QVariant &e : v.toList()) {
        const int t = e.metaType().id();
        if (t != QMetaType::LongLong && t != QMetaType::Int && t != QMetaType::Double) return {};
        numbers << e.toDouble();
    }
    return numbers;
}

} // namespace

// ---------------------------------------------------------------- the wrapper

QYLPDFOSStream::QYLPDFOSStream(PDFReaderStream stream) : m_stream(std::move(stream)) {}

QVariantMap QYLPDFOSStream::dictionary() const
{
    return QYLPDFOSDictionaryFromCGPDFDictionary(m_stream.dictionary()).toMap();
}

quint64 QYLPDFOSStream::dataLength() const
{
    // This is the stated length of the encoded bytes; the decoded data can be far longer.
    // description() and fileURLWithPath() use it to choose their way before decoding anything. A
    // missing or negative entry counts as 0.
    const auto length = m_stream.dictionary().integer("Length");
    return length && *length > 0 ? quint64(*length) : 0;
}

QByteArray QYLPDFOSStream::dataUsingFormat(qint32 *format) const
{
    PDFReaderDataFormat f = PDFReaderDataFormat::Raw;
    QByteArray bytes = m_stream.data(&f);
    if (format) *format = qint32(f);
    return bytes;
}

QString QYLPDFOSStream::description() const
{
    const QString dict = describeValue(dictionary());
    // Large streams are described without format and length, because finding these means decoding
    // all the data.
    if (dataLength() >= DescriptionDecodeLimit)
        return QStringLiteral("<QYLPDFOSStream: %1 dictionary: %2>").arg(pointerText(this), dict);
    qint32 format = 0;
    const QByteArray bytes = dataUsingFormat(&format);
    return QStringLiteral("<QYLPDFOSStream: %1 format: %2, length: %3, dictionary: %4>")
        .arg(pointerText(this), formatName(format), QString::number(bytes.size()), dict);
}

QString QYLPDFOSStream::fileNameForAsset(const QString &assetName, const QString &documentUID, quint64 page)
{
    // The extension is that of the last path component.
    const qsizetype slash = assetName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = assetName.lastIndexOf(QLatin1Char('.'));
    QString stem = assetName, extension;
    // A dot counts only inside the last component and not as its first character.
    // "clips/intro.mp4" splits into "clips/intro" and "mp4"; "a.b/c" and ".hidden" have no
    // extension.
    if (dot > slash && dot > slash + 1) {
        stem = assetName.left(dot);
        extension = assetName.mid(dot + 1);
    }
    // For page 4, "clips/intro.mp4" gives "clipsintro_", the document UID and "_4.mp4". The UID
    // goes in unfiltered, so fileURLWithName() still has to check the result. All the parts are
    // filled in by one arg() call, so a "%1" inside one of them is left alone.
    return QStringLiteral("%1_%2_%3.%4")
        .arg(lettersAndDigits(stem), documentUID, QString::number(page), lettersAndDigits(extension));
}

QUrl QYLPDFOSStream::fileURLWithAssetName(const QString &assetName, const QString &documentUID, quint64 page)
{
    return fileURLWithName(fileNameForAsset(assetName, documentUID, page));
}

QString QYLPDFOSStream::streamFolder()
{
    const QString tmp = AppPaths::tmp();
    // The parent must exist first, as the mkdir() below creates a single level.
    QDir().mkpath(tmp);
    const QString folder = tmp + QStringLiteral("/QYLPDFOSKit");
    const QByteArray encoded = QYLFileNames::encodeName(folder);
    ::mkdir(encoded.constData(), 0700);
    // The result of mkdir() is not looked at, since it also fails when the folder is already
    // there; lstat() tells what is at the path now.
    struct stat st {};
    // Only a real folder of ours is used, never one reached through a link.
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    // A folder that existed before keeps its old mode through mkdir(), so the mode is set again
    // here.
    if ((st.st_mode & 0777) != 0700 && ::chmod(encoded.constData(), 0700) != 0) return {};
    return folder;
}

QUrl QYLPDFOSStream::fileURLWithName(const QString &name)
{
    // Checked before streamFolder(), so a refused name creates no folder.
    if (!isBareFileName(name)) return {};
    const QString folder = streamFolder();
    if (folder.isEmpty()) return {};
    return fileURLWithPath(folder + QLatin1Char('/') + name);
}

QUrl QYLPDFOSStream::fileURLWithPath(const QString &path)
{
    if (path.isEmpty()) return {};
    // Held from the existence test to the commit, so that a second caller on the same lock waits
    // and finds the finished file. An existing file is returned without comparing its content, so
    // a path must stand for one stream only.
    std::lock_guard lock(m_fileLock);
    // A file at the path is complete: files appear there only by renaming.
    if (QFileInfo::exists(path)) return QUrl::fromLocalFile(path);

    // QSaveFile writes to a temporary file until commit() renames it, which is what the existence
    // test above relies on.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    bool ok = false;
    // Above the threshold the data is written piece by piece, so the decoded whole never has to
    // fit in memory here.
    if (dataLength() > ChunkedFileThreshold) {
        ok = m_stream.decode(
            [&file](const char *bytes, qint64 length) { return file.write(bytes, length) == length; }, nullptr,
            MaxFileBytes);
    } else {
        bool decoded = false;
        // The flag tells a failed decoding from a stream that is really empty: the latter writes 0
        // of 0 bytes and gives a valid empty file.
        const QByteArray bytes = m_stream.data(nullptr, &decoded);
        ok = decoded && file.write(bytes) == bytes.size();
    }
    if (!ok) return {};  // the unfinished temporary file goes with `file`
    if (!file.commit()) return {};
    return QUrl::fromLocalFile(path);
}

QImage QYLPDFOSStream::image() const
{
    const PDFReaderDictionary dict = m_stream.dictionary();
    if (dict.name("Subtype") != QByteArray("Image")) return {};
    const auto width = dict.integer("Width"), height = dict.integer("Height"), bits = dict.integer("BitsPerComponent");
    // All three entries are required, even for JPEG data that carries its own size.
    if (!width || !height || !bits) return {};
    // Tested on the values as read, before they are narrowed to int, and it bounds the row
    // arithmetic in rawImage().
    if (*width <= 0 || *height <= 0 || *width > 65535 || *height > 65535) return {};
    const bool interpolate = dict.boolean("Interpolate").value_or(false);
    Q_UNUSED(interpolate);  // a QImage carries no interpolation wish; the drawing code decides
    // /Intent is not applied either.

    qint32 format = 0;
    const QByteArray bytes = dataUsingFormat(&format);

    std::optional<QYLPDFOSImageColorSpace> space;
    const PDFReaderObject cs = dict.object("ColorSpace");
    // An array may carry a profile or a colour table and needs parsing, while a name can only pick
    // a device space. With an unknown name, 1-bit images are taken as gray and others as RGB. A
    // missing entry or an array that cannot be parsed leaves no space, and so no image.
    if (cs.isArray()) {
        space = QYLPDFOSColorSpaceFromArray(cs.toArray());
    } else if (cs.isName()) {
        space = deviceSpaceNamed(*cs.toName());
        if (!space)
            space = QYLPDFOSImageColorSpace::device(*bits == 1 ? QYLPDFOSImageColorSpace::Model::Gray
                                                               : QYLPDFOSImageColorSpace::Model::RGB);
    }
    if (!space) return {};
    const QList<double> decode = QYLPDFOSImageDecodeArray(dict, *space, int(*bits));

    QImage image;
    // rawImage() applies the decode array while unpacking; the JPEG formats are decoded first, so
    // there it is applied to finished pixels.
    if (format == int(PDFReaderDataFormat::Raw)) {
        image = rawImage(bytes, int(*width), int(*height), int(*bits), *space, decode);
    } else if (format == int(PDFReaderDataFormat::JPEGEncoded) || format == int(PDFReaderDataFormat::JPEG2000)) {
        image = QImage::fromData(bytes);
        if (!image.isNull()) applyDecode(image, decode, space->components);
    } else {
        return {};
    }
    if (image.isNull()) return {};
    image.setDevicePixelRatio(1);
    return image;
}

// ---------------------------------------------------------------- colour spaces

QYLPDFOSImageColorSpace QYLPDFOSImageColorSpace::device(Model model)
{
    QYLPDFOSImageColorSpace s;
    s.model = model;
    // An indexed pixel holds one table index, hence one component, whatever its base space has.
    s.components = model == Model::Gray ? 1 : model == Model::CMYK ? 4 : model == Model::Indexed ? 1 : 3;
    return s;
}

std::optional<QYLPDFOSImageColorSpace> QYLPDFOSColorSpaceFromArray(const PDFReaderArray &array)
{
    using Model = QYLPDFOSImageColorSpace::Model;
    if (!array.isValid()) return std::nullopt;
    const auto family = array.object(0).toName();
    if (!family) return std::nullopt;
    if (*family == "ICCBased") {
        const PDFReaderStream profile = array.object(1).toStream();
        if (!profile.isValid()) return std::nullopt;
        const PDFReaderDictionary d = profile.dictionary();
        std::optional<QYLPDFOSImageColorSpace> alternate;
        // Only a device name is taken as the alternate, and it then wins over N; an alternate of
        // another form leaves the choice to N.
        if (const auto name = d.name("Alternate")) alternate = deviceSpaceNamed(*name);
        PDFReaderDataFormat format = PDFReaderDataFormat::Raw;
        bool ok = false;
        const QByteArray bytes = profile.data(&format, &ok);
        // A profile is usable only as plain bytes, so one that fails to decode or comes out as
        // image data is refused.
        if (!ok || format != PDFReaderDataFormat::Raw) return std::nullopt;
        const int n = int(d.integer("N").value_or(0));
        QYLPDFOSImageColorSpace space;
        if (alternate) {
            space = *alternate;
        } else if (n == 4 || n == 3 || n == 1) {
            space = QYLPDFOSImageColorSpace::device(n == 4 ? Model::CMYK : n == 3 ? Model::RGB : Model::Gray);
        } else {
            return std::nullopt;
        }
        space.iccProfile = bytes;
        const PDFReaderArray range = d.array("Range");
        for (int i = 0; range.isValid() && i < std::min(range.count(), 2 * space.components); ++i)
            space.range << range.object(i).toNumber().value_or(0);
        // Without a range each component gets 0 to 1: three components give 0 1 0 1 0 1.
        if (space.range.isEmpty())
            for (int i = 0; i < space.components; ++i) space.range << 0 << 1;
        return space;
    }
    if (*family == "Indexed") {
        const PDFReaderObject baseObject = array.object(1);
        std::optional<QYLPDFOSImageColorSpace> base;
        if (baseObject.isArray())
            base = QYLPDFOSColorSpaceFromArray(baseObject.toArray());
        else if (baseObject.isName())
            base = deviceSpaceNamed(*baseObject.toName());
        // The base must yield real colour components; toRGB() has no case for a table index.
        if (!base || base->model == Model::Indexed) return std::nullopt;
        QYLPDFOSImageColorSpace space = QYLPDFOSImageColorSpace::device(Model::Indexed);
        // A space cannot contain itself by value, so the base is held by pointer, and copies of
        // the space share it.
        space.base = std::make_shared<QYLPDFOSImageColorSpace>(*base);
        // Keeps the upper bound valid for the clamp in rawImage(). A missing value leaves entry 0
        // alone in use.
        space.highestIndex = std::clamp(int(array.object(2).toInteger().value_or(0)), 0, 255);
        const PDFReaderObject table = array.object(3);
        // The table may be a stream or a string. With anything else it stays empty, and rawImage()
        // reads its entries as 0.
        if (table.isStream())
            space.lookup = table.toStream().data();
        else if (table.isString())
            space.lookup = table.toString()->bytes();
        return space;
    }
    // Other families, such as Separation or Lab, give no space, and image() then returns a null
    // image.
    return std::nullopt;
}

QList<double> QYLPDFOSImageDecodeArray(const PDFReaderDictionary &imageDictionary,
                                       const QYLPDFOSImageColorSpace &space, int bitsPerComponent)
{
    using Model = QYLPDFOSImageColorSpace::Model;
    const PDFReaderArray decode = imageDictionary.array("Decode");
    // An explicit array is used even if it is shorter than the space needs; rawImage() and
    // applyDecode() treat missing pairs as [0 1].
    if (decode.isValid()) {
        QList<double> numbers;
        for (const PDFReaderObject &o : decode.objects())
            if (const auto v = o.toNumber()) numbers << *v;
        return numbers;
    }
    switch (space.model) {
    case Model::Gray: return { 0, 1 };
    case Model::RGB: return { 0, 1, 0, 1, 0, 1 };
    case Model::CMYK: return { 0, 1, 0, 1, 0, 1, 0, 1 };
    // The default maps a sample to itself as an index: 8 bits give [0 255], 4 bits [0 15].
    case Model::Indexed: return { 0, std::pow(2.0, std::clamp(bitsPerComponent, 1, 16)) - 1 };
    }
    return {};
}

// ---------------------------------------------------------------- form XObject geometry

QRectF QYLPDFOSStreamBoundingBox(const PDFReaderStream &stream)
{
    const QList<double> n = numbersOf(QYLPDFOSObjectForKeyPath(stream.dictionary(), QStringLiteral("BBox")));
    // A missing box, another count or an entry that is not a number gives the zero rectangle,
    // never a partly filled one.
    if (n.size() != 4) return QRectF(0, 0, 0, 0);
    // Corners and sizes in single precision, the same in every build.
    const double x1 = QYLPDFOSSinglePrecision(n[0]), y1 = QYLPDFOSSinglePrecision(n[1]);
    const double x2 = QYLPDFOSSinglePrecision(n[2]), y2 = QYLPDFOSSinglePrecision(n[3]);
    // The box holds two corners, the rectangle a corner and a size: [10 20 110 220] becomes x 10,
    // y 20, width 100, height 200.
    return QRectF(x1, y1, QYLPDFOSSinglePrecision(x2 - x1), QYLPDFOSSinglePrecision(y2 - y1));
}

QTransform QYLPDFOSStreamMatrix(const PDFReaderStream &stream)
{
    const QList<double> n = numbersOf(QYLPDFOSObjectForKeyPath(stream.dictionary(), QStringLiteral("Matrix")));
    // The identity is also what PDF prescribes for a form without a matrix.
    if (n.size() != 6) return QTransform();
    // PDF and QTransform list the six numbers in the same order, with the translation last: [1 0 0
    // 1 30 40] moves by 30 and 40.
    return QTransform(QYLPDFOSSinglePrecision(n[0]), QYLPDFOSSinglePrecision(n[1]), QYLPDFOSSinglePrecision(n[2]),
                      QYLPDFOSSinglePrecision(n[3]), QYLPDFOSSinglePrecision(n[4]), QYLPDFOSSinglePrecision(n[5]));
}
