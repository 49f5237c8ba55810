/*
 * Runs the commands of a page grid: delete, rotate, move, insert, paste, copy, mail and save as a
 * new file. An edit wraps its change in action records and gives them to apply, which executes
 * them on a background queue and returns to the main thread to refresh the view. Inserting and
 * pasting first show a movable command cell, and their record runs when that cell is tapped. The
 * flags m_applying, m_saving and m_copying hold back further edits meanwhile. In management mode,
 * showing the screen saves earlier changes before pages can be renumbered.
 */
#include "pages/QYLPageManagementController.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLProgressOverlay.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pages/QYLPagePasteData.h"
#include "pages/QYLPageThumbnailManager.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "pages/QYLPageToolbarButton.h"
#include "platform/DeviceProfile.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>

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
    // Comes last, so the document and the mode are already in place when the views are built.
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

// Null without a document, so callers test the result before they use it.
std::shared_ptr<QYLPageThumbnailManager> QYLPageManagementController::thumbs() const
{
    // Asked at each use: a save that reopens the document makes the viewer build a new one.
    return m_document ? m_document->pageThumbManager() : nullptr;
}

// Gate for the commands that change pages. Copying counts as work in progress because the
// extraction reads the document on another thread, and an edit would renumber pages under it.
// Copying, mailing and extracting make their own checks, which leave out m_editEnabled, so they
// still work once editing has been turned off.
bool QYLPageManagementController::commandsAllowed() const
{
    return m_document && m_editEnabled && !m_applying && !m_saving && !m_copying;
}

// The command cell counts as one more item: a document of 5 pages gives 6 grid items while a
// command waits.
qint64 QYLPageManagementController::numberOfGridItems() const
{
    const qint64 pages = m_document ? m_document->pageCount() : 0;
    return pages + (hasPendingCommand() ? 1 : 0);
}

// Maps a grid position to a zero-based page number, or to -1 for the command cell. With the cell
// at 2, positions 0 and 1 are pages 0 and 1, position 2 gives -1, and position 3 is page 2.
// Callers must check the result against the page count, since the range is not tested here.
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
    // A command that was never confirmed is dropped on the way out, along with the selection;
    // edits already applied stay.
    if (!editing) updateEditedPages();
    if (m_view) m_view->editingChanged(m_editing, m_editEnabled);
}

void QYLPageManagementController::updateEditedPages()
{
    // The queued record is forgotten without being executed. The queue and the cell index are
    // reset together, before the reload, because the grid counts its items from them.
    m_pageActionQueue.clear();
    m_commandCellIndex = -1;
    m_selectedIndex.clear();
    gridReloadData();
    tellSelectionChanged();
}

// --- Applying ------------------------------------------------------------------------------

void QYLPageManagementController::executeActionQueue(const QList<QYLPageActionPtr> &records)
{
    // Called on a background queue, so a record must not touch the widgets. The order given is
    // kept, which the deletes rely on.
    for (const QYLPageActionPtr &record : records) {
        if (record) record->execute();
    }
}

