// flatten_export [PAGES]
// Writes a file of PAGES text pages (default 500), each with two annotations that carry a
// stored appearance and one text note, and makes its flattened copy through the store twice:
// with the stored appearances only (no drawers), and with a drawer for every annotation, and
// a watermark. Prints the time per run and per page, the sizes and the peak memory.
#include "BenchFixtures.h"
#include "BenchPdf.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "store/QYLFileManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

// A text watermark across the middle of the page (the application's drawer lives above the
// store), installed through the drawer factory's watermark hook.
class BenchWatermark : public QYLDrawerFactory::Watermark {
public:
    explicit BenchWatermark(QString text) : m_text(std::move(text)) {}
    int location() const override { return 0; }
    bool isEmpty() const override { return m_text.isEmpty(); }
    void drawInContext(QYLDrawingContext *context) override
    {
        QPainter *painter = context->painter();
        painter->save();
        QFont font = painter->font();
        font.setPointSizeF(60);
        painter->setFont(font);
        painter->setPen(QColor(204, 26, 26));
        painter->drawText(context->clipBoundingBox(), Qt::AlignCenter, m_text);
        painter->restore();
    }

private:
    QString m_text;
};

QByteArray makeFile(int pages)
{
    // 1 catalog, 2 page node, 3 font, 4 appearance; then per page: page, content, 3 annotations.
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>" << QByteArray() << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const QByteArray ap = "0 0 1 rg 0 0 40 20 re f";
    objects << "<< /Type /XObject /Subtype /Form /BBox [0 0 40 20] /Length " + QByteArray::number(ap.size()) + " >>\nstream\n" + ap
                   + "\nendstream";
    QByteArray kids;
    for (int p = 0; p < pages; ++p) {
        const int page = objects.size() + 1;
        kids += QByteArray::number(page) + " 0 R ";
        QByteArray text = "BT /F1 11 Tf 72 740 Td 14 TL ";
        for (int line = 0; line < 45; ++line) text += "(Line " + QByteArray::number(line) + " of page " + QByteArray::number(p + 1) + " with some text) '\n";
        text += "ET";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
                       + QByteArray::number(page + 1) + " 0 R /Annots [" + QByteArray::number(page + 2) + " 0 R " + QByteArray::number(page + 3)
                       + " 0 R " + QByteArray::number(page + 4) + " 0 R] >>";
        objects << "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
        objects << "<< /Type /Annot /Subtype /Square /Rect [100 100 140 120] /AP << /N 4 0 R >> >>";
        objects << "<< /Type /Annot /Subtype /Square /Rect [300 400 380 440] /AP << /N 4 0 R >> /Contents (A comment) >>";
        objects << "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A note) /T (Bench) >>";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return benchClassicPdf(objects);
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", QFile::encodeName(home.path()));
    AppPaths::reset();
    AppPaths::ensureFolders();
    const int pages = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 500;
    const QString source = AppPaths::documents() + QStringLiteral("/Bench.pdf");
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(makeFile(pages)) < 0) return 1;
    file.close();
    BenchStore store(AppPaths::documents());

    std::printf("%d pages, %.1f MB source\n", pages, QFileInfo(source).size() / 1048576.0);
    std::printf("%-34s %10s %12s %12s %10s\n", "run", "total ms", "ms per page", "output MB", "peak MB");
    auto run = [&](const char *name, const QVariantMap &watermark, const QString &to) {
        QElapsedTimer timer;
        timer.start();
        const int result = store.exportFlatenPDFFileWithID(source, to, QString(), watermark);
        const double ms = timer.nsecsElapsed() / 1e6;
        std::printf("%-34s %10.1f %12.2f %12.2f %10.1f%s\n", name, ms, ms / pages, QFileInfo(to).size() / 1048576.0, peakMegabytes(),
                    result == 1 ? "" : "  (failed)");
    };
    run("stored appearances", {}, home.path() + QStringLiteral("/stored.pdf"));
    QYLDrawerFactory::setFactory([](const QYLPDFAnnotationPtr &a) -> QYLAnnotationDrawerPtr {
        return std::make_shared<BenchFillDrawer>(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))).normalized(),
                                                 QYLColor::rgb(1, 0, 0, 0.5));
    });
    const QVariantMap watermark { { QStringLiteral("content"), QStringLiteral("DRAFT") },
                                  { QStringLiteral("color"), QVariantList { 0.8, 0.1, 0.1 } },
                                  { QStringLiteral("location"), QVariantList { true } } };
    QYLDrawerFactory::setWatermarkFactory([](const QVariantMap &settings) -> std::unique_ptr<QYLDrawerFactory::Watermark> {
        return std::make_unique<BenchWatermark>(settings.value(QStringLiteral("content")).toString());
    });
    run("drawers, labels, watermark, notes", watermark, home.path() + QStringLiteral("/drawn.pdf"));
    QYLDrawerFactory::setFactory({});
    QYLDrawerFactory::setWatermarkFactory({});
    return 0;
}
