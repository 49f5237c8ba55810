// The page screen's views: the grid of painted cells, the edit strip with its tool bar, the
// bar buttons, selection, the delete alerts, the insert options' popover and leaving.
#include "frame/NavigationController.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLHorizontalLayoutView.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageThumbItemView.h"
#include "pages/QYLPageThumbnailManager.h"
#include "pages/QYLPageToolbarButton.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "widgets/AlertView.h"
#include "widgets/QYLWidgetSupport.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <algorithm>

// The grid's items: as many as the screen has positions; the screen paints them.
class QYLPageGridModel : public QAbstractListModel {
public:
    explicit QYLPageGridModel(QYLPageManagementController *screen) : QAbstractListModel(screen), m_screen(screen) {}
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // The list is flat: items have no children, so a valid parent must answer 0.
        return parent.isValid() ? 0 : int(m_screen->numberOfGridItems());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        // Pages count from 0 inside and from 1 in the text; a position with a negative page gets
        // no text.
        const qint64 page = m_screen->pageShownAtPosition(index.row());
        return page < 0 ? QVariant() : QVariant(QString::number(page + 1));
    }
    void reset()
    {
        // The model stores no rows itself, so the reset is what makes the view ask for the count
        // again. Indexes taken before it must not be used afterwards.
        beginResetModel();
        endResetModel();
    }
    // Qt names the destination as the row to insert before, counted before the move. Moving row 2
    // to 5 therefore passes 6, while moving row 5 to 2 passes 2. When Qt refuses the move this
    // answers false, and endMove() must not follow.
    bool beginMove(int from, int to)
    {
        return beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    }
    void endMove() { endMoveRows(); }

private:
    QYLPageManagementController *m_screen;
};

namespace {
// Hands painting back to the screen by row number, so that a cell is drawn from the screen's
// current state, and gives the items one common size.
class PageCellDelegate : public QStyledItemDelegate {
public:
    explicit PageCellDelegate(QYLPageManagementController *screen) : QStyledItemDelegate(screen), m_screen(screen) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_screen->paintGridItem(painter, option.rect, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QYLPageManagementController::itemSize();
    }

private:
    QYLPageManagementController *m_screen;
};

// The edit strip: white, with a light grey line along its bottom as its shadow.
class EditStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), QYLPageManagementController::kEditStripHeight), Qt::white);
        // The grey line lies one row below the strip's height. layoutViews() makes the widget one
        // pixel taller for it; at the exact height the line would be cut off.
        painter.fillRect(QRect(0, QYLPageManagementController::kEditStripHeight, width(), 1), QColor(211, 211, 211));
    }
};

bool phone() { return DeviceProfile::current().isPhone(); }

// The bar's Add item: a plus drawn for the screen.
QIcon plusIcon(const QColor &colour)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        // Both pixmaps hold the same drawing, 22 units square. At scale 2 there are 44 pixels, and
        // the pixel ratio, set before painting starts, lets the coordinates below stay the same.
        QPixmap pixmap(22 * scale, 22 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(11, 3), QPointF(11, 19));
        painter.drawLine(QPointF(3, 11), QPointF(19, 11));
        // Painting ends before the pixmap is copied into the icon, since a pixmap should not be
        // copied while a painter is active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// One button of the tool bar. The title is the key given to QYLLocalized(), and the tag finds both
// the button in m_toolbarButtons and its command in doEditToolbar().
struct ToolbarEntry {
    const char *title;
    const char *icon;
    int tag;
};
// buildViews() creates the buttons in this order and toolbarButtons() answers in it. The two
// Rotate entries share a title and differ by icon and tag. A new tag also needs its case in
// doEditToolbar() and its enabling rule in selectionChanged().
const ToolbarEntry kToolbar[] = {
    {"Select All", "page-toolbar-select-all", QYLPageManagementController::SelectAllTag},
    {"Copy", "page-toolbar-copy", QYLPageManagementController::CopyTag},
    {"Paste", "page-toolbar-paste", QYLPageManagementController::PasteTag},
    {"Delete", "page-toolbar-delete", QYLPageManagementController::DeleteTag},
    {"Mail", "page-toolbar-mail", QYLPageManagementController::MailTag},
    {"Rotate", "page-toolbar-rotate-left", QYLPageManagementController::RotateLeftTag},
    {"Rotate", "page-toolbar-rotate", QYLPageManagementController::RotateTag},
    {"Save As", "page-toolbar-extract", QYLPageManagementController::SaveAsTag},
};
} // namespace

QSize QYLPageManagementController::itemSize() { return phone() ? QSize(92, 120) : QSize(178, 234); }

int QYLPageManagementController::sectionInset() { return phone() ? 5 : 10; }

QAbstractButton *QYLPageManagementController::addButton() const { return m_addButton; }

QList<QYLPageToolbarButton *> QYLPageManagementController::toolbarButtons() const
{
    // A tag without a button yields a null pointer, so the list keeps the table's length even
    // where the buttons have not been built.
    QList<QYLPageToolbarButton *> buttons;
    for (const ToolbarEntry &entry : kToolbar) buttons << m_toolbarButtons.value(entry.tag);
    return buttons;
}

void QYLPageManagementController::setThumbSize(const QSize &size)
{
    // The size is kept here as well, so it is not lost when there is no manager to take it.
    m_thumbSize = size;
    if (auto manager = thumbs()) manager->setThumbSize(QSizeF(size));
}

