#pragma once
// The editor of freehand Ink annotations: pen and highlighter ink and hand-drawn signatures.
// In the creating state (0) one-finger pans become strokes (pen mode), a lasso selection
// inside the annotation (lasso modes) or an erase gesture (eraser mode); in the editing
// state (1) the annotation is moved and resized with the eight handles of its base.
//
// The editor owns the stroke lists and writes them into the annotation ("InkList", and in
// realistic mode one width-factor array per stroke in "InkWidthList"). Each sample is fed,
// in page space, to the page's live ink layer and, in zoom mode, to the zoomed pad's layer
// in the same call order. Strokes, lasso moves and erases form the editor's own history,
// apart from the document's undo manager.
//
// Pointer input comes from the gesture layer: the editor's own pan and tap recognisers,
// which take the mouse, touches and tablet pens alike (the base's mouse pan is not used).
#include "annotations/editors/QYLEightControlPointAnnotationEditor.h"
#include "widgets/GestureRecognizer.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QVariantList>

class QYLInkEditingOverlayLayer;
class QYLAnnotationDrawable;
class VUQActivityIndicatorView;
class QPainterPath;

class QYLInkAnnotationEditor : public QYLEightControlPointAnnotationEditor, public GestureRecognizerDelegate {
    Q_OBJECT
public:
    // What the width rule reads of a pan: its velocity and translation in a view, and the
    // reset of the translation after each sample.
    class PanInput {
    public:
        virtual ~PanInput() = default;
        virtual QPointF velocityInView(const QObject *view) const = 0;
        virtual QPointF translationInView(const QObject *view) const = 0;
        virtual void setTranslation(const QPointF &translation, const QObject *view) = 0;
    };

    enum InkMode { PenMode = 0, LassoMode = 1, LassoMoveMode = 2, EraseMode = 3 };

    QYLInkAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                           bool isNew, QWidget *parent = nullptr);
    ~QYLInkAnnotationEditor() override;

    // Stroke data.
    const QVariantList &inkList() const { return m_inkList; }
    const QVariantList &inkWidthList() const { return m_inkWidthList; }
    bool isRealisticMode() const { return m_isRealisticMode; }
    int inkMode() const { return m_inkMode; }

    // The width of the next point from the pan's speed (single precision). The translation
    // is reset to zero.
    float extractSize(PanInput &pan);
    // The rule itself: `widths` is the stroke's width array so far.
    static float extractSize(const QPointF &velocity, const QPointF &translation, const QVariantList &widths);

    // Toolbar operations.
    void setRealisticMode(bool on);
    void doPen(QObject *sender = nullptr);
    void showEditNormalMode();
    void setZoomMode(bool on);
    void doShowZoomInkView(QObject *sender = nullptr) { (void)sender; setZoomMode(true); }
    bool isZoomMode() const { return m_isZoomMode; }
    QYLInkEditingOverlayLayer *zoomedInkLayer() const;
    void setZoomedInkLayer(QYLInkEditingOverlayLayer *layer);
    void setLassoMode(bool on);
    void doErase(QObject *sender = nullptr);
    void stopLassoMode();

    // History.
    void undoNow();
    void redoNow();
    void doUndo(QObject *sender = nullptr);
    void doRedo(QObject *sender = nullptr);
    bool canUndo() const { return !m_undoList.isEmpty(); }
    bool canRedo() const { return !m_redoList.isEmpty(); }

    // The page's live ink layer (the page view's editing layer when it is one), or null.
    QYLInkEditingOverlayLayer *editingOverlay() const;
    // The drawer the page views show the annotation with while it is edited.
    std::shared_ptr<QYLAnnotationDrawable> editingDrawer();

    // The pan in the creating state, with the pan for the widths; the base's form (no
    // velocity) draws at speed 0.
    virtual void dragging(PanPhase phase, const QPointF &location, PanInput &pan);
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void onTap(const QPointF &location) override;
    bool gestureShouldBegin(const QPointF &location) override;
    bool shouldContinuousAnnotating() const override { return !m_isZoomMode; }

    void presentEditorInDocument(QYLPDFDocumentController *controller) override;
    // Also lays the lasso out again (its outline follows a change of width; a zoom drops it).
    void updateFrame() override;
    void changePageView(QYLPDFPageView *pageView) override;
    void showControlPoint() override;
    void updateAnnotationData() override;
    void updateAnnotationRect(const QRectF &rect) override;
    // Commits as the base does; with every stroke erased the annotation is deleted instead.
    void doDone(QObject *sender) override;
    // Every stroke is gone: the new annotation had some, or the page's annotation was stored
    // with some.
    bool everyStrokeErased() const;
    // Called after the toolbar changed the annotation's style.
    void didUpdateAnnotationProperties();
    void editorDidUpdateAnnotation(QYLAnnotationEditor *editor, int action) override;

    void controlPointBegan(QYLControlPoint *point) override;
    void controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition) override;
    void controlPointEnded(QYLControlPoint *point) override;

    // Rectangle mappings, by the drawer base's map from one box onto another (scale 1
    // along a side of the old box that has no length, so no number becomes NaN); mapped
    // coordinates are stored as single-precision numbers.
    static QVariantList transformInkList(const QVariantList &inkList, const QRectF &from, const QRectF &to);
    QVariantList transformInkVerticesArray(const QVariantList &inkList, const QRectF &from, const QRectF &to,
                                           bool needScaleOnPage) const;
    static QList<QPointF> transformPointArray(const QList<QPointF> &points, const QRectF &from, const QRectF &to);
    // The bounding box of the strokes as polylines; the zero rectangle without points.
    static QRectF updateGlobalBoundingBox(const QVariantList &inkList);

    // Lasso and eraser state, for the toolbar and tests.
    const QList<QPointF> &lassoPointArray() const { return m_lassoPointArray; }
    const QList<QYLControlPoint *> &lassoControlPoints() const { return m_lassoControlPoints; }
    bool hasLassoSelection() const { return m_hasInsideLasso; }
    const QVariantList &insideLassoInkVertices() const { return m_insideLassoInkVertices; }
    VUQActivityIndicatorView *activityIndicator() const { return m_activityIndicator; }
    // Computes the selection of the finished outline at once (the pan does it 0.1 s after
    // the finger lifts).
    void calculateInterceptLassoAndInk();
    void beginMoveLasso();
    bool calculateAndEraseInk();
    void eraseNow(const QPointF &point);
    void moveLassoPathByDeltaDistance(const QPointF &delta);
    void moveInkVerticesInsideLassoPathByDeltaDistance(const QPointF &pageDelta);
    bool checkPointInsideLassoShape(const QPointF &point) const;
    QPainterPath createPathFromPointArray(const QList<QPointF> &points, bool needConvertToPageView) const;

