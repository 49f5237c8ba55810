#pragma once
// Importing a whole folder into a folder of the library: the folder is copied under
// its own name, made unique like a file's (" 1", " 2", ... appended). The copy runs
// on a background queue; the completion runs on the main thread with the new folder's
// entity, or with nullptr when the source is not a folder or the copy failed (a
// partial copy is removed). Symbolic links and special files inside the source are
// not copied.
#include "store/QYLFileManager.h"

namespace QYLFileManagerFolderImport {
void importFolderFromPath(QYLFileManager &manager, const QString &sourcePath, const QYLEntityFile &folder,
                          const QYLFileManager::ImportCompletion &completion);
// The copy itself, on the calling thread. Answers the new folder's path, or an empty
// string.
QString copyFolderInto(const QString &sourcePath, const QString &destinationFolder);
}
