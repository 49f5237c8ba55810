#pragma once
// Byte additions of the kit (QYLPDFOSAdditions).
#include <QByteArray>
#include <QString>

namespace QYLPDFOSAdditions {

// Appends the string in ASCII; every character outside ASCII (a surrogate pair counts as
// one) becomes '?'.
inline void qylpdf_appendDataString(QByteArray &data, const QString &string)
{
    data.reserve(data.size() + string.size());
    for (qsizetype i = 0; i < string.size(); ++i) {
        const char16_t c = string.at(i).unicode();
        if (c < 0x80) {
            data.append(char(c));
        } else {
            data.append('?');
            if (QChar::isHighSurrogate(c) && i + 1 < string.size() && string.at(i + 1).isLowSurrogate()) ++i;
        }
    }
}

} // namespace QYLPDFOSAdditions
