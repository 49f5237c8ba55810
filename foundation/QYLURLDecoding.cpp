/*
 * Turns escapes into bytes first and checks them as UTF-8 afterwards, because one character may
 * span several escapes: %C3%A9 is the single letter é.
 */
#include "foundation/QYLURLDecoding.h"
#include <QStringDecoder>

namespace URLDecoding {
QString URLDecodedString(const QString &s)
{
    if (s.isNull()) return QString();
    if (!s.contains(QLatin1Char('%'))) return s;
    const QByteArray decoded = QByteArray::fromPercentEncoding(s.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder(decoded);
    if (decoder.hasError()) return QString();
    if (out.isNull()) out = QLatin1String("");
    return out;
}
}
