#pragma once
// The page thumbnails panel of the left panel: one row per page (the thumbnail and the page
// number under it, the current page outlined in orange), a vertical slider beside the list
// that scrolls it by fraction, and a tool bar with the page grid and "add a page".
//
// The panel renders nothing itself: each row on screen asks the document's page thumbnail
// manager for its image and shows a spinner until the image arrives. The list works as a
// table with reusable rows: only the rows on screen exist (QYLThumbnailView, one per row on
// screen), a row leaving the screen is reused for one coming in, and an image that comes back
// for a row that shows another page by then is ignored. Rows are drawn by the list's delegate
// from their row objects; the list keeps no images of its own.
//
// Main thread only. The save before an insert runs on a global queue under "Saving change...";
// when it fails, nothing is inserted and the left panel is told (the viewer's saving alert).
#include "pages/QYLInsertPageOptionController.h"
#include "store/QYLEntityFile.h"
#include "widgets/QYLPopoverController.h"
#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>

#include "widgets/QYLToolbar.h"
#include <QListView>
#include <QSlider>
#include <QToolButton>

class QYLPDFDocument;
class QYLThumbnailScrollView;
class QTimer;

// All optional. The panel sends the first, the third and the last; the left panel implements
// the first, second, fourth and fifth; the panel itself the third (as the list's scroll
// delegate).
class QYLThumbnailScrollViewDelegate {
public:
    virtual ~QYLThumbnailScrollViewDelegate() = default;
    virtual void thumbnailScrollViewDidSelectPage(QYLThumbnailScrollView *list, qint64 page)
    {
        (void)list;
        (void)page;
    }
    virtual void sliderDidSelectPage(qint64 page) { (void)page; }
    virtual void thumbnailScrollViewDidScrollToPage(QYLThumbnailScrollView *list, qint64 page, double percentOffset)
    {
        (void)list;
        (void)page;
        (void)percentOffset;
    }
    virtual void refreshPageAtIndex(qint64 page) { (void)page; }
    // `screen` is handed over.
    virtual void thumbnailScrollViewShowPageManagement(QYLThumbnailScrollView *list, QWidget *screen)
    {
        (void)list;
        delete screen;
    }
    // The save before a page insert failed.
    virtual void thumbnailScrollViewSavingFailed() {}
};

// One row on screen: its page, its image, the spinner and the highlight.
class QYLThumbnailView {
public:
    static constexpr int kNoPage = -1;
    qint64 pageNumber() const { return m_pageNumber; }
    void setPageNumber(qint64 page) { m_pageNumber = page; }
    QImage thumbnailImage() const { return m_image; }
    // An image from the manager: the spinner stops, even for an empty one (a blank page).
    void setThumbnailImage(const QImage &image);
    // Back to loading: no image, the spinner turning.
    void clearThumbnailImage();
    bool isLoading() const { return m_loading; }
    bool thumbSelected() const { return m_selected; }
    void setThumbSelected(bool selected) { m_selected = selected; }
    void prepareForReuse() { m_selected = false; }
    QString pageLabel() const { return m_pageNumber < 0 ? QString() : QString::number(m_pageNumber + 1); }
    // The image's rectangle in a row of `size`: (5, 5, width - 10, height - 35).
    static QRectF frameForImageView(const QSizeF &size);
    static QRectF pageNumberLabelFrame(const QSizeF &size);
    void paint(QPainter *painter, const QRectF &rect, int spinnerPhase) const;

private:
    qint64 m_pageNumber = kNoPage;
    QImage m_image;
    bool m_loading = true;
    bool m_selected = false;
};

class QYLThumbnailRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit QYLThumbnailRowsModel(QYLThumbnailScrollView *list);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &, int) const override { return {}; }
    void reload();

private:
    QYLThumbnailScrollView *m_list;
    int m_rows = 0;
};

class QYLThumbnailScrollView : public QWidget {
    Q_OBJECT
public:
    explicit QYLThumbnailScrollView(QWidget *parent = nullptr);
    ~QYLThumbnailScrollView() override;

    void setDocument(const std::shared_ptr<QYLPDFDocument> &document) { m_document = document; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document; }
    void setDelegate(QYLThumbnailScrollViewDelegate *delegate) { m_delegate = delegate; }
    QYLThumbnailScrollViewDelegate *delegate() const { return m_delegate; }
    void setScrollDelegate(QYLThumbnailScrollViewDelegate *delegate) { m_scrollDelegate = delegate; }

    QSize thumbnailSize() const { return m_thumbnailSize; }
    void setThumbnailSize(const QSize &size);
    // Reloads; the number of rows always comes from the document.
    void setPagesCount(qint64 count);
    void reloadThumbnailView();
    void setPage(qint64 page, bool animated);
    void scrollToPage(qint64 page, bool animated);
    void scrollToPercentOffset(double fraction, bool animated);
    double currenPercentOffset() const;
    qint64 currentPage() const { return m_currentPage; }
    // The row of `page` when it is on screen, else null.
    QYLThumbnailView *viewAtIndex(qint64 page) const;
    void start() {}
    void stop() {}

