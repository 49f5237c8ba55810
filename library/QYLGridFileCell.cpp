/*
 * Fills and lays out a grid cell: picture on top, name below it, date at the bottom. The picture
 * is a PDF's cover if there is one and otherwise an icon chosen by kind, in which case a cover may
 * be requested from the thumbnail queue. The layout runs downwards, each frame being derived from
 * the one above, so the order of its steps matters.
 */
#include "library/QYLGridFileCell.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "store/QYLThumbnailQueue.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLWidgetSupport.h"
#include <QFileInfo>
#include <cmath>

QYLGridFileCell::QYLGridFileCell(QObject *parent) : QYLFileCell(parent)
{
    nameLabel.alignment = Qt::AlignHCenter;
    nameLabel.font = QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 14);
    nameLabel.numberOfLines = 2;
    // layoutSubviews counts on this margin: the 6 it takes off and adds back is 3 on either side.
    nameLabel.insetMargin = 3;
}

QSizeF QYLGridFileCell::thumbSize() { return QYLWidgetSupport::isPhone() ? QSizeF(64, 64) : QSizeF(128, 128); }

QString QYLGridFileCell::imageNameForFile(const QYLEntityFile &file)
{
    if (file.isDirectory()) return QStringLiteral("thumbnail-folder");
    if (file.isPDFFile()) return QStringLiteral("thumbnail-file-icon-pdf");
    return QStringLiteral("thumbnail-file-icon-") + kindForExtension(QFileInfo(file.fileName()).suffix());
}

// The icon is set before a cover is requested, so the cell has a picture while the queue works. A
// request needs a non-empty reading path.
void QYLGridFileCell::loadImageForFile(const QYLEntityFile &file)
{
    if (!file.isDirectory() && file.isPDFFile()) {
        const QImage cover = file.thumbnailImage();
        if (!cover.isNull()) {
            thumbImageView.image = cover;
            return;
        }
    }
    thumbImageView.image = QYLNamedImage::imageNamed(imageNameForFile(file));
    if (!file.isDirectory() && file.isPDFFile() &&
        UserDefaults::standard().integerForKey(QStringLiteral("QYLGeneratingFileCovers")) > 0 && !file.readingPath().isEmpty())
        QYLThumbnailQueue::shareQueue().enqueueThumbnailGenerationForFileAtPath(file.readingPath());
}

void QYLGridFileCell::updateThumbImage()
{
    if (m_file) loadImageForFile(*m_file);
    else thumbImageView.image = QImage();
}

// Folders and files without a valid date get an empty text, which also clears what a previous file
// left.
void QYLGridFileCell::updateInfoLabel()
{
    infoLabel.text = m_file && !m_file->isDirectory() && m_file->lastModified().isValid()
                         ? displayDate(m_file->lastModified(), wallClockNow())
                         : QString();
}

QRectF QYLGridFileCell::checkboxFrame() const
{
    const QSizeF size = QYLNamedImage::imageNamed(QStringLiteral("edit_checkbox_default")).deviceIndependentSize();
    return QRectF(m_size.width() - size.width(), 0, size.width(), size.height());
}

void QYLGridFileCell::layoutSubviews()
{
    // The base layout goes first so that the frames set below are the ones that stay.
    QYLFileCell::layoutSubviews();
    const QRectF c(QPointF(0, 0), m_contentFrame.size());
    if (m_accessory) m_accessoryFrame = QRectF(QPointF(0, 0), m_accessory->image.deviceIndependentSize());
    const QSizeF thumb = thumbSize();
    const qreal top = QYLWidgetSupport::isPhone() ? 10 : 20;
    thumbImageView.frame = QRectF((c.width() - thumb.width()) / 2, top, thumb.width(), thumb.height());

    // The huge height leaves the width as the only limit on the text.
    const QSizeF text = nameLabel.sizeThatFits(QSizeF(c.width() - 6, 1e6));
    QRectF name(0, thumbImageView.frame.bottom() + 10, c.width(), 40);
    const qreal dx = (c.width() - text.width() - 6) / 2;
    const qreal dy = (40 - text.height() - 6) / 2;
    // Shrinks the 40-high box around the text and keeps it centred. In a cell 160 wide, a text of
    // 100 × 17 gives dx 27 and dy 8.5, so the box is 106 × 23. A negative inset counts as 0, so
    // the box never grows.
    name.adjust(dx > 0 ? dx : 0, dy > 0 ? dy : 0, dx > 0 ? -dx : 0, dy > 0 ? -dy : 0);
    if (starImageView && !starImageView->hidden) {
        const QSizeF star = starImageView->image.deviceIndependentSize();
        // The star is centred on the name's old left edge and the name moves right behind it. With
        // a star 16 wide and a name at 27, the star takes 19 to 35 and the name starts at 37.
        starImageView->frame = QRectF(name.left() - star.width() / 2, name.center().y() - star.height() / 2, star.width(), star.height());
        name.moveLeft(starImageView->frame.right() + 2);
    }
    // Rounded outward to whole points.
    const qreal left = std::floor(name.left()), topEdge = std::floor(name.top());
    nameLabel.frame = QRectF(left, topEdge, std::ceil(name.right()) - left, std::ceil(name.bottom()) - topEdge);
    infoLabel.frame = QRectF(0, nameLabel.frame.bottom() + 5, c.width(), 14);
}
