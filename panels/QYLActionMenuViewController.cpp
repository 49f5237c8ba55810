/*
 * Shows a menu of operations on a document and sends the chosen one to a delegate. The first show
 * runs loadViewIfNeeded, whose call to setupMenuItems picks the rows and gives each an action.
 * Clicks and keys meet in didSelectRow, which runs that action: it calls the delegate with the
 * menu still open, closes the menu through dismissMenu as well, or pushes the share page. An
 * action may end the menu's life, so the closures hold weak references to it and to the delegate.
 */
#include "panels/QYLActionMenuViewController.h"
#include "frame/NavigationController.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "pages/QYLActionMenuShareViewController.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLNamedImage.h"
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kAccessoryRole = Qt::UserRole + 1;

// Rows whose accessory is the disclosure indicator (1) carry a chevron at their right end.
class QYLActionMenuRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.data(kAccessoryRole).toInt() != 1) return;
        const QRect r = option.rect;
        // For a row whose right edge is 319, the tip is at x 307 and the arms start at 302, 6
        // above and 6 below the tip.
        const QPointF tip(r.right() - 12, r.center().y() + 0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(199, 199, 204), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPolyline(QPolygonF({ tip + QPointF(-5, -6), tip, tip + QPointF(-5, 6) }));
        painter->restore();
    }
};

QColor tableTint()
{
    const QColor tint = NavigationController::appearanceTintColor();
    return tint.isValid() ? tint : QColor(0, 122, 255);
}
}

QYLActionMenuViewController::QYLActionMenuViewController(int, QWidget *parent)
    : QWidget(parent), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("QYLActionMenuViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->setObjectName(QStringLiteral("ActionMenuTable"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(kIconSize, kIconSize));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setItemDelegate(new QYLActionMenuRowDelegate(m_list));
    // Clear cells: the menu's own background shows through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    // A click or Return runs a row once (activation would also run on double clicks).
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item) didSelectRow(m_list->row(item));
    });
    resize(preferredContentSize());
}

// On a tablet no button was made, and deleting null does nothing.
QYLActionMenuViewController::~QYLActionMenuViewController()
{
    // The bar holds the close button while the menu is on top; it goes with the menu.
    delete m_closeButton.data();
}

// Builds the menu once, however often it is shown. The document type and the delegate have to be
// set before, since setupMenuItems reads them while it makes the rows.
void QYLActionMenuViewController::loadViewIfNeeded()
{
    if (m_viewLoaded) return;
    m_viewLoaded = true;
    setWindowTitle(QYLLocalized("Actions"));
    const bool phone = DeviceProfile::current().isPhone();
    if (phone) {
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("ActionMenuCloseButton"));
        close->setFixedSize(40, 40);
        close->setAutoRaise(true);   // it glows under the pointer and while pressed
        close->setIconSize(QSize(24, 24));
        close->setIcon(QIcon(QYLNamedImage::templatePixmap(QStringLiteral("arrowDown"), 24, QColor(255, 133, 0), devicePixelRatioF())));
        close->hide();
        connect(close, &QToolButton::clicked, this, &QYLActionMenuViewController::pressOnCancel);
        m_closeButton = close;
    }
    // A white screen on a phone; clear in the tablet's popover.
    setAutoFillBackground(phone);
    if (phone) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }
    setupMenuItems();
    resize(preferredContentSize());
}