// Executes the records off the main thread, then calls done on the main thread if the controller
// still exists. Because of that check, the callers' lambdas can capture this directly.
void QYLPageManagementController::apply(QList<QYLPageActionPtr> records, std::function<void()> done)
{
    // Set before the work is queued, so a command that arrives before the first record runs is
    // already turned away.
    m_applying = true;
    showOverlay(QString());
    QPointer<QYLPageManagementController> self(this);
    // The records go with the block; the queue the grid reads stays on the main thread.
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([records = std::move(records), self, done] {
        executeActionQueue(records);
        dispatchMainAsync([self, done] {
            if (!self) return;
            // The flag is cleared before done runs, and the selection notice goes out last, so the
            // view sees the state that done leaves behind.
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
    // In a one-page document the selected page has just been taken out of the set again, so
    // nothing is left to delete.
    if (pages.isEmpty()) return;

    // New numbers for the surviving pages: deleting pages 1 and 3 of five gives 0 to 0, 2 to 1 and
    // 4 to 2. Cached thumbnails follow their pages this way instead of being drawn again.
    QMap<qint64, qint64> mapping;
    qint64 next = 0;
    for (qint64 page = 0; page < count; ++page) {
        if (!pages.contains(page)) mapping.insert(page, next++);
    }
    if (auto manager = thumbs()) {
        manager->stopAllPendingOperations();
        manager->updatePageCacheByMappingCachedPageToNewPageNumber(mapping, pages);
    }
    // Deletes run from the highest page down, so no delete shifts a page still waiting. Taking
    // page 1 before page 3 would turn the old page 3 into page 2, and the wrong page would go.
    QList<qint64> descending(pages.begin(), pages.end());
    std::sort(descending.begin(), descending.end(), std::greater<qint64>());
    QList<QYLPageActionPtr> records;
    for (qint64 page : descending) records << std::make_shared<QYLPageDeleteAction>(m_document, page);

    // The selected positions would point at other pages once the grid has closed up.
    m_selectedIndex.clear();
    // No result is collected from the records, so the page count afterwards is what shows whether
    // the deletes went through.
    const qint64 expected = count - pages.size();
    apply(records, [this, expected] {
        // A delete the document refused leaves pages the remap above renumbered.
        if (m_document->pageCount() != expected) {
            if (auto manager = thumbs()) manager->removeAllThumbCache();
        }
        gridReloadData();
    });
}

// One quarter turn from any starting angle, negative ones included: -90 is first brought to 270,
// and a right turn from there gives 0. A left turn from 0 reaches -90 and is wrapped to 270.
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
        // The angle is rounded to whole degrees, and a page that cannot be loaded counts as
        // unrotated.
        const qint64 current = pageObject ? qint64(std::lround(pageObject->pageRotate())) : 0;
        // The record carries the final angle rather than the turn, so the current rotation has to
        // be read before the work is queued.
        records << std::make_shared<QYLPageRotationAction>(m_document, page, rotatedDegrees(current, right));
        // Positions are kept here, not page numbers, because the view reloads its items by
        // position.
        rotated << position;
        // The cached thumbnail shows the page at its old angle.
        if (manager) manager->removeThumbCacheForPage(page, QSizeF());
    }
    if (records.isEmpty()) return;
    apply(records, [this, rotated] { gridReloadItems(rotated); });
}

// Moves one page and shifts those between by one. Moving 1 to 3 maps 1 to 3, 2 to 1 and 3 to 2;
// moving 3 to 1 maps 3 to 1, 1 to 2 and 2 to 3. Pages outside that span keep their numbers and
// need no entry.
void QYLPageManagementController::movePage(qint64 fromPosition, qint64 toPosition)
{
    if (fromPosition == toPosition || !commandsAllowed()) return;
    const qint64 count = m_document->pageCount();
    if (fromPosition < 0 || toPosition < 0 || fromPosition >= count || toPosition >= count) return;
    AnalyticsHelper::trackEvent(QStringLiteral("ReorderPage"));
    // The selection follows the moved page to its new place.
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

// Parks the record until tapCommandCell runs it or cancelPendingCommand drops it. The caller must
// have set m_commandCellIndex already, since the reload draws the cell from it. The selection is
// cleared because the new cell shifts the positions behind it.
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
    // The index may equal the page count, which puts the cell after the last page; without a view
    // it goes there too.
    m_commandCellIndex = std::clamp<qint64>(m_view ? m_view->bestInsertPosition() : count, 0, count);
    // The record takes the page before the cell: a cell at 3 gives 2, and a cell at the very front
    // gives -1. The value is set again at the tap, as the cell may have moved.
    return queueInserting(std::make_shared<QYLPageInsertAction>(m_document, templateName, m_commandCellIndex - 1));
}

bool QYLPageManagementController::pastePagesFromFile(const QString &pasteFile, qint64 pageCount)
{
    if (hasPendingCommand() || !commandsAllowed()) return false;
    const qint64 count = m_document->pageCount();
    m_commandCellIndex = std::clamp<qint64>(m_view ? m_view->bestInsertPosition() : count, 0, count);
    // As with a template insert, nothing is read from the paste file here; the record waits behind
    // the command cell.
    return queueInserting(
        std::make_shared<QYLPagePasteAction>(m_document, pasteFile, pageCount, m_commandCellIndex - 1));
}

// --- Copy and paste ------------------------------------------------------------------------

bool QYLPageManagementController::pasteboardHasPages()
{
    // Looks at the format alone, so a true result does not promise that the paste will be
    // accepted. The content is examined in doPastePagesFromPasteBoard.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(QYLPagePasteData::kPasteboardType);
}

void QYLPageManagementController::doCopySelectedPages()
{
    if (!m_document || m_copying || m_applying || m_saving || hasPendingCommand()) return;
    QList<qint64> pages;
    for (qint64 position : std::as_const(m_selectedIndex)) {
        const qint64 page = pageForGridPosition(position);
        if (page >= 0 && page < m_document->pageCount()) pages << page;
    }
    if (pages.isEmpty()) return;
    // The pages are written in document order, whatever order they were selected in.
    std::sort(pages.begin(), pages.end());

    const QString pageFile = QYLPagePasteData::pageFilePath();
    QDir().mkpath(QFileInfo(pageFile).absolutePath());
    // The pages go to a sibling file first: the earlier copy (and the record that names it)
    // stays usable until the new file is complete.
    const QString partial = pageFile + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128)
        + QStringLiteral(".part");

    m_copying = true;
    showOverlay(QString());
    QPointer<QYLPageManagementController> self(this);
    // The shared pointer keeps the document alive for the worker even if the controller is
    // destroyed meanwhile.
    std::shared_ptr<QYLPDFDocument> document = m_document;
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self, document, pages, pageFile, partial] {
        bool ok = document->extractPages(pages, partial);
        // On POSIX systems std::rename replaces an existing target in one step, whereas
        // QFile::rename refuses when the target exists.
        if (ok) ok = std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(pageFile).constData()) == 0;
        if (!ok) QFile::remove(partial);
        dispatchMainAsync([self, ok, pages, pageFile] {
            // The clipboard is filled before self is tested, so a finished copy can be pasted even
            // after this screen has closed. It happens on the main thread because the clipboard
            // belongs to the GUI, and after the rename so that the record never names an
            // unfinished file.
            if (ok) {
                QYLPagePasteData record;
                record.setDocumentPath(pageFile);
                record.setPageIndexs(pages);
                auto *mime = new QMimeData;
                mime->setData(QYLPagePasteData::kPasteboardType, record.archivedData());
                // The clipboard takes ownership of the mime object, so it is not deleted here.
                QGuiApplication::clipboard()->setMimeData(mime);
            }
            if (!self) return;
            self->m_copying = false;
            self->hideOverlay();
            if (!ok && self->m_view)
                self->m_view->showAlert(QStringLiteral("Folivex 4"), QYLLocalized("The pages could not be copied."));
            self->tellSelectionChanged();
        });
    });
}

