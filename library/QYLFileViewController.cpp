/*
 * Shows one folder of a file manager as a grid or a list and pushes a further browser when a
 * folder in it is opened. A load lists the folder, drops null entries, sorts the rest and hands
 * them to the model; the delegate then builds a cell for a row when it is first painted. Cells are
 * keyed by the entry's raw pointer, so they are cleared before the model gets a new list. The
 * collection view adds a range of negative offsets that uncovers the sort toolbar above the first
 * row. Notices about the folder, a finished sync or a new cover lead back to a reload or a
 * repaint.
 */
#include "library/QYLFileViewController.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileOpenHelper.h"
#include "library/QYLGridFileCell.h"
#include "library/QYLListFileCell.h"
#include "frame/NavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLFileManager.h"
#include "store/QYLRecentManager.h"
#include "store/QYLThumbnailQueue.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "widgets/QYLNamedImage.h"
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const char *const kEndingFullSyncNotification = "EndingFullSyncNotification";
// The bound holds for the grid's and the list's cells separately: prepareCell empties the map of
// the current mode when it has reached this size and another cell is wanted.
constexpr int kMaxKeptCells = 512;
// Fewer kept cells than this are not looked at after a scroll.
constexpr int kKeptCellsBeforeRelease = 48;

// A named image drawn by the project (SVG, else PNG) at its own size.
QImage badgeImage(const QString &name)
{
    // A name without a picture is kept too, as a null image, so it is looked up once. The cache
    // has no lock, and pixmaps belong to the GUI thread, so this must not be called from a worker.
    static QHash<QString, QImage> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd()) return it.value();
    QImage image;
    const QString path = QYLNamedImage::pathForName(name);
    if (!path.isEmpty()) {
        const QIcon icon(path);
        const QList<QSize> sizes = icon.availableSizes();
        // An icon that reports no sizes is taken as 22 by 16. The picture is asked for at twice
        // its size and then marked with a ratio of 2: a 22 by 16 badge asks for 44 by 32 pixels,
        // which the ratio brings back to 22 by 16 when drawn.
        const QSize size = sizes.isEmpty() ? QSize(22, 16) : sizes.constFirst();
        const qreal scale = 2;
        image = icon.pixmap(size * scale).toImage();
        image.setDevicePixelRatio(scale);
    }
    cache.insert(name, image);
    return image;
}

QIcon namedIcon(const QString &name)
{
    const QString path = QYLNamedImage::pathForName(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

// Sync states 1, 2 and 3 have a badge and other values give null. One accessory is kept for each
// state and handed to every caller, so a change made to it through one cell would show in the
// others. A state whose picture is missing is remembered as null.
QYLCellAccessoryPtr badgeAccessory(qint64 syncState)
{
    const char *name = syncState == 1 ? "on_cloud" : syncState == 3 ? "uploading_state" : syncState == 2 ? "in_sync" : nullptr;
    if (!name) return nullptr;
    static QHash<qint64, QYLCellAccessoryPtr> shared;
    if (shared.contains(syncState)) return shared.value(syncState);
    const QImage image = badgeImage(QString::fromLatin1(name));
    QYLCellAccessoryPtr accessory;
    if (!image.isNull()) {
        accessory = std::make_shared<QYLCellAccessory>();
        accessory->image = image;
    }
    shared.insert(syncState, accessory);
    return accessory;
}
}

void installAccessoryTapFilter(QYLFileViewController *browser);

// ---- model ----------------------------------------------------------------------------------

QVariant QYLFileListModel::data(const QModelIndex &index, int role) const
{
    // A row for which the model has no entry answers every role with an invalid QVariant, so an
    // index that outlived its row reads as empty.
    const QYLEntityFilePtr file = itemAt(index.row());
    if (!file) return {};
    switch (role) {
    case Qt::DisplayRole: return file->fileName();
    case PathRole: return file->path();
    case FileIDRole: return file->fileID();
    case IsDirectoryRole: return file->isDirectory();
    default: return {};
    }
}

// The list is swapped inside a model reset, which makes the view drop its selection and its layout
// of the old rows. A caller that needs the selection has to put it back afterwards, as
// displayContentWithItems does with syncCollectionSelection.
void QYLFileListModel::setItems(const QYLEntityFileList &items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

// The comparison is exact, case included, and the first match in the current sort order wins; -1
// means that no entry has the name.
int QYLFileListModel::rowOfName(const QString &name) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i)->fileName() == name) return i;
    return -1;
}

// A row outside the list is ignored. beginRemoveRows has to come before the list changes, because
// the slots it triggers in the view still read the old rows.
void QYLFileListModel::removeItemAt(int row)
{
    if (row < 0 || row >= m_items.size()) return;
    beginRemoveRows({}, row, row);
    m_items.removeAt(row);
    endRemoveRows();
}

// ---- delegate -------------------------------------------------------------------------------

QYLFileItemDelegate::QYLFileItemDelegate(QYLFileViewController *browser) : QAbstractItemDelegate(browser), m_browser(browser) {}

// The cells are created without a parent, so nothing but this delegate deletes them.
QYLFileItemDelegate::~QYLFileItemDelegate() { clearCells(); }

// The painted rows go together with the cells, since both are keyed by entry pointers and the row
// numbers mean nothing once the list is replaced or sorted anew. Left in place, a cell could also
// be matched to a later entry that was allocated at the same address.
void QYLFileItemDelegate::clearCells()
{
    qDeleteAll(m_gridCells);
    qDeleteAll(m_listCells);
    m_gridCells.clear();
    m_listCells.clear();
    m_paintedRows.clear();
}

// Frees cells that are not needed near the place shown: the other mode's cells all go, and of the
// current mode's cells those remain whose rows still touch `keep`, a rectangle in viewport
// coordinates. A deleted cell costs no more than being built again when its row is next painted.
void QYLFileItemDelegate::releaseCellsOutside(const QRect &keep)
{
    const bool list = m_browser->viewMode() != 0;
    auto &shown = list ? m_listCells : m_gridCells;
    auto &other = list ? m_gridCells : m_listCells;
    for (auto it = other.begin(); it != other.end(); it = other.erase(it)) {
        // An entry may have a cell in both modes. Its painted row is then kept, because the loop
        // below needs it to judge the cell of the current mode.
        if (!shown.contains(it.key())) m_paintedRows.remove(it.key());
        delete it.value();
    }
    QYLFileCollectionView *view = m_browser->collectionView();
    QYLFileListModel *model = m_browser->model();
    for (auto it = shown.begin(); it != shown.end();) {
        // The row is the one noted at the last paint. A cell with no noted row gives -1, and a row
        // beyond the end of a shortened list is refused as well; both leave the index invalid, and
        // the cell is deleted.
        const int row = m_paintedRows.value(it.key(), -1);
        const QModelIndex index = row >= 0 && row < model->rowCount() ? model->index(row) : QModelIndex();
        if (index.isValid() && view->visualRect(index).intersects(keep)) {
            ++it;
            continue;
        }
        m_paintedRows.remove(it.key());
        delete it.value();
        // erase returns the following entry, which is why the loop header has no increment and the
        // branch that keeps a cell advances by itself.
        it = shown.erase(it);
    }
}

