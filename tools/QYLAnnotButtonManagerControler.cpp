/*
 * Runs the tool picker, a tabbed grid of annotation tools, and reports the tapped tool to the
 * delegate. The tool buttons stay in a hidden holder and serve as data: ToolPickerModel lists them
 * and ToolCellDelegate paints them. Three lists are built once, while the favourites list is
 * rebuilt from the user defaults; m_annotGroup picks the list and reloadGrid hands it to the
 * model. A favourite's row is also its index in the stored list, so the grid, the button list and
 * the stored entries must keep one order. Rebuilding the favourites deletes the old buttons, so
 * reloadGrid has to follow it.
 */
#include "tools/QYLAnnotButtonManagerControler.h"
#include "frame/NavigationController.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLRightToolBarView.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLSwitch.h"
#include <QAbstractListModel>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <cmath>
#include <utility>

namespace {
// Equals rgb(255, 133, 0), since 0.5216 * 255 is 133; the style sheets below write the same colour
// as #ff8500.
const QColor kAccent = QColor::fromRgbF(1.0f, 0.5216f, 0.0f);
constexpr int kTitleHeight = 32;

bool isPad() { return DeviceProfile::current().isTablet(); }

// A name without a file gives an empty icon, which paints nothing, so callers need no check of
// their own.
QIcon namedIcon(const QString &name)
{
    const QString path = QYLNamedImage::pathForName(name);
    QIcon icon;
    if (!path.isEmpty()) icon.addFile(path);
    return icon;
}

// The image a cell shows for a button: a favourite's styled image, else the tool's own.
QPixmap cellImage(const QToolButton *button, const QSize &size)
{
    if (!button) return {};
    // A button without the property yields a null image here, which is how plain tools and
    // favourites without a styled image fall through to their icon.
    const QImage styled = button->property("styledImage").value<QImage>();
    if (!styled.isNull()) return QPixmap::fromImage(styled.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return button->icon().pixmap(size);
}
}

// The cells of the shown tab, in the grid's order (a drag reorders them live).
class ToolPickerModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The model keeps plain pointers and does not own the buttons. Whoever deletes buttons must
    // first reset the model to a list without them, as rebuildFavorites does.
    void reset(const QList<QToolButton *> &buttons)
    {
        beginResetModel();
        m_buttons = buttons;
        endResetModel();
    }
    // Gives null for a row outside the list, and also for a null entry, so callers test the button
    // rather than the row.
    QToolButton *buttonAt(int row) const { return row >= 0 && row < m_buttons.size() ? m_buttons[row] : nullptr; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(m_buttons.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        QToolButton *b = buttonAt(index.row());
        if (!b) return {};
        const int tag = QYLAnnotButtonFavoritesController::tagOfButton(b);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return tag == QYLAnnotButtonFavoritesController::kNoTag ? QString() : QYLAnnotButtonManagerControler::titleAnnotByTag(tag);
        if (role == Qt::UserRole) return tag;
        return {};
    }
    // No drag flag is given: the cells are moved through moveItem of the reorderable grid, not
    // through Qt's drag and drop.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    void move(int from, int to)
    {
        if (from == to || !buttonAt(from) || !buttonAt(to)) return;
        // Qt wants the row in front of which the item lands, counted before the move. Going down
        // from 1 to 3 therefore passes 4, while going up from 3 to 1 passes 1. Equal rows were
        // turned away above because Qt refuses such a move.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        m_buttons.move(from, to);
        endMoveRows();
    }

private:
    QList<QToolButton *> m_buttons;
};

namespace {
// Paints a cell: the tool's icon over (0, 0, w, h - 20), its title below at (0, h - 40, w,
// 34) in two lines at most, and the delete badge at the top left while editing.
class ToolCellDelegate : public QStyledItemDelegate {
public:
    ToolCellDelegate(QYLAnnotButtonManagerControler *picker, ToolPickerModel *model) : QStyledItemDelegate(picker), m_picker(picker), m_model(model) {}
    // The fractions are cut off, not rounded: a computed width of 106.67 becomes a cell of 106, so
    // a row of cells cannot grow wider than planned.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const QSizeF s = m_picker->itemSize();
        return QSize(int(s.width()), int(s.height()));
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        painter->save();
        // Keeps a long title or a large badge from painting into the neighbouring cells.
        painter->setClipRect(r);
        if (option.state & QStyle::State_Selected) {
            QColor selected = kAccent;
            selected.setAlphaF(0.6f);
            painter->fillRect(r, selected);
        }
        QToolButton *button = m_model->buttonAt(index.row());
        const QRect imageRect(r.x(), r.y(), r.width(), qMax(0, r.height() - 20));
        // The icon takes two thirds of the shorter side. In a 77 by 97 cell the image area is 77
        // by 77 and the side is 51.
        const int side = qMax(1, qMin(imageRect.width(), imageRect.height()) * 2 / 3);
        // The pixmap is requested in device pixels so that it stays sharp on dense screens; at a
        // ratio of 2 a side of 51 asks for 102 pixels.
        const QPixmap image = cellImage(button, QSize(side, side) * painter->device()->devicePixelRatioF());
        if (!image.isNull()) {
            QSizeF drawn = QSizeF(image.size()) / image.devicePixelRatio();
            // An icon may deliver a smaller pixmap than was asked for, so the drawn size is fitted
            // to the square here, enlarging if needed and keeping the proportions.
            drawn.scale(QSizeF(side, side), Qt::KeepAspectRatio);
            // QRect::center() works in whole pixels: for a width of 77 starting at 0 it gives 38,
            // and the added half reaches the true middle, 38.5.
            const QRectF target(imageRect.center().x() - drawn.width() / 2 + 0.5, imageRect.center().y() - drawn.height() / 2 + 0.5,
                                drawn.width(), drawn.height());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(target, image, QRectF(image.rect()));
        }
        QFont font = painter->font();
        font.setPixelSize(13);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect titleRect(r.x(), r.y() + r.height() - 40, r.width(), 34);
        painter->drawText(titleRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        if (m_picker->isEditing()) {
            // Must stay the same square as deleteBadgeRect returns, or taps would miss the badge
            // that is seen.
            const QRect badge = QRect(r.topLeft(), QSize(30, 30));
            namedIcon(QStringLiteral("page_close")).paint(painter, badge);
        }
        painter->restore();
    }

private:
    QYLAnnotButtonManagerControler *m_picker;
    ToolPickerModel *m_model;
};
}

QYLAnnotButtonManagerControler::QYLAnnotButtonManagerControler(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLAnnotButtonManagerControler"));
    setWindowTitle(QString());
    // Parent of the tool buttons. Being hidden, it keeps them off the screen, and it deletes those
    // still alive together with the picker.
    m_buttonHolder = new QWidget(this);
    m_buttonHolder->hide();
    // Runs before the grid and the model exist, which is why rebuildFavorites tests both for null.
    buildLists();

    // The screen: on a tablet a 320-point popover with a clear background, on a phone the
    // window with a white one.
    if (isPad()) {
        resize(320, 460);
    } else {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        const QScreen *screen = QGuiApplication::primaryScreen();
        resize(screen ? screen->availableGeometry().size() : QSize(320, 480));
    }

    m_grid = new QYLReorderableGridView(this);
    m_grid->setObjectName(QStringLiteral("ToolPickerGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    // Icon mode would otherwise let the user drop items anywhere; static movement leaves moving to
    // the reorderable grid.
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setSpacing(5);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_model = new ToolPickerModel(this);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new ToolCellDelegate(this, m_model));
    m_grid->setDataSource(this);
    m_grid->setDragDelegate(this);
    QYLWidgetSupport::enableTouchScrolling(m_grid);
    // While editing, a tap on the badge deletes the favourite. A tap elsewhere goes on to
    // didSelectItemAtRow, which ignores it in edit mode. The position is compared with a rectangle
    // from visualRect, so it has to be in viewport coordinates.
    connect(m_grid, &QYLReorderableGridView::itemTapped, this, [this](const QModelIndex &index, const QPoint &pos) {
        if (m_editing && deleteBadgeRect(index.row()).contains(pos)) {
            doDeleteCell(index.row());
            return;
        }
        didSelectItemAtRow(index.row());
    });

    // The tabs: four exclusive image buttons.
    m_segmentControl = new QWidget(this);
    m_segmentControl->setObjectName(QStringLiteral("ToolPickerTabs"));
    m_segmentControl->setFixedSize(220, 30);
    auto *tabs = new QHBoxLayout(m_segmentControl);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    // Image i, title i and button id i belong together, and the id is the segment number given to
    // didChangeSegmentControl, which holds its own copy of the titles in the same order. The image
    // names are lookup keys and are used exactly as spelled.
    const char *const images[] = { "Markup", "Drawing", "Pen+Signature", "Fovourite" };
    const char *const titles[] = { "Markup", "Drawing", "Ink & Signature", "Favorites" };
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(m_segmentControl);
        b->setObjectName(QStringLiteral("ToolPickerTab%1").arg(i));
        b->setCheckable(true);
        b->setIcon(namedIcon(QString::fromLatin1(images[i])));
        b->setIconSize(QSize(24, 24));
        b->setToolTip(QString::fromLatin1(titles[i]));
        b->setAccessibleName(QString::fromLatin1(titles[i]));
        b->setProperty("imageName", QString::fromLatin1(images[i]));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #ff8500; background: white; }"
                                        "QToolButton:checked { background: #ffd9b0; }"));
        tabs->addWidget(b);
        m_segments->addButton(b, i);
    }
    // Checking a button in code does not emit idClicked, so this does not fill the grid; the
    // reloadGrid at the end of the constructor does.
    m_segments->button(0)->setChecked(true);
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) { didChangeSegmentControl(id); });

    if (!isPad()) {
        m_cancel = new QToolButton(this);
        m_cancel->setObjectName(QStringLiteral("ToolPickerClose"));
        m_cancel->setFixedSize(32, 32);
        m_cancel->setAutoRaise(true);
        QImage arrow = namedIcon(QStringLiteral("arrowDown")).pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            // SourceIn replaces the colour but keeps the arrow's alpha, which tints the shape and
            // leaves its surroundings clear. The inner block ends the painter before the image is
            // turned into a pixmap.
            QPainter p(&arrow);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(arrow.rect(), kAccent);
        }
        m_cancel->setIcon(QIcon(QPixmap::fromImage(arrow)));
        m_cancel->setIconSize(QSize(28, 28));
        m_cancel->setProperty("imageName", QStringLiteral("arrowDown"));
        connect(m_cancel, &QToolButton::clicked, this, [this] { pressOnCancel(); });
    }

    // The favourites commands at the bottom.
    m_favoriteToolbar = new QToolBar(this);
    m_favoriteToolbar->setObjectName(QStringLiteral("ToolPickerFavoritesBar"));
    m_favoriteToolbar->hide();
    auto *edit = new QToolButton(m_favoriteToolbar);
    edit->setObjectName(QStringLiteral("ToolPickerEdit"));
    edit->setText(QYLLocalized("Edit"));
    connect(edit, &QToolButton::clicked, this, [this] { doEditFavorites(); });
    m_editButton = edit;
    m_favoriteToolbar->addWidget(edit);
    // This spacer and the one after the label share the free width, which puts the switch between
    // Edit at the left and Clear All at the right.
    auto *space1 = new QWidget(m_favoriteToolbar);
    space1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_favoriteToolbar->addWidget(space1);
    m_switch = new QYLSwitch(m_favoriteToolbar);
    m_switch->setObjectName(QStringLiteral("ToolPickerDisplaySwitch"));
    // Set before the signal is connected, so that loading the setting is not taken for a change by
    // the user and written back.
    m_switch->setOn(QYLAnnotButtonFavoritesController::isShowFavoriteToolbar());
    connect(m_switch, &QYLSwitch::valueChanged, this, [this](bool on) { didChangeFavoriteSwitch(on); });
    m_favoriteToolbar->addWidget(m_switch);
    m_switchLabel = new QLabel(QStringLiteral("Display"), m_favoriteToolbar);
    m_switchLabel->setObjectName(QStringLiteral("ToolPickerDisplayLabel"));
    m_switchLabel->setFixedSize(60, 30);
    m_switchLabel->setStyleSheet(QStringLiteral("color: #ff8500;"));
    m_favoriteToolbar->addWidget(m_switchLabel);
    auto *space2 = new QWidget(m_favoriteToolbar);
    space2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_favoriteToolbar->addWidget(space2);
    auto *clear = new QToolButton(m_favoriteToolbar);
    clear->setObjectName(QStringLiteral("ToolPickerClearAll"));
    clear->setText(QYLLocalized("Clear All"));
    connect(clear, &QToolButton::clicked, this, [this] { doClearFavorites(); });
    m_clearButton = clear;
    m_favoriteToolbar->addWidget(clear);

    m_groupTitle = new QLabel(QStringLiteral("Markup"), this);
    m_groupTitle->setObjectName(QStringLiteral("ToolPickerTitle"));
    m_groupTitle->setAlignment(Qt::AlignCenter);
    m_groupTitle->setFont(QYLWidgetSupport::boldSystemFont(12));
    m_groupTitle->setStyleSheet(QStringLiteral("color: rgb(40, 52, 66); background: transparent;"));
    m_groupTitle->hide();

    // Builds a hidden note in the orange style. updateTitle decides when it shows and raises it,
    // because both notes lie over other parts of the screen.
    auto makeNote = [this](const QString &name, const QString &text) {
        auto *label = new QLabel(text, this);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Italic"), 14));
        label->setAutoFillBackground(true);
        label->setStyleSheet(QStringLiteral("color: white; background: rgba(255, 133, 0, 242);"));
        label->hide();
        return label;
    };
    m_inkDescription = makeNote(QStringLiteral("ToolPickerInkNote"),
                                QString::fromUtf8("Custom signature is one-time signature and won\u2019t be saved for reusing later"));
    m_hint = makeNote(QStringLiteral("ToolPickerFavoritesHint"),
                      QStringLiteral("To save a favorite tool, when an annotating tool is being active, tap the menu button at the top "
                                     "left, then choose Star button"));

    // Qt holds back the resize event of a widget that has not been shown, so the resize above has
    // placed nothing yet and the first layout must be asked for here.
    layoutViews();
    reloadGrid();
}

