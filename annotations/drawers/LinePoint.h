#pragma once
// LinePoint: one sample of an ink stroke, a position and a width (or width factor). The
// ink drawer's smoothed strokes and the live ink layer's strokes are lists of them.
#include <QList>
#include <QPointF>

class LinePoint {
public:
    LinePoint() = default;
    LinePoint(const QPointF &pos, float width) : m_pos(pos), m_width(width) { }
    static LinePoint linePointWithPoint(const QPointF &pos, float width) { return LinePoint(pos, width); }

    QPointF pos() const { return m_pos; }
    void setPos(const QPointF &pos) { m_pos = pos; }
    float width() const { return m_width; }
    void setWidth(float width) { m_width = width; }

    bool operator==(const LinePoint &other) const { return m_pos == other.m_pos && m_width == other.m_width; }

private:
    QPointF m_pos;
    float m_width = 0;
};
using LinePointList = QList<LinePoint>;
