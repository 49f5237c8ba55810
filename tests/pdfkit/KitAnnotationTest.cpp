// The kit annotation model: kinds and masks, reading annotation dictionaries of real files, the
// dirty flag and its modification date, copies that replace written annotations, archives and
// border drawing.
#include "PdfReaderFixture.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/KeyedArchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/graphics/CGGeometry.h"

#include <gtest/gtest.h>
#include <QThread>

namespace {

// A subclass of another kind, as the stamp and free-text annotations are.
class KindAnnotation : public QYLPDFOSAnnotation {
public:
    // The kind goes straight to the base constructor. createWithType() returns null for kinds such
    // as 8 and 256, so tests that need one of them build a KindAnnotation instead.
    explicit KindAnnotation(quint64 type) : QYLPDFOSAnnotation(type) {}
};

class FakeDocument : public QYLPDFOSAnnotationDocument {
public:
    // Added to page numbers by the annotation. With 10 here, page 2 becomes absolute page 12, and
    // setting absolute page 13 stores page 3.
    qint64 offset = 0;
    QString annotationDocumentUID() const override { return QStringLiteral("DOC-UID-7"); }
    qint64 annotationPageOffset(const QYLPDFOSAnnotationDocumentProvider *) const override { return offset; }
};

// Stands between annotation and document, as in the kit. It owns its document, so once the last
// reference to the provider is gone the document goes with it, unless a caller still holds one.
class FakeProvider : public QYLPDFOSAnnotationDocumentProvider {
public:
    std::shared_ptr<FakeDocument> doc = std::make_shared<FakeDocument>();
    QMap<quint64, QYLPDFOSPageInfoPtr> infos;
    // One pair per call, holding the annotations and their page, so a test can check how often the
    // provider was asked as well as what it was given.
    QList<std::pair<QList<QYLPDFOSAnnotationPtr>, quint64>> added;
    std::shared_ptr<QYLPDFOSAnnotationDocument> annotationDocument() const override { return doc; }
    // QMap::value() yields a default-constructed pointer for a page that was not entered, so an
    // unknown page answers null and is not added to the map.
    QYLPDFOSPageInfoPtr annotationPageInfo(quint64 page) const override { return infos.value(page); }
    void addAnnotationsToPage(const QList<QYLPDFOSAnnotationPtr> &annotations, quint64 page) override
    {
        added.append({annotations, page});
    }
};

// An annotation read from the dictionary written as the entries.
QYLPDFOSAnnotationPtr read(const QByteArray &entries, PdfFixtures::PdfBuilder builder = {})
{
    // The fixture lives until the function returns. Whatever the tests check afterwards has to be
    // held by the annotation itself, not looked up in the reader.
    PdfReaderFixture f(entries, std::move(builder));
    // EXPECT is needed here: the ASSERT macros return without a value and do not compile in a
    // function that returns a pointer.
    EXPECT_TRUE(f.test.isValid()) << entries.constData();
    return QYLPDFOSAnnotation::createWithAnnotationDictionary(f.test);
}

QYLPDFOSAnnotationPtr fresh()
{
    return QYLPDFOSAnnotation::createWithType(QYLPDFOSAnnotationTypePlain);
}

// Waits until the clock has moved on, so that a new modification date can be told apart.
void tick() { QThread::msleep(3); }

bool sameRect(const QRectF &a, const QRectF &b)
{
    // qFuzzyCompare() works relative to the size of its arguments, so next to 0 hardly anything
    // but 0 counts as equal. Adding 1 moves zero coordinates away from that point. A coordinate of
    // -1 would land on it again, so expected rects should avoid that value.
    return qFuzzyCompare(a.x() + 1, b.x() + 1) && qFuzzyCompare(a.y() + 1, b.y() + 1)
        && qFuzzyCompare(a.width() + 1, b.width() + 1) && qFuzzyCompare(a.height() + 1, b.height() + 1);
}

} // namespace

TEST(KitAnnotationKinds, SubtypeNamesAndMasks)
{
    // A null name marks kinds without a subtype: the plain kind 1, the bit 512, the combination 3
    // (1 | 2) and 8192, which lies past the named bits. The check below asks for a null string,
    // not just an empty one.
    const std::pair<quint64, const char *> names[] = {
        {1, nullptr},          {2, "Link"},    {4, "Highlight"}, {8, "FreeText"}, {16, "Ink"},
        {32, "Square"},        {64, "Line"},   {128, "Text"},    {256, "Stamp"},  {512, nullptr},
        {1024, "RichMedia"},   {2048, "Screen"}, {4096, "Widget"}, {3, nullptr},  {8192, nullptr}};
    for (const auto &[type, name] : names) {
        const QString n = QYLPDFOSAnnotationSubtypeNameForType(type);
        if (name) EXPECT_EQ(n, QString::fromLatin1(name)) << type;
        else EXPECT_TRUE(n.isNull()) << type;
    }
    struct Case { quint64 type, mask; bool matches; };
    // A kind matches when it shares at least one bit with the mask. 8 against 264 (256 | 8)
    // matches through bit 8, 2 against 4 shares nothing, and a mask of 0 matches no kind. In the
    // last row the full set meets bit 31 alone, which works only while the comparison covers all
    // 32 bits.
    const Case masks[] = {
        {1, QYLPDFOSAnnotationTypeAll, true},     {4096, QYLPDFOSAnnotationTypeAll, true},
        {256, 256 | 8, true},                     {8, 256 | 8, true},
        {1, 256 | 8, false},                      {2, 4, false},
        {4096, 0, false},                         {QYLPDFOSAnnotationTypeAll, 1u << 31, true}};
    for (const Case &c : masks) EXPECT_EQ(QYLPDFOSAnnotationTypeMatchesMask(c.type, c.mask), c.matches) << c.type << " " << c.mask;
    EXPECT_EQ(QYLPDFOSAnnotationTypeAll, 0xFFFFFFFFu);
}

