#pragma once
// QYLPDFOSStream: a stream of the PDF reader as the kit hands it on (the stream values of
// converted dictionaries, see QYLPDFOSConversion.h). It gives the stream's dictionary, its
// stored length, its decoded bytes with their format, a file holding those bytes and the
// image of an image XObject. The wrapper keeps the reader's document alive, so it stays
// valid after the kit closes the document it came from.
//
// Stream files live in the private folder "QYLPDFOSKit" (mode 0700) of the application's
// temporary folder. A file is written under a temporary name and renamed into place, so a
// file at the final path is always complete; it holds exactly the decoded bytes. Streams
// whose stored length is above 10 MiB are decoded in chunks straight into the file.
#include "platform/pdf/PDFReaderObject.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>

class QYLPDFOSStream {
public:
    // Stored lengths from which the bytes are no longer decoded for a description, and
    // above which files are written in chunks.
    static constexpr quint64 DescriptionDecodeLimit = 41943040;  // 40 MiB
    static constexpr quint64 ChunkedFileThreshold = 10485760;   // 10 MiB
    // Decoded bytes beyond this are not written into a file (a decompression bomb).
    static constexpr qint64 MaxFileBytes = qint64(2) * 1024 * 1024 * 1024;

    explicit QYLPDFOSStream(PDFReaderStream stream);

    const PDFReaderStream &stream() const { return m_stream; }
    // The stream's dictionary converted to plain values.
    QVariantMap dictionary() const;
    // The integer /Length of the dictionary: the stored (encoded) length.
    quint64 dataLength() const;
    // The decoded bytes and their format (PDFReaderDataFormat: 0 raw, 1 JPEG, 2 JPEG 2000).
    QByteArray dataUsingFormat(qint32 *format) const;
    QString description() const;

    // A file with the decoded bytes, or an empty URL. The file name is
    // "<asset name without extension, letters and digits only>_<document UID>_<page>.<extension>".
    QUrl fileURLWithAssetName(const QString &assetName, const QString &documentUID, quint64 page);
    // The file `name` in the private stream folder; empty for a name that is not a bare file name.
    QUrl fileURLWithName(const QString &name);
    // The file at `path`: an existing file is taken as it is, else it is written.
    QUrl fileURLWithPath(const QString &path);
    // The private stream folder (made with mode 0700 when missing).
    static QString streamFolder();
    // The file name fileURLWithAssetName uses.
    static QString fileNameForAsset(const QString &assetName, const QString &documentUID, quint64 page);

    // The image of an image XObject, or a null image.
    QImage image() const;

private:
    PDFReaderStream m_stream;
    std::mutex m_fileLock;
};

Q_DECLARE_METATYPE(std::shared_ptr<QYLPDFOSStream>)

// A colour space of an image, as the kit's image reading understands it.
struct QYLPDFOSImageColorSpace {
    enum class Model { Gray, RGB, CMYK, Indexed };
    Model model = Model::RGB;
    int components = 3;  // colour components of a pixel (1 for an indexed space)
    // Indexed: the base space, the highest index and the lookup table.
    std::shared_ptr<QYLPDFOSImageColorSpace> base;
    int highestIndex = 0;
    QByteArray lookup;
    // ICC-based: the profile (applied when Qt understands it) and the ranges.
    QByteArray iccProfile;
    QList<double> range;

    static QYLPDFOSImageColorSpace device(Model model);
};

// The colour space of a colour-space array (/ICCBased and /Indexed), or nothing.
std::optional<QYLPDFOSImageColorSpace> QYLPDFOSColorSpaceFromArray(const PDFReaderArray &array);
// The image's /Decode numbers, else the default of the colour space for `bitsPerComponent`
// (gray [0 1], RGB [0 1 0 1 0 1], CMYK [0 1 0 1 0 1 0 1], indexed [0 2^bits-1]).
QList<double> QYLPDFOSImageDecodeArray(const PDFReaderDictionary &imageDictionary,
                                       const QYLPDFOSImageColorSpace &space, int bitsPerComponent);

// The /BBox of a form XObject as (x1, y1, x2 - x1, y2 - y1), the zero rectangle unless it
// has exactly four numbers; the /Matrix, the identity unless it has exactly six. Single precision.
QRectF QYLPDFOSStreamBoundingBox(const PDFReaderStream &stream);
QTransform QYLPDFOSStreamMatrix(const PDFReaderStream &stream);
