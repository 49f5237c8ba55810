#pragma once
// QYLPDFPageView: one page of the open document on the viewer's canvas. A scroll view that
// zooms its image view, a QYLTiledView holding two pictures of the page:
//  - the page image, the whole page at the real zoom (the page fitted to the view), as the
//    tiled view's background image;
//  - the tile, the visible part at the virtual zoom (real zoom times the tile scale), as the
//    tiled view's tiled image, shown by its text-markup layer.
// The tiled view is a plain widget; it fills a logical host view (imageViewHost) that the
// scroll view zooms. "The image view's frame" below is the host's frame.
//
// Rendering runs on the controller's render queue (high priority). Everything a closure
// needs from widgets (zooms, the page rectangle, the page) is taken on the main thread
// before it is queued; no closure reads a widget. Results come back with dispatchMainAsync
// and are shown only after the main thread checked that they are still wanted. A shared
// state object carries what both threads read: the cancel flag, a mirror of the tile frame
// and scale asked for last, the two cache slots, and the marks of queued work (set when
// queued, cleared when the closure starts, so work a cancel-all dropped can be queued again
// by requeueCancelledLoads).
#include "viewer/QYLScrollView.h"
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "model/QYLTileImage.h"
#include "viewer/QYLHitView.h"
#include "viewer/QYLLoupe.h"
#include "viewer/QYLTextThumb.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/QYLResponder.h"
#include "platform/NotificationCenter.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QYLActivityIndicator;
class QYLOperationQueue;
class QYLPDFDocument;
class QYLPDFDocumentController;
class QYLPDFPage;
class QYLPDFPageView;
class QYLTiledView;
class QYLPageOverlayView;
class QMimeData;
class QTextToSpeech;
class QYLAnnotationEditor;
class QYLFormWidget;
class QYLLoupe;

// What a page view asks of, and tells, its page delegate (the viewer controller).
class QYLPageViewDelegate {
public:
    virtual ~QYLPageViewDelegate() = default;
    virtual QRectF tileViewFrameForPageView(QYLPDFPageView *) { return QRectF(); }
    virtual QRectF tileImageFrameForPageView(QYLPDFPageView *) { return QRectF(); }
    virtual double tileScaleForPageView(QYLPDFPageView *) { return 1; }
    virtual void pageDidLoaded(QYLPDFPageView *) {}
    virtual void pageViewDidZoom(QYLPDFPageView *) {}
    virtual void pageViewWillBeginZooming(QYLPDFPageView *) {}
    virtual void pageViewDidEndZooming(QYLPDFPageView *) {}
    virtual void pageViewDidEndScrolling(QYLPDFPageView *) {}

    // Touches on the page. A point is in the page view (pageViewDidTap, the two-finger and
    // double tap, the sound and recent-tool requests) or in page space (the signatures).
    virtual void pageViewDidTap(QYLPDFPageView *, const QPointF &) {}
    virtual void pageViewDidTwoFingersTap(QYLPDFPageView *, const QPointF &) {}
    virtual void pageViewDidTap(QYLPDFPageView *, const QYLPDFAnnotationPtr &) {}
    virtual void pageViewDidDoubleTap(QYLPDFPageView *, const QPointF &) {}
    virtual void pageViewAskForSaveSoundAtPosition(QYLPDFPageView *, const QPointF &) {}
    virtual void pageViewAskToGotoPage(qint64) {}
    virtual void pageViewAskToGotoWeb(const QString &) {}
    virtual void pageViewAskToOpenFile(const QString &) {}
    virtual void pageViewShowDefine(const QString &, const QRectF &, QWidget *) {}
    virtual void pageViewAddBookmark(QYLPDFPageView *) {}
    virtual void pageViewDidAddAnnotation(QYLPDFPageView *, const QYLPDFAnnotationPtr &) {}
    virtual void pageViewDidMergeAnnotations(QYLPDFPageView *, const QList<QYLPDFAnnotationPtr> &, const QYLPDFAnnotationPtr &) {}
    virtual void pageViewDidTapWidget(QYLPDFPageView *, const std::shared_ptr<QYLFormWidget> &) {}
    virtual void pageViewDidCreateLinkAnnotation(QYLPDFPageView *, const QYLPDFAnnotationPtr &) {}
    virtual void pageViewAddCustomSignatureAtTouchPoint(QYLPDFPageView *, const QPointF &) {}
    virtual void pageViewAddMySignatureAtTouchPoint(QYLPDFPageView *, const QPointF &) {}
    virtual void pageViewRegisterUndoForAddMySignatureAction(QYLPDFPageView *, const QYLPDFAnnotationPtr &) {}
    virtual void pageViewShowRecentToolAtPosition(QYLPDFPageView *, const QPointF &) {}
    // What the page view reads of, and asks of, the viewer around touches.
    virtual int waitState() const { return 0; }
    virtual void setWaitState(int) {}
    virtual QYLAnnotationEditor *activeAnnotationEditor() const { return nullptr; }
    virtual void startZoomInWritingAtPoint(const QPointF &, QYLPDFPageView *) {}
};

