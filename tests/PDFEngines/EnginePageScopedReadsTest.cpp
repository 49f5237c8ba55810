// Page-scoped reads of the hybrid engine: a reader visiting every page once (the flattened
// export) reads the same annotations and twins as the plain road, and leaves the display
// engine's records of the pages as they were.
#include "EngineTestSupport.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PDFEngines/QYLPSPDFEngine.h"
#include "PopplerFixtures.h"
#include "pdfkit/annotations/QYLPDFOSAnnotationParser.h"
#include "pdfkit/annotations/QYLPDFOSDocument+Annotations.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace EngineTestSupport;

namespace {

std::shared_ptr<QYLPDFHybridEngine> open(const QString &path)
{
    return std::dynamic_pointer_cast<QYLPDFHybridEngine>(QYLPDFEngineManager::newEngineWithPath(path));
}

// Two pages: a stamp, a square with an appearance and a note on the first; a square on the
// second; a third page without /Annots.
QString fixture()
{
    PdfFixtures::PdfBuilder b;
    const QByteArray red = PdfFixtures::ref(b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "1 0 0 rg 0 0 100 50 re f"));
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
    spec.pages[0].annotations = { "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 150] /AP << /N " + red + " >> >>",
                                  "<< /Type /Annot /Subtype /Square /Rect [300 400 380 440] /AP << /N " + red + " >> /Contents (A) >>",
                                  "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A note) >>" };
    spec.pages[1].annotations = { "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N " + red + " >> >>" };
    return writeTempPdf(PdfFixtures::makePdf(spec, b), QStringLiteral("scoped.pdf"));
}

// Whether the display engine holds records of the page's annotations.
bool kitHolds(QYLPDFHybridEngine &engine, qint64 page)
{
    const auto kit = std::dynamic_pointer_cast<QYLPSPDFEngine>(engine.psEngine());
    if (!kit) return false;
    const auto parser = QYLPDFOSDocumentAnnotations::annotationParserForPage(kit->psDocument(), quint64(page));
    return parser && parser->fileAnnotationProvider()
           && parser->fileAnnotationProvider()->hasLoadedAnnotationsForPage(kit->psDocument()->compensatedPageForPage(quint64(page)));
}

// What a reader of the annotations sees of them: reference, subtype, contents, twin.
struct Seen {
    int num;
    QString subtype;
    QString contents;
    bool twin;
    bool operator==(const Seen &) const = default;
};
QList<Seen> seen(const std::optional<QList<QYLIndirectObjectPtr>> &annotations)
{
    QList<Seen> out;
    if (!annotations) return out;
    for (const QYLIndirectObjectPtr &a : *annotations)
        out.append({ int(a->num()), QYLPDFValue::content(a->objectForKey(QStringLiteral("Subtype"))),
                     QYLPDFValue::content(a->objectForKey(QStringLiteral("Contents"))), bool(a->apAnnotation()) });
    return out;
}

QYLIndirectObjectPtr stampOf(const std::optional<QList<QYLIndirectObjectPtr>> &annotations)
{
    if (annotations)
        for (const QYLIndirectObjectPtr &a : *annotations)
            if (QYLPDFValue::content(a->objectForKey(QStringLiteral("Subtype"))) == QLatin1String("Stamp")) return a;
    return nullptr;
}

QImage stampDrawn(QYLPDFHybridEngine &engine, const QYLIndirectObjectPtr &stamp)
{
    QYLBitmapContext context(QSize(300, 300));
    if (!stamp || !engine.renderStamp(stamp, 0, &context)) return QImage();
    return context.image();
}

} // namespace

TEST(EnginePageScopedReads, ReadTheSameAndLeaveNoRecordsOfThePagesBehind)
{
    const QString path = fixture();
    auto plain = open(path);
    auto scoped = open(path);
    ASSERT_TRUE(plain && scoped);
    scoped->setPageScopedReads(true);
    for (qint64 page = 0; page < 3; ++page) {
        const auto expected = plain->annotationsFromPage(page);
        const auto got = scoped->annotationsFromPage(page);
        EXPECT_EQ(expected.has_value(), got.has_value()) << page;
        EXPECT_EQ(seen(got), seen(expected)) << page;
        EXPECT_FALSE(kitHolds(*scoped, page)) << page;
    }
    ASSERT_EQ(seen(scoped->annotationsFromPage(0)).size(), 3);
    EXPECT_TRUE(seen(scoped->annotationsFromPage(0))[0].twin);
    EXPECT_TRUE(kitHolds(*plain, 0));

    // What was read keeps its twin for drawing, and a reader on the plain road afterwards
    // (the page read again) draws the same.
    const auto read = scoped->annotationsFromPage(0);
    const QImage drawnScoped = stampDrawn(*scoped, stampOf(read));
    ASSERT_FALSE(drawnScoped.isNull());
    scoped->setPageScopedReads(false);
    const QImage drawnAfter = stampDrawn(*scoped, stampOf(scoped->annotationsFromPage(0)));
    EXPECT_TRUE(kitHolds(*scoped, 0));
    EXPECT_EQ(drawnAfter, drawnScoped);
    EXPECT_EQ(drawnAfter, stampDrawn(*plain, stampOf(plain->annotationsFromPage(0))));
}

TEST(EnginePageScopedReads, APageHeldBeforeStaysWithItsOwnRecords)
{
    auto engine = open(fixture());
    ASSERT_TRUE(engine);
    const auto before = engine->annotationsFromPage(0);
    ASSERT_TRUE(kitHolds(*engine, 0));
    engine->setPageScopedReads(true);
    const auto during = engine->annotationsFromPage(0);
    EXPECT_TRUE(kitHolds(*engine, 0));
    // The very twins the page's earlier reader holds, not copies.
    ASSERT_TRUE(stampOf(before) && stampOf(during));
    EXPECT_EQ(stampOf(during)->apAnnotation(), stampOf(before)->apAnnotation());
}

TEST(EnginePageScopedReads, AnAnnotationAddedToThePageIsRead)
{
    // Pages with and without an /Annots array of their own.
    for (const qint64 page : { qint64(1), qint64(2) }) {
        auto engine = open(fixture());
        ASSERT_TRUE(engine);
        auto square = QYLIndirectObject::create(QYLNewObjectNumber, 0,
                                                QVariantMap { { QStringLiteral("Type"), QYLPDFValue::name(QStringLiteral("Annot")) },
                                                              { QStringLiteral("Subtype"), QYLPDFValue::name(QStringLiteral("Square")) },
                                                              { QStringLiteral("Rect"), QVariantList { 20.0, 20.0, 60.0, 60.0 } } });
        square->setObjectID(QStringLiteral("NEW"));
        engine->addAnnot(page, { square });
        ASSERT_NE(square->num(), QYLNewObjectNumber);
        const QList<Seen> expected = seen(engine->annotationsFromPage(page));
        ASSERT_FALSE(expected.isEmpty()) << page;
        EXPECT_EQ(expected.last().num, int(square->num())) << page;
        engine->setPageScopedReads(true);
        EXPECT_EQ(seen(engine->annotationsFromPage(page)), expected) << page;
    }
}
