// Notes, stamps and links added to a page and saved: their appearance streams, drawn by
// these drawers, as Poppler renders them; and a saved stamp drawn again from its stream.
#include "DrawerTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace DrawerTest;

namespace {

class IconAppearances : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    static QImage pdftoppm(const QString &path)
    {
        const QString out = QDir(AppPaths::tmp()).filePath(QStringLiteral("icons"));
        QProcess p;
        p.start(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), path, out });
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return QImage();
        return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_ARGB32);
    }
};

int countIn(const QImage &image, const QRect &pageRect, const std::function<bool(const QColor &)> &ink)
{
    int n = 0;
    for (int y = pageRect.top(); y <= pageRect.bottom(); ++y)
        for (int x = pageRect.left(); x <= pageRect.right(); ++x) n += ink(at(image, x + 0.5, y + 0.5));
    return n;
}

} // namespace

TEST_F(IconAppearances, SavedNotesStampsAndLinksShowTheirDrawing)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }) };
    const QString path = AppPaths::documents() + QStringLiteral("/icons.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    const QRectF stampRect(100, 100, 150, 40);
    {
        auto doc = QYLPDFDocument::create(path);
        const QYLPDFPagePtr page = doc->loadPage(0);
        ASSERT_TRUE(page);
        ASSERT_TRUE(page->addAnnotation(annot("Text", QRectF(20, 200, 24, 24), { { QStringLiteral("C"), nums({ 0, 0, 1 }) } })));
        ASSERT_TRUE(page->addAnnotation(annot("Stamp", stampRect, { { QStringLiteral("Name"), name("Approved") } })));
        ASSERT_TRUE(page->addAnnotation(annot("Link", QRectF(20, 20, 60, 30), { { QStringLiteral("C"), nums({ 1, 0, 0 }) },
                                                                               { QStringLiteral("Border"), nums({ 0, 0, 2 }) } })));
        QYLError error;
        ASSERT_TRUE(doc->saveChange(0, &error)) << error.message().toStdString();
    }
    const QImage rendered = pdftoppm(path);
    ASSERT_EQ(rendered.size(), QSize(300, 300));
    // The note: its bubble in blue with white lines.
    const QColor body = at(rendered, 20 + 20.5, 200 + 24 - 14.5);
    EXPECT_TRUE(body.blue() > 200 && body.red() < 60) << body.name().toStdString();
    // The stamp: green text on its pale green label.
    auto greenText = [](const QColor &c) { return c.green() > c.red() + 40 && c.green() < 160; };
    EXPECT_GT(countIn(rendered, stampRect.toRect(), greenText), 50);
    // The link: outlined in red.
    const QColor edge = at(rendered, 50, 20.5);
    EXPECT_TRUE(edge.red() > 200 && edge.green() < 120) << edge.name().toStdString();

    // Read again, the stamp has its stream, and the drawer draws that, even without a style.
    auto doc = QYLPDFDocument::create(path);
    const QYLPDFPagePtr page = doc->loadPage(0);
    ASSERT_TRUE(page);
    page->loadAnnotations();
    QYLPDFAnnotationPtr stamp;
    for (const QYLPDFAnnotationPtr &a : page->annotations())
        if (a->type() == QYLAnnotType::Stamp) stamp = a;
    ASSERT_TRUE(stamp);
    ASSERT_TRUE(stamp->hasAP());
    auto drawer = std::make_shared<QYLStampDrawer>(stamp);
    drawer->setStampStyle({});
    for (const bool pdf : { false, true }) {
        SCOPED_TRACE(pdf ? "PDF" : "image");
        const QImage image = pdf ? onPDF(QSize(300, 300), drawing(drawer), true) : onImage(QSize(300, 300), drawing(drawer), true);
        EXPECT_GT(countIn(image, stampRect.toRect(), greenText), 50);
        EXPECT_EQ(countIn(image, QRect(0, 0, 90, 90), [](const QColor &c) { return c.red() < 250; }), 0);
    }
    // On a turned page the stream is still drawn in the page's own, unturned space.
    const QImage upright = onImage(QSize(300, 300), drawing(drawer), true);
    stamp->setObject(QYLNumberValue(90), QStringLiteral("Rotate"));
    const QImage turned = onImage(QSize(300, 300), drawing(std::make_shared<QYLStampDrawer>(stamp)), true);
    EXPECT_LE(differingPixels(upright, turned, 8), 10);
}

TEST_F(IconAppearances, PictureStampsNotSavedYetDecodeUnderTheLimit)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 200, 200 }) };
    const QString path = AppPaths::documents() + QStringLiteral("/pictures.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    auto doc = QYLPDFDocument::create(path);
    const QYLPDFPagePtr page = doc->loadPage(0);
    ASSERT_TRUE(page);
    QImage red(40, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(red.save(&buffer, "PNG"));
    }
    auto isRed = [](const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    const QRectF rect(50, 50, 80, 40);
    // A picture being placed, held as an image; then one stored as a stream of the page.
    const QYLStreamObjectPtr stream = page->addStreamObjectWithData(png, QVariantMap());
    ASSERT_TRUE(stream);
    const struct {
        const char *what;
        QVariant image;
    } cases[] = {
        { "held", red },
        { "a stream of the page", QVariant::fromValue(stream) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto stamp = annot("Stamp", rect, { { QStringLiteral("Name"), name("CustomStamp") }, { QStringLiteral("Image"), c.image } });
        const bool held = c.image.metaType().id() == QMetaType::QImage;
        // A held picture is drawn while the stamp is placed, before any page takes it.
        if (!held) {
            ASSERT_TRUE(page->addAnnotation(stamp));
        }
        ASSERT_FALSE(stamp->isInPDFFile());
        auto drawer = std::make_shared<QYLStampDrawer>(stamp);
        EXPECT_EQ(countIn(onImage(QSize(200, 200), drawing(drawer), true), rect.toRect().adjusted(2, 2, -2, -2), isRed),
                  76 * 36);
        // Over the decoding limit the stored picture is skipped.
        if (!held) {
            const int limit = QYLStampDrawer::imageAllocationLimitMB();
            QYLStampDrawer::setImageAllocationLimitMB(0);
            EXPECT_EQ(countIn(onImage(QSize(200, 200), drawing(drawer), true), rect.toRect(), isRed), 0);
            QYLStampDrawer::setImageAllocationLimitMB(limit);
        }
        if (!held) page->removeAnnotation(stamp);
    }
}