class QYLPDFPageView : public QYLScrollView, public ZoomScrollViewDelegate,
                       public QYLHitViewDelegate, public GestureRecognizerDelegate, public QYLResponder,
                       public QYLTextThumbDelegate {
    Q_OBJECT
public:
    // Renders a page rectangle at a zoom; any thread. The default asks the page.
    using TileRenderer = std::function<QYLTileImagePtr(const std::shared_ptr<QYLPDFPage> &, const QRectF &, double)>;
    static void setTileRenderer(TileRenderer renderer);
    static QYLTileImagePtr renderTile(const std::shared_ptr<QYLPDFPage> &page, const QRectF &rect, double zoom);

    // initWithFrame:page:document: (the third argument is the owning controller). `parent`
    // is the page-view holder.
    QYLPDFPageView(const QRectF &frame, const std::shared_ptr<QYLPDFPage> &page, QYLPDFDocumentController *controller,
                   QWidget *parent = nullptr);
    ~QYLPDFPageView() override;

    qint64 pageNumber() const;
    std::shared_ptr<QYLPDFPage> page() const { return m_page; }
    QYLPageViewDelegate *pageDelegate() const { return m_pageDelegate; }
    void setPageDelegate(QYLPageViewDelegate *delegate) { m_pageDelegate = delegate; }
    QYLTiledView *imageView() const { return m_imageView; }
    LogicalView *imageViewHost() const { return m_imageHost; }
    // The host's frame in the page view's coordinates (zoomed).
    QRectF imageViewFrame() const;
    int pageTurningType() const { return m_pageTurningType; }
    int pageViewType() const { return m_pageViewType; }
    bool wantScrollBottomWhenPageLoaded() const { return m_wantScrollBottomWhenPageLoaded; }
    void setWantScrollBottomWhenPageLoaded(bool want) { m_wantScrollBottomWhenPageLoaded = want; }
    bool pageIsLoaded() const { return m_pageIsLoaded; }
    bool firstTimeRenderAnnotation() const { return m_firstTimeRenderAnnotation; }
    // Background redraws queued and not ended yet (run to their end, stale, cancelled or
    // dropped from the queue).
    bool isRenderingInBackground() const { return m_pendingRedraws > 0; }
    int pendingRedraws() const { return m_pendingRedraws; }
    bool isCancelled() const { return m_state->cancel.load(); }
    QYLActivityIndicator *loadingView() const { return m_loadingView; }
    QRectF tileFrame() const { return m_tileFrame; }
    double tileScale() const { return m_tileScale; }
    // The media box is unusable (a side zero, negative or not finite): nothing renders.
    bool hasUsableBox() const;

    // Zoom model.
    static double scaleBetweenSize(const QSizeF &source, const QSizeF &target, int pageViewType);
    double realZoom() const;
    double virtualZoom() const;
    QRectF pageViewFrame() const;
    // Conversions between page space and the page view, through the image view at the
    // real zoom.
    QPointF convertPointFromPage(const QPointF &point) const;
    QPointF convertPointToPage(const QPointF &point) const;
    QRectF convertRectFromPage(const QRectF &rect) const;
    QRectF convertRectToPage(const QRectF &rect) const;
    QRectF tileViewFrame();
    QRectF tileImageFrame();

    // Loading and showing.
    void loadPage() { loadPage(false); }
    void loadPage(bool withTile);
    void loadTile();
    // A cached image for the request, else (off the main thread) a new render; null when
    // cancelled, or on the main thread without a matching cached image.
    QYLTileImagePtr renderImageWithPageTileFrame(const QRectF &rect, double zoom);
    void displayImage(const QYLTileImagePtr &image);
    void resizeImage();
    void updateLayoutToFrame(const QRectF &frame, double animationDuration, bool renderAnnotation);
    void resetZoomAnimated(bool animated);
    void scrollsToBottom();
    // Queues again the page image or tile that was queued but never started.
    void requeueCancelledLoads();
    bool hasCancelledLoads() const
    {
        return m_state->pageMarked.load() || m_state->tileMarked.load() || m_state->redrawMarked.load();
    }
    // Annotation layers. The markup layer carries the tile with the text markups over it; the
    // graphic layer every other annotation (notes and sounds last, links after them); the
    // editing overlay the drawer of the annotation under edit, which the two layers leave
    // out.
    QYLAnnotationDrawablePtr editingDrawer() const { return m_editingDrawer; }
    void setEditingDrawer(QYLAnnotationDrawablePtr drawer) { m_editingDrawer = std::move(drawer); }
    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    bool isFormFilling() const { return m_formFilling; }
    void setFormFilling(bool on) { m_formFilling = on; }
    // Rebuild a layer's drawers from the page's lists; cacheOnly draws them into the layer's
    // cache without showing it.
    void redrawTextMarkupAnnots(bool cacheOnly = false);
    void redrawGraphicAnnots(bool cacheOnly = false);
    void redrawLinkAnnots(bool cacheOnly = false) { redrawGraphicAnnots(cacheOnly); }
    void redrawInkAnnots(bool cacheOnly = false) { redrawGraphicAnnots(cacheOnly); }
    void redrawWidgetAnnots();
    // Immediate redraw on the main thread: the annotation's layer, or every layer for null.
    void redrawAnnotation(const QYLPDFAnnotationPtr &annotation = nullptr);
    // Redraw on the render queue: the drawers are made on the main thread from copies of
    // the annotations, drawn on the queue and shown on the main thread while the tile is
    // still the one they were drawn for. A page whose lists are not loaded loads them on the
    // queue first.
    void redrawAnnotationInBackground(const QYLPDFAnnotationPtr &annotation = nullptr);
    void redrawEditingAnnotation(bool borderOnly = false);
    // Stores the page's form changes while a field of it is being filled.
    void flushEditingData();
    // Search hits (or any drawables) on an overlay over the page image.
    void displayOverlay(const std::vector<std::shared_ptr<QYLDrawable>> &drawables);
    QYLPageOverlayView *overlayView() const;
    void removeOverlay();
    // Paste of copied annotations from the clipboard at a page point. The clipboard is
    // outside input: bodies over a size cap, archives of other classes, objects that are no
    // supported annotation with a usable Rect and anchors that are no finite point paste
    // nothing; pasted copies lose /P, /Popup and /IRT.
    static constexpr const char *kAnnotationMimeType = "com.kestrelon.qylantha.annotation";
    static constexpr const char *kAnnotationsMimeType = "com.kestrelon.qylantha.annotations";
    static constexpr qsizetype kMaxPasteBytes = 8 * 1024 * 1024;
    // The annotations the data holds, moved for a paste at `point`; empty for nothing.
    static QList<QYLPDFAnnotationPtr> annotationsForPaste(const QMimeData *data, const QPointF &point);
    // Answers how many annotations were added.
    int pasteAnnotationAtPoint(const QPointF &point);
    // The annotations a redraw of each layer draws now (the editing annotation left out),
    // or copies of them; and their drawers (any thread).
    QList<QYLPDFAnnotationPtr> markupLayerAnnotations(bool copies) const;
    QList<QYLPDFAnnotationPtr> graphicLayerAnnotations(bool copies) const;
    static std::vector<std::shared_ptr<QYLDrawable>> drawablesFor(const QList<QYLPDFAnnotationPtr> &annotations);
    void updateTextThumbAtSelectionArea(bool keepHiddenState);
    void showActionMenuInSelectionArea();
    // Cancels this view and every operation queued on the render queue, leaves the holder
    // and is deleted later.
    void removeFromSuperview();

    // Bytes of the two cache slots.
    qint64 cachedBytes() const;

    // The page view's own scroll events (the paging layouts).
    QObject *viewForZoomingInScrollView(ZoomScrollView *) override;
    void scrollViewWillBeginZooming(ZoomScrollView *, QObject *view) override;
    void scrollViewDidZoom(ZoomScrollView *) override;
    void scrollViewWillBeginDragging(ZoomScrollView *) override;
    void scrollViewDidEndDragging(ZoomScrollView *, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ZoomScrollView *) override;
    void scrollViewDidEndScrollingAnimation(ZoomScrollView *) override;
    void scrollViewDidScrollToTop(ZoomScrollView *);
    void scrollViewDidEndZooming(ZoomScrollView *, QObject *view, double scale) override;

    // ---- touches, text selection and the edit menu (QYLPDFPageView+Touches.cpp)
    // The four recognisers begin only while the viewer has no active editor.
    LongPressGestureRecognizer *longPressRecogniser() const { return m_longPressRecogniser; }
    TapGestureRecognizer *tapRecogniser() const { return m_tapRecogniser; }
    TapGestureRecognizer *doubleTapRecogniser() const { return m_doubleTapRecogniser; }
    TapGestureRecognizer *twoFingersTapRecogniser() const { return m_twoFingersTapRecogniser; }
    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) override;
    // The recognisers' actions; a location is in the page view.
    void onTap(const QPointF &location);
    void onDoubleTap(const QPointF &location);
    void onTwoFingersTap(const QPointF &location);
    void onLongPress(GestureRecognizer::State state, const QPointF &location);
    // The page-space point under a page-view point, through the image view at the real zoom.
    QPointF pagePointAt(const QPointF &location) const;
    // A page rectangle in page-view coordinates.
    QRectF convertPageRectToScreenRect(const QRectF &rect) const;
    // What a link annotation leads to: a page number (qint64), a URI (QString), the launch
    // or remote go-to action itself, or an action of kind 6 for a link without Dest and A;
    // an invalid value (after the alert "Link is not supported!") for a link that leads
    // nowhere this viewer can go.
    QVariant findLinkDestination(const QYLPDFAnnotationPtr &link);
    // Shows the link menu for a destination over the link; answers whether one showed.
    bool showLinkMenu(const QYLPDFAnnotationPtr &link, const QVariant &destination);
    // The titles of the choice menu for annotations under one tap, in their order.
    static QStringList choiceMenuTitles(const QList<QYLPDFAnnotationPtr> &annotations);
    void showChoiceMenu(const QList<QYLPDFAnnotationPtr> &annotations, const QPointF &location);
    QYLPDFAnnotationPtr linkAnnotation() const { return m_linkAnnotation; }
    qint64 pageForLink() const { return m_pageForLink; }
    QString webLink() const { return m_webLink; }
    QString fileLink() const { return m_fileLink; }
    // Link menu actions.
    void openLink();
    void openWeb();
    void openFile();
    void editLink();
    // Selection display.
    void textSelectionChange();
    void showHitView();
    void addLoupe();
    void createTextThumb();
    QYLHitView *hitView() const { return m_hitView; }
    QYLLoupe *loupe() const { return m_loupe; }
    QYLTextThumb *startThumb() const { return m_startThumb; }
    QYLTextThumb *endThumb() const { return m_endThumb; }
    bool isThumbMoving() const { return m_thumbMoving; }
    bool shouldExpandSelection() const { return m_shouldExpandSelection; }
    // The selection menu over a rectangle of the page view.
    void showActionMenuInTargetRect(const QRectF &rect);
    // The menu's items (title and selector name in data()), in order.
    QList<QAction *> selectionMenuItems();
    // The edit menu: what the page view can do now, and doing it.
    bool canBecomeFirstResponder() const override { return true; }
    bool resignFirstResponder() override;
    bool canPerformAction(const QString &action, QObject *sender) const override;
    void performAction(const QString &action, QObject *sender) override;
    void copyText();
    void define();
    void speak();
    bool isSpeaking() const;
    // Speech is offered only where a speech engine exists.
    static bool speechAvailable();
    void highlight();
    void strikeOut();
    void underline();
    void squiggly();
    // Merge the selection with the page's markups of the kind that it overlaps.
    void extendHighlight();
    void extendStrikeOut();
    void extendUnderline();
    void extendSquiggly();
    void createLink();
    void addBookmark();
    // The dictionary that shows a word's definition ("Define"); none on this system, and
    // while there is none "Define" is not offered.
    using DictionaryProvider = std::function<void(const QString &text, const QRectF &rect, QWidget *view)>;
    static void setDictionaryProvider(DictionaryProvider provider);
    static const DictionaryProvider &dictionaryProvider();
    // Signatures at a page point, and zoom-in writing.
    void mySignatureAtPoint(const QPointF &pagePoint);
    void customSignatureAtPoint(const QPointF &pagePoint);
    void drawInkAtPoint(const QPointF &pagePoint);
    // The signature menu at a page-view point, and its actions (and paste and ink writing)
    // at that point.
    void showSignatureMenuInTargetRect(const QRectF &rect);
    void useSignature();
    void customSignature();
    void pasteAnnotation();
    void inkWriting();
    // Clears the selection after an edit unless a background redraw is pending.
    void pageViewDidEditAnnotation(QYLPDFAnnotationPtr annotation);
    QRectF zoomRectForScale(double scale, const QPointF &center) const;
    static QColor selectionColor() { return QColor(0, 122, 255); }
    // QYLHitViewDelegate.
    QSizeF originalSizeHitView(QYLHitView *) override;
    int numberOfRectInHitView(QYLHitView *) override;
    QRectF hitView(QYLHitView *, int index) override;
    // QYLTextThumbDelegate.
    QWidget *textThumbDelegateView() override { return this; }
    void textThumbDidBeginDragging(QYLTextThumb *thumb) override;
    void textThumbDidMove(QYLTextThumb *thumb, const QPointF &target) override;
    void textThumbDidEndDragging(QYLTextThumb *thumb) override;

    // Shared between the main thread and the render queue.
    struct RenderState {
        std::atomic<bool> cancel { false };
        std::atomic<bool> pageMarked { false };
        std::atomic<bool> pageMarkedWithTile { false };
        std::atomic<bool> tileMarked { false };
        std::atomic<bool> redrawMarked { false };
        // Mirror of the tiled view's tile rect and scale, set on the main thread whenever the
        // page view sets them; a background redraw checks it on the queue.
        QRectF layerTileRect;
        double layerTileScale = 0;
        mutable std::mutex lock;
        std::condition_variable wake;
        QRectF tileFrame;   // mirror of the view's tile frame and scale
        double tileScale = 0;
        QYLTileImagePtr pageImageCache;
        QYLTileImagePtr tileImageCache;
        // Drawables a background redraw's install took off the layers, freed by the next
        // redraw job on the queue rather than on the main thread (under `lock`).
        std::vector<std::shared_ptr<QYLDrawable>> replacedDrawables;
    };

