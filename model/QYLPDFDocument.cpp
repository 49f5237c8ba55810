/*
 * Opens one PDF, brings up its on-disk cache of unsaved changes alongside, and serves pages,
 * displayed page sizes and the text selection to several threads. create constructs the object,
 * runs initWhenUnlocked unless the engine is locked, then hooks up notices; a locked file reaches
 * initWhenUnlocked later, through tryUnlockWithPassword. The first cache opening runs on a helper
 * thread and reports two stages, which readers await before they look at its results.
 * performQueued puts work on one serial queue, while separate mutexes guard the state, the pages
 * and the page sizes. Cache folders are named from the file's path, size and time, and counted
 * across the documents of the process so that none goes while another document uses it.
 */
#include "model/QYLPDFDocument.h"

#include "PDFEngines/QYLPDFEngineManager.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "foundation/QYLCryptoAdditions.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLDatabase.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/MemoryWarning.h"
#include "platform/QYLFileNames.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <sys/stat.h>

namespace {

// How many live documents use each cache folder, process-wide. Two documents on one unchanged
// file share a folder; it may go only with the last of them.
std::mutex &cacheUseMutex()
{
    // Allocated once and not deleted, so a document destroyed late in process exit can still lock
    // it.
    static auto *mutex = new std::mutex;
    return *mutex;
}

QHash<QString, int> &cacheUses()
{
    // Kept for the whole process like the mutex above, and touched only while that mutex is held.
    static auto *uses = new QHash<QString, int>;
    return *uses;
}

void useCacheFolder(const QString &folder)
{
    std::lock_guard<std::mutex> lock(cacheUseMutex());
    // A folder not yet in the table is inserted with count 0, so its first user brings it to 1.
    ++cacheUses()[folder];
}

// Drops one use; when it was the last, runs `last` while no document can take the folder up.
void releaseCacheFolder(const QString &folder, const std::function<void()> &last)
{
    std::lock_guard<std::mutex> lock(cacheUseMutex());
    auto it = cacheUses().find(folder);
    if (it == cacheUses().end()) return;
    // With two documents on a folder the first release takes the count from 2 to 1 and stops here;
    // the second reaches 0, erases the entry and goes on to `last`.
    if (--it.value() > 0) return;
    cacheUses().erase(it);
    // The mutex is still held, so useCacheFolder in another document waits until this is over.
    // `last` must not call useCacheFolder or releaseCacheFolder itself, as the mutex is not
    // recursive.
    if (last) last();
}

// One lock per cache folder, held while a document makes or reads the folder's database:
// documents of one file opened close together (the viewer's and a thumbnail's, an old one
// and its reopening) must not take a database the other is still writing for unusable.
std::shared_ptr<std::mutex> cacheFolderOpeningLock(const QString &folder)
{
    static std::mutex mapLock;
    static QHash<QString, std::shared_ptr<std::mutex>> locks;
    // Covers the lookup alone. The caller locks the returned mutex after this guard is gone, so
    // openings of different folders do not wait for each other.
    std::lock_guard<std::mutex> guard(mapLock);
    std::shared_ptr<std::mutex> &lock = locks[folder];
    if (!lock) lock = std::make_shared<std::mutex>();
    return lock;
}

// Seconds from 1970-01-01 to 2001-01-01 (UTC).
constexpr qint64 kReferenceDateOffset = 978307200;
const char *const kOriginFileName = "origin.json";
const char *const kDatabaseFileName = "cache.sqlite";

// A key that all access queues share; each queue holds itself under it.
const char kAccessQueueKey = 0;

// Size and time stay 0 when the file's state cannot be read, so such a path still gets a stable
// folder name.
struct CacheKey {
    QString path;      // standardized, "~" for the application's home
    qint64 size = 0;
    double time = 0;   // seconds since 2001-01-01 UTC
    // Any change to this format renames every folder, and existing caches would no longer be
    // found. A file ~/a.pdf of 1000 bytes changed 1.5 seconds after the start of 2001 gives
    // "~/a.pdf-1000-1.500000".
    QString text() const { return QString::asprintf("%s-%lld-%f", path.toUtf8().constData(), static_cast<long long>(size), time); }
};

QString abbreviatedPath(const QString &path)
{
    const QString standard = VUQStringExtension::standardizedPath(path);
    const QString home = QDir::cleanPath(AppPaths::home());
    // With an empty home the prefix tested below would be "/", which every absolute path starts
    // with, and /x.pdf would turn into ~/x.pdf.
    if (home.isEmpty() || home == QLatin1String("/")) return standard;
    if (standard == home) return QStringLiteral("~");
    // The slash belongs to the test: with home /data/app, /data/app/x.pdf becomes ~/x.pdf, but
    // /data/apple/x.pdf stays as it is.
    if (standard.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + standard.mid(home.size());
    return standard;
}

CacheKey cacheKeyForPath(const QString &path)
{
    CacheKey key;
    key.path = abbreviatedPath(path);
    const QByteArray native = QYLFileNames::encodeName(VUQStringExtension::standardizedPath(path));
    struct stat st;
    if (!native.isEmpty() && ::stat(native.constData(), &st) == 0) {
        key.size = static_cast<qint64>(st.st_size);
        // Whole seconds are subtracted as integers before the fraction is added: 978307201 s and
        // 250000000 ns give 1.25. A file older than 2001 gets a negative time.
        key.time = static_cast<double>(static_cast<qint64>(st.st_mtim.tv_sec) - kReferenceDateOffset)
                 + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    }
    return key;
}

QString folderName(const CacheKey &key)
{
    return Crypto::sha1(key.text());
}

// Whether the cache database in `folder` holds rows a save would replay. A file that
// cannot be read counts as holding them: it is kept and reported, never dropped.
bool folderHoldsChanges(const QString &folder)
{
    const QString dbPath = folder + QLatin1Char('/') + QLatin1String(kDatabaseFileName);
    // Checked first, so that a folder without a database is answered as empty and not as an
    // unreadable one.
    if (!QFileInfo::exists(dbPath)) return false;
    QYLError error;
    std::unique_ptr<QYLDatabase> db = QYLDatabase::open(dbPath, false, &error);
    if (!db) return true;
    bool found = false;
    const auto any = [&found](const QYLDatabaseRow &) {
        found = true;
        return false;
    };
    // One row with a state other than 0 is enough. A query that fails counts as changes too, and
    // the attribute table is then not asked.
    if (!db->executeQuery(QStringLiteral("SELECT 1 FROM annotation WHERE state != ? LIMIT 1"), { qint64(0) }, any, &error))
        return true;
    // Any attribute row counts, whatever it holds, because there is no state to filter by in this
    // query. It is skipped when an annotation row has already settled the answer.
    if (!found && !db->executeQuery(QStringLiteral("SELECT 1 FROM attribute LIMIT 1"), {}, any, &error)) return true;
    return found;
}

} // namespace

// Creation ------------------------------------------------------------------------------

std::shared_ptr<QYLPDFDocument> QYLPDFDocument::create(const QString &path, bool useCache)
{
    // Outline and bookmark rows hold go-to actions.
    QYLLinkActionGoTo::ensureRegistered();
    auto document = std::make_shared<QYLPDFDocument>(path, useCache, PrivateTag());
    // Cannot be part of the constructor: it calls shared_from_this, which needs a shared_ptr that
    // already owns the object. A locked document skips it and reports 0 pages until it is
    // unlocked.
    if (document->m_unlocked.load()) document->initWhenUnlocked();
    std::weak_ptr<QYLPDFDocument> weak = document;
    // The observer holds a weak pointer, so being registered does not keep the document alive.
    document->m_memoryWarningObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLMemoryWarningNotification), QVariant(), [weak](const QYLNotification &) {
            if (auto d = weak.lock()) d->dropPageCache();
        }));
    // Waits for stage 1 of the cache opening at most, not for the database itself. Without a cache
    // the stage starts at 2 and the list is empty.
    if (const QStringList folders = document->changesLeftForChangedFile(); !folders.isEmpty()) {
        // Queued rather than posted here, so a caller on the main thread has the document in hand
        // before the notice arrives.
        dispatchMainAsync([weak, folders]() {
            if (auto d = weak.lock())
                NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFDocumentChangesLeftForChangedFile),
                                                         d->notificationObject(), { { QStringLiteral("folders"), folders } });
        });
    }
    return document;
}

