/*
 * Shows a titled panel of buttons in two columns, either at the bottom of a window over a dimmed
 * backdrop or inside a popover. Buttons are first collected as items; presenting the sheet calls
 * reloadData, which builds one cell per item, and layoutPanel and layoutGrid place everything. A
 * click on a cell runs the item's closure and then dismisses the sheet, and the backdrop and
 * cancel button lead to the same dismiss. m_dismissing is set once closing starts and is not
 * cleared here, so a sheet serves for one presentation. In a window it deletes itself when its
 * closing animation ends.
 */
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLWidgetSupport.h"
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {
const QColor kPanelColor(40, 52, 66);
const QColor kSelectedColor(50, 52, 60);
const QColor kCancelNormal(29, 41, 55);
const QColor kCancelHighlighted(33, 46, 59);
constexpr int kAnimationMs = 300;
constexpr int kCellHeight = 50;

// The backdrop: a press on it closes the sheet.
class DimView : public QWidget {
public:
    DimView(QWidget *parent, std::function<void()> onTap) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setAttribute(Qt::WA_AcceptTouchEvents);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0, 0, 0, 128));
        setPalette(pal);
    }
protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // A release outside the backdrop does nothing, so a press can be called off by sliding
        // away.
        if (rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
    }
    // Accepting the press keeps it from passing to the parent and makes this widget the one that
    // gets the release.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
private:
    std::function<void()> m_onTap;
};

// The sheet's sizes are the design's points, one logical pixel each: a title of two lines
// of 15 fits the 40-pixel label of its cell.
QFont sheetFont(int pixels)
{
    QFont f = QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), pixels);
    f.setPixelSize(pixels);
    return f;
}

QImage tinted(const QImage &source, const QColor &tint)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceIn keeps the alpha already in the image and replaces only the colour, so soft edges
    // stay soft. The picture's own colours are lost.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), tint);
    return out;
}
}

// --- cell ---

QYLActionSheetCell::QYLActionSheetCell(QWidget *parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_imageView = new QLabel(this);
    m_imageView->resize(26, 26);
    m_imageView->setAlignment(Qt::AlignCenter);
    // Lets clicks on the icon fall through to the button; the title label below needs the same.
    m_imageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->resize(width(), 40);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setFont(sheetFont(15));
    // The grid's scroll area paints its viewport in the Base role, which would make a child's
    // text role Text (black); the title is drawn in the colour setEnabled gives WindowText.
    m_titleLabel->setForegroundRole(QPalette::WindowText);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    setEnabled(true);
}

QColor QYLActionSheetCell::tintColor() const { return isEnabled() ? QColor(Qt::white) : QColor(Qt::gray); }

void QYLActionSheetCell::setEnabled(bool enabled)
{
    // Must come first, since tintColor reads the enabled state for both the text and the icon.
    QWidget::setEnabled(enabled);
    QPalette pal = m_titleLabel->palette();
    const QColor c = tintColor();
    // Qt draws a disabled widget from the Disabled group, so all three groups get the colour, or
    // the chosen gray would not show.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) pal.setColor(group, QPalette::WindowText, c);
    m_titleLabel->setPalette(pal);
    refreshImage();
}

void QYLActionSheetCell::setImage(const QImage &image, int renderMode)
{
    m_image = image;
    // Mode 0 is stored as 2, the only mode that tints; other values show the image in its own
    // colours.
    m_renderMode = renderMode == 0 ? 2 : renderMode;
    refreshImage();
}

