/*
 * Builds a menu of titled lists from a few settings and reports the chosen row to a delegate. Each
 * setter stores its value and calls rebuild, which replaces every section in m_sections, the state
 * that all lookups, clicks and key presses read. Mouse clicks and the Enter key both end in
 * didSelectRow, which turns a section and row into a kind and picks the delegate call from it.
 * Cancelling closes whatever container holds the menu first and tells the delegate afterwards.
 */
#include "cloudscreens/QYLSharingController.h"
#include "CloudServicesManager/VUQCloudServiceFactory.h"
#include "frame/NavigationController.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLPopoverController.h"
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 44;

// Other kinds, the two create rows included, get an empty name; rebuild sets an icon only when a
// path comes back.
QString serviceIconName(int service)
{
    switch (service) {
    case 7: return QStringLiteral("dropbox_icon");
    case 8: return QStringLiteral("google_drive_icon");
    case 9: return QStringLiteral("sky_drive_icon");
    case 10: return QStringLiteral("box_icon");
    default: return QString();
    }
}
}

// The style argument is ignored. The body must be initialised before its layout, which is
// constructed on it; the header declares the two members in that order.
QYLSharingController::QYLSharingController(int, QWidget *parent)
    : QWidget(parent), m_body(new QWidget(this)), m_bodyLayout(new QVBoxLayout(m_body))
{
    setObjectName(QStringLiteral("QYLSharingController"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(239, 239, 244));
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
    // Takes up the spare height, so the fixed-height lists stay together at the top.
    layout->addStretch(1);
    m_bodyLayout->setContentsMargins(0, 12, 0, 12);
    m_bodyLayout->setSpacing(6);
    auto *cancel = new QPushButton(QYLLocalized("Cancel"));
    cancel->setObjectName(QStringLiteral("SharingMenuCancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &QYLSharingController::doCancel);
    NavigationController::setLeftBarItem(this, cancel);
    m_cancel = cancel;
    // Comes last because it fills m_body through m_bodyLayout; it gives the menu its default
    // sections before any setter is called.
    rebuild();
}

QYLSharingController::~QYLSharingController() = default;

void QYLSharingController::setType(int type)
{
    m_type = type;
    rebuild();
}

void QYLSharingController::setHideAllServices(bool hide)
{
    m_hideAllServices = hide;
    rebuild();
}

// Takes one of the service numbers 7 to 10; another value, such as the initial 0, matches none of
// them and hides nothing.
void QYLSharingController::setSharingServiceToHide(int service)
{
    m_serviceToHide = service;
    rebuild();
}

void QYLSharingController::setDisableNewFolder(bool disable)
{
    m_disableNewFolder = disable;
    rebuild();
}

void QYLSharingController::rebuild()
{
    // Deleting the widgets also removes them from m_bodyLayout, so the new sections do not pile up
    // below old ones. The deletion is immediate: a rebuild must not be started from inside a
    // signal of one of these lists.
    for (Section &section : m_sections) {
        delete section.header;
        delete section.list;
    }
    m_sections.clear();
    QList<int> services;
    if (!m_hideAllServices)
        for (int service : { 7, 8, 9, 10 })
            if (service != m_serviceToHide) services << service;
    // An upload menu keeps its section even when services are hidden, as a header over a list of
    // no height; the download section is left out instead.
    if (m_type == Upload) {
        m_sections.append({ QYLLocalized("Upload To"), services });
    } else {
        QList<int> create { NewDocumentRow };
        if (!m_disableNewFolder) create << NewFolderRow;
        m_sections.append({ QYLLocalized("Create"), create });
        if (!services.isEmpty()) m_sections.append({ QYLLocalized("Download From"), services });
    }
    for (int s = 0; s < m_sections.size(); ++s) {
        // A reference, because the new header and list are stored back into m_sections, where
        // sectionList and the next rebuild find them.
        Section &section = m_sections[s];
        section.header = new QLabel(section.title, m_body);
        section.header->setObjectName(QStringLiteral("SharingMenuHeader%1").arg(s));
        section.header->setTextFormat(Qt::PlainText);
        section.header->setContentsMargins(15, 8, 15, 0);
        section.list = new QListWidget(m_body);
        section.list->setObjectName(QStringLiteral("SharingMenuSection%1").arg(s));
        section.list->setFrameShape(QFrame::NoFrame);
        section.list->setIconSize(QSize(28, 28));
        section.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        section.list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Rows are added in the order of kinds, and didSelectRow relies on that: row n of the list
        // must stand for kinds[n].
        for (int kind : section.kinds) {
            QString title;
            if (kind == NewDocumentRow) title = QYLLocalized("New Document");
            else if (kind == NewFolderRow) title = QYLLocalized("New Folder");
            else title = VUQCloudServiceFactory::serviceName(kind);
            auto *row = new QListWidgetItem(title, section.list);
            row->setSizeHint(QSize(0, kRowHeight));
            const QString icon = QYLNamedImage::pathForName(serviceIconName(kind));
            if (!icon.isEmpty()) row->setIcon(QIcon(icon));
        }
        // With scroll bars off, the list has to be as tall as its rows: the two create rows take 2
        // * 44 = 88 pixels.
        section.list->setFixedHeight(int(section.kinds.size()) * kRowHeight);
        // Lets the menu see Enter while the list has the keyboard focus, as itemClicked reports
        // mouse clicks only.
        section.list->installEventFilter(this);
        QListWidget *list = section.list;
        connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem *item) {
            // Finds the section index by the list's pointer, since didSelectRow works with
            // indices.
            for (int i = 0; i < m_sections.size(); ++i)
                if (m_sections[i].list == list && item) didSelectRow(i, list->row(item));
        });
        m_bodyLayout->addWidget(section.header);
        m_bodyLayout->addWidget(section.list);
    }
}

QString QYLSharingController::titleForSection(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections[section].title : QString();
}

QStringList QYLSharingController::rowTitlesInSection(int section) const
{
    QStringList titles;
    if (QListWidget *list = sectionList(section))
        for (int i = 0; i < list->count(); ++i) titles << list->item(i)->text();
    return titles;
}

QList<int> QYLSharingController::rowKindsInSection(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections[section].kinds : QList<int>();
}

// Answers null for an index out of range, which the callers here check for.
QListWidget *QYLSharingController::sectionList(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections[section].list : nullptr;
}

// With the default settings, section 1 holds the kinds 7, 8, 9 and 10, so row 1 there reports
// service 8 together with type 1. A bad section index yields an empty list of kinds, so the row
// check turns it away too.
void QYLSharingController::didSelectRow(int section, int row)
{
    const QList<int> kinds = rowKindsInSection(section);
    if (row < 0 || row >= kinds.size()) return;
    // Done before the delegate is called, since that call may close the menu. The current row
    // survives clearing the selection.
    if (QListWidget *list = sectionList(section)) list->clearSelection();
    QYLSharingControllerDelegate *delegate = m_delegate.get();
    if (!delegate) return;
    const int kind = kinds[row];
    if (kind == NewDocumentRow) delegate->QYLSharingControllerDidTapAddNewBlankPDFButton();
    else if (kind == NewFolderRow) delegate->QYLSharingControllerDidTapAddNewFolderButton();
    else delegate->QYLSharingControllerOnSelect(this, kind, nullptr, m_type);
}

void QYLSharingController::doCancel()
{
    // Fetched before the menu is dismissed, so that no member has to be read afterwards, when the
    // menu may be gone.
    QYLSharingControllerDelegate *delegate = m_delegate.get();
    dismissMenu(this, true);
    if (delegate && UserDefaults::standard().boolForKey(QStringLiteral("ReloadHomeView")))
        delegate->QYLSharingControllerDidCancelAndNeedReloadHomeView();
}

// Tries the possible holders in turn and stops at the first that applies: a popover around any
// ancestor, then a form sheet, then the flip container. It is static and uses no menu state, so
// other screens can pass themselves, as the download screen does.
void QYLSharingController::dismissMenu(QWidget *menu, bool animated)
{
    if (!menu) return;
    for (QWidget *w = menu; w; w = w->parentWidget())
        if (QYLPopoverController *popover = QYLPopoverController::popoverOfLayer(w)) {
            popover->dismissPopoverAnimated(animated);
            return;
        }
    // Inside a navigation controller it is the controller that was presented, so that is what must
    // be dismissed, not the page within it.
    QWidget *holder = NavigationController::of(menu);
    if (!holder) holder = menu;
    if (QYLFormSheet::dismiss(holder, animated)) return;
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(holder);
    // Pops only when the holder is the top page; otherwise a different page would be removed.
    if (flip && flip->topViewController() == holder) flip->popViewController(animated);
}

// Enter on a list with a current row acts like a click and is consumed. Without a current row, and
// for other keys, the event goes on to the list.
bool QYLSharingController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            for (int i = 0; i < m_sections.size(); ++i)
                if (m_sections[i].list == watched && m_sections[i].list->currentRow() >= 0) {
                    // The loop must end here, because the delegate's reaction may have changed or
                    // closed the menu.
                    didSelectRow(i, m_sections[i].list->currentRow());
                    return true;
                }
        }
    }
    return QWidget::eventFilter(watched, event);
}
