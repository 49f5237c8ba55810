/*
 * Builds a pad of command cells from the device profile, the cloud flag and the editing data, and
 * passes taps on to a delegate. The command table is the source for the rest: initCommandItems
 * fills it, reloadData makes one cell for each entry at the same section and row, and a click
 * finds its command by that position. Table and cells must therefore be rebuilt together and in
 * that order, as updateEditingState does for a new model and for its posted changes. On phones the
 * last cell opens a sheet with further commands, which report to the same delegate.
 */
#include "library/QYLFileEditControl.h"
#include "library/QYLFileEditingData.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLActionSheet.h"
#include <QPainter>
#include <QScrollArea>
#include <cmath>

namespace {
// The action number is what the enabling rules and the delegate go by; title and icon only serve
// the display.
QYLCommand command(const char *title, const char *icon, quint64 action)
{
    QYLCommand c = QYLCommand::commandWithTitle(QString::fromLatin1(title),
                                                QYLHomeTabCell::templateImageNamed(QString::fromLatin1(icon)));
    c.action = action;
    return c;
}
// Star and Unstar share one slot but have separate numbers, so the delegate learns the direction
// from the action alone.
QYLCommand starCommand(bool unstar)
{
    return unstar ? command("Unstar", "edit_actions_unstar", 7) : command("Star", "edit_actions_star", 6);
}
}

QYLFileEditControl::QYLFileEditControl(const QRect &frame, bool isCloudServices, QWidget *parent)
    : QWidget(parent), m_isCloudServices(isCloudServices), m_collectionView(new QScrollArea(this)), m_content(new QWidget)
{
    setObjectName(QStringLiteral("QYLFileEditControl"));
    setGeometry(frame);
    setAttribute(Qt::WA_StyledBackground, false);
    m_collectionView->setObjectName(QStringLiteral("EditControlCollectionView"));
    setupClearCellStrip(m_collectionView, m_content);
    // Qt holds back the resize event of a widget that is not yet shown, so the scroll area is
    // sized here: reloadData below takes the cell size from it.
    m_collectionView->setGeometry(rect());
    // No model is set at this point, so only the two "More" commands, 12 and 13, start out
    // enabled; the others wait for setEditingData.
    initCommandItems();
    reloadData();
}

QYLFileEditControl::~QYLFileEditControl()
{
    // The observer goes first, so that a selection change posted during the dismissal does not
    // rebuild a pad that is being destroyed.
    m_selectionObserver.reset();
    if (m_sheet) m_sheet->dismiss();
}

void QYLFileEditControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 52, 66));
}

void QYLFileEditControl::setEditingData(const std::shared_ptr<QYLFileEditingData> &data)
{
    m_editingData = data;
    updateEditingState();
    // Dropped even when the new model is null, or the pad would go on following the former one.
    // The new observer is tied to this model's object, so the selection of another browser does
    // not rebuild this pad.
    m_selectionObserver.reset();
    if (!data) return;
    QPointer<QYLFileEditControl> self(this);
    m_selectionObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(QYLFileSelectionChangeNotification), NotificationCenter::objectFor(data.get()),
        [self](const QYLNotification &) {
            if (self) self->updateEditingState();
        }));
}

void QYLFileEditControl::updateEditingState()
{
    initCommandItems();
    reloadData();
}

void QYLFileEditControl::initCommandItems()
{
    // The star command depends on the selection, which is why a selection change has to rebuild
    // the table and not just the enabled states.
    const bool unstar = m_editingData && m_editingData->isUnstarMode();
    m_items.clear();
    if (DeviceProfile::current().isTablet()) {
        QList<QYLCommand> files{command("Copy", "edit_actions_copy", 1), command("Move", "edit_actions_move", 2),
                                command("Rename", "edit_actions_rename", 3), command("Delete", "edit_actions_delete", 4)};
        if (m_isCloudServices) files << command("Uncache", "edit_actions_delete_local_copy", 5);
        m_items << files;
        m_items << QList<QYLCommand>{starCommand(unstar), command("Tag", "edit_actions_colortag", 8)};
        m_items << QList<QYLCommand>{command("Email", "edit_actions_email", 9), command("Upload", "edit_actions_upload", 10),
                                     command("Open in", "edit_actions_openin", 11)};
        m_items << QList<QYLCommand>{command("More", "edit_action_more", 12)};
    } else {
        m_items << QList<QYLCommand>{command("Copy", "edit_actions_copy", 1), command("Move", "edit_actions_move", 2),
                                     command("Rename", "edit_actions_rename", 3), command("Delete", "edit_actions_delete", 4),
                                     command("More", "edit_action_more", kMoreSheetAction)};
    }
}

