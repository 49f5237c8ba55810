// Reading, adding, updating and removing annotations through the hybrid engine, and the
// form write-back. Results are checked in a copy of the document that Poppler writes.
#include "EngineTestSupport.h"
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <poppler/Array.h>
#include <poppler/Dict.h>
#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>
#include <poppler/goo/GooString.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace EngineTestSupport;

namespace {

using QYLPDFValue::name;

// A file of numbered objects: 1 catalog, 2 pages, 3… pages (one per entry of `pageBodies`,
// "%KIDS%" and "%PAGES%" filled in), then `objects` from the next number on.
QString objectFile(const QList<QByteArray> &pageExtras, const QList<QByteArray> &objects, const QByteArray &catalogExtra = {})
{
    // The numbers follow from the order of the reserve() and add() calls, and the tests write them
    // out as "4 0 R". The first entry of `objects` gets 3 plus the number of pages: 4 with one
    // page, 5 with two, 6 with three. Another reserve() in between would shift them all.
    PdfFixtures::PdfBuilder b;
    const int catalog = b.reserve(), pages = b.reserve();
    QByteArray kids;
    QList<int> pageNumbers;
    // All pages are reserved before a body is set, so their numbers run on from 3 and /Kids can
    // name them in page order.
    for (qsizetype i = 0; i < pageExtras.size(); ++i) pageNumbers << b.reserve();
    for (int n : pageNumbers) kids += PdfFixtures::ref(n) + " ";
    for (qsizetype i = 0; i < pageExtras.size(); ++i)
        b.set(pageNumbers[i], "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pageExtras[i] + " >>");
    b.set(catalog, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageExtras.size()) + " >>");
    for (const QByteArray &body : objects) {
        // The marker "stream:" is seven characters long, and what follows it becomes the content
        // of a form XObject. Other bodies are stored as they stand.
        if (body.startsWith("stream:")) b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", body.mid(7));
        else b.add(body);
    }
    return writeTempPdf(b.build(catalog));
}

// Answers null when the manager gives no engine or one of another class, so each test asserts the
// result before using it.
std::shared_ptr<QYLPDFHybridEngine> open(const QString &path)
{
    return std::dynamic_pointer_cast<QYLPDFHybridEngine>(QYLPDFEngineManager::newEngineWithPath(path));
}

// The engine's document written by Poppler into a new file, opened again.
std::unique_ptr<PDFDoc> savedCopy(QYLPDFHybridEngine &engine, QByteArray *bytes = nullptr)
{
    // Both are static: the folder has to outlive the documents that are returned, and the counter
    // gives each copy its own file, so a later save cannot overwrite one that is still open.
    static QTemporaryDir dir;
    static int counter = 0;
    const QString path = dir.filePath(QStringLiteral("copy-%1.pdf").arg(++counter));
    const GooString name(QFile::encodeName(path).constData());
    // writeForceRewrite makes Poppler write the whole file anew instead of appending changes to
    // the old one.
    EXPECT_EQ(engine.popplerDocument()->saveAs(name, writeForceRewrite), 0);
    if (bytes) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        *bytes = f.readAll();
    }
    // The copy is parsed from disk, so the checks see what was really written and not the state
    // the engine holds in memory.
    auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(name.c_str()));
    EXPECT_TRUE(doc->isOk());
    return doc;
}

// The /Annots entries of page `index` (from 0) of a saved copy, fetched.
std::vector<Object> annotsOf(PDFDoc &doc, int index)
{
    // The page number counts from 0. A page without /Annots and one with an empty array both give
    // an empty vector. arrayGet follows references, so the results are the dictionaries
    // themselves; a test that needs the references must use arrayGetNF.
    PopplerDocumentEditor editor(&doc);
    Object page = doc.getXRef()->fetch(editor.lookupPageRef(index));
    Object annots = page.dictLookup("Annots");
    std::vector<Object> result;
    if (!annots.isArray()) return result;
    for (int i = 0; i < annots.arrayGetLength(); ++i) result.push_back(annots.arrayGet(i));
    return result;
}

// A missing key and a value of another type both give an empty string, so comparing with the
// expected name covers both.
QString nameOf(const Object &dict, const char *key)
{
    Object v = dict.dictLookup(key);
    return v.isName() ? QString::fromUtf8(v.getName()) : QString();
}

// QYLNewObjectNumber marks an object that has no place in the file yet. Until addAnnot gives it a
// number, the id is what other objects can refer to it by.
QYLIndirectObjectPtr newAnnotation(const QString &id, const QVariantMap &dict)
{
    auto object = QYLIndirectObject::create(QYLNewObjectNumber, 0, dict);
    object->setObjectID(id);
    return object;
}

