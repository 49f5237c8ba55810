#pragma once
// Bar buttons made from a small image: a 32 × 32 button showing the image with 4 points
// of inset, aspect-fit, that glows while pressed, and runs `action` when released over it.
#include <QImage>
#include <QToolButton>
#include <functional>

namespace ImageButton {
QToolButton *barButtonItemWithImage(const QImage &image, std::function<void()> action, QWidget *parent = nullptr);
}
