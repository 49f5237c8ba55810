#pragma once
// Input validators. The pattern tests match the whole string; a null string fails them.
#include <QString>

class VUQValidateHelper {
public:
    static bool isEmailAddress(const QString &s);
    static bool isNilOrEmpty(const QString &s);
    static bool isBlank(const QString &s);
    static bool isNumber(const QString &s);          // digits only (the empty string passes)
    static bool isPhoneNumber(const QString &s);     // digits, blanks and tabs only
    // "http://" or "https://" (any case) followed by word characters and the marks
    // - | . ; / ? = % # + & : with at least one of those marks. This is the language of
    // the pattern (http|https)://((\w)*|([0-9]*)|([-|_])*)+([-|\.|;|/|?|=|%|#|+|&|:]
    // ((\w)*|([0-9]*)|([-|_|#|%|+])*))+, decided in one pass instead of by a
    // backtracking matcher (whose nested quantifiers take exponential time on long
    // almost-URLs).
    static bool isUrl(const QString &s);
    // True when a date (or time) in `format` (Qt date-format letters) is read from `s`.
    static bool isDate(const QString &s, const QString &format);
    static bool isAlphaNumericWithDot(const QString &s);
    static bool isAlphaNumeric(const QString &s);
};
