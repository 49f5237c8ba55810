// The kit engine: tiles drawn by the kit, its kit annotations paired with the file's
// annotation objects, and the hybrid engine displaying through it.
#include "EngineTestSupport.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PDFEngines/QYLPSPDFEngine.h"
#include "pdfkit/values/QYLNameObject.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

using namespace EngineTestSupport;

namespace {

// Records what the kit is asked to draw.
class RecordingKitEngine : public QYLPSPDFEngine {
public:
    using QYLPSPDFEngine::QYLPSPDFEngine;
    QSizeF size;
    QRectF clip;
    // No page of the fixture has this number, so a tile of page 0 can be told from a kit that was
    // never asked to draw.
    quint64 kitPage = 99;

protected:
    // Notes the arguments and then lets the base class draw, so a test can check both the request
    // and the size of the real image.
    QImage renderKitPage(quint64 page, const QSizeF &s, const QRectF &c) override
    {
        kitPage = page;
        size = s;
        clip = c;
        return QYLPSPDFEngine::renderKitPage(page, s, c);
    }
};

// The references of the /Annots entries of page `number` (from 1).
QList<QYLObjectRef> annotsRefs(const QString &path, int number)
{
    // Keeps the order of the array: for annotatedFile, entry 0 is the square and entry 1 the
    // stamp. Pages count from 1 here but from 0 in the engines, so page 2 is engine page 1.
    QList<QYLObjectRef> out;
    auto doc = PDFReaderDocument::openFile(path);
    const PDFReaderArray annots = doc->page(number).dictionary().array("Annots");
    for (int k = 0; k < annots.count(); ++k) out << QYLObjectRef { annots.object(k).ref().num, annots.object(k).ref().gen };
    return out;
}

// Two pages; the second has a square without appearance and a stamp with one.
QString annotatedFile()
{
    // The appearance stream goes into the builder first because the stamp's dictionary needs its
    // object number; the same builder then has to go to makePdf, or the reference would lead
    // nowhere.
    PdfFixtures::PdfBuilder b;
    const int ap = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
    spec.pages[1].annotations << "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /P %PAGE% >>";
    spec.pages[1].annotations << "<< /Type /Annot /Subtype /Stamp /Rect [100 100 110 110] /AP << /N " + PdfFixtures::ref(ap)
            + " >> /P %PAGE% >>";
    return writeTempPdf(PdfFixtures::makePdf(spec, b), QStringLiteral("annotated.pdf"));
}

// Samples the middle of the tile, which stays clear of smoothed edges and works at any device
// pixel ratio.
QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

TEST(KitEngine, TileSizesAreTruncatedToWholePoints)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 612.7, 792 }), PdfFixtures::PageSpec().withSize({ 612.7, 792 }).withRotation(90),
                   PdfFixtures::PageSpec().withSize({ 612, 792 }) };
    const QString path = writeTempPdf(PdfFixtures::makePdf(spec), QStringLiteral("fraction.pdf"));
    struct Case {
        const char *name;
        qint64 page;
        QRectF tile;
        double zoom;
        QSizeF size;
        QRectF clip;
    };
    // Sizes and clips are scaled first and then cut, not rounded. In the first case 711.3 × 2 =
    // 1422.6 gives y 1422, and 50.2 × 2 = 100.4 gives width 100. At zoom 1.5 the width 919.05
    // becomes 919. The turned page is 1584 wide and 1225.4, cut to 1225, high, and its lower-left
    // corner appears at the upper left, so the clip starts at 0, 0.
    const QList<Case> cases = {
        // 612.7 × 2 = 1225.4; the tile (10.3, 20.6, 50.2, 60.1) lies at x 20.6, y (792 − 80.7) × 2.
        { "zoom 2", 0, QRectF(10.3, 20.6, 50.2, 60.1), 2, QSizeF(1225, 1584), QRectF(20, 1422, 100, 120) },
        { "zoom 1.5", 0, QRectF(0, 0, 612.7, 792), 1.5, QSizeF(919, 1188), QRectF(0, 0, 919, 1188) },
        { "a turned page exchanges the sides", 1, QRectF(0, 0, 100, 100), 2, QSizeF(1584, 1225), QRectF(0, 0, 200, 200) },
        // 612 × (629 / 612) comes out as 628.9999999999999 in double precision: still 629
        // points, not a tile a pixel short.
        { "a whole width a hair short", 2, QRectF(0, 0, 612, 792), 629.0 / 612, QSizeF(629, 814), QRectF(0, 0, 629, 814) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingKitEngine engine(path);
        const QImage tile = engine.newTileImageWithPageNo(c.page, c.tile, c.zoom, 0);
        EXPECT_EQ(engine.kitPage, quint64(c.page));
        EXPECT_EQ(engine.size, c.size);
        EXPECT_EQ(engine.clip, c.clip);
        ASSERT_FALSE(tile.isNull());
        // The image is measured in pixels; dividing by its pixel ratio gives points, which must
        // match the clip exactly.
        EXPECT_EQ(QSizeF(tile.size()) / tile.devicePixelRatio(), c.clip.size());
    }
}

