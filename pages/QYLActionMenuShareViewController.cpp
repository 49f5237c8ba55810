/*
 * Builds two short lists of rows, hand-over actions above and cloud uploads below, and turns a
 * click or key press on a row into a call on the delegate. Each row stands for an item object that
 * carries its own action, so a row's index must equal the index in the matching item array; both
 * are rebuilt together whenever the document type changes. How the menu closes depends on what
 * holds it: a flip container, a form sheet and a popover are tried in that order, and on tablets
 * nothing is closed here.
 */
#include "pages/QYLActionMenuShareViewController.h"
#include "frame/NavigationController.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLPopoverController.h"
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Rows have one fixed height because fillSection() computes the height of a whole list from it.
constexpr int kRowHeight = 44;
constexpr int kIconSize = 28;

// Falls back to a fixed blue while the navigation controller has no valid tint, so that template
// icons get a valid colour.
QColor tintColor()
{
    const QColor tint = NavigationController::appearanceTintColor();
    return tint.isValid() ? tint : QColor(0, 122, 255);
}
}

// The order here is the order of the rows. The first number of an entry is what the delegate
// receives for an upload, the second the document type that hides the row: for document type 3 the
// Dropbox row is left out and the others pass 8, 9 and 10.
const QList<QYLActionMenuShareViewController::CloudService> &QYLActionMenuShareViewController::cloudServices()
{
    static const QList<CloudService> services = {
        { "Dropbox", "dropbox_icon", 7, 3 },
        { "Google Drive", "google_drive_icon", 8, 4 },
        { "OneDrive", "sky_drive_icon", 9, 6 },
        { "Box", "box_icon", 10, 5 },
    };
    return services;
}

// The style argument is ignored. The lists must exist before setupMenuItems() runs at the end,
// because it fills them. The rows built here use document type 0, which matches no service, so all
// four uploads show until setDocumentType() is called.
QYLActionMenuShareViewController::QYLActionMenuShareViewController(int, QWidget *parent)
    : QWidget(parent), m_section0(new QListWidget(this)), m_section1(new QListWidget(this)), m_header(new QLabel(this)),
      m_footer(new QLabel(this))
{
    setObjectName(QStringLiteral("QYLActionMenuShareViewController"));
    // The title is the product's own word, not a localised one.
    setWindowTitle(QStringLiteral("Share"));
    // Only a phone gets an opaque white page; elsewhere the window background stays unfilled and
    // what lies behind shows through.
    const bool phone = DeviceProfile::current().isPhone();
    setAutoFillBackground(phone);
    if (phone) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }
    m_section0->setObjectName(QStringLiteral("ShareSection0"));
    m_section1->setObjectName(QStringLiteral("ShareSection1"));
    m_header->setObjectName(QStringLiteral("ShareUploadHeader"));
    m_footer->setObjectName(QStringLiteral("ShareUploadFooter"));
    m_header->setTextFormat(Qt::PlainText);
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setWordWrap(true);
    m_header->setContentsMargins(15, 0, 15, 0);
    m_footer->setContentsMargins(15, 0, 15, 0);
    m_header->setText(QYLLocalized("Upload To"));
    m_footer->setText(QYLLocalized("\nMore cloud services will be added very soon"));
    QPalette muted = m_header->palette();
    muted.setColor(QPalette::WindowText, QColor(109, 109, 114));
    m_header->setPalette(muted);
    m_footer->setPalette(muted);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(6);
    layout->addWidget(m_section0);
    layout->addSpacing(14);
    layout->addWidget(m_header);
    layout->addWidget(m_section1);
    layout->addWidget(m_footer);
    layout->addStretch(1);
    for (QListWidget *list : { m_section0, m_section1 }) {
        list->setFrameShape(QFrame::NoFrame);
        list->setIconSize(QSize(kIconSize, kIconSize));
        // No scroll bars are needed, since fillSection() makes each list as tall as its rows.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Clear cells: the menu's own background shows through.
        list->viewport()->setAutoFillBackground(false);
        list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
        const int section = list == m_section0 ? 0 : 1;
        // A click or Return runs a row once (activation alone would also run on double clicks).
        list->installEventFilter(this);
        // The row is looked up at click time and only the section is fixed, so this one connection
        // stays valid however often the rows are rebuilt.
        connect(list, &QListWidget::itemClicked, this, [this, list, section](QListWidgetItem *item) {
            if (item) didSelectRow(section, list->row(item));
        });
    }
    if (phone) {
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("ShareMenuCloseButton"));
        close->setFixedSize(40, 40);
        close->setAutoRaise(true);   // it glows under the pointer and while pressed
        close->setIconSize(QSize(24, 24));
        close->setIcon(QIcon(QYLNamedImage::templatePixmap(QStringLiteral("arrowDown"), kIconSize, QColor(255, 133, 0), devicePixelRatioF())));
        // Hidden until showEvent() has moved it into the bar; until then it is a plain child
        // outside the layout and would appear in the menu's corner.
        close->hide();
        connect(close, &QToolButton::clicked, this, &QYLActionMenuShareViewController::pressOnCancel);
        m_closeButton = close;
    }
    setupMenuItems();
}

// Once in the bar the button is no longer the menu's child, so Qt's own child deletion would miss
// it. The guarded pointer is null if the bar deleted it first, and deleting null does nothing.
QYLActionMenuShareViewController::~QYLActionMenuShareViewController()
{
    // The bar holds the button while the menu is on top; it goes with the menu.
    delete m_closeButton.data();
}

void QYLActionMenuShareViewController::setDocumentType(qint64 type)
{
    m_documentType = type;
    setupMenuItems();
}

