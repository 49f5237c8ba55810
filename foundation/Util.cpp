/*
 * Answers small questions for the rest of the program: version tests, screen measures, size, date
 * and colour conversions, pieces of rich text, the author's name and the mailto: URL. The helpers
 * in the unnamed namespace carry the parsing: leadingFloat decides the version tests,
 * leadingInteger decides isInteger, and lastBodyPiece scans for both rich text functions. Version
 * tests without an argument take systemVersion, which uses leadingFloat itself to choose its
 * source. Unreadable input shows in the result, as a null or empty string, an invalid date or
 * colour, or zero fields, so callers test the result.
 */
#include "foundation/Util.h"
#include "foundation/QYLDateAdditions.h"
#include "foundation/QYLStringAdditions.h"
#include "foundation/QYLURLDecoding.h"
#include "foundation/QYLWebDocumentFormats.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <cmath>
#include <pwd.h>
#include <unistd.h>
#include <vector>
#include <limits>

namespace {

// The leading decimal number of a text as a single-precision value (0 when there is
// none), independent of the locale: blanks, an optional sign, digits, "." and digits.
float leadingFloat(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace()) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) negative = s[i++] == QLatin1Char('-');
    double value = 0;
    while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9')) value = value * 10 + (s[i++].unicode() - '0');
    // Only one "." is taken, so "7.1.2" reads as 7 + 0.1 × 1 = 7.1 and the second "." ends the
    // number.
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        ++i;
        double scale = 0.1;
        while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9')) {
            value += scale * (s[i++].unicode() - '0');
            scale /= 10;
        }
    }
    return float(negative ? -value : value);
}

// The leading whole number of a text (blanks, an optional sign, digits), saturating.
qint64 leadingInteger(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace()) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) negative = s[i++] == QLatin1Char('-');
    qint64 value = 0;
    while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9')) {
        const int digit = s[i++].unicode() - '0';
        // The limit is tested before the multiplication, because overflow of a signed integer is
        // undefined. With 922337203685477580 read so far, a 7 still fits and gives the maximum,
        // while an 8 compares against 922337203685477579 and saturates; with a minus sign that
        // answer is the exact minimum.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Null when the process runs without a QGuiApplication, as a console tool may, so callers must
// check the screen before using it.
QScreen *mainScreen()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
}

qsizetype skipBlanks(const QString &s, qsizetype pos)
{
    while (pos < s.size() && s[pos].isSpace()) ++pos;
    return pos;
}

// The text scan shared by flattenHTML and getBodyTagHTML: repeatedly skip to "<body"
// and take the text from there up to `end` (or to the end). Answers the last piece.
QString lastBodyPiece(const QString &html, const QString &end)
{
    static const QString bodyOpen = QStringLiteral("<body");
    QString last;
    qsizetype pos = 0;
    // With "</body>" as `end`, "<body>one</body><body>two" first gives "<body>one"; the scan
    // resumes at the end marker and finds "<body>two", which has no marker and runs to the end of
    // the text. The later piece replaces the earlier one.
    while (skipBlanks(html, pos) < html.size()) {
        pos = skipBlanks(html, pos);
        const qsizetype open = html.indexOf(bodyOpen, pos);
        pos = open < 0 ? html.size() : open;
        pos = skipBlanks(html, pos);
        if (pos >= html.size()) break;
        const qsizetype close = html.indexOf(end, pos);
        const qsizetype stop = close < 0 ? html.size() : close;
        if (stop > pos) last = html.mid(pos, stop - pos);
        pos = stop;
    }
    return last;
}

} // namespace

QString Util::productTitle() { return QYLLocalized(kProductName); }

QString Util::windowTitle(const QString &documentName)
{
    const QString application = QString::fromLatin1(kApplicationName);
    if (documentName.isEmpty()) return application;
    // A window title takes "[*]" for its modified mark and shows "[*][*]" as "[*]".
    QString name = documentName;
    name.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return name + QStringLiteral(" \u2014 ") + application;
}

QString Util::systemVersion()
{
    // The distribution's version ("12" on Debian 12); the kernel's when it has none.
    const QString product = QSysInfo::productVersion();
    // A version text that does not begin with a positive number, such as "unknown", reads as 0 and
    // leaves the choice to the kernel version.
    if (leadingFloat(product) > 0) return product;
    return QSysInfo::kernelVersion();
}

