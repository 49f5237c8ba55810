/*
 * Finds images in the application's resources by name. imageNamed keeps decoded PNGs in a table
 * for the run, while templatePixmap looks up the file through pathForName and renders it anew on
 * each call, at a given size and tint.
 */
#include "widgets/QYLNamedImage.h"
#include "platform/AppPaths.h"
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QHash>

QImage QYLNamedImage::imageNamed(const QString &name)
{
    // The table has no lock, hence the main-thread rule. Null results are stored too, so a missing
    // file is looked for once.
    static QHash<QString, QImage> images;
    const auto found = images.constFind(name);
    if (found != images.constEnd()) return *found;
    const QImage image(AppPaths::resource(QStringLiteral("images/%1.png").arg(name)));
    images.insert(name, image);
    return image;
}

QString QYLNamedImage::pathForName(const QString &name)
{
    for (const char *extension : { "svg", "png" }) {
        const QString path = AppPaths::resource(QStringLiteral("images/%1.%2").arg(name, QLatin1String(extension)));
        if (QFile::exists(path)) return path;
    }
    return QString();
}

QPixmap QYLNamedImage::templatePixmap(const QString &name, int points, const QColor &tint, qreal scale)
{
    const QString path = pathForName(name);
    if (path.isEmpty()) return QPixmap();
    // 24 points at a scale of 1.5 ask for 36 × 36 pixels.
    const QSize pixels(qRound(points * scale), qRound(points * scale));
    QImage image = QIcon(path).pixmap(pixels).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return QPixmap();
    // The icon may hand back another size than asked. Scaling keeps the proportions, so a 20 × 10
    // image ends up 36 × 18, not square.
    if (image.size() != pixels) image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (tint.isValid()) {
        QPainter p(&image);
        // SourceIn keeps the alpha already in the image and replaces its colour, so the tint fills
        // just the drawn shape.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}
