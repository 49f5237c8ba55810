// Files at the edges of what the kit writes into: a trailer whose /Size leaves no object number
// below the PDF limit, and a page tree whose pages are written into its /Kids arrays.
#include "ParserTestFixtures.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/document/QYLPDFOSDocumentProvider.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(TestSupport::home()).filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(TestSupport::writeFile(path, bytes));
    return path;
}

} // namespace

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