void QYLPageManagementController::setSelectedPage(qint64 page)
{
    // In the picker the selection set mirrors this number: it holds that one page, or nothing when
    // the page lies outside 0 to pageCount() - 1. In the other modes the set is left alone. The
    // grid is tested before the repaint, so the page can be set before the views are built.
    m_selectedPage = page;
    if (m_mode == PagePicker) {
        m_selectedIndex.clear();
        if (m_document && page >= 0 && page < m_document->pageCount()) m_selectedIndex.insert(page);
        if (m_collectionView) m_collectionView->viewport()->update();
    }
}

// --- Building ------------------------------------------------------------------------------

void QYLPageManagementController::buildViews()
{
    // The order of building matters. The model and the grid come first because layout and
    // selection use them. The bar items come before the edit strip, because on a phone the
    // selection count goes into m_bottomToolbar. selectionChanged() runs last, when the buttons it
    // sets exist.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);

    m_model = new QYLPageGridModel(this);
    m_collectionView = new QYLReorderableGridView(this);
    m_collectionView->setObjectName(QStringLiteral("PageGrid"));
    m_collectionView->setFrameShape(QFrame::NoFrame);
    // The view's own selection stays off: m_selectedIndex holds the selection, and paintGridItem()
    // draws it.
    m_collectionView->setSelectionMode(QAbstractItemView::NoSelection);
    m_collectionView->setSpacing(sectionInset());
    m_collectionView->setPalette(pal);
    m_collectionView->setItemDelegate(new PageCellDelegate(this));
    m_collectionView->setModel(m_model);
    m_collectionView->setDataSource(this);
    m_collectionView->setDragDelegate(this);
    connect(m_collectionView, &QYLReorderableGridView::itemTapped, this,
            [this](const QModelIndex &index, const QPoint &pos) { itemTapped(index, pos); });
    // A pressed page cell shows its highlight until the press ends or becomes a drag.
    connect(m_collectionView, &QAbstractItemView::pressed, this, [this](const QModelIndex &index) {
        // The command cell takes no highlight; -1 stands for no row.
        setHighlightedRow(index.isValid() && !isCommandCellAtIndexPath(index.row()) ? index.row() : -1);
    });
    connect(m_collectionView, &QYLReorderableGridView::dragBegan, this, [this] { setHighlightedRow(-1); });
    // Mouse events of a scroll area arrive at its viewport, so that is where eventFilter() has to
    // listen for the release that ends the highlight.
    m_collectionView->viewport()->installEventFilter(this);

    buildBarItems();
    if (m_mode == PageManagement) {
        m_editExpandedView = new EditStrip(this);
        m_editExpandedView->setObjectName(QStringLiteral("PageEditStrip"));
        // The translated text carries a literal %d that is filled by text replacement.
        // selectionChanged() builds the label the same way, so a translation must keep the mark.
        m_editSelectedLabel = new QLabel(QYLLocalized("Selected: %d").replace(QStringLiteral("%d"), QStringLiteral("0")));
        m_editSelectedLabel->setObjectName(QStringLiteral("PageSelectedLabel"));
        if (phone()) {
            m_editSelectedLabel->setParent(m_bottomToolbar);
            m_editSelectedLabel->setFixedWidth(200);
            m_editSelectedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // buildBarItems() has already put Add and a stretch into this layout, so the label
            // lands at the right end. The cast relies on that layout being the QHBoxLayout made
            // there.
            static_cast<QHBoxLayout *>(m_bottomToolbar->layout())->addWidget(m_editSelectedLabel);
        } else {
            m_editSelectedLabel->setParent(m_editExpandedView);
            m_editSelectedLabel->setGeometry(10, 0, 120, kEditStripHeight);
            m_editSelectedLabel->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 14));
            QPalette lp = m_editSelectedLabel->palette();
            lp.setColor(QPalette::WindowText, Qt::darkGray);
            m_editSelectedLabel->setPalette(lp);
        }

        m_buttonsView = new QYLHorizontalLayoutView(m_editExpandedView);
        m_buttonsView->setObjectName(QStringLiteral("PageToolbarRow"));
        const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
        for (const ToolbarEntry &entry : kToolbar) {
            // Separator and button are created in pairs as children of the row, the separator
            // first.
            auto *separator = new QWidget(m_buttonsView);
            separator->setFixedSize(1, kEditStripHeight - 20);
            separator->setAutoFillBackground(true);
            QPalette sp = separator->palette();
            sp.setColor(QPalette::Window, QColor(179, 179, 179));
            separator->setPalette(sp);
            // The scale asked for is at least 2: a screen with a ratio of 1 still gets 2, and one
            // with 3 gets 3.
            const QImage icon = QYLPageToolbarButton::namedImage(QString::fromLatin1(entry.icon), QSizeF(24, 24), std::max(2.0, scale));
            auto *button = new QYLPageToolbarButton(0, 0, QYLLocalized(entry.title), icon, m_buttonsView);
            button->setObjectName(QStringLiteral("PageToolbar%1").arg(entry.tag));
            if (phone()) button->setMinWidth(39);
            else if (entry.tag == SelectAllTag) button->setMinWidth(105);
            // The handler captures its own copy of the tag, so each button keeps its number after
            // the loop has moved on.
            const int tag = entry.tag;
            connect(button, &QPushButton::clicked, this, [this, tag] { doEditToolbar(tag); });
            m_toolbarButtons.insert(tag, button);
        }
        // Paste follows what the clipboard holds, whoever wrote it.
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { tellSelectionChanged(); });
        m_buttonsView->resize(m_buttonsView->contentWidth(), kEditStripHeight);
        m_buttonsView->layoutSubviews();
        m_editExpandedView->raise();
        // The closed layout comes first, so that edit mode starts from a strip already placed
        // above the top edge.
        layoutViews(false);
        // The screen opens in edit mode.
        showEditExpandedView();
    } else {
        layoutViews(false);
    }
    selectionChanged();
}