// The fraction is cut off before the comparison, so "4.9" becomes 4 and fails while "5.0" passes.
bool Util::checkiOSGreaterOrEqual5_0(const QString &v) { return int(leadingFloat(v)) > 4; }
bool Util::checkiOSGreaterOrEqual6_0(const QString &v) { return int(leadingFloat(v)) > 5; }
// A lower bound, not an exact match: "6.1" and "12" pass as well.
bool Util::isIOS5(const QString &v) { return leadingFloat(v) >= 5.0f; }
bool Util::isIOS7OrGreater(const QString &v) { return leadingFloat(v) >= 7.0f; }
bool Util::isIOS8orGreater(const QString &v) { return leadingFloat(v) >= 8.0f; }
bool Util::checkiOSGreaterOrEqual5_0() { return checkiOSGreaterOrEqual5_0(systemVersion()); }
bool Util::checkiOSGreaterOrEqual6_0() { return checkiOSGreaterOrEqual6_0(systemVersion()); }
bool Util::isIOS5() { return isIOS5(systemVersion()); }
bool Util::isIOS7OrGreater() { return isIOS7OrGreater(systemVersion()); }
bool Util::isIOS8orGreater() { return isIOS8orGreater(systemVersion()); }

bool Util::isIphone5()
{
    QScreen *s = mainScreen();
    return s && s->geometry().height() == 568;
}

double Util::deviceScreenWidth()
{
    QScreen *s = mainScreen();
    return s ? s->geometry().width() : 0.0;
}

double Util::deviceScreenHeight()
{
    QScreen *s = mainScreen();
    return s ? s->geometry().height() : 0.0;
}

double Util::onePixelBorderWidth()
{
    const float scale = float(DeviceProfile::current().screenScale);
    return scale > 0 ? double(1.0f / scale) : 1.0;
}

bool Util::checkCameraAvailable() { return DeviceProfile::current().cameraAvailable; }

QString Util::trimString(const QString &s) { return s.trimmed(); }

bool Util::isNumeric(const QString &s)
{
    if (s.isEmpty()) return false;
    bool ok = false;
    QLocale().toDouble(s, &ok);
    return ok;
}

bool Util::isInteger(const QString &s)
{
    // leadingInteger answers 0 both for "0" and for a text without digits, so a lone "0" is
    // matched by itself. What follows the leading number does not count: "12 pages" passes.
    return leadingInteger(s) != 0 || s == QLatin1String("0");
}

QString Util::transformedSizeValue(double bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    constexpr int last = int(sizeof(units) / sizeof(units[0])) - 1;
    // The comparison below is strict: 1024 stays "1024.00 B", while 1536 is divided once and
    // becomes "1.50 KB".
    double value = bytes;
    int step = 0;
    // Past the last unit the value stays in TB.
    while (value > 1024 && step < last) {
        value /= 1024;
        ++step;
    }
    return QString::asprintf("%.02f %s", value, units[step]);
}

QString Util::getLastModifiedDataFromDate(const QDateTime &date)
{
    if (!date.isValid()) return QString();
    return QLocale().toString(date.toLocalTime(), QStringLiteral("MM/dd/yyyy hh:mm AP"));
}

QString Util::getLastOpenFileFromDate(const QDateTime &date)
{
    if (!date.isValid()) return QString();
    const QString opened = QStringLiteral("Opened:");
    if (checkDateIsToday(date) || checkDateIsYesterday(date)) {
        const QString day = checkDateIsToday(date) ? QStringLiteral("Today") : QStringLiteral("Yesterday");
        const QString time = QLocale().toString(date.toLocalTime(), QStringLiteral("hh:mm AP"));
        return QStringLiteral("%1 %2 %3").arg(opened, day, time);
    }
    return opened + getLastModifiedDataFromDate(date);
}

bool Util::checkDateIsToday(const QDateTime &date)
{
    // Both sides are calendar days in local time, so a UTC stamp is converted first; shortly after
    // midnight something a few minutes old already counts as yesterday.
    return date.isValid() && date.toLocalTime().date() == QDate::currentDate();
}

bool Util::checkDateIsYesterday(const QDateTime &date)
{
    return date.isValid() && date.toLocalTime().date() == QDate::currentDate().addDays(-1);
}

QString Util::PDFDateStringFromDate(const QDateTime &date) { return PDFAdditions::PDFDateString(date); }

QDateTime Util::dateFromPDFString(const QString &text) { return PDFAdditions::dateFromPDFDateString(text); }

