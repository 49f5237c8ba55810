#pragma once
// Object additions (NSObjectExtension): declared properties and methods of a QObject or a
// Q_GADGET as the meta-object system reports them.
//
// propertiesDictionary: for each property that `classType` itself declares (in declaration
// order) the object's value under the property name, then the same for each ancestor up
// to, not including, QObject (a gadget's chain ends at its topmost gadget). A null value
// (invalid, or null as QVariant::isNull tells) is left out with withoutNull, else stored
// as a QVariant of std::nullptr_t.
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace NSObjectExtension {

QVariantMap propertiesDictionaryOfObject(const QObject *object, const QMetaObject *classType, bool withoutNull);
inline QVariantMap propertiesDictionary(const QObject *object)
{
    return propertiesDictionaryOfObject(object, object ? object->metaObject() : nullptr, false);
}
inline QVariantMap propertiesDictionaryWithoutNull(const QObject *object)
{
    return propertiesDictionaryOfObject(object, object ? object->metaObject() : nullptr, true);
}

// For a Q_GADGET value: propertiesDictionaryOfGadget(&value, &T::staticMetaObject, ...).
QVariantMap propertiesDictionaryOfGadget(const void *gadget, const QMetaObject *classType, bool withoutNull);

// The names of the methods (slots, signals, invokables) that `classType` itself declares.
QStringList methodsArrayOfClass(const QMetaObject *classType);
inline QStringList methodsArray(const QObject *object)
{
    return methodsArrayOfClass(object ? object->metaObject() : nullptr);
}

} // namespace NSObjectExtension
