/*
 * Reads the header of AIFF and AIFC sound files and writes such files in steps. A writer must go
 * through open, format, begin, write, end and close; `m_state` records how far it has come, and a
 * call out of turn answers 0 while a failure answers -1. `m_formBytes` is the FORM size so far, so
 * `m_formBytes + 8` is where the next chunk or sample block goes. Sizes and the frame count are
 * unknown at first and are patched in when the samples end and the file closes.
 */
#include "PDFEngines/QYLAIFFFile.h"
#include "platform/QYLFileNames.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// The largest number a 32-bit chunk size holds.
constexpr qint64 kMaxChunkSize = 0xFFFFFFFFLL;

// Chunk fields are stored high byte first whatever the machine's own order; bits above the low 16
// are dropped.
void putU16(unsigned char *p, quint32 v)
{
    p[0] = uchar(v >> 8);
    p[1] = uchar(v);
}

void putU32(unsigned char *p, quint32 v)
{
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

quint32 getU16(const unsigned char *p)
{
    return (quint32(p[0]) << 8) | p[1];
}

quint32 getU32(const unsigned char *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// Writes the whole range or answers false, continuing after short writes and signals. The position
// is explicit, so patching a header does not disturb where samples go.
bool writeAt(int fd, qint64 offset, const void *bytes, std::size_t length)
{
    const auto *p = static_cast<const char *>(bytes);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, p, length, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += n;
        length -= std::size_t(n);
    }
    return true;
}

// Reaching the end of the file before `length` bytes counts as failure, which is also what ends a
// search through a truncated file.
bool readAt(int fd, qint64 offset, void *bytes, std::size_t length)
{
    auto *p = static_cast<char *>(bytes);
    while (length > 0) {
        const ssize_t n = ::pread(fd, p, length, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += n;
        length -= std::size_t(n);
    }
    return true;
}

// The compression name as a Pascal string padded to an even size.
QByteArray pascalString(const QByteArray &text)
{
    // The length prefix is a single byte, so at most 255 characters fit.
    const QByteArray t = text.left(255);
    QByteArray s;
    s.append(char(t.size()));
    s.append(t);
    // The prefix counts too: 38 characters make 39 bytes and get a pad, 41 characters make 42 and
    // need none.
    if (t.size() % 2 == 0) s.append('\0');
    return s;
}

// Opening gives the read flag precedence when both are set, so a file counts as being written only
// without it.
bool isWriting(const QYLAIFFFile *file)
{
    return file && (file->mode() & QYLAIFFModeWrite) && !(file->mode() & QYLAIFFModeRead);
}

} // namespace

// Writes the 10-byte extended format: sign and 15-bit exponent, then a 64-bit mantissa whose top
// bit is stored explicitly. 44100 is about 0.673 · 2^16, so the exponent field is 16 - 1 + 16383 =
// 0x400E and the result is 40 0E AC 44 followed by zeros.
void QYLDoubleToExtended(double value, unsigned char bytes[10])
{
    std::memset(bytes, 0, 10);
    // NaN and both infinities share this one pattern, which reads back as infinity.
    if (std::isnan(value) || std::isinf(value)) {
        bytes[0] = 0x7F;
        bytes[1] = 0xFF;
        bytes[2] = 0x80;
        return;
    }
    if (value == 0) return;
    quint32 sign = 0;
    if (value < 0) {
        sign = 0x8000;
        value = -value;
    }
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);  // value = fraction · 2^exponent, fraction in [0.5, 1)
    // A double's exponent range lies well inside the extended one: no denormals, no overflow.
    const quint32 biased = quint32(exponent - 1 + 16383);
    // The fraction is at least 0.5, so the product lies in [2^63, 2^64): the top bit is set and
    // the value still fits 64 bits.
    const quint64 mantissa = quint64(std::ldexp(fraction, 64));
    putU16(bytes, sign | biased);
    putU32(bytes + 2, quint32(mantissa >> 32));
    putU32(bytes + 6, quint32(mantissa));
}

