/*
 * Builds closure-based transformers and keeps the process-wide table that finds them by name.
 * load() fills the table with the URL and boolean transformers; it is called during static
 * initialisation and again ahead of registration and lookup, where it does nothing once it has
 * run. The table is read and written under one mutex. The predefined closures refuse a value by
 * returning an invalid QVariant, and the model transformer leaves the conversion to the model
 * class it was given.
 */
#include "pdfkit/values/QYLPDFOSValueTransformer.h"
#include "pdfkit/values/QYLPDFOSModel.h"
#include "pdfkit/values/QYLPDFOSPredefinedTransformerAdditions.h"
#include <QHash>
#include <QUrl>
#include <mutex>

namespace {
struct NamedTransformers {
    std::mutex lock;
    QHash<QString, QYLPDFOSValueTransformerPtr> byName;
};
NamedTransformers &namedTransformers()
{
    // A function-local static is built on first use, which matters because load() can run during
    // static initialisation, before a namespace-level table would be certain to exist.
    static NamedTransformers registry;
    return registry;
}

void storeNamed(const QYLPDFOSValueTransformerPtr &transformer, const QString &name)
{
    NamedTransformers &r = namedTransformers();
    std::lock_guard<std::mutex> locker(r.lock);
    if (transformer) r.byName.insert(name, transformer);
    else r.byName.remove(name);
}

bool isNumber(const QVariant &v) { return QYLPDFOSIsNumberValue(v); }

// The named transformers exist before anyone can look one up.
[[maybe_unused]] const bool kPredefinedLoaded = (QYLPDFOSPredefinedTransformerAdditions::load(), true);
} // namespace

QYLPDFOSValueTransformerPtr QYLPDFOSValueTransformer::transformerWithBlock(Block forward)
{
    return std::make_shared<QYLPDFOSValueTransformer>(std::move(forward));
}

QYLPDFOSValueTransformerPtr QYLPDFOSValueTransformer::reversibleTransformerWithBlock(Block block)
{
    return std::make_shared<QYLPDFOSReversibleValueTransformer>(block, block);
}

QYLPDFOSValueTransformerPtr QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(Block forward, Block reverse)
{
    return std::make_shared<QYLPDFOSReversibleValueTransformer>(std::move(forward), std::move(reverse));
}

void QYLPDFOSValueTransformer::setValueTransformerForName(const QYLPDFOSValueTransformerPtr &transformer,
                                                          const QString &name)
{
    // Loading first keeps a caller's replacement for a predefined name in place; a first load
    // after it would overwrite it.
    QYLPDFOSPredefinedTransformerAdditions::load();
    storeNamed(transformer, name);
}

QYLPDFOSValueTransformerPtr QYLPDFOSValueTransformer::valueTransformerForName(const QString &name)
{
    // This must come before the lock: the first load() reaches storeNamed(), which locks the same
    // non-recursive mutex.
    QYLPDFOSPredefinedTransformerAdditions::load();
    NamedTransformers &r = namedTransformers();
    std::lock_guard<std::mutex> locker(r.lock);
    // An unknown name gives a null pointer. The shared pointer keeps the transformer alive even if
    // the name is replaced afterwards.
    return r.byName.value(name);
}

namespace QYLPDFOSPredefinedTransformerAdditions {

void load()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // storeNamed() is used directly because setValueTransformerForName() calls load() and
        // would re-enter this call_once and deadlock.
        storeNamed(QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
                       [](const QVariant &v) -> QVariant {
                           if (v.typeId() != QMetaType::QString) return {};
                           const QUrl url(v.toString(), QUrl::StrictMode);
                           if (!url.isValid() || url.isEmpty()) return {};
                           return url;
                       },
                       [](const QVariant &v) -> QVariant {
                           if (v.typeId() != QMetaType::QUrl) return {};
                           return v.toUrl().toString(QUrl::FullyEncoded);
                       }),
                   QString::fromLatin1(QYLPDFOSURLValueTransformerName));
        storeNamed(QYLPDFOSValueTransformer::reversibleTransformerWithBlock([](const QVariant &v) -> QVariant {
                       if (!isNumber(v)) return {};
                       // Reals are tested as reals, since conversion to an integer would round 0.4
                       // to 0 and turn true into false.
                       if (v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Double)
                           return QVariant(v.toDouble() != 0.0);
                       return QVariant(v.toLongLong() != 0 || v.toULongLong() != 0);
                   }),
                   QString::fromLatin1(QYLPDFOSBooleanValueTransformerName));
    });
}

QYLPDFOSValueTransformerPtr qylpdf_externalRepresentationTransformerWithModelClass(const QYLPDFOSModelClass &modelClass,
                                                                                  const QString &format)
{
    // The closure keeps only this address, so the model class must outlive the transformer; format
    // is copied.
    const QYLPDFOSModelClass *cls = &modelClass;
    return QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
        [cls, format](const QVariant &v) -> QVariant {
            QYLPDFOSModelPtr model = cls->modelWithExternalRepresentation(v, format);
            return model ? QVariant::fromValue(model) : QVariant();
        },
        [format](const QVariant &v) -> QVariant {
            // The stored type must be exactly QYLPDFOSModelPtr, as the forward closure wraps it; a
            // pointer held under a derived type gives nothing.
            if (v.metaType() != QMetaType::fromType<QYLPDFOSModelPtr>()) return {};
            QYLPDFOSModelPtr model = v.value<QYLPDFOSModelPtr>();
            if (!model) return {};
            return model->externalRepresentationInFormat(format);
        });
}

} // namespace QYLPDFOSPredefinedTransformerAdditions

bool QYLPDFOSIsNumberValue(const QVariant &v)
{
    // Goes by the stored type and not by convertibility, so the string "12" is no number.
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}
