#pragma once
// Colours in keyed archives: an object of class "QYLColor" holding the colour's model
// ("model": 0 gray, 1 RGB, 2 CMYK), its components ("components", alpha not included) and
// "alpha". The tool styles keep their colours this way.
#include "platform/KeyedArchiver.h"
#include "platform/graphics/QYLColor.h"

#include <QByteArray>
#include <QSet>
#include <QString>

class QYLArchivedColor : public KeyedArchivable {
public:
    explicit QYLArchivedColor(const QYLColor &color = QYLColor()) : m_color(color) { }
    QString archiveClassName() const override { return className(); }
    void encodeWithCoder(KeyedArchiver &coder) const override;
    const QYLColor &color() const { return m_color; }

    static QString className() { return QStringLiteral("QYLColor"); }
    // The classes a colour archive may hold: the decoding whitelist of colour data.
    static QSet<QString> allowedClasses();
    // Registers the class with the keyed archiver (once; every call after the first does nothing).
    static void ensureRegistered();

    // The colour's archive; empty for an invalid colour.
    static QByteArray archivedColor(const QYLColor &color);
    // The colour an archive holds; NO (and `color` untouched) for bytes that are not one.
    static bool colorFromArchive(const QByteArray &data, QYLColor *color);

private:
    QYLColor m_color;
};
