#pragma once
// QYLPDFDocument: the model of one open PDF file. It owns
//  - the engine that reads and writes the file (always the hybrid engine, made by
//    QYLPDFEngineManager);
//  - a serial access queue ("DocumentAccessQueue.<the document>") through which every
//    engine call made through the document passes; queued operations entered from inside
//    that queue run inline, so they may call each other;
//  - the annotation cache database (QYLDatabaseManager) in the document's cache folder
//    "Library/SessionCache/<sha1 of path, size and modification time>", which holds every
//    change until a save replays it;
//  - a cache of at most 20 page objects, the displayed page sizes and the text selection.
//
// Threads: any thread may call the document. Lists and values handed out are copies; the
// change and lock flags are atomic. Notices posted from the access queue or a saving
// thread are delivered on that thread: observers that touch widgets register with
// NotificationCenter::addObserverOnMain. No main-thread caller may wait here on work that
// waits for the main thread: nothing that runs on the access queue waits for it.
//
// A cache folder also holds "origin.json" (the key its name was made from). When a file
// is opened whose path names an older folder that still holds changes (the file was
// changed by another application since), those changes are never replayed into the new
// content: the folder is kept, changesLeftForChangedFile() names it, and
// "kQYLPDFDocumentChangesLeftForChangedFile" (the document; "folders": the folder paths)
// is posted on the main thread, for the viewer to warn the user.
#include "PDFEngines/QYLLinkAction.h"
#include "PDFEngines/QYLPDFEngine.h"
#include "model/QYLDatabaseManager.h"
#include "model/QYLForm.h"
#include "model/QYLTextItem.h"
#include "model/QYLTextSelection.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"

#include <QHash>
#include <QSet>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <optional>

class QYLPDFPage;
class QYLPageThumbnailManager;

// Notice names posted by the document.
inline constexpr const char *kQYLPDFDocumentFirstPageChanged = "QYLPDFDocumentFirstPageChanged";
inline constexpr const char *kQYLSelectionChange = "kQYLSelectionChange";
inline constexpr const char *kQYLPDFEngineReloadedNotification = "QYLPDFEngineReloadedNotification";
inline constexpr const char *kQYLPDFDocumentChangesLeftForChangedFile = "kQYLPDFDocumentChangesLeftForChangedFile";
inline constexpr const char *kQYLPDFDocumentDidSaved = "kQYLPDFDocumentDidSaved";
inline constexpr const char *kQYLPDFDocumentPageCountChangedNotification = "QYLPDFDocumentPageCountChangedNotification";
inline constexpr const char *kQYLPDFDocumentPageRotationChanged = "QYLPDFDocumentPageRotationChanged";

class QYLPDFDocument : public std::enable_shared_from_this<QYLPDFDocument> {
    struct PrivateTag { };

public:
    using EngineBlock = std::function<void(QYLPDFEngine &engine)>;
    static constexpr int kPageCacheLimit = 20;

    // initWithPath:useCache: — never null; a file that cannot be opened gives a document
    // without an engine (unlocked, 0 pages, isValidPDFFile NO).
    static std::shared_ptr<QYLPDFDocument> create(const QString &path, bool useCache = true);
    QYLPDFDocument(const QString &path, bool useCache, PrivateTag);
    ~QYLPDFDocument();
    QYLPDFDocument(const QYLPDFDocument &) = delete;
    QYLPDFDocument &operator=(const QYLPDFDocument &) = delete;

    // "QYLPDFDocument 0x…": the class name and address.
    QString description() const;
    const QString &filePath() const { return m_filePath; }
    // Nullptr when the file could not be opened.
    const QYLPDFEnginePtr &engine() const { return m_engine; }
    bool directManipulatePDF() const { return true; }

