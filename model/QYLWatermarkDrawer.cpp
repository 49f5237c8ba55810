/*
 * Draws a text centred over a whole page in a colour taken from a settings map. The constructor
 * reads the settings once, and drawInContext then paints with the stored values without changing
 * the drawer. A missing context or empty content draws nothing.
 */
#include "model/QYLWatermarkDrawer.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <algorithm>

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
    // Components are clamped, so 1.7 counts as 1, and an entry that is not a number counts as 0.
    auto component = [&list](int i) { return std::clamp(list.value(i).toDouble(), 0.0, 1.0); };
    if (list.size() == 1 || list.size() == 2) {
        QColor gray = QColor::fromRgbF(component(0), component(0), component(0));
        // The second of two entries is the opacity: 0.5 and 0.3 give a mid gray at 30 percent.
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

} // namespace

QYLWatermarkDrawer::QYLWatermarkDrawer(const QVariantMap &settings)
{
    m_content = settings.value(QStringLiteral("content")).toString();
    m_color = colorFromSetting(settings.value(QStringLiteral("color")));
    QVariant location = settings.value(QStringLiteral("location"));
    // A list stands for its first entry. An empty list or a missing setting converts to false and
    // so stores 1.
    if (location.metaType().id() == QMetaType::QVariantList || location.metaType().id() == QMetaType::QStringList)
        location = location.toList().value(0);
    m_location = location.toBool() ? 0 : 1;
}

void QYLWatermarkDrawer::drawInContext(QYLDrawingContext *context) const
{
    if (!context || !context->isValid() || m_content.isEmpty()) return;
    QPainter *painter = context->painter();
    QSizeF page = context->size();
    if (const QPaintDevice *device = painter->device()) {
        // The device's own size takes precedence over the context's when both of its sides are
        // positive.
        if (device->width() > 0 && device->height() > 0) page = QSizeF(device->width(), device->height());
    }
    if (page.isEmpty()) return;
    // The font and pen changes below stay local to this call; the early returns come before the
    // save, so save and restore remain paired.
    painter->save();
    QFont font = painter->font();
    // A tenth of the shorter side, but at least 12 points: a 595 by 842 page gets 59.5, a 100 by
    // 100 one gets 12.
    font.setPointSizeF(std::max(12.0, std::min(page.width(), page.height()) / 10.0));
    painter->setFont(font);
    painter->setPen(m_color);
    painter->drawText(QRectF(QPointF(0, 0), page), Qt::AlignCenter | Qt::TextWordWrap, m_content);
    painter->restore();
}
