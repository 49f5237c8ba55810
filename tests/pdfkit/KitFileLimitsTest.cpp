// Files at the edges of what the kit writes into: a trailer whose /Size leaves no object number
// below the PDF limit, and a page tree whose pages are written into its /Kids arrays.
#include "ParserTestFixtures.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/annotations/QYLPDFOSDocument+Annotations.h"
#include "pdfkit/annotations/QYLPDFOSFreeTextAnnotation.h"
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/document/QYLPDFOSDocumentProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(TestSupport::home()).filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(TestSupport::writeFile(path, bytes));
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::shared_ptr<QYLPDFOSFreeTextAnnotation> freeText(const QString &text)
{
    auto a = QYLPDFOSFreeTextAnnotation::create();
    a->setBoundingBox(QRectF(20, 20, 120, 30));
    a->setContents(text);
    return a;
}

} // namespace

TEST(KitFileLimits, SaveWhoseObjectsWouldPassTheNumberLimitLeavesTheFileReadable)
{
    // One page; the trailer's /Size puts the next object number far past 8,388,607. Poppler
    // opens the file, and must still open it after a save was asked for.
    ParserFixtures::PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    pdf.table("/Size 50000000 /Root 1 0 R");
    struct Case {
        qint64 mode;
        bool answer;    // 2 embeds only; 3 falls back to the archive
        bool archived;
    };
    for (const Case &c : {Case{2, false, false}, Case{3, true, true}}) {
        SCOPED_TRACE(c.mode);
        TestSupport::freshHome();
        const QString path = writeFile(QStringLiteral("size.pdf"), pdf.bytes);
        ASSERT_TRUE(ParserFixtures::popplerView(path).ok);
        const auto doc = QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(path));
        doc->setAnnotationSaveMode(c.mode);
        ASSERT_EQ(doc->pageCount(), 1u);
        ASSERT_TRUE(doc->documentProviders().first()->canEmbedAnnotations());
        QYLPDFOSDocumentAnnotations::addAnnotations(doc, {freeText(QStringLiteral("kept"))}, 0);
        QYLError error;
        EXPECT_EQ(QYLPDFOSDocumentAnnotations::saveChangedAnnotationsWithError(doc, &error), c.answer);
        if (!c.answer) {
            EXPECT_FALSE(error.isNull());   // the refusal says why
        }

        EXPECT_EQ(readFile(path), pdf.bytes);   // nothing appended
        const ParserFixtures::PopplerView view = ParserFixtures::popplerView(path);
        EXPECT_TRUE(view.ok);
        EXPECT_EQ(view.pageCount, 1);
        const QString archive = QDir(doc->cacheDirectory()).filePath(QStringLiteral("annotations_0.qylpdfkit"));
        EXPECT_EQ(QFileInfo::exists(archive), c.archived);
        if (c.archived) {
            const auto again = QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(path));
            again->setAnnotationSaveMode(c.mode);
            const auto list = QYLPDFOSDocumentAnnotations::annotationsForPage(again, 0).value_or(QYLPDFOSAnnotationPtrList());
            ASSERT_EQ(list.size(), 1);
            EXPECT_EQ(list.first()->contents(), QStringLiteral("kept"));
        }
    }
}

TEST(KitFileLimits, PagesWrittenIntoThePageTreeRenderAndAreNotWrittenInto)
{
    // Page 1 is a dictionary inside the root's /Kids, page 2 an object of its own.
    TestSupport::freshHome();
    PdfFixtures::PdfBuilder b;
    const int red = b.addStream("", "1 0 0 rg 0 0 100 100 re f");
    const int blue = b.addStream("", "0 0 1 rg 100 0 100 100 re f");
    const int root = b.reserve();
    const int second = b.add("<< /Type /Page /Parent " + PdfFixtures::ref(root) + " /Contents " + PdfFixtures::ref(blue)
                             + " >>");
    b.set(root, "<< /Type /Pages /Count 2 /MediaBox [0 0 200 100] /Kids [<< /Type /Page /Parent "
                    + PdfFixtures::ref(root) + " /Contents " + PdfFixtures::ref(red) + " >> "
                    + PdfFixtures::ref(second) + "] >>");
    const int catalog = b.add("<< /Type /Catalog /Pages " + PdfFixtures::ref(root) + " >>");
    const QString path = writeFile(QStringLiteral("direct.pdf"), b.build(catalog));

    const auto doc = QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(path));
    ASSERT_EQ(doc->pageCount(), 2u);
    const QVariantMap scaleOne{{kQYLPDFOSIgnoreDisplaySettings, true}};
    struct Probe { quint64 page; QPoint at; QRgb colour; };
    for (const Probe &p : {Probe{0, {50, 50}, qRgb(255, 0, 0)}, Probe{0, {150, 50}, qRgb(255, 255, 255)},
                           Probe{1, {150, 50}, qRgb(0, 0, 255)}, Probe{1, {50, 50}, qRgb(255, 255, 255)}}) {
        SCOPED_TRACE(p.page);
        const QImage image = doc->renderImageForPage(p.page, QSizeF(200, 100), QRectF(), nullptr, scaleOne);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixel(p.at) | 0xff000000u, p.colour);
    }

    // The first page has no object an update could rewrite: no embedding into this file.
    const auto provider = doc->documentProviders().first();
    EXPECT_EQ(provider->documentParser()->pageObjectNumbers(), (QList<qint64>{0, second}));
    EXPECT_FALSE(provider->canEmbedAnnotations());
}