QDateTime Util::dateWithoutTimeZoneFromPDFString(const QString &text)
{
    if (text.size() < 2) return QDateTime();
    QString format;
    QString cut;
    if (text.startsWith(QLatin1String("D:"))) {
        format = QStringLiteral("'D:'yyyyMMddHHmmss");
        // Two characters of prefix and fourteen digits, so a zone such as "+02'00'" after the
        // seconds is cut off. A shorter text, such as a date without a time, does not match the
        // format and ends as an invalid date.
        cut = text.left(16);
    } else {
        format = QStringLiteral("yyyyMMddHHmmss");
        cut = text.left(14);
    }
    // Read as the device's local time.
    const QDateTime dt = QLocale::c().toDateTime(cut, format);
    return dt.isValid() ? dt : QDateTime();
}

QColor Util::colorFromHexValue(const QString &hex)
{
    // Null and empty differ here: only a null text means the clear colour, while an empty one
    // fails the length test and gives an invalid colour.
    if (hex.isNull()) return QColor(Qt::transparent);
    if (hex.size() < 6) return QColor();
    auto pair = [&](int at) -> unsigned {
        // A hexadecimal scanner over two characters: leading blanks skipped, then as
        // many hexadecimal digits as there are; 0 when none.
        const QString two = hex.mid(at, 2);
        qsizetype i = 0;
        while (i < two.size() && two[i].isSpace()) ++i;
        unsigned value = 0;
        for (; i < two.size(); ++i) {
            // isDigit accepts the digits of other scripts too; the limit of 128 keeps these out,
            // since subtracting '0' from them would not give 0 to 9.
            const int d = QChar(two[i]).isDigit() && two[i].unicode() < 128 ? two[i].unicode() - '0'
                          : (two[i] >= QLatin1Char('a') && two[i] <= QLatin1Char('f')) ? two[i].unicode() - 'a' + 10
                          : (two[i] >= QLatin1Char('A') && two[i] <= QLatin1Char('F')) ? two[i].unicode() - 'A' + 10
                                                                                         : -1;
            if (d < 0) break;
            value = value * 16 + unsigned(d);
        }
        return value;
    };
    // "FF8000" gives 255, 128 and 0, each divided by 255, with full opacity. Characters after the
    // sixth are not read, and the text must begin with the red pair, without a "#".
    return QColor::fromRgbF(float(pair(0)) / 255.0f, float(pair(2)) / 255.0f, float(pair(4)) / 255.0f, 1.0f);
}

QYLColorComponents Util::rgbColorFromColor(const QColor &color)
{
    QYLColorComponents c;
    if (!color.isValid()) return c;   // the clear colour: every field 0
    // Checked before toRgb, which would turn a CMYK colour into ordinary RGB values; other specs
    // such as HSV are converted.
    if (color.spec() == QColor::Cmyk) return c;
    // Qt keeps 16 bits a channel, and an 8-bit 128 is stored as 128 × 257 = 32896; 32896 × 255 /
    // 65535 is exactly 128 again, where a floating-point product could fall just below and
    // truncate to 127.
    const QRgba64 v = color.toRgb().rgba64();
    // Whole components are truncated exactly: c × 255 / 65535 in integers.
    c.r = qint32(quint32(v.red()) * 255u / 65535u);
    c.g = qint32(quint32(v.green()) * 255u / 65535u);
    c.b = qint32(quint32(v.blue()) * 255u / 65535u);
    c.red = v.red() / 65535.0;
    c.green = v.green() / 65535.0;
    c.blue = v.blue() / 65535.0;
    c.alpha = v.alpha() / 65535.0;
    return c;
}

QYLColorComponents Util::rgbColorFromColor(const QYLColor &color)
{
    QYLColorComponents c;
    if (!color.isValid()) return c;
    const QList<qreal> k = color.components();
    switch (color.model()) {
    case QYLColor::Model::Gray:
        c.r = c.g = c.b = qint32(k[0] * 255.0);
        c.red = c.green = c.blue = k[0];
        c.alpha = k[1];
        break;
    case QYLColor::Model::RGB:
        c.r = qint32(k[0] * 255.0);
        c.g = qint32(k[1] * 255.0);
        c.b = qint32(k[2] * 255.0);
        c.red = k[0];
        c.green = k[1];
        c.blue = k[2];
        c.alpha = k[3];
        break;
    case QYLColor::Model::CMYK:
        break;
    }
    return c;
}

QString Util::flattenHTML(const QString &html)
{
    if (html.isEmpty()) return QString();
    const QString piece = lastBodyPiece(html, QStringLiteral("</body>"));
    if (piece.isEmpty()) return QString();
    return piece + QStringLiteral("</body>");
}

QString Util::getBodyTagHTML(const QString &html)
{
    if (html.isEmpty()) return QStringLiteral("");
    const QString piece = lastBodyPiece(html, QStringLiteral(">"));
    if (piece.isEmpty()) return QStringLiteral("");
    return piece + QStringLiteral(">");
}

