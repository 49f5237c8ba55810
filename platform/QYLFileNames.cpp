/*
 * Converts file names between the bytes a system call takes and the strings the application holds,
 * so that decoding and then encoding gives the same bytes back. Decoding walks the bytes one UTF-8
 * sequence at a time and turns an invalid byte into a marked unit; encoding finds those units
 * again by the same range test. The file checks encode the path first, then ask stat.
 */
#include "platform/QYLFileNames.h"

#include <QFile>
#include <sys/stat.h>

namespace {
constexpr char16_t kRawByteBase = 0xDC00;

bool isRawByteUnit(char16_t unit)
{
    return unit >= kRawByteBase + 0x80 && unit <= kRawByteBase + 0xFF;
}

// Unit `i` of `name` stands for a raw byte: such a unit, not the second half of a pair.
bool isRawByteAt(const QString &name, qsizetype i)
{
    // A low surrogate after a high one belongs to a real character: U+1F480 is D83D DC80, and its
    // second unit must not be taken for byte 0x80.
    return isRawByteUnit(name.at(i).unicode()) && !(i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode()));
}

// The length of the valid UTF-8 sequence at `at` (1 to 4), or 0 when the bytes there are
// not one (a stray continuation byte, a cut sequence, an overlong form, a surrogate, a
// code point past U+10FFFF).
int sequenceLength(const unsigned char *s, qsizetype at, qsizetype n, char32_t *codePoint)
{
    const unsigned char lead = s[at];
    int length;
    char32_t cp;
    char32_t least;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > n) return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char c = s[at + i];
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms fail here: C0 AF yields 0x2F, below the least value 0x80 for two bytes, so
    // both bytes stay raw.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *codePoint = cp;
    return length;
}
} // namespace

QString QYLFileNames::decodeName(const QByteArray &bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString name;
    name.reserve(n);
    bool raw = false;
    for (qsizetype at = 0; at < n;) {
        char32_t cp = 0;
        const int length = sequenceLength(s, at, n, &cp);
        if (length == 0) {
            // Only bytes from 0x80 up get here, so 0xE9 becomes U+DCE9, inside the range
            // isRawByteUnit tests.
            name.append(QChar(char16_t(kRawByteBase + s[at])));
            raw = true;
            ++at;
            continue;
        }
        if (cp > 0xFFFF) {
            name.append(QChar::highSurrogate(cp));
            name.append(QChar::lowSurrogate(cp));
        } else {
            name.append(QChar(char16_t(cp)));
        }
        at += length;
    }
    return raw ? name : QFile::decodeName(bytes);
}

QByteArray QYLFileNames::encodeName(const QString &name)
{
    if (!holdsRawBytes(name)) return QFile::encodeName(name);
    QByteArray bytes;
    // Three bytes a unit is the upper bound; a surrogate pair takes four for two units.
    bytes.reserve(name.size() * 3);
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (isRawByteAt(name, i)) {
            bytes.append(char(name.at(i).unicode() - kRawByteBase));
            continue;
        }
        qsizetype end = i + 1;
        while (end < n && !isRawByteAt(name, end)) ++end;
        // The whole run is converted at once, so a surrogate pair is never split between two
        // conversions.
        bytes.append(QStringView(name).mid(i, end - i).toUtf8());
        i = end - 1;
    }
    return bytes;
}

bool QYLFileNames::holdsRawBytes(const QString &name)
{
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (isRawByteAt(name, i)) return true;
    }
    return false;
}

bool QYLFileNames::exists(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(encodeName(path).constData(), &st) == 0;
}

bool QYLFileNames::isFile(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