TEST(KitEngine, TilesShowThePageTheMappingNames)
{
    // Page 0 is black in its lower-left quarter, page 1 white; both letter size.
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withContent("0 0 0 rg 0 0 306 396 re f"), PdfFixtures::PageSpec() };
    const QString path = writeTempPdf(PdfFixtures::makePdf(spec), QStringLiteral("quarter.pdf"));
    QYLPSPDFEngine engine(path);
    // Tiles are given in page space with the origin at the lower left. The first is centred on
    // (100, 100), inside the black area of 306 by 396; the second on (450, 550), outside it.
    const QRectF lowerLeft(50, 50, 100, 100), upperRight(400, 500, 100, 100);
    EXPECT_EQ(centre(engine.newTileImageWithPageNo(0, lowerLeft, 1, 0)), QColor(Qt::black));
    EXPECT_EQ(centre(engine.newTileImageWithPageNo(0, upperRight, 1, 0)), QColor(Qt::white));
    EXPECT_EQ(centre(engine.newTileImageWithPageNo(1, lowerLeft, 1, 0)), QColor(Qt::white));

    // After a move, engine page 1 is the black page.
    ASSERT_TRUE(engine.pushPagesFrom(0, 1));
    EXPECT_EQ(centre(engine.newTileImageWithPageNo(1, lowerLeft, 1, 0)), QColor(Qt::black));
    EXPECT_EQ(centre(engine.newTileImageWithPageNo(0, lowerLeft, 1, 0)), QColor(Qt::white));
    // Turned by 180 the black quarter is drawn at the upper right of the view; the tile of
    // the page's lower left still shows it.
    ASSERT_TRUE(engine.rotatePageAtIndex(1, 180));
    EXPECT_EQ(centre(engine.newTileImageWithPageNo(1, lowerLeft, 1, 0)), QColor(Qt::black));
    EXPECT_EQ(centre(engine.newTileImageWithPageNo(1, upperRight, 1, 0)), QColor(Qt::white));
    // A tile of no area has no image.
    EXPECT_TRUE(engine.newTileImageWithPageNo(1, QRectF(10, 10, 0.4, 0.4), 1, 0).isNull());
}

