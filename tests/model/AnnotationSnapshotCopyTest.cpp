// The copy background drawing takes of an annotation: the same as the archived copy, and
// nothing in it is shared with the original that the original's owner can change.
#include "AppearanceFixtures.h"
#include "TestSupport.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "pdfkit/annotations/QYLPDFOSFreeTextAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include <QFile>
#include <QImage>
#include <thread>
#include <gtest/gtest.h>

namespace {

QVariant name(const char *n) { return QYLPDFValue::name(QString::fromLatin1(n)); }

// An ink annotation whose stroke list is an indirect object shared by three entries (one in
// its popup), a stream in its appearance dictionary, and plain values of each kind.
QYLPDFAnnotationPtr inkWithSharedObjects(QYLIndirectObjectPtr *stroke, QYLIndirectObjectPtr *popup)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Ink"));
    *stroke = QYLIndirectObject::create(12, 0, QVariantList { QVariantList { 1.5, 2, 3.25, 4 } });
    auto stream = QYLStreamObject::create(13, 0, QVariantMap { { QStringLiteral("Length"), qint64(3) } });
    stream->setStreamData("1 w");
    *popup = QYLIndirectObject::create(14, 0);
    (*popup)->setObjectData(QVariantMap { { QStringLiteral("Subtype"), name("Popup") },
                                          { QStringLiteral("Stroke"), QYLPDFValue::fromObject(*stroke) } });
    a->setObject(QYLPDFValue::fromObject(*stroke), QStringLiteral("InkList"));
    a->setObject(QYLPDFValue::fromObject(*stroke), QStringLiteral("SameStroke"));
    a->setObject(QVariantMap { { QStringLiteral("N"), QYLPDFValue::fromObject(stream) } }, QStringLiteral("AP"));
    a->setObject(QYLPDFValue::fromObject(*popup), QStringLiteral("Popup"));
    a->setObject(QVariantList { 0.0, 0.0, 1.0 }, QStringLiteral("C"));
    a->setObject(QStringLiteral("text"), QStringLiteral("Contents"));
    a->setObject(QByteArray("\x01\x02", 2), QStringLiteral("Raw"));
    a->setObject(qint64(4), QStringLiteral("F"));
    a->setObject(true, QStringLiteral("Open"));
    return a;
}

} // namespace

TEST(AnnotationSnapshotCopy, EqualsTheArchivedCopyAndSharesNothingMutable)
{
    QYLIndirectObjectPtr stroke, popup;
    const QYLPDFAnnotationPtr a = inkWithSharedObjects(&stroke, &popup);
    const QYLPDFAnnotationPtr archived = a->copy();
    const QYLPDFAnnotationPtr snapshot = a->snapshotCopy();
    ASSERT_TRUE(archived);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->type(), a->type());
    EXPECT_EQ(snapshot->num(), archived->num());
    EXPECT_EQ(snapshot->objectID(), archived->objectID());
    EXPECT_EQ(QYLPDFValue::describe(snapshot->dictionary()), QYLPDFValue::describe(archived->dictionary()));
    EXPECT_FALSE(snapshot->isNew());
    EXPECT_EQ(snapshot->page(), nullptr);

    // The copy's objects are its own, shared within it as in the original.
    const QYLIndirectObjectPtr copiedStroke = QYLPDFValue::indirectObject(snapshot->objectForKey(QStringLiteral("InkList")));
    ASSERT_TRUE(copiedStroke);
    EXPECT_NE(copiedStroke, stroke);
    EXPECT_EQ(copiedStroke, QYLPDFValue::indirectObject(snapshot->objectForKey(QStringLiteral("SameStroke"))));
    const QYLStreamObjectPtr copiedStream =
        QYLPDFValue::streamObject(snapshot->objectForKey(QStringLiteral("AP")).toMap().value(QStringLiteral("N")));
    ASSERT_TRUE(copiedStream);
    EXPECT_EQ(copiedStream->streamData(), QByteArray("1 w"));
    // The popup's stroke is the copy's, not the original's.
    const QYLIndirectObjectPtr copiedPopup = QYLPDFValue::indirectObject(snapshot->objectForKey(QStringLiteral("Popup")));
    ASSERT_TRUE(copiedPopup);
    EXPECT_NE(copiedPopup, popup);
    EXPECT_EQ(QYLPDFValue::indirectObject(copiedPopup->objectForKey(QStringLiteral("Stroke"))), copiedStroke);

    // A stroke growing in the original, and a changed colour, leave the copy as it was.
    stroke->setObjectData(QVariantList { QVariantList { 1.5, 2, 3.25, 4, 5, 6 } });
    a->setObject(QVariantList { 1.0, 0.0, 0.0 }, QStringLiteral("C"));
    EXPECT_EQ(copiedStroke->resolvedValue().toList().value(0).toList().size(), 4);
    EXPECT_EQ(snapshot->objectForKey(QStringLiteral("C")).toList().value(0).toDouble(), 0.0);
}

