#pragma once
// String additions (QYLExtension): identifiers, the empty-text test and the string side
// of the PDF name protocol.
//
// The name protocol: isName(string) is false and content(string) is the string itself;
// makeAsName(string), which makes a QYLNameObject, is declared with that class in
// "pdfkit/values/QYLNameObject.h" (the name class lives in the PDF object kit, above this library).
#include <QString>

namespace QYLExtension {

// A new UUID as 36 upper-case hexadecimal characters in groups 8-4-4-4-12.
QString stringWithNewUUID();
// The first 8 characters of a new UUID text (8 upper-case hexadecimal digits).
QString stringWith8RandomChars();
// True for a null or empty string; a string of blanks is not empty.
inline bool stringIsNullOrEmpty(const QString &s) { return s.isEmpty(); }
// The first character upper-cased, the rest unchanged; "" for "".
QString stringByCapitalizedFirstLetter(const QString &s);

// The name protocol for plain strings.
inline bool isName(const QString &) { return false; }
inline const QString &content(const QString &s) { return s; }

} // namespace QYLExtension
