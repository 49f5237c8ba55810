/*
 * Converts byte arrays to and from zlib streams in memory, keeping no state between calls. Both
 * directions lend zlib the free tail of a growing output array, count the written bytes in
 * `produced`, and cut the array to that count at the end. Inflating also holds the output to the
 * caller's limit. A failure is reported through the kit's error helper and answered with nullopt,
 * so partial output does not reach the caller.
 */
#include "pdfkit/helpers/QYLPDFOSCompression.h"
#include "pdfkit/helpers/QYLPDFOSError.h"
#include <zlib.h>
#include <algorithm>
#include <limits>

namespace QYLPDFOSCompression {

std::optional<QByteArray> qylpdf_zlibInflate(const QByteArray &data, QYLError *error, qsizetype limit)
{
    if (data.isEmpty()) return data;
    const auto failed = [error](const char *why) -> std::optional<QByteArray> {
        QYLPDFOSErrorWithCode(QYLPDFOSErrorSourceData, QString::fromLatin1(why), error);
        return std::nullopt;
    };
    const qsizetype inLen = data.size();
    // zlib counts input in a uInt, so a longer array would wrap when cast and only part of it
    // would be read.
    if (quint64(inLen) > std::numeric_limits<uInt>::max()) return failed("input too large to inflate");
    const qsizetype half = inLen / 2;
    QByteArray out;
    // The first guess is one and a half times the input: 1000 bytes start with room for 1500, or
    // `limit` if that is smaller.
    qsizetype capacity = std::min(limit, inLen + half);
    if (capacity < 1) capacity = 1;
    out.resize(capacity);

    z_stream zs{};
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(inLen);
    if (inflateInit(&zs) != Z_OK) return failed("inflate could not start");

    int status = Z_OK;
    qsizetype produced = 0;
    while (status == Z_OK) {
        if (produced >= out.size()) {
            if (out.size() >= limit) {
                // At the cap: only the end of the stream may follow, no further byte.
                char probe = 0;
                zs.next_out = reinterpret_cast<Bytef *>(&probe);
                zs.avail_out = 1;
                status = inflate(&zs, Z_SYNC_FLUSH);
                if (zs.avail_out == 0) {
                    inflateEnd(&zs);
                    return failed("inflated data exceeds the limit");
                }
                continue;
            }
            // Grows by half the input length as a start, and geometrically after that, so
            // highly compressed data does not take quadratic time.
            const qsizetype grow = std::max({half, out.size() / 2, qsizetype(16384)});
            // With 1000 input bytes the sizes run 1500, 17884, 34268, 51402: the 16384 step rules
            // until half the current size exceeds it.
            out.resize(std::min(limit, out.size() + grow));
        }
        // avail_out is a uInt too, so a larger free tail is offered in pieces over several rounds.
        const qsizetype room = std::min<qsizetype>(out.size() - produced, std::numeric_limits<uInt>::max());
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        zs.avail_out = uInt(room);
        status = inflate(&zs, Z_SYNC_FLUSH);
        produced += room - qsizetype(zs.avail_out);
    }
    // The stream is ended before the status is examined, so zlib's memory is released on the
    // failing path as well. Truncated input stops the loop with Z_BUF_ERROR and is refused here.
    const bool cleanEnd = inflateEnd(&zs) == Z_OK;
    if (status != Z_STREAM_END || !cleanEnd) return failed("not zlib data");
    out.truncate(produced);
    out.squeeze();
    return out;
}

std::optional<QByteArray> qylpdf_zlibDeflate(const QByteArray &data, QYLError *error)
{
    if (data.isEmpty()) return data;
    if (quint64(data.size()) > std::numeric_limits<uInt>::max()) {
        QYLPDFOSErrorWithCode(QYLPDFOSErrorSourceData, QStringLiteral("input too large to deflate"), error);
        return std::nullopt;
    }
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) {
        QYLPDFOSErrorWithCode(QYLPDFOSErrorSourceData, QStringLiteral("deflate could not start"), error);
        return std::nullopt;
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    constexpr qsizetype kStep = 16384;
    QByteArray out;
    qsizetype produced = 0;
    int status = Z_OK;
    do {
        // The array starts empty and grows to 16384, 32768, 49152 and then 73728 bytes, by half
        // its size once that exceeds the step.
        if (produced >= out.size()) out.resize(out.size() + std::max(kStep, out.size() / 2));
        const qsizetype room = std::min<qsizetype>(out.size() - produced, std::numeric_limits<uInt>::max());
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        zs.avail_out = uInt(room);
        // All the input is present from the start, so each call uses Z_FINISH. Z_OK then means
        // that the output ran full and the same call must be repeated with more room, until
        // Z_STREAM_END.
        status = deflate(&zs, Z_FINISH);
        produced += room - qsizetype(zs.avail_out);
    } while (status == Z_OK || (status == Z_BUF_ERROR && zs.avail_out == 0));
    deflateEnd(&zs);
    if (status != Z_STREAM_END) {
        QYLPDFOSErrorWithCode(QYLPDFOSErrorSourceData, QStringLiteral("deflate failed"), error);
        return std::nullopt;
    }
    out.truncate(produced);
    out.squeeze();
    return out;
}

} // namespace QYLPDFOSCompression
