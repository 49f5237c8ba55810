/*
 * Keeps a single record of the last working document in the user defaults. Writing shortens the
 * home folder in the path and reading expands it again, so the record stays usable if the home
 * folder moves.
 */
#include "library/QYLRecentManager.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

namespace {
const QString kLastWorkingDocument = QStringLiteral("LastWorkingDocument");
}

QString QYLRecentManager::abbreviatePath(const QString &path)
{
    const QString home = AppPaths::home();
    if (path == home) return QStringLiteral("~");
    // The slash is part of the test: with home "/home/u", "/home/u/a.pdf" becomes "~/a.pdf" but
    // "/home/u2/a.pdf" stays whole.
    if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString QYLRecentManager::expandPath(const QString &path)
{
    if (path == QLatin1String("~")) return AppPaths::home();
    if (path.startsWith(QLatin1String("~/"))) return AppPaths::home() + path.mid(1);
    return path;
}

QYLEntityFilePtr QYLRecentManager::lastWorkingFile()
{
    const QVariantMap record = UserDefaults::standard().dictionaryForKey(kLastWorkingDocument);
    const QString path = record.value(QStringLiteral("Path")).toString();
    // A missing record and one without a path both count as nothing recorded; a missing "Type"
    // reads as 0.
    if (path.isEmpty()) return nullptr;
    auto file = std::make_shared<QYLEntityFile>(expandPath(path), record.value(QStringLiteral("Type")).toInt());
    file->setLastOpenedDate(record.value(QStringLiteral("Date")).toDateTime());
    return file;
}

void QYLRecentManager::setLastWorkingFile(const QYLEntityFile &file, const QDateTime &date)
{
    UserDefaults::standard().setObject(kLastWorkingDocument,
                                       QVariantMap{{QStringLiteral("Type"), file.documentType()},
                                                   {QStringLiteral("Path"), abbreviatePath(file.path())},
                                                   {QStringLiteral("Date"), date}});
}