QYLAnnotButtonManagerControler::~QYLAnnotButtonManagerControler()
{
    // The grid goes after this object's own parts: it reports to nothing from here on.
    m_grid->setDataSource(nullptr);
    // The grid is a child, and QWidget's destructor deletes it after this class's members and
    // overrides have gone. A late callback or tap signal would then reach a half destroyed object.
    m_grid->setDragDelegate(nullptr);
    m_grid->disconnect(this);
}

// A tag without a button gives null, which is passed on. The list still takes it, as a row without
// icon or title that ignores taps.
QToolButton *QYLAnnotButtonManagerControler::makeButton(int tag)
{
    QToolButton *b = QYLRightToolBarView::buttonWithTag(tag);
    if (b) b->setParent(m_buttonHolder);
    return b;
}

// The order of the tags is the order of the cells on screen. Each tag should have a title in
// titleAnnotByTag, or its cell stays unnamed.
void QYLAnnotButtonManagerControler::buildLists()
{
    for (int tag : { -4, -3, -2, -1, 5, 6, 9 }) m_listAnnotMarkup << makeButton(tag);
    for (int tag : { 0, 1, 2, 7, 8, 4, 15, 17, 16 }) m_listAnnotDrawing << makeButton(tag);
    for (int tag : { 3, 20, 12, 19, 13, 14 }) m_listAnnotPenSignature << makeButton(tag);
    rebuildFavorites();
}

