// The browser's reveal: walking down to a folder or a file, and the flash of the entry found.
#include "library/QYLFileCell.h"
#include "library/QYLFileOpenHelper.h"
#include "library/QYLLibraryScreenSupport.h"
#include "platform/QYLLocalized.h"
#include "store/QYLCManager.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>
#include <QMenu>
#include "library/QYLFileViewController.h"
#include "frame/NavigationController.h"
#include "platform/AppPaths.h"
#include "store/QYLFileManager.h"
#include <QDir>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <optional>

namespace {
// Runs a cell's accessory action on a click that lands on the accessory.
class AccessoryTapFilter : public QObject {
public:
    // The browser is also the QObject parent, so the filter is destroyed with it and the plain
    // pointer does not outlive its target.
    explicit AccessoryTapFilter(QYLFileViewController *browser) : QObject(browser), m_browser(browser) {}
    // A press on an accessory is kept from the view, so it neither selects nor opens the entry,
    // and the matching release runs the action. Other presses and their releases pass through
    // untouched.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QPoint pos = mouse->position().toPoint();
        if (event->type() == QEvent::MouseButtonPress) {
            // With false the browser only tells whether the point hits an accessory; nothing runs
            // on the press.
            m_pressedOnAccessory = m_browser->handleAccessoryClick(pos, false);
            return m_pressedOnAccessory;
        }
        if (!m_pressedOnAccessory) return false;
        m_pressedOnAccessory = false;
        // The release point is tested again, so dragging off the accessory before letting go does
        // not run the action of the accessory left behind. The release is swallowed in either
        // case, because the view has not seen its press.
        m_browser->handleAccessoryClick(pos, true);
        return true;
    }

private:
    QYLFileViewController *m_browser;
    // True from a swallowed press to the next left release.
    bool m_pressedOnAccessory = false;
};

// Works on the text alone, without looking at the disk: "/a//b/" becomes "/a/b". Paths go through
// it before they are compared, so that spelling differences do not count.
QString standardized(const QString &path) { return QDir::cleanPath(path); }
}

void installAccessoryTapFilter(QYLFileViewController *browser)
{
    // The filter sits on the viewport because that is the widget a scroll area receives its mouse
    // events through.
    browser->collectionView()->viewport()->installEventFilter(new AccessoryTapFilter(browser));
}

// Tells whether the point lies on an accessory that has an action, and runs the action if asked.
// The tap filter calls it once for the press and once for the release.
bool QYLFileViewController::handleAccessoryClick(const QPoint &pos, bool run)
{
    const QModelIndex index = m_collectionView->indexAt(pos);
    // Between the items indexAt gives an invalid index with row -1, so itemAt has to answer null
    // for that row.
    const QYLEntityFilePtr file = m_model->itemAt(index.row());
    if (!file) return false;
    QYLFileCell *cell = m_itemDelegate->cellFor(file.get());
    if (!cell || !cell->accessoryView() || !cell->accessoryView()->action) return false;
    const QRect rect = m_collectionView->visualRect(index);
    // When m_viewMode is set, the cell fills its rectangle. Otherwise it has the grid's item size
    // and sits centred at the top: a rectangle at x 100, 140 wide, with items 120 wide, puts the
    // cell's origin at 100 + (140 - 120) / 2 = 110.
    const QSizeF size = m_viewMode ? QSizeF(rect.size()) : m_gridLayout.itemSize;
    const QPointF origin(rect.x() + (rect.width() - size.width()) / 2, rect.y());
    if (!cell->accessoryContains(QPointF(pos) - origin)) return false;
    if (run) {
        // The action is copied before the call, so the function stays valid even if it leads to
        // the cell being rebuilt or dropped.
        const auto action = cell->accessoryView()->action;
        action(index);
    }
    return true;
}

// Gives the path that goInFolder looks for. For the two cloud types a leading home folder is cut
// off: with home "/home/u", "/home/u/Docs" becomes "/Docs", while "/home/user2/Docs" stays whole
// because the next character is not a slash. Other types are just cleaned.
QString QYLFileViewController::revealTargetPath(const QYLEntityFile &entry, const QString &home)
{
    QString path = entry.path();
    if (entry.documentType() == QYLDocumentTypeDropbox || entry.documentType() == QYLDocumentTypeGoogleDrive) {
        // Only a leading home folder, ended at a component boundary, is not part of the
        // account's path; the same text further in is a folder name.
        const QString prefix = standardized(home);
        if (!prefix.isEmpty() && path.startsWith(prefix) &&
            (path.size() == prefix.size() || path.at(prefix.size()) == QLatin1Char('/')))
            path = path.mid(prefix.size());
        // An entry at the home folder itself leaves nothing after the cut and stands for the
        // account's root.
        if (path.isEmpty()) path = QStringLiteral("/");
        return path;
    }
    return standardized(path);
}

