/*
 * Fills, lays out and paints one file row. Setting a file decides the accessory, and the layout
 * then works inwards from the row's ends: accessory, content rectangle, icon and size text first,
 * then the star and the name in what remains between them. Painting uses the separator rectangle
 * the layout left behind.
 */
#include "library/QYLListFileCell.h"
#include "foundation/Util.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLWidgetSupport.h"
#include <QFileInfo>
#include <QPainter>

QYLListFileCell::QYLListFileCell(QObject *parent) : QYLFileCell(parent)
{
    nameLabel.numberOfLines = 1;
    nameLabel.font = QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 15);
    nameLabel.insetMargin = 2;
    infoLabel.alignment = Qt::AlignRight;
}

QYLCellAccessoryPtr QYLListFileCell::folderArrow()
{
    // One object serves all folder rows, so changing it for one row would change the others. Its
    // action is empty.
    static const QYLCellAccessoryPtr arrow =
        std::make_shared<QYLCellAccessory>(QYLCellAccessory{QYLNamedImage::imageNamed(QStringLiteral("cell_arrow")), {}});
    return arrow;
}

void QYLListFileCell::setFile(const QYLEntityFilePtr &file)
{
    QYLFileCell::setFile(file);
    // Anything but a folder clears the accessory, so a reused cell does not keep an old arrow. A
    // host's own accessory has to be set after this call.
    setAccessoryView(file && file->isDirectory() ? folderArrow() : QYLCellAccessoryPtr());
}

QString QYLListFileCell::imageNameForFile(const QYLEntityFile &file)
{
    // Folders are tested first, so a folder named "a.pdf" still gets the folder icon.
    if (file.isDirectory()) return QStringLiteral("folder-list-empty");
    if (file.isPDFFile()) return QStringLiteral("list-file-icon-pdf");
    return QStringLiteral("list-file-icon-") + kindForExtension(QFileInfo(file.fileName()).suffix());
}

void QYLListFileCell::updateThumbImage()
{
    thumbImageView.image = m_file ? QYLNamedImage::imageNamed(imageNameForFile(*m_file)) : QImage();
}

void QYLListFileCell::updateInfoLabel()
{
    infoLabel.text = m_file && !m_file->isDirectory() ? Util::transformedSizeValue(double(m_file->totalBytes())) : QString();
}

QRectF QYLListFileCell::computeAccessoryFrame() const
{
    if (!m_accessory) return QRectF();
    const QSizeF size = m_accessory->image.deviceIndependentSize();
    // In a row 320 wide, an arrow 20 wide starts at 290; in edit mode it starts at 320, outside
    // the row.
    const qreal x = m_editing ? m_size.width() : m_size.width() - size.width() - 10;
    return QRectF(x, (m_size.height() - size.height()) / 2, size.width(), size.height());
}

QRectF QYLListFileCell::computeContentViewFrame() const
{
    const qreal left = m_editing && checkboxImageView ? checkboxImageView->frame.right() : 0;
    const qreal right = m_accessory ? m_accessoryFrame.left() : m_size.width();
    // The width is held at zero or more for a row too narrow for its checkbox and accessory.
    return QRectF(left, 0, std::max<qreal>(0, right - left), m_size.height());
}

void QYLListFileCell::layoutSubviews()
{
    QYLFileCell::layoutSubviews();
    // The accessory goes first because computeContentViewFrame() reads m_accessoryFrame.
    m_accessoryFrame = computeAccessoryFrame();
    m_contentFrame = computeContentViewFrame();
    const qreal h = m_contentFrame.height(), w = m_contentFrame.width();
    const qreal t = QYLWidgetSupport::onePixelBorderWidth();
    m_separator = QRectF(0, m_size.height() - t, m_size.width(), t);
    // From here on, x is counted from the content rectangle's left edge, not the row's.
    thumbImageView.frame = QRectF(0, 0, h, h);
    const qreal infoWidth = infoLabel.sizeThatFits(QSizeF(w, 1e6)).width();
    infoLabel.frame = QRectF(w - infoWidth - 10, 0, infoWidth, h);
    const bool tagged = m_file && m_file->coloredTag().isValid();
    const qreal m = tagged ? 8 : 2;
    const QSizeF text = QYLCellLabel::measure(nameLabel.text, nameLabel.font, w - thumbImageView.frame.width() - 2 * m, 0);
    const qreal available = infoLabel.frame.left() - thumbImageView.frame.right();
    // The text was measured without regard to the size label, so the width is capped here. With w
    // 300, h 44 and a size text 50 wide, that label starts at 240 and the name gets at most 240 -
    // 44 = 196.
    QRectF name(thumbImageView.frame.right(), 0, std::min(available, text.width() + 2 * m), std::min<qreal>(24, text.height() + 2 * m));
    name.moveTop((h - name.height()) / 2);
    if (starImageView && !starImageView->hidden) {
        const QSizeF star = starImageView->image.deviceIndependentSize();
        starImageView->frame = QRectF(thumbImageView.frame.right(), (h - star.height()) / 2, star.width(), star.height());
        name.moveLeft(starImageView->frame.right() + 2);
        // The star pushes the name right, so the excess is cut off again. In the same row a star
        // 16 wide moves the name to 62; 62 + 196 = 258 overlaps by 18, leaving 178.
        const qreal overlap = name.right() - infoLabel.frame.left();
        if (overlap > 0) name.setWidth(name.width() - overlap);
    }
    nameLabel.frame = name;
    nameLabel.insetMargin = m;
    nameLabel.cornerRadius = name.height() / 2;
}

void QYLListFileCell::paintCellParts(QPainter &painter)
{
    // The line is drawn first, so the cell's parts paint over it.
    painter.fillRect(m_separator, QColor(212, 212, 212));
    QYLFileCell::paintCellParts(painter);
}