// Replaces the favourite buttons with new ones read from the settings. If the favourites are on
// show, the model is left empty, so the caller must go on to reloadGrid.
void QYLAnnotButtonManagerControler::rebuildFavorites()
{
    if (m_grid && m_grid->isDragging()) m_grid->cancelDragging();
    // Has to come before the deletion, since the model would otherwise hold pointers to deleted
    // buttons and the next repaint would use them.
    if (m_model && m_annotGroup == 4) m_model->reset({});
    qDeleteAll(m_listAnnotFavorite);
    m_listAnnotFavorite = QYLAnnotButtonFavoritesController::getFavAnnotButtons();
    for (int i = 0; i < m_listAnnotFavorite.size(); ++i) {
        QToolButton *b = m_listAnnotFavorite[i];
        b->setParent(m_buttonHolder);
        const int tag = QYLAnnotButtonFavoritesController::tagOfButton(b);
        // An entry without a tool keeps its placeholder button, so button i still stands for
        // stored entry i; it just gets no styled image.
        if (tag == QYLAnnotButtonFavoritesController::kNoTag) continue;
        const QImage styled = QYLAnnotButtonFavoritesController::getAnnotButtonImageByType(
            tag, QYLAnnotButtonFavoritesController::getAnnotColorAtIndex(i));
        if (!styled.isNull()) b->setProperty("styledImage", styled);
    }
}

