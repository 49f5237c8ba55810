// Time of an edit plus an incremental update appended in place: one page's /Rotate
// changed (the first page, then the last), written after the file's bytes without reading
// or copying them. The cost must not grow with the page count: each file is set against
// the smallest one measured in the same run (at most 4 times its time plus 1 ms). Compared
// with a full rewrite of the same file by qpdf when qpdf is installed.
//
//   save_incremental [file.pdf ...]
// Each file is first copied to a temporary folder (the given files are never changed).
// Without arguments, files of 1, 3,000 and 10,000 pages are generated, once with a classic
// cross-reference table and once with a cross-reference stream and object streams, and a
// 10,000-page file as qpdf merges one-page files: one flat node and a page label per page.
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <poppler/PDFDoc.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A PDF of `pages` pages in a balanced page tree (at most `kFanOut` kids a node), each page
// with its own content stream and a font all pages share, in the form a large real file
// has: a classic cross-reference table, or (`xrefStream`) a cross-reference stream with the
// page dictionaries packed into object streams.
constexpr int kFanOut = 16;
constexpr int kObjectsPerStream = 100;

struct PlannedTree {
    std::vector<QByteArray> bodies;  // bodies[n - 1] is object n
    std::vector<bool> compressible;  // may go into an object stream
};

PlannedTree plannedTree(int pages)
{
    PlannedTree tree;
    auto add = [&tree](const QByteArray &body, bool compressible) {
        tree.bodies.push_back(body);
        tree.compressible.push_back(compressible);
        return static_cast<int>(tree.bodies.size());
    };
    add(QByteArray(), true);  // 1: the catalog, filled in below
    add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", true);  // 2: the shared font
    // Pages first (their numbers follow their order), then the nodes bottom up.
    std::vector<int> level;
    std::vector<int> pageNumbers;
    for (int i = 0; i < pages; ++i) {
        const QByteArray text = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        const int content = add("<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream", false);
        const int page = add(QByteArray::number(content), true);  // placeholder: the parent is not known yet
        pageNumbers.push_back(page);
        level.push_back(page);
    }
    std::vector<int> parentOf(tree.bodies.size() + 1, 0);
    std::vector<int> countOf(tree.bodies.size() + 1, 1);
    do {
        std::vector<int> upper;
        for (size_t first = 0; first < level.size(); first += kFanOut) {
            const size_t last = std::min(level.size(), first + kFanOut);
            QByteArray kids;
            int count = 0;
            for (size_t k = first; k < last; ++k) {
                kids += QByteArray::number(level[k]) + " 0 R ";
                count += countOf[static_cast<size_t>(level[k])];
            }
            const int node = add("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>", true);
            parentOf.resize(tree.bodies.size() + 1, 0);
            countOf.resize(tree.bodies.size() + 1, 1);
            countOf[static_cast<size_t>(node)] = count;
            for (size_t k = first; k < last; ++k) parentOf[static_cast<size_t>(level[k])] = node;
            upper.push_back(node);
        }
        level = std::move(upper);
    } while (level.size() > 1);
    const int root = level.front();
    for (int page : pageNumbers) {
        QByteArray &body = tree.bodies[static_cast<size_t>(page - 1)];
        const QByteArray content = body;
        body = "<< /Type /Page /Parent " + QByteArray::number(parentOf[static_cast<size_t>(page)]) +
               " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 2 0 R >> >> /Contents " + content + " 0 R >>";
    }
    // Node parents.
    for (size_t n = 1; n < parentOf.size(); ++n) {
        if (!parentOf[n] || !tree.bodies[n - 1].startsWith("<< /Type /Pages")) continue;
        tree.bodies[n - 1].insert(15, " /Parent " + QByteArray::number(parentOf[n]) + " 0 R");
    }
    tree.bodies[0] = "<< /Type /Catalog /Pages " + QByteArray::number(root) + " 0 R >>";
    return tree;
}

// The shape qpdf gives a merge of one-page files that each had page labels: every page a
// kid of the one root node, and one /PageLabels range per page (decimal labels with a prefix
// naming the page's source file), all direct in one /Nums array.
PlannedTree labelledFlatTree(int pages)
{
    PlannedTree tree;
    auto add = [&tree](const QByteArray &body, bool compressible) {
        tree.bodies.push_back(body);
        tree.compressible.push_back(compressible);
        return static_cast<int>(tree.bodies.size());
    };
    add(QByteArray(), true);                                                  // 1: the catalog
    add(QByteArray(), true);                                                  // 2: the root node
    add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", true);     // 3: the shared font
    QByteArray kids, nums;
    for (int i = 0; i < pages; ++i) {
        const QByteArray text = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        const int content = add("<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream", false);
        const int page = add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                                 QByteArray::number(content) + " 0 R >>",
                             true);
        kids += QByteArray::number(page) + " 0 R ";
        nums += QByteArray::number(i) + " << /S /D /P (part" + QByteArray::number(i + 1) + "-) /St 1 >> ";
    }
    tree.bodies[0] = "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [ " + nums + "] >> >>";
    tree.bodies[1] = "<< /Type /Pages /Kids [ " + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return tree;
}

