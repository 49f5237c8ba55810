/*
 * Holds a PDF object's number, generation and value, and moves them to and from keyed archives.
 * Reads by key or index hand the value to QYLPDFValue, while setValueForKey walks the chain of
 * indirect objects itself and changes the innermost dictionary. Stream objects extend the same
 * archive record and pick file bytes or memory bytes at read time. Encoding and decoding must
 * agree on key names and on the 32-bit limit.
 */
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include <QDir>
#include <QFile>
#include <limits>

namespace {
bool fitsInt32(qint64 v)
{
    return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
}

// A value chain deeper than this is taken for a loop.
constexpr int kMaxChain = 64;
}

QYLIndirectObject::QYLIndirectObject()
{
    QYLPDFValue::ensureRegistered();
}

QYLIndirectObject::QYLIndirectObject(qint64 num, qint64 gen, const QVariant &data) : m_num(num), m_gen(gen), m_data(data)
{
    QYLPDFValue::ensureRegistered();
}

QYLIndirectObject::~QYLIndirectObject()
{
    m_parent.reset();
}

QYLIndirectObjectPtr QYLIndirectObject::makeReference(qint64 num, qint64 gen)
{
    auto o = create(num, gen);
    o->setObjectID(referenceObjectID(num));
    return o;
}

QYLIndirectObjectPtr QYLIndirectObject::copy() const
{
    // makeEmptyCopy is virtual, so a stream object yields a stream object; a new subclass must
    // override it or its copies lose their class. The apAnnotation pointer is shared with the
    // original, not cloned.
    QYLIndirectObjectPtr c = makeEmptyCopy();
    c->m_num = m_num;
    c->m_gen = m_gen;
    c->m_objectID = m_objectID;
    c->m_apAnnotation = m_apAnnotation;
    return c;
}

QString QYLIndirectObject::description() const
{
    // The ID and the value go in through one two-argument call, so a "%5" inside the ID is not
    // taken for a placeholder.
    return QStringLiteral("<%1>{%2, %3} (id=%4) {%5}")
        .arg(archiveClassName())
        .arg(m_num)
        .arg(m_gen)
        .arg(m_objectID, m_data.isValid() ? QYLPDFValue::describe(m_data) : QString());
}

QVariant QYLIndirectObject::resolvedValue() const
{
    return QYLPDFValue::resolved(m_data);
}

QVariant QYLIndirectObject::objectForKey(const QString &key) const
{
    return QYLPDFValue::entry(m_data, key);
}

QVariant QYLIndirectObject::objectAtIndex(qsizetype index) const
{
    return QYLPDFValue::element(m_data, index);
}

bool QYLIndirectObject::setValueForKey(const QString &key, const QVariant &value)
{
    QYLIndirectObject *holder = this;
    for (int depth = 0; depth < kMaxChain; ++depth) {
        // Stepping to the inner object makes the write land in the last object of the chain. A
        // chain that has not reached a plain value after 64 steps answers false.
        if (QYLIndirectObjectPtr inner = QYLPDFValue::indirectObject(holder->m_data)) {
            holder = inner.get();
            continue;
        }
        if (holder->m_data.typeId() != QMetaType::QVariantMap) return false;
        QVariantMap map = holder->m_data.toMap();
        if (value.isValid()) map.insert(key, value);
        else map.remove(key);
        // toMap gave a copy, so the edited map has to be stored back.
        holder->m_data = map;
        return true;
    }
    return false;
}

QYLNameObjectPtr QYLIndirectObject::makeAsName() const
{
    return QYLPDFValue::nameObject(m_data);
}

QString QYLIndirectObject::lastPathComponent() const
{
    // Only the object's own value counts: a string behind another indirect object gives an empty
    // result.
    if (QYLPDFValue::isNull(m_data) || m_data.typeId() != QMetaType::QString) return {};
    // Trailing slashes go first: "/a/b.pdf/" becomes "/a/b.pdf" and gives "b.pdf", while "/" stays
    // "/".
    QString path = m_data.toString();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return (slash < 0 || path == QLatin1String("/")) ? path : path.mid(slash + 1);
}

void QYLIndirectObject::encodeWithCoder(KeyedArchiver &coder) const
{
    // Tested before the first key, so an object that fails here writes none of its own keys.
    // 2147483647 passes, 2147483648 does not.
    if (!fitsInt32(m_num) || !fitsInt32(m_gen) || !fitsInt32(m_index)) {
        coder.fail(QStringLiteral("object or generation number outside 32 bits"));
        return;
    }
    coder.encodeInt(QStringLiteral("Num"), m_num);
    coder.encodeInt(QStringLiteral("Gen"), m_gen);
    coder.encodeInt(QStringLiteral("Index"), m_index);
    if (m_data.isValid()) coder.encodeValue(QStringLiteral("Data"), m_data);
    if (!m_objectID.isNull()) coder.encodeString(QStringLiteral("ObjectID"), m_objectID);
    if (m_apAnnotation) coder.encodeObject(QStringLiteral("AP"), m_apAnnotation);
}

void QYLIndirectObject::decodeBase(KeyedUnarchiver &coder)
{
    const auto readInt32 = [&coder](const QString &key) -> qint64 {
        // A missing number reads as 0 and is no error.
        if (!coder.containsValue(key)) return 0;
        const qint64 v = coder.decodeInt(key);
        if (!fitsInt32(v)) coder.fail(key + QStringLiteral(" outside 32 bits"));
        return v;
    };
    m_num = readInt32(QStringLiteral("Num"));
    m_gen = readInt32(QStringLiteral("Gen"));
    m_index = readInt32(QStringLiteral("Index"));
    // A number out of range has already been stored by now, so a caller must drop the object once
    // the coder has failed.
    if (coder.failed()) return;
    if (coder.containsValue(QStringLiteral("ObjectID"))) setObjectID(coder.decodeString(QStringLiteral("ObjectID")));
    if (coder.containsValue(QStringLiteral("Data"))) setObjectData(coder.decodeValue(QStringLiteral("Data")));
    if (coder.containsValue(QStringLiteral("AP"))) setApAnnotation(coder.decodeObject(QStringLiteral("AP")));
}

// ---- QYLStreamObject

bool QYLStreamObject::isBareFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString QYLStreamObject::streamFullPath() const
{
    if (m_streamRelativePath.isEmpty() || m_streamFileName.isEmpty()) return {};
    return QDir(m_streamRelativePath).filePath(m_streamFileName);
}

QByteArray QYLStreamObject::streamBytes() const
{
    const QString path = streamFullPath();
    if (!path.isEmpty()) {
        QFile f(path);
        // A file that opens wins even when it is empty; the bytes in memory serve when no path is
        // set or the open fails.
        if (f.open(QIODevice::ReadOnly)) return f.readAll();
    }
    return m_streamData;
}

void QYLStreamObject::encodeWithCoder(KeyedArchiver &coder) const
{
    QYLIndirectObject::encodeWithCoder(coder);
    // Testing isNull rather than isEmpty keeps an empty but present array in the archive.
    if (!m_streamData.isNull()) coder.encodeBytes(QStringLiteral("streamData"), m_streamData);
    if (!m_streamFileName.isNull()) coder.encodeString(QStringLiteral("streamFileName"), m_streamFileName);
}
