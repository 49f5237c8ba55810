// Saving: the replay of the cache database into the engine, the write, and the appearance
// block the engine calls for every annotation it writes.
#include "model/QYLPDFDocument.h"
#include "platform/QYLFileNames.h"

#include "PDFEngines/QYLURLAdditions.h"
#include "foundation/QYLStringAdditions.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kDocumentErrorDomain = QStringLiteral("QYLPDFDocument");
const QString kOutlineName = QStringLiteral("Outline");
const QString kBookmarkName = QStringLiteral("Bookmark");
const QString kAcroFormName = QStringLiteral("AcroForm");

void setError(QYLError *error, int code, const QString &message)
{
    QYLError::set(error, kDocumentErrorDomain, code, message);
}

void setSystemError(QYLError *error, const QString &what, int err)
{
    setError(error, err ? err : EIO, QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err ? err : EIO))));
}

// A picture stamp made in this application refers to its picture, a stream kept in the
// cache, which the cached annotation does not carry itself: its object takes the picture
// again before the engine adds it, so that the appearance the save writes shows it.
void attachCachedStampPicture(QYLDatabaseManager &db, const QYLPDFAnnotation &annotation)
{
    const QYLIndirectObjectPtr object = annotation.annotRef();
    if (!object || !object->stampImage().isNull() || annotation.subtypeName() != QLatin1String("Stamp")) return;
    const QYLIndirectObjectPtr picture = QYLPDFValue::indirectObject(annotation.objectForKey(QStringLiteral("Image")));
    if (!picture || picture->objectID().isEmpty()) return;
    const QYLStreamObjectPtr stream = db.streamWithID(picture->objectID());
    if (!stream) return;
    const QImage image = QImage::fromData(stream->streamData());
    if (!image.isNull()) object->setStampImage(image);
}

// Flushes a file (or folder) to the disk; errno on failure.
int syncPath(const QString &path, bool folder)
{
    const QByteArray native = QYLFileNames::encodeName(path);
    const int fd = ::open(native.constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = 0;
    if (::fsync(fd) != 0) result = errno;
    ::close(fd);
    return result;
}

// The "user." attributes of one file onto another (best effort, as the store's copies do).
void copyUserAttributes(int from, int to)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(size_t(size) + 1, 0);
    const ssize_t got = ::flistxattr(from, names.data(), names.size() - 1);
    for (ssize_t at = 0; at < got;) {
        const char *name = names.data() + at;
        const size_t length = std::strlen(name);
        at += ssize_t(length) + 1;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
        if (valueSize < 0) continue;
        std::vector<char> value(size_t(valueSize) + 1);
        const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
        if (read >= 0) ::fsetxattr(to, name, value.data(), size_t(read), 0);
    }
}

// One lock per save mark, process-wide: a save holds it while its mark exists, and an
// opening of the same file leaves a mark alone while it is held.
std::shared_ptr<std::mutex> saveMarkLock(const QString &markPath)
{
    static std::mutex mapLock;
    static QHash<QString, std::shared_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> guard(mapLock);
    std::shared_ptr<std::mutex> &lock = locks[markPath];
    if (!lock) lock = std::make_shared<std::mutex>();
    return lock;
}

// Writes `data` to `path` through a sibling renamed over it, each step synced: the file is
// the old one or the new one, never a part. errno on failure.
int writeDurably(const QString &path, const QByteArray &data)
{
    const QByteArray target = QYLFileNames::encodeName(path);
    const QByteArray temporary = target + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int err = 0;
    for (qsizetype at = 0; at < data.size() && !err;) {
        const ssize_t n = ::write(fd, data.constData() + at, size_t(data.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : EIO;
        else at += n;
    }
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temporary.constData(), target.constData()) != 0) err = errno;
    if (err) {
        ::unlink(temporary.constData());
        return err;
    }
    return syncPath(QFileInfo(path).absolutePath(), true);
}

int removeDurably(const QString &path)
{
    if (::unlink(QYLFileNames::encodeName(path).constData()) != 0 && errno != ENOENT) return errno;
    return syncPath(QFileInfo(path).absolutePath(), true);
}

