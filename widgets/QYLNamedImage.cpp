#include "widgets/QYLNamedImage.h"
#include "platform/AppPaths.h"
#include <QFile>
#include <QHash>

QImage QYLNamedImage::imageNamed(const QString &name)
{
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
