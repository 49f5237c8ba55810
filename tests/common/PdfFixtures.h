#pragma once
// Small PDF files written by the tests, byte by byte: pages with given sizes, boxes and
// rotations, optional text, annotation dictionaries and any extra objects, and optionally
// encrypted with the standard security handler (AES-128, revision 4) and a user password.
//
//     PdfFixtures::DocumentSpec spec;
//     spec.pages = { PdfFixtures::PageSpec().withSize({600, 800}).withRotation(90) };
//     spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>";
//     QByteArray pdf = PdfFixtures::makePdf(spec);
//
// Objects of one's own go into a PdfBuilder first and are referred to by number:
//
//     PdfFixtures::PdfBuilder b;
//     int ap = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
//     spec.pages[0].annotations << QByteArray("<< /Subtype /Stamp /AP << /N ") + PdfFixtures::ref(ap) + " >> >>";
//     QByteArray pdf = PdfFixtures::makePdf(spec, b);
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <utility>

namespace PdfFixtures {

// "n 0 R"
QByteArray ref(int objectNumber);
// A literal string "(...)" of Latin-1 text with ( ) \ escaped.
QByteArray literalString(const QByteArray &bytes);
// A hex string of the UTF-16BE text with its byte-order mark: "<FEFF...>".
QByteArray utf16String(const QString &text);

struct Encryption {
    QByteArray userPassword;   // may be empty (then only the owner password protects)
    QByteArray ownerPassword;  // empty: the user password
    qint32 permissions = -4;   // /P: every permission
};

// A PDF file of numbered objects with a classic cross-reference table.
class PdfBuilder {
public:
    int reserve();                                  // a new object number with no body yet
    int add(const QByteArray &body);                // a new object
    void set(int number, const QByteArray &body);   // (re)sets an object's body
    // A stream object: `dictEntries` without << >> and without /Length, which is added.
    int addStream(const QByteArray &dictEntries, const QByteArray &data);
    void setStream(int number, const QByteArray &dictEntries, const QByteArray &data);

    // The file with /Root `root` and, when not 0, /Info `info`.
    QByteArray build(int root, int info = 0, const std::optional<Encryption> &encryption = std::nullopt) const;

private:
    struct Obj {
        QByteArray body;
        bool isStream = false;
        QByteArray data;
    };
    QMap<int, Obj> m_objects;
    int m_next = 1;
};

struct PageSpec {
    QSizeF size { 612, 792 };          // /MediaBox [0 0 w h] unless mediaBox is given
    std::optional<QRectF> mediaBox;    // x, y, width, height
    std::optional<QRectF> cropBox, bleedBox, trimBox, artBox;
    int rotation = 0;                  // /Rotate, written when not 0
    QString text;                      // drawn in Helvetica 24 at (72, height - 100)
    QByteArray content;                // a content stream of one's own (replaces text)
    // Bodies of annotation dictionaries, each written as an indirect object and listed in
    // /Annots; "%PAGE%" in a body becomes the page's reference.
    QList<QByteArray> annotations;
    QByteArray extraEntries;           // written into the page dictionary as they are
    QByteArray extraFonts;             // font entries beside /F1, e.g. "/F2 7 0 R"

    // Chained setters: PageSpec().withSize({600, 800}).withRotation(90).
    PageSpec &withSize(QSizeF s) { size = s; return *this; }
    PageSpec &withMediaBox(QRectF r) { mediaBox = r; return *this; }
    PageSpec &withCropBox(QRectF r) { cropBox = r; return *this; }
    PageSpec &withBleedBox(QRectF r) { bleedBox = r; return *this; }
    PageSpec &withTrimBox(QRectF r) { trimBox = r; return *this; }
    PageSpec &withArtBox(QRectF r) { artBox = r; return *this; }
    PageSpec &withRotation(int degrees) { rotation = degrees; return *this; }
    PageSpec &withText(const QString &t) { text = t; return *this; }
    PageSpec &withContent(const QByteArray &c) { content = c; return *this; }
    PageSpec &withAnnotation(const QByteArray &body) { annotations << body; return *this; }
    PageSpec &withExtraEntries(const QByteArray &e) { extraEntries = e; return *this; }
    PageSpec &withExtraFonts(const QByteArray &f) { extraFonts = f; return *this; }
};

struct DocumentSpec {
    QList<PageSpec> pages { PageSpec() };
    // Info entries: key without the slash → the value as written, e.g. "(Report)".
    QList<std::pair<QByteArray, QByteArray>> info;
    std::optional<Encryption> encryption;
    QByteArray extraCatalogEntries;
};

// A run of text drawn with its origin (baseline start) at (x, y) in font `font` of `size`;
// /F1 is Helvetica (WinAnsiEncoding), whose glyph widths are known.
struct TextRun {
    double x = 72, y = 700;
    double size = 20;
    QByteArray text;
    QByteArray font = "F1";
};
// A content stream drawing each run.
QByteArray textContent(const QList<TextRun> &runs);
// A font object body: Helvetica whose /ToUnicode maps the code `code` to the UTF-16BE
// units `utf16Hex` (e.g. "D835DC00").
QByteArray helveticaWithToUnicode(PdfBuilder &builder, unsigned char code, const QByteArray &utf16Hex);

QByteArray makePdf(const DocumentSpec &spec, PdfBuilder builder = {});
bool writePdf(const QString &path, const DocumentSpec &spec, PdfBuilder builder = {});

// A document of `count` plain US-letter pages, page i showing the text "Page i".
QByteArray simplePdf(int count);

} // namespace PdfFixtures
