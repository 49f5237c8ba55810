#pragma once
// QYLTileImage: a rendered picture of a rectangle of a page, with the page-space rectangle
// and the zoom it was rendered for. It is a QImage (the same bitmap and device pixel
// ratio as the image it was made from), so it goes wherever an image goes; the viewer
// keeps the last page image and tile of each page view as tile images and asks them
// whether a new request can reuse them.
//
// Made on the render queue and handed to the main thread; immutable apart from tileRect.
#include <QImage>
#include <QRectF>
#include <QString>
#include <memory>

class QYLTileImage : public QImage {
public:
    QYLTileImage() = default;
    QYLTileImage(const QImage &image, const QRectF &tileRect, double zoomScale);
    static std::shared_ptr<QYLTileImage> create(const QImage &image, const QRectF &tileRect, double zoomScale)
    {
        return std::make_shared<QYLTileImage>(image, tileRect, zoomScale);
    }

    const QRectF &tileRect() const { return m_tileRect; }
    void setTileRect(const QRectF &rect) { m_tileRect = rect; }
    double zoomScale() const { return m_zoomScale; }

    // True when x, y, width and height each differ from the stored rectangle's by at most
    // 1 (the difference taken in single precision) and the zoom is exactly the stored one.
    bool isEqualWithRect(const QRectF &rect, double zoom) const;

    // "QYLTileImage (size={w, h},scale=s) (Tile={{x, y}, {w, h}},scale=z"
    QString description() const;

private:
    QRectF m_tileRect;
    double m_zoomScale = 0;
};
using QYLTileImagePtr = std::shared_ptr<QYLTileImage>;
