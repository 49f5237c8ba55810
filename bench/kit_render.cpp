// kit_render PDF PAGE DPI OUT.png
//   Renders one page (numbered from 1) through the PDF object kit at DPI and writes it as PNG
//   (OUT.png "-" writes nothing). Prints the time of opening and rendering (the PNG encoding not
//   counted) as "render: N ms". Poppler's process-wide parameters are made before the timer starts.
// kit_render --bare PDF PAGE DPI
//   The bare rasteriser doing the same work: Poppler's PDFDoc opened from the path, SplashOutputDev
//   (XBGR8, white paper), displayPage at DPI. Prints "render: N ms" for opening and rendering.
// kit_render --compare PDF PAGE DPI
//   Runs both of the above three times each (KIT_RENDER_RUNS times when set), alternating, each
//   run a process of its own, and prints the minimum of each and their ratio (kit / bare).
//   With KIT_RENDER_CALLGRIND=1 each road runs once under valgrind's callgrind instead, and the
//   figures are the instructions of the timed part (every thread): repeatable on a busy machine.
// kit_render --suite DIR [DPI]
//   Writes a handful of files into DIR (text, images, transparency, a form, a 10,000-page file
//   whose page tree has nodes of 64 kids and a flat 10,014-page file with every page under one
//   node, as qpdf and pdfunite merge files), compares the kit with the bare rasteriser on the first
//   page of each ordinary file, of copies of them turned by /Rotate 90, 180 and 270 (written by
//   qpdf, when installed) and on page 5,000 of the two large ones (150 dpi unless given), and
//   prints the median ratios of the ordinary files and of the turned ones.
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/goo/GooString.h>
#include <poppler/splash/SplashBitmap.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KIT_RENDER_REGION_START() CALLGRIND_ZERO_STATS
#define KIT_RENDER_REGION_END() CALLGRIND_DUMP_STATS_AT("render")
#else
#define KIT_RENDER_REGION_START()
#define KIT_RENDER_REGION_END()
#endif

