/*
 * Draws a tab button from an icon, a title and a separator, with the state shown by colour. The
 * untinted icon stays in m_image, and changes of image, selection or enabled state go through
 * applyTint, which colours a new copy each time. A resize calls the virtual layoutSubviews, where
 * the phone and command variants run the base layout and then move the parts to their own places.
 */
#include "library/QYLHomeTabCell.h"
#include <QScrollArea>
#include "foundation/Util.h"
#include "widgets/QYLNamedImage.h"
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <cmath>

// Names without a file are cached as null images, so they are looked up only once as well.
QImage QYLHomeTabCell::templateImageNamed(const QString &name)
{
    static QHash<QString, QImage> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd()) return it.value();
    QImage image;
    const QString path = QYLNamedImage::pathForName(name);
    if (!path.isEmpty()) {
        image = QIcon(path).pixmap(QSize(48, 48)).toImage();
        // 48 pixels at ratio 2 measure 24 points, the size of the image view.
        image.setDevicePixelRatio(2);
    }
    cache.insert(name, image);
    return image;
}

// Uses the image as a mask: SourceIn keeps each pixel's alpha and replaces its colour, so soft
// edges stay soft and the original colours do not matter.
QImage QYLHomeTabCell::tinted(const QImage &image, const QColor &color)
{
    if (image.isNull()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    painter.end();
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

// Makes a scroll area and its content see-through, without frame or scroll bars. The content is
// not resized to the viewport, so its size is up to the caller.
void setupClearCellStrip(QScrollArea *area, QWidget *content)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette clear = area->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(clear);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    content->setPalette(clear);
    content->setAutoFillBackground(false);
    // The area takes ownership of the content and turns its background fill on, so it is the
    // transparent palette that keeps the content clear.
    area->setWidget(content);
}

QYLHomeTabCell::QYLHomeTabCell(QWidget *parent)
    : QAbstractButton(parent), m_imageView(new QLabel(this)), m_titleLabel(new QLabel(this)), m_separator(new QWidget(this))
{
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    m_imageView->setObjectName(QStringLiteral("TabCellImage"));
    m_imageView->setGeometry(0, 0, 24, 24);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_titleLabel->setObjectName(QStringLiteral("TabCellTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setWordWrap(true);
    m_separator->setGeometry(0, 0, 0, 0);
    m_separator->setAutoFillBackground(true);
    QPalette sep = m_separator->palette();
    sep.setColor(QPalette::Window, QColor(37, 40, 46));
    m_separator->setPalette(sep);
    // Without this the child widgets would receive the mouse events and the button would miss
    // clicks on its icon or title.
    for (QWidget *w : {static_cast<QWidget *>(m_imageView), static_cast<QWidget *>(m_titleLabel), m_separator})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTitleFontSize(12);
    applyTint(offWhite());
}

QString QYLHomeTabCell::title() const { return m_titleLabel->text(); }

// The size is also kept as the upper limit from which setTitle shrinks. Calling this after
// setTitle undoes the shrinking.
void QYLHomeTabCell::setTitleFontSize(int pixels)
{
    QFont font(QStringLiteral("HelveticaNeue"));
    font.setPixelSize(pixels);
    font.setWeight(QFont::Medium);
    m_titlePixels = pixels;
    m_titleLabel->setFont(font);
}

void QYLHomeTabCell::applyTint(const QColor &color)
{
    m_tint = color;
    m_imageView->setPixmap(QPixmap::fromImage(tinted(m_image, color)));
    QPalette pal = m_titleLabel->palette();
    pal.setColor(QPalette::WindowText, color);
    m_titleLabel->setPalette(pal);
}

void QYLHomeTabCell::setImage(const QImage &image)
{
    m_image = image;
    applyTint(m_tint);
}

// Measures against the cell's width at the time of the call, and a later resize does not measure
// again, so the width should be set first.
void QYLHomeTabCell::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    setText(title);
    // The font shrinks until the longest word fits the width.
    QFont font = m_titleLabel->font();
    font.setPixelSize(m_titlePixels);
    const int width = this->width() - 4;
    // Words are measured singly because the label wraps between them. If the longest takes 66, 61
    // and 55 pixels at sizes 12, 11 and 10 and 60 are free, size 10 is used. The loop stops at 8
    // even if the word is still too wide.
    for (int size = m_titlePixels; size > 7 && width > 0; --size) {
        font.setPixelSize(size);
        int longest = 0;
        for (const QString &word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            longest = std::max(longest, QFontMetrics(font).horizontalAdvance(word));
        if (longest <= width) break;
    }
    m_titleLabel->setFont(font);
}

// QWidget::setEnabled is not virtual, so a call through a QWidget pointer changes neither
// m_enabled nor the tint. A checked cell turns orange again when it is enabled.
void QYLHomeTabCell::setEnabled(bool enabled)
{
    m_enabled = enabled;
    QWidget::setEnabled(enabled);
    applyTint(enabled ? (isChecked() ? orange() : offWhite()) : disabledGray());
}

void QYLHomeTabCell::setSelected(bool selected)
{
    // A disabled cell keeps both its checked state and its gray tint.
    if (!m_enabled) return;
    setChecked(selected);
    applyTint(selected ? orange() : offWhite());
    update();
}

// Clears only image and texts. Tint, checked and enabled state stay and have to be set by the next
// user of the cell.
void QYLHomeTabCell::prepareForReuse()
{
    m_image = QImage();
    m_imageView->clear();
    m_titleLabel->clear();
    setText(QString());
}

void QYLHomeTabCell::paintEvent(QPaintEvent *)
{
    const QColor background = selectedBackground();
    // An invalid colour stands for no background. Icon and title are child widgets and paint
    // themselves on top.
    if (!background.isValid() || !(isChecked() || isDown())) return;
    QPainter painter(this);
    painter.fillRect(rect(), background);
}

void QYLHomeTabCell::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    layoutSubviews();
}

// Centres the icon in the whole cell and starts the title 20 above the bottom edge.
void QYLHomeTabCell::layoutSubviews()
{
    const QSize size = this->size();
    m_imageView->move((size.width() - m_imageView->width()) / 2, (size.height() - m_imageView->height()) / 2);
    m_titleLabel->setGeometry(0, size.height() - 20, size.width(), m_titleHeight);
}

QYLHomeTabPadCell::QYLHomeTabPadCell(QWidget *parent) : QYLHomeTabCell(parent)
{
    m_separator->hide();
    setTitleFontSize(13);
}

QYLHomeTabPhoneCell::QYLHomeTabPhoneCell(QWidget *parent) : QYLHomeTabCell(parent)
{
    setTitleFontSize(11);
    m_titleHeight = 15;
}

void QYLHomeTabPhoneCell::layoutSubviews()
{
    QYLHomeTabCell::layoutSubviews();
    const QSize size = this->size();
    // A border width below half a pixel would round to 0 and hide the line, so at least 1 is used.
    const int hairline = std::max(1, int(std::lround(Util::onePixelBorderWidth())));
    m_separator->setGeometry(size.width() - hairline, 0, hairline, size.height());
    m_imageView->setGeometry((size.width() - 24) / 2, (size.height() - 24) / 2 - 5, 24, 24);
    // QRect::bottom() is the last row inside the icon, hence the 1 before the gap of 3. In a cell
    // 49 high the icon covers rows 7 to 30 and the title starts at 34, ending exactly at the lower
    // edge.
    m_titleLabel->setGeometry(0, m_imageView->geometry().bottom() + 1 + 3, size.width(), m_titleHeight);
}

QYLCommandPadCell::QYLCommandPadCell(QWidget *parent) : QYLHomeTabCell(parent) { m_titleHeight = 30; }

void QYLCommandPadCell::layoutSubviews()
{
    QYLHomeTabCell::layoutSubviews();
    const QSize size = this->size();
    // The icon sits 10 above the centre to make room for the taller title, whose text centres 10
    // above the bottom edge.
    m_imageView->move((size.width() - m_imageView->width()) / 2, (size.height() - m_imageView->height()) / 2 - 10);
    m_titleLabel->setGeometry(0, size.height() - 25, size.width(), m_titleHeight);
}