QYLPDFDocument::QYLPDFDocument(const QString &path, bool useCache, PrivateTag)
    : m_filePath(path), m_useCache(useCache)
{
    // What a killed save left is set right before anything reads the file or its cache.
    if (!path.isEmpty()) recoverInterruptedSave(path);
    // Read after the recovery, which may change the file's length and time, and before the engine
    // opens the file, so that a file swapped in later differs from this state.
    m_fileState = FileState::of(path);
    m_accessQueue = DispatchQueue::createSerial(QStringLiteral("DocumentAccessQueue.%1").arg(description()));
    m_accessQueue->setSpecific(&kAccessQueueKey, QVariant::fromValue(static_cast<void *>(m_accessQueue.get())));
    // The cache database is made or read while the engine opens the file and the viewer
    // shows the first page: neither needs the other, and a new database's writes are synced
    // to disk (milliseconds). Whatever reads or replaces the cache waits for the stage it
    // needs; nothing else can reach the cache before this constructor returns.
    if (m_useCache) {
        // Must be set before the thread starts. The member's default is 2, with which waiting
        // callers would go straight through and find no database.
        m_initialCacheStage = 0;
        try {
            // The thread uses the bare this pointer, which holds because the destructor joins it
            // before it touches anything else.
            m_initialCacheThread = std::thread([this] { makeCacheManager(true); });
        } catch (const std::system_error &) {
            // When no thread can be started, the same work runs here through both stages, so later
            // waiters are not left hanging.
            makeCacheManager(true);
        }
    }
    m_engine = QYLPDFEngineManager::newEngineWithPath(path);
    // A document without an engine counts as unlocked, so create still runs initWhenUnlocked,
    // which gives it 0 pages.
    m_unlocked.store(!(m_engine && m_engine->isLocked()));
}