void QYLActionSheetCell::refreshImage()
{
    if (m_image.isNull()) {
        m_imageView->clear();
        return;
    }
    // Scaled to device pixels: at a ratio of 2 the 26-point box takes 52 pixels, and the ratio set
    // on the pixmap brings it back to 26 points. m_image stays untinted, so a change of enabled
    // state can tint it afresh.
    QImage shown = m_image.scaled(m_imageView->size() * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (m_renderMode == 2) shown = tinted(shown, tintColor());
    QPixmap pm = QPixmap::fromImage(shown);
    pm.setDevicePixelRatio(devicePixelRatioF());
    m_imageView->setPixmap(pm);
}

void QYLActionSheetCell::resizeEvent(QResizeEvent *)
{
    const QRect b = rect();
    m_imageView->move(0, b.center().y() - m_imageView->height() / 2);
    // right() is the last column inside the icon, 25 for a width of 26, so the text starts at 25 +
    // 1 + 10 = 36. With 20 kept free at the right, a cell 140 wide leaves 84 for the title.
    const int x = m_imageView->geometry().right() + 1 + 10;
    m_titleLabel->setGeometry(x, b.center().y() - 20, std::max(0, b.width() - x - 20), 40);
}

void QYLActionSheetCell::paintEvent(QPaintEvent *)
{
    // Only the pressed state is painted; otherwise the grid's background shows through.
    if (isDown()) {
        QPainter p(this);
        p.fillRect(rect(), kSelectedColor);
    }
}

// --- sheet ---

QYLActionSheet::QYLActionSheet(const QString &title, const QString &cancelButtonTitle)
    : QYLActionSheet(QYLWidgetSupport::keyWindow() ? QYLWidgetSupport::keyWindow()->rect()
                                                   : QRect(0, 0, QYLWidgetSupport::isPhone() ? 320 : 768,
                                                           QYLWidgetSupport::isPhone() ? 480 : 1024))
{
    // The constructor delegated to has already run build, so the labels exist. The cancel button
    // exists only on a phone.
    m_titleLabel->setText(title);
    if (m_cancelButton) m_cancelButton->setText(cancelButtonTitle);
}

QYLActionSheet::QYLActionSheet(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    // Qt holds back the resize event of a hidden widget until it is shown, so resizeEvent does not
    // run before build has made the children it uses.
    setGeometry(frame);
    build();
}

QYLActionSheet::~QYLActionSheet() = default;

void QYLActionSheet::build()
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Created before the panel, so as an earlier sibling it lies beneath it.
    m_dimView = new DimView(this, [this] { tapOnDimView(); });
    m_dimView->setGeometry(rect());
    // The animations in showInView and dismiss fade the backdrop through this effect, which
    // multiplies the half-transparent black of its palette.
    m_dimEffect = new QGraphicsOpacityEffect(m_dimView);
    m_dimEffect->setOpacity(1.0);
    m_dimView->setGraphicsEffect(m_dimEffect);

    m_contentView = new QWidget(this);
    m_contentView->setAutoFillBackground(true);
    QPalette pal = m_contentView->palette();
    pal.setColor(QPalette::Window, kPanelColor);
    pal.setColor(QPalette::Base, kPanelColor);
    m_contentView->setPalette(pal);
    m_contentView->setGeometry(contentViewFrame());

    m_titleLabel = new QLabel(m_contentView);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setFont(sheetFont(14));
    m_titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    if (QYLWidgetSupport::isPhone()) {
        m_cancelButton = new QPushButton(m_contentView);
        m_cancelButton->setFont(sheetFont(15));
        m_cancelButton->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background: %1; }"
                                                     "QPushButton:pressed { background: %2; }")
                                          .arg(kCancelNormal.name(), kCancelHighlighted.name()));
        m_cancelButton->setAttribute(Qt::WA_AcceptTouchEvents);
        connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    }

    m_collectionView = new QScrollArea(m_contentView);
    m_collectionView->setFrameShape(QFrame::NoFrame);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutGrid sizes the grid itself, so the scroll area must not stretch it to the viewport; a
    // taller grid then scrolls.
    m_collectionView->setWidgetResizable(false);
    m_collectionView->viewport()->setAutoFillBackground(true);
    m_collectionView->viewport()->setPalette(pal);
    m_collectionView->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar { background: transparent; width: 6px; }"
                                                                        "QScrollBar::handle { background: white; border-radius: 3px; }"));
    // Has no parent here because setWidget takes ownership.
    m_gridHost = new QWidget;
    m_gridHost->setAutoFillBackground(true);
    m_gridHost->setPalette(pal);
    m_collectionView->setWidget(m_gridHost);
    QYLWidgetSupport::enableTouchScrolling(m_collectionView);
    layoutPanel();
}

