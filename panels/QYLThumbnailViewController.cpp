/*
 * Shows a document's pages as a scrolling column of pictures, with a slider beside it and buttons
 * for managing and adding pages. The list keeps row objects for the pages on screen: scrolling,
 * resizing and reloading recycle those that left and build those that came in, and a new row asks
 * the thumbnail manager for its picture and shows a spinner until it arrives. The controller links
 * list, slider and document: scrolling moves the slider, the slider scrolls the list, and document
 * notifications reload the rows. Inserting a page first saves pending changes on a background
 * queue, then continues on the main thread.
 */
#include "panels/QYLThumbnailViewController.h"
#include "foundation/Util.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageThumbnailManager.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLToolbar.h"
#include <QAction>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <cmath>

namespace {

const QColor kOrange(255, 133, 0);
const QColor kSlate(40, 52, 66);
const QSize kPanelThumbSize(150, 200);

// The panel's root: lays its children out whenever it is resized.
class ThumbnailRootView : public QWidget {
public:
    // Stays empty until loadView has built the children, so the first resize there lays nothing
    // out.
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (onResize) onResize();
    }
};

QIcon namedIcon(const char *name)
{
    const QString path = QYLNamedImage::pathForName(QString::fromLatin1(name));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

} // namespace

// ---- one row -------------------------------------------------------------------------------------

void QYLThumbnailView::setThumbnailImage(const QImage &image)
{
    // A null image ends the loading state too, and paint then draws a blank page instead of the
    // spinner.
    m_image = image;
    m_loading = false;
}

void QYLThumbnailView::clearThumbnailImage()
{
    m_image = QImage();
    m_loading = true;
}

QRectF QYLThumbnailView::frameForImageView(const QSizeF &size)
{
    // Leaves 5 around the picture and 30 below it for the page number: a 150 by 200 row gets a
    // frame of 140 by 165 at (5, 5).
    return QRectF(5, 5, size.width() - 10, size.height() - 35);
}

QRectF QYLThumbnailView::pageNumberLabelFrame(const QSizeF &size)
{
    // In a 150 by 200 row the label sits at (40, 175), five below the picture frame's bottom edge
    // at 170.
    return QRectF((size.width() - 70) / 2, size.height() - 25, 70, 20);
}

