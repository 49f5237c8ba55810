#pragma once
// QYLPDFDocumentController: the viewer of one PDF file in a tab of the document tab
// container. It owns the open document (and, for files of the cloud document container and
// "qyl" packages, the platform-document adapter), the canvas with its page holder, the page
// bar, the right tool bar, the left panel, its own serial render queue, the page-thumbnail
// manager, and the tool bar with "Library" and the action button.
//
// The opening road, from the file entity to a document on screen: a download when the store
// has no local copy (behind the progress overlay; a double tap cancels it), then either the
// direct road (the document is opened on a global queue) or the platform-document road
// (three attempts, then an alert), the recovery of changes an earlier run left unsaved
// ("Recovering..."), the password prompt, and the setup of bars, panel and first page.
//
// Every background step and every reply (download, Drive metadata, revision alert, open
// completion) captures the open generation when it starts and does nothing once it changed:
// closing raises it, so a closed viewer is never set up by a late answer. Closing is
// idempotent; showing a closed viewer again opens its document anew.
//
// The canvas operations the setup calls (page frames, content size, go-to-page, the end of a
// zoom) are virtual members that, so far, only keep the current page and the page label.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "widgets/QYLActionSheet.h"
#include "platform/NotificationCenter.h"
#include "store/QYLFileManager.h"
#include "viewer/QYLBaseDocumentViewController.h"
#include "viewer/QYLBookmarkEditorController.h"
#include "library/QYLConflictResolverViewController.h"
#include "model/QYLTextItem.h"
#include "viewer/QYLDriveMetadataService.h"
#include "formscreens/QYLFormInteractive.h"
#include "tools/QYLStampStyleController.h"
#include "panels/QYLLeftToolBarViewDelegate.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLSideScrollBar.h"
#include "tools/QYLRightToolBarView.h"
#include "tools/QYLRecordingAudioController.h"
#include "tools/QYLRecordingOptionController.h"
#include "tools/QYLSignatureController.h"
#include "frame/QYLWebBrowserController.h"
#include "frame/UtilUI.h"
#include "widgets/AlertView.h"
#include "widgets/QYLAlertPrompt.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/ZoomScrollView.h"
#include <QPointer>
#include <QToolButton>
#include <QVariantMap>
#include <QImage>
#include <QDateTime>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QKeyEvent;
class ClockTimer;
class QLabel;
class QVariantAnimation;
class QSlider;
class QToolBar;
class QToolButton;
class QYLActionSheet;
class QYLActivityIndicator;
class QYLAnnotationEditor;
class QYLSoundAnnotationEditor;
class QYLAnnotToolbarController;
class QYLPDFAnnotation;
class QYLAnnotButtonManagerControler;
class QYLDocumentModel;
class QYLOperationQueue;
class QYLPDFDocument;
class QYLPageThumbnailManager;
class QYLProgressOverlay;
class QYLScrollView;
class QYLUndoManager;
class QYLZoomInManager;
class SwipeGestureRecognizer;
class TapGestureRecognizer;
class PanGestureRecognizer;
class QYLFormInteractive;
class QYLSideScrollBar;
class QYLWebBrowserController;

