// One annotation of each kind these drawers draw, through the application's factory, on
// an image context and on a PDF context read back; and annotations added through the page
// model and saved, whose appearance streams these drawers draw and Poppler renders.
#include "AppearanceFixtures.h"
#include "DrawerTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace DrawerTest;

namespace {

struct Kind {
    const char *what;
    QYLPDFAnnotationPtr annotation;
    QPointF probe;   // a point the drawing covers
    QRgb colour;     // its colour there
    int tolerance = 0;   // per channel: thin lines cover their probe's pixel in part
};

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QVariantMap entries(std::initializer_list<std::pair<const char *, QVariant>> list)
{
    QVariantMap m;
    for (const auto &e : list) m.insert(QString::fromLatin1(e.first), e.second);
    return m;
}

// Twelve kinds on a 300 by 300 page; the probes lie on fills, away from edges.
QList<Kind> everyKind()
{
    const QVariant blue = nums({ 0, 0, 1 }), red = nums({ 1, 0, 0 });
    const QVariantMap cloudy { { QStringLiteral("S"), name("C") } };
    return {
        { "square", annot("Square", QRectF(10, 10, 60, 40), entries({ { "C", blue }, { "IC", red }, { "BS", border(2) } })), { 40, 30 }, qRgb(255, 0, 0) },
        { "circle", annot("Circle", QRectF(80, 10, 60, 40), entries({ { "C", blue }, { "IC", red }, { "BS", border(2) } })), { 110, 30 }, qRgb(255, 0, 0) },
        { "cloudy square", annot("Square", QRectF(150, 10, 70, 50), entries({ { "C", blue }, { "IC", red }, { "BE", cloudy }, { "BS", border(1) } })), { 185, 35 }, qRgb(255, 0, 0) },
        { "cloudy circle", annot("Circle", QRectF(230, 10, 60, 60), entries({ { "C", blue }, { "IC", red }, { "BE", cloudy } })), { 260, 40 }, qRgb(255, 0, 0) },
        { "highlight", annot("Highlight", QRectF(10, 80, 80, 14), entries({ { "C", nums({ 1, 1, 0 }) }, { "QuadPoints", nums({ 10, 94, 90, 94, 10, 80, 90, 80 }) } })), { 20, 87 }, qRgb(255, 255, 0) },
        { "underline", annot("Underline", QRectF(100, 80, 80, 14), entries({ { "C", blue }, { "QuadPoints", nums({ 100, 94.375, 180, 94.375, 100, 80.375, 180, 80.375 }) } })), { 140, 80.5 }, qRgb(0, 0, 255), 200 },
        { "squiggly", annot("Squiggly", QRectF(190, 80, 80, 14), entries({ { "C", blue }, { "QuadPoints", nums({ 190, 94, 270, 94, 190, 80, 270, 80 }) } })), { 196, 80.7 }, qRgb(0, 0, 255), 220 },
        { "strike-out", annot("StrikeOut", QRectF(10, 110, 80, 14), entries({ { "C", blue }, { "QuadPoints", nums({ 10, 124.375, 90, 124.375, 10, 110.375, 90, 110.375 }) } })), { 50, 117.5 }, qRgb(0, 0, 255), 200 },
        { "line", annot("Line", QRectF(100, 100, 100, 40), entries({ { "C", blue }, { "L", nums({ 110, 120, 190, 120 }) }, { "LE", names({ "ClosedArrow", "ClosedArrow" }) }, { "BS", border(4) } })), { 150, 120 }, qRgb(0, 0, 255) },
        { "polygon", annot("Polygon", QRectF(210, 100, 80, 60), entries({ { "C", blue }, { "IC", red }, { "Vertices", nums({ 210, 100, 290, 100, 250, 160 }) }, { "BS", border(2) } })), { 250, 120 }, qRgb(255, 0, 0) },
        { "polyline", annot("PolyLine", QRectF(10, 150, 80, 60), entries({ { "C", blue }, { "Vertices", nums({ 10, 150, 50, 200, 90, 150 }) }, { "BS", border(4) } })), { 30, 175 }, qRgb(0, 0, 255) },
        { "free text", annot("FreeText", QRectF(100, 180, 120, 60), entries({ { "C", nums({ 1, 1, 0 }) }, { "DA", QStringLiteral("/Helv 14 Tf 0 0 1 rg") }, { "Contents", QStringLiteral("Folivex") },
                                                                              { "CL", nums({ 280, 280, 250, 260, 220, 210 }) }, { "LE", name("OpenArrow") }, { "BS", border(2) } })), { 110, 190 }, qRgb(255, 255, 0) },
    };
}

// Annotations made in memory are new until a page takes them; these stand on their page.
QList<Kind> placed(QList<Kind> kinds)
{
    for (Kind &k : kinds) k.annotation->setIsNew(false);
    return kinds;
}

void drawAll(QYLDrawingContext &context, const QList<Kind> &kinds)
{
    for (const Kind &k : kinds) {
        const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(k.annotation);
        if (drawer) drawer->drawInContext(&context);
    }
}

} // namespace

