#pragma once
// Byte-exact PDF builders for the kit parser's tests, a small writable annotation, and checks
// of written files through Poppler and qpdf.
#include "pdfkit/helpers/QYLPDFOSCompression.h"
#include "pdfkit/parser/QYLPDFOSDocumentParser.h"
#include "pdfkit/parser/QYLPDFOSWritableAnnotation.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtEndian>
#include <memory>

#include <poppler/Annot.h>
#include <poppler/Catalog.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/goo/GooString.h>

namespace ParserFixtures {

inline QByteArray deflate(const QByteArray &data) { return *QYLPDFOSCompression::qylpdf_zlibDeflate(data); }

// A PDF written object by object, recording where each object starts; sections are written
// by the caller (classic tables or cross-reference streams).
struct PdfBytes {
    QByteArray bytes = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QMap<qint64, qint64> offsets;   // object number -> offset, for the next section
    QMap<qint64, qint64> generations;

    qint64 object(qint64 number, const QByteArray &body, qint64 generation = 0)
    {
        const qint64 at = bytes.size();
        offsets[number] = at;
        generations[number] = generation;
        bytes += QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n" + body + "\nendobj\n";
        return at;
    }
    qint64 stream(qint64 number, const QByteArray &dictEntries, const QByteArray &data)
    {
        return object(number, "<< " + dictEntries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n"
                                  + data + "\nendstream");
    }
    // A classic table of the objects written since the last section (plus `freed` as free
    // entries) and a trailer; answers the table's offset.
    qint64 table(const QByteArray &trailerEntries, const QList<qint64> &freed = {}, bool withEntryZero = true)
    {
        QMap<qint64, QByteArray> lines;
        if (withEntryZero) lines[0] = "0000000000 65535 f \n";
        for (qint64 n : freed) lines[n] = "0000000000 00001 f \n";
        for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
            lines[it.key()] = QByteArray::number(it.value()).rightJustified(10, '0') + ' '
                              + QByteArray::number(generations.value(it.key())).rightJustified(5, '0') + " n \n";
        const qint64 at = bytes.size();
        bytes += "xref\n";
        for (auto it = lines.cbegin(); it != lines.cend();) {
            auto end = it;
            qint64 expect = it.key();
            int count = 0;
            while (end != lines.cend() && end.key() == expect) { ++end; ++expect; ++count; }
            bytes += QByteArray::number(it.key()) + ' ' + QByteArray::number(count) + '\n';
            for (; it != end; ++it) bytes += it.value();
        }
        bytes += "trailer\n<< " + trailerEntries + " >>\nstartxref\n" + QByteArray::number(at) + "\n%%EOF\n";
        offsets.clear();
        generations.clear();
        return at;
    }
    // A cross-reference stream object `number` with the given rows (already encoded) and
    // dictionary entries (/W, /Index, /Size, /Root ...); answers its offset.
    qint64 xrefStream(qint64 number, const QByteArray &dictEntries, const QByteArray &rows, bool compress = true)
    {
        const QByteArray data = compress ? deflate(rows) : rows;
        const qint64 at = bytes.size();
        bytes += QByteArray::number(number) + " 0 obj\n<< /Type /XRef " + dictEntries
                 + (compress ? " /Filter /FlateDecode" : "") + " /Length " + QByteArray::number(data.size())
                 + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(at) + "\n%%EOF\n";
        offsets.clear();
        return at;
    }
};

// A big-endian field of `width` bytes.
inline QByteArray field(quint64 value, int width)
{
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8) out[i] = char(value & 0xff);
    return out;
}

// An object stream body: the header of (number, offset) pairs, then the objects.
inline QByteArray objectStreamData(const QList<std::pair<qint64, QByteArray>> &objects, qint64 *first)
{
    QByteArray header, body;
    for (const auto &[n, text] : objects) {
        header += QByteArray::number(n) + ' ' + QByteArray::number(body.size()) + ' ';
        body += text;
    }
    *first = header.size();
    return header + body;
}

// A plain file: a catalog (1), a page tree (2), `pageCount` pages (3...) with `pageExtra` in
// each page dictionary.
inline QByteArray simpleFile(int pageCount, const QByteArray &pageExtra = {}, PdfBytes *out = nullptr)
{
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i) kids += QByteArray::number(3 + i) + " 0 R ";
    pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>");
    for (int i = 0; i < pageCount; ++i)
        pdf.object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + pageExtra + ">>");
    pdf.table("/Size " + QByteArray::number(3 + pageCount) + " /Root 1 0 R");
    if (out) *out = pdf;
    return pdf.bytes;
}

// A writable annotation with a fixed dictionary text.
class TestAnnotation : public QYLPDFOSWritableAnnotation {
public:
    explicit TestAnnotation(QByteArray dictionary = "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>")
        : dictionaryText(std::move(dictionary)) {}
    QByteArray dictionaryText;
    QList<QByteArray> extraObjects;
    unsigned kind = 32;
    bool dirty = true;
    bool deleted = false;
    bool appearance = false;
    qint64 index = -1;
    qint64 previousIndex = -1;
    qint64 popup = -1;
    QVariantMap lastOptions;

    unsigned annotationKind() const override { return kind; }
    bool isDirty() const override { return dirty; }
    void setDirty(bool v) override { dirty = v; }
    bool isDeleted() const override { return deleted; }
    bool hasAppearanceStream() const override { return appearance; }
    qint64 indexOnPage() const override { return index; }
    void setIndexOnPage(qint64 v) override { index = v; }
    qint64 previousIndexOnPage() const override { return previousIndex; }
    qint64 popupIndex() const override { return popup; }
    void setPopupIndex(qint64 v) override { popup = v; }
    QList<QByteArray> pdfDataRepresentationsWithOptions(const QVariantMap &options) override
    {
        lastOptions = options;
        return QList<QByteArray>{dictionaryText} + extraObjects;
    }
};
using TestAnnotationPtr = std::shared_ptr<TestAnnotation>;

// What Poppler sees in a file: the page count and, per page, the object numbers of /Annots.
struct PopplerView {
    bool ok = false;
    int pageCount = 0;
    QList<QList<int>> annots;
};
inline PopplerView popplerView(const QString &path)
{
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    PopplerView view;
    PDFDoc doc(std::make_unique<GooString>(path.toStdString()));
    if (!doc.isOk()) return view;
    view.ok = true;
    view.pageCount = doc.getNumPages();
    for (int i = 1; i <= view.pageCount; ++i) {
        QList<int> refs;
        Page *page = doc.getPage(i);
        if (page) {
            Object annots = page->getAnnotsObject();
            if (annots.isArray())
                for (int k = 0; k < annots.arrayGetLength(); ++k) {
                    const Object &e = annots.arrayGetNF(k);
                    refs.append(e.isRef() ? e.getRef().num : -1);
                }
        }
        view.annots.append(refs);
    }
    return view;
}

// qpdf --check: true when it reports no errors (warnings fail as well).
inline bool qpdfCheck(const QString &path, QString *output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    p.waitForFinished(60000);
    if (output) *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace ParserFixtures
