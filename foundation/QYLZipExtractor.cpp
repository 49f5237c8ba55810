/*
 * Unpacks a zip archive into a folder in two passes. The first walks the central directory to
 * apply the entry and size limits and to find encryption that is not supported; the second creates
 * folders and files, sending each entry's bytes through a sink that counts them against one
 * running total before writing. Plain entries are inflated by minizip, encrypted ones are
 * decrypted and inflated here. The first failure ends the run: a file whose contents failed is
 * removed, while files finished earlier stay.
 */
#include "foundation/QYLZipExtractor.h"
#include "foundation/QYLZipCrypto.h"
#include "platform/QYLFileNames.h"
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>
#include <vector>

namespace {
constexpr unsigned long kFlagEncrypted = 0x1;
constexpr unsigned long kFlagStrongEncryption = 0x40;
constexpr unsigned long kFlagUtf8Names = 0x800;
// An AES entry carries this value in place of its real compression method.
constexpr unsigned long kMethodAes = 99;
constexpr unsigned long kHostUnix = 3;

// Closes the archive on every way out.
struct ArchiveHandle {
    unzFile file = nullptr;
    ~ArchiveHandle()
    {
        if (file) unzClose(file);
    }
};

struct Entry {
    unz_file_info64 info{};
    QByteArray rawName;
};

// Asks twice: the first call gives the length of the name, the second fills a buffer one byte
// longer, so the name is always zero-terminated.
bool readCurrentEntry(unzFile file, Entry &entry)
{
    if (unzGetCurrentFileInfo64(file, &entry.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    std::vector<char> name(entry.info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(file, &entry.info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    entry.rawName = QByteArray(name.data());
    return true;
}

// A name without the UTF-8 flag is still tried as UTF-8 first; if its bytes are not valid, they
// are read as Latin-1, which has a character for every byte. With the flag set, invalid bytes
// become replacement characters.
QString decodeName(const Entry &entry)
{
    if (entry.info.flag & kFlagUtf8Names) return QString::fromUtf8(entry.rawName);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(entry.rawName);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(entry.rawName);
}

// The file type an entry made on a Unix host records in its attributes (0 when none).
unsigned unixFileType(const Entry &entry)
{
    // The high byte of the version field names the host system, and a Unix host keeps the file
    // mode in the upper 16 bits of the attributes. For example 0x81A40000 gives mode 0100644,
    // which the mask reduces to S_IFREG.
    if ((entry.info.version >> 8) != kHostUnix) return 0;
    return unsigned(entry.info.external_fa >> 16) & S_IFMT;
}

void setModificationTime(const QString &path, const tm_unz &t)
{
    // minizip counts months from 0 but gives the year in full, so only the month is shifted. The
    // fields are taken as local time.
    const QDateTime when(QDate(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday)),
                         QTime(int(t.tm_hour), int(t.tm_min), int(t.tm_sec)));
    if (!when.isValid()) return;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(when.toSecsSinceEpoch());
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // The result is ignored, so a time that cannot be set does not fail the entry.
    utimensat(AT_FDCWD, QYLFileNames::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // write may take only part of the data or be interrupted by a signal, so the loop carries
        // on from the first byte not yet written.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

using Sink = std::function<QYLZipExtractor::Status(const char *data, qint64 size)>;

// An unencrypted entry, through minizip. Its size and CRC are checked here: minizip
// checks the CRC only when the whole declared size came out, so a damaged stream that
// ends early would pass.
QYLZipExtractor::Status readPlainEntry(unzFile file, const Entry &entry, const Sink &sink, std::vector<char> &buffer)
{
    using Status = QYLZipExtractor::Status;
    if (unzOpenCurrentFile(file) != UNZ_OK) return Status::Damaged;
    Status status = Status::Success;
    uint32_t crc = 0;
    qint64 produced = 0;
    for (;;) {
        const int n = unzReadCurrentFile(file, buffer.data(), unsigned(buffer.size()));
        if (n == 0) break;
        if (n < 0) {
            status = Status::Damaged;
            break;
        }
        produced += n;
        crc = QYLZipCrypto::crc32(crc, buffer.data(), n);
        status = sink(buffer.data(), n);
        if (status != Status::Success) break;
    }
    // The entry is closed after a failure too. The checks below run only after success, so a
    // TooLarge or WriteFailed from the sink is not replaced by Damaged.
    const int closed = unzCloseCurrentFile(file);
    if (status == Status::Success &&
        (closed != UNZ_OK || produced != qint64(entry.info.uncompressed_size) || crc != uint32_t(entry.info.crc)))
        status = Status::Damaged;
    return status;
}

// An entry with the traditional encryption: its raw bytes through minizip, decrypted and
// inflated here. The header's check byte and the CRC of the result tell a wrong
// password (or damage, which a password cannot mend either way).
QYLZipExtractor::Status readEncryptedEntry(unzFile file, const Entry &entry, const QByteArray &password,
                                           const Sink &sink, std::vector<char> &buffer)
{
    using Status = QYLZipExtractor::Status;
    int method = 0;
    int level = 0;
    // The last argument asks for raw bytes: minizip neither decrypts nor inflates, and only
    // reports the compression method.
    if (unzOpenCurrentFile2(file, &method, &level, 1) != UNZ_OK) return Status::NeedsPassword;
    if (method != 0 && method != Z_DEFLATED) {
        unzCloseCurrentFile(file);
        return Status::Damaged;
    }
    QYLZipCrypto crypto(password);
    z_stream z{};
    bool inflating = false;
    if (method == Z_DEFLATED) {
        // Negative window bits select raw deflate, because a zip entry has no zlib header or
        // trailer around its data.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            unzCloseCurrentFile(file);
            return Status::Damaged;
        }
        inflating = true;
    }
    std::vector<char> out(buffer.size());
    QByteArray header;
    uint32_t crc = 0;
    qint64 produced = 0;
    const qint64 expected = qint64(entry.info.uncompressed_size);
    Status status = Status::Success;
    bool ended = method == 0;
    // A wrong password can inflate to more than the entry declares, so surplus output is stopped
    // here before it reaches the CRC or the sink.
    auto deliver = [&](const char *data, qint64 size) {
        produced += size;
        if (produced > expected) return Status::NeedsPassword;
        crc = QYLZipCrypto::crc32(crc, data, size);
        return sink(data, size);
    };
    while (status == Status::Success) {
        const int n = unzReadCurrentFile(file, buffer.data(), unsigned(buffer.size()));
        if (n < 0) {
            status = Status::Damaged;
            break;
        }
        if (n == 0) break;
        // The header is decrypted along with the data, since the keys must advance over each byte
        // in order.
        crypto.decrypt(buffer.data(), n);
        qsizetype offset = 0;
        // The 12 header bytes may be split between reads, so they are gathered across turns. If
        // the first read gives 5 bytes, all go to the header; the next gives the missing 7, and
        // its data starts at offset 7.
        if (header.size() < QYLZipCrypto::kHeaderSize) {
            const qsizetype take = qMin<qsizetype>(QYLZipCrypto::kHeaderSize - header.size(), n);
            header.append(buffer.data(), take);
            offset = take;
            if (header.size() == QYLZipCrypto::kHeaderSize) {
                // Flag bit 3 means the CRC follows the data and was not known when the header was
                // written; the check byte is then the high byte of the DOS time, otherwise that of
                // the CRC. One byte lets about 1 wrong password in 256 through, which is why size
                // and CRC are compared again at the end.
                const uint8_t check = (entry.info.flag & 0x8) ? uint8_t(entry.info.dosDate >> 8)
                                                               : uint8_t(entry.info.crc >> 24);
                if (uint8_t(header[QYLZipCrypto::kHeaderSize - 1]) != check) status = Status::NeedsPassword;
            }
        }
        // Continuing returns to the loop condition, which ends the loop on a failed check; a read
        // that held only header bytes just goes on to the next.
        if (status != Status::Success || offset == n) continue;
        if (!inflating) {
            status = deliver(buffer.data() + offset, n - offset);
            continue;
        }
        z.next_in = reinterpret_cast<Bytef *>(buffer.data() + offset);
        z.avail_in = uInt(n - offset);
        // One input block can expand to many output buffers, so inflate runs until the input is
        // used up. After the end of the stream, remaining input is still read and decrypted but no
        // longer inflated.
        while (z.avail_in > 0 && !ended && status == Status::Success) {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                status = Status::NeedsPassword;
                break;
            }
            const qint64 got = qint64(out.size()) - qint64(z.avail_out);
            if (got > 0) status = deliver(out.data(), got);
            if (rc == Z_STREAM_END) ended = true;
        }
    }
    // Whatever inflate still holds once all input is in.
    while (inflating && !ended && status == Status::Success) {
        z.next_in = nullptr;
        z.avail_in = 0;
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        // A turn that neither ends the stream nor yields a byte means the stream is cut short;
        // treating it as a failure also keeps this loop from running forever.
        const int rc = inflate(&z, Z_FINISH);
        const qint64 got = qint64(out.size()) - qint64(z.avail_out);
        if (got > 0) status = deliver(out.data(), got);
        if (rc == Z_STREAM_END) ended = true;
        else if (got == 0) status = Status::NeedsPassword;
    }
    // Both the inflate state and the open entry are released here for each outcome of the loops
    // above, which leave by status instead of returning.
    if (inflating) inflateEnd(&z);
    unzCloseCurrentFile(file);
    if (status == Status::Success &&
        (header.size() < QYLZipCrypto::kHeaderSize || produced != expected || crc != uint32_t(entry.info.crc)))
        status = Status::NeedsPassword;
    return status;
}
}

// Reduces an entry name to a path below the target folder. Backslashes count as separators, and
// empty and "." parts drop out, so "a\.//b" becomes "a/b". A leading slash or a ".." part gives a
// null string, even for "a/../b", which would resolve to a place inside. The caller skips entries
// whose result is empty.
QString QYLZipExtractor::safeRelativePath(const QString &entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/'))) return {};
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) return {};
        if (part == QLatin1String(".")) continue;
        parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

QYLZipExtractor::Result QYLZipExtractor::extract(const QString &archivePath, const QString &folder,
                                                 const QString &password, const QYLZipLimits &limits)
{
    Result result;
    ArchiveHandle archive;
    archive.file = unzOpen64(QYLFileNames::encodeName(archivePath).constData());
    if (!archive.file) return result;

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive.file, &global) != UNZ_OK) return result;
    // The archive's own count is tested before the walk; the loop below counts the entries again,
    // so the limit does not rest on the declared number.
    if (qint64(global.number_entry) > limits.maxEntries) {
        result.status = Status::TooManyEntries;
        return result;
    }

    // First pass over the central directory: what the archive holds, before any byte
    // is written.
    qint64 entries = 0;
    qint64 declaredBytes = 0;
    bool unsupported = false;
    for (int rc = unzGoToFirstFile(archive.file); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(archive.file)) {
        if (rc != UNZ_OK) return result;
        Entry entry;
        if (!readCurrentEntry(archive.file, entry)) return result;
        if (++entries > limits.maxEntries) {
            result.status = Status::TooManyEntries;
            return result;
        }
        if (entry.info.flag & kFlagEncrypted) result.hasEncryptedEntries = true;
        if (entry.info.compression_method == kMethodAes || (entry.info.flag & kFlagStrongEncryption)) unsupported = true;
        // Each size is cut to the cap plus one before it is added, so a huge declared size cannot
        // overflow the signed sum. With a cap of 1000, an entry declaring 5000 adds 1001, which is
        // still enough to exceed the cap.
        declaredBytes += qint64(qMin<ZPOS64_T>(entry.info.uncompressed_size, ZPOS64_T(limits.maxExpandedBytes) + 1));
        if (declaredBytes > limits.maxExpandedBytes) {
            result.status = Status::TooLarge;
            return result;
        }
    }
    // Tested after the whole walk, so hasEncryptedEntries covers all entries by then, and a limit
    // that was exceeded is reported ahead of Unsupported.
    if (unsupported) {
        result.status = Status::Unsupported;
        return result;
    }

    const QByteArray passwordBytes = password.toUtf8();
    // Paths inside the folder are joined here, not by QDir::filePath or QDir::mkpath: those
    // take a name that begins with ":" for a Qt resource path and hand it on unchanged, and the
    // file system then reads it relative to the current folder, outside this one.
    const QString base = QDir(folder).absolutePath();
    const auto inside = [&base](const QString &relative) { return base + QLatin1Char('/') + relative; };
    // One total for all entries: the cap holds for the bytes really produced, whatever sizes the
    // directory declares.
    qint64 written = 0;
    std::vector<char> buffer(64 * 1024);

    for (int rc = unzGoToFirstFile(archive.file); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(archive.file)) {
        if (rc != UNZ_OK) {
            result.status = Status::Damaged;
            return result;
        }
        Entry entry;
        if (!readCurrentEntry(archive.file, entry)) {
            result.status = Status::Damaged;
            return result;
        }
        const QString name = decodeName(entry);
        const QString relative = safeRelativePath(name);
        const unsigned type = unixFileType(entry);
        // The trailing separator is looked for in the full name, because the cleaned path no
        // longer has it.
        const bool isFolder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')) || type == S_IFDIR;
        // Symbolic links, devices and other special types are skipped and counted, as are names
        // with no usable path. Type 0 means that no Unix type was recorded, and the entry is then
        // handled as a file or folder by its name.
        if (relative.isEmpty() || (type != 0 && type != S_IFREG && type != S_IFDIR)) {
            ++result.entriesSkipped;
            continue;
        }
        const QString target = inside(relative);
        if (isFolder) {
            if (!QDir().mkpath(target)) {
                result.status = Status::WriteFailed;
                return result;
            }
            ++result.foldersCreated;
            continue;
        }
        // An archive may list a file without listing its folder, so the parents are made here.
        // They do not add to foldersCreated.
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && !QDir().mkpath(inside(relative.left(slash)))) {
            result.status = Status::WriteFailed;
            return result;
        }

        const bool encrypted = entry.info.flag & kFlagEncrypted;
        // Tested before the target is opened, so a missing password neither creates an empty file
        // nor truncates an existing one.
        if (encrypted && passwordBytes.isEmpty()) {
            result.status = Status::NeedsPassword;
            return result;
        }
        // An existing file is overwritten, also one written by an earlier entry of the same name.
        // O_NOFOLLOW makes the open fail if the target itself is a symbolic link, and the umask
        // narrows the 0666 mode.
        const int fd = ::open(QYLFileNames::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                              0666);
        if (fd < 0) {
            result.status = Status::WriteFailed;
            return result;
        }
        // Counts what the entry expands to against the cap and writes it out.
        auto sink = [&](const char *data, qint64 size) {
            // Added before the test, so the block that would cross the cap is not written.
            written += size;
            if (written > limits.maxExpandedBytes) return Status::TooLarge;
            return writeAll(fd, data, size) ? Status::Success : Status::WriteFailed;
        };
        const Status failure = encrypted ? readEncryptedEntry(archive.file, entry, passwordBytes, sink, buffer)
                                         : readPlainEntry(archive.file, entry, sink, buffer);
        ::close(fd);
        if (failure != Status::Success) {
            QFile::remove(target);
            result.status = failure;
            return result;
        }
        // Set after the file is written and closed, since a later write would replace the time.
        // Folders keep the time of their creation or last change.
        setModificationTime(target, entry.info.tmu_date);
        ++result.filesWritten;
    }
    // Skipped entries do not prevent Success; entriesSkipped is what tells the caller about them.
    result.status = Status::Success;
    return result;
}
