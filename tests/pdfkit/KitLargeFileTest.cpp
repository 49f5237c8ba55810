// A file of 10,000 pages: opening it and drawing its last page reads what the way to that
// page needs, not every page object of the file.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/document/QYLPDFOSDocument.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

constexpr int kPages = 10000;
constexpr int kFanout = 64;
constexpr int kPadding = 1000;  // bytes of each page object beyond its entries

// Letter pages under nodes of 64 kids; page n draws a black bar whose length tells n apart
// from its neighbours, and each page object carries a long string besides. The last page has
// an annotation.
QByteArray largeFile(qint64 *pageObjectBytes)
{
    PdfBuilder b;
    const QByteArray padding = "/Padding (" + QByteArray(kPadding, 'x') + ")";
    QList<int> level;
    QList<QByteArray> kids;
    QList<int> counts;
    for (int i = 0; i < (kPages + kFanout - 1) / kFanout; ++i) level.append(b.reserve());
    kids.resize(level.size());
    counts.resize(level.size());
    *pageObjectBytes = 0;
    for (int n = 1; n <= kPages; ++n) {
        const int parent = (n - 1) / kFanout;
        const int content = b.addStream("", "0 g 100 100 " + QByteArray::number(100 + n % 300) + " 200 re f");
        const int page = b.reserve();
        // The last page carries an annotation that names its page, as most writers do.
        const QByteArray annots = n == kPages ? " /Annots [" + ref(b.add("<< /Type /Annot /Subtype /Square "
                                                                         "/Rect [400 600 500 700] /P " + ref(page) +
                                                                         " >>")) + "]"
                                              : QByteArray();
        const QByteArray body = "<< /Type /Page /Parent " + ref(level[parent]) + " /MediaBox [0 0 612 792] /Contents " +
                                ref(content) + annots + " " + padding + " >>";
        *pageObjectBytes += body.size();
        b.set(page, body);
        kids[parent] += ref(page) + " ";
        ++counts[parent];
    }
    while (true) {
        const bool top = level.size() == 1;
        QList<int> upper;
        QList<QByteArray> upperKids;
        QList<int> upperCounts;
        if (!top)
            for (int i = 0; i < level.size(); i += kFanout) {
                upper.append(b.reserve());
                upperKids.append(QByteArray());
                upperCounts.append(0);
            }
        for (int i = 0; i < level.size(); ++i) {
            const QByteArray parent = top ? QByteArray() : " /Parent " + ref(upper[i / kFanout]);
            b.set(level[i], "<< /Type /Pages" + parent + " /Kids [" + kids[i] + "] /Count " +
                                QByteArray::number(counts[i]) + " >>");
            if (!top) {
                upperKids[i / kFanout] += ref(level[i]) + " ";
                upperCounts[i / kFanout] += counts[i];
            }
        }
        if (top) break;
        level = upper;
        kids = upperKids;
        counts = upperCounts;
    }
    return b.build(b.add("<< /Type /Catalog /Pages " + ref(level[0]) + " >>"));
}

// The bytes this process has read from files so far (every thread).
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

TEST(KitLargeFile, OpeningAndDrawingTheLastPageDoesNotReadEveryPageObject)
{
    qint64 pageObjectBytes = 0;
    const QByteArray file = largeFile(&pageObjectBytes);
    const QString path = QDir(TestSupport::home()).filePath(QStringLiteral("large/ten-thousand.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(path, file));
    ASSERT_GT(pageObjectBytes, qint64(kPages) * kPadding);

    const qint64 before = bytesRead();
    ASSERT_GE(before, 0);
    auto document = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
    ASSERT_FALSE(document->isLocked());
    ASSERT_EQ(document->pageCount(), quint64(kPages));
    const quint64 last = kPages - 1;
    EXPECT_EQ(document->rectBoxForPage(last), QRectF(0, 0, 612, 792));
    const QImage image = document->renderImageForPage(last, QSizeF(306, 396), QRectF(0, 0, 306, 396), nullptr,
                                                      { { kQYLPDFOSIgnoreDisplaySettings, true } });
    const qint64 read = bytesRead() - before;
    ASSERT_FALSE(image.isNull());
    // Page 10,000's bar: 100 + 10,000 % 300 = 200 units long from x 100, drawn at half size.
    EXPECT_EQ(image.pixel(60, 396 - 60), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(145, 396 - 60), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(155, 396 - 60), qRgb(255, 255, 255));
    // The cross-reference table is read whole (20 bytes an object); of the page objects only
    // those on the way to the last page.
    EXPECT_LT(read, pageObjectBytes / 10) << read << " bytes read of " << file.size();
}