TEST(AnnotationSnapshotCopy, AValueTheWalkDoesNotKnowGoesThroughTheArchive)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setObject(QVariant::fromValue(QPointF(1, 2)), QStringLiteral("Odd"));
    // The archive refuses the value too: neither copy is made.
    EXPECT_EQ(a->snapshotCopy() == nullptr, a->copy() == nullptr);
}

// The kit annotation attached to an annotation is copied too: a new object of its class with
// the values the archived copy has, which later changes to the original leave alone.
TEST(AnnotationSnapshotCopy, CopiesTheKitAppearanceAsTheArchiveDoes)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Stamp"));
    a->setObject(QVariantList { 10.0, 20.0, 110.0, 70.0 }, QStringLiteral("Rect"));
    auto kit = QYLPDFOSStampAnnotation::create();
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    kit->setImage(picture);
    kit->setBoundingBox(QRectF(10, 20, 100, 50));
    kit->setColor(QYLColor::fromQColor(QColor(0, 128, 255)));
    kit->setContents(QStringLiteral("Approved"));
    kit->setLastModified(QDateTime(QDate(2014, 3, 3), QTime(14, 5, 7), Qt::UTC));
    kit->setHasAppearanceStream(true);
    a->annotRef()->setApAnnotation(kit);

    const QYLPDFAnnotationPtr snapshot = a->snapshotCopy();
    const QYLPDFAnnotationPtr archived = a->copy();
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(archived);
    const auto copied = std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(snapshot->annotRef()->apAnnotation());
    const auto viaArchive = std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(archived->annotRef()->apAnnotation());
    ASSERT_TRUE(copied);
    ASSERT_TRUE(viaArchive);
    EXPECT_NE(copied, kit);
    for (const auto &c : { copied, viaArchive }) {
        EXPECT_EQ(c->boundingBox(), QRectF(10, 20, 100, 50));
        EXPECT_EQ(c->color().toQColor().name(), QStringLiteral("#0080ff"));
        EXPECT_EQ(c->contents(), QStringLiteral("Approved"));
        EXPECT_EQ(c->lastModified().toSecsSinceEpoch(), kit->lastModified().toSecsSinceEpoch());
        EXPECT_EQ(c->image().size(), QSize(8, 4));
        EXPECT_EQ(c->image().pixelColor(0, 0), QColor(Qt::red));
    }
    EXPECT_EQ(copied->hasAppearanceStream(), viaArchive->hasAppearanceStream());
    EXPECT_EQ(snapshot->hasAP(), archived->hasAP());

    // Drawing the original sets its box; the copy keeps its own.
    kit->setBoundingBox(QRectF(0, 0, 5, 5));
    kit->setContents(QStringLiteral("Changed"));
    EXPECT_EQ(copied->boundingBox(), QRectF(10, 20, 100, 50));
    EXPECT_EQ(copied->contents(), QStringLiteral("Approved"));
}

