#pragma once
// The application's named images: "images/<name>.png" of the resources, read once and kept
// for the run. A name with no file answers a null image. Main thread.
#include <QImage>
#include <QString>

namespace QYLNamedImage {
QImage imageNamed(const QString &name);
}