// An empty answer means that no twin is attached, or none of the fake's class. The tests use it to
// check that a twin was left out.
QString labelOf(const QYLIndirectObjectPtr &object)
{
    auto fake = std::dynamic_pointer_cast<FakeKitAnnotation>(object->apAnnotation());
    return fake ? fake->label : QString();
}

} // namespace

// Kit twins are found by reference; entries that are not references to dictionaries are skipped.
TEST(EngineAnnotations, ReadingPairsKitTwinsByReference)
{
    // The scope has to exist before the engine is opened, and last() is asked for after that. The
    // presets must then be in place before the annotations are read.
    FakeKitEngineScope scope;
    // 4 square, 5 its appearance, 6 free text, 7 text with appearance.
    const QString path = objectFile({ "/Annots [4 0 R << /Subtype /Link /Rect [0 0 1 1] >> 6 0 R 7 0 R 99 0 R]" },
                                    { "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] /AP << /N 5 0 R >> /P 3 0 R >>",
                                      "stream:0 0 10 10 re f",
                                      "<< /Type /Annot /Subtype /FreeText /Rect [5 5 9 9] /Contents (Hi) >>",
                                      "<< /Type /Annot /Subtype /Text /Rect [5 5 9 9] >>" });
    auto engine = open(path);
    ASSERT_TRUE(engine);
    auto kit = FakeKitEngineScope::last();
    // The twins are preset in the order 7, 6, 4, the reverse of /Annots. Pairing by position
    // instead of by reference would swap the labels of 4 and 7.
    kit->preset(0, { 7, 0 }, 1, true, QStringLiteral("generic with appearance"));
    kit->preset(0, { 6, 0 }, 8, false, QStringLiteral("free text"));
    kit->preset(0, { 4, 0 }, 1, false, QStringLiteral("generic"));

    const auto read = engine->annotationsFromPage(0);
    ASSERT_TRUE(read.has_value());
    // Five entries give three annotations: the link is a direct dictionary and object 99 does not
    // exist. The others keep their order in /Annots.
    ASSERT_EQ(read->size(), 3);
    EXPECT_EQ((*read)[0]->num(), 4);
    EXPECT_EQ((*read)[0]->objectID(), QStringLiteral("OBJ-4"));
    EXPECT_EQ((*read)[1]->num(), 6);
    EXPECT_EQ((*read)[2]->num(), 7);
    EXPECT_EQ(labelOf((*read)[0]), QString());  // a generic twin without appearance is not attached
    EXPECT_EQ(labelOf((*read)[1]), QStringLiteral("free text"));
    EXPECT_EQ(labelOf((*read)[2]), QStringLiteral("generic with appearance"));
    // Depth 1: the appearance stream is there, /P stays a reference.
    auto ap = QYLPDFValue::indirectObject(QYLPDFValue::entry((*read)[0]->objectForKey(QStringLiteral("AP")), QStringLiteral("N")));
    ASSERT_TRUE(ap);
    EXPECT_EQ(ap->num(), 5);
    EXPECT_EQ(QYLPDFValue::content((*read)[1]->objectForKey(QStringLiteral("Contents"))), QStringLiteral("Hi"));

    // Two answers that must not be mixed up: a page number outside the document gives an empty
    // list, while an existing page without /Annots gives no value at all.
    EXPECT_EQ(engine->annotationsFromPage(5), std::optional(QList<QYLIndirectObjectPtr>()));
    auto bare = open(objectFile({ "" }, {}));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->annotationsFromPage(0).has_value());
}

TEST(EngineAnnotations, ALoopInAnAnnotationAnswersNothing)
{
    // The annotation itself is not part of the loop. It reaches object 5, which names 6, which
    // names 5 again.
    auto engine = open(objectFile({ "/Annots [4 0 R]" }, { "<< /Type /Annot /Subtype /Square /Loop 5 0 R >>", "[6 0 R]", "[5 0 R]" }));
    ASSERT_TRUE(engine);
    // The whole page is given up, not just the one annotation: the answer has no value, the same
    // as for a page without /Annots.
    EXPECT_FALSE(engine->annotationsFromPage(0).has_value());
}

