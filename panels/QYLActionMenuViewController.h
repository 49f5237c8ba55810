#pragma once
// The document action menu: the list of document commands the tab container opens from its
// action item. Its rows are built once, when the view loads, from the properties set before
// it is shown and from the scroll-bar setting at that moment:
//   Manage Pages (phones), the scroll-bar row, Go to Page, Save a Copy..., Flatten As...,
//   Watermark As..., Print (PDF documents only), Share, Delete File, File Info (always),
//   My Signature (PDF documents only).
// A tapped row closes the menu where needed and sends one operation to the delegate (the tab
// container, which carries out every command); the menu itself changes no document and no
// setting. On a tablet the menu sits in the container's popover, which the delegate closes;
// on a phone it is a modal screen with an orange down arrow that closes it, and "closing"
// dismisses that modal screen, animated. An operation sent "once the menu has gone" is sent
// when that dismissal has ended.
#include "widgets/QYLActionMenuItem.h"
#include "widgets/QYLWidgetSupport.h"
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>

class QListWidget;
class QToolButton;

// What the action menu and its share list ask of the tab container, in this order. Every
// operation is optional.
class QYLActionMenuDelegate {
public:
    virtual ~QYLActionMenuDelegate() = default;
    virtual void actionMenuManaPage() {}
    virtual void actionMenuToggleScrollbars() {}
    virtual void actionMenuGoToPage() {}
    virtual void actionMenuSaveACopy() {}
    virtual void actionMenuFlattenAs() {}
    virtual void actionMenuWatermarkAs() {}
    virtual void actionMenuPrint() {}
    // The share list: e-mail, open in another application, upload to a cloud service (cloud
    // type 7 to 10).
    virtual void actionMenuEmail() {}
    virtual void actionMenuOpenIn() {}
    virtual void actionMenuShare(qint32 cloudType) { (void)cloudType; }
    virtual void actionMenuDeleteFile() {}
    virtual void actionMenuFileInfo() {}
    virtual void actionMenuMySignature() {}
};

class QYLActionMenuViewController : public QWidget {
    Q_OBJECT
public:
    enum Style { Plain = 0, Grouped = 1 };
    static constexpr int kRowHeight = 44;
    static constexpr int kIconSize = 24;

    // initWithStyle:
    explicit QYLActionMenuViewController(int style = Grouped, QWidget *parent = nullptr);
    ~QYLActionMenuViewController() override;

    // Held weakly.
    QYLActionMenuDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(QYLActionMenuDelegate *delegate) { m_delegate.set(delegate); }
    bool isPDFDocument() const { return m_isPDFDocument; }
    void setIsPDFDucument(bool pdf) { m_isPDFDocument = pdf; }
    // Set by the container; the menu does not read it.
    bool hasForm() const { return m_hasForm; }
    void setHasForm(bool form) { m_hasForm = form; }
    // The store of the selected document, handed on to the share list.
    qint64 documentType() const { return m_documentType; }
    void setDocumentType(qint64 type) { m_documentType = type; }

    // The view: title "Actions", the close button on a phone, the rows. Runs once (also when
    // the menu is first shown).
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }
    // Builds the rows anew.
    void setupMenuItems();
    const QList<QYLActionMenuItemPtr> &menuItems() const { return m_menuItems; }
    QStringList rowTitles() const;
    // The table: one row per item, the title as its text.
    QListWidget *menuList() const { return m_list; }
    // The phone's close button (none on a tablet).
    QToolButton *closeButton() const { return m_closeButton; }
    // The popover's size on a tablet.
    static QSize preferredContentSize() { return QSize(320, 440); }

    // Runs the row's action, then deselects it.
    void didSelectRow(int row);
    // The phone's close button: dismisses the menu, animated.
    void pressOnCancel();
    // Pushes the share list with the menu's delegate and document type.
    void actionMenuShareDidTap();

    // Dismisses the modal presentation holding `screen` (its page of the page-flip container,
    // or its form sheet), animated; `completion` runs once it has gone. Answers false, doing
    // nothing and running nothing, when `screen` is not presented modally.
    static bool dismissModalPresentation(QWidget *screen, const std::function<void()> &completion);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The menu asks for its modal presentation to be dismissed, animated; `then` runs once it
    // has gone (at once when there is none: on a tablet the delegate closes the popover).
    void dismissMenu(const std::function<void()> &then);

    QYLWeakDelegate<QYLActionMenuDelegate> m_delegate;
    bool m_isPDFDocument = false;
    bool m_hasForm = false;
    qint64 m_documentType = 0;
    bool m_viewLoaded = false;
    QList<QYLActionMenuItemPtr> m_menuItems;
    QListWidget *m_list;
    QPointer<QToolButton> m_closeButton;
};
