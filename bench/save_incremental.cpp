// Time of an incremental update appended in place: one page's /Rotate changed, written
// after the file's bytes without reading or copying them. Compared with a full rewrite of
// the same file by qpdf when qpdf is installed.
//
//   save_incremental [file.pdf ...]
// Each file is first copied to a temporary folder (the given files are never changed).
// Without arguments, synthetic files of 1 MB and 100 MB are made and measured.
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
#include <vector>

namespace {

// A PDF of 10 pages and one binary stream that brings it to about `megabytes`.
bool writeSyntheticFile(const QString &path, int megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qint64> offsets;
    auto object = [&](const QByteArray &body) {
        offsets.push_back(file.pos() + out.size());
        out += QByteArray::number(static_cast<int>(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int pages = 10;
    QByteArray kids;
    for (int i = 0; i < pages; ++i) kids += QByteArray::number(4 + i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    // The large stream: an image XObject of random-looking bytes.
    const qint64 size = static_cast<qint64>(megabytes) * 1024 * 1024;
    const int side = static_cast<int>(std::sqrt(static_cast<double>(size) / 3.0));
    const qint64 imageBytes = static_cast<qint64>(side) * side * 3;
    offsets.push_back(file.pos() + out.size());
    out += "3 0 obj\n<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height " + QByteArray::number(side) +
           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + QByteArray::number(imageBytes) + " >>\nstream\n";
    file.write(out);
    out.clear();
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 seed = 12345;
    for (qint64 written = 0; written < imageBytes;) {
        for (char &c : block) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        const qint64 n = std::min<qint64>(block.size(), imageBytes - written);
        file.write(block.constData(), n);
        written += n;
    }
    out += "\nendstream\nendobj\n";
    for (int i = 0; i < pages; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 3 0 R >> >> >>");
    }
    const qint64 xref = file.pos() + out.size();
    out += "xref\n0 " + QByteArray::number(static_cast<int>(offsets.size() + 1)) + "\n0000000000 65535 f \n";
    for (qint64 offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(static_cast<int>(offsets.size() + 1)) +
           " /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    file.write(out);
    return file.flush();
}

double milliseconds(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

void measure(const QString &source, const QString &folder)
{
    const QString path = folder + QLatin1String("/bench-") + QFileInfo(source).fileName();
    QFile::remove(path);
    if (!QFile::copy(source, path)) {
        std::printf("%s: cannot copy\n", qPrintable(source));
        return;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const qint64 size = QFileInfo(path).size();

    QElapsedTimer timer;
    timer.start();
    PDFDoc doc(std::make_unique<GooString>(QFile::encodeName(path).constData()));
    const double openMs = milliseconds(timer.nsecsElapsed());
    if (!doc.isOk()) {
        std::printf("%s: does not open\n", qPrintable(source));
        return;
    }
    PopplerDocumentEditor editor(&doc);
    if (editor.pageCount() == 0) {
        std::printf("%s: has no page\n", qPrintable(source));
        return;
    }

    const int runs = 7;
    std::vector<double> times;
    std::vector<qint64> appended;
    int angle = 90;
    for (int run = 0; run < runs; ++run) {
        const qint64 before = QFileInfo(path).size();
        timer.restart();
        editor.rotatePageAtIndex(0, angle);
        const bool ok = editor.saveIncrementalUpdateInPlace();
        times.push_back(milliseconds(timer.nsecsElapsed()));
        appended.push_back(QFileInfo(path).size() - before);
        if (!ok) {
            std::printf("%s: save failed\n", qPrintable(source));
            return;
        }
        angle = (angle + 90) % 360;
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];

    std::printf("%-28s size %10.2f MB  open %8.2f ms  rotate+save: median %7.3f ms, min %7.3f ms, first %7.3f ms  appended %lld bytes\n",
                qPrintable(QFileInfo(source).fileName()), static_cast<double>(size) / (1024.0 * 1024.0), openMs, median, sorted.front(),
                times.front(), static_cast<long long>(appended.front()));

    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (!qpdf.isEmpty()) {
        const QString rewritten = folder + QLatin1String("/rewritten.pdf");
        QProcess process;
        timer.restart();
        process.start(qpdf, { source, rewritten });
        process.waitForFinished(-1);
        const double qpdfMs = milliseconds(timer.nsecsElapsed());
        QFile::remove(rewritten);
        std::printf("%-28s qpdf full rewrite %9.2f ms  (incremental update %.0fx faster)\n", "", qpdfMs, qpdfMs / std::max(median, 1e-3));
    }
    QFile::remove(path);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setupGlobalParams();
    QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        for (int mb : { 1, 100 }) {
            const QString path = folder.path() + QStringLiteral("/synthetic-%1MB.pdf").arg(mb);
            if (!writeSyntheticFile(path, mb)) return 1;
            files << path;
        }
    }
    for (const QString &file : files) measure(file, folder.path());
    return 0;
}
