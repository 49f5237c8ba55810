/*
 * Gathers property values into a map by walking a meta-object chain from the given class towards
 * its base. One template serves QObjects and gadgets, which differ only in the reader passed in.
 */
#include "foundation/QYLObjectAdditions.h"
#include <QMetaProperty>

namespace {
template <class Read>
QVariantMap collect(const QMetaObject *mo, bool withoutNull, const Read &read)
{
    QVariantMap result;
    for (; mo && mo != &QObject::staticMetaObject; mo = mo->superClass()) {
        // propertyOffset is where the class's own properties begin, so inherited ones wait for
        // their ancestor's turn in the outer loop.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty prop = mo->property(i);
            const QString name = QString::fromLatin1(prop.name());
            // The walk runs from derived to base, so a value stored for a subclass wins over a
            // redeclared ancestor property. A null dropped by withoutNull is not stored and leaves
            // the name open to the ancestor.
            if (result.contains(name)) continue;
            const QVariant v = read(prop);
            if (!v.isValid() || v.isNull()) {
                if (!withoutNull) result.insert(name, QVariant::fromValue(nullptr));
            } else {
                result.insert(name, v);
            }
        }
    }
    return result;
}
}

namespace NSObjectExtension {

QVariantMap propertiesDictionaryOfObject(const QObject *object, const QMetaObject *classType, bool withoutNull)
{
    if (!object) return {};
    return collect(classType, withoutNull, [object](const QMetaProperty &p) { return p.read(object); });
}

QVariantMap propertiesDictionaryOfGadget(const void *gadget, const QMetaObject *classType, bool withoutNull)
{
    if (!gadget) return {};
    return collect(classType, withoutNull, [gadget](const QMetaProperty &p) { return p.readOnGadget(gadget); });
}

QStringList methodsArrayOfClass(const QMetaObject *classType)
{
    QStringList names;
    if (!classType) return names;
    for (int i = classType->methodOffset(); i < classType->methodCount(); ++i)
        names << QString::fromLatin1(classType->method(i).name());
    return names;
}

} // namespace NSObjectExtension