// The group numbers are not tab positions: 1 is ink and signature, 2 is drawing, 4 is favourites,
// and any other value falls back to markup. The reference is to the member itself, so its contents
// change when the favourites are rebuilt.
const QList<QToolButton *> &QYLAnnotButtonManagerControler::currentListAnnot() const
{
    switch (m_annotGroup) {
    case 1: return m_listAnnotPenSignature;
    case 2: return m_listAnnotDrawing;
    case 4: return m_listAnnotFavorite;
    default: return m_listAnnotMarkup;
    }
}

QList<QAbstractButton *> QYLAnnotButtonManagerControler::segmentButtons() const { return m_segments->buttons(); }
int QYLAnnotButtonManagerControler::selectedSegment() const { return m_segments->checkedId(); }

int QYLAnnotButtonManagerControler::gridInset() const { return isPad() ? 15 : 10; }

// Cell size for three columns, or for four or five on a phone held sideways. The delegate's size
// hint comes from here, so the grid must be laid out again when the picker's size changes.
QSizeF QYLAnnotButtonManagerControler::itemSize() const
{
    // The grid's width less its insets.
    const double W = width() - 2.0 * gridInset();
    if (isPad()) {
        // With the tablet's width of 320, W is 290 and (290 - 60) / 3 is 76.67, rounded up to 77.
        // The extra 20 in height make room for the title.
        const double w = std::ceil((W - 60) / 3);
        return QSizeF(w, w + 20);
    }
    // A square screen counts as upright. At a width of 390, W is 370 and a cell is about 106.67
    // wide.
    if (width() <= height()) {
        const double w = (W - 50) / 3;
        return QSizeF(w, w + 20);
    }
    // At 800 by 400 the ratio is 2, so there are five columns of (780 - 60) / 5 = 144. At 600 by
    // 450 it is 1.33, giving four of (580 - 50) / 4 = 132.5. The qMax guards against division by a
    // zero height.
    const int n = double(width()) / double(qMax(1, height())) > 1.5 ? 5 : 4;
    const double w = (W - (10.0 * n + 10)) / n;
    return QSizeF(w, w);
}

