#pragma once
// QYLDrawable: anything a layer or a bitmap drawer paints in page space (annotation
// drawers through QYLAnnotationDrawable, search hits, form widgets). The context is already
// transformed so that page space maps to the device. drawInContext and isDrawBorder are
// required; the optional operations answer defaults.
#include <QPainterPath>
#include <QRectF>

class QYLDrawingContext;

class QYLDrawable {
public:
    virtual ~QYLDrawable() = default;
    virtual void drawInContext(QYLDrawingContext &context) = 0;
    // YES when an editing layer should outline this drawable.
    virtual bool isDrawBorder() const = 0;
    // YES when the drawing is blended with the page beneath (text markups, highlighters).
    virtual bool isMarkupDrawer() const { return false; }
    // The outline an editing layer strokes; empty for none.
    virtual QPainterPath newDrawBorderPathRef() const { return QPainterPath(); }
    // YES when only part of the drawable changed since the last paint.
    virtual bool isNeedDisplayInRect() const { return false; }
    // The part that changed.
    virtual QRectF rectForNeedDisplayInRect() const { return QRectF(); }
};
