/*
 * Writes zip archives for tests and alters the bytes of finished ones. Entries go through
 * minizip's writer one at a time: without a password the writer compresses them, with one they are
 * deflated and encrypted here and handed over raw. The two altering functions load a whole
 * archive, patch it at fixed header offsets and save it again, so they need a file that has
 * already been written. Zip numbers are little-endian, which is what the small read and write
 * helpers deal with.
 */
#include "ZipFixtures.h"
#include "TestSupport.h"
#include "foundation/QYLZipCrypto.h"
#include <QFile>
#include <zip.h>
#include <zlib.h>

namespace {
// The casts to uchar keep bytes of 0x80 and above from turning negative and spoiling the upper
// bits. There is no length check here; callers make sure the bytes exist.
quint16 read16(const QByteArray &b, qsizetype at) { return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8)); }
quint32 read32(const QByteArray &b, qsizetype at) { return quint32(read16(b, at)) | (quint32(read16(b, at + 2)) << 16); }
// CRC-32 of the data, as the encryption header of an entry needs it.
quint32 crcOf(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (char ch : data) {
        crc ^= uchar(ch);
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
void write16(QByteArray &b, qsizetype at, quint16 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}
}

namespace {
QByteArray rawDeflate(const QByteArray &data)
{
    z_stream z{};
    // Negative window bits ask zlib for bare deflate data without its own header and checksum,
    // which is the form a zip entry holds.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH has room for
    // everything; the unused rest is cut off afterwards.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// The entry's bytes with the traditional encryption: a 12-byte header whose last byte
// is the CRC's high byte, then the compressed data.
QByteArray encrypt(const QByteArray &compressed, quint32 crc, const QByteArray &password)
{
    // The cipher's state moves on with each byte, so header and data must go through this one
    // object, in this order.
    QYLZipCrypto crypto(password);
    QByteArray out;
    // A fixed pattern instead of random bytes makes the same input give the same archive. The
    // values wrap at 256: for i = 7, 37 * 7 + 11 = 270 becomes 14.
    for (int i = 0; i < QYLZipCrypto::kHeaderSize - 1; ++i) out += char(crypto.encryptByte(uint8_t(37 * i + 11)));
    out += char(crypto.encryptByte(uint8_t(crc >> 24)));
    for (char c : compressed) out += char(crypto.encryptByte(uint8_t(c)));
    return out;
}
}

bool ZipFixtures::write(const QString &path, const QList<ZipEntry> &entries, const QByteArray &password)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntry &e : entries) {
        zip_fileinfo info{};
        const QDate d = e.modified.date();
        const QTime t = e.modified.time();
        info.tmz_date.tm_year = uInt(d.year());
        // minizip counts months from 0, QDate from 1.
        info.tmz_date.tm_mon = uInt(d.month() - 1);
        info.tmz_date.tm_mday = uInt(d.day());
        info.tmz_date.tm_hour = uInt(t.hour());
        info.tmz_date.tm_min = uInt(t.minute());
        info.tmz_date.tm_sec = uInt(t.second());
        // The Unix mode sits in the upper 16 bits of the external attributes. Readers look for it
        // there only if the "made by" field names Unix, hence the 3 in its high byte below.
        info.external_fa = uLong(e.unixMode) << 16;
        const uLong madeBy = e.unixMode ? ((3u << 8) | 20u) : 20u;
        const int method = e.stored ? 0 : Z_DEFLATED;
        const bool encrypted = !password.isEmpty();
        // Encrypted entries are written raw: the zip writer's own encryption is not
        // usable in Debian's build.
        if (zipOpenNewFileInZip4_64(zip, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    e.stored ? 0 : Z_DEFAULT_COMPRESSION, encrypted ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, encrypted ? 1 : 0, 0) != ZIP_OK) {
            ok = false;
            break;
        }
        if (encrypted) {
            const quint32 crc = crcOf(e.data);
            const QByteArray bytes = encrypt(e.stored ? e.data : rawDeflate(e.data), crc, password);
            if (zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) != ZIP_OK) ok = false;
            // The writer has seen only encrypted bytes, so the plain size and the CRC of the plain
            // data must be given to it.
            if (zipCloseFileInZipRaw64(zip, ZPOS64_T(e.data.size()), crc) != ZIP_OK) ok = false;
        } else {
            if (!e.data.isEmpty() && zipWriteInFileInZip(zip, e.data.constData(), unsigned(e.data.size())) != ZIP_OK)
                ok = false;
            if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        }
        // Leaves the loop instead of returning, so that zipClose still runs and releases the file.
        if (!ok) break;
    }
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    return ok;
}

bool ZipFixtures::setCompressionMethod(const QString &path, quint16 method)
{
    QByteArray bytes = TestSupport::readFile(path);
    // 46 bytes is the fixed part of a central header, so the reads and writes below stay inside
    // the buffer. Only the method fields change, at offset 8 in local headers and 10 in central
    // ones; the data stays as it was compressed.
    for (qsizetype i = 0; i + 46 <= bytes.size(); ++i) {
        if (bytes[i] != 'P' || bytes[i + 1] != 'K') continue;
        const quint32 sig = read32(bytes, i);
        if (sig == 0x04034b50) write16(bytes, i + 8, method);
        else if (sig == 0x02014b50) write16(bytes, i + 10, method);
    }
    return TestSupport::writeFile(path, bytes);
}

bool ZipFixtures::damageFirstEntry(const QString &path)
{
    QByteArray bytes = TestSupport::readFile(path);
    if (bytes.size() < 30 || read32(bytes, 0) != 0x04034b50) return false;
    const quint32 compressed = read32(bytes, 18);
    // The data follows the 30 fixed bytes, the name and the extra field: a 5-letter name without
    // extra field puts it at 35.
    const qsizetype start = 30 + read16(bytes, 26) + read16(bytes, 28);
    if (compressed < 8 || start + compressed > quint32(bytes.size())) return false;
    // Inverts the second and third quarters: of 100 bytes, those from 25 to 74. Headers and
    // lengths stay intact, so the archive still opens and the damage lies in the data alone. The
    // minimum of 8 bytes above makes sure that something is flipped.
    for (qsizetype i = start + compressed / 4; i < start + 3 * compressed / 4; ++i) bytes[i] = char(~uchar(bytes[i]));
    return TestSupport::writeFile(path, bytes);
}
