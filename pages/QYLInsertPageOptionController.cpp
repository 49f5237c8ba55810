/*
 * Builds a grid of page templates and reports the clicked one to a delegate. The constructor fills
 * three lists in step, and the model's rows follow the same order, so a row number picks the
 * template file in choose(). The model holds only names; the item delegate loads the preview
 * images while painting and draws each tile at a size that updateItemSize() hands it. That size
 * follows the widget's width and is worked out again on a resize.
 */
#include "pages/QYLInsertPageOptionController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/QYLWidgetSupport.h"

#include <QHash>
#include <QListView>
#include <QMutex>
#include <QPainter>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Holds the preview's file name, not the image; empty for the blank page.
constexpr int kPreviewRole = Qt::UserRole + 1;

// Preview images, read once per process.
QImage previewImage(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, QImage> images;
    if (name.isEmpty()) return {};
    QMutexLocker lock(&mutex);
    auto it = images.find(name);
    // An image that fails to load is kept too, as a null image, so it is not read again and its
    // tile stays a white box. The lock is held during the read, so a second caller waits instead
    // of loading the same file.
    if (it == images.end()) it = images.insert(name, QImage(AppPaths::resource(QStringLiteral("images/") + name)));
    return it.value();
}

// A tile: the preview fitted into a framed box, the name below it. The blank page has no
// preview and shows an empty white box.
class TileDelegate : public QStyledItemDelegate {
public:
    explicit TileDelegate(QObject *parent) : QStyledItemDelegate(parent) {}
    QSizeF size;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return size.toSize(); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Only the corner of option.rect is used; the extent comes from `size`, the same value
        // sizeHint() reports.
        const QRectF cell = QRectF(option.rect.topLeft(), size);
        // A tile of 125 x 200 gets a box of 115 x 150; the 50 taken from the height leave room for
        // the label, which starts at 160 and ends at 190.
        const QRectF box(cell.left() + 5, cell.top() + 5, size.width() - 10, size.height() - 50);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QImage preview = previewImage(index.data(kPreviewRole).toString());
        if (preview.isNull()) {
            painter->fillRect(box, Qt::white);
        } else {
            // A 600 x 800 preview in a 115 x 150 box becomes 112.5 x 150 and is centred with 1.25
            // free on either side.
            QSizeF fitted = QSizeF(preview.size()).scaled(box.size(), Qt::KeepAspectRatio);
            const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            painter->drawImage(target, preview);
        }
        const qreal border = QYLWidgetSupport::onePixelBorderWidth();
        painter->setPen(QPen(QColor(Qt::lightGray), border));
        painter->setBrush(Qt::NoBrush);
        // The pen straddles the rectangle's edge, so moving it in by half the pen's width keeps
        // the whole frame inside the box.
        painter->drawRect(box.adjusted(border / 2, border / 2, -border / 2, -border / 2));
        QFont font = painter->font();
        font.setPixelSize(13);
        painter->setFont(font);
        painter->setPen(Qt::black);
        const QRectF label(cell.left(), box.bottom() + 5, size.width(), 30);
        painter->drawText(label, Qt::AlignHCenter | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

QYLInsertPageOptionController::QYLInsertPageOptionController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLInsertPageOptionController"));
    setWindowTitle(QYLLocalized("New Page"));
    const QStringList keys = { QStringLiteral("Blank Page"), QStringLiteral("Ruled"), QStringLiteral("Music"),
                               QStringLiteral("Squared"), QStringLiteral("Ruled Slide"),
                               QStringLiteral("Music Slide"), QStringLiteral("Squared Slide") };
    // Must stay in the same order and of the same length as `keys`: the loop below indexes both
    // with one counter. The empty stem marks the blank page, which has neither thumbnail nor PDF.
    const QStringList stems = { QString(), QStringLiteral("ruled-paper-w"), QStringLiteral("musical-paper-w"),
                                QStringLiteral("squared-paper-w"), QStringLiteral("ruled-paper-landscape-w"),
                                QStringLiteral("musical-paper-landscape-w"),
                                QStringLiteral("squared-paper-landscape-w") };
    for (int i = 0; i < keys.size(); ++i) {
        m_bgNames << QYLLocalized(keys[i]);
        m_bgThumbs << (stems[i].isEmpty() ? QString() : stems[i] + QStringLiteral(".png"));
        m_pdfBackgrounds << (stems[i].isEmpty() ? QString() : stems[i] + QStringLiteral(".pdf"));
    }

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // The widget is not shown yet, so Qt holds the resize event back; delivered here it would
    // reach updateItemSize() before the grid exists.
    resize(preferredContentSize());

    m_model = new QStandardItemModel(this);
    for (int i = 0; i < m_bgNames.size(); ++i) {
        auto *item = new QStandardItem(m_bgNames[i]);
        item->setData(m_bgThumbs[i], kPreviewRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    m_gridView = new QListView(this);
    m_gridView->setObjectName(QStringLiteral("gmGridView"));
    m_gridView->setViewMode(QListView::IconMode);
    m_gridView->setFlow(QListView::LeftToRight);
    m_gridView->setWrapping(true);
    m_gridView->setMovement(QListView::Static);
    m_gridView->setResizeMode(QListView::Adjust);
    m_gridView->setUniformItemSizes(true);
    // Clicks are still signalled without a selection, so a tile can be chosen without staying
    // highlighted.
    m_gridView->setSelectionMode(QAbstractItemView::NoSelection);
    m_gridView->setFrameShape(QFrame::NoFrame);
    // Three tiles fill a row exactly: the grid scrolls by wheel and drag without a bar.
    m_gridView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Tiles stand `spacing` apart and as far from the edges: each sits at the top left of
    // a grid cell `spacing` larger than itself, inside an inset of `spacing`.
    const int spacing = itemSpacing();
    m_gridView->setSpacing(0);
    m_gridView->setItemDelegate(new TileDelegate(m_gridView));
    m_gridView->setModel(m_model);
    auto *layout = new QVBoxLayout(this);
    // Right and bottom need no inset, since each grid cell already ends with its own gap.
    layout->setContentsMargins(spacing, spacing, 0, 0);
    layout->addWidget(m_gridView);
    connect(m_gridView, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });
    // Needs the item delegate set above, and gives the tiles their first size.
    updateItemSize();
}

QYLInsertPageOptionController::~QYLInsertPageOptionController() = default;

QSize QYLInsertPageOptionController::preferredContentSize()
{
    return DeviceProfile::current().isPhone() ? QSize(300, 250) : QSize(400, 450);
}

int QYLInsertPageOptionController::itemSpacing() { return DeviceProfile::current().isPhone() ? 3 : 5; }

// A width of 300 on a phone gives tiles 95 wide; with the gap of 3, three cells take 294 of the
// 297 left by the inset. Elsewhere 400 gives 125, and three cells of 130 take 390 of 395.
QSizeF QYLInsertPageOptionController::itemSizeForGridWidth(double gridWidth)
{
    if (DeviceProfile::current().isPhone()) return QSizeF((gridWidth - 15) / 3, 150);
    return QSizeF((gridWidth - 25) / 3, 200);
}

QSizeF QYLInsertPageOptionController::itemSize() const
{
    // The grid as wide as the screen: its inset is part of the width the tiles share.
    return itemSizeForGridWidth(width());
}

void QYLInsertPageOptionController::updateItemSize()
{
    // The cast relies on the constructor having installed a TileDelegate; another delegate there
    // would break it.
    auto *delegate = static_cast<TileDelegate *>(m_gridView->itemDelegate());
    const QSizeF size = itemSize();
    // Rounded down so that three cells never outgrow the row, which would wrap the third tile.
    QSizeF whole(std::floor(size.width()), std::floor(size.height()));
    // The tile height is fixed, so a resize that changes only the height stops here. The
    // delegate's size starts out invalid (-1 x -1), so the first call gets through.
    if (whole == delegate->size) return;
    delegate->size = whole;
    const int spacing = itemSpacing();
    m_gridView->setGridSize(QSize(int(whole.width()) + spacing, int(whole.height()) + spacing));
    m_gridView->doItemsLayout();
}

void QYLInsertPageOptionController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateItemSize();
}

void QYLInsertPageOptionController::choose(int item)
{
    // The delegate is a plain pointer that is not owned: it must outlive this widget or be reset
    // to null first.
    if (!m_delegate || item < 0 || item >= m_pdfBackgrounds.size()) return;
    // Row 0 is the blank page, whose template name is empty, so it has a call of its own.
    if (item == 0) m_delegate->insertPageOptionControllerDidChooseBlankPage();
    else m_delegate->insertPageOptionControllerDidChooseImagePaperWithName(m_pdfBackgrounds[item]);
}

QYLPopoverController *QYLInsertPageOptionController::presentFromRect(const QRect &rect, QWidget *view,
                                                                    QYLInsertPageOptionControllerDelegate *delegate,
                                                                    int arrowDirections)
{
    auto *options = new QYLInsertPageOptionController;
    // The delegate is set before the popover appears, so the first click already finds it. No
    // pointer to either object is kept here; the caller gets the popover to close it later.
    options->setDelegate(delegate);
    auto *popover = new QYLPopoverController(options);
    popover->setPopoverContentSize(preferredContentSize());
    popover->presentPopoverFromRect(rect, view, arrowDirections, false);
    return popover;
}
