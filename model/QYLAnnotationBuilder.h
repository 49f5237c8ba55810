#pragma once
// QYLAnnotationBuilder: new annotations of every kind with their starting dictionaries.
// Nothing is added to a page; the caller hands the annotation to an editor or adds it.
//
// Every annotation gets "Type" /Annot, "Subtype", "Rect" [minX minY maxX maxY],
// "CreationDate" and "M" (the same date of the present moment) and "T" (the author; not on
// widgets); "C" where the kind takes a colour (no colour gives an empty array). "BS" is
// << /W lineWidth /S /S >>. Rectangles and points are in page space.
#include "model/QYLPDFAnnotation.h"
#include "platform/graphics/QYLColor.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>

class QYLPDFPage;
using QYLPDFPagePtr = std::shared_ptr<QYLPDFPage>;

class QYLAnnotationBuilder {
public:
    QYLAnnotationBuilder() = delete;

    static QYLPDFAnnotationPtr lineAnnotationWithStartPoint(const QPointF &start, const QPointF &end,
                                                            const QYLColor &color, double lineWith);
    // `type`: "Square" or "Circle".
    static QYLPDFAnnotationPtr shapeAnnotationWithRect(const QRectF &rect, const QYLColor &color, double lineWith,
                                                       const QString &type);
    static QYLPDFAnnotationPtr inkAnnotationWithColor(const QYLColor &color, double lineWith);
    static QYLPDFAnnotationPtr eraseAnnotation();
    static QYLPDFAnnotationPtr lassoAnnotation();
    static QYLPDFAnnotationPtr textAnnotationWithRect(const QRectF &rect, const QYLColor &color, double lineWith,
                                                      const QString &content);
    static QYLPDFAnnotationPtr freeTextCalloutAnnotationWithRect(const QRectF &rect, const QYLColor &color,
                                                                 double lineWith, const QString &content);
    static QYLPDFAnnotationPtr noteAnnotationWithRect(const QRectF &rect, const QString &content);
    // A reply to `irt` (none: a note without "IRT") and without "C".
    static QYLPDFAnnotationPtr noteAnnotationWithRect(const QRectF &rect, const QString &content,
                                                      const QYLPDFAnnotationPtr &irt);
    static QYLPDFAnnotationPtr stampAnnotationWithRect(const QRectF &rect, const QYLColor &color,
                                                       const QString &stampName);
    static QYLPDFAnnotationPtr customStampAnnotationWithRect(const QRectF &rect, const QImage &image = QImage());
    static QYLPDFAnnotationPtr soundAnnotationWithRect(const QRectF &rect, const QYLColor &color,
                                                       const QString &soundName);
    static QYLPDFAnnotationPtr polygonAnnotationWithColor(const QYLColor &color, double lineWith);
    static QYLPDFAnnotationPtr polyLineAnnotationWithColor(const QYLColor &color, double lineWith);
    // "QuadPoints" from the page's selection when it has one; "A" = `pageTarget` when given.
    static QYLPDFAnnotationPtr linkAnnotationWithRect(const QRectF &rect, const QVariant &pageTarget,
                                                      const QYLPDFPagePtr &inPage, const QYLColor &color,
                                                      double lineWith);
    // An ink signature; with a stored one (a saveAnnotation archive) its dictionary, and with
    // a page as well its ink scaled to a tenth of the page's width and centred on the touch
    // point. A stored signature without width is returned as stored, unplaced.
    static QYLPDFAnnotationPtr signatureAnnotationWithTouchPoint(const QPointF &touchPoint, const QYLColor &color,
                                                                 double lineWith, const QByteArray &currentSignature,
                                                                 const QYLPDFPagePtr &page);
    // Markups from the page's selection (none, or a page without selection: the empty
    // markup, Rect [0 0 0 0], no "QuadPoints", "Rotate" 0).
    static QYLPDFAnnotationPtr highlightAnnotationInPage(const QYLPDFPagePtr &page);
    static QYLPDFAnnotationPtr strikeoutAnnotationInPage(const QYLPDFPagePtr &page);
    static QYLPDFAnnotationPtr underlineAnnotationInPage(const QYLPDFPagePtr &page);
    static QYLPDFAnnotationPtr squigglyAnnotationInPage(const QYLPDFPagePtr &page);
    // A markup of the selection merged with the page's markups of the same kind that it
    // overlaps (a quad of theirs overlapping a selection rect by at least 0.7 of the quad's
    // height): those are removed from the page and listed in `merged`; the new one has the
    // selection's quads and theirs, the first merged one's colour, the "Contents",
    // "CreationDate" and "T" of the first merged one with contents; the others' contents
    // become replies to it and every merged one's replies move to it. It is added to the
    // page and returned; none without a page or a selection.
    static QYLPDFAnnotationPtr extendHighlightAnnotationInPage(const QYLPDFPagePtr &page, QList<QYLPDFAnnotationPtr> *merged);
    static QYLPDFAnnotationPtr extendStrikeoutAnnotationInPage(const QYLPDFPagePtr &page, QList<QYLPDFAnnotationPtr> *merged);
    static QYLPDFAnnotationPtr extendUnderlineAnnotationInPage(const QYLPDFPagePtr &page, QList<QYLPDFAnnotationPtr> *merged);
    static QYLPDFAnnotationPtr extendSquigglyAnnotationInPage(const QYLPDFPagePtr &page, QList<QYLPDFAnnotationPtr> *merged);

    // The "QuadPoints" of selection rectangles: rectangles that overlap by more than 0.7 of
    // the height of the earlier one are united first; then per rectangle x, y+h, x+w, y+h,
    // x, y, x+w, y.
    static QVariantList getQuadPoint(const QList<QRectF> &rects);

private:
    static QYLPDFAnnotationPtr baseAnnotation(const QVariantList &rect, const QString &subtype,
                                              const std::optional<QVariantList> &color);
    static QYLPDFAnnotationPtr textMarkupAnnotation(const QVariantList &rect, const QString &subtype,
                                                    const QVariantList &color,
                                                    const std::optional<QVariantList> &quadPoints, int rotate);
    static QYLPDFAnnotationPtr markupAnnotationInPage(const QYLPDFPagePtr &page, const QYLColor &color,
                                                      const QString &subtype);
    static QList<QRectF> getRectsFromPage(const QYLPDFPagePtr &page);
    static QYLPDFAnnotationPtr extendMarkupAnnotationInPage(const QYLPDFPagePtr &page, const QString &subtype,
                                                            QList<QYLPDFAnnotationPtr> *merged);
    static QVariantList getRectBoundSelectText(const QList<QRectF> &rects);
};
