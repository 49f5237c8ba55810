#pragma once
// The PDF text kit annotations write for themselves. The annotation writer asks every dirty,
// not deleted annotation for QYLPDFOSAnnotation::pdfDataRepresentationsWithOptions(): the
// annotation dictionary "<<...>>" first (the writer gives it the number in
// kQYLPDFOSRepresentationFirstObjectNumber), then further objects numbered after it. The base
// class writes nothing; subclasses build their dictionaries from the pieces of
// QYLPDFOSAnnotation (pdfRectString(), pdfColorString(), ..., appendEscapedContents()) and
// from the entries below.
//
// No text can break out of its token: text entries are literal strings with backslash, both
// parentheses, CR and LF escaped when the text is printable ASCII, else hex strings of the
// UTF-16BE text with its byte-order mark ("<FEFF...>"); names write every byte outside
// "!".."~", "#" and the delimiters as #xx. Numbers that are not finite are written as 0, so
// no "nan" or "inf" reaches a dictionary. Everything written is 7-bit ASCII.
//
//   textEntry("Contents", "a(b)")   -> /Contents (a\(b\))
//   textEntry("T", "山")            -> /T <FEFF5C71>
//   textEntry("T", "")              -> (nothing)
//   nameEntry("Name", "A B#")       -> /Name /A#20B#23
#include <QByteArray>
#include <QRectF>
#include <QString>

#include "platform/graphics/QYLColor.h"

namespace QYLPDFOSAnnotationDictionaryWriter {

// "%.3f" (or "%.1f" with `decimals` 1) of a finite number, "0.000" for anything else.
QByteArray number(double value, int decimals = 3);
// "[%.3f %.3f %.3f]" of the colour's red, green and blue (a CMYK colour is converted first).
QByteArray colorTriple(const QYLColor &color);
// "[minX minY maxX maxY]" of the rectangle.
QByteArray rectArray(const QRectF &rect);
// "/<key> <text string>"; empty when the key or the text is empty.
QByteArray textEntry(const QString &key, const QString &text);
// "/<key> /<name>"; empty when the key or the name is empty.
QByteArray nameEntry(const QString &key, const QString &name);

} // namespace QYLPDFOSAnnotationDictionaryWriter
