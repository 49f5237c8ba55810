/*
 * Turns the settings JSON into groups of typed items and finds items again by key or by value. The
 * loading step reads the file and hands its bytes to the parser, which leaves out an unusable item
 * and carries on with the rest. A file that can't be opened, or a root that isn't an object, sets
 * the error and gives an empty schema.
 */
#include "frame/QYLSettingsSchema.h"
#include "platform/AppPaths.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

int QYLSettingsItem::indexOfValue(const QVariant &value) const
{
    // An invalid variant reads as empty text and could match a choice whose text is empty, so it
    // is ruled out first.
    if (!value.isValid()) return -1;
    // Comparing text lets a number 2 match a stored "2". If two choices have the same text, the
    // first one wins.
    const QString text = value.toString();
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].toString() == text) return i;
    }
    return -1;
}

QString QYLSettingsSchema::defaultPath() { return AppPaths::resource(QStringLiteral("Settings.json")); }

QYLSettingsSchema QYLSettingsSchema::load(const QString &path, QYLError *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        QYLError::set(error, QStringLiteral("QYLSettings"), 1, QStringLiteral("cannot read ") + path);
        return {};
    }
    return fromJson(f.readAll(), error);
}

QYLSettingsSchema QYLSettingsSchema::fromJson(const QByteArray &json, QYLError *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        QYLError::set(error, QStringLiteral("QYLSettings"), 2, parseError.errorString());
        return {};
    }
    QYLSettingsSchema schema;
    const QJsonObject root = doc.object();
    schema.title = root.value(QStringLiteral("title")).toString();
    for (const QJsonValue &g : root.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject go = g.toObject();
        QYLSettingsGroup group;
        group.title = go.value(QStringLiteral("title")).toString();
        for (const QJsonValue &i : go.value(QStringLiteral("items")).toArray()) {
            const QJsonObject io = i.toObject();
            QYLSettingsItem item;
            const QString type = io.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("toggle")) item.type = QYLSettingsItem::Type::Toggle;
            else if (type == QLatin1String("choice")) item.type = QYLSettingsItem::Type::Choice;
            else if (type == QLatin1String("text")) item.type = QYLSettingsItem::Type::Text;
            else continue;
            item.key = io.value(QStringLiteral("key")).toString();
            if (item.key.isEmpty()) continue;
            item.title = io.value(QStringLiteral("title")).toString();
            item.defaultValue = io.value(QStringLiteral("default")).toVariant();
            if (item.type == QYLSettingsItem::Type::Choice) {
                item.values = io.value(QStringLiteral("values")).toArray().toVariantList();
                for (const QJsonValue &t : io.value(QStringLiteral("titles")).toArray()) item.titles << t.toString();
                // Equal counts mean that an index found in values also fits titles, which the form
                // relies on when it labels a choice. Values 0, 1, 2 with two titles drop the whole
                // item.
                if (item.values.isEmpty() || item.values.size() != item.titles.size()) continue;
                // Whole numbers stay integers (JSON numbers come back as doubles).
                for (QVariant &v : item.values) {
                    // A double 2.0 becomes the integer 2, while 0.5 differs from its truncated
                    // value 0 and stays a double.
                    if (v.typeId() == QMetaType::Double && v.toDouble() == double(qint64(v.toDouble())))
                        v = qint64(v.toDouble());
                }
                if (item.defaultValue.typeId() == QMetaType::Double) item.defaultValue = qint64(item.defaultValue.toDouble());
            }
            group.items << item;
        }
        // A group left with no usable items is dropped too, so the form gets no empty box.
        if (!group.items.isEmpty()) schema.groups << group;
    }
    return schema;
}

// The pointer leads into this schema's own lists, so it holds only while the schema lives and
// those lists stay unchanged. With a repeated key the first item is found; an unknown key gives
// nullptr.
const QYLSettingsItem *QYLSettingsSchema::itemForKey(const QString &key) const
{
    for (const QYLSettingsGroup &g : groups) {
        for (const QYLSettingsItem &i : g.items) {
            if (i.key == key) return &i;
        }
    }
    return nullptr;
}