// Looks in the current mode's map alone. The result is null for an entry not painted yet in this
// mode or whose cell has been released, so callers must test it.
QYLFileCell *QYLFileItemDelegate::cellFor(const QYLEntityFile *file) const
{
    return m_browser->viewMode() ? m_listCells.value(file) : m_gridCells.value(file);
}

// A list row is as wide as the viewport and 44 high; the lower bound of 1 keeps the width positive
// while the viewport has none yet. A grid item has the fixed size chosen in setupCollectionView,
// and the spacing around it comes from the grid squares set in applyLayout.
QSize QYLFileItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    if (m_browser->viewMode()) return QSize(std::max(1, m_browser->collectionView()->viewport()->width()), 44);
    return m_browser->gridViewFlowLayout().itemSize.toSize();
}

// Finds the entry's cell or builds it, then renews its size, edit state, badge and selection at
// each paint, so changes in the browser need a repaint and no visit to the cells. configureCell
// runs after the defaults so that a subclass can replace them, and the layout comes last so that
// it takes in everything set before.
QYLFileCell *QYLFileItemDelegate::prepareCell(const QYLEntityFilePtr &file, const QSizeF &size) const
{
    const bool list = m_browser->viewMode() != 0;
    auto &cells = list ? m_listCells : m_gridCells;
    QYLFileCell *cell = cells.value(file.get());
    if (!cell) {
        if (cells.size() >= kMaxKeptCells) {
            // The painted rows are removed while the map can still name its keys. The other mode's
            // cells are left alone, and cells deleted here that are still in view come back at
            // their next paint.
            for (auto it = cells.cbegin(); it != cells.cend(); ++it) m_paintedRows.remove(it.key());
            qDeleteAll(cells);
            cells.clear();
        }
        cell = list ? static_cast<QYLFileCell *>(new QYLListFileCell) : static_cast<QYLFileCell *>(new QYLGridFileCell);
        // The cell is no widget and does not know where it was painted, so its request for a
        // redraw repaints the whole viewport. The guarded pointer covers a request that comes
        // after the viewport has been destroyed.
        QPointer<QWidget> viewport = m_browser->collectionView()->viewport();
        QObject::connect(cell, &QYLFileCell::needsDisplay, cell, [viewport] {
            if (viewport) viewport->update();
        });
        // The entry is given to the cell once, as the cell stays with it until deleted. What can
        // change later is either set again below or assigned directly, as thumbnailDidGenerated
        // does with the cover.
        cell->setFile(file);
        cells.insert(file.get(), cell);
    }
    cell->setBounds(size);
    cell->setEditing(m_browser->isEditing());
    if (list) {
        cell->setAccessoryView(badgeAccessory(file->syncState()));
    } else {
        // Both branches of each choice are written out because the cell is reused: an entry that
        // leaves state 3 must lose its red name, and one that leaves state 1 must return from an
        // opacity of 0.6 to 1. The accessory is cleared here, ahead of configureCell, so that one
        // set there remains.
        cell->nameLabel.textColor = file->syncState() == 3 ? QColor(231, 76, 60) : QColor(Qt::black);
        cell->thumbImageView.opacity = file->syncState() == 1 ? 0.6 : 1.0;
        cell->setAccessoryView(nullptr);
    }
    if (QYLFileEditingData *editing = m_browser->editingData()) cell->setSelected(editing->isSelectedFile(*file));
    m_browser->configureCell(cell, file);
    cell->layoutIfNeeded();
    return cell;
}

// Draws a row through its kept cell. The painter is moved and clipped so that the cell can paint
// from (0, 0) within its own size, and save and restore keep this from reaching the next row. The
// row is noted for releaseCellsOutside. With a rectangle 103 wide and an item 98 wide, the cell
// starts 2.5 in from the left.
void QYLFileItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QYLEntityFilePtr file = m_browser->model()->itemAt(index.row());
    if (!file) return;
    QSizeF size = m_browser->viewMode() ? QSizeF(option.rect.size()) : m_browser->gridViewFlowLayout().itemSize;
    QYLFileCell *cell = prepareCell(file, size);
    m_paintedRows.insert(file.get(), index.row());
    // The grid's item sits centred in its grid square.
    const QPointF origin(option.rect.x() + (option.rect.width() - size.width()) / 2, option.rect.y());
    painter->save();
    painter->translate(origin);
    painter->setClipRect(QRectF(QPointF(0, 0), size));
    if (index.row() == m_browser->revealRow()) m_browser->flashRevealCell(index.row());   // the revealed cell comes into view
    if (index.row() == m_browser->flashRow() && m_browser->flashAlpha() > 0) {
        // The reveal's wash, under the cell's content.
        QColor wash(255, 133, 0);
        wash.setAlphaF(float(m_browser->flashAlpha()));
        // A cell that reports an empty content frame is washed over its whole area.
        painter->fillRect(cell->contentViewFrame().isEmpty() ? QRectF(QPointF(0, 0), size) : cell->contentViewFrame(), wash);
    }
    cell->paint(*painter);
    painter->restore();
}

// ---- collection view ------------------------------------------------------------------------

QYLFileCollectionView::QYLFileCollectionView(QWidget *parent)
    : QYLReorderableGridView(parent), m_wheelEnd(new ClockTimer(this)), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("FileCollectionView"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(false);
    // contentOffsetY takes the scroll bar's value as a number of pixels, which holds only while
    // the view scrolls by pixel; scrolling by item would make it count rows in the list.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_wheelEnd->setSingleShot(true);
    connect(m_wheelEnd, &ClockTimer::timeout, this, [this] {
        // Cleared before the signal, so that a receiver that scrolls the content already finds the
        // burst over.
        m_wheeling = false;
        emit didEndDragging();
    });
    m_animation->setDuration(300);
    // Each step goes through the plain setter, so it is clamped to the range of that moment and
    // announced with didScroll like a scroll by hand.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setContentOffsetY(v.toInt()); });
}

// Joins two sources into one axis: a pull of 30 reads as -30, and without a pull the scroll bar's
// value counts. This works because setContentOffsetY holds the bar at 0 whenever it sets a pull.
int QYLFileCollectionView::contentOffsetY() const { return m_pull > 0 ? -m_pull : verticalScrollBar()->value(); }

int QYLFileCollectionView::maximumOffsetY() const { return std::max(0, verticalScrollBar()->maximum()); }

bool QYLFileCollectionView::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

// The offset is clamped between the fully uncovered strip and the end of the content. With a
// maximum of 500, 620 becomes 500 with no pull, while -10, if the inset is that deep, puts the bar
// at 0 and the pull at 10. didScroll is emitted even when nothing moved.
void QYLFileCollectionView::setContentOffsetY(int y)
{
    y = std::clamp(y, -kTopInset, maximumOffsetY());
    if (y < 0) {
        verticalScrollBar()->setValue(0);
        setPull(-y);
    } else {
        setPull(0);
        verticalScrollBar()->setValue(y);
    }
    emit didScroll();
}

