#pragma once
// Polygon (closed, filled with IC once it is on its page; open and unfilled while it is
// being created) and PolyLine (open, with "OpenArrow"/"ClosedArrow" endings).
#include "model/QYLAnnotationDrawer.h"

#include <QList>
#include <QStringList>

class QYLPolygonAndPolylineDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLPolygonAndPolylineDrawer(QYLPDFAnnotationPtr annotation);
    void drawContent(QYLDrawingContext &context) override;
    // The open path through the vertices.
    QPainterPath newDrawingPathRef() const override;
    QRectF drawBoundingBox() const override;
    // The outline of the vertices' stroke (closed for a Polygon), width + 2.
    QPainterPath newDrawBorderPathRef() const override;
    void translateAnnotationByDelta(const QPointF &delta) override;

    static QList<QPointF> verticesToPointArray(const QVariant &vertices);
    QList<QPointF> pointArray() const { return m_points; }
    bool isCreating() const { return m_isCreating; }
    void setIsCreating(bool on) { m_isCreating = on; }

private:
    bool finiteVertices() const;

    QList<QPointF> m_points;
    QYLColor m_IC;
    QStringList m_LE;
    bool m_hasLE = false;
    bool m_isCreating = false;
};
