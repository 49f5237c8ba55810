#include "foundation/QYLStringAdditions.h"
#include <QUuid>

namespace QYLExtension {

QString stringWithNewUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString stringWith8RandomChars()
{
    return stringWithNewUUID().left(8);
}

QString stringByCapitalizedFirstLetter(const QString &s)
{
    if (s.isEmpty()) return QString(QLatin1String(""));
    // A first character outside the BMP is a surrogate pair: upper-case it whole.
    const qsizetype firstLen = (s.size() > 1 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate()) ? 2 : 1;
    return s.left(firstLen).toUpper() + s.mid(firstLen);
}

} // namespace QYLExtension
