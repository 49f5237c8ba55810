#pragma once
// The editor of stamps: standard (named) stamps and custom picture stamps ("Name"
// "CustomStamp"). A new stamp is placed by a tap on a page: it is centred on the tap at a
// default size (a picture keeps its aspect), then moved and resized like any rectangle.
#include "annotations/editors/QYLEightControlPointAnnotationEditor.h"

#include <QImage>

class QYLStampEditor : public QYLEightControlPointAnnotationEditor {
    Q_OBJECT
public:
    // The size of a placed named stamp, and the longest side of a placed picture, in points.
    static constexpr double kDefaultStampWidth = 150;
    static constexpr double kDefaultStampHeight = 50;
    static constexpr double kDefaultPictureSide = 200;

    QYLStampEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                   bool isNew, QWidget *parent = nullptr);

    bool isCustomStamp() const { return m_isCustomStamp; }
    // State 1 also marks the stamp created, not new, movable and resizable.
    void setEditorState(int state) override;
    // The picture a custom stamp places.
    void setStampImage(const QImage &image);
    QImage stampImage() const { return m_stampImage; }
    bool isMovable() const { return m_movable; }
    bool isResizable() const { return m_resizable; }

    // The page-space rectangle of a stamp placed at a page point on a page of `pageBox`.
    QRectF placementRect(const QPointF &pagePoint, const QRectF &pageBox) const;

    void onTap(const QPointF &location) override;
    // A new picture stamp's picture becomes a PNG stream of its page before the commit adds it.
    void editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss = true) override;
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;

    // 2 for a picture stamp ("CustomStamp"), else 1.
    int initStampType() const { return m_initStampType; }
    void setInitStampType(int type) { m_initStampType = type; }
    // Only the four corner handles show.
    void showControlPoint() override;
    // A corner drag keeps the stamp's proportions: the new size fits the box spanned by the
    // finger and the opposite corner, one of its sides a whole number of points. The edge
    // handles are never shown and move nothing.
    void controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition) override;
    // Keeps the stored proportions: the new origin and height, the width following. A resize
    // to a height of 15 points or less, or of a stored "Rect" without a finite area, leaves
    // "Rect" as it is; a move keeps the size, whatever it is.
    void updateAnnotationRect(const QRectF &rect) override;

private:
    void placeAt(const QPointF &location);
    bool m_isCustomStamp = false;
    int m_initStampType = 1;
    bool m_movable = false;
    bool m_resizable = false;
    QImage m_stampImage;
};
