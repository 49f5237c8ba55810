#include "pages/QYLPageManagementController.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLProgressOverlay.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pages/QYLPageThumbnailManager.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"

#include <QPointer>
#include <algorithm>

QYLPageManagementController::QYLPageManagementController(const std::shared_ptr<QYLPDFDocument> &document, QWidget *parent)
    : QYLPageManagementController(document, PageManagement, parent)
{
}

QYLPageManagementController::QYLPageManagementController(const std::shared_ptr<QYLPDFDocument> &document, int mode,
                                                         QWidget *parent)
    : QYLBaseViewController(parent), m_document(document), m_mode(mode)
{
    setObjectName(QStringLiteral("QYLPageManagementController"));
    if (mode == PageManagement) setWindowTitle(QYLLocalized("Pages"));
    else if (mode == PagePicker) setWindowTitle(QYLLocalized("Select destination Page"));
    buildViews();
}

QYLPageManagementController::~QYLPageManagementController()
{
    // The grid outlives this part of the screen by a moment: it reports nothing more.
    if (m_collectionView) {
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDragDelegate(nullptr);
    }
    dismissInsertPopover(false);
}

std::shared_ptr<QYLPageThumbnailManager> QYLPageManagementController::thumbs() const
{
    // Asked at each use: a save that reopens the document makes the viewer build a new one.
    return m_document ? m_document->pageThumbManager() : nullptr;
}

bool QYLPageManagementController::commandsAllowed() const
{
    return m_document && m_editEnabled && !m_applying && !m_saving;
}

qint64 QYLPageManagementController::numberOfGridItems() const
{
    const qint64 pages = m_document ? m_document->pageCount() : 0;
    return pages + (hasPendingCommand() ? 1 : 0);
}

qint64 QYLPageManagementController::pageForGridPosition(qint64 position) const
{
    if (!hasPendingCommand() || position < m_commandCellIndex) return position;
    if (position == m_commandCellIndex) return -1;
    return position - 1;
}

// --- Edit mode -----------------------------------------------------------------------------

void QYLPageManagementController::setEditing(bool editing)
{
    if (editing && !m_editEnabled) return;
    if (m_editing == editing) return;
    m_editing = editing;
    if (!editing) updateEditedPages();
    if (m_view) m_view->editingChanged(m_editing, m_editEnabled);
}

void QYLPageManagementController::updateEditedPages()
{
    m_pageActionQueue.clear();
    m_commandCellIndex = -1;
    m_selectedIndex.clear();
    gridReloadData();
    tellSelectionChanged();
}

// --- Applying ------------------------------------------------------------------------------

void QYLPageManagementController::executeActionQueue(const QList<QYLPageActionPtr> &records)
{
    for (const QYLPageActionPtr &record : records) {
        if (record) record->execute();
    }
}

void QYLPageManagementController::apply(QList<QYLPageActionPtr> records, std::function<void()> done)
{
    m_applying = true;
    showOverlay(QString());
    QPointer<QYLPageManagementController> self(this);
    // The records go with the block; the queue the grid reads stays on the main thread.
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([records = std::move(records), self, done] {
        executeActionQueue(records);
        dispatchMainAsync([self, done] {
            if (!self) return;
            self->m_applying = false;
            self->hideOverlay();
            if (done) done();
            self->tellSelectionChanged();
        });
    });
}

// --- Commands ------------------------------------------------------------------------------

void QYLPageManagementController::deleteSelectedPages()
{
    if (!commandsAllowed()) return;
    QSet<qint64> pages;
    for (qint64 position : std::as_const(m_selectedIndex)) {
        const qint64 page = pageForGridPosition(position);
        if (page >= 0 && page < m_document->pageCount()) pages.insert(page);
    }
    if (pages.isEmpty()) return;
    AnalyticsHelper::trackEvent(QStringLiteral("DeletePage"));
    const qint64 count = m_document->pageCount();
    // The first page always survives.
    if (pages.size() >= count) pages.remove(0);
    if (pages.isEmpty()) return;

    QMap<qint64, qint64> mapping;
    qint64 next = 0;
    for (qint64 page = 0; page < count; ++page) {
        if (!pages.contains(page)) mapping.insert(page, next++);
    }
    if (auto manager = thumbs()) {
        manager->stopAllPendingOperations();
        manager->updatePageCacheByMappingCachedPageToNewPageNumber(mapping, pages);
    }
    QList<qint64> descending(pages.begin(), pages.end());
    std::sort(descending.begin(), descending.end(), std::greater<qint64>());
    QList<QYLPageActionPtr> records;
    for (qint64 page : descending) records << std::make_shared<QYLPageDeleteAction>(m_document, page);

    m_selectedIndex.clear();
    const qint64 expected = count - pages.size();
    apply(records, [this, expected] {
        // A delete the document refused leaves pages the remap above renumbered.
        if (m_document->pageCount() != expected) {
            if (auto manager = thumbs()) manager->removeAllThumbCache();
        }
        gridReloadData();
    });
}

