#pragma once
// Paints into an off-screen bitmap: an optional overlay image, then each drawable in
// order under the overlay transform (which maps page space to the bitmap's points). The
// result is kept as cacheImage().
#include "widgets/QYLDrawable.h"

#include <QImage>
#include <QSizeF>
#include <QTransform>
#include <memory>
#include <mutex>
#include <vector>


class QYLBitmapImageDrawer {
public:
    void setSize(const QSizeF &size, double scale, const QTransform &overlayCTM);
    QSizeF size() const;
    double scale() const;
    QTransform overlayCTM() const;

    QImage overlayImage() const;
    void setOverlayImage(const QImage &image);
    std::vector<std::shared_ptr<QYLDrawable>> drawables() const;
    void setDrawables(std::vector<std::shared_ptr<QYLDrawable>> drawables);

    // Paints a new bitmap; with no room for one (an empty size) the cached image becomes null.
    void draw();
    QImage cacheImage() const;

private:
    mutable std::mutex m_mutex;
    QSizeF m_size;
    double m_scale = 1;
    QTransform m_overlayCTM;
    QImage m_overlayImage;
    std::vector<std::shared_ptr<QYLDrawable>> m_drawables;
    QImage m_cacheImage;
};