// Reverses QYLDoubleToExtended; bits beyond a double's precision are rounded away.
double QYLExtendedToDouble(const unsigned char bytes[10])
{
    const int exponent = int(getU16(bytes) & 0x7FFF);
    const bool negative = bytes[0] & 0x80;
    const quint32 high = getU32(bytes + 2), low = getU32(bytes + 6);
    double value;
    if (exponent == 0 && high == 0 && low == 0) {
        value = 0;
    } else if (exponent == 0x7FFF) {
        value = std::numeric_limits<double>::infinity();
    } else {
        // Each half is scaled as an integer: the bias 16383 plus 31 gives 16414 for the high word,
        // plus 63 gives 16446 for the low one. For 44100, 0xAC440000 · 2^(16398 - 16414) gives
        // back 0xAC44.
        value = std::ldexp(double(high), exponent - 16414) + std::ldexp(double(low), exponent - 16446);
    }
    return negative ? -value : value;
}

// Reading stops once COMM is parsed, while writing truncates the file and lays down the FORM
// header. Null means failure, with the descriptor closed; a file returned here is released by
// QYLAIFFClose.
QYLAIFFFile *QYLAIFFOpen(const QString &path, int mode)
{
    const QByteArray encoded = QYLFileNames::encodeName(path);
    if (encoded.isEmpty()) return nullptr;
    if (mode & QYLAIFFModeRead) {
        const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        QYLAIFFFile *file = new QYLAIFFFile;
        file->m_fd = fd;
        file->m_mode = mode;
        const auto fail = [file]() -> QYLAIFFFile * {
            ::close(file->m_fd);
            delete file;
            return nullptr;
        };
        unsigned char header[12];
        if (!readAt(fd, 0, header, 12)) return fail();
        const QByteArray formType(reinterpret_cast<const char *>(header + 8), 4);
        if (std::memcmp(header, "FORM", 4) != 0 || getU32(header + 4) == 0
            || (formType != "AIFF" && formType != "AIFC"))
            return fail();
        file->m_formType = formType;
        // Chunks one after another from offset 12 until COMM.
        qint64 offset = 12;
        quint32 commSize = 0;
        for (;;) {
            unsigned char chunk[8];
            // A file without COMM ends here, when the offset passes its end.
            if (!readAt(fd, offset, chunk, 8)) return fail();
            const quint32 size = getU32(chunk + 4);
            offset += 8;
            if (std::memcmp(chunk, "COMM", 4) == 0) {
                commSize = size;
                break;
            }
            // Chunks start at even offsets and the pad byte is not part of the size: a chunk of 5
            // bytes moves the offset by 6.
            offset += qint64(size) + (size & 1);
        }
        unsigned char comm[22];
        // The 18 bytes are channels (2), frames (4), bits (2) and rate (10); anything shorter
        // cannot be a COMM chunk.
        if (commSize < 18 || !readAt(fd, offset, comm, 18)) return fail();
        file->m_channels = int(getU16(comm));
        file->m_frames = getU32(comm + 2);
        file->m_bits = int(getU16(comm + 6));
        file->m_rate = QYLExtendedToDouble(comm + 8);
        // Rounds up to whole bytes: 12 bits take 2, 20 bits take 3.
        file->m_bytesPerSample = (file->m_bits + 7) / 8;
        file->m_compression = "NONE";
        // The compression type follows the 18 common bytes in AIFC only. Without it the samples
        // stay plain big-endian PCM.
        if (formType == "AIFC" && commSize >= 22) {
            if (!readAt(fd, offset + 18, comm + 18, 4)) return fail();
            const QByteArray type(reinterpret_cast<const char *>(comm + 18), 4);
            if (type == "NONE" || type == "lpcm" || type == "twos") {
                file->m_compression = "NONE";
            } else if (type == "sowt") {
                // Same samples as NONE with the bytes reversed, so only the byte order flag tells
                // them apart.
                file->m_compression = "NONE";
                file->m_littleEndian = true;
            } else if (type == "FL32" || type == "fl32") {
                file->m_compression = "FL32";
                file->m_bytesPerSample = 4;
                file->m_bits = 32;
            } else if (type == "ALAW" || type == "alaw") {
                // These widths replace what COMM said; the same goes for the other companded type
                // and for the float type above.
                file->m_compression = "ALAW";
                file->m_bytesPerSample = 2;
                file->m_bits = 13;
            } else if (type == "ULAW" || type == "ulaw") {
                file->m_compression = "ULAW";
                file->m_bytesPerSample = 2;
                file->m_bits = 14;
            } else {
                // An unknown type does not fail the open; the four characters are kept and the
                // flag tells the caller.
                file->m_compression = type;
                file->m_compressionKnown = false;
            }
        }
        return file;
    }
    if (!(mode & QYLAIFFModeWrite)) return nullptr;

    const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    QYLAIFFFile *file = new QYLAIFFFile;
    file->m_fd = fd;
    file->m_mode = mode;
    const bool compressed = mode & QYLAIFFModeCompressed;
    file->m_formType = compressed ? "AIFC" : "AIFF";
    // Plain AIFF has no field to name a byte order, so the little-endian flag counts only together
    // with the compressed one.
    file->m_littleEndian = compressed && (mode & QYLAIFFModeLittleEndian);
    file->m_compression = "NONE";
    QByteArray head = "FORM";
    head.append("\0\0\0\4", 4);
    head.append(file->m_formType);
    if (compressed) head.append("FVER\0\0\0\4\xA2\x80\x51\x40", 12);
    if (!writeAt(fd, 0, head.constData(), std::size_t(head.size()))) {
        ::close(fd);
        delete file;
        return nullptr;
    }
    // The FORM size leaves out its own 8-byte header: 12 bytes give 4 for AIFF, 24 give 16 for
    // AIFC. The size on disk stays 4 until the close.
    file->m_formBytes = head.size() - 8;
    return file;
}