    // Cache folder.
    // The folder name for the file: sha1 of "<path>-<size>-<time>", the path standardized
    // and written with "~" inside the application's home, size in bytes and time in
    // seconds since 2001-01-01 UTC (six decimals); 0 and 0.0 when they cannot be read.
    static QString cacheDirectoryNameForFileAtPath(const QString &path);
    // "<home>/Library/SessionCache/<name>", created (with its parents) on every call.
    static QString cachedDirectoryPathForFileAtPath(const QString &path);
    static QString dbPathForFileAtPath(const QString &path);
    // "<home>/Library/SessionCache".
    static QString sessionCacheRoot();
    // "<session cache root>/<sha1 of the path>.saving": what a running save of the file has
    // done so far; no such file once it ended.
    static QString saveMarkPath(const QString &path);
    // Opens the cache database. When it cannot be opened (busy, locked, damaged) the
    // document holds no database and keeps the error: changes are refused with it until an
    // opening succeeds (cacheForChange tries again).
    void createCacheManager();
    // Called on the thread of a document's first opening of its cache database, once the
    // folder and what the viewer asks first are known, holding the folder's opening lock,
    // before the database is made or read (tests hold the opening there).
    static void setCacheOpeningHook(std::function<void(const QString &folder)> hook);
    // The error of the last failed opening of the cache database; null when it is open or
    // no cache is wanted.
    QYLError cacheError() const;
    // What a change is to be recorded in: YES with the database (nullptr for a document
    // without cache); NO with the error when a cache is wanted but cannot be opened, after
    // trying again. Not to be called while holding a page's lock.
    bool cacheForChange(QYLDatabaseManagerPtr *db, QYLError *error);
    void clearCacheManager();
    void resetCache();
    bool hasUnsavedChangeLastSession() const;
    QString resourcePath();
    QYLDatabaseManagerPtr dbManager() const;
    bool useCache() const { return m_useCache; }
    // Held (shared) by a change while it writes its cache rows, and alone by a save from its
    // first read of the rows to its new, empty cache: no row goes into a cache the save has
    // read already or is about to delete. Never waited for on the access queue: a change
    // running there is ordered with the save's span (which runs there too) by the queue, and
    // the save takes the gate before it queues anything.
    std::shared_lock<std::shared_mutex> lockForChange();
    // The older cache folders of this path that still hold changes (see above).
    QStringList changesLeftForChangedFile() const;
    // Where this document's opening moved a cache database it could not use as it was
    // (damaged, or of another version; what could be read of a damaged one is in the new
    // database): empty when it found none. Answered by the document that moved it only.
    QString cacheKeptAside() const;

    // Locking.
    bool isLocked() const { return !m_unlocked.load(); }
    bool isEncrypted();
    bool isValidPDFFile();
    bool tryUnlockWithPassword(const QString &password);

    // Engine access. inPDFEngineThreadSafe runs the block on the access queue (inline when
    // already there) and returns when it has run; inPDFEngine runs it at once on the
    // calling thread. Neither runs it without an engine.
    void inPDFEngineThreadSafe(const EngineBlock &block);
    void inPDFEngine(const EngineBlock &block);
    // True when the calling thread runs on this document's access queue.
    bool isOnAccessQueue() const;
    int xrefLength();
    void resizeXRefLength(int) { }

    // Pages.
    qint64 pageCount() const { return m_pageCount.load(); }
    qint64 originalPageCount() const { return m_originalPageCount.load(); }
    // The page object of index i (0 <= i < pageCount), made on first request and kept in
    // the page cache; nullptr for any other index.
    std::shared_ptr<QYLPDFPage> loadPage(qint64 index);
    std::shared_ptr<QYLPDFPage> newPage(qint64 index);
    void reloadPagesData();
    // The displayed size of page i: its box with width and height exchanged for a page
    // turned by 90 or 270 degrees; the zero rectangle outside 0..pageCount-1.
    QRectF pageMediaBox(qint64 index);
    void cachePageMediabox();
    // A picture of the page fitted into `size` with its annotations (a null image when the
    // page cannot be drawn).
    QImage newImageForThumbnailOfPageNumber(qint64 index, const QSizeF &size);

    // Change state.
    void updateModifiedDateForDocument() { m_documentDataChanged.store(true); }
    bool hasChange() const { return m_documentDataChanged.load(); }
    bool documentDataChanged() const { return m_documentDataChanged.load(); }
    void setDocumentDataChanged(bool v) { m_documentDataChanged.store(v); }
    bool savingChange() const { return m_savingChange.load(); }
    void setSavingChange(bool v) { m_savingChange.store(v); }
    // Posts "QYLPDFDocumentFirstPageChanged" (object: the document) on the calling thread.
    void markFirstPageChanged();
    // Installs the engine's appearance block when it holds none: every annotation the
    // engine adds or changes (a Stamp's change aside) gets a fresh /AP /N drawn by its
    // drawer (QYLDrawerFactory), widgets drawn flattened by their form widget. Buttons
    // without an icon, and annotations without a drawer, keep the appearance they have;
    // an icon button's /MK /I becomes the new stream too.
    void setupGenerateAP();

