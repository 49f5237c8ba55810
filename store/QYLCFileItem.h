#pragma once
// One row of a cloud account's sync database ("cloudfiledb") as a record: a file or folder of
// the account with its identity, its place in the tree, its local copy in the mirror folder,
// the cloud's revision and modification time, the time of the last sync of the copy, its sync
// status and colour tag. A record is a value holder: it checks nothing it is given.
//
// Times are whole seconds since 1970. Sync status: 0 in step, 1 waits to be deleted in the
// cloud, 2 waits to be uploaded; a record in state 0 whose copy changed since its last sync
// (hasChanged) waits to be uploaded too.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <memory>

class QYLCManager;

struct QYLCFileItem {
    qint64 id_ = 0;            // ID: the row number; 0 for a record not read from the database
    QString fileID;            // FileID: Dropbox path, Drive id, or the path of an item made here
    QString parentID;          // ParentID: the parent's fileID, "/" at the top
    QString name;              // Name: display name with extension
    bool isDirectory = false;  // IsDirectory
    qint64 size = 0;           // Size: bytes
    QString downloadPath;      // DownloadPath: Google Drive's download address, else empty
    QString cacheDataPath;     // CacheDataPath: the local copy's absolute path; empty when none
    QString revision;          // Revision: the cloud's revision; absent or empty while not there
    qint64 syncDate = 0;       // SyncDate: the copy's modification time at its last sync; 0 never
    qint64 modifiedDate = 0;   // ModifiedDate: modification time in the cloud
    qint64 syncStatus = 0;     // SyncStatus
    qint64 colorTag = -1;      // ColorTag: 0xRRGGBB, -1 none
    bool isDeleted = false;    // IsDeleted: the cloud reports it deleted or trashed
    // The server's hash of the content (Dropbox "content_hash", Drive "md5Checksum"), as the
    // last listing gave it; kept in memory only, never stored.
    QString contentHash;

    // What kind of entry a Dropbox metadata object describes: read from its ".tag" (listings
    // and metadata answers), or said by the caller for answers without one (an upload or a
    // download describes a file, a folder creation a folder).
    enum class EntryKind { FromTag, File, Folder };

    // The 13 stored columns with the field that holds each, column first, in the table's order
    // of the statements built from it. ID, Metadata and LocalRev are not mapped.
    static const QList<QPair<QString, QString>> &columnToPropertyMap();

    // A record from a row (column name to value): "~" at the start of CacheDataPath is the
    // home folder; a NULL column gives an absent value.
    static QYLCFileItem fromDBRecordDictionary(const QVariantMap &row);
    static QYLCFileItem fromDictionary(const QVariantMap &row) { return fromDBRecordDictionary(row); }
    // A record from a Dropbox API v2 metadata object ("path_display", ".tag", "size", "rev",
    // "id", "server_modified", "content_hash"). A folder's "id" stands as its revision, as v2
    // gives folders none.
    static QYLCFileItem fromEntryMetadata(const QJsonObject &metadata, EntryKind kind = EntryKind::FromTag);

    // The 13 mapped fields by field name (numbers and booleans as numbers, an absent string as
    // an invalid value, bound as NULL); not id_.
    QVariantMap getPropertyDictionary() const;

    // A local copy exists: cacheDataPath is not empty and a file is there.
    bool hasCacheData() const;
    // The copy changed since its last sync: there is one, syncDate is above 0, and its
    // modification time in whole seconds differs from syncDate or its size from `size`.
    bool hasChanged() const;
    // The cloud has the item: a revision is there.
    bool alreadyInTheCloud() const { return !revision.isEmpty(); }
    // The copy's modification time when it has one that is changed or waits for upload;
    // otherwise the cloud's time.
    QDateTime getRealModifiedDate() const;

    // A new name in memory (conflict copies): `name` and `fileID` change (the parent ID as the
    // manager formats it, followed by the name); the local copy stays where it is, under its
    // own unique name in the mirror. Nothing is written to the database here.
    void rename(const QString &newName, const QYLCManager &cloudManager);
    // Google Drive (cloud type 8) only: modifiedDate from an RFC 3339 UTC time with
    // milliseconds ("2014-12-19T10:00:00.000Z"), the fraction dropped; 0 when it does not
    // parse. Other cloud types leave it alone.
    void parseModifiedDate(const QString &text, int cloudType);
};
using QYLCFileItemPtr = std::shared_ptr<QYLCFileItem>;
