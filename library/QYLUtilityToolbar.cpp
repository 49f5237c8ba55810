/*
 * Builds a one-row bar with an optional menu button, a strip of three sort buttons and a grid or
 * list switch, and remembers the chosen order and view. The constructor makes the items and lays
 * them out once. A click on a sort or view button first updates the bar through setSortBy or
 * setViewMode and then tells the delegate; calling those setters directly changes the look without
 * telling it. On a resize the sort strip is cut to the room left, and scrolls when it is too
 * narrow for its buttons.
 */
#include "library/QYLUtilityToolbar.h"
#include "VUQLib/Common/VUQImageExtra.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLWidgetSupport.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {
const QColor kDarkGrey(85, 85, 85);
const QColor kLightGrey(170, 170, 170);
const QColor kOrange(255, 133, 0);
const QColor kTitleGrey(70, 70, 70);
// The bar's own margin at each edge, before the fixed spaces at both ends.
constexpr int kEdgeMargin = 12;

QImage named(const char *name) { return QYLNamedImage::imageNamed(QString::fromLatin1(name)); }

QLabel *separator(QWidget *parent)
{
    auto *view = new QLabel(parent);
    const QImage image = named("sortbar_separator");
    view->setPixmap(QPixmap::fromImage(image));
    view->setFixedSize(image.size().isEmpty() ? QSize(1, 24) : image.size());
    return view;
}
}

// ---- sort button

QYLSortButton::QYLSortButton(const QString &name, QWidget *parent) : QPushButton(name, parent)
{
    resize(100, 32);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSortMode(0);
}

// Mode 0 is a grey title with no arrow, 1 an orange title with the up arrow, 2 the same with the
// down arrow. Another value is stored but keeps the previous look.
void QYLSortButton::setSortMode(quint64 mode)
{
    m_sortMode = mode;
    switch (mode) {
    case 0: m_image = QImage(); m_titleColor = kTitleGrey; break;
    case 1: m_image = named("sortbar_arrow_up"); m_titleColor = kOrange; break;
    case 2: m_image = named("sortbar_arrow_down"); m_titleColor = kOrange; break;
    default: break;
    }
    update();
}

// Sets the arrow near the right edge, centred vertically. With content 100 by 40, an arrow of 12
// by 8 and an inset of 10 it lands at x = 100 - 12 - 10 = 78, y = 16. The content's origin is not
// added, so it has to be 0, 0 as in paintEvent.
QRectF QYLSortButton::imageRectForContentRect(const QRectF &content) const
{
    if (m_image.isNull()) return QRectF();
    const QSizeF size = m_image.deviceIndependentSize();
    const qreal inset = QYLWidgetSupport::isPhone() ? 5 : 10;
    return QRectF(content.width() - size.width() - inset, (content.height() - size.height()) / 2, size.width(), size.height());
}

// Only the arrow's width is taken off, so the centred title moves left by half of it when the
// arrow appears: with 100 and 12 the centre goes from 50 to 44.
QRectF QYLSortButton::titleRectForContentRect(const QRectF &content) const
{
    if (m_image.isNull()) return content;
    return content.adjusted(0, 0, -m_image.deviceIndependentSize().width(), 0);
}

// Draws everything without the base class, so no style frame or background appears. The pressed
// state shows in a lighter title; the arrow keeps its colour.
void QYLSortButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF content(rect());
    const QRectF image = imageRectForContentRect(content);
    if (!image.isNull()) painter.drawImage(image, m_image);
    painter.setFont(font());
    painter.setPen(isDown() ? m_titleColor.lighter(140) : m_titleColor);
    // The title centred in its rectangle.
    painter.drawText(titleRectForContentRect(content), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- image button

QYLBarImageButton::QYLBarImageButton(const QImage &normal, const QImage &selected, const QSize &size, QWidget *parent)
    : QAbstractButton(parent), m_normal(normal), m_selectedImage(selected), m_size(size)
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void QYLBarImageButton::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void QYLBarImageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage &image = m_selected && !m_selectedImage.isNull() ? m_selectedImage : m_normal;
    if (isDown()) painter.setOpacity(0.5);
    // The size is in logical units, not pixels: a 64 pixel image with a device ratio of 2 is
    // centred as 32.
    const QSizeF size = image.deviceIndependentSize();
    painter.drawImage(QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()), image);
}

// ---- toolbar

QYLUtilityToolbar::QYLUtilityToolbar(QWidget *parent, bool allowDownloadButton)
    : QToolBar(parent), m_allowDownload(allowDownloadButton)
{
    setMovable(false);
    setFloatable(false);
    setFixedHeight(kHeight);
    setContentsMargins(0, 0, 0, 0);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->setSpacing(0);
    setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 0px; background: white; }"));
    setupBarButtonItems();
}

