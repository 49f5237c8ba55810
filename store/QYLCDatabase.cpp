/*
 * Answers a file lookup with no row and a folder listing with an empty list, whatever the
 * arguments.
 */
#include "store/QYLCDatabase.h"

QYLCFileItemPtr QYLCDatabase::getFileItemByID(const QString &) const { return nullptr; }

QYLCFileItemPtr QYLCDatabase::getFileItemByParentIDAndFileName(const QString &, const QString &) const { return nullptr; }

QYLCFileItemList QYLCDatabase::getFilesByParentID(const QString &, bool) const { return {}; }