namespace {
// The components of `target` below `base` (compared without case); nullopt when it is not below.
std::optional<QStringList> componentsBelow(const QString &base, const QString &target)
{
    if (!target.toLower().startsWith(base.toLower())) return std::nullopt;
    // For base "/a/b" and target "/A/B/c/d.pdf" the rest is "/c/d.pdf", which gives "c" and
    // "d.pdf". Below the root the base has already taken the slash, so there the rest may start
    // with a name.
    QString rest = target.mid(base.size());
    if (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
    else if (!rest.isEmpty() && base != QLatin1String("/")) return std::nullopt;   // "/a/bc" is not below "/a/b"
    // Empty parts are skipped, so equal paths give an empty list. The callers read that as having
    // arrived, unlike nullopt, which means the target lies elsewhere.
    return rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
}

// Opens a child browser with the same file manager, view mode and delegate, so that a walk looks
// the same on each level. There is no animation, since one walk can push several browsers in a
// row. Outside a navigation controller it returns null before creating anything.
QYLFileViewController *QYLFileViewController::pushBrowserForFolder(const QYLEntityFilePtr &folder)
{
    NavigationController *navigation = NavigationController::of(this);
    if (!navigation) return nullptr;
    auto *browser = new QYLFileViewController(m_fileManager, folder);
    browser->setViewMode(m_viewMode);
    browser->setDelegate(m_delegate);
    navigation->pushViewController(browser, false);
    return browser;
}

// Each browser goes down one level and leaves the rest to the one it pushes. From "/" to "/a/b",
// this one opens "/a", which opens "/a/b", where the walk ends. True means that this browser
// already shows the folder; after a push the answer is false, even when the target was reached.
bool QYLFileViewController::goInFolder(const QYLEntityFilePtr &folder)
{
    if (!folder || !m_currentDirectory || !m_fileManager) return false;
    const QString base = standardized(m_currentDirectory->path());
    const auto components = componentsBelow(base, revealTargetPath(*folder, AppPaths::home()));
    if (!components) return false;
    if (components->isEmpty()) return true;
    // The root already ends in a slash, so adding another would give "//a" instead of "/a".
    const QString childPath = base == QLatin1String("/") ? base + components->constFirst()
                                                         : base + QLatin1Char('/') + components->constFirst();
    const QYLEntityFilePtr child = m_fileManager->fileWithPath(childPath);
    // A step that is missing or is not a folder ends the walk. Browsers pushed up to there stay
    // open.
    if (!child || !child->isDirectory()) return false;
    if (QYLFileViewController *next = pushBrowserForFolder(child)) next->goInFolder(folder);
    return false;
}

// Walks like goInFolder but stops in the folder that holds the file. For "/a/b.pdf" seen from "/",
// the browser of "/a" finds one component left and keeps the file for the reveal. True means that
// no further browser was needed.
bool QYLFileViewController::gotoFile(const QYLEntityFilePtr &file)
{
    if (!file || !m_currentDirectory || !m_fileManager) return false;
    const QString base = standardized(m_currentDirectory->path());
    const auto components = componentsBelow(base, standardized(file->path()));
    if (!components) return false;
    if (components->isEmpty()) return true;
    if (components->size() == 1) {
        // The file is just remembered here; displayRevealFile looks it up in m_items, which must
        // be filled by then.
        m_revealFile = file;
        return true;
    }
    const QString childPath = base == QLatin1String("/") ? base + components->constFirst()
                                                         : base + QLatin1Char('/') + components->constFirst();
    const QYLEntityFilePtr child = m_fileManager->fileWithPath(childPath);
    if (!child || !child->isDirectory()) return false;
    if (QYLFileViewController *next = pushBrowserForFolder(child)) next->gotoFile(file);
    return false;
}

void QYLFileViewController::displayRevealFile()
{
    if (!m_revealFile) return;
    const QString wanted = standardized(m_revealFile->path());
    // The request is used up before the search, so a later listing does not flash the entry again,
    // whether or not it was found.
    m_revealFile.reset();
    for (int row = 0; row < m_items.size(); ++row) {
        if (standardized(m_items.at(row)->path()) != wanted) continue;
        // The row is marked as waiting before the scroll. If the cell is still out of view
        // afterwards, the mark remains for the painting.
        m_revealRow = row;
        const QModelIndex index = m_model->index(row);
        m_collectionView->scrollTo(index, QAbstractItemView::PositionAtBottom);
        // The cell is on screen: it flashes now (else when it is next painted in view).
        if (m_collectionView->viewport()->rect().intersects(m_collectionView->visualRect(index))) {
            // Taken back before the direct flash, so the same row is not flashed a second time
            // when painted.
            m_revealRow = -1;
            flashRevealCell(row);
        }
        return;
    }
}

// Starts one flash on a row. The row and its alpha are state for the painting; the animation
// changes the alpha and asks for a repaint with each value.
void QYLFileViewController::flashRevealCell(int row)
{
    if (m_flashAnimation) m_flashAnimation->stop();
    if (row == m_revealRow) m_revealRow = -1;
    ++m_flashCount;
    m_flashRow = row;
    m_flashAlpha = 0;
    auto *animation = new QVariantAnimation(this);
    m_flashAnimation = animation;
    animation->setDuration(1000);
    animation->setStartValue(0.0);
    animation->setEndValue(0.0);
    // The alpha climbs from 0 to 0.6 and falls back to 0. The easing bends the time, so the peak
    // comes early: OutQuad reaches half its progress after about 0.29 of the 1000 ms, near 293 ms.
    animation->setKeyValueAt(0.5, 0.6);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_flashAlpha = value.toReal();
        m_collectionView->viewport()->update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        // Only the latest animation may clear the row and alpha; an earlier one that ends late
        // must not wipe out the flash that replaced it.
        if (m_flashAnimation == animation) {
            m_flashRow = -1;
            m_flashAlpha = 0;
            m_collectionView->viewport()->update();
        }
        animation->deleteLater();
    });
    // The timer belongs to the browser, not to the animation, so the guard covers an animation
    // deleted within the 300 ms. Until the start the alpha stays 0 and nothing is seen.
    QPointer<QVariantAnimation> guard(animation);
    QTimer::singleShot(300, this, [guard] {
        if (guard) guard->start();
    });
}