TEST(KitAnnotationKinds, TheBaseClassMakesOnlyThePlainKind)
{
    // 0 is tried along with real kinds, so having no kind bit at all is refused just like a kind
    // that belongs to a subclass.
    for (quint64 type : {2u, 8u, 256u, 4096u, 0u}) {
        EXPECT_EQ(QYLPDFOSAnnotation::createWithType(type), nullptr) << type;
        EXPECT_EQ(QYLPDFOSAnnotation::createWithAnnotationDictionary({}, {}, type), nullptr) << type;
    }
    const auto plain = fresh();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->type(), 1u);
    EXPECT_TRUE(plain->typeString().isNull());
    EXPECT_FALSE(plain->isEditable());   // the base class cannot be written back
    EXPECT_FALSE(plain->isMovable());
    EXPECT_EQ(plain->indexOnPage(), -1);
    EXPECT_EQ(plain->popupIndex(), -1);
    EXPECT_EQ(plain->contents(), QStringLiteral(""));
    // Needed next to the line above, because a null QString compares equal to "". Contents start
    // as an empty string, whereas the type name starts as null.
    EXPECT_FALSE(plain->contents().isNull());
    // A fresh annotation is black. One read from a dictionary without /C has no colour at all, as
    // the reading tests below show, so the two ways of creating an annotation differ here.
    EXPECT_EQ(plain->color(), QYLColor::rgb(0, 0, 0));
    EXPECT_FALSE(plain->fillColor().isValid());
    EXPECT_FALSE(plain->isDirty());

    KindAnnotation freeText(8);
    EXPECT_EQ(freeText.type(), 8u);
    // Nobody set a type name. It follows from the kind, through the same names as in the table of
    // the first test.
    EXPECT_EQ(freeText.typeString(), QStringLiteral("FreeText"));
    EXPECT_EQ(freeText.annotationKind(), 8u);
}

TEST(KitAnnotationKinds, BorderStyleNamesBothWays)
{
    // Upper and lower case count the same for S and D. An empty name is 0, meaning no style, and a
    // name that is not recognised is 6. Only the first letter cannot decide: "Dashed" is 6, not 2.
    const std::pair<const char *, quint64> table[] = {
        {"", 0}, {"S", 1}, {"s", 1}, {"D", 2}, {"d", 2}, {"B", 3}, {"I", 4}, {"U", 5}, {"X", 6}, {"Dashed", 6}};
    const auto t = QYLPDFOSAnnotation::borderStyleTransformer();
    // The static function and the transformer are two ways to the same table, so each row is sent
    // through both to keep them in step.
    for (const auto &[name, value] : table) {
        EXPECT_EQ(QYLPDFOSAnnotation::borderStyleForName(QString::fromLatin1(name)), value) << name;
        EXPECT_EQ(t->transformedValue(QYLPDFValue::name(QString::fromLatin1(name))).toULongLong(), value) << name;
    }
    // 0 and 6 stand for no style and an unknown one, and 7 is out of range, so none has a name to
    // go back to. An unknown name such as X therefore does not survive a round trip: it becomes 6,
    // and 6 becomes an invalid value.
    for (quint64 v : {0u, 6u, 7u}) EXPECT_FALSE(t->reverseTransformedValue(QVariant::fromValue(v)).isValid()) << v;
    EXPECT_EQ(t->reverseTransformedValue(QVariant::fromValue(quint64(2))).toString(), QStringLiteral("D"));
    EXPECT_EQ(t->reverseTransformedValue(QVariant::fromValue(quint64(5))).toString(), QStringLiteral("U"));
}

// ---------------------------------------------------------------- reading dictionaries

TEST(KitAnnotationReading, EveryEntryOfAFullDictionary)
{
    // Several entries are irregular on purpose: the corners of /Rect are swapped, /IC has a single
    // component, /T is UTF-16 with a byte order mark, /Rotate has a fraction and the dash list
    // contains a string. The values expected below show how each is normalised.
    const auto a = read("/Type /Annot /Subtype /Square /Rect [50 60 10 20] /C [1 0 0] /CA 0.5 /IC [0.5] "
                        "/Contents (Hello \\(world\\)) /NM (id-1) /T <FEFF004A00F6> /M (D:20200102030405+00'00') "
                        "/CreationDate (D:20190101000000Z) /Rotate 90.7 "
                        "/BS << /W 2.5 /S /D /D [4 (x) 2] >> /QuadPoints [10 20 30 20 10 5 30 5]");
    ASSERT_TRUE(a);
    // The kind comes from the class that was asked to read, not from /Subtype. The plain class
    // keeps kind 1 and remembers "Square" as the type name alone.
    EXPECT_EQ(a->type(), 1u);
    EXPECT_EQ(a->typeString(), QStringLiteral("Square"));
    // The corners (50, 60) and (10, 20) are put in order: x runs from 10 to 50 and y from 20 to
    // 60, giving origin (10, 20) and size 40 by 40.
    EXPECT_TRUE(sameRect(a->boundingBox(), QRectF(10, 20, 40, 40)));
    EXPECT_EQ(a->color(), QYLColor::rgb(1, 0, 0));
    EXPECT_DOUBLE_EQ(a->alpha(), 0.5);
    EXPECT_EQ(a->colorWithAlpha(), QYLColor::rgb(1, 0, 0, 0.5));
    EXPECT_EQ(a->fillColor(), QYLColor::rgb(0.5, 0.5, 0.5));   // a gray fill is re-made as RGB
    EXPECT_EQ(a->contents(), QStringLiteral("Hello (world)"));
    EXPECT_EQ(a->name(), QStringLiteral("id-1"));
    EXPECT_EQ(a->user(), QString::fromUtf8("J\xC3\xB6"));
    EXPECT_EQ(a->creationDate(), QDateTime(QDate(2019, 1, 1), QTime(0, 0), Qt::UTC));
    // The fraction is cut off, not rounded: 90.7 becomes 90, not 91.
    EXPECT_EQ(a->rotation(), 90u);
    EXPECT_DOUBLE_EQ(a->lineWidth(), 2.5);
    EXPECT_EQ(a->borderStyle(), 2u);
    // The string between the numbers is left out and the rest of the dash list is kept. /Rect is
    // stricter: one entry that is not a number voids the whole rectangle, as the edge cases show.
    EXPECT_EQ(a->dashArray(), (QList<qreal>{4, 2}));
    ASSERT_TRUE(a->rects());
    ASSERT_EQ(a->rects()->size(), 1);
    // The rect is the span of the four corners: x from 10 to 30 and y from 5 to 20.
    EXPECT_TRUE(sameRect(a->rects()->at(0), QRectF(10, 5, 20, 15)));
    EXPECT_FALSE(a->hasAppearanceStream());
    EXPECT_EQ(a->popupIndex(), -1);
    EXPECT_EQ(a->indexOnPage(), -1);
    // Applying the colour made the annotation dirty: the modification date is the time of reading.
    EXPECT_TRUE(a->isDirty());
    // The /M entry says 2020, so a date within the last minute can only come from the stamp. The
    // minute leaves room for a slow run.
    EXPECT_GE(a->lastModified(), QDateTime::currentDateTimeUtc().addSecs(-60));
}

