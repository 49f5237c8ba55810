/*
 * Splits file names, makes folders and finds unused names. The splitting methods and the renaming
 * share extensionDot, so they agree on where an extension begins. Nothing here reserves a name:
 * the renaming compares only with the list it is given.
 */
#include "foundation/QYLFileHelper.h"
#include "foundation/QYLStringAdditions.h"
#include <QDir>
#include <QFileInfo>

namespace {
qsizetype extensionDot(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // With no slash the index is -1, so ".cfg" has its dot at 0 and no extension. In "a.b/c" the
    // dot lies before the slash and is ignored as well.
    if (dot <= slash + 1) return -1;   // none, or a leading dot of a hidden name
    return dot;
}
}

QString QYLFileHelper::baseName(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    QString base = dot < 0 ? name : name.left(dot);
    return base.mid(base.lastIndexOf(QLatin1Char('/')) + 1);
}

QString QYLFileHelper::extension(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool QYLFileHelper::createIfNeededDirectory(const QString &path)
{
    if (path.isEmpty()) return false;
    if (QFileInfo::exists(path)) return true;
    return QDir().mkpath(path);
}

QString QYLFileHelper::randomFileNameWithExtension(const QString &ext)
{
    const QString uuid = QYLExtension::stringWithNewUUID();
    return ext.isEmpty() ? uuid : uuid + QLatin1Char('.') + ext;
}

QString QYLFileHelper::renameFileWithName(const QString &name, const QStringList &taken)
{
    if (!taken.contains(name, Qt::CaseSensitive)) return name;
    const qsizetype dot = extensionDot(name);
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    // Ends because the list is finite. With "a.pdf" taken the first try is "a (1).pdf"; a taken "a
    // (1).pdf" leads to "a (1) (1).pdf", as an existing number is not recognised.
    for (qint64 n = 1;; ++n) {
        QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (!ext.isEmpty()) candidate += QLatin1Char('.') + ext;
        if (!taken.contains(candidate, Qt::CaseSensitive)) return candidate;
    }
}