QString Util::getAuthor()
{
    const QVariant v = UserDefaults::standard().objectForKey(QString::fromLatin1(kAnnotationAuthorKey));
    if (v.metaType().id() == QMetaType::QString) {
        const QString author = v.toString();
        if (!QYLExtension::stringIsNullOrEmpty(author)) return author;
    }
    QByteArray gecos, login;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    // A user without an entry can still give a return value of 0, so `found` is tested too. When
    // the call fails, for instance because the entry does not fit `buffer`, the environment
    // supplies the login name.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        gecos = found->pw_gecos ? QByteArray(found->pw_gecos) : QByteArray();
        login = found->pw_name ? QByteArray(found->pw_name) : QByteArray();
    }
    if (login.isEmpty()) login = qgetenv("LOGNAME");
    if (login.isEmpty()) login = qgetenv("USER");
    const QString name = accountAuthorName(gecos, login);
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

QString Util::accountAuthorName(const QByteArray &gecos, const QByteArray &login)
{
    const QString user = QString::fromLocal8Bit(login).trimmed();
    // The part before the comma is cut off as bytes, then decoded. With "& User,Room 4" and the
    // login "guest" the full name is "& User", then "Guest User"; ",,," leaves nothing and the
    // login name is used.
    const qsizetype comma = gecos.indexOf(',');
    QString full = QString::fromLocal8Bit(comma < 0 ? gecos : gecos.left(comma));
    if (full.contains(QLatin1Char('&'))) {
        const QString capitalised = user.isEmpty() ? user : user.left(1).toUpper() + user.mid(1);
        full.replace(QLatin1Char('&'), capitalised);
    }
    full = full.simplified();
    return full.isEmpty() ? user : full;
}

bool Util::isFileTypeSupported(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext.isEmpty()) return false;
    return QYLWebDocumentFormats::supportedFormat().contains(ext);
}

QUrl Util::feedbackMailUrl()
{
    const QString address = UserDefaults::standard().stringForKey(QString::fromLatin1(kFeedbackAddressKey)).trimmed();
    QString model = QSysInfo::currentCpuArchitecture();
    QFile dmi(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (dmi.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromUtf8(dmi.readAll()).trimmed();
        if (!name.isEmpty()) model = name;
    }
    const QString version = QCoreApplication::applicationVersion();
    // The mail body is plain text (mailto: carries no HTML); line breaks in place of <br>.
    const QString body = QStringLiteral("\r\n\r\nDevice: %1 running %2\r\n%3, version %4")
                             .arg(model, QSysInfo::prettyProductName(), QString::fromLatin1(kProductName), version);
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address, QUrl::DecodedMode);
    // Each value is encoded before the query is put together, so an "&" or "=" in the product name
    // cannot split it; StrictMode then takes the escapes as they are.
    const QString query = QStringLiteral("subject=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("[Beta Feedback]"))) +
                          QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QVariantMap Util::parameterDictionaryFromURL(const QUrl &url) const
{
    QVariantMap result;
    QStringList pieces;
    if (url.scheme() == QLatin1String("mailto")) {
        // The 7 is the length of "mailto:". The text stays percent-encoded so that an escaped "&"
        // or "=" is not taken for a separator; names and values are decoded only after the split,
        // while the recipient stays encoded.
        const QString rest = url.toString(QUrl::FullyEncoded).mid(7);
        const qsizetype q = rest.indexOf(QLatin1Char('?'));
        result.insert(QStringLiteral("recipient"), q < 0 ? rest : rest.left(q));
        if (q >= 0) pieces = rest.mid(q + 1).split(QLatin1Char('&'));
    } else {
        const QString path = url.path(QUrl::FullyEncoded);
        const qsizetype semi = path.indexOf(QLatin1Char(';'));
        // Here the text after the ";" of the path counts; the query after "?" is not read.
        if (semi >= 0) pieces = path.mid(semi + 1).split(QLatin1Char('&'));
    }
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        // Pieces without exactly one "=" are dropped, as "flag" and "a=b=c" would be.
        if (parts.size() != 2) continue;
        const QString key = URLDecoding::URLDecodedString(parts[0]);
        const QString value = URLDecoding::URLDecodedString(parts[1]);
        // An entry whose escapes are no valid UTF-8 is left out.
        if (key.isNull() || value.isNull()) continue;
        // A repeated key keeps its last value, and a query entry named "recipient" replaces the
        // address stored above.
        result.insert(key, value);
    }
    return result;
}