void QYLThumbnailView::paint(QPainter *painter, const QRectF &rect, int spinnerPhase) const
{
    // The rows are drawn with the list's painter, so the shift to this row's origin and the pens
    // and font set below must be undone by the restore at the end.
    painter->save();
    painter->translate(rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    const QSizeF size = rect.size();
    const QRectF imageFrame = frameForImageView(size);
    if (!m_loading) {
        if (!m_image.isNull()) {
            // Aspect fit.
            QSizeF fit = m_image.deviceIndependentSize();
            // Small pictures are enlarged as well: a 100 by 100 image in a 140 by 165 frame
            // becomes 140 by 140, centred with 12.5 free above and below.
            fit.scale(imageFrame.size(), Qt::KeepAspectRatio);
            const QRectF target(imageFrame.center() - QPointF(fit.width() / 2, fit.height() / 2), fit);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, m_image);
        } else {
            // No picture of the page: a blank page of the frame's shape.
            const QRectF page = imageFrame.adjusted(12, 0, -12, 0);
            painter->fillRect(page, Qt::white);
            painter->setPen(QPen(QColor(200, 200, 200), 1));
            painter->drawRect(page.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    } else {
        // The spinner: twelve spokes, the brightest one turning.
        const QPointF c = imageFrame.center();
        for (int i = 0; i < 12; ++i) {
            const double a = (i * 30.0) * M_PI / 180.0;
            // Opacity falls with the distance from the phase. At phase 3, spoke 3 has age 0 and is
            // opaque, spoke 4 has age 1 and 11/12, and spoke 2 wraps to age 11, where the floor of
            // 0.25 applies. Adding 12 keeps the remainder from going negative.
            const int age = (i - spinnerPhase + 12) % 12;
            QColor spoke(Qt::white);
            spoke.setAlphaF(std::max(0.25, 1.0 - age / 12.0));
            QColor shade(130, 130, 130);
            shade.setAlphaF(spoke.alphaF());
            painter->setPen(QPen(shade, 2.5, Qt::SolidLine, Qt::RoundCap));
            painter->drawLine(c + QPointF(std::cos(a) * 5, std::sin(a) * 5), c + QPointF(std::cos(a) * 10, std::sin(a) * 10));
        }
    }
    if (m_pageNumber >= 0) {
        QFont font = painter->font();
        font.setBold(true);
        font.setPixelSize(15);
        painter->setFont(font);
        painter->setPen(m_selected ? kOrange : kSlate);
        painter->drawText(pageNumberLabelFrame(size), Qt::AlignCenter, pageLabel());
    }
    if (m_selected) {
        painter->setPen(QPen(kOrange, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(QPointF(), size).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter->restore();
}

// ---- the rows ----------------------------------------------------------------------------------------

QYLThumbnailRowsModel::QYLThumbnailRowsModel(QYLThumbnailScrollView *list) : QAbstractListModel(list), m_list(list) {}

int QYLThumbnailRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

void QYLThumbnailRowsModel::reload()
{
    // The count is copied between the reset calls, so the view's number of rows changes only with
    // a reload, even if the document's count has already moved on. No document or a negative count
    // gives no rows.
    beginResetModel();
    m_rows = m_list->document() ? int(qMax<qint64>(0, m_list->document()->pageCount())) : 0;
    endResetModel();
}

void QYLThumbnailRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The list view may paint a row that updateVisibleRows has not reached yet; cellForRow then
    // builds it on the spot and requests its picture.
    QYLThumbnailView *row = m_list->m_rows.value(index.row());
    if (!row) row = m_list->cellForRow(index.row());
    if (row) row->paint(painter, option.rect, m_list->m_spinnerPhase);
}

QSize QYLThumbnailRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_list->thumbnailSize();
}

// ---- the list ----------------------------------------------------------------------------------------

QYLThumbnailScrollView::QYLThumbnailScrollView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLThumbnailScrollView"));
    m_model = new QYLThumbnailRowsModel(this);
    m_thumbTableView = new QListView(this);
    m_thumbTableView->setObjectName(QStringLiteral("ThumbnailList"));
    m_thumbTableView->setUniformItemSizes(true);
    m_thumbTableView->setLayoutMode(QListView::SinglePass);
    // Scrolling by pixel makes the bar's value a pixel offset. visiblePages and the percentage
    // methods combine it with heights in pixels and would go wrong if it counted rows.
    m_thumbTableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_thumbTableView->verticalScrollBar()->setSingleStep(20);
    m_thumbTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_thumbTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_thumbTableView->setFrameShape(QFrame::NoFrame);
    // The view's own selection is off because the highlighted page is m_currentPage, and the row
    // objects draw the highlight themselves.
    m_thumbTableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_thumbTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_thumbTableView->setFocusPolicy(Qt::NoFocus);
    m_thumbTableView->setAutoFillBackground(false);
    m_thumbTableView->viewport()->setAutoFillBackground(false);
    QPalette clear = m_thumbTableView->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_thumbTableView->setPalette(clear);
    m_thumbTableView->setModel(m_model);
    m_thumbTableView->setItemDelegate(new QYLThumbnailRowDelegate(this));
    connect(m_thumbTableView, &QListView::clicked, this, [this](const QModelIndex &index) { didSelectRow(index.row()); });
    connect(m_thumbTableView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
    connect(m_thumbTableView->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateVisibleRows(); });
    m_spinnerTimer = new QTimer(this);
    m_spinnerTimer->setInterval(80);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] { tickSpinner(); });
}

