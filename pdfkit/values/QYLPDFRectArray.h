#pragma once
// Rect arrays of PDF dictionaries ([minX minY maxX maxY], single-precision numbers in the
// value tree) and page-space rectangles. The engines read and write annotation and form
// boxes with these; the annotation model shares them (model/QYLAnnotationHelpers.h).
#include <QRectF>
#include <QVariant>
#include <QVariantList>

// A single-precision number as the value tree holds it.
QVariant QYLNumberValue(double value);

// Rect arrays. The rectangle is standardised first (negative sizes allowed).
QVariantList QYLRectToNumberArray(const QRectF &rect);
QVariantList QYLNumberArrayFromRect(const QRectF &rect);
// Origin (a, b), size (c − a, d − b), read in single precision; not standardised. Any
// count other than 4 gives the zero rectangle.
QRectF QYLRectFromNumberArray(const QVariant &array);