class QYLPDFDocumentController : public QYLBaseDocumentViewController,
                                 public ZoomScrollViewDelegate,
                                 public QYLRightToolBarViewDelegate,
                                 public QYLLeftToolBarViewDelegate,
                                 public QYLPopoverControllerDelegate,
                                 public AlertViewDelegate,
                                 public QYLAlertPromptDelegate,
                                 public QYLPageViewDelegate,
                                 public QYLRecordingAudioControllerDelegate,
                                 public QYLRecordingOptionControllerDelegate,
                                 public GestureRecognizerDelegate,
                                 public QYLBookmarkEditorControllerDelegate,
                                 public QYLConflictResolverViewControllerDelegate,
                                 public QYLSignatureControllerDelegate,
                                 public QYLStampStyleControllerDelegate {
    Q_OBJECT
public:
    // A signature or pasted annotation was added to a page view's page: one add step.
    void pageViewRegisterUndoForAddMySignatureAction(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &annotation) override;
    // A link's page: the current page goes on the page-back history, the canvas goes there, animated.
    void pageViewAskToGotoPage(qint64 page) override { registerPageForUndo(); gotoPage(page, true); }
    // "Define": the word's definition from the dictionary, where there is one.
    void pageViewShowDefine(const QString &text, const QRectF &rect, QWidget *view) override
    {
        if (QYLPDFPageView::dictionaryProvider()) QYLPDFPageView::dictionaryProvider()(text, rect, view);
    }

    // Alert tags.
    enum { kPasswordAlertTag = 2000, kInvalidPasswordAlertTag = 2001, kGotoPageAlertTag = 2002 };
    // The error code of a download the user cancelled: no alert.
    static constexpr int kUserCancelledErrorCode = 3072;

    // initWithDocument:andSelectedPage: (the first argument is the entity to show). A local
    // file starts being read at once, or (WhenShown) only when the view is first built: the
    // tab container makes the viewers of tabs that are not shown yet.
    enum class EarlyRead { Now, WhenShown };
    QYLPDFDocumentController(const QYLEntityFilePtr &file, int selectedPage, QWidget *parent = nullptr);
    QYLPDFDocumentController(const QYLEntityFilePtr &file, int selectedPage, EarlyRead early, QWidget *parent = nullptr);
    ~QYLPDFDocumentController() override;

    // The store of the file's document type; tests put a fake in place before the view loads.
    std::shared_ptr<QYLFileManager> fileManager() const { return m_fileManager; }
    void setFileManager(const std::shared_ptr<QYLFileManager> &manager) { m_fileManager = manager; }

    // ---- view (loadView); the view is built when first needed and again after a close
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_rootView != nullptr; }
    QWidget *rootView() const { return m_rootView; }
    QYLScrollView *canvas() const { return m_canvas; }
    QWidget *pageViewHolder() const { return m_pageViewHolder; }
    QLabel *pageIndicator() const { return m_indicator; }
    QWidget *pageBar() const { return m_pageBar; }
    QSlider *slider() const { return m_slider; }
    // The bar above the document: the tab container's navigation bar (none outside a
    // container). Its items are the container's.
    QWidget *toolBar() const;
    QToolButton *libraryButton() const;
    // The tool bar's annotate button (opens the tool picker), and its undo and redo buttons,
    // enabled by updateRedoUndoButtonState.
    QToolButton *annotateButton() const;
    QToolButton *undoButton() const;
    QToolButton *redoButton() const;
    // The tool picker the annotate button opened, while it lives.
    QYLAnnotButtonManagerControler *toolPicker() const;
    // Opens the action menu ("Go to Page", "Manage Pages").
    QToolButton *actionMenuButton() const;
    QYLActivityIndicator *activityIndicator() const { return m_activityIndicator; }
    QYLRightToolBarView *rightToolBar() const { return m_rightToolBar; }
    QYLLeftToolBarController *leftToolBar() const { return m_leftToolBar; }
    SwipeGestureRecognizer *showLeftPanelRecogniser() const { return m_showLeftPanelRecogniser; }

    // ---- state
    std::shared_ptr<QYLPDFDocument> document() const { return m_document; }
    std::shared_ptr<QYLDocumentModel> managedDocument() const { return m_managedDocument; }
    std::shared_ptr<QYLPageThumbnailManager> thumbnailManager() const { return m_thumbnailManager; }
    std::shared_ptr<QYLOperationQueue> renderQueue() const { return m_renderQueue; }
    qint64 currentPage() const { return m_currentPage; }
    // The canvas size taken at setup, in whole points.
    qint64 canvasWidth() const { return m_width; }
    qint64 canvasHeight() const { return m_height; }
    int pageTurningType() const { return m_pageTurningType; }
    int pageViewType() const { return m_viewType; }
    int horizontalGap() const { return m_horizontalGap; }
    int verticalGap() const { return m_verticalGap; }
    int waitState() const { return m_waitState; }
    void setWaitState(int state) override { m_waitState = state; }
    QString validPassword() const { return m_validPassword; }
    bool isSettingUpDocument() const { return m_settingUpDocument; }
    bool isDocumentReady() const { return m_ready; }
    bool viewDidAppearFlag() const { return m_viewDidAppear; }
    bool isLeftPanelVisibleSetting() const { return m_isLeftPandelVisible; }
    bool isClosed() const { return m_closed; }
    quint64 openGeneration() const { return m_openGeneration.load(); }
    qint64 retryOpenTime() const { return m_retryOpenTime; }
    std::shared_ptr<QYLFileManager> openFileManager() const { return m_openFileManager; }
    QYLAlertPrompt *passwordAlert() const { return m_passwordAlert; }
    QYLPopoverController *popoverController() const { return m_wepopoverController; }
    QYLAnnotationEditor *activeAnnotationEditor() const { return m_activeAnnotationEditor; }
    void setActiveAnnotationEditor(QYLAnnotationEditor *editor) { m_activeAnnotationEditor = editor; }
    // Undo and zoom-in writing managers: none until the editors make them.
    std::shared_ptr<QYLUndoManager> undoManager() const { return m_undoManager; }
    // The hand-over calls of an annotation editor. Undo steps of a commit: an add (action 1)
    // and an edit (action 2, with the state before the edit).
    void pageViewDidAddAnnotation(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &annotation);
    void pageViewDidEditAnnotation(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &oldAnnotation,
                                   const std::shared_ptr<QYLPDFAnnotation> &annotation);
    // Undo and redo are enabled from the undo manager while no editor is active.
    void updateRedoUndoButtonState();
    bool undoButtonEnabled() const { return m_undoButtonEnabled; }
    bool redoButtonEnabled() const { return m_redoButtonEnabled; }
    // The editor hand-over: an editor begins (form filling ends), a new annotation's editor
    // hides the bars, the editor is assigned (the side strips show), the editor ends (bars
    // and tool bars come back, the strips go, the zoom-in manager is released).
    void beginEditingAnnotation();
    void hideAllControllersForCreatingAnnotation();
    void showAllControllersAfterCreatingAnnotation();
    void didAssignedAnnotationEditor();
    void endEditingAnnotaiton(const std::shared_ptr<QYLPDFAnnotation> &annotation);
    // An annotation is being created or edited (the side strips may show).
    bool isActiveAnnotation() const { return m_isActiveAnnotation; }
    double tabBarVisibleHeight() const;
    std::shared_ptr<QYLZoomInManager> zoomInManager() const { return m_zoomInManager; }
    // The properties tool bar of the active editor (the editor owns it).
    QYLAnnotToolbarController *annotToolbar() const { return m_annotToolbar; }
    void setAnnotToolbar(QYLAnnotToolbarController *toolbar) { m_annotToolbar = toolbar; }

    // ---- opening
    void checkDownloadAndOpen();
    void checkFileMetadata(const QString &fileID);
    void equalRevision(const QYLDriveFileMetadata &metadata);
    // Downloads the server's revision over the local copy; with `keepLocalCopy` the local
    // file (saved first) is copied to a free copy name in its folder before.
    void downloadNewestFileFromServer(const QYLDriveFileMetadata &metadata, bool keepLocalCopy = false);
    void cancelDownloadGesture(QWidget *recognizerView);
    void openDownloadedFile();
    void initManagedDocument();
    void documentStateChanged();
    void setupViewWhenDocumentReady();
    void showPasswordAlert();
    void setupUnlockedDocument();
    void reloadDocumentAndUI();
    void reloadPageViews(bool all = true);

    // ---- canvas operations the setup calls; so far they keep the current page and label
    virtual void calculatePageFrame();
    virtual void updateContentSize();
    virtual void gotoPage(qint64 page, bool animated);
    virtual void updateSliderAndPageIndicatorValue();
    void scrollViewDidEndZooming(ZoomScrollView *scrollView, QObject *view, double scale) override;
    // The go-to-page alert (tag 2002): the typed number minus one goes to gotoPage.
    void gotoPageAlert();

    // ---- panel hooks, answered so far by stubs that count their calls
    virtual void pageCountChanged(const QYLNotification &notification);
    virtual void pageRotationChanged(const QYLNotification &notification);
    virtual void applicationDidEnterBackground();
    virtual void showConflictResolver();
    void reloadAllPageViewsAndContentSize();
    int pageCountChangedCalls() const { return m_pageCountChangedCalls; }
    int pageRotationChangedCalls() const { return m_pageRotationChangedCalls; }
    int conflictResolverRequests() const { return m_conflictResolverRequests; }
    // Page back and forward (QYLPDFDocumentController+Panels.cpp). Each history keeps at
    // most kPageHistoryLimit entries, the oldest dropped; a new entry leaves the forward
    // history as it is. An entry no longer below the page count is dropped unvisited.
    static constexpr int kPageHistoryLimit = 100;
    void undoPage();
    void redoPage();
    // Puts the current page on the page-back history and enables the back button.
    void registerPageForUndo();
    void bookmarkControllerRegisterForUndoPage() override { registerPageForUndo(); }
    QList<qint64> pageUndoStack() const { return m_pageUndoStack; }
    QList<qint64> pageRedoStack() const { return m_pageRedoStack; }
    QToolButton *pageUndoButton() const { return m_pageUndoButton; }
    QToolButton *pageRedoButton() const { return m_pageRedoButton; }
    // The bookmark editor over the current page, titled with the page's selected text.
    void addBookmark();
    // "Bookmark..." of a page view's selection menu: the bookmark editor, titled by the selection.
    void pageViewAddBookmark(QYLPDFPageView *) override { addBookmark(); }
    void QYLBookmarkEditorControllerDidDoneWith(const QYLOutlinePtr &root, const QList<QYLOutlineItemPtr> &parents,
                                                int editMode) override;
    // Left panel.
    void thumbnailScrollViewDidSelectPage(qint64 page) override { gotoPage(page, true); }
    void searchViewDidSelectSearchResult(const QYLTextItemPtr &hit) override;
    void leftToolBarViewDidSelectAnnotation(const QVariantMap &annotation) override;
    void beginEditingPages();
    void beginEditingPages(QYLLeftToolBarController *) override { beginEditingPages(); }
    // The left panel's save before a page insert failed: the saving alert.
    void leftToolBarSavingFailed() override;
    // Shows the shared edit menu (without animation) when the current page has a selection.
    void viewMenuControllerIfNeed();
    void leftToolBarControllerShowDialogWithControllerView(QWidget *screen) override;
    void reloadPageAtIndex(qint64 page);
    // A page-count or rotation change while the view is off screen waits for it to appear.
    bool needReloadAllPagesViewWhenViewAppear() const { return m_needReloadAllPagesViewWhenViewAppear; }
    // Forms.
    bool hasAcroForm() const;
    void resetAllFormFields();
    // Accessors whose setters only store.
    void setUndoManager(const std::shared_ptr<QYLUndoManager> &manager) { m_undoManager = manager; }
    void setValidPassword(const QString &password) { m_validPassword = password; }
    void setSelectedStampImage(const QImage &image) { m_selectedStampImage = image; }
    QDateTime startTime() const { return m_startTime; }
    void setStartTime(const QDateTime &time) { m_startTime = time; }
    ClockTimer *scrollTimer() const;
    void setScrollTimer(ClockTimer *timer);
    // Version conflicts of a container file.
    bool isResolvingConflict() const { return m_isResolvingConflict; }
    QYLConflictResolverViewController *conflictResolver() const { return m_conflictResolver; }
    void conflictResolverDidCancel(QYLConflictResolverViewController *resolver) override;
    void conflictResolverDidResolveWithCurrentVersion(QYLConflictResolverViewController *resolver) override;
    void conflictResolver(QYLConflictResolverViewController *resolver, const QYLFileVersion &version) override;
    // Modal presentation through the tab container.
    void presentModalControllerView(QWidget *controller) override;
    void presentModalViewController(QWidget *controller, bool animated);
    void dismissModalViewControllerAnimated(bool animated);

    // ---- saving and copies
    bool hasChange() const override;
    // The completion (main thread) gets the save's answer.
    void saveChangeWithOption(int option, const SaveCompletion &completion) override;
    // "Could not save "<name>". Your changes are kept." and the cause of the last failed save.
    QString savingFailedAlertText() const;
    void saveAsTo(const QString &path, const SaveCompletion &completion);
    void saveAsFlattenedPDF(const QString &path, const SaveCompletion &completion);
    void saveAsFlattenedPDF(const QString &path, const QVariantMap &watermarkData, const SaveCompletion &completion);
    // "Library": commits the editor, saves, and leaves the document.
    void doCancelReading();
    // The action button's sheet.
    void doAction();
    QYLActionSheet *actionSheet() const { return m_actionSheet; }

    // ---- screens and panels opened from the tab container
    void showAnnotButtonAtPosition(const QRect &rect) override;
    void showActionMenuAtPosition(const QRect &rect) override;
    void startPageManager() override;
    // The root view (the canvas, the page bar, the right tool bar) lies below the container's
    // top area (0 outside a container and while another tab is shown). Full-screen mode takes the bar and the strip away but leaves the page
    // where it is: nothing under the pointer moves when the bars go for a tool or come back.
    int contentTopInset() const;
    void topAreaDidChange() override;
    void toggleLeftToolbar() override;
    void showLeftBar();
    void hideLeftBar();
    void pulldownTabbar();

    // ---- closing
    // Every close first keeps what the user made (keepEditsBeforeClosing), then lets the
    // document go.
    void closeDocument() override;
    void closeDocument(bool closeFile);
    // Commits the open editor as its Done does (an ink editor's lasso is left first), so that
    // its annotation is in the document; no editor is active afterwards.
    void commitActiveEditor();
    // Before a close: a running recording is kept, the open editor commits, the current page
    // view hands over its form changes, and the changes are saved into the file as "Library"
    // saves them, to the end before it returns. A failed save shows the saving alert and
    // leaves the changes in the cache for the next opening. Answers whether nothing is left
    // unsaved.
    bool keepEditsBeforeClosing();
    void closeManagedDocument() override;

    // ---- delegates
    void alertViewDidDismissWithButtonIndex(AlertView *alertView, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(QYLAlertPrompt *prompt, int buttonIndex) override;
    void popoverControllerDidDismissPopover(QYLPopoverController *popover) override;
    // A press outside the viewer's popover closes it; a sound editor waiting for its sound
    // (no recording running) is cancelled first.
    bool popoverControllerShouldDismissPopover(QYLPopoverController *popover) override;
    void leftBarVisibleStateChanged(bool visible) override;

    // ---- canvas: geometry, page views, scrolling, zooming, resizing, navigation
    // Unit-space page frames of the continuous layout (1000 units wide).
    const std::vector<QRectF> &unitPageFrames() const { return m_pageFrame; }
    QRectF pageFramePageNo(qint64 page) const;
    QPointF contentOfSetPageNo(qint64 page) const;
    QSizeF canvasContentSize() const;
    int canvasOffsetToPageNo() const;
    QList<QYLPDFPageView *> loadedPageViews() const;
    QYLPDFPageView *pageViewForPageNumber(qint64 page) const;
    QYLPDFPageView *currentPageView();
    QList<QYLPDFPageView *> visiblePageViews() const;
    QYLPDFPageView *mostVisiblePageView() const;
    QYLPDFPageView *createPageView(qint64 page);
    bool isScrollAnimating() const { return m_scrollAnimating; }
    bool keepPageViewState() const { return m_keepPageViewState; }
    void setKeepPageViewState(bool keep) { m_keepPageViewState = keep; }
    bool isZoomingProgrammatically() const { return m_zoomingProgrammatically; }
    void setZoomingProgrammatically(bool on) { m_zoomingProgrammatically = on; }
    void scrollViewDidScroll(ZoomScrollView *scrollView) override;
    void scrollViewDidEndDragging(ZoomScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ZoomScrollView *scrollView) override;
    void scrollViewDidEndScrollingAnimation(ZoomScrollView *scrollView) override;
    bool scrollViewShouldScrollToTop(ZoomScrollView *scrollView) const;
    void scrollViewDidScrollToTop(ZoomScrollView *scrollView);
    QObject *viewForZoomingInScrollView(ZoomScrollView *scrollView) override;
    void scrollViewWillBeginZooming(ZoomScrollView *scrollView, QObject *view) override;
    void scrollViewDidZoom(ZoomScrollView *scrollView) override;
    // A window resize stands for a rotation: the first half at once, the second once the
    // size has been stable for kResizeSettleMs on the platform clock.
    static constexpr int kResizeSettleMs = 100;
    void willAnimateRotation(double duration);
    void didRotate();
    // The timed page scroll: 0.3 s in 10 ms steps on the platform clock.
    void doAnimatedScrollTo(const QPointF &offset, std::function<void()> completion);
    void animateScroll();
    bool isTimedScrollRunning() const;
    // Ends a go-to's timed scroll or animation where it is, without its completion.
    void stopGotoScrolls();
    void onGotoPageFinished();
    void onSlide();
    // Page delegate: tile geometry.
    QRectF tileViewFrameForPageView(QYLPDFPageView *pageView) override;
    QRectF tileImageFrameForPageView(QYLPDFPageView *pageView) override;
    double tileScaleForPageView(QYLPDFPageView *pageView) override;
    // Kept page views queue again what a cancel-all of the render queue dropped.
    void requeueCancelledPageLoads();

    // ---- page-view events and bars (QYLPDFDocumentController+Events.cpp)
    qint64 getCurrentPage() const override { return m_currentPage; }
    // The first loaded page view whose frame (in the page-view holder) contains the point.
    QYLPDFPageView *pageViewAtPoint(const QPointF &point) const;
    // The loaded page view under a point of the editor; gives the editor's annotation the
    // page's rotation.
    QYLPDFPageView *annotationEditor(QYLAnnotationEditor *editor, const QPointF &point) const;
    void pageViewWillBeginZooming(QYLPDFPageView *pageView) override;
    void pageViewDidZoom(QYLPDFPageView *pageView) override;
    void pageViewDidEndZooming(QYLPDFPageView *pageView) override;
    void pageViewDidEndScrolling(QYLPDFPageView *pageView) override;
    void pageViewDidTap(QYLPDFPageView *pageView, const QPointF &point) override;
    void pageViewDidTap(QYLPDFPageView *pageView, const QYLPDFAnnotationPtr &annotation) override;
    void pageViewDidDoubleTap(QYLPDFPageView *pageView, const QPointF &point) override;
    void pageViewDidTwoFingersTap(QYLPDFPageView *pageView, const QPointF &point) override;
    void pageDidLoaded(QYLPDFPageView *pageView) override;
    // A tap on a form widget: form filling begins there (the bars make way as for creating).
    void pageViewDidTapWidget(QYLPDFPageView *pageView, const QYLPDFAnnotationPtr &widget);
    // The page view's tap on a form widget: the same, with the widget's annotation.
    void pageViewDidTapWidget(QYLPDFPageView *pageView, const std::shared_ptr<QYLFormWidget> &widget) override;
    // The navigation bar and the page bar: faded out (0.3 s) and hidden, shown and faded in.
    static constexpr int kBarFadeMs = 300;
    void hideAllBars();
    void showAllBars();
    // The page bar and the page number only (the bar above the document stays as it is).
    void showPageBars();
    void onHideNavigationBarFinished();
    void toggleShowHideAllBars();
    void hideAllDocumentBars();
    // The alpha the bars' fades give a widget (1 for one never faded).
    static double viewAlpha(const QWidget *view);
    QYLFormInteractive *formInteractive() const { return m_formInteractive; }

    // ---- side scroll bars (QYLPDFDocumentController+Events.cpp)
    static constexpr int kScrollBarFadeOutMs = 250;
    static constexpr int kScrollBarFadeInMs = 300;
    void showScrollBars();
    void hideScrollBars();
    QYLSideScrollBar *verticalScrollView() const { return m_verticalScrollView; }
    QYLSideScrollBar *horizontalScrollView() const { return m_horizontalScrollView; }
    PanGestureRecognizer *verticalPanGesture() const { return m_verticalPanGesture; }
    PanGestureRecognizer *horizontalPanGesture() const { return m_horizontalPanGesture; }
    void handleVerticalPanGesture(PanGestureRecognizer *recognizer);
    void handleHorizontalPanGesture(PanGestureRecognizer *recognizer);
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer *, GestureRecognizer *) override { return true; }

    // ---- tools: dispatch, stamps, favourites, the end of link creation, undo and redo
    // (QYLPDFDocumentController+Tools.cpp)
    // Sheet tags of the image stamp: its size and its source.
    enum { kImageStampSizeSheetTag = 1000, kImageStampSourceSheetTag = 3000 };
    // A tool tag from a tool bar, with no favourite; from a favourite, its "annotData".
    void toolBarDidCallActionAtIndex(int tag) override;
    void toolBarDidCallFavoritesActionAtIndex(int tag, const QVariantMap &entry) override;
    void toolBarDidCallActionAtIndex(int tag, const std::optional<QVariantMap> &favoriteDict);
    // The pen tool, then zoom-in writing opened at a page-space point.
    void startZoomInWritingAtPoint(const QPointF &point, QYLPDFPageView *pageView);
    // The image stamp's source sheet (tag 3000), anchored at `rect` of `view` on a tablet.
    void toolBarDidShowImageStampPicker(QWidget *view, const QRect &rect) override;
    // Opens the file picker ("Choose Existing") or the camera ("Take a photo").
    void createCustomStampAnnotationWithImageByTakePhoto(bool camera, const QRect &position, bool save) override;
    void createCustomStampAnnotationWithImageByTakePhoto(bool camera, QWidget *fromButton);
    // A picked file is read off the main thread under the stamp pictures' allocation limit;
    // one that cannot be read shows "The image cannot be opened." and builds nothing.
    void imagePickerControllerDidFinishPickingFile(const QString &path);
    // A picked (or captured) image: reduced to 1024 on its longer side, then the size sheet.
    void imagePickerControllerDidFinishPickingImage(const QImage &image);
    void createCustomStampAnnotationWithImage(const QImage &image) override;
    void createStampAnnotationWithName(const QString &name) override;
    void toolBarDidChangeFavorite() override;
    void toolBarDidShowHideFavorite() override;
    void toolBarDidShowEditFavorite(QWidget *view, const QRect &rect) override;
    void toolBarDidShowStampOption(QWidget *view, const QRect &rect) override;
    void QYLCreateLinkControllerDidUpdateLinkAnnotation(const std::shared_ptr<QYLPDFAnnotation> &link, bool editingMode);
    void QYLCreateLinkControllerDidCancelCreateLinkAnnotation(const std::shared_ptr<QYLPDFAnnotation> &link, bool editingMode);
    void rightToolBarDidTapUndoButton() override;
    void rightToolBarDidTapRedoButton() override;
    // Undo and redo of the text markup editor; whether more remain.
    bool undoMarkupText();
    bool redoMarkupText();
    // After each undo or redo: the page's views redraw the annotation, a plain step commits
    // the open editor, then the buttons follow.
    void documentDidRedrawAnnotationOfPage(qint64 page, const std::shared_ptr<QYLPDFAnnotation> &annotation, bool markupText);
    void documentDidRedrawAnnotationOfPage(qint64 page, const std::shared_ptr<QYLPDFAnnotation> &annotation)
    {
        documentDidRedrawAnnotationOfPage(page, annotation, false);
    }
    void rightToolBarViewMenuControllerIfNeed() override;
    void removeRecordingControllerIfNeed();
    QYLLeftToolBarController *leftToolbarController() const { return m_leftToolBar; }
    // The answer of a sheet the viewer showed, by its tag; index -1 is its cancel.
    virtual void actionSheetDidDismissWithButtonIndex(int tag, int buttonIndex);
    // Ends a running sound recording (keeps it unless `discard`). A take that cannot be kept
    // (no samples, or its file could not be stored) alerts and goes as a discarded one.
    virtual void stopSoundRecording(bool discard);
    // Signature placement: the signature screen in mode 0 (the user's) or 1 (custom), for a
    // page view and page point, or for none and (0, 0) (the next tap places it). The request
    // counters count the screens asked for.
    void pageViewAddMySignatureAtTouchPoint(QYLPDFPageView *pageView, const QPointF &point) override;
    void pageViewAddCustomSignatureAtTouchPoint(QYLPDFPageView *pageView, const QPointF &point) override;
    void signatureControllerCreateACustomSignatureAnnotationWithData(QYLSignatureController *controller, const QByteArray &data,
                                                                    const QPointF &point) override;
    // Closes the signature screen it presented.
    void signatureControllerDidCancel(QYLSignatureController *controller);
    QYLSignatureController *signatureController() const { return m_signatureController; }

    // ---- links: pages, web addresses, mail addresses and library files
    // Only http, https and mailto leave the application, each after a question; http and
    // https links written as "http://" or "https://" open in the in-app browser; any other
    // scheme gives "Link is not supported!". A text that makes no URL is ignored.
    void openURILink(const QString &link);
    // A form's submission to a mail address: the document goes with the mail.
    void openEmailURILink(const QString &mailto);
    // A form's "Print": the tab container prints the document.
    void printDocument();
    // The action menu's "Print": the menu closes, then the document is printed.
    void actionMenuPrint();
    // The end of a mail hand-off: the tab container's presented screen goes.
    void mailComposeControllerDidFinishWithResult(QYLMailComposeResult result);
    void pageViewAskToGotoWeb(const QString &link) override { openURILink(link); }
    // A file named by a link, relative to the document's folder, opened in the viewer when
    // it lies inside the library and its type is one the application reads.
    void pageViewAskToOpenFile(const QString &path) override;
    // The link's page (from "Dest", or from "A" with a go-to action; a URI action opens it).
    void pageViewAskToGotoLinkAnnotation(const QVariantMap &link);
    // A mailto URL with only to, cc, bcc, subject and body kept (empty when not a mailto).
    static QUrl sanitizedMailtoUrl(const QString &mailto);
    // Where links leave the application; tests put recorders in place (none: the defaults,
    // the desktop's opener and the desktop mail client).
    using ExternalUrlHandler = std::function<bool(const QUrl &)>;
    using MailHandler = std::function<void(const QString &filePath, const QUrl &mailto, int documentType)>;
    static void setExternalUrlHandler(ExternalUrlHandler handler);
    static void setMailHandler(MailHandler handler);
    QYLWebBrowserController *webBrowser() const { return m_webBrowser; }

    // ---- the long-press menu on blank paper and its recent tools
    void pageViewShowRecentToolAtPosition(QYLPDFPageView *pageView, const QPointF &position) override;
    void showRecentToolsMenu(QYLPDFPageView *pageView, const QPointF &position);
    void pageViewDidMergeAnnotations(QYLPDFPageView *pageView, const QList<QYLPDFAnnotationPtr> &merged,
                                     const QYLPDFAnnotationPtr &annotation) override;
    // A new link over selected text: the create-link screen says what it does; its answers
    // come back through the create-link callbacks.
    void pageViewDidCreateLinkAnnotation(QYLPDFPageView *pageView, const QYLPDFAnnotationPtr &link) override;
    QWidget *createLinkController() const { return m_createLinkController; }
    // The edit-link screen for the active editor's link (edit mode).
    void annotToolbarDidTapEditLinkButton();
    // The annotation tool bar's calls: a screen to present, a changed favourite, a tool tag,
    // and the ink editor's zoomed writing and palm rest.
    void annotToolbarControllerPresentViewController(QWidget *screen) { presentModalViewController(screen, true); }
    void annotToolbarDidChangeFavorite() { toolBarDidChangeFavorite(); }
    void annotToolbarDidTapAnnotIndex(int tag) { toolBarDidCallActionAtIndex(tag); }
    void annotToolbarDidTapInkZoomIn();
    void annotToolbarDidTapInkPalmRest();
    // The zoomed writing pad shows (YES) or hides: the properties tool bar hides its own ink
    // zoom-in and palm-rest buttons meanwhile.
    void updateToolbarInk(bool hide);
    // A recent tool picked at a point of a page view (3 ink, 12 and 19 signatures, 16 and 17
    // stamp and image, 18 paste; any other tag starts that tool).
    void recentToolViewControllerDidCallActionAtIndex(QYLPDFPageView *pageView, int tag, const QPointF &point);
    int mySignatureRequests() const { return m_mySignatureRequests; }
    int customSignatureRequests() const { return m_customSignatureRequests; }
    QImage selectedStampImage() const { return m_selectedStampImage; }
    bool needSaveCustomStamp() const { return m_needSaveCustomStamp; }
    bool tipsEnabled() const { return m_bEnableTips; }
    // The image stamp's open sheet (source or size) and picker, if any.
    QYLActionSheet *imageStampSheet() const { return m_imageStampSheet; }
    QWidget *imagePicker() const { return m_imagePicker; }
    // The folder custom stamp pictures are stored in ("stamps" in the library folder).
    static QString customStampFolder();
    // The per-run tip counters start again (tests).
    static void resetToolTipsForTesting();

    // ---- keyboard (QYLPDFDocumentController+Keys.cpp). The canvas takes the keyboard focus
    // when the document is ready, when an editor ends and when a tool bar button is pressed;
    // page views take none. In the paging layouts the current page view gets the canvas's
    // keys first. Undo and Redo press the editor's buttons while an editor is open, else the
    // tool bar's (when enabled); Copy copies a page's text selection; Close is "Library";
    // Escape closes the top action sheet, popover or edit menu of the window, else cancels
    // the open editor as its Cancel button does.
    void focusPage();
    void undoKeyPressed(bool redo);
    void copyKeyPressed();
    void escapeKeyPressed();

    // ---- sound annotations: recording and audio import (QYLPDFDocumentController+Sounds.cpp)
    // The save question's sheet tag.
    enum { kSoundSaveSheetTag = 2000 };
    // "Record" and "Choose Existing" in the edit menu at the sound editor.
    void pageViewDoRecordAudio(QYLAnnotationEditor *editor);
    // "Record" (of the menu or the record-or-pick panel): the recording bar records for the
    // sound, and its editor finishes; when nothing can record, the sound goes with its editor.
    void QYLRecordingOptionControllerDidStartRecord(const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                    const std::shared_ptr<QYLPDFPage> &page, qint64 pageNumber) override;
    void QYLRecordingOptionControllerDidShowMusicLibrary(const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                         const std::shared_ptr<QYLPDFPage> &page, qint64 pageNumber) override;
    // The record-or-pick panel shown after the audio-file picker was cancelled: a popover at
    // the icon on a tablet, a modal screen on a phone. Closed without a choice, the sound
    // editor waiting for its sound is cancelled.
    void showRecordingOptionPanel(QYLAnnotationEditor *editor);
    QYLRecordingOptionController *recordingOptionController() const { return m_recordingOptionController; }
    // The save question ("Accept", "Continue", "Delete"; tag 2000).
    void recordingAudioDidEditingFinish(QYLRecordingAudioController *controller) override;
    // The recorder failed while running: an alert, and the sound is kept only with samples.
    void recordingAudioDidFail(QYLRecordingAudioController *controller) override;
    void pageViewAskForSaveSoundAtPosition(QYLPDFPageView *pageView, const QPointF &position) override;
    // Ends a running recording and keeps it (before going back to the library or a reload),
    // without redrawing; a take that cannot be kept alerts and goes.
    void saveSoundAnnotationIfNeed();
    QYLRecordingAudioController *recorderController() const { return m_recorderController; }
    QYLActionSheet *soundSaveSheet() const { return m_soundSaveSheet; }
    // The play-time refresh over the shared player (the sound editor runs its own timer).
    void timerFired(QTimer *timer);
    void audioPlayerDidFinishPlaying(bool successfully);
    // The audio file picker ("Choose Existing"): a file dialog in the music folder.
    QWidget *mediaController() const { return m_mediaController; }
    void mediaPickerDidPickMediaItems(const QString &path);
    void mediaPickerDidCancel();
    // Converts `path` for the sound editor open now (held weakly); false when it did not start.
    bool exportItem(const QString &path);
    QWidget *loadingView() const { return m_loadingView; }
    // A tool screen (the favourites editor, a stamp chooser) from `rect` of `view`: in a
    // popover on a tablet, modal on a phone; and the popover's dismissal.
    void presentToolScreen(QWidget *content, QWidget *view, const QRect &rect);
    void dismissViewerPopover(bool animated);