QYLThumbnailScrollView::~QYLThumbnailScrollView()
{
    // The row objects have no parent and are deleted by hand. The list view is a child widget and
    // outlives this body, so it loses its model first and has no rows left to paint.
    m_thumbTableView->setModel(nullptr);
    qDeleteAll(m_rows);
    qDeleteAll(m_reusable);
}

void QYLThumbnailScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_thumbTableView->setGeometry(rect());
    updateVisibleRows();
}

void QYLThumbnailScrollView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // visiblePages is empty while the list view is hidden, so showing the widget is what first
    // fills the rows.
    updateVisibleRows();
}

void QYLThumbnailScrollView::setThumbnailSize(const QSize &size)
{
    if (size == m_thumbnailSize) return;
    m_thumbnailSize = size;
    reloadThumbnailView();
}

// The number passed in is not used: the reload reads the count from the document, which must
// therefore already be up to date.
void QYLThumbnailScrollView::setPagesCount(qint64) { reloadThumbnailView(); }

int QYLThumbnailScrollView::rowCount() const { return m_model->rowCount(); }

void QYLThumbnailScrollView::reloadThumbnailView()
{
    // Every row on screen is asked for again, as a table's reload does.
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        it.value()->prepareForReuse();
        m_reusable.append(it.value());
    }
    // Emptying the map makes cellForRow build the rows again with fresh picture requests; rows
    // left in it would be handed back with their old pictures.
    m_rows.clear();
    m_model->reload();
    m_thumbTableView->doItemsLayout();
    updateVisibleRows();
}

QList<qint64> QYLThumbnailScrollView::visiblePages() const
{
    QList<qint64> pages;
    const int count = rowCount();
    const int h = m_thumbnailSize.height();
    if (count == 0 || h <= 0 || !m_thumbTableView->isVisible()) return pages;
    const int top = m_thumbTableView->verticalScrollBar()->value();
    const int height = m_thumbTableView->viewport()->height();
    // With rows 200 high, an offset of 350 and a viewport of 500, first is 350 / 200 = 1 and last
    // is 849 / 200 = 4. Rows that are partly visible count; the minus 1 leaves out a row that
    // would start exactly at the bottom edge.
    const int first = qMax(0, top / h);
    const int last = qMin(count - 1, (top + height - 1) / h);
    for (int row = first; row <= last; ++row) pages.append(row);
    return pages;
}

// Returns the row's object, building it if needed, or null for a row out of range. Page number,
// selection and loading state are all set anew, since a recycled object may have served another
// page.
QYLThumbnailView *QYLThumbnailScrollView::cellForRow(int row)
{
    if (row < 0 || row >= rowCount()) return nullptr;
    if (QYLThumbnailView *existing = m_rows.value(row)) return existing;
    QYLThumbnailView *view = m_reusable.isEmpty() ? new QYLThumbnailView : m_reusable.takeLast();
    view->setPageNumber(row);
    view->setThumbSelected(row == m_currentPage);
    view->clearThumbnailImage();
    // Entered before the picture is requested, because the callback drops pictures for views it
    // cannot find in m_rows.
    m_rows.insert(row, view);
    if (!m_spinnerTimer->isActive()) m_spinnerTimer->start();
    if (const std::shared_ptr<QYLPageThumbnailManager> manager = m_document ? m_document->pageThumbManager() : nullptr) {
        ++m_requests;
        // The list is tested first, as its destructor deletes the rows. After that the view must
        // still be in use and still have the same page: one recycled from page 3 to page 9 drops a
        // late picture of page 3.
        QPointer<QYLThumbnailScrollView> self(this);
        manager->generateThumbnailForPage(row, [self, view](const QImage &image, qint64 page) {
            // A row reused for another page meanwhile ignores the image.
            if (!self || !self->m_rows.values().contains(view) || view->pageNumber() != page) return;
            view->setThumbnailImage(image);
            self->m_thumbTableView->viewport()->update(self->m_thumbTableView->visualRect(self->m_model->index(int(page), 0)));
        });
    }
    return view;
}

