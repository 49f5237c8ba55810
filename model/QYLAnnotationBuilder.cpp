/*
 * Builds PDF annotation dictionaries, one factory for each kind of annotation. Each factory starts
 * from baseAnnotation, directly or through another factory, and then adds the keys of its kind.
 * Text markups take their geometry from the page's selection rectangles: getRectBoundSelectText
 * makes the Rect and getQuadPoint the QuadPoints. The extend functions go further and change the
 * page, replacing markups that the selection overlaps with one merged markup; the other factories
 * leave adding the annotation to the caller. Nothing is remembered between calls.
 */
#include "model/QYLAnnotationBuilder.h"

#include "foundation/Util.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QDateTime>
#include <algorithm>

namespace {

// The Rect of an annotation built before its geometry is known, such as ink, a polygon or a markup
// without a selection. Whoever supplies the points later has to set Rect too, because nothing here
// derives it from them.
const QVariantList kZeroRect { QYLNumberValue(0), QYLNumberValue(0), QYLNumberValue(0), QYLNumberValue(0) };

// A border style dictionary: W is the line width and S the style, here S for solid. The style is a
// PDF name, not a string, hence QYLPDFValue::name.
QVariantMap borderStyle(double lineWith)
{
    return { { QStringLiteral("W"), QYLNumberValue(lineWith) }, { QStringLiteral("S"), QYLPDFValue::name("S") } };
}

QVariantList rgb(double r, double g, double b)
{
    return QYLColorComponentArray(QYLColor::rgb(r, g, b));
}

void setBorder(const QYLPDFAnnotationPtr &a, double lineWith)
{
    a->setObject(borderStyle(lineWith), QStringLiteral("BS"));
}

} // namespace

// The keys shared by all kinds. Without a color the C key is left out altogether, which differs
// from an empty array. The clock is read once, so CreationDate and M are equal on a new
// annotation.
QYLPDFAnnotationPtr QYLAnnotationBuilder::baseAnnotation(const QVariantList &rect, const QString &subtype,
                                                         const std::optional<QVariantList> &color)
{
    QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(subtype);
    a->setObject(rect, QStringLiteral("Rect"));
    if (color) a->setObject(*color, QStringLiteral("C"));
    const QString now = Util::PDFDateStringFromDate(QDateTime::currentDateTimeUtc());
    a->setObject(now, QStringLiteral("CreationDate"));
    a->setObject(now, QStringLiteral("M"));
    // In a widget T is the form field's name, not an author, so writing the author there would
    // rename the field.
    if (a->type() != QYLAnnotType::Widget) a->setObject(Util::getAuthor(), QStringLiteral("T"));
    return a;
}

