#pragma once
// Small file-system helpers: folders on demand and unique file names. Blocking work on
// the calling thread; no state.
#include <QString>
#include <QStringList>

class QYLFileHelper {
public:
    // True when something exists at `path` (nothing is done then) or the folder and its
    // missing parents were made.
    static bool createIfNeededDirectory(const QString &path);
    // A new UUID text, then "." and the extension unless that is empty.
    static QString randomFileNameWithExtension(const QString &extension);
    static QString randomPDFFileName() { return randomFileNameWithExtension(QStringLiteral("pdf")); }
    // `name` when it is not in `taken` (exact comparison); else the first free
    // "base (n).ext" for n = 1, 2, ...
    static QString renameFileWithName(const QString &name, const QStringList &taken);

    // The name split as the file helpers see it: the extension is what follows the last
    // "." of the last path component, unless that dot begins the component.
    static QString baseName(const QString &name);
    static QString extension(const QString &name);
};
