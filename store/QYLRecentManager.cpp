#include "store/QYLRecentManager.h"
#include "platform/UserDefaults.h"
#include <QFileInfo>

namespace {
const QString kLastWorkingDocument = QStringLiteral("LastWorkingDocument");
}

QYLEntityFilePtr QYLRecentManager::lastWorkingFile()
{
    const QVariantMap record = UserDefaults::standard().dictionaryForKey(kLastWorkingDocument);
    const QString path = record.value(QStringLiteral("Path")).toString();
    if (path.isEmpty()) return nullptr;
    const QString expanded = expandPath(path);
    auto file = std::make_shared<QYLFileItem>(expanded, QFileInfo(expanded).isDir());
    file->setDocumentType(record.value(QStringLiteral("Type")).toLongLong());
    file->setLastOpened(record.value(QStringLiteral("Date")).toDateTime());
    return file;
}

void QYLRecentManager::setLastWorkingFile(const QYLEntityFile &file, const QDateTime &date)
{
    UserDefaults::standard().setObject(kLastWorkingDocument,
                                       QVariantMap{{QStringLiteral("Type"), file.documentType()},
                                                   {QStringLiteral("Path"), abbreviatePath(file.path())},
                                                   {QStringLiteral("Date"), date}});
}