signals:
    // A delayed lasso or erase result has run (the spinner stopped).
    void lassoOrEraseFinished();
    // The pen, the lasso or the eraser was switched on, or the editor left them for editing.
    void drawingModeChanged();

protected:
    void changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Strokes and moves come from the editor's own recognisers, not from a mouse pan.
    bool takeHeldPress(const QPointF &) override { return false; }
    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) override;

private:
    struct Snapshot {
        QVariantList ink;
        QVariantList widths;
        bool hasWidths = false;
    };
    class RecognizerPan;

    void onPan();
    void onTapRecognized();
    void penDragging(PanPhase phase, const QPointF &location, PanInput *pan);
    void appendToStroke(const QPointF &pagePoint, const float *width);
    // Appends a pan's point with its width in realistic mode (returned), without one else (0).
    float appendPanPoint(const QPointF &pagePoint, PanInput &pan);
    void storeInkList();
    void storeInkWidthList();
    void beginOnLayers(const QPointF &point, float width);
    void moveOnLayers(const QPointF &point, float width);
    void endOnLayers(const QPointF &point, float width);
    void setSkipOnLayers(bool skip);
    // The page's live ink layer shows the editor's strokes, repainted.
    void showStrokesOnLiveLayer();
    // The same after a lasso move or scale.
    void showLassoMoveOnLiveLayer();
    void reportCreated();
    void refreshEditingDrawer();
    void registerInkListForUndoWithNewObject(bool clear);
    void registerInkListForRedo();
    Snapshot snapshot() const;
    void restore(const Snapshot &s);
    void updateBoundingBox();
    QRectF drawerBoundingBox(double *lineWidth = nullptr) const;
    void applyLayerStyle(QYLInkEditingOverlayLayer *layer) const;
    void startSpinner(const QRectF &around);
    void stopSpinner();
    void processInkLasso(PanPhase phase, const QPointF &p);
    void processInkErase(PanPhase phase, const QPointF &p);
    void showLassoControlPoint();
    void hideLassoControlPoint();
    // Forgets the strokes split by the lasso and hides its handle.
    void clearLassoSelection();
    void updateLassoControlPoint();
    void layoutLasso();
    void showDrawablesForSelection();
    void endMoveLassoOnBorder(const QVariantList &strokes);

    QVariantList m_inkList;
    QVariantList m_drawingArray;
    QVariantList m_inkWidthArray;
    QVariantList m_inkWidthList;
    bool m_hasDrawingArray = false;
    bool m_isAddedDrawingArray = false;
    QList<Snapshot> m_redoList;
    QList<Snapshot> m_undoList;
    int m_inkMode = PenMode;
    double m_screenWidth = 0;
    QList<QPointF> m_lassoPointArray;
    QPointF m_lassoMoveTouchPoint;
    QVariantList m_outsideLassoInkVertices;
    QVariantList m_insideLassoInkVertices;
    bool m_hasInsideLasso = false;   // the selection has been computed
    QVariantList m_outsideLassoInkWidthList;
    QVariantList m_insideLassoInkWidthList;
    QList<QYLControlPoint *> m_lassoControlPoints;
    QList<QPointF> m_earasePoints;
    QRectF m_earaseBoundingBox;
    bool m_isRealisticMode = false;
    QPointF m_prevPointOnView;
    QPointF m_prevPoint1;
    QPointF m_prevPoint2;
    QPointF m_curPoint;
    bool m_isZoomMode = false;
    VUQActivityIndicatorView *m_activityIndicator = nullptr;
    QPointer<QYLInkEditingOverlayLayer> m_zoomedInkLayer;
    // The page's live ink layer the strokes last went to.
    QPointer<QYLInkEditingOverlayLayer> m_liveLayer;
    std::shared_ptr<QYLAnnotationDrawable> m_editingDrawer;
    // The eraser trail accumulates in this image (the editor's persistent backing).
    QImage m_trail;
    PanGestureRecognizer *m_pan = nullptr;
    TapGestureRecognizer *m_tap = nullptr;
    // Enabled only in zoom mode, and never allowed to begin there.
    LongPressGestureRecognizer *m_longPress = nullptr;
};