void QYLFileCollectionView::setContentOffsetY(int y, bool animated)
{
    // A running animation is stopped for the plain jump too, as its next step would otherwise
    // overwrite the new offset.
    m_animation->stop();
    if (!animated) {
        setContentOffsetY(y);
        return;
    }
    m_animation->setStartValue(contentOffsetY());
    m_animation->setEndValue(std::clamp(y, -kTopInset, maximumOffsetY()));
    m_animation->start();
}

// A scroll bar cannot go below its minimum of 0, so the space above the first row is made with a
// top viewport margin. It pushes the rows down by the pull, and the top view is moved along. An
// unchanged pull returns early and saves a new layout.
void QYLFileCollectionView::setPull(int pull)
{
    if (pull == m_pull) return;
    m_pull = pull;
    setViewportMargins(m_left, m_pull, m_right, 0);
    placeTopView();
}

void QYLFileCollectionView::setSideInsets(int left, int right)
{
    m_left = left;
    m_right = right;
    // setViewportMargins replaces all the margins at once, so the present pull must be passed
    // along or an uncovered strip would snap shut.
    setViewportMargins(m_left, m_pull, m_right, 0);
}

// The view becomes a child of the collection view itself and not of its viewport, so scrolling the
// rows does not shift it and the parent deletes it. setParent hides a widget, hence the show at
// the end.
void QYLFileCollectionView::setTopView(QWidget *view)
{
    m_topView = view;
    if (view) view->setParent(this);
    placeTopView();
    if (view) view->show();
}

// Without a pull the strip's top is at -kTopInset, wholly above the widget and clipped away; at a
// full pull it reaches 0. It has to be placed again whenever the pull or the width changes.
void QYLFileCollectionView::placeTopView()
{
    if (!m_topView) return;
    // The strip lies in the inset above the first row and moves with the content.
    m_topView->setGeometry(0, m_pull - kTopInset, width(), kTopInset);
    m_topView->raise();
}

void QYLFileCollectionView::resizeEvent(QResizeEvent *event)
{
    QYLReorderableGridView::resizeEvent(event);
    placeTopView();
}

void QYLFileCollectionView::scrollContentsBy(int dx, int dy)
{
    QYLReorderableGridView::scrollContentsBy(dx, dy);
}

// Remembers where the press and the content were, so that a drag is worked out from its start and
// adds up no rounding errors. Stopping the animation lets a press catch moving content. The base
// class still gets the press, which taps and the dragging of items need.
void QYLFileCollectionView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_animation->stop();
        m_pressed = true;
        m_dragging = false;
        m_pressGlobal = event->globalPosition();
        m_pressOffset = contentOffsetY();
    }
    QYLReorderableGridView::mousePressEvent(event);
}

void QYLFileCollectionView::mouseMoveEvent(QMouseEvent *event)
{
    // An entry's drag owns the pointer: the content does not follow it.
    if (m_pressed && !isTracking() && !isDraggingItem() && (event->buttons() & Qt::LeftButton)) {
        // Global positions are needed because a pull moves the viewport under the pointer, which
        // would falsify distances measured inside it.
        const qreal dy = event->globalPosition().y() - m_pressGlobal.y();
        if (!m_dragging && std::abs(dy) >= QApplication::startDragDistance()) m_dragging = true;
        if (m_dragging) {
            // The content follows the pointer: pressed at offset 100 and moved 30 down, it goes to
            // 70. The event then stops here, so the base class does not select rows along the way.
            setContentOffsetY(m_pressOffset - int(std::lround(dy)));
            event->accept();
            return;
        }
    }
    QYLReorderableGridView::mouseMoveEvent(event);
}

void QYLFileCollectionView::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is copied because it has to be cleared before didEndDragging goes out: the browser
    // answers that signal with a scroll of its own, which is no longer part of the drag.
    const bool wasDragging = m_dragging;
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        m_dragging = false;
    }
    if (wasDragging) {
        event->accept();
        // A drag is not a tap: nothing is selected or activated by it (a selection of edit
        // mode, made by earlier taps, stays).
        if (selectionMode() != QAbstractItemView::MultiSelection) selectionModel()->clearSelection();
        emit didEndDragging();
        return;
    }
    QYLReorderableGridView::mouseReleaseEvent(event);
}

void QYLFileCollectionView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas of a touchpad are used as they are, and a wheel notch of 120 units gives 48
    // pixels. Multiplying first keeps fine steps: 15 units give 6 pixels, while 2 units round to 0
    // and are ignored like a purely horizontal turn, so that a parent may take the event.
    const int dy = !pixels.isNull() ? pixels.y() : event->angleDelta().y() * 48 / 120;
    if (dy == 0) {
        event->ignore();
        return;
    }
    m_animation->stop();
    m_wheeling = true;
    setContentOffsetY(contentOffsetY() - dy);
    // A burst of notches is one drag that ends a moment after its last notch.
    m_wheelEnd->start(QYLFileViewController::kWheelBurstEndMs);
    event->accept();
}

// ---- browser --------------------------------------------------------------------------------

