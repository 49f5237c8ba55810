// kit_render PDF PAGE DPI OUT.png
// Renders one page (numbered from 1) through the PDF object kit at DPI and writes it as PNG.
// Prints the time of opening and rendering (the PNG encoding not counted) as "render: N ms",
// comparable with `pdftoppm -r DPI -f PAGE -l PAGE`, which uses the same rasteriser.
#include "pdfkit/document/QYLPDFOSDocument.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PDF PAGE DPI OUT.png\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const long long pageNumber = std::atoll(argv[2]);
    const double dpi = std::atof(argv[3]);
    if (pageNumber < 1 || !(dpi > 0)) {
        std::fprintf(stderr, "page must be 1 or more and dpi above 0\n");
        return 2;
    }

    QElapsedTimer timer;
    timer.start();
    auto document = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
    const quint64 page = quint64(pageNumber - 1);
    if (document->isLocked() || page >= document->pageCount()) {
        std::fprintf(stderr, "cannot render page %lld of %s\n", pageNumber, argv[1]);
        return 1;
    }
    // The page's rotated box in points, at DPI / 72 pixels per point, image scale 1.
    const QRectF box = document->rectBoxForPage(page);
    const QSizeF size((box.width() * dpi / 72.0), (box.height() * dpi / 72.0));
    const QSizeF pixels(std::ceil(size.width() - 1e-6), std::ceil(size.height() - 1e-6));
    const QImage image = document->renderImageForPage(page, size, QRectF(QPointF(0, 0), pixels), nullptr,
                                                      { { kQYLPDFOSIgnoreDisplaySettings, true } });
    const qint64 ms = timer.elapsed();
    if (image.isNull()) {
        std::fprintf(stderr, "rendering failed\n");
        return 1;
    }
    std::printf("render: %lld ms\n", (long long)ms);
    std::printf("size: %d x %d pixels\n", image.width(), image.height());
    if (!image.save(QString::fromLocal8Bit(argv[4]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