qint64 QYLPageManagementController::rotatedDegrees(qint64 current, bool right)
{
    const qint64 normal = ((current % 360) + 360) % 360;
    if (right) return (normal + 90) % 360;
    qint64 left = normal - 90;
    if (left < 0) left = 270;
    else if (left > 270) left = 0;
    return left;
}

void QYLPageManagementController::rotateSelectedPages(bool right)
{
    if (!commandsAllowed() || m_selectedIndex.isEmpty()) return;
    QList<qint64> positions(m_selectedIndex.begin(), m_selectedIndex.end());
    std::sort(positions.begin(), positions.end());
    QList<QYLPageActionPtr> records;
    QList<qint64> rotated;
    auto manager = thumbs();
    for (qint64 position : std::as_const(positions)) {
        const qint64 page = pageForGridPosition(position);
        if (page < 0 || page >= m_document->pageCount()) continue;
        const auto pageObject = m_document->loadPage(page);
        const qint64 current = pageObject ? qint64(std::lround(pageObject->pageRotate())) : 0;
        records << std::make_shared<QYLPageRotationAction>(m_document, page, rotatedDegrees(current, right));
        rotated << position;
        if (manager) manager->removeThumbCacheForPage(page, QSizeF());
    }
    if (records.isEmpty()) return;
    apply(records, [this, rotated] { gridReloadItems(rotated); });
}

void QYLPageManagementController::movePage(qint64 fromPosition, qint64 toPosition)
{
    if (fromPosition == toPosition || !commandsAllowed()) return;
    const qint64 count = m_document->pageCount();
    if (fromPosition < 0 || toPosition < 0 || fromPosition >= count || toPosition >= count) return;
    AnalyticsHelper::trackEvent(QStringLiteral("ReorderPage"));
    m_selectedIndex = { toPosition };
    QMap<qint64, qint64> mapping;
    mapping.insert(fromPosition, toPosition);
    if (fromPosition < toPosition) {
        for (qint64 k = fromPosition + 1; k <= toPosition; ++k) mapping.insert(k, k - 1);
    } else {
        for (qint64 k = toPosition; k < fromPosition; ++k) mapping.insert(k, k + 1);
    }
    if (auto manager = thumbs()) {
        manager->stopAllPendingOperations();
        manager->updatePageCacheByMappingCachedPageToNewPageNumber(mapping);
    }
    apply({ std::make_shared<QYLPagePushAction>(m_document, fromPosition, toPosition) }, [this] { gridReloadData(); });
}

bool QYLPageManagementController::queueInserting(const QYLPageActionPtr &record)
{
    m_pageActionQueue.append(record);
    m_selectedIndex.clear();
    gridReloadData();
    tellSelectionChanged();
    return true;
}

bool QYLPageManagementController::insertPageWithTemplate(const QString &templateName)
{
    if (hasPendingCommand() || !commandsAllowed()) return false;
    AnalyticsHelper::trackEvent(QStringLiteral("InsertPage"));
    const qint64 count = m_document->pageCount();
    m_commandCellIndex = std::clamp<qint64>(m_view ? m_view->bestInsertPosition() : count, 0, count);
    return queueInserting(std::make_shared<QYLPageInsertAction>(m_document, templateName, m_commandCellIndex - 1));
}

bool QYLPageManagementController::pastePagesFromFile(const QString &pasteFile, qint64 pageCount)
{
    if (hasPendingCommand() || !commandsAllowed()) return false;
    const qint64 count = m_document->pageCount();
    m_commandCellIndex = std::clamp<qint64>(m_view ? m_view->bestInsertPosition() : count, 0, count);
    return queueInserting(
        std::make_shared<QYLPagePasteAction>(m_document, pasteFile, pageCount, m_commandCellIndex - 1));
}