protected:
    void resizeEvent(QResizeEvent *event) override;
    QWidget *responderWidget() override { return this; }

private:
    std::shared_ptr<QYLOperationQueue> queue() const;
    void setTileFrameAndScale(const QRectF &frame, double scale);
    void setImageViewSize(const QSizeF &size);
    void layoutSubviews();
    void applyPageImage(const QYLTileImagePtr &image, double zoom, bool withTile);
    void showPlaceholder(const QSizeF &size);
    void stopLoadingView();
    QRectF toImageView(const QRectF &rect) const;
    void mirrorLayerTile();
    bool layerTileMatches(const QRectF &rect, float scale) const;
    void queueRedraw(const QYLPDFAnnotationPtr &annotation);
    void finishFirstRedraw();
    bool tileStillWanted(const QRectF &frame, double scale) const;
    static QYLTileImagePtr cachedRender(const std::shared_ptr<RenderState> &state, const std::shared_ptr<QYLPDFPage> &page,
                                        const QRectF &rect, double zoom, bool pageSlot);

    QPointer<QYLPDFDocumentController> m_documentController;
    int m_pageTurningType = 2;
    int m_pageViewType = 0;
    std::shared_ptr<QYLPDFPage> m_page;
    std::shared_ptr<QYLPDFDocument> m_document;
    QYLActivityIndicator *m_loadingView = nullptr;
    LogicalView *m_imageHost = nullptr;
    QYLTiledView *m_imageView = nullptr;
    QRectF m_tileFrame;
    double m_tileScale = 0;
    bool m_wantScrollBottomWhenPageLoaded = false;
    bool m_isDragging = false;
    double m_delta = 0;
    bool m_pageIsLoaded = false;
    bool m_firstTimeRenderAnnotation = false;
    int m_pendingRedraws = 0;
    bool m_dirty = false;
    bool m_formFilling = false;
    QYLAnnotationDrawablePtr m_editingDrawer;
    QPointer<QYLPageOverlayView> m_overlayView;
    QYLPageViewDelegate *m_pageDelegate = nullptr;
    std::shared_ptr<RenderState> m_state;

    // Touches.
    void setupTouches();
    void onMenuDidHide();
    void addMarkup(const QString &event, QYLPDFAnnotationPtr (*build)(const std::shared_ptr<QYLPDFPage> &));
    void extendMarkup(const QString &event,
                      QYLPDFAnnotationPtr (*build)(const std::shared_ptr<QYLPDFPage> &, QList<QYLPDFAnnotationPtr> *));
    LongPressGestureRecognizer *m_longPressRecogniser = nullptr;
    TapGestureRecognizer *m_tapRecogniser = nullptr;
    TapGestureRecognizer *m_twoFingersTapRecogniser = nullptr;
    TapGestureRecognizer *m_doubleTapRecogniser = nullptr;
    bool m_shouldExpandSelection = false;
    bool m_thumbMoving = false;
    bool m_wantShowMenuWhenHide = false;
    QPointer<QYLLoupe> m_loupe;
    QPointer<QYLTextThumb> m_startThumb;
    QPointer<QYLTextThumb> m_endThumb;
    QPointer<QYLHitView> m_hitView;
    QYLPDFAnnotationPtr m_linkAnnotation;
    qint64 m_pageForLink = 0;
    QString m_webLink;
    QString m_fileLink;
    QPointF m_menuPoint;
    QPointer<QObject> m_synthesizer;
    QList<QPointer<QAction>> m_menuActions;
    QYLObserverToken m_selectionObserver;
};
