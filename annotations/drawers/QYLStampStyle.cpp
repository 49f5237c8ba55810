#include "annotations/drawers/QYLStampStyle.h"

#include "platform/AppPaths.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>
#include <mutex>

namespace {

QVariant readValue(QXmlStreamReader &xml, int depth);

// Reads the children of <dict> up to its end tag.
QVariant readDict(QXmlStreamReader &xml, int depth, QStringList *order)
{
    QVariantMap map;
    QString key;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
            continue;
        }
        const QVariant value = readValue(xml, depth + 1);
        if (xml.hasError()) return QVariant();
        if (!key.isNull()) {
            if (order && !map.contains(key)) order->append(key);
            map.insert(key, value);
        }
        key.clear();
    }
    return map;
}

QVariant readValue(QXmlStreamReader &xml, int depth)
{
    // Deeper lists are not style lists; refuse them rather than recurse without end.
    if (depth > 32) {
        xml.raiseError(QStringLiteral("nested too deeply"));
        return QVariant();
    }
    const QStringView name = xml.name();
    if (name == QLatin1String("dict")) return readDict(xml, depth, nullptr);
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            list.append(readValue(xml, depth + 1));
            if (xml.hasError()) return QVariant();
        }
        return list;
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        xml.skipCurrentElement();
        return value;
    }
    const QString text = xml.readElementText();
    if (name == QLatin1String("string")) return text;
    if (name == QLatin1String("real")) return text.trimmed().toDouble();
    if (name == QLatin1String("integer")) return text.trimmed().toLongLong();
    if (name == QLatin1String("date")) return QDateTime::fromString(text.trimmed(), Qt::ISODate);
    return text;
}

QByteArray readShipped()
{
    QFile file(AppPaths::resource(QStringLiteral("stampStyle.plist")));
    return file.open(QIODevice::ReadOnly) ? file.read(4 << 20) : QByteArray();
}

} // namespace

QVariant QYLStampStyle::readPropertyList(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return QVariant();
    if (!xml.readNextStartElement()) return QVariant();
    const QVariant value = readValue(xml, 0);
    return xml.hasError() ? QVariant() : value;
}

QYLStampStyle::QYLStampStyle()
{
    static std::once_flag once;
    static QVariantMap styles;
    static QStringList names;
    std::call_once(once, [] {
        QXmlStreamReader xml(readShipped());
        if (xml.readNextStartElement() && xml.name() == QLatin1String("plist") && xml.readNextStartElement()
            && xml.name() == QLatin1String("dict")) {
            const QVariant root = readDict(xml, 0, &names);
            if (xml.hasError()) names.clear();
            else styles = root.toMap();
        }
    });
    m_styles = styles;
    m_names = names;
}

QYLStampStyle::QYLStampStyle(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    QXmlStreamReader xml(file.read(4 << 20));
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist") || !xml.readNextStartElement()
        || xml.name() != QLatin1String("dict"))
        return;
    const QVariant root = readDict(xml, 0, &m_names);
    if (xml.hasError()) {
        m_names.clear();
        return;
    }
    m_styles = root.toMap();
}

QVariantMap QYLStampStyle::styleForStamp(const QString &name) const
{
    return m_styles.value(name).toMap();
}
