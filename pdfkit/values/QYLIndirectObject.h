#pragma once
// QYLIndirectObject: an object of a PDF file known by object number and generation,
// with its value (a PDF value tree, see pdfkit/values/QYLPDFValue.h).
// QYLStreamObject: a stream object; its value is the stream's dictionary and its bytes are
// in memory (streamData) or in a file (streamRelativePath/streamFileName).
//
// Identity: an indirect object is equal only to itself (compare shared pointers). Whoever
// asks whether two objects denote the same PDF object compares objectID, or num and gen.
// An object reached through a reference carries num, gen and objectID "OBJ-<num>" and no
// value until an engine fetches it (makeReference). An annotation not yet in the file has a
// fresh UUID objectID, num 2147483647 and gen 0.
//
// Archive form (platform/KeyedArchiver), keys in this order:
//   QYLIndirectObject: "Num", "Gen", "Index" (32-bit signed integers), "Data" (the value),
//                      "ObjectID" (text), "AP" (apAnnotation)
//   QYLStreamObject:   the above, then "streamData" (bytes, only when present) and
//                      "streamFileName" (text, only when present)
// Never archived: parent, icon, stampImage, streamRelativePath. Archiving fails for a
// num/gen/index outside 32 bits. Decoding rejects numbers outside 32 bits and stream file
// names that are not a bare file name, and builds only the classes of
// QYLPDFValue::archiveClasses() (pass that set to KeyedUnarchiver).
//
// Objects are not synchronised: one thread changes an object at a time.
#include "pdfkit/values/QYLNameObject.h"
#include "platform/KeyedArchiver.h"
#include <QImage>
#include <QMetaType>
#include <QVariant>
#include <memory>

class QYLIndirectObject;
class QYLStreamObject;
using QYLIndirectObjectPtr = std::shared_ptr<QYLIndirectObject>;
using QYLStreamObjectPtr = std::shared_ptr<QYLStreamObject>;

class QYLIndirectObject : public KeyedArchivable, public std::enable_shared_from_this<QYLIndirectObject> {
public:
    QYLIndirectObject();
    QYLIndirectObject(qint64 num, qint64 gen, const QVariant &data = {});
    ~QYLIndirectObject() override;
    static QYLIndirectObjectPtr create(qint64 num, qint64 gen, const QVariant &data = {})
    {
        return std::make_shared<QYLIndirectObject>(num, gen, data);
    }
    // A reference as the engines hand it out: objectID "OBJ-<num>", no value.
    static QYLIndirectObjectPtr makeReference(qint64 num, qint64 gen);
    static QString referenceObjectID(qint64 num) { return QStringLiteral("OBJ-") + QString::number(num); }

    qint64 num() const { return m_num; }
    void setNum(qint64 v) { m_num = v; }
    qint64 gen() const { return m_gen; }
    void setGen(qint64 v) { m_gen = v; }
    // The value (a PDF value, or an invalid QVariant for none).
    const QVariant &objectData() const { return m_data; }
    void setObjectData(const QVariant &v) { m_data = v; }
    // A position an owner may keep with the object; archived, not interpreted here.
    qint64 index() const { return m_index; }
    void setIndex(qint64 v) { m_index = v; }
    const QString &objectID() const { return m_objectID; }
    void setObjectID(const QString &v) { m_objectID = v; }
    // The object that contains this one; never kept alive, archived or copied.
    QYLIndirectObjectPtr parent() const { return m_parent.lock(); }
    void setParent(const QYLIndirectObjectPtr &p) { m_parent = p; }
    // The kit annotation that draws this object's appearance (archived under "AP"). Typed
    // access: std::dynamic_pointer_cast to the kit annotation class.
    const KeyedArchivablePtr &apAnnotation() const { return m_apAnnotation; }
    void setApAnnotation(const KeyedArchivablePtr &a) { m_apAnnotation = a; }
    // Images kept with the object in memory only.
    const QImage &icon() const { return m_icon; }
    void setIcon(const QImage &i) { m_icon = i; }
    const QImage &stampImage() const { return m_stampImage; }
    void setStampImage(const QImage &i) { m_stampImage = i; }

