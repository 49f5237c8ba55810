#pragma once
// Zip archives for the tests, written with minizip's zip writer: plain, deflated,
// encrypted with the traditional PKWARE scheme, and entries that carry Unix file types
// (symbolic links). Plus byte-level changes for damaged and unsupported archives.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct ZipEntry {
    QByteArray name;
    QByteArray data;
    // Unix file type and mode bits (S_IFLNK | 0777 for a link); 0 leaves them out.
    unsigned unixMode = 0;
    QDateTime modified = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    bool stored = false;
};

namespace ZipFixtures {
// Writes the archive. An empty password writes it unencrypted.
bool write(const QString &path, const QList<ZipEntry> &entries, const QByteArray &password = {});
// Sets the compression method of every entry (local and central headers) to `method`.
bool setCompressionMethod(const QString &path, quint16 method);
// Flips bytes in the middle of the first entry's data.
bool damageFirstEntry(const QString &path);
}
