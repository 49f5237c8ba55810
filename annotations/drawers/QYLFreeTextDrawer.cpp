/*
 * Draws a free text annotation: the callout line with its head, then the box, then the text. The
 * constructor reads most entries once into members, and the geometry methods work from these and
 * m_Rect, while drawContent reads C, Rotate and Contents from the annotation at draw time. An
 * annotation with an appearance is drawn from that instead. A change to CL must also reach m_CL,
 * as in translateAnnotationByDelta, or the drawer keeps using the old line.
 */
#include "annotations/drawers/QYLFreeTextDrawer.h"

#include "annotations/drawers/QYLCloudPath.h"
#include "annotations/drawers/QYLDrawerSupport.h"
#include "annotations/drawers/QYLLineEndings.h"
#include "foundation/QYLTextDocument.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/graphics/QYLPathAdditions.h"

#include <QAbstractTextDocumentLayout>
#include <QTextOption>
#include <cmath>

using namespace QYLDrawerSupport;

QYLFreeTextDrawer::QYLFreeTextDrawer(QYLPDFAnnotationPtr annotation) : QYLAnnotationDrawer(std::move(annotation))
{
    // These defaults come first so that a drawer without an annotation still has a font and a
    // colour.
    m_textFont = QYLFontFromDAString(QString());
    m_textColor = QYLColor::rgb(0, 0, 0);
    if (!m_annot) return;
    m_BE = m_annot->objectForKey(QStringLiteral("BE"));
    m_RD = numbers(m_annot->objectForKey(QStringLiteral("RD")));
    m_Q = QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("Q")));
    const QVariant rc = QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("RC")));
    if (QYLPDFValue::isString(rc)) m_RC = rc.toString();
    else if (QYLPDFValue::isBinaryString(rc)) m_RC = QString::fromUtf8(rc.toByteArray());
    const QVariant cl = m_annot->objectForKey(QStringLiteral("CL"));
    m_CL = numbers(cl);
    m_LE = QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("LE")));
    const QVariant da = QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("DA")));
    const QString daText = QYLPDFValue::isString(da) ? da.toString()
        : QYLPDFValue::isBinaryString(da) ? QString::fromLatin1(da.toByteArray()) : QString();
    m_textColor = QYLColorFromDAString(daText);
    m_textFont = QYLFontFromDAString(daText);
    // No callout line and no border style: no border.
    if (m_CL.isEmpty() && !QYLPDFValue::isDictionary(QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("BS")))))
        m_lineWidth = 0;
}

int QYLFreeTextDrawer::quadding() const
{
    return QYLPDFValue::isNumber(m_Q) ? int(m_Q.toDouble()) : 0;
}

// With Rect (0, 0, 100, 50), RD [5 6 7 8] and line width 2, RD leaves (5, 6, 88, 36) and the inset
// gives (6, 7, 86, 34). Half the line width is enough because a stroke is centred on its path.
QRectF QYLFreeTextDrawer::textDrawRect() const
{
    QRectF r = m_Rect;
    if (hasRD()) {
        const qreal l = m_RD[0], b = m_RD[1], rr = m_RD[2], t = m_RD[3];
        r = QRectF(r.x() + l, r.y() + b, r.width() - (l + rr), r.height() - (b + t));
    }
    // The null rectangle when the border leaves no room.
    return CGRectInset(r, m_lineWidth / 2, m_lineWidth / 2);
}

// The inverse of textDrawRect: with the same values (6, 7, 86, 34) grows back to (0, 0, 100, 50).
// It cannot recover a Rect whose inset came out null.
QRectF QYLFreeTextDrawer::annotRectFromTextRect(const QRectF &t) const
{
    const qreal half = m_lineWidth / 2;
    QRectF r(t.x() - half, t.y() - half, t.width() + 2 * half, t.height() + 2 * half);
    if (hasRD()) {
        const qreal l = m_RD[0], b = m_RD[1], rr = m_RD[2], tp = m_RD[3];
        r = QRectF(r.x() - l, r.y() - b, r.width() + l + rr, r.height() + b + tp);
    }
    return r;
}