// References with another generation than their object's name nothing, also once the
// object has been written back: neither in /Annots nor inside the annotation itself.
TEST(EngineAnnotations, AReferenceOfAnotherGenerationStaysEmptyAfterAWriteBack)
{
    // Object 4 exists with generation 0. `4 1 R` appears once in /Annots and once inside the
    // annotation, so both ways of looking it up are tried.
    auto engine = open(objectFile({ "/Annots [4 0 R 4 1 R]" }, { "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] /Twin 4 1 R >>" }));
    ASSERT_TRUE(engine);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as read from the file" : "after the write-back");
        const auto read = engine->annotationsFromPage(0);
        ASSERT_TRUE(read.has_value());
        // Of the two entries just the one with the right generation is read. Ignoring the
        // generation would list the same annotation twice.
        ASSERT_EQ(read->size(), 1);
        EXPECT_EQ((*read)[0]->gen(), 0);
        const auto twin = QYLPDFValue::indirectObject((*read)[0]->objectForKey(QStringLiteral("Twin")));
        ASSERT_TRUE(twin);
        // The reference itself is kept with the generation the file gave it, but it carries no
        // data. Without the check it would lead back to the annotation that contains it.
        EXPECT_EQ(twin->gen(), 1);
        EXPECT_FALSE(twin->objectData().isValid());
        // The write at the end of the first pass makes the state that the second pass reads, where
        // object 4 no longer comes straight from the file.
        engine->updateChange(0, (*read)[0]);
    }
}

// A damaged file lists the second page among the first page's annotations: it is not read
// as one, so writing back what was read leaves that page whole.
TEST(EngineAnnotations, APageAmongTheAnnotationsIsNoAnnotation)
{
    // With two pages the objects start at 5. So `4 0 R` in /Annots is the second page, 5 is the
    // square and 6 the page's content.
    auto engine = open(objectFile({ "/Annots [4 0 R 5 0 R]", "/Rotate 90 /Contents 6 0 R" },
                                  { "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] >>", "stream:0 0 10 10 re f" }));
    ASSERT_TRUE(engine);
    const auto read = engine->annotationsFromPage(0);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ((*read)[0]->num(), 5);
    // This would do the damage if the page had been read as an annotation: object 4 would then be
    // written back as one.
    for (const QYLIndirectObjectPtr &annotation : *read) engine->updateChange(0, annotation);

    auto copy = savedCopy(*engine);
    ASSERT_EQ(copy->getNumPages(), 2);
    PopplerDocumentEditor editor(copy.get());
    // Index 1 is the second page. Its type, its box, its rotation and its content must all have
    // come through the save.
    const Object page = copy->getXRef()->fetch(editor.lookupPageRef(1));
    EXPECT_EQ(nameOf(page, "Type"), QStringLiteral("Page"));
    EXPECT_TRUE(page.dictLookup("MediaBox").isArray());
    EXPECT_EQ(page.dictLookup("Rotate").getNum(), 90);
    EXPECT_TRUE(page.dictLookup("Contents").isStream());
}