void QYLPageManagementController::doPastePagesFromPasteBoard()
{
    if (hasPendingCommand() || !commandsAllowed()) return;
    // Anyone can put data under the format: only a record that decodes and names our own page
    // file is taken, and only then does the command cell appear.
    const QYLPagePasteDataPtr record = QYLPagePasteData::fromMimeData(QGuiApplication::clipboard()->mimeData());
    if (!record) return;
    const QString pageFile = QYLPagePasteData::pageFilePath();
    if (QDir::cleanPath(record->documentPath()) != QDir::cleanPath(pageFile)) return;
    if (!QFileInfo::exists(pageFile)) return;
    // The number of page indexes in the record serves as the number of pages to paste.
    const qint64 count = record->pageIndexs().size();
    if (count <= 0) return;
    pastePagesFromFile(pageFile, count);
}

// --- Selected pages as a new file -----------------------------------------------------------

QList<qint64> QYLPageManagementController::selectedPageNumbers() const
{
    // Zero-based page numbers in document order; the command cell and positions past the end are
    // left out. Empty without a document.
    QList<qint64> pages;
    if (!m_document) return pages;
    for (qint64 position : std::as_const(m_selectedIndex)) {
        const qint64 page = pageForGridPosition(position);
        if (page >= 0 && page < m_document->pageCount()) pages << page;
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

QString QYLPageManagementController::fileNameFromSelectedPages() const
{
    QString name;
    if (m_file) name = m_file->fileName();
    else if (m_document) name = QFileInfo(m_document->filePath()).fileName();
    // Just the last extension goes, so "a.b.pdf" becomes "a.b". A dot in first place is no
    // extension, and such a name stays whole.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return fileNameFromPages(name, selectedPageNumbers());
}

// Builds a name without extension from the base and the one-based page runs. Pages 0, 2, 3, 5, 6
// and 7 of "Report" give "Report pages 1, 3, 4, 6 - 8": a run of two is listed, a longer one
// becomes a range. If the name does not fit, later runs are dropped and an ellipsis is added.
QString QYLPageManagementController::fileNameFromPages(const QString &baseName, QList<qint64> pages)
{
    // The limit is in UTF-8 bytes, not characters. The extension takes 4 and the ellipsis 3, which
    // leaves 248 for a shortened name.
    static constexpr int kMaxBytes = 255;
    const QString extension = QStringLiteral(".pdf");
    const QString ellipsis = QStringLiteral("\u2026");
    const auto bytes = [](const QString &s) { return qsizetype(s.toUtf8().size()); };

    std::sort(pages.begin(), pages.end());
    // Duplicates would break a run, because each page must be exactly one more than the page
    // before it.
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    QStringList runs;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
        const qint64 a = pages[i];
        const qint64 n = j - i + 1;
        if (n == 1) runs << QStringLiteral(" %1,").arg(a + 1);
        else if (n == 2) runs << QStringLiteral(" %1, %2,").arg(a + 1).arg(a + 2);
        else runs << QStringLiteral(" %1 - %2,").arg(a + 1).arg(a + n);
        i = j + 1;
    }
    QString base = baseName + QStringLiteral(" pages");
    QString full = base + runs.join(QString());
    if (full.endsWith(QLatin1Char(','))) full.chop(1);
    if (bytes(full) + bytes(extension) <= kMaxBytes) return full;

    // Too long: whole runs while they fit with the ellipsis and the extension.
    const qsizetype room = kMaxBytes - bytes(extension) - bytes(ellipsis);
    while (!base.isEmpty() && bytes(base) > room) base.chop(1);
    // The base is cut one UTF-16 unit at a time, which can split a surrogate pair; the orphaned
    // first half is removed.
    if (!base.isEmpty() && base.back().isHighSurrogate()) base.chop(1);
    QString name = base;
    for (const QString &run : std::as_const(runs)) {
        // Measured without the trailing comma, since the last run loses its comma below.
        const QString next = name + run.left(run.size() - 1);
        if (bytes(next) > room) break;
        name += run;
    }
    if (name.endsWith(QLatin1Char(','))) name.chop(1);
    return name + ellipsis;
}

// Returns a new folder with a unique name, or an empty string if it cannot be created. The caller
// is responsible for removing it.
QString QYLPageManagementController::makePrivateTemporaryFolder()
{
    QDir().mkpath(AppPaths::tmp());
    QTemporaryDir dir(QDir(AppPaths::tmp()).filePath(QStringLiteral("pages-XXXXXX")));
    if (!dir.isValid()) return QString();
    // Otherwise the folder would be deleted as soon as dir goes out of scope on return.
    dir.setAutoRemove(false);
    // Restricts the folder to its owner, as it will hold pages of the user's document.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir.path();
}

// Writes the pages to path on a background queue and reports through done on the main thread,
// provided the controller still exists. m_copying blocks page edits meanwhile, so the page numbers
// stay valid while they are read.
void QYLPageManagementController::extractOffMainThread(const QList<qint64> &pages, const QString &path,
                                                       const QString &label, std::function<void(bool)> done)
{
    m_copying = true;
    showOverlay(label);
    QPointer<QYLPageManagementController> self(this);
    std::shared_ptr<QYLPDFDocument> document = m_document;
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self, document, pages, path, done] {
        // An empty output file counts as failure, even if the extraction reported success.
        const bool ok = document->extractPages(pages, path) && QFileInfo(path).size() > 0;
        dispatchMainAsync([self, ok, done] {
            if (!self) return;
            self->m_copying = false;
            self->hideOverlay();
            if (!ok && self->m_view)
                self->m_view->showAlert(QStringLiteral("Folivex 4"), QYLLocalized("The pages could not be extracted."));
            if (done) done(ok);
            self->tellSelectionChanged();
        });
    });
}

