/*
 * Turns PDF reader objects into plain QVariant trees and looks up single values by key path.
 * convert() handles one object and passes containers to the array and dictionary functions, which
 * come back to it through QYLPDFOSValueFromCGPDFObjectInArray for their children. One
 * QYLPDFOSConversionState travels down that recursion with the ancestors, the depth and the
 * finished references. The key path functions walk the reader's own objects first and convert just
 * the value they end at, with a new state; the typed lookups then filter that value by its
 * QVariant type.
 */
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/document/QYLPDFOSStream.h"

#include <QStringDecoder>
#include <QStringList>

bool QYLPDFOSIsNullObject(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

// ---------------------------------------------------------------- state

bool QYLPDFOSConversionState::isAncestor(const PDFReaderObject &object) const
{
    return m_ancestors.contains(object.identityKey());
}

bool QYLPDFOSConversionState::enter(const PDFReaderObject &object)
{
    // The limit is tested before anything changes, so a refused object must not be passed to
    // leave(). With MaxDepth 400 the 400th nested container is entered and the 401st refused.
    if (m_depth >= MaxDepth) return false;
    ++m_depth;
    m_ancestors.insert(object.identityKey());
    return true;
}

void QYLPDFOSConversionState::leave(const PDFReaderObject &object)
{
    --m_depth;
    m_ancestors.remove(object.identityKey());
}

const QVariant *QYLPDFOSConversionState::memoised(const PDFReaderObject &object) const
{
    // Objects without a reference are not memoised. The pointer returned below leads into the hash
    // and may dangle after the next memoise(), so convert() copies the value at once.
    if (!object.ref().isValid()) return nullptr;
    auto it = m_converted.constFind(object.identityKey());
    return it == m_converted.constEnd() ? nullptr : &it.value();
}

void QYLPDFOSConversionState::memoise(const PDFReaderObject &object, const QVariant &value)
{
    if (object.ref().isValid()) m_converted.insert(object.identityKey(), value);
}

// ---------------------------------------------------------------- conversion

namespace {

bool isContainer(const PDFReaderObject &o)
{
    return o.isArray() || o.isDictionary();
}

QString utf8Text(const QByteArray &bytes, bool *valid)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString runs the decoding, so hasError() is read after it. The stateless
    // decoder also counts a sequence cut off at the end as an error, such as the bytes 41 C3.
    QString text = decoder.decode(bytes);
    if (valid) *valid = !decoder.hasError();
    return text;
}

// Converts an object that is not an ancestor of the current position.
QVariant convert(const PDFReaderObject &object, QYLPDFOSConversionState &state)
{
    if (!object.isValid()) return {};
    if (const QVariant *done = state.memoised(object)) return *done;
    QVariant result;
    switch (object.type()) {
    case PDFReaderObjectType::Null: result = QYLPDFOSNullObject(); break;
    case PDFReaderObjectType::Boolean: result = *object.toBool(); break;
    case PDFReaderObjectType::Integer: result = QVariant::fromValue(qint64(*object.toInteger())); break;
    case PDFReaderObjectType::Real: result = *object.toNumber(); break;
    case PDFReaderObjectType::Name: result = QString::fromUtf8(*object.toName()); break;
    case PDFReaderObjectType::String: result = object.toString()->text(); break;
    case PDFReaderObjectType::Stream:
        result = QVariant::fromValue(std::make_shared<QYLPDFOSStream>(object.toStream()));
        break;
    case PDFReaderObjectType::Array:
    case PDFReaderObjectType::Dictionary:
        // Returns before memoise(), so a reference refused for its depth can still convert when
        // met again higher up. The containers store a null object for this invalid result.
        if (!state.enter(object)) return {};
        result = object.isArray() ? QYLPDFOSArrayFromCGPDFArray(object.toArray(), state)
                                  : QYLPDFOSDictionaryFromCGPDFDictionaryWithVisited(object.toDictionary(), state);
        state.leave(object);
        break;
    }
    state.memoise(object, result);
    return result;
}

} // namespace

