/*
 * Turns lists, maps and template resources into text, and normalises paths against the
 * application's home folder. Joined variants, query strings and both template forms all convert
 * their values through toText, so a value reads the same in each. The template functions load
 * their text through readResourceText, whose null result means failure and is passed on as a null
 * string. The path functions build on standardizedPath and homeDirectory; the latter keeps a
 * result guarded by a mutex, the only changing state that outlives a call.
 */
#include "VUQLib/Common/VUQStringExtension.h"
#include "platform/AppPaths.h"
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringDecoder>

namespace VUQStringExtension {

namespace {
QString toText(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QString) return v.toString();
    // Numbers, booleans and other convertible types take this route; an invalid variant falls
    // through to the null string at the end, which joins as nothing.
    if (v.canConvert<QString>()) return v.toString();
    // A QVariantList of 1 and 2 reads "(1, 2)". QVariant converts the elements here, not toText,
    // so a QVariantList nested inside it contributes empty text.
    if (v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList)
        return QStringLiteral("(") + v.toStringList().join(QStringLiteral(", ")) + QStringLiteral(")");
    return QString();
}

// Works on single bytes, not characters, so each byte of a multi-byte UTF-8 sequence is refused.
// Because "%" is kept, text that already holds "%20" does not turn into "%2520"; a bare percent
// sign passes through in the same way.
bool keptInUrl(uchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
    case '%': case '#':
        return true;
    default:
        return false;
    }
}
}

QString stringByJoinStringInArray(const QVariantList &array, const QString &separator, const QString &prefix,
                                  const QString &suffix)
{
    QString out;
    // A flag is used instead of testing whether the output is empty, since a first element may
    // itself be empty text: "" and "a" joined by "," must give ",a".
    bool first = true;
    for (const QVariant &v : array) {
        if (!first) out += separator;
        first = false;
        out += prefix + toText(v) + suffix;
    }
    return out;
}

QString stringByJoinStringInArray(const QStringList &array, const QString &separator, const QString &prefix,
                                  const QString &suffix)
{
    QString out;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (i) out += separator;
        out += prefix + array[i] + suffix;
    }
    return out;
}

bool containsString(const QString &receiver, const QString &other)
{
    // QString::contains reports true for an empty needle, so the empty case is decided here first.
    if (other.isEmpty()) return false;
    return receiver.contains(other, Qt::CaseInsensitive);
}