void QYLPageManagementController::buildBarItems()
{
    // What goes on the bar depends on the mode. A mode other than the manager and the picker gets
    // no buttons, and m_rightItems stays empty; installBarItems() recognises that by the layout's
    // count of 0.
    m_rightItems = new QWidget(this);
    m_rightItems->setObjectName(QStringLiteral("PageBarRightItems"));
    auto *right = new QHBoxLayout(m_rightItems);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(6);
    if (m_mode == PageManagement) {
        m_closeButton = new QPushButton(QYLLocalized("Close"), this);
        m_closeButton->setObjectName(QStringLiteral("PageManagerClose"));
        connect(m_closeButton, &QPushButton::clicked, this, [this] { cancel(); });
        m_editButton = new QPushButton(QYLLocalized("Edit"), m_rightItems);
        m_editButton->setObjectName(QStringLiteral("PageManagerEdit"));
        connect(m_editButton, &QPushButton::clicked, this, [this] { showEditExpandedView(); });
        // Created without a parent, because the branches below put it in different places: the
        // bottom bar on a phone, the right items elsewhere.
        m_addButton = new QToolButton;
        m_addButton->setObjectName(QStringLiteral("PageManagerAdd"));
        m_addButton->setAutoRaise(true);
        m_addButton->setIcon(plusIcon(QColor(40, 52, 66)));
        m_addButton->setIconSize(QSize(22, 22));
        m_addButton->setToolTip(QYLLocalized("Add"));
        // Add follows edit mode: editingChanged() enables and disables it.
        m_addButton->setEnabled(false);
        connect(m_addButton, &QToolButton::clicked, this, [this] { addMoreItem(); });
        if (phone()) {
            // Edit alone on the bar; Add, a flexible space and the count at the bottom.
            right->addWidget(m_editButton);
            m_bottomToolbar = new QWidget(this);
            m_bottomToolbar->setObjectName(QStringLiteral("PageBottomToolbar"));
            m_bottomToolbar->setAutoFillBackground(true);
            QPalette bp = m_bottomToolbar->palette();
            bp.setColor(QPalette::Window, QColor(247, 247, 247));
            m_bottomToolbar->setPalette(bp);
            auto *bottom = new QHBoxLayout(m_bottomToolbar);
            bottom->setContentsMargins(8, 0, 8, 0);
            m_addButton->setParent(m_bottomToolbar);
            bottom->addWidget(m_addButton);
            bottom->addStretch(1);
            // slideEditStrip() shows this bar together with edit mode, and layoutViews() reserves
            // its height only while it is not hidden.
            m_bottomToolbar->hide();
        } else {
            // Edit at the outer edge, Add next to it.
            m_addButton->setParent(m_rightItems);
            right->addWidget(m_addButton);
            right->addWidget(m_editButton);
        }
    } else if (m_mode == PagePicker) {
        m_closeButton = new QPushButton(QYLLocalized("Cancel"), this);
        m_closeButton->setObjectName(QStringLiteral("PagePickerCancel"));
        connect(m_closeButton, &QPushButton::clicked, this, [this] { cancel(); });
        m_doneButton = new QPushButton(QYLLocalized("Done"), m_rightItems);
        m_doneButton->setObjectName(QStringLiteral("PagePickerDone"));
        connect(m_doneButton, &QPushButton::clicked, this, [this] { selectPageForViewMode(); });
        right->addWidget(m_doneButton);
    }
    // The left item takes the bar's tint as its text colour: a plain text button.
    if (m_closeButton) m_closeButton->setFlat(true);
    // Until a navigation bar takes them, the bar items wait out of sight.
    m_rightItems->hide();
    if (m_closeButton) m_closeButton->hide();
}

void QYLPageManagementController::installBarItems()
{
    // Can be called repeatedly. Without a navigation controller the flag stays unset, so a later
    // call can still install the items; after one success further calls do nothing.
    if (m_barItemsInstalled) return;
    NavigationController *navigation = NavigationController::of(this);
    if (!navigation) return;
    m_barItemsInstalled = true;
    NavigationBar *bar = navigation->navigationBar();
    bar->setTranslucent(false);
    if (m_closeButton) NavigationController::setLeftBarItem(this, m_closeButton);
    // With no right items to show, the bar's right side is left as it is.
    if (m_rightItems->layout()->count() > 0) {
        bar->setRightWidget(m_rightItems);
        m_rightItems->show();
    }
}

// --- Layout --------------------------------------------------------------------------------

void QYLPageManagementController::layoutViews(bool editing)
{
    // Places the views for the given state at once, without animation. While editing, the strip
    // sits at the top and the grid starts below it; otherwise the strip lies above the top edge
    // and the grid takes over its room. In a window 600 high with the bottom bar showing, the grid
    // gets 556 less the strip's height.
    const int w = width(), h = height();
    int bottom = 0;
    if (m_bottomToolbar) {
        const int barHeight = 44;
        m_bottomToolbar->setGeometry(0, h - barHeight, w, barHeight);
        // isHidden() asks about the bar itself. isVisible() would also be false while the whole
        // screen is not yet shown, and the grid would then be laid out under the bar.
        if (!m_bottomToolbar->isHidden()) bottom = barHeight;
    }
    if (!m_editExpandedView) {
        m_collectionView->setGeometry(0, 0, w, h - bottom);
        return;
    }
    const int strip = kEditStripHeight;
    m_editExpandedView->setGeometry(0, editing ? 0 : -strip, w, strip + 1);
    // The height is held at 0 or more, because a window lower than the strip and the bar together
    // would otherwise give a negative one.
    m_collectionView->setGeometry(0, editing ? strip : 0, w, std::max(0, h - (editing ? strip : 0) - bottom));
    placeButtonsRow();
}

