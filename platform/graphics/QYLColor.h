#pragma once
// A colour of the kit with its colour model, as the drawing library's colours are:
// gray (white level), RGB or CMYK components in 0..1 followed by alpha. The model and the
// components are kept as given (a CMYK colour stays CMYK); toQColor() converts for QPainter.
#include <QColor>
#include <QList>
#include <QString>

class QYLColor {
public:
    enum class Model { Gray, RGB, CMYK };

    // Opaque black in the gray model.
    QYLColor() = default;
    static QYLColor gray(qreal white, qreal alpha = 1.0);
    static QYLColor rgb(qreal red, qreal green, qreal blue, qreal alpha = 1.0);
    static QYLColor cmyk(qreal cyan, qreal magenta, qreal yellow, qreal black, qreal alpha = 1.0);
    // From a QColor: a CMYK QColor gives a CMYK colour, anything else RGB.
    static QYLColor fromQColor(const QColor &color);
    // From components in the order of the model, with or without a trailing alpha (1 then).
    // An invalid colour for the wrong number of components.
    static QYLColor fromComponents(Model model, const QList<qreal> &components);

    bool isValid() const { return m_valid; }
    Model model() const { return m_model; }
    // The number of colour components of a model (1, 3 or 4), alpha not counted.
    static int componentsPerModel(Model model) { return model == Model::Gray ? 1 : model == Model::RGB ? 3 : 4; }
    // Colour components followed by alpha, as the drawing library lists them.
    QList<qreal> components() const;
    int numberOfComponents() const { return componentsPerModel(m_model) + 1; }
    qreal alpha() const { return m_alpha; }
    QYLColor withAlpha(qreal alpha) const;

    QColor toQColor() const;
    // "gray(w, a)", "rgb(r, g, b, a)", "cmyk(c, m, y, k, a)" for diagnostics.
    QString description() const;

    // Same model, components and alpha.
    bool operator==(const QYLColor &o) const;
    bool operator!=(const QYLColor &o) const { return !(*this == o); }

private:
    Model m_model = Model::Gray;
    qreal m_c[4] = {0, 0, 0, 0};
    qreal m_alpha = 1.0;
    bool m_valid = true;
};