void QYLThumbnailScrollView::updateVisibleRows()
{
    // A nested call returns at once, because it would insert and erase entries in m_rows while the
    // loop below is iterating over it.
    if (m_updatingRows) return;
    m_updatingRows = true;
    const QList<qint64> pages = visiblePages();
    const QSet<qint64> wanted(pages.begin(), pages.end());
    // Recycling comes before building so that cellForRow can take the freed objects. Going from
    // pages 1 to 4 to pages 2 to 5, the object of page 1 is reused for page 5.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!wanted.contains(it.key())) {
            it.value()->prepareForReuse();
            m_reusable.append(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (qint64 page : pages) cellForRow(int(page));
    m_updatingRows = false;
}

QYLThumbnailView *QYLThumbnailScrollView::viewAtIndex(qint64 page) const
{
    return page >= 0 && page <= INT_MAX ? m_rows.value(int(page)) : nullptr;
}

void QYLThumbnailScrollView::didSelectRow(int row)
{
    setPage(row, true);
    // Only a click informs this delegate. setPage does not, so the controller can follow a page
    // set from outside without sending it back.
    if (m_delegate) m_delegate->thumbnailScrollViewDidSelectPage(this, m_currentPage);
}

void QYLThumbnailScrollView::setPage(qint64 page, bool animated)
{
    // Pages without a row object need no update, since cellForRow compares with m_currentPage when
    // it builds one. The scroll below runs for an unchanged page too, which brings it back into
    // view after the user has scrolled away.
    if (page != m_currentPage) {
        if (QYLThumbnailView *old = viewAtIndex(m_currentPage)) old->setThumbSelected(false);
        m_currentPage = page;
        if (QYLThumbnailView *now = viewAtIndex(page)) now->setThumbSelected(true);
        m_thumbTableView->viewport()->update();
    }
    scrollToPage(page, animated);
}

void QYLThumbnailScrollView::scrollToPage(qint64 page, bool)
{
    // The page must exist in the document and in the model, whose count follows on reload. A newly
    // added last page can be reached only once setPagesCount has run.
    if (!m_document || page < 0 || page >= m_document->pageCount() || page >= rowCount()) return;
    m_thumbTableView->scrollTo(m_model->index(int(page), 0), QAbstractItemView::EnsureVisible);
}

double QYLThumbnailScrollView::currenPercentOffset() const
{
    const QScrollBar *bar = m_thumbTableView->verticalScrollBar();
    const double content = double(rowCount()) * m_thumbnailSize.height();
    // The range is the distance the list can travel: ten rows of 200 in a viewport of 500 give
    // 1500, so a bar value of 750 is 0.5. The floor of 1 prevents a division by zero or a negative
    // range when the rows fit the viewport.
    const double range = std::max(content - m_thumbTableView->viewport()->height(), 1.0);
    return std::max(0, bar->value()) / range;
}

void QYLThumbnailScrollView::scrollToPercentOffset(double fraction, bool)
{
    const double content = double(rowCount()) * m_thumbnailSize.height();
    const double range = std::max(content - m_thumbTableView->viewport()->height(), 1.0);
    // The inverse of currenPercentOffset: 0.5 of a range of 1500 sets the bar to 750. The scroll
    // bar itself clamps values beyond its limits.
    m_thumbTableView->verticalScrollBar()->setValue(int(std::lround(range * fraction)));
}

void QYLThumbnailScrollView::scrolled()
{
    updateVisibleRows();
    if (!m_scrollDelegate) return;
    const QList<qint64> pages = visiblePages();
    m_scrollDelegate->thumbnailScrollViewDidScrollToPage(this, pages.isEmpty() ? 0 : pages.first(), currenPercentOffset());
}

void QYLThumbnailScrollView::tickSpinner()
{
    bool loading = false;
    for (const QYLThumbnailView *row : std::as_const(m_rows)) loading = loading || row->isLoading();
    // The timer runs only as long as some row is loading; cellForRow starts it again when it
    // builds another.
    if (!loading) {
        m_spinnerTimer->stop();
        return;
    }
    m_spinnerPhase = (m_spinnerPhase + 1) % 12;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it.value()->isLoading())
            m_thumbTableView->viewport()->update(m_thumbTableView->visualRect(m_model->index(it.key(), 0)));
    }
}

