#pragma once
// The in-house library's image of a widget (the widget half of VUQLib/Common/VUQImageExtra.h).
#include <QImage>

class QWidget;

namespace VUQExtra {
// The widget rendered at the device's scale; opaque when the widget paints opaquely.
QImage imageWithView(QWidget *view);
}
