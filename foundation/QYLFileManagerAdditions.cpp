/*
 * Empties folders, moves their contents and picks free names, with entriesOf as the common way to
 * list a folder. Links are handled as entries in their own right, so deleting or moving one leaves
 * its target alone. Moves try a rename first and fall back to copying and deleting across file
 * systems.
 */
#include "foundation/QYLFileManagerAdditions.h"
#include "foundation/QYLFileHelper.h"
#include "platform/QYLFileNames.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// ok tells an empty folder from one that is missing or unreadable, since both give an empty list.
QStringList entriesOf(const QString &path, bool *ok = nullptr)
{
    QDir dir(path);
    const bool exists = dir.exists() && QFileInfo(path).isReadable();
    if (ok) *ok = exists;
    if (!exists) return {};
    // The System flag brings in broken links and special files such as sockets, which would
    // otherwise be left behind.
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    // isDir follows links, so the link test must come first; otherwise a link to a folder would
    // have its target's contents deleted.
    if (info.isSymLink() || !info.isDir()) return QFile::remove(path);
    return QDir(path).removeRecursively();
}

bool exists(const QString &path)
{
    struct ::stat st;
    // lstat does not follow links, so a dangling link still counts as occupying its name.
    return ::lstat(QYLFileNames::encodeName(path).constData(), &st) == 0;
}

// Copies a folder tree (links as links), for moves across file systems.
bool copyTree(const QString &from, const QString &to)
{
    const QFileInfo info(from);
    if (info.isSymLink()) return QFile::link(info.symLinkTarget(), to);
    if (!info.isDir()) return QFile::copy(from, to);
    // mkdir fails on an existing folder, so a tree is never merged into one already there.
    if (!QDir().mkdir(to)) return false;
    for (const QString &name : entriesOf(from))
        if (!copyTree(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name)) return false;
    return true;
}

bool moveEntry(const QString &from, const QString &to)
{
    if (exists(to)) return false;
    const QByteArray a = QYLFileNames::encodeName(from);
    const QByteArray b = QYLFileNames::encodeName(to);
    // The kernel itself refuses an existing target here, which covers a file appearing after the
    // check above.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
    // EXDEV means another file system, while EINVAL and ENOSYS mean the flag or the call is not
    // supported. Other errors, an existing target among them, are final.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) return false;
    if (errno != EXDEV) {
        // A file system without no-replace renames: check, then rename.
        if (exists(to)) return false;
        if (::rename(a.constData(), b.constData()) == 0) return true;
        if (errno != EXDEV) return false;
    }
    // A partial copy is cleared away and the source is left whole; the source is deleted only
    // after the full copy has succeeded.
    if (!copyTree(from, to)) {
        removeEntry(to);
        return false;
    }
    return removeEntry(from);
}

QString folded(const QString &s)
{
    // Decomposing splits letters from their accents, so dropping the marks makes "É" and "e" fold
    // to the same text.
    const QString d = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out.toCaseFolded();
}

} // namespace

namespace QYLExtension {

void removeAllContentsOfDirectoryAtPath(const QString &path)
{
    for (const QString &name : entriesOf(path)) removeEntry(path + QLatin1Char('/') + name);
}

void removeAllContentsOfDirectoryAtPath(const QString &path, const QString &prefix)
{
    // Every name starts with the empty string, so without this check the whole folder would be
    // emptied.
    if (prefix.isEmpty()) return;
    for (const QString &name : entriesOf(path))
        if (name.startsWith(prefix, Qt::CaseSensitive)) removeEntry(path + QLatin1Char('/') + name);
}

qint64 fileSizeAtPath(const QString &path)
{
    if (path.isEmpty()) return 0;
    struct ::stat st;
    if (::lstat(QYLFileNames::encodeName(path).constData(), &st) != 0) return 0;
    return qint64(st.st_size);
}

bool moveContentOfDirectoryAtPath(const QString &source, const QString &destination)
{
    bool listed = false;
    const QStringList names = entriesOf(source, &listed);
    if (!listed) return false;
    bool all = true;
    for (const QString &name : names)
        if (!moveEntry(source + QLatin1Char('/') + name, destination + QLatin1Char('/') + name)) all = false;
    return all;
}

bool arrayContainsString(const QStringList &array, const QString &string, bool ignoreCase)
{
    return array.contains(string, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

QString fileNameExpected(const QString &expected, const QString &folder, bool ignoreCase)
{
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir()) return expected;
    const QString base = QYLFileHelper::baseName(expected);
    const QString ext = QYLFileHelper::extension(expected);
    const QString foldedBase = folded(base);
    // Narrows the listing once, before the numbering loop. Each candidate starts with base, so an
    // entry that could clash with it is already in this list; accents and case are folded only for
    // this step.
    QStringList near;
    for (const QString &name : entriesOf(folder))
        if (folded(name).startsWith(foldedBase)) near << name;
    // The real comparison uses unfolded names. With "plan.pdf" present, "Plan.pdf" becomes "Plan
    // (1).pdf" when case is ignored and stays as it is otherwise.
    if (!arrayContainsString(near, expected, ignoreCase)) return expected;
    for (qint64 n = 1;; ++n) {
        QString candidate = base + QStringLiteral(" (%1)").arg(n);
        if (!ext.isEmpty()) candidate += QLatin1Char('.') + ext;
        if (!arrayContainsString(near, candidate, ignoreCase)) return candidate;
    }
}

}