// ---- the toolbar's menu and the folder commands -------------------------------------------------

void QYLFileViewController::utilityToolbarDidSelectDownloadAction(QYLUtilityToolbar *, QAbstractButton *sender)
{
    if (m_actionsMenu) m_actionsMenu->deleteLater();
    auto *menu = new QMenu(QYLLocalized("Actions"), this);
    menu->setObjectName(QStringLiteral("BrowserActionsMenu"));
    // The menu deletes itself when it closes, so m_actionsMenu has to become null with it for the
    // test at the top to hold.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_actionsMenu = menu;
    QPointer<QYLFileViewController> self(this);
    menu->addSection(QYLLocalized("Actions"));
    menu->addAction(QYLLocalized("New PDF Document"), this, [self] {
        if (self) self->QYLSharingControllerDidTapAddNewBlankPDFButton();
    });
    menu->addAction(QYLLocalized("New Folder"), this, [self] {
        if (self) self->QYLSharingControllerDidTapAddNewFolderButton();
    });
    // Without a current folder the type is 0, and the download row is left out as it is for a
    // local folder.
    const qint64 type = m_currentDirectory ? m_currentDirectory->documentType() : 0;
    if (type == QYLDocumentTypeDropbox || type == QYLDocumentTypeGoogleDrive)
        menu->addAction(QYLLocalized("Download this folder"), this, [self] {
            if (self) self->downloadCurrentFolder();
        });
    // The menu opens at the lower left corner of the button, or at the browser's top left corner
    // without one. popup returns at once, so the actions run after this method has ended.
    const QPoint at = sender ? sender->mapToGlobal(QPoint(0, sender->height())) : mapToGlobal(QPoint(0, 0));
    menu->popup(at);
}

void QYLFileViewController::downloadCurrentFolder()
{
    const qint64 type = m_currentDirectory ? m_currentDirectory->documentType() : 0;
    // The type is checked here as well, since this method does not depend on having been called
    // from the menu.
    if (type != QYLDocumentTypeDropbox && type != QYLDocumentTypeGoogleDrive) return;
    auto *alert = new AlertView(QStringLiteral("Folivex 4"),
                                QYLLocalized("Do you want to download this folder? It's recommended to connect to a WiFi network if possible."),
                                nullptr, QYLLocalized("No"), {QYLLocalized("Yes")}, window());
    alert->setObjectName(QStringLiteral("DownloadFolderQuestion"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QYLFileViewController> self(this);
    // Picks the button that is not the cancel button. With two buttons, a cancel index of 0 means
    // 1, and any other means 0.
    connect(alert->buttonAtIndex(alert->cancelButtonIndex() == 0 ? 1 : 0), &QAbstractButton::clicked, this, [self] {
        // The folder is read when the button is clicked, so it is the one current at that moment.
        if (self && self->m_currentDirectory) self->m_fileOpenHelper->downloadFolder(self->m_currentDirectory, self);
    });
    alert->show();
}

void QYLFileViewController::manualSync(QWidget *sender)
{
    // The synchronizing covers the cloud accounts as a whole, not just the folder on screen. Its
    // function captures nothing, so it does not need the browser to be alive when the question is
    // answered.
    QYLLibraryScreens::askDestructive(sender ? sender : this, QStringLiteral("ManualSyncQuestion"),
                                      QYLLocalized("Synchronize all changes?"), QYLLocalized("Synchronize"),
                                      [] { QYLCManager::performFullSyncForAllCloud(); });
}
