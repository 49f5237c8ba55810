#pragma once
// The record of the document the user worked on last: the user default
// "LastWorkingDocument", a dictionary with "Type" (document type), "Path" (with the
// home folder abbreviated as "~") and "Date".
#include "library/QYLEntityFile.h"

class QYLRecentManager {
public:
    // The last working document, or nullptr when nothing is recorded.
    static QYLEntityFilePtr lastWorkingFile();
    static void setLastWorkingFile(const QYLEntityFile &file, const QDateTime &date = QDateTime::currentDateTimeUtc());
    static QString abbreviatePath(const QString &path);
    static QString expandPath(const QString &path);
};
