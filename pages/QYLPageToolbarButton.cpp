/*
 * Sizes and paints a flat toolbar button from an icon and an optional title, and loads named
 * pictures at a given scale. Changes to the icon, title or minimum width lead to one routine that
 * recomputes the width and keeps the position. Painting then centres the content in whatever width
 * results. On a phone the title is never set, so the button shows its icon alone.
 */
#include "pages/QYLPageToolbarButton.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLNamedImage.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <cmath>

QImage QYLPageToolbarButton::namedImage(const QString &name, const QSizeF &size, double scale)
{
    const QString path = QYLNamedImage::pathForName(name);
    if (path.isEmpty() || size.isEmpty()) return QImage();
    QImageReader reader(path);
    // Must be set before read(). The size is in points: 30 by 30 at scale 2 is read as 60 by 60
    // pixels, and the ratio set below makes it measure 30 again.
    reader.setScaledSize(QSize(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale))));
    QImage image = reader.read();
    if (image.isNull()) return QImage();
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return image;
}

QYLPageToolbarButton::QYLPageToolbarButton(int x, int y, const QString &title, const QImage &icon, QWidget *parent)
    : QPushButton(parent)
{
    // Only the position matters here; adjustFrame() replaces the 5 by 5 size once the font, title
    // and icon it measures are in place.
    setGeometry(x, y, 5, 5);
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    QFont f = font();
    f.setPointSizeF(13);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Button, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::darkGray);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::gray);
    setPalette(pal);
    if (!DeviceProfile::current().isPhone()) QPushButton::setText(title);
    m_icon = icon;
    adjustFrame();
}

double QYLPageToolbarButton::titleWidth() const
{
    if (text().isEmpty()) return 0;
    return std::ceil(QFontMetricsF(font()).horizontalAdvance(text()));
}

void QYLPageToolbarButton::adjustFrame()
{
    const double iconWidth = m_icon.isNull() ? 0 : m_icon.width() / m_icon.devicePixelRatio();
    // Dividing the icon by its pixel ratio gives points, the unit of the insets. The title inset
    // is counted even without a title.
    double width = kContentInset + kContentInset + kTitleInset + iconWidth + titleWidth();
    if (width < m_minWidth) width = m_minWidth;
    setGeometry(x(), y(), int(std::ceil(width)), kHeight);
}

void QYLPageToolbarButton::setMinWidth(double minWidth)
{
    if (minWidth == m_minWidth) return;
    m_minWidth = minWidth;
    adjustFrame();
}

void QYLPageToolbarButton::setTitleButton(const QString &title)
{
    if (DeviceProfile::current().isPhone()) return;
    QPushButton::setText(title);
    // A null title clears the text but keeps the width; an empty, non-null one refits the button.
    if (!title.isNull()) adjustFrame();
}

void QYLPageToolbarButton::setIconButton(const QImage &icon)
{
    m_icon = icon;
    if (!icon.isNull()) adjustFrame();
    // Needed because a new icon of the same size leaves the geometry unchanged, which by itself
    // causes no repaint.
    update();
}

void QYLPageToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const double iconWidth = m_icon.isNull() ? 0 : m_icon.width() / m_icon.devicePixelRatio();
    const double iconHeight = m_icon.isNull() ? 0 : m_icon.height() / m_icon.devicePixelRatio();
    // The content is centred when the button is wider than it (a minimum width).
    const double contentWidth = iconWidth + (text().isEmpty() ? 0 : kTitleInset + titleWidth());
    // Content 60 wide in a button 100 wide starts at 20; the content inset is the least it can be,
    // so tight content is not pushed off the left edge.
    double x = std::max<double>(kContentInset, std::floor((width() - contentWidth) / 2));
    if (!m_icon.isNull()) {
        // Disabled wins over pressed. Opacity dims only the icon and is reset before the title,
        // which shows its state by pen colour.
        if (!isEnabled()) painter.setOpacity(0.35);
        else if (isDown()) painter.setOpacity(0.6);
        painter.drawImage(QRectF(x, (height() - iconHeight) / 2, iconWidth, iconHeight), m_icon);
        painter.setOpacity(1);
        x += iconWidth;
    }
    if (!text().isEmpty()) {
        x += kTitleInset;
        painter.setFont(font());
        painter.setPen(!isEnabled() ? QColor(Qt::gray) : isDown() ? QColor(Qt::black) : QColor(Qt::darkGray));
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}