void QYLActionMenuShareViewController::setupMenuItems()
{
    // The items are shared and can outlive the menu, so their actions hold a guarded pointer and
    // do nothing once the menu is gone.
    QPointer<QYLActionMenuShareViewController> self(this);
    m_listItems1.clear();
    m_listItems2.clear();
    // Mail and open-in close the menu first (the delegate then presents over the viewer).
    auto closeThen = [self](void (QYLActionMenuDelegate::*call)()) {
        return [self, call] {
            if (!self) return;
            // Read before the dismissal, which may delete the menu; after that only this local
            // pointer is used.
            QYLActionMenuDelegate *delegate = self->delegate();
            self->dismissModalHolder(true);
            if (delegate) (delegate->*call)();
        };
    };
    m_listItems1 << QYLActionMenuItem::itemWithTitle(QStringLiteral("Email"), QStringLiteral("action-share-email"),
                                                     closeThen(&QYLActionMenuDelegate::actionMenuEmail));
    m_listItems1 << QYLActionMenuItem::itemWithTitle(QStringLiteral("Open-In"), QStringLiteral("action-share-openin"),
                                                     closeThen(&QYLActionMenuDelegate::actionMenuOpenIn));
    for (const CloudService &service : cloudServices()) {
        // A document of a service is not offered for upload to that same service.
        if (service.documentType == m_documentType) continue;
        const qint32 cloudType = service.cloudType;
        m_listItems2 << QYLActionMenuItem::itemWithTitle(QString::fromLatin1(service.title), QString::fromLatin1(service.icon),
                                                         [self, cloudType] {
                                                             if (self && self->delegate()) self->delegate()->actionMenuShare(cloudType);
                                                         });
    }
    fillSection(m_section0, m_listItems1, true);
    fillSection(m_section1, m_listItems2, false);
}

// Adds the rows in the order of the items, which lets didSelectRow() use the row number as an
// index. Clearing deletes the old row objects, so pointers to them must not be kept across a
// rebuild; the new ones belong to the list.
void QYLActionMenuShareViewController::fillSection(QListWidget *list, const QList<QYLActionMenuItemPtr> &items,
                                                   bool templateIcons)
{
    list->clear();
    const qreal scale = devicePixelRatioF();
    for (const QYLActionMenuItemPtr &item : items) {
        auto *row = new QListWidgetItem(item->title(), list);
        row->setSizeHint(QSize(0, kRowHeight));
        const QPixmap icon = QYLNamedImage::templatePixmap(item->iconName(), kIconSize, templateIcons ? tintColor() : QColor(), scale);
        // Without a picture the row keeps its title alone.
        if (!icon.isNull()) row->setIcon(QIcon(icon));
    }
    // Three rows give 3 * 44 = 132 plus the frame at top and bottom; an empty section shrinks to
    // its frame.
    list->setFixedHeight(int(items.size()) * kRowHeight + 2 * list->frameWidth());
}

int QYLActionMenuShareViewController::numberOfRowsInSection(int section) const
{
    if (section == 0) return int(m_listItems1.size());
    if (section == 1) return int(m_listItems2.size());
    return 0;
}

QListWidget *QYLActionMenuShareViewController::sectionList(int section) const
{
    return section == 0 ? m_section0 : section == 1 ? m_section1 : nullptr;
}

void QYLActionMenuShareViewController::didSelectRow(int section, int row)
{
    const QList<QYLActionMenuItemPtr> &items = section == 0 ? m_listItems1 : m_listItems2;
    if (section < 0 || section > 1 || row < 0 || row >= items.size()) return;
    // A copy: the action may rebuild the rows or let the menu go.
    const QYLActionMenuItemPtr item = items.at(row);
    // The action can delete the menu and its lists, so the list is reached through a guarded
    // pointer and no member is touched after the call.
    QPointer<QListWidget> list = sectionList(section);
    if (std::function<void()> action = item->actionBlock()) action();
    if (list) list->clearSelection();
}

void QYLActionMenuShareViewController::dismissModalHolder(bool animated)
{
    // On tablets the menu sits in the action menu's popover, which the delegate closes.
    if (!DeviceProfile::current().isPhone()) return;
    // What was presented is the navigation controller around the menu, not the menu itself; a menu
    // shown without one is its own holder.
    QWidget *holder = NavigationController::of(this);
    if (!holder) holder = this;
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(holder);
    // Popping removes whatever page is on top, so it is done only when that page is this holder.
    if (flip && flip->topViewController() == holder) {
        flip->popViewController(animated);
        return;
    }
    if (QYLFormSheet::dismiss(holder, animated)) return;
    // Held by a popover after all (a phone-sized window showing one).
    for (QWidget *w = holder; w; w = w->parentWidget())
        if (QYLPopoverController *popover = QYLPopoverController::popoverOfLayer(w)) {
            popover->userDismiss();
            return;
        }
}

void QYLActionMenuShareViewController::pressOnCancel() { dismissModalHolder(true); }

// The click signal covers the mouse only, so the keys are handled here. They are swallowed even
// when no row is current, which keeps the list from acting on them as well.
bool QYLActionMenuShareViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_section0 || watched == m_section1)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            auto *list = static_cast<QListWidget *>(watched);
            if (list->currentRow() >= 0) didSelectRow(list == m_section0 ? 0 : 1, list->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QYLActionMenuShareViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_closeButton) return;
    // Looked up at show time, because the menu is created before it is pushed onto a navigation
    // stack.
    NavigationController *nav = NavigationController::of(this);
    // Placed once: the bar lets go of (deletes) the right item it replaces.
    if (nav && m_closeButton->parentWidget() != nav->navigationBar()) {
        nav->navigationBar()->setRightWidget(m_closeButton);
        m_closeButton->show();
    }
}