namespace {

double elapsedMs(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The processor time of the whole process (every thread) in milliseconds.
double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int renderWithKit(const QString &path, long long pageNumber, double dpi, const QString &out)
{
    // Poppler's process-wide parameters are made once per process, as the bare road makes
    // its own before its timer starts.
    setupGlobalParams();
    const double cpuStart = processCpuMs();
    KIT_RENDER_REGION_START();
    QElapsedTimer timer;
    timer.start();
    auto document = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
    const quint64 page = quint64(pageNumber - 1);
    if (document->isLocked() || page >= document->pageCount()) {
        std::fprintf(stderr, "cannot render page %lld of %s\n", pageNumber, qPrintable(path));
        return 1;
    }
    // The page's rotated box in points, at DPI / 72 pixels per point, image scale 1.
    const QRectF box = document->rectBoxForPage(page);
    const QSizeF size((box.width() * dpi / 72.0), (box.height() * dpi / 72.0));
    const QSizeF pixels(std::ceil(size.width() - 1e-6), std::ceil(size.height() - 1e-6));
    const QImage image = document->renderImageForPage(page, size, QRectF(QPointF(0, 0), pixels), nullptr,
                                                      { { kQYLPDFOSIgnoreDisplaySettings, true } });
    const double ms = elapsedMs(timer);
    KIT_RENDER_REGION_END();
    const double cpu = processCpuMs() - cpuStart;
    if (image.isNull()) {
        std::fprintf(stderr, "rendering failed\n");
        return 1;
    }
    std::printf("render: %.2f ms\n", ms);
    std::printf("cpu: %.2f ms\n", cpu);
    std::printf("size: %d x %d pixels\n", image.width(), image.height());
    if (out != QLatin1String("-") && !image.save(out, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}

int renderBare(const QString &path, long long pageNumber, double dpi)
{
    globalParams = std::make_unique<GlobalParams>();
    globalParams->setErrQuiet(true);
    const double cpuStart = processCpuMs();
    KIT_RENDER_REGION_START();
    QElapsedTimer timer;
    timer.start();
    PDFDoc doc(std::make_unique<GooString>(QFile::encodeName(path).toStdString()));
    if (!doc.isOk() || pageNumber > doc.getNumPages()) {
        std::fprintf(stderr, "cannot render page %lld of %s\n", pageNumber, qPrintable(path));
        return 1;
    }
    SplashColor paper = { 255, 255, 255, 0 };
    SplashOutputDev device(splashModeXBGR8, 4, false, paper);
    // The settings the kit's rasteriser uses: FreeType without hinting, anti-aliased.
    device.setEnableFreeType(true);
    device.setFreeTypeHinting(false, false);
    device.setFontAntialias(true);
    device.setVectorAntialias(true);
    device.startDoc(&doc);
    doc.displayPage(&device, int(pageNumber), dpi, dpi, 0, false, true, false);
    SplashBitmap *bitmap = device.getBitmap();
    const double ms = elapsedMs(timer);
    KIT_RENDER_REGION_END();
    const double cpu = processCpuMs() - cpuStart;
    if (!bitmap || bitmap->getWidth() < 1) {
        std::fprintf(stderr, "rendering failed\n");
        return 1;
    }
    std::printf("render: %.2f ms\n", ms);
    std::printf("cpu: %.2f ms\n", cpu);
    std::printf("size: %d x %d pixels\n", bitmap->getWidth(), bitmap->getHeight());
    return 0;
}

struct Figures {
    double wall = -1, cpu = -1;
    double instructions = -1;  // of the timed part, every thread, when run under callgrind
};

// Runs under callgrind rather than on the clock: instruction counts do not depend on the load
// of the machine, so one run of each road is enough.
bool countingInstructions() { return qEnvironmentVariableIntValue("KIT_RENDER_CALLGRIND") > 0; }

// The instructions of the timed part: the sum over the threads' dumps made at its end.
double regionInstructions(const QDir &dumps)
{
    double total = 0;
    bool found = false;
    for (const QString &name : dumps.entryList({ QStringLiteral("cg.*") }, QDir::Files)) {
        QFile f(dumps.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        bool region = false;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (line == "desc: Trigger: Client Request: render") region = true;
            if (region && line.startsWith("summary: ")) {
                total += line.mid(9).toDouble();
                found = true;
                break;
            }
        }
    }
    return found ? total : -1;
}

// One run of this program in the given mode, as a process of its own: its "render:" and
// "cpu:" figures, and under callgrind the instructions of its timed part.
Figures childRun(const QStringList &arguments)
{
    QProcess process;
    QTemporaryDir dumps;
    const bool counting = countingInstructions();
    if (counting) {
        if (!dumps.isValid()) return {};
        process.start(QStringLiteral("valgrind"),
                      QStringList { QStringLiteral("--tool=callgrind"), QStringLiteral("--separate-threads=yes"),
                                    QStringLiteral("--callgrind-out-file=") + dumps.filePath(QStringLiteral("cg.%p")),
                                    QCoreApplication::applicationFilePath() } + arguments);
    } else {
        process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    Figures f;
    if (!process.waitForFinished(600000) || process.exitCode() != 0) return f;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("render: ")) f.wall = line.mid(8).split(' ').value(0).toDouble();
        if (line.startsWith("cpu: ")) f.cpu = line.mid(5).split(' ').value(0).toDouble();
    }
    if (counting) {
        f.instructions = regionInstructions(QDir(dumps.path()));
        if (f.instructions < 0) f.wall = -1;
    }
    return f;
}

double minimum(double a, double b) { return a < 0 ? b : std::min(a, b); }

struct Comparison {
    double kit = -1, bare = -1, kitCpu = -1, bareCpu = -1;
    double kitInstructions = -1, bareInstructions = -1;
    bool counted() const { return kitInstructions > 0 && bareInstructions > 0; }
    // Of instructions when counted, of wall-clock time otherwise.
    double ratio() const { return counted() ? kitInstructions / bareInstructions : bare > 0 ? kit / bare : -1; }
    double cpuRatio() const { return bareCpu > 0 ? kitCpu / bareCpu : -1; }
};

Comparison compare(const QString &path, long long page, double dpi)
{
    Comparison c;
    const QString pageArg = QString::number(page), dpiArg = QString::number(dpi);
    const int runs = countingInstructions() ? 1 : std::max(3, qEnvironmentVariableIntValue("KIT_RENDER_RUNS"));
    for (int i = 0; i < runs; ++i) {
        const Figures kit = childRun({ path, pageArg, dpiArg, QStringLiteral("-") });
        const Figures bare = childRun({ QStringLiteral("--bare"), path, pageArg, dpiArg });
        if (kit.wall < 0 || bare.wall < 0) return {};
        c.kit = minimum(c.kit, kit.wall);
        c.bare = minimum(c.bare, bare.wall);
        c.kitCpu = minimum(c.kitCpu, kit.cpu);
        c.bareCpu = minimum(c.bareCpu, bare.cpu);
        c.kitInstructions = kit.instructions;
        c.bareInstructions = bare.instructions;
    }
    return c;
}

void printComparison(const char *name, const Comparison &c)
{
    if (c.counted())
        std::printf("%-14s kit %10.2f M instructions  bare %10.2f M instructions  ratio %.4f\n", name,
                    c.kitInstructions / 1e6, c.bareInstructions / 1e6, c.ratio());
    else
        std::printf("%-14s kit %8.2f ms  bare %8.2f ms  ratio %.3f   (processor time: kit %8.2f ms  bare %8.2f ms  ratio %.3f)\n",
                    name, c.kit, c.bare, c.ratio(), c.kitCpu, c.bareCpu, c.cpuRatio());
    std::fflush(stdout);
}

// --- The files of the suite ---------------------------------------------------------------

// A PDF written object by object with a cross-reference table.
class RawPdf
{
public:
    int reserve()
    {
        m_objects.append(QByteArray());
        return int(m_objects.size());
    }
    int add(const QByteArray &body)
    {
        const int n = reserve();
        set(n, body);
        return n;
    }
    void set(int n, const QByteArray &body) { m_objects[n - 1] = body; }
    int addStream(const QByteArray &dict, const QByteArray &data)
    {
        return add("<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
                   "\nendstream");
    }
    bool write(const QString &path, int root) const
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        QByteArray head = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
        f.write(head);
        qint64 offset = head.size();
        std::vector<qint64> offsets;
        for (int i = 0; i < m_objects.size(); ++i) {
            offsets.push_back(offset);
            const QByteArray obj = QByteArray::number(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
            f.write(obj);
            offset += obj.size();
        }
        QByteArray xref = "xref\n0 " + QByteArray::number(m_objects.size() + 1) + "\n0000000000 65535 f \n";
        for (qint64 o : offsets) xref += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
        xref += "trailer\n<< /Size " + QByteArray::number(m_objects.size() + 1) + " /Root " +
                QByteArray::number(root) + " 0 R >>\nstartxref\n" + QByteArray::number(offset) + "\n%%EOF\n";
        f.write(xref);
        return f.error() == QFileDevice::NoError;
    }

private:
    QList<QByteArray> m_objects;
};

QByteArray ref(int n) { return QByteArray::number(n) + " 0 R"; }

// A content stream of `lines` lines of text in /F1 on a letter page.
QByteArray textContent(int page, int lines)
{
    QByteArray s = "BT /F1 9 Tf 11 TL 54 740 Td\n";
    for (int i = 0; i < lines; ++i)
        s += "(Page " + QByteArray::number(page) + ", line " + QByteArray::number(i) +
             ": the quick brown fox jumps over the lazy dog, 0123456789 again and again.) '\n";
    return s + "ET\n0.2 0.3 0.8 RG 1.5 w 54 40 m 558 40 l S\n";
}

// `count` letter pages of text under a page tree of nodes of at most `fanout` kids (one node of
// every page, as qpdf and pdfunite write merged files, when `fanout` is `count`).
bool writeLargeFile(const QString &path, int count, int fanout)
{
    RawPdf pdf;
    const int catalog = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Leaves first, each under its parent, then the upper levels.
    const int leafParents = (count + fanout - 1) / fanout;
    QList<int> parents;
    for (int i = 0; i < leafParents; ++i) parents.append(pdf.reserve());
    QList<int> counts(leafParents, 0);
    QList<QByteArray> kids(leafParents);
    for (int p = 0; p < count; ++p) {
        const int content = pdf.addStream({}, textContent(p + 1, 60));
        const int parent = p / fanout;
        const int page = pdf.add("<< /Type /Page /Parent " + ref(parents[parent]) +
                                 " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(font) +
                                 " >> >> /Contents " + ref(content) + " >>");
        kids[parent] += ref(page) + " ";
        ++counts[parent];
    }
    while (parents.size() > 1) {
        QList<int> upper;
        QList<int> upperCounts;
        QList<QByteArray> upperKids;
        for (int i = 0; i < parents.size(); ++i) {
            if (i % fanout == 0) {
                upper.append(pdf.reserve());
                upperCounts.append(0);
                upperKids.append(QByteArray());
            }
            upperKids.last() += ref(parents[i]) + " ";
            upperCounts.last() += counts[i];
        }
        for (int i = 0; i < parents.size(); ++i)
            pdf.set(parents[i], "<< /Type /Pages /Parent " + ref(upper[i / fanout]) + " /Kids [" + kids[i] +
                                    "] /Count " + QByteArray::number(counts[i]) + " >>");
        parents = upper;
        counts = upperCounts;
        kids = upperKids;
    }
    pdf.set(parents[0], "<< /Type /Pages /Kids [" + kids[0] + "] /Count " + QByteArray::number(counts[0]) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(parents[0]) + " >>");
    return pdf.write(path, catalog);
}

// A form: text fields and check boxes with their appearances, over a page of text.
bool writeFormFile(const QString &path)
{
    RawPdf pdf;
    const int catalog = pdf.reserve();
    const int pages = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int page = pdf.reserve();
    QByteArray annots, fields;
    for (int i = 0; i < 12; ++i) {
        const int y = 700 - i * 50;
        const QByteArray rect = "[200 " + QByteArray::number(y) + " 500 " + QByteArray::number(y + 24) + "]";
        const int ap = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 300 24] /Resources << /Font << /Helv " +
                                         ref(font) + " >> >>",
                                     "/Tx BMC q 0.9 0.9 1 rg 0 0 300 24 re f 0 0 0.5 RG 1 w 0.5 0.5 299 23 re S "
                                     "BT /Helv 12 Tf 0 g 4 7 Td (Answer number " + QByteArray::number(i) + ") Tj ET Q EMC");
        const int field = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + QByteArray::number(i) +
                                  ") /V (Answer number " + QByteArray::number(i) + ") /Rect " + rect + " /P " +
                                  ref(page) + " /DA (/Helv 12 Tf 0 g) /F 4 /AP << /N " + ref(ap) + " >> >>");
        const QByteArray boxRect = "[520 " + QByteArray::number(y) + " 544 " + QByteArray::number(y + 24) + "]";
        const int on = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]",
                                     "q 0 0 0.5 RG 1 w 0.5 0.5 23 23 re S 2 w 5 12 m 10 5 l 19 19 l S Q");
        const int off = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]",
                                      "q 0 0 0.5 RG 1 w 0.5 0.5 23 23 re S Q");
        const QByteArray state = i % 2 ? "/Yes" : "/Off";
        const int box = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (check" + QByteArray::number(i) +
                                ") /V " + state + " /AS " + state + " /Rect " + boxRect + " /P " + ref(page) +
                                " /F 4 /AP << /N << /Yes " + ref(on) + " /Off " + ref(off) + " >> >> >>");
        annots += ref(field) + " " + ref(box) + " ";
        fields += ref(field) + " " + ref(box) + " ";
    }
    QByteArray labels = "BT /F1 12 Tf 54 708 Td\n";
    for (int i = 0; i < 12; ++i) labels += "(Question " + QByteArray::number(i) + ":) Tj 0 -50 Td\n";
    labels += "ET\n";
    const int content = pdf.addStream({}, labels);
    pdf.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                      ref(font) + " >> >> /Contents " + ref(content) + " /Annots [" + annots + "] >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /AcroForm << /Fields [" + fields +
                         "] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv " + ref(font) + " >> >> >> >>");
    return pdf.write(path, catalog);
}

