#pragma once
// Number additions (QYLExtension): the kind of a number held in a QVariant, as the
// engines' object conversion tests it. Booleans are not integers, integers not reals.
#include <QVariant>

namespace QYLExtension {

inline bool isBool(const QVariant &n) { return n.typeId() == QMetaType::Bool; }
// 32-bit or 64-bit signed integers.
inline bool isInt(const QVariant &n) { return n.typeId() == QMetaType::Int || n.typeId() == QMetaType::LongLong; }
// Single or double precision.
inline bool isFloat(const QVariant &n) { return n.typeId() == QMetaType::Float || n.typeId() == QMetaType::Double; }

} // namespace QYLExtension
