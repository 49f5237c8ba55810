/*
 * Converts between QDateTime and two text forms, working in whole seconds of UTC. Both writers go
 * through formatUTC. Each reader first rewrites its input into plain bytes ending in a sign and
 * four zone digits, then hands them to parseTime. That function walks text and pattern side by
 * side and turns the fields into epoch seconds with daysFromCivil. Failure travels as a null
 * QString or an invalid QDateTime, and no state is kept between calls.
 */
#include "foundation/QYLDateAdditions.h"
#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Days since 1970-01-01 of a proleptic Gregorian date; months and days out of range
// carry over as timegm does.
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    y += (m - 1) / 12;
    m = (m - 1) % 12 + 1;
    // Counts years from March, so a leap day is the last day of its year and needs no special
    // case; January and February belong to the year before.
    y -= m <= 2;
    // Division truncates, so negative years are shifted by 399 to round down: year -1 must fall in
    // era -1, not 0.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // Day of the March-based year, from 0. For 1970-01-01 the year is 1969 and this gives 306; the
    // era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

QString formatUTC(const QDateTime &date, const char *format)
{
    // The null string marks failure; PDFDateString tests for it before adding its prefix and zone.
    if (!date.isValid()) return {};
    const qint64 secs = date.toMSecsSinceEpoch() / 1000;   // toward zero
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QString::fromLatin1(format));
}

} // namespace

namespace PDFAdditions {

QDateTime parseTime(const QByteArray &text, const char *pattern)
{
    QByteArray fmt;
    for (const char *p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 'F') { fmt += "%Y-%m-%d"; ++p; }
        else if (p[0] == '%' && p[1] == 'T') { fmt += "%H:%M:%S"; ++p; }
        else fmt += *p;
    }
    // Fields that the pattern does not name keep these values.
    int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, offset = 0;
    const char *s = text.constData();
    const char *end = s + text.size();
    // Reads at most width digits, so fields without separators still split: "20240131" gives 2024,
    // 01 and 31. It needs at least one digit, and s may have moved on failure, which is harmless
    // as the caller then gives up.
    const auto number = [&](int width, int lo, int hi, int &out) {
        if (s >= end || !isDigit(*s)) return false;
        int v = 0;
        for (int i = 0; i < width && s < end && isDigit(*s); ++i, ++s) v = v * 10 + (*s - '0');
        if (v < lo || v > hi) return false;
        out = v;
        return true;
    };
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const char c = fmt.at(i);
        // A lone '%' at the end of the pattern is matched as a literal.
        if (c != '%' || i + 1 >= fmt.size()) {
            if (s >= end || *s != c) return {};
            ++s;
            continue;
        }
        bool ok = false;
        switch (fmt.at(++i)) {
        case 'Y': ok = number(4, 0, 9999, year); break;
        case 'm': ok = number(2, 1, 12, month); break;
        case 'd': ok = number(2, 1, 31, day); break;
        case 'H': ok = number(2, 0, 23, hour); break;
        case 'M': ok = number(2, 0, 59, minute); break;
        // Admits 60 for a leap second; the sum below rolls it into the next minute.
        case 'S': ok = number(2, 0, 60, second); break;
        case 'z': {
            if (s >= end || (*s != '+' && *s != '-')) return {};
            const int sign = *s == '-' ? -1 : 1;
            ++s;
            int v = 0;
            for (int k = 0; k < 4; ++k, ++s) {
                if (s >= end || !isDigit(*s)) return {};
                v = v * 10 + (*s - '0');
            }
            // The four digits were read as one number: "+0530" gives 530, so 5 * 3600 + 30 * 60 =
            // 19800 seconds.
            offset = sign * ((v / 100) * 3600 + (v % 100) * 60);
            ok = true;
            break;
        }
        case '%': ok = s < end && *s == '%'; if (ok) ++s; break;
        default: return {};
        }
        if (!ok) return {};
    }
    // The offset is subtracted because the fields are local to the zone: 12:00 at +0100 is 11:00
    // UTC.
    const qint64 secs = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

QString PDFDateString(const QDateTime &date)
{
    const QString body = formatUTC(date, "yyyyMMddHHmmss");
    return body.isNull() ? QString() : QStringLiteral("D:") + body + QStringLiteral("+00'00'");
}

QString ISO8601String(const QDateTime &date)
{
    return formatUTC(date, "yyyy-MM-ddTHH:mm:ssZ");
}

QDateTime dateFromPDFDateString(const QString &text)
{
    if (text.isNull()) return {};
    const QByteArray utf8 = text.toUtf8();
    return dateFromPDFDateCString(utf8.constData());
}

QDateTime dateFromPDFDateCString(const char *text)
{
    if (!text) return {};
    const qsizetype len = qsizetype(std::strlen(text));
    if (len < 6) return {};
    // The prefix: one character, blanks, one more character, blanks. Not compared with "D:".
    qsizetype p = 1;
    while (p < len && isBlank(text[p])) ++p;
    ++p;
    while (p < len && isBlank(text[p])) ++p;
    const qsizetype start = p;
    if (len - start < 12) return {};
    // Ten characters are passed over unchecked here; parseTime rejects them later if they are not
    // digits.
    qsizetype i = start + 10;
    while (i < len && isDigit(text[i])) ++i;
    while (i < len && isBlank(text[i])) ++i;
    if (i >= len) return {};
    QByteArray rebuilt(text + start, i - start);
    const char designator = text[i];
    if (designator == 'Z') {
        rebuilt += "+0000";
    } else if (designator == '+' || designator == '-') {
        rebuilt += designator;
        qsizetype j = i + 1;
        // Copies two hour digits, then two minute digits, each only while three characters remain.
        // "+01'00" leaves "'00" after the hours and becomes "+0100"; "+0100" leaves only "00", so
        // the zone stays "+01" and parseTime refuses it.
        if (len - j >= 3) {
            while (j < len && isBlank(text[j])) ++j;
            for (int k = 0; k < 2 && j < len; ++k) rebuilt += text[j++];
            if (len - j >= 3) {
                while (j < len && (isBlank(text[j]) || text[j] == '\'')) ++j;
                for (int k = 0; k < 2 && j < len; ++k) rebuilt += text[j++];
            }
        }
    } else {
        return {};
    }
    // A well-formed date is 19 bytes here, fourteen digits and five for the zone; much longer
    // digit runs stop at this limit.
    if (rebuilt.size() > 24) return {};
    return parseTime(rebuilt, "%Y%m%d%H%M%S%z");
}

QDateTime dateFromISO8601String(const QString &text)
{
    if (text.isEmpty()) return {};
    QByteArray bytes = text.toUtf8();
    // Brings the zone to the four digits that %z needs. In "2024-01-31T12:00:00+01:00" the zone's
    // colon is at index 22; a form without it is 24 bytes long, which is where other texts are
    // cut.
    if (bytes.size() == 25 && bytes.at(22) == ':') bytes.remove(22, 1);
    else if (bytes.size() == 20 && bytes.at(19) == 'Z') bytes = bytes.left(19) + "+0000";
    else bytes.truncate(24);
    return parseTime(bytes, "%FT%T%z");
}

} // namespace PDFAdditions
