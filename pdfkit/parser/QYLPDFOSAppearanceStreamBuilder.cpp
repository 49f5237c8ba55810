/*
 * Turns painter drawing into a PDF form XObject. The drawing is first written to a one-page PDF in
 * memory, which is then parsed again to lift out the page's content stream and resources. The
 * result lists the form first and its resources object second, followed by whatever else the
 * resources bring along; an empty list means there was no usable page content.
 */
#include "pdfkit/parser/QYLPDFOSAppearanceStreamBuilder.h"
#include "pdfkit/parser/QYLPDFOSDocumentParser.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

QByteArray QYLPDFOSAppearanceStreamBuilder::createAppearanceStreamDataWithRect(const QRectF &rect,
                                                                               const DrawingBlock &drawingBlock)
{
    if (rect.width() <= 0 || rect.height() <= 0) return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the writer while the buffer it writes to still exists, before
        // the data is returned.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);   // painter units are PDF points
        // ExactMatch keeps Qt from snapping a near-standard size, such as 594 x 841 points, to A4.
        writer.setPageSize(QPageSize(rect.size(), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer)) return {};
        // The block draws in the coordinates of rect; its top left corner, say (100, 200), lands
        // on the page origin, matching a BBox that starts at 0 0.
        painter.translate(-rect.x(), -rect.y());
        if (drawingBlock) drawingBlock(&painter);
        painter.end();
    }
    return out;
}

QList<QByteArray> QYLPDFOSAppearanceStreamBuilder::extractAppearanceStreamFromData(const QByteArray &pdfData,
                                                                                   const QRectF &rect,
                                                                                   quint64 firstFreeObjectNumber)
{
    auto parser = QYLPDFOSDocumentParser::createWithData(pdfData);
    parser->parseDocumentWithError(nullptr);
    const QByteArray page = parser->objectDictionaryForPageIndex(0);
    if (page.isEmpty()) return {};
    // The integer read is used as the number of the referenced object; 0 marks a missing key,
    // since no usable object has that number.
    const qint64 contents = parser->scanIntegerForKey("/Contents", page, 0);
    const qint64 resources = parser->scanIntegerForKey("/Resources", page, 0);
    if (contents <= 0) return {};
    const QByteArray content = parser->streamDataForObjectNumber(quint64(contents));
    // Only null counts as failure; an empty stream still makes a valid, blank form.
    if (content.isNull()) return {};
    const QByteArray contentObject = parser->indirectObjectWithObjectNumber(quint64(contents));
    // The filter is carried over to the form, so the content must stay encoded as it was stored.
    const bool flate = parser->scanNameForKey("/Filter", contentObject) == "FlateDecode";

    // With 10 as the first free number the form refers to "12 0 R", so the second list item must
    // be written under that number.
    const quint64 resourcesNumber = firstFreeObjectNumber + 2;
    QByteArray form = "<</BBox [0.000 0.000 " + QByteArray::number(rect.width(), 'f', 3) + ' '
                      + QByteArray::number(rect.height(), 'f', 3) + "]" + (flate ? " /Filter /FlateDecode" : "")
                      + " /FormType 1 /Length " + QByteArray::number(content.size()) + " /Resources "
                      + QByteArray::number(resourcesNumber) + " 0 R /Subtype /Form /Type /XObject >>\nstream\n"
                      + content + "\nendstream";
    QList<QByteArray> out{form};
    if (resources > 0) {
        out += parser->objectAndReferencedObjectsForObjectNumber(quint64(resources), resourcesNumber);
        if (out.size() == 1) out.append("<< >>");   // an unreadable resources object: the form still resolves
    } else {
        // The form names a resources object in any case, so an empty dictionary fills its place.
        out.append("<< >>");
    }
    return out;
}

QList<QByteArray> QYLPDFOSAppearanceStreamBuilder::createAppearanceStreamWithRect(const QRectF &rect,
                                                                                  quint64 firstFreeObjectNumber,
                                                                                  const DrawingBlock &drawingBlock)
{
    return extractAppearanceStreamFromData(createAppearanceStreamDataWithRect(rect, drawingBlock), rect,
                                           firstFreeObjectNumber);
}
