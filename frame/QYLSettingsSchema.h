#pragma once
// The description of the settings screen: groups of items, each a toggle (boolean), a
// choice among listed values, or a text, bound to a user-defaults key. Read from a
// JSON resource ("Settings.json"):
//   { "title": ..., "groups": [ { "title": ..., "items": [
//       { "type": "toggle"|"choice"|"text", "key": ..., "title": ..., "default": ...,
//         "values": [...], "titles": [...] } ] } ] }
// Items with an unknown type, no key, or choices whose values and titles differ in
// number are left out.
#include "platform/QYLError.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct QYLSettingsItem {
    enum class Type { Toggle, Choice, Text };
    Type type = Type::Toggle;
    QString key;
    QString title;
    QVariant defaultValue;
    QVariantList values;   // choices
    QStringList titles;    // choices

    // The index of `value` among the choices (compared as text), or -1.
    int indexOfValue(const QVariant &value) const;
};

struct QYLSettingsGroup {
    QString title;
    QList<QYLSettingsItem> items;
};

struct QYLSettingsSchema {
    QString title;
    QList<QYLSettingsGroup> groups;

    static QYLSettingsSchema load(const QString &path, QYLError *error = nullptr);
    static QYLSettingsSchema fromJson(const QByteArray &json, QYLError *error = nullptr);
    static QString defaultPath();
    const QYLSettingsItem *itemForKey(const QString &key) const;
};
