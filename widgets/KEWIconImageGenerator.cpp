/*
 * Turns a file extension into a drawn label image. The public drawing calls differ only in the
 * style and text scale they hand to drawIcon, which builds a key, looks it up, paints on a miss
 * and stores the result. One cache serves the whole process, and its mutex is held for lookup,
 * insert and clearing but not while painting, so slow drawing does not block other callers. The
 * extension lists are fixed tables that the drawing does not consult.
 */
#include "widgets/KEWIconImageGenerator.h"
#include "widgets/QYLWidgetSupport.h"
#include "platform/DeviceProfile.h"
#include "platform/MemoryWarning.h"
#include "platform/NotificationCenter.h"
#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <mutex>

namespace {
enum class Style { Tile, Thumb, ThumbScaled };

struct IconCache {
    std::mutex mutex;
    QCache<QString, QImage> cache;
    IconCache()
    {
        // Matches the unit of the cost given at insert, image bytes / 1024, so the limit is 64 MiB
        // of pixels.
        cache.setMaxCost(64 * 1024);   // kilobytes
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kQYLMemoryWarningNotification), {},
                                                        [this](const QYLNotification &) {
                                                            std::lock_guard<std::mutex> l(mutex);
                                                            cache.clear();
                                                        });
    }
};

IconCache &iconCache()
{
    static IconCache *c = new IconCache;   // lives to the end of the process, as its observer does
    return *c;
}

QImage drawIcon(const QString &extension, const QSizeF &size, Style style, float textScale)
{
    const QString text = KEWIconImageGenerator::iconTextFromExtension(extension);
    // Fractions are dropped before the key is made, so 40.2 and 40.9 share one image of 40. A side
    // below 1 gives a null image and caches nothing.
    const int W = int(std::trunc(size.width())), H = int(std::trunc(size.height()));
    if (W <= 0 || H <= 0) return {};
    QString key = KEWIconImageGenerator::keyForIconText(text, QSizeF(W, H));
    // The prefix keeps styles with equal text and size apart. The scaled style also carries its
    // factor, so 0.3 gives "thumb0.300000:".
    key.prepend(style == Style::Tile ? QStringLiteral("tile:") : style == Style::Thumb ? QStringLiteral("thumb:")
                                                                                       : QStringLiteral("thumb%1:").arg(double(textScale), 0, 'f', 6));
    IconCache &c = iconCache();
    {
        std::lock_guard<std::mutex> l(c.mutex);
        // Copied while the lock is held, because the cache owns the object and may delete it on a
        // later insert or clear. The copy shares its pixels.
        if (QImage *hit = c.cache.object(key)) return *hit;
    }

    // At a screen scale of 2, a width of 40 gets 80 real pixels, while the painter below still
    // works in units of 40.
    const double scale = std::max(1.0, DeviceProfile::current().screenScale);
    QImage image(int(std::ceil(W * scale)), int(std::ceil(H * scale)),
                 style == Style::Tile ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(style == Style::Tile ? KEWIconImageGenerator::orange() : QColor(Qt::transparent));

    qreal fontSize = 0;
    qreal margin = 4;
    switch (style) {
    case Style::Tile: fontSize = 0.7 * H; break;
    case Style::Thumb:
        fontSize = 0.4 * std::min(W, H);
        margin = DeviceProfile::current().isTablet() ? 10 : 4;
        break;
    case Style::ThumbScaled: fontSize = double(textScale) * H; break;
    }
    // A text scale of zero or less draws no text; the blank transparent image is still cached.
    if (fontSize > 0) {
        QFont font = QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 12);
        font.setPixelSize(std::max(1, int(std::lround(fontSize))));
        auto measure = [&](const QFont &f) { return QFontMetricsF(f); };
        QFontMetricsF fm = measure(font);
        qreal tw = fm.horizontalAdvance(text);
        // Shrinks in one step, taking width as proportional to font size: W 40, margin 4, size 28
        // and advance 56 give 36 * 28 / 56 = 18. Rounding down keeps the text from growing past
        // the limit.
        if (tw > W - margin && tw > 0) {
            const qreal shrunk = (W - margin) * font.pixelSize() / tw;
            font.setPixelSize(std::max(1, int(std::floor(shrunk))));
            fm = measure(font);
        }
        const qreal th = fm.height();
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(style == Style::Tile ? QColor(Qt::white) : KEWIconImageGenerator::orange());
        // Catches text that is still wider than the image after shrinking, for instance when the
        // size has reached its floor of 1 pixel.
        const QString shown = fm.elidedText(text, Qt::ElideMiddle, W);
        p.drawText(QRectF(0, (H - th) / 2, W, th), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
    }
    {
        std::lock_guard<std::mutex> l(c.mutex);
        // The cost is at least 1, so icons under 1 KiB count towards the limit too. If two threads
        // both missed, the later insert replaces the earlier image.
        c.cache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    return image;
}
}

QStringList KEWIconImageGenerator::imageExtensions()
{
    return {"jpg", "jpeg", "png", "tiff", "tif", "gif", "bmp", "ico", "cur", "xbm"};
}
QStringList KEWIconImageGenerator::audioExtensions() { return {"caf", "mp3", "aac"}; }
QStringList KEWIconImageGenerator::textDocumentExtension()
{
    return {"txt", "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "key", "pages", "numbers", "key.zip",
            "numbers.zip", "pages.zip", "rtf", "rtfd.zip"};
}
QStringList KEWIconImageGenerator::videoExtensions() { return {"mp4", "mov", "m4v"}; }
QStringList KEWIconImageGenerator::zipExtensions() { return {"zip"}; }

QString KEWIconImageGenerator::iconTextFromExtension(const QString &extension) { return extension.toUpper(); }

QString KEWIconImageGenerator::keyForIconText(const QString &text, const QSizeF &size)
{
    // For "PDF" at 40 by 40 this gives "PDF-40.000000-40.000000".
    return QStringLiteral("%1-%2-%3").arg(text).arg(size.width(), 0, 'f', 6).arg(size.height(), 0, 'f', 6);
}

QImage KEWIconImageGenerator::imageForFileExtension(const QString &extension, const QSizeF &size)
{
    return drawIcon(extension, size, Style::Tile, 0);
}

QImage KEWIconImageGenerator::imageForThumbViewWithExtension(const QString &extension, const QSizeF &size)
{
    return drawIcon(extension, size, Style::Thumb, 0);
}

QImage KEWIconImageGenerator::imageForThumbViewWithExtension(const QString &extension, const QSizeF &size, float textScale)
{
    return drawIcon(extension, size, Style::ThumbScaled, textScale);
}

void KEWIconImageGenerator::removeAllCachedIcons()
{
    IconCache &c = iconCache();
    std::lock_guard<std::mutex> l(c.mutex);
    // Images already handed out stay valid, since callers hold their own QImage.
    c.cache.clear();
}
