/*
 * Renders a widget into an image whose pixel size is the widget's size times the device scale.
 */
#include "widgets/VUQViewImage.h"
#include "platform/DeviceProfile.h"
#include <QWidget>
#include <cmath>

namespace VUQExtra {

QImage imageWithView(QWidget *view)
{
    if (!view) return QImage();
    const double screenScale = DeviceProfile::current().screenScale;
    const double scale = screenScale > 0 ? screenScale : 1.0;
    // Rounds up so no edge is cut off, but ignores floating-point noise: 100 * 1.1 comes out
    // slightly above 110 and must not become 111. The minimum of 1 avoids a null image.
    auto pixels = [scale](double points) { return qMax(1, int(std::ceil(points * scale - 1e-6))); };
    const bool opaque = view->testAttribute(Qt::WA_OpaquePaintEvent) || view->autoFillBackground();
    QImage out(pixels(view->width()), pixels(view->height()),
               opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(opaque ? QColor(Qt::white) : QColor(Qt::transparent));
    view->render(&out, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return out;
}

}
