/*
 * Builds, converts and compares colours that keep the model they were made in. The gray, rgb and
 * cmyk factories clamp their input into 0..1, and fromQColor and fromComponents end in those
 * factories, so the range holds for them too. A colour that cannot be built comes back as a value
 * with m_valid false, and toQColor and description test that flag first.
 */
#include "platform/graphics/QYLColor.h"
#include <algorithm>

namespace {
qreal clamp01(qreal v) { return std::clamp(v, qreal(0), qreal(1)); }
}

QYLColor QYLColor::gray(qreal white, qreal alpha)
{
    QYLColor c;
    c.m_model = Model::Gray;
    c.m_c[0] = clamp01(white);
    c.m_alpha = clamp01(alpha);
    return c;
}

QYLColor QYLColor::rgb(qreal red, qreal green, qreal blue, qreal alpha)
{
    QYLColor c;
    c.m_model = Model::RGB;
    c.m_c[0] = clamp01(red);
    c.m_c[1] = clamp01(green);
    c.m_c[2] = clamp01(blue);
    c.m_alpha = clamp01(alpha);
    return c;
}

QYLColor QYLColor::cmyk(qreal cyan, qreal magenta, qreal yellow, qreal black, qreal alpha)
{
    QYLColor c;
    c.m_model = Model::CMYK;
    c.m_c[0] = clamp01(cyan);
    c.m_c[1] = clamp01(magenta);
    c.m_c[2] = clamp01(yellow);
    c.m_c[3] = clamp01(black);
    c.m_alpha = clamp01(alpha);
    return c;
}

QYLColor QYLColor::fromQColor(const QColor &color)
{
    if (!color.isValid()) {
        QYLColor c;
        c.m_valid = false;
        return c;
    }
    // Tested before toRgb(), which would lose the separate black component. HSV, HSL and other
    // specs are stored as RGB.
    if (color.spec() == QColor::Cmyk)
        return cmyk(color.cyanF(), color.magentaF(), color.yellowF(), color.blackF(), color.alphaF());
    const QColor rgbColor = color.toRgb();
    return rgb(rgbColor.redF(), rgbColor.greenF(), rgbColor.blueF(), rgbColor.alphaF());
}

QYLColor QYLColor::fromComponents(Model model, const QList<qreal> &components)
{
    // The same count means different things per model: four values are red, green, blue and alpha
    // for RGB, but four inks with alpha 1 for CMYK.
    const int n = componentsPerModel(model);
    if (components.size() != n && components.size() != n + 1) {
        QYLColor c;
        c.m_valid = false;
        return c;
    }
    const qreal a = components.size() == n + 1 ? components.at(n) : 1.0;
    switch (model) {
    case Model::Gray: return gray(components.at(0), a);
    case Model::RGB: return rgb(components.at(0), components.at(1), components.at(2), a);
    case Model::CMYK: return cmyk(components.at(0), components.at(1), components.at(2), components.at(3), a);
    }
    // Reached only for a value outside the enumerators, such as a cast integer.
    return {};
}

QList<qreal> QYLColor::components() const
{
    QList<qreal> out;
    for (int i = 0; i < componentsPerModel(m_model); ++i) out << m_c[i];
    out << m_alpha;
    return out;
}

QYLColor QYLColor::withAlpha(qreal alpha) const
{
    // The copy carries the validity flag along, so an invalid colour stays invalid.
    QYLColor c = *this;
    c.m_alpha = clamp01(alpha);
    return c;
}

QColor QYLColor::toQColor() const
{
    // Gives an invalid QColor, which fromQColor() turns back into an invalid colour.
    if (!m_valid) return {};
    switch (m_model) {
    case Model::Gray: return QColor::fromRgbF(float(m_c[0]), float(m_c[0]), float(m_c[0]), float(m_alpha));
    case Model::RGB: return QColor::fromRgbF(float(m_c[0]), float(m_c[1]), float(m_c[2]), float(m_alpha));
    case Model::CMYK:
        return QColor::fromCmykF(float(m_c[0]), float(m_c[1]), float(m_c[2]), float(m_c[3]), float(m_alpha)).toRgb();
    }
    return {};
}

QString QYLColor::description() const
{
    if (!m_valid) return QStringLiteral("invalid");
    QStringList parts;
    // QString::number keeps six significant digits, so two colours that differ slightly may print
    // the same text.
    for (qreal v : components()) parts << QString::number(v);
    const char *name = m_model == Model::Gray ? "gray" : m_model == Model::RGB ? "rgb" : "cmyk";
    return QString::fromLatin1(name) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool QYLColor::operator==(const QYLColor &o) const
{
    // Two invalid colours are equal whatever their components hold. Valid ones are compared
    // exactly and without conversion: gray(0) differs from rgb(0, 0, 0), and a round trip through
    // QColor, which rounds, may not compare equal.
    if (m_valid != o.m_valid) return false;
    if (!m_valid) return true;
    if (m_model != o.m_model || m_alpha != o.m_alpha) return false;
    for (int i = 0; i < componentsPerModel(m_model); ++i)
        if (m_c[i] != o.m_c[i]) return false;
    return true;
}
