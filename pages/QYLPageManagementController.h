#pragma once
// The page management screen of a document: its command layer. Every page command
// (delete, rotate, move, insert a template page, paste copied pages) becomes page action
// records in the screen's queue, which is applied in order on the default-priority global
// queue under a progress overlay; the thumbnail cache is told the new numbering. Inserts
// and pastes wait in the queue, shown as a command cell in the grid, until the user taps
// that cell; at most one waits at a time.
//
// Mode 0 manages pages: an edit strip with the tool bar over the grid (and, on phones, a
// bottom bar with Add and the selection count), Close on the left of the navigation bar,
// Edit and Add on the right. Mode 1 picks one page: Cancel and Done, single selection, and
// Done tells the delegate. The grid is a QYLReorderableGridView of painted cells (a page
// cell a page, and the pending command's cell); the screen is its own QYLPageGridView. A
// test may put another QYLPageGridView in its place.
//
// Grid positions and pages: with a pending command at position c, positions before c show
// the pages of the same number, positions after it show page (position - 1).
#include "frame/QYLBaseViewController.h"
#include "pages/QYLExportFileController.h"
#include "pages/QYLInsertPageOptionController.h"
#include "pages/QYLPageAction.h"
#include "pages/QYLPageCommandViewCell.h"
#include "pages/QYLSavePageAsViewController.h"
#include "store/QYLEntityFile.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/QYLReorderableGridView.h"
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;
class QAbstractAnimation;
class QLabel;
class QPushButton;
class QToolButton;
class QYLHorizontalLayoutView;
class QYLPDFDocument;
class QYLPageGridModel;
class QYLPageThumbnailManager;
class QYLPageToolbarButton;

// Told of the page picked in mode 1 (0-based), once, when the user confirms.
class QYLPageManagementControllerDelegate {
public:
    virtual ~QYLPageManagementControllerDelegate() = default;
    virtual void pageManagementControllerDidSelectPage(qint64 page) = 0;
};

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