void QYLUtilityToolbar::setupBarButtonItems()
{
    QWidget *sortStrip = sortModeItem();
    QWidget *viewSwitch = viewModeItem();
    // One fixed and one flexible item are made and each goes into the list twice, so m_items holds
    // the same pointer at both places.
    auto *fixed = new QYLUtilityBarItem(QYLUtilityBarItem::FixedSpace, -7, nullptr, this);
    auto *flexible = new QYLUtilityBarItem(QYLUtilityBarItem::FlexibleSpace, 0, nullptr, this);
    auto *sortItem = new QYLUtilityBarItem(QYLUtilityBarItem::CustomView, 0, sortStrip, this);
    auto *viewItem = new QYLUtilityBarItem(QYLUtilityBarItem::CustomView, 0, viewSwitch, this);
    m_items.clear();
    m_items << fixed;
    if (m_allowDownload) {
        const QImage menu = VUQExtra::imageWithOverlayColor(named("btn_menu"), kDarkGrey);
        m_menu = new QYLBarImageButton(menu, menu, QSize(32, 32));
        m_menu->setObjectName(QStringLiteral("UtilityMenuButton"));
        connect(m_menu, &QAbstractButton::clicked, this, [this] {
            if (m_delegate) m_delegate->utilityToolbarDidSelectDownloadAction(this, m_menu);
        });
        m_items << new QYLUtilityBarItem(QYLUtilityBarItem::CustomView, 0, m_menu, this);
    }
    m_items << flexible << sortItem << flexible << viewItem << fixed;

    // The items laid out in one row: fixed spaces move the row's ends, flexible ones share
    // what is left.
    auto *row = new QWidget(this);
    auto *box = new QHBoxLayout(row);
    box->setSpacing(0);
    // Fixed spaces before the first custom view count to the left margin, later ones to the right.
    // The -7 makes both 12 - 7 = 5.
    int left = kEdgeMargin, right = kEdgeMargin;
    bool seenView = false;
    for (QYLUtilityBarItem *item : m_items) {
        switch (item->kind) {
        case QYLUtilityBarItem::FixedSpace:
            (seenView ? right : left) += int(item->width);
            break;
        case QYLUtilityBarItem::FlexibleSpace:
            box->addStretch(1);
            break;
        case QYLUtilityBarItem::CustomView:
            box->addWidget(item->customView, 0, Qt::AlignVCenter);
            seenView = true;
            break;
        }
    }
    box->setContentsMargins(left, 0, right, 0);
    row->setFixedHeight(kHeight);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row takes the bar's width, whatever the strip's: the strip is fitted to it.
    row->setMinimumWidth(1);
    addWidget(row);
}

QWidget *QYLUtilityToolbar::sortModeItem()
{
    const int w = QYLWidgetSupport::isPhone() ? 74 : 100;
    const QFont font = QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 14);
    auto *container = new QWidget;
    container->resize(302, kHeight);
    int x = 0;
    // Puts the view at x, centred in the bar's height, and moves x on by its width. Buttons of 100
    // with separators 1 wide start at 0, 101 and 202, and the total is 302.
    auto place = [&](QWidget *view) {
        view->setParent(container);
        view->move(x, (kHeight - view->height()) / 2);
        x += view->width();
    };
    QYLSortButton *buttons[3];
    const char *titles[] = {"Name", "Date", "Size"};
    for (int i = 0; i < 3; ++i) {
        // Shown as written: not looked up in the localisation table.
        buttons[i] = new QYLSortButton(QString::fromLatin1(titles[i]));
        buttons[i]->setObjectName(QStringLiteral("SortBy") + QString::fromLatin1(titles[i]));
        buttons[i]->resize(w, kHeight);
        buttons[i]->setFont(font);
        // The lambda takes a copy of the pointer, because the array is gone by the time of a
        // click.
        QYLSortButton *button = buttons[i];
        connect(button, &QAbstractButton::clicked, this, [this, button] { changeSortMode(button); });
    }
    place(buttons[0]);
    place(separator(container));
    place(buttons[1]);
    place(separator(container));
    place(buttons[2]);
    container->resize(x, kHeight);
    m_name = buttons[0];
    m_date = buttons[1];
    m_size = buttons[2];

    m_sortView = new QScrollArea;
    m_sortView->setObjectName(QStringLiteral("SortStrip"));
    m_sortView->setFrameShape(QFrame::NoFrame);
    m_sortView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sortView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The container keeps its full width when the strip is narrowed, so the buttons scroll instead
    // of being squeezed.
    m_sortView->setWidgetResizable(false);
    m_sortView->setWidget(container);
    m_sortView->setFixedSize(container->size());
    m_sortView->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_sortView->viewport()->setAutoFillBackground(false);
    container->setAutoFillBackground(false);
    QYLWidgetSupport::enableTouchScrolling(m_sortView);
    return m_sortView;
}

