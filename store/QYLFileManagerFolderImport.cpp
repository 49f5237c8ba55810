/*
 * Copies a folder tree into a destination folder on a background queue and reports the outcome on
 * the main thread. The target folder is claimed first, then filled recursively. A failure at any
 * level travels back up as false, and the top level then deletes the whole target, so the caller
 * gets either a finished copy or an empty path.
 */
#include "store/QYLFileManagerFolderImport.h"
#include "platform/DispatchQueue.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Makes the first free folder name for `name` in `folder` and answers its path; the
// folder is created here so that two imports never pick the same name.
QString claimFolder(const QString &folder, const QString &name)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The name can be taken between this check and the mkdir, so a failed mkdir means asking
        // for a fresh name. If the parent folder itself is gone, retrying cannot help and the loop
        // ends early.
        const QString candidate = QYLFileManager::uniquePath(folder, name);
        if (QDir().mkdir(candidate)) return candidate;
        if (!QFileInfo(folder).isDir()) return {};
    }
    return {};
}

bool copyContents(const QString &from, const QString &to, int depth)
{
    // The source's own level is depth 0, so a folder at level 65 fails the import. This also ends
    // the recursion when the destination lies inside the source and the copy keeps meeting itself.
    if (depth > 64) return false;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Tested before isDir and isFile, because both follow a link to its target.
        if (entry.isSymLink()) continue;
        const QString target = to + QLatin1Char('/') + entry.fileName();   // not QDir::filePath: see uniquePath
        if (entry.isDir()) {
            if (!QDir().mkdir(target) || !copyContents(entry.absoluteFilePath(), target, depth + 1)) return false;
        } else if (entry.isFile()) {
            if (!QFile::copy(entry.absoluteFilePath(), target)) return false;
            // The copy takes over the source's permissions, so a read-only file would otherwise
            // stay read-only here. The result does not affect the import.
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
        }
    }
    return true;
}
}

QString QYLFileManagerFolderImport::copyFolderInto(const QString &sourcePath, const QString &destinationFolder)
{
    const QFileInfo source(sourcePath);
    if (!source.isDir() || source.isSymLink() || !QDir().mkpath(destinationFolder)) return {};
    const QString target = claimFolder(destinationFolder, source.fileName());
    if (target.isEmpty()) return {};
    if (!copyContents(source.absoluteFilePath(), target, 0)) {
        QDir(target).removeRecursively();
        return {};
    }
    return target;
}

void QYLFileManagerFolderImport::importFolderFromPath(QYLFileManager &, const QString &sourcePath,
                                                      const QYLEntityFile &folder,
                                                      const QYLFileManager::ImportCompletion &completion)
{
    // Path and type are read out now because the folder reference may not outlive this call; the
    // queued work holds only copies.
    const QString destination = folder.path();
    const QYLDocumentType type = folder.documentType() > 0 ? folder.documentType() : QYLDocumentTypeLocal;
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([sourcePath, destination, type, completion]() {
        const QString target = copyFolderInto(sourcePath, destination);
        dispatchMainAsync([target, type, completion]() {
            QYLEntityFilePtr entity;
            if (!target.isEmpty()) {
                entity = std::make_shared<QYLFileItem>(target, true);
                entity->setDocumentType(type);
            }
            if (completion) completion(entity);
        });
    });
}