// What the drawers read of a kit annotation (its appearance stream, its picture) is what the
// copy answers: a kit annotation with neither may be left out, one with either is kept.
TEST(AnnotationSnapshotCopy, AnswersWhatTheDrawersReadOfTheKitAppearance)
{
    struct Case { const char *name; bool stream; bool picture; };
    for (const Case &t : { Case { "neither", false, false }, Case { "stream", true, false }, Case { "picture", false, true },
                           Case { "both", true, true } }) {
        SCOPED_TRACE(t.name);
        auto a = QYLPDFAnnotation::create(QStringLiteral("Stamp"));
        a->setObject(QVariantList { 10.0, 20.0, 110.0, 70.0 }, QStringLiteral("Rect"));
        auto kit = QYLPDFOSStampAnnotation::create();
        if (t.picture) {
            QImage picture(8, 4, QImage::Format_ARGB32);
            picture.fill(Qt::blue);
            kit->setImage(picture);
        }
        kit->setHasAppearanceStream(t.stream);
        a->annotRef()->setApAnnotation(kit);

        const QYLPDFAnnotationPtr snapshot = a->snapshotCopy();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->hasAP(), a->hasAP());
        EXPECT_EQ(snapshot->attachedStampImage().size(), a->attachedStampImage().size());
        if (t.picture) { EXPECT_EQ(snapshot->attachedStampImage().pixelColor(0, 0), QColor(Qt::blue)); }
        // What is kept is the copy's own.
        if (snapshot->annotRef()->apAnnotation()) { EXPECT_NE(snapshot->annotRef()->apAnnotation(), kit); }
        else { EXPECT_FALSE(t.stream || t.picture); }
    }
}

// A copy for a drawer that draws from the dictionary alone leaves the kit annotation out: no
// appearance or picture is copied, and the dictionary is the same as the full copy's.
TEST(AnnotationSnapshotCopy, WithoutTheAppearanceLeavesOnlyTheKitAnnotationOut)
{
    QYLIndirectObjectPtr stroke, popup;
    const QYLPDFAnnotationPtr a = inkWithSharedObjects(&stroke, &popup);
    auto kit = QYLPDFOSStampAnnotation::create();
    kit->setHasAppearanceStream(true);
    a->annotRef()->setApAnnotation(kit);
    const QYLPDFAnnotationPtr full = a->snapshotCopy();
    const QYLPDFAnnotationPtr bare = a->snapshotCopy(false);
    ASSERT_TRUE(full);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(full->hasAP());
    EXPECT_FALSE(bare->hasAP());
    EXPECT_FALSE(bare->annotRef()->apAnnotation());
    EXPECT_EQ(QYLPDFValue::describe(bare->dictionary()), QYLPDFValue::describe(full->dictionary()));
    EXPECT_NE(QYLPDFValue::indirectObject(bare->objectForKey(QStringLiteral("InkList"))), stroke);
    EXPECT_EQ(a->annotRef()->apAnnotation(), kit) << "the original keeps its appearance";
}

