#pragma once
// QYLZoomedView: the writing pad of zoom-in writing. It shows one rectangle of a page (the
// viewport, in page space) enlarged to fill the pad, draws the ink being written through the
// same enlargement on a live ink layer of its own, and hands every pen movement to the ink
// editor through two proxy recognisers, mapped from pad points to page points, as if it had
// been made on the page. When a stroke ends inside the auto-advance margin at the pad's far
// edge, the delegate (the zoom-in manager) is asked, 0.6 s later, to move the focus box on.
//
// Display: while the focus box is dragged or pinched (usePageViewImage) the pad shows an
// instant crop of the page image on screen; otherwise that crop stands in while the tile of
// the viewport renders on a global queue. The worker reads the viewport and zoom from a
// mirror kept under a lock, never the widgets; a tile whose viewport or zoom changed meanwhile
// is dropped, on the worker before it renders and on the main thread before it is shown.
#include "annotations/editors/QYLPanGestureProxy.h"
#include "annotations/editors/QYLTapGestureProxy.h"
#include "model/QYLTileImage.h"
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ClockTimer;
class QAbstractButton;
class QYLImageView;
class QYLInkAnnotationEditor;
class QYLInkEditingOverlayLayer;
class QYLPDFPage;
class QYLPDFPageView;
class QYLZoomedView;

class QYLZoomedViewDelegate {
public:
    virtual ~QYLZoomedViewDelegate() = default;
    virtual void zoomedViewNeedMoveFocusViewToPagePoint(QYLZoomedView *, const QPointF &) {}
    virtual void zoomedViewUndoEnable(QYLZoomedView *, bool) {}
    virtual void zoomedViewRedoEnable(QYLZoomedView *, bool) {}
};

class QYLZoomedView : public QWidget, public GestureRecognizerDelegate {
    Q_OBJECT
public:
    static constexpr double kThrottleSeconds = 0.03;
    static constexpr qint64 kThrottleMs = 30;
    static constexpr int kAutoAdvanceMs = 600;
    static constexpr double kHandleEdgeStop = 30;
    static inline const QString kAutoAdvanceWidthKey = QStringLiteral("Auto-AdvanceWidth");

    // Renders a page rectangle at a zoom, annotations included; any thread. Tests and
    // benchmarks set their own; null restores the page's.
    using TileRenderer = std::function<QYLTileImagePtr(const std::shared_ptr<QYLPDFPage> &, const QRectF &, double)>;
    static void setTileRenderer(TileRenderer renderer);

    QYLZoomedView(const QRectF &frame, QYLPDFPageView *pageView, bool rtl, QWidget *parent = nullptr);
    ~QYLZoomedView() override;

    QYLPDFPageView *pageView() const { return m_pageView; }
    std::shared_ptr<QYLPDFPage> page() const { return m_page; }
    QRectF viewPort() const { return m_viewPort; }
    void setViewPort(const QRectF &viewPort);
    double zoomScale() const { return m_zoomScale; }
    // 0 (and anything not finite or negative) counts as 1.
    void setZoomScale(double zoom);
    QYLInkAnnotationEditor *inkEditor() const;
    void setInkEditor(QYLInkAnnotationEditor *editor);
    bool usePageViewImage() const { return m_usePageViewImage; }
    void setUsePageViewImage(bool use) { m_usePageViewImage = use; }
    QYLZoomedViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLZoomedViewDelegate *delegate) { m_delegate = delegate; }
    bool isRTLWriting() const { return m_isRTLWriting; }

    void refreshView();
    // Page space to pad points: the viewport's top-left corner lands on the pad's origin.
    QTransform tileCTM() const;
    QPointF convertToPagePoint(const QPointF &padPoint) const;
    QPointF leftMostDrawPointOnPage() const;
    QPointF rightMostDrawPointOnPage() const;
    QPointF rightMostDrawPoint() const { return m_rightMostDrawPoint; }
    std::optional<QPointF> leftMostDrawPoint() const { return m_leftMostDrawPoint; }
    // An instant crop of the page image on screen under the viewport.
    QImage imageFromImageView() const;

    void doUndo();
    void doRedo();
    // The delayed auto-advance request.
    void moveFocusviewToPagePoint(const QPointF &pagePoint);
    bool hasPendingAdvance() const;

    // Parts, for the manager and tests.
    QYLImageView *pageImageLayer() const { return m_pageImageLayer; }
    QYLInkEditingOverlayLayer *inkLayer() const { return m_inkLayer; }
    QWidget *marginView() const { return m_marginView; }
    QAbstractButton *draggableButton() const { return m_draggableButton; }
    PanGestureRecognizer *panGesture() const { return m_panGesture; }
    TapGestureRecognizer *tapGesture() const { return m_tapGesture; }
    QYLPanGestureProxy *draggingProxy() const { return m_draggingProxy; }
    QYLTapGestureProxy *tapProxy() const { return m_tapProxy; }
    // Tiles rendered, dropped (before or after rendering) and shown, since creation.
    struct TileCounts { int rendered = 0; int dropped = 0; int shown = 0; };
    TileCounts tileCounts() const;
    // The viewport and zoom of the tile shown last (invalid before the first).
    QRectF shownTileRect() const { return m_shownTileRect; }
    double shownTileZoom() const { return m_shownTileZoom; }

    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) override;

    // The handle's control events, a position in the pad.
    void draggedEnter();
    void draggedOut(const QPointF &padPoint);
    void draggedExit();

private:
    struct Mirror {
        std::mutex lock;
        QRectF viewPort;
        double zoom = 1;
        std::atomic<int> rendered { 0 };
        std::atomic<int> dropped { 0 };
    };

    void onDragging();
    void onTap();
    void onMainInkViewUndo();
    void onMainInkViewRedo();
    void applyInkStyle();
    void updateProxiesCtm();
    void updateMirror();
    void requestAdvance(const QPointF &padPoint);
    void cancelAdvance();

    QPointer<QYLPDFPageView> m_pageView;
    std::shared_ptr<QYLPDFPage> m_page;
    QYLImageView *m_pageImageLayer = nullptr;
    QYLInkEditingOverlayLayer *m_inkLayer = nullptr;
    QYLPanGestureProxy *m_draggingProxy = nullptr;
    QYLTapGestureProxy *m_tapProxy = nullptr;
    QWidget *m_marginView = nullptr;
    QAbstractButton *m_draggableButton = nullptr;
    PanGestureRecognizer *m_panGesture = nullptr;
    TapGestureRecognizer *m_tapGesture = nullptr;
    QPointF m_rightMostDrawPoint;
    std::optional<QPointF> m_leftMostDrawPoint = QPointF();
    qint64 m_lastTouchMs = 0;
    bool m_isRTLWriting = false;
    bool m_usePageViewImage = false;
    double m_zoomScale = 1;
    QPointer<QObject> m_inkEditor;
    QYLZoomedViewDelegate *m_delegate = nullptr;
    QRectF m_viewPort;
    std::shared_ptr<Mirror> m_mirror;
    ClockTimer *m_advanceTimer = nullptr;
    QPointF m_pendingAdvance;
    int m_shown = 0;
    QRectF m_shownTileRect;
    double m_shownTileZoom = 0;
    QYLObserverToken m_undoObserver;
    QYLObserverToken m_redoObserver;
};
