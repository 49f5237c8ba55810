#pragma once
// QYLAnnotationDrawer: the base of every annotation drawer. A drawer is made from one
// annotation and paints it in page space (points, y up) into the drawing context its
// caller gives, an image, bitmap or PDF context already transformed so that page space
// maps to the device. The concrete drawers live above the model and reach it through the
// drawer factory (model/QYLDrawerFactory.h); the base class is here so that the engine
// layer's callers (tile rendering, the save's appearance block, the flattened export, the
// hit test) hold drawers by it. QtGui only: no QPixmap, no widgets, so a drawer may draw on
// any thread, one thread at a time.
//
// The base paint frame (drawInContext): gives up on an empty, infinite or non-finite clip;
// saves the state; sets the fill colour C, the alpha CA, the line width and the border
// dashes (lengths as PDF gives them, see QYLDashLengthsFromArray; not for Ink nor for a
// FreeText with an appearance stream); calls drawContent; draws the comment indicator when
// asked to and the annotation has a comment; restores the state.
//
// Path operations named "new..." return new paths in page space (winding fill).
#include "platform/graphics/QYLColor.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <QVariantMap>
#include <memory>

class QYLDrawingContext;
class QYLPDFAnnotation;
using QYLPDFAnnotationPtr = std::shared_ptr<QYLPDFAnnotation>;

class QYLAnnotationDrawer {
public:
    // A drawer without an annotation (the lasso drawer, group drawers).
    QYLAnnotationDrawer() = default;
    // Reads Rect, C, CA and the border width once.
    explicit QYLAnnotationDrawer(QYLPDFAnnotationPtr annotation);
    virtual ~QYLAnnotationDrawer();
    QYLAnnotationDrawer(const QYLAnnotationDrawer &) = delete;
    QYLAnnotationDrawer &operator=(const QYLAnnotationDrawer &) = delete;

    // The annotation's type number (0 without an annotation).
    int annotType() const;
    const QYLPDFAnnotationPtr &annotation() const { return m_annot; }
    QRectF Rect() const { return m_Rect; }
    QYLColor C() const { return m_C; }
    double CA() const { return m_CA; }
    // The annotation's BS dictionary as it is now (empty when absent).
    QVariantMap BS() const;
    double lineWidth() const { return m_lineWidth; }

    // The paint frame (above).
    virtual void drawInContext(QYLDrawingContext *context);
    // The drawer's own painting; the base paints nothing.
    virtual void drawContent(QYLDrawingContext &context);
    // Where the comment indicator's lower-left corner goes: Rect's top right corner.
    virtual QPointF commentIndicatorDrawPoint() const;
    // The comment indicator, "noteyellow", at a constant size on the device and never
    // larger than its own point size; upright on a rotated page.
    void drawCommentIndicatorInContext(QYLDrawingContext &context);

    virtual QRectF drawBoundingBox() const;
    virtual QPainterPath newDrawingPathRef() const;
    // The outline an editing layer strokes: Rect grown by 8.
    virtual QPainterPath newDrawBorderPathRef() const;
    // Where a tap selects the annotation: Rect.
    virtual QPainterPath newHitPathRef() const;
    virtual bool isMarkupDrawer() const { return false; }
    // YES when only part of the drawing changed since the last paint.
    virtual bool isNeedDisplayInRect(const QRectF &rect) const;
    virtual void reset() { }
    // Moves Rect by the delta and writes it back to the annotation.
    virtual void translateAnnotationByDelta(const QPointF &delta);
    // Maps the old bounds onto the new ones: p → (p − O.origin)·s + N.origin. A dimension in
    // which the old bounds have no size (or either box is not finite) scales by 1.
    static QTransform transformMatrixFromBounds(const QRectF &oldBounds, const QRectF &newBounds);
    // A rectangle for an icon of constant screen size, centred on Rect (Rect less 2 when
    // rendering inside bounds).
    QRectF nonZoomRectWithContext(QYLDrawingContext &context, const QImage &image) const;

    bool isDrawBorder() const { return m_drawBorder; }
    void setDrawBorder(bool on) { m_drawBorder = on; }
    bool isDrawCommentIndicator() const { return m_drawCommentIndicator; }
    void setDrawCommentIndicator(bool on) { m_drawCommentIndicator = on; }
    bool renderAnnotationInsideBounds() const { return m_renderAnnotationInsideBounds; }
    virtual void setRenderAnnotationInsideBounds(bool inside) { m_renderAnnotationInsideBounds = inside; }
    bool flattenning() const { return m_flattenning; }
    virtual void setFlattenning(bool flattening) { m_flattenning = flattening; }
    // The smoothing of ink drawers; others ignore it.
    virtual void setSmoothType(int) { }

    // The image of the comment indicator (resources/images/noteyellow.png), loaded once.
    static QImage commentIndicatorImage();
    // The dash lengths and phase of a BS dictionary with S /D; empty lengths: solid.
    static QList<qreal> dashLengthsOfBorderStyle(const QVariantMap &bs, qreal *phase);
    // Strokes the path with the context's pen unless its width is 0 (PDF: no stroke).
    static void strokePath(QYLDrawingContext &context, const QPainterPath &path);
    // The clip bounding box, null when it is empty, infinite or not a number.
    static QRectF usableClip(QYLDrawingContext &context);
    // Sets the line width; a width of 0 is kept as 0 and stroked by nobody (strokePath).
    static void setLineWidth(QYLDrawingContext &context, qreal width);
    // Draws the image into the page-space rectangle upright on the device whatever the
    // annotation's "Rotate" (the comment indicator, icons of constant screen size).
    static void drawImageUpright(QYLDrawingContext &context, const QYLPDFAnnotationPtr &annotation, QRectF rect,
                                 const QImage &image);

protected:
    double m_lineWidth = 1;
    QYLPDFAnnotationPtr m_annot;
    QRectF m_Rect;
    QYLColor m_C;
    double m_CA = 1;
    bool m_drawBorder = false;
    bool m_drawCommentIndicator = false;
    bool m_renderAnnotationInsideBounds = false;
    bool m_flattenning = false;
};
using QYLAnnotationDrawerPtr = std::shared_ptr<QYLAnnotationDrawer>;
