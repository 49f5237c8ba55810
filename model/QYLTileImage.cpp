/*
 * Pairs an image with the page rectangle and zoom it was rendered for, so that a request can be
 * matched against it and its state printed. Matching tolerates small differences in the rectangle
 * but none in the zoom.
 */
#include "model/QYLTileImage.h"

#include <cmath>

namespace {

bool withinOne(double a, double b)
{
    return std::fabs(static_cast<float>(a - b)) <= 1.0f;
}

QString numberText(double v)
{
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
    return QString::number(v, 'g', 15);
}

} // namespace

QYLTileImage::QYLTileImage(const QImage &image, const QRectF &tileRect, double zoomScale)
    : QImage(image), m_tileRect(tileRect), m_zoomScale(zoomScale)
{
}

bool QYLTileImage::isEqualWithRect(const QRectF &rect, double zoom) const
{
    return withinOne(rect.x(), m_tileRect.x()) && withinOne(rect.y(), m_tileRect.y())
        && withinOne(rect.width(), m_tileRect.width()) && withinOne(rect.height(), m_tileRect.height())
        && zoom == m_zoomScale;
}

QString QYLTileImage::description() const
{
    const double scale = devicePixelRatio();
    // The size is in device-independent units: 512 pixels at a ratio of 2 print as 256. A null
    // image prints -1 for both sides, the value of a default QSizeF.
    const QSizeF size = isNull() ? QSizeF() : QSizeF(width() / scale, height() / scale);
    const QString sizeText = QStringLiteral("{%1, %2}").arg(numberText(size.width()), numberText(size.height()));
    const QString rectText = QStringLiteral("{{%1, %2}, {%3, %4}}")
                                 .arg(numberText(m_tileRect.x()), numberText(m_tileRect.y()),
                                      numberText(m_tileRect.width()), numberText(m_tileRect.height()));
    return QStringLiteral("QYLTileImage (size=%1,scale=%2) (Tile=%3,scale=%4")
        .arg(sizeText, QString::asprintf("%.2f", scale), rectText, QString::asprintf("%0.2f", m_zoomScale));
}
