#pragma once
// Highlight (multiplied rounded boxes), Underline, Squiggly and StrikeOut over the quads
// of "QuadPoints", following the annotation's "Rotate".
#include "model/QYLAnnotationDrawer.h"

#include <QList>

class QYLTextMarkUpDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLTextMarkUpDrawer(QYLPDFAnnotationPtr annotation);
    void drawContent(QYLDrawingContext &context) override;
    // Every quad as the closed polygon p1, p3, p4, p2.
    QPainterPath newDrawingPathRef() const override;
    QPainterPath newDrawBorderPathRef() const override;
    QPainterPath newHitPathRef() const override;
    bool isMarkupDrawer() const override { return true; }

    // The squiggle along one edge of a quad box (period 8, control offset 2) for the
    // rotation; with a clip only the periods that can meet it.
    static QPainterPath squigglePath(const QRectF &box, double rotate, const QRectF &clip, qreal margin);
    // The rounded rectangle of a highlight, built from tangent arcs.
    static QPainterPath roundedRect(const QRectF &rect, qreal radius);

private:
    QList<QPointF> m_points;
};
