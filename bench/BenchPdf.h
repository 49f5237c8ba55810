/*
 * Builds whole PDF files in memory. benchTextPagesPdf composes the object bodies, whose references
 * depend on their list positions, and benchClassicPdf numbers them, records their byte offsets and
 * appends the table and trailer.
 */
#pragma once
// The benchmarks' generated files: objects numbered from 1 in list order, written with a
// classic cross-reference table; object 1 is the catalog.
#include <QByteArray>
#include <QList>

inline QByteArray benchClassicPdf(const QList<QByteArray> &objects)
{
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object's header is appended, since the table must point at the header;
        // the first offset is 9, the length of the version line.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Ten digits of offset and the fixed tail make each entry exactly 20 bytes, as readers that
    // index the table expect.
    for (const qsizetype o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// `pages` letter pages, each with a blue box and 40 lines of Helvetica text naming its page.
inline QByteArray benchTextPagesPdf(int pages)
{
    QList<QByteArray> objects;
    // Objects 1 and 2 are placeholders, filled after the loop once the page references are known.
    objects << QByteArray() << QByteArray() << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    QByteArray kids;
    for (int p = 0; p < pages; ++p) {
        QByteArray content = "0.2 0.4 0.8 rg 50 50 200 120 re f\nBT /F1 11 Tf 13 TL 50 760 Td\n";
        for (int l = 0; l < 40; ++l)
            content += "(Page " + QByteArray::number(p + 1) + " line " + QByteArray::number(l)
                       + " the quick brown fox jumps over the lazy dog) Tj T*\n";
        content += "ET";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        // The list size just after appending is that object's number: the first page has content 4
        // and page 5, the second 6 and 7.
        const int contentNumber = int(objects.size());
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents " + QByteArray::number(contentNumber) + " 0 R >>";
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return benchClassicPdf(objects);
}
