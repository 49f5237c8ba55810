/*
 * Plays a document container on an ordinary folder so that tests can drive downloads, queries and
 * conflict versions without a network. A read goes through a coordinator, which calls download()
 * when the item is still a placeholder; download() copies the kept bytes into place, raises the
 * percent and emits itemsChanged, which running queries pass on as updates. One mutex guards the
 * maps and settings, and signals are emitted only after it is released, so a directly connected
 * slot may call back in. The maps are keyed by cleaned local paths, so a lookup has to clean its
 * path first.
 */
#include "ContainerFake.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <thread>

namespace {
// Runs a read on the caller's thread and blocks until the download ends. Cancelling is final: the
// flag is not reset, so a later read on the same coordinator fails at once.
class FakeCoordinator final : public QYLContainerCoordinator {
public:
    explicit FakeCoordinator(ContainerFake *fake) : m_fake(fake) {}
    bool coordinateReadingItemAtURL(const QUrl &url, QYLError *error) override
    {
        if (m_cancelled) {
            QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 3072, QStringLiteral("cancelled"));
            return false;
        }
        // A file outside the container has nothing to download, so it only has to exist.
        if (!m_fake->isInContainer(url)) {
            if (QFileInfo::exists(url.toLocalFile())) return true;
            QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 260, QStringLiteral("no such file"));
            return false;
        }
        // download() takes the flag by reference, so a cancel() from another thread is noticed
        // while the copy is running.
        return m_fake->isLocal(url) || m_fake->download(url.toLocalFile(), m_cancelled, error);
    }
    void cancel() override { m_cancelled = true; }

private:
    ContainerFake *m_fake;
    // Atomic because cancel() may come from another thread while the read is blocked.
    std::atomic<bool> m_cancelled{false};
};
}

// Gathers when started and reports an update whenever the container's items change, on the
// thread that started it.
class FakeQuery final : public QYLContainerQuery {
public:
    explicit FakeQuery(ContainerFake *fake) : m_fake(fake) {}
    void start() override
    {
        m_started = true;
        ++m_fake->m_queriesStarted;
        // Numbers each start, so that start, stop, start before the event loop runs reports one
        // gathering: the first queued call carries 1, finds m_run at 2 and does nothing.
        const quint64 run = ++m_run;
        // Queued, so start() returns before gatheringFinished is emitted.
        QMetaObject::invokeMethod(this, [this, run]() {
            if (m_started && run == m_run) emit gatheringFinished();
        }, Qt::QueuedConnection);
        // Connected once and kept through stop(); a second connection after a restart would report
        // each change twice.
        if (!m_connection) {
            // itemsChanged may be emitted by a downloading thread; the queued connection carries
            // it to the thread this query lives in.
            m_connection = connect(m_fake, &ContainerFake::itemsChanged, this, [this]() {
                if (m_started) emit updated();
            }, Qt::QueuedConnection);
        }
    }
    // Calls already queued still arrive after this, which is why the lambdas above test m_started
    // again.
    void stop() override { m_started = false; }
    bool isStarted() const override { return m_started; }
    // Scans the folder anew at each call, so the results show the present state, not that of the
    // last signal.
    QList<QYLContainerItem> results() const override { return m_fake->items(); }

private:
    ContainerFake *m_fake;
    bool m_started = false;
    quint64 m_run = 0;
    QMetaObject::Connection m_connection;
};

ContainerFake::ContainerFake(QString folder) : m_folder(std::move(folder)) {}

void ContainerFake::setFolder(const QString &folder)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folder = folder;
    }
    // Emitted outside the lock: a slot that calls documents() would otherwise block on the mutex
    // this thread holds.
    emit identityChanged();
}

QString ContainerFake::documents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty result stands for signed out, and the other methods test for it.
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/Documents");
}

QString ContainerFake::contentsPath(const QString &path) const
{
    const QString docs = documents();
    // Keeps the path below Documents: /f/Documents/a/b.pdf has its contents in
    // /f/.contents/a/b.pdf. documents() takes the mutex, so the caller must not hold it.
    return QDir(m_folder).filePath(QStringLiteral(".contents/") + QDir(docs).relativeFilePath(path));
}

bool ContainerFake::makePlaceholder(const QString &relative, const QByteArray &contents)
{
    const QString path = QDir(documents()).filePath(relative);
    const QString aside = contentsPath(path);
    // The relative path may name subfolders, which have to exist on both sides before the files
    // can be opened.
    if (!QDir().mkpath(QFileInfo(aside).absolutePath()) || !QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile a(aside), p(path);
    // Opening p for writing creates or empties it, which makes the placeholder. On failure nothing
    // is registered.
    if (!a.open(QIODevice::WriteOnly) || a.write(contents) != contents.size() || !p.open(QIODevice::WriteOnly)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_placeholders.insert(QDir::cleanPath(path));
    // The zero has to be stored, as a path without an entry reads as 100 percent.
    m_percent[QDir::cleanPath(path)] = 0;
    return true;
}

void ContainerFake::setPace(int steps, int msPerStep)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // download() divides by the step count, so it is kept at 1 or more.
    m_steps = std::max(1, steps);
    m_msPerStep = msPerStep;
}

void ContainerFake::setFailDownloads(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fail = fail;
}

void ContainerFake::addConflictVersion(const QUrl &url, const QYLFileVersion &version)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_conflicts[QDir::cleanPath(url.toLocalFile())].append(version);
    }
    emit versionsChanged(url);
}