QYLFileViewController::QYLFileViewController(const std::shared_ptr<QYLFileManager> &fileManager,
                                             const QYLEntityFilePtr &directory, QWidget *parent)
    : QYLBaseViewController(parent), m_fileManager(fileManager), m_currentDirectory(directory)
{
    setObjectName(QStringLiteral("QYLFileViewController"));
    UserDefaults &defaults = UserDefaults::standard();
    m_viewMode = quint64(defaults.integerForKey(viewModeKeyFor(directory.get(), fileManager.get())));
    // Values other than 0 mean the list, so a negative number in the defaults, which turns huge in
    // the cast, ends as 1 too.
    if (m_viewMode > 1) m_viewMode = 1;
    // The two sort settings are taken together: with a stored mode of 0 neither is read and both
    // members keep their initial values.
    const qint64 sortMode = defaults.integerForKey(QStringLiteral("SortMode"));
    if (sortMode != 0) {
        m_sortMode = quint64(sortMode);
        m_sortBy = quint64(defaults.integerForKey(QStringLiteral("SortBy")));
    }
    m_fileOpenHelper = new QYLFileOpenHelper(this);
    if (directory) setTitle(directory->fileName());
    if (m_fileManager) {
        if (m_fileManager->documentType() == QYLDocumentTypeICloud && !directory) {
            setTitle(QStringLiteral("iCloud"));
            QPointer<QYLFileViewController> self(this);
            const std::shared_ptr<QYLFileManager> manager = m_fileManager;
            // The root is looked up off the main thread, so this browser starts without a folder.
            // The task holds the manager by shared pointer, which keeps it alive until the lookup
            // ends, and the browser only by a guarded pointer, which is read back on the main
            // thread.
            DispatchQueue::global(DispatchQueue::Priority::Low)->async([self, manager] {
                const QString root = manager->rootPath();
                const QYLEntityFilePtr folder = manager->fileWithPath(root);
                dispatchMainAsync([self, folder, root] {
                    if (!self || self->m_currentDirectory || !folder) return;
                    self->m_currentDirectory = folder;
                    if (folder->fileID() != root) self->setTitle(folder->fileName());
                    // setViewMode can be used here because the main thread gets to this after the
                    // constructor has finished and the views exist. It does not save the mode, so
                    // reading it from the defaults writes nothing back.
                    self->setViewMode(quint64(
                        UserDefaults::standard().integerForKey(viewModeKeyFor(folder.get(), self->m_fileManager.get()))));
                    // A browser that is not shown yet needs no load here, as viewWillAppear lists
                    // the folder when it appears.
                    if (self->isVisible()) self->loadDirectoryContent();
                });
            });
        } else if (!directory) {
            // The unchecked cast here, repeated further down, sets a rule: a manager that answers
            // true to isCloudType must be a QYLCloudFileManager.
            m_currentDirectory = m_fileManager->isCloudType()
                                     ? static_cast<QYLCloudFileManager *>(m_fileManager.get())->getFileItemByCloudPath(QStringLiteral("/"))
                                     : m_fileManager->fileWithPath(m_fileManager->rootPath());
            if (!m_currentDirectory && m_fileManager->isCloudType()) {
                // When the cloud manager has no entry for its root, one is made up so that the
                // browser has a folder to list. Its id of "/" is one that loadDirectoryContent
                // accepts without looking it up.
                auto root = std::make_shared<QYLEntityFile>(QStringLiteral("/"), true);
                root->setFileID(QStringLiteral("/"));
                root->setDocumentType(m_fileManager->documentType());
                m_currentDirectory = root;
            }
            if (m_currentDirectory) {
                setTitle(m_currentDirectory->fileName());
                // Read a second time because the key has changed: without a folder it was the
                // manager's name, now it is built from the root's path. The member is set
                // directly, as the toolbar and the collection view are created later and take the
                // mode from it.
                m_viewMode = quint64(std::min<qint64>(
                    1, defaults.integerForKey(viewModeKeyFor(m_currentDirectory.get(), m_fileManager.get()))));
            }
        }
        if (m_fileManager->isCloudType()) {
            const auto *cloud = static_cast<const QYLCloudFileManager *>(m_fileManager.get());
            // The observer is bound to this manager's own cloud manager, so the end of a sync in
            // another cloud service does not reload this browser.
            m_syncObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
                QString::fromLatin1(kEndingFullSyncNotification), NotificationCenter::objectFor(cloud->getCloudManager().get()),
                [this](const QYLNotification &) { endFullSync(); }, this));
        }
        m_directoryObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
            QString::fromLatin1(QYLFileManagerDirectoryContentChangedNotification),
            NotificationCenter::objectFor<QYLFileManager>(m_fileManager.get()),
            [this](const QYLNotification &) { directoryContentDidChange(); }, this));
    }
    (void)Reachability::shared();   // the monitor starts with the first browser

    // The view.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setUpNavigationBarTitleView();
    setupCollectionView();
    // No sender is given, so covers made for other folders are reported too; thumbnailDidGenerated
    // sorts them out by path.
    m_coverObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
        QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification), QVariant(),
        [this](const QYLNotification &n) { thumbnailDidGenerated(n.userInfo.value(QStringLiteral("Path")).toString()); }, this));
    m_delayedSync = new ClockTimer(this);
    m_delayedSync->setSingleShot(true);
    connect(m_delayedSync, &ClockTimer::timeout, this, [this] {
        if (m_fileManager && m_fileManager->isCloudType())
            static_cast<QYLCloudFileManager *>(m_fileManager.get())->performFullSync();
    });
    setAllowEdit(true);
}

QYLFileViewController::~QYLFileViewController()
{
    endCopyMove();
    // A drag the view ends while it goes reports to no one: this browser is half gone then.
    if (m_collectionView) {
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDragDelegate(nullptr);
    }
    // The cells go before the model and the view they paint for.
    if (m_itemDelegate) m_itemDelegate->clearCells();
}

// The view mode is remembered for each folder by its path with the home part abbreviated. While no
// folder is known the manager's name is the key, and without a manager either it is the bare word.
QString QYLFileViewController::viewModeKeyFor(const QYLEntityFile *folder, const QYLFileManager *manager)
{
    if (folder) return QStringLiteral("ViewMode") + QYLEntityFile::abbreviateHome(folder->path());
    if (manager) return manager->fileManagerName();
    return QStringLiteral("ViewMode");
}

// With a home of "/data/me/", "/data/me/Docs/a" gives "/Docs/a", "/data/me" gives a null string
// and "/data/me2/x" comes back unchanged, because the character after the home path must be a
// slash.
QString QYLFileViewController::lastFolderPathFor(const QString &path, const QString &home)
{
    // Only a path below the home folder, at a path-component boundary, is cut.
    QString base = home;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    // An empty home or the root folder itself would count as the start of every absolute path, so
    // nothing is cut for them.
    if (base.isEmpty() || base == QLatin1String("/")) return path;
    if (path == base) return QString();
    if (path.startsWith(base + QLatin1Char('/'))) return path.mid(base.size());
    return path;
}

// Sorts in place by name (1), date (2) or size (3); another key leaves the order alone. Folders
// precede files in both directions, and a mode other than 1 means descending: files of 10, 30 and
// 20 bytes by size become 30, 20, 10. Names are compared without regard to case and not by number
// value, so "file10" precedes "file2".
void QYLFileViewController::sortItems(QYLEntityFileList &items, quint64 sortBy, quint64 sortMode, bool byLastOpened)
{
    if (sortBy < 1 || sortBy > 3) return;
    const bool ascending = sortMode == 1;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto byName = [&collator](const QYLEntityFilePtr &a, const QYLEntityFilePtr &b) {
        return collator.compare(a->fileName(), b->fileName());
    };
    std::stable_sort(items.begin(), items.end(), [&](const QYLEntityFilePtr &a, const QYLEntityFilePtr &b) {
        if (a->isDirectory() != b->isDirectory()) return a->isDirectory();
        int c = 0;
        switch (sortBy) {
        case 1: c = byName(a, b); break;
        case 2:
            if (byLastOpened) c = a->lastOpened() < b->lastOpened() ? -1 : b->lastOpened() < a->lastOpened() ? 1 : 0;
            else c = a->lastModified() < b->lastModified() ? -1 : b->lastModified() < a->lastModified() ? 1 : 0;
            break;
        case 3:
            c = a->totalBytes() < b->totalBytes() ? -1 : a->totalBytes() > b->totalBytes() ? 1 : 0;
            // Equal sizes go by name ascending, in both directions.
            if (c == 0) return byName(a, b) < 0;
            break;
        }
        // Equal entries give false in either direction, as the strict order that std::stable_sort
        // requires; entries with the same name or date therefore keep the order they were listed
        // in.
        return ascending ? c < 0 : c > 0;
    });
}

