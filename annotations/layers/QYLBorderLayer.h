#pragma once
// QYLBorderLayer: outlines drawables with a thin dashed blue line (1 / scale wide, dashes of
// 5 / scale, in page space under overlayCTM), optionally filled, and on request
// (useDrableAsBorder) draws the drawables themselves instead of filling. It outlines each
// element of its list, then its own drawable. No background image.
#include "annotations/layers/QYLOverlayLayer.h"

#include "platform/graphics/QYLColor.h"

#include <optional>

class QYLBorderLayer : public QYLOverlayLayer {
    Q_OBJECT
public:
    explicit QYLBorderLayer(QWidget *parent = nullptr);

    void drawToContext(QYLDrawingContext &context) override;
    void draw(const std::shared_ptr<QYLDrawable> &drawable, QYLDrawingContext &context);

    std::shared_ptr<QYLDrawable> drawable() const { return m_drawable; }
    void setDrawable(std::shared_ptr<QYLDrawable> drawable) { m_drawable = std::move(drawable); }
    std::optional<QYLColor> fillBoundingBoxColor() const { return m_fillBoundingBoxColor; }
    void setFillBoundingBoxColor(std::optional<QYLColor> color) { m_fillBoundingBoxColor = color; }
    bool useDrableAsBorder() const { return m_useDrableAsBorder; }
    void setUseDrableAsBorder(bool use) { m_useDrableAsBorder = use; }

private:
    bool m_useDrableAsBorder = false;
    std::shared_ptr<QYLDrawable> m_drawable;
    std::optional<QYLColor> m_fillBoundingBoxColor;
};
