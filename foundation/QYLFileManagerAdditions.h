#pragma once
// File-manager additions (QYLExtension): emptying and moving a folder's contents, file
// sizes and free names in a folder. Blocking work on the calling thread.
#include <QString>
#include <QStringList>

namespace QYLExtension {

// Removes every entry directly inside the folder (hidden ones included); the folder
// stays. Symbolic links are removed, never followed. Failures are skipped.
void removeAllContentsOfDirectoryAtPath(const QString &path);
// The same for entries whose names begin with `prefix` (case-sensitive); an empty prefix
// removes nothing.
void removeAllContentsOfDirectoryAtPath(const QString &path, const QString &prefix);
// The item's size in bytes (a link's own size), 0 when it does not exist.
qint64 fileSizeAtPath(const QString &path);
// Moves each entry directly inside `source` to an entry of the same name inside
// `destination`; an existing name is never replaced. Every entry is tried; the answer is
// false when any of them could not be moved (or the source could not be listed).
bool moveContentOfDirectoryAtPath(const QString &source, const QString &destination);
// A file name no entry of `folder` has: `expected` itself, or "base (n).ext" for the
// first free n. Entries differing only in case count as taken when `ignoreCase` is true.
QString fileNameExpected(const QString &expected, const QString &folder, bool ignoreCase);
bool arrayContainsString(const QStringList &array, const QString &string, bool ignoreCase);

}