TEST(KitEngine, KitAnnotationsArePairedByReferenceAndMarkedDeleted)
{
    const QString path = annotatedFile();
    const QList<QYLObjectRef> refs = annotsRefs(path, 2);
    ASSERT_EQ(refs.size(), 2);
    QYLPSPDFEngine engine(path);
    EXPECT_TRUE(engine.psAnnotationsFromPage(0).isEmpty());
    QList<QYLPDFKitAnnotationEntry> entries = engine.psAnnotationsFromPage(1);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].ref, refs[0]);
    EXPECT_EQ(entries[0].kind, 1u);
    EXPECT_FALSE(entries[0].hasAppearanceStream);
    EXPECT_EQ(entries[1].ref, refs[1]);
    EXPECT_EQ(entries[1].kind, 256u);
    EXPECT_TRUE(entries[1].hasAppearanceStream);
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(entries[1].annotation));

    // The annotations follow their page through the mapping.
    ASSERT_TRUE(engine.pushPagesFrom(1, 0));
    EXPECT_EQ(engine.psAnnotationsFromPage(0).size(), 2);
    EXPECT_TRUE(engine.psAnnotationsFromPage(1).isEmpty());

    // The arguments are the index in the page's list and then the page. Index 2 lies past the two
    // entries and must change nothing; index 0 afterwards hides the square and leaves the stamp.
    engine.psRemoveAnnotationAtIndex(2, 0);
    EXPECT_EQ(engine.psAnnotationsFromPage(0).size(), 2);
    engine.psRemoveAnnotationAtIndex(0, 0);
    entries = engine.psAnnotationsFromPage(0);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].ref, refs[1]);
    // Nothing is taken out of the kit.
    EXPECT_EQ(QYLPDFOSDocumentAnnotations::annotationsForPage(engine.psDocument(), 1)->size(), 2);

    // Added annotations carry the reference they were given.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    const KeyedArchivablePtr stamp = engine.newKitAnnotation(image);
    ASSERT_TRUE(std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(stamp));
    EXPECT_EQ(std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(stamp)->image().size(), QSize(8, 8));
    // Without an image there is no stamp to make; the result is an annotation of type 1 instead.
    EXPECT_EQ(std::dynamic_pointer_cast<QYLPDFOSAnnotation>(engine.newKitAnnotation(QImage()))->type(), 1u);
    // The new entry comes after the stamp that is still listed, and keeps both the reference and
    // the annotation object passed in.
    engine.psAddAnnotation(stamp, QYLObjectRef { 77, 0 }, 0);
    entries = engine.psAnnotationsFromPage(0);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].ref, (QYLObjectRef { 77, 0 }));
    EXPECT_EQ(entries[1].annotation, stamp);
    EXPECT_EQ(entries[1].kind, 256u);
    // Removal by reference has to work alike for an annotation that came from the file and for one
    // added afterwards.
    engine.psRemoveAnnotation(refs[1], 0);
    entries = engine.psAnnotationsFromPage(0);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].ref, (QYLObjectRef { 77, 0 }));
    engine.psRemoveAnnotation(QYLObjectRef { 77, 0 }, 0);
    EXPECT_TRUE(engine.psAnnotationsFromPage(0).isEmpty());
}