void QYLPageManagementController::doEmailSelectedPages()
{
    if (!m_document || m_copying || m_applying || m_saving || hasPendingCommand()) return;
    const QList<qint64> pages = selectedPageNumbers();
    if (pages.isEmpty()) return;
    const QString folder = makePrivateTemporaryFolder();
    if (folder.isEmpty()) {
        if (m_view) m_view->showAlert(QStringLiteral("Folivex 4"), QYLLocalized("The pages could not be extracted."));
        return;
    }
    // The file stays after the hand-off: the mail client reads it later.
    const QString path = QDir(folder).filePath(fileNameFromSelectedPages() + QStringLiteral(".pdf"));
    QPointer<QYLPageManagementController> self(this);
    extractOffMainThread(pages, path, QString(), [self, path, folder](bool ok) {
        if (!self) return;
        if (ok) self->emailFileAtPath(path);
        else QDir(folder).removeRecursively();
    });
}

void QYLPageManagementController::emailFileAtPath(const QString &path)
{
    if (!QFileInfo(path).isFile()) return;
    const qint64 type = m_file ? qint64(m_file->documentType()) : 1;
    // Created at the first mail and kept, so the document type is passed to it just that once.
    if (!m_exportController) m_exportController = new QYLExportFileController(this, type, this);
    QYLFileDU item;
    item.filePath = path;
    item.fileName = QFileInfo(path).fileName();
    item.fileID = path;
    item.isPDF = true;
    item.status = 1;
    m_exportController->QYLSharingOptionControllerDoExportPDF({item}, 0, QYLExportFileController::EmailFiles, QString());
}