// Two new annotations that refer to each other by id, on a page without /Annots.
TEST(EngineAnnotations, AddingMakesTheArrayAndResolvesReferencesWithinTheCall)
{
    FakeKitEngineScope scope;
    auto engine = open(objectFile({ "", "" }, {}));
    ASSERT_TRUE(engine);
    QList<std::pair<qint64, QString>> closureCalls;
    // The closure notes the page and the id at each call, so both the order and the number of
    // calls can be compared.
    engine->setGenerateAPBlock([&](qint64 page, const QYLIndirectObjectPtr &object) { closureCalls << std::make_pair(page, object->objectID()); });

    // These two are separate objects from the annotations made below and share just the id with
    // them. Since the markup refers to a popup that comes after it in the list, the ids must be
    // settled for the whole call, not one annotation at a time.
    auto popupRef = newAnnotation(QStringLiteral("POPUP"), {});  // a reference held by id
    auto markupRef = newAnnotation(QStringLiteral("MARKUP"), {});
    auto markup = newAnnotation(QStringLiteral("MARKUP"), {
        { QStringLiteral("Type"), name(QStringLiteral("Annot")) },
        { QStringLiteral("Subtype"), name(QStringLiteral("Square")) },
        { QStringLiteral("Rect"), QVariantList { 10.0, 10.0, 50.0, 50.0 } },
        { QStringLiteral("Popup"), QVariant::fromValue(popupRef) },
    });
    auto popup = newAnnotation(QStringLiteral("POPUP"), {
        { QStringLiteral("Type"), name(QStringLiteral("Annot")) },
        { QStringLiteral("Subtype"), name(QStringLiteral("Popup")) },
        { QStringLiteral("Rect"), QVariantList { 60.0, 60.0, 90.0, 90.0 } },
        { QStringLiteral("Parent"), QVariant::fromValue(markupRef) },
    });
    // Taken before the call, to see afterwards that the document's table has grown.
    const int before = engine->documentXRefEntryLength();
    engine->addAnnot(1, { markup, popup });
    // One call for each annotation, in the order of the list, with the page counted from 0.
    EXPECT_EQ(closureCalls, (QList<std::pair<qint64, QString>> { { 1, QStringLiteral("MARKUP") }, { 1, QStringLiteral("POPUP") } }));
    // The numbers are put into the caller's own objects, so these can go on being used after the
    // call. The engine's mapping answers the same number for the id.
    EXPECT_NE(markup->num(), QYLNewObjectNumber);
    EXPECT_NE(popup->num(), QYLNewObjectNumber);
    EXPECT_EQ(engine->relationMapping().value(QStringLiteral("POPUP")), (QYLObjectRef { int(popup->num()), 0 }));
    // A lower bound: the two annotations need one entry each, and the check leaves room for
    // further objects.
    EXPECT_GE(engine->documentXRefEntryLength(), before + 2);
    // A new annotation gets its kit twin as part of the same call, and the kit engine knows it
    // under the number just given.
    EXPECT_TRUE(markup->apAnnotation());
    const auto kitAnnotations = FakeKitEngineScope::last()->psAnnotationsFromPage(1);
    ASSERT_EQ(kitAnnotations.size(), 2);
    EXPECT_EQ(kitAnnotations[0].ref, (QYLObjectRef { int(markup->num()), 0 }));

    // Nothing for a page that does not exist: no object is made.
    auto stray = newAnnotation(QStringLiteral("STRAY"), { { QStringLiteral("Subtype"), name(QStringLiteral("Square")) } });
    // The document has two pages, so index 7 names none. The object keeps its mark as new and the
    // table its length, which shows that the page is checked before anything is made.
    const int length = engine->documentXRefEntryLength();
    engine->addAnnot(7, { stray });
    EXPECT_EQ(stray->num(), QYLNewObjectNumber);
    EXPECT_EQ(engine->documentXRefEntryLength(), length);

    QByteArray bytes;
    auto copy = savedCopy(*engine, &bytes);
    EXPECT_FALSE(bytes.contains("2147483647"));
    // The annotations went to the second page, and the first must not have gained any.
    EXPECT_TRUE(annotsOf(*copy, 0).empty());
    const std::vector<Object> annots = annotsOf(*copy, 1);
    ASSERT_EQ(annots.size(), 2);
    EXPECT_EQ(nameOf(annots[0], "Subtype"), QStringLiteral("Square"));
    EXPECT_EQ(nameOf(annots[1], "Subtype"), QStringLiteral("Popup"));
    Object rect = annots[0].dictLookup("Rect");
    ASSERT_TRUE(rect.isArray());
    EXPECT_EQ(rect.arrayGet(2).getNum(), 50);
    // The dictionaries handed in had no /P, so the reference to the page was added by the engine.
    EXPECT_TRUE(annots[0].dictLookupNF("P").isRef());
    // The two refer to each other by their new numbers.
    PopplerDocumentEditor editor(copy.get());
    // arrayGetNF leaves the references as they stand, where annotsOf gave the dictionaries behind
    // them. The numbers are taken from the copy itself, so the check holds even if saving had
    // renumbered the objects.
    Object pageObj = copy->getXRef()->fetch(editor.lookupPageRef(1));
    Object annotsArray = pageObj.dictLookup("Annots");
    const Ref markupNew = annotsArray.arrayGetNF(0).getRef(), popupNew = annotsArray.arrayGetNF(1).getRef();
    EXPECT_EQ(annots[0].dictLookupNF("Popup").getRef(), popupNew);
    EXPECT_EQ(annots[1].dictLookupNF("Parent").getRef(), markupNew);
}

