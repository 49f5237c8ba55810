#pragma once
// JSON additions (JSONExtension): JSON text to value trees and back.
#include <QString>
#include <QVariant>

namespace JSONExtension {

// Compact JSON text of a QVariantMap / QVariantList (or anything QJsonDocument takes);
// a null QString for an invalid value or one that is no JSON object or array.
QString stringWithJSONObject(const QVariant &object);
// The value of a JSON text (an object or array at the top); an invalid QVariant for a
// null string or text that is not valid JSON.
QVariant JSONObjectWithString(const QString &string);

} // namespace JSONExtension