void QYLPageManagementController::doExtractSelectedPages()
{
    if (!m_document || m_copying || m_applying || m_saving || hasPendingCommand()) return;
    if (selectedPageNumbers().isEmpty()) return;
    // An earlier save screen is closed first, so that one at most is open.
    closeSaveAsScreen();
    auto *screen = new QYLSavePageAsViewController;
    screen->setFileName(fileNameFromSelectedPages() + QStringLiteral(".pdf"));
    QYLEntityFilePtr folder = m_file ? m_file->parentFolder() : nullptr;
    // Without a parent folder to suggest, the screen starts at the root of the local files.
    if (!folder) {
        if (auto local = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal))
            folder = local->fileWithPath(local->rootPath());
    }
    screen->setFolder(folder);
    screen->setDelegate(this);
    m_savePageAs = screen;
    auto *navigation = new QYLNavigationController(screen);
    navigation->setWindowTitle(screen->windowTitle());
    QYLPageToolbarButton *button = m_toolbarButtons.value(SaveAsTag);
    // A popover needs a visible button to point at; a phone, or a hidden button, gets a form sheet
    // instead.
    if (DeviceProfile::current().idiom != DeviceProfile::Idiom::Phone && button && button->isVisible()) {
        auto *popover = new QYLPopoverController(navigation);
        popover->setPopoverContentSize(QSize(QYLSavePageAsViewController::kPopoverWidth,
                                             QYLSavePageAsViewController::kPopoverHeight + 44));
        popover->setDelegate(this);
        m_popoverControllerForSaveAsPages = popover;
        popover->presentPopoverFromRect(button->rect(), button, QYLPopoverController::ArrowUp, true);
    } else {
        QYLFormSheet::present(this, navigation, true);
    }
}