TEST(KitEngine, TheHybridEngineDisplaysThroughTheKit)
{
    const QString path = annotatedFile();
    const QList<QYLObjectRef> refs = annotsRefs(path, 2);
    auto engine = std::dynamic_pointer_cast<QYLPDFHybridEngine>(QYLPDFEngineManager::newEngineWithPath(path));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(std::dynamic_pointer_cast<QYLPSPDFEngine>(engine->psEngine()));
    EXPECT_FALSE(engine->isLocked());
    EXPECT_EQ(engine->pageCount(), 2);

    // The stamp, which has an appearance, gets its kit annotation; the plain square does not.
    const auto annotations = engine->annotationsFromPage(1);
    ASSERT_TRUE(annotations);
    ASSERT_EQ(annotations->size(), 2);
    EXPECT_FALSE(annotations->at(0)->apAnnotation());
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(annotations->at(1)->apAnnotation()));
    EXPECT_EQ(annotations->at(1)->num(), refs[1].num);

    // A stamp added through the engine gets a kit twin, paired after the save by reference.
    auto added = QYLIndirectObject::create(QYLNewObjectNumber, 0,
                                           QVariantMap {
                                               { QStringLiteral("Type"), QYLPDFValue::name(QStringLiteral("Annot")) },
                                               { QStringLiteral("Subtype"), QYLPDFValue::name(QStringLiteral("Stamp")) },
                                               { QStringLiteral("Rect"), QVariantList { 20.0, 20.0, 60.0, 60.0 } },
                                           });
    added->setObjectID(QStringLiteral("NEW"));
    engine->addAnnot(0, { added });
    // This pointer is held past the save, which keeps the old kit engine alive. The new one then
    // cannot reuse its address, and the inequality check below means what it says.
    const auto kit = std::dynamic_pointer_cast<QYLPSPDFEngine>(engine->psEngine());
    ASSERT_EQ(kit->psAnnotationsFromPage(0).size(), 1);
    EXPECT_EQ(kit->psAnnotationsFromPage(0)[0].ref, (QYLObjectRef { int(added->num()), int(added->gen()) }));

    // Page edits show at once and match the page tree.
    const QRectF box(0, 0, 300, 200);
    ASSERT_TRUE(engine->rotatePageAtIndex(0, 90));
    // The template page goes between the two existing pages, so the annotated page moves from
    // index 1 to index 2. Its box is expected back as 300 by 200: the rotation of 270 is kept
    // apart and does not swap the sides.
    ASSERT_TRUE(engine->insertPageWithPDFTemplateAtPath(QString(), box, 270, 1));
    EXPECT_EQ(engine->pageCount(), 3);
    EXPECT_EQ(engine->pageRotate(0), 90);
    EXPECT_EQ(engine->pageRotate(1), 270);
    EXPECT_EQ(engine->pageMediaBox(1), box);
    // Counted because the checks inside the block would pass unnoticed if it were never called.
    int listed = 0;
    engine->iterateAllPageWithBlock([&](qint64 index, const QYLIndirectObjectPtr &, const QRectF &rect, int rotation) {
        ++listed;
        EXPECT_EQ(rotation, engine->pageRotate(index)) << "page " << index;
        EXPECT_EQ(rect, engine->pageMediaBox(index)) << "page " << index;
    });
    EXPECT_EQ(listed, 3);
    // The kit shows the inserted page from a temporary PDF file. With no such file listed,
    // value(0) gives an empty string and the check fails without reading past the end.
    const QString blank = kit->tempPDFFiles().value(0);
    EXPECT_FALSE(blank.isEmpty());

    // Saved in place: a new kit engine over the grown file shows the same pages.
    ASSERT_TRUE(engine->writePDFFile(path));
    // Has to be fetched again, since saving in place replaces the display engine and the earlier
    // pointer still leads to the old one.
    const auto reopened = std::dynamic_pointer_cast<QYLPSPDFEngine>(engine->psEngine());
    ASSERT_TRUE(reopened);
    EXPECT_NE(reopened, kit);
    ASSERT_TRUE(reopened->pageNumberMappingArray());
    EXPECT_EQ(reopened->pageNumberMappingArray()->size(), 3);
    EXPECT_EQ(engine->pageRotate(0), 90);
    EXPECT_EQ(engine->pageRotate(1), 270);
    EXPECT_EQ(engine->pageMediaBox(1), box);
    // These entries come from the grown file, not from the earlier addAnnot call. An equal
    // reference shows that the stamp was written under the number it had in memory.
    const auto saved = reopened->psAnnotationsFromPage(0);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].ref, (QYLObjectRef { int(added->num()), int(added->gen()) }));
    EXPECT_EQ(saved[0].kind, 256u);
}

TEST(KitEngine, AnEncryptedFileWithoutUserPasswordOpensUnlocked)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
    spec.encryption = PdfFixtures::Encryption { "", "owner", -4 };
    const QString path = writeTempPdf(PdfFixtures::makePdf(spec), QStringLiteral("owner-only.pdf"));
    auto engine = QYLPDFEngineManager::newEngineWithPath(path);
    ASSERT_TRUE(engine);
    // No unlock call comes before this: a file that only has an owner password must be usable as
    // soon as it is opened.
    EXPECT_FALSE(engine->isLocked());
    EXPECT_TRUE(engine->isValidPDFFile());
    EXPECT_EQ(engine->pageCount(), 2);
    // Drawing a tile shows that the display can decrypt the page as well, beyond the page count
    // being readable.
    EXPECT_FALSE(engine->newTileImageWithPageNo(0, QRectF(0, 0, 100, 100), 1, 0).isNull());
}
