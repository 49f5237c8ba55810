#pragma once
// Percent-decoding of strings (URLDecoding).
#include <QString>

namespace URLDecoding {
// The string with every percent escape ("%" and two hexadecimal digits) replaced by the
// byte it encodes, the bytes read as UTF-8. A null string when the decoded bytes are not
// valid UTF-8. "+" stays a plus sign; a "%" without two hexadecimal digits stays as it is.
QString URLDecodedString(const QString &s);
}