    QListView *tableView() const { return m_thumbTableView; }
    int rowCount() const;
    // The rows on screen now, in page order.
    QList<qint64> visiblePages() const;
    // Every thumbnail request the list has made (tests and the benchmark).
    qint64 requestCount() const { return m_requests; }
    // A tap on a row.
    void didSelectRow(int row);
    // Brings the row objects in line with the rows on screen.
    void updateVisibleRows();
    // The row object for `row` (made or reused, with its request) while it is on screen.
    QYLThumbnailView *cellForRow(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scrolled();
    void tickSpinner();

    std::shared_ptr<QYLPDFDocument> m_document;
    QYLThumbnailScrollViewDelegate *m_delegate = nullptr;
    QYLThumbnailScrollViewDelegate *m_scrollDelegate = nullptr;
    QListView *m_thumbTableView = nullptr;
    QYLThumbnailRowsModel *m_model = nullptr;
    QHash<int, QYLThumbnailView *> m_rows;   // on screen
    QList<QYLThumbnailView *> m_reusable;
    QTimer *m_spinnerTimer = nullptr;
    QSize m_thumbnailSize { 90, 120 };
    qint64 m_currentPage = 0;
    qint64 m_requests = 0;
    int m_spinnerPhase = 0;
    bool m_updatingRows = false;
    friend class QYLThumbnailRowDelegate;
};

class QYLThumbnailRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QYLThumbnailRowDelegate(QYLThumbnailScrollView *list) : QStyledItemDelegate(list), m_list(list) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QYLThumbnailScrollView *m_list;
};

class QYLThumbnailViewController : public QObject,
                                   public QYLThumbnailScrollViewDelegate,
                                   public QYLInsertPageOptionControllerDelegate,
                                   public QYLPopoverControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kSliderSteps = 10000;
    explicit QYLThumbnailViewController(const std::shared_ptr<QYLPDFDocument> &document);
    ~QYLThumbnailViewController() override;

    void setDelegate(QYLThumbnailScrollViewDelegate *delegate);
    QYLThumbnailScrollViewDelegate *delegate() const { return m_delegate; }
    void setFile(const QYLEntityFilePtr &file) { m_file = file; }
    QYLEntityFilePtr file() const { return m_file; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document; }

    QWidget *view();   // made on first use
    bool isViewLoaded() const { return m_view != nullptr; }
    // Gives up the view (memory pressure).
    void unloadView();
    // The view is about to be shown.
    void viewWillAppear();

    void highlightSelectedPage(qint64 page);
    void setPageForThumbnail(qint64 page, bool animated);
    qint64 getCurrentPage() const;
    qint64 selectedPage() const { return m_selectedPage; }
    void startLoadThumb();
    void stopLoadThumb();
    void cleanUp();

    // The tool bar's commands.
    void editPage();
    void addPage();
    // Runs `completion` with YES once the document's file holds every change, with NO when
    // that save failed.
    void saveChangeBeforeInsertPageCompletionBlock(std::function<void(bool saved)> completion);
    void insertPageOptionControllerDidChooseBlankPage() override;
    void insertPageOptionControllerDidChooseImagePaperWithName(const QString &name) override;

    void thumbnailScrollViewDidScrollToPage(QYLThumbnailScrollView *list, qint64 page, double percentOffset) override;
    void sliderDoChangedValue(int value);
    void pageThumbnailDidChanged(const QVariantMap &userInfo);
    void pageCountChange();

    QYLThumbnailScrollView *thumbScrollView() const { return m_list; }
    QSlider *slider() const { return m_slider; }
    QYLToolbar *toolbar() const { return m_toolbar; }
    QToolButton *editPageButton() const { return m_editButton; }
    QToolButton *addPageButton() const { return m_addButton; }
    QYLPopoverController *popoverController() const { return m_popover; }
    bool isTrackSlider() const { return m_isTrackSlider; }
    bool isSaving() const { return m_saving; }

private:
    void loadView();
    void layoutView();
    void insertChosen(const QString &templateName);
    void setSliderFraction(double fraction);

    std::shared_ptr<QYLPDFDocument> m_document;
    QYLEntityFilePtr m_file;
    QYLThumbnailScrollViewDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_view;
    QPointer<QYLThumbnailScrollView> m_list;
    QPointer<QSlider> m_slider;
    QPointer<QYLToolbar> m_toolbar;
    QPointer<QToolButton> m_editButton;
    QPointer<QToolButton> m_addButton;
    QPointer<QYLPopoverController> m_popover;
    std::vector<quint64> m_observers;
    qint64 m_selectedPage = 0;
    bool m_isTrackSlider = false;
    bool m_saving = false;
};
