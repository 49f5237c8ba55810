#pragma once
// The file browser: one folder of one store (the library on the device, the cloud document
// container, a cloud account) as a grid of covers or a list of rows, sorted by name, date or
// size with folders first. The listing is a QListView over QYLFileListModel (the entries in
// display order), painted by the library's cells through QYLFileItemDelegate. The sort strip
// sits in a 44-point margin above the first row: pulled down past half of it at the end of a
// drag (or of a wheel burst) it shows, else it hides. Activating a folder pushes a browser of
// it on the same navigation stack; activating a file hands it to the browser's file-open
// helper and records it as recent. The browser lists at every appearance and on every change
// notice of its store while on screen (a notice off screen lists at the next appearance),
// remembers the folder last shown, the sort (for all browsers) and the view mode (per
// folder), and asks a cloud account for a full sync one second after it appears.
#include "cloudscreens/QYLSharingController.h"
#include "cloudscreens/QYLUploadDownloadVC.h"
#include "frame/QYLBaseViewController.h"
#include "pages/QYLExportFileController.h"
#include "widgets/QYLPopoverController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileEditControl.h"
#include "library/QYLFolderTreeVC.h"
#include "library/QYLRenameVC.h"
#include "library/QYLRevealFlowLayout.h"
#include "library/QYLUtilityToolbar.h"
#include "platform/AsyncOperationQueue.h"
#include "platform/NotificationCenter.h"
#include "store/QYLCFileItem.h"
#include "store/QYLEntityFile.h"
#include "widgets/QYLReorderableGridView.h"
#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

class ClockTimer;
class QLabel;
#include <QToolButton>
class QVariantAnimation;
class QMenu;
class QYLFileCell;
class QYLFileEditingData;
class QYLFileManager;
class QYLFileOpenHelper;
class QYLFileViewController;
class QYLCopyFileManager;
class QYLActionSheet;
class QYLColoredTagsViewController;
class QYLPopoverController;

class QYLFileViewControllerDelegate {
public:
    virtual ~QYLFileViewControllerDelegate() = default;
    virtual void fileViewControllerDidBeginEditing(QYLFileViewController *) {}
    virtual void fileViewControllerDidEndEditing(QYLFileViewController *) {}
};

// The entries shown, in display order. DisplayRole is the name, PathRole the path.
class QYLFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { PathRole = Qt::UserRole, FileIDRole, IsDirectoryRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    void setItems(const QYLEntityFileList &items);
    const QYLEntityFileList &items() const { return m_items; }
    QYLEntityFilePtr itemAt(int row) const { return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr; }
    // The row of the entry named so, or -1.
    int rowOfName(const QString &name) const;
    // Takes one entry out of the listing (its row goes, the others stay as they are).
    void removeItemAt(int row);

private:
    QYLEntityFileList m_items;
};

// Paints each visible entry with a grid cell or a list row. Cells are kept per entry while
// it is listed, so a cover is read once and only entries that are painted ask for one.
class QYLFileItemDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit QYLFileItemDelegate(QYLFileViewController *browser);
    ~QYLFileItemDelegate() override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The cell shown for the entry (none before it was painted).
    QYLFileCell *cellFor(const QYLEntityFile *file) const;
    void clearCells();
    // Lets the cells go (with their covers) whose rows were last painted outside `keep`
    // (viewport coordinates), and every cell of the other view mode: a folder scrolled through
    // keeps the cells around the screen, not one per entry it passed.
    void releaseCellsOutside(const QRect &keep);
    int keptCellCount() const { return int(m_gridCells.size() + m_listCells.size()); }

private:
    QYLFileCell *prepareCell(const QYLEntityFilePtr &file, const QSizeF &size) const;
    QYLFileViewController *m_browser;
    mutable QHash<const QYLEntityFile *, QYLFileCell *> m_gridCells, m_listCells;
    // The row each kept cell was painted at last.
    mutable QHash<const QYLEntityFile *, int> m_paintedRows;
};