enum class Kind { Text, Images, Transparency };

// A few pages painted through QPdfWriter: embedded fonts, images, or transparent shapes.
bool writePaintedFile(const QString &path, Kind kind)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    if (!painter.isActive()) return false;
    QRandomGenerator random(41);
    for (int p = 0; p < 3; ++p) {
        if (p) writer.newPage();
        switch (kind) {
        case Kind::Text: {
            QFont font(QStringLiteral("DejaVu Serif"));
            font.setPointSizeF(9);
            painter.setFont(font);
            for (int line = 0; line < 70; ++line)
                painter.drawText(QPointF(40, 40 + line * 11),
                                 QStringLiteral("%1.%2 Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                                                "eiusmod tempor incididunt ut labore et dolore magna.")
                                     .arg(p + 1)
                                     .arg(line));
            break;
        }
        case Kind::Images:
            for (int i = 0; i < 4; ++i) {
                QImage image(900, 600, QImage::Format_RGB32);
                for (int y = 0; y < image.height(); ++y) {
                    QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
                    for (int x = 0; x < image.width(); ++x)
                        row[x] = qRgb((x * 255 / 900 + int(random.bounded(40))) & 255, (y * 255 / 600) & 255,
                                      ((x ^ y) + i * 60) & 255);
                }
                painter.drawImage(QRectF(30 + (i % 2) * 270, 40 + (i / 2) * 380, 260, 360), image);
            }
            break;
        case Kind::Transparency:
            for (int i = 0; i < 40; ++i) {
                painter.setOpacity(0.2 + (i % 7) * 0.1);
                QLinearGradient gradient(0, 0, 600, 800);
                gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 230));
                gradient.setColorAt(1, QColor::fromHsv((i * 71) % 360, 255, 160));
                painter.setBrush(gradient);
                painter.setPen(QPen(QColor(20, 20, 60), 2));
                painter.drawEllipse(QRectF(random.bounded(450), random.bounded(650), 80 + random.bounded(160),
                                           80 + random.bounded(160)));
            }
            painter.setOpacity(1);
            break;
        }
    }
    return painter.end();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int runSuite(const QString &dirPath, double dpi)
{
    QDir dir(dirPath);
    if (!dir.mkpath(QStringLiteral("."))) return 1;
    struct Entry {
        QByteArray name;
        QString path;
        bool ok;
    };
    std::vector<Entry> files;
    files.push_back({ "text", dir.filePath("text.pdf"), writePaintedFile(dir.filePath("text.pdf"), Kind::Text) });
    files.push_back({ "images", dir.filePath("images.pdf"), writePaintedFile(dir.filePath("images.pdf"), Kind::Images) });
    files.push_back({ "transparency", dir.filePath("transparency.pdf"),
                      writePaintedFile(dir.filePath("transparency.pdf"), Kind::Transparency) });
    files.push_back({ "form", dir.filePath("form.pdf"), writeFormFile(dir.filePath("form.pdf")) });
    const QString large = dir.filePath("large.pdf");
    if (!QFileInfo::exists(large) && !writeLargeFile(large, 10000, 64)) return 1;
    files.push_back({ "large p1", large, true });
    constexpr int kFlatPages = 10014;
    const QString flat = dir.filePath("flat.pdf");
    if (!QFileInfo::exists(flat) && !writeLargeFile(flat, kFlatPages, kFlatPages)) return 1;

    // Copies of the ordinary files with every page turned by /Rotate 90, 180 and 270, written by
    // qpdf when it is installed. The painted files are A4, whose size at most resolutions is not
    // a whole number of pixels; the form is letter.
    std::vector<Entry> turned;
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (!qpdf.isEmpty()) {
        for (size_t i = 0; i < 4; ++i) {
            for (const int rotation : { 90, 180, 270 }) {
                const QString path =
                    dir.filePath(QStringLiteral("%1-turned-%2.pdf").arg(QString::fromLatin1(files[i].name)).arg(rotation));
                QProcess process;
                process.start(qpdf, { QStringLiteral("--rotate=+%1").arg(rotation), files[i].path, path });
                const bool ok = files[i].ok && process.waitForFinished(60000)
                    && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
                turned.push_back({ files[i].name + " " + QByteArray::number(rotation), path, ok });
            }
        }
    }

    // Compares page 1 of each file and prints the median ratio of the list.
    const auto compareAll = [dpi](const std::vector<Entry> &list, const char *which) {
        std::vector<double> ratios, cpuRatios;
        for (const Entry &e : list) {
            if (!e.ok) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(e.path));
                return false;
            }
            const Comparison c = compare(e.path, 1, dpi);
            if (c.kit < 0) {
                std::fprintf(stderr, "cannot render %s\n", qPrintable(e.path));
                return false;
            }
            printComparison(e.name.constData(), c);
            ratios.push_back(c.ratio());
            cpuRatios.push_back(c.cpuRatio());
        }
        if (countingInstructions())
            std::printf("%s median ratio of instructions %.4f (goal at most 1.05)\n", which, median(ratios));
        else
            std::printf("%s median ratio %.3f (goal at most 1.05), processor time %.3f\n", which, median(ratios),
                        median(cpuRatios));
        return true;
    };
    if (!compareAll(files, "upright")) return 1;
    if (qpdf.isEmpty()) std::printf("turned pages: qpdf not found\n");
    else if (!compareAll(turned, "turned")) return 1;
    std::printf("large file: %.1f MB, flat file: %.1f MB\n", double(QFileInfo(large).size()) / 1e6,
                double(QFileInfo(flat).size()) / 1e6);
    const struct {
        const char *name, *shape;
        QString path;
    } deepOnes[] = { { "large p5000", "nodes of 64 kids", large }, { "flat p5000", "one node of 10,014 kids", flat } };
    for (const auto &d : deepOnes) {
        const Comparison deep = compare(d.path, 5000, dpi);
        if (deep.kit < 0) {
            std::fprintf(stderr, "cannot render %s\n", qPrintable(d.path));
            return 1;
        }
        printComparison(d.name, deep);
        if (countingInstructions())
            std::printf("page 5000 of %s: ratio of instructions %.4f (goal at most 1.0)\n", d.shape, deep.ratio());
        else
            std::printf("page 5000 of %s: ratio %.3f (goal at most 1.0), processor time %.3f\n", d.shape,
                        deep.ratio(), deep.cpuRatio());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // Both roads run in the same kind of process: the application object is made first.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    if (mode == "--bare") {
        if (argc != 5) return 2;
        return renderBare(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath(), std::atoll(argv[3]),
                          std::atof(argv[4]));
    }
    if (mode == "--compare" && argc == 5) {
        const Comparison c = compare(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath(),
                                     std::atoll(argv[3]), std::atof(argv[4]));
        if (c.kit < 0) return 1;
        printComparison("page", c);
        return 0;
    }
    if (mode == "--suite" && (argc == 3 || argc == 4))
        return runSuite(QString::fromLocal8Bit(argv[2]), argc == 4 ? std::atof(argv[3]) : 150);
    if (argc != 5 || mode.startsWith("--")) {
        std::fprintf(stderr,
                     "usage: %s PDF PAGE DPI OUT.png | --bare PDF PAGE DPI | --compare PDF PAGE DPI | "
                     "--suite DIR [DPI]\n",
                     argv[0]);
        return 2;
    }
    const long long pageNumber = std::atoll(argv[2]);
    const double dpi = std::atof(argv[3]);
    if (pageNumber < 1 || !(dpi > 0)) {
        std::fprintf(stderr, "page must be 1 or more and dpi above 0\n");
        return 2;
    }
    return renderWithKit(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath(), pageNumber, dpi,
                         QString::fromLocal8Bit(argv[4]));
}
