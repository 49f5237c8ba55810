// The conversion between Poppler's objects and the kit's PDF values, read through real files.
#include "EngineTestSupport.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PDFEngines/QYLPDFValueConversion.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <poppler/Array.h>
#include <poppler/Dict.h>
#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>
#include <poppler/goo/GooString.h>

#include <gtest/gtest.h>

using namespace EngineTestSupport;

namespace {

// A one-page file whose catalog holds /Test <body of `value`>, plus extra objects from 4 on.
struct ValueFile {
    std::shared_ptr<QYLPDFHybridEngine> engine;
    XRef *xref() const { return engine->popplerDocument()->getXRef(); }
    // The catalog's /Test entry as stored.
    Object stored() const
    {
        Object catalog = xref()->fetch(xref()->getRoot());
        return catalog.dictLookupNF("Test").copy();
    }
};

ValueFile valueFile(const QByteArray &value, const QList<QByteArray> &extra = {})
{
    PdfFixtures::PdfBuilder b;
    const int catalog = b.reserve(), pages = b.reserve(), page = b.reserve();
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfFixtures::ref(pages) + " /Test " + value + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfFixtures::ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + PdfFixtures::ref(pages) + " /MediaBox [0 0 612 792] >>");
    for (const QByteArray &body : extra) {
        if (body.startsWith("stream:")) b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", body.mid(7));
        else b.add(body);
    }
    ValueFile f;
    f.engine = std::dynamic_pointer_cast<QYLPDFHybridEngine>(QYLPDFEngineManager::newEngineWithPath(writeTempPdf(b.build(catalog))));
    return f;
}

QByteArray bytesOf(const Object &o)
{
    return o.isString() ? QByteArray(o.getString()->c_str(), o.getString()->getLength()) : QByteArray();
}

} // namespace