class QYLPageManagementController : public QYLBaseViewController,
                                    public QYLInsertPageOptionControllerDelegate,
                                    public QYLPageGridView,
                                    public QYLReorderableGridDataSource,
                                    public QYLReorderableGridDelegate,
                                    public QYLPageCommandViewCellDelegate,
                                    public QYLPopoverControllerDelegate,
                                    public QYLSavePageAsViewControllerDelegate {
    Q_OBJECT
public:
    enum Mode { PageManagement = 0, PagePicker = 1 };
    // Tool bar tags.
    enum ToolbarTag {
        SelectAllTag = 1001,
        CopyTag = 1002,
        PasteTag = 1003,
        DeleteTag = 1004,
        MailTag = 1005,
        RotateTag = 1006,
        SaveAsTag = 1007,
        RotateLeftTag = 1008,
    };

    // initWithDocument: (mode 0) and initWithDocument:atMode:.
    explicit QYLPageManagementController(const std::shared_ptr<QYLPDFDocument> &document, QWidget *parent = nullptr);
    QYLPageManagementController(const std::shared_ptr<QYLPDFDocument> &document, int mode, QWidget *parent = nullptr);
    ~QYLPageManagementController() override;

    int mode() const { return m_mode; }
    // Held weakly (a delegate that is a QObject is forgotten when it goes).
    void setDelegate(QYLPageManagementControllerDelegate *delegate) { m_delegate.set(delegate); }
    QYLPageManagementControllerDelegate *delegate() const { return m_delegate.get(); }

    // Also the thumbnail manager's size.
    void setThumbSize(const QSize &size);
    QSize thumbSize() const { return m_thumbSize; }
    // In mode 1 the page starts selected.
    void setSelectedPage(qint64 page);
    qint64 selectedPage() const { return m_selectedPage; }
    void setFile(const QYLEntityFilePtr &file) { m_file = file; }
    QYLEntityFilePtr file() const { return m_file; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document; }

    // The grid the commands drive; the screen itself unless a test gives another.
    void setGridView(QYLPageGridView *view) { m_view = view ? view : this; }

    // --- The screen's views ---
    QYLReorderableGridView *collectionView() const { return m_collectionView; }
    QWidget *editExpandedView() const { return m_editExpandedView; }
    QLabel *editSelectedLabel() const { return m_editSelectedLabel; }
    QYLHorizontalLayoutView *buttonsView() const { return m_buttonsView; }
    QYLPageToolbarButton *toolbarButton(int tag) const { return m_toolbarButtons.value(tag); }
    QList<QYLPageToolbarButton *> toolbarButtons() const;
    // Mode 0: Close, Edit (titled "Edit" or "Done") and Add. Mode 1: Cancel and Done.
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *editButton() const { return m_editButton; }
    QAbstractButton *addButton() const;
    QPushButton *doneButton() const { return m_doneButton; }
    // The phone's bottom bar (Add and the count); null on tablets.
    QWidget *bottomToolbar() const { return m_bottomToolbar; }
    QYLPopoverController *popoverController() const { return m_popoverController; }
    // The last alert the screen showed, while it is up.
    AlertView *currentAlert() const { return m_alert; }
    // Item size and inset of the grid for the device.
    static QSize itemSize();
    static int sectionInset();
    static constexpr int kEditStripHeight = 40;
    static constexpr int kSlideMs = 300;

    // --- Commands of the screen ---
    void showEditExpandedView();
    void addMoreItem();
    void doEditToolbar(int tag);
    void doToggleSelectionAll();
    void selectAll();
    void deselectAll();
    void selectPageAtIndex(qint64 position);
    void deselectPageAtIndex(qint64 position);
    // The confirmation (or the only-page alert) before the delete.
    void doDeleteSelectedPages();
    void doRotateLeftSelectedPages() { rotateSelectedPagesLeft(); }
    void doRotateSelectedPages() { rotateSelectedPagesRight(); }
    void selectionChanged() override;
    // Close or Cancel: pops or dismisses the screen; nothing queued is applied.
    void cancel();
    // Done in mode 1: the delegate hears of `selectedPage`, then the screen goes.
    void selectPageForViewMode();
    // Where a new command cell goes: among the items whose cells lie wholly inside the
    // grid, the second's position, else the only one's, else just before the last page;
    // never below 0.
    qint64 findBestInsertIndex() const;
    bool isCommandCellAtIndexPath(qint64 position) const { return hasPendingCommand() && position == m_commandCellIndex; }
    // The page a grid position shows now (the drag's order while one runs; -1: the command cell).
    qint64 pageShownAtPosition(qint64 position) const;
    bool isDraggingPage() const { return m_dragging; }
    // Every page whose thumbnail the grid has asked for since the screen was made.
    QSet<qint64> thumbnailPagesAsked() const { return m_pagesAsked; }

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
    // Copy writes the selected pages into the page file and puts the record that names it on
    // the clipboard; the earlier copy stays until the new file is complete. Paste queues the
    // pages the clipboard's record names, when that record is ours and names the page file.
    void doCopySelectedPages();
    void doPastePagesFromPasteBoard();
    // Whether the clipboard holds data of the copied-pages format.
    static bool pasteboardHasPages();

    // The name of the selected pages (no extension): the document's name, " pages", then
    // the runs of pages counted from 1 ("Report pages 1 - 3, 5, 7, 8").
    QString fileNameFromSelectedPages() const;
    // The same for `pages` (0-based) of a document named `baseName`. A name that would not fit
    // a file name (255 bytes with ".pdf") ends after the last whole run that fits, then "…".
    static QString fileNameFromPages(const QString &baseName, QList<qint64> pages);
    // Mail writes the selected pages into a private temporary folder and hands the file to the
    // mail client; "The pages could not be extracted." when no file could be written.
    void doEmailSelectedPages();
    void emailFileAtPath(const QString &path);
    // Save As: the save-as screen (in a popover from the Save As button on tablets, as a
    // form sheet on phones) with "<name of selected pages>.pdf" and the document's folder;
    // Done extracts the pages ("Extracting...") and imports the file into the chosen folder
    // under a free name.
    void doExtractSelectedPages();
    void savePageAsViewControllerDidCancel(QYLSavePageAsViewController *controller) override;
    void savePageAsViewControllerDidDone(QYLSavePageAsViewController *controller) override;
    QYLSavePageAsViewController *savePageAsController() const { return m_savePageAs; }
    QYLPopoverController *saveAsPopoverController() const { return m_popoverControllerForSaveAsPages; }
    // The entity the last Save As imported (none until one did).
    QYLEntityFilePtr lastSavedFile() const { return m_lastSavedFile; }
    // The hand-off of the last mail (none before the first).
    QYLExportFileController *exportController() const { return m_exportController; }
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

    // The grid the commands drive (the screen's own).
    void reloadData() override;
    void reloadItems(const QList<qint64> &positions) override;
    void deleteCommandItem(qint64 position) override;
    qint64 bestInsertPosition() override { return findBestInsertIndex(); }
    void showProgressOverlay(const QString &label) override;
    void hideProgressOverlay() override;
    void showAlert(const QString &title, const QString &message) override;
    void editingChanged(bool editing, bool editEnabled) override;

    // The reorderable grid.
    bool canMoveItem(QYLReorderableGridView *grid, const QModelIndex &index) override;
    void moveItem(QYLReorderableGridView *grid, int from, int to) override;
    void didBeginDragging(QYLReorderableGridView *grid, const QModelIndex &index) override;
    void didEndDragging(QYLReorderableGridView *grid, const QModelIndex &index) override;

    // The command cell.
    void pageCommandCellDidPressCancel(QYLPageCommandViewCell *cell) override;
    void pageCommandCellDidDidTap(QYLPageCommandViewCell *cell) override;

    // The insert options' popover.
    void popoverControllerWillRepositionPopoverToRect(QYLPopoverController *popover, QRect *rect, QWidget **view) override;
    void popoverControllerDidDismissPopover(QYLPopoverController *popover) override;

    // Paints grid position `row` into `rect` (the grid's item delegate).
    void paintGridItem(QPainter *painter, const QRect &rect, int row);
    // The page cell under a mouse press (-1: none).
    int highlightedRow() const { return m_highlightedRow; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildViews();
    void buildBarItems();
    void installBarItems();
    void layoutViews(bool editing);
    void placeButtonsRow();
    void slideEditStrip(bool editing);
    void itemTapped(const QModelIndex &index, const QPoint &viewportPos);
    void setHighlightedRow(int row);
    void requestThumbnail(qint64 page);
    void thumbnailArrived(qint64 page);
    void dismissInsertPopover(bool animated);
    void insertChosen(const QString &name);

    std::shared_ptr<QYLPageThumbnailManager> thumbs() const;
    void rotateSelectedPages(bool right);
    bool queueInserting(const QYLPageActionPtr &record);
    // Hands `records` to the global queue under the overlay; `done` runs on the main thread.
    void apply(QList<QYLPageActionPtr> records, std::function<void()> done);
    void showOverlay(const QString &label);
    void hideOverlay();
    void gridReloadData();
    void gridReloadItems(const QList<qint64> &positions);
    void tellSelectionChanged();
    bool commandsAllowed() const;
    // The selected pages, ascending.
    QList<qint64> selectedPageNumbers() const;
    // Extracts `pages` into `path` off the main thread under the overlay; `done` gets the answer.
    void extractOffMainThread(const QList<qint64> &pages, const QString &path, const QString &label,
                              std::function<void(bool)> done);
    // A new private (0700) folder for working files; empty when none could be made.
    static QString makePrivateTemporaryFolder();
    void closeSaveAsScreen();
    void savePages(const QList<qint64> &pages, const QString &fileName, const QYLEntityFilePtr &folder);

    std::shared_ptr<QYLPDFDocument> m_document;
    int m_mode = PageManagement;
    QYLWeakDelegate<QYLPageManagementControllerDelegate> m_delegate;
    QSize m_thumbSize;
    qint64 m_selectedPage = 0;
    QYLEntityFilePtr m_file;
    QYLPageGridView *m_view = this;

    QList<QYLPageActionPtr> m_pageActionQueue;
    qint64 m_commandCellIndex = -1;
    QSet<qint64> m_selectedIndex;
    bool m_editing = false;
    bool m_editEnabled = true;
    bool m_applying = false;
    bool m_saving = false;
    bool m_copying = false;
    QPointer<QYLExportFileController> m_exportController;
    QPointer<QYLSavePageAsViewController> m_savePageAs;
    QPointer<QYLPopoverController> m_popoverControllerForSaveAsPages;
    QYLEntityFilePtr m_lastSavedFile;

    // The drag of a page (none while only the command cell moves).
    qint64 m_oldIndex = -1;
    qint64 m_newIndex = -1;
    bool m_dragging = false;
    QList<qint64> m_draggingPageMapping;
    // After a drop, the dropped order shows until the move has been applied.
    QList<qint64> m_droppedPageMapping;

    QYLReorderableGridView *m_collectionView = nullptr;
    QYLPageGridModel *m_model = nullptr;
    QWidget *m_editExpandedView = nullptr;
    QLabel *m_editSelectedLabel = nullptr;
    QYLHorizontalLayoutView *m_buttonsView = nullptr;
    QHash<int, QYLPageToolbarButton *> m_toolbarButtons;
    QWidget *m_rightItems = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_bottomAddButton = nullptr;
    QPushButton *m_doneButton = nullptr;
    QWidget *m_bottomToolbar = nullptr;
    QPointer<QAbstractAnimation> m_slide;
    QPointer<QYLPopoverController> m_popoverController;
    QPointer<AlertView> m_alert;
    QYLPageCommandViewCell m_commandCell;
    // Pages asked of the thumbnail manager, with the manager's stop count at the time.
    QHash<qint64, int> m_requestedThumbs;
    QSet<qint64> m_pagesAsked;
    bool m_barItemsInstalled = false;
    int m_highlightedRow = -1;
};