// Appends the COMM chunk, once per file and before the samples. Nothing in the file's record
// changes unless the write succeeds.
int QYLAIFFSetAudioFormat(QYLAIFFFile *file, int channels, int bitsPerSample, double sampleRate)
{
    if (!isWriting(file)) return -1;
    if (file->m_state != QYLAIFFFile::NothingWritten) return 0;
    // Both values go into 16-bit fields, where larger ones would be cut silently.
    if (channels < 0 || channels > 0xFFFF || bitsPerSample < 0 || bitsPerSample > 0xFFFF) return -1;
    const bool compressed = file->m_formType == "AIFC";
    QByteArray name;
    QByteArray type;
    if (compressed) {
        type = file->m_littleEndian ? "sowt" : "NONE";
        name = pascalString(file->m_littleEndian ? "Signed integer (little-endian) linear PCM"
                                                 : "Signed integer (big-endian) linear PCM");
    }
    // For little-endian AIFC the name takes 42 bytes, so the size is 64 and the chunk 72 bytes
    // with its header; for AIFF they are 18 and 26.
    const quint32 size = compressed ? quint32(22 + name.size()) : 18;
    QByteArray chunk(int(8 + size), '\0');
    auto *p = reinterpret_cast<unsigned char *>(chunk.data());
    std::memcpy(p, "COMM", 4);
    putU32(p + 4, size);
    putU16(p + 8, quint32(channels));
    // The frame count is a placeholder that QYLAIFFEndSamples fills in through `m_commOffset`.
    putU32(p + 10, 0);
    putU16(p + 14, quint32(bitsPerSample));
    QYLDoubleToExtended(sampleRate, p + 16);
    if (compressed) {
        std::memcpy(p + 26, type.constData(), 4);
        std::memcpy(p + 30, name.constData(), std::size_t(name.size()));
    }
    const qint64 offset = file->m_formBytes + 8;
    if (!writeAt(file->m_fd, offset, chunk.constData(), std::size_t(chunk.size()))) return -1;
    file->m_commOffset = offset;
    file->m_formBytes += chunk.size();
    file->m_channels = channels;
    file->m_bits = bitsPerSample;
    file->m_bytesPerSample = (bitsPerSample + 7) / 8;
    file->m_rate = sampleRate;
    file->m_state = QYLAIFFFile::FormatWritten;
    return 1;
}

// In a plain AIFF file COMM spans bytes 12 to 37, so this chunk starts at 38 and the samples at
// 54.
int QYLAIFFBeginSamples(QYLAIFFFile *file)
{
    if (!isWriting(file)) return -1;
    if (file->m_state != QYLAIFFFile::FormatWritten) return 0;
    // The size starts at 8 for the two zero fields, offset and block size, that stand before the
    // samples.
    unsigned char chunk[16] = { 'S', 'S', 'N', 'D', 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0 };
    const qint64 offset = file->m_formBytes + 8;
    if (!writeAt(file->m_fd, offset, chunk, sizeof chunk)) return -1;
    file->m_ssndOffset = offset;
    file->m_formBytes += 16;
    file->m_sampleBytes = 0;
    file->m_state = QYLAIFFFile::SamplesBegun;
    return 1;
}