// Reads m_CL without a size check, so it must hold at least four numbers. p1 is the end that
// carries the head. With four numbers p2 and p3 are the same point and the line has one visible
// segment.
void QYLFreeTextDrawer::calloutPoints(QPointF *p1, QPointF *p2, QPointF *p3) const
{
    *p1 = QPointF(m_CL[0], m_CL[1]);
    if (m_CL.size() == 6) {
        *p2 = QPointF(m_CL[2], m_CL[3]);
        *p3 = QPointF(m_CL[4], m_CL[5]);
    } else {
        *p2 = *p3 = QPointF(m_CL[2], m_CL[3]);
    }
}

QPainterPath QYLFreeTextDrawer::calloutPath() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (!hasCallout()) return path;
    QPointF p1, p2, p3;
    calloutPoints(&p1, &p2, &p3);
    // One bad coordinate gives an empty path, which drawContent and newDrawBorderPathRef2 treat as
    // no callout.
    if (!isFinite(p1) || !isFinite(p2) || !isFinite(p3)) return path;
    path.moveTo(p3);
    path.lineTo(p2);
    path.lineTo(p1);
    return path;
}

QString QYLFreeTextDrawer::endingName() const
{
    // In an array only the first name is used, as the head is drawn at the first callout point.
    if (QYLPDFValue::isArray(m_LE)) {
        const QVariantList list = m_LE.toList();
        return list.isEmpty() ? QString() : nameOf(list.first());
    }
    return nameOf(m_LE);
}

void QYLFreeTextDrawer::drawCloudLineFrom(QPainterPath &path, const QPointF &from, const QPointF &to,
                                          const QString &side, const QRectF &clip, qreal margin)
{
    // QRectF::isNull() is true for a default rectangle, which becomes CGRectNull here because that
    // is what addSide takes as no clip.
    QYLCloudPath::addSide(path, from, to, side, clip.isNull() ? CGRectNull() : clip, margin);
}

void QYLFreeTextDrawer::drawContent(QYLDrawingContext &context)
{
    const QRectF t = textDrawRect();
    const QRectF clip = usableClip(context);
    if (!isFinite(t) || CGRectIsEmpty(t)) return;
    // A tile that holds only the callout line still draws it.
    const QPainterPath callout = calloutPath();
    // A line width of 2 gives a margin of 14. The head reaches past the bounds of the bare line,
    // so testing without a margin could skip a tile that holds part of it.
    const qreal margin = 2 * m_lineWidth + 8 + m_lineWidth;
    if (!meetsClip(t, clip, m_lineWidth) && (callout.isEmpty() || !meetsClip(callout.boundingRect(), clip, margin))) return;
    context.saveGState();
    // This branch returns early, so it restores the graphics state itself.
    if (m_annot && m_annot->hasAP()) {
        m_annot->drawInContext(&context);
        context.restoreGState();
        return;
    }
    context.setStrokeColor(m_textColor);
    if (m_annot && QYLPDFValue::isArray(QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("C")))))
        context.setFillColor(m_C);

    // Callout line and head.
    QPainterPath line = callout;
    if (!line.isEmpty()) {
        const QString name = endingName();
        if (!name.isEmpty()) {
            QPointF p1, p2, p3;
            calloutPoints(&p1, &p2, &p3);
            const qreal angle = QYLSegmentAngle(p2.x(), p2.y(), p1.x(), p1.y()) + M_PI;
            bool closed = false;
            const QPainterPath head = QYLLineEndingPath(name, &closed, p1.x(), p1.y(), angle, m_lineWidth);
            if (!head.isEmpty()) {
                // A closed head is filled first; its outline then joins the line, so that one
                // stroke below draws both.
                if (closed) context.fillPath(head);
                line.addPath(head);
            }
        }
        strokePath(context, line);
    }

    // Box.
    QPainterPath box;
    if (isCloudy(m_BE)) box = QYLCloudPath::rectangle(t, clip, m_lineWidth);
    else box.addRect(t);
    box.setFillRule(Qt::WindingFill);
    context.fillPath(box);
    strokePath(context, box);
    // Clears any dash the border strokes left in the context.
    context.setLineDash(0, {});

    // Text frame: y down for the text, turned back for a page rotation.
    QRectF r(t.x() + 2, t.y(), t.width() - 4, t.height());
    context.setFillColor(m_textColor);
    context.saveGState();
    context.scaleCTM(1, -1);
    // After the flip a box with y = 10 and height 20 spans -30 to -10, so its new y is the negated
    // old bottom.
    r = QRectF(r.x(), -r.bottom(), r.width(), r.height());
    const double rotate = m_annot ? rotateOf(*m_annot) : 0;
    // m turns the frame and its inverse turns the context, so the frame stays in place on the page
    // while the text runs in another direction. At 90 degrees a 40 by 20 frame becomes 20 by 40,
    // and lines wrap at 20. Only whole degrees are applied.
    if (rotate != 0 && rotate == std::floor(rotate)) {
        const double a = QYLDegreesToRadians(rotate);
        const double c = std::cos(a), s = std::sin(a);
        const QTransform m(c, s, -s, c, 0, 0);
        context.concatCTM(m.inverted());
        r = m.mapRect(r);
    }
    QPainter *painter = context.painter();
    // Rich text wins over Contents and is drawn even when m_skipDrawTextContents is set.
    if (!m_RC.isEmpty()) {
        QYLTextDocument document;
        document.setDocumentMargin(0);
        document.setHtml(m_RC);
        document.setTextWidth(std::max<qreal>(r.width(), 0));
        painter->save();
        // The layout draws from (0, 0), so the painter moves to the frame's corner. The clip then
        // cuts off text that is taller than the frame.
        painter->translate(r.topLeft());
        QAbstractTextDocumentLayout::PaintContext paint;
        paint.clip = QRectF(0, 0, r.width(), r.height());
        painter->setClipRect(paint.clip, Qt::IntersectClip);
        document.documentLayout()->draw(painter, paint);
        painter->restore();
    } else if (!m_skipDrawTextContents && m_annot) {
        const QVariant contents = QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("Contents")));
        const QString text = QYLPDFValue::isString(contents) ? contents.toString()
            : QYLPDFValue::isBinaryString(contents) ? QString::fromUtf8(contents.toByteArray()) : QString();
        if (!text.isEmpty() && r.width() > 0) {
            const int q = quadding();
            // Values other than 1 and 2 align left, and so does a Q that is no number, for which
            // quadding() returns 0.
            const Qt::Alignment align = q == 1 ? Qt::AlignHCenter : q == 2 ? Qt::AlignRight : Qt::AlignLeft;
            painter->save();
            painter->setFont(m_textFont);
            QPen pen(m_textColor.toQColor());
            painter->setPen(pen);
            painter->drawText(r, int(align | Qt::AlignTop | Qt::TextWordWrap), text);
            painter->restore();
        }
    }
    // The first restore ends the flip and rotation of the text frame, the second the state saved
    // before anything was drawn.
    context.restoreGState();
    context.restoreGState();
}

