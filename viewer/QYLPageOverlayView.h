#pragma once
// QYLPageOverlayView: a transparent view over a page tile that draws a list of drawables
// under its overlay transform (page space to the view's points), at its own scale.
#include "widgets/QYLBitmapImageDrawer.h"

#include <QRectF>
#include <QTransform>
#include <QWidget>
#include <memory>
#include <vector>

class QYLPageOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit QYLPageOverlayView(const QRectF &frame, QWidget *parent = nullptr);

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);
    QTransform overlayCTM() const { return m_overlayCTM; }
    void setOverlayCTM(const QTransform &ctm);
    std::vector<std::shared_ptr<QYLDrawable>> drawables() const { return m_drawables; }
    void setDrawables(std::vector<std::shared_ptr<QYLDrawable>> drawables);
    double scaleFactor() const { return m_scaleFactor; }
    // Redraws at the new scale.
    void setScaleFactor(double factor);
    void redisplay() { update(); }

    // The drawables as a bitmap of the frame at the scale factor.
    QImage renderedImage() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void drawContent(QPainter &painter) const;

    QRectF m_frame;
    QTransform m_overlayCTM;
    std::vector<std::shared_ptr<QYLDrawable>> m_drawables;
    double m_scaleFactor = 1;
};