QRect QYLActionSheet::contentViewFrame() const
{
    // Up to 6 items make 3 rows, 5 + 3 * 50 = 155, which fits the 180 that layoutPanel leaves of
    // 280. With 320 there is room for 220, enough for 4 rows (205); from 9 items on the grid
    // scrolls.
    const int h = numberOfItems() < 7 ? 280 : 320;
    return QRect(0, height() - h, width(), h);
}

QSize QYLActionSheet::cellSize() const
{
    int gridWidth = width();
    if (m_collectionView) {
        gridWidth = m_collectionView->width();
        // The bar does not count as visible until the sheet is shown, so a layout made earlier
        // uses the full width. At width 320 a cell is (320 - 40) / 2 = 140 wide, and with a
        // 6-pixel bar 137.
        if (m_collectionView->verticalScrollBar()->isVisible()) gridWidth -= m_collectionView->verticalScrollBar()->width();
    }
    return QSize(int((gridWidth - 40) * 0.5), kCellHeight);
}

QYLActionSheetItemPtr QYLActionSheet::addButtonWithTitle(const QString &title, const QImage &image, std::function<void()> action)
{
    // Mode 0 ends up as a tinted icon, see QYLActionSheetCell::setImage.
    return addButtonWithTitle(title, image, 0, std::move(action));
}

QYLActionSheetItemPtr QYLActionSheet::addButtonWithTitle(const QString &title, const QImage &image, int renderMode,
                                                         std::function<void()> action)
{
    auto item = std::make_shared<QYLActionSheetItem>();
    item->setTitle(title);
    item->setImage(image);
    item->setRenderMode(renderMode);
    item->setActionBlock(std::move(action));
    // No cell is made yet: the item appears at the next reloadData. The caller shares the returned
    // item, so changes made to it before then are picked up as well.
    m_items.push_back(item);
    return item;
}

void QYLActionSheet::setCustomActionView(QWidget *view)
{
    // The sheet disposes of a view that is replaced or cleared with null, so callers must not
    // reuse it. Setting the same view again keeps it.
    if (m_customActionView && m_customActionView != view) m_customActionView->deleteLater();
    m_customActionView = view;
    if (!view) return;
    view->setParent(m_contentView);
    view->setGeometry(m_collectionView->geometry());
    // setParent hides a widget, so it has to be shown again; raising it puts it over the grid
    // whose geometry it takes.
    view->show();
    view->raise();
}

void QYLActionSheet::setCustomActionViewController(QWidget *controller)
{
    m_customActionViewController = controller;
    setCustomActionView(controller);
}

QYLActionSheetCell *QYLActionSheet::cellAt(int index) const
{
    // Gives null for an index out of range, and for every index until reloadData has built the
    // cells.
    return index >= 0 && index < int(m_cells.size()) ? m_cells[size_t(index)] : nullptr;
}

void QYLActionSheet::reloadData()
{
    // The cells are destroyed at once, so pointers obtained from cellAt do not outlive a reload.
    for (QYLActionSheetCell *cell : m_cells) delete cell;
    m_cells.clear();
    for (size_t i = 0; i < m_items.size(); ++i) {
        const QYLActionSheetItemPtr &item = m_items[i];
        auto *cell = new QYLActionSheetCell(m_gridHost);
        cell->titleLabel()->setText(item->title());
        cell->setImage(item->image(), item->renderMode());
        cell->setEnabled(item->enabled());
        const int index = int(i);
        // The index is captured by value and stays right because addButtonWithTitle only appends
        // to m_items.
        connect(cell, &QAbstractButton::clicked, this, [this, index] { didSelectItem(index); });
        m_cells.push_back(cell);
        cell->show();
    }
    layoutGrid();
}

void QYLActionSheet::layoutPanel()
{
    const int w = m_contentView->width(), h = m_contentView->height();
    m_titleLabel->setGeometry(0, 10, w, 20);
    if (m_cancelButton) m_cancelButton->setGeometry(15, h - 54, w - 30, 44);
    // For a panel of 320 by 280 the title takes 10 to 30, the grid 40 to 220 and the cancel button
    // 226 to 270. The bottom strip stays free even without a cancel button.
    m_collectionView->setGeometry(0, 40, w, std::max(0, h - 100));
    if (m_customActionView) m_customActionView->setGeometry(m_collectionView->geometry());
    layoutGrid();
}