    // Saving. Every cached change is replayed into the engine (streams once, then per
    // cached page: deleted, updated, added annotations; outline, bookmarks, form) and the
    // engine writes the file: option 0 appends an incremental update to the file; any other
    // option writes the whole document into a hidden sibling (".<UUID>.pdf"), syncs it and
    // renames it over the file, after which the engine reopens the new file. Only after a
    // successful write: "kQYLPDFDocumentDidSaved" (object: the file path) on the saving
    // thread, then a new, empty cache, then "QYLPDFEngineReloadedNotification" (the pages
    // drop their loaded annotations). On failure: NO with the error, the file as it was,
    // the cache rows kept and the document still changed; what the replay put into the
    // engine is remembered, so the next save applies every change exactly once.
    // The body runs on the global queue and the caller waits; saves run one after the
    // other. Called on the access queue it answers NO at once.
    bool saveChange(qint32 option, QYLError *error = nullptr);
    // Why the last save failed (read-only file, disk full, file changed by another program,
    // cache locked...); null after a save that succeeded.
    QYLError lastSaveError() const;
    // saveChange:, then (when it succeeded) the engine reopens the file and
    // "QYLPDFEngineReloadedNotification" is posted on the calling thread.
    bool saveChangeAndReopen(qint32 option, QYLError *error = nullptr);
    // The replay and the write into `path`, on the access queue. The flag and the progress
    // closure have no effect.
    bool saveAs(const QString &path, bool usesBookmark, const std::function<void(double)> &progress,
                QYLError *error = nullptr);
    bool saveAs(const QString &path, bool usesBookmark, QYLError *error = nullptr) { return saveAs(path, usesBookmark, {}, error); }
    // The engine reloads its display; "QYLPDFEngineReloadedNotification" follows on the main
    // queue.
    void reloadDocument();
    // Makes sure a file of the cloud document container is on this machine before it is
    // read (a blocking coordinated read of a placeholder).
    static void downloadStreamFileIfNeeded(const QString &path);

    // Page edits. Each goes into the engine at once (written by the next save); when the
    // engine made it, the page count, the page cache, the displayed sizes and the
    // selection follow, the document is marked changed and the notices are posted
    // ("QYLPDFDocumentPageCountChangedNotification", "QYLPDFDocumentPageRotationChanged"
    // with "page", both on the main queue; "QYLPDFDocumentFirstPageChanged" at once).
    // Indices outside 0 ..< pageCount do nothing.
    void pushPagesFrom(qint64 from, qint64 to);
    void rotatePage(qint64 page, qint64 rotation);
    static int normalizeRotation(qint64 degrees);
    void deletePage(qint64 page);
    // A new page at index + 1 (-1: at 0) with the size and rotation of page `index` (page 0
    // for -1), or of the first page of the template, a file of that name in the
    // application's resources; nullptr when the reference page does not exist or the engine
    // refused the page.
    std::shared_ptr<QYLPDFPage> insertNewPageAfter(qint64 index, const QString &templateName);
    // Inserts every page of the PDF at `path` after page `index`; the number inserted (0 on
    // failure, which still posts the page-count notice).
    qint64 insertNewPagesAfter(qint64 index, const QString &path);
    bool extractPages(const QList<qint64> &pages, const QString &outputPath, QYLError *error = nullptr);
    // The folder the template pages are looked up in (the application's "resources").
    static QString templateResourcePath(const QString &name);

    // Text selection.
    QYLTextSelectionPtr selection() const;
    bool hasSelection() const;
    void clearSelection();
    QYLTextSelectionPtr newTextSelection();
    void updateTextSelection();

    // Search. The hits of `terms` on page `page` (one per match, in page order, none for
    // the page -1 and for a page without text); only the extraction runs on the access
    // queue. The matched units' boxes make each hit's highlight path.
    QList<QYLTextItemPtr> searchResultOnPage(quint64 page, const QString &terms);
    // The matching half of the search, over a page's text (lines joined by " ") and its
    // boxes (one per UTF-16 unit).
    static QList<QYLTextItemPtr> searchResultInPageText(const QString &pageText, const QList<QRectF> &boxes, qint64 page,
                                                        const QString &terms);
    // The ranges of the words of `terms` (split at white space; two separators in a row
    // give an empty word, which is never found) found in order inside `range` of `text`,
    // ignoring case; std::nullopt when one is not found.
    static std::optional<QList<QYLTextRange>> rangesOfString(const QString &terms, const QYLTextRange &range,
                                                             const QString &text);