int QYLAnnotButtonManagerControler::tagAtRow(int row) const
{
    return QYLAnnotButtonFavoritesController::tagOfButton(m_model->buttonAt(row));
}

QRect QYLAnnotButtonManagerControler::deleteBadgeRect(int row) const
{
    const QRect cell = m_grid->visualRect(m_model->index(row));
    // A row that does not exist has no valid cell and gives an empty rectangle, which contains no
    // point, so no tap can hit it.
    return cell.isValid() ? QRect(cell.topLeft(), QSize(30, 30)) : QRect();
}

void QYLAnnotButtonManagerControler::layoutViews()
{
    const int w = width();
    // The bottom bar and the notes hang from this height. On a tablet it is the fixed popover
    // height, so the bar starts at 460 - 44 = 416.
    const int H = isPad() ? 460 : height();
    const int inset = gridInset();
    // The grid spans the view; its items keep the inset from every edge (the view's spacing
    // around each item makes up the rest).
    const int edge = inset - m_grid->spacing();
    // With an inset of 15 and a spacing of 5 the grid starts at 10. At a height of 460 it is 460 -
    // 80 - 20 = 360 high, which leaves the bottom free for the bar; qMax keeps a tiny window from
    // giving negative sizes.
    m_grid->setGeometry(edge, edge, qMax(0, w - 2 * edge), qMax(0, height() - (isPad() ? 80 : 130) - 2 * edge));
    m_favoriteToolbar->setGeometry(0, H - 44, w, 44);
    m_groupTitle->setGeometry(0, 0, w, kTitleHeight);
    m_inkDescription->setGeometry(0, H - 40, w, 40);
    m_hint->setGeometry(0, H - 108, w, 64);
    // Once the navigation bar has taken the tabs as its child, their position is the bar's
    // business and must not be changed from here.
    if (!NavigationController::of(this) || !m_segmentControl->parentWidget() || m_segmentControl->parentWidget() == this) {
        // No navigation bar holds the tabs: they sit over the grid's top inset.
        m_segmentControl->move((w - m_segmentControl->width()) / 2, 0);
        m_segmentControl->raise();
    }
}

