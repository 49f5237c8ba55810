#pragma once
// QYLPDFOSFreeTextAnnotation: a free-text annotation (kind 8). It reads its font and colour from
// the dictionary's default-appearance string (/DA), /FontName, /FontSize and the style string
// (/DS), each later one overriding the earlier; draws its appearance stream when it has one and
// the stream can be drawn, else its own text inside its box; and writes its dictionary for the
// annotation writer.
//
// Font names read from a file go through a small map: "Helv" -> "Helvetica", "Cour" ->
// "Courier", "ComicSansMS" -> "Noteworthy"; any other name is kept. A size of 0 draws and
// writes as 12, an empty name as "Helvetica".
//
// Reading /DA: the font operand "/<name> <size> Tf" (a missing size reads as 0; #xx escapes of
// the name are decoded) and the colour
// "<r> <g> <b> rg" (other colour operators are not read, and leave the colour from /C).
// Reading /DS: "font: <name>" and "color: ... #RRGGBB".
//
// Writing: "<</Type /Annot /Subtype /FreeText /F 4 /FontName (Helvetica) /FontSize 20 /Rect [...]
// /DA (/Helvetica 20 Tf 0.000 0.000 0.000 rg) /BS <</Type /Border /W 0.0 >>" then the common tail
// and ">>". The font name is written as an escaped string after /FontName and as an escaped
// name inside /DA, so no name read from a file can break out of its token. No appearance
// stream is made.
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"

#include <QFont>
#include <optional>

class QYLPDFOSFreeTextAnnotation : public QYLPDFOSAnnotation {
    QYLPDFOS_MODEL(QYLPDFOSFreeTextAnnotation)

public:
    // Font "Helvetica" at 20 points, colour black, line width 0 (so a new one is dirty).
    QYLPDFOSFreeTextAnnotation();

    static QStringList supportedTypes() { return {QStringLiteral("FreeText")}; }
    static bool isWriteable() { return true; }
    bool classIsWriteable() const override { return isWriteable(); }

    static std::shared_ptr<QYLPDFOSFreeTextAnnotation> create();
    static std::shared_ptr<QYLPDFOSFreeTextAnnotation> createWithAnnotationDictionary(
        const PDFReaderDictionary &dictionary, const PDFReaderArray &annots = {});
    void initWithAnnotationDictionary(const PDFReaderDictionary &dictionary, const PDFReaderArray &annots) override;
    bool initWithLegacyCoder(KeyedUnarchiver &coder) override;

    // The font name map applied to names read from dictionaries.
    static QString mappedFontName(const QString &name);

    QString fontName() const { return m_fontName; }
    void setFontName(const QString &name) { m_fontName = name; }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size) { m_fontSize = size; }
    // fontName unless empty, else "Helvetica"; fontSize unless 0, else 12.
    QString defaultFontName() const;
    double defaultFontSize() const;
    // The font of defaultFontName() at defaultFontSize().
    QFont createDefaultFontRef() const;
    // The same font; nothing when it cannot be made.
    std::optional<QFont> defaultFont() const;

    void drawInContext(QYLDrawingContext *context) override;
    QList<QByteArray> pdfDataRepresentationsWithOptions(const QVariantMap &options) override;
    // "/DA (...)" with a colour, "" without.
    QString pdfAppearanceString() const;

    size_t hash() const;
    bool isEqualToAnnotation(const QYLPDFOSAnnotation &other) const;
    QString description() const override;
    QYLPDFOSAnnotationPtr archivedPropertyCopy() const override;

private:
    QString m_fontName = QStringLiteral("Helvetica");
    double m_fontSize = 20;
};