QYLPDFDocument::~QYLPDFDocument()
{
    // Has to come first: the helper thread may still be setting m_dbManager and m_cacheFolder.
    // After the join both have their final values.
    if (m_initialCacheThread.joinable()) m_initialCacheThread.join();
    m_memoryWarningObserver.reset();
    {
        std::lock_guard<std::mutex> guard(m_pageMutex);
        m_pages.clear();
        m_pageOrder.clear();
    }
    QYLDatabaseManagerPtr db;
    QString folder;
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        db = std::move(m_dbManager);
        m_dbManager.reset();
        folder = m_cacheFolder;
    }
    // No other user of this document exists any more, so the access queue is not needed here.
    // The folder goes only with its last live document, and only when nothing is left to save.
    const bool keep = db && db->hasModifiedAnnotation();
    if (db) db->close();
    // Empty for a document without cache. Otherwise the one use this document holds is given back,
    // whether or not its database could be opened.
    if (!folder.isEmpty()) {
        releaseCacheFolder(folder, [&]() {
            if (db && !keep) QDir(folder).removeRecursively();
        });
    }
    m_engine.reset();
    m_accessQueue.reset();
}

QString QYLPDFDocument::description() const
{
    return QStringLiteral("QYLPDFDocument 0x%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
}

// Runs once per document, either from create or on the access queue from tryUnlockWithPassword,
// where m_unlocked keeps a second call out.
void QYLPDFDocument::initWhenUnlocked()
{
    const qint64 count = m_engine ? m_engine->pageCount() : 0;
    m_pageCount.store(count);
    m_originalPageCount.store(count);
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_selection = QYLTextSelection::create(shared_from_this());
    }
    setupGenerateAP();
}

// Access queue ----------------------------------------------------------------------------

bool QYLPDFDocument::isOnAccessQueue() const
{
    return m_accessQueue && m_accessQueue->isCurrent();
}

void QYLPDFDocument::performQueued(const std::function<void()> &block)
{
    // A synchronous call from a block already on this serial queue would wait for itself, so
    // nested calls run inline. Either way the block has finished on return, which is why callers
    // may capture locals by reference.
    if (isOnAccessQueue()) {
        block();
        return;
    }
    m_accessQueue->sync(block);
}

