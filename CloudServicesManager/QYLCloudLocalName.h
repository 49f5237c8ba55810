#pragma once
// The local name of a remote item, and where it lands inside a local folder. A service may
// send any name ("../x", "/etc/x", "a/b", empty); none may lead outside the folder.
#include "platform/QYLError.h"
#include <QString>

namespace QYLCloudLocalName {
// "/", "\" and NUL become "_"; an empty name, "." or ".." becomes "NewFile.pdf".
QString localName(const QString &remoteName);
// <folder>/<localName(remoteName)>, joined by hand (a leading ":" stays a name, never a
// resource path). Empty, with the error filled, when the folder is empty or the result would
// not lie directly inside it.
QString localPath(const QString &folder, const QString &remoteName, QYLError *error = nullptr);
}