qint64 markNumber(const QJsonObject &object, const char *key)
{
    return static_cast<qint64>(object.value(QLatin1String(key)).toDouble(-1));
}

QString annotationKey(qint64 page, const QYLPDFAnnotation &a)
{
    if (!a.objectID().isEmpty()) return QStringLiteral("%1:%2").arg(page).arg(a.objectID());
    return QStringLiteral("%1:%2-%3").arg(page).arg(a.num()).arg(a.gen());
}

} // namespace

// The save mark ---------------------------------------------------------------------------

// What a running save has done so far, in "<session cache root>/<sha1 of the path>.saving"
// (a JSON object): "kind" "append" with the file's length, device, inode and time before
// the append, or "replace" with the hidden sibling and, once it is written, its device and
// inode; "phase" "started", "renaming" or "written" (the file holds the rows); "folder" the
// cache folder whose rows are being saved. Written durably before each step.
class QYLPDFDocument::SaveMark {
public:
    SaveMark(const QString &path, const QString &cacheFolder, bool required)
        : m_path(path), m_cacheFolder(cacheFolder), m_required(required), m_lock(saveMarkLock(path)), m_held(m_lock->try_lock())
    {
    }
    ~SaveMark()
    {
        if (m_held) m_lock->unlock();
    }
    SaveMark(const SaveMark &) = delete;
    SaveMark &operator=(const SaveMark &) = delete;

    bool isHeld() const { return m_held; }

    bool write(QJsonObject fields, QYLError *error)
    {
        fields.insert(QStringLiteral("folder"), m_cacheFolder);
        m_fields = fields;
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        const int err = writeDurably(m_path, QJsonDocument(fields).toJson(QJsonDocument::Compact));
        if (err == 0) {
            m_written = true;
            return true;
        }
        if (!m_required) return true;
        setSystemError(error, QStringLiteral("The cache cannot record the save"), err);
        return false;
    }

    // The file holds the rows: a kill from here on leaves the next opening to remove the
    // cache folder. When that cannot be recorded, no mark at all is the next best.
    void markWritten()
    {
        if (!m_written) return;
        m_fields.insert(QStringLiteral("phase"), QStringLiteral("written"));
        if (writeDurably(m_path, QJsonDocument(m_fields).toJson(QJsonDocument::Compact)) != 0) remove();
    }

    void remove()
    {
        if (!m_written) return;
        if (removeDurably(m_path) == 0) m_written = false;
    }

private:
    QString m_path;
    QString m_cacheFolder;
    bool m_required;
    std::shared_ptr<std::mutex> m_lock;
    bool m_held;
    bool m_written = false;
    QJsonObject m_fields;
};

// A cache folder whose rows are in the file: renamed out of the way first (which needs only
// the session cache folder to be writable), so that no later opening takes what is left of
// it for changes kept aside, then removed.
void QYLPDFDocument::retireCacheFolder(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo::exists(folder)) return;
    const QString retired = folder + QStringLiteral(".saved-") + QYLExtension::stringWithNewUUID();
    if (::rename(QYLFileNames::encodeName(folder).constData(), QYLFileNames::encodeName(retired).constData()) == 0) {
        QDir(retired).removeRecursively();
        syncPath(QFileInfo(folder).absolutePath(), true);
    } else {
        QDir(folder).removeRecursively();
    }
}

