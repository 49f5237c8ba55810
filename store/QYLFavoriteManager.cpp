/*
 * Keeps the favourites in a property list that is read whole and rewritten whole for each change.
 * The private entries() parses it and write() saves it; both rely on the caller to hold the mutex,
 * and write() acts on what the last entries() found out about the file, so a change reads first
 * and writes next. Adding, removing and clearing drop the caches and post the notification once
 * the file is saved. The caches count only for the store path they were read from, which the
 * cached lookups compare first.
 */
#include "store/QYLFavoriteManager.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
constexpr int kMaxEntries = QYLFavoriteManager::kMaxFavorites;
}

QYLFavoriteManager &QYLFavoriteManager::shareInstance()
{
    static QYLFavoriteManager *manager = new QYLFavoriteManager;
    return *manager;
}

QString QYLFavoriteManager::storePath() const { return AppPaths::library() + QStringLiteral("/Favorite.plist"); }

QString QYLFavoriteManager::keyForPath(const QString &path)
{
    return VUQStringExtension::stringByRelativeHomePath(path);
}

QList<QYLFavoriteManager::Entry> QYLFavoriteManager::entries()
{
    QList<Entry> result;
    m_unreadable = false;
    QFile file(storePath());
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that exists but will not open is marked, which a missing one is not: only the
        // former has content to keep aside.
        m_unreadable = file.exists();
        return result;
    }
    // <plist><array><dict><key>Path</key><string>…</string><key>Type</key><integer>…</integer></dict>…
    QXmlStreamReader xml(&file);
    // Depth counts the open elements: plist is 1, array 2, dict 3, and its keys and values 4.
    int depth = 0;
    QString key, path;
    QYLDocumentType type = QYLDocumentTypeUnassigned;
    bool havePath = false, haveType = false, sawArray = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = xml.name();
            if (depth == 2 && name == QLatin1String("array")) {
                sawArray = true;
            } else if (depth == 3 && name == QLatin1String("dict")) {
                // Each dict starts with nothing found, so one lacking a path or type cannot borrow
                // it from the dict before.
                havePath = haveType = false;
            } else if (depth == 4 && name == QLatin1String("key")) {
                key = xml.readElementText();
                // readElementText has consumed the end tag, so no EndElement arrives to lower the
                // depth. Without this step the value after the key would be met at depth 5 and the
                // entry lost.
                --depth;
            } else if (depth == 4 && name == QLatin1String("string") && key == QLatin1String("Path")) {
                path = xml.readElementText();
                havePath = true;
                --depth;
            } else if (depth == 4 && name == QLatin1String("integer") && key == QLatin1String("Type")) {
                bool ok = false;
                type = xml.readElementText().trimmed().toLongLong(&ok);
                // Text that is not a whole number leaves the type missing, and the dict is then
                // skipped.
                haveType = ok;
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 3 && xml.name() == QLatin1String("dict") && havePath && haveType) result.append({path, type});
            --depth;
        }
    }
    // A list: a property list whose root is an array (an empty file is no list either).
    if (xml.hasError() || !sawArray) {
        // Entries read before a syntax error are dropped as well; keeping them would let the next
        // change save a partial list as the whole.
        m_unreadable = true;
        return {};
    }
    return result;
}

bool QYLFavoriteManager::write(const QList<Entry> &entries)
{
    if (m_unreadable) {
        // What could not be read may still be mended by hand: it is kept, not written over.
        const QString aside = storePath() + QStringLiteral(".unreadable");
        // QFile::rename refuses an existing target, so an earlier set-aside file has to go first.
        QFile::remove(aside);
        if (!QFile::rename(storePath(), aside)) return false;
        m_unreadable = false;
    }
    // QSaveFile writes to a temporary file and replaces the list only in commit(), so a failure in
    // between leaves the stored list untouched.
    QSaveFile file(storePath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("array"));
    for (const Entry &e : entries) {
        xml.writeStartElement(QStringLiteral("dict"));
        xml.writeTextElement(QStringLiteral("key"), QStringLiteral("Path"));
        xml.writeTextElement(QStringLiteral("string"), e.first);
        xml.writeTextElement(QStringLiteral("key"), QStringLiteral("Type"));
        xml.writeTextElement(QStringLiteral("integer"), QString::number(e.second));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return !xml.hasError() && file.commit();
}

void QYLFavoriteManager::notify()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(QYLFavoriteUpdatedNotification),
                                             NotificationCenter::objectFor(this));
}

