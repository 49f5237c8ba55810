// The annotation copy that background drawing works on, made without an archive round trip.
#include "model/QYLPDFAnnotation.h"
#include "model/QYLAnnotationAppearance.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/values/QYLPDFOSModel.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/KeyedArchiver.h"
#include "platform/graphics/QYLColor.h"

#include <QVarLengthArray>

namespace {

// A value that a copy may share with the original: Qt's own value types (copy on write, safe
// to share between threads) and the kit's value structs, in lists and maps of the same; no
// pointer.
bool isPlainValue(const QVariant &v, int depth = 0)
{
    if (depth > 32) return false;
    const int type = v.typeId();
    switch (type) {
    case QMetaType::VoidStar:
    case QMetaType::QObjectStar:
        return false;
    case QMetaType::QVariantList:
        for (const QVariant &e : v.toList())
            if (!isPlainValue(e, depth + 1)) return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (!isPlainValue(it.value(), depth + 1)) return false;
        return true;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = v.toHash();
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            if (!isPlainValue(it.value(), depth + 1)) return false;
        return true;
    }
    default:
        break;
    }
    if (type < QMetaType::User) return true;
    return type == QMetaType::fromType<QYLColor>().id() || type == QMetaType::fromType<QYLPDFOSStampImage>().id();
}

// A kit model copied in memory: the properties its archive keeps, set on a new instance of its
// class, their values shared as they are. This is the archive round trip without its bytes
// and value transformers (which write numbers and dates as text). nullptr when a value is
// not plain or the class refuses it: the archive copies the model then.
KeyedArchivablePtr copyKitModel(const QYLPDFOSModel &model)
{
    // The kit annotation classes make that copy directly from their properties.
    if (const auto *kit = dynamic_cast<const QYLPDFOSAnnotation *>(&model))
        if (QYLPDFOSAnnotationPtr c = kit->archivedPropertyCopy()) return c;
    const QYLPDFOSOrderedVariantDictionary values =
        model.dictionaryValueInFormat(QString::fromLatin1(QYLPDFOSModelKeyedArchiveFormat));
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!isPlainValue(it.value())) return nullptr;
    return model.modelClass().modelWithDictionary(values);
}

// Copies a PDF value tree as an archive round trip would: containers that hold no object are
// shared as they are (they copy on write), as are names; objects are copied once each,
// keeping the tree's sharing and cycles. `failed` is set for a value the walk does not know.
class SnapshotCopier {
public:
    bool failed = false;
    bool withAppearance = true;

    // The copy of v; `changed` is set when it is not v itself.
    QVariant copyValue(const QVariant &v, bool &changed)
    {
        if (failed || !v.isValid()) return v;
        const int type = v.typeId();
        switch (type) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QString:
        case QMetaType::QByteArray:
        case QMetaType::Nullptr:
            return v;
        case QMetaType::QVariantMap: {
            // The map is shared; only the entries whose values were copied are replaced.
            const QVariantMap map = v.toMap();
            QVarLengthArray<std::pair<QString, QVariant>, 4> copied;
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                bool inner = false;
                QVariant c = copyValue(it.value(), inner);
                if (inner) copied.append({ it.key(), std::move(c) });
            }
            if (copied.isEmpty()) return v;
            QVariantMap out = map;
            for (auto &[key, value] : copied) out.insert(key, std::move(value));
            changed = true;
            return QVariant(out);
        }
        case QMetaType::QVariantList: {
            // The list is shared unless an element was copied; a new list is made only from
            // the first such element on.
            const QVariantList list = v.toList();
            QVariantList out;
            for (qsizetype i = 0; i < list.size(); ++i) {
                bool inner = false;
                QVariant c = copyValue(list.at(i), inner);
                if (!inner && out.isEmpty()) continue;
                if (out.isEmpty()) {
                    out.reserve(list.size());
                    out.append(list.mid(0, i));
                }
                out.append(std::move(c));
            }
            if (out.isEmpty()) return v;
            changed = true;
            return QVariant(out);
        }
        default:
            break;
        }
        // Names are shared: nothing changes a name once it is made (its text is set only
        // while an archive is read into a new one), so a copy reads the same text.
        if (type == QMetaType::fromType<QYLNameObjectPtr>().id()) return v;
        if (type == QMetaType::fromType<QYLIndirectObjectPtr>().id() || type == QMetaType::fromType<QYLStreamObjectPtr>().id()) {
            const QYLIndirectObjectPtr object = QYLPDFValue::indirectObject(v);
            if (!object) return v;
            changed = true;
            return QYLPDFValue::fromObject(copyObject(object));
        }
        failed = true;
        return v;
    }

    QYLIndirectObjectPtr copyObject(const QYLIndirectObjectPtr &object)
    {
        if (const QYLIndirectObjectPtr *known = find(m_objects, object.get())) return *known;
        // copy() keeps the class, numbers and identifier; the rest is what an archive keeps.
        QYLIndirectObjectPtr c = object->copy();
        m_objects.append({ object.get(), c });
        c->setIndex(object->index());
        c->setApAnnotation(withAppearance ? copyAppearance(object->apAnnotation()) : nullptr);
        if (const auto stream = std::dynamic_pointer_cast<QYLStreamObject>(object)) {
            const auto out = std::static_pointer_cast<QYLStreamObject>(c);
            out->setStreamData(stream->streamData());
            out->setStreamFileName(stream->streamFileName());
        }
        bool changed = false;
        c->setObjectData(copyValue(object->objectData(), changed));
        return c;
    }