void QYLPDFDocument::inPDFEngineThreadSafe(const EngineBlock &block)
{
    // A skipped block leaves the caller's default in place: 0 from xrefLength, false from
    // isEncrypted and isValidPDFFile.
    if (!m_engine || !block) return;
    performQueued([&] { block(*m_engine); });
}

void QYLPDFDocument::inPDFEngine(const EngineBlock &block)
{
    if (!m_engine || !block) return;
    block(*m_engine);
}

int QYLPDFDocument::xrefLength()
{
    int length = 0;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { length = engine.documentXRefEntryLength(); });
    return length;
}

// Locking ---------------------------------------------------------------------------------

bool QYLPDFDocument::isEncrypted()
{
    bool locked = false;
    // The answer is the engine's lock state at this moment, not a lasting property of the file.
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { locked = engine.isLocked(); });
    return locked;
}

bool QYLPDFDocument::isValidPDFFile()
{
    bool valid = false;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { valid = engine.isValidPDFFile(); });
    return valid;
}

bool QYLPDFDocument::tryUnlockWithPassword(const QString &password)
{
    bool result = false;
    performQueued([&] {
        // The test runs on the queue, so of two callers arriving together the second finds the
        // document unlocked and gets true without its password being tried.
        if (m_unlocked.load()) {
            result = true;
            return;
        }
        if (!m_engine || !m_engine->tryToUnlockWithPassword(password)) return;
        m_unlocked.store(true);
        initWhenUnlocked();
        result = true;
    });
    return result;
}

// Cache folder ----------------------------------------------------------------------------

QString QYLPDFDocument::sessionCacheRoot()
{
    return AppPaths::library() + QStringLiteral("/SessionCache");
}

QString QYLPDFDocument::saveMarkPath(const QString &path)
{
    // Hashes the path alone, without size and time: a save changes both, and its mark must still
    // be found under the same name afterwards.
    return sessionCacheRoot() + QLatin1Char('/') + Crypto::sha1(abbreviatedPath(QFileInfo(path).absoluteFilePath()))
         + QStringLiteral(".saving");
}

QYLPDFDocument::FileState QYLPDFDocument::FileState::of(const QString &path)
{
    FileState state;
    const QByteArray native = QFile::encodeName(VUQStringExtension::standardizedPath(path));
    struct stat st;
    if (native.isEmpty()) {
        // An empty name is reported like a missing file, without asking the system.
        state.error = ENOENT;
        return state;
    }
    if (::stat(native.constData(), &st) != 0) {
        // Taken at once, because any later system call may overwrite errno.
        state.error = errno;
        return state;
    }
    state.known = true;
    state.device = static_cast<quint64>(st.st_dev);
    state.inode = static_cast<quint64>(st.st_ino);
    state.size = static_cast<qint64>(st.st_size);
    state.mtimeSeconds = static_cast<qint64>(st.st_mtim.tv_sec);
    state.mtimeNanoseconds = static_cast<qint64>(st.st_mtim.tv_nsec);
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    state.mode = static_cast<quint32>(st.st_mode & 07777);
    return state;
}

std::shared_lock<std::shared_mutex> QYLPDFDocument::lockForChange()
{
    // The lock returned here is not held, so owns_lock() is false; callers must not take it as
    // proof of holding the gate.
    if (isOnAccessQueue()) return std::shared_lock<std::shared_mutex>(m_changeGate, std::defer_lock);
    return std::shared_lock<std::shared_mutex>(m_changeGate);
}

QString QYLPDFDocument::cacheDirectoryNameForFileAtPath(const QString &path)
{
    return folderName(cacheKeyForPath(path));
}

QString QYLPDFDocument::cachedDirectoryPathForFileAtPath(const QString &path)
{
    // Named from the file as it is at the call. Once its size or time has changed, this is a
    // different folder from the one an open document has in m_cacheFolder.
    const QString folder = sessionCacheRoot() + QLatin1Char('/') + cacheDirectoryNameForFileAtPath(path);
    QDir().mkpath(folder);
    return folder;
}

