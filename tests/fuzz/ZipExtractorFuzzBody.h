#pragma once
// One run of the zip fuzzer over some bytes: the bytes as an archive file, unpacked as the
// open-in import does (without a password first, then with one when the archive asks for
// it), under small caps, into a fresh folder; then what landed is held against what the
// extractor promises: nothing outside the folder, no link or special file, no more bytes
// than the cap. Shared by the libFuzzer target and the regression test of its inputs.
#include "foundation/QYLZipExtractor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace ZipExtractorFuzz {

// The password of the encrypted seeds.
inline QString password() { return QStringLiteral("fuzz"); }

inline QYLZipLimits limits()
{
    QYLZipLimits l;
    l.maxExpandedBytes = 1 << 20;
    l.maxEntries = 64;
    return l;
}

inline QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// What is wrong with the folders after one extraction, or an empty string.
inline QString checkFolders(const QString &work, const QString &outer, const QString &unpack, qint64 cap)
{
    const QStringList top = entriesOf(work);
    if (top != QStringList{QStringLiteral("cwd"), QStringLiteral("in.zip"), QStringLiteral("out")})
        return QStringLiteral("written beside the archive: ") + top.join(QLatin1Char(' '));
    const QStringList here = entriesOf(QDir(work).filePath(QStringLiteral("cwd")));
    if (!here.isEmpty()) return QStringLiteral("written into the current folder: ") + here.join(QLatin1Char(' '));
    const QStringList beside = entriesOf(outer);
    if (beside != QStringList{QStringLiteral("unpack")})
        return QStringLiteral("written beside the folder: ") + beside.join(QLatin1Char(' '));
    qint64 bytes = 0;
    QDirIterator it(unpack, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("cannot stat ") + path;
        if (S_ISREG(st.st_mode)) bytes += st.st_size;
        else if (!S_ISDIR(st.st_mode)) return QStringLiteral("a link or special file: ") + path;
    }
    if (bytes > cap) return QStringLiteral("%1 bytes written over a cap of %2").arg(bytes).arg(cap);
    return {};
}

// `work` is an empty folder of the caller's; it is left empty again. The extraction runs
// with the current folder inside it (and then set back), so that what lands there is seen.
// Answers what went wrong, or an empty string.
inline QString exerciseZipExtractor(const QByteArray &input, const QString &work)
{
    const QDir dir(work);
    const QString archive = dir.filePath(QStringLiteral("in.zip"));
    const QString outer = dir.filePath(QStringLiteral("out"));
    const QString unpack = QDir(outer).filePath(QStringLiteral("unpack"));
    const QString sentinel = dir.filePath(QStringLiteral("cwd"));
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size()) return QStringLiteral("cannot write the archive");
    file.close();
    const QString previous = QDir::currentPath();
    if (!QDir().mkpath(sentinel) || !QDir::setCurrent(sentinel)) return QStringLiteral("cannot enter the folder");

    QString problem;
    for (const QString &pw : {QString(), password()}) {
        QDir(outer).removeRecursively();
        if (!QDir().mkpath(unpack)) {
            problem = QStringLiteral("cannot make the folder");
            break;
        }
        const QYLZipExtractor::Result result = QYLZipExtractor::extract(archive, unpack, pw, limits());
        problem = checkFolders(work, outer, unpack, limits().maxExpandedBytes);
        if (!problem.isEmpty() || result.status != QYLZipExtractor::Status::NeedsPassword) break;
    }
    QDir::setCurrent(previous);
    QDir(outer).removeRecursively();
    QDir(sentinel).removeRecursively();
    QFile::remove(archive);
    return problem;
}

} // namespace ZipExtractorFuzz