void QYLPageManagementController::placeButtonsRow()
{
    if (!m_buttonsView) return;
    const int strip = kEditStripHeight;
    if (phone()) {
        // On a phone the count is in the bottom bar, so the row has the strip to itself: 320 wide,
        // starting one pixel beyond the left edge.
        m_buttonsView->setGeometry(-1, 0, 320, strip);
    } else {
        // At the right edge; a window too narrow for the row keeps the count readable and
        // lets the row run off to the right instead.
        const int labelEnd = m_editSelectedLabel ? m_editSelectedLabel->geometry().right() + 1 : 0;
        // The label ends at 130 (10 + 120; QRect::right() is one less, hence the 1 added above).
        // For a row 700 wide, a window of 1000 puts it at 300, while a window of 768 would give 68
        // and so uses 130.
        const int x = std::max(labelEnd, width() - m_buttonsView->contentWidth());
        m_buttonsView->setGeometry(x, 0, m_buttonsView->contentWidth(), strip);
    }
    m_buttonsView->layoutSubviews();
}

void QYLPageManagementController::resizeEvent(QResizeEvent *event)
{
    QYLBaseViewController::resizeEvent(event);
    // A running slide would go on writing geometries worked out for the old size. It is stopped,
    // and the views go straight to their final places.
    if (m_slide) m_slide->stop();
    layoutViews(m_editing);
}

