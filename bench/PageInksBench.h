#pragma once
// The benchmarks' page of ink: 250 ink annotations x 40 strokes x 50 points (10,000
// strokes) spread over a 612 x 792 page, half of the annotations with an "InkWidthList".
// Deterministic: the same strokes on every run.
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"

#include <QPointF>
#include <QRectF>
#include <cmath>
#include <vector>

namespace {

constexpr double kPageW = 612, kPageH = 792;
constexpr int kAnnots = 250, kStrokes = 40, kPoints = 50;

struct Stroke {
    std::vector<QPointF> points;
};

// Deterministic strokes spread over the page: short wiggles of 50 points.
inline std::vector<Stroke> pageStrokes()
{
    std::vector<Stroke> out;
    out.reserve(kAnnots * kStrokes);
    unsigned seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) & 0xffff) / 65535.0;
    };
    for (int a = 0; a < kAnnots; ++a) {
        for (int s = 0; s < kStrokes; ++s) {
            Stroke st;
            const double x0 = 10 + next() * (kPageW - 60), y0 = 10 + next() * (kPageH - 60);
            for (int k = 0; k < kPoints; ++k) st.points.emplace_back(float(x0 + k * 0.8), float(y0 + 6 * std::sin(k * 0.3 + s)));
            out.push_back(std::move(st));
        }
    }
    return out;
}

inline std::vector<QYLPDFAnnotationPtr> annotationsOf(const std::vector<Stroke> &strokes)
{
    std::vector<QYLPDFAnnotationPtr> out;
    for (int a = 0; a < kAnnots; ++a) {
        QYLPDFAnnotationPtr ink = QYLPDFAnnotation::create(QStringLiteral("Ink"));
        QVariantList list, widths;
        for (int s = 0; s < kStrokes; ++s) {
            QVariantList n;
            for (const QPointF &p : strokes[size_t(a * kStrokes + s)].points) n << QYLNumberValue(p.x()) << QYLNumberValue(p.y());
            list << QVariant(n);
            widths << QYLNumberValue(1 + s % 3);
        }
        ink->setObject(QYLRectToNumberArray(QRectF(0, 0, kPageW, kPageH)), QStringLiteral("Rect"));
        ink->setObject(list, QStringLiteral("InkList"));
        if (a % 2 == 0) ink->setObject(widths, QStringLiteral("InkWidthList"));
        ink->setIsNew(false);
        ink->setHasChange(false);
        out.push_back(ink);
    }
    return out;
}

}