// ---- the panel ---------------------------------------------------------------------------------------

QYLThumbnailViewController::QYLThumbnailViewController(const std::shared_ptr<QYLPDFDocument> &document)
    : m_document(document)
{
}

QYLThumbnailViewController::~QYLThumbnailViewController()
{
    for (quint64 token : m_observers) NotificationCenter::defaultCenter().removeObserver(token);
    if (m_list) {
        // The list is cut off from both delegates before its widgets are destroyed, so that none
        // of its signals can call into a controller that is partly gone.
        m_list->setDelegate(nullptr);
        m_list->setScrollDelegate(nullptr);
        m_list->stop();
    }
    if (m_popover) m_popover->dismissPopoverAnimated(false);
    delete m_view.data();
}

void QYLThumbnailViewController::setDelegate(QYLThumbnailScrollViewDelegate *delegate)
{
    m_delegate = delegate;
    // The pointer is also stored because the list exists only once the view is loaded; loadView
    // passes it on then.
    if (m_list) m_list->setDelegate(delegate);
}

QWidget *QYLThumbnailViewController::view()
{
    if (!m_view) loadView();
    return m_view;
}

void QYLThumbnailViewController::loadView()
{
    auto *root = new ThumbnailRootView;
    root->setObjectName(QStringLiteral("QYLThumbnailView"));
    root->resize(232, 600);

    auto *toolbar = new QYLToolbar(root);
    toolbar->setObjectName(QStringLiteral("ThumbnailToolbar"));
    toolbar->setBackgroundColor(Qt::white);
    toolbar->addBottomShadow();
    auto *edit = new QToolButton(toolbar);
    edit->setObjectName(QStringLiteral("ThumbnailEditPageButton"));
    edit->setIcon(namedIcon("btn_page_mgr"));
    edit->setIconSize(QSize(24, 24));
    edit->setAutoRaise(true);
    edit->setToolTip(QYLLocalized("Page Management"));
    connect(edit, &QToolButton::clicked, this, [this] { editPage(); });
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *add = new QToolButton(toolbar);
    add->setObjectName(QStringLiteral("ThumbnailAddPageButton"));
    add->setIcon(namedIcon("left-add-page"));
    add->setIconSize(QSize(24, 24));
    add->setAutoRaise(true);
    add->setToolTip(QYLLocalized("Add Page"));
    connect(add, &QToolButton::clicked, this, [this] { addPage(); });
    toolbar->addWidget(edit);
    toolbar->addWidget(spacer);
    toolbar->addWidget(add);

    auto *list = new QYLThumbnailScrollView(root);
    // The document goes in before the size, because a new size reloads the rows at once and their
    // count comes from the document.
    list->setDocument(m_document);
    list->setThumbnailSize(kPanelThumbSize);
    list->setDelegate(m_delegate);
    list->setScrollDelegate(this);

    auto *slider = new QSlider(Qt::Vertical, root);
    slider->setObjectName(QStringLiteral("ThumbnailSlider"));
    slider->setRange(0, kSliderSteps);
    slider->setValue(0);
    // Upright, its minimum at the top.
    slider->setInvertedAppearance(true);
    // Makes Page Up and the wheel agree with the flipped appearance, moving towards the minimum at
    // the top, which stands for the start of the document.
    slider->setInvertedControls(true);
    slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:vertical { width: 4px; background: rgb(210,210,210); border-radius: 2px; }"
        "QSlider::sub-page:vertical { background: rgb(210,210,210); border-radius: 2px; }"
        "QSlider::add-page:vertical { background: rgb(255,133,0); border-radius: 2px; }"
        "QSlider::handle:vertical { background: white; border: 1px solid rgb(255,133,0); height: 18px; "
        "margin: 0 -7px; border-radius: 9px; }"));
    connect(slider, &QSlider::valueChanged, this, [this](int value) { sliderDoChangedValue(value); });

    m_view = root;
    m_toolbar = toolbar;
    m_editButton = edit;
    m_addButton = add;
    m_list = list;
    m_slider = slider;
    // Hooked up after the members are set, since layoutView works through them. The direct call
    // that follows applies the initial size, whose resize came before the hook.
    root->onResize = [this] { layoutView(); };
    layoutView();
    list->setPagesCount(m_document ? m_document->pageCount() : 0);
    list->start();

    if (m_document) {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        QPointer<QYLThumbnailViewController> self(this);
        const QVariant object = m_document->notificationObject();
        // Annotation changes drop the named page's cached picture before the reload, while changes
        // of page count or rotation also refresh the slider. The tokens are kept so that
        // unloadView and the destructor can remove the observers.
        for (const char *name : { kQYLPageAnnotationChanged, kQYLPDFPageDidAddAnnotationNotification }) {
            m_observers.push_back(center.addObserverOnMain(QString::fromLatin1(name), object, [self](const QYLNotification &n) {
                if (self) self->pageThumbnailDidChanged(n.userInfo);
            }, this));
        }
        for (const char *name : { kQYLPDFDocumentPageCountChangedNotification, kQYLPDFDocumentPageRotationChanged }) {
            m_observers.push_back(center.addObserverOnMain(QString::fromLatin1(name), object, [self](const QYLNotification &) {
                if (self) self->pageCountChange();
            }, this));
        }
    }
}

