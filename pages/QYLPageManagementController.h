#pragma once
// The page management screen of a document: its command layer. Every page command
// (delete, rotate, move, insert a template page, paste copied pages) becomes page action
// records in the screen's queue, which is applied in order on the default-priority global
// queue under a progress overlay; the thumbnail cache is told the new numbering. Inserts
// and pastes wait in the queue, shown as a command cell in the grid, until the user taps
// that cell; at most one waits at a time.
//
// The grid itself is drawn by a view that implements QYLPageGridView; without one, the
// overlay and alerts go on the screen's own window and grid calls do nothing.
//
// Grid positions and pages: with a pending command at position c, positions before c show
// the pages of the same number, positions after it show page (position - 1).
#include "pages/QYLInsertPageOptionController.h"
#include "pages/QYLPageAction.h"
#include "store/QYLEntityFile.h"
#include <QList>
#include <QSet>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>

class QYLPDFDocument;
class QYLPageThumbnailManager;

// What the command layer asks of the grid that shows the pages.
class QYLPageGridView {
public:
    virtual ~QYLPageGridView() = default;
    virtual void reloadData() = 0;
    virtual void reloadItems(const QList<qint64> &positions) = 0;
    // Removes the command cell at `position` from the grid.
    virtual void deleteCommandItem(qint64 position) = 0;
    // Where a new command cell goes.
    virtual qint64 bestInsertPosition() = 0;
    virtual void showProgressOverlay(const QString &label) = 0;
    virtual void hideProgressOverlay() = 0;
    // The selection or the pending command changed: the tool bar follows.
    virtual void selectionChanged() = 0;
    virtual void showAlert(const QString &title, const QString &message) = 0;
    // Edit mode was turned on or off, or the Edit button enabled or disabled, by the screen.
    virtual void editingChanged(bool editing, bool editEnabled) = 0;
};

class QYLPageManagementController : public QWidget, public QYLInsertPageOptionControllerDelegate {
    Q_OBJECT
public:
    explicit QYLPageManagementController(const std::shared_ptr<QYLPDFDocument> &document, QWidget *parent = nullptr);
    ~QYLPageManagementController() override;

    void setThumbSize(const QSize &size) { m_thumbSize = size; }
    QSize thumbSize() const { return m_thumbSize; }
    void setSelectedPage(qint64 page) { m_selectedPage = page; }
    qint64 selectedPage() const { return m_selectedPage; }
    void setFile(const QYLEntityFilePtr &file) { m_file = file; }
    QYLEntityFilePtr file() const { return m_file; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document; }

    void setGridView(QYLPageGridView *view) { m_view = view; }

    // Edit mode. Leaving it drops a pending command, empties the selection and reloads.
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing);
    void updateEditedPages();
    bool editButtonEnabled() const { return m_editEnabled; }

    // The selected grid positions.
    QSet<qint64> selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(const QSet<qint64> &positions) { m_selectedIndex = positions; }

    // Commands.
    void deleteSelectedPages();
    void rotateSelectedPagesRight() { rotateSelectedPages(true); }
    void rotateSelectedPagesLeft() { rotateSelectedPages(false); }
    // The end of a page's drag from one grid position to another.
    void movePage(qint64 fromPosition, qint64 toPosition);
    // Queues a template page (empty name: a blank page) at the best insert position; false
    // while a command is pending or page editing is off.
    bool insertPageWithTemplate(const QString &templateName);
    // Queues the pages of `pasteFile` (`pageCount` copied) likewise.
    bool pastePagesFromFile(const QString &pasteFile, qint64 pageCount);
    // The pending command cell was dragged to another position.
    void moveCommandCell(qint64 toPosition);
    void tapCommandCell();
    void cancelPendingCommand();

    bool hasPendingCommand() const { return m_commandCellIndex != -1; }
    qint64 commandCellIndex() const { return m_commandCellIndex; }
    QList<QYLPageActionPtr> pageActionQueue() const { return m_pageActionQueue; }
    // True from a queue's hand-off until its completion ran on the main thread.
    bool isApplying() const { return m_applying; }
    // Grid items (the pages and the pending command cell) and the page at a position (-1
    // for the command cell).
    qint64 numberOfGridItems() const;
    qint64 pageForGridPosition(qint64 position) const;

    // Applies `records` in order (a worker thread: the screen calls it from its hand-off).
    static void executeActionQueue(const QList<QYLPageActionPtr> &records);

    // Writes the annotation cache's unsaved changes into the file ("Saving change...")
    // before any page edit, else resets the cache; then `completion`. When the save fails,
    // page editing is turned off with an alert.
    void saveChangeBeforeInsertPageCompletionBlock(std::function<void()> completion);

    // The rotation after a quarter turn right or left of a page at `current` degrees (any
    // value a file may hold).
    static qint64 rotatedDegrees(qint64 current, bool right);

    // The insert-page options' choices.
    void insertPageOptionControllerDidChooseBlankPage() override;
    void insertPageOptionControllerDidChooseImagePaperWithName(const QString &name) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<QYLPageThumbnailManager> thumbs() const;
    void rotateSelectedPages(bool right);
    bool queueInserting(const QYLPageActionPtr &record);
    // Hands `records` to the global queue under the overlay; `done` runs on the main thread.
    void apply(QList<QYLPageActionPtr> records, std::function<void()> done);
    void showOverlay(const QString &label);
    void hideOverlay();
    void reloadData();
    void reloadItems(const QList<qint64> &positions);
    void tellSelectionChanged();
    bool commandsAllowed() const;

    std::shared_ptr<QYLPDFDocument> m_document;
    QSize m_thumbSize;
    qint64 m_selectedPage = 0;
    QYLEntityFilePtr m_file;
    QYLPageGridView *m_view = nullptr;

    QList<QYLPageActionPtr> m_pageActionQueue;
    qint64 m_commandCellIndex = -1;
    QSet<qint64> m_selectedIndex;
    bool m_editing = false;
    bool m_editEnabled = true;
    bool m_applying = false;
    bool m_saving = false;
};