// The constructor calls this before the label exists. The window title then holds the text, and
// setUpNavigationBarTitleView copies it from there. The bar is touched only while this browser is
// the top screen, so a covered one does not overwrite another's title.
void QYLFileViewController::setTitle(const QString &title)
{
    setWindowTitle(title);
    if (m_titleLabel) m_titleLabel->setText(title);
    if (NavigationController *nav = NavigationController::of(this))
        if (nav->topViewController() == this) nav->navigationBar()->setTitle(title);
}

void QYLFileViewController::setUpNavigationBarTitleView()
{
    const bool phone = DeviceProfile::current().isPhone();
    m_titleView = new QWidget(this);
    m_titleView->setObjectName(QStringLiteral("BrowserTitleView"));
    m_titleView->resize(phone ? 200 : 400, 44);
    m_titleView->hide();   // the navigation bar shows the title; the view keeps the two lines' layout
    m_titleLabel = new QLabel(windowTitle(), m_titleView);
    // A file or folder name is shown as written; automatic detection would read one that contains
    // tags as rich text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont(QStringLiteral("HelveticaNeue"));
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::Medium);
    m_titleLabel->setFont(titleFont);
    m_subtitleLabel = new QLabel(m_titleView);
    m_subtitleLabel->setTextFormat(Qt::PlainText);
    m_subtitleLabel->setAlignment(Qt::AlignCenter);
    QFont subFont(QStringLiteral("HelveticaNeue"));
    subFont.setPixelSize(15);
    m_subtitleLabel->setFont(subFont);
    m_subtitleLabel->hide();
    QPalette pal = m_titleView->palette();
    pal.setColor(QPalette::WindowText, phone ? Qt::white : Qt::black);
    m_titleLabel->setPalette(pal);
    m_subtitleLabel->setPalette(pal);
    updateTitleViewLayout();
}

// Places one centred line or two stacked ones. A lone title 20 high starts at 12 in the usual
// height of 44 and at 6 in the 32 of a phone in landscape; with a subtitle it moves up to 0.
void QYLFileViewController::updateTitleViewLayout()
{
    if (!m_titleView) return;
    const bool phone = DeviceProfile::current().isPhone();
    const bool landscape = width() > height();
    const int height = phone && landscape ? 32 : 44;
    m_titleView->resize(m_titleView->width(), height);
    const int w = m_titleView->width();
    const int subtitleHeight = phone && landscape ? 15 : 18;
    // isHidden asks for the label's own flag. isVisible would not do, since the title view around
    // it is hidden and the answer would be false for a subtitle that is switched on.
    if (m_subtitleLabel->isHidden()) {
        m_titleLabel->setGeometry(0, (height - 20) / 2, w, 20);
    } else {
        m_titleLabel->setGeometry(0, 0, w, 20);
        m_subtitleLabel->setGeometry(0, phone && landscape ? 21 : 24, w, subtitleHeight);
    }
}

void QYLFileViewController::setupCollectionView()
{
    const bool phone = DeviceProfile::current().isPhone();
    if (phone) {
        m_gridLayout.minimumInteritemSpacing = 5;
        m_gridLayout.minimumLineSpacing = 10;
        m_gridLayout.sectionInset = QMarginsF(5, 10, 5, 10);
        m_gridLayout.itemSize = QSizeF(98, 146);
    } else {
        m_gridLayout.minimumInteritemSpacing = 20;
        m_gridLayout.minimumLineSpacing = 20;
        m_gridLayout.sectionInset = QMarginsF(20, 20, 20, 20);
        m_gridLayout.itemSize = QSizeF(145, 228);
    }
    m_listLayout.itemSize = QSizeF(0, 44);   // the collection view's width by 44

    m_model = new QYLFileListModel(this);
    m_collectionView = new QYLFileCollectionView(this);
    m_itemDelegate = new QYLFileItemDelegate(this);
    m_collectionView->setModel(m_model);
    m_collectionView->setItemDelegate(m_itemDelegate);
    m_collectionView->setDropToTargetLocation(m_gridLayout.dropToTargetLocation);
    m_collectionView->setDataSource(this);
    m_collectionView->setDragDelegate(this);
    QPalette pal = m_collectionView->palette();
    pal.setColor(QPalette::Base, Qt::white);
    m_collectionView->setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_collectionView);

    // Created without a parent; setTopView below makes the collection view its owner. The toolbar
    // is given the current mode and sort order here because both were read before it existed.
    m_sortToolbar = new QYLUtilityToolbar(nullptr, m_fileManager != nullptr);
    m_sortToolbar->setObjectName(QStringLiteral("BrowserSortToolbar"));
    m_sortToolbar->setToolbarDelegate(this);
    m_sortToolbar->setViewMode(m_viewMode);
    m_sortToolbar->setSortBy(m_sortBy, m_sortMode);
    m_collectionView->setTopView(m_sortToolbar);
    applyLayout();

    // setModel gives the view its selection model, so this connection must come after it and would
    // have to be made again if the view got another model.
    connect(m_collectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QYLFileViewController::collectionSelectionChanged);
    connect(m_collectionView, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        if (isEditing()) return;   // in edit mode a tap selects
        m_collectionView->selectionModel()->clearSelection();   // deselected, as a tap leaves it
        didSelectItem(index.row());
    });
    connect(m_collectionView, &QYLFileCollectionView::didEndDragging, this, [this] { adjustShowHideToolbarInCollectionView(); });
    // Scrolled on: the cells a quarter of a screen and more away from the new place go, from the
    // event loop after the scroll (never from inside a paint; rows are measured where they are now).
    connect(m_collectionView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // One scroll can change the value many times before the event loop runs; the flag lets all
        // of those changes share a single release.
        if (m_cellReleasePending) return;
        m_cellReleasePending = true;
        QTimer::singleShot(0, this, [this] {
            m_cellReleasePending = false;
            if (!m_itemDelegate || m_itemDelegate->keptCellCount() < kKeptCellsBeforeRelease) return;
            const QRect visible = m_collectionView->viewport()->rect();
            // With a viewport 800 high, cells up to 200 above and 200 below it are kept, so a
            // short scroll back finds them ready.
            m_itemDelegate->releaseCellsOutside(visible.adjusted(0, -visible.height() / 4, 0, visible.height() / 4));
        });
    });
    installAccessoryTapFilter(this);
    connect(m_collectionView, &QYLFileCollectionView::didScroll, this, [this] {
        // Outside a drag an offset inside the strip's margin does not stay.
        if (m_collectionView->isDragging() || m_collectionView->isAnimating()) return;
        const int y = m_collectionView->contentOffsetY();
        // This emits didScroll again and re-enters this slot, which ends there because the offset
        // is now 0. A fully uncovered strip, at exactly -kTopInset, is left as it is.
        if (y > -QYLFileCollectionView::kTopInset && y < 0) m_collectionView->setContentOffsetY(0);
    });
}