QWidget *QYLUtilityToolbar::viewModeItem()
{
    auto *container = new QWidget;
    container->resize(65, kHeight);
    m_grid = new QYLBarImageButton(VUQExtra::imageWithOverlayColor(named("sortbar_grid"), kDarkGrey), named("sortbar_grid_s"),
                                   QSize(32, kHeight), container);
    m_grid->setObjectName(QStringLiteral("GridButton"));
    m_list = new QYLBarImageButton(VUQExtra::imageWithOverlayColor(named("sortbar_listview"), kDarkGrey),
                                   named("sortbar_listview_s"), QSize(32, kHeight), container);
    m_list->setObjectName(QStringLiteral("ListButton"));
    int x = 0;
    for (QWidget *view : {static_cast<QWidget *>(m_grid), static_cast<QWidget *>(separator(container)), static_cast<QWidget *>(m_list)}) {
        view->move(x, (kHeight - view->height()) / 2);
        x += view->width();
    }
    container->setFixedSize(x, kHeight);
    connect(m_grid, &QAbstractButton::clicked, this, [this] { changeViewMode(m_grid); });
    connect(m_list, &QAbstractButton::clicked, this, [this] { changeViewMode(m_list); });
    // Needs both buttons, so it comes after they are made. Grid is the starting view, set without
    // telling the delegate.
    setViewMode(0);
    return container;
}

void QYLUtilityToolbar::changeSortMode(QObject *sender)
{
    const quint64 key = sender == m_name ? 1 : sender == m_date ? 2 : 3;
    // A second click on the active key turns 1 into 2, and a third turns it back; another key
    // starts at 1. Name, Name, Date gives (1, 1), (1, 2), (2, 1) when Name was not active before.
    // The result always differs from the current pair, so setSortBy never returns early here.
    const quint64 direction = key == m_sortBy && m_sortMode == 1 ? 2 : 1;
    setSortBy(key, direction);
    if (m_delegate) m_delegate->utilityToolbarDidChangeSortBy(this, key, direction);
}

void QYLUtilityToolbar::setSortBy(quint64 sortBy, quint64 mode)
{
    if (sortBy == m_sortBy && mode == m_sortMode) return;
    m_sortBy = sortBy;
    m_sortMode = mode;
    // All three are cleared first so that at most one shows an arrow. A key outside 1 to 3 leaves
    // all of them grey.
    for (QYLSortButton *b : {m_name, m_date, m_size}) b->setSortMode(0);
    if (sortBy == 1) m_name->setSortMode(mode);
    else if (sortBy == 2) m_date->setSortMode(mode);
    else if (sortBy == 3) m_size->setSortMode(mode);
}

void QYLUtilityToolbar::changeViewMode(QObject *sender)
{
    // A click on the view already chosen is reported to the delegate as well.
    setViewMode(sender == m_grid ? 0 : 1);
    if (m_delegate) m_delegate->utilityToolbarDidSelectViewMode(this, m_viewMode);
}

// A value other than 0 or 1 leaves both buttons unselected.
void QYLUtilityToolbar::setViewMode(quint64 viewMode)
{
    m_viewMode = viewMode;
    m_grid->setSelected(viewMode == 0);
    m_list->setSelected(viewMode == 1);
}

// Gives the strip its full width or, if that is too much, the room left. With the menu button, a
// bar of 320 leaves 320 - 76 - 52 = 192, so a strip of 224 is cut to 192; at 400 there is room for
// 272 and it gets its 224. A very narrow bar would give a negative width, which becomes 0.
void QYLUtilityToolbar::fitSortStrip()
{
    const int available = width() - 76 - (m_allowDownload ? 52 : 0);
    const int content = m_sortView->widget()->width();
    m_sortView->setFixedWidth(std::max(0, std::min(content, available)));
}

void QYLUtilityToolbar::resizeEvent(QResizeEvent *event)
{
    fitSortStrip();
    QToolBar::resizeEvent(event);
}

void QYLUtilityToolbar::paintEvent(QPaintEvent *event)
{
    // The base class paints first, because its background would cover the lines.
    QToolBar::paintEvent(event);
    // The hairline along the bottom edge; the one just above the top edge is the listing's
    // (a widget cannot draw outside itself), drawn here on the top row.
    QPainter painter(this);
    const qreal t = QYLWidgetSupport::onePixelBorderWidth();
    painter.fillRect(QRectF(0, height() - t, width(), t), kLightGrey);
    painter.fillRect(QRectF(0, 0, width(), t), kLightGrey);
}
