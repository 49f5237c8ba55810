/*
 * Lays out and paints one page cell in coordinates that start at the cell's own corner. A new
 * frame or image makes the layout step recompute the thumbnail and label rectangles, and painting
 * only reads them, so they must be current before it runs. The checkmark's place is worked out on
 * demand from the thumbnail rectangle. Fonts and checkmark pictures sit in static tables shared by
 * every cell without a lock, so cells must be painted from one thread.
 */
#include "pages/QYLPageThumbItemView.h"
#include "pages/QYLPageToolbarButton.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLWidgetSupport.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <cmath>

namespace {
bool phone() { return DeviceProfile::current().isPhone(); }
} // namespace

QYLPageThumbItemView::QYLPageThumbItemView(const QRectF &frame) { setFrame(frame); }

void QYLPageThumbItemView::setFrame(const QRectF &frame)
{
    m_frame = frame;
    layoutSubviews();
}

// Clears only selection and highlight; the frame, image and page number stay until their setters
// replace them.
void QYLPageThumbItemView::prepareForReuse()
{
    setSelected(false);
    m_highlighted = false;
}

void QYLPageThumbItemView::setPageNo(qint64 pageNo)
{
    m_pageNo = pageNo;
    // The index counts from 0 and the label from 1, so index 0 shows "1".
    m_pageNoText = QString::number(pageNo + 1);
}

void QYLPageThumbItemView::setThumbImage(const QImage &image)
{
    m_image = image;
    layoutSubviews();
}

void QYLPageThumbItemView::setSelected(bool selected) { m_selected = selected; }

double QYLPageThumbItemView::pageNoFontSize() const { return phone() ? 14 : 16; }

void QYLPageThumbItemView::layoutSubviews()
{
    const QSizeF content = m_frame.size();
    // Without a usable image the white ground fills the cell, and the ratio below never divides by
    // zero.
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0) {
        m_imageFrame = QRectF(QPointF(0, 0), content);
    } else {
        const double ratio = double(m_image.width()) / double(m_image.height());
        const double width = content.width();
        // Only the height follows the page's shape. In a 165 by 165 cell, a 200 by 100 image gives
        // a height of 82.5, so the frame is 165 by 83 at y 41. A 100 by 200 image would need 330
        // and is capped at 165; the frame keeps its full width, and paint() fits the picture
        // inside it.
        const double height = std::min(width / ratio, content.height());
        const double x = std::round((content.width() - width) / 2);
        const double y = std::round((content.height() - height) / 2);
        m_imageFrame = QRectF(x, y, std::round(width), std::round(height));
    }
    const double labelWidth = phone() ? 40 : 48;
    const double labelHeight = 18;
    m_labelFrame = QRectF(std::round((content.width() - labelWidth) / 2),
                          std::round(content.height() - 5 - labelHeight), labelWidth, labelHeight);
}

std::optional<QRectF> QYLPageThumbItemView::checkmarkFrame() const
{
    if (!m_selected) return std::nullopt;
    const QPointF origin = m_imageFrame.topLeft();
    // Right edges line up, but on a phone the mark starts 10 above the thumbnail, so its y is -10
    // when the thumbnail fills the cell.
    if (phone()) return QRectF(origin.x() + m_imageFrame.width() - 30, origin.y() - 10, 30, 30);
    return QRectF(origin.x() + m_imageFrame.width() - 60, origin.y(), 60, 59);
}

QImage QYLPageThumbItemView::checkmarkImage(const QSizeF &size, double scale)
{
    static QHash<QString, QImage> images;
    const QString key = QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(scale);
    auto found = images.constFind(key);
    // A null result is kept as well, so a picture that failed to load is not tried again for that
    // size and scale.
    if (found != images.constEnd()) return *found;
    const QImage image = QYLPageToolbarButton::namedImage(QStringLiteral("thumb_checkmark"), size, scale);
    images.insert(key, image);
    return image;
}

void QYLPageThumbItemView::paint(QPainter *painter) const
{
    painter->save();
    painter->translate(m_frame.topLeft());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(QPointF(0, 0), m_frame.size());
    // Goes down first, so the white ground, thumbnail and label cover it and it shows only around
    // them.
    if (m_highlighted) painter->fillRect(bounds, QColor(168, 209, 255, 128));

    painter->fillRect(m_imageFrame, Qt::white);
    if (!m_image.isNull()) {
        // Scaled to fit inside the image view, aspect kept, centred.
        const QSizeF imageSize = QSizeF(m_image.size()) / m_image.devicePixelRatio();
        const QSizeF fitted = imageSize.scaled(m_imageFrame.size(), Qt::KeepAspectRatio);
        const QRectF target(m_imageFrame.x() + (m_imageFrame.width() - fitted.width()) / 2,
                            m_imageFrame.y() + (m_imageFrame.height() - fitted.height()) / 2, fitted.width(),
                            fitted.height());
        painter->drawImage(target, m_image);
    }

    painter->fillRect(m_labelFrame, QColor(128, 128, 128));
    // One font and its metrics a size (a grid paints many cells a frame).
    static QHash<int, std::pair<QFont, QFontMetricsF>> fonts;
    const int size = int(pageNoFontSize());
    auto found = fonts.find(size);
    if (found == fonts.end()) {
        const QFont base = QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), size);
        found = fonts.insert(size, {base, QFontMetricsF(base)});
    }
    // A copy, so shrinking it for a long number leaves the shared font at full size.
    QFont font = found->first;
    // Shrinks to fit the label, as the platform's label does.
    const double advance = found->second.horizontalAdvance(m_pageNoText);
    // Keeps 1 point free on each side: in a 40 wide label, a number 76 wide gets 38/76, half the
    // font size.
    if (advance > m_labelFrame.width() - 2) font.setPointSizeF(font.pointSizeF() * (m_labelFrame.width() - 2) / advance);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(m_labelFrame, Qt::AlignCenter, m_pageNoText);

    if (const auto mark = checkmarkFrame()) {
        const QImage image = checkmarkImage(mark->size(), painter->device() ? painter->device()->devicePixelRatioF() : 1);
        if (!image.isNull()) painter->drawImage(*mark, image);
    }
    painter->restore();
}
