/*
 * Builds small PDFs in memory for tests, and reads them back through Poppler to tell which page
 * ended up where. The document builders collect object bodies in a vector, where index i is object
 * i + 1, and hand it to buildPDF, which adds numbering, offsets and trailer. Each page's content
 * stream carries its number as text, so a test can edit a file, open it and compare
 * pageNumbersShown with the expected order. Object numbers are worked out by arithmetic while
 * building, so adding or moving a push_back shifts the references that follow.
 */
#include "PopplerFixtures.h"
#include "TestSupport.h"
#include "PDFEngines/PopplerAdditions/PDFDocAdditions.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <poppler/Catalog.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/XRef.h>

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QProcess>
#include <QUuid>

namespace PopplerFixtures {

QByteArray buildPDF(const std::vector<QByteArray> &objects, int root, const QByteArray &extraTrailer)
{
    // The header takes 15 bytes, so object 1 starts at offset 15. The four bytes above 127 mark
    // the file as binary for tools that guess.
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(static_cast<int>(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(static_cast<int>(objects.size() + 1)) + "\n";
    // Cross-reference entries must be exactly 20 bytes, hence the space before the newline and the
    // ten-digit padding: object 1 gets "0000000015 00000 n". Entry 0 heads the free list, which is
    // why /Size is one more than the number of objects.
    out += "0000000000 65535 f \n";
    for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(static_cast<int>(objects.size() + 1)) + " /Root " + QByteArray::number(root) +
           " 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] " + extraTrailer + ">>\n";
    out += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray streamObject(const QByteArray &data, const QByteArray &extraDict)
{
    // /Length counts the data alone; the newline before endstream is not part of it.
    return "<< /Length " + QByteArray::number(data.size()) + " " + extraDict + ">>\nstream\n" + data + "\nendstream";
}

QByteArray pageContent(int n)
{
    return "BT /F1 24 Tf 72 720 Td (Page " + QByteArray::number(n) + ") Tj ET";
}

QByteArray simpleDocument(int pages, int tableSize, const QByteArray &catalogExtra)
{
    std::vector<QByteArray> objects;
    QByteArray kids;
    // Page i is object 4 + 2i and its contents 5 + 2i, because three shared objects come first:
    // page 0 is 4 and 5, page 1 is 6 and 7.
    for (int i = 0; i < pages; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + ">>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          QByteArray::number(5 + 2 * i) + " 0 R >>");
        objects.push_back(streamObject(pageContent(i)));
    }
    while (static_cast<int>(objects.size()) + 1 < tableSize) objects.push_back("(filler)");
    return buildPDF(objects);
}

// Needs at least one page, since the root is read from level.front(), and a fanOut of 2 or more
// for several pages, since each pass must shrink the level. With 5 pages and fanOut 2, pages 4, 6,
// 8, 10, 12 go under nodes 13, 14, 15, those under 16 and 17, and the root is 18.
QByteArray balancedDocument(int pages, int fanOut)
{
    std::vector<QByteArray> objects;
    objects.push_back(QByteArray());  // the catalog, once the root is known
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::vector<int> level;
    for (int i = 0; i < pages; ++i) {
        objects.push_back(streamObject(pageContent(i)));
        // The size is taken before the push, so the placeholder holds the number of the content
        // stream just added. The final loop wraps it into a page dictionary.
        objects.push_back(QByteArray::number(static_cast<int>(objects.size())));  // the page, once its node is known
        level.push_back(static_cast<int>(objects.size()));
    }
    // Indexed by object number; 0 means no parent, as for the catalog, the font, the streams and
    // the root.
    std::vector<int> parent(objects.size() + 1, 0);
    // Runs at least once, so even a single page gets a /Pages node above it.
    do {
        std::vector<int> upper;
        for (size_t first = 0; first < level.size(); first += static_cast<size_t>(fanOut)) {
            const size_t last = std::min(level.size(), first + static_cast<size_t>(fanOut));
            QByteArray kids;
            int count = 0;
            for (size_t k = first; k < last; ++k) {
                kids += QByteArray::number(level[k]) + " 0 R ";
                const QByteArray &kid = objects[static_cast<size_t>(level[k] - 1)];
                // A node adds the /Count already written in its body, so counts cover all pages
                // below. A page is still a bare number here and adds 1.
                count += kid.startsWith("<< /Type /Pages") ? kid.mid(kid.indexOf("/Count ") + 7).split(' ').first().toInt() : 1;
            }
            objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>");
            const int node = static_cast<int>(objects.size());
            parent.resize(objects.size() + 1, 0);
            for (size_t k = first; k < last; ++k) parent[static_cast<size_t>(level[k])] = node;
            upper.push_back(node);
        }
        level = std::move(upper);
    } while (level.size() > 1);
    for (size_t n = 1; n < parent.size(); ++n) {
        QByteArray &body = objects[n - 1];
        if (body.startsWith("<< /Type /Pages")) {
            // 15 is the length of "<< /Type /Pages", so /Parent lands right behind the type.
            if (parent[n]) body.insert(15, " /Parent " + QByteArray::number(parent[n]) + " 0 R");
        } else if (parent[n]) {
            body = "<< /Type /Page /Parent " + QByteArray::number(parent[n]) +
                   " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 2 0 R >> >> /Contents " + body + " 0 R >>";
        }
    }
    objects[0] = "<< /Type /Catalog /Pages " + QByteArray::number(level.front()) + " 0 R >>";
    return buildPDF(objects);
}

QByteArray multiNodeDocument()
{
    // 1 catalog, 2 root node, 3 node A, 4 node B, 5 font, then pages (6 + 2i) and contents.
    std::vector<QByteArray> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> >>");
    objects.push_back("<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 8 0 R] /Count 2 >>");
    objects.push_back("<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 12 0 R 14 0 R] /Count 3 >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < 5; ++i) {
        // Must agree with the /Kids and /Count of nodes 3 and 4 above: pages 0 and 1 belong to 3,
        // the others to 4.
        const int parent = i < 2 ? 3 : 4;
        objects.push_back("<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R /Contents " + QByteArray::number(7 + 2 * i) +
                          " 0 R >>");
        objects.push_back(streamObject(pageContent(i)));
    }
    return buildPDF(objects);
}

int runQpdf(const QStringList &arguments, QString *output)
{
    QProcess process;
    // qpdf writes its warnings to stderr; merging puts them in the same output as the report.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("qpdf"), arguments);
    // Gives -1 when qpdf cannot be started or takes over a minute, leaving `output` untouched. A
    // crash also ends in -1 below.
    if (!process.waitForFinished(60000)) return -1;
    if (output) *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool qpdfCheckClean(const QString &path, QString *output)
{
    QString text;
    const int code = runQpdf({ QStringLiteral("--check"), path }, &text);
    if (output) *output = text;
    // qpdf exits with 3 for mere warnings, so those fail the check too, as does a -1 from runQpdf.
    return code == 0;
}

std::unique_ptr<PDFDoc> open(const QString &path, const QByteArray &password)
{
    // Poppler reads its global parameters while loading, so they must exist before the PDFDoc is
    // constructed.
    setupGlobalParams();
    std::optional<GooString> pw;
    if (!password.isEmpty()) pw = GooString(password.constData());
    // The password is tried as both owner and user password. A file that fails to load still
    // yields a non-null object, so callers should ask isOk().
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).constData()), pw, pw);
}

QByteArray pageContentBytesOfRef(PDFDoc *doc, Ref pageRef)
{
    Object page = doc->getXRef()->fetch(pageRef);
    Object contents = page.dictLookup("Contents");
    QByteArray all;
    auto add = [&](Object &s) {
        if (!s.isStream()) return;
        std::string bytes;
        s.getStream()->fillString(bytes);
        all.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    };
    // /Contents may be one stream or an array of them; array parts are joined in order with
    // nothing between. Anything that is not a stream adds nothing, so a page without contents
    // gives empty bytes.
    if (contents.isArray()) {
        for (int i = 0; i < contents.arrayGetLength(); ++i) {
            Object s = contents.arrayGet(i);
            add(s);
        }
    } else {
        add(contents);
    }
    return all;
}

QByteArray pageContentBytes(PDFDoc *doc, int pageIndex)
{
    const std::vector<Ref> refs = PDFDocAdditions::collectPageRefs(doc->getXRef());
    // pageIndex counts from 0; out of range gives empty bytes, just like a page without contents.
    if (pageIndex < 0 || pageIndex >= static_cast<int>(refs.size())) return {};
    return pageContentBytesOfRef(doc, refs[static_cast<size_t>(pageIndex)]);
}

int pageNumberShown(const QByteArray &content)
{
    const int at = content.indexOf("(Page ");
    // "(Page " is 6 characters, so the number runs from at + 6 to the closing parenthesis: in
    // "(Page 12)" that is 2 characters, giving 12.
    return at < 0 ? -1 : content.mid(at + 6, content.indexOf(')', at) - at - 6).toInt();
}

std::vector<int> pageNumbersShown(PDFDoc *doc)
{
    std::vector<int> numbers;
    // A page without the marker contributes -1 instead of being skipped, so positions in the
    // result still match page positions.
    for (const Ref &ref : PDFDocAdditions::collectPageRefs(doc->getXRef())) numbers.push_back(pageNumberShown(pageContentBytesOfRef(doc, ref)));
    return numbers;
}

QString freshFolder()
{
    // The random name keeps tests from meeting each other's files.
    const QString folder = TestSupport::home() + QLatin1String("/pdf-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    return folder;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    return TestSupport::writeFile(path, bytes);
}

QByteArray readFile(const QString &path)
{
    return TestSupport::readFile(path);
}

} // namespace PopplerFixtures
