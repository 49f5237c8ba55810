#pragma once
// The application's version, documents folder and shipped resources.
#include <QString>

class VUQAppHelper {
public:
    // The application's build version (QCoreApplication::applicationVersion).
    static QString currentVersion();
    // The library folder the user sees, or a null string.
    static QString documentPath();
    // The path of a shipped resource "name.type" (or "name" without a type), or a null
    // string when there is none.
    static QString pathForResource(const QString &name, const QString &type);
    static QString pathForResource(const QString &name) { return pathForResource(name, QString()); }
};
