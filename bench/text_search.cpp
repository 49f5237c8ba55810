// Text search over a 1,000-page text file: the time per page to extract a page's text with
// its character boxes (through the document's access queue, as the search panel does) and
// the time per page to match a two-word term in that text and build the hits, set against
// pdftotext reading the same file in the same run (the same library lays out the text) and
// MuPDF's `mutool draw -F txt` (another library, the faster one on real text).
// The kit and the peers take turns, TEXT_SEARCH_RUNS rounds (5 unless set, at least 3), each
// extraction from a freshly opened document and each peer a process of its own; the times are
// the medians of the rounds and a ratio the median of the rounds' own ratios, so that a moment
// of load on a shared machine weighs on one round rather than on one side.
// Goals: extraction within 1.5 times pdftotext's time per page (aim: 1.0); matching under a
// tenth of the extraction time per page. The ratio to mutool is printed, with no goal.
//
//   text_search [file.pdf "search terms"]
// Without arguments a file of 1,000 pages of 45 lines of words is generated, each page
// holding the term "quick fox" once.
#include "bench/BenchPdf.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kPages = 1000;
constexpr int kLines = 45;

QByteArray generatedPdf()
{
    static const char *const words[] = { "lorem", "ipsum", "dolor", "sit", "amet", "quick", "brown", "jumps",
                                         "over", "lazy", "dog", "river", "stone", "paper", "light", "north" };
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    QList<QByteArray> objects;   // objects[n - 1] is object n
    objects << QByteArray() << QByteArray() << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    QByteArray kids;
    for (int p = 0; p < kPages; ++p) {
        QByteArray content = "BT /F1 10 Tf 12 TL 50 760 Td\n";
        for (int l = 0; l < kLines; ++l) {
            QByteArray line;
            for (int w = 0; w < 10; ++w) {
                if (!line.isEmpty()) line += ' ';
                line += words[next() % 16];
            }
            if (l == kLines / 2) line += " quick fox";
            content += '(' + line + ") Tj T*\n";
        }
        content += "ET";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        const int contentNumber = int(objects.size());
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                       QByteArray::number(contentNumber) + " 0 R >>";
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) + " >>";
    return benchClassicPdf(objects);
}

double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The processor time in milliseconds of this process (every thread) and of its children that
// have ended.
double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double childrenCpuMs()
{
    rusage r {};
    getrusage(RUSAGE_CHILDREN, &r);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

struct Run {
    double wall = -1, cpu = -1;
};

// One run of `tool` with `arguments`; a wall time of -1 when it does not end well.
Run runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer timer;
    const double cpuStart = childrenCpuMs();
    timer.start();
    process.start(tool, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return { timer.nsecsElapsed() / 1e6, childrenCpuMs() - cpuStart };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    AppPaths::ensureFolders();

    QString path;
    QString terms = QStringLiteral("quick fox");
    if (argc >= 3) {
        path = QString::fromLocal8Bit(argv[1]);
        terms = QString::fromLocal8Bit(argv[2]);
    } else {
        path = home.path() + QStringLiteral("/text.pdf");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(generatedPdf()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    const int rounds = std::max(3, qEnvironmentVariableIsSet("TEXT_SEARCH_RUNS")
                                       ? qEnvironmentVariableIntValue("TEXT_SEARCH_RUNS") : 5);

    qint64 pages = 0;
    qint64 hits = 0;
    std::vector<double> extractRuns, matchRuns, pdftotextRuns, mutoolRuns;
    std::vector<double> extractCpu, pdftotextCpu, mutoolCpu;   // processor time of the same runs
    bool pdftotextFailed = pdftotext.isEmpty(), mutoolFailed = mutool.isEmpty();
    for (int round = 0; round < rounds; ++round) {
        auto document = QYLPDFDocument::create(path, false);
        pages = document->pageCount();
        if (pages <= 0) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            return 1;
        }
        QList<QString> texts;
        QList<QList<QRectF>> boxes;
        texts.reserve(pages);
        boxes.reserve(pages);
        QElapsedTimer timer;
        const double cpuStart = processCpuMs();
        timer.start();
        for (qint64 p = 0; p < pages; ++p) {
            QString text;
            QList<QRectF> rects;
            document->inPDFEngineThreadSafe(
                [&](QYLPDFEngine &engine) { text = engine.extractTextFromPage(p, QStringLiteral(" "), &rects); });
            texts << text;
            boxes << rects;
        }
        extractRuns.push_back(timer.nsecsElapsed() / 1e6);
        extractCpu.push_back(processCpuMs() - cpuStart);

        hits = 0;
        timer.restart();
        for (qint64 p = 0; p < pages; ++p)
            hits += QYLPDFDocument::searchResultInPageText(texts[p], boxes[p], p, terms).size();
        matchRuns.push_back(timer.nsecsElapsed() / 1e6);
        document.reset();

        if (!pdftotextFailed) {
            const Run run = runTool(pdftotext, { path, QStringLiteral("/dev/null") });
            if (run.wall < 0) pdftotextFailed = true;
            else pdftotextRuns.push_back(run.wall), pdftotextCpu.push_back(run.cpu);
        }
        if (!mutoolFailed) {
            const Run run = runTool(mutool, { QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                                QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                path });
            if (run.wall < 0) mutoolFailed = true;
            else mutoolRuns.push_back(run.wall), mutoolCpu.push_back(run.cpu);
        }
    }
    const double extractMs = median(extractRuns), matchMs = median(matchRuns);

    std::printf("text_search: %lld pages, term \"%s\", %lld hits, medians of %d rounds\n",
                static_cast<long long>(pages), qPrintable(terms), static_cast<long long>(hits), rounds);
    std::printf("  extraction (text and boxes): %8.3f ms/page  (%.1f ms total)\n", extractMs / pages, extractMs);
    std::printf("  matching and hits:           %8.3f ms/page  (%.1f ms total)\n", matchMs / pages, matchMs);
    // A ratio is the median of the rounds' own ratios: each round's kit and peer ran back to back,
    // under much the same load.
    const auto ratio = [](const std::vector<double> &kit, const std::vector<double> &peer) {
        std::vector<double> r;
        for (size_t i = 0; i < peer.size() && i < kit.size(); ++i) r.push_back(kit[i] / peer[i]);
        return median(r);
    };
    if (!pdftotextFailed) {
        const double ms = median(pdftotextRuns);
        std::printf("  pdftotext, same file:        %8.3f ms/page  (%.1f ms total)\n", ms / pages, ms);
        std::printf("  extraction / pdftotext: %.2f (goal <= 1.5, aim <= 1.0), processor time %.2f\n",
                    ratio(extractRuns, pdftotextRuns), ratio(extractCpu, pdftotextCpu));
    } else {
        std::printf("  pdftotext: not found or failed (poppler-utils)\n");
    }
    if (!mutoolFailed) {
        const double ms = median(mutoolRuns);
        std::printf("  mutool draw -F txt, same file: %6.3f ms/page  (%.1f ms total)\n", ms / pages, ms);
        std::printf("  extraction / mutool: %.2f (no goal), processor time %.2f\n", ratio(extractRuns, mutoolRuns),
                    ratio(extractCpu, mutoolCpu));
    } else {
        std::printf("  mutool: not found or failed (mupdf-tools)\n");
    }
    std::printf("  matching / extraction: %.3f (goal < 0.1)\n", matchMs / extractMs);
    return 0;
}
