#pragma once
// PDF values as the whole system passes them around: QVariant trees.
//
//   PDF object          QVariant holding
//   ------------------  ---------------------------------------------------------------
//   null                an invalid QVariant (QVariant()); a QVariant of std::nullptr_t is
//                       read as null too. Missing entries ("nothing") look the same.
//   boolean             bool
//   integer             qint64 (int, uint and other integer types are read as integers)
//   real                double (float is read as a real)
//   string              QString for text; QByteArray for a string that is not text
//   name                std::shared_ptr<QYLNameObject>
//   array               QVariantList of PDF values
//   dictionary          QVariantMap of PDF values keyed by the key's name text (no "/");
//                       a key given as a name or as a string is the same key
//   stream              std::shared_ptr<QYLStreamObject>, its value the stream dictionary
//   indirect reference  std::shared_ptr<QYLIndirectObject> with num and gen
//
// Booleans, integers and reals stay apart (also through archiving): equals() never
// finds true equal to 1 or 1 equal to 1.0. A name equals a string of the same text,
// and hash() gives them the same hash. Indirect objects and streams are equal only to
// themselves.
//
// Archiving: KeyedArchiver::archivedValue / KeyedUnarchiver::unarchivedValue with
// archiveClasses() as the allowed classes (or the helpers archive()/unarchive()).
// A stream is always put into a QVariant as std::shared_ptr<QYLStreamObject>
// (fromObject() picks the right type); use indirectObject() to read either kind.
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLNameObject.h"
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariant>

namespace QYLPDFValue {

// Registers the value classes with the keyed archiver (also done by every constructor
// of them and by archiveClasses()). Safe to call from any thread, any number of times.
void ensureRegistered();

// The classes an archive of PDF values may hold: QYLIndirectObject, QYLStreamObject,
// QYLNameObject, QYLBaseObject, the kit annotation's class and whatever was added with
// addArchiveClass (kit models attached as apAnnotation).
QSet<QString> archiveClasses();
void addArchiveClass(const QString &className);

QByteArray archive(const QVariant &value, const QString &rootKey = QStringLiteral("root"), QYLError *error = nullptr);
// `ok` (optional) tells a failure from an archived null.
QVariant unarchive(const QByteArray &data, bool *ok = nullptr, const QString &rootKey = QStringLiteral("root"),
                   QYLError *error = nullptr);

// Construction.
inline QVariant null() { return QVariant(); }
QVariant name(const QString &text);
QVariant fromObject(const QYLIndirectObjectPtr &object);   // streams as QYLStreamObjectPtr
inline QVariant fromName(const QYLNameObjectPtr &n) { return n ? QVariant::fromValue(n) : QVariant(); }

// Kinds.
bool isNull(const QVariant &v);
bool isBool(const QVariant &v);
bool isInteger(const QVariant &v);
bool isReal(const QVariant &v);
inline bool isNumber(const QVariant &v) { return isInteger(v) || isReal(v); }
bool isString(const QVariant &v);         // QString
bool isBinaryString(const QVariant &v);   // QByteArray
bool isName(const QVariant &v);
bool isArray(const QVariant &v);
bool isDictionary(const QVariant &v);
bool isIndirectObject(const QVariant &v); // streams included
bool isStream(const QVariant &v);

// Access; nullptr / null values when the kind differs.
QYLNameObjectPtr nameObject(const QVariant &v);
QYLIndirectObjectPtr indirectObject(const QVariant &v);
QYLStreamObjectPtr streamObject(const QVariant &v);
// The name protocol's `content`: the text of a name or a string; a null QString otherwise.
QString content(const QVariant &v);
// A name for a name or a string (makeAsName), nullptr otherwise.
QYLNameObjectPtr makeAsName(const QVariant &v);
// Follows indirect objects to the innermost value (stops at a loop).
QVariant resolved(const QVariant &v);
// The elements of the resolved value when it is an array; empty otherwise.
QVariantList arrayOf(const QVariant &v);
// Dictionary entry / array element of the resolved value; null when missing.
QVariant entry(const QVariant &dictionary, const QString &key);
QVariant element(const QVariant &array, qsizetype index);

// Deep equality and hashing with the rules above.
bool equals(const QVariant &a, const QVariant &b);
size_t hash(const QVariant &v, size_t seed = 0);

// A short description for diagnostics: /Name, (text), <hex>, [ ... ], << /Key value >>,
// and the indirect object's description.
QString describe(const QVariant &v);

} // namespace QYLPDFValue