void QYLAnnotButtonManagerControler::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutViews();
    // The cell size and the column count follow the picker's size, so turning a phone needs a new
    // layout with new size hints.
    m_grid->doItemsLayout();
    updateTitle();
}

// Moves the tabs, and on a phone the close arrow, into the navigation bar. It runs at each show,
// so it must stand being repeated; without a navigation controller the tabs stay inside the
// picker.
void QYLAnnotButtonManagerControler::placeTabsAndClose()
{
    NavigationController *navigation = NavigationController::of(this);
    if (!navigation) return;
    if (NavigationController::leftBarItem(this) != m_segmentControl) NavigationController::setLeftBarItem(this, m_segmentControl);
    navigation->navigationBar()->setLeftItem(m_segmentControl);
    // Qt hides a widget when its parent changes, so it has to be shown again after the bar has
    // taken it.
    m_segmentControl->show();
    if (m_cancel) {
        m_cancel->show();
        navigation->navigationBar()->setRightWidget(m_cancel);
        // The close arrow takes over as the way out on a phone.
        navigation->navigationBar()->backButton()->hide();
    }
    navigation->navigationBar()->setTranslucent(true);
}

void QYLAnnotButtonManagerControler::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeTabsAndClose();
    // As the picker is about to appear: the switch and the favourites from the settings.
    m_switch->setOn(QYLAnnotButtonFavoritesController::isShowFavoriteToolbar());
    // The stored favourites can change while the picker is hidden, through the shared static
    // functions. The buttons are therefore built anew at each show, and reloadGrid then gives the
    // model the new pointers.
    rebuildFavorites();
    reloadGrid();
}

// Makes row n of the grid button n of the current list. A running drag is cancelled first, since
// its rows lose their meaning when the model is reset.
void QYLAnnotButtonManagerControler::reloadGrid()
{
    if (m_grid->isDragging()) m_grid->cancelDragging();
    m_model->reset(currentListAnnot());
    m_grid->clearSelection();
    m_grid->viewport()->update();
}

// Switches the tab and leaves edit mode. A number outside 0 to 3 keeps the current group but still
// ends editing and reloads the grid.
void QYLAnnotButtonManagerControler::didChangeSegmentControl(int segment)
{
    static const char *const titles[] = { "Markup", "Drawing", "Ink & Signature", "Favorites" };
    // Translates the tab position to the group: tab 1, Drawing, is group 2, and tab 2, Ink &
    // Signature, is group 1.
    static const int groups[] = { 0, 2, 1, 4 };
    if (segment >= 0 && segment < 4) {
        m_groupTitle->setText(QString::fromLatin1(titles[segment]));
        m_annotGroup = groups[segment];
        if (QAbstractButton *b = m_segments->button(segment); b && !b->isChecked()) b->setChecked(true);
    }
    // Reads m_annotGroup, so it has to come after the group is set.
    updateTitle();
    m_favoriteToolbar->setVisible(m_annotGroup == 4);
    m_editing = false;
    m_editButton->setText(QYLLocalized("Edit"));
    reloadGrid();
}

void QYLAnnotButtonManagerControler::updateTitle()
{
    if (!isPad()) m_groupTitle->show();
    m_inkDescription->setVisible(m_annotGroup == 1);
    m_hint->setVisible(m_annotGroup == 4 && m_listAnnotFavorite.isEmpty());
    m_inkDescription->raise();
    m_hint->raise();
}

// Takes the picker out of its presenter for later use. Afterwards it has no parent, so whoever
// called this is responsible for deleting it.
void QYLAnnotButtonManagerControler::detachFromPresenter()
{
    if (m_grid->isDragging()) m_grid->cancelDragging();
    hide();
    // The bar took the tabs and the close button as its children: they are the picker's.
    if (NavigationController *navigation = NavigationController::of(this)) {
        // The right side is emptied only while it holds this picker's arrow, so a widget put there
        // by another screen stays.
        if (m_cancel && m_cancel->parentWidget() == navigation->navigationBar()) navigation->navigationBar()->setRightWidget(nullptr);
        navigation->navigationBar()->setLeftItem(nullptr);
    }
    // Left as the bar's child, the tabs would be deleted with the bar and m_segmentControl would
    // point to nothing. The same holds for the close button below.
    m_segmentControl->setParent(this);
    m_segmentControl->hide();
    if (m_cancel) {
        m_cancel->setParent(this);
        m_cancel->hide();
    }
    setParent(nullptr);
}