QString QYLPDFDocument::dbPathForFileAtPath(const QString &path)
{
    return cachedDirectoryPathForFileAtPath(path) + QLatin1Char('/') + QLatin1String(kDatabaseFileName);
}

namespace {
std::mutex cacheOpeningHookLock;
std::function<void(const QString &)> &cacheOpeningHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}
}

void QYLPDFDocument::setCacheOpeningHook(std::function<void(const QString &folder)> hook)
{
    std::lock_guard<std::mutex> guard(cacheOpeningHookLock);
    cacheOpeningHook() = std::move(hook);
}

void QYLPDFDocument::awaitInitialCache(int stage) const
{
    std::unique_lock<std::mutex> guard(m_stateMutex);
    // The stage only rises, so a caller that comes late passes at once. Waiting for stage 2 on the
    // helper thread would block forever, which is why makeCacheManager and
    // findChangesLeftForChangedFile use the members directly and not dbManager or cacheError.
    m_initialCacheChanged.wait(guard, [&] { return m_initialCacheStage >= stage; });
}

void QYLPDFDocument::createCacheManager()
{
    if (!m_useCache) return;
    // The first opening does not run on the access queue, so the queue alone would not keep this
    // opening from overlapping it.
    awaitInitialCache(2);
    performQueued([&] { makeCacheManager(false); });
}

// Claims the folder, writes its origin file, opens the database and publishes the result. A failed
// opening also ends in stage 2, with m_cacheError set, so waiters wake up and find the reason.
void QYLPDFDocument::makeCacheManager(bool initial)
{
    {
        const CacheKey key = cacheKeyForPath(m_filePath);
        const QString folder = sessionCacheRoot() + QLatin1Char('/') + folderName(key);
        const QString dbPath = folder + QLatin1Char('/') + QLatin1String(kDatabaseFileName);
        {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            // A later opening may see a new size or time and so a new folder name. The use then
            // moves across without anything being removed; with an unchanged name nothing is
            // counted again, so a document holds one use at most.
            if (m_cacheFolder != folder) {
                if (!m_cacheFolder.isEmpty()) releaseCacheFolder(m_cacheFolder, nullptr);
                useCacheFolder(folder);
                m_cacheFolder = folder;
            }
        }
        if (initial) {
            // What the viewer asks first (earlier changes to recover, folders left by an older
            // content) is known before the database is made.
            const bool existed = QFileInfo::exists(dbPath);
            // Done before the folder's opening lock is taken, so stage 1 does not depend on
            // another document that is busy with the same folder.
            findChangesLeftForChangedFile(folder);
            {
                std::lock_guard<std::mutex> guard(m_stateMutex);
                m_initialDatabaseExisted = existed;
                m_initialCacheStage = 1;
                m_initialCacheChanged.notify_all();
            }
        }
        const std::shared_ptr<std::mutex> openingLock = cacheFolderOpeningLock(folder);
        std::lock_guard<std::mutex> opening(*openingLock);
        if (initial) {
            std::function<void(const QString &)> hook;
            {
                // The hook is copied and called after this lock is released, so a hook that blocks
                // does not hold up setCacheOpeningHook.
                std::lock_guard<std::mutex> guard(cacheOpeningHookLock);
                hook = cacheOpeningHook();
            }
            if (hook) hook(folder);
        }
        QDir().mkpath(folder);
        // The key the folder's name was made from, so that a later opening of the path can
        // tell an older content's folder.
        const QString originPath = folder + QLatin1Char('/') + QLatin1String(kOriginFileName);
        // An existing file already says the same, since the folder's name fixes path, size and
        // time.
        if (!QFileInfo::exists(originPath)) {
            // QSaveFile puts the file in place on commit, so a document scanning the folders does
            // not read a half-written one. If writing fails the opening goes on, and scans pass
            // over the folder.
            QSaveFile origin(originPath);
            if (origin.open(QIODevice::WriteOnly)) {
                const QJsonObject object { { QStringLiteral("path"), key.path },
                                           { QStringLiteral("size"), static_cast<double>(key.size) },
                                           { QStringLiteral("modified"), key.time } };
                origin.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
                origin.commit();
            }
        }
        QYLError error;
        QYLDatabaseManagerPtr db = QYLDatabaseManager::create(dbPath, &error);
        // Fills in an error where create gave none, so that a failed opening does not leave
        // cacheError null.
        if (!db && error.isNull()) error = QYLError(QYLDatabase::errorDomain(), 14, QStringLiteral("the cache database cannot be opened"));
        {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            m_dbManager = db;
            m_cacheError = db ? QYLError() : error;
            // Set but not cleared: a later opening that moves nothing aside keeps the path from
            // the earlier one.
            if (db && !db->keptAside().path.isEmpty()) m_cacheKeptAside = db->keptAside().path;
        }
        // Searched again because the current folder may have changed, and the one just left can
        // hold changes for this path.
        if (!initial) findChangesLeftForChangedFile(folder);
    }
    if (initial) {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        // Raised last, after the database and error are stored, because waiters read them as soon
        // as they wake.
        m_initialCacheStage = 2;
        m_initialCacheChanged.notify_all();
    }
}