bool writeGeneratedFile(const QString &path, const PlannedTree &tree, bool xrefStream)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const int objects = static_cast<int>(tree.bodies.size());
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    const QByteArray id = "/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
    if (!xrefStream) {
        std::vector<qint64> offsets;
        for (int n = 1; n <= objects; ++n) {
            offsets.push_back(out.size());
            out += QByteArray::number(n) + " 0 obj\n" + tree.bodies[static_cast<size_t>(n - 1)] + "\nendobj\n";
        }
        const qint64 xref = out.size();
        out += "xref\n0 " + QByteArray::number(objects + 1) + "\n0000000000 65535 f \n";
        for (qint64 offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(objects + 1) + " /Root 1 0 R " + id + " >>\nstartxref\n" +
               QByteArray::number(xref) + "\n%%EOF\n";
        return file.write(out) == out.size() && file.flush();
    }
    // Entries: type 1 (offset) or 2 (object stream number, index), numbered 0 … size − 1.
    struct Entry {
        int type = 0;
        qint64 field2 = 0;
        int field3 = 0;
    };
    std::vector<Entry> entries(static_cast<size_t>(objects) + 1);
    entries[0] = { 0, 0, 65535 };
    std::vector<int> packed;
    auto flushObjectStream = [&](int streamNumber) {
        QByteArray header, body;
        for (size_t k = 0; k < packed.size(); ++k) {
            header += QByteArray::number(packed[k]) + ' ' + QByteArray::number(body.size()) + ' ';
            body += tree.bodies[static_cast<size_t>(packed[k] - 1)] + '\n';
            entries[static_cast<size_t>(packed[k])] = { 2, streamNumber, static_cast<int>(k) };
        }
        entries[static_cast<size_t>(streamNumber)] = { 1, out.size(), 0 };
        out += QByteArray::number(streamNumber) + " 0 obj\n<< /Type /ObjStm /N " + QByteArray::number(static_cast<int>(packed.size())) +
               " /First " + QByteArray::number(header.size()) + " /Length " + QByteArray::number(header.size() + body.size()) +
               " >>\nstream\n" + header + body + "\nendstream\nendobj\n";
        packed.clear();
    };
    int next = objects + 1;
    for (int n = 1; n <= objects; ++n) {
        if (!tree.compressible[static_cast<size_t>(n - 1)]) {
            entries[static_cast<size_t>(n)] = { 1, out.size(), 0 };
            out += QByteArray::number(n) + " 0 obj\n" + tree.bodies[static_cast<size_t>(n - 1)] + "\nendobj\n";
            continue;
        }
        packed.push_back(n);
        if (packed.size() == kObjectsPerStream) {
            entries.push_back({});
            flushObjectStream(next++);
        }
    }
    if (!packed.empty()) {
        entries.push_back({});
        flushObjectStream(next++);
    }
    const int xrefNumber = next++;
    entries.push_back({ 1, out.size(), 0 });
    QByteArray data;
    for (const Entry &e : entries) {
        data += static_cast<char>(e.type);
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((e.field2 >> shift) & 0xff);
        data += static_cast<char>((e.field3 >> 8) & 0xff);
        data += static_cast<char>(e.field3 & 0xff);
    }
    const qint64 xref = out.size();
    out += QByteArray::number(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(next) + " /W [1 4 2] /Root 1 0 R " + id +
           " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return file.write(out) == out.size() && file.flush();
}

double milliseconds(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

struct Figures {
    QString name;
    int pages = 0;
    double firstPage = 0;  // median rotate + save of page 0, ms
    double lastPage = 0;   // the same for the last page
};

// Median time of `runs` rotations of page `index`, each followed by an in-place save.
double rotateAndSave(PopplerDocumentEditor &editor, int index, const QString &path, qint64 *appended)
{
    const int runs = 9;
    std::vector<double> times;
    QElapsedTimer timer;
    int angle = 90;
    for (int run = 0; run < runs; ++run) {
        const qint64 before = QFileInfo(path).size();
        timer.restart();
        editor.rotatePageAtIndex(index, angle);
        const bool ok = editor.saveIncrementalUpdateInPlace();
        times.push_back(milliseconds(timer.nsecsElapsed()));
        if (run == 0 && appended) *appended = QFileInfo(path).size() - before;
        if (!ok) return -1;
        angle = (angle + 90) % 360;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::optional<Figures> measure(const QString &source, const QString &folder, bool withQpdf)
{
    const QString path = folder + QLatin1String("/bench-") + QFileInfo(source).fileName();
    QFile::remove(path);
    if (!QFile::copy(source, path)) {
        std::printf("%s: cannot copy\n", qPrintable(source));
        return std::nullopt;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const qint64 size = QFileInfo(path).size();

    QElapsedTimer timer;
    timer.start();
    auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).constData()));
    if (!doc->isOk()) {
        std::printf("%s: does not open\n", qPrintable(source));
        return std::nullopt;
    }
    auto editor = std::make_unique<PopplerDocumentEditor>(doc.get());
    const double openMs = milliseconds(timer.nsecsElapsed());
    if (editor->pageCount() == 0) {
        std::printf("%s: has no page\n", qPrintable(source));
        return std::nullopt;
    }
    Figures figures;
    figures.name = QFileInfo(source).fileName();
    figures.pages = editor->pageCount();
    qint64 appended = 0;
    figures.firstPage = rotateAndSave(*editor, 0, path, &appended);
    figures.lastPage = rotateAndSave(*editor, editor->pageCount() - 1, path, nullptr);
    if (figures.firstPage < 0 || figures.lastPage < 0) {
        std::printf("%s: save failed\n", qPrintable(source));
        return std::nullopt;
    }
    std::printf("%-26s %6d pages %8.2f MB  open %8.2f ms  rotate+save median: first page %7.3f ms, last page %7.3f ms  (%lld bytes)\n",
                qPrintable(figures.name), figures.pages, static_cast<double>(size) / (1024.0 * 1024.0), openMs, figures.firstPage,
                figures.lastPage, static_cast<long long>(appended));
    editor.reset();
    doc.reset();
    // The saved file must still be a sound PDF with every page.
    PDFDoc reopened(std::make_unique<GooString>(QFile::encodeName(path).constData()));
    if (!reopened.isOk() || PopplerDocumentEditor(&reopened).pageCount() != figures.pages) {
        std::printf("%s: the saved file does not reopen with its %d pages\n", qPrintable(source), figures.pages);
        return std::nullopt;
    }

    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (withQpdf && !qpdf.isEmpty()) {
        const QString rewritten = folder + QLatin1String("/rewritten.pdf");
        QProcess process;
        timer.restart();
        process.start(qpdf, { source, rewritten });
        process.waitForFinished(-1);
        const double qpdfMs = milliseconds(timer.nsecsElapsed());
        QFile::remove(rewritten);
        std::printf("%-26s qpdf full rewrite %9.2f ms  (incremental update %.0fx faster)\n", "", qpdfMs,
                    qpdfMs / std::max(figures.firstPage, 1e-3));
    }
    QFile::remove(path);
    return figures;
}

// The goal: an edit plus a save of the large file costs at most 4 times the one-page
// file's, plus 1 ms.
void compare(const Figures &small, const Figures &large)
{
    auto verdict = [](double smallMs, double largeMs) {
        const double bound = 4.0 * smallMs + 1.0;
        std::printf("    %7.3f ms vs %7.3f ms: %5.1fx, bound %6.3f ms: %s\n", largeMs, smallMs, largeMs / std::max(smallMs, 1e-6), bound,
                    largeMs <= bound ? "within" : "OVER");
        return largeMs <= bound;
    };
    std::printf("%s (%d pages) against %s (%d pages):\n", qPrintable(large.name), large.pages, qPrintable(small.name), small.pages);
    verdict(small.firstPage, large.firstPage);
    verdict(small.lastPage, large.lastPage);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setupGlobalParams();
    QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    QStringList files = app.arguments().mid(1);
    const bool generated = files.isEmpty();
    if (generated) {
        for (bool xrefStream : { false, true }) {
            for (int pages : { 1, 3000, 10000 }) {
                const QString path = folder.path() + QStringLiteral("/pages-%1%2.pdf").arg(pages).arg(xrefStream ? "-xrefstream" : "");
                if (!writeGeneratedFile(path, plannedTree(pages), xrefStream)) return 1;
                files << path;
            }
        }
        // A merged file with a page label per page, set against the one-page classic file.
        const QString labelled = folder.path() + QStringLiteral("/pages-10000-labelled.pdf");
        if (!writeGeneratedFile(labelled, labelledFlatTree(10000), false)) return 1;
        files << labelled;
    }
    std::vector<Figures> results;
    for (const QString &file : files) {
        if (auto figures = measure(file, folder.path(), !generated || file.contains(QLatin1String("10000")))) results.push_back(*figures);
    }
    // Each file against the smallest one measured with it (per cross-reference form for the
    // generated files).
    for (bool xrefStream : { false, true }) {
        std::vector<Figures> group;
        for (const Figures &f : results) {
            if (!generated || f.name.contains(QLatin1String("xrefstream")) == xrefStream) group.push_back(f);
        }
        if (group.size() < 2) continue;
        auto smallest = std::min_element(group.begin(), group.end(), [](const Figures &a, const Figures &b) { return a.pages < b.pages; });
        for (const Figures &f : group) {
            if (&f != &*smallest && f.pages > smallest->pages) compare(*smallest, f);
        }
        if (!generated) break;
    }
    return 0;
}