TEST(PdfValueConversion, StringsReadAsTextOrKeepTheirBytes)
{
    struct Case {
        const char *name;
        QByteArray written;
        QVariant expected;
    };
    const QList<Case> cases = {
        { "UTF-16BE with marker", "<FEFF00C4006B>", QString::fromUtf8("Äk") },
        { "ASCII", "(abc)", QStringLiteral("abc") },
        { "empty", "()", QString(QLatin1String("")) },
        { "PDFDocEncoding", "<80932043 6166E9A0>", QString::fromUtf8("•ﬁ Café€") },
        { "PDFDocEncoding accents below 0x20", "<1819>", QString::fromUtf8("˘ˇ") },
        { "UTF-8 without marker", "<C3A46B>", QString::fromUtf8("äk") },
        { "UTF-8 with marker", "<EFBBBFC3A4>", QString::fromUtf8("ä") },
        { "binary", "<00FF1B809FAD>", QByteArray::fromHex("00FF1B809FAD") },
        { "odd UTF-16", "<FEFF00>", QByteArray::fromHex("FEFF00") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ValueFile f = valueFile(c.written);
        ASSERT_TRUE(f.engine);
        const Object stored = f.stored();
        const QVariant read = QYLObjectFromPopplerObject(stored, 0, f.xref());
        EXPECT_EQ(read.typeId(), c.expected.typeId());
        EXPECT_EQ(read, c.expected);
        // Written back, a binary string is its own bytes and a text reads back as the same text.
        const Object written = QYLPopplerObjectFromObject(read, f.xref(), nullptr);
        ASSERT_TRUE(written.isString());
        if (QYLPDFValue::isBinaryString(read)) {
            EXPECT_EQ(bytesOf(written), bytesOf(stored));
        }
        EXPECT_EQ(QYLObjectFromPopplerObject(written, 0, f.xref()), read);
    }
}

TEST(PdfValueConversion, TextIsWrittenAsASCIIOrUTF16)
{
    EXPECT_EQ(bytesOf(QYLPopplerObjectFromObject(QString::fromUtf8("Ω"), nullptr, nullptr)), QByteArray::fromHex("FEFF03A9"));
    EXPECT_EQ(bytesOf(QYLPopplerObjectFromObject(QStringLiteral("abc"), nullptr, nullptr)), QByteArray("abc"));
    // A control character would read back as binary: it goes as UTF-16.
    EXPECT_EQ(bytesOf(QYLPopplerObjectFromObject(QString(QChar(1)), nullptr, nullptr)), QByteArray::fromHex("FEFF0001"));
    EXPECT_EQ(bytesOf(QYLPopplerStringFromString(QString::fromUtf8("Ä"), QStringConverter::Utf16BE)), QByteArray::fromHex("FEFF00C4"));
}

// Text that PDFDocEncoding holds goes back in PDFDocEncoding, byte for byte as it was read;
// UTF-16BE only for text beyond it, or whose PDFDocEncoding bytes would read back as other
// text (valid UTF-8).
TEST(PdfValueConversion, PDFDocEncodingTextKeepsItsBytes)
{
    struct Case {
        const char *name;
        QString text;
        QByteArray written;
    };
    const QList<Case> cases = {
        { "bullet, dagger, inverted exclamation, thorn", QString::fromUtf8("•†¡þ"), QByteArray::fromHex("8081A1FE") },
        { "Latin-1 letter", QString::fromUtf8("Ä"), QByteArray::fromHex("C4") },
        { "euro and ligature", QString::fromUtf8("ﬁ€"), QByteArray::fromHex("93A0") },
        { "beyond PDFDocEncoding", QString::fromUtf8("Ω•"), QByteArray::fromHex("FEFF03A92022") },
        { "bytes that are valid UTF-8", QString::fromUtf8("Ã¤"), QByteArray::fromHex("FEFF00C300A4") },
        { "bytes that look like a byte-order mark", QString::fromUtf8("þÿ"), QByteArray::fromHex("FEFF00FE00FF") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Object written = QYLPopplerObjectFromObject(c.text, nullptr, nullptr);
        EXPECT_EQ(bytesOf(written), c.written);
        EXPECT_EQ(QYLValueFromPDFStringBytes(bytesOf(written)), QVariant(c.text));
    }
}

TEST(PdfValueConversion, NumbersNamesAndNamesWithRawBytes)
{
    ValueFile f = valueFile("[0.1 true 7 /Name /Caf#E9 /Gr#C3#BC#C3#9F 3000000000]");
    ASSERT_TRUE(f.engine);
    const QVariantList list = QYLObjectFromPopplerObject(f.stored(), 0, f.xref()).toList();
    ASSERT_EQ(list.size(), 7);
    EXPECT_EQ(list[0].toDouble(), double(0.1f));
    EXPECT_TRUE(QYLPDFValue::isBool(list[1]));
    EXPECT_EQ(list[2], QVariant(qint64(7)));
    EXPECT_EQ(QYLPDFValue::content(list[3]), QStringLiteral("Name"));
    EXPECT_EQ(QYLPDFValue::content(list[5]), QString::fromUtf8("Grüß"));
    EXPECT_EQ(list[6], QVariant(qint64(3000000000)));
    // Names keep their bytes, valid UTF-8 or not.
    const Object back = QYLPopplerObjectFromObject(list, f.xref(), nullptr);
    ASSERT_TRUE(back.isArray());
    EXPECT_STREQ(back.getArray()->getNF(4).getName(), "Caf\xE9");
    EXPECT_STREQ(back.getArray()->getNF(5).getName(), "Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(back.getArray()->getNF(0).getReal(), double(0.1f));
    EXPECT_TRUE(back.getArray()->getNF(2).isInt());
    EXPECT_TRUE(back.getArray()->getNF(6).isInt64());
}

// A damaged dictionary that names a key twice, small and large (Poppler sorts a large one
// to look keys up): each key reads once, with the value Poppler's lookup answers.
TEST(PdfValueConversion, AKeyGivenTwiceReadsAsPopplerLooksItUp)
{
    QByteArray filler;
    for (int i = 0; i < 40; ++i) filler += "/K" + QByteArray::number(i) + " " + QByteArray::number(i) + " ";
    for (const QByteArray &middle : { QByteArray(), filler }) {
        SCOPED_TRACE(middle.isEmpty() ? "small" : "large");
        ValueFile f = valueFile("<< /Subtype /Square /N 1 " + middle + "/Subtype /Circle /N 2 >>");
        ASSERT_TRUE(f.engine);
        const Object stored = f.stored();
        const QVariantMap map = QYLObjectFromPopplerObject(stored, 1, f.xref()).toMap();
        EXPECT_EQ(map.size(), middle.isEmpty() ? 2 : 42);
        EXPECT_EQ(QYLPDFValue::content(map.value(QStringLiteral("Subtype"))), QString::fromUtf8(stored.dictLookup("Subtype").getName()));
        EXPECT_EQ(map.value(QStringLiteral("N")), QVariant(qint64(stored.dictLookup("N").getInt())));
    }
}

TEST(PdfValueConversion, ReferencesPagesAppearancesAndStreams)
{
    // 4: appearance dictionary, 5: a form stream, 6: a page-like dictionary.
    ValueFile f = valueFile("<< /AP 4 0 R /Parent 6 0 R /P 6 0 R /Arr [5 0 R] /Pg 6 0 R /Popup << /X 1 >> /Null null >>",
                            { "<< /N 5 0 R >>", "stream:0 0 1 1 re f", "<< /Type /Page /Foo 1 >>" });
    ASSERT_TRUE(f.engine);
    for (int depth : { 0, 1 }) {
        SCOPED_TRACE(depth);
        const QVariantMap map = QYLObjectFromPopplerObject(f.stored(), depth, f.xref()).toMap();
        // /AP is read one level at any depth; its own references stay references.
        auto ap = QYLPDFValue::indirectObject(map.value(QStringLiteral("AP")));
        ASSERT_TRUE(ap);
        EXPECT_EQ(ap->objectID(), QStringLiteral("OBJ-4"));
        auto n = QYLPDFValue::indirectObject(QYLPDFValue::entry(ap->objectData(), QStringLiteral("N")));
        ASSERT_TRUE(n);
        EXPECT_FALSE(n->objectData().isValid());
        // /Parent and /P stay references without data; a direct /Popup and a null are left out.
        auto parent = QYLPDFValue::indirectObject(map.value(QStringLiteral("Parent")));
        ASSERT_TRUE(parent);
        EXPECT_EQ(parent->num(), 6);
        EXPECT_FALSE(parent->objectData().isValid());
        EXPECT_TRUE(QYLPDFValue::indirectObject(map.value(QStringLiteral("P"))));
        EXPECT_FALSE(map.contains(QStringLiteral("Popup")));
        EXPECT_FALSE(map.contains(QStringLiteral("Null")));
        auto element = QYLPDFValue::indirectObject(map.value(QStringLiteral("Arr")).toList().value(0));
        ASSERT_TRUE(element);
        auto page = QYLPDFValue::indirectObject(map.value(QStringLiteral("Pg")));
        ASSERT_TRUE(page);
        if (depth == 0) {
            EXPECT_FALSE(element->objectData().isValid());
            EXPECT_FALSE(page->objectData().isValid());
        } else {
            // A stream inside an array: the element's data is the stream, numbered like it.
            auto stream = QYLPDFValue::streamObject(element->objectData());
            ASSERT_TRUE(stream);
            EXPECT_EQ(stream->num(), 5);
            EXPECT_EQ(stream->objectID(), QStringLiteral("OBJ-5"));
            EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::entry(stream->objectData(), QStringLiteral("Subtype"))), QStringLiteral("Form"));
            // Page objects are never expanded.
            EXPECT_EQ(page->objectData(), QVariant(QVariantMap()));
        }
    }
    EXPECT_EQ(f.engine->fetchObjectWithNum(6, 0, true), QVariant(QVariantMap()));
    EXPECT_EQ(f.engine->fetchObjectWithNum(6, 0), QVariant(QVariantMap()));
    EXPECT_FALSE(f.engine->fetchObjectWithNum(999, 0).isValid());
}

TEST(PdfValueConversion, DeepNestingStopsAtFiftyLevels)
{
    // Objects 4 and 5 refer to each other: a loop.
    ValueFile f = valueFile("4 0 R", { "[5 0 R]", "[4 0 R]" });
    ASSERT_TRUE(f.engine);
    EXPECT_THROW(QYLObjectFromPopplerObject(f.xref()->fetch(4, 0), 1, f.xref()), QYLPDFConversionDepthError);
    EXPECT_FALSE(f.engine->fetchObjectWithNum(4, 0, true).isValid());
    EXPECT_TRUE(QYLPDFValue::isArray(f.engine->fetchObjectWithNum(4, 0, false)));

    const auto nested = [](int levels) { return QByteArray(levels, '[') + "1" + QByteArray(levels, ']'); };
    ValueFile deep = valueFile(nested(51));
    ASSERT_TRUE(deep.engine);
    EXPECT_THROW(QYLObjectFromPopplerObject(deep.stored(), 1, deep.xref()), QYLPDFConversionDepthError);
    QVariant v = QYLObjectFromPopplerObject(deep.stored(), 0, deep.xref());
    int levels = 0;
    while (QYLPDFValue::isArray(v)) {
        v = v.toList().value(0);
        ++levels;
    }
    EXPECT_EQ(levels, 51);
    EXPECT_EQ(v, QVariant(qint64(1)));
    // Fifty levels read completely.
    ValueFile fifty = valueFile(QByteArray(50, '[') + QByteArray(50, ']'));
    EXPECT_NO_THROW(QYLObjectFromPopplerObject(fifty.stored(), 1, fifty.xref()));
}

TEST(PdfValueConversion, SharedReferencesAreReadOnceAndKeepTheirValueEverywhere)
{
    // Objects 4 … 33 each [n 0 R n 0 R] naming the next one: 2^30 paths to object 34.
    constexpr int levels = 30;
    QList<QByteArray> chain;
    for (int i = 0; i < levels; ++i) chain << "[" + PdfFixtures::ref(5 + i) + " " + PdfFixtures::ref(5 + i) + "]";
    chain << "<< /Leaf (end) /N 7 >>";
    ValueFile f = valueFile("4 0 R", chain);
    ASSERT_TRUE(f.engine);
    for (const QVariant &top : { f.engine->fetchObjectWithNum(4, 0, true), QYLObjectFromPopplerObject(f.xref()->fetch(4, 0), 1, f.xref()) }) {
        // Down every level by the first element, the second, and alternating: each place is an
        // indirect object of its own for the next object, carrying that object's whole value.
        for (int path = 0; path < 3; ++path) {
            SCOPED_TRACE(path);
            QVariant v = top;
            for (int level = 0; level < levels; ++level) {
                const QVariantList pair = v.toList();
                ASSERT_EQ(pair.size(), 2) << level;
                const auto first = QYLPDFValue::indirectObject(pair[0]), second = QYLPDFValue::indirectObject(pair[1]);
                ASSERT_TRUE(first && second);
                EXPECT_NE(first.get(), second.get());
                EXPECT_EQ(first->num(), 5 + level);
                EXPECT_EQ(second->objectID(), QStringLiteral("OBJ-%1").arg(5 + level));
                ASSERT_TRUE(first->objectData().isValid());
                EXPECT_EQ(first->objectData(), second->objectData());
                const int pick = path == 2 ? level % 2 : path;
                v = (pick ? second : first)->objectData();
            }
            const QVariantMap leaf = v.toMap();
            EXPECT_EQ(leaf.value(QStringLiteral("Leaf")), QVariant(QStringLiteral("end")));
            EXPECT_EQ(leaf.value(QStringLiteral("N")), QVariant(qint64(7)));
        }
    }

    // A stream shared by two places is one stream, numbered like its object, in both.
    ValueFile streams = valueFile("<< /A 4 0 R /B [4 0 R] >>", { "stream:0 0 1 1 re f" });
    ASSERT_TRUE(streams.engine);
    const QVariantMap map = QYLObjectFromPopplerObject(streams.stored(), 1, streams.xref()).toMap();
    const auto a = QYLPDFValue::streamObject(map.value(QStringLiteral("A")));
    const auto b = QYLPDFValue::indirectObject(map.value(QStringLiteral("B")).toList().value(0));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(QYLPDFValue::streamObject(b->objectData()), a);
    EXPECT_EQ(a->num(), 4);
    EXPECT_EQ(a->objectID(), QStringLiteral("OBJ-4"));

    // The same chain ending in a reference back to its top is a loop: still stopped.
    chain.last() = "[4 0 R]";
    ValueFile loop = valueFile("4 0 R", chain);
    ASSERT_TRUE(loop.engine);
    EXPECT_THROW(QYLObjectFromPopplerObject(loop.xref()->fetch(4, 0), 1, loop.xref()), QYLPDFConversionDepthError);
    EXPECT_FALSE(loop.engine->fetchObjectWithNum(4, 0, true).isValid());
}

TEST(PdfValueConversion, ASharedValueMetDeeperReachesTheDepthLimitAsItWouldUnshared)
{
    // Object 4 = [X C] or [C X]: X (object 5) is ten arrays deep; C is a chain of `chain`
    // objects each holding the next, the last one holding X. Read at depth 1, X starts at
    // depth 2 and reaches 12; through C it starts `chain` levels deeper, past 50 from 39 on,
    // whether or not X was read before.
    const struct {
        bool xFirst;
        int chain;
        bool throws;
    } cases[] = { { true, 38, false }, { true, 39, true }, { false, 38, false }, { false, 39, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "x first " << c.xFirst << ", chain " << c.chain);
        const QByteArray x = PdfFixtures::ref(5), start = PdfFixtures::ref(6);
        QList<QByteArray> objects;
        objects << (c.xFirst ? "[" + x + " " + start + "]" : "[" + start + " " + x + "]");   // 4
        objects << QByteArray(10, '[') + "1" + QByteArray(10, ']');                          // 5
        for (int i = 0; i < c.chain; ++i) objects << "[" + (i + 1 < c.chain ? PdfFixtures::ref(7 + i) : x) + "]";
        ValueFile f = valueFile("4 0 R", objects);
        ASSERT_TRUE(f.engine);
        if (c.throws) {
            EXPECT_THROW(QYLObjectFromPopplerObject(f.xref()->fetch(4, 0), 1, f.xref()), QYLPDFConversionDepthError);
        } else {
            const QVariantList pair = QYLObjectFromPopplerObject(f.xref()->fetch(4, 0), 1, f.xref()).toList();
            ASSERT_EQ(pair.size(), 2);
            const auto direct = QYLPDFValue::indirectObject(pair[c.xFirst ? 0 : 1]);
            ASSERT_TRUE(direct);
            EXPECT_EQ(direct->num(), 5);
            EXPECT_TRUE(QYLPDFValue::isArray(direct->objectData()));
        }
    }
}

TEST(PdfValueConversion, AnAppearanceInsideAnAppearanceIsNotFollowed)
{
    // The appearance dictionary (object 4) names itself under /AP.
    ValueFile f = valueFile("<< /Type /Annot /AP 4 0 R >>", { "<< /N 5 0 R /AP 4 0 R >>", "stream:0 0 1 1 re f" });
    ASSERT_TRUE(f.engine);
    for (int depth : { 0, 1 }) {
        SCOPED_TRACE(depth);
        const QVariantMap map = QYLObjectFromPopplerObject(f.stored(), depth, f.xref()).toMap();
        const auto ap = QYLPDFValue::indirectObject(map.value(QStringLiteral("AP")));
        ASSERT_TRUE(ap);
        EXPECT_EQ(ap->num(), 4);
        const auto inner = QYLPDFValue::indirectObject(QYLPDFValue::entry(ap->objectData(), QStringLiteral("AP")));
        ASSERT_TRUE(inner);
        EXPECT_EQ(inner->num(), 4);
        EXPECT_FALSE(inner->objectData().isValid());
        EXPECT_TRUE(QYLPDFValue::indirectObject(QYLPDFValue::entry(ap->objectData(), QStringLiteral("N"))));
    }
    EXPECT_TRUE(QYLPDFValue::isDictionary(f.engine->fetchObjectWithNum(4, 0, true)));
}

TEST(PdfValueConversion, WritingReferencesAndNewStreams)
{
    ValueFile f = valueFile("1");
    ASSERT_TRUE(f.engine);
    XRef *xref = f.xref();
    QYLPDFEngine::RelationMapping mapping;

    // A new stream is added once; a second conversion finds it by id.
    auto stream = QYLStreamObject::create(QYLNewObjectNumber, 0, QVariantMap { { QStringLiteral("Subtype"), QYLPDFValue::name(QStringLiteral("Form")) } });
    stream->setObjectID(QStringLiteral("STREAM-1"));
    stream->setStreamData("0 0 1 1 re f");
    const int before = xref->getNumObjects();
    const Object first = QYLPopplerObjectFromObject(QYLPDFValue::fromObject(stream), xref, &mapping);
    const Object second = QYLPopplerObjectFromObject(QYLPDFValue::fromObject(stream), xref, &mapping);
    ASSERT_TRUE(first.isRef());
    EXPECT_EQ(first.getRef(), second.getRef());
    EXPECT_EQ(xref->getNumObjects(), before + 1);
    EXPECT_EQ(stream->num(), first.getRef().num);
    Object written = xref->fetch(first.getRef());
    ASSERT_TRUE(written.isStream());

    // A stream without bytes is not written; a reference to it is left out.
    auto empty = QYLStreamObject::create(QYLNewObjectNumber, 0, QVariantMap());
    empty->setObjectID(QStringLiteral("EMPTY"));
    EXPECT_TRUE(QYLPopplerObjectFromObject(QYLPDFValue::fromObject(empty), xref, &mapping).isNone());
    EXPECT_EQ(xref->getNumObjects(), before + 1);

    // An object held by id resolves through the mapping; without an entry it uses its own
    // number, and an object not in the file yet is never written as a reference.
    auto byId = QYLIndirectObject::create(QYLNewObjectNumber, 0);
    byId->setObjectID(QStringLiteral("ANNOT-1"));
    mapping.insert(QStringLiteral("ANNOT-1"), QYLObjectRef { 42, 0 });
    const QVariantList list { QVariant::fromValue(byId), QVariant::fromValue(QYLIndirectObject::makeReference(3, 0)),
                              QVariant::fromValue(QYLIndirectObject::create(QYLNewObjectNumber, 0)) };
    const Object array = QYLPopplerObjectFromObject(list, xref, &mapping);
    ASSERT_TRUE(array.isArray());
    ASSERT_EQ(array.arrayGetLength(), 2);
    EXPECT_EQ(array.getArray()->getNF(0).getRef(), (Ref { 42, 0 }));
    EXPECT_EQ(array.getArray()->getNF(1).getRef(), (Ref { 3, 0 }));
    mapping.clear();
    EXPECT_EQ(QYLPopplerObjectFromObject(QVariantList { QVariant::fromValue(byId) }, xref, &mapping).arrayGetLength(), 0);
}

TEST(PdfValueConversion, CopyIntoAnotherDocumentFollowsReferences)
{
    ValueFile f = valueFile("<< /A 4 0 R /B [4 0 R (x)] >>", { "<< /C 1 >>" });
    ASSERT_TRUE(f.engine);
    const Object copy = QYLCopyPopplerObject(f.stored(), f.xref());
    ASSERT_TRUE(copy.isDict());
    EXPECT_TRUE(copy.dictLookupNF("A").isDict());
    EXPECT_EQ(copy.dictLookupNF("A").dictLookupNF("C").getInt(), 1);
    EXPECT_TRUE(copy.dictLookupNF("B").arrayGetNF(0).isDict());
}
