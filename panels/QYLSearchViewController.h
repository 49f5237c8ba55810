#pragma once
// The text search panel of the left panel: a search field, a one-line status and the list of
// hits. A submitted term is searched page by page, from the first page to the last, on the
// default global queue; each page's hits join the list on the main thread while the search
// runs, in page order.
//
// The signal between the loop and the screen is a generation number: every submission,
// Cancel, cleared field and stopSearch raises it on the main thread, and the loop and its
// main-thread steps compare it with the number they started with, so nothing of an ended
// search reaches the screen. The loop holds the document and the counter, never the panel:
// its steps reach the panel through a QPointer, and destroying the panel waits for nothing.
//
// The view is made on first use and may be given up under memory pressure (unloadView);
// built again, it shows an empty field and the first status, and the hits kept so far.
#include "model/QYLTextItem.h"
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <atomic>
#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QListView>

class QYLPDFDocument;
class QYLSearchViewController;
class QTimer;

class QYLSearchViewDelegate {
public:
    virtual ~QYLSearchViewDelegate() = default;
    virtual void searchViewDidSelectSearchResult(QYLSearchViewController *panel, const QYLTextItemPtr &hit)
    {
        (void)panel;
        (void)hit;
    }
};

// The page icon of a hit row: a blank page image with the page number at its bottom.
class QYLPageIconView : public QWidget {
    Q_OBJECT
public:
    explicit QYLPageIconView(QWidget *parent = nullptr);
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    // Draws an icon with `label` into `rect`.
    static void paintIcon(QPainter *painter, const QRectF &rect, const QString &label);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};

// One hit row: the snippet with the term in bold, and the page icon. The list's delegate
// sets one up per row it draws.
class QYLSearchViewCell {
public:
    static constexpr int kRowHeight = 54;
    void setTextSnippet(const QString &snippet, const QYLTextRange &boldRange);
    void setPage(qint64 page);
    QString textSnippet() const { return m_snippet; }
    QYLTextRange boldRange() const { return m_boldRange; }
    QString pageLabel() const { return m_pageLabel; }
    // The snippet as rich text: all of it HelveticaNeue 14 grey, the range bold and black.
    QString attributedHtml() const;
    // The icon's and the label's rectangles in a row of `rect`.
    static QRectF iconRect(const QRectF &rect);
    static QRectF labelRect(const QRectF &rect);
    void paint(QPainter *painter, const QRectF &rect, bool selected) const;

private:
    QString m_snippet;
    QYLTextRange m_boldRange;
    QString m_pageLabel;
};

// The rows of the list: the hits as of its last reload.
class QYLSearchResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    void reload(const QList<QYLTextItemPtr> &rows);
    QYLTextItemPtr hitAt(int row) const { return row >= 0 && row < m_rows.size() ? m_rows[row] : nullptr; }
    // How many times the list was reloaded.
    int reloadCount() const { return m_reloads; }

private:
    QList<QYLTextItemPtr> m_rows;
    int m_reloads = 0;
};

class QYLSearchViewCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The cell the delegate draws for `index`.
    static QYLSearchViewCell cellForIndex(const QModelIndex &index);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class QYLSearchViewController : public QObject {
    Q_OBJECT
public:
    explicit QYLSearchViewController(const std::shared_ptr<QYLPDFDocument> &document);
    ~QYLSearchViewController() override;

    void setDelegate(QYLSearchViewDelegate *delegate) { m_delegate = delegate; }
    QYLSearchViewDelegate *delegate() const { return m_delegate; }

    QWidget *view();   // made on first use
    bool isViewLoaded() const { return m_view != nullptr; }
    // Gives up the view (memory pressure); the hits stay.
    void unloadView();

    void activeSearchTextBox();
    // Ends a running search at its next check, and takes the focus from the field.
    void stopSearch();
    void performSearch();

    // The search field's own operations.
    void searchBarSearchButtonClicked();
    void searchBarCancelButtonClicked();
    void searchBarTextDidChange(const QString &text);
    void searchBarTextDidEndEditing();

    // The scrolling flag: set by a movement of the list, cleared when its deceleration ends.
    void scrollViewDidScroll();
    void scrollViewDidEndDecelerating();
    bool isScrolling() const { return m_scrolling; }

    QString currentSearchTearm() const { return m_term; }
    QList<QYLTextItemPtr> searchResult() const { return m_searchResult; }
    qint64 startFromPageNumber() const { return m_startFromPageNumber; }
    bool isSearching() const { return m_running; }
    quint64 generation() const { return m_generation->load(); }
    QLineEdit *searchBar() const { return m_searchBar; }
    QLabel *statusLabel() const { return m_status; }
    QListView *tableView() const { return m_table; }
    QYLSearchResultModel *model() const { return m_model; }
    static QString idleStatus();
    // Spaces and tabs off both ends; line breaks and inner spaces stay.
    static QString trimmedTerm(const QString &text);

signals:
    void statusChanged(const QString &status);

private:
    void loadView();
    void endSearch();
    void pageStep(qint64 page, const QList<QYLTextItemPtr> &hits);
    void finalStep();
    void reloadTable();
    void setStatus(const QString &text);

    std::shared_ptr<QYLPDFDocument> m_document;
    QYLSearchViewDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_view;
    QPointer<QLineEdit> m_searchBar;
    QPointer<QLabel> m_status;
    QPointer<QListView> m_table;
    QYLSearchResultModel *m_model = nullptr;
    QTimer *m_decelerationTimer = nullptr;
    QString m_term;
    QString m_statusText;
    QList<QYLTextItemPtr> m_searchResult;
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
    qint64 m_startFromPageNumber = 0;
    bool m_scrolling = false;
    bool m_reloading = false;
    bool m_running = false;
};
