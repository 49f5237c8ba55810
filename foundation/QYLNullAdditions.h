#pragma once
// Null additions (QYLExtension): a null standing where a dictionary was expected behaves
// as an empty dictionary instead of failing.
#include <QString>
#include <QVariant>

namespace QYLExtension {

// The entry for `key` when `dictionary` holds a QVariantMap (or QVariantHash); a null
// QVariant for every key of a null or any other value.
inline QVariant objectForKey(const QVariant &dictionary, const QString &key)
{
    if (dictionary.typeId() == QMetaType::QVariantMap) return dictionary.toMap().value(key);
    if (dictionary.typeId() == QMetaType::QVariantHash) return dictionary.toHash().value(key);
    return {};
}

} // namespace QYLExtension