// The listing: a reorderable grid (a QListView) whose content can be pulled 44 points below
// its top (where the sort strip sits) by a mouse drag or the wheel; the offset then goes back
// as the browser says. A press held still drags an entry instead (drop-onto-target mode).
class QYLFileCollectionView : public QYLReorderableGridView {
    Q_OBJECT
public:
    static constexpr int kTopInset = 44;
    explicit QYLFileCollectionView(QWidget *parent = nullptr);

    // The content offset's y: negative while the content is pulled into the top inset.
    int contentOffsetY() const;
    void setContentOffsetY(int y);
    void setContentOffsetY(int y, bool animated);
    int maximumOffsetY() const;
    // Whether the content is being pulled or wheeled (an entry's drag is isDraggingItem).
    bool isDragging() const { return m_dragging || m_wheeling; }
    bool isDraggingItem() const { return QYLReorderableGridView::isDragging(); }
    bool isAnimating() const;
    // The strip placed in the top inset (the browser's sort toolbar).
    void setTopView(QWidget *view);
    void setSideInsets(int left, int right);
    QRect contentsRectOfViewport() const { return viewport()->geometry(); }

signals:
    void didEndDragging();
    void didScroll();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void setPull(int pull);
    void placeTopView();
    int m_pull = 0;
    int m_left = 0, m_right = 0;
    bool m_pressed = false, m_dragging = false, m_wheeling = false;
    QPointF m_pressGlobal;
    int m_pressOffset = 0;
    QPointer<QWidget> m_topView;
    ClockTimer *m_wheelEnd;
    QVariantAnimation *m_animation;
};

