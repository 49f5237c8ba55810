#pragma once
// Value transformers whose work is done by closures, and the process-wide registry of named
// transformers.
//
// QYLPDFOSValueTransformer: one-way (allowsReverseTransformation() is false and
// reverseTransformedValue() answers nothing). QYLPDFOSReversibleValueTransformer: both ways.
// Values are QVariants; an invalid QVariant is "nothing". The closures are copied when the
// transformer is made and never change afterwards, so a transformer may be shared between
// threads.
//
// Named transformers: setValueTransformerForName()/valueTransformerForName(). The kit's two
// predefined ones ("QYLPDFOSURLValueTransformerName", "QYLPDFOSBooleanValueTransformerName",
// see QYLPDFOSPredefinedTransformerAdditions.h) are registered before the first lookup.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QYLPDFOSValueTransformer;
using QYLPDFOSValueTransformerPtr = std::shared_ptr<QYLPDFOSValueTransformer>;

class QYLPDFOSValueTransformer {
public:
    using Block = std::function<QVariant(const QVariant &)>;

    QYLPDFOSValueTransformer(Block forwardBlock, Block reverseBlock = {})
        : m_forwardBlock(std::move(forwardBlock)), m_reverseBlock(std::move(reverseBlock))
    {
    }
    virtual ~QYLPDFOSValueTransformer() = default;

    // A one-way transformer with `forward`.
    static QYLPDFOSValueTransformerPtr transformerWithBlock(Block forward);
    // A reversible transformer that uses `block` both ways.
    static QYLPDFOSValueTransformerPtr reversibleTransformerWithBlock(Block block);
    // A reversible transformer with the two closures.
    static QYLPDFOSValueTransformerPtr reversibleTransformerWithForwardBlock(Block forward, Block reverse);

    virtual bool allowsReverseTransformation() const { return false; }

    // The forward closure applied to `value` (nothing without a closure).
    QVariant transformedValue(const QVariant &value) const
    {
        return m_forwardBlock ? m_forwardBlock(value) : QVariant();
    }
    // The reverse closure applied to `value` for a reversible transformer; nothing otherwise.
    QVariant reverseTransformedValue(const QVariant &value) const
    {
        return allowsReverseTransformation() && m_reverseBlock ? m_reverseBlock(value) : QVariant();
    }

    const Block &forwardBlock() const { return m_forwardBlock; }
    const Block &reverseBlock() const { return m_reverseBlock; }

    // The process-wide registry of named transformers (thread-safe). Registering under a
    // name already taken replaces the transformer; a null transformer removes the name.
    static void setValueTransformerForName(const QYLPDFOSValueTransformerPtr &transformer, const QString &name);
    static QYLPDFOSValueTransformerPtr valueTransformerForName(const QString &name);

private:
    const Block m_forwardBlock;
    const Block m_reverseBlock;
};

class QYLPDFOSReversibleValueTransformer : public QYLPDFOSValueTransformer {
public:
    QYLPDFOSReversibleValueTransformer(Block forwardBlock, Block reverseBlock)
        : QYLPDFOSValueTransformer(std::move(forwardBlock), std::move(reverseBlock))
    {
    }
    bool allowsReverseTransformation() const override { return true; }
};

// A number as the model and its transformers take it: a boolean, an integer or a real.
bool QYLPDFOSIsNumberValue(const QVariant &v);
