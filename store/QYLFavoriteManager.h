#pragma once
// The favourites list, as far as the store uses it: entries of (document type, path with the
// home folder as "~"), kept newest first in "Library/Favorite.plist" (an XML property list
// whose root is an array of {"Path", "Type"} dictionaries, written whole and atomically; a
// missing or unreadable file is an empty list). Every change posts
// "QYLFavoriteUpdatedNotification" with the manager as object. Thread-safe.
#include "store/QYLEntityFile.h"
#include <QList>
#include <QString>
#include <mutex>
#include <utility>

inline constexpr const char *QYLFavoriteUpdatedNotification = "QYLFavoriteUpdatedNotification";

class QYLFavoriteManager {
public:
    static QYLFavoriteManager &shareInstance();

    QString storePath() const;
    // Whether an entry has the entity's document type and "~" path.
    bool isFavorite(const QYLEntityFile &file);
    // Puts the entity at the front (nothing when it is there already); at most 100 entries.
    void addFile(const QYLEntityFile &file);
    // Removes the entity's entry, when there is one.
    void removeFile(const QYLEntityFile &file);

    // The key of an entity: its path standardized and written relative to the home folder.
    static QString keyForPath(const QString &path);

private:
    QYLFavoriteManager() = default;
    using Entry = std::pair<QString, QYLDocumentType>;   // (Path, Type)
    QList<Entry> entries();   // read on every call: the file may change between homes
    bool write(const QList<Entry> &entries);
    void notify();
    std::mutex m_mutex;
};