// Without quadPoints the key stays absent. Rotate is stored as an integer here, while
// linkAnnotationWithRect stores a double, so readers should convert the value and not test its
// type.
QYLPDFAnnotationPtr QYLAnnotationBuilder::textMarkupAnnotation(const QVariantList &rect, const QString &subtype,
                                                               const QVariantList &color,
                                                               const std::optional<QVariantList> &quadPoints, int rotate)
{
    QYLPDFAnnotationPtr a = baseAnnotation(rect, subtype, color);
    if (quadPoints) a->setObject(*quadPoints, QStringLiteral("QuadPoints"));
    a->setObject(QVariant(qint64(rotate)), QStringLiteral("Rotate"));
    return a;
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::lineAnnotationWithStartPoint(const QPointF &start, const QPointF &end,
                                                                       const QYLColor &color, double lineWith)
{
    // Rect needs ordered corners but L keeps the direction drawn. From (100, 50) to (20, 90) the
    // box spans 20 to 100 across and 50 to 90 up, while L stays 100 50 20 90.
    const QRectF box = QRectF(start, end).normalized();
    QYLPDFAnnotationPtr a = baseAnnotation(QYLRectToNumberArray(box), QStringLiteral("Line"),
                                           QYLColorComponentArray(color));
    a->setObject(QVariantList { QYLNumberValue(start.x()), QYLNumberValue(start.y()), QYLNumberValue(end.x()),
                                QYLNumberValue(end.y()) },
                 QStringLiteral("L"));
    setBorder(a, lineWith);
    return a;
}

// The type goes in as the annotation's subtype, so one function serves the shapes that need no
// more than a rectangle, a color and a border.
QYLPDFAnnotationPtr QYLAnnotationBuilder::shapeAnnotationWithRect(const QRectF &rect, const QYLColor &color,
                                                                  double lineWith, const QString &type)
{
    QYLPDFAnnotationPtr a = baseAnnotation(QYLRectToNumberArray(rect), type, QYLColorComponentArray(color));
    setBorder(a, lineWith);
    return a;
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::inkAnnotationWithColor(const QYLColor &color, double lineWith)
{
    QYLPDFAnnotationPtr a = baseAnnotation(kZeroRect, QStringLiteral("Ink"), QYLColorComponentArray(color));
    setBorder(a, lineWith);
    // The list is present from the start but empty, and Rect is zero until strokes are supplied.
    a->setObject(QVariantList(), QStringLiteral("InkList"));
    return a;
}

// EraseInk, like LassoInk below, is not a subtype of the PDF standard. Both get the base keys
// only: no color, no border and a zero Rect.
QYLPDFAnnotationPtr QYLAnnotationBuilder::eraseAnnotation()
{
    return baseAnnotation(kZeroRect, QStringLiteral("EraseInk"), std::nullopt);
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::lassoAnnotation()
{
    return baseAnnotation(kZeroRect, QStringLiteral("LassoInk"), std::nullopt);
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::textAnnotationWithRect(const QRectF &rect, const QYLColor &color,
                                                                 double lineWith, const QString &content)
{
    QYLPDFAnnotationPtr a = baseAnnotation(QYLRectToNumberArray(rect), QStringLiteral("FreeText"),
                                           QYLColorComponentArray(color));
    setBorder(a, lineWith);
    a->setObject(content, QStringLiteral("Contents"));
    // The text's look is fixed here: red fill, Helv at 12 points. The color argument goes to C
    // alone and does not change the color of the text.
    a->setObject(QStringLiteral("1 0 0 rg /Helv 12 Tf"), QStringLiteral("DA"));
    return a;
}

// A free text annotation whose intent, IT, marks it as a callout; the other keys are those of
// textAnnotationWithRect.
QYLPDFAnnotationPtr QYLAnnotationBuilder::freeTextCalloutAnnotationWithRect(const QRectF &rect, const QYLColor &color,
                                                                            double lineWith, const QString &content)
{
    QYLPDFAnnotationPtr a = textAnnotationWithRect(rect, color, lineWith, content);
    a->setObject(QYLPDFValue::name(QStringLiteral("FreeTextCallout")), QStringLiteral("IT"));
    return a;
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::noteAnnotationWithRect(const QRectF &rect, const QString &content)
{
    QYLPDFAnnotationPtr a = baseAnnotation(QYLRectToNumberArray(rect), QStringLiteral("Text"), rgb(0.99, 0.93, 0.55));
    a->setObject(content, QStringLiteral("Contents"));
    return a;
}

// A note that answers another annotation, built without a color. With a null irt it is an ordinary
// note that has no IRT key.
QYLPDFAnnotationPtr QYLAnnotationBuilder::noteAnnotationWithRect(const QRectF &rect, const QString &content,
                                                                 const QYLPDFAnnotationPtr &irt)
{
    QYLPDFAnnotationPtr a = baseAnnotation(QYLRectToNumberArray(rect), QStringLiteral("Text"), std::nullopt);
    a->setObject(content, QStringLiteral("Contents"));
    if (irt) {
        // The parent is stored as a reference made from its number, generation and object ID, not
        // as the object itself. Those values are copied now, so the parent must already have its
        // final ones when the reply is built.
        QYLIndirectObjectPtr ref = QYLIndirectObject::create(irt->num(), irt->gen());
        ref->setObjectID(irt->objectID());
        a->setObject(QVariant::fromValue(ref), QStringLiteral("IRT"));
    }
    return a;
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::stampAnnotationWithRect(const QRectF &rect, const QYLColor &color,
                                                                  const QString &stampName)
{
    QYLPDFAnnotationPtr a = baseAnnotation(QYLRectToNumberArray(rect), QStringLiteral("Stamp"),
                                           QYLColorComponentArray(color));
    a->setObject(QYLPDFValue::name(stampName), QStringLiteral("Name"));
    return a;
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::customStampAnnotationWithRect(const QRectF &rect, const QImage &image)
{
    QYLPDFAnnotationPtr a = baseAnnotation(QYLRectToNumberArray(rect), QStringLiteral("Stamp"), std::nullopt);
    a->setObject(QYLPDFValue::name(QStringLiteral("CustomStamp")), QStringLiteral("Name"));
    // A null image leaves the Image key out, so readers must cope with a custom stamp that has
    // none.
    if (!image.isNull()) a->setObject(image, QStringLiteral("Image"));
    return a;
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::soundAnnotationWithRect(const QRectF &rect, const QYLColor &color,
                                                                  const QString &soundName)
{
    QYLPDFAnnotationPtr a = baseAnnotation(QYLRectToNumberArray(rect), QStringLiteral("Sound"),
                                           QYLColorComponentArray(color));
    a->setObject(QYLPDFValue::name(soundName), QStringLiteral("Name"));
    return a;
}

// As with polyLineAnnotationWithColor, no vertices are set and Rect is zero; the caller adds both
// once the points are known.
QYLPDFAnnotationPtr QYLAnnotationBuilder::polygonAnnotationWithColor(const QYLColor &color, double lineWith)
{
    QYLPDFAnnotationPtr a = baseAnnotation(kZeroRect, QStringLiteral("Polygon"), QYLColorComponentArray(color));
    setBorder(a, lineWith);
    return a;
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::polyLineAnnotationWithColor(const QYLColor &color, double lineWith)
{
    QYLPDFAnnotationPtr a = baseAnnotation(kZeroRect, QStringLiteral("PolyLine"), QYLColorComponentArray(color));
    setBorder(a, lineWith);
    return a;
}

// The page serves only for its current selection and rotation. Rect is always the caller's rect,
// even when the selection supplies QuadPoints; without a page Rotate is 0, and an invalid
// pageTarget leaves the link without an action.
QYLPDFAnnotationPtr QYLAnnotationBuilder::linkAnnotationWithRect(const QRectF &rect, const QVariant &pageTarget,
                                                                 const QYLPDFPagePtr &inPage, const QYLColor &color,
                                                                 double lineWith)
{
    QYLPDFAnnotationPtr a = baseAnnotation(QYLRectToNumberArray(rect), QStringLiteral("Link"),
                                           QYLColorComponentArray(color));
    if (inPage) {
        const QList<QRectF> rects = getRectsFromPage(inPage);
        if (!rects.isEmpty()) a->setObject(getQuadPoint(rects), QStringLiteral("QuadPoints"));
        a->setObject(QVariant(double(static_cast<int>(inPage->pageRotate()))), QStringLiteral("Rotate"));
    } else {
        a->setObject(QVariant(0.0), QStringLiteral("Rotate"));
    }
    if (pageTarget.isValid()) a->setObject(pageTarget, QStringLiteral("A"));
    setBorder(a, lineWith);
    return a;
}

// Restores a saved signature and places it centred on touchPoint, a tenth of the page's width
// wide. When the saved data is empty or cannot be restored, or there is no page, the annotation is
// returned without being placed.
QYLPDFAnnotationPtr QYLAnnotationBuilder::signatureAnnotationWithTouchPoint(const QPointF &touchPoint,
                                                                            const QYLColor &color, double lineWith,
                                                                            const QByteArray &currentSignature,
                                                                            const QYLPDFPagePtr &page)
{
    QYLPDFAnnotationPtr a = baseAnnotation(kZeroRect, QStringLiteral("Ink"), QYLColorComponentArray(color));
    a->setObject(QStringLiteral("Y"), QStringLiteral("InkSignature"));
    setBorder(a, lineWith);
    if (currentSignature.isEmpty() || !a->restoreAnnotation(currentSignature)) return a;
    // Restoring may bring in saved values, so the dates and author set by baseAnnotation are
    // written again. This has to stay after restoreAnnotation.
    const QString now = Util::PDFDateStringFromDate(QDateTime::currentDateTimeUtc());
    a->setObject(now, QStringLiteral("CreationDate"));
    a->setObject(now, QStringLiteral("M"));
    a->setObject(Util::getAuthor(), QStringLiteral("T"));
    if (!page) return a;

    // The saved Rect gives the signature's size, and s is its target width. With a page 600 wide s
    // is 60; a signature 120 by 40 then gets z = 2 and ends up 60 by 20.
    const QRectF r = QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect")));
    const double s = page->pageMediabox().width() / 10;
    // Without a width there is no scale to place it by.
    if (r.width() == 0 || !(s > 0)) return a;
    const double z = static_cast<float>(r.width() / s);
    const QTransform inverse = page->pageCTM(z, 0).inverted();
    const QRectF r1 = inverse.mapRect(r);
    // The shift that centres the box: its middle moves to the touch point across, and its top goes
    // half the scaled height before it. In the example that half is 10, from 0.5 * (40 * 60 /
    // 120).
    const double tx = touchPoint.x() - r1.center().x();
    const double ty = touchPoint.y() - 0.5 * (r.height() * s / r.width()) - r1.top();
    const QRectF r2 = r1.translated(tx, ty);

    QVariantList strokes;
    for (const QVariant &stroke : QYLPDFValue::resolved(a->objectForKey(QStringLiteral("InkList"))).toList()) {
        const QVariantList values = QYLPDFValue::resolved(stroke).toList();
        QVariantList placed;
        placed.reserve(values.size());
        for (qsizetype i = 0; i + 1 < values.size(); i += 2) {
            // Points take the same inverse transform and the same shift as Rect; if one changed
            // without the other, the strokes would leave their box.
            const QPointF p = inverse.map(QPointF(values.at(i).toDouble(), values.at(i + 1).toDouble()))
                              + QPointF(tx, ty);
            placed << QYLNumberValue(p.x()) << QYLNumberValue(p.y());
        }
        // The loop reads x and y in pairs, so a leftover value without a partner is carried over
        // unchanged.
        if (values.size() % 2) placed << values.last();
        strokes.append(QVariant(placed));
    }
    a->setObject(strokes, QStringLiteral("InkList"));
    a->setObject(QYLRectToNumberArray(r2), QStringLiteral("Rect"));
    return a;
}

// Markups ---------------------------------------------------------------------------------

QList<QRectF> QYLAnnotationBuilder::getRectsFromPage(const QYLPDFPagePtr &page)
{
    // A null page gives an empty list, the same as a page with nothing selected, so callers can
    // test both cases with isEmpty.
    QList<QRectF> rects;
    if (!page) return rects;
    const int count = page->numberOfSelectionRect();
    for (int i = 0; i < count; ++i) rects.append(page->selectionRectAtIndex(i));
    return rects;
}

QVariantList QYLAnnotationBuilder::getRectBoundSelectText(const QList<QRectF> &rects)
{
    if (rects.isEmpty()) return kZeroRect;
    // Rects are normalized first because a negative width or height would upset the union.
    QRectF bound = rects.first().normalized();
    for (const QRectF &r : rects) bound = bound.united(r.normalized());
    return QYLRectToNumberArray(bound);
}

QVariantList QYLAnnotationBuilder::getQuadPoint(const QList<QRectF> &rects)
{
    // Works on a copy, so the caller's rects stay as they were.
    QList<QRectF> q = rects;
    if (q.size() >= 2) {
        for (qsizetype i = 0; i < q.size() - 1; ++i) {
            QRectF cur = q.at(i);
            bool united = false;
            for (qsizetype c = i + 1; c < q.size(); ++c) {
                const QRectF overlap = cur.normalized() & q.at(c).normalized();
                // More than 0.7 of cur's height must be shared. With cur 10 high, an overlap of 8
                // joins the two and one of 7 does not, which keeps neighbouring lines apart when
                // they only slightly overlap.
                if (!overlap.isEmpty() && overlap.height() > 0.7 * cur.normalized().height()) {
                    cur = cur.normalized() | q.at(c).normalized();
                    q.removeAt(c);
                    united = true;
                }
            }
            if (united) q[i] = cur;
        }
    }
    QVariantList out;
    out.reserve(q.size() * 8);
    for (const QRectF &r : q) {
        // Eight numbers for each rect, the y + h edge first and left before right. For x 10, y 20,
        // width 100 and height 12 they are 10 32 110 32 10 20 110 20. The order is not a walk
        // round the outline, and readers of QuadPoints depend on it.
        const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
        out << QYLNumberValue(x) << QYLNumberValue(y + h) << QYLNumberValue(x + w) << QYLNumberValue(y + h)
            << QYLNumberValue(x) << QYLNumberValue(y) << QYLNumberValue(x + w) << QYLNumberValue(y);
    }
    return out;
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::markupAnnotationInPage(const QYLPDFPagePtr &page, const QYLColor &color,
                                                                 const QString &subtype)
{
    const QVariantList c = QYLColorComponentArray(color);
    const QList<QRectF> rects = getRectsFromPage(page);
    // No page, or nothing selected on it: the empty markup the editor fills in.
    if (rects.isEmpty()) return textMarkupAnnotation(kZeroRect, subtype, c, std::nullopt, 0);
    // Rect bounds the whole selection while QuadPoints keeps its separate lines. The page is not
    // null here, since a null one yields no rects and has returned above.
    return textMarkupAnnotation(getRectBoundSelectText(rects), subtype, c, getQuadPoint(rects),
                                static_cast<int>(page->pageRotate()));
}

// The four subtypes differ in name and color alone: highlights are pale green, the other three
// red.
QYLPDFAnnotationPtr QYLAnnotationBuilder::highlightAnnotationInPage(const QYLPDFPagePtr &page)
{
    return markupAnnotationInPage(page, QYLColor::rgb(0.81, 0.96, 0.65), QStringLiteral("Highlight"));
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::strikeoutAnnotationInPage(const QYLPDFPagePtr &page)
{
    return markupAnnotationInPage(page, QYLColor::rgb(1, 0, 0), QStringLiteral("StrikeOut"));
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::underlineAnnotationInPage(const QYLPDFPagePtr &page)
{
    return markupAnnotationInPage(page, QYLColor::rgb(1, 0, 0), QStringLiteral("Underline"));
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::squigglyAnnotationInPage(const QYLPDFPagePtr &page)
{
    return markupAnnotationInPage(page, QYLColor::rgb(1, 0, 0), QStringLiteral("Squiggly"));
}

// Joins the page's selection with the markups of the same subtype that it overlaps, and puts one
// markup in their place. Without a page or a selection it returns nullptr and leaves the page and
// merged untouched. When no markup overlaps, the selection becomes a markup of its own.
QYLPDFAnnotationPtr QYLAnnotationBuilder::extendMarkupAnnotationInPage(const QYLPDFPagePtr &page, const QString &subtype,
                                                                       QList<QYLPDFAnnotationPtr> *merged)
{
    if (!page) return nullptr;
    const QList<QRectF> selection = getRectsFromPage(page);
    if (selection.isEmpty()) return nullptr;
    // A quad counts as hit when a selection rect shares at least 0.7 of the quad's height. The
    // width shared does not matter as long as it is above zero, so touching one word of a line is
    // enough.
    const auto overlaps = [&selection](const QRectF &quad) {
        const QRectF q = quad.normalized();
        for (const QRectF &r : selection) {
            const QRectF overlap = q & r.normalized();
            if (!overlap.isEmpty() && overlap.height() >= 0.7 * q.height()) return true;
        }
        return false;
    };
    QList<QYLPDFAnnotationPtr> taken;
    QList<QRectF> rects = selection;
    // Markups are only collected here and removed further down, so the page is not changed during
    // the walk.
    for (const QYLPDFAnnotationPtr &a : page->markupAnnotations()) {
        if (a->subtypeName() != subtype) continue;
        const QList<QRectF> quads = QYLQuadPointsToRects(a->objectForKey(QStringLiteral("QuadPoints")));
        if (std::none_of(quads.begin(), quads.end(), overlaps)) continue;
        taken << a;
        // All quads of a hit markup are kept, not just those hit: extending one line of a
        // three-line highlight preserves the other two.
        rects << quads;
    }
    // Rects of one line (overlapping by more than 0.7 of a height) become one, until none is left to unite.
    for (bool united = true; united;) {
        united = false;
        for (qsizetype i = 0; i < rects.size() && !united; ++i)
            for (qsizetype c = i + 1; c < rects.size() && !united; ++c) {
                // The smaller height is the measure, so rects 10 and 20 high join when they share
                // 8. Each union removes one rect, which ends the outer loop, and the search
                // restarts because a grown rect may now reach one it missed before. The test in
                // getQuadPoint is no looser than this one, so it finds nothing more to join.
                const QRectF a = rects.at(i).normalized(), b = rects.at(c).normalized();
                const QRectF overlap = a & b;
                if (overlap.isEmpty() || overlap.height() <= 0.7 * std::min(a.height(), b.height())) continue;
                rects[i] = a | b;
                rects.removeAt(c);
                united = true;
            }
    }
    QVariantList colour = QYLColorComponentArray(QYLColor::rgb(0.81, 0.96, 0.65));
    // The first markup taken decides the color of the result; the colors of the others are
    // dropped.
    if (!taken.isEmpty()) colour = QYLPDFValue::resolved(taken.first()->objectForKey(QStringLiteral("C"))).toList();
    QYLPDFAnnotationPtr result = textMarkupAnnotation(getRectBoundSelectText(rects), subtype, colour, getQuadPoint(rects),
                                                      static_cast<int>(page->pageRotate()));
    // The first markup taken that has text passes on its text, creation date and author. M keeps
    // the current time, and if none has text the result also keeps its new date and author.
    QYLPDFAnnotationPtr withContents;
    for (const QYLPDFAnnotationPtr &a : std::as_const(taken))
        if (!a->objectForKey(QStringLiteral("Contents")).toString().isEmpty()) {
            withContents = a;
            break;
        }
    if (withContents)
        for (const char *key : { "Contents", "CreationDate", "T" })
            if (!QYLPDFValue::isNull(withContents->objectForKey(QString::fromLatin1(key))))
                result->setObject(withContents->objectForKey(QString::fromLatin1(key)), QString::fromLatin1(key));
    // Replies are read before their parents leave the page.
    QList<QYLPDFAnnotationPtr> replies;
    for (const QYLPDFAnnotationPtr &a : std::as_const(taken)) replies << page->loadCommentForAnnotation(a);
    for (const QYLPDFAnnotationPtr &a : std::as_const(taken)) page->removeAnnotation(a);
    if (!page->addAnnotation(result)) return nullptr;
    // The result can hold only one text, so the texts of the other markups survive as replies to
    // it. They are built after addAnnotation because each one copies the result's number and
    // object ID.
    for (const QYLPDFAnnotationPtr &a : std::as_const(taken)) {
        if (a == withContents) continue;
        const QString text = a->objectForKey(QStringLiteral("Contents")).toString();
        if (text.isEmpty()) continue;
        QYLPDFAnnotationPtr reply =
            noteAnnotationWithRect(QYLRectFromNumberArray(result->objectForKey(QStringLiteral("Rect"))), text, result);
        page->addAnnotation(reply);
    }
    for (const QYLPDFAnnotationPtr &reply : std::as_const(replies)) {
        // Existing replies still point to the markups just removed. They are pointed at the result
        // instead, or their threads would lose their parent.
        QYLIndirectObjectPtr ref = QYLIndirectObject::create(result->num(), result->gen());
        ref->setObjectID(result->objectID());
        reply->setObject(QVariant::fromValue(ref), QStringLiteral("IRT"));
        page->updateAnnotation(reply);
    }
    page->updateAnnotation(result);
    // Hands back the markups that were replaced, which are no longer on the page; the list is
    // empty if the selection overlapped none.
    if (merged) *merged = taken;
    return result;
}

// The subtype also selects what can be merged, here and in the three functions below: extending a
// highlight leaves a strikeout on the same words alone.
QYLPDFAnnotationPtr QYLAnnotationBuilder::extendHighlightAnnotationInPage(const QYLPDFPagePtr &page, QList<QYLPDFAnnotationPtr> *merged)
{
    return extendMarkupAnnotationInPage(page, QStringLiteral("Highlight"), merged);
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::extendStrikeoutAnnotationInPage(const QYLPDFPagePtr &page, QList<QYLPDFAnnotationPtr> *merged)
{
    return extendMarkupAnnotationInPage(page, QStringLiteral("StrikeOut"), merged);
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::extendUnderlineAnnotationInPage(const QYLPDFPagePtr &page, QList<QYLPDFAnnotationPtr> *merged)
{
    return extendMarkupAnnotationInPage(page, QStringLiteral("Underline"), merged);
}

QYLPDFAnnotationPtr QYLAnnotationBuilder::extendSquigglyAnnotationInPage(const QYLPDFPagePtr &page, QList<QYLPDFAnnotationPtr> *merged)
{
    return extendMarkupAnnotationInPage(page, QStringLiteral("Squiggly"), merged);
}