TEST(EngineAnnotations, UpdateReplacesTheDictionaryAndKeepsWhatTheModelCannotHold)
{
    // Object 4 is the square and 6 the stamp, and both use the appearance stream 5, whose box is
    // 10 wide. /AN holds a dictionary where a name would be expected, and is the entry that the
    // model cannot hold.
    const QString path = objectFile({ "/Annots [4 0 R 6 0 R]" },
                                    { "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] /AP << /N 5 0 R >> /IC [1 0 0] /AN << /Odd 1 >> /P 3 0 R >>",
                                      "stream:0 0 10 10 re f",
                                      "<< /Type /Annot /Subtype /Stamp /Rect [1 2 3 4] /AP << /N 5 0 R >> >>" });
    struct Case {
        const char *name;
        bool modelGivesAP;
    };
    // The cases differ in /AP. Left out by the model, it must keep the appearance from the file;
    // given by the model, it must be replaced.
    for (const Case &c : { Case { "without /AP", false }, Case { "with /AP", true } }) {
        SCOPED_TRACE(c.name);
        auto engine = open(path);
        // Each case opens the file again, as the update changes the engine's document and the
        // first case would otherwise affect the second.
        ASSERT_TRUE(engine);
        int closureCalls = 0;
        engine->setGenerateAPBlock([&](qint64, const QYLIndirectObjectPtr &) { ++closureCalls; });
        const auto read = engine->annotationsFromPage(0);
        ASSERT_TRUE(read && read->size() == 2);
        QYLIndirectObjectPtr square = (*read)[0];
        // toMap() answers a copy. The changes below reach the annotation when the map is put back
        // with setObjectData, and must all be made before that.
        QVariantMap dict = square->objectData().toMap();
        dict.remove(QStringLiteral("IC"));  // the model cleared the interior colour
        dict.insert(QStringLiteral("Rect"), QVariantList { 10.0, 20.0, 30.0, 40.0 });
        if (c.modelGivesAP) {
            // The new stream has no number yet, just an id, and sits directly in the dictionary.
            // Its box is 20 wide, which tells it from the old one when the copy is checked.
            auto stream = QYLStreamObject::create(QYLNewObjectNumber, 0, QVariantMap { { QStringLiteral("Subtype"), name(QStringLiteral("Form")) },
                                                                                      { QStringLiteral("BBox"), QVariantList { 0, 0, 20, 20 } } });
            stream->setObjectID(QStringLiteral("NEW-AP"));
            stream->setStreamData("0 0 20 20 re f");
            dict.insert(QStringLiteral("AP"), QVariantMap { { QStringLiteral("N"), QYLPDFValue::fromObject(stream) } });
        } else {
            dict.remove(QStringLiteral("AP"));
        }
        square->setObjectData(dict);
        engine->updateChange(0, square);
        engine->updateChange(0, (*read)[1]);  // a stamp: the closure is not called
        // The two updates lead to a single call, the one for the square.
        EXPECT_EQ(closureCalls, 1);

        auto copy = savedCopy(*engine);
        const std::vector<Object> annots = annotsOf(*copy, 0);
        ASSERT_EQ(annots.size(), 2);
        const Object &written = annots[0];
        // Leaving a key out has two meanings: /IC is removed from the file, while /AN and a
        // left-out /AP stay. A change to the update must keep these cases apart.
        EXPECT_FALSE(written.dictLookupNF("IC").isArray());
        EXPECT_TRUE(written.dictLookupNF("AN").isDict());  // kept: the model never saw it
        EXPECT_TRUE(written.dictLookupNF("P").isRef());
        EXPECT_EQ(written.dictLookup("Rect").arrayGet(3).getNum(), 40);
        Object n = written.dictLookup("AP").dictLookup("N");
        ASSERT_TRUE(n.isStream());
        Object bbox = n.streamGetDict()->lookup("BBox");
        // The third number of the box shows which stream was written: 20 for the one the model
        // gave, 10 for the one from the file.
        EXPECT_EQ(bbox.arrayGet(2).getNum(), c.modelGivesAP ? 20 : 10);
    }
}

// Poppler takes the popup off the page with its markup; the remaining annotation keeps its own twin.
TEST(EngineAnnotations, RemovingAMarkupWithAPopupKeepsThePairing)
{
    // Object 4 is the text markup, 5 its popup and 6 an unrelated square. Each is preset with its
    // own label so that a wrong pairing can be seen.
    FakeKitEngineScope scope;
    const QString path = objectFile({ "/Annots [4 0 R 5 0 R 6 0 R]" },
                                    { "<< /Type /Annot /Subtype /Text /Rect [1 1 20 20] /Popup 5 0 R /P 3 0 R >>",
                                      "<< /Type /Annot /Subtype /Popup /Rect [30 30 90 90] /Parent 4 0 R /P 3 0 R >>",
                                      "<< /Type /Annot /Subtype /Square /Rect [1 1 20 20] /P 3 0 R >>" });
    auto engine = open(path);
    ASSERT_TRUE(engine);
    auto kit = FakeKitEngineScope::last();
    kit->preset(0, { 4, 0 }, 128, false, QStringLiteral("text"));
    kit->preset(0, { 5, 0 }, 1, true, QStringLiteral("popup"));
    kit->preset(0, { 6, 0 }, 32, false, QStringLiteral("square"));
    const auto read = engine->annotationsFromPage(0);
    ASSERT_TRUE(read && read->size() == 3);

    // The list names just the markup; the popup is not mentioned and has to go along with it.
    // Object 77 does not exist and must be passed over without stopping the rest.
    engine->removeAnnotInPage(0, { (*read)[0], QYLIndirectObject::makeReference(77, 0) });
    const auto after = engine->annotationsFromPage(0);
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->size(), 1);
    EXPECT_EQ((*after)[0]->num(), 6);
    // The square has moved from the third place to the first. A pairing by position would now hand
    // it the twin labelled "text".
    EXPECT_EQ(labelOf((*after)[0]), QStringLiteral("square"));
    // The fake still lists all three twins, with the flag set for the text and its popup. The
    // popup's twin is thus handled too, although the caller did not name it.
    EXPECT_EQ(kit->allOnPage(0), (QList<std::pair<QString, bool>> { { QStringLiteral("text"), true },
                                                                    { QStringLiteral("popup"), true },
                                                                    { QStringLiteral("square"), false } }));
    auto copy = savedCopy(*engine);
    const std::vector<Object> annots = annotsOf(*copy, 0);
    ASSERT_EQ(annots.size(), 1);
    EXPECT_EQ(nameOf(annots[0], "Subtype"), QStringLiteral("Square"));
    // The square does exist, so the page number alone is what makes this call do nothing.
    engine->removeAnnotInPage(4, { (*read)[2] });  // no such page: nothing happens
    EXPECT_EQ(engine->annotationsFromPage(0)->size(), 1);
}