void QYLPageManagementController::slideEditStrip(bool editing)
{
    // Lets layoutViews() place the final state, reads the geometries from it, then puts both views
    // back and animates them there. The slide thus ends exactly where a resize would lay the views
    // out. A slide still running is stopped first, and the new one starts from wherever it had got
    // to.
    if (m_slide) m_slide->stop();
    // The bar is switched before any layout, because layoutViews() looks at whether it is hidden
    // to find the grid's height.
    if (m_bottomToolbar) m_bottomToolbar->setVisible(editing);
    // A screen that is not visible has nothing to animate and takes the final layout directly, as
    // does one without a strip.
    if (!isVisible() || !m_editExpandedView) {
        layoutViews(editing);
        return;
    }
    const QRect stripFrom = m_editExpandedView->geometry();
    const QRect gridFrom = m_collectionView->geometry();
    layoutViews(editing);
    const QRect stripTo = m_editExpandedView->geometry();
    const QRect gridTo = m_collectionView->geometry();
    // The final places have been read; both views return to the start in the same call, before the
    // event loop can paint the jump.
    m_editExpandedView->setGeometry(stripFrom);
    m_collectionView->setGeometry(gridFrom);
    auto *group = new QParallelAnimationGroup(this);
    for (auto [widget, from, to] : {std::tuple<QWidget *, QRect, QRect>{m_editExpandedView, stripFrom, stripTo},
                                    std::tuple<QWidget *, QRect, QRect>{m_collectionView, gridFrom, gridTo}}) {
        auto *animation = new QPropertyAnimation(widget, "geometry", group);
        animation->setDuration(kSlideMs);
        animation->setStartValue(from);
        animation->setEndValue(to);
        group->addAnimation(animation);
    }
    m_slide = group;
    // The group is deleted when it ends or is stopped, and takes its two child animations with it.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- Edit mode and selection ---------------------------------------------------------------

void QYLPageManagementController::showEditExpandedView()
{
    // Despite the name this is a toggle: the same button leaves edit mode again, which is why
    // editingChanged() retitles it Done.
    if (m_mode != PageManagement) return;
    setEditing(!m_editing);
}

void QYLPageManagementController::editingChanged(bool editing, bool editEnabled)
{
    // Brings the views in line with the state passed in. The selection is emptied on entering as
    // well as on leaving edit mode, and selectionChanged() comes last so that the count and the
    // buttons reflect the empty set.
    if (m_editButton) {
        m_editButton->setText(QYLLocalized(editing ? "Done" : "Edit"));
        m_editButton->setEnabled(editEnabled);
    }
    if (m_addButton) m_addButton->setEnabled(editing);
    // The insert options belong to Add, which is disabled outside edit mode, so they close along
    // with it.
    if (!editing) dismissInsertPopover(false);
    m_selectedIndex.clear();
    slideEditStrip(editing);
    m_collectionView->viewport()->update();
    selectionChanged();
}

void QYLPageManagementController::selectionChanged()
{
    // Works the label and the buttons out from the current state rather than from what changed, so
    // it can follow any kind of change. Without a tool bar, as in the picker, it stops early.
    const qint64 count = m_document ? m_document->pageCount() : 0;
    const qint64 selected = m_selectedIndex.size();
    if (m_editSelectedLabel)
        m_editSelectedLabel->setText(QYLLocalized("Selected: %d").replace(QStringLiteral("%d"), QString::number(selected)));
    if (m_toolbarButtons.isEmpty()) return;
    // The test for a count above 0 keeps an empty document at Select All; 0 >= 0 alone would turn
    // the title into Deselect All.
    const bool allSelected = count > 0 && selected >= count;
    const bool pending = hasPendingCommand();
    // The commands that act on the selection need at least one page, and are off while another
    // command waits for its place.
    const bool some = selected > 0 && !pending;
    m_toolbarButtons.value(SelectAllTag)->setTitleButton(QYLLocalized(allSelected ? "Deselect All" : "Select All"));
    m_toolbarButtons.value(SelectAllTag)->setEnabled(!pending);
    m_toolbarButtons.value(CopyTag)->setEnabled(some);
    // The tool bar ignores taps while a command waits, so Paste follows the clipboard alone.
    m_toolbarButtons.value(PasteTag)->setEnabled(pasteboardHasPages());
    m_toolbarButtons.value(MailTag)->setEnabled(some);
    m_toolbarButtons.value(SaveAsTag)->setEnabled(some);
    m_toolbarButtons.value(DeleteTag)->setEnabled(some);
    m_toolbarButtons.value(RotateLeftTag)->setEnabled(some);
    m_toolbarButtons.value(RotateTag)->setEnabled(some);
    // The select-all title may have changed the row's width.
    placeButtonsRow();
}

void QYLPageManagementController::doEditToolbar(int tag)
{
    // This one test covers all the buttons, so a command below starts with none waiting.
    if (hasPendingCommand()) return;
    switch (tag) {
    case SelectAllTag: doToggleSelectionAll(); break;
    case CopyTag: doCopySelectedPages(); break;
    case PasteTag: doPastePagesFromPasteBoard(); break;
    case MailTag: doEmailSelectedPages(); break;
    case SaveAsTag: doExtractSelectedPages(); break;
    case DeleteTag: doDeleteSelectedPages(); break;
    case RotateLeftTag: doRotateLeftSelectedPages(); break;
    case RotateTag: doRotateSelectedPages(); break;
    default: break;
    }
}

void QYLPageManagementController::doToggleSelectionAll()
{
    const qint64 count = m_document ? m_document->pageCount() : 0;
    // A partial selection is completed first: with 3 of 10 pages selected a tap selects all 10,
    // and the next tap clears them. Without a document both numbers are 0, and the selection is
    // cleared.
    if (qint64(m_selectedIndex.size()) < count) selectAll();
    else deselectAll();
}

void QYLPageManagementController::selectAll()
{
    if (!m_document || hasPendingCommand()) return;
    // Starting from an empty set drops any index beyond the current page count, which would
    // otherwise still be counted as selected.
    m_selectedIndex.clear();
    for (qint64 page = 0; page < m_document->pageCount(); ++page) m_selectedIndex.insert(page);
    m_collectionView->viewport()->update();
    tellSelectionChanged();
}

void QYLPageManagementController::deselectAll()
{
    m_selectedIndex.clear();
    m_collectionView->viewport()->update();
    tellSelectionChanged();
}

void QYLPageManagementController::selectPageAtIndex(qint64 position)
{
    if (!m_document || hasPendingCommand()) return;
    // The manager selects in edit mode alone, the picker at any time, and other modes not at all.
    if (m_mode == PageManagement && !m_editing) return;
    if (m_mode != PageManagement && m_mode != PagePicker) return;
    const qint64 page = pageForGridPosition(position);
    if (page < 0 || page >= m_document->pageCount()) return;
    // The picker holds one page at a time. m_selectedPage is kept in step with the set because
    // selectPageForViewMode() reports that number.
    if (m_mode == PagePicker) {
        m_selectedIndex.clear();
        m_selectedPage = page;
    }
    m_selectedIndex.insert(position);
    m_collectionView->viewport()->update();
    tellSelectionChanged();
}

void QYLPageManagementController::deselectPageAtIndex(qint64 position)
{
    m_selectedIndex.remove(position);
    m_collectionView->viewport()->update();
    tellSelectionChanged();
}

void QYLPageManagementController::itemTapped(const QModelIndex &index, const QPoint &viewportPos)
{
    if (!index.isValid()) return;
    const qint64 row = index.row();
    if (isCommandCellAtIndexPath(row)) {
        // The command cell is painted, not a widget, so it cannot receive the tap itself.
        // m_commandCell takes the item's rectangle, and the point is made relative to it. With a
        // cell 178 wide at (198, 10), a tap at (360, 30) becomes (162, 20), inside the close
        // square that starts at 138, and the command is cancelled through this screen as delegate.
        const QRect rect = m_collectionView->visualRect(index);
        m_commandCell.setFrame(rect);
        m_commandCell.setDelegate(this);
        m_commandCell.handleTapAtPoint(viewportPos - rect.topLeft());
        return;
    }
    if (m_selectedIndex.contains(row)) {
        // A picker's one selection stays; a tap takes a page out of the manager's.
        if (m_mode == PageManagement) deselectPageAtIndex(row);
        return;
    }
    selectPageAtIndex(row);
}

// --- Delete --------------------------------------------------------------------------------

void QYLPageManagementController::doDeleteSelectedPages()
{
    if (!m_document || m_selectedIndex.isEmpty() || hasPendingCommand()) return;
    // The last page cannot be deleted, so this case gets a message in place of the question below.
    if (m_document->pageCount() <= 1) {
        m_alert = UtilUI::displayAlertWithMessage(QYLLocalized("The document has only one page. Cannot delete this page"), 0);
        return;
    }
    auto *alert = new AlertView(QStringLiteral("Folivex 4"),
                                QYLLocalized("Are you sure you want to delete the selected items?"), nullptr,
                                QYLLocalized("Cancel"), {QYLLocalized("Delete")}, window());
    // The alert may still be open when this screen is destroyed. The guarded pointer is null by
    // then, and the handler does nothing. Index 1 is the Delete button.
    QPointer<QYLPageManagementController> self(this);
    alert->setButtonHandler([self](AlertView *, int index) {
        if (self && index == 1) self->deleteSelectedPages();
    });
    m_alert = alert;
    alert->show();
}

// --- The grid ------------------------------------------------------------------------------

qint64 QYLPageManagementController::pageShownAtPosition(qint64 position) const
{
    // Three sources are tried in order: the mapping of a running drag, the mapping of a drop not
    // yet applied, and the plain grid position. With page 0 of four dragged to position 2 the
    // mapping is 1, 2, 0, 3, so position 0 shows page 1.
    if (m_dragging && position >= 0 && position < m_draggingPageMapping.size()) return m_draggingPageMapping.at(position);
    if (!m_droppedPageMapping.isEmpty() && position >= 0 && position < m_droppedPageMapping.size())
        return m_droppedPageMapping.at(position);
    return pageForGridPosition(position);
}

void QYLPageManagementController::paintGridItem(QPainter *painter, const QRect &rect, int row)
{
    if (isCommandCellAtIndexPath(row)) {
        // Cells live for one paint, so whatever has to last between paints is kept in the screen.
        QYLPageCommandViewCell cell(rect);
        // The last queued record decides what the command cell says and counts. With an empty
        // queue the pointer is null, the cast below yields null too, and the count is 0.
        const QYLPageActionPtr last = m_pageActionQueue.isEmpty() ? nullptr : m_pageActionQueue.last();
        if (dynamic_cast<QYLPagePasteAction *>(last.get())) cell.setInstructionTapText(QYLLocalized("Tap to paste pages here"));
        cell.setNumberPendingCommands(last ? last->afftectedPages() : 0);
        cell.paint(painter);
        return;
    }
    const qint64 page = pageShownAtPosition(row);
    QYLPageThumbItemView cell(rect);
    cell.setPageNo(page);
    // Looking up the page, not the row, keeps the mark on a selected page while a drag shifts it
    // to another row. While a command waits, the row is looked up instead.
    cell.setSelected(m_selectedIndex.contains(hasPendingCommand() ? row : page));
    cell.setHighlighted(row == m_highlightedRow);
    // Painting is what starts the loading: a page without a cached image is requested and drawn
    // without one, and thumbnailArrived() repaints its cell later. Pages that are not painted are
    // not requested here.
    if (auto manager = thumbs()) {
        if (manager->hasCachedImageForPage(page)) cell.setThumbImage(manager->cachedImageForPage(page));
        else requestThumbnail(page);
    }
    cell.paint(painter);
}

void QYLPageManagementController::setHighlightedRow(int row)
{
    // Repaints two cells at most, the one losing the highlight and the one gaining it. A row the
    // model no longer has, such as after pages were deleted, is skipped.
    if (row == m_highlightedRow) return;
    const int old = m_highlightedRow;
    m_highlightedRow = row;
    for (int r : {old, row})
        if (r >= 0 && r < m_model->rowCount())
            m_collectionView->viewport()->update(m_collectionView->visualRect(m_model->index(r)));
}

bool QYLPageManagementController::eventFilter(QObject *watched, QEvent *event)
{
    // The release is only observed here and still goes on to the base class.
    if (m_collectionView && watched == m_collectionView->viewport() && event->type() == QEvent::MouseButtonRelease)
        setHighlightedRow(-1);
    return QYLBaseViewController::eventFilter(watched, event);
}

void QYLPageManagementController::requestThumbnail(qint64 page)
{
    auto manager = thumbs();
    if (!manager || page < 0) return;
    // One request a page until it arrives; a stop of the manager drops waiting requests.
    const auto asked = m_requestedThumbs.constFind(page);
    // Without this test each repaint of an uncached cell would ask again. A page asked for at stop
    // count 3 is skipped while the count is 3, and asked for anew once it is 4.
    if (asked != m_requestedThumbs.constEnd() && *asked == manager->stopCount()) return;
    m_requestedThumbs.insert(page, manager->stopCount());
    m_pagesAsked.insert(page);
    // The image may arrive after the screen has gone; the guarded pointer then turns the callback
    // into nothing.
    QPointer<QYLPageManagementController> self(this);
    manager->generateThumbnailForPage(page, [self](const QImage &, qint64 p) {
        if (self) self->thumbnailArrived(p);
    });
}

void QYLPageManagementController::thumbnailArrived(qint64 page)
{
    // With the entry removed, the page can be asked for again should its image later leave the
    // cache.
    m_requestedThumbs.remove(page);
    // The cell that shows the page now, if any, paints it from the cache.
    qint64 row = -1;
    // This is pageShownAtPosition() in reverse and must try the same cases in the same order, or
    // the wrong cell is repainted. With the command cell at row 3, page 2 is at row 2 and page 3
    // at row 4.
    if (m_dragging) row = m_draggingPageMapping.indexOf(page);
    else if (!m_droppedPageMapping.isEmpty()) row = m_droppedPageMapping.indexOf(page);
    else row = hasPendingCommand() && page >= m_commandCellIndex ? page + 1 : page;
    // indexOf() gives -1 for a page the mapping does not hold, and then there is no cell to
    // repaint.
    if (row < 0 || row >= m_model->rowCount()) return;
    m_collectionView->viewport()->update(m_collectionView->visualRect(m_model->index(int(row))));
}

void QYLPageManagementController::reloadData()
{
    if (m_dragging) {
        // The order the drag showed is gone with the reload; its end changes nothing.
        m_dragging = false;
        m_draggingPageMapping.clear();
    }
    // What belongs to the old page order goes before the reset, because the repaint that follows
    // reads the mappings through pageShownAtPosition().
    m_droppedPageMapping.clear();
    m_requestedThumbs.clear();
    m_model->reset();
}

void QYLPageManagementController::reloadItems(const QList<qint64> &positions)
{
    for (qint64 position : positions) {
        if (position < 0 || position >= m_model->rowCount()) continue;
        // The request entry has to be gone by the time the cell is repainted; otherwise
        // requestThumbnail() would take the page as already asked for and skip it.
        m_requestedThumbs.remove(pageShownAtPosition(position));
        m_collectionView->viewport()->update(m_collectionView->visualRect(m_model->index(int(position))));
    }
}

void QYLPageManagementController::deleteCommandItem(qint64)
{
    // The position is not needed, since a reset makes the view count its rows afresh. Unlike
    // reloadData(), this keeps a dropped mapping and the entries of open thumbnail requests.
    m_model->reset();
}

qint64 QYLPageManagementController::findBestInsertIndex() const
{
    // Picks a place the user can see: the second fully visible cell, else the only one, else the
    // last page, or 0 for an empty document. With three cells in a row and the top row half
    // scrolled out, rows 3, 4 and 5 are fully visible, and 4 is chosen.
    const qint64 count = m_document ? m_document->pageCount() : 0;
    const qint64 fallback = std::max<qint64>(0, count - 1);
    const int rows = m_model->rowCount();
    if (rows == 0) return fallback;
    const QRect frame = m_collectionView->viewport()->rect();
    auto rectOf = [this](int row) { return m_collectionView->visualRect(m_model->index(row)); };
    // Items are laid out row by row: the first whose cell reaches the top of the view.
    int lo = 0, hi = rows;
    // The search can halve the range because the cells' bottoms do not decrease from row to row.
    // For 1000 rows that takes about ten steps.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (rectOf(mid).bottom() < frame.top()) lo = mid + 1;
        else hi = mid;
    }
    QList<int> kept;
    // Walks on from the first cell in view and ends at the second fully visible one, or at the
    // first that starts below the view. Cells cut by an edge are passed over.
    for (int row = lo; row < rows && kept.size() < 2; ++row) {
        const QRect rect = rectOf(row);
        if (rect.isEmpty() || rect.top() > frame.bottom()) break;
        if (frame.contains(rect)) kept << row;
    }
    if (kept.size() >= 2) return kept.at(1);
    if (kept.size() == 1) return kept.at(0);
    return fallback;
}

