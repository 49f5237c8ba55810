#pragma once
// QYLPDFOSStampAnnotation: a rubber stamp (kind 256). It draws from its appearance stream when
// it has one that can be drawn, else from its image, else as vector art: a green check mark for
// the subject "Accepted", a red cross for "Rejected" (both exactly so written), and otherwise
// a framed, tinted box with the subject and an optional second line (subtext); the signature
// subjects ("Initial Here", "Sign Here", "Witness") get a box with a pointed left end.
//
// Subjects compare by their normalised form: letters, marks and digits only, lower-cased
// ("Not Approved" -> "notapproved"). The standard subjects carry a name prefix, "SB" or "SH",
// with which /Name is written ("/Name /SBNotApproved") and read back.
//
// Writing: "<</Type /Annot /Subtype /Stamp /F 4 /C[r g b]/CA a /Rect [...] /Name /SB...
// /Subj (...) /QYLPDFOSSubtext (...)", the common tail and ">>", followed by the objects of an
// appearance stream drawn from the stamp itself, unless the writer hands in the number of an
// existing stream to refer to. The stamp's own colour and opacity are written.
//
// Vector art is drawn in the y-up user space of a page: box (x, y, w, h) with y growing up.
// Text is laid out with the kit's text layout (QYLPDFOSAnnotationText) and stretched to its box.
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/helpers/QYLPDFOSImageAdditions.h"

#include <QHash>
#include <QImage>
#include <QMetaType>
#include <QTransform>

// A stamp's image and the orientation it is shown with.
struct QYLPDFOSStampImage {
    QImage image;
    QYLPDFOSImageOrientation orientation = QYLPDFOSImageOrientation::Up;
    bool operator==(const QYLPDFOSStampImage &o) const { return orientation == o.orientation && image == o.image; }
};
Q_DECLARE_METATYPE(QYLPDFOSStampImage)

class QYLPDFOSStampAnnotation : public QYLPDFOSAnnotation {
    QYLPDFOS_MODEL(QYLPDFOSStampAnnotation)

public:
    QYLPDFOSStampAnnotation();

    static QStringList supportedTypes() { return {QStringLiteral("Stamp")}; }
    static bool isWriteable() { return true; }
    bool classIsWriteable() const override { return isWriteable(); }

    // ---- class operations
    // The subject's letters, marks and digits, lower-cased.
    static QString normalizedSubject(const QString &subject);
    // The subject's letters, marks and digits (case kept).
    static QString alphanumericSubject(const QString &subject);
    static QYLColor stampColorForSubject(const QString &subject);
    // Prefix -> the standard subjects written with it.
    static const QHash<QString, QStringList> &prefixDictionary();
    // "SB", "SH" or a null QString.
    static QString PDFNamePrefixForSubject(const QString &subject);
    static bool IsSignatureSubject(const QString &subject);

    // ---- making stamps
    static std::shared_ptr<QYLPDFOSStampAnnotation> create();
    // The subject (stored without marking dirty) and its standard colour (which marks dirty).
    static std::shared_ptr<QYLPDFOSStampAnnotation> createWithSubject(const QString &subject);
    static std::shared_ptr<QYLPDFOSStampAnnotation> createWithAnnotationDictionary(
        const PDFReaderDictionary &dictionary, const PDFReaderArray &annots = {});
    void initWithSubject(const QString &subject);
    void initWithAnnotationDictionary(const PDFReaderDictionary &dictionary, const PDFReaderArray &annots) override;
    bool initWithLegacyCoder(KeyedUnarchiver &coder) override;

    // ---- properties
    QString subject() const { return m_subject; }
    // Stores the subject and marks the stamp dirty.
    void setSubject(const QString &subject);
    QString subtext() const { return m_subtext; }
    void setSubtext(const QString &subtext) { m_subtext = subtext; }
    QImage image() const { return m_image.image; }
    QYLPDFOSImageOrientation imageOrientation() const { return m_image.orientation; }
    void setImage(const QImage &image, QYLPDFOSImageOrientation orientation = QYLPDFOSImageOrientation::Up);
    QYLPDFOSStampImage stampImage() const { return m_image; }
    void setStampImage(const QYLPDFOSStampImage &image) { m_image = image; }
    // All six fields 0 by default, which means "none".
    QTransform imageTransform() const { return m_imageTransform; }
    void setImageTransform(const QTransform &transform) { m_imageTransform = transform; }

    // ---- drawing
    void drawInContext(QYLDrawingContext *context) override;
    // The image branch's geometry for `box` and a clip of `clipSize`: the box the image is
    // drawn into (width and height swapped for the quarter-turn orientations) and the
    // transform concatenated before drawing.
    static QTransform imageDrawingTransform(const QRectF &box, const QSizeF &clipSize,
                                            QYLPDFOSImageOrientation orientation, const QTransform &imageTransform,
                                            QRectF *drawBox);
    // The framed box after the resize a rotation asks for (see the drawing code); the box itself
    // for rotation 0 and for turns that leave nothing to divide by.
    static QRectF rotatedFrameBox(const QRectF &box, quint64 rotation);

    // ---- writing
    QList<QByteArray> pdfDataRepresentationsWithOptions(const QVariantMap &options) override;
    QString description() const override;
    QYLPDFOSAnnotationPtr archivedPropertyCopy() const override;

private:
    void drawImageInContext(QYLDrawingContext *context);
    void drawVectorArtInContext(QYLDrawingContext *context);
    void drawFramedBoxInContext(QYLDrawingContext *context);

    QString m_subject;
    QString m_subtext;
    QYLPDFOSStampImage m_image;
    QTransform m_imageTransform = QTransform(0, 0, 0, 0, 0, 0);
};
