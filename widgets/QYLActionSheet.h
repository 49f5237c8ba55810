#pragma once
// The system's action sheet: a dark panel with a title and a grid of image-and-title
// buttons, two to a row. On a phone it slides up from the bottom of the window over a
// dimmed backdrop (showInView); on a tablet it is shown in a popover that points at a
// pin view (presentFromPinView). Tapping a button runs its closure and closes the
// sheet; the backdrop and the cancel button close it without running anything. A
// caller's widget may take the grid's place (setCustomActionView).
// Once shown, the sheet belongs to the window or the popover and deletes itself when it
// has closed; hold it in a QPointer.
#include "widgets/QYLPopoverController.h"
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QPropertyAnimation;
class QGraphicsOpacityEffect;

class QYLActionSheetItem {
public:
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    // 0 automatic (drawn as a template), 1 the image's own colours, 2 a template in the tint colour.
    int renderMode() const { return m_renderMode; }
    void setRenderMode(int mode) { m_renderMode = mode; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    std::function<void()> actionBlock() const { return m_action; }
    void setActionBlock(std::function<void()> block) { m_action = std::move(block); }

private:
    QString m_title;
    QImage m_image;
    int m_renderMode = 0;
    bool m_enabled = true;
    std::function<void()> m_action;
};
using QYLActionSheetItemPtr = std::shared_ptr<QYLActionSheetItem>;

// One button of the grid.
class QYLActionSheetCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit QYLActionSheetCell(QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *imageView() const { return m_imageView; }
    // Also turns input on or off; the title and the image tint go gray when disabled.
    void setEnabled(bool enabled);
    void setImage(const QImage &image, int renderMode);
    QColor tintColor() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void refreshImage();
    QLabel *m_titleLabel;
    QLabel *m_imageView;
    QImage m_image;
    int m_renderMode = 2;
};

class QYLActionSheet : public QWidget, public QYLPopoverControllerDelegate {
    Q_OBJECT
public:
    // The key window's bounds as frame; the cancel title is ignored on tablets.
    QYLActionSheet(const QString &title, const QString &cancelButtonTitle);
    explicit QYLActionSheet(const QRect &frame, QWidget *parent = nullptr);
    ~QYLActionSheet() override;

    QYLActionSheetItemPtr addButtonWithTitle(const QString &title, const QImage &image, std::function<void()> action);
    QYLActionSheetItemPtr addButtonWithTitle(const QString &title, const QImage &image, int renderMode,
                                             std::function<void()> action);

    // The sheet takes ownership; a previous custom view is deleted.
    void setCustomActionView(QWidget *view);
    QWidget *customActionView() const { return m_customActionView; }
    // A screen (a widget in this toolkit) whose widget replaces the grid.
    void setCustomActionViewController(QWidget *controller);
    QWidget *customActionViewController() const { return m_customActionViewController; }

    void showInView(QWidget *view);
    void presentFromPinView(QWidget *pinView, QWidget *inView, bool animated);
    void dismiss();
    void tapOnDimView();
    void cancel();

    QRect contentViewFrame() const;

    // The grid's answers.
    int numberOfItems() const { return int(m_items.size()); }
    QSize cellSize() const;
    void reloadData();

    const std::vector<QYLActionSheetItemPtr> &items() const { return m_items; }
    QWidget *dimView() const { return m_dimView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QWidget *contentView() const { return m_contentView; }
    QScrollArea *collectionView() const { return m_collectionView; }
    QYLActionSheetCell *cellAt(int index) const;
    QYLPopoverController *popoverController() const { return m_popoverController; }
    QWidget *popoverPinView() const { return m_popoverPinView; }
    QWidget *popoverHostedView() const { return m_popoverHostedView; }

    // The window bounds less the status bar, for an orientation: 1 portrait, 2 upside
    // down, 3 landscape left, 4 landscape right. There is no status bar here.
    static int getStatusBarHeight() { return 0; }
    static QRect rectInWindowBounds(const QRect &windowBounds, int statusBarOrientation, int statusBarHeight);

    // QYLPopoverControllerDelegate
    void popoverControllerWillRepositionPopoverToRect(QYLPopoverController *, QRect *rect, QWidget **view) override;
    void popoverControllerDidDismissPopover(QYLPopoverController *) override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void build();
    void layoutPanel();
    void layoutGrid();
    void didSelectItem(int index);

    QPointer<QWidget> m_customActionView;
    QPointer<QWidget> m_customActionViewController;
    QWidget *m_dimView = nullptr;
    QGraphicsOpacityEffect *m_dimEffect = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QWidget *m_contentView = nullptr;
    QScrollArea *m_collectionView = nullptr;
    QWidget *m_gridHost = nullptr;
    std::vector<QYLActionSheetCell *> m_cells;
    std::vector<QYLActionSheetItemPtr> m_items;
    QPointer<QYLPopoverController> m_popoverController;
    QPointer<QWidget> m_popoverPinView;
    QPointer<QWidget> m_popoverHostedView;
    QPointer<QPropertyAnimation> m_panelAnimation;
    bool m_inPopover = false;
    bool m_dismissing = false;
};