QVariant QYLPDFOSObjectFromCGPDFObject(const PDFReaderObject &object)
{
    QYLPDFOSConversionState state;
    return convert(object, state);
}

QVariant QYLPDFOSDictionaryFromCGPDFDictionary(const PDFReaderDictionary &dictionary)
{
    if (!dictionary.isValid()) return {};
    QYLPDFOSConversionState state;
    // The root is entered by hand because convert() is bypassed here; otherwise an entry pointing
    // back to the root would expand it once more before the cycle is noticed.
    if (!state.enter(dictionary)) return {};
    QVariant result = QYLPDFOSDictionaryFromCGPDFDictionaryWithVisited(dictionary, state);
    state.leave(dictionary);
    return result;
}

QVariant QYLPDFOSValueFromCGPDFObjectInArray(const PDFReaderObject &object, QYLPDFOSConversionState &state)
{
    if (!object.isValid() || (isContainer(object) && state.isAncestor(object))) return {};
    return convert(object, state);
}

QVariant QYLPDFOSArrayFromCGPDFArray(const PDFReaderArray &array, QYLPDFOSConversionState &state)
{
    if (!array.isValid()) return {};
    QVariantList list;
    const QList<PDFReaderObject> elements = array.objects();
    list.reserve(elements.size());
    for (const PDFReaderObject &element : elements) {
        // An element that contains this array (or is it) would never end: left out.
        if (element.isValid() && isContainer(element) && state.isAncestor(element)) continue;
        const QVariant value = QYLPDFOSValueFromCGPDFObjectInArray(element, state);
        // A missing element keeps its place as a null object while a cyclic one is dropped, so
        // later indices can shift: [1, the array itself, 2] becomes [1, 2].
        list.append(value.isValid() ? value : QYLPDFOSNullObject());
    }
    return list;
}

QVariant QYLPDFOSDictionaryFromCGPDFDictionaryWithVisited(const PDFReaderDictionary &dictionary,
                                                          QYLPDFOSConversionState &state)
{
    if (!dictionary.isValid()) return {};
    QVariantMap map;
    dictionary.forEach([&](const QByteArray &name, const PDFReaderObject &value) {
        bool valid = false;
        const QString key = utf8Text(name, &valid);
        // An entry whose name is not valid UTF-8 is dropped, since replacement characters could
        // make two different names collide.
        if (!valid) return;
        if (value.isValid() && isContainer(value) && state.isAncestor(value)) {
            map.insert(key, QString::fromLatin1(QYLPDFOSStoppedRecursion));
            return;
        }
        const QVariant converted = QYLPDFOSValueFromCGPDFObjectInArray(value, state);
        map.insert(key, converted.isValid() ? converted : QYLPDFOSNullObject());
    });
    return map;
}

// ---------------------------------------------------------------- key paths

QVariant QYLPDFOSObjectForKeyPath(const PDFReaderDictionary &dictionary, const QString &keyPath)
{
    if (!dictionary.isValid()) return {};
    // current is the last value found, container the last array, dictionary or stream to look
    // into. A missing component ends the walk but keeps current: with an AP that has no X, "AP.X"
    // gives the whole AP dictionary.
    PDFReaderObject current;                 // none yet
    PDFReaderObject container = dictionary;  // a dictionary, an array or a stream
    const QStringList components = keyPath.split(QLatin1Char('.'));
    bool stopped = false;
    bool streamDictionary = false;  // a final "#" after a stream
    for (qsizetype i = 0; i < components.size() && !stopped; ++i) {
        const QString &component = components[i];
        PDFReaderObject found;
        if (component.startsWith(QLatin1Char('#'))) {
            // After a stream, "#" steps into its dictionary and leaves current at the stream; as
            // the last component it makes that dictionary the result.
            if (current.isStream()) {
                const PDFReaderDictionary d = current.toStream().dictionary();
                if (!d.isValid()) {
                    stopped = true;
                    break;
                }
                container = d;
                if (i == components.size() - 1) streamDictionary = true;
                continue;
            }
            // "#2" gives 2, and a "#" without a readable number gives 0. Unless container is an
            // array, the walk ends here.
            const int index = component.mid(1).toInt();
            if (container.isArray()) found = container.toArray().object(index);
        } else if (!current.isValid() || current.isDictionary()) {
            const PDFReaderDictionary d = container.isStream() ? container.toStream().dictionary()
                                                               : container.toDictionary();
            found = d.object(component.toUtf8());
        } else if (current.isArray()) {
            // A plain number is an index too: "Border.2" reads the same element as "Border.#2".
            // Text that is no number reads element 0.
            found = current.toArray().object(std::max(0, component.toInt()));
        } else if (current.isStream()) {
            container = current.toStream().dictionary();
            found = container.toDictionary().object(component.toUtf8());
        } else {
            stopped = true;
            break;
        }
        if (!found.isValid()) {
            stopped = true;
            break;
        }
        current = found;
        // A scalar cannot be entered, so the rest of the path is ignored: "Border.#2.X" gives the
        // third Border number.
        if (current.isArray() || current.isDictionary() || current.isStream())
            container = current;
        else
            stopped = true;
    }
    if (streamDictionary && !stopped) return QYLPDFOSDictionaryFromCGPDFDictionary(current.toStream().dictionary());
    return QYLPDFOSObjectFromCGPDFObject(current);
}