// Actions 13 and 12 are decided before the null check because they can be enabled without a model;
// any other action is off then. With two files selected, for example, Copy, Move and Delete are
// enabled, while Rename and Open in are not, as both need exactly one entry. An unknown number
// counts as disabled.
bool QYLFileEditControl::isActionEnabled(quint64 action) const
{
    if (action == kMoreSheetAction) return true;
    if (action == 12) return !m_editingData || m_editingData->canCreateFolder();
    const QYLFileEditingData *data = m_editingData.get();
    if (!data) return false;
    switch (action) {
    case 1: return data->canCopy();
    case 2: return data->canMove();
    case 3: return data->canRename();
    case 4:
    case 5: return data->canDelete();
    case 6:
    case 7: return data->canStar();
    case 8: return data->canColorTag();
    case 9: return data->canMailTo();
    case 10: return data->canUpload();
    case 11: return data->canOpenIn();
    default: return false;
    }
}

QYLCommand QYLFileEditControl::commandAtIndexPath(int section, int row) const
{
    // A position outside the table gives a default command instead of running into the range
    // assertion of QList::at.
    if (section < 0 || section >= m_items.size() || row < 0 || row >= m_items.at(section).size()) return {};
    return m_items.at(section).at(row);
}

QYLHomeTabCell *QYLFileEditControl::cellAtIndexPath(int section, int row) const
{
    // Null for a position without a cell; didSelectItemAtIndexPath relies on this to ignore such a
    // tap.
    if (section < 0 || section >= m_cells.size() || row < 0 || row >= m_cells.at(section).size()) return nullptr;
    return m_cells.at(section).at(row);
}

QSize QYLFileEditControl::itemSize() const
{
    const QSize bounds = m_collectionView->size();
    if (DeviceProfile::current().isTablet()) return QSize(bounds.width(), 50);
    // Rounded up so that five cells leave no strip free at the right: a width of 414 gives 83 for
    // each cell and a row of 415, one pixel wider than the scroll area.
    return QSize(int(std::ceil(bounds.width() / 5.0)), bounds.height());
}

void QYLFileEditControl::reloadData()
{
    // A rebuild may run inside a cell's own click (a command that changes the selection).
    for (const QList<QYLHomeTabCell *> &section : std::as_const(m_cells)) {
        for (QYLHomeTabCell *cell : section) {
            // The old cell has to be hidden at once, since deleteLater keeps it alive until
            // control is back in the event loop.
            cell->hide();
            cell->deleteLater();
        }
    }
    m_cells.clear();
    const bool tablet = DeviceProfile::current().isTablet();
    for (int s = 0; s < m_items.size(); ++s) {
        QList<QYLHomeTabCell *> cells;
        for (int r = 0; r < m_items.at(s).size(); ++r) {
            const QYLCommand &c = m_items.at(s).at(r);
            QYLHomeTabCell *cell = tablet ? static_cast<QYLHomeTabCell *>(new QYLCommandPadCell(m_content))
                                          : static_cast<QYLHomeTabCell *>(new QYLCommandPhoneCell(m_content));
            cell->setObjectName(QStringLiteral("EditCommand%1").arg(c.action));
            cells << cell;
            connect(cell, &QAbstractButton::clicked, this, [this, s, r] { didSelectItemAtIndexPath(s, r); });
        }
        m_cells << cells;
    }
    // Needs the complete m_cells. The cells are shown explicitly further down because Qt leaves a
    // child hidden when it is added to a parent that is already visible.
    layoutCells();
    for (int s = 0; s < m_items.size(); ++s) {
        for (int r = 0; r < m_items.at(s).size(); ++r) {
            const QYLCommand &c = m_items.at(s).at(r);
            QYLHomeTabCell *cell = m_cells.at(s).at(r);
            cell->setTitle(c.title);
            cell->setImage(c.iconImage);
            cell->setEnabled(isActionEnabled(c.action));
            cell->show();
        }
    }
}