// Rebuilds m_menuItems and the list from the device kind and m_isPDFDocument. A PDF gets 11 rows
// on a phone and 10 on a tablet, which lacks Manage Pages; another document gets three: Share,
// Delete File and File Info. The row actions take a copy of m_delegate, so a delegate set later
// reaches them only when this runs again.
void QYLActionMenuViewController::setupMenuItems()
{
    const bool phone = DeviceProfile::current().isPhone();
    const bool pdf = m_isPDFDocument;
    QPointer<QYLActionMenuViewController> self(this);
    const QYLWeakDelegate<QYLActionMenuDelegate> weakDelegate = m_delegate;
    using Call = void (QYLActionMenuDelegate::*)();
    // The row sends the operation without closing anything.
    auto send = [weakDelegate](Call call) {
        return [weakDelegate, call] {
            if (QYLActionMenuDelegate *d = weakDelegate.get()) (d->*call)();
        };
    };
    // The row closes the menu and sends the operation at once.
    auto closeThenAtOnce = [self, weakDelegate](Call call) {
        return [self, weakDelegate, call] {
            if (self) self->dismissMenu({});
            if (QYLActionMenuDelegate *d = weakDelegate.get()) (d->*call)();
        };
    };
    // The row closes the menu and sends the operation once it has gone.
    auto closeThenWhenGone = [self, weakDelegate](Call call) {
        return [self, weakDelegate, call] {
            // Captures no self: by the time this runs the menu may be deleted.
            auto then = [weakDelegate, call] {
                if (QYLActionMenuDelegate *d = weakDelegate.get()) (d->*call)();
            };
            if (self) self->dismissMenu(then);
            else then();
        };
    };
    // On a tablet the menu stays (the delegate closes its popover); on a phone `phoneRow`.
    auto tabletStays = [&](Call call, auto phoneRow) -> std::function<void()> {
        // phoneRow is one of the two closing helpers above. They and send return closures of
        // different types, hence the std::function return type.
        if (phone) return phoneRow(call);
        return send(call);
    };

    m_menuItems.clear();
    if (phone && pdf)
        m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized("Manage Pages"), QStringLiteral("btn_page_mgr"),
                                                        closeThenWhenGone(&QYLActionMenuDelegate::actionMenuManaPage));
    if (pdf) {
        const bool hidden = UserDefaults::standard().integerForKey(QStringLiteral("QYLSettingHideScrollBars")) != 0;
        // The title names what the row will do, not the present state: a stored value other than 0
        // gives Enable Scrollbars.
        m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized(hidden ? "Enable Scrollbars" : "Disable Scrollbars"),
                                                        QStringLiteral("action-menu-scrollbars"),
                                                        closeThenAtOnce(&QYLActionMenuDelegate::actionMenuToggleScrollbars));
        m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized("Go to Page"), QStringLiteral("action-go-to-page"),
                                                        closeThenAtOnce(&QYLActionMenuDelegate::actionMenuGoToPage));
        m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized("Save a Copy..."), QStringLiteral("action-save-a-copy"),
                                                        send(&QYLActionMenuDelegate::actionMenuSaveACopy));
        m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized("Flatten As..."), QStringLiteral("action-save-a-copy"),
                                                        send(&QYLActionMenuDelegate::actionMenuFlattenAs));
        m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized("Watermark As..."), QStringLiteral("action-watermark"),
                                                        tabletStays(&QYLActionMenuDelegate::actionMenuWatermarkAs, closeThenWhenGone));
        m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized("Print"), QStringLiteral("action-print"),
                                                        tabletStays(&QYLActionMenuDelegate::actionMenuPrint, closeThenWhenGone));
    }
    QYLActionMenuItemPtr share = QYLActionMenuItem::itemWithTitle(QYLLocalized("Share"), QStringLiteral("action-share"), [self] {
        if (self) self->actionMenuShareDidTap();
    });
    share->setAccessoryType(1);
    m_menuItems << share;
    m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized("Delete File"), QStringLiteral("action-file-delete"),
                                                    closeThenAtOnce(&QYLActionMenuDelegate::actionMenuDeleteFile));
    m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized("File Info"), QStringLiteral("action-file-info"),
                                                    tabletStays(&QYLActionMenuDelegate::actionMenuFileInfo, closeThenWhenGone));
    if (pdf)
        m_menuItems << QYLActionMenuItem::itemWithTitle(QYLLocalized("My Signature"), QStringLiteral("action-my-signature"),
                                                        tabletStays(&QYLActionMenuDelegate::actionMenuMySignature, closeThenAtOnce));

    m_list->clear();
    const qreal scale = devicePixelRatioF();
    const QColor tint = tableTint();
    // Rows are added in the order of m_menuItems, both having been emptied above, so a list row
    // number is also an index into m_menuItems; didSelectRow depends on that.
    for (const QYLActionMenuItemPtr &item : std::as_const(m_menuItems)) {
        auto *row = new QListWidgetItem(item->title(), m_list);
        row->setSizeHint(QSize(0, kRowHeight));
        row->setData(kAccessoryRole, int(item->accessoryType()));
        if (!item->iconName().isEmpty()) {
            const QPixmap icon = QYLNamedImage::templatePixmap(item->iconName(), kIconSize, tint, scale);
            if (!icon.isNull()) row->setIcon(QIcon(icon));
        }
    }
}