void QYLPageManagementController::showProgressOverlay(const QString &label)
{
    // The overlay is attached to the top-level window, not to this screen, so
    // hideProgressOverlay() has to name the same window.
    if (auto *overlay = QYLProgressOverlay::showAddedTo(window(), true)) overlay->setLabelText(label);
}

void QYLPageManagementController::hideProgressOverlay() { QYLProgressOverlay::hideFor(window(), true); }

void QYLPageManagementController::showAlert(const QString &title, const QString &message)
{
    auto *alert = new AlertView(title, message, nullptr, QYLLocalized("OK"), {}, window());
    m_alert = alert;
    alert->show();
}

// --- Dragging ------------------------------------------------------------------------------

bool QYLPageManagementController::canMoveItem(QYLReorderableGridView *, const QModelIndex &index)
{
    // While a command waits its cell is the one item that can be moved, whether or not edit mode
    // is on. Without one, pages can be moved in edit mode.
    if (m_mode != PageManagement || !commandsAllowed() || !index.isValid()) return false;
    if (hasPendingCommand()) return isCommandCellAtIndexPath(index.row());
    return m_editing;
}

void QYLPageManagementController::didBeginDragging(QYLReorderableGridView *, const QModelIndex &index)
{
    // A drag of the command cell needs no mapping; m_dragging is not set for it, and moveItem()
    // moves the cell directly.
    if (hasPendingCommand() || !m_document) return;
    m_oldIndex = m_newIndex = index.row();
    m_dragging = true;
    m_droppedPageMapping.clear();
    m_draggingPageMapping.clear();
    // The mapping starts as 0, 1, 2 and so on. moveItem() reorders this list during the drag,
    // while the document stays as it is until the drop.
    for (qint64 page = 0; page < m_document->pageCount(); ++page) m_draggingPageMapping << page;
}

