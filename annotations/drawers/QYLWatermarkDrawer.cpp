/*
 * Paints a text and an optional image as a watermark over the clip box of a drawing context. The
 * constructor turns a loosely typed settings map into fields, with defaults where a value can't be
 * read. drawInContext then chooses the font for the box, measures the text, moves the origin to
 * the text's centre, turns the axes and paints the image before the text.
 * newImageWithWatermarkFromImage puts the same painting over a copy of a page image. Measuring and
 * drawing have to use the same font and device, or the placement no longer fits the text.
 */
#include "annotations/drawers/QYLWatermarkDrawer.h"

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// A colour from the settings: a QColor, a colour name or "#rrggbb", or a list of RGB(A)
// components in 0..1 (a single one is a gray level). Black otherwise.
QColor colorFromSetting(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QColor) return value.value<QColor>();
    if (value.metaType().id() == QMetaType::QString) {
        const QColor named = QColor::fromString(value.toString());
        return named.isValid() ? named : QColor(Qt::black);
    }
    const QVariantList list = value.toList();
    // An index past the end reads as 0, and values outside the range are clamped: {1.5, 0, 0}
    // gives pure red.
    auto component = [&list](int i) { return std::clamp(list.value(i).toDouble(), 0.0, 1.0); };
    if (list.size() == 1 || list.size() == 2) {
        QColor gray = QColor::fromRgbF(component(0), component(0), component(0));
        if (list.size() == 2) gray.setAlphaF(component(1));
        return gray;
    }
    if (list.size() >= 3) {
        QColor rgb = QColor::fromRgbF(component(0), component(1), component(2));
        if (list.size() >= 4) rgb.setAlphaF(component(3));
        return rgb;
    }
    return QColor(Qt::black);
}

// Numbers and numeric strings are cut towards zero, so "45.9" gives 45; other text, a missing key,
// NaN and infinity give the fallback.
int wholeNumber(const QVariant &value, int fallback)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return fallback;
    // Clamped before the cast, because converting a double outside the range of int is undefined
    // behaviour.
    return int(std::clamp(std::trunc(d), -1e9, 1e9));
}

QSizeF sizeFromSetting(const QVariant &value, const QSizeF &fallback)
{
    switch (value.metaType().id()) {
    case QMetaType::QSizeF: return value.toSizeF();
    case QMetaType::QSize: return QSizeF(value.toSize());
    case QMetaType::QPointF: return QSizeF(value.toPointF().x(), value.toPointF().y());
    default: break;
    }
    const QVariantList list = value.toList();
    if (list.size() == 2) return QSizeF(list[0].toDouble(), list[1].toDouble());
    return fallback;
}

