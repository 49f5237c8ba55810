#pragma once
// Digest additions (Crypto): lower-case hexadecimal digests of a string's UTF-8 bytes,
// all of them. (sha1 names each document's cache folder, so texts that differ anywhere,
// non-ASCII characters included, get different digests.)
#include <QString>

namespace Crypto {

QString md5(const QString &s);      // 32 characters
QString sha1(const QString &s);     // 40 characters
QString sha256(const QString &s);   // 64 characters

} // namespace Crypto
