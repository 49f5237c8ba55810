/*
 * Decides whether input texts have a given form. The regular-expression checks keep their compiled
 * pattern in a function-local static and go through fullMatch, which turns null away first. The
 * URL check walks the characters by hand, and the date check relies on the parsers of the default
 * locale.
 */
#include "VUQLib/Common/VUQValidateHelper.h"
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace {
// The match itself may start anywhere, so covering the whole string depends on the \A and \z in
// each pattern; a new pattern needs both. Patterns ending in "*" accept empty text, hence the
// separate test for null.
bool fullMatch(const QString &s, const QRegularExpression &re)
{
    if (s.isNull()) return false;
    return re.match(s).hasMatch();
}

// \w of the platform's regular expressions: letters, marks, decimal digits, letter
// numbers and connector punctuation (the underscore among them).
bool isWordChar(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Punctuation_Connector:
        return true;
    default:
        // The zero-width non-joiner and joiner are format characters, which the categories above
        // do not cover.
        return c == 0x200C || c == 0x200D;
    }
}

bool isUrlMark(char32_t c)
{
    switch (c) {
    case '-': case '|': case '.': case ';': case '/': case '?': case '=':
    case '%': case '#': case '+': case '&': case ':':
        return true;
    default:
        return false;
    }
}
}

bool VUQValidateHelper::isEmailAddress(const QString &s)
{
    static const QRegularExpression re(
        QStringLiteral("\\A(?:[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4})\\z"));
    return fullMatch(s, re);
}

bool VUQValidateHelper::isNilOrEmpty(const QString &s) { return s.isEmpty(); }

// Null, empty and whitespace-only texts all count as blank.
bool VUQValidateHelper::isBlank(const QString &s) { return s.trimmed().isEmpty(); }

bool VUQValidateHelper::isNumber(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("\\A[0-9]*\\z"));
    return fullMatch(s, re);
}

bool VUQValidateHelper::isPhoneNumber(const QString &s)
{
    // Zero digits are enough, so empty text and text of blanks alone pass.
    static const QRegularExpression re(QStringLiteral("\\A[0-9 \\t]*\\z"));
    return fullMatch(s, re);
}

bool VUQValidateHelper::isUrl(const QString &s)
{
    if (s.isNull()) return false;
    const QString lower = s.toLower();
    qsizetype start;
    if (lower.startsWith(QLatin1String("http://"))) start = 7;
    else if (lower.startsWith(QLatin1String("https://"))) start = 8;
    else return false;
    bool sawMark = false;
    const QStringView rest = QStringView(lower).mid(start);
    // Whole code points are needed here, because half of a surrogate pair has no letter category
    // and would be rejected.
    for (char32_t c : rest.toUcs4()) {
        if (isUrlMark(c)) sawMark = true;
        else if (!isWordChar(c)) return false;
    }
    return sawMark;
}

bool VUQValidateHelper::isDate(const QString &s, const QString &format)
{
    if (s.isNull() || format.isEmpty()) return false;
    // The default locale determines the language in which month and day names are read. One
    // successful parser out of the three is enough.
    const QLocale locale;
    if (locale.toDateTime(s, format).isValid()) return true;
    if (locale.toDate(s, format).isValid()) return true;
    return locale.toTime(s, format).isValid();
}

bool VUQValidateHelper::isAlphaNumericWithDot(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("\\A[a-zA-Z0-9.]*\\z"));
    return fullMatch(s, re);
}

bool VUQValidateHelper::isAlphaNumeric(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("\\A[a-zA-Z0-9]*\\z"));
    return fullMatch(s, re);
}