// The platform's text alignments: 0 left, 1 centre, 2 right, 3 justified.
Qt::Alignment alignmentOf(int aligement)
{
    switch (aligement) {
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight;
    case 3: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

} // namespace

QYLWatermarkDrawer::QYLWatermarkDrawer(const QVariantMap &settings)
{
    m_content = settings.value(QStringLiteral("content")).toString();
    const QVariant font = settings.value(QStringLiteral("font"));
    if (font.metaType().id() == QMetaType::QFont) m_font = font.value<QFont>();
    else {
        m_font = QFont(font.metaType().id() == QMetaType::QString && !font.toString().isEmpty() ? font.toString()
                                                                                               : QStringLiteral("DejaVu Sans"));
        // A font given by name carries no size, so it starts at 48 points; a QFont from the
        // settings keeps its own.
        m_font.setPointSizeF(48);
    }
    m_fontMode = wholeNumber(settings.value(QStringLiteral("fontMode")), 0);
    m_aligement = wholeNumber(settings.value(QStringLiteral("aligement")), 0);
    m_color = colorFromSetting(settings.value(QStringLiteral("color")));
    m_opacity = wholeNumber(settings.value(QStringLiteral("opacity")), 100);
    m_rotate = wholeNumber(settings.value(QStringLiteral("rotation")), 0);
    m_position = sizeFromSetting(settings.value(QStringLiteral("position")), QSizeF(0.5, 0.5));
    const QVariant image = settings.value(QStringLiteral("image"));
    if (image.metaType().id() == QMetaType::QImage) m_sourceImage = image.value<QImage>();
    QVariant location = settings.value(QStringLiteral("location"));
    if (location.metaType().id() == QMetaType::QVariantList || location.metaType().id() == QMetaType::QStringList)
        location = location.toList().value(0);
    // A true value selects 0; anything else, a missing key or an empty list included, selects 1.
    m_location = location.toBool() ? 0 : 1;
}

QSizeF QYLWatermarkDrawer::textSizeWithFont(const QFont &font, QPaintDevice *device) const
{
    if (m_content.isEmpty()) return QSizeF(0, 0);
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    return metrics.size(0, m_content);
}

// In mode 1 the point size is read as a percentage of the box, and the text grows or shrinks until
// it fills that share of the width or the height, whichever comes first. With 50 points, a box of
// 600 × 800 and a text of 200 × 60, k is min(300 / 200, 400 / 60) = 1.5 and the font gets 75
// points.
QFont QYLWatermarkDrawer::fittedFont(const QRectF &box, QPaintDevice *device) const
{
    QFont font = m_font;
    if (m_fontMode != 1) return font;
    const double p = font.pointSizeF() / 100;
    const QSizeF text = textSizeWithFont(font, device);
    // No text, no measure: the font stays as it is.
    if (!(text.width() > 0) || !(text.height() > 0)) return font;
    const double k = std::min(p * box.width() / text.width(), p * box.height() / text.height());
    // A font sized in pixels reports -1 points, which makes k negative; it is returned unscaled.
    if (!(k > 0) || !std::isfinite(k)) return font;
    font.setPointSizeF(std::clamp(k * font.pointSizeF(), 0.1, 10000.0));
    return font;
}

void QYLWatermarkDrawer::drawInContext(QYLDrawingContext *context)
{
    if (!context || !context->isValid() || isEmpty()) return;
    const QRectF B = context->clipBoundingBox();
    if (CGRectIsNull(B) || B.isEmpty() || !std::isfinite(B.width()) || !std::isfinite(B.height())) return;
    QPainter *painter = context->painter();
    QPaintDevice *device = painter->device();
    // The early returns stay above this line, so that the saved state is restored on every path.
    context->saveGState();
    const QYLColor color = QYLColor::fromQColor(m_color);
    context->setFillColor(color);
    context->setStrokeColor(color);
    context->setAlpha(float(m_opacity) / 100.0f);

    const QFont font = fittedFont(B, device);
    const QSizeF size = textSizeWithFont(font, device);
    const double w = size.width(), h = size.height();
    // The position divides the space the text leaves free: in a box 600 wide, a text 200 wide
    // starts at 200 for 0.5 and at 400 for 1.
    const double x = (B.width() - w) * m_position.width();
    const double y = (B.height() - h) * m_position.height();
    // Moving to the text's centre before rotating makes the text turn about its own middle.
    // Without a text, w and h are 0 and the image is centred on the position's fraction of the
    // whole box.
    context->translateCTM(x + w / 2, y + h / 2);
    const QRectF textRect(-w / 2, -h / 2, w, h);
    // Turned counter-clockwise on the page for a positive rotation.
    if (m_rotate != 0) painter->rotate(-m_rotate);
    if (!m_sourceImage.isNull()) {
        const QSizeF own = m_sourceImage.deviceIndependentSize();
        context->drawImageInRect(QRectF(-own.width() / 2, -own.height() / 2, own.width(), own.height()), m_sourceImage);
    }
    if (!m_content.isEmpty()) {
        painter->setFont(font);
        painter->setPen(m_color);
        painter->drawText(textRect, int(alignmentOf(m_aligement) | Qt::AlignVCenter | Qt::TextWordWrap), m_content);
    }
    context->restoreGState();
}

QImage QYLWatermarkDrawer::newImageWithWatermarkFromImage(const QImage &image)
{
    if ((m_location != 0 && m_location != 1) || image.isNull()) return image;
    QYLImageContext context(image.deviceIndependentSize(), false, 0);
    if (!context.isValid()) return image;
    context.drawImageInRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), image);
    // Scaled only after the page image is painted, so drawScale acts on the watermark and not on
    // the page.
    context.scaleCTM(m_drawScale, m_drawScale);
    if (m_location == 0) context.setBlendMode(QPainter::CompositionMode_Multiply);
    drawInContext(&context);
    return context.image();
}