void QYLPageManagementController::moveCommandCell(qint64 toPosition)
{
    if (!hasPendingCommand() || !m_document) return;
    m_commandCellIndex = std::clamp<qint64>(toPosition, 0, m_document->pageCount());
}

void QYLPageManagementController::tapCommandCell()
{
    if (!hasPendingCommand() || m_applying || !m_document) return;
    const qint64 p = m_commandCellIndex;
    m_commandCellIndex = -1;
    if (!m_pageActionQueue.isEmpty()) {
        if (auto *inserting = dynamic_cast<QYLPageInsertingAction *>(m_pageActionQueue.last().get()))
            inserting->setPageNoToInsert(p - 1);
    }
    QList<QYLPageActionPtr> records = std::move(m_pageActionQueue);
    m_pageActionQueue.clear();
    gridReloadData();
    const qint64 oldCount = m_document->pageCount();
    if (auto manager = thumbs()) manager->stopAllPendingOperations();
    apply(records, [this, p, oldCount] {
        const qint64 newCount = m_document->pageCount();
        QMap<qint64, qint64> mapping;
        for (qint64 i = p; i < oldCount; ++i) mapping.insert(i, i + (newCount - oldCount));
        if (auto manager = thumbs(); manager && newCount != oldCount)
            manager->updatePageCacheByMappingCachedPageToNewPageNumber(mapping);
        gridReloadData();
    });
}

void QYLPageManagementController::cancelPendingCommand()
{
    if (!hasPendingCommand()) return;
    const qint64 position = m_commandCellIndex;
    m_pageActionQueue.clear();
    m_commandCellIndex = -1;
    if (m_view) m_view->deleteCommandItem(position);
    tellSelectionChanged();
}

void QYLPageManagementController::insertPageOptionControllerDidChooseBlankPage()
{
    insertChosen(QString());
}

void QYLPageManagementController::insertPageOptionControllerDidChooseImagePaperWithName(const QString &name)
{
    insertChosen(name);
}

// --- Preparing the document ----------------------------------------------------------------

void QYLPageManagementController::showEvent(QShowEvent *event)
{
    QYLBaseViewController::showEvent(event);
    installBarItems();
    if (m_mode == PageManagement) saveChangeBeforeInsertPageCompletionBlock({});
}

void QYLPageManagementController::saveChangeBeforeInsertPageCompletionBlock(std::function<void()> completion)
{
    if (!m_document || m_saving) return;
    if (!m_document->hasUnsavedChangeLastSession()) {
        m_document->resetCache();
        if (completion) completion();
        return;
    }
    m_saving = true;
    showOverlay(QYLLocalized("Saving change..."));
    const qint32 option = qint32(UserDefaults::standard().integerForKey(QStringLiteral("QYLPDFSavingOption")));
    QPointer<QYLPageManagementController> self(this);
    std::shared_ptr<QYLPDFDocument> document = m_document;
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self, document, option, completion] {
        const bool saved = document->saveChangeAndReopen(option);
        dispatchMainAsync([self, saved, completion] {
            if (!self) return;
            self->m_saving = false;
            self->hideOverlay();
            if (!saved) {
                // Page edits would renumber pages under the changes still in the cache, and the
                // next save would put those on the wrong pages.
                self->m_pageActionQueue.clear();
                self->m_commandCellIndex = -1;
                self->m_selectedIndex.clear();
                self->m_editing = false;
                self->m_editEnabled = false;
                const QString title = QStringLiteral("Folivex 4");
                const QString message = QYLLocalized("The changes could not be saved, so the pages cannot be edited now.");
                if (self->m_view) {
                    self->m_view->showAlert(title, message);
                    self->m_view->editingChanged(false, false);
                }
                self->gridReloadData();
            }
            if (completion) completion();
        });
    });
}

// --- The grid ------------------------------------------------------------------------------

void QYLPageManagementController::showOverlay(const QString &label)
{
    if (m_view) m_view->showProgressOverlay(label);
}

void QYLPageManagementController::hideOverlay()
{
    if (m_view) m_view->hideProgressOverlay();
}

void QYLPageManagementController::gridReloadData()
{
    if (m_view) m_view->reloadData();
}

void QYLPageManagementController::gridReloadItems(const QList<qint64> &positions)
{
    if (m_view) m_view->reloadItems(positions);
}

void QYLPageManagementController::tellSelectionChanged()
{
    if (m_view) m_view->selectionChanged();
}