void QYLActionSheet::layoutGrid()
{
    const QSize cell = cellSize();
    // Rounds up, so 5 cells take 3 rows, the last one half filled.
    const int rows = (int(m_cells.size()) + 1) / 2;
    m_gridHost->resize(cell.width() * 2 + 40, 5 + rows * cell.height());
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const int col = int(i % 2), row = int(i / 2);
        // Cells run left to right, then down: with cells of 140 by 50, index 3 is column 1, row 1,
        // at x 160 and y 55.
        m_cells[i]->setGeometry(20 + col * cell.width(), 5 + row * cell.height(), cell.width(), cell.height());
    }
}

void QYLActionSheet::resizeEvent(QResizeEvent *)
{
    m_dimView->setGeometry(rect());
    // In a popover the panel fills the sheet. In a window it rests at the bottom, but is left
    // alone while an animation is recorded, since that is setting its geometry.
    if (m_inPopover) m_contentView->setGeometry(rect());
    else if (!m_panelAnimation) m_contentView->setGeometry(contentViewFrame());
    layoutPanel();
}

void QYLActionSheet::didSelectItem(int index)
{
    // Once closing has begun, clicks on the cells still on screen are ignored, so no further
    // action runs.
    if (index < 0 || index >= numberOfItems() || m_dismissing) return;
    // A copy of the shared pointer keeps the item alive while its closure runs.
    const QYLActionSheetItemPtr item = m_items[size_t(index)];
    if (!item->enabled()) return;
    if (auto block = item->actionBlock()) block();
    // Does nothing if the closure has already dismissed the sheet.
    dismiss();
}

