/*
 * Lists the actions for an open document and runs the one the user activates. Each row except the
 * page jump stores an action name, which a single handler compares to choose the call. PDF actions
 * go to the viewer, while file information and sharing go through the document's tab bar
 * controller and so don't need a viewer. The page manager and file information close the menu
 * before they open, so those paths hold what they still need in guarded local pointers.
 */
#include "viewer/QYLActionMenuViewController.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "pages/QYLActionMenuShareViewController.h"
#include "pages/QYLPageToolbarButton.h"
#include "platform/QYLLocalized.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLWebDocumentViewController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/QYLNamedImage.h"
#include <QIcon>
#include "widgets/QYLPopoverController.h"
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// Kept apart from Qt::UserRole, which holds the row's action name. A row that never sets it reads
// as 0 and gets no chevron.
constexpr int kAccessoryRole = Qt::UserRole + 1;

// Rows whose accessory is the disclosure mark (1) carry a chevron at their right end.
class QYLActionMenuRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class paints first, so the chevron lies on top of the row's background and
        // selection.
        QStyledItemDelegate::paint(painter, option, index);
        if (index.data(kAccessoryRole).toInt() != 1) return;
        const QRect r = option.rect;
        // The chevron's point, 12 left of the row's last pixel. For a row 320 wide and 44 high at
        // the origin it is (307, 21.5), with the arms starting at x 302, y 15.5 and 27.5.
        const QPointF tip(r.right() - 12, r.center().y() + 0.5);
        // The view uses the same painter for the other rows, so the pen and the antialiasing must
        // not leak out.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(199, 199, 204), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPolyline(QPolygonF({ tip + QPointF(-5, -6), tip, tip + QPointF(-5, 6) }));
        painter->restore();
    }
};
}

QYLActionMenuViewController::QYLActionMenuViewController(QYLPDFDocumentController *viewer, QWidget *parent)
    : QWidget(parent), m_viewer(viewer), m_document(viewer), m_list(new QListWidget(this))
{
    build(true);
}

// Takes any kind of document. The cast gives null for one that isn't a PDF viewer, and that null
// also selects the short menu.
QYLActionMenuViewController::QYLActionMenuViewController(QYLBaseDocumentViewController *document, QWidget *parent)
    : QWidget(parent), m_viewer(qobject_cast<QYLPDFDocumentController *>(document)), m_document(document),
      m_list(new QListWidget(this))
{
    build(m_viewer);
}

void QYLActionMenuViewController::build(bool isPDF)
{
    // A web tab has no pages to go to, manage or print, and sharing hands on the PDF
    // viewer's document: its menu keeps the file's information.
    setObjectName(QStringLiteral("QYLActionMenuViewController"));
    setWindowTitle(QYLLocalized("Actions"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->setIconSize(QSize(24, 24));
    if (isPDF) {
        // Carries no action name, so it ends in the handler's last branch. Another row added
        // without a name, or with one the handler doesn't compare, would also open the page
        // prompt.
        m_list->addItem(QYLLocalized("Go to Page"));
        // Until the top bar carries a page button on tablets, the row shows on both idioms.
        auto *pages = new QListWidgetItem(QYLLocalized("Manage Pages"), m_list);
        pages->setData(Qt::UserRole, QStringLiteral("actionMenuManaPage"));
        const QImage icon = QYLPageToolbarButton::namedImage(QStringLiteral("btn_page_mgr"), QSizeF(24, 24), 2);
        // Without an image the row still works and shows its text alone.
        if (!icon.isNull()) pages->setIcon(QIcon(QPixmap::fromImage(icon)));
        // Printing goes through the export options screen; the menu stays (the viewer closes it).
        auto *print = new QListWidgetItem(QYLLocalized("Print"), m_list);
        print->setData(Qt::UserRole, QStringLiteral("actionMenuPrint"));
        const QString printIcon = QYLNamedImage::pathForName(QStringLiteral("action-print"));
        if (!printIcon.isEmpty()) print->setIcon(QIcon(printIcon));
        // The share menu takes the menu's place; the bar's back button returns.
        auto *share = new QListWidgetItem(QStringLiteral("Share"), m_list);
        share->setData(Qt::UserRole, QStringLiteral("actionMenuShareDidTap"));
        // Marks the row that leads to a further screen, for the row delegate to draw its chevron.
        share->setData(kAccessoryRole, 1);
        const QString shareIcon = QYLNamedImage::pathForName(QStringLiteral("action-share"));
        if (!shareIcon.isEmpty()) share->setIcon(QIcon(shareIcon));
    }
    // The list does not own a delegate set on it; the parent given here is what deletes it.
    m_list->setItemDelegate(new QYLActionMenuRowDelegate(m_list));
    // Added outside the PDF branch, so it is the last row of a PDF's menu and the sole row of
    // other documents.
    auto *info = new QListWidgetItem(QYLLocalized("File Info"), m_list);
    info->setData(Qt::UserRole, QStringLiteral("actionMenuFileInfo"));
    const QString infoIcon = QYLNamedImage::pathForName(QStringLiteral("action-file-info"));
    if (!infoIcon.isEmpty()) info->setIcon(QIcon(infoIcon));
    // The first three actions are tried before the viewer check because they work from the
    // document or do their own check. Print and the page jump call the viewer directly, so without
    // one the handler returns.
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const QString action = item ? item->data(Qt::UserRole).toString() : QString();
        if (action == QLatin1String("actionMenuManaPage")) actionMenuManaPage();
        else if (action == QLatin1String("actionMenuFileInfo")) actionMenuFileInfo();
        else if (action == QLatin1String("actionMenuShareDidTap")) actionMenuShareDidTap();
        else if (!m_viewer) return;
        else if (action == QLatin1String("actionMenuPrint")) m_viewer->actionMenuPrint();
        else m_viewer->gotoPageAlert();
    });
}

