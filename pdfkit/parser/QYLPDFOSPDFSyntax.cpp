/*
 * Turns text into PDF string and name tokens and reads name tokens back, each function working on
 * its argument alone, with the name writer and the name reader as byte-wise opposites over UTF-8.
 */
#include "pdfkit/parser/QYLPDFOSPDFSyntax.h"

namespace QYLPDFOSPDFSyntax {

QByteArray qylpdf_textString(const QString &text)
{
    bool printable = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // One character outside the range sends the whole text to the hex form, so one string
        // never mixes the two; an empty text counts as printable and gives "()".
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
            // Readers take a bare carriage return inside a literal string as a line feed, so only
            // the escape keeps the two apart.
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += ch; break;
            }
        }
        return out + ')';
    }
    QByteArray utf16 = "\xFE\xFF";
    for (QChar c : text) {
        // High byte first, as the FE FF mark announces: é (U+00E9) adds 00 E9 and the token reads
        // <FEFF00E9>.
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

QString qylpdf_nameText(const QString &token)
{
    if (!token.contains(QLatin1Char('#'))) return token;
    const QByteArray in = token.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '#') {
            // A "#" too close to the end gets -1 here and is kept: "A#4" stays "A#4", while "##41"
            // gives "#A".
            const int hi = i + 1 < in.size() ? hex(in[i + 1]) : -1;
            const int lo = i + 2 < in.size() ? hex(in[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

} // namespace QYLPDFOSPDFSyntax
