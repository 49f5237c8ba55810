#pragma once
// Unpacking a zip archive into a folder, with an optional password, for archives that
// come from outside the application. Every entry lands inside the folder: names are
// read with "\" as "/", and a name that is absolute or has a ".." component is not
// written; symbolic links and other special entries are not written either. The
// expanded size and the number of entries are capped. Folder entries are created,
// missing parents are made, existing files are overwritten and each file takes the
// entry's modification time. Runs on any thread; one archive per call.
#include <QString>
#include <QtGlobal>

struct QYLZipLimits {
    qint64 maxExpandedBytes = qint64(2) * 1024 * 1024 * 1024;
    qint64 maxEntries = 100000;
};

class QYLZipExtractor {
public:
    enum class Status {
        Success,
        // The archive has encrypted entries and the password is missing or wrong.
        NeedsPassword,
        // Not a zip archive, or a damaged one.
        Damaged,
        // Entries this zip reader cannot decrypt (AES or strong encryption).
        Unsupported,
        TooLarge,
        TooManyEntries,
        // A file could not be written into the folder.
        WriteFailed,
    };

    struct Result {
        Status status = Status::Damaged;
        int filesWritten = 0;
        int foldersCreated = 0;
        // Entries left out: names outside the folder, links and special files.
        int entriesSkipped = 0;
        bool hasEncryptedEntries = false;
    };

    // Extracts every entry of `archivePath` into the existing folder `folder`. An empty
    // password means none.
    static Result extract(const QString &archivePath, const QString &folder, const QString &password,
                          const QYLZipLimits &limits = {});

    // The path inside the folder an entry name stands for ("a\b" is "a/b", "./" parts
    // dropped), or an empty string when the entry must not be written.
    static QString safeRelativePath(const QString &entryName);
};
