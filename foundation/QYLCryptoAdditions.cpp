/*
 * One helper hashes for all three functions and writes each byte as two hex digits, so the 16
 * bytes of MD5 give 32 characters.
 */
#include "foundation/QYLCryptoAdditions.h"
#include <QCryptographicHash>

namespace {
QString digest(const QString &s, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), algorithm).toHex());
}
}

namespace Crypto {
QString md5(const QString &s) { return digest(s, QCryptographicHash::Md5); }
QString sha1(const QString &s) { return digest(s, QCryptographicHash::Sha1); }
QString sha256(const QString &s) { return digest(s, QCryptographicHash::Sha256); }
}
