#pragma once
// Icons of file types: the extension in upper case in the system's orange, as white text
// on an orange tile or as orange text on a transparent tile. Drawn icons are kept in a
// memory cache (bounded in bytes, emptied by a memory warning) by style, text and whole
// size. Safe to call from any thread.
#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QStringList>

class KEWIconImageGenerator {
public:
    static QStringList imageExtensions();
    static QStringList audioExtensions();
    static QStringList textDocumentExtension();
    static QStringList videoExtensions();
    static QStringList zipExtensions();

    static QString iconTextFromExtension(const QString &extension);
    static QString keyForIconText(const QString &text, const QSizeF &size);

    static QImage imageForFileExtension(const QString &extension, const QSizeF &size);
    static QImage imageForThumbViewWithExtension(const QString &extension, const QSizeF &size);
    static QImage imageForThumbViewWithExtension(const QString &extension, const QSizeF &size, float textScale);

    static QColor orange() { return QColor::fromRgbF(1.0f, 133.0f / 255.0f, 0.0f, 1.0f); }
    static void removeAllCachedIcons();
};