    // Forms. getAcroForm builds the form once (from the cache attribute "AcroForm" when
    // present, else from the file) on the access queue and answers it; nullptr for a
    // document without AcroForm, which is asked again next time. loadingAcroForm is YES
    // while it builds and may be read from any thread without waiting.
    QYLFormPtr getAcroForm();
    bool loadingAcroForm() const { return m_loadingAcroForm.load(); }
    // The form, made from an empty dictionary when there is none.
    QYLFormPtr createEmptyFormIfNeeded();
    // Stores the form's AcroForm dictionary as the cache attribute "AcroForm" and marks the
    // document changed; nothing without a form. NO with the error when the cache did not
    // store it (the form keeps the value, but a save would not write it).
    bool updateAcroForm(QYLError *error = nullptr);
    // The document-level scripts of the catalog's /Names /JavaScript (its top /Names array
    // only), each followed by " \n"; empty when there are none.
    QString namedJavaScript();

    // Outline and bookmarks. Each tree is loaded once, on the access queue: from the cache
    // attribute "Outline" ("Bookmark") when a changed tree waits there, else from the file;
    // the document then holds it and answers it at once. A file without one, and an
    // attribute that does not read back, answer nullptr, and the next call asks again.
    QYLOutlinePtr loadOutline();
    QYLOutlinePtr loadBookmark();
    // Archives the tree into its cache attribute, marks the document changed and holds the
    // tree as its own (the callers change trees in place and hand the whole tree). False,
    // with the error, when the cache database did not store it: the tree is held, but a
    // save would not write it.
    bool updateOutline(const QYLOutlinePtr &outline, QYLError *error = nullptr);
    bool updateBookmark(const QYLOutlinePtr &outline, QYLError *error = nullptr);

    // Objects and streams.
    // The bytes of a stream: from its cache row when it was added while editing (none when
    // that row keeps them in a file), else from the file when its number is in the table;
    // a null QByteArray otherwise.
    QByteArray extractStreamData(const QYLStreamObjectPtr &stream);
    QVariant fetchObjectWithNum(int num, int gen, bool recursion);
    QVariant fetchObjectWithNum(int num, int gen) { return fetchObjectWithNum(num, gen, false); }

    // Links. The page reference of page `page` (objectID "page-<num>-<gen>"), or nullptr.
    QYLIndirectObjectPtr lookupPageRefFromPageNumber(qint64 page);
    QYLLinkDestPtr lookupDestName(const QString &name);
    // The page a destination leads to; -1 for none, for a page reference that matches no
    // page and for a page index outside 0 ..< pageCount.
    qint64 lookupPageByLinkDes(const QYLLinkDestPtr &dest);
    // The page a go-to action leads to (its named destination first); -1 for none.
    qint64 lookupPageNoFromLinkAction(const QYLLinkActionGoToPtr &action);

    // Page thumbnails.
    std::shared_ptr<QYLPageThumbnailManager> pageThumbManager() const { return m_pageThumbManager.lock(); }
    void setPageThumbManager(const std::shared_ptr<QYLPageThumbnailManager> &m) { m_pageThumbManager = m; }
    QString alternativeThumbnailPath() const;
    void setAlternativeThumbnailPath(const QString &path);

    // The value that names this document as a notice's object.
    QVariant notificationObject() const { return NotificationCenter::objectFor(this); }

private:
    void initWhenUnlocked();
    // Runs `block` on the access queue, inline when already there.
    void performQueued(const std::function<void()> &block);
    void buildMediaBoxes();
    void findChangesLeftForChangedFile(const QString &currentFolder);
    // createCacheManager's work, on the caller's thread; `initial` for the first opening,
    // which tells its stages as it goes (see m_initialCacheStage).
    void makeCacheManager(bool initial);
    // Waits until the first opening of the cache database has reached `stage`.
    void awaitInitialCache(int stage) const;
    // The cache database where it may hold stored rows: nullptr while the first opening is
    // still making a database that did not exist (it holds nothing yet, and nothing can be
    // written before it is made).
    QYLDatabaseManagerPtr dbManagerIfItMayHoldRows() const;
    void dropPageCache();
    QYLOutlinePtr loadTree(bool bookmarks);
    bool saveChangeBody(qint32 option, QYLError *error);
    // The whole save, on the access queue: the replay and the write (in place, or into a
    // hidden sibling renamed over the file), each step recorded in the save mark first.
    bool saveSpan(qint32 option, QYLError *error);
    class SaveMark;
    bool saveWholeFile(const QString &path, SaveMark &mark, QYLError *error);
    // Undoes or completes what a save that was killed left of itself for `path`: an
    // unfinished append is cut off (the file gets back its length and time, so its cache
    // folder matches again), a finished one has its cache folder removed, a hidden sibling
    // of an unfinished whole-file save is removed. Runs before the file is opened.
    static void recoverInterruptedSave(const QString &path);
    // A cache folder whose rows are in the file: renamed out of the way, then removed.
    static void retireCacheFolder(const QString &folder);