TEST(EngineAnnotations, PageLookups)
{
    // Three pages take the numbers 3 to 5, so the extra dictionary is object 6. The named
    // destination points to object 4, the second page.
    auto engine = open(objectFile({ "", "", "" }, { "<< /D [4 0 R /Fit] >>" },
                                  "/Names << /Dests << /Names [(chapter) [4 0 R /XYZ 10 700 2]] >> >>"));
    ASSERT_TRUE(engine);
    auto last = engine->lookupPageRef(2);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->objectID(), QStringLiteral("OBJ-") + QString::number(last->num()));
    // The answer is a bare reference: it has a number and an id, but the page's dictionary is not
    // loaded with it.
    EXPECT_FALSE(last->objectData().isValid());
    // The reference leads back to index 2, the one it was asked for with. Object 6 exists but is
    // no page, and gives -1.
    EXPECT_EQ(engine->lookupPageNumberFromPageRef(last), 2);
    EXPECT_EQ(engine->lookupPageNumberFromPageRef(QYLIndirectObject::makeReference(6, 0)), -1);
    auto dest = engine->lookupDestName(QStringLiteral("chapter"));
    ASSERT_TRUE(dest);
    EXPECT_TRUE(dest->isPageRef());
    EXPECT_EQ(dest->pageRef()->num(), 4);
    EXPECT_EQ(dest->destKind(), QYLLinkDest::XYZ);
    // From [4 0 R /XYZ 10 700 2] the 10 becomes the left edge, the 700 the top and the 2 the zoom.
    EXPECT_EQ(dest->edgeInsets().left, 10);
    EXPECT_EQ(dest->edgeInsets().top, 700);
    EXPECT_FLOAT_EQ(dest->zoom(), 2);
    EXPECT_FALSE(engine->lookupDestName(QStringLiteral("missing")));
    EXPECT_TRUE(QYLPDFValue::isDictionary(engine->getCatalog()));
}

