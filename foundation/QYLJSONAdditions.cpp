/*
 * Converts between JSON text and QVariant trees by way of QJsonDocument, which takes an object or
 * an array at the top; other input gives a null or invalid result.
 */
#include "foundation/QYLJSONAdditions.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace JSONExtension {

QString stringWithJSONObject(const QVariant &object)
{
    if (!object.isValid()) return {};
    // A lone string, number or boolean becomes neither object nor array here, so it ends in the
    // null string.
    const QJsonValue value = QJsonValue::fromVariant(object);
    QJsonDocument doc;
    if (value.isObject()) doc = QJsonDocument(value.toObject());
    else if (value.isArray()) doc = QJsonDocument(value.toArray());
    else return {};
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

QVariant JSONObjectWithString(const QString &string)
{
    if (string.isNull()) return {};
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(string.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || doc.isNull()) return {};
    return doc.toVariant();
}

} // namespace JSONExtension
