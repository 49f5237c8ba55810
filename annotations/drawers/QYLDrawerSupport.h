#pragma once
// Small readers shared by the drawers: annotation entries as numbers, names and colours.
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cmath>

namespace QYLDrawerSupport {

// The numbers of an array entry as single-precision values; elements that are no number
// count as 0. Empty when the value is no array.
QList<qreal> numbers(const QVariant &value);
// Whether the value is an array.
bool isArray(const QVariant &value);
// A name's or a string's text; null otherwise.
QString nameOf(const QVariant &value);
// The colour of a component array entry; clear when the entry is absent or unreadable.
QYLColor colorOf(const QVariant &value);
// The annotation's "Rotate" in degrees; 0 when absent.
double rotateOf(const QYLPDFAnnotation &annotation);
// Points taken in pairs from the numbers; a missing last coordinate counts as 0.
QList<QPointF> pointsOf(const QList<qreal> &numbers);
bool isFinite(const QPointF &p);
bool isFinite(const QRectF &r);
// Whether the rectangle (grown by `margin`) meets the clip; a null clip meets everything.
bool meetsClip(const QRectF &rect, const QRectF &clip, qreal margin = 0);
// Whether the BE dictionary asks for a cloudy border (S /C).
bool isCloudy(const QVariant &be);

} // namespace QYLDrawerSupport
