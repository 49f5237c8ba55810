#pragma once
// Small stroke helpers that nothing in the application creates yet.
//
// QYLSmoothedStrokePath: a stroke through the points as cubic pieces in groups of five
// (the fourth point of a group moved to the middle of the third and fifth); one to four
// points give a dot, a line, a quadratic or a cubic piece. Points of an unfinished last
// group are not drawn. The width, round caps and joins go with it (QYLSmoothedStroke).
//
// QYLDrawAction: a recorded stroke (points, type, colour, width) that draws itself on a
// context: a filled circle for one point, else the smoothed stroke. QYLRealisticDrawAction
// strokes and then fills it.
#include "platform/graphics/QYLColor.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

class QYLDrawingContext;

struct QYLSmoothedStroke {
    QPainterPath path;
    double lineWidth = 0;
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
};
QYLSmoothedStroke QYLSmoothedStrokePath(const QList<QPointF> &points, double width);

class QYLDrawAction {
public:
    QYLDrawAction(const QList<QPointF> &points, const QPainterPath &path, const QString &type, const QYLColor &strokeColor,
                  double lineWidth);
    virtual ~QYLDrawAction() = default;
    QList<QPointF> points() const { return m_points; }
    void setPoints(const QList<QPointF> &points) { m_points = points; }
    QString type() const { return m_type; }
    void setType(const QString &type) { m_type = type; }
    QYLColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QYLColor &color) { m_strokeColor = color; }
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    virtual void apply(QYLDrawingContext &context) const;

protected:
    // The colour on the context, and the smoothed stroke's pen.
    QYLSmoothedStroke prepare(QYLDrawingContext &context) const;

private:
    QList<QPointF> m_points;
    QString m_type;
    QYLColor m_strokeColor;
    double m_lineWidth = 0;
};

class QYLRealisticDrawAction : public QYLDrawAction {
public:
    using QYLDrawAction::QYLDrawAction;
    void apply(QYLDrawingContext &context) const override;
};
