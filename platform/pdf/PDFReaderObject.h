#pragma once
// The PDF reader of the application: a small layer over Poppler's core with the operations
// the PDF object kit needs, and the only code (besides the engines) that sees Poppler.
//
// Classes:
//   PDFReaderDocument    a PDF opened from a path or from bytes; pages, Info, lock state,
//                        unlocking, permissions (PDFReaderDocument.h)
//   PDFReaderPage        one page: number, rotation, the five boxes, its dictionary
//   PDFReaderObject      any PDF value reached in a document (null, boolean, integer, real,
//                        name, string, array, dictionary, stream)
//   PDFReaderArray       an array value            } views of a PDFReaderObject of that type;
//   PDFReaderDictionary  a dictionary value        } copies are cheap and share the value
//   PDFReaderStream      a stream value            }
//   PDFReaderString      the bytes of a string with their text for display
//   PDFReaderRef         an indirect reference (object and generation number)
//
// Every handle keeps the Poppler document it came from alive (shared ownership), so a handle
// never points into a closed document; unlocking swaps in a new Poppler document while the
// handles of the old one keep theirs. All Poppler calls happen under the document's own
// mutex, which is the innermost lock of the application: it is taken only around Poppler
// calls and nothing else is locked or called back while it is held.
//
// Object identity: Poppler copies objects where the platform's reader handed out one object
// per dictionary. An object reached through an indirect reference remembers that reference
// (`ref()`); `isSameObject` compares by reference, and for direct values by the shared
// Poppler value.
#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class PDFReaderArray;
class PDFReaderDictionary;
class PDFReaderStream;
class PDFReaderNode;
struct PDFReaderAccess;

// An indirect reference. Invalid (num < 0) for direct values.
struct PDFReaderRef {
    int num = -1;
    int gen = -1;
    bool isValid() const { return num >= 0; }
    bool operator==(const PDFReaderRef &o) const { return num == o.num && gen == o.gen; }
    bool operator!=(const PDFReaderRef &o) const { return !(*this == o); }
};
inline size_t qHash(const PDFReaderRef &r, size_t seed = 0) { return qHashMulti(seed, r.num, r.gen); }

enum class PDFReaderObjectType { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Stream };

// Format of a stream's decoded bytes, numbered as the kit stores it.
enum class PDFReaderDataFormat : int {
    Raw = 0,          // every filter undone
    JPEGEncoded = 1,  // filters undone up to the DCT (JPEG) data
    JPEG2000 = 2,     // filters undone up to the JPX (JPEG 2000) data
};

// A string value: the bytes as stored (after decryption) and the text they read as.
class PDFReaderString {
public:
    PDFReaderString() = default;
    explicit PDFReaderString(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    const QByteArray &bytes() const { return m_bytes; }
    // A PDF text string decoded for display: UTF-16BE (or UTF-16LE) after a byte-order
    // mark, UTF-8 after its mark, PDFDocEncoding otherwise. Language escapes are dropped.
    QString text() const { return textFromBytes(m_bytes); }
    static QString textFromBytes(const QByteArray &bytes);

private:
    QByteArray m_bytes;
};

// Any value of a document. A default-constructed object is "no object" (isValid() false),
// which is what lookups answer for missing entries.
class PDFReaderObject {
public:
    PDFReaderObject() = default;

    bool isValid() const { return bool(m_node); }
    explicit operator bool() const { return isValid(); }
    PDFReaderObjectType type() const;  // Null for no object