void QYLActionSheet::showInView(QWidget *view)
{
    // A sheet that has a parent or sits in a popover is not shown again, and the view's window
    // must already be visible.
    if (!view || parentWidget() || m_inPopover) return;
    QWidget *window = view->window();
    if (!window || !window->isVisible()) return;

    // The parent is the window, not the view, so that the backdrop covers all of it.
    setParent(window);
    setGeometry(window->rect());
    m_dimEffect->setOpacity(0.0);
    const QRect rest = contentViewFrame();
    m_contentView->setGeometry(rest.translated(0, rest.height()));
    layoutPanel();
    reloadData();
    show();
    raise();

    auto *group = new QParallelAnimationGroup(this);
    // With no start value, the animation begins at the property's current value, here the opacity
    // 0 set above.
    auto *fade = new QPropertyAnimation(m_dimEffect, "opacity", group);
    fade->setDuration(kAnimationMs);
    fade->setEndValue(1.0);
    auto *slide = new QPropertyAnimation(m_contentView, "geometry", group);
    slide->setDuration(kAnimationMs);
    slide->setEndValue(rest);
    group->addAnimation(fade);
    group->addAnimation(slide);
    m_panelAnimation = slide;
    // The resting place is worked out again at the end, because resizeEvent may have left the
    // panel alone during the animation. The cells are rebuilt now that the scroll bar's visibility
    // is known.
    connect(group, &QAbstractAnimation::finished, this, [this] {
        m_contentView->setGeometry(contentViewFrame());
        layoutPanel();
        reloadData();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYLActionSheet::presentFromPinView(QWidget *pinView, QWidget *inView, bool animated)
{
    if (!pinView || !inView || parentWidget() || m_popoverController) return;
    // Set before presenting, so that a resize caused by the popover already makes the panel fill
    // the sheet.
    m_inPopover = true;
    auto *popover = new QYLPopoverController(this);
    popover->setBackgroundColor(kPanelColor);
    popover->setPopoverContentSize(QSize(320, numberOfItems() < 7 ? 280 : 320));
    popover->setDelegate(static_cast<QYLPopoverControllerDelegate *>(this));
    m_popoverController = popover;
    m_popoverPinView = pinView;
    m_popoverHostedView = inView;
    m_dimView->hide();
    // Both corners are taken in window coordinates and subtracted, which gives the pin's place
    // within inView: 200,90 less 50,40 is 150,50. mapTo needs an ancestor, so pinView must lie in
    // the same window as inView.
    const QRect pinRect(pinView->mapTo(inView->window(), QPoint(0, 0)) - inView->mapTo(inView->window(), QPoint(0, 0)),
                        pinView->size());
    popover->presentPopoverFromRect(pinRect, inView, QYLPopoverController::ArrowAny, animated);
    // Reads the sheet's size after the presentation, so the panel follows any size the popover
    // gave it.
    m_contentView->setGeometry(rect());
    layoutPanel();
    reloadData();
}

void QYLActionSheet::dismiss()
{
    if (m_dismissing) return;
    if (m_popoverController) {
        // Set before the popover is called, so a dismiss that comes back through its callbacks
        // returns at once.
        m_dismissing = true;
        m_popoverController->dismissPopoverAnimated(true);   // deletes the popover and this sheet later
        m_popoverController = nullptr;
        m_popoverPinView = nullptr;
        m_popoverHostedView = nullptr;
        return;
    }
    // A sheet not on screen is left as it is, with m_dismissing still false, so it can be shown
    // later.
    if (!parentWidget() || !isVisible()) return;
    m_dismissing = true;
    auto *group = new QParallelAnimationGroup(this);
    auto *fade = new QPropertyAnimation(m_dimEffect, "opacity", group);
    fade->setDuration(kAnimationMs);
    fade->setEndValue(0.0);
    auto *slide = new QPropertyAnimation(m_contentView, "geometry", group);
    slide->setDuration(kAnimationMs);
    const QRect rest = contentViewFrame();
    // Moves the panel down by its own height: in a sheet 480 high, a panel of 280 goes from y 200
    // to y 480, just out of sight.
    slide->setEndValue(rest.translated(0, rest.height()));
    group->addAnimation(fade);
    group->addAnimation(slide);
    m_panelAnimation = slide;
    connect(group, &QAbstractAnimation::finished, this, [this] {
        hide();
        // Deletion waits for the event loop, as this runs inside a signal of the sheet's own
        // child. Callers must not hold on to the sheet past this point.
        deleteLater();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYLActionSheet::tapOnDimView() { dismiss(); }
void QYLActionSheet::cancel() { dismiss(); }

QRect QYLActionSheet::rectInWindowBounds(const QRect &windowBounds, int orientation, int statusBarHeight)
{
    // Cuts the status bar's strip off the bounds. With 320 by 480 and a bar of 20, orientation 1
    // gives 0,20 with 320 by 460, and orientation 4 gives 20,0 with 300 by 480. Orientation 3
    // loses the same width but keeps its origin, and other values lose height only.
    QRect r = windowBounds;
    const bool landscape = orientation == 3 || orientation == 4;
    if (orientation == 4) r.moveLeft(r.x() + statusBarHeight);
    if (orientation == 1) r.moveTop(r.y() + statusBarHeight);
    if (landscape) r.setWidth(r.width() - statusBarHeight);
    else r.setHeight(r.height() - statusBarHeight);
    return r;
}

void QYLActionSheet::popoverControllerWillRepositionPopoverToRect(QYLPopoverController *, QRect *rect, QWidget **view)
{
    // After a dismissal these are null, and the proposed rectangle and view are left unchanged.
    // Otherwise the pin's place is measured again, as it may have moved since the popover was
    // presented.
    if (!m_popoverPinView || !m_popoverHostedView) return;
    QWidget *window = m_popoverHostedView->window();
    *rect = QRect(m_popoverPinView->mapTo(window, QPoint(0, 0)) - m_popoverHostedView->mapTo(window, QPoint(0, 0)),
                  m_popoverPinView->size());
    *view = m_popoverHostedView;
}

void QYLActionSheet::popoverControllerDidDismissPopover(QYLPopoverController *)
{
    // Also covers a popover that closed without dismiss being called: later clicks and dismiss
    // calls then do nothing.
    m_dismissing = true;
    m_popoverController = nullptr;
    m_popoverHostedView = nullptr;
    m_popoverPinView = nullptr;
}
