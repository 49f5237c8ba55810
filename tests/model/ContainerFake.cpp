/*
 * Stands in for a document container whose files may not have arrived yet, using an ordinary
 * folder on disk. A placeholder is an empty file under Documents whose bytes wait in a parallel
 * .contents tree. A coordinated read of one runs the download, which copies those bytes over in
 * paced steps, so progress, cancelling and failure can be played through. One mutex guards the
 * shared state. It is not recursive, so signals go out and helpers that lock are called while it
 * is free.
 */
#include "ContainerFake.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

namespace {
class FakeCoordinator final : public QYLContainerCoordinator {
public:
    explicit FakeCoordinator(ContainerFake *fake) : m_fake(fake) {}
    bool coordinateReadingItemAtURL(const QUrl &url, QYLError *error) override
    {
        // Cancelling is sticky: the flag is never reset, so a cancelled coordinator refuses later
        // reads too.
        if (m_cancelled) {
            QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 3072, QStringLiteral("cancelled"));
            return false;
        }
        if (!m_fake->isInContainer(url)) {
            if (QFileInfo::exists(url.toLocalFile())) return true;
            QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 260, QStringLiteral("no such file"));
            return false;
        }
        // The flag goes in by reference, so a cancel() from another thread stops a running
        // download at its next step.
        return m_fake->isLocal(url) || m_fake->download(url.toLocalFile(), m_cancelled, error);
    }
    void cancel() override { m_cancelled = true; }

private:
    ContainerFake *m_fake;
    std::atomic<bool> m_cancelled{false};
};
}

ContainerFake::ContainerFake(QString folder) : m_folder(std::move(folder)) {}

void ContainerFake::setFolder(const QString &folder)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folder = folder;
    }
    // Emitted after the lock is gone, because a directly connected slot that calls documents()
    // would otherwise deadlock.
    emit identityChanged();
}

QString ContainerFake::documents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/Documents");
}

QString ContainerFake::contentsPath(const QString &path) const
{
    const QString docs = documents();
    // With the folder /c, /c/Documents/a/b.pdf maps to /c/.contents/a/b.pdf, outside the Documents
    // tree.
    return QDir(m_folder).filePath(QStringLiteral(".contents/") + QDir(docs).relativeFilePath(path));
}

bool ContainerFake::makePlaceholder(const QString &relative, const QByteArray &contents)
{
    const QString path = QDir(documents()).filePath(relative);
    const QString aside = contentsPath(path);
    if (!QDir().mkpath(QFileInfo(aside).absolutePath()) || !QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile a(aside), p(path);
    // Opening the visible file for writing is what creates it, with zero bytes.
    if (!a.open(QIODevice::WriteOnly) || a.write(contents) != contents.size() || !p.open(QIODevice::WriteOnly)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_placeholders.insert(QDir::cleanPath(path));
    m_percent[QDir::cleanPath(path)] = 0;
    return true;
}

void ContainerFake::setPace(int steps, int msPerStep)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // At least one step, since download() divides by this number.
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
    // The added slash keeps out siblings such as /c/Documents2/x, which share the prefix only as
    // text.
    return path == docs || path.startsWith(docs + QLatin1Char('/'));
}

bool ContainerFake::isLocal(const QUrl &url) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_placeholders.contains(QDir::cleanPath(url.toLocalFile()));
}

double ContainerFake::downloadPercent(const QUrl &url) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A path that was never a placeholder counts as fully there.
    return m_percent.value(QDir::cleanPath(url.toLocalFile()), 100);
}

std::shared_ptr<QYLContainerCoordinator> ContainerFake::newCoordinator() { return std::make_shared<FakeCoordinator>(this); }

QYLFileVersion ContainerFake::currentVersion(const QUrl &url) const
{
    QYLFileVersion version;
    const QFileInfo info(url.toLocalFile());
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
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts attempts, so a download that fails or is cancelled is included. The settings are
        // copied here, and the lock is not held during the sleeps, so other threads can poll
        // progress.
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
    // Rounded up so the steps cover everything: 10 bytes in 4 steps give chunks of 3, 3, 3 and 1.
    // Steps past the end write nothing.
    const qsizetype chunk = (contents.size() + steps - 1) / steps;
    for (int i = 0; i < steps; ++i) {
        if (cancelled) {
            QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 3072, QStringLiteral("cancelled"));
            // The path stays a placeholder, so the next read starts again from an emptied file.
            return false;
        }
        out.write(contents.mid(i * chunk, chunk));
        out.flush();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_percent[clean] = 100.0 * (i + 1) / steps;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    out.close();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only now does isLocal() turn true. The percentage reached 100 one pause earlier.
    m_placeholders.remove(clean);
    return true;
}