private:
    KeyedArchivablePtr copyAppearance(const KeyedArchivablePtr &ap)
    {
        if (!ap || failed) return nullptr;
        if (const KeyedArchivablePtr *known = find(m_appearances, ap.get())) return *known;
        // The drawers read a kit annotation for its appearance stream and its picture only:
        // one with neither is left out, and the copy draws as it would with it.
        if (const QYLAnnotationAppearancePtr appearance = QYLAnnotationAppearances::appearanceFor(ap);
            appearance && !appearance->hasAppearanceStream() && appearance->stampImage().isNull()) {
            m_appearances.append({ ap.get(), nullptr });
            return nullptr;
        }
        KeyedArchivablePtr c;
        if (const auto model = std::dynamic_pointer_cast<QYLPDFOSModel>(ap)) c = copyKitModel(*model);
        if (!c) {
            QYLError error;
            const QByteArray data = KeyedArchiver::archivedData(ap, QStringLiteral("root"), &error);
            if (!data.isEmpty()) c = KeyedUnarchiver::unarchivedObject(data, QYLPDFValue::archiveClasses());
        }
        if (!c) failed = true;
        else takeAppearanceLinks(ap, c);
        m_appearances.append({ ap.get(), c });
        return c;
    }

    // The archive keeps neither the document a kit annotation draws its appearance stream
    // from nor whether it has one: without them a copy draws its own rendering of the
    // dictionary instead of the file's drawing. The copy takes them from the original.
    static void takeAppearanceLinks(const KeyedArchivablePtr &original, const KeyedArchivablePtr &copy)
    {
        const auto from = std::dynamic_pointer_cast<QYLPDFOSAnnotation>(original);
        const auto to = std::dynamic_pointer_cast<QYLPDFOSAnnotation>(copy);
        if (from && to) to->takeAppearanceLinksFrom(*from);
    }

    // What was copied, original to copy. An annotation's tree holds a few objects (itself, its
    // appearance streams; references without a value): a short list, on the stack.
    template <class T> using CopyList = QVarLengthArray<std::pair<const void *, T>, 8>;
    template <class T> static const T *find(const CopyList<T> &list, const void *original)
    {
        for (const auto &[from, to] : list)
            if (from == original) return &to;
        return nullptr;
    }
    CopyList<QYLIndirectObjectPtr> m_objects;
    CopyList<KeyedArchivablePtr> m_appearances;
};

} // namespace

QYLPDFAnnotationPtr QYLPDFAnnotation::snapshotCopy(bool withAppearance) const
{
    if (!m_annot) return nullptr;
    SnapshotCopier copier;
    copier.withAppearance = withAppearance;
    const QYLIndirectObjectPtr object = copier.copyObject(m_annot);
    // A value the walk does not know goes through the archive, as copy() takes it.
    if (copier.failed || !object) return copy();
    return std::make_shared<QYLPDFAnnotation>(CopyTag(), object, m_type);
}