void QYLPDFDocument::recoverInterruptedSave(const QString &path)
{
    const QString markPath = saveMarkPath(path);
    QFile markFile(markPath);
    if (!markFile.exists()) return;
    const std::shared_ptr<std::mutex> lock = saveMarkLock(markPath);
    // A save of this file runs in this process: its mark is live.
    std::unique_lock<std::mutex> held(*lock, std::try_to_lock);
    if (!held.owns_lock()) return;
    if (!markFile.open(QIODevice::ReadOnly)) return;
    const QJsonObject mark = QJsonDocument::fromJson(markFile.read(64 * 1024)).object();
    markFile.close();

    const QString root = QDir::cleanPath(sessionCacheRoot());
    // Only this application's own cache folders and the document's own hidden siblings are
    // ever touched, whatever the mark says.
    QString folder = QDir::cleanPath(mark.value(QStringLiteral("folder")).toString());
    static const QRegularExpression folderName(QStringLiteral("^[0-9a-f]{40}$"));
    if (QFileInfo(folder).absolutePath() != root || !folderName.match(QFileInfo(folder).fileName()).hasMatch()) folder.clear();
    const QString documentPath = QFileInfo(path).absoluteFilePath();
    QString temporary = mark.value(QStringLiteral("temporary")).toString();
    static const QRegularExpression siblingName(QStringLiteral("^\\.[0-9A-Fa-f-]{36}\\.pdf$"));
    if (QFileInfo(temporary).absolutePath() != QFileInfo(documentPath).absolutePath()
        || !siblingName.match(QFileInfo(temporary).fileName()).hasMatch())
        temporary.clear();

    const QString kind = mark.value(QStringLiteral("kind")).toString();
    const QString phase = mark.value(QStringLiteral("phase")).toString();
    const FileState current = FileState::of(documentPath);
    const bool markedFile = current.known && qint64(current.device) == markNumber(mark, "device")
                         && qint64(current.inode) == markNumber(mark, "inode");
    if (kind == QLatin1String("append") && phase == QLatin1String("started")) {
        const qint64 length = markNumber(mark, "length");
        if (markedFile && length >= 0 && current.size > length) {
            // The update was not all written: the file gets back its bytes and its time, and
            // its cache folder (named by them) holds every change again.
            const int fd = ::open(QYLFileNames::encodeName(documentPath).constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
                struct timespec times[2];
                times[0].tv_sec = 0;
                times[0].tv_nsec = UTIME_OMIT;
                times[1].tv_sec = static_cast<time_t>(markNumber(mark, "mtime"));
                times[1].tv_nsec = static_cast<long>(markNumber(mark, "mtimeNanoseconds"));
                if (ok) ok = ::fsync(fd) == 0;
                if (ok) ::futimens(fd, times);
                ::close(fd);
                if (!ok) return;   // the mark stays for the next opening
            }
        }
    } else if (phase == QLatin1String("written") || phase == QLatin1String("renaming")) {
        // The file as written holds the rows: their folder goes. A whole-file save killed
        // before its rename leaves the old file, whose folder still matches.
        if (markedFile && (kind == QLatin1String("append") || kind == QLatin1String("replace"))) retireCacheFolder(folder);
    }
    if (!temporary.isEmpty()) {
        QFile::remove(temporary);
        // The engine's own sibling of the sibling, made while it was written.
        const QDir dir(QFileInfo(temporary).absolutePath());
        const QString prefix = QLatin1Char('.') + QFileInfo(temporary).fileName() + QLatin1Char('.');
        for (const QString &name : dir.entryList({ QStringLiteral(".*") }, QDir::Files | QDir::Hidden))
            if (name.startsWith(prefix) && name.size() == prefix.size() + 6) QFile::remove(dir.filePath(name));
    }
    removeDurably(markPath);
}

// Saving ----------------------------------------------------------------------------------

bool QYLPDFDocument::saveChange(qint32 option, QYLError *error)
{
    if (isOnAccessQueue()) {
        // The body would wait for the queue it is blocking.
        setError(error, 2, QStringLiteral("A document cannot be saved from its own access queue"));
        return false;
    }
    bool result = false;
    QYLError failure;
    const DispatchQueuePtr global = DispatchQueue::global();
    const auto body = [&] { result = saveChangeBody(option, &failure); };
    if (DispatchQueue::current() == global.get()) body();
    else global->sync(body);
    if (!result) QYLError::set(error, failure);
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_lastSaveError = result ? QYLError() : failure;
    }
    return result;
}

QYLError QYLPDFDocument::lastSaveError() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_lastSaveError;
}