void QYLPageManagementController::closeSaveAsScreen()
{
    if (QYLPopoverController *popover = m_popoverControllerForSaveAsPages) {
        // The member is emptied before the dismissal, so a call back into this method finds no
        // popover to close a second time.
        m_popoverControllerForSaveAsPages = nullptr;
        popover->dismissPopoverAnimated(false);
        // Deletion waits for the event loop, because this method can be running inside a callback
        // from the very screen being closed.
        popover->deleteLater();
    } else if (m_savePageAs) {
        if (NavigationController *navigation = NavigationController::of(m_savePageAs)) {
            // If no sheet was dismissed, nothing else here disposes of the navigation controller,
            // so it is deleted directly.
            if (!QYLFormSheet::dismiss(navigation, true)) navigation->deleteLater();
        }
    }
    m_savePageAs = nullptr;
}

void QYLPageManagementController::savePageAsViewControllerDidCancel(QYLSavePageAsViewController *)
{
    closeSaveAsScreen();
}

void QYLPageManagementController::savePageAsViewControllerDidDone(QYLSavePageAsViewController *controller)
{
    // Name and folder are read before the screen closes, because closing it schedules its
    // deletion.
    const QString fileName = controller->fileName();
    const QYLEntityFilePtr folder = controller->folder();
    closeSaveAsScreen();
    savePages(selectedPageNumbers(), fileName, folder);
}

void QYLPageManagementController::savePages(const QList<qint64> &pages, const QString &chosenName,
                                            const QYLEntityFilePtr &folder)
{
    if (pages.isEmpty() || !folder || !m_document) return;
    auto manager = QYLFileManagerProvider::fileManagerWithType(folder->documentType());
    QString name = chosenName;
    // The suffix test ignores case: "a.PDF" is kept, while "a" becomes "a.pdf" and "a.txt" becomes
    // "a.txt.pdf".
    if (QFileInfo(name).suffix().toUpper() != QLatin1String("PDF")) name += QStringLiteral(".pdf");
    const QString title = QStringLiteral("Folivex 4");
    const QString invalid = QYLLocalized("The file \"%@\" is invalid or corrupted").replace(QStringLiteral("%@"), name);
    // The screen refused such names; a name from elsewhere gets the same answer here.
    if (!manager || !QYLSavePageAsViewController::invalidNameMessage(name).isEmpty()) {
        if (m_view) m_view->showAlert(title, invalid);
        return;
    }
    const QString workFolder = makePrivateTemporaryFolder();
    if (workFolder.isEmpty()) {
        if (m_view) m_view->showAlert(title, QYLLocalized("The pages could not be extracted."));
        return;
    }
    // The file already carries its final name in the work folder, and the import starts from
    // there.
    const QString path = QDir(workFolder).filePath(name);
    QPointer<QYLPageManagementController> self(this);
    extractOffMainThread(pages, path, QYLLocalized("Extracting..."),
                         [self, manager, path, folder, workFolder, title, invalid](bool ok) {
        if (ok) {
            QYLEntityFilePtr imported;
            // The result is read right after this call, so it counts on the callback having run by
            // then. An entity that was not delivered is treated as a failed import.
            manager->importFileFromPath(path, folder, [&imported](QYLEntityFilePtr entity) { imported = entity; });
            if (self) {
                if (imported) self->m_lastSavedFile = imported;
                else if (self->m_view) self->m_view->showAlert(title, invalid);
            }
        }
        // A mirrored cloud folder's manager may have moved the file already.
        QDir(workFolder).removeRecursively();
    });
}

