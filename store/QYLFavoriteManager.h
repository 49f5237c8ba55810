#pragma once
// The favourites list: entries of (document type, path standardized with the home folder as
// "~"), kept newest first in "Library/Favorite.plist" (an XML property list whose root is an
// array of {"Path", "Type"} dictionaries, written whole and atomically), at most 100. A
// missing file is an empty list; a file that cannot be read is an empty list too, and is kept
// aside as "Favorite.plist.unreadable" before the next write replaces it. Every change posts
// "QYLFavoriteUpdatedNotification" with the manager as object.
//
// The entries resolved by their stores (allFiles) and the set of entries are cached until the
// manager changes the list; isFavorite answers from that set. Thread-safe.
#include "store/QYLEntityFile.h"
#include <QList>
#include <QSet>
#include <QString>
#include <mutex>
#include <optional>
#include <utility>

inline constexpr const char *QYLFavoriteUpdatedNotification = "QYLFavoriteUpdatedNotification";

class QYLFavoriteManager {
public:
    static constexpr int kMaxFavorites = 100;
    using Entry = std::pair<QString, QYLDocumentType>;   // (Path, Type)

    static QYLFavoriteManager &shareInstance();

    QString storePath() const;
    // The entries of the file, in file order (empty when it is missing or unreadable).
    QList<Entry> favoritePaths();
    // The favourites their stores find now, newest first. An entry whose store is set up but
    // does not find it leaves the file; one whose store is not set up right now stays in the
    // file and is not answered.
    QYLEntityFileList allFiles();
    // The cached answer of allFiles, or none when the list must be read again.
    std::optional<QYLEntityFileList> allFavoriteFiles();
    // Whether the entity (document type and key) is an entry of the list.
    bool isFavorite(const QYLEntityFile &file);
    // Whether the store of the entity's type finds it at its path.
    bool isFavoriteFileExists(const QYLEntityFile &file) const;
    // Puts the entity at the front (nothing when it is there already); the oldest falls off
    // past 100 entries.
    void addFile(const QYLEntityFile &file);
    // Removes the entity's entry, when there is one.
    void removeFile(const QYLEntityFile &file);
    // Removes every entry of the type (an account unlinked); writes and posts only when there
    // were some.
    void clearFavoriteWithDocumentType(QYLDocumentType type);

    // The key of an entity: its path standardized and written relative to the home folder.
    static QString keyForPath(const QString &path);

private:
    QYLFavoriteManager() = default;
    QList<Entry> entries();
    bool write(const QList<Entry> &entries);
    void resetCache();
    void notify();
    std::recursive_mutex m_mutex;
    // The store path the cache was read from: the home may change between tests.
    QString m_cachedFrom;
    std::optional<QYLEntityFileList> m_allFavoriteFiles;
    std::optional<QSet<Entry>> m_favoriteKeys;
    // The file did not read as a list: it is kept aside before being written over.
    bool m_unreadable = false;
};