class QYLFileViewController : public QYLBaseViewController,
                              public QYLReorderableGridDataSource,
                              public QYLReorderableGridDelegate,
                              public QYLUtilityToolbarDelegate,
                              public QYLFolderTreeVCDelegate,
                              public QYLRenameVCDelegate,
                              public QYLSharingControllerDelegate,
                              public QYLUploadDownloadVCDelegate,
                              public QYLFileEditControlDelegate {
    Q_OBJECT
public:
    static constexpr int kWheelBurstEndMs = 150;
    static constexpr int kDelayedSyncMs = 1000;

    // Nil for the folder means the store's root; nil for both an empty browser that a
    // subclass fills with displayContentWithItems.
    QYLFileViewController(const std::shared_ptr<QYLFileManager> &fileManager, const QYLEntityFilePtr &directory,
                          QWidget *parent = nullptr);
    ~QYLFileViewController() override;

    QYLFileViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLFileViewControllerDelegate *delegate) { m_delegate = delegate; }
    std::shared_ptr<QYLFileManager> fileManager() const { return m_fileManager; }
    QYLEntityFilePtr currentDirectory() const { return m_currentDirectory; }
    const QYLEntityFileList &items() const { return m_items; }
    QYLFileListModel *model() const { return m_model; }
    QYLFileCollectionView *collectionView() const { return m_collectionView; }
    QYLUtilityToolbar *sortToolbar() const { return m_sortToolbar; }
    QYLFileOpenHelper *fileOpenHelper() const { return m_fileOpenHelper; }
    QYLFileEditingData *editingData() const { return m_editingData.get(); }
    // The selection model itself, shared with the edit command pad.
    std::shared_ptr<QYLFileEditingData> sharedEditingData() const { return m_editingData; }
    const QYLRevealFlowLayout &gridViewFlowLayout() const { return m_gridLayout; }
    const QYLRevealFlowLayout &listViewFlowLayout() const { return m_listLayout; }
    const QYLRevealFlowLayout &currentLayout() const { return m_viewMode ? m_listLayout : m_gridLayout; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }
    QWidget *infoView() const { return m_infoView; }
    QToolButton *editButton() const { return m_editButton; }
    QToolButton *syncBarButton() const { return m_syncBarButton; }
    bool isEditing() const { return m_editingData != nullptr; }
    bool allowEdit() const { return m_allowEdit; }
    void setAllowEdit(bool allow);
    bool needReloadContentWhenViewAppear() const { return m_needReload; }
    bool isFullSyncDone() const { return m_isFullSyncDone; }
    // How many listings the browser made (tests count them).
    int listingCount() const { return m_listingCount; }

    quint64 viewMode() const { return m_viewMode; }
    void setViewMode(quint64 mode);
    quint64 sortBy() const { return m_sortBy; }
    quint64 sortMode() const { return m_sortMode; }
    virtual void setSortBy(quint64 sortBy, quint64 mode);
    void setTitle(const QString &title);

    // The view-mode key of a folder ("ViewMode" and its "~" path), of a store without a
    // folder (its name) or "ViewMode" alone.
    static QString viewModeKeyFor(const QYLEntityFile *folder, const QYLFileManager *manager);
    // What "LastFolderPath" keeps of a folder's path: what follows the home folder when the
    // path lies below it, else the whole path.
    static QString lastFolderPathFor(const QString &path, const QString &home);
    // Sorts entries by key and direction, folders first (the browser's order).
    // With `byLastOpened` the date key is the last opening (the recents' order).
    static void sortItems(QYLEntityFileList &items, quint64 sortBy, quint64 sortMode, bool byLastOpened = false);
    // Whether copying or moving the selection into `destination` must be refused ("Cannot copy
    // or move in the same folder."): the destination is in a store of `storeType` and is a
    // selected folder or lies below one, path component by path component.
    static bool isDestinationInsideSelection(const QYLEntityFileList &selection, const QYLEntityFile &destination,
                                             QYLDocumentType storeType);

    void loadDirectoryContent();
    void displayContentWithItems(const QYLEntityFileList &items);
    // The entries listed now, in the order shown (subclasses take some out).
    QYLEntityFileList &mutableItems() { return m_items; }
    void reloadDirectoryContentIfNeeded();
    void displayRootInfo();
    void directoryContentDidChange();
    void endFullSync();
    void thumbnailDidGenerated(const QString &path);
    void adjustShowHideToolbarInCollectionView();
    // The entry activated (a double click, Return): a folder opens a browser, a file its document.
    virtual void didSelectItem(int row);
    void reachabilityChanged();

    // The selected files, each selected folder replaced by the files below it; with the
    // flag, files whose content is only in the cloud are left out.
    QYLEntityFileList allSelectedFilesWithDownloadedFileOnly(bool downloadedOnly) const;
    // ---- edit mode and its commands (QYLFileViewControllerEdit.cpp)
    // Starts or ends edit mode: a new, empty selection each time, the "Selected: %lu"
    // subtitle, the select-all button in place of the back button, taps that select entries;
    // the delegate is told (it shows the command pad). Leaving lists the folder if a change
    // notice came meanwhile.
    void setEditing(bool editing, bool animated = true);
    // The subtitle and the select-all button, from the selection.
    void updateSelectionLabel();
    QToolButton *selectAllBarButtonItem();
    bool isSelectAll() const;
    void updateSelectAllButtonState();
    void toggleSelection();
    void selectAll();
    void clearSelection();
    // Whether cells show their editing state: in edit mode only.
    bool collectionViewShouldEditingCellAtIndexPath(const QModelIndex &index) const;
    // The pad's commands by number: 1 copy, 2 move, 3 rename, 4 delete, 5 delete the local
    // copies, 6 star, 7 unstar, 8 colour tag, 9 e-mail, 10 upload, 11 open in, 12 create or
    // download; `view` anchors the menus. Other numbers do nothing.
    void fileEditControlDidSelectAction(QYLFileEditControl *control, quint64 action, QWidget *view) override;
    virtual void starSelectedFiles();
    virtual void unstartSelectedFiles();
    virtual void colorTagAtView(QWidget *view);
    bool useAsyncCall() const;

    // ---- copy and move of the selection (QYLFileViewControllerCopyMove.cpp)
    // Names: action 0 copy, 1 move; a folder identifier is a path in the device's stores and a
    // FileID in a cloud account. The roads run their store work off the main thread; a name
    // taken in the destination asks the name-conflict question, and at the end one alert
    // names the items that stayed where they were.
    virtual void copySelectedFiles();
    // The upload check first: nothing happens while a selected item waits for upload.
    virtual void moveSelectedFiles();
    // Presents the folder picker for the action, as a form sheet over the browser.
    void selectFolderToMoveOrCopy(int action);
    // Whether a selected item of a cloud account waits for upload (YES = refused, with its alert).
    virtual bool checkFileFolderForAction();
    bool checkFolderIsChanged(const QYLCFileItem &folder) const;
    bool checkFolderIsNonDownloaded(const QYLCFileItem &folder) const;
    void QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                    const QYLEntityFilePtr &folder) override;
    void copyFilesToFolder(const QString &folderID, qint64 folderType);
    void moveFilesToFolder(const QString &folderID, qint64 folderType);
    void moveFiles(const QYLEntityFileList &items, const QString &folderID, qint64 folderType, bool otherStorage,
                   int actionType);
    // The move between the library and the container, one item after another; the
    // completion runs once the list is done.
    void cloudDownloadAndMoveFile(const QYLEntityFileList &items, const QYLEntityFilePtr &folder,
                                  const std::shared_ptr<QYLFileManager> &destination,
                                  const std::function<void()> &completion);
    // The copy and move inside a synced account and the download of uncached items come with
    // the cloud accounts; until one can be linked they do nothing.
    void cloudCopyMoveServerFiles(const QYLEntityFileList &items, const QString &folderID,
                                  const std::shared_ptr<QYLFileManager> &destination, bool move, bool refresh);
    void cloudMoveFiles(const QYLEntityFileList &items, const QString &folderID,
                        const std::shared_ptr<QYLFileManager> &destination, bool move, bool refresh);
    // The download of the pending items' uncached files before a copy or move, one at a time
    // under the download overlay; when the last has come down the copy or move resumes with
    // the selection it started with, on the destination it started with.
    void startDownloadForCopyOrMove(const QYLEntityFileList &pending);
    // The mirror step's pieces: the prepared list (selected folders made in the destination,
    // each file carrying its destination folder in parentID), then its copy or move.
    QYLEntityFileList processArray(const QYLEntityFileList &items, const QString &folderID,
                                   const std::shared_ptr<QYLFileManager> &destination);
    void cloudCopyMoveFiles(const QYLEntityFileList &prepared, const QString &folderID,
                            const std::shared_ptr<QYLFileManager> &destination, bool move, bool refresh);
    // Queues the server operation of an item (copy or move into the folder under `name`; with
    // an existing row, the replace of that item), on the main thread.
    void processOperationWithFile(const QYLEntityFilePtr &item, const QString &folderID, bool move,
                                  const QString &name, const QYLCFileItemPtr &replacing);
    // Queues the downloads of a list, from its last item to its first (the list is consumed);
    // answers how many operations were queued.
    qint64 downloadFile(QYLEntityFileList &items, AsyncOperationQueue *queue);
    qint64 getAllFileToDownload(const QYLCFileItem &folder, AsyncOperationQueue *queue);
    // The download operations' reports, on the main thread.
    void beginDownloadFileForServerPath(const QString &fileID);
    void endDownloadFileForServerPath(const QString &fileID);
    void failDownloadFileForServerPath(const QString &fileID);
    void downloadFolderDone(const QString &fileID, bool failed);
    AsyncOperationQueue *queueDownload() const { return m_queueDownload; }
    qint64 totalCount() const { return m_totalCount; }
    qint64 totalDone() const { return m_totalDone; }
    // The selection of a cloud account split into items whose content is on the device and
    // the others, in selection order.
    void splitCloudSelection(QYLEntityFileList *ready, QYLEntityFileList *pending) const;
    // The name-conflict question: the answer gets -1 Override, 0 Don't Override, 1 Skip (also
    // for an alert closed without a button, and when the browser goes away first).
    void askNameConflict(const QString &name, const std::function<void(int answer)> &answer);
    void showHudCopyMove(bool moving);
    void showHud();
    void hideHud();
    void hudProgress(float progress);
    void cancelDownloadFolderGesture();
    void debugNetworkStatus(quint32 status);
    // The copier's label for the item it begins (names past 17 characters cut to 15 and "...").
    static QString copyingLabelFor(const QString &name, qint32 fileType);

    int aType() const { return m_aType; }
    QString afolderID() const { return m_afolderID; }
    qint64 afolderType() const { return m_afolderType; }
    bool isDragDone() const { return m_isDragDone.load(); }
    // Cleared by whoever starts a server pass; the pass raises it when it has ended.
    void setIsDragDone(bool done) { m_isDragDone.store(done); }
    QYLProgressOverlay *hudDownload() const { return m_hudDownload; }
    QYLProgressOverlay *progressView() const { return m_progressView; }
    std::shared_ptr<QYLCopyFileManager> fileCopyingManager() const { return m_fileCopyingManager; }
    QYLFolderTreeVC *folderPicker() const { return m_folderPicker; }

    // ---- dragging an entry onto another (QYLFileViewControllerDrag.cpp)
    // A drag starts outside edit mode only; screens that list entries from several places
    // answer NO.
    bool canMoveItem(QYLReorderableGridView *grid, const QModelIndex &index) override;
    // Entries never change places.
    bool canMoveItemTo(QYLReorderableGridView *, const QModelIndex &, const QModelIndex &) override { return false; }
    // Outlines the hovered entry (none over the dragged entry's own place or empty space).
    void moveOverItem(QYLReorderableGridView *grid, const QModelIndex &dragged, const QModelIndex &hovered) override;
    // The drop: onto a folder the entry moves into it; onto a file both go into a new folder.
    void didEndDragging(QYLReorderableGridView *grid, const QModelIndex &index) override;
    // The outline (made on the first hover) and the row it is over (-1: in no cell).
    QWidget *borderView() const { return m_borderView; }
    int borderRow() const;
    // Whether one of the rows (the target's first) waits for upload: YES after telling the user.
    bool checkPendingUpload(const QList<QYLCFileItemPtr> &rows);
    // How long a drop in an account waits for the account's full sync before it gives up.
    static constexpr int kCloudAnswerTimeoutMs = 60000;

    // ---- delete of the selection (QYLFileViewControllerDelete.cpp)
    // Asks "Do you want to delete the selected item(s)?"; only "YES" deletes.
    virtual void deleteSelectedFiles();
    // Asks whether to remove the cached copies of the selection; a device store has none.
    virtual void deleteLocalCopySelectedFiles();
    QYLProgressOverlay *deleteOverlay() const { return m_deleteOverlay; }

    // ---- create, rename and colour tags (QYLFileViewControllerCreate.cpp)
    // The name screen, in a form sheet: renaming the entity, or naming a new folder or a new
    // blank document of the folder shown (the entry points of the sharing menu and toolbar).
    virtual void renameFile(const QYLEntityFilePtr &file);
    void renameSelectedFile();
    void createNewFolder();
    void createNewDocument();
    QYLRenameVC *renameScreen() const { return m_renameScreen; }
    // A new folder or blank document of the folder shown, inserted into the listing in its
    // sorted place without listing the folder again; the new document opens at once. In a
    // sub-folder of the cloud document container the folder is made only after a question.
    void addNewFolderWithName(const QString &name);
    void addNewBlankPageWithName(const QString &name);
    // The colour picker for the selection: a popover at the anchor on tablets, the "Colors"
    // sheet on phones. The picked colour tags every selected entry (the clear one untags).
    void setColoredTagForSelectedFiles(QWidget *anchor);
    // The picker while it is shown.
    QYLColoredTagsViewController *coloredTagsPicker() const;
    void QYLRenameVCOnFinishRenaming(QYLRenameVC *screen, const QString &path) override;
    void QYLRenameVCOnFinishAddNewFolder(QYLRenameVC *screen, const QString &folderName) override;
    void QYLRenameVCOnFinishAddNewBlankPDF(QYLRenameVC *screen, const QString &fileName) override;

    // ---- sharing of the selection and the sharing menu (QYLFileViewControllerShare.cpp)
    // The browser's export file controller, made on first use for the store's type.
    QYLExportFileController *exportController();
    QYLExportFileController *exportFileController() const { return m_exportFileController; }
    // E-mail (service 1) and open-in (service 3, the menu pointing at `view`) of every file of
    // the selection. In a cloud account the uncached files come down first, one after the
    // other, behind "Processing..." (a double tap cancels: nothing is shared); a file that
    // fails to come down is told and the others are shared.
    virtual void sendEmailSelectedFiles();
    virtual void openInSelectedFiles(QWidget *view);
    // Downloads `files` from `index` on, one after another, appending each file that is ready
    // (downloaded, or local already) to `result`; then runs `complete`.
    void downloadFileAtIndex(qint64 index, const QYLEntityFileList &files, const std::shared_ptr<QYLEntityFileList> &result,
                             const std::function<void()> &complete);
    // The overlay of the downloads before a share (none when none run).
    QYLProgressOverlay *shareDownloadOverlay() const { return m_shareOverlay; }
    // The double tap on that overlay: the downloads stop and nothing is shared.
    void cancelShareDownloads();
    // The sharing menu: create or download (type 1) and upload (type 9), from `anchor`. A
    // popover of 320 x 420 on tablets, modal on phones.
    virtual void importNewFileOrFolder(QWidget *anchor);
    virtual void uploadSelectedFiles(QWidget *anchor);
    void showSharingController(QWidget *anchor, int type);
    QYLPopoverController *popoverSharingController() const { return m_popoverSharingController; }
    // The menu's answers: a service opens the download screen (type 1) or uploads the
    // selection through the export controller (on phones once the menu has gone).
    void QYLSharingControllerOnSelect(QYLSharingController *menu, int sharingService, QObject *account, int type) override;
    void QYLSharingControllerDidTapAddNewBlankPDFButton() override;
    void QYLSharingControllerDidTapAddNewFolderButton() override;
    void QYLSharingControllerDidCancelAndNeedReloadHomeView() override {}
    // The download screen's run ended: the folder is listed again.
    void QYLUploadDownloadVCOnFinishDownloading(QYLUploadDownloadVC *controller) override;

    // ---- reveal (QYLFileViewControllerReveal.cpp)
    // Walk from this browser's folder to a folder or a file below it, pushing one browser per
    // level without animation (the same file manager, view mode and delegate). Folder names
    // compare case-insensitively. YES when the entry is this folder (or, for gotoFile, lies
    // directly in it: its cell flashes when the browser next appears); a missing level stops
    // the walk silently.
    virtual bool goInFolder(const QYLEntityFilePtr &folder);
    virtual bool gotoFile(const QYLEntityFilePtr &file);
    // What goInFolder compares for an entry: an account entry's path without a leading home
    // folder (cut at a path-component boundary only), else the standardised path.
    static QString revealTargetPath(const QYLEntityFile &entry, const QString &home);
    // At every appearance: the entry asked for by gotoFile is scrolled to and flashed.
    void displayRevealFile();
    // An orange wash at 0.6 behind the row's content, in after 0.3 s over 0.5 s, then out.
    void flashRevealCell(int row);
    QYLEntityFilePtr revealFile() const { return m_revealFile; }
    int revealRow() const { return m_revealRow; }
    // The row being flashed (-1 none), its wash's alpha, and how many flashes ran.
    int flashRow() const { return m_flashRow; }
    qreal flashAlpha() const { return m_flashAlpha; }
    int flashCount() const { return m_flashCount; }
    // Subclasses change a cell before it is painted (an accessory button, another image).
    virtual void configureCell(QYLFileCell *, const QYLEntityFilePtr &) {}
    // A click on a cell's accessory that has an action runs it with the row's index.
    bool handleAccessoryClick(const QPoint &viewportPos, bool run = true);
    QYLFileItemDelegate *itemDelegate() const { return m_itemDelegate; }
    // ---- toolbar
    // The menu button's "Actions": "New PDF Document", "New Folder" and, in an account,
    // "Download this folder", anchored at the button.
    void utilityToolbarDidSelectDownloadAction(QYLUtilityToolbar *toolbar, QAbstractButton *sender) override;
    QMenu *actionsMenu() const { return m_actionsMenu; }
    // In an account: asks whether to download the whole folder; "Yes" hands it to the helper.
    void downloadCurrentFolder();
    // The manual sync's question; "Synchronize" asks every cloud account for a full sync.
    void manualSync(QWidget *sender);
    void utilityToolbarDidSelectViewMode(QYLUtilityToolbar *toolbar, quint64 viewMode) override;
    void utilityToolbarDidChangeSortBy(QYLUtilityToolbar *toolbar, quint64 sortBy, quint64 sortMode) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    virtual void viewWillAppear();
    virtual void viewDidAppear();
    virtual void viewDidDisappear();

