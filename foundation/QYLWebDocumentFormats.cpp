/*
 * Supplies a fixed list of extensions, written without a leading dot and built anew at each call,
 * so a caller may change its copy.
 */
#include "foundation/QYLWebDocumentFormats.h"

namespace QYLWebDocumentFormats {
QStringList supportedFormat()
{
    // Compound entries such as "key.zip" need a comparison with both parts of the suffix, since
    // "zip" alone is not listed. The repeated "txt" counts towards the list's size.
    return {QStringLiteral("txt"),    QStringLiteral("pdf"),         QStringLiteral("doc"),
            QStringLiteral("docx"),   QStringLiteral("xls"),         QStringLiteral("xlsx"),
            QStringLiteral("ppt"),    QStringLiteral("pptx"),        QStringLiteral("key"),
            QStringLiteral("pages"),  QStringLiteral("numbers"),     QStringLiteral("key.zip"),
            QStringLiteral("numbers.zip"), QStringLiteral("pages.zip"), QStringLiteral("rtf"),
            QStringLiteral("rtfd.zip"), QStringLiteral("txt"),       QStringLiteral("ini"),
            QStringLiteral("log"),    QStringLiteral("vb"),          QStringLiteral("cs"),
            QStringLiteral("c"),      QStringLiteral("cpp"),         QStringLiteral("cxx"),
            QStringLiteral("h"),      QStringLiteral("hxx"),         QStringLiteral("m"),
            QStringLiteral("mm"),     QStringLiteral("js"),          QStringLiteral("css"),
            QStringLiteral("html"),   QStringLiteral("webarchive"),  QStringLiteral("apng"),
            QStringLiteral("ai")};
}
}
