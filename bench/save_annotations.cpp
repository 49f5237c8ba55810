// Saving many new annotations in place: 1,000 annotations (ink, squares, free text,
// highlights; ten a page) added through the page model to a generated 100-page file, then
// saveChange 0 with a drawer that fills each Rect. Printed for a file of about 1 MB and one
// of about 100 MB: the adds, the save and its split (replay, appearance streams, writing,
// the new cache), the bytes appended and the peak memory.
// Goal: the save costs about the same on both files (within 1.2x), and replay plus writing
// add at most half again to the appearance streams' own time.
// Peer: with `mutool` installed, MuPDF adds the same annotations with their appearances to a
// copy of the same file and saves it incrementally (`mutool run` with a script written here),
// timed as one process in the same run; the goal is adds plus save within 3x of it.
//
//   save_annotations [megabytes ...]     (default: 1 100)
#include "BenchFixtures.h"
#include "BenchPdf.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/graphics/QYLColor.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kPages = 100;
constexpr int kPerPage = 10;

// A classic-xref PDF of kPages pages; each page's content stream is padded with comment
// lines so that the file has about `megabytes` MB.
QByteArray generatedPdf(double megabytes)
{
    const qint64 perPage = qint64(megabytes * 1024 * 1024 / kPages);
    QList<QByteArray> objects;
    const auto object = [&](const QByteArray &body) { objects.append(body); };
    // 1 catalog, 2 pages, 3 font, then page i at 4 + 2i and its content at 5 + 2i.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < kPages; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    object("<< /Type /Pages /Count " + QByteArray::number(kPages) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QByteArray line = "% " + QByteArray(97, 'x') + '\n';
    for (int i = 0; i < kPages; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
               QByteArray::number(5 + 2 * i) + " 0 R >>");
        QByteArray content = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + ") Tj ET\n";
        while (content.size() + line.size() < perPage) content += line;
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    return benchClassicPdf(objects);
}

QYLPDFAnnotationPtr annotation(int k, int page)
{
    static const char *const kinds[] = { "Ink", "Square", "FreeText", "Highlight" };
    const QString subtype = QString::fromLatin1(kinds[k % 4]);
    const double x = 40 + (k % 5) * 110, y = 100 + (k / 5) * 300;
    QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(subtype);
    a->setObject(QVariantList { x, y, x + 90, y + 40 }, QStringLiteral("Rect"));
    a->setObject(QStringLiteral("note %1 of page %2").arg(k).arg(page), QStringLiteral("Contents"));
    a->setObject(QVariantList { 0.2, 0.4, 0.8 }, QStringLiteral("C"));
    if (subtype == QLatin1String("Ink"))
        a->setObject(QVariantList { QVariantList { x, y, x + 45, y + 40, x + 90, y } }, QStringLiteral("InkList"));
    if (subtype == QLatin1String("Highlight"))
        a->setObject(QVariantList { x, y + 40, x + 90, y + 40, x, y, x + 90, y }, QStringLiteral("QuadPoints"));
    return a;
}

// Resets the peak resident size (Linux), so each file's peak is its own.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double peakMegabytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &l : f.readAll().split('\n'))
            if (l.startsWith("VmHWM:")) return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct Figures {
    double adds = 0, save = 0, replay = 0, appearance = 0, writing = 0, cache = 0, peak = 0;
    qint64 appended = 0, size = 0;
    double peer = 0;   // mutool's adds and save, 0 when not measured
};

// The same adds for MuPDF: the same kinds, rectangles, contents, colour, ink and quad points,
// each with its appearance made (update), then one incremental save. (MuPDF computes the
// rectangle of ink and text markups from their points.)
const char *const kPeerScript = R"js(
var path = scriptArgs[0];
var doc = new PDFDocument(path);
var kinds = ["Ink", "Square", "FreeText", "Highlight"];
for (var p = 0; p < %1; ++p) {
    var page = doc.loadPage(p);
    for (var k = 0; k < %2; ++k) {
        var kind = kinds[k % 4];
        var x = 40 + (k % 5) * 110, y = 100 + Math.floor(k / 5) * 300;
        var a = page.createAnnotation(kind);
        if (kind == "Square" || kind == "FreeText") a.setRect([x, y, x + 90, y + 40]);
        a.setContents("note " + k + " of page " + p);
        a.setColor([0.2, 0.4, 0.8]);
        if (kind == "Ink") a.setInkList([[[x, y], [x + 45, y + 40], [x + 90, y]]]);
        if (kind == "Highlight") a.setQuadPoints([[x, y + 40, x + 90, y + 40, x, y, x + 90, y]]);
        a.update();
    }
}
doc.save(path, "incremental");
)js";

// mutool's time for the peer script on a copy of `path`, in ms; 0 without mutool or when it
// fails.
double peerMilliseconds(const QString &path)
{
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) return 0;
    const QString copy = path + QStringLiteral(".peer.pdf");
    const QString script = path + QStringLiteral(".peer.js");
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) return 0;
    QFile js(script);
    if (!js.open(QIODevice::WriteOnly) || js.write(QString::fromLatin1(kPeerScript).arg(kPages).arg(kPerPage).toLatin1()) < 0) return 0;
    js.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(mutool, { QStringLiteral("run"), script, copy });
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const double ms = timer.nsecsElapsed() / 1e6;
    const bool grew = QFileInfo(copy).size() > QFileInfo(path).size();
    QFile::remove(copy);
    QFile::remove(script);
    return ok && grew ? ms : 0;
}