TEST(KitAnnotationReading, EdgeCasesOfSingleEntries)
{
    struct Case {
        const char *entries;
        std::function<void(const QYLPDFOSAnnotation &)> check;
    };
    // Absent and malformed entries give different results. No /Rect leaves a zero rect, a broken
    // one gives the null rect. No /QuadPoints leaves the rects unset, while twelve numbers give an
    // empty list, although the first eight would make a group. A dashed style without /D falls
    // back to [3], but an empty /D stays empty. /CA 0 is read as fully opaque, and /Border changes
    // neither style nor width.
    const Case cases[] = {
        {"/CA 0", [](const auto &a) { EXPECT_DOUBLE_EQ(a.alpha(), 1); }},
        {"/CA 0.25", [](const auto &a) { EXPECT_DOUBLE_EQ(a.alpha(), 0.25); }},
        {"/Subtype /Ink", [](const auto &a) { EXPECT_FALSE(a.color().isValid()); }},   // no /C: no colour, not black
        {"/C [0 0 1 0]", [](const auto &a) { EXPECT_EQ(a.color().model(), QYLColor::Model::CMYK); }},
        {"/C [1 2]", [](const auto &a) { EXPECT_FALSE(a.color().isValid()); }},
        {"/BS << /W 3 >>",
         [](const auto &a) { EXPECT_EQ(a.borderStyle(), 1u); EXPECT_DOUBLE_EQ(a.lineWidth(), 3); }},
        {"/Border [0 0 2]",
         [](const auto &a) { EXPECT_EQ(a.borderStyle(), 0u); EXPECT_DOUBLE_EQ(a.lineWidth(), 1); }},
        {"/BS << /S /D >>", [](const auto &a) { EXPECT_EQ(a.dashArray(), (QList<qreal>{3})); }},
        {"/BS << /S /D /D [] >>", [](const auto &a) { EXPECT_EQ(a.dashArray(), QList<qreal>()); }},
        {"/BS << /S /d >>", [](const auto &a) { EXPECT_EQ(a.borderStyle(), 2u); }},
        {"/BS << /S /X /D [5] >>",
         [](const auto &a) { EXPECT_EQ(a.borderStyle(), 6u); EXPECT_FALSE(a.dashArray()); }},
        {"/QuadPoints [1 2 3 4 5 6 7 8 9 10 11 12]",
         [](const auto &a) { ASSERT_TRUE(a.rects()); EXPECT_TRUE(a.rects()->isEmpty()); }},
        {"/Subtype /Text", [](const auto &a) { EXPECT_FALSE(a.rects()); }},
        {"/Rect [1 2 3]", [](const auto &a) { EXPECT_TRUE(CGRectIsNull(a.boundingBox())); }},
        {"/Rect [1 2 (3) 4]", [](const auto &a) { EXPECT_TRUE(CGRectIsNull(a.boundingBox())); }},
        {"/Subtype /Circle", [](const auto &a) { EXPECT_EQ(a.boundingBox(), QRectF(0, 0, 0, 0)); }},
        {"/Rotate -90", [](const auto &a) { EXPECT_EQ(qint64(a.rotation()), -90); }},
        {"/Contents 12 /NM /Named",
         [](const auto &a) { EXPECT_EQ(a.contents(), QStringLiteral("")); EXPECT_EQ(a.name(), QStringLiteral("Named")); }},
        {"/M (not a date) /Subtype /Square", [](const auto &a) { EXPECT_TRUE(a.lastModified().isValid()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        const auto a = read(c.entries);
        ASSERT_TRUE(a);
        // An ASSERT inside a check returns from that lambda alone, so the loop goes on with the
        // next entry. The ASSERT on the line above ends the whole test.
        c.check(*a);
    }
}

TEST(KitAnnotationReading, AppearanceStreamMustBeAStream)
{
    PdfFixtures::PdfBuilder b;
    const int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
    const auto withStream = read("/AP << /N " + PdfFixtures::ref(form) + " >>", b);
    ASSERT_TRUE(withStream);
    EXPECT_TRUE(withStream->hasAppearanceStream());

    PdfFixtures::PdfBuilder states;
    const int on = states.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
    // Here /N is a dictionary of states. The stream under /On does not count, since the entry /N
    // itself has to be the stream.
    const auto withStates = read("/AP << /N << /On " + PdfFixtures::ref(on) + " >> >>", states);
    ASSERT_TRUE(withStates);
    EXPECT_FALSE(withStates->hasAppearanceStream());
}

TEST(KitAnnotationReading, PopupIsFoundInTheAnnotsArray)
{
    PdfFixtures::PdfBuilder b;
    const int other = b.add("<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>");
    const int popup = b.add("<< /Type /Annot /Subtype /Popup /Rect [0 0 50 50] >>");
    const int note = b.reserve();
    b.set(note, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Popup " + PdfFixtures::ref(popup) + " >>");
    // The position in /Annots is what counts: other is 0, note is 1 and popup is 2. /Lone lists
    // the note without its popup, for the case where the search finds nothing.
    PdfReaderFixture f("/Annots [" + PdfFixtures::ref(other) + " " + PdfFixtures::ref(note) + " "
                           + PdfFixtures::ref(popup) + "] /Lone [" + PdfFixtures::ref(note) + "]",
                       b);
    const PDFReaderArray annots = f.test.array("Annots");
    ASSERT_EQ(annots.count(), 3);
    // The note refers to its popup by reference, and the array passed along is searched for that
    // object. The position found, 2, is stored as the popup index.
    const auto a = QYLPDFOSAnnotation::createWithAnnotationDictionary(annots.object(1).toDictionary(), annots);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->popupIndex(), 2);
    // Without the array, or with an array that lacks the popup, there is no popup position.
    EXPECT_EQ(QYLPDFOSAnnotation::createWithAnnotationDictionary(annots.object(1).toDictionary())->popupIndex(), -1);
    EXPECT_EQ(QYLPDFOSAnnotation::createWithAnnotationDictionary(annots.object(1).toDictionary(), f.test.array("Lone"))
                  ->popupIndex(),
              -1);
}

TEST(KitAnnotationReading, QuadPointGroupsAndRects)
{
    // Both arrays hold sixteen entries, two groups of four corners. The groups of /Q list their
    // corners in different orders, first along the top edge and then down the left side, and the
    // rect is the same span either way. In /Bad the string sits in the first group.
    PdfReaderFixture f("/Q [10 20 30 20 10 5 30 5 0 10 0 0 40 10 40 0] /Bad [1 2 3 4 (5) 6 7 8 0 1 0 0 1 1 1 0]");
    const auto two = QYLPDFOSAnnotation::rectsFromQuadPointsInArray(f.test.array("Q"));
    ASSERT_EQ(two.size(), 2);
    EXPECT_TRUE(sameRect(two[0], QRectF(10, 5, 20, 15)));
    EXPECT_TRUE(sameRect(two[1], QRectF(0, 0, 40, 10)));
    // A group with a non-number is left out; the other group stays.
    EXPECT_EQ(QYLPDFOSAnnotation::rectsFromQuadPointsInArray(f.test.array("Bad")).size(), 1);
}

// ---------------------------------------------------------------- dirty flag

TEST(KitAnnotationDirty, EveryChangeOfTheFlagStampsTheModificationDate)
{
    const auto a = fresh();
    // A date far in the past makes a stamp easy to recognise. Setting it does not turn the flag
    // on, which is why the setDirty(false) that follows is no change.
    const QDateTime old(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    a->setLastModified(old);
    a->setDirty(false);   // unchanged: nothing
    EXPECT_EQ(a->lastModified(), old);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    a->setDirty(true);
    EXPECT_GE(a->lastModified(), before);
    // Put back by hand, since the change just made has replaced the old date. Without this the
    // next check could not tell a second stamp from the first.
    a->setLastModified(old);
    a->setDirty(true);    // unchanged: nothing
    EXPECT_EQ(a->lastModified(), old);
    a->setDirty(false);   // cleaning is a change as well
    EXPECT_GE(a->lastModified(), before);
}

TEST(KitAnnotationDirty, WrittenValuesMarkDirtyOnlyWhenTheyChange)
{
    struct Case {
        const char *what;
        std::function<void(QYLPDFOSAnnotation &)> same, changed;
    };
    // The first action of each row repeats the value of a fresh annotation: alpha 1, a zero box,
    // empty contents, line width 1, not deleted. Null and empty are different values here: a null
    // name changed to "" and unset rects changed to an empty list both mark dirty.
    const Case cases[] = {
        {"alpha", [](auto &a) { a.setAlpha(1); }, [](auto &a) { a.setAlpha(0.4); }},
        {"box", [](auto &a) { a.setBoundingBox(QRectF(0, 0, 0, 0)); }, [](auto &a) { a.setBoundingBox(QRectF(1, 2, 3, 4)); }},
        {"contents", [](auto &a) { a.setContents(QStringLiteral("")); }, [](auto &a) { a.setContents(QStringLiteral("x")); }},
        {"name", [](auto &a) { a.setName(QString()); }, [](auto &a) { a.setName(QStringLiteral("")); }},
        {"line width", [](auto &a) { a.setLineWidth(1); }, [](auto &a) { a.setLineWidth(2); }},
        {"deleted", [](auto &a) { a.setDeleted(false); }, [](auto &a) { a.setDeleted(true); }},
        {"rects", [](auto &a) { a.setRects(std::nullopt); }, [](auto &a) { a.setRects(QList<QRectF>{}); }},
        {"fill colour", [](auto &a) { a.setFillColor(QYLColor::fromQColor(QColor())); },
         [](auto &a) { a.setFillColor(QYLColor::rgb(0, 1, 0)); }},
        {"colour", [](auto &a) { a.setColor(a.color()); }, [](auto &a) { a.setColor(QYLColor::gray(0.5)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto a = fresh();
        a->setColor(QYLColor::rgb(0, 0, 0));   // the stored colour is RGB from here on
        a->setDirty(false);
        // Read after the flag was cleared, because clearing it stamps the date as well. A date
        // taken earlier would already be out of date when compared.
        const QDateTime clean = a->lastModified();
        tick();
        c.same(*a);
        EXPECT_FALSE(a->isDirty());
        EXPECT_EQ(a->lastModified(), clean);
        c.changed(*a);
        EXPECT_TRUE(a->isDirty());
        EXPECT_GT(a->lastModified(), clean);
    }
    // Values that are not written back never mark dirty.
    auto a = fresh();
    a->setUser(QStringLiteral("someone"));
    a->setRotation(90);
    a->setBorderStyle(2);
    a->setDashArray(QList<qreal>{1});
    a->setTypeString(QStringLiteral("Square"));
    a->setPage(4);
    a->setIndexOnPage(2);
    EXPECT_FALSE(a->isDirty());
}

TEST(KitAnnotationDirty, ColoursAreStoredAsOpaqueRGB)
{
    auto a = fresh();
    // The alpha of the colour passed in, 0.5, is dropped and gray 0.25 becomes three equal
    // components. Opacity is kept apart, in the alpha of the annotation, and joined again in
    // colorWithAlpha().
    a->setColor(QYLColor::gray(0.25, 0.5));
    EXPECT_EQ(a->color(), QYLColor::rgb(0.25, 0.25, 0.25, 1));
    a->setAlpha(0.5);
    EXPECT_EQ(a->colorWithAlpha(), QYLColor::rgb(0.25, 0.25, 0.25, 0.5));
    a->setFillColor(QYLColor::rgb(1, 0, 0, 0.1));
    EXPECT_EQ(a->fillColor(), QYLColor::rgb(1, 0, 0, 1));
    // The 0.5 is the alpha of the annotation set above. The 0.1 that came with the fill colour is
    // gone, so stroke and fill share one opacity.
    EXPECT_EQ(a->fillColorWithAlpha(), QYLColor::rgb(1, 0, 0, 0.5));
    // An invalid colour is stored as no colour and does not turn into black. Joining it with the
    // alpha leaves it invalid too.
    a->setColor(QYLColor::fromQColor(QColor()));
    EXPECT_FALSE(a->color().isValid());
    EXPECT_FALSE(a->colorWithAlpha().isValid());
}

// ---------------------------------------------------------------- geometry and identity

TEST(KitAnnotationGeometry, HitTestIncludesTheEdgesAndOrderIsTopDownRightFirst)
{
    auto a = fresh();
    a->setBoundingBox(QRectF(10, 10, 20, 20));
    EXPECT_TRUE(a->hitTest(QPointF(30, 30)));
    EXPECT_TRUE(a->hitTest(QPointF(10, 10)));
    // The box spans 10 to 30 both ways. Its corner (30, 30) still counts as a hit, and one
    // hundredth beyond it does not.
    EXPECT_FALSE(a->hitTest(QPointF(30.01, 30)));

    struct Case { QRectF other; int order; };
    // The result is seen from a, whose top edge is at 30 and left edge at 10, with y growing
    // upwards. -1 puts a first and 1 puts the other first. The top edge (y plus height) decides,
    // then the left edge. The last box has the same top and left edge, so it gives 0 although its
    // size differs.
    const Case cases[] = {{QRectF(10, 0, 20, 20), -1},    // lower: after
                          {QRectF(10, 20, 20, 20), 1},    // higher: before
                          {QRectF(0, 20, 30, 10), -1},    // same top, further left: after
                          {QRectF(40, 25, 20, 5), 1},     // same top, further right: before
                          {QRectF(10, 29, 5, 1), 0}};
    for (const Case &c : cases) {
        auto b = fresh();
        b->setBoundingBox(c.other);
        EXPECT_EQ(a->compareByPositionOnPage(*b), c.order) << c.other.x() << "," << c.other.y();
    }
}

TEST(KitAnnotationGeometry, EqualityIsProviderPageBoxAndKind)
{
    auto provider = std::make_shared<FakeProvider>();
    auto make = [&](quint64 page, QRectF box) {
        auto a = fresh();
        a->setPage(page);
        a->setBoundingBox(box);
        a->setDocumentProvider(provider);
        return a;
    };
    auto a = make(1, QRectF(1, 2, 3, 4));
    auto b = make(1, QRectF(1, 2, 3, 4));
    b->setContents(QStringLiteral("other text"));
    EXPECT_TRUE(a->isEqual(b.get()));
    // Equal annotations have to hash alike, so the differing contents must stay out of the hash
    // just as they stay out of the comparison.
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(make(2, QRectF(1, 2, 3, 4)).get()));
    EXPECT_FALSE(a->isEqual(make(1, QRectF(1, 2, 3, 5)).get()));
    auto elsewhere = make(1, QRectF(1, 2, 3, 4));
    elsewhere->setDocumentProvider(std::make_shared<FakeProvider>());
    EXPECT_FALSE(a->isEqual(elsewhere.get()));
    // Page, box and provider are those of a, so the kind is the one thing left that can make the
    // comparison fail.
    KindAnnotation stamp(256);
    stamp.setPage(1);
    stamp.setBoundingBox(QRectF(1, 2, 3, 4));
    stamp.setDocumentProvider(provider);
    EXPECT_FALSE(a->isEqual(&stamp));   // another kind
    // Huge or negative boxes hash without trouble.
    a->setBoundingBox(QRectF(-1e300, -1e300, 1, 1));
    (void)a->hash();
}

TEST(KitAnnotationGeometry, ProviderGivesRotationPagesAndViewRects)
{
    auto provider = std::make_shared<FakeProvider>();
    provider->doc->offset = 10;
    provider->infos[2] = std::make_shared<QYLPDFOSPageInfo>(2, QRectF(0, 0, 200, 100), 90);
    provider->infos[3] = std::make_shared<QYLPDFOSPageInfo>(3, QRectF(0, 0, 200, 100), 0);
    auto a = fresh();
    a->setPage(2);
    a->setDocumentProvider(provider);
    EXPECT_EQ(a->pageRotation(), 90);
    EXPECT_EQ(a->absolutePage(), 12u);
    // Absolute 13 less the offset 10 is page 3. The move also matters further down: page 3 has
    // rotation 0, while page 2 is turned by 90, so the view rects below are worked out for an
    // unrotated page.
    a->setAbsolutePage(13);
    EXPECT_EQ(a->page(), 3u);
    EXPECT_EQ(a->document(), provider->doc);
    EXPECT_TRUE(a->description().contains(QStringLiteral(" document: DOC-UID-7")));

    // Page (0, 0, 200, 100) shown in a view of twice its size: y flips, and the box is clamped.
    a->setBoundingBox(QRectF(10, 10, 20, 20));
    // The scale is 400 / 200 = 2. The top edge of the box at y = 30 lies 70 below the top of the
    // page, which gives 140 in the view. x becomes 20 and the sides 40.
    EXPECT_TRUE(sameRect(a->rectForPageRect(QRectF(0, 0, 400, 200)), QRectF(20, 140, 40, 40)));
    // This box sticks out on the left by 10 and over the top by 10. Unclamped, its view origin
    // would be (-20, -20).
    a->setBoundingBox(QRectF(-10, 90, 50, 20));
    const QRectF clamped = a->rectForPageRect(QRectF(0, 0, 400, 200));
    EXPECT_EQ(clamped.x(), 0);
    EXPECT_EQ(clamped.y(), 0);

    provider.reset();   // held weakly: the annotation outlives its provider
    EXPECT_EQ(a->document(), nullptr);
    // With the provider gone there is no offset to add, so the absolute page falls back to the
    // stored page 3.
    EXPECT_EQ(a->absolutePage(), 3u);
}

TEST(KitAnnotationGeometry, DescriptionNamesTheState)
{
    auto a = fresh();
    a->setContents(QStringLiteral("note"));
    const QString d = a->description();
    EXPECT_TRUE(d.startsWith(QStringLiteral("<QYLPDFOSAnnotation 0x"))) << d.toStdString();
    // DIRTY appears because setContents() changed the empty default. An index of -1 is printed as
    // a placeholder, which the real position replaces once it is set.
    EXPECT_TRUE(d.contains(QStringLiteral(" DIRTY contents:note indexOnPage:<NONE YET - NOT SAVED>"))) << d.toStdString();
    EXPECT_FALSE(d.endsWith(QLatin1Char('>')));
    a->setIndexOnPage(4);
    a->setPopupIndex(5);
    a->setDeleted(true);
    EXPECT_TRUE(a->description().contains(QStringLiteral(" DELETED")));
    EXPECT_TRUE(a->description().contains(QStringLiteral(" indexOnPage:4 popupIndex:5")));
}

// ---------------------------------------------------------------- replacing written annotations

TEST(KitAnnotationCopy, AnUnwrittenAnnotationIsItsOwnReplacement)
{
    auto a = fresh();
    // Declared ahead of the token, so it is still alive when the token is destroyed. The callback
    // refers to it by reference.
    int posted = 0;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QYLPDFOSAnnotationChangedNotification, {}, [&](const QYLNotification &) { ++posted; }));
    // An index of -1 means the annotation has no place in a file yet. There is no written original
    // to mark as deleted, so the same object comes back and nothing is posted.
    EXPECT_EQ(a->copyAndDeleteOriginalIfNeeded(), a);
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(a->isDeleted());
}

TEST(KitAnnotationCopy, AWrittenAnnotationIsReplacedByADirtyCopy)
{
    auto provider = std::make_shared<FakeProvider>();
    provider->infos[1] = std::make_shared<QYLPDFOSPageInfo>(1, QRectF(0, 0, 100, 100), 270);
    auto a = fresh();
    a->setPage(1);
    a->setDocumentProvider(provider);
    a->setBoundingBox(QRectF(5, 6, 7, 8));
    a->setColor(QYLColor::rgb(0, 0, 1));
    a->setContents(QStringLiteral("kept"));
    a->setUser(QStringLiteral("me"));
    a->setRects(QList<QRectF>{QRectF(1, 1, 2, 2)});
    a->setUserInfo(QVariantMap{{QStringLiteral("k"), 1}});
    // This makes the annotation count as written. With the index left at -1 the call below would
    // return a itself.
    a->setIndexOnPage(3);
    a->setPopupIndex(4);
    // Cleaned so that the dirty flag checked on the copy comes from the copying and is not carried
    // over from the setters above.
    a->setDirty(false);

    QList<QYLNotification> notes;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QYLPDFOSAnnotationChangedNotification, QVariant::fromValue(a), [&](const QYLNotification &n) { notes << n; }));
    const auto copy = a->copyAndDeleteOriginalIfNeeded();
    ASSERT_TRUE(copy);
    ASSERT_NE(copy, a);
    // The copy has no place in the file yet. Where the original stood is kept apart as the
    // previous index.
    EXPECT_EQ(copy->indexOnPage(), -1);
    EXPECT_EQ(copy->previousIndexOnPage(), 3);
    EXPECT_EQ(copy->popupIndex(), 4);
    EXPECT_EQ(copy->boundingBox(), QRectF(5, 6, 7, 8));
    EXPECT_EQ(copy->color(), QYLColor::rgb(0, 0, 1));
    EXPECT_EQ(copy->contents(), QStringLiteral("kept"));
    EXPECT_EQ(copy->user(), QStringLiteral("me"));
    EXPECT_EQ(copy->rects(), a->rects());
    EXPECT_EQ(copy->userInfo(), a->userInfo());
    // Rotation is looked up through provider and page, so 270 shows that the copy received both.
    EXPECT_EQ(copy->pageRotation(), 270);
    EXPECT_FALSE(copy->isDeleted());
    EXPECT_TRUE(copy->isDirty());   // the copy is what the next save writes
    EXPECT_TRUE(copy->isEqualToAnnotation(*a));

    EXPECT_TRUE(a->isDeleted());
    // Just one note, for the deletion of the original. It names the changed key and asks observers
    // to ignore the update, and the copy reaches the page through the provider instead.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].object.value<QYLPDFOSAnnotationPtr>(), a);
    EXPECT_EQ(notes[0].userInfo.value(QYLPDFOSAnnotationChangedNotificationKeyPathKey).toStringList(),
              QStringList{QStringLiteral("isDeleted")});
    EXPECT_TRUE(notes[0].userInfo.value(QYLPDFOSAnnotationChangedNotificationIgnoreUpdateKey).toBool());
    ASSERT_EQ(provider->added.size(), 1);
    EXPECT_EQ(provider->added[0].first, QList<QYLPDFOSAnnotationPtr>{copy});
    EXPECT_EQ(provider->added[0].second, 1u);
}

// ---------------------------------------------------------------- model and archives

TEST(KitAnnotationModel, PropertyKeysPerFormat)
{
    // Compared as a list, so the order counts along with the names. A new archived property has to
    // be added here at its declared position.
    const QStringList archived{"type",      "typeString", "boundingBox",  "rects",     "indexOnPage",
                               "popupIndex", "page",      "deleted",      "color",     "alpha",
                               "fillColor", "contents",   "name",         "user",      "lineWidth",
                               "borderStyle", "dashArray", "lastModified", "creationDate", "rotation"};
    const auto &cls = QYLPDFOSAnnotation::staticModelClass();
    EXPECT_EQ(cls.propertyKeysInFormat(QString::fromLatin1(QYLPDFOSModelKeyedArchiveFormat)), archived);
    // These stay out of archives, so an annotation read back has no provider until one is set. An
    // empty format name lists them after the archived keys.
    const QStringList plainOnly{"documentProvider", "previousIndexOnPage", "overlay", "hasAppearanceStream", "userInfo"};
    EXPECT_EQ(cls.propertyKeysInFormat(QString()), archived + plainOnly);
    EXPECT_TRUE(QYLPDFValue::archiveClasses().contains(cls.className()));
}

TEST(KitAnnotationModel, ArchiveKeepsEveryArchivedValue)
{
    auto a = fresh();
    a->setTypeString(QStringLiteral("Square"));
    a->setBoundingBox(QRectF(1.5, 2, 30, 40));
    a->setRects(QList<QRectF>{QRectF(1, 2, 3, 4), QRectF(5, 6, 7, 8)});
    a->setIndexOnPage(2);
    a->setPopupIndex(3);
    // The largest unsigned value would come back changed if the page passed through a signed or
    // floating-point number on the way.
    a->setPage(std::numeric_limits<quint64>::max());
    a->setColor(QYLColor::rgb(1, 0.5, 0));
    a->setAlpha(0.5);
    a->setContents(QString::fromUtf8("a(b) \\ \xE5\xB1\xB1"));
    a->setName(QStringLiteral("nm"));
    a->setUser(QStringLiteral("user"));
    a->setLineWidth(2.5);
    a->setBorderStyle(2);
    a->setDashArray(QList<qreal>{4, 2});
    a->setCreationDate(QDateTime(QDate(2019, 5, 6), QTime(7, 8, 9), Qt::UTC));
    a->setRotation(quint64(-90));
    // Set last, because the first setter that changes a written value turns the dirty flag on and
    // stamps the current date over whatever was there.
    a->setLastModified(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));

    QYLError error;
    const QByteArray data = KeyedArchiver::archivedData(a, QStringLiteral("root"), &error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
    const auto back = KeyedUnarchiver::unarchivedObjectOfClass<QYLPDFOSAnnotation>(data, QYLPDFValue::archiveClasses());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->typeString(), QStringLiteral("Square"));
    EXPECT_EQ(back->boundingBox(), QRectF(1.5, 2, 30, 40));
    EXPECT_EQ(back->rects(), a->rects());
    EXPECT_EQ(back->indexOnPage(), 2);
    EXPECT_EQ(back->popupIndex(), 3);
    EXPECT_EQ(back->page(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(back->color(), QYLColor::rgb(1, 0.5, 0));
    EXPECT_DOUBLE_EQ(back->alpha(), 0.5);
    // The fill was never set, and it has to come back as no colour, not as a black one.
    EXPECT_FALSE(back->fillColor().isValid());
    EXPECT_EQ(back->contents(), a->contents());
    EXPECT_EQ(back->name(), QStringLiteral("nm"));
    EXPECT_EQ(back->user(), QStringLiteral("user"));
    EXPECT_DOUBLE_EQ(back->lineWidth(), 2.5);
    EXPECT_EQ(back->borderStyle(), 2u);
    EXPECT_EQ(back->dashArray(), (QList<qreal>{4, 2}));
    EXPECT_EQ(back->creationDate(), a->creationDate());
    EXPECT_EQ(qint64(back->rotation()), -90);
    EXPECT_EQ(back->lastModified(), a->lastModified());

    // Attached to an indirect object as the annotation that draws it.
    auto object = QYLIndirectObject::create(12, 0);
    object->setApAnnotation(a);
    bool ok = false;
    const QVariant value = QYLPDFValue::unarchive(QYLPDFValue::archive(QVariant::fromValue(object)), &ok);
    ASSERT_TRUE(ok);
    // The indirect object hands out its annotation under a more general type. The cast fails with
    // null if the archive restored anything but a QYLPDFOSAnnotation.
    const auto attached = std::dynamic_pointer_cast<QYLPDFOSAnnotation>(QYLPDFValue::indirectObject(value)->apAnnotation());
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->contents(), a->contents());
}

namespace {
// An archive entry of the older form: values under their own keys, no external representation.
class LegacyEntry : public KeyedArchivable {
public:
    bool withDeletedKey = false;
    // The entry is stored under the name of the real class, so decoding creates a
    // QYLPDFOSAnnotation from the keys written below.
    QString archiveClassName() const override { return QStringLiteral("QYLPDFOSAnnotation"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        coder.encodeInt(QStringLiteral("type"), 1);
        coder.encodeString(QStringLiteral("typeString"), QStringLiteral("Ink"));
        coder.encodeString(QStringLiteral("boundingBox"), QStringLiteral("{{1, 2}, {3, 4}}"));
        coder.encodeValue(QStringLiteral("rects"), QStringList{QStringLiteral("{{0, 0}, {5, 5}}")});
        coder.encodeInt(QStringLiteral("indexOnPage"), 7);
        coder.encodeInt(QStringLiteral("page"), 2);
        // Contradicts the "isDeleted" key that follows, on purpose: the result shows which of the
        // two keys was used.
        if (withDeletedKey) coder.encodeBool(QStringLiteral("deleted"), false);
        coder.encodeBool(QStringLiteral("isDeleted"), true);
        // Two components, gray and alpha. Gray 0 with alpha 1 is read back as RGB black.
        coder.encodeString(QStringLiteral("color"), QStringLiteral("{0.000, 1.000}"));
        coder.encodeDouble(QStringLiteral("alpha"), 0.3);
        coder.encodeString(QStringLiteral("contents"), QStringLiteral("old"));
        coder.encodeDouble(QStringLiteral("lineWidth"), 4);
        coder.encodeInt(QStringLiteral("borderStyle"), 1);
        coder.encodeString(QStringLiteral("user"), QStringLiteral("not read"));
    }
};
} // namespace

TEST(KitAnnotationModel, OlderArchivesAreReadWithoutMarkingDirty)
{
    // The result is not used: the call is made for its effect, before archiveClasses() is asked
    // which classes may be decoded. No annotation has been created in this test up to here.
    QYLPDFOSAnnotation::staticModelClass();
    for (bool withDeletedKey : {false, true}) {
        auto entry = std::make_shared<LegacyEntry>();
        entry->withDeletedKey = withDeletedKey;
        const QByteArray data = KeyedArchiver::archivedData(entry);
        ASSERT_FALSE(data.isEmpty());
        const auto a = KeyedUnarchiver::unarchivedObjectOfClass<QYLPDFOSAnnotation>(data, QYLPDFValue::archiveClasses());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->typeString(), QStringLiteral("Ink"));
        EXPECT_EQ(a->boundingBox(), QRectF(1, 2, 3, 4));
        EXPECT_EQ(a->rects(), (QList<QRectF>{QRectF(0, 0, 5, 5)}));
        EXPECT_EQ(a->indexOnPage(), 7);
        // The entry has no key for the popup, so the default stays. A missing key must not be read
        // as 0, which would be a valid position.
        EXPECT_EQ(a->popupIndex(), -1);
        EXPECT_EQ(a->page(), 2u);
        EXPECT_EQ(a->isDeleted(), !withDeletedKey);   // "deleted" wins over "isDeleted"
        EXPECT_EQ(a->color(), QYLColor::rgb(0, 0, 0));
        EXPECT_NEAR(a->alpha(), 0.3, 1e-6);
        EXPECT_EQ(a->contents(), QStringLiteral("old"));
        EXPECT_DOUBLE_EQ(a->lineWidth(), 4);
        EXPECT_TRUE(a->user().isNull());
        EXPECT_FALSE(a->isDirty());
    }
}

// ---------------------------------------------------------------- drawing

TEST(KitAnnotationDrawing, BorderIsDrawnOnlyWithAStyleAndDashesLeaveGaps)
{
    // Share of opaque pixels along the top edge of an image of the box.
    auto topEdgeCoverage = [](QYLPDFOSAnnotation &a) {
        const QImage image = a.imageWithSize(QSizeF(100, 50), {}).convertToFormat(QImage::Format_ARGB32);
        int painted = 0;
        // The row lies one logical pixel below the top, whatever the pixel ratio, and so inside
        // the border of width 4. Each comparison adds 1 or 0 to the count.
        for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, int(image.devicePixelRatio()))) > 128;
        return double(painted) / image.width();
    };
    auto a = fresh();
    a->setBoundingBox(QRectF(0, 0, 100, 50));
    a->setColor(QYLColor::rgb(1, 0, 0));
    a->setLineWidth(4);
    EXPECT_EQ(topEdgeCoverage(*a), 0);   // border style 0 draws nothing

    a->setBorderStyle(1);
    EXPECT_GT(topEdgeCoverage(*a), 0.95);
    const QImage solid = a->imageWithSize(QSizeF(100, 50), {}).convertToFormat(QImage::Format_ARGB32);
    const QRgb edge = solid.pixel(solid.width() / 2, 1);
    EXPECT_GT(qRed(edge), 200);
    EXPECT_LT(qGreen(edge), 50);
    // The centre stays transparent, since the border is stroked and the box is not filled.
    EXPECT_EQ(qAlpha(solid.pixel(solid.width() / 2, solid.height() / 2)), 0);

    a->setBorderStyle(2);
    a->setDashArray(QList<qreal>{});   // an empty dash list draws as [3, 3]
    // Dashes and gaps of equal length cover about half the edge. The wide limits allow for the
    // caps, the corners and where the pattern starts.
    const double dashed = topEdgeCoverage(*a);
    EXPECT_GT(dashed, 0.3);
    EXPECT_LT(dashed, 0.8);

    a->setDeleted(true);
    EXPECT_EQ(topEdgeCoverage(*a), 0);   // deleted annotations are not drawn
}