signals:
    // The viewer is set up with its document (the end of setupUnlockedDocument).
    void documentReady();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The platform-document adapter of the file; tests make one of their own.
    virtual std::shared_ptr<QYLDocumentModel> makeManagedDocument(const QUrl &fileURL);

    void viewWillAppear();
    void viewDidAppear();
    void viewWillDisappear();
    void viewDidDisappear();
    void didReceiveMemoryWarning();

private:
    class InteractionGuard;
    // The generation test of a reply: the viewer is still on the road it started.
    bool isCurrent(quint64 generation) const { return generation == m_openGeneration.load() && !m_closed; }
    void buildView();
    void layoutRootChildren();
    void installDocument(const std::shared_ptr<QYLPDFDocument> &document);
    void showChangesLeftWarningIfNeeded();
    void showReDownloadAlert();
    void retryDownloadManagedDocument();
    // The file of a local viewer is opened off the main thread when its view is made, while
    // the view is built and shown; the opening road takes the document when it gets there.
    struct EarlyOpen;
    void startEarlyOpen();
    void openDirectly(const QString &path);
    void takeOpenedDocument(const std::shared_ptr<QYLPDFDocument> &document, bool valid);
    void presentPopoverOrModal(QWidget *content, const QRect &rect);
    QYLProgressOverlay *showDownloadOverlay(QWidget *on, bool annular);
    void exportCopy(int kind, const QString &path, const QVariantMap &watermark, const SaveCompletion &completion);
    void keepLocalCopyThenDownload(const QYLDriveFileMetadata &metadata);
    void downloadRevision(const QYLDriveFileMetadata &metadata);
    void finishReadyState();
    void failOpen(const QString &message);
    // Canvas.
    void canvasDidResize();
    QYLPDFPageView *editorPageView() const;
    void setCanvasOffset(const QPointF &offset);

    // Creation.
    std::shared_ptr<QYLFileManager> m_fileManager;
    std::shared_ptr<QYLFileManager> m_openFileManager;
    std::shared_ptr<QYLOperationQueue> m_renderQueue;
    std::shared_ptr<QYLUndoManager> m_undoManager;
    bool m_undoButtonEnabled = false;
    bool m_redoButtonEnabled = false;
    std::shared_ptr<QYLZoomInManager> m_zoomInManager;
    bool m_directManupulatePDF = true;
    qint64 m_currentPage = 0;
    qint64 m_width = 0;
    qint64 m_height = 0;
    int m_pageTurningType = 2;
    int m_viewType = 0;
    int m_horizontalGap = 0;
    int m_verticalGap = 2;
    int m_waitState = 0;
    qint64 m_retryOpenTime = 0;
    bool m_isResolvingConflict = false;

    // View.
    QWidget *m_rootView = nullptr;
    QYLScrollView *m_canvas = nullptr;
    QWidget *m_pageViewHolder = nullptr;
    QLabel *m_indicator = nullptr;
    QWidget *m_pageBar = nullptr;
    QSlider *m_slider = nullptr;
    QYLActivityIndicator *m_activityIndicator = nullptr;
    QPointer<QYLRightToolBarView> m_rightToolBar;
    QYLLeftToolBarController *m_leftToolBar = nullptr;
    SwipeGestureRecognizer *m_showLeftPanelRecogniser = nullptr;
    QPointer<QYLPopoverController> m_wepopoverController;
    QPointer<QYLAnnotButtonManagerControler> m_stampController;
    QPointer<QYLActionSheet> m_actionSheet;
    QPointer<QYLAlertPrompt> m_passwordAlert;
    QPointer<QYLAnnotationEditor> m_activeAnnotationEditor;
    QPointer<QYLAnnotToolbarController> m_annotToolbar;
    bool m_isLeftPandelVisible = false;
    bool m_bEnableTips = true;

    // Document.
    std::shared_ptr<QYLDocumentModel> m_managedDocument;
    std::shared_ptr<QYLPDFDocument> m_document;
    std::shared_ptr<QYLPageThumbnailManager> m_thumbnailManager;
    QString m_validPassword;
    bool m_viewDidAppear = false;
    bool m_needSetupDocumentWhenViewAppear = false;
    bool m_showConflictResolverWhenAppear = false;
    bool m_settingUpDocument = false;
    bool m_ready = false;
    bool m_closed = false;
    // Where the current page was when a reload began; the setup after it goes there.
    struct ReloadPosition {
        qint64 page = 0;
        double zoom = 1;
        QPointF offset;
    };
    std::optional<ReloadPosition> m_reloadPosition;
    bool m_changesLeftWarned = false;
    bool m_isCreatingAnnotation = false;
    std::atomic<quint64> m_openGeneration { 1 };
    std::shared_ptr<EarlyOpen> m_earlyOpen;
    bool m_earlyOpenFromConstruction = false;   // the first view build keeps the constructor's reading
    quint64 m_downloadToken = 0;
    QYLObserverToken m_pageCountObserver;
    QYLObserverToken m_pageRotationObserver;
    QYLObserverToken m_backgroundObserver;
    QMetaObject::Connection m_stateConnection;
    QMetaObject::Connection m_memoryConnection;
    int m_pageCountChangedCalls = 0;
    int m_pageRotationChangedCalls = 0;
    int m_conflictResolverRequests = 0;

    // Panel hooks, page history, conflicts.
    QList<qint64> m_pageUndoStack;
    QList<qint64> m_pageRedoStack;
    QPointer<QToolButton> m_pageUndoButton;
    QPointer<QToolButton> m_pageRedoButton;
    bool m_needReloadAllPagesViewWhenViewAppear = false;
    QPointer<QYLConflictResolverViewController> m_conflictResolver;
    QDateTime m_startTime;

    // Canvas.
    std::vector<QRectF> m_pageFrame;
    bool m_pageFrameReady = false;
    bool m_pageFrameSameWidth = false;   // the keep-same-width setting the frames were made with
    bool m_scrollAnimating = false;
    bool m_keepPageViewState = false;
    bool m_isFirstScroll = true;
    bool m_isMenuShowed = false;
    bool m_zoomingProgrammatically = false;
    QPointF m_offsetRatio;
    double m_contentSizeDelta = 0;
    QPointF m_startOffset;
    QPointF m_destinationOffset;
    // The page an animated go-to is heading for, -1 when none runs.
    qint64 m_gotoTargetPage = -1;
    qint64 m_startTimeMs = 0;
    QPointer<ClockTimer> m_scrollTimer;
    std::function<void()> m_scrollCompletion;
    QPointer<ClockTimer> m_resizeSettleTimer;
    QPointer<QVariantAnimation> m_gotoAnimation;
    QSize m_lastRootSize;
    // Where the root view starts: below the container's top area.
    int m_contentTopInset = 0;

    // Keyboard.
    void installKeyboardShortcuts();
    void focusPageOnToolBarButtons(QWidget *bar);
    bool canvasKeyPressed(QKeyEvent *event);
    bool closeTopOverlay();

    // Events, hand-over, bars and side scroll bars.
    void fadeSideScrollBar(QYLSideScrollBar *bar, bool in);
    void panSideScrollBar(PanGestureRecognizer *recognizer, bool horizontal);
    void layoutBelowTabStrip(double padding);
    // The recording bar follows the tab strip (animated).
    void moveRecordingBarBelowTabStrip(double padding);
    void layoutPaddingsAndPlayer(double padding, bool tabStripHidden);
    QPointer<QYLFormInteractive> m_formInteractive;
    bool m_isActiveAnnotation = false;
    bool m_rightToolBarWasVisible = false;
    // The bars made way for a creation (or form filling); what was shown before it.
    bool m_barsHiddenForCreation = false;
    bool m_tabStripWasVisible = false;
    QPointer<QVariantAnimation> m_barAnimation;
    QPointer<QVariantAnimation> m_pageBarAnimation;
    QPointer<QYLSideScrollBar> m_verticalScrollView;
    QPointer<QYLSideScrollBar> m_horizontalScrollView;
    QPointer<PanGestureRecognizer> m_verticalPanGesture;
    QPointer<PanGestureRecognizer> m_horizontalPanGesture;

    // Tools.
    void showTip(int tag, const char *tip);
    // Closes a tool screen once it answered: the popover on a tablet, the modal screen on a phone.
    std::function<void()> toolScreenDismissHandler();
    void showImageSizeSheet();
    QImage m_selectedStampImage;
    bool m_needSaveCustomStamp = false;
    QPointer<QWidget> m_imagePicker;
    QPointer<QYLActionSheet> m_imageStampSheet;
    int m_mySignatureRequests = 0;
    int m_customSignatureRequests = 0;
    quint64 m_imageReadToken = 0;

    // Sounds.
    void soundSaveSheetAnswered(int buttonIndex);
    void showSoundSaveSheet(const QRect &anchor);
    // Ends the running recording without telling the user (redrawing the sound's page views
    // when asked); true when the sound was stored.
    bool endSoundRecording(bool discard, bool redraw);
    // The sound editor that asked for a sound (else the open one, when it is a sound's).
    QYLSoundAnnotationEditor *waitingSoundEditor() const;
    void closeRecordingOptionPanel();
    QPointer<QYLRecordingOptionController> m_recordingOptionController;
    // The panel shown last (compared only), whether it was answered, whether it is modal.
    const QObject *m_recordingOptionPanel = nullptr;
    bool m_recordingOptionAnswered = false;
    bool m_recordingOptionModal = false;
    QPointer<QYLRecordingAudioController> m_recorderController;
    QPointer<QYLActionSheet> m_soundSaveSheet;
    void updateSoundAnnotation(const QString &convertedPath, QPointer<QYLAnnotationEditor> editor);
    void failAudioExport(QPointer<QYLAnnotationEditor> editor);
    void closeLoadingView();
    QPointer<QWidget> m_mediaController;
    QPointer<QWidget> m_loadingView;
    // The sound editor that asked for an audio file.
    QPointer<QYLAnnotationEditor> m_audioRequestEditor;
    // Links and signatures.
    void presentSignatureController(int mode, QYLPDFPageView *pageView, const QPointF &point);
    // The create-link screen for a new link (edit mode off) or an existing one.
    void presentCreateLinkController(const std::shared_ptr<QYLPDFPage> &page, const QYLPDFAnnotationPtr &link, bool editing);
    void openWebBrowser(const QUrl &url);
    QPointer<QYLSignatureController> m_signatureController;
    QPointer<QYLWebBrowserController> m_webBrowser;
    QPointer<QWidget> m_createLinkController;
};
