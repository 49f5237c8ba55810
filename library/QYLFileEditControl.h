#pragma once
// The pad of edit commands shown while a file browser is in edit mode. Each command is a
// cell enabled by the rules of the browser's selection model; the pad rebuilds its commands
// whenever the model posts a selection change. A tap reports the command's action number to
// the delegate (the browser) with the view to anchor at: the cell, or the pad for the
// buttons of the phone's "More" sheet (which itself, action 13, is never reported).
// Tablet: four groups (Copy, Move, Rename, Delete and on a cloud pad Uncache; Star or
// Unstar, Tag; Email, Upload, Open in; More) with a gap above each. Phone: one row of five.
#include "library/QYLCommand.h"
#include "library/QYLHomeTabCell.h"
#include "platform/NotificationCenter.h"
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

class QScrollArea;
#include "widgets/QYLActionSheet.h"
class QYLFileEditControl;
class QYLFileEditingData;

class QYLFileEditControlDelegate {
public:
    virtual ~QYLFileEditControlDelegate() = default;
    virtual void fileEditControlDidSelectAction(QYLFileEditControl *control, quint64 action, QWidget *view) = 0;
};

class QYLFileEditControl : public QWidget {
    Q_OBJECT
public:
    // The pad's own sheet on phones; never reported.
    static constexpr quint64 kMoreSheetAction = 13;

    QYLFileEditControl(const QRect &frame, bool isCloudServices, QWidget *parent = nullptr);
    ~QYLFileEditControl() override;

    bool isCloudServices() const { return m_isCloudServices; }
    std::shared_ptr<QYLFileEditingData> editingData() const { return m_editingData; }
    void setEditingData(const std::shared_ptr<QYLFileEditingData> &data);
    QYLFileEditControlDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLFileEditControlDelegate *delegate) { m_delegate = delegate; }
    QScrollArea *colletionView() const { return m_collectionView; }
    const QList<QList<QYLCommand>> &items() const { return m_items; }

    // Rebuilds the commands from the flag and the model and shows them again.
    void updateEditingState();
    QYLCommand commandAtIndexPath(int section, int row) const;
    QYLHomeTabCell *cellAtIndexPath(int section, int row) const;
    // Whether the command of an action number is enabled by the present selection.
    bool isActionEnabled(quint64 action) const;
    // The tablet's gap above each group.
    int headerHeight() const { return m_headerHeight; }
    QSize itemSize() const;
    // A tap on the command at (section, row), as the cell's click makes it.
    void didSelectItemAtIndexPath(int section, int row);
    // The phone's "More" sheet while shown.
    QYLActionSheet *moreSheet() const { return m_sheet; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void initCommandItems();
    void reloadData();
    void layoutCells();
    void showMoreSheet();
    bool m_isCloudServices;
    std::shared_ptr<QYLFileEditingData> m_editingData;
    QYLFileEditControlDelegate *m_delegate = nullptr;
    QScrollArea *m_collectionView;
    QWidget *m_content;
    QList<QList<QYLCommand>> m_items;
    QList<QList<QYLHomeTabCell *>> m_cells;
    QYLObserverToken m_selectionObserver;
    QPointer<QYLActionSheet> m_sheet;
    int m_headerHeight = 40;
};
