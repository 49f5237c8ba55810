#pragma once
// QYLZoomInManager: zoom-in writing for ink, for one document viewer. A focus box
// (QYLFocusedView) on the page marks a rectangle that the writing pad (QYLZoomedView) at the
// bottom of the viewer shows magnified; what is written on the pad becomes strokes of the
// ink annotation being edited. Above the pad sits the 46-point zoom toolbar, below it the
// palm rest; toolbar, pad and palm rest move as one unit, the writing stack.
//
// The manager builds and tears down the toolbar and the palm rest, shows and hides the pad
// and the box (0.25 s animations on the platform clock), keeps the geometry of box, page and
// pad consistent, keeps "ZoomInMode" and "PalmRestHeight" between editors, relays undo and
// redo, and follows the ink editor the viewer hands it. Geometry: the focus box lies in the
// coordinates of the page's image view; `scale` is the pad's width over the focus rect's;
// `focusPoint` is the page-space top-left corner of the focus rect ((0, 0): not placed yet).
#include "annotations/editors/QYLFocusedView.h"
#include "annotations/editors/QYLZoomedView.h"
#include "widgets/GestureRecognizer.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>

class QAbstractButton;
class QYLAnnotationEditor;
class QYLInkAnnotationEditor;
class QYLPDFDocumentController;
class QYLPDFPageView;

class QYLZoomInManager : public QYLFocusedViewDelegate, public QYLZoomedViewDelegate, public GestureRecognizerDelegate {
public:
    // The height the palm rest opens with when none is remembered.
    static constexpr double kDefaultPalmRestHeight = 200;
    static constexpr double kPortraitStackLimit = 896;
    static constexpr double kLandscapeStackLimit = 640;
    static constexpr double kScrollSlack = 20;
    static constexpr int kNoticeMs = 300;
    static constexpr double kToolbarHeight = 46;
    static constexpr double kPadHeight = 210;
    static constexpr double kButtonSize = 35;
    static constexpr int kAnimationMs = 250;
    static constexpr int kTipDurationMs = 4000;
    enum ButtonTag { GoLeft = 1000, GoRight = 1001, GoDown = 1002, ShowPad = 1003, PalmRest = 1004, Resize = 1005,
                     Undo = 1006, Redo = 1007, PalmRestResize = 1008 };

    explicit QYLZoomInManager(QYLPDFDocumentController *controller);
    ~QYLZoomInManager() override;
    QYLZoomInManager(const QYLZoomInManager &) = delete;
    QYLZoomInManager &operator=(const QYLZoomInManager &) = delete;

    // Called by the viewer.
    void showZoomInToolbar();
    void removeZoomInToolbar();
    void changeInkEditor(QYLAnnotationEditor *editor);
    QYLZoomedView *zoomView() const { return m_zoomView; }
    QYLFocusedView *focusView() const { return m_focusView; }
    void actionShowZoomInkView();
    void actionShowPalmRestView();
    void updateLayout();
    // Starts writing with the focus rect at a page-space point of a page view.
    void beginZoomInWritingAtPoint(const QPointF &point, QYLPDFPageView *pageView);

    // Toolbar actions.
    void doShowZoomInkView(QObject *sender = nullptr);
    void doUndo(QObject *sender = nullptr);
    void doRedo(QObject *sender = nullptr);
    void doGoLeft(QObject *sender = nullptr);
    void doGoRight(QObject *sender = nullptr);
    void doGoDown(QObject *sender = nullptr);
    void doGoUp(QObject *sender = nullptr);
    void doTuneOnOffPalmRest(QObject *sender = nullptr);
    void doTurnOnOffZoomView(QObject *sender = nullptr);
    void moveZoomArea(double delta, bool animated);
    // The pan on buttons 1005 and 1008; none: only the snap back within the limits.
    void onHandleDragging(PanGestureRecognizer *recognizer);
    void gotoHandwritingOnPage(qint64 page, bool focusAtBottom);
    QSizeF pageViewContentSize() const;
    void onLongPressEditor(GestureRecognizer *recognizer);
    void onTapEditor(GestureRecognizer *recognizer);
    void validateZoomInArea();
    void updatePageContentSize();
    void scrollPageToVisibleForcusRect();

