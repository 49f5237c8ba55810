#pragma once
// One run of the keyed-archive fuzzer over some bytes: decoded as the annotation cache
// database's blobs and the kit's annotation archives are (every class those readers allow),
// the kit annotations found the way the file annotation provider takes them, and a value
// that decodes archived again: that archive must decode, and archive once more to the same
// bytes (what the application loads it can save, and reload as it was). Shared by the
// libFuzzer target and the regression test of its inputs.
#include "PDFEngines/QYLLinkAction.h"
#include "PDFEngines/QYLLinkDest.h"
#include "PDFEngines/QYLOutline.h"
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSAnnotationParser.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/KeyedArchiver.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace KeyedUnarchiverFuzz {

// The classes the readers of archives know in a running application.
inline void registerClasses()
{
    QYLPDFValue::ensureRegistered();
    QYLPDFOSAnnotationParser::registerClasses();
    QYLLinkDest::ensureRegistered();
    QYLLinkActionGoTo::ensureRegistered();
    QYLOutlineItem::ensureRegistered();
}

// The provider's walk over an annotation archive's root: page number → annotations.
inline void takeAnnotations(const QVariant &root)
{
    if (root.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap pages = root.toMap();
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        bool isNumber = false;
        const quint64 page = it.key().toULongLong(&isNumber);
        if (!isNumber) continue;
        for (const QVariant &item : it.value().toList()) {
            auto a = std::dynamic_pointer_cast<QYLPDFOSAnnotation>(item.value<QYLPDFOSModelPtr>());
            if (!a) continue;
            a->setPage(page);
            a->setDirty(false);
            a->pdfRectString();
            a->pdfColorString();
            a->pdfFillColorString();
            a->pdfQuadPointsString();
            a->pdfBorderString();
            a->contents();
            a->hash();
            a->isEqual(a.get());
            a->dictionaryValue();
        }
    }
}

// Answers what went wrong, or an empty string.
inline QString exerciseKeyedUnarchiver(const QByteArray &input)
{
    registerClasses();
    bool ok = false;
    const QVariant value = QYLPDFValue::unarchive(input, &ok);
    if (!ok) return {};
    takeAnnotations(value);

    QYLError error;
    const QByteArray again = QYLPDFValue::archive(value, QStringLiteral("root"), &error);
    if (again.isEmpty()) return QStringLiteral("a decoded value does not archive again: ") + error.message();
    bool reread = false;
    const QVariant second = QYLPDFValue::unarchive(again, &reread, QStringLiteral("root"), &error);
    if (!reread) return QStringLiteral("an archive written from a decoded value does not decode: ") + error.message();
    const QByteArray third = QYLPDFValue::archive(second, QStringLiteral("root"), &error);
    if (third != again) return QStringLiteral("archiving a decoded value again gives other bytes");
    return {};
}

} // namespace KeyedUnarchiverFuzz