    bool isNull() const { return isValid() && type() == PDFReaderObjectType::Null; }
    bool isBoolean() const { return type() == PDFReaderObjectType::Boolean; }
    bool isInteger() const { return type() == PDFReaderObjectType::Integer; }
    bool isReal() const { return type() == PDFReaderObjectType::Real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isName() const { return type() == PDFReaderObjectType::Name; }
    bool isString() const { return type() == PDFReaderObjectType::String; }
    bool isArray() const { return type() == PDFReaderObjectType::Array; }
    bool isDictionary() const { return type() == PDFReaderObjectType::Dictionary; }
    bool isStream() const { return type() == PDFReaderObjectType::Stream; }

    // The typed value, or nothing when the object is of another type. `toNumber` reads
    // integers and reals; `toInteger` only integers.
    std::optional<bool> toBool() const;
    std::optional<qint64> toInteger() const;
    std::optional<double> toNumber() const;
    std::optional<QByteArray> toName() const;
    std::optional<PDFReaderString> toString() const;
    PDFReaderArray toArray() const;             // invalid view unless an array
    PDFReaderDictionary toDictionary() const;   // invalid view unless a dictionary
    PDFReaderStream toStream() const;           // invalid view unless a stream

    // The indirect reference this object was reached through (invalid for direct values).
    PDFReaderRef ref() const;
    // Whether the two handles denote one object of one document.
    bool isSameObject(const PDFReaderObject &other) const;
    // A key for identity: equal for handles of one object (see isSameObject).
    QByteArray identityKey() const;

    // Text for diagnostics, e.g. "12 0 R dictionary".
    QString debugDescription() const;

protected:
    friend struct PDFReaderAccess;
    explicit PDFReaderObject(std::shared_ptr<const PDFReaderNode> node) : m_node(std::move(node)) {}
    std::shared_ptr<const PDFReaderNode> m_node;
};

// An array value.
class PDFReaderArray : public PDFReaderObject {
public:
    PDFReaderArray() = default;
    int count() const;
    // The element at `index`, resolved through references; no object when out of range.
    PDFReaderObject object(int index) const;
    QList<PDFReaderObject> objects() const;

private:
    friend class PDFReaderObject;
    friend struct PDFReaderAccess;
    using PDFReaderObject::PDFReaderObject;
};

// A dictionary value. Keys are the names as stored (bytes, usually UTF-8 or ASCII).
class PDFReaderDictionary : public PDFReaderObject {
public:
    PDFReaderDictionary() = default;
    int count() const;
    QList<QByteArray> keys() const;  // in the order of the file
    bool contains(const QByteArray &key) const;
    // The entry's value, resolved through references; no object when there is no entry.
    PDFReaderObject object(const QByteArray &key) const;
    // Every entry in file order. The entries are read first and `fn` then runs without
    // the document lock held, so it may use the reader freely.
    void forEach(const std::function<void(const QByteArray &key, const PDFReaderObject &value)> &fn) const;

    // Typed lookups in the manner of the platform's reader: the value when the entry
    // exists and has that type (numbers: integer or real), else nothing.
    std::optional<bool> boolean(const QByteArray &key) const { return object(key).toBool(); }
    std::optional<qint64> integer(const QByteArray &key) const { return object(key).toInteger(); }
    std::optional<double> number(const QByteArray &key) const { return object(key).toNumber(); }
    std::optional<QByteArray> name(const QByteArray &key) const { return object(key).toName(); }
    std::optional<PDFReaderString> string(const QByteArray &key) const { return object(key).toString(); }
    PDFReaderArray array(const QByteArray &key) const { return object(key).toArray(); }
    PDFReaderDictionary dictionary(const QByteArray &key) const { return object(key).toDictionary(); }
    PDFReaderStream stream(const QByteArray &key) const;

private:
    friend class PDFReaderObject;
    friend struct PDFReaderAccess;
    using PDFReaderObject::PDFReaderObject;
};

// A stream value.
class PDFReaderStream : public PDFReaderObject {
public:
    // Decoded output larger than this is refused by data() unless a larger cap is given.
    static constexpr qint64 DefaultMaxDecodedBytes = qint64(512) * 1024 * 1024;

    PDFReaderStream() = default;
    PDFReaderDictionary dictionary() const;
    // The format data() gives: JPEG and JPEG 2000 data stay encoded, anything else is
    // decoded completely.
    PDFReaderDataFormat format() const;
    // The decoded bytes and their format. Empty with *ok false when the stream cannot be
    // read or its decoded bytes exceed `maxBytes`.
    QByteArray data(PDFReaderDataFormat *format = nullptr, bool *ok = nullptr,
                    qint64 maxBytes = DefaultMaxDecodedBytes) const;
    // Decodes in chunks into `sink` without holding the whole data, for large streams.
    // The sink runs under the document lock: it must only store the bytes (no locks, no
    // reader calls) and answers false to stop. Answers false when reading failed, the sink
    // stopped or more than `maxBytes` came out; `*written` holds the bytes given to the sink.
    bool decode(const std::function<bool(const char *bytes, qint64 length)> &sink, PDFReaderDataFormat *format,
                qint64 maxBytes, qint64 *written = nullptr) const;

private:
    friend class PDFReaderObject;
    friend struct PDFReaderAccess;
    using PDFReaderObject::PDFReaderObject;
};

inline PDFReaderStream PDFReaderDictionary::stream(const QByteArray &key) const
{
    return object(key).toStream();
}
