#include "store/QYLFavoriteManager.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
constexpr int kMaxEntries = 100;
}

QYLFavoriteManager &QYLFavoriteManager::shareInstance()
{
    static QYLFavoriteManager *manager = new QYLFavoriteManager;
    return *manager;
}

QString QYLFavoriteManager::storePath() const { return AppPaths::library() + QStringLiteral("/Favorite.plist"); }

QString QYLFavoriteManager::keyForPath(const QString &path)
{
    return VUQStringExtension::stringByRelativeHomePath(path);
}

QList<QYLFavoriteManager::Entry> QYLFavoriteManager::entries()
{
    QList<Entry> result;
    QFile file(storePath());
    if (!file.open(QIODevice::ReadOnly)) return result;
    // <plist><array><dict><key>Path</key><string>…</string><key>Type</key><integer>…</integer></dict>…
    QXmlStreamReader xml(&file);
    int depth = 0;
    QString key, path;
    QYLDocumentType type = QYLDocumentTypeUnassigned;
    bool havePath = false, haveType = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = xml.name();
            if (depth == 3 && name == QLatin1String("dict")) {
                havePath = haveType = false;
            } else if (depth == 4 && name == QLatin1String("key")) {
                key = xml.readElementText();
                --depth;
            } else if (depth == 4 && name == QLatin1String("string") && key == QLatin1String("Path")) {
                path = xml.readElementText();
                havePath = true;
                --depth;
            } else if (depth == 4 && name == QLatin1String("integer") && key == QLatin1String("Type")) {
                bool ok = false;
                type = xml.readElementText().trimmed().toLongLong(&ok);
                haveType = ok;
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 3 && xml.name() == QLatin1String("dict") && havePath && haveType) result.append({path, type});
            --depth;
        }
    }
    if (xml.hasError()) return {};
    return result;
}

bool QYLFavoriteManager::write(const QList<Entry> &entries)
{
    QSaveFile file(storePath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("array"));
    for (const Entry &e : entries) {
        xml.writeStartElement(QStringLiteral("dict"));
        xml.writeTextElement(QStringLiteral("key"), QStringLiteral("Path"));
        xml.writeTextElement(QStringLiteral("string"), e.first);
        xml.writeTextElement(QStringLiteral("key"), QStringLiteral("Type"));
        xml.writeTextElement(QStringLiteral("integer"), QString::number(e.second));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return !xml.hasError() && file.commit();
}

void QYLFavoriteManager::notify()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(QYLFavoriteUpdatedNotification),
                                             NotificationCenter::objectFor(this));
}

bool QYLFavoriteManager::isFavorite(const QYLEntityFile &file)
{
    const Entry wanted{keyForPath(file.path()), file.documentType()};
    std::lock_guard<std::mutex> lock(m_mutex);
    return entries().contains(wanted);
}

void QYLFavoriteManager::addFile(const QYLEntityFile &file)
{
    const Entry entry{keyForPath(file.path()), file.documentType()};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<Entry> list = entries();
        if (list.contains(entry)) return;
        while (list.size() >= kMaxEntries) list.removeLast();
        list.prepend(entry);
        if (!write(list)) return;
    }
    notify();
}

void QYLFavoriteManager::removeFile(const QYLEntityFile &file)
{
    const Entry entry{keyForPath(file.path()), file.documentType()};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<Entry> list = entries();
        const qsizetype at = list.indexOf(entry);
        if (at < 0) return;
        list.removeAt(at);
        if (!write(list)) return;
    }
    notify();
}
