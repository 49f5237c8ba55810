/*
 * Keeps a store of documents directly on the file system. Lookups, listings and searches read the
 * disk anew and build fresh entities. Creating, renaming, moving and copying take candidate names
 * from FreeNames, which is seeded with a listing, and claim one with a step that fails when the
 * name exists, then try the next. Content that has to be copied is written under a hidden name
 * first and renamed into place when complete. A rename or move then drops the favourite of the old
 * path before it changes the entity, and carries the cached cover along.
 */
#include "store/QYLFileManager.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "platform/AppPaths.h"
#include "platform/QYLContainerProvider.h"
#include "platform/DispatchQueue.h"
#include "platform/NetworkActivityIndicator.h"
#include "platform/UserDefaults.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLRecentManager.h"
#include "store/QYLThumbnailQueue.h"
#include "store/iCloudDownloadManager.h"
#include "store/StoreFileOperations.h"
#include "platform/QYLFileNames.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The tag lives in an extended attribute of the item, so a rename within one file system keeps it
// without any work here.
constexpr const char *kColorTagAttribute = "user.ColorTag";
// How many numbered names a clash may try before the operation gives up.
constexpr int kMaxNameAttempts = 100000;

QYLError storeError(QYLFileManager::ErrorCode code, const QString &message)
{
    return QYLError(QString::fromLatin1(kQYLFileManagerErrorDomain), code, message);
}

// A failed file-system step, with errno as the underlying error.
QYLError posixError(int err, const QString &what)
{
    QYLError error = storeError(QYLFileManager::FileSystemFailure,
                                what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)));
    error.setUnderlyingError(QYLError(QStringLiteral("NSPOSIXErrorDomain"), err, QString::fromLocal8Bit(std::strerror(err))));
    return error;
}