void QYLPageManagementController::moveItem(QYLReorderableGridView *, int from, int to)
{
    // The state behind the rows changes between beginMove() and endMove(), as Qt requires. A
    // refused move returns before anything is touched.
    if (from == to || !m_model->beginMove(from, to)) return;
    if (hasPendingCommand()) {
        moveCommandCell(to);
    } else if (m_dragging && from < m_draggingPageMapping.size() && to < m_draggingPageMapping.size()) {
        // m_newIndex follows each step while m_oldIndex keeps the start, so a page dragged from 1
        // to 2 and on to 4 reaches the document as one move from 1 to 4.
        m_draggingPageMapping.move(from, to);
        m_newIndex = to;
    }
    m_model->endMove();
}

void QYLPageManagementController::didEndDragging(QYLReorderableGridView *, const QModelIndex &)
{
    // The command cell stays where it was dropped.
    if (hasPendingCommand() || !m_dragging) return;
    m_dragging = false;
    const QList<qint64> order = std::move(m_draggingPageMapping);
    // A list that has been moved from has no promised content, so it is cleared explicitly.
    m_draggingPageMapping.clear();
    // A page dropped back where it began needs no command.
    if (m_oldIndex == m_newIndex) return;
    // canMoveItem() made the same test earlier, but the answer may have changed during the drag.
    // The reload then brings back the document's own order.
    if (!commandsAllowed()) {
        reloadData();
        return;
    }
    // The dropped order shows until the move is applied and the grid reloads.
    m_droppedPageMapping = order;
    movePage(m_oldIndex, m_newIndex);
    tellSelectionChanged();
}

