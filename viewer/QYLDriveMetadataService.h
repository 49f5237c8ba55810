#pragma once
// What the viewer's newer-revision check asks of Google Drive and of the Drive mirror's sync
// database, behind one interface: the file's metadata from the server, the mirror's item of
// a file identifier, and writing an item's revision back. The installed service answers for
// the Google Drive file manager only. The built-in service asks the process's Drive client
// for the file's headRevisionId (none while it is signed out, or on an error, which the check
// ignores), and reads and writes the mirror's items in the Google Drive account's sync
// database through that account's manager (none while the account is not set up).
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QYLFileManager;

struct QYLDriveFileMetadata {
    QString identifier;
    QString headRevisionId;   // the JSON value "headRevisionId"
};

struct QYLDriveMirrorItem {
    QString fileID;
    QString revision;         // the revision last synced
    bool hasChanged = false;  // the local copy was edited since its last sync
};

class QYLDriveMetadataService {
public:
    using MetadataCompletion = std::function<void(const std::optional<QYLDriveFileMetadata> &metadata)>;
    virtual ~QYLDriveMetadataService() = default;

    // Whether files of this manager get the revision check (the Google Drive mirror only).
    virtual bool handlesFileManager(const std::shared_ptr<QYLFileManager> &manager) const;
    // Asks the server for the file's metadata; the completion runs on the main thread, with
    // none on an error.
    virtual void fetchMetadata(const QString &fileID, const MetadataCompletion &completion);
    // The mirror's item of that identifier (getFileItemByID:), none when it is not known.
    virtual std::optional<QYLDriveMirrorItem> fileItemByID(const QString &fileID);
    // Stores the item's new revision (updateFileItemData:); answers success.
    virtual bool updateFileItemRevision(const QString &fileID, const QString &revision);

    static std::shared_ptr<QYLDriveMetadataService> shared();
    // Tests put a service of their own in place (none restores the built-in one).
    static void setShared(const std::shared_ptr<QYLDriveMetadataService> &service);
};
