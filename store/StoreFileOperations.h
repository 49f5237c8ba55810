#pragma once
// The file-system steps of the store's operations, on POSIX calls, none of which replaces an
// existing item. Paths are the file system's bytes (QYLFileNames::encodeName). Each answers 0 or the
// errno of the step that failed; on failure nothing half-made is left behind (except where
// said).
//
// Copies: with Links::FileLinksAsFiles a link to a regular file is copied as the file it
// names, with Links::AsLinks (a move's copy: the same tree arrives) as a link; a link to
// anything else is copied as a link (never followed); with Links::Skip no link is copied; fifos, sockets and devices are left out. Regular
// files keep their mode, times and "user." attributes (where the target file system takes
// them), and are on disk (fsync) before they are named.
//
// Folder copies and removals walk without recursion, through descriptors of the folders they
// are in (openat and its kin), never through a link, so neither the depth of a tree nor the
// length of its paths limits them.
#include <QByteArray>

namespace StoreFileOperations {

enum class Links { FileLinksAsFiles, AsLinks, Skip };

// rename(2) that never replaces `to` (EEXIST instead). Where the file system has no
// RENAME_NOREPLACE, files go by link + unlink; folders are renamed after a check.
int renameNoReplace(const QByteArray &from, const QByteArray &to);

// Copies the item at `source` into `folder` under a new hidden name (made exclusively) and
// answers that path in `copy`. A partial copy is removed.
int copyToHiddenSibling(const QByteArray &source, const QByteArray &folder, QByteArray *copy,
                        Links links = Links::FileLinksAsFiles);

// Removes the item (a folder with everything in it; links are removed, never followed). A
// missing item counts as removed. On failure, what could be removed is gone.
int removeItem(const QByteArray &path);

// fsync of a folder, so that names made in it are on disk.
void syncFolder(const QByteArray &folder);

// Whether `inner` is `outer` itself or lies inside it (after resolving both); false when
// either cannot be resolved.
bool isSameOrInside(const QByteArray &inner, const QByteArray &outer);

}
