#pragma once
// FreeText and callouts: the callout line with its head, the box (plain or cloudy) and
// the text, rich ("RC", laid out by a QYLTextDocument that loads no resources) or plain
// ("Contents" in the DA font and colour, aligned by "Q"). An annotation with an appearance
// stream is drawn from the stream alone. Also the free text editor's calculator of the text
// rectangle inside Rect and of the Rect that belongs to a text rectangle.
//
// Inputs beyond the standard forms: a "CL" of 4 numbers is tip and end (the knee is the
// end), other lengths but 6 draw no line; an "RD" of other than 4 numbers counts as absent;
// an empty "LE" array draws no head.
#include "model/QYLAnnotationDrawer.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QVariant>

class QYLFreeTextDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLFreeTextDrawer(QYLPDFAnnotationPtr annotation);
    void drawContent(QYLDrawingContext &context) override;
    QPainterPath newHitPathRef() const override { return newDrawBorderPathRef2(); }
    void translateAnnotationByDelta(const QPointF &delta) override;

    int quadding() const;
    // Rect less the RD margins, inset by half the border width, standardised; the null
    // rectangle when no room is left.
    QRectF textDrawRect() const;
    // The inverse of textDrawRect for a text rectangle of non-negative size.
    QRectF annotRectFromTextRect(const QRectF &textRect) const;
    // The callout's stroke outline (width + 2) and the rectangle of Rect less RD.
    QPainterPath newDrawBorderPathRef2() const;
    static void drawCloudLineFrom(QPainterPath &path, const QPointF &from, const QPointF &to, const QString &side,
                                  const QRectF &clip = QRectF(), qreal margin = 0);

    QFont textFont() const { return m_textFont; }
    QYLColor textColor() const { return m_textColor; }
    bool skipDrawTextContents() const { return m_skipDrawTextContents; }
    void setSkipDrawTextContents(bool skip) { m_skipDrawTextContents = skip; }
    QString RC() const { return m_RC; }

private:
    bool hasRD() const { return m_RD.size() == 4; }
    bool hasCallout() const { return m_CL.size() == 6 || m_CL.size() == 4; }
    // Tip, knee, end.
    void calloutPoints(QPointF *p1, QPointF *p2, QPointF *p3) const;
    QPainterPath calloutPath() const;
    QString endingName() const;

    QVariant m_BE;
    QList<qreal> m_RD;
    QList<qreal> m_CL;
    QVariant m_LE;
    QFont m_textFont;
    QYLColor m_textColor;
    QVariant m_Q;
    QString m_RC;
    bool m_skipDrawTextContents = false;
};
