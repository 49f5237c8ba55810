/*
 * Copies files into a library folder under names that are still free, fills the library with the
 * bundled PDFs and reports where documents are stored. Seeding passes each PDF to
 * importFileFromPath, which gets its target from uniquePath. The completions of import and seeding
 * run before the call returns, whereas that of storeDataInCloud is queued for the main thread.
 */
#include "library/QYLFileManager.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

QYLFileManager &QYLFileManager::defaultManager()
{
    static QYLFileManager manager;
    return manager;
}

QYLFileManager &QYLFileManagerProvider::fileManagerWithType(int) { return QYLFileManager::defaultManager(); }

QString QYLFileManager::uniquePath(const QString &folder, const QString &fileName)
{
    // Joined by hand: QDir::filePath takes a name beginning with ":" as it stands (a Qt
    // resource path), which the file system reads relative to the current folder.
    QString prefix = QDir(folder).path();
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    QString candidate = prefix + fileName;
    if (!QFileInfo::exists(candidate)) return candidate;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    // Only the last extension is split off: if "report.pdf" is taken the next tries are "report
    // 1.pdf" and "report 2.pdf", while "a.tar.gz" becomes "a.tar 1.gz" and "notes" becomes "notes
    // 1".
    const QString base = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
    for (int i = 1;; ++i) {
        const QString name = suffix.isEmpty() ? QStringLiteral("%1 %2").arg(base).arg(i)
                                              : QStringLiteral("%1 %2.%3").arg(base).arg(i).arg(suffix);
        candidate = prefix + name;
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

void QYLFileManager::importFileFromPath(const QString &sourcePath, const QYLEntityFile &folder,
                                        const ImportCompletion &completion)
{
    const QFileInfo source(sourcePath);
    QYLEntityFilePtr result;
    // mkpath also succeeds when the folder exists. If the source is not a file, or the folder or
    // the copy cannot be made, the completion still runs, with a null entity.
    if (source.isFile() && QDir().mkpath(folder.path())) {
        const QString target = uniquePath(folder.path(), source.fileName());
        if (QFile::copy(sourcePath, target)) {
            // A copy of a read-only resource must stay writable in the library.
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
            // A folder without a document type (0) gives the new entity type 1.
            result = std::make_shared<QYLEntityFile>(target, folder.documentType() ? folder.documentType() : 1);
        }
    }
    if (completion) completion(result);
}

QString QYLFileManager::sampleFolder() { return AppPaths::resource(QStringLiteral("PDFs")); }

// Running this again adds numbered copies beside the first ones, since uniquePath avoids names in
// use.
void QYLFileManager::setUpInitialDataWithCompletionHandler(const std::function<void()> &completion)
{
    const QFileInfoList files = QDir(sampleFolder()).entryInfoList(QDir::Files, QDir::Name);
    const QYLEntityFile library(AppPaths::documents(), 1);
    for (const QFileInfo &file : files) {
        if (file.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) continue;
        // No completion is passed, so a PDF that fails to copy is passed over and the loop goes
        // on.
        defaultManager().importFileFromPath(file.absoluteFilePath(), library, nullptr);
    }
    if (completion) completion();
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
    // Everything is captured by value because the block runs after this function's locals are
    // gone.
    dispatchMainAsync([completion, url, error]() {
        if (completion) completion(url, error);
    });
    return true;
}