QString withoutTrailingSlash(const QString &path)
{
    // "/a/b//" becomes "/a/b", while "/" stays whole because the loop stops at one character.
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

QString childPath(const QString &folder, const QString &name)
{
    // The root is the one folder that still ends in a slash here: "/" and "a" give "/a", "/x/" and
    // "a" give "/x/a".
    const QString f = withoutTrailingSlash(folder);
    return f == QLatin1String("/") ? f + name : f + QLatin1Char('/') + name;
}

QDateTime modificationDate(const struct stat &st)
{
    // Nanoseconds are cut to whole milliseconds: 5 s and 1999999 ns give 5001 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

QYLColor noColor() { return QYLColor::fromComponents(QYLColor::Model::Gray, {}); }

QYLColor tagAt(const char *path)
{
    // Zeroed first, so that an attribute shorter than 8 bytes reads as if padded with zeros. A
    // longer one does not fit the buffer, getxattr fails, and the item counts as untagged, just as
    // when the attribute is missing.
    unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (::getxattr(path, kColorTagAttribute, bytes, sizeof bytes) <= 0) return noColor();
    const quint64 value = qFromLittleEndian<quint64>(bytes);
    if (value == 0) return noColor();
    // The low 24 bits are red, green and blue: 0xff8000 gives red 1, green 128/255 (about 0.5) and
    // blue 0. Higher bits are not used for the colour, and the alpha is set to 1.
    return QYLColor::rgb(((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0, 1.0);
}

bool isClearColor(const QYLColor &c)
{
    // Decides whether setColoredTag removes the tag instead of writing one. An invalid colour
    // counts as clear. Otherwise the alpha and every component before the last must be 0, and the
    // model must not be CMYK: gray (0, 0) is clear, while red with alpha 0 is not and is stored as
    // a tag.
    if (!c.isValid()) return true;
    if (c.alpha() != 0) return false;
    const QList<qreal> components = c.components();
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        if (components.at(i) != 0) return false;
    }
    return c.model() != QYLColor::Model::CMYK;
}

// The last extension of a file name (bytes after the last dot), lower-cased, is one of the
// supported ones. Only single-word extensions can be the last one.
bool hasSupportedExtension(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    // A name without a dot, or whose only dot comes first, has no extension. "a.PDF" is looked up
    // as "pdf", and "x.key.zip" passes through its last part, "zip".
    if (!dot || dot == name) return false;
    char ext[12];
    size_t n = 0;
    for (const char *p = dot + 1; *p; ++p) {
        // The buffer holds 11 characters and the closing zero. The longest entry below,
        // "webarchive", has 10, so a longer extension cannot match and is refused without reading
        // on.
        if (n + 1 >= sizeof ext) return false;
        const char c = *p;
        ext[n++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    ext[n] = 0;
    static const char *const kSingle[] = {"txt", "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "key",
                                          "pages", "numbers", "rtf", "zip", "vb", "cs", "c", "cpp", "cxx", "h",
                                          "hxx", "m", "mm", "js", "css", "html", "webarchive"};
    for (const char *s : kSingle) {
        if (std::strcmp(ext, s) == 0) return true;
    }
    return false;
}

bool isPdfName(const char *name)
{
    // Follows the same dot rule as hasSupportedExtension, so the two agree on what an extension
    // is.
    const char *dot = std::strrchr(name, '.');
    return dot && dot != name && ::strcasecmp(dot + 1, "pdf") == 0;
}

// The numbered form of a name: base + " n" + "." + extension (the extension after the last
// dot, when there is one).
QString numberedName(const QString &name, int n)
{
    // The number goes before the last extension: "a.pdf" with 1 gives "a 1.pdf", "x.key.zip" gives
    // "x.key 1.zip", and "notes" gives "notes 1". A closing dot is dropped, so "a." gives "a 1".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString number = QStringLiteral(" %1").arg(n);
    if (dot < 0 || dot == name.size() - 1) return (dot < 0 ? name : name.left(dot)) + number;
    return name.left(dot) + number + name.mid(dot);
}

// Candidate names in order: the name, then its numbered forms, skipping the taken ones.
class FreeNames {
public:
    // The taken names are a snapshot that only spares needless attempts. It comes from a listing,
    // which leaves out hidden items and unsupported extensions, and another process may add names
    // meanwhile. A candidate is therefore not proven free: the caller has to claim it with an
    // operation that reports EEXIST and ask for the next one.
    FreeNames(QSet<QString> taken, QString name) : m_taken(std::move(taken)), m_name(std::move(name)) {}
    // The next candidate, or a null string when the attempts are used up.
    QString next()
    {
        // The plain name uses the first attempt, so the highest number tried is 99999.
        while (m_n < kMaxNameAttempts) {
            const QString candidate = m_n == 0 ? m_name : numberedName(m_name, m_n);
            ++m_n;
            if (!m_taken.contains(candidate)) {
                m_taken.insert(candidate);
                return candidate;
            }
        }
        return QString();
    }

private:
    QSet<QString> m_taken;
    QString m_name;
    int m_n = 0;
};

// Paths reach the system calls as the bytes encodeName gives; names read from a folder come back
// through decodeName.
QByteArray fsPath(const QString &path) { return QYLFileNames::encodeName(path); }

// Makes a folder with every missing parent, each for this user only (0700).
void makeFolderForUser(const QString &folder)
{
    const QByteArray path = fsPath(QDir::cleanPath(folder));
    struct stat st;
    // Whatever already stands at the path ends the work, even when it is not a folder.
    if (path.isEmpty() || ::lstat(path.constData(), &st) == 0) return;
    for (qsizetype at = 1; at <= path.size(); ++at) {
        // Each prefix that ends before a slash, and at last the whole path, is made in turn:
        // "/a/b" makes "/a" at length 2 and "/a/b" at length 4. Starting at 1 steps over the
        // leading slash. EEXIST is normal for the parents.
        if (at < path.size() && path.at(at) != '/') continue;
        if (::mkdir(path.left(at).constData(), 0700) != 0 && errno != EEXIST) return;
    }
}

std::mutex &defaultSlotMutex()
{
    // Held through a pointer that is never freed, as the slot is below, so both stay usable for
    // threads that still run while the program exits.
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<QYLFileManager> &defaultSlot()
{
    static auto *slot = new std::shared_ptr<QYLFileManager>;
    return *slot;
}

} // namespace

// ---- making and hooks

QYLFileManager::QYLFileManager()
    : m_state(std::make_shared<SharedState>()), m_recentManager(std::make_shared<QYLRecentManager>(false))
{
}

QYLFileManager::~QYLFileManager() = default;

void QYLFileManager::init()
{
    NetworkActivityIndicator::sharedManager().setEnabled(true);
    // The work goes with what it needs, not with the manager, which may be gone by then.
    const QString root = rootPath();
    // The status starts off (the constructor); it is not cleared here, since a set-up pass may
    // have turned it on by the time this runs.
    DispatchQueue::global(DispatchQueue::Priority::Low)->async([root]() {
        if (!root.isEmpty()) makeFolderForUser(root);
    });
}

void QYLFileManager::updateCloudStatus(bool useCloud)
{
    // Turning the cloud off leaves the cached container URL in place, so turning it on again does
    // not ask the provider. With the cloud on but no container URL to be had, the status stays
    // off.
    bool ubiquity = false;
    if (useCloud) {
        if (URLForUbiquity().isEmpty()) setURLForUbiquity(QYLContainerProvider::current()->containerURL());
        ubiquity = !URLForUbiquity().isEmpty();
    }
    m_state->isUbiquity.store(ubiquity);
    const QUrl root = documentDirectoryURL();
    if (root.isLocalFile()) makeFolderForUser(root.toLocalFile());
    // Built before the lock is taken, so the mutex is held only for the swap. Callers that got the
    // old recent manager keep it alive through their shared pointer.
    auto recent = std::make_shared<QYLRecentManager>(ubiquity);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recentManager = std::move(recent);
}

std::shared_ptr<QYLRecentManager> QYLFileManager::recentManager() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recentManager;
}

void QYLFileManager::setupFileManagerWithCompletionHandle(const SetupCompletion &completion)
{
    // Without a set-up store the completion is not called at all, so a caller must not wait for
    // it.
    if (isSetup() && completion) completion(documentDirectoryURL(), QYLError());
}

// The three download methods here treat the item as already present: they answer at once, on the
// calling thread, with the item they were given and no error. The progress callback is never
// called.
bool QYLFileManager::downloadPDFFileURL(const QUrl &, QYLError *) { return true; }

void QYLFileManager::downloadPDFFileForDocumentURL(const QYLEntityFilePtr &file, const DownloadCompletion &completion,
                                                   const DownloadProgress &)
{
    if (completion) completion(file, QYLError());
}

void QYLFileManager::downloadPDFFolderForDocumentURL(const QYLEntityFilePtr &folder,
                                                     const DownloadCompletion &completion, const DownloadProgress &)
{
    if (completion) completion(folder, QYLError());
}

QUrl QYLFileManager::URLForUbiquity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_URLForUbiquity;
}

void QYLFileManager::setURLForUbiquity(const QUrl &url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_URLForUbiquity = url;
}

std::shared_ptr<QYLPDFFileMonitor> QYLFileManager::fileMonitor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fileMonitor;
}

void QYLFileManager::setFileMonitor(const std::shared_ptr<QYLPDFFileMonitor> &monitor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileMonitor = monitor;
}

std::shared_ptr<QYLFileManager> QYLFileManager::defaultManager()
{
    {
        std::lock_guard<std::mutex> lock(defaultSlotMutex());
        if (defaultSlot()) return defaultSlot();
    }
    // Fetched with the slot's mutex released: the mutex is not recursive, so making the local
    // manager under it would deadlock if that work asked for the default manager. The second check
    // keeps a manager that setDefaultManager put in meanwhile.
    std::shared_ptr<QYLFileManager> local = QYLLocalFileManager::defaultManager();
    std::lock_guard<std::mutex> lock(defaultSlotMutex());
    if (!defaultSlot()) defaultSlot() = local;
    return defaultSlot();
}

void QYLFileManager::setDefaultManager(const std::shared_ptr<QYLFileManager> &manager)
{
    // A null manager empties the slot, and the next defaultManager call fills it with the local
    // one again.
    std::lock_guard<std::mutex> lock(defaultSlotMutex());
    defaultSlot() = manager;
}

const QSet<QString> &QYLFileManager::supportedExtensions()
{
    static const QSet<QString> *extensions = new QSet<QString>{
        QStringLiteral("txt"),  QStringLiteral("pdf"),      QStringLiteral("doc"),       QStringLiteral("docx"),
        QStringLiteral("xls"),  QStringLiteral("xlsx"),     QStringLiteral("ppt"),       QStringLiteral("pptx"),
        QStringLiteral("key"),  QStringLiteral("pages"),    QStringLiteral("numbers"),   QStringLiteral("key.zip"),
        QStringLiteral("numbers.zip"), QStringLiteral("pages.zip"), QStringLiteral("rtf"), QStringLiteral("rtfd.zip"),
        QStringLiteral("zip"),  QStringLiteral("vb"),       QStringLiteral("cs"),        QStringLiteral("c"),
        QStringLiteral("cpp"),  QStringLiteral("cxx"),      QStringLiteral("h"),         QStringLiteral("hxx"),
        QStringLiteral("m"),    QStringLiteral("mm"),       QStringLiteral("js"),        QStringLiteral("css"),
        QStringLiteral("html"), QStringLiteral("webarchive")};
    return *extensions;
}

bool QYLFileManager::isAcceptableName(const QString &name)
{
    // A name must stay one component of its folder: a slash or ".." would lead elsewhere, and a
    // NUL character would cut the path short in the system calls. Names with a leading dot are
    // accepted, though listings do not show them.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// ---- paths and roots

QString QYLFileManager::rootPath() const
{
    // A store without a document URL has a null root path, which callers test with isEmpty before
    // they use it.
    const QUrl url = documentDirectoryURL();
    return url.isEmpty() ? QString() : url.toLocalFile();
}

QYLEntityFilePtr QYLFileManager::rootDirectory() const { return fileWithPath(rootPath()); }

bool QYLFileManager::createStoreDirectoryIfNeed() const
{
    const QString root = rootPath();
    if (!root.isEmpty()) makeFolderForUser(root);
    return true;
}

// ---- lookups

QYLEntityFilePtr QYLFileManager::fileWithPath(const QString &path) const
{
    if (path.isEmpty()) return nullptr;
    const QByteArray bytes = fsPath(path);
    struct stat st;
    // lstat sees the entry itself, so a link whose target is gone still gets an entity.
    if (::lstat(bytes.constData(), &st) != 0) return nullptr;
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        // A link to a regular file takes the size and date of that file. A link to a folder keeps
        // its own data and therefore comes out as a file, not a folder, so nothing walks into it.
        if (::stat(bytes.constData(), &target) == 0 && S_ISREG(target.st_mode)) st = target;
    }
    const bool folder = S_ISDIR(st.st_mode);
    // The path is kept exactly as given, and it becomes the file ID too. Two spellings of one
    // place, such as with and without a closing slash, give entities with different IDs.
    auto item = std::make_shared<QYLFileItem>(path, folder);
    item->setLastModified(modificationDate(st));
    item->setIsUbiquity(isUbiquity());
    item->setDocumentType(documentType());
    // getxattr follows links, so a link shows the tag of the item it names.
    item->setColoredTag(tagAt(bytes.constData()));
    if (!folder) item->setTotalBytes(st.st_size);
    return item;
}

QYLEntityFilePtr QYLFileManager::parentFolderOfFile(const QYLEntityFile &file) const
{
    return fileWithPath(file.parentPath());
}

bool QYLFileManager::checkExistingOfFileAtPath(const QString &path) const
{
    struct stat st;
    // stat follows links, so this is false for a link whose target is gone, although fileWithPath
    // still returns an entity for it.
    return !path.isEmpty() && ::stat(fsPath(path).constData(), &st) == 0;
}

bool QYLFileManager::validateFileObject(const QYLEntityFile &file) const
{
    return checkExistingOfFileAtPath(file.readingPath());
}

double QYLFileManager::sizeOfFile(const QYLEntityFile &file) const
{
    struct stat st;
    const QString path = file.readingPath();
    if (path.isEmpty() || ::stat(fsPath(path).constData(), &st) != 0) return -1;
    // The size passes through a float, so beyond 16777216 bytes it may be rounded: 16777217 is
    // answered as 16777216. A file that cannot be examined gives -1, which no real size does.
    return double(float(st.st_size));
}

// ---- listing and searching

QYLEntityFilePtr QYLFileManager::listedItem(const QString &folderPrefix, const QString &itemName, const char *name,
                                            bool folderItem, const struct stat &st, const char *itemPath,
                                            QYLDocumentType type)
{
    // The constructor that takes a ready name is private and open to this class as a friend;
    // make_shared could not call it. It saves taking the path apart for each item. The raw name
    // serves the extension test, the decoded one the entity.
    auto item = std::shared_ptr<QYLFileItem>(
        new QYLFileItem(folderPrefix + itemName, itemName, folderItem, !folderItem && isPdfName(name)));
    item->setLastModified(modificationDate(st));
    item->setDocumentType(type);
    item->setColoredTag(tagAt(itemPath));
    if (!folderItem) item->setTotalBytes(st.st_size);
    return item;
}

bool QYLFileManager::isLibraryRootFolder(const QString &base) const
{
    // True only for the library on the device, whose top-level "Inbox" folder is left out of
    // listings and searches. Both paths are standardized, so a different spelling of the root is
    // still recognized.
    return documentType() == QYLDocumentTypeLocal &&
           VUQStringExtension::standardizedPath(base) == VUQStringExtension::standardizedPath(rootPath());
}

QYLEntityFileList QYLFileManager::listFiles(const QString &folder, int, int) const
{
    QYLEntityFileList result;
    // A folder that cannot be opened gives an empty list too, so an empty answer does not prove
    // that the folder is empty. The items come in the order the directory gives them, unsorted.
    if (documentDirectoryURL().isEmpty() || folder.isEmpty()) return result;
    const QString base = withoutTrailingSlash(folder);
    const bool libraryRoot = isLibraryRootFolder(base);
    const QYLDocumentType type = documentType();
    const QByteArray dirBytes = fsPath(base);
    DIR *dir = ::opendir(dirBytes.constData());
    if (!dir) return result;
    // The descriptor belongs to the directory stream and is closed with it. Checking names
    // relative to it saves resolving the whole path for each item.
    const int dfd = ::dirfd(dir);
    result.reserve(50);
    QByteArray itemPath = dirBytes;
    if (!itemPath.endsWith('/')) itemPath += '/';
    const qsizetype prefix = itemPath.size();
    const QString folderPrefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    while (struct dirent *e = ::readdir(dir)) {
        const char *name = e->d_name;
        if (name[0] == '.') continue;   // ".", "..", hidden items
        struct stat st;
        // An item that vanished after its name was read is left out rather than ending the
        // listing.
        if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool folderItem = S_ISDIR(st.st_mode);
        if (S_ISLNK(st.st_mode)) {
            // A link is listed only as the regular file it names; links to folders are
            // neither listed nor entered.
            if (::fstatat(dfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            folderItem = false;
        } else if (!folderItem && !S_ISREG(st.st_mode)) {
            continue;
        }
        if (folderItem) {
            // Only a folder called "Inbox" directly in the library's root is skipped; one deeper
            // down is listed.
            if (libraryRoot && std::strcmp(name, "Inbox") == 0) continue;
        } else if (!hasSupportedExtension(name)) {
            continue;
        }
        // One buffer is reused for all full paths: it is cut back to the folder and its slash,
        // then the next name is added. The path is needed because the tag is read by path.
        itemPath.truncate(prefix);
        itemPath += name;
        result.append(listedItem(folderPrefix, QYLFileNames::decodeName(name), name, folderItem, st,
                                 itemPath.constData(), type));
    }
    ::closedir(dir);
    return result;
}

QYLEntityFileList QYLFileManager::getRescurseAllChildOfFolder(const QString &folder) const
{
    QYLEntityFileList result;
    for (const QYLEntityFilePtr &item : listFiles(folder, 0)) {
        // The result is flat and holds files only. The descent ends because listFiles does not
        // report links to folders, so a link cannot lead back up.
        if (item->type() == 1) result.append(item);
        else result.append(getRescurseAllChildOfFolder(item->path()));
    }
    return result;
}

QYLEntityFileList QYLFileManager::searchFilesWithKeyword(const QString &keyword, const QString &parentID) const
{
    QYLEntityFileList result;
    // A null ID stops here, while an empty one is passed on to listFiles, which decides what it
    // means. Going down by file ID and not by path lets this work for a store whose IDs are not
    // paths.
    if (parentID.isNull()) return result;
    result.reserve(100);
    const QString wanted = keyword.toLower();
    for (const QYLEntityFilePtr &item : listFiles(parentID, 0)) {
        if (item->type() == 1) {
            // Letter case is ignored, and an empty keyword finds every file. Folder names are not
            // compared; folders are only searched.
            if (wanted.isEmpty() || item->fileName().toLower().contains(wanted)) result.append(item);
        } else {
            result.append(searchFilesWithKeyword(keyword, item->fileID()));
        }
    }
    return result;
}

QYLEntityFileList QYLFileManager::searchFolderOnDisk(const QString &keyword, const QString &parentID) const
{
    QYLEntityFileList result;
    if (parentID.isNull() || parentID.isEmpty() || documentDirectoryURL().isEmpty()) return result;
    result.reserve(100);
    const QString wanted = keyword.toLower();
    const QYLDocumentType type = documentType();

    // What a folder holds for the search, in the order of the directory: a found file's
    // entity, or a folder to walk (its path) once this one is closed.
    struct Step {
        QYLEntityFilePtr found;
        QString folder;
    };
    // Gives the files that the recursive listing search would give, in the same order, but
    // compares names before examining files. The lambda takes itself as a parameter in order to
    // recurse. Each directory is read to its end and closed before its subfolders are walked, so
    // however deep the tree is, only one directory is open at a time.
    const auto walk = [&](const auto &self, const QString &base) -> void {
        const QByteArray dirBytes = fsPath(base);
        DIR *dir = ::opendir(dirBytes.constData());
        if (!dir) return;
        const int dfd = ::dirfd(dir);
        const bool libraryRoot = isLibraryRootFolder(base);
        QByteArray itemPath = dirBytes;
        if (!itemPath.endsWith('/')) itemPath += '/';
        const qsizetype prefix = itemPath.size();
        const QString folderPrefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
        std::vector<Step> steps;
        while (struct dirent *e = ::readdir(dir)) {
            const char *name = e->d_name;
            if (name[0] == '.') continue;   // ".", "..", hidden items
            // The directory entry usually tells the kind already, so files whose names do not
            // match cost no further system call.
            unsigned char kind = e->d_type;
            struct stat st;
            bool statted = false;
            if (kind == DT_UNKNOWN) {   // a file system that does not say
                if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                statted = true;
                // Anything but a folder, link or regular file is marked DT_FIFO, a kind that the
                // test further down drops.
                kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
            }
            if (kind == DT_DIR) {
                if (libraryRoot && std::strcmp(name, "Inbox") == 0) continue;
                steps.push_back({nullptr, folderPrefix + QYLFileNames::decodeName(name)});
                continue;
            }
            // A regular file, or a link that may name one (links to folders are never entered).
            if ((kind != DT_REG && kind != DT_LNK) || !hasSupportedExtension(name)) continue;
            const QString itemName = QYLFileNames::decodeName(name);
            if (!wanted.isEmpty() && !itemName.toLower().contains(wanted)) continue;
            // The entry's kind may be out of date by now, so a match is examined before it becomes
            // an entity, unless that was done above. The checks that follow go by this newer
            // result.
            if (!statted && ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                if (::fstatat(dfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            } else if (S_ISDIR(st.st_mode)) {
                // Made a folder since the directory was read: walked, as a listing now would.
                if (!(libraryRoot && std::strcmp(name, "Inbox") == 0)) steps.push_back({nullptr, folderPrefix + itemName});
                continue;
            } else if (!S_ISREG(st.st_mode)) {
                continue;
            }
            itemPath.truncate(prefix);
            itemPath += name;
            steps.push_back({listedItem(folderPrefix, itemName, name, false, st, itemPath.constData(), type), QString()});
        }
        ::closedir(dir);
        // Files and subfolders are handled in the order they were read, so the matches of a
        // subfolder stand where that subfolder stood.
        for (Step &step : steps) {
            if (step.found) result.append(std::move(step.found));
            else self(self, step.folder);
        }
    };
    walk(walk, withoutTrailingSlash(parentID));
    return result;
}

QSet<QString> QYLFileManager::listedNames(const QString &folder) const
{
    QSet<QString> names;
    // These are the names the listing shows. A hidden item or one with an unsupported extension is
    // not among them, so a missing name may still be taken on disk.
    for (const QYLEntityFilePtr &item : listFiles(folder, -1, 0)) names.insert(item->fileName());
    return names;
}

bool QYLFileManager::fileHasSameName(const QString &name, const QString &folder) const
{
    return listedNames(folder).contains(name);
}

QString QYLFileManager::createACopiedNameOfFile(const QString &name, const QString &parentID, bool) const
{
    // This only suggests a name and reserves nothing; with "a.pdf" listed, asking for it gives "a
    // 1.pdf". The answer is a null string when the attempts run out.
    FreeNames names(listedNames(parentID), name);
    return names.next();
}

// ---- changing the store

QYLEntityFilePtr QYLFileManager::addNewFolderWithName(const QString &name, const QString &parentID, QYLError *error)
{
    if (!isAcceptableName(name)) {
        QYLError::set(error, storeError(InvalidName, QStringLiteral("A folder cannot be named \"%1\".").arg(name)));
        return nullptr;
    }
    FreeNames names(listedNames(parentID), name);
    for (QString candidate = names.next(); !candidate.isNull(); candidate = names.next()) {
        const QString path = childPath(parentID, candidate);
        // mkdir both tests and claims the name in one step, so two callers cannot get the same
        // folder. EEXIST leads to the next candidate, and any other error would also hit the
        // following names, so it ends the loop.
        if (::mkdir(fsPath(path).constData(), 0777) == 0) return fileWithPath(path);
        if (errno != EEXIST) {
            QYLError::set(error, posixError(errno, QStringLiteral("The folder \"%1\" could not be made").arg(candidate)));
            return nullptr;
        }
    }
    QYLError::set(error, storeError(NoFreeName, QStringLiteral("No free name for \"%1\".").arg(name)));
    return nullptr;
}

QString QYLFileManager::renameFile(QYLEntityFile &file, const QString &newName, QYLError *error)
{
    if (!isAcceptableName(newName)) {
        QYLError::set(error, storeError(InvalidName, QStringLiteral("An item cannot be named \"%1\".").arg(newName)));
        return QString();
    }
    // Kept because the entity's path changes below, while the ID check and the cover still need
    // the old one.
    const QString oldPath = file.path();
    const QString folder = file.parentPath();
    FreeNames names(listedNames(folder), newName);
    for (QString candidate = names.next(); !candidate.isNull(); candidate = names.next()) {
        const QString path = childPath(folder, candidate);
        // The answer is 0 or an errno value. The call refuses to replace an existing item, so a
        // name taken since the listing costs one attempt and no data.
        const int err = StoreFileOperations::renameNoReplace(fsPath(oldPath), fsPath(path));
        if (err == EEXIST) continue;
        if (err) {
            QYLError::set(error, posixError(err, QStringLiteral("\"%1\" could not be renamed").arg(file.fileName())));
            return QString();
        }
        QYLFavoriteManager &favorites = QYLFavoriteManager::shareInstance();
        // The entry's key is made from the entity's path, so it has to be removed while the entity
        // still holds the old one. After setPath it would not be found, and the list would keep an
        // entry for a path that is gone.
        favorites.removeFile(file);
        file.setFileName(candidate);
        file.setPath(path);
        // An ID that equals the path follows it; any other kind of ID stays valid and is left
        // alone.
        if (file.fileID() == oldPath) file.setFileID(path);
        QYLThumbnailQueue::shareQueue().moveCachedThumbnailFromPDFPath(oldPath, path);
        // The name really used, which differs from the one asked for after a clash: "b.txt" may
        // come back as "b 1.txt". A null string means failure.
        return candidate;
    }
    QYLError::set(error, storeError(NoFreeName, QStringLiteral("No free name for \"%1\".").arg(newName)));
    return QString();
}

bool QYLFileManager::moveItem(QYLEntityFile &file, const QString &source, const QString &folder, const QString &name,
                              QString *destination, QYLError *error)
{
    // Moves on disk only: the entity serves the error texts, and the callers update it, the
    // favourites and the covers afterwards. The source is separate from the entity's path because
    // it may be a file kept elsewhere for reading. The destination is written only on success.
    const QByteArray from = fsPath(source);
    struct stat st;
    if (::lstat(from.constData(), &st) != 0) {
        QYLError::set(error, posixError(errno, QStringLiteral("\"%1\" could not be moved").arg(file.fileName())));
        return false;
    }
    // Without this check a folder could be sent into its own subtree, and copying across file
    // systems would then copy into the very folder being read.
    if (S_ISDIR(st.st_mode) && StoreFileOperations::isSameOrInside(fsPath(folder), from)) {
        QYLError::set(error, storeError(DestinationInsideItem,
                                        QStringLiteral("\"%1\" cannot be moved into itself.").arg(file.fileName())));
        return false;
    }
    FreeNames names(listedNames(folder), name);
    QByteArray copy;   // the hidden copy in the destination folder, across file systems
    for (QString candidate = names.next(); !candidate.isNull(); candidate = names.next()) {
        const QString path = childPath(folder, candidate);
        const QByteArray to = fsPath(path);
        int err = StoreFileOperations::renameNoReplace(copy.isEmpty() ? from : copy, to);
        // EXDEV means that the folder is on another file system, where a rename cannot reach. The
        // item is then copied once, beside its final place, and from there on each candidate name
        // is tried with that copy. If "a.pdf" is taken, "a 1.pdf" costs one more rename and not a
        // second copy.
        if (err == EXDEV && copy.isEmpty()) {
            err = StoreFileOperations::copyToHiddenSibling(from, fsPath(folder), &copy,
                                                              StoreFileOperations::Links::AsLinks);
            if (!err) err = StoreFileOperations::renameNoReplace(copy, to);
        }
        if (err == EEXIST) continue;
        if (err) {
            if (!copy.isEmpty()) StoreFileOperations::removeItem(copy);
            QYLError::set(error, posixError(err, QStringLiteral("\"%1\" could not be moved").arg(file.fileName())));
            return false;
        }
        if (!copy.isEmpty()) {
            // The whole copy is in place under its name; now the original goes.
            StoreFileOperations::syncFolder(fsPath(folder));
            if (const int removeError = StoreFileOperations::removeItem(from)) {
                // A file that could not be removed is still whole, so the new copy is taken away
                // and the move undone. A folder may have lost part of its contents by now, which
                // makes the new copy the only complete one: it stays, and the error names both
                // items.
                if (!S_ISDIR(st.st_mode)) {
                    StoreFileOperations::removeItem(to);   // the file stays where it was
                    QYLError::set(error, posixError(removeError, QStringLiteral("\"%1\" could not be moved")
                                                                     .arg(file.fileName())));
                } else {
                    QYLError::set(error, posixError(removeError,
                                                    QStringLiteral("\"%1\" was copied to \"%2\", but the original "
                                                                   "could not be removed completely")
                                                        .arg(file.fileName(), candidate)));
                }
                return false;
            }
        }
        *destination = path;
        // After a plain rename the original has gone in the same step; only the copying road has
        // anything to remove.
        return true;
    }
    if (!copy.isEmpty()) StoreFileOperations::removeItem(copy);
    QYLError::set(error, storeError(NoFreeName, QStringLiteral("No free name for \"%1\".").arg(name)));
    return false;
}

bool QYLFileManager::moveFile(QYLEntityFile &file, const QString &folder, QYLError *error)
{
    const QString name = file.fileName();
    if (!isAcceptableName(name)) {
        QYLError::set(error, storeError(InvalidName, QStringLiteral("An item cannot be named \"%1\".").arg(name)));
        return false;
    }
    const QString oldPath = file.path();
    QString destination;
    // A folder of a cloud account cannot be moved in one step, since its items are known to the
    // account's manager and some may have no local copy. It is rebuilt level by level through
    // doMoveFolder. Everything else, a single cloud file included, goes through moveItem from its
    // reading path.
    if (file.isDirectory() && dynamic_cast<const QYLCloudFile *>(&file)) {
        auto cloud = std::dynamic_pointer_cast<QYLCloudFileManager>(
            QYLFileManagerProvider::fileManagerWithType(file.documentType()));
        if (!cloud) {
            QYLError::set(error, storeError(NoSuchItem, QStringLiteral("\"%1\" belongs to no cloud account.").arg(name)));
            return false;
        }
        QYLEntityFilePtr made;
        if (!doMoveFolder(file, folder, *cloud, error, &made)) return false;
        destination = made->path();
    } else if (!moveItem(file, file.readingPath(), folder, name, &destination, error)) {
        return false;
    }
    QYLFavoriteManager &favorites = QYLFavoriteManager::shareInstance();
    // Removed while the entity still carries the old path, from which the favourite's key is made.
    // The item is not added again under its new path.
    favorites.removeFile(file);
    // Taken from the destination and not from the old name, because a clash may have added a
    // number.
    file.setFileName(QFileInfo(destination).fileName());
    file.setPath(destination);
    file.setFileID(destination);
    QYLThumbnailQueue::shareQueue().moveCachedThumbnailFromPDFPath(oldPath, destination);
    return true;
}

bool QYLFileManager::moveFileReplacing(QYLEntityFile &file, const QString &folder, QYLError *error)
{
    const QString name = file.fileName();
    if (!isAcceptableName(name)) {
        QYLError::set(error, storeError(InvalidName, QStringLiteral("An item cannot be named \"%1\".").arg(name)));
        return false;
    }
    const QString target = childPath(folder, name);
    struct stat st;
    // With nothing in the way this is an ordinary move. From there on the name is treated as free
    // to be claimed, so a clash that appears at that moment leads to a numbered name and not to a
    // replacement.
    if (::lstat(fsPath(target).constData(), &st) != 0) return moveFile(file, folder, error);
    const QString oldPath = file.path();
    const QString source = file.readingPath();
    // One random tag serves both hidden names of this move, so leftovers of an earlier one cannot
    // clash with them.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // 1. The item arrives under a hidden name, which no listing shows.
    QString arrived;
    if (file.isDirectory() && dynamic_cast<const QYLCloudFile *>(&file)) {
        auto cloud = std::dynamic_pointer_cast<QYLCloudFileManager>(
            QYLFileManagerProvider::fileManagerWithType(file.documentType()));
        if (!cloud) {
            QYLError::set(error, storeError(NoSuchItem, QStringLiteral("\"%1\" belongs to no cloud account.").arg(name)));
            return false;
        }
        // A plain copy of the entity that differs in its name alone: doMoveFolder takes the new
        // folder's name from it but still lists the children by the original ID.
        QYLEntityFile hidden(file);
        hidden.setFileName(QStringLiteral(".moving-") + tag);
        QYLEntityFilePtr made;
        if (!doMoveFolder(hidden, folder, *cloud, error, &made)) {
            if (made) StoreFileOperations::removeItem(fsPath(made->path()));
            return false;
        }
        arrived = made->path();
    } else if (!moveItem(file, source, folder, QStringLiteral(".moving-") + tag, &arrived, error)) {
        return false;
    }
    // Puts the arrived item back where it came from (a cloud folder's copies stay in the mirror).
    const auto giveBack = [&] {
        if (file.isDirectory() && dynamic_cast<const QYLCloudFile *>(&file)) {
            StoreFileOperations::removeItem(fsPath(arrived));
            return;
        }
        if (StoreFileOperations::renameNoReplace(fsPath(arrived), fsPath(source)) != 0) {
            // Not back in place (another file system, or a name taken meanwhile): it stays
            // visible in the folder under a free name rather than hidden.
            FreeNames names(listedNames(folder), name);
            for (QString candidate = names.next(); !candidate.isNull(); candidate = names.next()) {
                const int err = StoreFileOperations::renameNoReplace(fsPath(arrived), fsPath(childPath(folder, candidate)));
                if (err != EEXIST) break;
            }
        }
    };
    // 2. The existing item is set aside, 3. the moved one takes the name without replacing.
    const QString aside = childPath(folder, QStringLiteral(".replaced-") + tag);
    // ENOENT is no failure here: the target may have gone since the check, or it was the moved
    // item itself. Moving "/d/a.pdf" into "/d" takes it to the hidden name in step 1, so nothing
    // is left to set aside and the rename below puts it back.
    const int asideError = StoreFileOperations::renameNoReplace(fsPath(target), fsPath(aside));
    if (asideError != 0 && asideError != ENOENT) {
        giveBack();
        QYLError::set(error, posixError(asideError, QStringLiteral("\"%1\" could not be replaced").arg(name)));
        return false;
    }
    QStringList oldCovers{target};
    if (asideError == 0 && S_ISDIR(st.st_mode)) {
        // Covers are kept by the old visible paths, while the files now lie under the hidden
        // folder, so the prefix is exchanged: "/d/.replaced-x/c.pdf" becomes "/d/F/c.pdf". This
        // must happen before the old folder is removed, when there is still something to list.
        for (const QYLEntityFilePtr &child : getRescurseAllChildOfFolder(aside))
            oldCovers << target + child->path().mid(aside.size());
    }
    if (const int err = StoreFileOperations::renameNoReplace(fsPath(arrived), fsPath(target))) {
        // The name was taken again or the rename failed, so the old item returns to its place
        // before the moved one is given back. This rename does not replace either, so an item that
        // took the name meanwhile stays.
        if (asideError == 0) StoreFileOperations::renameNoReplace(fsPath(aside), fsPath(target));
        giveBack();
        QYLError::set(error, posixError(err, QStringLiteral("\"%1\" could not be replaced").arg(name)));
        return false;
    }
    StoreFileOperations::syncFolder(fsPath(folder));
    // 4. The old item goes; what cannot be removed stays hidden, the move has succeeded.
    QYLThumbnailQueue &thumbnails = QYLThumbnailQueue::shareQueue();
    if (asideError == 0) {
        StoreFileOperations::removeItem(fsPath(aside));
        // The old covers go before the moved item's cover arrives below. The target's own path is
        // in this list, so in the other order the new cover would be deleted.
        for (const QString &cover : oldCovers) thumbnails.removeCachedThumbnailAtPath(cover);
    }
    QYLFavoriteManager &favorites = QYLFavoriteManager::shareInstance();
    favorites.removeFile(file);
    file.setFileName(name);
    file.setPath(target);
    file.setFileID(target);
    thumbnails.moveCachedThumbnailFromPDFPath(oldPath, target);
    return true;
}

bool QYLFileManager::doMoveFolder(const QYLEntityFile &folder, const QString &parentID, QYLCloudFileManager &cloud,
                                  QYLError *error, QYLEntityFilePtr *made)
{
    const QYLEntityFilePtr target = addNewFolderWithName(folder.fileName(), parentID, error);
    if (!target) return false;
    // Handed out before the children are dealt with, so the caller has the new folder even when
    // the result is false. moveFileReplacing needs it to remove a hidden folder that was only
    // partly filled.
    if (made) *made = target;
    // The folder on disk: in the account's mirror.
    const std::shared_ptr<QYLCManager> sync = cloud.getCloudManager();
    const QString mirror = sync ? sync->getCacheDataRootPathWithCloudType(cloud.cloudType()) : QString();
    // A path given relative to the account gets the mirror in front: with mirror "/m", "/docs"
    // becomes "/m/docs". Its child "a" is then passed down as "/m/docs/a", which already begins
    // with the mirror and is not prefixed again. Without a sync manager the mirror is empty, every
    // path begins with it, and the path stays as it is.
    const QString diskPath = folder.path().startsWith(mirror) ? folder.path() : mirror + folder.path();
    bool whole = true;
    QYLError firstError;
    auto fail = [&](const QYLError &e) {
        // A failed child does not stop the others. Only the first error is kept, and it is
        // reported once all children have been tried.
        if (whole) firstError = e;
        whole = false;
    };
    for (const QYLEntityFilePtr &child : cloud.listFiles(folder.fileID(), 1)) {
        const QString name = child->fileName();
        if (!isAcceptableName(name)) {
            fail(storeError(InvalidName, QStringLiteral("An item cannot be named \"%1\".").arg(name)));
            continue;
        }
        if (child->isDirectory()) {
            // Carries just the fields that the recursive call reads: the name for the new folder,
            // the ID for listing the account, and the path for finding the place on disk.
            QYLEntityFile sub;
            sub.setIsDirectory(true);
            sub.setFileName(name);
            sub.setPath(childPath(diskPath, name));
            sub.setFileID(child->fileID());
            QYLError e;
            if (!doMoveFolder(sub, target->path(), cloud, &e)) fail(e);
            continue;
        }
        const auto *cloudChild = dynamic_cast<const QYLCloudFile *>(child.get());
        const QString local = cloudChild ? cloudChild->localFilePath() : QString();
        if (local.isEmpty()) continue;   // no local copy: nothing to move
        const QYLEntityFilePtr copy = fileWithPath(local);
        if (!copy) continue;
        // The local copy may be stored under another name than the account shows, so the visible
        // name is set for the error texts and passed on as the destination name.
        copy->setFileName(name);
        QString destination;
        QYLError e;
        if (!moveItem(*copy, copy->readingPath(), target->path(), name, &destination, &e)) fail(e);
    }
    if (!whole) QYLError::set(error, firstError);
    return whole;
}

bool QYLFileManager::copyFile(const QYLEntityFile &, const QYLEntityFile &) { return true; }

QYLEntityFilePtr QYLFileManager::makeCopyFile(const QYLEntityFile &file, const QYLEntityFile &folder, QYLError *error)
{
    const QString name = file.fileName();
    if (!isAcceptableName(name)) {
        QYLError::set(error, storeError(InvalidName, QStringLiteral("An item cannot be named \"%1\".").arg(name)));
        return nullptr;
    }
    const QByteArray from = fsPath(file.path());
    struct stat st;
    if (::lstat(from.constData(), &st) != 0) {
        QYLError::set(error, posixError(errno, QStringLiteral("\"%1\" could not be copied").arg(name)));
        return nullptr;
    }
    const QString target = folder.path();
    // A folder copied into its own subtree would meet its own copy while it is being read.
    if (S_ISDIR(st.st_mode) && StoreFileOperations::isSameOrInside(fsPath(target), from)) {
        QYLError::set(error, storeError(DestinationInsideItem, QStringLiteral("\"%1\" cannot be copied into itself.").arg(name)));
        return nullptr;
    }
    QByteArray copy;
    // The slow part happens under a hidden name in the target folder, so a half-written copy never
    // shows in a listing. Since the copy is already in that folder, claiming the final name is a
    // rename within one file system.
    if (const int err = StoreFileOperations::copyToHiddenSibling(from, fsPath(target), &copy)) {
        QYLError::set(error, posixError(err, QStringLiteral("\"%1\" could not be copied").arg(name)));
        return nullptr;
    }
    FreeNames names(listedNames(target), name);
    for (QString candidate = names.next(); !candidate.isNull(); candidate = names.next()) {
        const QString path = childPath(target, candidate);
        // A copy made beside its original ends up numbered: "a.pdf" is listed, so the first
        // candidate is "a 1.pdf".
        const int err = StoreFileOperations::renameNoReplace(copy, fsPath(path));
        if (err == EEXIST) continue;
        if (err) {
            StoreFileOperations::removeItem(copy);
            QYLError::set(error, posixError(err, QStringLiteral("\"%1\" could not be copied").arg(name)));
            return nullptr;
        }
        StoreFileOperations::syncFolder(fsPath(target));
        return fileWithPath(path);
    }
    StoreFileOperations::removeItem(copy);
    QYLError::set(error, storeError(NoFreeName, QStringLiteral("No free name for \"%1\".").arg(name)));
    return nullptr;
}

bool QYLFileManager::deleteFileWithFileID(const QString &path, QYLError *error)
{
    const QString root = rootPath();
    // Both sides are standardized, so another spelling of the root path is refused as well.
    if (!root.isEmpty() && VUQStringExtension::standardizedPath(path) == VUQStringExtension::standardizedPath(root)) {
        QYLError::set(error, storeError(RootNotRemovable, QStringLiteral("The store's root folder cannot be deleted.")));
        return false;
    }
    const QYLEntityFilePtr file = fileWithPath(path);
    // An item that is already gone counts as deleted, so repeating a deletion does no harm.
    if (!file) return true;
    // The children's paths are gathered before the removal; afterwards there would be no folder
    // left to list, and their covers would stay behind.
    QStringList covers;
    if (file->isDirectory()) {
        for (const QYLEntityFilePtr &child : getRescurseAllChildOfFolder(path)) covers.append(child->path());
    }
    QYLThumbnailQueue &thumbnails = QYLThumbnailQueue::shareQueue();
    if (const int err = StoreFileOperations::removeItem(fsPath(path))) {
        // What is gone loses its cover; what is left keeps it.
        for (const QString &child : covers) {
            if (!checkExistingOfFileAtPath(child)) thumbnails.removeCachedThumbnailAtPath(child);
        }
        QYLError::set(error, posixError(err, QStringLiteral("\"%1\" could not be deleted").arg(file->fileName())));
        return false;
    }
    QYLFavoriteManager &favorites = QYLFavoriteManager::shareInstance();
    favorites.removeFile(*file);
    for (const QString &child : covers) thumbnails.removeCachedThumbnailAtPath(child);
    thumbnails.removeCachedThumbnailAtPath(path);
    return true;
}

bool QYLFileManager::setColoredTag(const QYLColor &color, QYLEntityFile &file, QYLError *error)
{
    const QByteArray path = fsPath(file.path());
    if (isClearColor(color)) {
        // ENODATA means that there was no tag, which is the wanted result. The entity is changed
        // only after the disk has been.
        if (::removexattr(path.constData(), kColorTagAttribute) != 0 && errno != ENODATA) {
            QYLError::set(error, posixError(errno, QStringLiteral("The tag of \"%1\" could not be removed").arg(file.fileName())));
            return false;
        }
        file.setColoredTag(noColor());
        return true;
    }
    // A colour without an RGB form (CMYK) is converted first.
    const QYLColor rgb = QYLPDFOSKitAdditions::qylpdf_canProvideRGBComponents(color)
                             ? color
                             : QYLColor::fromQColor(color.toQColor().toRgb());
    const quint64 value = QYLPDFOSKitAdditions::qylpdf_hexValue(rgb);
    unsigned char bytes[8];
    // Stored with the low byte first whatever the machine's own order, because tagAt reads it that
    // way.
    qToLittleEndian<quint64>(value, bytes);
    if (::setxattr(path.constData(), kColorTagAttribute, bytes, sizeof bytes, 0) != 0) {
        QYLError::set(error, posixError(errno, QStringLiteral("The tag of \"%1\" could not be written").arg(file.fileName())));
        return false;
    }
    // The entity keeps the colour as given, for instance in CMYK. A later lookup builds it from
    // the stored number and gives the RGB form with alpha 1.
    file.setColoredTag(color);
    return true;
}

QYLColor QYLFileManager::coloredTagForFileAtPath(QYLEntityFile &file) const
{
    // Reads the disk again and refreshes the entity too, so a tag changed elsewhere replaces the
    // one it held.
    const QYLColor tag = tagAt(fsPath(file.path()).constData());
    file.setColoredTag(tag);
    return tag;
}

// ---- imports and the storage switch

namespace {
// Shared by all managers, so while the first batch runs, an import made through another one also
// sees it as set.
std::atomic<bool> g_importingInitialData{false};
}

bool QYLFileManager::importingInitialData() { return g_importingInitialData.load(); }

QYLEntityFilePtr QYLFileManager::importItem(const QString &sourcePath, const QYLEntityFilePtr &folder,
                                            const QString &name, bool folderImport)
{
    // The shared road of all imports. The source is left in place and only copied, and every
    // refusal or failure gives a null entity without a reason, so callers cannot tell a bad name
    // from a full disk.
    if (!isAcceptableName(name)) return nullptr;
    const QByteArray source = fsPath(sourcePath);
    struct stat st;
    if (sourcePath.isEmpty() || ::stat(source.constData(), &st) != 0) return nullptr;
    if (folderImport ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return nullptr;
    if (folderImport) {
        // stat above followed links, so the source is looked at once more by itself: a link to a
        // folder is refused, while a link to a file is imported as that file.
        struct stat own;
        if (::lstat(source.constData(), &own) != 0 || S_ISLNK(own.st_mode)) return nullptr;
    }
    const QString destination = folder ? folder->path() : rootPath();
    const QString root = rootPath();
    if (destination.isEmpty()) return nullptr;
    if (!root.isEmpty()) {
        // Makes the root on a first import; the destination must be the root or inside it.
        if (destination == root || !folder) makeFolderForUser(root);
        // Checked after the root has been made, since on a first import there is no folder to
        // compare with before. A destination outside the store is refused.
        if (!StoreFileOperations::isSameOrInside(fsPath(destination), fsPath(root))) return nullptr;
    }
    // A folder must not be imported into itself or its own subtree.
    if (folderImport && StoreFileOperations::isSameOrInside(fsPath(destination), source)) return nullptr;
    const QString target = childPath(destination, createACopiedNameOfFile(name, destination, false));
    struct stat there;
    // The suggested name comes from the listing, so an unlisted item may still hold it; the import
    // then ends instead of trying another number. It ends here as well when no name was left: the
    // null name makes the target the destination with a closing slash, which exists.
    if (::lstat(fsPath(target).constData(), &there) == 0) return nullptr;
    QByteArray copy;
    const StoreFileOperations::Links links =
        folderImport ? StoreFileOperations::Links::Skip : StoreFileOperations::Links::FileLinksAsFiles;
    if (StoreFileOperations::copyToHiddenSibling(source, fsPath(destination), &copy, links) != 0) return nullptr;
    if (!folderImport) {
        // A copy of a read-only resource must stay writable in the library.
        ::chmod(copy.constData(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
    }
    // The check above was made before the copying, so the name may have been taken since. The
    // rename then fails instead of replacing that item, and the hidden copy is cleaned up.
    if (StoreFileOperations::renameNoReplace(copy, fsPath(target)) != 0) {
        StoreFileOperations::removeItem(copy);
        return nullptr;
    }
    StoreFileOperations::syncFolder(fsPath(destination));
    // An earlier file at this path may have left a cover, which would otherwise be shown for the
    // new one.
    QYLThumbnailQueue::shareQueue().removeCachedThumbnailAtPath(target);
    return fileWithPath(target);
}

void QYLFileManager::importFileFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder,
                                        const ImportCompletion &completion)
{
    importFileFromPath(sourcePath, folder, QFileInfo(sourcePath).fileName(), completion, true);
}

void QYLFileManager::importFileFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder,
                                        const QString &fileName, const ImportCompletion &completion, bool)
{
    // The work is done on the calling thread, and the completion is called before this returns,
    // with a null entity when the import failed.
    const QYLEntityFilePtr entity = importItem(sourcePath, folder, fileName, false);
    if (entity && importingInitialData()) addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile(entity->path()));
    if (completion) completion(entity);
}

void QYLFileManager::importOtherFileFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder,
                                             const ImportCompletion &completion)
{
    importOtherFileFromPath(sourcePath, folder, QFileInfo(sourcePath).fileName(), completion, true);
}

void QYLFileManager::importOtherFileFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder,
                                             const QString &fileName, const ImportCompletion &completion, bool)
{
    const QYLEntityFilePtr entity = importItem(sourcePath, folder, fileName, false);
    if (completion) completion(entity);
}

void QYLFileManager::importFolderFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder,
                                          const ImportCompletion &completion)
{
    const QYLEntityFilePtr entity = importItem(sourcePath, folder, QFileInfo(sourcePath).fileName(), true);
    if (completion) completion(entity);
}

// A negative index starts at the first path, and one past the end imports nothing but still calls
// the completion. Failed imports are passed over in silence.
void QYLFileManager::importArray(const QStringList &paths, const QYLEntityFilePtr &folder, qsizetype index,
                                 const std::function<void()> &completion)
{
    // One after another in a loop: each import has finished (its completion called) when the
    // next begins, and no list is long enough to run out of stack.
    for (qsizetype i = std::max<qsizetype>(index, 0); i < paths.size(); ++i)
        importFileFromPath(paths.at(i), folder, ImportCompletion([](QYLEntityFilePtr) {}));
    if (completion) completion();
}

bool QYLFileManager::addSkipBackupAttributeToItemAtURL(const QUrl &url)
{
    struct stat st;
    return url.isLocalFile() && ::lstat(fsPath(url.toLocalFile()).constData(), &st) == 0;
}

QString QYLFileManager::sampleFolder() { return AppPaths::resource(QStringLiteral("PDFs")); }

void QYLFileManager::setUpInitialDataWithCompletionHandler(const std::function<void()> &completion)
{
    const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal);
    QStringList paths;
    const QString folder = sampleFolder();
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        // The extension is compared in lower case, so "A.PDF" is taken too; files in subfolders
        // are not looked for.
        if (entry.suffix().toLower() == QLatin1String("pdf")) paths.append(childPath(folder, entry.fileName()));
    }
    if (!manager || paths.isEmpty()) {
        // With nothing to import the completion is called all the same, so the caller can go on.
        if (completion) completion();
        return;
    }
    // Null while the root folder has not been made yet. importItem then falls back to the root
    // path and makes the folder itself.
    const QYLEntityFilePtr root = manager->fileWithPath(manager->rootPath());
    // Set for the whole batch and cleared by its completion, before the caller's own completion
    // runs, so imports started from there are treated as ordinary ones.
    g_importingInitialData.store(true);
    manager->importArray(paths, root, 0, [completion]() {
        g_importingInitialData.store(false);
        if (completion) completion();
    });
}

void QYLFileManager::requestDownloadFileAt(const QUrl &url, const std::function<void(const QYLError &error)> &completion)
{
    iCloudDownloadManager::shareManager().startDownloadFileAtURL(url, completion);
}

bool QYLFileManager::storeDataInCloud(bool useCloud, bool, const StoreCompletion &completion)
{
    QUrl url;
    QYLError error;
    if (useCloud && !cloudContainerAvailable()) {
        error = QYLError(QStringLiteral("QYLFileManager"), 1, QStringLiteral("The cloud document container is not available."));
    } else {
        url = QUrl::fromLocalFile(AppPaths::documents());
        UserDefaults::standard().setBool(QStringLiteral("QYLCloudEnabled"), false);
    }
    // The outcome reaches the caller only through this call, made later on the main queue: an
    // empty URL with an error, or the documents folder with an empty error. The return value is
    // true in both cases.
    dispatchMainAsync([completion, url, error]() {
        if (completion) completion(url, error);
    });
    return true;
}
