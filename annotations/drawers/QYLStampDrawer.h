#pragma once
// Stamps: the annotation's appearance stream when it has one, else its picture (an image
// stamp not saved yet, or the picture its appearance holds), else a label in the style
// the stamp style list gives its name: a rounded box (an arrow pointing left for the
// sign-here stamps) with a white-to-colour gradient, an outline and the style's text;
// dynamic stamps ("#D") add a line with the author and the creation time.
#include "model/QYLAnnotationDrawer.h"

#include <QFont>
#include <QString>
#include <QVariantMap>

class QImageReader;
class QPaintDevice;

class QYLStampDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLStampDrawer(QYLPDFAnnotationPtr annotation);
    void drawContent(QYLDrawingContext &context) override;

    QString Name() const { return m_Name; }
    QString prefix() const { return m_prefix; }
    QVariantMap stampStyle() const { return m_stampStyle; }
    void setStampStyle(const QVariantMap &style) { m_stampStyle = style; }
    // YES for "SH" stamps, and once painted for "Witness", "InitialHere" and "SignHere".
    bool isSignHere() const { return m_prefix == QLatin1String("SH"); }

    // The label's text: the style's text, and for a dynamic stamp a second line
    // "By <T> at <CreationDate>" in the time format "HH:mm AP, MMM dd, yyyy" of the
    // default locale.
    QString labelText() const;

    // The corner radius a shape of height h uses for radius r: 0 up to 5, r / 3 up to 15,
    // r / 2 up to 25, r above.
    static qreal cornerRadius(qreal r, qreal h);
    static void QYLAddStampRoundedRectPath(QPainterPath &path, const QRectF &rect, qreal radius);
    static void QYLAddStampArrowPath(QPainterPath &path, const QRectF &rect, qreal radius, qreal tip);

    // The style's font ("Family" or "Family-Bold", "-Italic", "-BoldItalic") at `size`.
    static QFont fontOfStyle(const QString &name, qreal size);
    // The text's size with the font on the device (the screen's metrics without one).
    static QSizeF textSize(const QString &text, const QFont &font, QPaintDevice *device = nullptr);

    // Pictures of image stamps are decoded only up to this many megabytes of pixels; a
    // larger one is not drawn. Also bounded by QImageReader::allocationLimit().
    static int imageAllocationLimitMB();
    static void setImageAllocationLimitMB(int megabytes);
    // The picture in the bytes, or a null image (unreadable, or over the limit).
    static QImage decodeStampImage(const QByteArray &bytes);
    // The reader's picture, or a null image (unreadable, or its header's size over the limit).
    static QImage readImageWithinLimit(QImageReader &reader);

private:
    QString m_Name;
    QVariantMap m_stampStyle;
    QString m_prefix;
};