void QYLAnnotButtonManagerControler::pressOnCancel()
{
    if (m_dismiss) m_dismiss();
}

// Starts the tool of the tapped cell. The selection is cleared first, so the cell does not stay
// tinted even when the tap leads to nothing.
void QYLAnnotButtonManagerControler::didSelectItemAtRow(int row)
{
    m_grid->clearSelection();
    if (m_editing) return;
    QToolButton *button = m_model->buttonAt(row);
    if (!button) return;
    const int tag = QYLAnnotButtonFavoritesController::tagOfButton(button);
    if (tag == QYLAnnotButtonFavoritesController::kNoTag) return;   // a favourite without a tool
    if (QYLRightToolBarView::isRecordedTool(tag)) QYLRightToolBarView::updateRecentButtonWithTag(tag);
    const bool favorite = m_annotGroup == 4;
    // Read now, while the row still matches the stored list; the report may run later, when the
    // list could have changed.
    const QVariantMap entry = favorite ? QYLAnnotButtonFavoritesController::getAnnotDataAtIndex(row) : QVariantMap();
    QYLWeakDelegate<QYLRightToolBarViewDelegate> delegate = m_delegate;
    // Captures copies and no pointer to the picker, because closing it may destroy it before the
    // report runs. The delegate is held weakly and looked up at the last moment, so one that has
    // gone is skipped.
    auto report = [delegate, tag, favorite, entry] {
        QYLRightToolBarViewDelegate *d = delegate.get();
        if (!d) return;
        if (favorite) d->toolBarDidCallFavoritesActionAtIndex(tag, entry);
        else d->toolBarDidCallActionAtIndex(tag);
    };
    if (isPad()) {
        // The viewer closes its popover itself.
        report();
        return;
    }
    // A phone closes the picker first; the report follows once it has gone.
    if (m_dismiss) m_dismiss();
    dispatchMainAsync(report);
}

// The badges are drawn by the cell delegate according to m_editing, so the grid is reloaded to
// show or remove them.
void QYLAnnotButtonManagerControler::doEditFavorites()
{
    m_editing = !m_editing;
    m_editButton->setText(m_editing ? QYLLocalized("Done") : QYLLocalized("Edit"));
    m_editButton->setProperty("doneStyle", m_editing);
    reloadGrid();
}

// Relies on the row being the stored index. Deleting row 2 of 5 moves entries 3 and 4 up, so the
// buttons and their colours are read again by the new indexes.
void QYLAnnotButtonManagerControler::doDeleteCell(int row)
{
    if (row < 0 || row >= m_model->rowCount()) return;
    QYLAnnotButtonFavoritesController::removeFavoritesAtIndex(row);
    // Comes after the entry has been removed, so a delegate that reads the favourites in this call
    // sees the shortened list.
    if (QYLRightToolBarViewDelegate *d = m_delegate.get()) d->toolBarDidChangeFavorite();
    rebuildFavorites();
    reloadGrid();
}

void QYLAnnotButtonManagerControler::doClearFavorites()
{
    UserDefaults::standard().removeObject(QString::fromLatin1(QYLAnnotButtonFavoritesController::kListKey));
    if (QYLRightToolBarViewDelegate *d = m_delegate.get()) d->toolBarDidChangeFavorite();
    rebuildFavorites();
    reloadGrid();
    UserDefaults::standard().synchronize();
}

void QYLAnnotButtonManagerControler::didChangeFavoriteSwitch(bool on)
{
    QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(on);
    if (QYLRightToolBarViewDelegate *d = m_delegate.get()) d->toolBarDidShowHideFavorite();
}

// The other tabs have a fixed order; a valid cell can be dragged on the favourites tab alone.
bool QYLAnnotButtonManagerControler::canMoveItem(QYLReorderableGridView *, const QModelIndex &index)
{
    return m_annotGroup == 4 && index.isValid();
}

// Called while the drag is under way. It changes the model's order and the target row, while the
// button list and the settings wait for didEndDragging.
void QYLAnnotButtonManagerControler::moveItem(QYLReorderableGridView *, int from, int to)
{
    m_model->move(from, to);
    m_newIndex = to;
}

