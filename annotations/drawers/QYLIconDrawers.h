#pragma once
// The drawers of annotations that are icons or marks rather than geometry: Text notes
// (QYLStickyNoteDrawer), Sound (QYLSoundDrawer), Link (QYLLinkDrawer) and the outline of the
// page-wide lasso selection (QYLLassoDrawer). Page space, y up. The stamp drawer is
// QYLStampDrawer.h, the watermark drawer QYLWatermarkDrawer.h.
#include "model/QYLAnnotationDrawer.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

// A note: the "comment" bubble at a constant size on the device, tinted with C (a pale
// yellow without C) under its "commentOverlay" lines, with a small dark shadow. A
// flattened copy shows no notes.
class QYLStickyNoteDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLStickyNoteDrawer(QYLPDFAnnotationPtr annotation);
    void drawContent(QYLDrawingContext &context) override;

    // The icon rectangle of the last paint (Rect until the first one).
    QRectF drawBoundingBox() const override { return m_nonZoomBound; }
    QPainterPath newDrawingPathRef() const override;
    QPainterPath newDrawBorderPathRef() const override;
    QPainterPath newHitPathRef() const override;

    QString Name() const { return m_Name; }
    // T: the colour the icon takes (C, or RGB (0.99, 0.93, 0.55) for the clear colour).
    static QColor tintColor(const QYLColor &c);
    // White for a tint with a component below 0.5, else 35 % of the tint.
    static QColor overlayColor(const QColor &tint);
    // The icon as drawn at `pixelSize`: the bubble in T, the lines in the overlay colour.
    static QImage tintedIcon(const QColor &tint, const QSize &pixelSize);
    // The bubble under a vertical gradient of the tint, under the lines (the icon of lists).
    QImage noteIcon() const;

    static QImage commentImage();
    static QImage commentOverlayImage();

private:
    QString m_Name;
    QString m_State;
    QString m_StateModel;
    QRectF m_nonZoomBound;
};

// A sound: the "Speaker" icon at a constant size on the device; none in a flattened copy.
class QYLSoundDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLSoundDrawer(QYLPDFAnnotationPtr annotation);
    void drawContent(QYLDrawingContext &context) override;
    QRectF drawBoundingBox() const override { return m_nonZoomBound; }
    QPainterPath newDrawingPathRef() const override;
    QPainterPath newDrawBorderPathRef() const override;
    QPainterPath newHitPathRef() const override;
    QString Name() const { return m_Name; }
    static QImage speakerImage();

private:
    QString m_Name;
    QRectF m_nonZoomBound;
};

// A link: a light grey box over each QuadPoints quadrilateral (or Rect), outlined in C
// with the Border width, when the "QYLHighlightLinks" setting is on (or absent) or the
// border has a width.
class QYLLinkDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLLinkDrawer(QYLPDFAnnotationPtr annotation);
    void drawContent(QYLDrawingContext &context) override;
    float borderWidth() const { return m_borderWidth; }
    bool hilightLinks() const { return m_hilightLinks; }
    const QList<QPointF> &arrayCGPoints() const { return m_arrayCGPoints; }

private:
    QList<QPointF> m_arrayCGPoints;
    float m_borderWidth = 0;
    bool m_hilightLinks = true;
};

// The lasso outline: a blue dashed polygon of constant width and dash on the device.
class QYLLassoDrawer : public QYLAnnotationDrawer {
public:
    QYLLassoDrawer() = default;
    void drawInContext(QYLDrawingContext *context) override;
    const QList<QPointF> &lassoPoints() const { return m_lassoPoints; }
    void setLassoPoints(const QList<QPointF> &points) { m_lassoPoints = points; }

private:
    QList<QPointF> m_lassoPoints;
};