void QYLThumbnailViewController::layoutView()
{
    if (!m_view) return;
    const int w = m_view->width();
    const int h = m_view->height();
    const int pixel = qMax(1, int(std::lround(Util::onePixelBorderWidth())));
    if (m_toolbar) m_toolbar->setGeometry(0, 0, qMax(0, w - pixel), 44);
    // Starts below the 44 high tool bar and right of the slider, with a margin of 5 at the right
    // and bottom: a 232 by 600 panel gives a list of 192 by 545 at (35, 50).
    const QRect list(35, 50, qMax(0, w - 40), qMax(0, h - 55));
    if (m_list) m_list->setGeometry(list);
    if (m_slider) m_slider->setGeometry(5, 50, 20, list.height());
}

void QYLThumbnailViewController::unloadView()
{
    // The observers go with the view because loadView registers new ones; otherwise a notification
    // would be handled twice once the view is loaded again.
    for (quint64 token : m_observers) NotificationCenter::defaultCenter().removeObserver(token);
    m_observers.clear();
    if (m_popover) m_popover->dismissPopoverAnimated(false);
    delete m_view.data();
    m_view = nullptr;
}

void QYLThumbnailViewController::viewWillAppear()
{
    if (m_list) m_list->setPage(m_selectedPage, false);
}

void QYLThumbnailViewController::highlightSelectedPage(qint64 page)
{
    m_selectedPage = page;
    if (m_list) m_list->setPage(page, true);
}

void QYLThumbnailViewController::setPageForThumbnail(qint64 page, bool animated)
{
    // Unlike highlightSelectedPage, this leaves m_selectedPage alone, so the next viewWillAppear
    // returns to the page stored there.
    if (m_list) m_list->setPage(page, animated);
}

qint64 QYLThumbnailViewController::getCurrentPage() const { return m_list ? m_list->currentPage() : m_selectedPage; }

void QYLThumbnailViewController::startLoadThumb()
{
    if (m_list) m_list->start();
}