void QYLFavoriteManager::resetCache()
{
    m_allFavoriteFiles.reset();
    m_favoriteKeys.reset();
}

QList<QYLFavoriteManager::Entry> QYLFavoriteManager::favoritePaths()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return entries();
}

std::optional<QYLEntityFileList> QYLFavoriteManager::allFavoriteFiles()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_cachedFrom != storePath()) resetCache();
    return m_allFavoriteFiles;
}

QYLEntityFileList QYLFavoriteManager::allFiles()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_cachedFrom != storePath()) resetCache();
    if (m_allFavoriteFiles) return *m_allFavoriteFiles;
    const QList<Entry> list = entries();
    QList<Entry> kept;
    QYLEntityFileList files;
    for (const Entry &entry : list) {
        const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(entry.second);
        if (!manager->isSetup()) {
            // Its account is not ready yet: the star comes back once it is.
            kept.append(entry);
            continue;
        }
        QYLEntityFilePtr file = manager->fileWithPath(QYLEntityFile::expandHome(entry.first));
        if (!file) continue;
        kept.append(entry);
        files.append(file);
    }
    // Rewritten only when an entry fell out, and without a notification. Of three entries, one
    // found, one missing and one whose store is not set up, two are kept and one file is returned;
    // the key set holds both kept entries, so isFavorite still says yes for the waiting one.
    if (kept.size() != list.size()) write(kept);
    m_cachedFrom = storePath();
    m_allFavoriteFiles = files;
    m_favoriteKeys = QSet<Entry>(kept.begin(), kept.end());
    return files;
}

bool QYLFavoriteManager::isFavorite(const QYLEntityFile &file)
{
    const Entry wanted{keyForPath(file.path()), file.documentType()};
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_cachedFrom != storePath()) resetCache();
    if (!m_favoriteKeys) {
        // The entries, not their lookups: a browser asks this for every item of a folder it
        // just listed, and a file the store cannot find leaves the list at the next allFiles.
        const QList<Entry> list = entries();
        m_favoriteKeys = QSet<Entry>(list.begin(), list.end());
        m_cachedFrom = storePath();
    }
    return m_favoriteKeys->contains(wanted);
}

bool QYLFavoriteManager::isFavoriteFileExists(const QYLEntityFile &file) const
{
    return QYLFileManagerProvider::fileManagerWithType(file.documentType())->fileWithPath(file.path()) != nullptr;
}

void QYLFavoriteManager::addFile(const QYLEntityFile &file)
{
    const Entry entry{keyForPath(file.path()), file.documentType()};
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        QList<Entry> list = entries();
        if (list.contains(entry)) return;
        while (list.size() >= kMaxEntries) list.removeLast();
        // The loop above leaves at most 99 entries, so the new one makes 100 at most.
        list.prepend(entry);
        // Dropped before the write, so that even a failed write is followed by a fresh read of the
        // file.
        resetCache();
        if (!write(list)) return;
    }
    // Posted after the lock is released, so other threads can use the list while observers run.
    notify();
}

void QYLFavoriteManager::removeFile(const QYLEntityFile &file)
{
    const Entry entry{keyForPath(file.path()), file.documentType()};
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        QList<Entry> list = entries();
        const qsizetype at = list.indexOf(entry);
        // Nothing to remove means no write and no notification.
        if (at < 0) return;
        list.removeAt(at);
        resetCache();
        if (!write(list)) return;
    }
    notify();
}

void QYLFavoriteManager::clearFavoriteWithDocumentType(QYLDocumentType type)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        resetCache();
        QList<Entry> list = entries();
        const qsizetype removed = list.removeIf([type](const Entry &e) { return e.second == type; });
        if (removed == 0) return;
        if (!write(list)) return;
    }
    notify();
}
