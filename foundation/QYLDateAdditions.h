#pragma once
// Date additions (PDFAdditions): the PDF date texts written into annotations and the
// ISO 8601 texts of archives, all in UTC.
//
// Writing: PDFDateString gives "D:YYYYMMDDHHMMSS+00'00'", ISO8601String
// "YYYY-MM-DDTHH:MM:SSZ", both in whole seconds (the fraction dropped toward zero).
// Reading: a PDF date is "D:" (blanks allowed around the colon), fourteen digits and a zone,
// "Z" or a sign, two hour digits, an apostrophe and two minute digits (blanks after the
// sign and around the apostrophe, and a missing closing apostrophe, are accepted). A date
// without seconds, without a zone or with a four-digit zone such as +0100 gives no date.
// An ISO text is YYYY-MM-DDTHH:MM:SS followed by Z, +HH:MM or +HHMM.
// Parsers answer an invalid QDateTime for "no date"; results are in UTC.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace PDFAdditions {

QString PDFDateString(const QDateTime &date);
QDateTime dateFromPDFDateString(const QString &text);
// The parser over the text's UTF-8 bytes (nullptr gives no date).
QDateTime dateFromPDFDateCString(const char *text);
QString ISO8601String(const QDateTime &date);
QDateTime dateFromISO8601String(const QString &text);

// The strict time reader under both parsers: `pattern` made of %Y (up to 4 digits),
// %m %d %H %M %S (up to 2 digits, range-checked), %z (a sign and exactly 4 digits),
// %F (%Y-%m-%d), %T (%H:%M:%S) and literal characters. Text after the pattern is ignored.
QDateTime parseTime(const QByteArray &text, const char *pattern);

} // namespace PDFAdditions
