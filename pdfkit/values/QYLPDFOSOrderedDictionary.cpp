/*
 * Renders dynamic values as property-list style text for dictionary descriptions. text() picks a
 * form from the run-time type of the variant; containers go to listText() and mapText(), which
 * call text() again for each member one level deeper, so nested data unfolds by mutual recursion.
 * Numbers are widened and handed to the header's template, which applies the locale.
 */
#include "pdfkit/values/QYLPDFOSOrderedDictionary.h"
#include <QDateTime>
#include <QStringList>

namespace QYLPDFOSOrderedDictionaryText {

namespace {
QString listText(const QVariantList &list, const QLocale *locale, int indent)
{
    // Four spaces per level, and a negative indent counts as zero: indent 2 gives eight spaces,
    // indent -1 gives none.
    const QString prefix(qMax(0, indent) * 4, QLatin1Char(' '));
    QString out = prefix + QStringLiteral("(\n");
    for (qsizetype i = 0; i < list.size(); ++i) {
        out += prefix + QStringLiteral("    ") + text(list.at(i), locale, indent + 1);
        // Commas separate the items, so the last one gets only the line break.
        out += i + 1 < list.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    out += prefix + QLatin1Char(')');
    return out;
}

QString mapText(const QVariantMap &map, const QLocale *locale, int indent)
{
    const QString prefix(qMax(0, indent) * 4, QLatin1Char(' '));
    QString out = prefix + QStringLiteral("{\n");
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out += prefix + QStringLiteral("    ") + it.key() + QStringLiteral(" = ") + text(it.value(), locale, indent + 1)
            + QStringLiteral(";\n");
    out += prefix + QLatin1Char('}');
    return out;
}
} // namespace

QString text(const QVariant &value, const QLocale *locale, int indent)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QStringLiteral("<null>");
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return text(qlonglong(value.toLongLong()), locale, indent);
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return text(qulonglong(value.toULongLong()), locale, indent);
    case QMetaType::Float:
    case QMetaType::Double:
        return text(value.toDouble(), locale, indent);
    case QMetaType::QByteArray:
        return text(value.toByteArray(), locale, indent);
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return listText(value.toList(), locale, indent);
    case QMetaType::QVariantMap:
        return mapText(value.toMap(), locale, indent);
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        // A hash has no stable order, so its entries go through a sorted map first and equal
        // hashes print alike.
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
        return mapText(map, locale, indent);
    }
    case QMetaType::QDateTime:
        // UTC makes the same instant read the same whatever time zone the value carries.
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    default:
        break;
    }
    // A type that does not convert to text, or converts to empty text, is shown by its type name,
    // for instance <QSize>.
    const QString converted = value.toString();
    if (!converted.isEmpty()) return converted;
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

QString text(const QByteArray &value, const QLocale *, int)
{
    return QLatin1Char('<') + QString::fromLatin1(value.toHex()) + QLatin1Char('>');
}

} // namespace QYLPDFOSOrderedDictionaryText