void QYLPageManagementController::moveCommandCell(qint64 toPosition)
{
    if (!hasPendingCommand() || !m_document) return;
    // Just the index changes here; the waiting record learns the final place at the tap. The page
    // count itself is allowed and means after the last page.
    m_commandCellIndex = std::clamp<qint64>(toPosition, 0, m_document->pageCount());
}

// Confirms the waiting command: the cell disappears, the queued record runs, and the thumbnails
// behind the insertion point are renumbered afterwards.
void QYLPageManagementController::tapCommandCell()
{
    if (!hasPendingCommand() || m_applying || !m_document) return;
    const qint64 p = m_commandCellIndex;
    m_commandCellIndex = -1;
    if (!m_pageActionQueue.isEmpty()) {
        // The record still holds the place from when it was queued, so it is given the page before
        // the cell's present position.
        if (auto *inserting = dynamic_cast<QYLPageInsertingAction *>(m_pageActionQueue.last().get()))
            inserting->setPageNoToInsert(p - 1);
    }
    QList<QYLPageActionPtr> records = std::move(m_pageActionQueue);
    // A moved-from list has no guaranteed content, so the queue is emptied explicitly before the
    // grid reads its state.
    m_pageActionQueue.clear();
    gridReloadData();
    const qint64 oldCount = m_document->pageCount();
    if (auto manager = thumbs()) manager->stopAllPendingOperations();
    apply(records, [this, p, oldCount] {
        const qint64 newCount = m_document->pageCount();
        QMap<qint64, qint64> mapping;
        // The shift is taken from the real page counts, so it matches what was actually inserted.
        // With 5 pages, the cell at 2 and 3 pages added, 2 goes to 5, 3 to 6 and 4 to 7. Pages
        // before the cell keep their numbers.
        for (qint64 i = p; i < oldCount; ++i) mapping.insert(i, i + (newCount - oldCount));
        if (auto manager = thumbs(); manager && newCount != oldCount)
            manager->updatePageCacheByMappingCachedPageToNewPageNumber(mapping);
        gridReloadData();
    });
}

void QYLPageManagementController::cancelPendingCommand()
{
    if (!hasPendingCommand()) return;
    // Remembered before the reset, because the view needs the old position to remove the item.
    const qint64 position = m_commandCellIndex;
    m_pageActionQueue.clear();
    m_commandCellIndex = -1;
    // The state is reset first, so the item count the view asks for already leaves out the cell.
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
    // Picking a destination page edits nothing, so that mode does not save the document.
    if (m_mode == PageManagement) saveChangeBeforeInsertPageCompletionBlock({});
}

// Writes unsaved changes and reopens the document, so that page edits start from a saved state.
// With nothing to save, completion runs at once, before this returns. It is not called when there
// is no document or a save is already running.
void QYLPageManagementController::saveChangeBeforeInsertPageCompletionBlock(std::function<void()> completion)
{
    if (!m_document || m_saving) return;
    if (!m_document->hasUnsavedChangeLastSession()) {
        m_document->resetCache();
        if (completion) completion();
        return;
    }
    // Turns page commands away until the document has been reopened.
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
                // The waiting command and the selection go too, as neither can be used once
                // editing is off.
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
            // Runs after a failed save as well, so a completion must not take the save for
            // granted.
            if (completion) completion();
        });
    });
}

// --- The grid ------------------------------------------------------------------------------

void QYLPageManagementController::showOverlay(const QString &label)
{
    // Like the other forwarders below, this does nothing while no view is attached, so commands
    // need not check for one.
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