// --- The command cell ----------------------------------------------------------------------

void QYLPageManagementController::pageCommandCellDidPressCancel(QYLPageCommandViewCell *) { cancelPendingCommand(); }

void QYLPageManagementController::pageCommandCellDidDidTap(QYLPageCommandViewCell *) { tapCommandCell(); }

// --- Insert --------------------------------------------------------------------------------

void QYLPageManagementController::addMoreItem()
{
    if (m_mode != PageManagement || !m_editing || !m_addButton || !m_addButton->isEnabled()) return;
    // An open popover is closed first, because m_popoverController can keep track of just one.
    dismissInsertPopover(false);
    auto *options = new QYLInsertPageOptionController;
    options->setDelegate(this);
    auto *navigation = new QYLNavigationController(options);
    navigation->navigationBar()->setTintColor(QColor(Qt::lightGray));
    auto *popover = new QYLPopoverController(navigation);
    popover->setDelegate(this);
    // The preferred size covers the options alone, so the height of the navigation bar above them
    // is added.
    popover->setPopoverContentSize(QYLInsertPageOptionController::preferredContentSize() +
                                   QSize(0, navigation->navigationBar()->sizeHint().height()));
    m_popoverController = popover;
    popover->presentPopoverFromRect(m_addButton->rect(), m_addButton,
                                    phone() ? QYLPopoverController::ArrowDown : QYLPopoverController::ArrowUp, true);
}

void QYLPageManagementController::insertChosen(const QString &name)
{
    dismissInsertPopover(true);
    insertPageWithTemplate(name);
}

void QYLPageManagementController::dismissInsertPopover(bool animated)
{
    if (QYLPopoverController *popover = m_popoverController) {
        // Cleared before the dismissal, so a delegate call made during it no longer finds this
        // popover as the open one, and a repeated call does nothing.
        m_popoverController = nullptr;
        popover->dismissPopoverAnimated(animated);
    }
}

void QYLPageManagementController::popoverControllerWillRepositionPopoverToRect(QYLPopoverController *popover,
                                                                               QRect *rect, QWidget **view)
{
    // The rectangle and view are outputs. If the button is not visible they stay as they came in.
    if (popover == m_popoverControllerForSaveAsPages) {
        // Placed again from the Save As button.
        if (QYLPageToolbarButton *button = m_toolbarButtons.value(SaveAsTag); button && button->isVisible()) {
            *rect = button->rect();
            *view = button;
        }
        return;
    }
    // Placed again from the Add button, wherever the resize put it.
    if (popover != m_popoverController || !m_addButton || !m_addButton->isVisible()) return;
    *rect = m_addButton->rect();
    *view = m_addButton;
}

void QYLPageManagementController::popoverControllerDidDismissPopover(QYLPopoverController *popover)
{
    if (popover == m_popoverController) m_popoverController = nullptr;
    if (popover == m_popoverControllerForSaveAsPages) {
        // Pressing outside is a cancel: nothing is written.
        m_popoverControllerForSaveAsPages = nullptr;
        m_savePageAs = nullptr;
        // The popover is still in the middle of calling this method, so it is deleted later from
        // the event loop and not at once.
        popover->deleteLater();
    }
}

// --- Leaving -------------------------------------------------------------------------------

void QYLPageManagementController::cancel()
{
    // The popover and a running drag both depend on this screen's views, so they end before it
    // leaves.
    dismissInsertPopover(false);
    if (m_collectionView->isDragging()) m_collectionView->cancelDragging();
    // The ways out are tried in turn: the flip navigation, then the form sheet, and last the
    // window itself. The first one that applies ends the method.
    if (QYLFlipNavigationController *flip = QYLFlipNavigationController::of(this)) {
        flip->popViewController(true);
        return;
    }
    if (QYLFormSheet::dismiss(this, true)) return;
    // Shown by hand (a test, a window of its own): it closes.
    QWidget *top = NavigationController::of(this);
    (top ? top : static_cast<QWidget *>(this))->close();
}

void QYLPageManagementController::selectPageForViewMode()
{
    // The delegate may destroy this screen during the call. The page is therefore read beforehand,
    // and cancel() runs only if the guarded pointer still finds the screen.
    QYLPageManagementControllerDelegate *delegate = m_delegate.get();
    const qint64 page = m_selectedPage;
    QPointer<QYLPageManagementController> self(this);
    if (delegate) delegate->pageManagementControllerDidSelectPage(page);
    if (self) cancel();
}

void QYLPageManagementController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    // Return and the keypad's Enter confirm in the picker alone; in other modes they go on to the
    // base class. Escape above leaves in every mode.
    if (m_mode == PagePicker && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        selectPageForViewMode();
        return;
    }
    QYLBaseViewController::keyPressEvent(event);
}