QStringList QYLActionMenuViewController::rowTitles() const
{
    QStringList titles;
    for (const QYLActionMenuItemPtr &item : m_menuItems) titles << item->title();
    return titles;
}

void QYLActionMenuViewController::didSelectRow(int row)
{
    if (row < 0 || row >= m_menuItems.size()) return;
    // A copy: the action may let the menu go.
    const QYLActionMenuItemPtr item = m_menuItems.at(row);
    // After action() the menu itself may be deleted, so the list is reached through a guarded
    // pointer and no member is touched. Clearing the selection keeps the row from staying
    // highlighted in a menu that remains open.
    QPointer<QListWidget> list = m_list;
    if (std::function<void()> action = item->actionBlock()) action();
    if (list) list->clearSelection();
}

void QYLActionMenuViewController::pressOnCancel() { dismissMenu({}); }

// The share page goes onto the navigation stack the menu lives in; outside one the tap does
// nothing. The page gets the delegate and document type before the push, so it has them when it
// first shows.
void QYLActionMenuViewController::actionMenuShareDidTap()
{
    NavigationController *navigation = NavigationController::of(this);
    if (!navigation) return;
    auto *share = new QYLActionMenuShareViewController(QYLActionMenuShareViewController::Grouped);
    share->setDelegate(delegate());
    share->setDocumentType(m_documentType);
    navigation->pushViewController(share, true);
}

// When nothing presents the menu, `then` runs here at once, so the chosen operation isn't lost;
// otherwise dismissModalPresentation sees to it. An empty `then` just closes.
void QYLActionMenuViewController::dismissMenu(const std::function<void()> &then)
{
    if (dismissModalPresentation(this, then)) return;
    if (then) then();
}

// Closes whatever presents the screen: a flip controller if the screen is on its top, else a form
// sheet. Returns false when it found neither, and then completion hasn't run and is left to the
// caller; on true it has been arranged.
bool QYLActionMenuViewController::dismissModalPresentation(QWidget *screen, const std::function<void()> &completion)
{
    if (!screen) return false;
    // A navigation controller around the screen is what gets presented, so that is what has to be
    // looked up and closed.
    QWidget *holder = NavigationController::of(screen);
    if (!holder) holder = screen;
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(holder);
    // With another screen on top, popping would take away that one instead.
    if (flip && flip->topViewController() == holder) {
        // Connected before the pop so that a transition ending at once isn't missed, with flip as
        // the context because the screen may be deleted by then, and single-shot so later
        // transitions don't run it again.
        if (completion)
            QObject::connect(flip, &QYLFlipNavigationController::transitionFinished, flip, completion, Qt::SingleShotConnection);
        flip->popViewController(true);
        return true;
    }
    if (QYLFormSheet::of(holder)) {
        QYLFormSheet::dismiss(holder, true);
        // The sheet closes at once; the screen goes on the next turn.
        if (completion) dispatchMainAsync(completion);
        return true;
    }
    return false;
}

// The rows are built before the base class handles the event. The navigation bar is looked up here
// because the constructor can't count on the menu being inside a controller yet.
void QYLActionMenuViewController::showEvent(QShowEvent *event)
{
    loadViewIfNeeded();
    QWidget::showEvent(event);
    if (!m_closeButton) return;
    NavigationController *nav = NavigationController::of(this);
    // Placed once: the bar lets go of (deletes) the right item it replaces.
    if (nav && m_closeButton->parentWidget() != nav->navigationBar()) {
        nav->navigationBar()->setRightWidget(m_closeButton);
        m_closeButton->show();
    }
}

bool QYLActionMenuViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // These keys are consumed even with no current row, so the list doesn't act on them as
        // well. didSelectRow may delete the menu, and nothing of it is used afterwards.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            if (m_list->currentRow() >= 0) didSelectRow(m_list->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