void QYLActionMenuViewController::actionMenuManaPage()
{
    // Closing the menu may destroy this object, so the viewer is held in a local guarded pointer
    // and tested again before the page manager starts.
    QPointer<QYLPDFDocumentController> viewer = m_viewer;
    if (!viewer) return;
    // The menu goes first (its popover, or its modal presentation on phones).
    if (QYLPopoverController *popover = viewer->popoverController()) popover->dismissPopoverAnimated(false);
    else if (QYLFlipNavigationController::of(this) || QYLFormSheet::of(this)) viewer->dismissModalViewControllerAnimated(false);
    if (viewer) viewer->startPageManager();
}

// Closes whatever presents the menu, without animation, and does nothing when no presenter is
// found. The menu may be destroyed by this, so a caller must fetch what it needs from the members
// beforehand.
void QYLActionMenuViewController::closeMenu()
{
    if (QPointer<QYLPDFDocumentController> viewer = m_viewer) {
        if (QYLPopoverController *popover = viewer->popoverController()) popover->dismissPopoverAnimated(false);
        else if (QYLFlipNavigationController::of(this) || QYLFormSheet::of(this)) viewer->dismissModalViewControllerAnimated(false);
        // With a viewer the search ends here, even when nothing was dismissed; the rest serves
        // documents without one.
        return;
    }
    auto *web = qobject_cast<QYLWebDocumentViewController *>(m_document.data());
    // The tab bar controller's modal screen is dismissed only if the menu itself sits in a flip
    // navigation or form sheet, so an unrelated modal screen stays open.
    QYLDocumentTabBarController *tabs = m_document ? m_document->tabBarController() : nullptr;
    if (web && web->menuPopover()) web->menuPopover()->dismissPopoverAnimated(false);
    else if (tabs && tabs->presentedViewController() && (QYLFlipNavigationController::of(this) || QYLFormSheet::of(this)))
        tabs->dismissModalViewControllerAnimated(false);
}

void QYLActionMenuViewController::actionMenuFileInfo()
{
    if (!m_document) return;
    // Fetched before the menu closes, since the menu's members may be gone afterwards; the guard
    // turns null if the controller goes too.
    QPointer<QYLDocumentTabBarController> tabs = m_document->tabBarController();
    // The menu goes first, as for the page manager.
    closeMenu();
    if (tabs) tabs->showFileInfo();
}

// Answers with the tab bar controller, not the menu, and with null once the document is gone.
QYLActionMenuDelegate *QYLActionMenuViewController::delegate() const
{
    return m_document ? m_document->tabBarController() : nullptr;
}

// Gives 0 when there is no document or it has no file.
qint64 QYLActionMenuViewController::documentType() const
{
    return m_document && m_document->file() ? qint64(m_document->file()->documentType()) : 0;
}

void QYLActionMenuViewController::actionMenuShareDidTap()
{
    NavigationController *navigation = NavigationController::of(this);
    // Sharing is pushed onto the navigation stack the menu sits in; outside one, a tap does
    // nothing.
    if (!navigation) return;
    auto *share = new QYLActionMenuShareViewController(QYLActionMenuShareViewController::Grouped);
    // The delegate and the type are set before the push, so the share screen has both when it
    // appears.
    share->setDelegate(delegate());
    share->setDocumentType(documentType());
    navigation->pushViewController(share, true);
}
