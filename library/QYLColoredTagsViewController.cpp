/*
 * Draws a grid of round colour buttons and reports the colour of the one pressed. The constructor
 * makes one button for each colour in the list, in the same order, and a press is turned back into
 * a colour by the button's position, so the two lists must stay in step. The grid has no layout
 * object: its size and the places of its buttons are worked out again at each resize.
 */
#include "library/QYLColoredTagsViewController.h"
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <algorithm>

QList<QYLColor> QYLColoredTagsViewController::defaultTagColors()
{
    static const int rgb[7][3] = {{255, 161, 157}, {252, 202, 144}, {249, 226, 146}, {167, 224, 150},
                                  {147, 213, 249}, {227, 184, 238}, {200, 200, 202}};
    QList<QYLColor> colors;
    for (const auto &c : rgb) colors << QYLColor::rgb(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1.0);
    // Goes last, after the seven opaque colours, which puts it at index 7.
    colors << clearColor();
    return colors;
}

QYLColoredTagsViewController::QYLColoredTagsViewController(QWidget *parent)
    : QWidget(parent), m_tagColors(defaultTagColors())
{
    setObjectName(QStringLiteral("QYLColoredTagsViewController"));
    m_collectionView = new QScrollArea(this);
    m_collectionView->setObjectName(QStringLiteral("ColoredTagsCollectionView"));
    m_collectionView->setFrameShape(QFrame::NoFrame);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid keeps the size layoutItems() gives it, so it can be taller than the visible area
    // and scroll.
    m_collectionView->setWidgetResizable(false);
    m_collectionView->viewport()->setAutoFillBackground(false);
    m_collectionView->setAutoFillBackground(false);
    m_grid = new QWidget;
    m_grid->setAutoFillBackground(false);
    for (const QYLColor &color : std::as_const(m_tagColors)) m_buttons << coloredTagButtonWithColor(color, m_grid);
    m_collectionView->setWidget(m_grid);
    m_grid->setAutoFillBackground(false);   // setWidget turns it on: the grid stays clear
    resize(200, 100);
    // Called directly because a widget that is not yet shown gets its resize event only when it is
    // shown; the buttons have their places at once this way.
    layoutItems();
}

QToolButton *QYLColoredTagsViewController::coloredTagButtonWithColor(const QYLColor &color, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    // The count is read before the new button is appended, so the constructor's buttons are
    // numbered from 0 to 7.
    button->setObjectName(QStringLiteral("ColoredTagButton%1").arg(m_buttons.size()));
    button->setAutoRaise(true);
    button->setFixedSize(kItemSize, kItemSize);
    button->setIconSize(QSize(kCircleSize, kCircleSize));
    const QImage image = cicleImageWithColor(color, QSize(kCircleSize, kCircleSize));
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(button, &QToolButton::clicked, this, [this, button] { didSelectColoredTag(button); });
    return button;
}

void QYLColoredTagsViewController::didSelectColoredTag(QAbstractButton *button)
{
    // A button that is not in the list, such as one made by calling coloredTagButtonWithColor()
    // from elsewhere, gives -1 and reports nothing.
    const int row = int(m_buttons.indexOf(static_cast<QToolButton *>(button)));
    if (row < 0 || row >= m_tagColors.size()) return;
    if (m_didSelect) m_didSelect(this, m_tagColors.at(row));
}

QImage QYLColoredTagsViewController::cicleImageWithColor(const QYLColor &color, const QSize &size, qreal scale)
{
    // An invalid colour gets the crossed-out circle too, since isClearColor() answers true only
    // for valid ones.
    if (isClearColor(color) || !color.isValid()) return cicleImageWithNoColorWithSize(size, scale);
    // A size of 20 × 20 at scale 2 makes 40 × 40 pixels. Setting the device pixel ratio before
    // painting lets the drawing below use points.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color.toQColor());
    painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

QImage QYLColoredTagsViewController::cicleImageWithNoColorWithSize(const QSize &size, qreal scale)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    QPainterPath oval;
    oval.addEllipse(bounds);
    painter.setClipPath(oval);
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    painter.drawLine(bounds.bottomLeft(), bounds.topRight());
    // Drawn after the red line so that the ring covers the line's ends.
    painter.setPen(QPen(QColor(211, 211, 211), 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(bounds);
    return image;
}

void QYLColoredTagsViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

void QYLColoredTagsViewController::layoutItems()
{
    m_collectionView->setGeometry(rect());
    const int width = std::max(kItemSize, this->width());
    // At width 200 there are 4 to a row, and the 8 buttons need (8 + 3) / 4 = 2 rows, a grid of
    // 200 × 100; button 5 sits at (50, 50). At width 120 there are 2 to a row and 4 rows, 200
    // high. Widths under 50 count as 50.
    const int perRow = std::max(1, width / kItemSize);
    for (int i = 0; i < m_buttons.size(); ++i) m_buttons.at(i)->move((i % perRow) * kItemSize, (i / perRow) * kItemSize);
    const int rows = (int(m_buttons.size()) + perRow - 1) / perRow;
    m_grid->resize(perRow * kItemSize, rows * kItemSize);
}