// Appends bytes exactly as given; the caller must already have them in the byte order that the
// format declares.
int QYLAIFFWriteSamples(QYLAIFFFile *file, const void *bytes, std::size_t length)
{
    if (!isWriting(file)) return -1;
    if (file->m_state != QYLAIFFFile::SamplesBegun) return 0;
    if (length == 0) return 1;
    // The SSND size (8 + samples) and the FORM size (with a pad byte) must fit 32 bits.
    if (qint64(length) > kMaxChunkSize - 9 - file->m_formBytes) return -1;
    if (!writeAt(file->m_fd, file->m_formBytes + 8, bytes, length)) return -1;
    // The counters move only after a complete write, so a block that failed is overwritten by the
    // next one.
    file->m_sampleBytes += qint64(length);
    file->m_formBytes += qint64(length);
    return 1;
}

// Pads the sample data, then patches the SSND size and the frame count. Both chunk headers are
// read back and their names checked before anything is written over them.
int QYLAIFFEndSamples(QYLAIFFFile *file)
{
    if (!isWriting(file)) return -1;
    if (file->m_state != QYLAIFFFile::SamplesBegun) return 0;
    const int fd = file->m_fd;
    // The pad byte counts towards the FORM size but not the SSND size, so `m_sampleBytes` stays as
    // it is.
    if (file->m_sampleBytes & 1) {
        const char pad = 0;
        if (!writeAt(fd, file->m_formBytes + 8, &pad, 1)) return -1;
        file->m_formBytes += 1;
    }
    unsigned char ssnd[8];
    if (!readAt(fd, file->m_ssndOffset, ssnd, 8) || std::memcmp(ssnd, "SSND", 4) != 0) return -1;
    // The 8 already stored is kept: 1000 sample bytes give 1008.
    putU32(ssnd + 4, quint32(qint64(getU32(ssnd + 4)) + file->m_sampleBytes));
    if (!writeAt(fd, file->m_ssndOffset + 4, ssnd + 4, 4)) return -1;
    unsigned char comm[16];
    if (!readAt(fd, file->m_commOffset, comm, 16) || std::memcmp(comm, "COMM", 4) != 0) return -1;
    const quint32 channels = getU16(comm + 8);
    const quint32 bytesPerSample = (getU16(comm + 14) + 7) / 8;
    // Zero channels or bits are accepted by QYLAIFFSetAudioFormat, so the division is guarded
    // here. 1000 bytes of 16-bit stereo make 1000 / 2 / 2 = 250 frames; an incomplete last frame
    // is not counted.
    const quint32 frames = channels == 0 || bytesPerSample == 0
        ? 0
        : quint32(file->m_sampleBytes / qint64(channels) / qint64(bytesPerSample));
    putU32(comm + 10, frames);
    if (!writeAt(fd, file->m_commOffset + 10, comm + 10, 4)) return -1;
    file->m_frames = frames;
    file->m_state = QYLAIFFFile::SamplesEnded;
    return 1;
}

// The pointer is invalid afterwards, even when the answer is -1.
int QYLAIFFClose(QYLAIFFFile *file)
{
    if (!file) return -1;
    int result = 1;
    const int fd = file->m_fd;
    if (isWriting(file)) {
        // 2 tells the caller that the file was closed before its samples were ended, so its frame
        // count was never filled in.
        result = file->m_state == QYLAIFFFile::SamplesEnded ? 1 : 2;
        unsigned char head[12];
        if (!readAt(fd, 0, head, 12) || std::memcmp(head, "FORM", 4) != 0) {
            result = -1;
        } else {
            unsigned char size[4];
            putU32(size, quint32(file->m_formBytes));
            if (!writeAt(fd, 4, size, 4)) result = -1;
        }
        // A delayed write error may show up only at close, so it counts for a written file and is
        // ignored for one that was read.
        if (::close(fd) != 0) result = -1;
    } else {
        ::close(fd);
    }
    delete file;
    return result;
}
