#pragma once
// A compact list of entries (title, optional image, optional font name) for showing in a
// popover. A chosen row is reported to the delegate by index; the row stays selected and
// closing the menu is the delegate's business.
#include "widgets/QYLWidgetSupport.h"
#include <QImage>
#include <QSize>
#include <QWidget>
#include <memory>
#include <vector>

class QListWidget;
class QYLMenuViewController;

class QYLMenuItem {
public:
    QYLMenuItem(const QString &title, const QImage &image) : m_title(title), m_image(image) {}
    QYLMenuItem(const QString &title, const QImage &image, const QString &displayFont)
        : m_title(title), m_image(image), m_displayFont(displayFont) {}
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    // A font name for the row text; empty means the system font.
    QString displayFont() const { return m_displayFont; }
    void setDisplayFont(const QString &font) { m_displayFont = font; }

private:
    QString m_title;
    QImage m_image;
    QString m_displayFont;
};
using QYLMenuItemPtr = std::shared_ptr<QYLMenuItem>;

class QYLMenuControllerDelegate {
public:
    virtual ~QYLMenuControllerDelegate() = default;
    virtual void menuControllerDidSelectMenuAtIndex(QYLMenuViewController *controller, int index) = 0;
};

class QYLMenuViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYLMenuViewController(const std::vector<QYLMenuItemPtr> &menuItems, QWidget *parent = nullptr);

    const std::vector<QYLMenuItemPtr> &menuItem() const { return m_items; }
    void setMenuItem(const std::vector<QYLMenuItemPtr> &items);
    void setDelegate(QYLMenuControllerDelegate *delegate) { m_delegate.set(delegate); }
    void setDelegate(const std::shared_ptr<QYLMenuControllerDelegate> &delegate) { m_delegate.set(delegate); }
    QYLMenuControllerDelegate *delegate() const { return m_delegate.get(); }

    // The size asked of a popover that shows the menu (150 × 150 unless set).
    QSize preferredContentSize() const { return m_contentSize; }
    void setPreferredContentSize(const QSize &size) { m_contentSize = size; }
    QSize sizeHint() const override { return m_contentSize; }

    QListWidget *tableView() const { return m_table; }
    // The font a row is drawn in: its display font at 14 points, else the system font.
    static QFont fontForItem(const QYLMenuItem &item);

private:
    void reload();
    std::vector<QYLMenuItemPtr> m_items;
    QYLWeakDelegate<QYLMenuControllerDelegate> m_delegate;
    QListWidget *m_table;
    QSize m_contentSize = QSize(150, 150);
};