bool QYLPDFDocument::saveChangeBody(qint32 option, QYLError *error)
{
    // A second save waits for the first to end (cache emptied) and replays what is left.
    std::lock_guard<std::mutex> saving(m_saveMutex);
    m_savingChange.store(true);
    struct Done {
        std::atomic<bool> &flag;
        ~Done() { flag.store(false); }
    } done { m_savingChange };

    if (!m_engine) {
        setError(error, 3, QStringLiteral("The document is not open"));
        return false;
    }
    // No change writes a row from the first read of the rows to the new cache; the pages
    // drop what they loaded before a change can reach them again.
    std::unique_lock<std::shared_mutex> gate(m_changeGate);
    bool ok = false;
    performQueued([&] { ok = saveSpan(option, error); });
    if (!ok) return false;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFDocumentDidSaved), m_filePath);
    // The pages hold row copies and new annotations without their numbers in the file:
    // they load again from the file as written.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFEngineReloadedNotification), notificationObject());
    return true;
}

bool QYLPDFDocument::saveSpan(qint32 option, QYLError *error)
{
    // The rows of a cache that cannot be opened are still changes: nothing is written
    // (and nothing deleted) until it opens.
    QYLDatabaseManagerPtr db;
    if (!cacheForChange(&db, error)) return false;
    const QString path = QFileInfo(m_filePath).absoluteFilePath();
    const QString cacheFolder = db ? QFileInfo(db->path()).absolutePath() : QString();
    SaveMark mark(saveMarkPath(path), cacheFolder, m_useCache);
    if (!mark.isHeld()) {
        setError(error, EBUSY, QStringLiteral("The file is being saved by another window"));
        return false;
    }
    const FileState before = FileState::of(path);
    // A file deleted by another program is written back in whole from what the engine
    // still reads of it.
    const bool deleted = !before.known && before.error == ENOENT && m_fileState.known;
    if (option != 0 || deleted) {
        if (!saveWholeFile(path, mark, error)) return false;
    } else {
        // The append, recorded first: a kill before the mark is gone leaves it to the next
        // opening to cut the file back to this length.
        if (!mark.write({ { QStringLiteral("kind"), QStringLiteral("append") }, { QStringLiteral("phase"), QStringLiteral("started") },
                          { QStringLiteral("length"), double(before.size) }, { QStringLiteral("device"), double(before.device) },
                          { QStringLiteral("inode"), double(before.inode) }, { QStringLiteral("mtime"), double(before.mtimeSeconds) },
                          { QStringLiteral("mtimeNanoseconds"), double(before.mtimeNanoseconds) } },
                        error))
            return false;
        if (!replay(*m_engine, path, error)) {
            // Given back its old bytes, the file needs no mending; otherwise the mark stays
            // for the next opening.
            const FileState after = FileState::of(path);
            if (after.sameFile(before) && after.size == before.size) mark.remove();
            return false;
        }
        m_fileState = FileState::of(path);
        mark.markWritten();
    }
    clearCacheManager();
    createCacheManager();
    mark.remove();
    return true;
}

