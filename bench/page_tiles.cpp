// Page images and tiles through the page model, set against Poppler's tools and its bare
// raster. A generated file of 3,000 pages; pages 1, 2 and 3 are upright, turned by /Rotate
// 90 and of a size that is not whole at any zoom, each with a square, a highlight and an ink
// annotation.
//
// First figures: from QYLPDFDocument::create to the first page image at fit width for a
// 1920 x 1080 window (every page size read first, as the viewer reads them; then the
// image through the page's newTileImage), each step, beside
// `pdftoppm -f 1 -l 1 -scale-to-x 1920 -scale-to-y -1` on the same file.
// Then tiles of 512 x 512 pixels from the middle of each of the three pages at zoom 1, 2
// and 4, with and without annotations (drawn by a plain drawer installed here), median
// and 95th percentile, beside the bare raster of the same slice (PDFReaderRenderer's
// direct image of the same pixel count, unturned).
// Goals: the first image within 2x pdftoppm; tiles without annotations within 1.2x the
// bare raster for all three pages.
//
//   page_tiles [runs]
#include "bench/BenchPdf.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderRenderer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kPages = 3000;

QByteArray generatedPdf()
{
    QList<QByteArray> objects;   // objects[n - 1] is object n
    objects << QByteArray() << QByteArray() << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    QByteArray kids;
    for (int p = 0; p < kPages; ++p) {
        QByteArray content = "0.2 0.4 0.8 rg 50 50 200 120 re f 0 0 0 RG 2 w 60 700 m 550 300 l S\nBT /F1 11 Tf 13 TL 50 760 Td\n";
        for (int l = 0; l < 40; ++l)
            content += "(Page " + QByteArray::number(p + 1) + " line " + QByteArray::number(l)
                       + " the quick brown fox jumps over the lazy dog) Tj T*\n";
        content += "ET";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        const int contentNumber = int(objects.size());
        QByteArray box = "[0 0 612 792]", extra;
        if (p == 1) extra = " /Rotate 90";
        if (p == 2) box = "[0 0 611.37 791.53]";
        if (p < 3) {
            QByteArray annots;
            for (const QByteArray &a :
                 { QByteArray("<< /Type /Annot /Subtype /Square /Rect [100 100 300 250] /C [1 0 0] >>"),
                   QByteArray("<< /Type /Annot /Subtype /Highlight /Rect [50 740 400 760] /C [1 1 0] "
                              "/QuadPoints [50 760 400 760 50 740 400 740] >>"),
                   QByteArray("<< /Type /Annot /Subtype /Ink /Rect [300 300 500 500] /C [0 0 1] "
                              "/InkList [[300 300 400 450 500 320]] >>") }) {
                objects << a;
                annots += QByteArray::number(objects.size()) + " 0 R ";
            }
            extra += " /Annots [" + annots + "]";
        }
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox " + box + extra
                       + " /Resources << /Font << /F1 3 0 R >> >> /Contents " + QByteArray::number(contentNumber)
                       + " 0 R >>";
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) + " >>";
    return benchClassicPdf(objects);
}

// Fills and strokes the annotation's Rect in its colour.
class PlainDrawer : public QYLAnnotationDrawer {
public:
    explicit PlainDrawer(QYLPDFAnnotationPtr a) : m_annotation(std::move(a)) { }
    void drawInContext(QYLDrawingContext *context) override
    {
        const QRectF r = QYLRectFromNumberArray(m_annotation->objectForKey(QStringLiteral("Rect"))).normalized();
        context->setAlpha(0.4);
        context->setFillColor(QYLColor::rgb(1, 0.5, 0));
        context->fillRect(r);
        context->setAlpha(1);
        context->setStrokeColor(QYLColor::rgb(0, 0, 0));
        context->setLineWidth(2);
        context->strokeRect(r);
    }
    void setRenderAnnotationInsideBounds(bool) override { }
    void setFlattenning(bool) override { }
    void setSmoothType(int) override { }
    bool isMarkupDrawer() const override { return false; }
    bool isNeedDisplayInRect(const QRectF &) const override { return false; }

private:
    QYLPDFAnnotationPtr m_annotation;
};

struct Stats {
    double median = 0, p95 = 0;
};