// A free text's kit annotation is copied with the font the drawer reads, and a list is copied
// only from an element that holds an object; the rest of the list keeps its place.
TEST(AnnotationSnapshotCopy, CopiesAFreeTextsKitAnnotationAndListsFromTheirFirstObject)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("FreeText"));
    a->setObject(QVariantList { 0.0, 0.0, 100.0, 40.0 }, QStringLiteral("Rect"));
    auto object = QYLIndirectObject::create(21, 0, QVariantMap { { QStringLiteral("S"), name("Italic") } });
    a->setObject(QVariantList { 1.0, QYLPDFValue::fromObject(object), 3.0 }, QStringLiteral("Mixed"));
    auto kit = QYLPDFOSFreeTextAnnotation::create();
    kit->setFontName(QStringLiteral("Courier"));
    kit->setFontSize(9);
    kit->setBoundingBox(QRectF(0, 0, 100, 40));
    kit->setHasAppearanceStream(true);
    a->annotRef()->setApAnnotation(kit);

    const QYLPDFAnnotationPtr snapshot = a->snapshotCopy();
    ASSERT_TRUE(snapshot);
    const auto copied = std::dynamic_pointer_cast<QYLPDFOSFreeTextAnnotation>(snapshot->annotRef()->apAnnotation());
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, kit);
    EXPECT_EQ(copied->fontName(), QStringLiteral("Courier"));
    EXPECT_EQ(copied->fontSize(), 9);
    EXPECT_EQ(copied->boundingBox(), QRectF(0, 0, 100, 40));
    EXPECT_TRUE(snapshot->hasAP()) << "as the original answers: a drawing copy draws the appearance stream";
    kit->setFontSize(30);
    kit->setBoundingBox(QRectF(5, 5, 1, 1));
    EXPECT_EQ(copied->fontSize(), 9);
    EXPECT_EQ(copied->boundingBox(), QRectF(0, 0, 100, 40));

    const QVariantList mixed = snapshot->objectForKey(QStringLiteral("Mixed")).toList();
    ASSERT_EQ(mixed.size(), 3);
    EXPECT_EQ(mixed[0].toDouble(), 1.0);
    EXPECT_EQ(mixed[2].toDouble(), 3.0);
    const QYLIndirectObjectPtr inCopy = QYLPDFValue::indirectObject(mixed[1]);
    ASSERT_TRUE(inCopy);
    EXPECT_NE(inCopy, object) << "the object is the copy's own";
    EXPECT_EQ(QYLPDFValue::describe(inCopy->objectData()), QYLPDFValue::describe(object->objectData()));
    EXPECT_EQ(QYLPDFValue::describe(snapshot->objectForKey(QStringLiteral("Rect"))),
              QYLPDFValue::describe(a->objectForKey(QStringLiteral("Rect"))));
}

// Copies of annotations read from a file that carry appearance streams (a stamp, free texts
// upright and turned, a file attachment) draw the file's appearance as the originals do, on
// another thread: the pixels are the same, and they are the appearance's, not blank.
TEST(AnnotationSnapshotCopy, ACopyOfAnAnnotationFromAFileDrawsItsAppearanceAsTheOriginalDoes)
{
    TestSupport::freshHome();
    AppPaths::ensureFolders();
    const QString path = AppPaths::documents() + QStringLiteral("/outside.pdf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AppearanceFixtures::makePdf());
    }
    const QYLPDFDocumentPtr doc = QYLPDFDocument::create(path);
    ASSERT_TRUE(doc);
    const auto draw = [](const QYLPDFAnnotationPtr &a) {
        QYLBitmapContext context(QSize(612, 792));
        a->drawInContext(&context);
        return context.image();
    };
    int drawn = 0;
    for (int p : { 0, 1 }) {
        const QYLPDFPagePtr page = doc->loadPage(p);
        ASSERT_TRUE(page);
        page->loadAnnotations();
        QList<QYLPDFAnnotationPtr> annotations = page->annotations();
        annotations += page->appearanceOnlyAnnotations();
        for (const QYLPDFAnnotationPtr &a : annotations) {
            SCOPED_TRACE(a->subtypeName().toStdString() + " on page " + std::to_string(p));
            ASSERT_TRUE(a->hasAP());
            const QYLPDFAnnotationPtr copy = a->snapshotCopy();
            ASSERT_TRUE(copy);
            EXPECT_TRUE(copy->hasAP());
            const QImage original = draw(a);
            QImage copied;
            std::thread([&] { copied = draw(copy); }).join();
            EXPECT_EQ(copied, original);
            const QRectF rect = QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect")));
            const QColor middle = copied.pixelColor(int(rect.center().x()), int(792 - rect.center().y()));
            EXPECT_EQ(middle.alpha(), 255) << "the appearance covers its Rect";
            ++drawn;
        }
    }
    EXPECT_EQ(drawn, 5);
}
