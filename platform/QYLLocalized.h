#pragma once
// The one lookup of user-visible texts. Keys are the English texts; a key without an
// entry in the table answers the key itself.
#include <QString>
#include <QHash>

QString QYLLocalized(const QString &key);
inline QString QYLLocalized(const char *key) { return QYLLocalized(QString::fromUtf8(key)); }

namespace QYLLocalization {
// Replaces the table (tests; a translation loaded at start-up).
void setTable(const QHash<QString, QString> &table);
// Loads "resources/Localizable.json" (an object of key → text) when it exists.
bool loadDefaultTable();
}
