#pragma once
// Line: the segment of "L" with the endings of "LE" (open heads for every ending name but
// the closed arrows and "None"; closed, filled heads for "ClosedArrow" and "RClosedArrow").
#include "model/QYLAnnotationDrawer.h"

#include <QList>
#include <QStringList>

class QYLLineDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLLineDrawer(QYLPDFAnnotationPtr annotation);
    void drawContent(QYLDrawingContext &context) override;
    // The segment and its endings, grown by the line width; empty without four numbers in L.
    QRectF drawBoundingBox() const override;
    QPainterPath newDrawBorderPathRef() const override;
    // The band of width + 60 around the segment.
    QPainterPath newHitPathRef() const override;
    QPointF commentIndicatorDrawPoint() const override;
    void translateAnnotationByDelta(const QPointF &delta) override;

    QList<qreal> L() const { return m_L; }

private:
    bool hasSegment() const;
    QPainterPath segmentWithEndings(QPainterPath *closedStart, QPainterPath *closedEnd) const;
    QPainterPath band(qreal margin) const;

    QList<qreal> m_L;
    QStringList m_LE;
    bool m_hasLE = false;
};