void QYLPDFDocument::findChangesLeftForChangedFile(const QString &currentFolder)
{
    const QString path = abbreviatedPath(m_filePath);
    const QDir root(sessionCacheRoot());
    QStringList found;
    const QString current = QFileInfo(currentFolder).fileName();
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name == current) continue;
        // What a save retired and did not get to remove holds nothing to save.
        if (name.contains(QLatin1String(".saved-"))) {
            // Removed whatever path it belonged to, before its origin file is looked at.
            QDir(root.filePath(name)).removeRecursively();
            continue;
        }
        QFile origin(root.filePath(name) + QLatin1Char('/') + QLatin1String(kOriginFileName));
        if (!origin.open(QIODevice::ReadOnly)) continue;
        // Reads 65536 bytes at most. Cut-off or broken JSON gives an empty object, whose path is
        // an empty string, so the folder does not match a named file.
        const QJsonObject object = QJsonDocument::fromJson(origin.read(64 * 1024)).object();
        if (object.value(QStringLiteral("path")).toString() != path) continue;
        // Opening a database is the costly step, so it comes after the cheap tests on name and
        // path.
        if (folderHoldsChanges(root.filePath(name))) found << root.filePath(name);
    }
    std::lock_guard<std::mutex> guard(m_stateMutex);
    // Replaces the whole list, so folders that no longer hold changes drop out. The scan above ran
    // without the lock.
    m_changesLeft = found;
}

QYLError QYLPDFDocument::cacheError() const
{
    awaitInitialCache(2);
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_cacheError;
}

bool QYLPDFDocument::cacheForChange(QYLDatabaseManagerPtr *db, QYLError *error)
{
    *db = nullptr;
    if (!m_useCache) return true;
    if ((*db = dbManager())) return true;
    // One more attempt: an opening that failed while the database was busy can succeed now. If it
    // fails again, the error handed out below is that of this attempt.
    createCacheManager();
    if ((*db = dbManager())) return true;
    QYLError::set(error, cacheError());
    return false;
}

QString QYLPDFDocument::cacheKeptAside() const
{
    awaitInitialCache(2);
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_cacheKeptAside;
}

QStringList QYLPDFDocument::changesLeftForChangedFile() const
{
    awaitInitialCache(1);
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_changesLeft;
}

void QYLPDFDocument::clearCacheManager()
{
    if (!m_useCache) return;
    awaitInitialCache(2);
    performQueued([&] {
        QYLDatabaseManagerPtr db;
        {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            // Detached before it is closed, so from here on dbManager answers null instead of a
            // manager about to be closed.
            db = std::move(m_dbManager);
            m_dbManager.reset();
        }
        if (!db) return;
        // Taken from the database's own path and not worked out from the file, whose size and
        // time, and with them the folder name, may have changed since the opening.
        const QString folder = QFileInfo(db->path()).absolutePath();
        db->close();
        retireCacheFolder(folder);
    });
}

void QYLPDFDocument::resetCache()
{
    if (!m_useCache) return;
    // The order matters: creating first would replace m_dbManager, and clearing would then retire
    // the new folder instead of the old one.
    clearCacheManager();
    createCacheManager();
}

