#pragma once
// The strip above a file listing: an optional menu button, the three sort buttons in a
// scrolling strip, and the grid/list switch. It shows the listing's sort key, direction and
// view mode and reports taps to its delegate; sorting and switching are the listing's work.
//
// Its items, left to right: a fixed space of -7 points (the outer controls sit 7 points nearer
// the edges than the bar's margin), the menu button (only with allowDownloadButton), a
// flexible space, the sort strip, the same flexible space, the view-mode switch and the same
// fixed space.
#include <QAbstractButton>
#include <QPushButton>
#include <QToolBar>

class QScrollArea;
class QYLUtilityToolbar;

// The listing's side. Not owned by the toolbar.
class QYLUtilityToolbarDelegate {
public:
    virtual ~QYLUtilityToolbarDelegate() = default;
    virtual void utilityToolbarDidSelectDownloadAction(QYLUtilityToolbar *toolbar, QAbstractButton *sender) = 0;
    virtual void utilityToolbarDidSelectViewMode(QYLUtilityToolbar *toolbar, quint64 viewMode) = 0;
    virtual void utilityToolbarDidChangeSortBy(QYLUtilityToolbar *toolbar, quint64 sortBy, quint64 sortMode) = 0;
};

// A sort key's button: its title, and an arrow on the right while it is the active key
// (1 ascending "sortbar_arrow_up", 2 descending "sortbar_arrow_down"; 0 no arrow, grey title).
class QYLSortButton : public QPushButton {
    Q_OBJECT
public:
    explicit QYLSortButton(const QString &name, QWidget *parent = nullptr);
    void setSortMode(quint64 mode);
    quint64 sortMode() const { return m_sortMode; }
    QImage image() const { return m_image; }
    QColor titleColor() const { return m_titleColor; }
    QRectF imageRectForContentRect(const QRectF &content) const;
    QRectF titleRectForContentRect(const QRectF &content) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quint64 m_sortMode = 0;
    QImage m_image;
    QColor m_titleColor;
};

// An image button with a selected state (the view-mode switch, the menu button).
class QYLBarImageButton : public QAbstractButton {
    Q_OBJECT
public:
    QYLBarImageButton(const QImage &normal, const QImage &selected, const QSize &size, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_normal, m_selectedImage;
    QSize m_size;
    bool m_selected = false;
};

// One item of the bar, as the bar lists them.
class QYLUtilityBarItem : public QObject {
    Q_OBJECT
public:
    enum Kind { FixedSpace, FlexibleSpace, CustomView };
    QYLUtilityBarItem(Kind kind, qreal width, QWidget *view, QObject *parent)
        : QObject(parent), kind(kind), width(width), customView(view) {}
    const Kind kind;
    const qreal width;
    QWidget *const customView;
};

class QYLUtilityToolbar : public QToolBar {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    explicit QYLUtilityToolbar(QWidget *parent = nullptr, bool allowDownloadButton = true);

    void setToolbarDelegate(QYLUtilityToolbarDelegate *delegate) { m_delegate = delegate; }
    QYLUtilityToolbarDelegate *toolbarDelegate() const { return m_delegate; }
    // Shows a key and direction (nothing when both are shown already); no call-back.
    void setSortBy(quint64 sortBy, quint64 mode);
    // Shows a layout: 0 grid, 1 list, anything else neither; no call-back.
    void setViewMode(quint64 viewMode);
    quint64 currentSortBy() const { return m_sortBy; }
    quint64 currentSortMode() const { return m_sortMode; }
    quint64 viewMode() const { return m_viewMode; }
    bool allowDownloadButton() const { return m_allowDownload; }

    QYLSortButton *sortByNameButton() const { return m_name; }
    QYLSortButton *sortByDateButton() const { return m_date; }
    QYLSortButton *sortBySizeButton() const { return m_size; }
    QScrollArea *sortView() const { return m_sortView; }
    QYLBarImageButton *gridButton() const { return m_grid; }
    QYLBarImageButton *listButton() const { return m_list; }
    QYLBarImageButton *menuButton() const { return m_menu; }
    QList<QYLUtilityBarItem *> items() const { return m_items; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setupBarButtonItems();
    QWidget *sortModeItem();
    QWidget *viewModeItem();
    void changeSortMode(QObject *sender);
    void changeViewMode(QObject *sender);
    void fitSortStrip();

    QYLUtilityToolbarDelegate *m_delegate = nullptr;
    quint64 m_sortBy = 0, m_sortMode = 0, m_viewMode = 0;
    bool m_allowDownload;
    QYLSortButton *m_name = nullptr, *m_date = nullptr, *m_size = nullptr;
    QScrollArea *m_sortView = nullptr;
    QYLBarImageButton *m_grid = nullptr, *m_list = nullptr, *m_menu = nullptr;
    QList<QYLUtilityBarItem *> m_items;
};