// Fields 6 (a text field with a kid widget on page 2), 8 (a signature) and 9 (unchanged).
TEST(EngineAnnotations, FormSaveWritesOnlyChangedFieldsAndNeverASignatureValue)
{
    // With two pages the objects start at 5: 5 is the form, 6 the text field, 7 its widget, 8 the
    // signature field, 9 the unchanged field, 10 the signature's widget and 11 the signature's
    // value.
    const QString path = objectFile(
        { "", "/Annots [7 0 R 10 0 R]" },
        { "<< /Fields [6 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) >>",                              // 6 is the form? no: see below
          "<< /FT /Tx /T (name) /V (old) /Kids [7 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /P 4 0 R /Rect [0 0 100 20] >>",
          "<< /FT /Sig /T (sig) /V 11 0 R >>",
          "<< /FT /Tx /T (other) /V (same) >>",
          "<< /Type /Annot /Subtype /Widget /FT /Sig /Parent 8 0 R /P 4 0 R /Rect [0 0 1 1] >>",
          "<< /Type /Sig /Contents <00FF3082> /ByteRange [0 10 20 30] >>" },
        "/AcroForm 5 0 R");
    auto engine = open(path);
    ASSERT_TRUE(engine);
    QList<std::pair<qint64, qint64>> closureCalls;
    engine->setGenerateAPBlock([&](qint64 page, const QYLIndirectObjectPtr &o) { closureCalls << std::make_pair(page, o->num()); });
    const QVariant form = engine->getAcroFormDict();
    ASSERT_TRUE(QYLPDFValue::isDictionary(form));
    // The fields come in the order of /Fields, so index 0 is object 6 and index 1 is object 8.
    const QVariantList fields = QYLPDFValue::entry(form, QStringLiteral("Fields")).toList();
    ASSERT_EQ(fields.size(), 3);
    auto text = QYLPDFValue::indirectObject(fields[0]);
    ASSERT_TRUE(QYLPDFValue::isDictionary(text->objectData()));
    auto sig = QYLPDFValue::indirectObject(fields[1]);
    // The signature's value is read like everything else (bytes kept).
    auto sigValue = QYLPDFValue::indirectObject(sig->objectForKey(QStringLiteral("V")));
    ASSERT_TRUE(sigValue);
    // The value begins with a zero byte and is no text. It has to arrive as a QByteArray with all
    // four bytes.
    EXPECT_EQ(QYLPDFValue::entry(sigValue->objectData(), QStringLiteral("Contents")), QVariant(QByteArray::fromHex("00FF3082")));

    // The user changes the text; something tries to change the signature's value too.
    text->setValueForKey(QStringLiteral("V"), QStringLiteral("new"));
    sig->setValueForKey(QStringLiteral("V"), QStringLiteral("forged"));
    const int length = engine->documentXRefEntryLength();
    engine->updateChangeToAcroForm(form);
    // The table keeps its length: the changed field is written over its own object and no new one
    // is made.
    EXPECT_EQ(engine->documentXRefEntryLength(), length);
    // The kid widget of the changed field goes through the annotation write, for page index 1.
    EXPECT_EQ(closureCalls, (QList<std::pair<qint64, qint64>> { { 1, 7 } }));

    XRef *xref = engine->popplerDocument()->getXRef();
    // Entry 0 is skipped, as it heads the list of free objects. Of the others, the field 6 and its
    // widget 7 alone may carry the Updated flag. The signature field 8 stays without it although
    // its value was changed in the model, and so does field 9, which was not touched.
    for (int n = 1; n < xref->getNumObjects(); ++n) {
        const bool updated = xref->getEntry(n)->getFlag(XRefEntry::Updated);
        SCOPED_TRACE(n);
        EXPECT_EQ(updated, n == 6 || n == 7);
    }
    auto copy = savedCopy(*engine);
    Object textField = copy->getXRef()->fetch(6, 0);
    Object value = textField.dictLookup("V");
    ASSERT_TRUE(value.isString());
    EXPECT_STREQ(value.getString()->c_str(), "new");
    // dictLookupNF shows the entry without following it. It must still be the reference to object
    // 11 and not the string set above.
    EXPECT_TRUE(copy->getXRef()->fetch(8, 0).dictLookupNF("V").isRef());
    Object sigDict = copy->getXRef()->fetch(11, 0);
    Object contents = sigDict.dictLookup("Contents");
    ASSERT_TRUE(contents.isString());
    // The length is passed along with the pointer, because the first byte is zero and the array
    // would otherwise come out empty.
    EXPECT_EQ(QByteArray(contents.getString()->c_str(), contents.getString()->getLength()), QByteArray::fromHex("00FF3082"));
}

TEST(EngineAnnotations, FormReadingEdgeCases)
{
    // A direct /AcroForm with two fields.
    auto direct = open(objectFile({ "" }, { "<< /FT /Tx /T (a) >>", "<< /FT /Btn /T (b) >>" }, "/AcroForm << /Fields [4 0 R 5 0 R] >>"));
    ASSERT_TRUE(direct);
    // The form is a dictionary inside the catalog here and has no object number of its own; its
    // fields must be found all the same.
    const QVariantList fields = QYLPDFValue::entry(direct->getAcroFormDict(), QStringLiteral("Fields")).toList();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::indirectObject(fields[1])->objectForKey(QStringLiteral("T"))), QStringLiteral("b"));
    // No form.
    auto none = open(objectFile({ "" }, {}));
    ASSERT_TRUE(none);
    // No form gives an invalid QVariant, not an empty dictionary.
    EXPECT_FALSE(none->getAcroFormDict().isValid());
    // A field that lists itself among its kids.
    auto loop = open(objectFile({ "" }, { "<< /FT /Tx /T (a) /Kids [4 0 R] >>" }, "/AcroForm << /Fields [4 0 R] >>"));
    ASSERT_TRUE(loop);
    // One field that loops makes the whole form unreadable, and the answer is the same as for a
    // document without a form.
    EXPECT_FALSE(loop->getAcroFormDict().isValid());
}