void QYLFileViewController::applyLayout()
{
    const QYLRevealFlowLayout &layout = currentLayout();
    if (m_viewMode) {
        m_collectionView->setViewMode(QListView::ListMode);
        m_collectionView->setFlow(QListView::TopToBottom);
        m_collectionView->setWrapping(false);
        // An invalid size switches the grid squares off, so the rows take their size from the
        // delegate's sizeHint again after a change from the grid.
        m_collectionView->setGridSize(QSize());
        m_collectionView->setSpacing(0);
        m_collectionView->setSideInsets(0, 0);
    } else {
        m_collectionView->setViewMode(QListView::IconMode);
        m_collectionView->setFlow(QListView::LeftToRight);
        m_collectionView->setWrapping(true);
        // Icon mode would let items be moved about freely; Static holds each one in its square.
        // Adjust below lays the squares out anew when the width changes.
        m_collectionView->setMovement(QListView::Static);
        m_collectionView->setResizeMode(QListView::Adjust);
        m_collectionView->setSpacing(0);
        // Each grid square holds an item and the spacing after it; the side insets are the
        // viewport's margins less the half spacing the squares add.
        m_collectionView->setGridSize(QSize(int(layout.itemSize.width() + layout.minimumInteritemSpacing),
                                            int(layout.itemSize.height() + layout.minimumLineSpacing)));
        // On a phone a square is 98 + 5 = 103 wide and 146 + 10 = 156 high; half the spacing is 2
        // after rounding down, and the inset of 5 leaves a margin of 3. Elsewhere the squares are
        // 165 by 248 and the margin is 20 - 10 = 10.
        const int half = int(layout.minimumInteritemSpacing / 2);
        m_collectionView->setSideInsets(std::max(0, int(layout.sectionInset.left()) - half),
                                        std::max(0, int(layout.sectionInset.right()) - half));
    }
    // The view may now measure one item and use its size for all of them, so sizeHint must not
    // come to depend on the row.
    m_collectionView->setUniformItemSizes(true);
}

void QYLFileViewController::setAllowEdit(bool allow)
{
    m_allowEdit = allow;
    updateBarButtonItems();
}

// Builds the bar's right side anew for the present state instead of changing the old buttons, so
// it has to run after each change of edit state or of the permission to edit. Outside a navigation
// controller it does nothing; viewWillAppear calls it again once the browser is shown.
void QYLFileViewController::updateBarButtonItems()
{
    NavigationController *nav = NavigationController::of(this);
    if (!nav) return;
    // On phones the root browser shows the side panel's button.
    if (DeviceProfile::current().isPhone() && nav->rootViewController() == this && !isEditing() &&
        !NavigationController::leftBarItem(this))
        NavigationController::setLeftBarItem(this, QYLSidePanelController::leftButtonForCenterPanel(this));
    // The right side belongs to the top screen. A covered browser leaves it alone and gets its
    // buttons when it appears again.
    if (nav->topViewController() != this) return;
    if (!m_allowEdit) {
        nav->navigationBar()->setRightWidget(nullptr);
        return;
    }
    // The bar deletes the items it replaces later: hidden now, so that one edit button shows.
    if (m_editButton && m_editButton->parentWidget()) m_editButton->parentWidget()->hide();
    auto *right = new QWidget;
    right->setObjectName(QStringLiteral("BrowserRightItems"));
    auto *row = new QHBoxLayout(right);
    row->setContentsMargins(0, 0, 0, 0);
    auto *edit = new QToolButton(right);
    edit->setObjectName(QStringLiteral("BrowserEditButton"));
    edit->setText(QYLLocalized(isEditing() ? "Done" : "Edit"));
    edit->setAutoRaise(true);
    connect(edit, &QToolButton::clicked, this, [this] { setEditing(!isEditing(), true); });
    row->addWidget(edit);
    m_editButton = edit;
    // The former sync button goes away with the container it sits in, so the pointer is reset
    // before it is decided whether there is a new one.
    m_syncBarButton = nullptr;
    // The manual button is offered for a cloud folder outside edit mode, and only while the sync
    // option is 0.
    if (UserDefaults::standard().integerForKey(QStringLiteral("QYLSyncOption")) == 0 && m_fileManager &&
        m_fileManager->isCloudType() && !isEditing()) {
        auto *sync = new QToolButton(right);
        sync->setObjectName(QStringLiteral("BrowserSyncButton"));
        sync->setIcon(namedIcon(QStringLiteral("btn_sync")));
        sync->setToolTip(QYLLocalized("Sync"));
        sync->setAutoRaise(true);
        connect(sync, &QToolButton::clicked, this, [this, sync] { manualSync(sync); });
        row->addWidget(sync);
        m_syncBarButton = sync;
    }
    nav->navigationBar()->setRightWidget(right);
}

// Asks for the actual type and not for isCloudType; without a manager the answer is false.
bool QYLFileViewController::useAsyncCall() const
{
    return m_fileManager && dynamic_cast<QYLCloudFileManager *>(m_fileManager.get()) != nullptr;
}

// ---- appearance -----------------------------------------------------------------------------

void QYLFileViewController::showEvent(QShowEvent *event)
{
    QYLBaseViewController::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimized window is
    // restored. The browser did not leave the screen stack then, so it neither reloads nor resets;
    // hideEvent makes the same distinction.
    if (event->spontaneous()) return;
    viewWillAppear();
    QPointer<QYLFileViewController> self(this);
    // Deferred to the next turn of the main queue, so that the show is finished first. By then the
    // browser may be deleted or hidden again, and both are checked.
    dispatchMainAsync([self] {
        if (self && self->isVisible()) self->viewDidAppear();
    });
}

void QYLFileViewController::hideEvent(QHideEvent *event)
{
    QYLBaseViewController::hideEvent(event);
    if (!event->spontaneous()) viewDidDisappear();
}

void QYLFileViewController::viewWillAppear()
{
    m_reachabilityObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
        QString::fromLatin1(kQYLReachabilityChangedNotification), QVariant(),
        [this](const QYLNotification &) { reachabilityChanged(); }, this));
    updateBarButtonItems();
    // Only the first appearance starts at the top, with the strip covered; a browser that is
    // returned to keeps its place.
    if (!m_resetedOffsetWhenAppear) {
        m_resetedOffsetWhenAppear = true;
        m_collectionView->setContentOffsetY(0);
    }
    // A listing during edit mode is left as it is, so the entries being worked on are not
    // exchanged merely because the browser came back into view.
    if (!isEditing()) loadDirectoryContent();
    if (m_currentDirectory && !m_currentDirectory->path().isEmpty()) {
        UserDefaults &defaults = UserDefaults::standard();
        // The folder is stored relative to the home folder where it lies below it, together with
        // its document type. A folder with an empty path is not recorded and the previous record
        // stays.
        defaults.setObject(QStringLiteral("LastFolderPath"), lastFolderPathFor(m_currentDirectory->path(), AppPaths::home()));
        defaults.setInteger(QStringLiteral("LastFolderType"), m_currentDirectory->documentType());
        defaults.synchronize();
    }
}