TEST(DrawersThroughTheFactory, EveryKindOnAnImageAndOnAPDFPage)
{
    const QList<Kind> kinds = placed(everyKind());
    const QImage image = onImage(QSize(300, 300), [&](QYLDrawingContext &c) { drawAll(c, kinds); }, true);
    const QImage pdf = onPDF(QSize(300, 300), [&](QYLDrawingContext &c) { drawAll(c, kinds); }, true);
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(QYLDrawerFactory::drawerForAnnot(k.annotation));
        EXPECT_TRUE(near(at(image, k.probe.x(), k.probe.y()).rgb(), k.colour, k.tolerance));
        EXPECT_TRUE(near(at(pdf, k.probe.x(), k.probe.y()).rgb(), k.colour, k.tolerance));
    }
    // The two agree but for anti-aliased edges.
    EXPECT_LE(differingPixels(image, pdf, 140), 300);
}

// A free text without a callout: its box and text lie inside Rect.
static QYLPDFAnnotationPtr plainFreeText()
{
    auto a = annot("FreeText", QRectF(100, 250, 150, 40), entries({ { "C", nums({ 1, 1, 0 }) }, { "DA", QStringLiteral("/Helv 14 Tf 0 0 1 rg") },
                                                                     { "Contents", QStringLiteral("Folivex") }, { "BS", border(1) } }));
    a->setIsNew(false);
    return a;
}

class SavedAppearances : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    // The first page of the file as Poppler's own renderer draws it (annotations included).
    static QImage pdftoppm(const QString &path)
    {
        const QString out = QDir(AppPaths::tmp()).filePath(QStringLiteral("page"));
        QProcess p;
        p.start(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), path, out });
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return QImage();
        return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(SavedAppearances, AnAnnotationAddedAndSavedGetsAnAppearanceDrawnByTheseDrawers)
{
    PdfFixtures::DocumentSpec spec;
    // Black "text" under the highlight.
    spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }).withContent("0 0 0 rg 40 83 20 8 re f") };
    const QString path = AppPaths::documents() + QStringLiteral("/saved.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    const QList<Kind> kinds = placed(everyKind());
    {
        auto doc = QYLPDFDocument::create(path);
        const QYLPDFPagePtr page = doc->loadPage(0);
        ASSERT_TRUE(page);
        // The callout aside: its line reaches past Rect, where an appearance stream is clipped.
        for (const Kind &k : kinds) {
            if (k.annotation->type() == QYLAnnotType::FreeText) continue;
            ASSERT_TRUE(page->addAnnotation(k.annotation->copy()));
        }
        ASSERT_TRUE(page->addAnnotation(plainFreeText()));
        QYLError error;
        ASSERT_TRUE(doc->saveChange(0, &error)) << error.message().toStdString();
    }
    const QImage rendered = pdftoppm(path);
    ASSERT_EQ(rendered.size(), QSize(300, 300));
    QList<Kind> drawn;
    for (const Kind &k : kinds)
        if (k.annotation->type() != QYLAnnotType::FreeText) drawn << k;
    drawn << Kind { "plain free text", plainFreeText(), { 110, 265 }, qRgb(255, 255, 0) };
    const QImage image = onImage(QSize(300, 300), [&](QYLDrawingContext &c) {
        c.setFillColor(QYLColor::rgb(0, 0, 0));
        c.fillRect(QRectF(40, 83, 20, 8));
        drawAll(c, drawn);
    }, true);
    // The highlight's appearance multiplies: the text under it stays black.
    EXPECT_EQ(at(rendered, 50, 87).rgb(), qRgb(0, 0, 0));
    for (const Kind &k : drawn) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(near(at(rendered, k.probe.x(), k.probe.y()).rgb(), k.colour, k.tolerance));
    }
    EXPECT_LE(differingPixels(image, rendered, 140), 300);
}

// The page images drawn with annotations (covers, thumbnails, the zoomed writing view) show the
// appearance streams another application wrote as Poppler draws them: stamps and free texts
// through their drawers, a file attachment from its appearance alone, upright and turned.
TEST_F(SavedAppearances, PageImagesWithAnnotationsShowAppearanceStreamsAsPopplerDrawsThem)
{
    const QString path = AppPaths::documents() + QStringLiteral("/outside.pdf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AppearanceFixtures::makePdf());
    }
    const auto doc = QYLPDFDocument::create(path);
    ASSERT_TRUE(doc);
    for (int page : { 0, 1 }) {
        SCOPED_TRACE(page);
        const QImage poppler = AppearanceFixtures::popplerPage(path, page, 72, AppPaths::tmp());
        if (poppler.isNull()) GTEST_SKIP() << "pdftoppm is needed as the reference";
        const QYLPDFPagePtr p = doc->loadPage(page);
        ASSERT_TRUE(p);
        const QYLTileImagePtr image = p->newPageImageInZoom(1, true);
        ASSERT_TRUE(image);
        const QImage drawn = image->convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(drawn.size(), poppler.size());
        for (const AppearanceFixtures::Probe &probe : AppearanceFixtures::probes()) {
            if (probe.page != page) continue;
            const QPoint at = AppearanceFixtures::popplerPixel(probe.point, 612, 792, page == 1 ? 90 : 0, 72).toPoint();
            EXPECT_TRUE(AppearanceFixtures::near(poppler.pixel(at), probe.colour, 8)) << probe.what << " in Poppler's drawing";
            EXPECT_TRUE(AppearanceFixtures::near(drawn.pixel(at), poppler.pixel(at), 8))
                << probe.what << ": " << qPrintable(QColor(drawn.pixel(at)).name()) << " where Poppler draws "
                << qPrintable(QColor(poppler.pixel(at)).name());
        }
    }
}