int ContainerFake::downloadsStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_downloads;
}

QUrl ContainerFake::containerURL() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_folder);
}

bool ContainerFake::isInContainer(const QUrl &url) const
{
    const QString docs = documents();
    if (docs.isEmpty() || !url.isLocalFile()) return false;
    const QString path = QDir::cleanPath(url.toLocalFile());
    // The slash keeps a sibling such as /f/DocumentsOld from passing as part of /f/Documents.
    return path == docs || path.startsWith(docs + QLatin1Char('/'));
}

bool ContainerFake::isLocal(const QUrl &url) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Any path not registered as a placeholder counts as local, whether or not a file is there.
    return !m_placeholders.contains(QDir::cleanPath(url.toLocalFile()));
}

double ContainerFake::downloadPercent(const QUrl &url) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_percent.value(QDir::cleanPath(url.toLocalFile()), 100);
}

std::shared_ptr<QYLContainerCoordinator> ContainerFake::newCoordinator() { return std::make_shared<FakeCoordinator>(this); }

QYLFileVersion ContainerFake::currentVersion(const QUrl &url) const
{
    QYLFileVersion version;
    const QFileInfo info(url.toLocalFile());
    // A missing file gives a version with none of its fields filled in.
    if (!info.exists()) return version;
    version.localizedName = info.fileName();
    version.localizedNameOfSavingComputer = QStringLiteral("This computer");
    version.modificationDate = info.lastModified();
    version.URL = url;
    return version;
}

QList<QYLFileVersion> ContainerFake::unresolvedConflictVersions(const QUrl &url) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conflicts.value(QDir::cleanPath(url.toLocalFile()));
}

bool ContainerFake::download(const QString &path, const std::atomic<bool> &cancelled, QYLError *error)
{
    const QString clean = QDir::cleanPath(path);
    int steps, ms;
    bool fail;
    {
        // Copies the settings once, so a change of pace or failure mode during a download affects
        // only the next one, and the lock is not held while sleeping. Attempts that fail are
        // counted too.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_downloads;
        steps = m_steps;
        ms = m_msPerStep;
        fail = m_fail;
    }
    QFile aside(contentsPath(clean));
    if (fail || !aside.open(QIODevice::ReadOnly)) {
        QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("the download failed"));
        return false;
    }
    const QByteArray contents = aside.readAll();
    QFile out(clean);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Rounded up so that the steps cover all the bytes: 10 bytes in 4 steps go as 3, 3, 3 and 1.
    // When the bytes run out early, the remaining steps write nothing.
    const qsizetype chunk = (contents.size() + steps - 1) / steps;
    for (int i = 0; i < steps; ++i) {
        // Tested before each step. A cancelled item keeps its partial file and stays a
        // placeholder; the next download truncates it and begins again.
        if (cancelled) {
            QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 3072, QStringLiteral("cancelled"));
            return false;
        }
        out.write(contents.mid(i * chunk, chunk));
        // Puts the bytes in the file before the percent that announces them is raised.
        out.flush();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Four steps give 25, 50, 75 and 100.
            m_percent[clean] = 100.0 * (i + 1) / steps;
        }
        emit itemsChanged();   // running queries see the percent rise
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // Closed before the placeholder mark goes, so whoever finds the item local can read all of it.
    out.close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_placeholders.remove(clean);
    }
    // The last step reported 100 percent while the item was still a placeholder; this signal shows
    // it as downloaded.
    emit itemsChanged();
    return true;
}

bool ContainerFake::addRemoteItem(const QString &relative, const QByteArray &contents)
{
    const bool ok = makePlaceholder(relative, contents);
    emit itemsChanged();
    return ok;
}

bool ContainerFake::removeRemoteItem(const QString &relative)
{
    const QString path = QDir::cleanPath(QDir(documents()).filePath(relative));
    const bool ok = QFile::remove(path);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_placeholders.remove(path);
    }
    emit itemsChanged();
    return ok;
}

QList<QUrl> ContainerFake::downloadRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int ContainerFake::queriesStarted() const { return m_queriesStarted.load(); }

// Only records the request. No bytes move and the item stays a placeholder until a coordinated
// read.
void ContainerFake::startDownloadingItemAtURL(const QUrl &url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.append(url);
}

std::unique_ptr<QYLContainerQuery> ContainerFake::newDocumentsQuery()
{
    // Signed out, there is nothing to query, so callers must expect null.
    if (documents().isEmpty()) return nullptr;
    return std::make_unique<FakeQuery>(this);
}