void QYLFileViewController::viewDidAppear()
{
    displayRevealFile();
    // One sync a second after the browser appears: a browser left and entered again
    // within the second starts one.
    if (m_fileManager && m_fileManager->isCloudType()) m_delayedSync->start(kDelayedSyncMs);
}

// Giving up the observer means a hidden browser does not react to the network; viewWillAppear
// registers a new one.
void QYLFileViewController::viewDidDisappear() { m_reachabilityObserver = QYLObserverToken(); }

void QYLFileViewController::resizeEvent(QResizeEvent *event)
{
    QYLBaseViewController::resizeEvent(event);
    updateTitleViewLayout();
    // List rows take their width from the viewport in sizeHint, so they must be measured again.
    // The grid needs no call, as its resize mode is Adjust.
    if (m_viewMode) m_collectionView->doItemsLayout();
    centerInfoView();
}

// ---- listing --------------------------------------------------------------------------------

QYLEntityFileList QYLFileViewController::listFolder(const QYLEntityFile &folder) const
{
    if (!m_fileManager) return {};
    // Cloud managers list a folder by its id, others by its path; loadDirectoryContent keeps to
    // the same rule.
    return m_fileManager->listFiles(m_fileManager->isCloudType() ? folder.fileID() : folder.path(), 0);
}

// Lists the current folder on the calling thread and shows the result; without a manager or a
// folder it leaves the display unchanged. For a cloud folder it first makes sure that the id is
// still known, since a sync may have replaced it.
void QYLFileViewController::loadDirectoryContent()
{
    if (!m_fileManager || !m_currentDirectory) return;
    ++m_listingCount;
    if (!m_fileManager->isCloudType()) {
        displayContentWithItems(m_fileManager->listFiles(m_currentDirectory->path(), 0));
        return;
    }
    auto *cloud = static_cast<QYLCloudFileManager *>(m_fileManager.get());
    const QString id = m_currentDirectory->fileID();
    // A null id and the root's "/" are accepted without a lookup, which also covers the root entry
    // the constructor makes up.
    const bool known = id.isNull() || id == QLatin1String("/") || cloud->getFileItemByFileID(id) != nullptr;
    if (!known) {
        // The folder was made again by a sync under a new id: found by its cloud path.
        const QYLEntityFilePtr found = cloud->getFileItemByCloudPath(m_currentDirectory->path());
        if (!found) {
            if (NavigationController *nav = NavigationController::of(this)) {
                const QList<QWidget *> stack = nav->viewControllers();
                if (stack.size() >= 2) {
                    // Back to the second screen: pop every screen above it (deferred, as this may be one).
                    QPointer<NavigationController> navigation(nav);
                    QPointer<QWidget> second(stack.at(1));
                    dispatchMainAsync([navigation, second] {
                        if (!navigation || !second) return;
                        // The loop ends at the second screen, or with two screens left should that
                        // one no longer be in the stack. Both pointers are guarded because the
                        // controller or the screen may be gone when this runs.
                        while (navigation->topViewController() && navigation->topViewController() != second &&
                               navigation->viewControllers().size() > 2)
                            navigation->popViewController(true);
                    });
                }
            }
            displayContentWithItems({});
            return;
        }
        // The entry is shared by pointer with whoever passed it in, so those holders see the new
        // id as well.
        m_currentDirectory->setFileID(found->fileID());
    }
    displayContentWithItems(m_fileManager->listFiles(m_currentDirectory->fileID(), 0));
}

// The order matters. The entries are marked and sorted before the model copies them, the editing
// data finds its selected files among the new entries, the cells go while their old entries are
// still in the model, and the view's selection comes last because the model's reset clears it.
void QYLFileViewController::displayContentWithItems(const QYLEntityFileList &items)
{
    m_items.clear();
    for (const QYLEntityFilePtr &item : items)
        if (item) m_items << item;
    if (m_editingData) {
        for (const QYLEntityFilePtr &item : std::as_const(m_items))
            item->setIsFavorite(QYLFavoriteManager::shareInstance().isFavorite(*item));
    }
    setSortBy(m_sortBy, m_sortMode);
    if (m_editingData) m_editingData->updateSelectionFromItem(m_items);
    m_itemDelegate->clearCells();
    m_model->setItems(m_items);
    if (m_editingData) syncCollectionSelection();
    if (m_items.isEmpty()) displayRootInfo();
    else if (m_infoView) m_infoView->hide();
}

// Sorts the browser's own list and records the order, but the model holds a separate copy. A
// caller has to clear the cells and pass m_items to the model afterwards for the new order to be
// seen.
void QYLFileViewController::setSortBy(quint64 sortBy, quint64 mode)
{
    sortItems(m_items, sortBy, mode);
    m_sortBy = sortBy;
    m_sortMode = mode;
    if (m_sortToolbar) m_sortToolbar->setSortBy(sortBy, mode);
}

// The choice is stored under keys common to all folders, so browsers created later start with it,
// while one already open keeps its own order.
void QYLFileViewController::utilityToolbarDidChangeSortBy(QYLUtilityToolbar *, quint64 sortBy, quint64 sortMode)
{
    setSortBy(sortBy, sortMode);
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setInteger(QStringLiteral("SortBy"), qint64(sortBy));
    defaults.setInteger(QStringLiteral("SortMode"), qint64(sortMode));
    defaults.synchronize();
    m_itemDelegate->clearCells();
    m_model->setItems(m_items);
}

// Applies a mode without storing it; utilityToolbarDidSelectViewMode stores it when the user
// chooses. Values above 1 count as 1, and choosing the present mode again changes nothing, the
// scroll position included.
void QYLFileViewController::setViewMode(quint64 mode)
{
    if (mode > 1) mode = 1;
    if (mode == m_viewMode) return;
    m_viewMode = mode;
    // Read before applyLayout, since the new layout changes the scroll range. doItemsLayout then
    // runs at once, so that the offset set after it is clamped to the new range.
    const int offset = m_collectionView ? m_collectionView->contentOffsetY() : 0;
    if (m_collectionView) {
        applyLayout();
        m_collectionView->doItemsLayout();
        // Only a shown strip stays shown; any other place starts from the top.
        m_collectionView->setContentOffsetY(offset == -QYLFileCollectionView::kTopInset ? offset : 0);
    }
    if (m_sortToolbar) m_sortToolbar->setViewMode(mode);
}

void QYLFileViewController::utilityToolbarDidSelectViewMode(QYLUtilityToolbar *, quint64 viewMode)
{
    setViewMode(viewMode);
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setInteger(viewModeKeyFor(m_currentDirectory.get(), m_fileManager.get()), qint64(m_viewMode));
    defaults.synchronize();
}

