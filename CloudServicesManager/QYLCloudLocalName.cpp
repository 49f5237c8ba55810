/*
 * Turns a name sent by a service into a single path component and joins it to a local folder;
 * localPath() cleans the name through localName() and then checks the outcome again.
 */
#include "CloudServicesManager/QYLCloudLocalName.h"

namespace QYLCloudLocalName {

QString localName(const QString &remoteName)
{
    QString name = remoteName;
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0)) c = QLatin1Char('_');
    }
    // Tested after the replacement: "../x" is ".._x" by now and stays.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("NewFile.pdf");
    return name;
}

QString localPath(const QString &folder, const QString &remoteName, QYLError *error)
{
    QString dir = folder;
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
    const QString name = localName(remoteName);
    if (dir.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        QYLError::set(error, QStringLiteral("com.qylantha.cloud_error"), -1003,
                      QStringLiteral("The file \"%1\" cannot be saved in this folder.").arg(remoteName));
        return {};
    }
    // The root keeps its slash, so "/" gives "/name", not "//name".
    return dir == QLatin1String("/") ? dir + name : dir + QLatin1Char('/') + name;
}

}
