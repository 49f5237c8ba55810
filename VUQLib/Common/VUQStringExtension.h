#pragma once
// String operations of the in-house library: joining, URL encoding, query strings,
// templates from the application's resources and home-relative paths.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace VUQStringExtension {

enum class TextEncoding { UTF8, ASCII };

// Each element written as prefix + element + suffix, separated by `separator`.
// Elements that are not strings are written as their text form.
QString stringByJoinStringInArray(const QVariantList &array, const QString &separator,
                                  const QString &prefix = QString(), const QString &suffix = QString());
QString stringByJoinStringInArray(const QStringList &array, const QString &separator,
                                  const QString &prefix = QString(), const QString &suffix = QString());

// True when `other` occurs in `receiver`, compared without regard to case.
bool containsString(const QString &receiver, const QString &other);

// Percent-escapes the bytes (in `encoding`) of every character that RFC 2396 does not
// allow in a URL and of each of ";/?:@&=$+{}<>,". Left as they are: ASCII letters and
// digits, "-_.!~*'()", "%" and "#". A null string when a character has no form in
// `encoding` (non-ASCII text with ASCII).
QString URLEncodeString(const QString &receiver, TextEncoding encoding);
inline QString URLEncodeUTF8String(const QString &receiver) { return URLEncodeString(receiver, TextEncoding::UTF8); }
inline QString URLEncodeASCIIString(const QString &receiver) { return URLEncodeString(receiver, TextEncoding::ASCII); }

// key=value pairs joined by "&", keys and values URL-encoded as UTF-8, in key order.
QString stringQueryFromParams(const QVariantMap &params);

// The resource file `name` of the application (its encoding detected from a byte-order
// mark, UTF-8 otherwise) with its placeholders filled, in order, from `arguments`:
//   %@   the next argument as text
//   %d %i %ld %lld %u %lu %llu   the next argument as a whole number
//   %f   the next argument as a decimal number (six places)
//   %%   a percent sign
// A placeholder without an argument left becomes empty text; any other "%" sequence is
// kept as it stands. A null string when the resource cannot be read.
QString stringWithTemplate(const QString &name, const QVariantList &arguments);
// The resource's text with every occurrence of each key replaced by its value (literal,
// case-sensitive, keys in order).
QString stringWithTemplate(const QString &name, const QVariantMap &assignedValues);
// The placeholder filling of stringWithTemplate on a text already in memory.
QString fillTemplate(const QString &templateText, const QVariantList &arguments);

// The application's home folder, standardised, with "/private" in front when it begins
// with "/var" (so that both spellings of such a folder give one text).
QString homeDirectory();
// The path standardised; when it lies inside the home folder (on a path-component
// boundary), "~" followed by the rest of it.
QString stringByRelativeHomePath(const QString &path);
// Cleans the path: "~" expanded to the application's home, "." and ".." resolved,
// doubled and trailing slashes removed.
QString standardizedPath(const QString &path);

}
