#pragma once
// The recent-documents list: the last 30 documents opened, most recent first, across every
// store, as an array of records {"Path": path standardized with the home folder as "~",
// "Date": when it was last opened, "Type": document type} in the user default
// "RecentDocuments" (or, for a manager made for the cloud, "CloudRecentDocuments", kept also
// in the cloud key-value store). A record is (Type, Path): one path under two types is two
// records. And the document the user worked on last: one record under "LastWorkingDocument".
// Changes that add or remove records post "QYLRecentUpdatedNotification" with the manager as
// object. Main thread.
#include "platform/NotificationCenter.h"
#include "store/QYLEntityFile.h"
#include <QDateTime>
#include <QVariantList>

inline constexpr const char *QYLRecentUpdatedNotification = "QYLRecentUpdatedNotification";

class QYLRecentManager {
public:
    static constexpr int kMaxRecents = 30;

    // The process-wide list of the device (cloud off).
    static QYLRecentManager &shareInstance();
    // With cloud on, the list follows the cloud key-value store: its changes from elsewhere
    // are copied into the user defaults, and the store is asked to synchronise.
    explicit QYLRecentManager(bool cloud = false);
    ~QYLRecentManager();
    QYLRecentManager(const QYLRecentManager &) = delete;
    QYLRecentManager &operator=(const QYLRecentManager &) = delete;
    bool usesCloud() const { return m_cloud; }
    QString listKey() const;

    // The stored records (empty when none are stored).
    QVariantList recentPaths() const;
    // The records resolved by the managers of their types, in order, each with lastOpened set
    // to its date. A record whose store is set up but cannot find the item, or that is not a
    // record at all, leaves the stored list; one whose store is not set up right now stays
    // stored and is not answered.
    QYLEntityFileList allRecentFiles();
    // Records an opening: an item already listed moves to the front with the new date (no
    // notice); a new one goes in front, the 31st falling off the end (a notice).
    void addRecent(const QYLEntityFile &file, const QDateTime &date = QDateTime::currentDateTimeUtc());
    // Stores an empty list and posts, even when the list was empty already.
    void clearAllRecents();
    // Removes the records of one document type; posts only when there were some.
    void clearRecentFileWithType(QYLDocumentType type);
    // The cloud key-value store changed elsewhere: for a server change or the first sync, the
    // changed keys' values are copied into the user defaults (the store wins); a change of
    // "CloudRecentDocuments" posts. Quota and account changes change nothing.
    void updateKVStoreItems(const QYLNotification &notification);

    // The last working document as its store resolves it now, with lastOpened set to its date;
    // none when nothing is recorded or it does not resolve.
    static QYLEntityFilePtr lastWorkingFile();
    // Records the document (date: now) and writes the user defaults at once; none removes
    // the record.
    static void saveLastWorkingFile(const QYLEntityFilePtr &file);
    static void saveLastWorkingFile(const QYLEntityFile &file);

    // A record's path: standardized, the home folder as "~".
    static QString abbreviatePath(const QString &path);
    static QString expandPath(const QString &path) { return QYLEntityFile::expandHome(path); }
    // The record of an item, or an empty map when the value is not a well-formed record (a
    // string path, an integer type, a date).
    static QVariantMap recordFor(const QYLEntityFile &file, const QDateTime &date);
    static bool isRecord(const QVariant &value);

private:
    void save(const QVariantList &list, bool synchronizeNow);
    void notify();
    bool m_cloud;
    QYLObserverToken m_kvObserver;
};