private:
    void setupCollectionView();
    void applyLayout();
    void updateBarButtonItems();
    void setUpNavigationBarTitleView();
    void updateTitleViewLayout();
    void centerInfoView();
    void collect(const QYLEntityFilePtr &entry, bool downloadedOnly, QYLEntityFileList &into) const;
    void removeBorderView();
    void localDropOntoFolder(int draggedRow, int targetRow);
    void localDropOntoFile(int draggedRow, int targetRow);
    void cloudDrop(int draggedRow, int targetRow);
    void reportDropFailed();
    void deleteItems(const QYLEntityFileList &items, bool localCopyOnly);
    QYLEntityFileList listFolder(const QYLEntityFile &folder) const;

    QYLFileViewControllerDelegate *m_delegate = nullptr;
    std::shared_ptr<QYLFileManager> m_fileManager;
    QYLEntityFilePtr m_currentDirectory;
    QYLEntityFileList m_items;
    std::shared_ptr<QYLFileEditingData> m_editingData;
    // Edit mode: the view's selection brought in line with the model's (no notice made).
    void syncCollectionSelection();
    void collectionSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    bool m_syncingSelection = false;
    QPointer<QToolButton> m_selectAllButton;
    QYLObserverToken m_selectionObserver;
    quint64 m_viewMode = 0, m_sortBy = 1, m_sortMode = 1;
    bool m_allowEdit = false;
    bool m_needReload = false;
    bool m_isFullSyncDone = false;
    bool m_resetedOffsetWhenAppear = false;
    int m_listingCount = 0;
    bool m_cellReleasePending = false;
    QYLRevealFlowLayout m_gridLayout, m_listLayout;
    QYLFileListModel *m_model = nullptr;
    QYLFileItemDelegate *m_itemDelegate = nullptr;
    QYLFileCollectionView *m_collectionView = nullptr;
    QYLUtilityToolbar *m_sortToolbar = nullptr;
    QYLFileOpenHelper *m_fileOpenHelper = nullptr;
    QWidget *m_titleView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QWidget *m_infoView = nullptr;
    QPointer<QToolButton> m_editButton;
    QPointer<QToolButton> m_syncBarButton;
    ClockTimer *m_delayedSync = nullptr;
    // Copy and move.
    struct CopierDelegate;
    struct DownloadDelegate;
    // What a download resumes: the action, destination and selection it started with.
    struct PendingResume {
        int action = -1;
        QString folderID;
        qint64 folderType = 0;
        QStringList fileIDs;
    };
    void resumeAfterDownload();
    void endServerPass(const std::shared_ptr<QYLFileManager> &destination, bool refresh, bool drained);
    // Runs `then` on the main thread once a server pass has ended (looked at every half second).
    void afterDragDone(const std::function<void()> &then);
    void showCopyOverlay(quint64 count);
    void replaceQueueDownload();
    // Answers the open questions with Skip and lets go of the picker (the browser is going).
    void endCopyMove();
    void finishCopier(const QStringList &leftOut);
    void reportNotMoved(const QStringList &names);
    // A handle to this browser that worker threads carry without reading it; only the main
    // thread looks at the pointer inside.
    std::shared_ptr<QPointer<QYLFileViewController>> selfHandle();
    int m_aType = 0;
    QString m_afolderID;
    qint64 m_afolderType = 0;
    std::atomic<bool> m_isDragDone{false};
    bool m_isChange = false;
    qint64 m_totalCount = 0, m_currentCount = 0, m_totalDone = 0;
    QPointer<QYLProgressOverlay> m_hudDownload;
    QPointer<QYLProgressOverlay> m_progressView;
    QPointer<QYLFolderTreeVC> m_folderPicker;
    std::shared_ptr<QYLCopyFileManager> m_fileCopyingManager;
    std::shared_ptr<CopierDelegate> m_copierDelegate;
    std::shared_ptr<DownloadDelegate> m_downloadDelegate;
    QPointer<AsyncOperationQueue> m_queueDownload;
    PendingResume m_resume;
    std::shared_ptr<QPointer<QYLFileViewController>> m_selfHandle;
    // The answers of the questions still open; a browser that goes away answers them Skip.
    QList<std::shared_ptr<std::function<void(int)>>> m_openQuestions;
    QPointer<QWidget> m_borderView;
    QPersistentModelIndex m_borderIndex;
    // The entries of the hover, by identifier: a listing made meanwhile gives new rows.
    QString m_dropTargetID, m_dropDraggedID;
    QPointer<QYLProgressOverlay> m_deleteOverlay;
    // Create, rename and colour tags.
    void showRenameScreen(const QYLEntityFilePtr &file, bool rename, bool folder);
    void makeNewFolder(const QString &name);
    int insertNewItem(const QYLEntityFilePtr &entity);
    void applyColoredTag(const QYLColor &color);
    // The colour picker for the selection: the "Colors" sheet on phones, else a popover from
    // `frame` in `in` with `arrow`.
    void presentColoredTagsPicker(QWidget *in, const QRect &frame, int arrow);
    QPointer<QYLRenameVC> m_renameScreen;
    QPointer<QYLPopoverController> m_coloredTagsPopover;
    QPointer<QYLActionSheet> m_coloredTagsSheet;

    // Sharing.
    void shareSelectedFiles(int service, QWidget *anchor);
    void handOverShare(const QYLEntityFileList &files, int service, QWidget *anchor);
    QPointer<QYLExportFileController> m_exportFileController;
    QPointer<QYLPopoverController> m_popoverSharingController;
    QPointer<QYLProgressOverlay> m_shareOverlay;
    quint64 m_shareToken = 0;
    QStringList m_shareFailures;
    QYLObserverToken m_directoryObserver, m_syncObserver, m_coverObserver, m_reachabilityObserver;
    // Reveal.
    QYLFileViewController *pushBrowserForFolder(const QYLEntityFilePtr &folder);
    QYLEntityFilePtr m_revealFile;
    int m_revealRow = -1;
    int m_flashRow = -1;
    qreal m_flashAlpha = 0;
    int m_flashCount = 0;
    QPointer<QVariantAnimation> m_flashAnimation;
    QPointer<QMenu> m_actionsMenu;
};