QYLDatabaseManagerPtr QYLPDFDocument::dbManager() const
{
    awaitInitialCache(2);
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_dbManager;
}

QYLDatabaseManagerPtr QYLPDFDocument::dbManagerIfItMayHoldRows() const
{
    awaitInitialCache(1);
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        if (m_initialCacheStage < 2 && !m_initialDatabaseExisted) return nullptr;
    }
    // Here either the opening is over or the database file existed beforehand; in the second case
    // this waits until it is open.
    return dbManager();
}

bool QYLPDFDocument::hasUnsavedChangeLastSession() const
{
    // For a file with no earlier cache this gives null without waiting, so the answer is a quick
    // false.
    const QYLDatabaseManagerPtr db = dbManagerIfItMayHoldRows();
    return db && db->hasModifiedAnnotation();
}

QString QYLPDFDocument::resourcePath()
{
    // The open database's folder is preferred because it stays the same when the file changes on
    // disk; a name worked out afresh would then lead elsewhere.
    const QYLDatabaseManagerPtr db = dbManager();
    if (!db) return cachedDirectoryPathForFileAtPath(m_filePath);
    const QString folder = QFileInfo(db->path()).absolutePath();
    QDir().mkpath(folder);
    return folder;
}

// Pages -------------------------------------------------------------------------------------

std::shared_ptr<QYLPDFPage> QYLPDFDocument::loadPage(qint64 index)
{
    if (index < 0 || index >= pageCount()) return nullptr;
    {
        std::lock_guard<std::mutex> guard(m_pageMutex);
        const auto it = m_pages.constFind(index);
        if (it != m_pages.constEnd()) {
            // Moves the page to the recently used end: with the order 3, 7, 5, a request for page
            // 3 leaves 7, 5, 3.
            m_pageOrder.removeOne(index);
            m_pageOrder.append(index);
            return it.value();
        }
    }
    // Made outside the lock: a page reads its geometry from the engine.
    std::shared_ptr<QYLPDFPage> page = newPage(index);
    std::lock_guard<std::mutex> guard(m_pageMutex);
    const auto it = m_pages.constFind(index);
    // The object already in the map wins, so that callers share one page object, and the one made
    // here is discarded.
    if (it != m_pages.constEnd()) return it.value();   // another thread made it first
    // The map and the order list change together under the lock, with one entry each per page. The
    // 21st page pushes out the front of the list; a caller still holding that page keeps it alive.
    m_pages.insert(index, page);
    m_pageOrder.append(index);
    while (m_pageOrder.size() > kPageCacheLimit) m_pages.remove(m_pageOrder.takeFirst());
    return page;
}

std::shared_ptr<QYLPDFPage> QYLPDFDocument::newPage(qint64 index)
{
    // Does not enter the page in the cache, so a direct caller gets an object apart from the one
    // loadPage hands out.
    return QYLPDFPage::create(shared_from_this(), index, index);
}

void QYLPDFDocument::dropPageCache()
{
    // Declared before the guard and therefore destroyed after it: the pages are released once the
    // mutex is free, so their destructors do not run under it.
    QHash<qint64, std::shared_ptr<QYLPDFPage>> dropped;
    std::lock_guard<std::mutex> guard(m_pageMutex);
    dropped.swap(m_pages);
    m_pageOrder.clear();
}

void QYLPDFDocument::reloadPagesData()
{
    dropPageCache();
}