void QYLThumbnailViewController::stopLoadThumb()
{
    if (m_list) m_list->stop();
}

void QYLThumbnailViewController::cleanUp()
{
    stopLoadThumb();
    // The list was given the document separately and must let go of it too. Afterwards editPage
    // and addPage return at once for lack of a document.
    if (m_list) m_list->setDocument(nullptr);
    m_document.reset();
}

void QYLThumbnailViewController::setSliderFraction(double fraction)
{
    if (!m_slider) return;
    // Without the block, setting the value would run sliderDoChangedValue and scroll the list to
    // the slider's rounded step, disturbing the position it is meant to mirror.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(std::lround(qBound(0.0, fraction, 1.0) * kSliderSteps)));
}

void QYLThumbnailViewController::thumbnailScrollViewDidScrollToPage(QYLThumbnailScrollView *, qint64, double percentOffset)
{
    // Ignored while the user holds the handle or the slider is itself scrolling the list, so that
    // rounding cannot push the handle away from where it was put.
    if (!m_slider || m_slider->isSliderDown() || m_isTrackSlider) return;
    setSliderFraction(percentOffset);
}

void QYLThumbnailViewController::sliderDoChangedValue(int value)
{
    if (!m_list) return;
    // The scroll bar emits its signal synchronously, so the list reports back before
    // scrollToPercentOffset returns. The flag covers changes by key or wheel, during which
    // isSliderDown is false.
    m_isTrackSlider = true;
    m_list->scrollToPercentOffset(double(value) / kSliderSteps, false);
    m_isTrackSlider = false;
}

void QYLThumbnailViewController::pageThumbnailDidChanged(const QVariantMap &userInfo)
{
    // The cached picture must go before the reload, which could otherwise fetch the outdated one
    // again. A notice without a page drops nothing and just reloads.
    const std::shared_ptr<QYLPageThumbnailManager> manager = m_document ? m_document->pageThumbManager() : nullptr;
    if (manager && userInfo.contains(QStringLiteral("page")))
        manager->removeThumbCacheForPage(userInfo.value(QStringLiteral("page")).toLongLong(), kPanelThumbSize);
    if (m_list) m_list->reloadThumbnailView();
}

void QYLThumbnailViewController::pageCountChange()
{
    if (!m_list) return;
    m_list->setPagesCount(m_document ? m_document->pageCount() : 0);
    m_list->updateGeometry();
    // The fraction changes with the page count even if the list stays put: at offset 750 in a
    // viewport of 500, ten rows of 200 give 0.5 but twenty give 750 / 3500, about 0.21.
    setSliderFraction(m_list->currenPercentOffset());
}

// ---- the tool bar's commands -------------------------------------------------------------------------------

void QYLThumbnailViewController::editPage()
{
    if (!m_document) return;
    AnalyticsHelper::trackEvent(QStringLiteral("AccessPageManagement"));
    auto *pages = new QYLPageManagementController(m_document);
    pages->setFile(m_file);
    pages->setThumbSize(kPanelThumbSize);
    pages->setSelectedPage(m_list ? m_list->currentPage() : m_selectedPage);
    auto *navigation = new QYLNavigationController(pages);
    // The delegate is the one to present the navigation controller; without a delegate it would
    // never be shown, so it is deleted here.
    if (m_delegate) m_delegate->thumbnailScrollViewShowPageManagement(m_list, navigation);
    else delete navigation;
}

void QYLThumbnailViewController::addPage()
{
    if (!m_view || !m_document || m_saving) return;
    AnalyticsHelper::trackEvent(QStringLiteral("InsertPageInThumbView"));
    if (m_popover) m_popover->dismissPopoverAnimated(false);
    auto *options = new QYLInsertPageOptionController;
    options->setObjectName(QStringLiteral("ThumbnailInsertPageOptions"));
    options->setDelegate(this);
    auto *popover = new QYLPopoverController(options);
    popover->setDelegate(this);
    popover->setPopoverContentSize(QYLInsertPageOptionController::preferredContentSize());
    popover->presentPopoverFromRect(QRect(m_view->width() - 40, -22, 44, 44), m_view, QYLPopoverController::ArrowUp, true);
    m_popover = popover;
}

