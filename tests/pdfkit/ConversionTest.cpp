// Conversion of reader values into plain values: sharing versus cycles, key paths, strings.
#include "PdfReaderFixture.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/document/QYLPDFOSStream.h"

#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

// Kept as a QString so that QVariant(kStopped) has the same type as the marker a converted
// dictionary holds.
const QString kStopped = QString::fromLatin1(QYLPDFOSStoppedRecursion);

// A conversion that gives nothing becomes an empty map here, so it shows up as failed lookups in
// the tests.
QVariantMap convertedTest(const PdfReaderFixture &f)
{
    return QYLPDFOSDictionaryFromCGPDFDictionary(f.test).toMap();
}

// Gives a null pointer when the variant holds anything other than a stream, so one truth check
// covers both presence and type.
std::shared_ptr<QYLPDFOSStream> streamOf(const QVariant &v)
{
    return v.value<std::shared_ptr<QYLPDFOSStream>>();
}

} // namespace

TEST(Conversion, ValueKinds)
{
    // The doubled backslash leaves \351 for the PDF reader to decode. In names, #E9 is a lone byte
    // that is not UTF-8, while #20 is a space.
    PdfReaderFixture f("/I 42 /R 0.5 /B true /N null /Nm /Stamp /S (caf\\351) /U " +
                       utf16String(QString::fromUtf8("\u00E9t\u00E9 \u2014 \u65E5\u672C")) +
                       " /A [1 [2 3] << /K /V >>] /Caf#E9 1 /Ok#20Key 2");
    ASSERT_TRUE(f.test.isValid());
    const QVariantMap m = convertedTest(f);
    EXPECT_EQ(m["I"].metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(m["I"].toLongLong(), 42);
    EXPECT_EQ(m["R"].metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(m["R"].toDouble(), 0.5);
    EXPECT_EQ(m["B"].metaType(), QMetaType::fromType<bool>());
    EXPECT_TRUE(QYLPDFOSIsNullObject(m["N"]));
    EXPECT_EQ(m["Nm"], QVariant(QStringLiteral("Stamp")));
    // PDFDocEncoding and UTF-16BE strings both read as their text.
    EXPECT_EQ(m["S"].toString(), QString::fromUtf8("caf\u00E9"));
    EXPECT_EQ(m["U"].toString(), QString::fromUtf8("\u00E9t\u00E9 \u2014 \u65E5\u672C"));
    const QVariantList a = m["A"].toList();
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[1].toList(), (QVariantList { qint64(2), qint64(3) }));
    EXPECT_EQ(a[2].toMap()["K"], QVariant(QStringLiteral("V")));
    // A key that is not UTF-8 is left out; others keep their text.
    EXPECT_TRUE(m.contains("Ok Key"));
    // Ten keys go in and only Caf#E9 is dropped. The null under /N still counts as an entry.
    EXPECT_EQ(m.size(), 9);
    // A value converts to nothing only when there is no object.
    EXPECT_FALSE(QYLPDFOSObjectFromCGPDFObject(PDFReaderObject()).isValid());
    EXPECT_FALSE(QYLPDFOSDictionaryFromCGPDFDictionary(PDFReaderDictionary()).isValid());
}

TEST(Conversion, SharingAndCyclesTable)
{
    PdfBuilder b;
    const int shared = b.add("<< /K 1 >>");
    const int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
    // A number is reserved before the body is written, since the body has to name its own object.
    const int selfArray = b.reserve();
    b.set(selfArray, "[1 " + ref(selfArray) + " 2]");
    const int selfDict = b.reserve();
    b.set(selfDict, "<< /Me " + ref(selfDict) + " /X 1 >>");
    const int ping = b.reserve(), pong = b.reserve();
    b.set(ping, "<< /Next " + ref(pong) + " >>");
    // Pong leads back to ping twice, once as a dictionary value and once inside an array, because
    // the two places treat a cycle differently.
    b.set(pong, "<< /Back " + ref(ping) + " /Array [" + ref(ping) + " 7] >>");
    PdfReaderFixture f("/A " + ref(shared) + " /B " + ref(shared) + " /Both [" + ref(shared) + ' ' + ref(shared) +
                           "] /AP << /N " + ref(form) + " /D " + ref(form) + " >> /SelfArray " + ref(selfArray) +
                           " /SelfDict " + ref(selfDict) + " /Ping " + ref(ping),
                       std::move(b));
    ASSERT_TRUE(f.test.isValid());
    const QVariantMap m = convertedTest(f);
    const QVariantMap k1 { { "K", qint64(1) } };

    // Two references to one object: both convert.
    EXPECT_EQ(m["A"].toMap(), k1);
    // Fails if the cycle check remembers every object it has seen instead of those still being
    // converted: /A would convert and /B would be marked as stopped.
    EXPECT_EQ(m["B"].toMap(), k1);
    EXPECT_EQ(m["Both"].toList(), (QVariantList { k1, k1 }));
    // /AP /N and /D sharing one stream: both are the stream.
    const QVariantMap ap = m["AP"].toMap();
    // Both pointers must be non-null before they are compared below, since two null pointers would
    // also be equal.
    ASSERT_TRUE(streamOf(ap["N"]));
    ASSERT_TRUE(streamOf(ap["D"]));
    EXPECT_EQ(streamOf(ap["N"]), streamOf(ap["D"]));  // converted once, used twice
    // Real cycles stop: the array leaves itself out, the dictionary marks it.
    EXPECT_EQ(m["SelfArray"].toList(), (QVariantList { qint64(1), qint64(2) }));
    EXPECT_EQ(m["SelfDict"].toMap(), (QVariantMap { { "Me", kStopped }, { "X", qint64(1) } }));
    // Ping is still being converted when pong is reached, so /Back gets the marker, and [ping 7]
    // loses its first element and becomes [7].
    const QVariantMap pongMap = m["Ping"].toMap()["Next"].toMap();
    EXPECT_EQ(pongMap["Back"], QVariant(kStopped));
    EXPECT_EQ(pongMap["Array"].toList(), (QVariantList { qint64(7) }));
    // Converting from inside the cycle stops at the other end.
    const QVariantMap fromPong = QYLPDFOSObjectFromCGPDFObject(f.doc->object({ pong, 0 })).toMap();
    // The same two objects give a different result from this end: ping now converts and its /Next
    // is stopped. What a cycle converts to depends on where the conversion began.
    EXPECT_EQ(fromPong["Back"].toMap()["Next"], QVariant(kStopped));
}

TEST(Conversion, SharedReferencesConvertOncePerObject)
{
    // 30 levels, each an array referring to the next level twice: 2^30 paths, 31 objects.
    PdfBuilder b;
    constexpr int levels = 30;
    // One more than the levels: numbers[0] to numbers[29] are the arrays and numbers[30] is the
    // leaf 42.
    std::vector<int> numbers(levels + 1);
    for (auto &n : numbers) n = b.reserve();
    for (int i = 0; i < levels; ++i) b.set(numbers[i], "[" + ref(numbers[i + 1]) + ' ' + ref(numbers[i + 1]) + "]");
    b.set(numbers[levels], "42");
    PdfReaderFixture f("/Graph " + ref(numbers[0]), std::move(b));
    ASSERT_TRUE(f.test.isValid());
    QVariant v = QYLPDFOSObjectFromCGPDFObject(f.test.object("Graph"));
    for (int depth = 0; depth < levels; ++depth) {
        const QVariantList pair = v.toList();
        ASSERT_EQ(pair.size(), 2) << depth;
        // Cheap only while both elements share one list, as QList's comparison returns at once for
        // shared data. Separate copies would be compared element by element, doubling the work at
        // each level.
        EXPECT_EQ(pair[0], pair[1]);
        v = pair[1];
    }
    EXPECT_EQ(v.toLongLong(), 42);
}

TEST(Conversion, DeepChainsEndWithoutExhaustingTheStack)
{
    PdfBuilder b;
    // Has to stay above MaxDepth, or the chain would reach /Bottom and the cut would not be
    // tested.
    constexpr int length = 2000;
    std::vector<int> numbers(length);
    for (auto &n : numbers) n = b.reserve();
    for (int i = 0; i + 1 < length; ++i) b.set(numbers[i], "<< /Down " + ref(numbers[i + 1]) + " >>");
    b.set(numbers[length - 1], "<< /Bottom true >>");
    PdfReaderFixture f("/Chain " + ref(numbers[0]), std::move(b));
    ASSERT_TRUE(f.test.isValid());
    QVariant v = QYLPDFOSObjectFromCGPDFObject(f.test.object("Chain"));
    int depth = 0;
    // Each pass steps down one dictionary, so depth counts the dictionaries that were converted
    // before the first value that is not a map.
    while (v.metaType().id() == QMetaType::QVariantMap) {
        v = v.toMap()["Down"];
        ++depth;
    }
    EXPECT_EQ(depth, QYLPDFOSConversionState::MaxDepth);
    EXPECT_TRUE(QYLPDFOSIsNullObject(v));  // cut off below the limit
}

// The /N entry of /AP may be a stream or a dictionary of streams by state name. The typed lookups
// have to tell these apart without picking a state themselves.
TEST(Conversion, AppearanceStreamVersusStateDictionary)
{
    PdfBuilder b;
    const int on = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "");
    const int off = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "");
    PdfReaderFixture f("/Plain << /AP << /N " + ref(on) + " >> >> /States << /AP << /N << /On " + ref(on) + " /Off " +
                           ref(off) + " >> >> >>",
                       std::move(b));
    ASSERT_TRUE(f.test.isValid());
    const PDFReaderDictionary plain = f.test.dictionary("Plain"), states = f.test.dictionary("States");
    auto stream = QYLPDFOSStreamForKeyPath(plain, "AP.N");
    ASSERT_TRUE(stream);
    // Both streams have the same dictionary and no data, so only the object reference tells which
    // one was found.
    EXPECT_EQ(stream->stream().ref(), (PDFReaderRef { on, 0 }));
    EXPECT_FALSE(QYLPDFOSStreamForKeyPath(states, "AP.N"));
    const QVariantMap n = QYLPDFOSObjectOfClassForKeyPath(states, "AP.N", QYLPDFOSValueClass::Dictionary).toMap();
    EXPECT_TRUE(streamOf(n["On"]));
    EXPECT_TRUE(streamOf(n["Off"]));
}

