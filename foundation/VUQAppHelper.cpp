/*
 * Answers the application's version, its documents folder and the paths of its shipped resources
 * from what Qt and AppPaths report.
 */
#include "foundation/VUQAppHelper.h"
#include "platform/AppPaths.h"
#include <QCoreApplication>
#include <QFileInfo>

QString VUQAppHelper::currentVersion() { return QCoreApplication::applicationVersion(); }

QString VUQAppHelper::documentPath()
{
    const QString path = AppPaths::documents();
    return path.isEmpty() ? QString() : path;
}

QString VUQAppHelper::pathForResource(const QString &name, const QString &type)
{
    // Empty names and names with ".." answer null before a path is built.
    if (name.isEmpty() || name.contains(QLatin1String(".."))) return QString();
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString path = AppPaths::resource(file);
    return QFileInfo::exists(path) ? path : QString();
}
