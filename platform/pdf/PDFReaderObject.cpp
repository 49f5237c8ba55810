/*
 * Wraps Poppler objects in values that can be copied and kept, and reads them back as Qt types.
 * Containers hand their raw entries to PDFReaderAccess::resolve, which follows references and
 * passes the result to wrap; that makes a node holding the object, its reference and the core that
 * keeps the document alive. Container and stream access holds the core's mutex, while scalar reads
 * use the node's fixed value without it. Streams are read chunk by chunk through decode, which
 * data uses to collect the bytes.
 */
#include "platform/pdf/PDFReaderObject.h"
#include "platform/pdf/PDFReaderPrivate.h"

#include <poppler/Array.h>
#include <poppler/Catalog.h>
#include <poppler/Dict.h>
#include <poppler/PDFDocEncoding.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QStringDecoder>

namespace {

// How many references in a row are followed when an indirect object is itself a reference.
constexpr int kMaxReferenceChain = 8;

using Lock = std::lock_guard<std::recursive_mutex>;

// Drops the language escapes (U+001B <language code> U+001B) of a UTF-16 text string.
QString dropLanguageEscapes(QString text)
{
    // Removes both escapes and the code between them, so "ab", ESC, "en", ESC, "cd" becomes
    // "abcd". An escape without a partner takes the rest of the text with it.
    qsizetype start;
    while ((start = text.indexOf(QChar(0x1B))) >= 0) {
        const qsizetype end = text.indexOf(QChar(0x1B), start + 1);
        text.remove(start, end < 0 ? text.size() - start : end - start + 1);
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------- strings

QString PDFReaderString::textFromBytes(const QByteArray &bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
        const bool bigEndian = b[0] == 0xFE;
        QString text;
        text.reserve((n - 2) / 2);
        // Needs a full pair of bytes each time, so an odd last byte is dropped: FE FF 00 41 00
        // gives "A".
        for (qsizetype i = 2; i + 1 < n; i += 2)
            text.append(QChar(bigEndian ? char16_t((b[i] << 8) | b[i + 1]) : char16_t((b[i + 1] << 8) | b[i])));
        return dropLanguageEscapes(text);
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return QString::fromUtf8(bytes.constData() + 3, n - 3);
    QString text;
    text.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // A table entry of 0 marks a byte without a character and becomes U+FFFD; only byte 0
        // itself yields U+0000.
        const Unicode u = pdfDocEncoding[b[i]];
        text.append(u == 0 && b[i] != 0 ? QChar(QChar::ReplacementCharacter) : QChar(char16_t(u)));
    }
    return text;
}

// ---------------------------------------------------------------- nodes and access

PDFReaderCore::~PDFReaderCore()
{
    // The last holder is going: nobody else can reach the document any more.
    m_countedPages.clear();
    m_pageTreeDoc.reset();
    doc.reset();
}

// The object is emptied here because the member destructors run after the lock is gone. The block
// also releases the mutex before the core member goes, which may be the last holder of the
// document and of the mutex itself.
PDFReaderNode::~PDFReaderNode()
{
    if (core) {
        Lock lock(core->mutex);
        object = Object();
    }
}

// Types that are not PDF values turn into no object, but a PDF null keeps a node, so callers can
// tell it from a missing value.
PDFReaderObject PDFReaderAccess::wrap(const std::shared_ptr<PDFReaderCore> &core, Object &&object, PDFReaderRef ref)
{
    switch (object.getType()) {
    case objNone:
    case objError:
    case objEOF:
    case objCmd:
    case objDead: return {};
    default: break;
    }
    return PDFReaderObject(std::make_shared<const PDFReaderNode>(core, std::move(object), ref));
}

// Takes no lock itself, so the caller must hold the core's mutex. A direct value gets an invalid
// reference; an indirect one records the last reference followed: if 5 0 R leads to 7 0 R and that
// to a dictionary, the result carries 7 0. A chain that is still a reference after the limit, such
// as a cycle, answers no object.
PDFReaderObject PDFReaderAccess::resolve(const std::shared_ptr<PDFReaderCore> &core, const Object &object)
{
    if (!core || !core->doc) return {};
    if (!object.isRef()) return wrap(core, object.copy(), {});
    Ref ref = object.getRef();
    XRef *xref = core->doc->getXRef();
    Object resolved = xref->fetch(ref);
    for (int i = 0; resolved.isRef() && i < kMaxReferenceChain; ++i) {
        ref = resolved.getRef();
        resolved = xref->fetch(ref);
    }
    if (resolved.isRef()) return {};
    return wrap(core, std::move(resolved), fromPopplerRef(ref));
}

// ---------------------------------------------------------------- objects

PDFReaderObjectType PDFReaderObject::type() const
{
    if (!m_node) return PDFReaderObjectType::Null;
    // The type of a resolved value never changes: no lock needed to read it.
    switch (m_node->object.getType()) {
    case objBool: return PDFReaderObjectType::Boolean;
    case objInt:
    case objInt64: return PDFReaderObjectType::Integer;
    case objReal: return PDFReaderObjectType::Real;
    case objString:
    case objHexString: return PDFReaderObjectType::String;
    case objName: return PDFReaderObjectType::Name;
    case objArray: return PDFReaderObjectType::Array;
    case objDict: return PDFReaderObjectType::Dictionary;
    case objStream: return PDFReaderObjectType::Stream;
    default: return PDFReaderObjectType::Null;
    }
}

std::optional<bool> PDFReaderObject::toBool() const
{
    if (!m_node || !m_node->object.isBool()) return std::nullopt;
    return m_node->object.getBool();
}

// Reals are not converted, even whole ones: 3.0 answers nullopt here, whereas toNumber accepts
// integers and reals alike.
std::optional<qint64> PDFReaderObject::toInteger() const
{
    if (!m_node || !m_node->object.isIntOrInt64()) return std::nullopt;
    return qint64(m_node->object.getIntOrInt64());
}

std::optional<double> PDFReaderObject::toNumber() const
{
    if (!m_node || !m_node->object.isNum()) return std::nullopt;
    return m_node->object.getNum();
}

std::optional<QByteArray> PDFReaderObject::toName() const
{
    if (!m_node || !m_node->object.isName()) return std::nullopt;
    return QByteArray(m_node->object.getName());
}

std::optional<PDFReaderString> PDFReaderObject::toString() const
{
    if (!m_node) return std::nullopt;
    const Object &o = m_node->object;
    const GooString *s = o.isString() ? o.getString() : o.isHexString() ? o.getHexString() : nullptr;
    if (!s) return std::nullopt;
    // The explicit length keeps zero bytes, which UTF-16 text strings are full of.
    return PDFReaderString(QByteArray(s->c_str(), s->getLength()));
}

PDFReaderArray PDFReaderObject::toArray() const
{
    return isArray() ? PDFReaderArray(m_node) : PDFReaderArray();
}

PDFReaderDictionary PDFReaderObject::toDictionary() const
{
    return isDictionary() ? PDFReaderDictionary(m_node) : PDFReaderDictionary();
}

PDFReaderStream PDFReaderObject::toStream() const
{
    return isStream() ? PDFReaderStream(m_node) : PDFReaderStream();
}

PDFReaderRef PDFReaderObject::ref() const
{
    return m_node ? m_node->ref : PDFReaderRef();
}

namespace {
// Copies of a Poppler container share one counted value, so its address identifies a direct
// container across separate reads. Scalars have no such address.
const void *sharedValue(const Object &o)
{
    switch (o.getType()) {
    case objArray: return o.getArray();
    case objDict: return o.getDict();
    case objStream: return o.getStream();
    default: return nullptr;
    }
}
} // namespace

// References decide as soon as either side has one. Otherwise two reads of the same direct array
// match by their shared value, while two reads of a direct integer do not match, even when the
// numbers are equal.
bool PDFReaderObject::isSameObject(const PDFReaderObject &other) const
{
    if (!m_node || !other.m_node) return false;
    if (m_node == other.m_node) return true;
    if (m_node->core != other.m_node->core) return false;
    if (m_node->ref.isValid() || other.m_node->ref.isValid()) return m_node->ref == other.m_node->ref;
    const void *a = sharedValue(m_node->object);
    return a && a == sharedValue(other.m_node->object);
}

// Follows the same rules as isSameObject, in the order reference, shared value, node. The keys
// contain memory addresses, so they identify an object only while it is kept alive; an address may
// be reused afterwards.
QByteArray PDFReaderObject::identityKey() const
{
    if (!m_node) return {};
    const auto coreKey = QByteArray::number(quintptr(m_node->core.get()), 16);
    if (m_node->ref.isValid())
        return coreKey + ':' + QByteArray::number(m_node->ref.num) + ' ' + QByteArray::number(m_node->ref.gen);
    if (const void *v = sharedValue(m_node->object)) return coreKey + ":@" + QByteArray::number(quintptr(v), 16);
    return coreKey + ":#" + QByteArray::number(quintptr(m_node.get()), 16);
}

QString PDFReaderObject::debugDescription() const
{
    if (!m_node) return QStringLiteral("(none)");
    QString prefix = m_node->ref.isValid() ? QStringLiteral("%1 %2 R ").arg(m_node->ref.num).arg(m_node->ref.gen)
                                           : QString();
    // Each dereference of an optional below relies on type() having matched the accessor used in
    // that case.
    switch (type()) {
    case PDFReaderObjectType::Null: return prefix + QStringLiteral("null");
    case PDFReaderObjectType::Boolean: return prefix + (*toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case PDFReaderObjectType::Integer: return prefix + QString::number(*toInteger());
    case PDFReaderObjectType::Real: return prefix + QString::number(*toNumber());
    case PDFReaderObjectType::Name: return prefix + QLatin1Char('/') + QString::fromUtf8(*toName());
    case PDFReaderObjectType::String: return prefix + QLatin1Char('(') + toString()->text() + QLatin1Char(')');
    case PDFReaderObjectType::Array: return prefix + QStringLiteral("array");
    case PDFReaderObjectType::Dictionary: return prefix + QStringLiteral("dictionary");
    case PDFReaderObjectType::Stream: return prefix + QStringLiteral("stream");
    }
    return prefix;
}

// ---------------------------------------------------------------- arrays

int PDFReaderArray::count() const
{
    if (!m_node) return 0;
    Lock lock(m_node->core->mutex);
    return m_node->object.getArray()->getLength();
}

PDFReaderObject PDFReaderArray::object(int index) const
{
    if (!m_node) return {};
    Lock lock(m_node->core->mutex);
    Array *array = m_node->object.getArray();
    if (index < 0 || index >= array->getLength()) return {};
    // getNF leaves a reference unfollowed, so resolve can record it in the result.
    return PDFReaderAccess::resolve(m_node->core, array->getNF(index));
}

QList<PDFReaderObject> PDFReaderArray::objects() const
{
    QList<PDFReaderObject> result;
    if (!m_node) return result;
    Lock lock(m_node->core->mutex);
    Array *array = m_node->object.getArray();
    result.reserve(array->getLength());
    // Entries that cannot be resolved are appended as empty objects, which keeps list positions
    // equal to array indices.
    for (int i = 0; i < array->getLength(); ++i) result.append(PDFReaderAccess::resolve(m_node->core, array->getNF(i)));
    return result;
}

// ---------------------------------------------------------------- dictionaries

namespace {
// Accepts a stream for the sake of its dictionary. The callers use the result unchecked, so a
// dictionary's node must hold one of these two types.
Dict *dictOf(const Object &o)
{
    return o.isDict() ? o.getDict() : o.isStream() ? o.getStream()->getDict() : nullptr;
}
} // namespace

int PDFReaderDictionary::count() const
{
    if (!m_node) return 0;
    Lock lock(m_node->core->mutex);
    return dictOf(m_node->object)->getLength();
}

QList<QByteArray> PDFReaderDictionary::keys() const
{
    QList<QByteArray> keys;
    if (!m_node) return keys;
    Lock lock(m_node->core->mutex);
    Dict *dict = dictOf(m_node->object);
    keys.reserve(dict->getLength());
    for (int i = 0; i < dict->getLength(); ++i) keys.append(QByteArray(dict->getKey(i)));
    return keys;
}

bool PDFReaderDictionary::contains(const QByteArray &key) const
{
    if (!m_node) return false;
    Lock lock(m_node->core->mutex);
    return dictOf(m_node->object)->hasKey(key.constData());
}

PDFReaderObject PDFReaderDictionary::object(const QByteArray &key) const
{
    if (!m_node) return {};
    Lock lock(m_node->core->mutex);
    Dict *dict = dictOf(m_node->object);
    // Without this check a missing key would come back as a PDF null instead of as no object.
    if (!dict->hasKey(key.constData())) return {};
    return PDFReaderAccess::resolve(m_node->core, dict->lookupNF(key.constData()));
}

void PDFReaderDictionary::forEach(
    const std::function<void(const QByteArray &key, const PDFReaderObject &value)> &fn) const
{
    if (!m_node) return;
    // The entries are collected under the lock and handed out after it is released, so fn can take
    // its time or use the document without this call holding the mutex.
    QList<std::pair<QByteArray, PDFReaderObject>> entries;
    {
        Lock lock(m_node->core->mutex);
        Dict *dict = dictOf(m_node->object);
        entries.reserve(dict->getLength());
        for (int i = 0; i < dict->getLength(); ++i)
            entries.append({ QByteArray(dict->getKey(i)), PDFReaderAccess::resolve(m_node->core, dict->getValNF(i)) });
    }
    for (const auto &[key, value] : entries) fn(key, value);
}

// ---------------------------------------------------------------- streams

PDFReaderDictionary PDFReaderStream::dictionary() const
{
    if (!m_node) return {};
    Lock lock(m_node->core->mutex);
    Object *dict = m_node->object.getStream()->getDictObject();
    if (!dict || !dict->isDict()) return {};
    // The copy shares the stream's dictionary. It gets no reference, since the reference in the
    // node belongs to the stream as a whole.
    return PDFReaderAccess::view<PDFReaderDictionary>(PDFReaderAccess::wrap(m_node->core, dict->copy(), {}));
}

namespace {

// The stream to read for the format of `stream`: JPEG and JPEG 2000 data are read from
// below their decoder.
Stream *streamForFormat(Stream *stream, PDFReaderDataFormat *format)
{
    PDFReaderDataFormat f = PDFReaderDataFormat::Raw;
    Stream *read = stream;
    // The outermost decoder is the last filter applied. For Flate followed by DCT, reading one
    // level below undoes Flate and yields the JPEG file's bytes; with any other last filter the
    // data comes out fully decoded as Raw.
    if (stream->getKind() == strDCT || stream->getKind() == strJPX) {
        if (Stream *below = stream->getNextStream()) {
            f = stream->getKind() == strDCT ? PDFReaderDataFormat::JPEGEncoded : PDFReaderDataFormat::JPEG2000;
            read = below;
        }
    }
    if (format) *format = f;
    return read;
}

} // namespace

PDFReaderDataFormat PDFReaderStream::format() const
{
    PDFReaderDataFormat f = PDFReaderDataFormat::Raw;
    if (!m_node) return f;
    Lock lock(m_node->core->mutex);
    streamForFormat(m_node->object.getStream(), &f);
    return f;
}

bool PDFReaderStream::decode(const std::function<bool(const char *bytes, qint64 length)> &sink,
                             PDFReaderDataFormat *format, qint64 maxBytes, qint64 *written) const
{
    if (written) *written = 0;
    if (format) *format = PDFReaderDataFormat::Raw;
    if (!m_node) return false;
    // Held until the end, sink calls included, because the stream's read position is shared by
    // everyone using this document. A sink must therefore not wait for another thread that needs
    // the same document.
    Lock lock(m_node->core->mutex);
    Stream *read = streamForFormat(m_node->object.getStream(), format);
    // Goes back to the start, so the same stream can be decoded repeatedly.
    read->reset();
    constexpr int kChunk = 64 * 1024;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    qint64 total = 0;
    bool ok = true;
    for (;;) {
        const int n = read->doGetChars(kChunk, buffer.get());
        if (n <= 0) break;
        // A chunk that would pass the limit is dropped whole. With maxBytes 100000 and full
        // chunks, the first 65536 bytes reach the sink, the second chunk would make 131072, and
        // the answer is false with 65536 written.
        if (total + n > maxBytes) {
            ok = false;
            break;
        }
        if (!sink(reinterpret_cast<const char *>(buffer.get()), n)) {
            ok = false;
            break;
        }
        // Counted after the sink has accepted the chunk, so a refused one is not part of written.
        total += n;
    }
    read->close();
    if (written) *written = total;
    return ok;
}

QByteArray PDFReaderStream::data(PDFReaderDataFormat *format, bool *ok, qint64 maxBytes) const
{
    QByteArray bytes;
    const bool done = decode(
        [&bytes](const char *chunk, qint64 length) {
            bytes.append(chunk, length);
            return true;
        },
        format, maxBytes);
    if (ok) *ok = done;
    // Partial data is never handed out. An empty result with ok true is an empty stream; with ok
    // false the stream was invalid or exceeded maxBytes.
    if (!done) bytes.clear();
    return bytes;
}
