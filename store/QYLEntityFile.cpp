/*
 * Works out an entity's name, PDF flag and parent from the path text alone, and swaps the home
 * folder for "~" and back. The public constructor derives what the protected one takes ready-made,
 * so a listing that knows the name skips that work. Only the cover image and the parent lookup
 * reach beyond the text, through the thumbnail queue and the provider.
 */
#include "store/QYLEntityFile.h"
#include "platform/AppPaths.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLThumbnailQueue.h"
#include <QFileInfo>

namespace {
QString lastComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

bool hasPDFExtension(const QString &name)
{
    // The text after the last dot decides: "a.PDF" counts, a bare "pdf" does not.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && QStringView(name).mid(dot + 1).compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}
}

QYLEntityFile::QYLEntityFile(const QString &path, bool isDirectory)
    : QYLEntityFile(path, lastComponent(path), isDirectory, !isDirectory && hasPDFExtension(lastComponent(path)))
{
}

QYLEntityFile::QYLEntityFile(const QString &path, const QString &name, bool isDirectory, bool pdfFile)
    : m_isDirectory(isDirectory), m_pdfFile(pdfFile), m_fileID(path), m_fileName(name), m_path(path)
{
}

QString QYLEntityFile::parentPath() const
{
    // "/a/b/" gives "/a", "/a" gives "/", and a bare name gives a null string.
    QString p = m_path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    if (slash == 0) return QStringLiteral("/");
    return p.left(slash);
}

QString QYLEntityFile::abbreviateHome(const QString &path)
{
    const QString home = AppPaths::home();
    if (path == home) return QStringLiteral("~");
    // The added slash keeps "/home/u2" from passing as a path inside "/home/u".
    if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString QYLEntityFile::expandHome(const QString &path)
{
    if (path == QLatin1String("~")) return AppPaths::home();
    if (path.startsWith(QLatin1String("~/"))) return AppPaths::home() + path.mid(1);
    return path;
}

QString QYLEntityFile::relativePath() const { return abbreviateHome(m_path); }

QYLEntityFilePtr QYLEntityFile::parentFolder() const
{
    return QYLFileManagerProvider::fileManagerWithType(m_documentType)->parentFolderOfFile(*this);
}

QImage QYLFileItem::thumbnailImage() const
{
    const QString cover = QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(pdfFilePath());
    if (!QFileInfo::exists(cover)) return QImage();
    return QImage(cover);
}