bool QYLPDFDocument::saveWholeFile(const QString &path, SaveMark &mark, QYLError *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString temporary = folder + QStringLiteral("/.") + QYLExtension::stringWithNewUUID() + QStringLiteral(".pdf");
    if (!mark.write({ { QStringLiteral("kind"), QStringLiteral("replace") }, { QStringLiteral("phase"), QStringLiteral("started") },
                      { QStringLiteral("temporary"), temporary } },
                    error))
        return false;
    const auto fail = [&] {
        QFile::remove(temporary);
        mark.remove();
        return false;
    };
    if (!replay(*m_engine, temporary, error)) return fail();
    // The new file is the old one to every other program: its mode and its "user."
    // attributes (the colour tag among them) go with it.
    const QByteArray native = QYLFileNames::encodeName(path);
    const QByteArray nativeTemporary = QYLFileNames::encodeName(temporary);
    {
        const int fd = ::open(nativeTemporary.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            setSystemError(error, QStringLiteral("The saved copy cannot be opened"), errno);
            return fail();
        }
        const int from = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (from >= 0) {
            copyUserAttributes(from, fd);
            ::close(from);
        }
        int err = ::fchmod(fd, static_cast<mode_t>(m_fileState.known ? m_fileState.mode : 0644)) == 0 ? 0 : errno;
        if (!err && ::fsync(fd) != 0) err = errno;
        ::close(fd);
        if (err) {
            setSystemError(error, QStringLiteral("The saved copy cannot be flushed"), err);
            return fail();
        }
    }
    const FileState copy = FileState::of(temporary);
    if (!mark.write({ { QStringLiteral("kind"), QStringLiteral("replace") }, { QStringLiteral("phase"), QStringLiteral("renaming") },
                      { QStringLiteral("temporary"), temporary }, { QStringLiteral("device"), double(copy.device) },
                      { QStringLiteral("inode"), double(copy.inode) } },
                    error))
        return fail();
    // Only the file that was opened (or last written) is replaced, and not when it was made
    // read-only since; a file deleted since is written back.
    const FileState current = FileState::of(path);
    if (current.known) {
        if (!current.unchanged(m_fileState)) {
            setError(error, EEXIST, QStringLiteral("The file changed since it was opened"));
            return fail();
        }
        if ((current.mode & 0222) == 0) {
            setError(error, EACCES, QStringLiteral("The file is read-only"));
            return fail();
        }
    } else if (current.error != ENOENT) {
        setSystemError(error, QStringLiteral("The file cannot be read"), current.error);
        return fail();
    }
    if (::rename(nativeTemporary.constData(), native.constData()) != 0) {
        setSystemError(error, QStringLiteral("The saved copy cannot replace the document"), errno);
        return fail();
    }
    // The rename is durable once the folder is; the document is saved either way.
    syncPath(folder, true);
    mark.markWritten();
    m_fileState = FileState::of(path);
    // The engine describes the replaced file: it reads the new one before anything more is
    // written into it.
    m_engine->reopenDocument();
    m_applied.clear();
    m_apPages.clear();
    dropPageCache();
    return true;
}

bool QYLPDFDocument::saveChangeAndReopen(qint32 option, QYLError *error)
{
    const bool saved = saveChange(option, error);
    // A failed save keeps its changes in the open engine (page edits among them), which a
    // reopen would drop.
    if (!saved) return false;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        engine.reopenDocument();
        m_applied.clear();
        m_apPages.clear();
    });
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFEngineReloadedNotification), notificationObject());
    return true;
}

void QYLPDFDocument::reloadDocument()
{
    if (!m_engine) return;
    std::weak_ptr<QYLPDFDocument> weak = weak_from_this();
    m_accessQueue->async([weak] {
        const QYLPDFDocumentPtr doc = weak.lock();
        if (!doc || !doc->m_engine) return;
        doc->m_engine->reloadDocument();
        dispatchMainAsync([weak] {
            if (const QYLPDFDocumentPtr d = weak.lock())
                NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFEngineReloadedNotification),
                                                         d->notificationObject());
        });
    });
}

void QYLPDFDocument::downloadStreamFileIfNeeded(const QString &path)
{
    if (path.isEmpty()) return;
    const QUrl url = QUrl::fromLocalFile(path);
    if (iCloudExtension::isUbiquitous(url) && !iCloudExtension::isDownloaded(url)) iCloudExtension::readCoordinated(url);
}

bool QYLPDFDocument::saveAs(const QString &path, bool, const std::function<void(double)> &, QYLError *error)
{
    if (!m_engine) {
        setError(error, 3, QStringLiteral("The document is not open"));
        return false;
    }
    bool ok = false;
    performQueued([&] { ok = replay(*m_engine, path, error); });
    return ok;
}

