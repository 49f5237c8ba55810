/*
 * Looks up texts in one in-memory table guarded by a read-write lock, which loading replaces
 * whole.
 */
#include "platform/QYLLocalized.h"
#include "platform/AppPaths.h"
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QReadWriteLock>

namespace {
QReadWriteLock &tableLock()
{
    static QReadWriteLock lock;
    return lock;
}
QHash<QString, QString> &table()
{
    static QHash<QString, QString> t;
    return t;
}
}

QString QYLLocalized(const QString &key)
{
    QReadLocker locker(&tableLock());
    auto it = table().constFind(key);
    // An empty translation counts as missing, so the user sees the key instead of a blank.
    if (it == table().constEnd() || it->isEmpty()) return key;
    return *it;
}

namespace QYLLocalization {
void setTable(const QHash<QString, QString> &t)
{
    QWriteLocker locker(&tableLock());
    table() = t;
}

bool loadDefaultTable()
{
    QFile f(AppPaths::resource(QStringLiteral("Localizable.json")));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) return false;
    QHash<QString, QString> t;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.value().isString()) t.insert(it.key(), it.value().toString());
    // Only a file that parsed to an object gets here, so a failed load leaves the current table as
    // it was. Entries that are not strings were skipped.
    setTable(t);
    return true;
}
}
