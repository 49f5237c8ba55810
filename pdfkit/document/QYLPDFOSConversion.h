#pragma once
// Conversion of the PDF reader's values (platform/pdf) into plain values, and lookups at
// dot-separated key paths.
//
// Plain values (QVariant):
//   null          QVariant::fromValue(nullptr)  (QYLPDFValue::isNull reads it as null)
//   boolean       bool
//   integer       qint64
//   real          double
//   name          QString of its UTF-8 text
//   string        QString, the text string (PDFDocEncoding or UTF-16 decoded)
//   array         QVariantList
//   dictionary    QVariantMap keyed by the entry names' UTF-8 text
//   stream        std::shared_ptr<QYLPDFOSStream>
// "Nothing" is an invalid QVariant.
//
// Cycles and sharing: one conversion keeps the chain of objects it is inside (by
// reference). Only an object met again inside itself, a real cycle, is stopped: an array
// leaves such an element out and a dictionary entry reads "<stopped recursion>". An object
// used in several places without a cycle (an /AP /N and /D sharing one stream) converts
// everywhere; each reference is converted once per conversion and reused, so a graph of
// shared references converts in time proportional to its objects.
#include "platform/pdf/PDFReaderObject.h"
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <memory>

class QYLPDFOSStream;

// The key under which the platform's kit kept the visited set, and the cycle marker.
inline constexpr char QYLPDFOSIgnoreObjectsSetKey[] = "QYLPDFOSIgnoreObjectsSet";
inline constexpr char QYLPDFOSStoppedRecursion[] = "<stopped recursion>";

// The null object of converted values.
inline QVariant QYLPDFOSNullObject() { return QVariant::fromValue(nullptr); }
bool QYLPDFOSIsNullObject(const QVariant &value);

// The state of one conversion (the "visited set"): the objects being converted (by
// reference) and the converted references.
class QYLPDFOSConversionState {
public:
    // Nesting beyond this depth converts to nothing (a crafted chain must not exhaust the stack).
    static constexpr int MaxDepth = 400;

    bool isAncestor(const PDFReaderObject &object) const;
    bool enter(const PDFReaderObject &object);  // false when the depth limit is reached
    void leave(const PDFReaderObject &object);
    const QVariant *memoised(const PDFReaderObject &object) const;
    void memoise(const PDFReaderObject &object, const QVariant &value);

private:
    QSet<QByteArray> m_ancestors;
    QHash<QByteArray, QVariant> m_converted;
    int m_depth = 0;
};

// Any value, with a new conversion state.
QVariant QYLPDFOSObjectFromCGPDFObject(const PDFReaderObject &object);
// A dictionary (a QVariantMap, or nothing for no dictionary), with a new conversion state.
QVariant QYLPDFOSDictionaryFromCGPDFDictionary(const PDFReaderDictionary &dictionary);
QVariant QYLPDFOSArrayFromCGPDFArray(const PDFReaderArray &array, QYLPDFOSConversionState &state);
QVariant QYLPDFOSDictionaryFromCGPDFDictionaryWithVisited(const PDFReaderDictionary &dictionary,
                                                          QYLPDFOSConversionState &state);
// The value of one element or entry within a conversion.
QVariant QYLPDFOSValueFromCGPDFObjectInArray(const PDFReaderObject &object, QYLPDFOSConversionState &state);

// The kinds QYLPDFOSObjectOfClassForKeyPath can ask for.
enum class QYLPDFOSValueClass { Null, Number, String, Array, Dictionary, Stream };

// The value at `keyPath` ("AP.N", "Border.#2", "AP.N.#" for a stream's dictionary),
// converted; nothing when the first name is missing. A path that runs past a number gives
// that number.
QVariant QYLPDFOSObjectForKeyPath(const PDFReaderDictionary &dictionary, const QString &keyPath);
// The value at `keyPath` when it is of `valueClass`, else nothing.
QVariant QYLPDFOSObjectOfClassForKeyPath(const PDFReaderDictionary &dictionary, const QString &keyPath,
                                         QYLPDFOSValueClass valueClass);
QVariant QYLPDFOSNumberForKeyPath(const PDFReaderDictionary &dictionary, const QString &keyPath);
std::shared_ptr<QYLPDFOSStream> QYLPDFOSStreamForKeyPath(const PDFReaderDictionary &dictionary,
                                                         const QString &keyPath);

// The text of a name entry (UTF-8) or a string entry (text string); a null QString for no
// entry or an entry of another type.
QString QYLPDFOSStringForName(const PDFReaderDictionary &dictionary, const char *key);
QString QYLPDFOSStringForKey(const PDFReaderDictionary &dictionary, const QString &key);
