/*
 * Loads the script libraries from the program's resources and hands them out as strings. The first
 * request reads all nine files into one table, which the named getters and
 * javascriptForLibraryName() then share; each call decodes its text from UTF-8 anew.
 */
#include "forms/QYLJSText.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

namespace {

// Name → stored bytes, built once (a thread-safe static) and never changed.
const QHash<QString, QByteArray> &table()
{
    static const QHash<QString, QByteArray> texts = [] {
        QHash<QString, QByteArray> t;
        t.reserve(5);
        for (const char *name : { "AForm", "App", "Doc", "EScriptString", "Event", "Field", "sprintf", "Util", "date" }) {
            QFile file(QStringLiteral(":/forms/js/%1.js").arg(QLatin1String(name)));
            // A file that can't be opened is stored as empty text, so its name stays known and it
            // isn't read again.
            t.insert(QString::fromLatin1(name), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(""));
        }
        return t;
    }();
    return texts;
}

QString text(const char *name)
{
    return QString::fromUtf8(table().value(QString::fromLatin1(name)));
}

} // namespace

QString QYLJSText::AFormJS() { return text("AForm"); }
QString QYLJSText::AppJS() { return text("App"); }
QString QYLJSText::DocJS() { return text("Doc"); }
QString QYLJSText::EScriptStringJS() { return text("EScriptString"); }
QString QYLJSText::EventJS() { return text("Event"); }
QString QYLJSText::FieldJS() { return text("Field"); }
QString QYLJSText::sprintfJS() { return text("sprintf"); }
QString QYLJSText::UtilJS() { return text("Util"); }
QString QYLJSText::dateJS() { return text("date"); }

QString QYLJSText::javascriptForLibraryName(const QString &name)
{
    const auto it = table().constFind(name);
    if (it == table().constEnd()) return QString();
    const QString decoded = QString::fromUtf8(*it);
    // Null is kept for unknown names: a known library without text gives an empty string that
    // isn't null.
    return decoded.isNull() ? QStringLiteral("") : decoded;
}

QStringList QYLJSText::loadOrder()
{
    // The table is a hash and keeps no order, so the sequence is spelled out here.
    return { QStringLiteral("App"), QStringLiteral("Doc"), QStringLiteral("Field"), QStringLiteral("sprintf"),
             QStringLiteral("date"), QStringLiteral("Util"), QStringLiteral("Event"), QStringLiteral("EScriptString"),
             QStringLiteral("AForm") };
}