TEST(KitAnnotationDrawing, ImageFitsTheBoxIntoTheMargins)
{
    auto a = fresh();
    // Placed far from the origin and larger than the image in its coordinates, so the frame shows
    // up only if drawing moves the box to the image first.
    a->setBoundingBox(QRectF(200, 300, 20, 10));
    a->setColor(QYLColor::rgb(0, 0, 1));
    a->setBorderStyle(1);
    a->setLineWidth(1);
    // Margins of 10 leave 40 of the 60 each way. The width allows a scale of 40 / 20 = 2 and the
    // height 40 / 10 = 4. The smaller one is used, and centring shares out the 20 left over in
    // height.
    const QVariantMap options{{kQYLPDFOSAnnotationMargin, QVariant::fromValue(QMarginsF(10, 10, 10, 10))},
                              {kQYLPDFOSAnnotationDrawCentered, true}};
    const QImage image = a->imageWithSize(QSizeF(60, 60), options).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    const qreal dpr = image.devicePixelRatio();
    // 40x40 available, scale 2: a 40x20 frame centred at (10..50, 20..40).
    auto at = [&](qreal x, qreal y) { return qAlpha(image.pixel(int(x * dpr), int(y * dpr))); };
    EXPECT_GT(at(30, 20), 0);
    EXPECT_GT(at(10, 30), 0);
    EXPECT_EQ(at(30, 30), 0);
    EXPECT_EQ(at(5, 5), 0);
    // Within the margins but above the frame, which starts at y = 20 because it is centred.
    EXPECT_EQ(at(30, 12), 0);
    // A box without area gives an empty image of the size asked for.
    a->setBoundingBox(QRectF(0, 0, 0, 10));
    // A width of 0 allows no finite scale, yet the caller still gets an image of 30 logical
    // pixels, which is 30 times the pixel ratio in real ones.
    const QImage empty = a->imageWithSize(QSizeF(30, 30), {});
    EXPECT_EQ(empty.width(), int(30 * empty.devicePixelRatio()));
}
