#pragma once
// The recent-documents list, as far as the launch and the store use it: the record of the
// document the user worked on last, the user default "LastWorkingDocument", a dictionary with
// "Type" (document type), "Path" (with the home folder abbreviated as "~") and "Date".
// A list object made with cloud use on would follow the cloud key-value store; there is no
// such store here, so it observes nothing.
#include "store/QYLEntityFile.h"

class QYLRecentManager {
public:
    explicit QYLRecentManager(bool cloud = false) : m_cloud(cloud) {}
    bool usesCloud() const { return m_cloud; }

    // The last working document, or nullptr when nothing is recorded.
    static QYLEntityFilePtr lastWorkingFile();
    static void setLastWorkingFile(const QYLEntityFile &file, const QDateTime &date = QDateTime::currentDateTimeUtc());
    static QString abbreviatePath(const QString &path) { return QYLEntityFile::abbreviateHome(path); }
    static QString expandPath(const QString &path) { return QYLEntityFile::expandHome(path); }

private:
    bool m_cloud;
};