// An annotation and a form field that reach a chain of 30 objects, each [n 0 R n 0 R]
// naming the next one (2^30 paths to its end), load: each shared object is read once.
TEST(EngineAnnotations, AnnotationAndFormReachingADoublySharedChainLoad)
{
    // Object 4 is the annotation and 5 the field. The chain's arrays are 6 to 35, and the
    // dictionary at its end is 36.
    constexpr int levels = 30;
    QList<QByteArray> objects = { "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /Chain 6 0 R >>",
                                  "<< /FT /Tx /T (a) /Chain 6 0 R >>" };
    // Array number 6 + i names 7 + i twice. The last one, with i = 29, is object 35 and names the
    // leaf. A reader that followed each reference anew would double its work at each level and not
    // finish in any useful time.
    for (int i = 0; i < levels; ++i) objects << "[" + PdfFixtures::ref(7 + i) + " " + PdfFixtures::ref(7 + i) + "]";
    objects << "<< /Leaf (end) >>";
    const QString path = objectFile({ "/Annots [4 0 R]" }, objects, "/AcroForm << /Fields [5 0 R] >>");
    auto engine = open(path);
    ASSERT_TRUE(engine);
    const auto annotations = engine->annotationsFromPage(0);
    ASSERT_TRUE(annotations && annotations->size() == 1);
    EXPECT_TRUE(QYLPDFValue::indirectObject((*annotations)[0]->objectForKey(QStringLiteral("Chain"))));
    const QVariantList fields = QYLPDFValue::entry(engine->getAcroFormDict(), QStringLiteral("Fields")).toList();
    ASSERT_EQ(fields.size(), 1);
    // The field was read with its references followed, down to the chain's end.
    QVariant v = QYLPDFValue::indirectObject(fields[0])->objectForKey(QStringLiteral("Chain"));
    // The walk starts at object 6 and moves one object further at each step, so after 30 steps `v`
    // stands for object 36.
    for (int level = 0; level < levels; ++level) {
        const auto next = QYLPDFValue::indirectObject(v);
        ASSERT_TRUE(next) << level;
        // Taking the first and the second element in turn checks that both references of a pair
        // carry the data, not just the one that was read first.
        v = QYLPDFValue::element(next->objectData(), level % 2);
    }
    EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::entry(v, QStringLiteral("Leaf"))), QStringLiteral("end"));
}

// Bytes that PDFDocEncoding reads (bullet, dagger, inverted exclamation mark, thorn) are
// written back as they were when the annotation is updated.
TEST(EngineAnnotations, PDFDocEncodingStringsSurviveAnUpdateByteForByte)
{
    // The bytes are given in hex for /NM and as an octal escape for /Contents: \351 is the byte
    // E9, an e with an acute accent.
    const QString path = objectFile({ "/Annots [4 0 R]" },
                                    { "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] /NM <8081A1FE> /Contents (Caf\\351) >>" });
    auto engine = open(path);
    ASSERT_TRUE(engine);
    const auto read = engine->annotationsFromPage(0);
    ASSERT_TRUE(read && read->size() == 1);
    QYLIndirectObjectPtr square = (*read)[0];
    // 80 and 81 are a bullet and a dagger in PDFDocEncoding but control characters in Latin-1, so
    // a plain Latin-1 reading would fail here. A1 and FE mean the same in both.
    EXPECT_EQ(square->objectForKey(QStringLiteral("NM")), QVariant(QString::fromUtf8("•†¡þ")));
    QVariantMap dict = square->objectData().toMap();
    // Just the rectangle is changed, yet the update writes the dictionary anew, so both strings
    // make the full way into the model and back.
    dict.insert(QStringLiteral("Rect"), QVariantList { 10.0, 20.0, 30.0, 40.0 });
    square->setObjectData(dict);
    engine->updateChange(0, square);

    auto copy = savedCopy(*engine);
    const std::vector<Object> annots = annotsOf(*copy, 0);
    ASSERT_EQ(annots.size(), 1);
    const Object nm = annots[0].dictLookup("NM");
    ASSERT_TRUE(nm.isString());
    // The four bytes must be the same ones, so a string that PDFDocEncoding can hold must not turn
    // into UTF-16, which would add a byte order mark and double its length.
    EXPECT_EQ(QByteArray(nm.getString()->c_str(), nm.getString()->getLength()), QByteArray::fromHex("8081A1FE"));
    const Object contents = annots[0].dictLookup("Contents");
    ASSERT_TRUE(contents.isString());
    EXPECT_EQ(QByteArray(contents.getString()->c_str(), contents.getString()->getLength()), QByteArray("Caf\xE9"));
    // Shows that the update took place. Without it, the string checks would also pass if nothing
    // had been written.
    EXPECT_EQ(annots[0].dictLookup("Rect").arrayGet(3).getNum(), 40);
}
