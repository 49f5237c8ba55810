#pragma once
// Ink annotations: pen strokes, ink highlighters and ink signatures. "InkList" holds the
// strokes (flat x, y number arrays in page space); "InkWidthList", when present and not
// empty, one width-factor array per stroke (variable-width "realistic" ink).
//
// Smoothing kinds: 0 straight segments, 1 Catmull-Rom spline, 2 quadratic pieces through
// the chord midpoints (the default), 3 cosine interpolation, 4 realistic ink (the default
// with widths); any other value draws straight segments.
// Draw modes: 0 every stroke; 1 only the last stroke; 2 only its newest piece (its last
// three points). Modes 1 and 2 let a live editor draw over what it drew before.
//
// Widths: a stroke's width array is the one at the stroke's index in "InkWidthList"; a
// missing array, or a missing width in a short one, counts as 0. Entries that are no
// number read as 0. Quadratic pieces with a non-finite point, or one beyond 1e5 page units,
// are left out before flattening.
#include "annotations/drawers/LinePoint.h"
#include "model/QYLAnnotationDrawer.h"

#include <QList>
#include <QVariantList>
#include <optional>

class QYLInkDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLInkDrawer(QYLPDFAnnotationPtr annotation);

    bool isMarkupDrawer() const override;
    void drawContent(QYLDrawingContext &context) override;
    // Every stroke as a polyline.
    QPainterPath newDrawingPathRef() const override;
    // The points' box grown by the line width (1.2 x for realistic ink), in single precision.
    QRectF drawBoundingBox() const override;
    bool isNeedDisplayInRect(const QRectF &rect) const override;
    // The zero rectangle in draw mode 0; else the box of what modes 1 and 2 draw, grown
    // like drawBoundingBox.
    QRectF rectForNeedDisplayInRect(const QRectF &rect) const;
    void reset() override { m_drawMode = 0; }
    // Moves Rect and every point; "InkWidthList" stays as it is.
    void translateAnnotationByDelta(const QPointF &delta) override;

    int smoothType() const { return m_smoothType; }
    void setSmoothType(int kind) override { m_smoothType = kind; }
    int drawMode() const { return m_drawMode; }
    void setDrawMode(int mode) { m_drawMode = mode; }
    QVariantList InkList() const { return m_InkList; }
    void setInkList(const QVariantList &strokes) { m_InkList = strokes; }
    QVariantList inkWidthList() const { return m_inkWidthList; }

    // One stroke (flat numbers) with kinds 0 to 3.
    virtual void drawInk(const QList<qreal> &stroke, int kind, QYLDrawingContext &context) const;
    virtual void drawRealisticInk(const QList<qreal> &stroke, const QList<qreal> &widths, QYLDrawingContext &context) const;
    void drawLine(const QList<qreal> &stroke, QYLDrawingContext &context) const;
    void drawSpline(const QList<qreal> &stroke, QYLDrawingContext &context) const;
    void drawCosineInterp(const QList<qreal> &stroke, QYLDrawingContext &context) const;
    void drawBezier_v2(const QList<qreal> &stroke, QYLDrawingContext &context) const;
    // Cubic pieces through the points; nothing in the application draws with it.
    void drawBezier(const QList<qreal> &stroke, QYLDrawingContext &context) const;

    // The paths kinds 0 to 3 stroke (the spline's and the quadratic pieces' depend on the
    // draw mode).
    QPainterPath linePath(const QList<qreal> &stroke) const;
    QPainterPath splinePath(const QList<qreal> &stroke) const;
    QPainterPath cosinePath(const QList<qreal> &stroke) const;
    QPainterPath createDrawBezierPathRefWithPoints(const QList<qreal> &stroke) const;
    // The smoothed points of realistic ink; empty for fewer than 6 numbers. `scale` does
    // not change the result.
    static LinePointList calculateSmoothedPoints(const QList<qreal> &stroke, const QList<qreal> &widths, float scale);
    // The filled capsules between the smoothed points, at line width `lineWidth`.
    static QPainterPath realisticInkPath(const LinePointList &smoothed, float lineWidth);

    // Points in pairs, in single precision; a trailing odd number is left out.
    static QList<QPointF> verticesToPointArray(const QList<qreal> &stroke);

    // What draw modes 1 and 2 draw of the last stroke: its numbers and widths (padded in
    // mode 2 for kinds 0 to 3). Empty without strokes.
    struct Piece {
        QList<qreal> stroke;
        QList<qreal> widths;
    };
    std::optional<Piece> lastPiece() const;

    // The numbers of stroke i and its width array (empty when missing).
    QList<qreal> strokeAt(qsizetype i) const;
    QList<qreal> widthsAt(qsizetype i) const;

private:
    QRectF boxOfNumbers(const QList<qreal> &numbers) const;

    QVariantList m_InkList;
    int m_smoothType = 2;
    QVariantList m_inkWidthList;
    int m_drawMode = 0;
};