TEST(Conversion, KeyPathTable)
{
    PdfBuilder b;
    const int s = b.addStream("/Type /XObject /Subtype /Form /BBox [1 2 3 4] /Inner << /Deep 5 >>", "x");
    // /Border nests an array at index 3, so Border.#3.#1 first selects [3 1] and then its second
    // element, 1.
    PdfReaderFixture f("/I 42 /Border [0 0 2 [3 1]] /D << /E << /F (leaf) >> >> /S " + ref(s), std::move(b));
    ASSERT_TRUE(f.test.isValid());
    struct Case {
        const char *path;
        QVariant expected;  // invalid: nothing
    };
    // A path that meets a number before its end gives that number and ignores the remaining parts.
    // Keys after a stream are looked up in the stream's dictionary, as in S.Inner.Deep.
    const std::vector<Case> cases = {
        { "I", qint64(42) },
        { "Missing", QVariant() },
        { "I.past.the.number", qint64(42) },
        { "Border.2", qint64(2) },
        { "Border.#2", qint64(2) },
        { "Border.-5", qint64(0) },  // negative indexes read as 0
        { "Border.#3.#1", qint64(1) },
        { "D.E.F", QStringLiteral("leaf") },
        { "S.Type", QStringLiteral("XObject") },
        { "S.Inner.Deep", qint64(5) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QVariant v = QYLPDFOSObjectForKeyPath(f.test, QString::fromLatin1(c.path));
        // Checked for the missing cases too; the values are compared only where one is expected.
        EXPECT_EQ(v.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(v, c.expected);
        }
    }
    // A final "#" after a stream gives the stream's dictionary.
    const QVariantMap sd = QYLPDFOSObjectForKeyPath(f.test, "S.#").toMap();
    EXPECT_EQ(sd["Subtype"], QVariant(QStringLiteral("Form")));
    EXPECT_TRUE(streamOf(QYLPDFOSObjectForKeyPath(f.test, "S")));
    // Class checks.
    EXPECT_EQ(QYLPDFOSNumberForKeyPath(f.test, "I").toLongLong(), 42);
    // /D exists but is a dictionary, so the number lookup gives nothing instead of converting it.
    EXPECT_FALSE(QYLPDFOSNumberForKeyPath(f.test, "D").isValid());
    EXPECT_FALSE(QYLPDFOSObjectForKeyPath(PDFReaderDictionary(), "I").isValid());
}

TEST(Conversion, StringForNameTable)
{
    PdfReaderFixture f("/Subtype /Stamp /Count 3 /T (Caf\\351) /U " + utf16String("Ann") + " /Utf8#C3#A9 /Caf#C3#A9");
    ASSERT_TRUE(f.test.isValid());
    struct Case {
        // Raw bytes as they stand in the PDF name once its # escapes are decoded, so é is the two
        // bytes C3 A9.
        const char *key;
        QString expected;  // null: nothing
    };
    const std::vector<Case> cases = {
        { "Subtype", "Stamp" },
        { "Count", QString() },
        { "T", QString::fromUtf8("Caf\u00E9") },
        { "U", "Ann" },
        { "Utf8\xC3\xA9", QString::fromUtf8("Caf\u00E9") },
        { "Missing", QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QString byName = QYLPDFOSStringForName(f.test, c.key);
        // QString treats null and empty as equal, so the comparison below could not tell a missing
        // value from an empty string.
        EXPECT_EQ(byName.isNull(), c.expected.isNull());
        EXPECT_EQ(byName, c.expected);
        // The QString lookup must find the same entry as the byte lookup, which for the key with é
        // means encoding it as UTF-8.
        EXPECT_EQ(QYLPDFOSStringForKey(f.test, QString::fromUtf8(c.key)), c.expected);
    }
}