bool QYLPDFDocument::replay(QYLPDFEngine &engine, const QString &dest, QYLError *error)
{
    const qint64 count = pageCount();
    const QYLDatabaseManagerPtr db = dbManager();
    // A list that cannot be read would be a change left out: the save stops before the
    // write.
    QYLError readError;
    const auto failed = [&] {
        if (readError.isNull()) return false;
        QYLError::set(error, readError);
        return true;
    };
    bool acroFormWritten = false;
    if (db) {
        // Every page's rows in one read (a question per page would scan the table each time).
        const QList<QYLDatabaseManager::PageChanges> cached = db->changesOfCachedPages(count, &readError);
        if (failed()) return false;
        if (!cached.isEmpty()) {
            const QList<QYLStreamObjectPtr> streams = db->allStreams(&readError);
            if (failed()) return false;
            const QString resources = resourcePath();
            for (const QYLStreamObjectPtr &s : streams) {
                if (!s || m_applied.streams.contains(s->objectID())) continue;
                if (s->streamData().isEmpty()) {
                    s->setStreamRelativePath(resources);
                    downloadStreamFileIfNeeded(s->streamFullPath());
                }
                engine.addStream(s);
                m_applied.streams.insert(s->objectID());
            }
        }
        for (const QYLDatabaseManager::PageChanges &changes : cached) {
            const qint64 i = changes.page;
            const QList<QYLPDFAnnotationPtr> &deleted = changes.deleted;
            const QList<QYLPDFAnnotationPtr> &updated = changes.updated;
            const QList<QYLPDFAnnotationPtr> &added = changes.added;

            for (const QYLPDFAnnotationPtr &a : deleted) {
                const QString key = annotationKey(i, *a);
                const auto it = m_applied.annotations.constFind(key);
                if (it != m_applied.annotations.constEnd() && it->state == QYLCacheState::Deleted) continue;
                engine.removeAnnotInPage(i, { a->annotRef() });
                m_applied.annotations.insert(key, { QYLCacheState::Deleted, i, a->annotRef() });
            }
            // An update writes the whole dictionary again, so applying one twice does no
            // harm: what a failed save applied is applied again with the row as it is now.
            for (const QYLPDFAnnotationPtr &a : updated) {
                engine.updateChange(i, a->annotRef());
                m_applied.annotations.insert(annotationKey(i, *a), { QYLCacheState::Updated, i, a->annotRef() });
            }
            QSet<QString> stillAdded;
            for (const QYLPDFAnnotationPtr &a : added) {
                const QString key = annotationKey(i, *a);
                stillAdded.insert(key);
                // Added by a replay whose write failed, the engine holds it already: it takes
                // the row's last content.
                if (m_applied.annotations.contains(key)) {
                    engine.updateChange(i, a->annotRef());
                } else {
                    attachCachedStampPicture(*db, *a);
                    engine.addAnnot(i, { a->annotRef() });
                }
                m_applied.annotations.insert(key, { QYLCacheState::Added, i, a->annotRef() });
            }
            // Added by a failed save's replay, deleted since.
            for (auto it = m_applied.annotations.begin(); it != m_applied.annotations.end();) {
                if (it->page == i && it->state == QYLCacheState::Added && !stillAdded.contains(it.key())) {
                    engine.removeAnnotInPage(i, { it->ref });
                    it = m_applied.annotations.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (!db->attributeWithName(kOutlineName, &readError).isNull()) {
            if (const QYLOutlinePtr outline = loadOutline()) {
                const QByteArray archived = QYLOutline::archive(outline);
                if (archived != m_applied.outline) {
                    engine.updateOutline(outline);
                    m_applied.outline = archived;
                }
            }
        }
        if (failed()) return false;
        if (!db->attributeWithName(kBookmarkName, &readError).isNull()) {
            if (const QYLOutlinePtr bookmarks = loadBookmark()) {
                const QByteArray archived = QYLOutline::archive(bookmarks);
                if (archived != m_applied.bookmark) {
                    engine.updateBookmark(bookmarks);
                    m_applied.bookmark = archived;
                }
            }
        }
        if (failed()) return false;
        const QByteArray acroForm = db->attributeWithName(kAcroFormName, &readError);
        if (failed()) return false;
        if (!acroForm.isNull()) {
            if (const QYLFormPtr form = getAcroForm()) {
                if (acroForm != m_applied.acroForm) {
                    engine.updateChangeToAcroForm(form->acroFormObject());
                    if (form->isXFAForm()) {
                        const QYLObjectRef datasets = form->xfaDatasetsIndirect();
                        auto stream = QYLStreamObject::create(datasets.num, datasets.gen, QVariantMap());
                        stream->setStreamData(form->xfaDatasets());
                        engine.updateStream(stream);
                    }
                    m_applied.acroForm = acroForm;
                }
                acroFormWritten = true;
            }
        }
    }

    if (!engine.writePDFFile(dest, error)) return false;
    // Written: nothing applied waits in the engine any more.
    m_applied.clear();
    if (acroFormWritten) {
        m_apPages.clear();
        if (db) db->clearAllData();
    }
    setDocumentDataChanged(false);
    return true;
}

// The appearance block ------------------------------------------------------------------------

void QYLPDFDocument::setupGenerateAP()
{
    if (!m_engine || m_engine->generateAPBlock()) return;
    std::weak_ptr<QYLPDFDocument> weakDocument = weak_from_this();
    std::weak_ptr<QYLPDFEngine> weakEngine = m_engine;
    m_engine->setGenerateAPBlock([weakDocument, weakEngine](qint64 page, const QYLIndirectObjectPtr &ref) {
        const QYLPDFDocumentPtr document = weakDocument.lock();
        const QYLPDFEnginePtr engine = weakEngine.lock();
        if (document && engine && ref) document->generateAppearance(*engine, page, ref);
    });
}

std::shared_ptr<QYLPDFPage> QYLPDFDocument::appearancePage(qint64 index)
{
    const auto it = m_apPages.constFind(index);
    if (it != m_apPages.constEnd()) return it.value();
    std::shared_ptr<QYLPDFPage> page = loadPage(index);
    if (page) m_apPages.insert(index, page);
    return page;
}

void QYLPDFDocument::generateAppearance(QYLPDFEngine &engine, qint64 index, const QYLIndirectObjectPtr &ref)
{
    const std::shared_ptr<QYLPDFPage> page = appearancePage(index);
    const QYLPDFAnnotationPtr annotation = QYLPDFAnnotation::create(ref);
    if (!annotation) return;
    annotation->setPageNo(index);
    annotation->setPage(page);
    annotation->setDocument(shared_from_this());
    annotation->setInPDFFile(annotation->num() >= 1 && annotation->num() < engine.documentXRefEntryLength());

    QYLFormWidgetPtr widget;
    QYLAnnotationDrawerPtr drawer;
    if (annotation->type() == QYLAnnotType::Widget) {
        widget = page ? page->getPageWidgetByWidgetObject(ref) : nullptr;
        const auto *button = dynamic_cast<QYLFormWidgetButton *>(widget.get());
        // A push button, check box or radio button without an icon keeps its appearance.
        if (button && !button->isIconButton()) return;
    } else {
        drawer = QYLDrawerFactory::drawerForAnnot(annotation);
        if (drawer) drawer->setRenderAnnotationInsideBounds(true);
    }
    // Nothing to draw with: the stored appearance (a reply's, an attachment's) stays.
    if (!widget && !drawer) return;

    const QRectF rect = QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect")));
    const QYLStreamObjectPtr stream = engine.createAppearanceStreamForRect(rect, [&](QYLDrawingContext *context) {
        if (widget) {
            widget->setRenderInAPContext(true);
            widget->drawInContext(context, false, true);
            widget->setRenderInAPContext(false);
        } else {
            drawer->drawInContext(context);
        }
    });
    if (!stream) return;
    const QVariant streamValue = QYLPDFValue::fromObject(stream);
    ref->setValueForKey(QStringLiteral("AP"), QVariantMap { { QStringLiteral("N"), streamValue } });
    const auto *button = dynamic_cast<QYLFormWidgetButton *>(widget.get());
    if (button && button->isIconButton()) {
        QVariantMap mk = QYLPDFValue::resolved(ref->objectForKey(QStringLiteral("MK"))).toMap();
        if (mk.contains(QStringLiteral("I"))) {
            mk.insert(QStringLiteral("I"), streamValue);
            ref->setValueForKey(QStringLiteral("MK"), mk);
        }
    }
}
