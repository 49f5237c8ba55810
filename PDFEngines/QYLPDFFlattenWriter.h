#pragma once
// Writes a flattened copy of a PDF file from the source's own objects: every output page is
// the source page's content (its streams and resources copied, deciphered, inherited
// attributes written on) on an unrotated page at the origin, with what the caller drew over
// it (pages of PDFs made with QPainter, imported as form XObjects) and the stored
// appearances of chosen annotations placed as the PDF standard places them. The new file
// has no /Annots, no /AcroForm and no document information; its catalog holds /Type and
// /Pages only. Pages of other PDFs (notes pages) can follow the copied pages.
//
// Page content: [watermark behind] q T q [own content] Q [appearances] [overlay] Q
// [watermark in front], the own content being a form XObject of the page's content streams
// and resources over its crop box (so whatever its operators leave on the graphics state
// stack ends with it; a restore without a save gets a save in front). T maps the page's
// crop box (its origin included) onto the output page, turned by the page's /Rotate; the
// overlay is drawn in page space under T, the watermark in output space.
//
// The file is written as the pages are added: beginFile() makes it, each addPage() and
// appendPagesFromPDF() writes the new page with every object it reaches that is not in the
// file yet (each object once, fonts and images shared by pages too) and lets go of them,
// and finishFile() writes the page tree, the catalog and the cross-reference table. So what
// the writer holds does not grow with the pages written (beyond a few numbers per object).
// Not thread-safe; one writer per export.
#include "platform/QYLError.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <memory>

class QYLPDFFlattenWriter {
public:
    // The place of a page on its output page.
    struct PageGeometry {
        QRectF cropBox;       // in page space
        int rotation = 0;     // 0, 90, 180 or 270
        QSizeF outputSize;    // w × h, or h × w when turned by 90 or 270 degrees
        // Page space → output space, y down with the origin at the top left (the space a
        // QPainter page of outputSize draws in).
        QTransform pageToOutput;
    };
    // An annotation of the source file whose stored appearance (/AP /N, the /AS state of a
    // state dictionary) is placed over `rect` (page space; the annotation's own /Rect when
    // empty) through its /BBox and /Matrix.
    struct StoredAppearance {
        int num = 0;
        int gen = 0;
        QRectF rect;
    };

    // Opens `path` with `password` (its UTF-8 bytes, then its Latin-1 form when that
    // differs; the empty password for an encrypted file when none is given). Never null.
    static std::unique_ptr<QYLPDFFlattenWriter> open(const QString &path, const QString &password);
    ~QYLPDFFlattenWriter();
    QYLPDFFlattenWriter(const QYLPDFFlattenWriter &) = delete;
    QYLPDFFlattenWriter &operator=(const QYLPDFFlattenWriter &) = delete;

    // The file could be read at all (perhaps still locked).
    bool isReadable() const;
    // Readable and unlocked.
    bool isOk() const;
    // Whether the permissions (as the password opened the file) allow printing.
    bool allowsPrinting() const;
    int pageCount() const;
    // The geometry of source page `index` (from 0); a zero geometry outside the document.
    PageGeometry pageGeometry(int index) const;
    // T for a crop box and a rotation (any multiple of 90, negative ones included; others
    // count as 0), written for a y-down output page; `outputSize` receives the output size.
    static QTransform pageTransform(const QRectF &cropBox, int rotation, QSizeF *outputSize = nullptr);

    // The PDFs whose pages are drawn over the output pages (drawn through pageToOutput) and
    // the watermarks (drawn straight in output space): pages of the output pages' sizes in
    // whole points, y down, in memory or in a file (read while the pages are added; it must
    // stay until finishFile()). False when the PDF cannot be read (empty: none).
    bool setOverlayPDF(const QByteArray &pdf);
    bool setWatermarkPDF(const QByteArray &pdf);
    bool setOverlayFile(const QString &path);
    bool setWatermarkFile(const QString &path);

    // Makes the new file at `path`, which must not exist (made exclusively), and writes its
    // header. False, with `error` and nothing made, when it cannot be made.
    bool beginFile(const QString &path, QYLError *error = nullptr);
    // Writes the output page of source page `index` into the file, with page `overlayPage`
    // of the overlay PDF and page `watermarkPage` of the watermark PDF (from 1; 0 for none;
    // output pages of one height given the same watermark page share one form of it).
    // False, with nothing added, for an index outside the document, a page that cannot be
    // imported or no file begun; false also when a write failed (finishFile() then fails).
    bool addPage(int index, int overlayPage, const QList<StoredAppearance> &appearances, int watermarkPage,
                 bool watermarkInFront);
    // Writes every page of `pdf` as it is (size, content, resources); false, with nothing
    // added, when it cannot be read, and false when a write failed.
    bool appendPagesFromPDF(const QByteArray &pdf);
    int outputPageCount() const;
    // Ends the file: page tree, catalog, cross-reference table and trailer, flushed and
    // fsynced. False, with `error` and nothing left at the path, on any failure (a write
    // that failed on the way included) or when no page was added. A writer destroyed
    // before its file is finished removes it.
    bool finishFile(QYLError *error = nullptr);

private:
    struct Private;
    QYLPDFFlattenWriter();
    std::unique_ptr<Private> d;
};
