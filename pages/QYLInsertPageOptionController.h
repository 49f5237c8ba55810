#pragma once
// The question asked before a page is added: a grid of seven page templates (a blank page
// and six paper patterns), three to a row, shown in a popover from the opener's button. A
// click tells the delegate; the delegate closes the popover and inserts the page.
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QWidget>
#include <QPointer>

class QListView;
class QStandardItemModel;
class QYLPopoverController;

// Both calls are optional: a delegate that answers only one gets nothing for the other.
class QYLInsertPageOptionControllerDelegate {
public:
    virtual ~QYLInsertPageOptionControllerDelegate() = default;
    virtual void insertPageOptionControllerDidChooseBlankPage() {}
    // `name`: the template's file name among the application's resources.
    virtual void insertPageOptionControllerDidChooseImagePaperWithName(const QString &name) { Q_UNUSED(name); }
};

class QYLInsertPageOptionController : public QWidget {
    Q_OBJECT
public:
    explicit QYLInsertPageOptionController(QWidget *parent = nullptr);
    ~QYLInsertPageOptionController() override;

    void setDelegate(QYLInsertPageOptionControllerDelegate *delegate) { m_delegate = delegate; }
    QYLInsertPageOptionControllerDelegate *delegate() const { return m_delegate; }

    // The localised names, preview image names and template file names, item by item.
    QStringList bgNames() const { return m_bgNames; }
    QStringList bgThumbs() const { return m_bgThumbs; }
    QStringList pdfBackgrounds() const { return m_pdfBackgrounds; }

    QListView *gmGridView() const { return m_gridView; }
    int numberOfItems() const { return int(m_bgNames.size()); }
    // The size of a tile for a grid `gridWidth` wide: three per row.
    static QSizeF itemSizeForGridWidth(double gridWidth);
    QSizeF itemSize() const;
    // The view's size, which is also its preferred size in a popover.
    static QSize preferredContentSize();
    // The spacing between tiles and the grid's inset on every side.
    static int itemSpacing();

    // Shows a new options screen in a popover pointing at `rect` of `view`.
    static QYLPopoverController *presentFromRect(const QRect &rect, QWidget *view,
                                                 QYLInsertPageOptionControllerDelegate *delegate, int arrowDirections);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void choose(int item);
    void updateItemSize();

    QStringList m_bgNames;
    QStringList m_bgThumbs;
    QStringList m_pdfBackgrounds;
    QListView *m_gridView = nullptr;
    QStandardItemModel *m_model = nullptr;
    QYLInsertPageOptionControllerDelegate *m_delegate = nullptr;
};