    // Internal operations.
    void updateToolbarAndShowZoomView();
    void updateToolbarAndHideZoomView();
    void hideZoomViewAndFocusView();
    void setToolBarViewMode(bool mode);
    void showFocusView();
    void showZoomInView();
    double scaleWithPage() const;
    QSizeF sizeOfZoomInView() const;
    QRectF zoomedOverlayFrame() const;
    QRectF focusRectAtScale(double scale) const;
    QRectF tileRect() const;

    // Focus box and pad delegate operations.
    void focusedViewWillChangeFocusRect(QYLFocusedView *box) override;
    void focusedViewDidChangeFocusRect(QYLFocusedView *box, const QRectF &rect) override;
    void focusedViewDidFinishChangeFocusRect(QYLFocusedView *box) override;
    void zoomedViewNeedMoveFocusViewToPagePoint(QYLZoomedView *pad, const QPointF &point) override;
    void zoomedViewUndoEnable(QYLZoomedView *pad, bool enable) override;
    void zoomedViewRedoEnable(QYLZoomedView *pad, bool enable) override;
    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) override;

    // State, for the viewer and tests.
    QWidget *toolbar() const { return m_zoomToolbar; }
    QWidget *palmRestView() const { return m_transparentView; }
    QAbstractButton *button(int tag) const;
    bool isZoomAreaOpen() const { return m_zoomView != nullptr; }
    bool isPalmRestOn() const { return palmRestHeight() > 0; }
    double palmRestHeight() const;
    double scale() const { return m_scale; }
    QPointF focusPoint() const { return m_focusPoint; }
    QYLPDFPageView *focusPageView() const;
    QYLAnnotationEditor *inkEditor() const;
    bool isRTL() const { return m_isRTL; }
    bool tipsEnabled() const { return m_enableTips; }
    bool isAnimating() const { return m_animating > 0; }
    float previousPalmRestHeight() const { return m_previousPalmRestHeight; }
    bool previousZoomViewVisible() const { return m_previousZoomViewVisible; }
    // The stack may reach this far above H.
    double stackLimit() const;
    LongPressGestureRecognizer *editorLongPress() const { return m_longPress; }
    // The tip counts as shown once per run; tests start a fresh run.
    static void resetTipForTesting();

private:
    class Host;
    QYLPDFDocumentController *controller() const;
    QWidget *hostView() const;
    QYLInkAnnotationEditor *activeInkEditor() const;
    QAbstractButton *makeButton(int tag, const QString &image, QWidget *parent);
    void layoutToolbarButtons();
    void animate(const QList<QPair<QWidget *, QRect>> &frames, std::function<void()> completion);
    void didShowZoomView();
    void followResize(const QSize &oldSize);
    // Places the box on the page image (paging layouts) or the page view (continuous).
    void followPageView();
    static QRect focusViewFrame(QYLPDFPageView *pv, QWidget *parent, bool continuous);
    double stackBottom() const;
    double palmRestTop() const;
    QList<QPair<QWidget *, QRect>> stackFrames() const;
    void setAndNotify(const QRectF &rect);
    void removePadAndBox();
    void startWritingAtTouch(GestureRecognizer *recognizer, bool tap);

    QPointer<QObject> m_controller;
    std::unique_ptr<Host> m_host;
    QPointer<QWidget> m_zoomToolbar;
    QPointer<QWidget> m_toolbarBackground;
    QPointer<QWidget> m_transparentView;
    QPointer<QObject> m_inkEditor;
    QPointer<QObject> m_pageView;
    QPointer<QYLZoomedView> m_zoomView;
    QPointer<QYLFocusedView> m_focusView;
    QPointer<LongPressGestureRecognizer> m_longPress;
    QPointer<TapGestureRecognizer> m_focusTap;
    double m_scale = 4.0;
    QPointF m_focusPoint;
    bool m_enableTips = true;
    bool m_isRTL = false;
    float m_previousPalmRestHeight = float(kDefaultPalmRestHeight);
    bool m_previousZoomViewVisible = false;
    float m_savedPalmRestHeight = 0;
    int m_animating = 0;
    // The stack's model: the toolbar's top, and whether the pad is part of the stack (it
    // leaves it as its hide begins). Frames follow these, animated or at once.
    double m_toolbarTop = 0;
    bool m_padInStack = false;
};
