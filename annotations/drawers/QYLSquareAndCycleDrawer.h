#pragma once
// Square and Circle: filled with IC, stroked with C inside Rect inset by half the border
// width; with BE /S /C a cloudy outline (scalloped rectangle, or the fixed cloud stretched
// over the ellipse's box).
#include "model/QYLAnnotationDrawer.h"

#include <QVariant>

class QYLSquareAndCycleDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLSquareAndCycleDrawer(QYLPDFAnnotationPtr annotation);
    void drawContent(QYLDrawingContext &context) override;
    // Rect grown by 30; without IC numbers also the inner shape (Rect shrunk by BS W + 30),
    // running the other way, so the unfilled interior is no hit.
    QPainterPath newHitPathRef() const override;
    // Appends one side of a cloudy rectangle to the path (see QYLCloudPath::addSide).
    static void drawCloudLineFrom(QPainterPath &path, const QPointF &from, const QPointF &to, const QString &side,
                                  const QRectF &clip = QRectF(), qreal margin = 0);

    QYLColor IC() const { return m_IC; }

private:
    QYLColor m_IC;
    QVariant m_BE;
    QRectF m_RD;
    bool m_hasICNumbers = false;
};
