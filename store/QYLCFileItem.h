#pragma once
// A row of a cloud account's sync database, as the library's screens read it.
#include <QString>
#include <memory>

struct QYLCFileItem {
    QString fileID;
    QString name;
    QString parentID;
    bool isDirectory = false;
    int syncStatus = 0;          // 0 synced, 1 pending delete, 2 pending upload
    bool hasChanged = false;     // the cached copy was changed since the last sync
    bool hasCacheData = false;   // a cached copy exists
    QString downloadPath;        // the service's download address (Google Drive)
};
using QYLCFileItemPtr = std::shared_ptr<QYLCFileItem>;