QPainterPath QYLFreeTextDrawer::newDrawBorderPathRef2() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const QPainterPath line = calloutPath();
    // The outline is 2 wider than the line itself, so a line of width 1 gives a band 3 wide.
    if (!line.isEmpty()) path.addPath(QYLPathAdditions::strokeOutline(line, m_lineWidth + 2, Qt::SquareCap, Qt::MiterJoin, 0));
    QRectF r = m_Rect;
    // Unlike textDrawRect, this box is not inset by half the line width, so it takes in the outer
    // half of the border.
    if (hasRD()) r = QRectF(r.x() + m_RD[0], r.y() + m_RD[1], r.width() - (m_RD[0] + m_RD[2]), r.height() - (m_RD[1] + m_RD[3]));
    if (isFinite(r)) path.addRect(CGRectStandardize(r));
    return path;
}

void QYLFreeTextDrawer::translateAnnotationByDelta(const QPointF &delta)
{
    QYLAnnotationDrawer::translateAnnotationByDelta(delta);
    if (!m_annot) return;
    const QVariant cl = QYLPDFValue::resolved(m_annot->objectForKey(QStringLiteral("CL")));
    if (!QYLPDFValue::isArray(cl)) return;
    const QList<qreal> n = numbers(cl);
    QVariantList moved;
    // Even positions are x and odd ones y: [10 20 30 40] moved by (5, -3) becomes [15 17 35 37].
    // RD holds distances from the edges of Rect, so a move leaves it as it is.
    for (qsizetype i = 0; i < n.size(); ++i) moved.append(QYLNumberValue(float(n[i] + (i % 2 ? delta.y() : delta.x()))));
    m_annot->setObject(moved, QStringLiteral("CL"));
    // calloutPath reads m_CL and not the annotation, so the copy is renewed here.
    m_CL = numbers(moved);
}
