#pragma once
// A file as other applications write it: annotations that carry normal appearance streams
// drawing something else than what their dictionaries alone would give, on an upright page
// and on a page turned by 90 degrees, and Poppler's drawing of a page of it (pdftoppm) as the
// reference the viewer's pixels are compared with.
//
// Page 1 (upright, 612 x 792): a stamp named Approved whose appearance is a green plate with
// a dark red bar (the stamp's own label would be a gradient with the word "Approved"), and a
// free text whose appearance is a magenta plate with a white band (its Contents alone would be
// black text on no fill).
// Page 2 (turned by 90): a free text with "Rotate" 90 whose appearance is laid out upright for
// the reader and turned onto the page by its /Matrix (a cyan plate whose orange end lies at
// the Rect's bottom), an upright free text (a red plate), and a file attachment whose
// appearance is a blue clip on a light grey ground.
#include "PdfFixtures.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QProcess>
#include <QRectF>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>

namespace AppearanceFixtures {

// A point of a page whose colour Poppler and the viewer must agree on.
struct Probe {
    const char *what;
    int page;        // from 0
    QPointF point;   // page space (y up, unturned)
    QRgb colour;     // what the appearance paints there
};

inline QList<Probe> probes()
{
    return {
        { "stamp plate", 0, { 120, 640 }, qRgb(0, 153, 51) },
        { "stamp bar", 0, { 200, 622 }, qRgb(128, 0, 0) },
        { "stamp plate right", 0, { 280, 665 }, qRgb(0, 153, 51) },
        { "free text plate", 0, { 120, 470 }, qRgb(204, 0, 204) },
        { "free text band", 0, { 225, 440 }, qRgb(255, 255, 255) },
        { "turned free text plate", 1, { 130, 450 }, qRgb(0, 204, 204) },
        { "turned free text end", 1, { 130, 315 }, qRgb(255, 128, 0) },
        { "upright free text on the turned page", 1, { 350, 330 }, qRgb(230, 26, 26) },
        { "attachment ground", 1, { 404, 604 }, qRgb(217, 217, 217) },
        { "attachment clip", 1, { 412, 620 }, qRgb(0, 0, 230) },
    };
}

inline QByteArray form(const QByteArray &bbox, const QByteArray &extra = QByteArray())
{
    return "/Type /XObject /Subtype /Form /FormType 1 /BBox [" + bbox + "]" + extra
        + " /Resources << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
          "/Encoding /WinAnsiEncoding >> >> >>";
}

inline QByteArray makePdf()
{
    PdfFixtures::PdfBuilder b;
    // Page 1: the stamp, its appearance in a box of its own (scaled onto Rect by Poppler).
    const int stampAP = b.addStream(form("0 0 100 40"), "0 0.6 0.2 rg 0 0 100 40 re f 0.5 0 0 rg 10 8 80 6 re f "
                                                        "BT /Helv 10 Tf 1 1 1 rg 12 24 Td (ORIGINAL) Tj ET");
    // The free text: a plate, a band and a word; no /C, so its dictionary alone fills nothing.
    const int textAP = b.addStream(form("100 400 350 480"), "0.8 0 0.8 rg 100 400 250 80 re f 1 1 1 rg 200 430 50 20 re f "
                                                            "BT /Helv 12 Tf 0 0 0 rg 110 455 Td (from the file) Tj ET");
    // Page 2: laid out for the reader of the turned page (200 wide, 60 high) and turned onto
    // the page by the matrix, so that the box's left end lands at the bottom of Rect.
    const int turnedAP = b.addStream(form("0 0 200 60", " /Matrix [0 1 -1 0 0 0]"),
                                     "0 0.8 0.8 rg 0 0 200 60 re f 1 0.5 0 rg 0 0 40 60 re f");
    const int uprightAP = b.addStream(form("300 300 400 360"), "0.9 0.1 0.1 rg 300 300 100 60 re f");
    const int clipAP = b.addStream(form("0 0 24 40"), "0.85 0.85 0.85 rg 0 0 24 40 re f 0 0 0.9 rg 8 8 8 24 re f");
    const int embedded = b.addStream("/Type /EmbeddedFile /Subtype /text#2Fplain", "attached text\n");

    PdfFixtures::DocumentSpec spec;
    PdfFixtures::PageSpec upright;
    upright.withContent("0.95 0.95 0.95 rg 20 20 572 752 re f");
    upright.withAnnotation("<< /Type /Annot /Subtype /Stamp /Rect [100 600 300 680] /Name /Approved /F 4 "
                           "/T (Other Application) /AP << /N " + PdfFixtures::ref(stampAP) + " >> >>");
    upright.withAnnotation("<< /Type /Annot /Subtype /FreeText /Rect [100 400 350 480] /Contents (plain contents) "
                           "/DA (/Helv 12 Tf 0 0 0 rg) /F 4 /AP << /N " + PdfFixtures::ref(textAP) + " >> >>");
    PdfFixtures::PageSpec turned;
    turned.withRotation(90).withContent("0.95 0.95 0.95 rg 20 20 572 752 re f");
    turned.withAnnotation("<< /Type /Annot /Subtype /FreeText /Rect [100 300 160 500] /Rotate 90 /Contents (turned) "
                          "/DA (/Helv 12 Tf 0 0 0 rg) /F 4 /AP << /N " + PdfFixtures::ref(turnedAP) + " >> >>");
    turned.withAnnotation("<< /Type /Annot /Subtype /FreeText /Rect [300 300 400 360] /Contents (upright) "
                          "/DA (/Helv 12 Tf 0 0 0 rg) /F 4 /AP << /N " + PdfFixtures::ref(uprightAP) + " >> >>");
    turned.withAnnotation("<< /Type /Annot /Subtype /FileAttachment /Rect [400 600 424 640] /Name /PushPin /F 4 "
                          "/Contents (notes.txt) /FS << /Type /Filespec /F (notes.txt) /EF << /F "
                          + PdfFixtures::ref(embedded) + " >> >> /AP << /N " + PdfFixtures::ref(clipAP) + " >> >>");
    spec.pages = { upright, turned };
    return PdfFixtures::makePdf(spec, b);
}

// Page `page` (from 0) as Poppler draws it, annotations included, at `dpi`; a null image when
// pdftoppm is missing or fails.
inline QImage popplerPage(const QString &pdf, int page, double dpi, const QString &folder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) return QImage();
    const QString out = QDir(folder).filePath(QStringLiteral("poppler-%1").arg(page));
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), { QStringLiteral("-f"), QString::number(page + 1), QStringLiteral("-l"),
                                          QString::number(page + 1), QStringLiteral("-r"), QString::number(dpi),
                                          QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, out });
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QImage();
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// Where a page-space point of a page of height `height` turned by `rotation` lands in
// Poppler's image at `dpi` (the turned page is shown turned clockwise).
inline QPointF popplerPixel(const QPointF &p, double width, double height, int rotation, double dpi)
{
    const double s = dpi / 72.0;
    switch (((rotation % 360) + 360) % 360) {
    case 90: return QPointF(p.y() * s, p.x() * s);
    case 180: return QPointF((width - p.x()) * s, p.y() * s);
    case 270: return QPointF((height - p.y()) * s, (width - p.x()) * s);
    default: return QPointF(p.x() * s, (height - p.y()) * s);
    }
}

inline bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace AppearanceFixtures
