#include "pdfkit/parser/QYLPDFOSPDFSyntax.h"

namespace QYLPDFOSPDFSyntax {

QByteArray qylpdf_textString(const QString &text)
{
    bool printable = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0x7e || (u < 0x20 && u != '\n' && u != '\r' && u != '\t')) { printable = false; break; }
    }
    if (printable) {
        QByteArray out = "(";
        for (QChar c : text) {
            const char ch = char(c.unicode());
            switch (ch) {
            case '\\': out += "\\\\"; break;
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += ch; break;
            }
        }
        return out + ')';
    }
    QByteArray utf16 = "\xFE\xFF";
    for (QChar c : text) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xff);
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

QByteArray qylpdf_name(const QString &name)
{
    static const QByteArray delimiters = "()<>[]{}/%#";
    QByteArray out = "/";
    for (char ch : name.toUtf8()) {
        const uchar u = uchar(ch);
        if (u < 0x21 || u > 0x7e || delimiters.contains(ch)) {
            out += '#';
            out += QByteArray(1, char(u)).toHex().toUpper();
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace QYLPDFOSPDFSyntax
