/*
 * Finds the data root and the resource folder on first use, keeps each in a function-local static
 * behind one mutex, and derives the other paths by joining strings. Once a folder is found,
 * changes to the environment go unnoticed until reset() empties both statics. Asking for a path
 * creates nothing on disk; ensureFolders() does that.
 */
#include "platform/AppPaths.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#ifndef FOLIVEX_SOURCE_RESOURCES
#define FOLIVEX_SOURCE_RESOURCES ""
#endif

namespace {
QMutex &pathMutex()
{
    static QMutex m;
    return m;
}
QString &cachedHome()
{
    static QString h;
    return h;
}
QString &cachedResources()
{
    static QString r;
    return r;
}
}

namespace AppPaths {
QString home()
{
    // The mutex is not recursive, so code holding it must not call home() or a function built on
    // it.
    QMutexLocker locker(&pathMutex());
    if (cachedHome().isEmpty()) {
        QString root = qEnvironmentVariable("FOLIVEX_HOME");
        if (root.isEmpty()) {
            QString data = qEnvironmentVariable("XDG_DATA_HOME");
            if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
            root = data + QStringLiteral("/folivex");
        }
        // A relative root is resolved against the working directory of this first call, so a later
        // change of directory does not move it.
        cachedHome() = QDir::cleanPath(QDir(root).absolutePath());
    }
    return cachedHome();
}

QString documents() { return home() + QStringLiteral("/Documents"); }
QString library() { return home() + QStringLiteral("/Library"); }
QString caches() { return home() + QStringLiteral("/Library/Caches"); }
QString tmp() { return home() + QStringLiteral("/tmp"); }

QString resources()
{
    QMutexLocker locker(&pathMutex());
    if (!cachedResources().isEmpty()) return cachedResources();
    QStringList candidates;
    const QString env = qEnvironmentVariable("FOLIVEX_RESOURCES");
    if (!env.isEmpty()) candidates << env;
    // applicationDirPath() needs the application object; without one these two candidates are
    // skipped.
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        candidates << exeDir + QStringLiteral("/resources") << exeDir + QStringLiteral("/../share/folivex/resources");
    }
    candidates << QStringLiteral(FOLIVEX_SOURCE_RESOURCES);
    for (const QString &c : candidates) {
        if (!c.isEmpty() && QFileInfo(c).isDir()) {
            cachedResources() = QDir::cleanPath(QDir(c).absolutePath());
            return cachedResources();
        }
    }
    // Nothing is cached here, so the next call searches again.
    return QString::fromUtf8(FOLIVEX_SOURCE_RESOURCES);
}

QString resource(const QString &relative) { return resources() + QLatin1Char('/') + relative; }

bool ensureFolders()
{
    bool ok = true;
    // mkpath() stands before ok so that one failure does not keep the remaining folders from being
    // made.
    for (const QString &p : {documents(), library(), caches(), tmp()}) ok = QDir().mkpath(p) && ok;
    return ok;
}

void reset()
{
    QMutexLocker locker(&pathMutex());
    cachedHome().clear();
    cachedResources().clear();
}
}
