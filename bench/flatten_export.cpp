// flatten_export [PAGES...]   (flatten_export --write PAGES PATH writes the file only)
// For each page count (default 500 and 4000) writes a file of PAGES text pages, each with two
// annotations that carry a stored appearance and one text note, and makes its flattened copy
// through the store twice, each in a fresh process of its own: with the stored appearances
// only (no drawers), and with a drawer for every annotation, and a watermark. Beside them, in
// the same run and on the same file, `qpdf --flatten-annotations=all` (when installed).
// Prints the time of each export, its ratio to qpdf's, the output size and the peak memory
// (resident set) of the process that made it, and the peak at the largest page count over
// that at the smallest.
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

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

// What one process of a run did: wall time, peak resident set of the process, its answer.
struct Measure {
    double ms = 0;
    double peakMB = 0;
    int status = -1;
};

// Runs `arguments` (the program first) in a child process and measures it.
Measure measureProcess(const QStringList &arguments)
{
    QList<QByteArray> bytes;
    for (const QString &argument : arguments) bytes << QFile::encodeName(argument);
    std::vector<char *> argv;
    for (QByteArray &b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    Measure measure;
    timespec start {}, end {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return measure;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return measure;
    clock_gettime(CLOCK_MONOTONIC, &end);
    measure.ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    measure.peakMB = usage.ru_maxrss / 1024.0;
    measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measure;
}

void installDrawers()
{
    QYLDrawerFactory::setFactory([](const QYLPDFAnnotationPtr &a) -> QYLAnnotationDrawerPtr {
        return std::make_shared<BenchFillDrawer>(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))).normalized(),
                                                 QYLColor::rgb(1, 0, 0, 0.5));
    });
    QYLDrawerFactory::setWatermarkFactory([](const QVariantMap &settings) -> std::unique_ptr<QYLDrawerFactory::Watermark> {
        return std::make_unique<BenchWatermark>(settings.value(QStringLiteral("content")).toString());
    });
}

const QVariantMap kWatermark { { QStringLiteral("content"), QStringLiteral("DRAFT") },
                               { QStringLiteral("color"), QVariantList { 0.8, 0.1, 0.1 } },
                               { QStringLiteral("location"), QVariantList { true } } };

// The child: flatten_export --export stored|drawn SOURCE DESTINATION. Answers 0 when the
// export wrote the file; prints the export's own time on stderr.
int exportInChild(const QString &kind, const QString &source, const QString &to)
{
    BenchStore store(QFileInfo(source).absolutePath());
    if (kind == QLatin1String("drawn")) installDrawers();
    QElapsedTimer timer;
    timer.start();
    const int result = store.exportFlatenPDFFileWithID(source, to, QString(), kind == QLatin1String("drawn") ? kWatermark : QVariantMap());
    std::fprintf(stderr, "EXPORT_MS=%.1f\n", timer.nsecsElapsed() / 1e6);
    return result == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--export") {
        // The home of the parent run: settings and temporary files of the export.
        AppPaths::reset();
        AppPaths::ensureFolders();
        return exportInChild(QString::fromLocal8Bit(argv[2]), QFile::decodeName(argv[3]), QFile::decodeName(argv[4]));
    }
    if (argc == 4 && QByteArray(argv[1]) == "--write") {
        // flatten_export --write PAGES PATH: only writes the file (for profiling a child run).
        QFile file(QFile::decodeName(argv[3]));
        return file.open(QIODevice::WriteOnly) && file.write(makeFile(std::max(1, QByteArray(argv[2]).toInt()))) > 0 ? 0 : 1;
    }
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", QFile::encodeName(home.path()));
    AppPaths::reset();
    AppPaths::ensureFolders();
    QList<int> counts;
    for (int i = 1; i < argc; ++i) counts << std::max(1, QByteArray(argv[i]).toInt());
    if (counts.isEmpty()) counts = { 500, 4000 };
    const QString self = QCoreApplication::applicationFilePath();
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));

    std::printf("%-8s %-34s %10s %10s %10s %10s\n", "pages", "run", "total ms", "x qpdf", "output MB", "peak MB");
    QMap<QString, QList<double>> peaks;   // by run, in the order of the page counts
    for (const int pages : counts) {
        const QString source = AppPaths::documents() + QStringLiteral("/Bench%1.pdf").arg(pages);
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeFile(pages)) < 0) return 1;
        file.close();
        Measure peer;
        if (!qpdf.isEmpty()) {
            const QString to = home.path() + QStringLiteral("/qpdf%1.pdf").arg(pages);
            peer = measureProcess({ qpdf, QStringLiteral("--flatten-annotations=all"), source, to });
            std::printf("%-8d %-34s %10.1f %10s %10.2f %10.1f%s\n", pages, "qpdf --flatten-annotations=all", peer.ms, "1.00",
                        QFileInfo(to).size() / 1048576.0, peer.peakMB, peer.status == 0 ? "" : "  (failed)");
            QFile::remove(to);
        }
        for (const char *kind : { "stored", "drawn" }) {
            const QString to = home.path() + QStringLiteral("/%1%2.pdf").arg(QLatin1String(kind)).arg(pages);
            const Measure m = measureProcess({ self, QStringLiteral("--export"), QString::fromLatin1(kind), source, to });
            const char *name = QByteArray(kind) == "stored" ? "stored appearances" : "drawers, labels, watermark, notes";
            const QByteArray ratio = peer.ms > 0 ? QByteArray::number(m.ms / peer.ms, 'f', 2) : QByteArray("-");
            std::printf("%-8d %-34s %10.1f %10s %10.2f %10.1f%s\n", pages, name, m.ms, ratio.constData(), QFileInfo(to).size() / 1048576.0,
                        m.peakMB, m.status == 0 ? "" : "  (failed)");
            peaks[QString::fromLatin1(name)] << m.peakMB;
            QFile::remove(to);
        }
        QFile::remove(source);
    }
    if (counts.size() > 1) {
        for (auto it = peaks.constBegin(); it != peaks.constEnd(); ++it) {
            if (it.value().size() < 2 || it.value().first() <= 0) continue;
            std::printf("peak memory at %d pages / at %d pages, %s: %.2f\n", counts.last(), counts.first(), qPrintable(it.key()),
                        it.value().last() / it.value().first());
        }
    }
    return 0;
}