namespace {
bool isOfClass(const QVariant &v, QYLPDFOSValueClass valueClass)
{
    if (!v.isValid()) return false;
    const int type = v.metaType().id();
    switch (valueClass) {
    case QYLPDFOSValueClass::Null: return QYLPDFOSIsNullObject(v);
    case QYLPDFOSValueClass::Number:
        // Booleans count as numbers here, so a caller that must tell them apart has to look at the
        // type.
        return type == QMetaType::Bool || type == QMetaType::LongLong || type == QMetaType::Int ||
               type == QMetaType::Double;
    case QYLPDFOSValueClass::String: return type == QMetaType::QString;
    case QYLPDFOSValueClass::Array: return type == QMetaType::QVariantList;
    case QYLPDFOSValueClass::Dictionary: return type == QMetaType::QVariantMap;
    case QYLPDFOSValueClass::Stream: return v.canConvert<std::shared_ptr<QYLPDFOSStream>>() &&
                                            v.metaType() == QMetaType::fromType<std::shared_ptr<QYLPDFOSStream>>();
    }
    return false;
}
} // namespace

QVariant QYLPDFOSObjectOfClassForKeyPath(const PDFReaderDictionary &dictionary, const QString &keyPath,
                                         QYLPDFOSValueClass valueClass)
{
    // The walk may stop early at an enclosing value, and the class test catches that when the
    // types differ: asking for a stream at "AP.N" without an N meets the AP dictionary and gives
    // nothing.
    const QVariant value = QYLPDFOSObjectForKeyPath(dictionary, keyPath);
    return isOfClass(value, valueClass) ? value : QVariant();
}

QVariant QYLPDFOSNumberForKeyPath(const PDFReaderDictionary &dictionary, const QString &keyPath)
{
    return QYLPDFOSObjectOfClassForKeyPath(dictionary, keyPath, QYLPDFOSValueClass::Number);
}

std::shared_ptr<QYLPDFOSStream> QYLPDFOSStreamForKeyPath(const PDFReaderDictionary &dictionary,
                                                         const QString &keyPath)
{
    return QYLPDFOSObjectOfClassForKeyPath(dictionary, keyPath, QYLPDFOSValueClass::Stream)
        .value<std::shared_ptr<QYLPDFOSStream>>();
}

QString QYLPDFOSStringForName(const PDFReaderDictionary &dictionary, const char *key)
{
    if (!dictionary.isValid() || !key) return {};
    // One direct lookup, so dots in the key are part of the name and not a path.
    const PDFReaderObject value = dictionary.object(QByteArray(key));
    if (value.isName()) return QString::fromUtf8(*value.toName());
    if (value.isString()) return value.toString()->text();
    return {};
}

QString QYLPDFOSStringForKey(const PDFReaderDictionary &dictionary, const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    return QYLPDFOSStringForName(dictionary, utf8.constData());
}