Figures run(const QString &folder, double megabytes)
{
    Figures f;
    const QString path = folder + QStringLiteral("/bench-%1.pdf").arg(megabytes);
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(generatedPdf(megabytes)) < 0) return f;
    }
    f.size = QFileInfo(path).size();
    f.peer = peerMilliseconds(path);
    resetPeak();
    auto doc = QYLPDFDocument::create(path);
    if (!doc->engine() || doc->pageCount() != kPages) return f;

    // The appearance streams' own time, measured around the block the document installed.
    std::atomic<qint64> appearanceNs { 0 };
    QElapsedTimer clock;
    std::atomic<qint64> lastAppearanceEnd { 0 };
    const auto installed = doc->engine()->generateAPBlock();
    doc->engine()->setGenerateAPBlock([&, installed](qint64 page, const QYLIndirectObjectPtr &ref) {
        QElapsedTimer t;
        t.start();
        installed(page, ref);
        appearanceNs += t.nsecsElapsed();
        lastAppearanceEnd = clock.nsecsElapsed();
    });
    std::atomic<qint64> savedAt { 0 };
    QYLObserverToken saved(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLPDFDocumentDidSaved), path, [&](const QYLNotification &) { savedAt = clock.nsecsElapsed(); }));

    clock.start();
    for (int p = 0; p < kPages; ++p) {
        const auto page = doc->loadPage(p);
        for (int k = 0; k < kPerPage; ++k) page->addAnnotation(annotation(k, p));
    }
    const qint64 addsEnd = clock.nsecsElapsed();
    QYLError error;
    const bool ok = doc->saveChange(0, &error);
    const qint64 saveEnd = clock.nsecsElapsed();
    if (!ok) std::fprintf(stderr, "save failed: %s\n", qPrintable(error.description()));

    const auto ms = [](qint64 ns) { return ns / 1e6; };
    f.adds = ms(addsEnd);
    f.save = ms(saveEnd - addsEnd);
    f.appearance = ms(appearanceNs);
    f.replay = ms(lastAppearanceEnd - addsEnd) - f.appearance;
    f.writing = ms(savedAt - lastAppearanceEnd);
    f.cache = ms(saveEnd - savedAt);
    f.appended = QFileInfo(path).size() - f.size;
    f.peak = peakMegabytes();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", QFile::encodeName(home.path()));
    AppPaths::reset();
    AppPaths::ensureFolders();
    QYLDrawerFactory::setFactory([](const QYLPDFAnnotationPtr &a) -> QYLAnnotationDrawerPtr {
        return std::make_shared<BenchFillDrawer>(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))).normalized(),
                                                 QYLColor::rgb(0.2, 0.4, 0.8));
    });

    QList<double> sizes;
    for (int i = 1; i < argc; ++i) sizes << QByteArray(argv[i]).toDouble();
    if (sizes.isEmpty()) sizes = { 1, 100 };

    std::printf("%d pages, %d new annotations, saveChange 0\n", kPages, kPages * kPerPage);
    std::printf("%10s %10s %10s %10s %12s %10s %10s %12s %10s %10s\n", "file MB", "adds ms", "save ms", "replay ms",
                "appear. ms", "write ms", "cache ms", "appended B", "peak MB", "mutool ms");
    QList<Figures> all;
    for (double mb : sizes) {
        const Figures f = run(home.path() + QStringLiteral("/Documents"), mb);
        all << f;
        std::printf("%10.1f %10.1f %10.1f %10.1f %12.1f %10.1f %10.1f %12lld %10.1f %10.1f\n", f.size / 1048576.0, f.adds, f.save,
                    f.replay, f.appearance, f.writing, f.cache, static_cast<long long>(f.appended), f.peak, f.peer);
    }
    for (const Figures &f : all) {
        if (f.peer <= 0) {
            std::printf("%.1f MB: no peer (mutool not installed or failed)\n", f.size / 1048576.0);
            continue;
        }
        const double ratio = (f.adds + f.save) / f.peer;
        std::printf("%.1f MB: adds + save = %.2fx mutool's (goal <= 3x on the 1 MB file): %s\n", f.size / 1048576.0, ratio,
                    ratio <= 3.0 ? "met" : "NOT met");
    }
    if (all.size() >= 2 && all.first().save > 0) {
        const Figures &small = all.first();
        const Figures &large = all.last();
        const double ratio = large.save / small.save;
        std::printf("save, largest / smallest file: %.2fx (goal <= 1.2x): %s\n", ratio, ratio <= 1.2 ? "met" : "NOT met");
    }
    {
        for (const Figures &f : all) {
            const double extra = f.appearance > 0 ? (f.replay + f.writing) / f.appearance : 0;
            std::printf("%.1f MB: replay + writing = %.2f of the appearance time (goal <= 0.5): %s\n", f.size / 1048576.0,
                        extra, extra <= 0.5 ? "met" : "NOT met");
        }
    }
    QYLDrawerFactory::setFactory({});
    return 0;
}