Stats stats(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty()) return {};
    return { ms.at(ms.size() / 2), ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(std::ceil(ms.size() * 0.95)) - 1)) };
}

template <class Block> double timed(Block &&block)
{
    QElapsedTimer t;
    t.start();
    block();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    AppPaths::ensureFolders();
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;

    const QString path = home.path() + QStringLiteral("/pages.pdf");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(generatedPdf()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("file: %d pages, %lld bytes\n", kPages, (long long)QFile(path).size());

    // First page image at fit width.
    QYLPDFDocumentPtr document;
    QYLTileImagePtr first;
    double sizesMs = 0, imageMs = 0;
    const double openMs = timed([&] { document = QYLPDFDocument::create(path, false); });
    if (!document || document->pageCount() != kPages) {
        std::fprintf(stderr, "cannot open the file\n");
        return 1;
    }
    sizesMs = timed([&] {
        for (qint64 i = 0; i < document->pageCount(); ++i) document->pageMediaBox(i);
    });
    imageMs = timed([&] {
        const QYLPDFPagePtr page = document->loadPage(0);
        first = page->newTileImage(page->pageMediabox(), 1920.0 / page->pageSize().width());
    });
    const double total = openMs + sizesMs + imageMs;
    std::printf("open: %.1f ms\npage sizes: %.1f ms\nfirst image: %.1f ms (%d x %d)\nto first image: %.1f ms\n", openMs,
                sizesMs, imageMs, first ? first->width() : 0, first ? first->height() : 0, total);
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (!pdftoppm.isEmpty()) {
        QList<double> tool;
        for (int i = 0; i < 3; ++i)
            tool << timed([&] {
                QProcess::execute(pdftoppm, { QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                              QStringLiteral("1"), QStringLiteral("-scale-to-x"), QStringLiteral("1920"),
                                              QStringLiteral("-scale-to-y"), QStringLiteral("-1"), path,
                                              home.path() + QStringLiteral("/out") });
            });
        const double best = *std::min_element(tool.begin(), tool.end());
        std::printf("pdftoppm first page: %.1f ms (best of 3); ratio %.2f (goal <= 2)\n", best, total / best);
    } else {
        std::printf("pdftoppm: not found\n");
    }

    // Tiles.
    const std::shared_ptr<PDFReaderDocument> bare = PDFReaderDocument::openFile(path);
    const char *const names[] = { "upright", "rotate 90", "fractional" };
    QYLDrawerFactory::setFactory([](const QYLPDFAnnotationPtr &a) { return std::make_shared<PlainDrawer>(a); });
    std::printf("\ntile 512 x 512 px, %d runs: median / p95 ms\n", runs);
    std::printf("%-11s %4s %16s %16s %16s %8s\n", "page", "zoom", "tile", "with annots", "bare raster", "ratio");
    for (int p = 0; p < 3; ++p) {
        const QYLPDFPagePtr page = document->loadPage(p);
        const PDFReaderPage barePage = bare ? bare->page(p + 1) : PDFReaderPage();
        for (double zoom : { 1.0, 2.0, 4.0 }) {
            const double side = 512 / zoom;
            const QRectF box = page->pageMediabox();
            const QRectF tile(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
            QList<double> plain, annotated, raster;
            for (int r = 0; r < runs; ++r) {
                plain << timed([&] { page->newTileImage(tile, zoom); });
                annotated << timed([&] { page->newTileImage(tile, zoom, true); });
                raster << timed([&] {
                    // The same slice, unturned, straight from the rasteriser.
                    const QTransform toDevice = QTransform::fromTranslate(-tile.left(), -tile.bottom())
                                                * QTransform::fromScale(zoom, -zoom);
                    PDFReaderRenderer::renderPageImage(barePage, toDevice, QSize(512, 512), Qt::white);
                });
            }
            const Stats a = stats(plain), b = stats(annotated), c = stats(raster);
            std::printf("%-11s %4.0f %7.2f / %6.2f %7.2f / %6.2f %7.2f / %6.2f %8.2f\n", names[p], zoom, a.median, a.p95,
                        b.median, b.p95, c.median, c.p95, c.median > 0 ? a.median / c.median : 0.0);
        }
    }
    QYLDrawerFactory::setFactory({});
    std::printf("goal: tile without annotations <= 1.2 x bare raster\n");
    return 0;
}