// Lets the strip settle after a drag: past half of the inset it opens fully, otherwise it closes.
// If the inset were 40, -21 would open it and -20 would close it. An offset of 0 or more is
// ordinary scrolling and is left alone.
void QYLFileViewController::adjustShowHideToolbarInCollectionView()
{
    const int y = m_collectionView->contentOffsetY();
    if (y >= 0) return;
    m_collectionView->setContentOffsetY(y < -QYLFileCollectionView::kTopInset / 2 ? -QYLFileCollectionView::kTopInset : 0,
                                        true);
}

void QYLFileViewController::didSelectItem(int row)
{
    const QYLEntityFilePtr entry = m_model->itemAt(row);
    if (!entry || isEditing()) return;
    if (entry->isDirectory()) {
        // The new browser shares the file manager and the delegate. It is created without a parent
        // for the navigation controller to take, and deleted at once when there is none.
        auto *browser = new QYLFileViewController(m_fileManager, entry);
        browser->setDelegate(m_delegate);
        if (NavigationController *nav = NavigationController::of(this)) nav->pushViewController(browser, true);
        else delete browser;
        return;
    }
    // The helper refuses a file that is gone, empty or of a type nothing shows; only a
    // file it opens is recorded (it records it itself).
    m_fileOpenHelper->openFile(entry, this, m_fileManager);
}

// ---- notices --------------------------------------------------------------------------------

void QYLFileViewController::directoryContentDidChange()
{
    // A hidden browser only notes that it is out of date, which saves listing a folder nobody
    // sees; reloadDirectoryContentIfNeeded catches up later.
    m_needReload = true;
    if (isVisible()) {
        loadDirectoryContent();
        m_needReload = false;
    }
}

void QYLFileViewController::reloadDirectoryContentIfNeeded()
{
    if (!m_needReload) return;
    loadDirectoryContent();
    m_needReload = false;
}

void QYLFileViewController::endFullSync()
{
    directoryContentDidChange();
    m_isFullSyncDone = true;
}

// Puts a finished cover into the cell that shows its file, without a full reload where possible.
// The list mode returns at once. Paths are standardized on both sides, as the same file may be
// written in different ways.
void QYLFileViewController::thumbnailDidGenerated(const QString &path)
{
    if (m_viewMode == 1) return;
    const QString noticePath = VUQStringExtension::standardizedPath(path);
    QString folderPath;
    if (m_currentDirectory) {
        folderPath = m_fileManager && m_fileManager->isCloudType() ? m_fileManager->getFileCachePath(m_currentDirectory->fileID())
                                                                   : m_currentDirectory->path();
        folderPath = VUQStringExtension::standardizedPath(folderPath);
    }
    // For a cloud folder the comparison uses its cache folder, where the file lies on disk.
    // Without a current folder the path is null and the notice is let through.
    if (!folderPath.isNull() && folderPath != QFileInfo(noticePath).path()) return;
    // A visible cloud browser reloads here, which deletes its cells. The loop below then finds
    // none for the entry, and the cover is taken up when the cell is built at the next paint.
    if (m_fileManager && m_fileManager->isCloudType()) directoryContentDidChange();
    const QRect visible = m_collectionView->viewport()->rect();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row);
        if (!m_collectionView->visualRect(index).intersects(visible)) continue;
        const QYLEntityFilePtr entry = m_model->itemAt(row);
        if (entry->isDirectory() || VUQStringExtension::standardizedPath(entry->pdfFilePath()) != noticePath) continue;
        // A cover that cannot be read leaves the cell's present picture in place.
        const QImage cover = entry->thumbnailImage();
        if (QYLFileCell *cell = m_itemDelegate->cellFor(entry.get()); cell && !cover.isNull()) {
            cell->thumbImageView.image = cover;
            m_collectionView->viewport()->update(m_collectionView->visualRect(index));
        }
        return;
    }
}

// Shows the explanation only in the empty root of the cloud container; an empty subfolder stays
// blank. The view is built at the first need and afterwards hidden and shown by
// displayContentWithItems.
void QYLFileViewController::displayRootInfo()
{
    if (!m_fileManager || !m_currentDirectory) return;
    if (m_fileManager->documentType() != QYLDocumentTypeICloud || m_currentDirectory->fileID() != m_fileManager->rootPath())
        return;
    if (!m_infoView) {
        m_infoView = new QWidget(m_collectionView->viewport());
        m_infoView->setObjectName(QStringLiteral("BrowserInfoView"));
        m_infoView->resize(320, 210);
        auto *image = new QLabel(m_infoView);
        image->setObjectName(QStringLiteral("BrowserInfoImage"));
        const QImage picture = badgeImage(QStringLiteral("icloud_info"));
        image->setPixmap(QPixmap::fromImage(picture));
        // The picture's size is in pixels and the layout needs it divided by the ratio: 640 by 280
        // pixels at a ratio of 2 take 320 by 140, and the label's 70 below would fill the view's
        // 210.
        const QSize pictureSize = (QSizeF(picture.size()) / std::max<qreal>(1, picture.devicePixelRatio())).toSize();
        image->setGeometry((320 - pictureSize.width()) / 2, 0, pictureSize.width(), pictureSize.height());
        auto *label = new QLabel(QYLLocalized("Use the cloud document container to keep your files up to date across your devices"),
                                 m_infoView);
        label->setObjectName(QStringLiteral("BrowserInfoLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Qt::gray);
        label->setPalette(pal);
        label->setGeometry(20, pictureSize.height(), 280, 70);
    }
    m_infoView->show();
    centerInfoView();
}

// The view lies in the viewport and has a fixed size, so it is moved again after each resize;
// before it has been built there is nothing to do.
void QYLFileViewController::centerInfoView()
{
    if (!m_infoView) return;
    const QRect bounds = m_collectionView->viewport()->rect();
    m_infoView->move(bounds.center() - QPoint(m_infoView->width() / 2, m_infoView->height() / 2));
}

// ---- selection ------------------------------------------------------------------------------

QYLEntityFileList QYLFileViewController::allSelectedFilesWithDownloadedFileOnly(bool downloadedOnly) const
{
    // Without editing data nothing is selected and the list is empty. Otherwise each selected
    // folder is replaced by the files inside it.
    QYLEntityFileList result;
    if (!m_editingData) return result;
    for (const QYLEntityFilePtr &entry : m_editingData->selectedFiles()) collect(entry, downloadedOnly, result);
    return result;
}

// Goes down through folders at any depth and appends the files in listing order; folders
// themselves are not added, so an empty one leaves no trace. Each level is listed through the file
// manager on the calling thread, so a deep tree takes its time here.
void QYLFileViewController::collect(const QYLEntityFilePtr &entry, bool downloadedOnly, QYLEntityFileList &into) const
{
    if (!entry) return;
    if (entry->isDirectory()) {
        for (const QYLEntityFilePtr &child : listFolder(*entry)) collect(child, downloadedOnly, into);
        return;
    }
    const qint64 state = entry->syncState();
    // With downloadedOnly, files in states 0, 2 and 3 pass. State 1, which carries the on_cloud
    // badge in the list, is left out like any other value.
    if (downloadedOnly && state != 0 && state != 2 && state != 3) return;
    into << entry;
}
