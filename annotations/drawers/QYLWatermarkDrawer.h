#pragma once
// The watermark of a flattened export and of its preview: a text (and an optional image)
// at a place of the page given as fractions of the free width and height, turned,
// translucent, behind the page content or in front of everything. Made from the watermark
// screen's settings ("content", "font", "fontMode", "aligement", "color", "opacity",
// "rotation", "position", "image", "location"); the export, in the engine layer, reaches it
// through the drawer factory's watermark hook (QYLAnnotationDrawers::install).
#include "model/QYLDrawerFactory.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

class QPaintDevice;

class QYLWatermarkDrawer : public QYLDrawerFactory::Watermark {
public:
    explicit QYLWatermarkDrawer(const QVariantMap &settings = QVariantMap());

    int rotate() const { return m_rotate; }
    void setRotate(int degrees) { m_rotate = degrees; }
    int opacity() const { return m_opacity; }
    void setOpacity(int percent) { m_opacity = percent; }
    int location() const override { return m_location; }
    void setLocation(int location) { m_location = location; }
    QString content() const { return m_content; }
    void setContent(const QString &content) { m_content = content; }
    QFont font() const { return m_font; }
    void setFont(const QFont &font) { m_font = font; }
    int aligement() const { return m_aligement; }
    void setAligement(int alignment) { m_aligement = alignment; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; }
    QImage sourceImage() const { return m_sourceImage; }
    void setSourceImage(const QImage &image) { m_sourceImage = image; }
    double drawScale() const { return m_drawScale; }
    void setDrawScale(double scale) { m_drawScale = scale; }
    int fontMode() const { return m_fontMode; }
    void setFontMode(int mode) { m_fontMode = mode; }
    QSizeF position() const { return m_position; }
    void setPosition(const QSizeF &position) { m_position = position; }

    bool isEmpty() const override { return m_content.isEmpty() && m_sourceImage.isNull(); }

    // Paints over the context's clip box, in its y-down space (upright text).
    void drawInContext(QYLDrawingContext *context) override;
    // The preview: the page image with the watermark, at drawScale (location 0 multiplied
    // under it); any location but 0 and 1 gives the image back unchanged.
    QImage newImageWithWatermarkFromImage(const QImage &image);
    // The size of `content` in the font without a width or height limit (0 × 0 without
    // content), on the device when one is given.
    QSizeF textSizeWithFont(const QFont &font, QPaintDevice *device = nullptr) const;
    // The font the text is drawn with on a page of `box`: fitted in font mode 1.
    QFont fittedFont(const QRectF &box, QPaintDevice *device = nullptr) const;

private:
    int m_rotate = 0;
    int m_opacity = 100;
    int m_location = 1;
    QString m_content;
    QFont m_font;
    int m_aligement = 0;
    QColor m_color = Qt::black;
    QImage m_sourceImage;
    double m_drawScale = 1;
    int m_fontMode = 0;
    QSizeF m_position = QSizeF(0.5, 0.5);
};
