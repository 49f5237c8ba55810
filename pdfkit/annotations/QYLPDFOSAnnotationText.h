#pragma once
// Text of the kit annotations: fonts by the names PDF files and the kit use, and text laid out
// in a rectangle of a y-up user space (PDF page space), upright.
//
// Font names. A name may carry a style suffix ("Helvetica-BoldOblique", "Courier-Bold",
// "Times-Italic"). The family part picks the first installed family of a list (Helvetica:
// Helvetica, Nimbus Sans, Liberation Sans, Arial, DejaVu Sans; Courier: Courier, Nimbus Mono PS,
// Liberation Mono, DejaVu Sans Mono; Times: Times, Nimbus Roman, Liberation Serif, DejaVu
// Serif; Noteworthy, the handwriting face: Noteworthy, Comic Neue, Comic Sans MS, DejaVu Sans);
// any other name is asked for as it is, and fontconfig substitutes what it lacks. Sizes are in
// points and kept fractional (a 3 pt font stays 3 pt).
//
// Layout. Text is broken into lines at word boundaries (and at line breaks) to the width of
// the rectangle, line after line from its top; lines that would not fit in its height are left
// out, as a text frame does.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace QYLPDFOSAnnotationText {

// The font for a PDF font name at `pointSize`.
QFont fontForName(const QString &name, qreal pointSize);
// The installed family a font name maps to ("" when the list has none installed and the name
// is passed on unchanged).
QString familyForName(const QString &name);

// The size the text takes when laid out in `constraint` (width: the line width; height: the
// lines that fit): the widest line's natural width and the height of the lines that fit.
QSizeF suggestFrameSize(const QString &text, const QFont &font, const QSizeF &constraint);

// Draws `text` laid out in `rect` of the painter's current user space, which runs y-up: the
// first line at the rectangle's max-y edge, glyphs upright.
void drawTextInRect(QPainter *painter, const QString &text, const QFont &font, const QColor &color,
                    const QRectF &rect);

} // namespace QYLPDFOSAnnotationText
