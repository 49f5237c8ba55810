#pragma once
// QYLBaseObject: the archiving base of the kit's small value classes (writes nothing).
// QYLNameObject: a PDF name, held as its text without the leading solidus.
//
// A name equals, and hashes like, a QString of the same text: `name == QString("Type")`,
// `qHash(name) == qHash(QString("Type"))`. Dictionaries of PDF values are keyed by the
// name text (see pdfkit/values/QYLPDFValue.h), so a lookup by name or by string finds the same entry.
//
// The name protocol: names and strings answer makeAsName / isName / content alike
// (the free functions at the end of this header; QYLIndirectObject::makeAsName for
// indirect objects).
#include "platform/KeyedArchiver.h"
#include <QHash>
#include <QMetaType>
#include <QString>
#include <memory>

class QYLBaseObject : public KeyedArchivable {
public:
    QString archiveClassName() const override { return QStringLiteral("QYLBaseObject"); }
    void encodeWithCoder(KeyedArchiver &) const override {}
};

class QYLNameObject;
using QYLNameObjectPtr = std::shared_ptr<QYLNameObject>;

class QYLNameObject : public QYLBaseObject {
public:
    QYLNameObject();
    explicit QYLNameObject(const QString &content);
    static QYLNameObjectPtr create(const QString &content) { return std::make_shared<QYLNameObject>(content); }

    const QString &content() const { return m_content; }
    void setContent(const QString &content) { m_content = content; }

    bool isName() const { return true; }
    // The name itself (the name protocol).
    QYLNameObjectPtr makeAsName() const { return create(m_content); }
    // "/Type".
    QString description() const { return QLatin1Char('/') + m_content; }
    // A new name with a copy of the text.
    QYLNameObjectPtr copy() const { return create(m_content); }

    QString archiveClassName() const override { return QStringLiteral("QYLNameObject"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;   // "Content"

    bool operator==(const QYLNameObject &o) const { return m_content == o.m_content; }
    bool operator==(const QString &s) const { return m_content == s; }

private:
    QString m_content;
};

inline size_t qHash(const QYLNameObject &name, size_t seed = 0) noexcept { return qHash(name.content(), seed); }

Q_DECLARE_METATYPE(std::shared_ptr<QYLNameObject>)

// The string side of the name protocol (the string additions of the frame).
namespace QYLExtension {
// A new name with the string as its text.
inline QYLNameObjectPtr makeAsName(const QString &string) { return QYLNameObject::create(string); }
}
