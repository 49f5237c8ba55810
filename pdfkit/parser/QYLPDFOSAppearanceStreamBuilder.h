#pragma once
// QYLPDFOSAppearanceStreamBuilder: turns a drawing into the objects of an appearance stream that
// the annotation writer can append to a file.
//
// The drawing goes through QPainter onto a one-page QPdfWriter document in memory whose page is
// the rectangle's size; the painter is translated by (-x, -y) of the rectangle, so the
// rectangle's corner (x, y) lands on the page's top-left corner and y grows downwards, as
// QPainter draws everywhere else. That PDF is then read back with the kit's parser: its page
// content stream becomes a form XObject and its resources, with every object they reach,
// are renumbered to follow it.
//
// Numbering, for a first free number F (the annotation dictionary's own number): the form
// XObject becomes F + 1, the resources dictionary F + 2, and the objects it reaches F + 3 on.
// References are rewritten in dictionaries only, never inside stream data; indirect stream
// lengths are written into the streams that name them.
#include <QByteArray>
#include <QList>
#include <QRectF>
#include <functional>

class QPainter;

class QYLPDFOSAppearanceStreamBuilder {
public:
    using DrawingBlock = std::function<void(QPainter *painter)>;

    // The bytes of a one-page PDF of the rectangle's size with the drawing on it; empty when the
    // rectangle is empty.
    static QByteArray createAppearanceStreamDataWithRect(const QRectF &rect, const DrawingBlock &drawingBlock);
    // The object bodies (no "obj"/"endobj"): the form XObject, then the resources object, then
    // every object reachable from it, in the order of their new numbers. Empty when the page has
    // no content stream.
    static QList<QByteArray> extractAppearanceStreamFromData(const QByteArray &pdfData, const QRectF &rect,
                                                             quint64 firstFreeObjectNumber);
    static QList<QByteArray> createAppearanceStreamWithRect(const QRectF &rect, quint64 firstFreeObjectNumber,
                                                            const DrawingBlock &drawingBlock);
};