void QYLPDFDocument::buildMediaBoxes()
{
    {
        std::lock_guard<std::mutex> guard(m_mediaBoxMutex);
        // A caller that queued up behind the first build finds the sizes ready and leaves.
        if (m_mediaBoxes) return;
    }
    const qint64 count = pageCount();
    QList<QRectF> boxes;
    boxes.reserve(count);
    const auto displayed = [](const QRectF &box, int rotation) {
        // Brings any rotation into 0 to 359: -90 gives 270 and 450 gives 90. In both cases a 600 x
        // 800 box becomes 800 x 600 with its origin unchanged, while 180 leaves it as it is.
        const int r = ((rotation % 360) + 360) % 360;
        return (r == 90 || r == 270) ? QRectF(box.x(), box.y(), box.height(), box.width()) : box;
    };
    if (m_engine) {
        m_engine->iterateAllPageWithBlock([&](qint64, const QYLIndirectObjectPtr &, const QRectF &rect, int rotation) {
            // Appended in the order of the walk, without looking at the page index, so the list
            // can be trusted as an index only if its length matches the page count.
            boxes.append(displayed(rect, rotation));
        });
        // When the walk cannot give every page (the engine's two views of the file count
        // pages differently), each page's own box and rotation stand in.
        if (boxes.size() != count) {
            // A wrong length does not tell which pages are missing, so all are read again one by
            // one.
            boxes.clear();
            for (qint64 i = 0; i < count; ++i) boxes.append(displayed(m_engine->pageMediaBox(i), m_engine->pageRotate(i)));
        }
    }
    std::lock_guard<std::mutex> guard(m_mediaBoxMutex);
    // Without an engine an empty list is stored, which counts as built, so later calls do not try
    // again.
    if (!m_mediaBoxes) m_mediaBoxes = std::move(boxes);
}

void QYLPDFDocument::cachePageMediabox()
{
    performQueued([&] { buildMediaBoxes(); });
}

QRectF QYLPDFDocument::pageMediaBox(qint64 index)
{
    if (index < 0 || index >= pageCount()) return QRectF();
    bool built = false;
    {
        std::lock_guard<std::mutex> guard(m_mediaBoxMutex);
        built = m_mediaBoxes.has_value();
    }
    // Called with the mutex released, because buildMediaBoxes locks the same one.
    if (!built) cachePageMediabox();
    std::lock_guard<std::mutex> guard(m_mediaBoxMutex);
    // The list's own length is tested as well, since it and the page count are read at different
    // moments.
    if (m_mediaBoxes && index < m_mediaBoxes->size()) return m_mediaBoxes->at(index);
    return QRectF();
}

QImage QYLPDFDocument::newImageForThumbnailOfPageNumber(qint64 index, const QSizeF &size)
{
    QImage image;
    performQueued([&] {
        const std::shared_ptr<QYLPDFPage> page = loadPage(index);
        if (!page) return;
        page->loadAnnotationsAndCache(false);
        const QSizeF pageSize = page->pageSize();
        // Keeps empty sizes out of the scale computation; the null image from above is then the
        // answer.
        if (pageSize.isEmpty() || size.isEmpty()) return;
        if (const QYLTileImagePtr tile = page->newPageImageInZoom(QYLAspectFitScale(pageSize, size), true))
            image = *tile;
    });
    return image;
}

// Change state and notices ----------------------------------------------------------------

void QYLPDFDocument::markFirstPageChanged()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFDocumentFirstPageChanged), notificationObject());
}

// Text selection ----------------------------------------------------------------------------

QYLTextSelectionPtr QYLPDFDocument::selection() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_selection;
}

bool QYLPDFDocument::hasSelection() const
{
    const QYLTextSelectionPtr s = selection();
    // There is no selection object before the document is unlocked, hence the null test.
    return s && s->selectionResult().len > 0;
}

void QYLPDFDocument::clearSelection()
{
    // With nothing selected, no notice is posted.
    if (!hasSelection()) return;
    selection()->clearSelection();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLSelectionChange), notificationObject());
}

QYLTextSelectionPtr QYLPDFDocument::newTextSelection()
{
    return QYLTextSelection::create(shared_from_this());
}

void QYLPDFDocument::updateTextSelection()
{
    // Made before the lock, which is then held just for the exchange. Callers that fetched the
    // former selection keep that object, and unlike clearSelection this posts no notice.
    QYLTextSelectionPtr fresh = QYLTextSelection::create(shared_from_this());
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_selection = std::move(fresh);
}

QString QYLPDFDocument::alternativeThumbnailPath() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_alternativeThumbnailPath;
}

void QYLPDFDocument::setAlternativeThumbnailPath(const QString &path)
{
    // The lock keeps a reader on another thread from copying the string while it is being
    // assigned.
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_alternativeThumbnailPath = path;
}