    // A reference copy: same class, num, gen, objectID and apAnnotation; no value, index 0,
    // no parent, no images, no stream fields.
    virtual QYLIndirectObjectPtr copy() const;

    // "<QYLIndirectObject>{num, gen} (id=objectID) {value}"; "{}" at the end with no value.
    QString description() const;

    // Reads through the value, following a chain of indirect objects to the innermost value:
    // the dictionary entry for `key` / the array element at `index`, else an invalid QVariant.
    QVariant objectForKey(const QString &key) const;
    QVariant objectAtIndex(qsizetype index) const;
    // The innermost value of the chain.
    QVariant resolvedValue() const;
    // Key-value access for keys the object has no property for: read from / written to
    // the value dictionary (written only when the innermost value is a dictionary;
    // an invalid `value` removes the entry). Answers whether it was written.
    QVariant valueForKey(const QString &key) const { return objectForKey(key); }
    bool setValueForKey(const QString &key, const QVariant &value);
    // The value when it is a name, else nullptr.
    QYLNameObjectPtr makeAsName() const;
    // Nothing for a null or missing value, else the last path component of a string value.
    QString lastPathComponent() const;

    QString archiveClassName() const override { return QStringLiteral("QYLIndirectObject"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

protected:
    // Reads the base keys in their fixed order ("ObjectID" before "Data" and "AP").
    void decodeBase(KeyedUnarchiver &coder);
    virtual QYLIndirectObjectPtr makeEmptyCopy() const { return std::make_shared<QYLIndirectObject>(); }
    friend struct QYLPDFValueRegistration;

private:
    qint64 m_num = 0;
    qint64 m_gen = 0;
    QVariant m_data;
    qint64 m_index = 0;
    QString m_objectID;
    std::weak_ptr<QYLIndirectObject> m_parent;
    KeyedArchivablePtr m_apAnnotation;
    QImage m_icon;
    QImage m_stampImage;
};

class QYLStreamObject : public QYLIndirectObject {
public:
    QYLStreamObject() = default;
    QYLStreamObject(qint64 num, qint64 gen, const QVariant &dictionary = {}) : QYLIndirectObject(num, gen, dictionary) {}
    static QYLStreamObjectPtr create(qint64 num, qint64 gen, const QVariant &dictionary = {})
    {
        return std::make_shared<QYLStreamObject>(num, gen, dictionary);
    }

    // The bytes in memory, or a null QByteArray.
    const QByteArray &streamData() const { return m_streamData; }
    void setStreamData(const QByteArray &d) { m_streamData = d; }
    // The name of the file holding the bytes, or a null QString.
    const QString &streamFileName() const { return m_streamFileName; }
    void setStreamFileName(const QString &n) { m_streamFileName = n; }
    // The folder of that file; memory only.
    const QString &streamRelativePath() const { return m_streamRelativePath; }
    void setStreamRelativePath(const QString &p) { m_streamRelativePath = p; }
    // Folder joined with the file name; a null QString when either is missing.
    QString streamFullPath() const;
    // The bytes as a consumer takes them: the file at streamFullPath when it exists, else
    // streamData; a null QByteArray when there are none.
    QByteArray streamBytes() const;

    QString archiveClassName() const override { return QStringLiteral("QYLStreamObject"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

    // True for a text usable as a bare file name: not empty, not "." or "..", no
    // path separators and no NUL.
    static bool isBareFileName(const QString &name);

protected:
    QYLIndirectObjectPtr makeEmptyCopy() const override { return std::make_shared<QYLStreamObject>(); }
    friend struct QYLPDFValueRegistration;

private:
    QByteArray m_streamData;
    QString m_streamFileName;
    QString m_streamRelativePath;
};

Q_DECLARE_METATYPE(std::shared_ptr<QYLIndirectObject>)
Q_DECLARE_METATYPE(std::shared_ptr<QYLStreamObject>)
