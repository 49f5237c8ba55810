#pragma once
// The application's named images: "images/<name>.png" of the resources, read once and kept
// for the run. A name with no file answers a null image. Main thread.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace QYLNamedImage {
QImage imageNamed(const QString &name);
// The file of a named image drawn by the project: "images/<name>.svg", else ".png"; empty
// when there is neither.
QString pathForName(const QString &name);
// The named image at `points` square for a screen of `scale`; its silhouette filled with `tint`
// when that is valid (a template image). Null when there is no such image.
QPixmap templatePixmap(const QString &name, int points, const QColor &tint, qreal scale);
}
