#pragma once
// QYLInkEditingOverlayLayer: the live ink layer, the editing overlay of a new ink
// annotation. It records the stroke samples in page space (each with its width factor),
// keeps the finished strokes for undo and redo and the strokes given up front, and feeds
// every sample, mapped through the overlay transform into its points, to its painting
// layer (QYLPaintingLayer), which paints the ink live. Without OpenGL there is no painting
// layer: strokes are still recorded, undone and redone, and nothing is painted live; the
// layer then shows its drawable instead (the annotation's finished strokes, smoothed by the
// ink drawer), so each stroke appears once it ends. With OpenGL the layer draws nothing
// itself. Its border layer is hidden (and still follows the frame).
//
// One layer may be shared by every page view of the process (shareOverlay); a page view
// only adopts it and lets it go again, never deletes it. Destroying the shared layer
// empties the slot.
#include "annotations/drawers/LinePoint.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "platform/graphics/QYLColor.h"

#include <QList>
#include <QPointer>
#include <QVariantList>

class QYLPaintingLayer;

class QYLInkEditingOverlayLayer : public QYLEditingOverlayLayer {
    Q_OBJECT
public:
    explicit QYLInkEditingOverlayLayer(QWidget *parent = nullptr);
    ~QYLInkEditingOverlayLayer() override;
    // The overlay shared by every page view; none until one is set.
    static QYLInkEditingOverlayLayer *shareOverlay();
    static void setShareOverlay(QYLInkEditingOverlayLayer *overlay);

    // Takes the drawer's line width and the annotation's border colour at its opacity.
    void setDrawable(const QYLAnnotationDrawablePtr &drawable) override;
    // Repaints every predefined and finished stroke when the frame, scale or transform
    // changed; otherwise does nothing more than the base.
    void setFrame(const QRectF &frame, double scale, const QTransform &overlayCTM) override;

    // Samples in page space with their width factor (1 when not given).
    void beganWithPoint(const QPointF &point, float width = 1);
    void movedWithPoint(const QPointF &point, float width = 1);
    void endedWithPoint(const QPointF &point, float width = 1);
    // Strokes in the "InkList" form with width arrays in the "InkWidthList" form; a missing
    // width carries the one before it on (1 before the first point), across strokes too.
    // Paints nothing.
    void setPredefinePointWithPDFPoint(const QVariantList &strokes, const QVariantList &widths);
    // Makes these strokes (the same forms) the finished ones, in place of the finished and the
    // predefined strokes it holds, and repaints the surface: the owner's strokes after a
    // change of its own (an erase, a lasso move, an undo or a redo). The redo list and the
    // stroke being drawn are kept.
    void showStrokes(const QVariantList &strokes, const QVariantList &widths);
    void clearPoints();
    bool canUndo() const { return !m_actionList.isEmpty(); }
    bool undo();
    bool canRedo() const { return !m_redoActionList.isEmpty(); }
    bool redo();
    // Erases the surface and paints the predefined, then the finished strokes, presenting once.
    void redrawPaintingLayer();

    QYLColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QYLColor &color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    bool isDrawing() const { return m_isDrawing; }
    bool skipDrawWhenMoving() const { return m_skipDrawWhenMoving; }
    void setSkipDrawWhenMoving(bool skip) { m_skipDrawWhenMoving = skip; }
    bool hasChanges() const { return m_hasChanges; }
    void setHasChanges(bool changed) { m_hasChanges = changed; }
    QImage currentImage() const { return m_currentImage; }
    void setCurrentImage(const QImage &image) { m_currentImage = image; }
    double zoomScale() const { return m_zoomScale; }
    void setZoomScale(double scale) { m_zoomScale = scale; }
    double pdfPageScale() const { return m_pdfPageScale; }

    const LinePointList &currentPathPoints() const { return m_currentPathPoints; }
    const QList<LinePointList> &actionList() const { return m_actionList; }
    const QList<LinePointList> &redoActionList() const { return m_redoActionList; }
    const QList<LinePointList> &preDefineLineList() const { return m_preDefineLineList; }
    // Nullptr without OpenGL.
    QYLPaintingLayer *paintLayer() const { return m_paintLayer; }
    // How many times the surface was repainted from empty.
    int redrawCount() const { return m_redrawCount; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointF toLayer(const QPointF &pagePoint) const;
    float brushSize(float width) const;
    void replay(const LinePointList &stroke);

    LinePointList m_currentPathPoints;
    QList<LinePointList> m_actionList;
    QList<LinePointList> m_redoActionList;
    QList<LinePointList> m_preDefineLineList;
    bool m_isDrawing = false;
    QYLPaintingLayer *m_paintLayer = nullptr;   // a child widget
    double m_pdfPageScale = 1;
    bool m_skipDrawWhenMoving = false;
    bool m_hasChanges = false;
    double m_lineWidth = 3;
    QYLColor m_strokeColor = QYLColor::rgb(1, 0, 0, 1);
    QImage m_currentImage;
    double m_zoomScale = 1;
    int m_redrawCount = 0;
};