QString URLEncodeString(const QString &receiver, TextEncoding encoding)
{
    if (receiver.isNull()) return QString();
    QByteArray bytes;
    if (encoding == TextEncoding::ASCII) {
        // Both halves of a surrogate pair lie above 0x7F too, so characters outside the basic
        // plane are refused as well. After this test toLatin1 loses nothing.
        for (QChar ch : receiver)
            if (ch.unicode() > 0x7F) return QString();
        bytes = receiver.toLatin1();
    } else {
        bytes = receiver.toUtf8();
    }
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // The worst case is three output characters for one byte.
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // Where char is signed, a byte such as 0xC3 would be negative and the shift below would
        // give a negative index. As an unsigned value it yields digits 12 and 3, so "é" (bytes C3
        // A9) becomes "%C3%A9".
        const uchar c = uchar(ch);
        if (keptInUrl(c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return QString::fromLatin1(out);
}

QString stringQueryFromParams(const QVariantMap &params)
{
    QStringList pairs;
    // The map iterates in key order, so equal maps give equal queries: b=2 and a="x y" give
    // "a=x%20y&b=2".
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        pairs << URLEncodeUTF8String(it.key()) + QLatin1Char('=') + URLEncodeUTF8String(toText(it.value()));
    return pairs.join(QLatin1Char('&'));
}

namespace {
// Null and empty differ here: null says the name was empty or the file could not be opened, while
// a file of zero bytes gives an empty, non-null text.
QString readResourceText(const QString &name)
{
    if (name.isEmpty()) return QString();
    QFile f(AppPaths::resource(name));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray data = f.readAll();
    auto encoding = QStringConverter::encodingForData(data);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder(data);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // Decoding no bytes may leave a null string, which callers would take for a failed read.
    if (text.isNull()) text = QLatin1String("");
    return text;
}
}

// Makes one pass over the template and never rescans inserted text, so an argument containing "%@"
// appears literally. For example "%d of %@ %%" with 3 and "x" gives "3 of x %". Surplus arguments
// are ignored.
QString fillTemplate(const QString &t, const QVariantList &arguments)
{
    QString out;
    out.reserve(t.size());
    qsizetype next = 0;
    auto take = [&]() -> const QVariant * { return next < arguments.size() ? &arguments[next++] : nullptr; };
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        // A percent sign at the very end has nothing to introduce and is copied like ordinary
        // text.
        if (c != QLatin1Char('%') || i + 1 >= t.size()) {
            out += c;
            continue;
        }
        const QStringView rest = QStringView(t).mid(i + 1);
        if (rest.startsWith(u'%')) {
            out += QLatin1Char('%');
            i += 1;
        } else if (rest.startsWith(u'@')) {
            if (const QVariant *v = take()) out += toText(*v);
            i += 1;
        } else if (rest.startsWith(u'f')) {
            if (const QVariant *v = take()) out += QString::number(v->toDouble(), 'f', 6);
            i += 1;
        } else {
            // No entry is a prefix of another, so at most one can match whatever their order.
            static const char *const integers[] = {"lld", "llu", "ld", "lu", "d", "i", "u"};
            bool matched = false;
            for (const char *spec : integers) {
                const QLatin1String s(spec);
                if (rest.startsWith(s)) {
                    if (const QVariant *v = take()) {
                        // The last letter picks the conversion; the unsigned one keeps values
                        // above the signed 64-bit maximum.
                        if (s.endsWith('u')) out += QString::number(v->toULongLong());
                        else out += QString::number(v->toLongLong());
                    }
                    // Skips the letters only; the loop's own increment steps past the percent
                    // sign. For "%lld" that is 3 plus 1.
                    i += s.size();
                    matched = true;
                    break;
                }
            }
            // Only the percent sign is written here. The characters after it come through the loop
            // as plain text, so "%x" stays "%x".
            if (!matched) out += c;
        }
    }
    return out;
}

QString stringWithTemplate(const QString &name, const QVariantList &arguments)
{
    const QString text = readResourceText(name);
    if (text.isNull()) return QString();
    return fillTemplate(text, arguments);
}

QString stringWithTemplate(const QString &name, const QVariantMap &assignedValues)
{
    QString text = readResourceText(name);
    if (text.isNull()) return QString();
    // Each replacement works on the result of the previous ones, so a value may be replaced again
    // by a later key: with A→B and B→C, "A" ends as "C". Empty keys are skipped because replacing
    // an empty needle would insert the value between all characters.
    for (auto it = assignedValues.constBegin(); it != assignedValues.constEnd(); ++it)
        if (!it.key().isEmpty()) text.replace(it.key(), toText(it.value()), Qt::CaseSensitive);
    return text;
}

QString standardizedPath(const QString &path)
{
    if (path.isEmpty()) return path;
    QString p = path;
    // Only "~" alone or before a slash is expanded; "~name/x" stays as written. With home "/h",
    // "~/a/../b/" becomes "/h/a/../b/" and then "/h/b". The cleaning is purely textual and does
    // not resolve symbolic links.
    if (p == QLatin1String("~") || p.startsWith(QLatin1String("~/"))) p = AppPaths::home() + p.mid(1);
    return QDir::cleanPath(p);
}

namespace {
// Tests whole path components, so "/var/x" gains the prefix and "/various" does not.
QString withPrivate(const QString &p)
{
    if (p == QLatin1String("/var") || p.startsWith(QLatin1String("/var/"))) return QStringLiteral("/private") + p;
    return p;
}
}

QString homeDirectory()
{
    // Worked out once per home folder (the home only changes when tests switch it).
    static QMutex mutex;
    static QString rawHome;
    static QString home;
    const QString raw = AppPaths::home();
    // Both statics are read and written under this lock, and the returned copy is made before it
    // is released.
    QMutexLocker locker(&mutex);
    if (home.isNull() || raw != rawHome) {
        rawHome = raw;
        home = withPrivate(QDir::cleanPath(raw));
    }
    return home;
}

// Compares the "/private" form on both sides but returns the unprefixed standard path when there
// is no match. With home "/var/a", both "/var/a/Docs" and "/private/var/a/Docs" give "~/Docs".
QString stringByRelativeHomePath(const QString &path)
{
    const QString standard = standardizedPath(path);
    const QString p = withPrivate(standard);
    const QString home = homeDirectory();
    if (!home.isEmpty()) {
        if (p == home) return QStringLiteral("~");
        // The closing slash keeps "/home/ab" from counting as inside "/home/a"; a home of "/"
        // already ends in one and must not get a second.
        const QString prefix = home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
        if (p.startsWith(prefix)) return QStringLiteral("~/") + p.mid(prefix.size());
    }
    return standard;
}

}