void QYLAnnotButtonManagerControler::didBeginDragging(QYLReorderableGridView *, const QModelIndex &index)
{
    m_oldIndex = index.row();
    m_newIndex = index.row();
}

void QYLAnnotButtonManagerControler::didEndDragging(QYLReorderableGridView *, const QModelIndex &)
{
    // A favourite dropped where it started writes nothing and reports nothing.
    if (m_oldIndex == m_newIndex || m_annotGroup != 4) return;
    const int from = int(m_oldIndex);
    const int to = int(m_newIndex);
    if (from < 0 || from >= m_listAnnotFavorite.size() || to < 0 || to >= m_listAnnotFavorite.size()) return;
    // The grid has already moved the cell; the list and the stored entries follow it.
    m_listAnnotFavorite.move(from, to);
    QVariantList stored = QYLAnnotButtonFavoritesController::getFavAnnotList();
    // Guards against a stored list shorter than the one on screen; in that case the settings stay
    // as they are.
    if (from < stored.size() && to < stored.size()) {
        stored.move(from, to);
        QYLAnnotButtonFavoritesController::saveFavAnnotList(stored);
    }
    // Marks the move as done, so a second end without a new start would not apply it again.
    m_oldIndex = m_newIndex;
    if (QYLRightToolBarViewDelegate *d = m_delegate.get()) d->toolBarDidChangeFavorite();
}

// Gives up to four different tags in the order in which they were recorded. From 3, 3, 99, -4, 5,
// 0, 1 it returns 3, -4, 5, 0: the repeated 3 is skipped, and so is 99, which has no title.
QList<int> QYLAnnotButtonManagerControler::recentTools()
{
    QList<int> tags;
    for (int tag : QYLRightToolBarView::recentTags()) {
        if (!titleAnnotByTag(tag).isEmpty() && !tags.contains(tag)) tags << tag;
        if (tags.size() == 4) break;
    }
    return tags;
}

// The empty string means that the tag has no tool here, as with 10, 11 and 18. recentTools uses
// that as its filter, so a new tool needs a title to be listed there.
QString QYLAnnotButtonManagerControler::titleAnnotByTag(int tag)
{
    switch (tag) {
    case -4: return QStringLiteral("Highlight");
    case -3: return QStringLiteral("Underline");
    case -2: return QStringLiteral("Strikeout");
    case -1: return QStringLiteral("Squiggly");
    case 0: return QStringLiteral("Line");
    case 1: return QStringLiteral("Rectangle");
    case 2: return QStringLiteral("Oval");
    case 3: return QStringLiteral("Pen");
    case 4: return QStringLiteral("Freetext");
    case 5: return QStringLiteral("Sticky Notes");
    case 6: return QStringLiteral("Record");
    case 7: return QStringLiteral("Polygon");
    case 8: return QStringLiteral("Polyline");
    case 9: return QStringLiteral("Link");
    case 12: return QStringLiteral("Signature");
    case 13: return QStringLiteral("Eraser");
    case 14: return QStringLiteral("Lasso");
    case 15: return QStringLiteral("Call-out");
    case 16: return QStringLiteral("Stamp");
    case 17: return QStringLiteral("Image");
    case 19: return QStringLiteral("Custom Signature");
    case 20: return QStringLiteral("Highlighter");
    default: return QString();
    }
}

// Finds the tool tag for an annotation's subtype name; the comparison is case-sensitive, so
// "Circle" gives 2, shown as Oval, but "circle" does not match. An unknown name gives 0, which is
// also the tag of Line, so the result alone does not tell the two apart.
int QYLAnnotButtonManagerControler::annotTypeFromSubtype(const QString &subtype)
{
    static const std::pair<const char *, int> table[] = {
        { "Text", 5 },       { "Link", 9 },        { "FreeText", 4 }, { "Line", 0 },      { "Square", 1 },   { "Circle", 2 },
        { "Polygon", 7 },    { "PolyLine", 8 },    { "Highlight", -4 }, { "Underline", -3 }, { "Squiggly", -1 }, { "StrikeOut", -2 },
        { "Stamp", 16 },     { "Ink", 3 },         { "Sound", 6 },    { "EraseInk", 13 },  { "LassoInk", 14 },
    };
    for (const auto &[name, tag] : table)
        if (subtype == QLatin1String(name)) return tag;
    return 0;
}