// On a tablet the cells run downwards. With a header gap of 40, the first group's cells start at
// 40, 100, 160 and 220 (50 high, 10 apart) and end at 270, so the second group starts at 310. On a
// phone they run to the right without gaps.
void QYLFileEditControl::layoutCells()
{
    const bool tablet = DeviceProfile::current().isTablet();
    const QSize item = itemSize();
    int x = 0, y = 0;
    for (const QList<QYLHomeTabCell *> &section : std::as_const(m_cells)) {
        if (tablet) y += m_headerHeight;
        for (int r = 0; r < section.size(); ++r) {
            if (tablet) {
                if (r > 0) y += 10;
                section.at(r)->setGeometry(0, y, item.width(), item.height());
                y += item.height();
            } else {
                section.at(r)->setGeometry(x, 0, item.width(), item.height());
                x += item.width();
            }
        }
    }
    // The content takes the extent the loop reached, and this is what the scroll area can scroll
    // over.
    if (tablet) m_content->resize(item.width(), y);
    else m_content->resize(x, item.height());
}

void QYLFileEditControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A tablet cloud pad holds five more commands: smaller gaps when the window lies wide.
    if (m_isCloudServices && DeviceProfile::current().isTablet()) {
        const QWidget *w = window();
        // Must be set before layoutCells reads it. The eleven commands of a tablet cloud pad take
        // 780 in height with gaps of 40 (160 + 550 + 70), and 720 with gaps of 25.
        m_headerHeight = w && w->width() > w->height() ? 25 : 40;
    }
    m_collectionView->setGeometry(rect());
    layoutCells();
}

void QYLFileEditControl::didSelectItemAtIndexPath(int section, int row)
{
    QYLHomeTabCell *cell = cellAtIndexPath(section, row);
    // Checked here as well because the method is public and can be called without a click on the
    // cell.
    if (!cell || !cell->isCellEnabled()) return;
    // Taken as a copy: the delegate may change the selection, which replaces m_items during the
    // call.
    const QYLCommand c = commandAtIndexPath(section, row);
    if (c.action == kMoreSheetAction) {
        showMoreSheet();
    } else if (m_delegate) {
        QPointer<QYLHomeTabCell> anchor(cell);
        m_delegate->fileEditControlDidSelectAction(this, c.action, cell);
        if (!anchor) return;   // the command ended edit mode and took the pad away
    }
    // Reached only while the cell still exists. After a mere rebuild it does, hidden and waiting
    // for its deletion.
    cell->setSelected(false);
}

void QYLFileEditControl::showMoreSheet()
{
    // Only one sheet may be up for the pad; m_sheet is a QPointer, so it becomes null by itself
    // once a sheet has been deleted.
    if (m_sheet) m_sheet->dismiss();
    const bool unstar = m_editingData && m_editingData->isUnstarMode();
    auto *sheet = new QYLActionSheet(QStringLiteral("Actions"), QStringLiteral("Cancel"));
    sheet->setObjectName(QStringLiteral("EditControlMoreSheet"));
    QList<QYLCommand> buttons{starCommand(unstar), command("Tag", "edit_actions_colortag", 8),
                              command("Email", "edit_actions_email", 9), command("Upload", "edit_actions_upload", 10),
                              command("Open in", "edit_actions_openin", 11)};
    buttons << (m_isCloudServices ? command("Uncache", "edit_actions_delete_local_copy", 5)
                                  : command("More", "edit_action_more", 12));
    // The buttons hold a guarded pointer, since the pad may be gone by the time one is tapped.
    QPointer<QYLFileEditControl> self(this);
    for (const QYLCommand &c : std::as_const(buttons)) {
        const quint64 action = c.action;
        QYLActionSheetItemPtr item = sheet->addButtonWithTitle(c.title, c.iconImage, [self, action] {
            if (self && self->m_delegate) self->m_delegate->fileEditControlDidSelectAction(self, action, self);
        });
        // The enabled state is the one at opening time; updateEditingState does not touch a sheet
        // that is already shown.
        item->setEnabled(isActionEnabled(action));
    }
    m_sheet = sheet;
    sheet->reloadData();
    sheet->showInView(this);
}