QList<QYLContainerItem> ContainerFake::items() const
{
    QList<QYLContainerItem> list;
    const QString docs = documents();
    if (docs.isEmpty()) return list;
    QDirIterator it(docs, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        QYLContainerItem item;
        item.URL = QUrl::fromLocalFile(path);
        item.name = QFileInfo(path).fileName();
        item.path = path;
        // Locked per item, because documents() above takes the same mutex. A download running
        // meanwhile may thus change between two items.
        std::lock_guard<std::mutex> lock(m_mutex);
        item.downloaded = !m_placeholders.contains(path);
        item.percentDownloaded = m_percent.value(path, 100);
        // A placeholder at 0 percent is waiting, at 25 it is downloading; a finished item is
        // neither.
        item.downloading = !item.downloaded && item.percentDownloaded > 0;
        list.append(item);
    }
    return list;
}

QYLFileVersion ContainerFake::addConflictVersion(const QUrl &url, const QByteArray &contents, const QString &computer,
                                                 const QDateTime &date)
{
    int number;
    QString folder;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Gives each version its own folder, such as .versions/1 and .versions/2, so versions with
        // the same file name do not overwrite each other.
        number = ++m_versionsMade;
        folder = m_folder;
    }
    QYLFileVersion version;
    const QString dir = QDir(folder).filePath(QStringLiteral(".versions/%1").arg(number));
    const QString path = QDir(dir).filePath(QFileInfo(url.toLocalFile()).fileName());
    QFile file(path);
    // The order matters: the folder is made before the file in it is opened. A failure returns the
    // unfilled version and records nothing.
    if (folder.isEmpty() || !QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return version;
    // The bytes must be in the file before versionsChanged sends listeners to read it.
    file.close();
    version.localizedName = QFileInfo(path).fileName();
    version.localizedNameOfSavingComputer = computer;
    version.modificationDate = date;
    version.URL = QUrl::fromLocalFile(path);
    addConflictVersion(url, version);
    return version;
}

QList<QYLFileVersion> ContainerFake::otherVersions(const QUrl &url) const
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conflicts.value(path) + m_resolved.value(path);
}

void ContainerFake::setFailReplace(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failReplace = fail;
}

bool ContainerFake::replaceItemAtURL(const QUrl &url, const QYLFileVersion &version, QYLError *error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failReplace) {
            QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 640, QStringLiteral("no space left for the version"));
            return false;
        }
    }
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (version.URL == url) return QFileInfo::exists(path);   // already the current contents
    // otherVersions() locks for itself, so the lock above has to end first. Resolved versions are
    // accepted as well as unresolved ones.
    if (!otherVersions(url).contains(version)) {
        QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("no such version of the file"));
        return false;
    }
    // The new contents go in whole or not at all.
    QFile in(version.URL.toLocalFile());
    QSaveFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 512, QStringLiteral("the version cannot be copied"));
        return false;
    }
    const QByteArray contents = in.readAll();
    // QSaveFile writes to a temporary file and commit() puts it in place of the old one; without a
    // commit the old contents stay. The version remains listed until it is removed.
    if (out.write(contents) != contents.size() || !out.commit()) {
        QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 512, QStringLiteral("the version cannot be copied"));
        return false;
    }
    return true;
}

bool ContainerFake::removeOtherVersionsOfItemAtURL(const QUrl &url, QYLError *)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    QList<QYLFileVersion> removed;
    QString kept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Takes both lists out under the lock, so the slower folder removal can run without it.
        removed = m_conflicts.take(path) + m_resolved.take(path);
        // With the final slash /f/.versions/3 matches but /f/.versions itself does not, so the
        // common folder is not removed.
        kept = QDir::cleanPath(m_folder + QStringLiteral("/.versions")) + QLatin1Char('/');
    }
    // Only the contents this fake keeps go; a version a test made elsewhere stays.
    for (const QYLFileVersion &version : removed) {
        const QString dir = QFileInfo(version.URL.toLocalFile()).absolutePath();
        if (version.isValid() && dir.startsWith(kept)) QDir(dir).removeRecursively();
    }
    // Having nothing to remove still counts as success, but without a signal.
    if (!removed.isEmpty()) emit versionsChanged(url);
    return true;
}

bool ContainerFake::markVersionResolved(const QUrl &url, const QYLFileVersion &version)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto unresolved = m_conflicts.find(path);
        const qsizetype at = unresolved == m_conflicts.end() ? -1 : unresolved->indexOf(version);
        // No list for the path, or no equal version in it; this is also the answer when a version
        // is resolved twice.
        if (at < 0) return false;
        m_resolved[path].append(unresolved->takeAt(at));
        // Uses the iterator found above, so it has to happen under the same lock.
        if (unresolved->isEmpty()) m_conflicts.erase(unresolved);
    }
    emit versionsChanged(url);
    return true;
}