void QYLThumbnailViewController::insertPageOptionControllerDidChooseBlankPage() { insertChosen(QString()); }

void QYLThumbnailViewController::insertPageOptionControllerDidChooseImagePaperWithName(const QString &name)
{
    insertChosen(name);
}

void QYLThumbnailViewController::insertChosen(const QString &templateName)
{
    // The rest may run after a background save, when the panel can already be gone, so the
    // callback holds it weakly and checks it first.
    QPointer<QYLThumbnailViewController> self(this);
    saveChangeBeforeInsertPageCompletionBlock([self, templateName](bool saved) {
        if (!self) return;
        if (self->m_popover) self->m_popover->dismissPopoverAnimated(true);
        self->m_popover = nullptr;
        const std::shared_ptr<QYLPDFDocument> document = self->m_document;
        if (!document) return;
        if (!saved) {
            // The document's changes did not reach its file: an insert now would renumber the
            // pages under them. Nothing is inserted; the viewer says why.
            if (self->m_delegate) self->m_delegate->thumbnailScrollViewSavingFailed();
            return;
        }
        // Always after the last page, whatever page is highlighted.
        const qint64 n = document->pageCount();
        // Indexes start at 0, so the old count is also the new page's index: with five pages the
        // insertion goes after page 4 and the new page is 5.
        if (!document->insertNewPageAfter(n - 1, templateName)) return;
        // The rows are reloaded before the page is selected, because scrollToPage ignores a page
        // the model does not have yet.
        if (self->m_list) self->m_list->setPagesCount(document->pageCount());
        self->setPageForThumbnail(n, true);
        self->highlightSelectedPage(n);
        // The viewer goes there on the next turn; its page-count notice may come before or
        // after, and a reload lands on the page a go-to under way was heading for.
        dispatchMainAsync([self, n] {
            if (self && self->m_delegate) self->m_delegate->thumbnailScrollViewDidSelectPage(self->m_list, n);
        });
    });
}

// With nothing to save, completion(true) runs before this returns; otherwise completion gets the
// save's result later on the main thread. Without a document, or with a save already under way, it
// is not called.
void QYLThumbnailViewController::saveChangeBeforeInsertPageCompletionBlock(std::function<void(bool saved)> completion)
{
    const std::shared_ptr<QYLPDFDocument> document = m_document;
    if (!document || m_saving) return;
    if (!document->hasUnsavedChangeLastSession()) {
        document->resetCache();
        if (completion) completion(true);
        return;
    }
    m_saving = true;
    QPointer<QWidget> host(m_view ? m_view->window() : nullptr);
    if (host) {
        QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(host, true);
        overlay->setObjectName(QStringLiteral("ThumbnailSavingOverlay"));
        overlay->setLabelText(QYLLocalized("Saving change..."));
    }
    const qint32 option = qint32(UserDefaults::standard().integerForKey(QStringLiteral("QYLPDFSavingOption")));
    QPointer<QYLThumbnailViewController> self(this);
    // The shared pointer keeps the document alive through the save even if the panel drops it
    // meanwhile. The panel and the window are held weakly and tested back on the main thread.
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self, host, document, option, completion] {
        const bool saved = document->saveChangeAndReopen(option);
        dispatchMainAsync([self, host, saved, completion] {
            // The overlay is removed before the panel is checked, since the window can outlive the
            // panel and would otherwise stay covered.
            if (host) QYLProgressOverlay::hideFor(host, true);
            if (!self) return;
            self->m_saving = false;
            if (completion) completion(saved);
        });
    });
}