    bool replay(QYLPDFEngine &engine, const QString &dest, QYLError *error);
    void generateAppearance(QYLPDFEngine &engine, qint64 page, const QYLIndirectObjectPtr &ref);
    std::shared_ptr<QYLPDFPage> appearancePage(qint64 page);
    void postPageCountChanged(bool atOnceOnMain);
    void keepRowsWithTheirPages(const std::function<bool(QYLDatabaseManager &, QYLError *)> &renumber,
                                const std::function<qint64(qint64)> &moved);
    // The changes the replay put into the engine and no write has stored yet (access queue).
    struct AppliedChanges {
        QSet<QString> streams;
        struct Annotation {
            int state = 0;          // the row state applied
            qint64 page = 0;
            QYLIndirectObjectPtr ref;
        };
        QHash<QString, Annotation> annotations;
        QByteArray outline, bookmark, acroForm;
        void clear() { *this = AppliedChanges(); }
    };
    bool updateTree(const QYLOutlinePtr &outline, bool bookmarks, QYLError *error);

    QString m_filePath;
    QYLPDFEnginePtr m_engine;
    DispatchQueuePtr m_accessQueue;
    const bool m_useCache;

    std::atomic<bool> m_unlocked { false };
    std::atomic<bool> m_documentDataChanged { false };
    std::atomic<bool> m_savingChange { false };
    std::atomic<qint64> m_pageCount { 0 };
    std::atomic<qint64> m_originalPageCount { 0 };
    std::atomic<bool> m_loadingAcroForm { false };

    mutable std::mutex m_stateMutex;   // guards the members below
    QYLDatabaseManagerPtr m_dbManager;
    QYLError m_cacheError;
    QString m_cacheFolder;   // the cache folder this document counts as a user of
    QYLTextSelectionPtr m_selection;
    QYLFormPtr m_form;
    QYLOutlinePtr m_outline;
    QYLOutlinePtr m_bookmark;
    QString m_alternativeThumbnailPath;
    QStringList m_changesLeft;
    QString m_cacheKeptAside;
    QYLError m_lastSaveError;
    // The first opening of the cache database runs on a thread of its own while the engine
    // opens the file: 0 before it started or once done for a document without cache, 1 once
    // the folder, whether its database existed and the folders left by older contents are
    // known, 2 once the database is open (or failed).
    int m_initialCacheStage = 2;
    bool m_initialDatabaseExisted = true;
    mutable std::condition_variable m_initialCacheChanged;
    std::thread m_initialCacheThread;
    std::weak_ptr<QYLPageThumbnailManager> m_pageThumbManager;

    // Page cache: at most kPageCacheLimit entries, the least recently asked for dropped
    // first.
    mutable std::mutex m_pageMutex;
    QHash<qint64, std::shared_ptr<QYLPDFPage>> m_pages;
    QList<qint64> m_pageOrder;   // least recently used first

    mutable std::mutex m_mediaBoxMutex;
    std::optional<QList<QRectF>> m_mediaBoxes;

    QYLObserverToken m_memoryWarningObserver;

    std::mutex m_saveMutex;   // one save at a time
    std::shared_mutex m_changeGate;   // see lockForChange
    // The file as this document last opened or wrote it: a whole-file save replaces only
    // that file (the in-place save's engine checks the same).
    struct FileState {
        bool known = false;
        quint64 device = 0, inode = 0;
        qint64 size = -1;
        qint64 mtimeSeconds = 0, mtimeNanoseconds = 0;
        quint32 mode = 0644;
        int error = 0;   // errno of the failed stat when not known
        bool sameFile(const FileState &o) const { return known && o.known && device == o.device && inode == o.inode; }
        bool unchanged(const FileState &o) const
        {
            return sameFile(o) && size == o.size && mtimeSeconds == o.mtimeSeconds && mtimeNanoseconds == o.mtimeNanoseconds;
        }
        static FileState of(const QString &path);
    };
    FileState m_fileState;   // save mutex (set before the engine opens)
    AppliedChanges m_applied;                               // access queue only
    QHash<qint64, std::shared_ptr<QYLPDFPage>> m_apPages;  // access queue only
};
using QYLPDFDocumentPtr = std::shared_ptr<QYLPDFDocument>;
