#pragma once
// The sync database of a cloud account, as the library's screens read it: rows by identifier,
// by parent and name, and the rows of a folder. A database of an account that is not set up
// holds no row, so every lookup answers none; an account's own database overrides them.
#include "store/QYLCFileItem.h"
#include <QList>

using QYLCFileItemList = QList<QYLCFileItemPtr>;

class QYLCDatabase {
public:
    virtual ~QYLCDatabase() = default;
    // The row with that FileID (matched case-insensitively), or none.
    virtual QYLCFileItemPtr getFileItemByID(const QString &fileID) const;
    // The row with that parent and name (both matched case-insensitively), or none.
    virtual QYLCFileItemPtr getFileItemByParentIDAndFileName(const QString &parentID, const QString &name) const;
    // The rows whose parent is that FileID, in the database's order; without the flag, rows
    // pending deletion (syncStatus 1) are left out.
    virtual QYLCFileItemList getFilesByParentID(const QString &parentID, bool includeDeleteFile) const;
};
