// PDF values: names, indirect and stream objects, value trees and their archive form.
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLNameObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/KeyedArchiver.h"
#include "TestSupport.h"
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <gtest/gtest.h>

namespace {
// Stands in for a kit annotation attached as apAnnotation.
class FakeAppearance : public KeyedArchivable {
public:
    // Carried through encodeWithCoder() and the registered factory, so a test can tell that the
    // decoded appearance holds the original's state and is not just a fresh instance.
    QString label;
    QString archiveClassName() const override { return QStringLiteral("FolivexTestAppearance"); }
    void encodeWithCoder(KeyedArchiver &coder) const override { coder.encodeString(QStringLiteral("label"), label); }
};

// Decoding needs both steps: registerClass() supplies the factory that builds the object from its
// class name, and addArchiveClass() adds that name to the set QYLPDFValue::archiveClasses() hands
// to the unarchiver. Call it before reading back an archive that holds a FakeAppearance.
void registerFakeAppearance()
{
    KeyedArchiver::registerClass(QStringLiteral("FolivexTestAppearance"), [](KeyedUnarchiver &c) -> KeyedArchivablePtr {
        auto a = std::make_shared<FakeAppearance>();
        a->label = c.decodeString(QStringLiteral("label"));
        return a;
    });
    QYLPDFValue::addArchiveClass(QStringLiteral("FolivexTestAppearance"));
}

// Archives and decodes in one go, with `error` shared by both halves. A null result means either
// half failed. The static type is the base class, so a caller that archived a stream must cast the
// result back to QYLStreamObject.
QYLIndirectObjectPtr roundTrip(const QYLIndirectObjectPtr &object, QYLError *error = nullptr)
{
    const QByteArray bytes = KeyedArchiver::archivedData(object, QStringLiteral("root"), error);
    // Empty bytes are how archivedData() reports failure. Returning here keeps the archiver's
    // error from being overwritten by a decoding attempt on nothing.
    if (bytes.isEmpty()) return nullptr;
    return KeyedUnarchiver::unarchivedObjectOfClass<QYLIndirectObject>(bytes, QYLPDFValue::archiveClasses(),
                                                                         QStringLiteral("root"), error);
}

// The "$objects" entry of an archive whose "$class" is `className`.
QCborMap archivedObjectOfClass(const QByteArray &bytes, const QString &className)
{
    // The Qt conversions fall back to empty containers when a value has another type, so bytes
    // that are not such an archive lead to an empty result rather than a crash.
    const QCborArray objects = QCborValue::fromCbor(bytes).toMap().value(QStringLiteral("$objects")).toArray();
    for (const QCborValue &o : objects)
        if (o.toMap().value(QStringLiteral("$class")).toString() == className) return o.toMap();
    return {};
}

// Rewrites the first object of class `className` in an archive.
QByteArray patchArchive(const QByteArray &bytes, const QString &className, const QString &key, const QCborValue &value)
{
    // The Qt CBOR containers are values: `objects` and `o` below are copies, so each edit has to
    // be stored back, the object into the array and the array into the top map, before encoding.
    QCborMap top = QCborValue::fromCbor(bytes).toMap();
    QCborArray objects = top.value(QStringLiteral("$objects")).toArray();
    for (qsizetype i = 0; i < objects.size(); ++i) {
        QCborMap o = objects.at(i).toMap();
        if (o.value(QStringLiteral("$class")).toString() != className) continue;
        // insert() replaces the value when the key exists and adds it otherwise. The key may be
        // "$class" itself, which is how a test turns an object into one of another class.
        o.insert(key, value);
        objects[i] = o;
        // Later objects of the same class stay as they were. If no object matches, the archive is
        // encoded again with its content unchanged.
        break;
    }
    top.insert(QStringLiteral("$objects"), objects);
    return QCborValue(top).toCbor();
}
}

// A name and a string of the same text must be interchangeable as hash keys, so equality and hash
// are checked together. Comparison is case-sensitive: "Type" differs from "type".
TEST(QYLNameObject, EqualsAndHashesLikeItsString)
{
    const QYLNameObject type(QStringLiteral("Type"));
    EXPECT_TRUE(type == QYLNameObject(QStringLiteral("Type")));
    EXPECT_TRUE(type == QStringLiteral("Type"));
    EXPECT_FALSE(type == QStringLiteral("type"));
    EXPECT_EQ(qHash(type), qHash(QStringLiteral("Type")));
    // Hash tables pass their own seed, so the hashes have to agree for a nonzero seed as well as
    // for the default one.
    EXPECT_EQ(qHash(type, 17), qHash(QStringLiteral("Type"), 17));
    EXPECT_EQ(type.description(), QStringLiteral("/Type"));
    EXPECT_TRUE(type.isName());
    EXPECT_EQ(type.makeAsName()->content(), QStringLiteral("Type"));

    // As PDF values in QVariants.
    const QVariant name = QYLPDFValue::name(QStringLiteral("Type"));
    EXPECT_TRUE(QYLPDFValue::equals(name, QVariant(QStringLiteral("Type"))));
    // The operands are swapped to show that equality is symmetric, whichever side holds the name.
    EXPECT_TRUE(QYLPDFValue::equals(QVariant(QStringLiteral("Type")), name));
    EXPECT_EQ(QYLPDFValue::hash(name), QYLPDFValue::hash(QVariant(QStringLiteral("Type"))));
    EXPECT_EQ(QYLPDFValue::content(name), QStringLiteral("Type"));
    EXPECT_EQ(QYLExtension::makeAsName(QStringLiteral("Annot"))->content(), QStringLiteral("Annot"));
    EXPECT_EQ(QYLPDFValue::makeAsName(QVariant(QStringLiteral("Annot")))->content(), QStringLiteral("Annot"));
    // Only names and strings convert in these checks; an integer gives a null pointer, so callers
    // must test the result before using it.
    EXPECT_EQ(QYLPDFValue::makeAsName(QVariant(3)), nullptr);

    // A copy is a new name with the same text.
    const auto copy = type.copy();
    // Changing the copy must leave `type` alone, which would fail if the two shared their text.
    copy->setContent(QStringLiteral("Subtype"));
    EXPECT_EQ(type.content(), QStringLiteral("Type"));
}

TEST(QYLPDFValue, KindsOfTheTree)
{
    struct Case { QVariant v; const char *kind; };
    // One sample or more per kind, including the less obvious ones: a null pointer in a QVariant
    // counts as null, and both int and qint64 count as integers. The binary sample passes its
    // length because it starts with a zero byte, where a plain C string would end.
    const Case cases[] = {
        {QVariant(), "null"},
        {QVariant::fromValue(nullptr), "null"},
        {QVariant(true), "bool"},
        {QVariant(qint64(1)), "integer"},
        {QVariant(int(1)), "integer"},
        {QVariant(1.0), "real"},
        {QVariant(QStringLiteral("x")), "string"},
        {QVariant(QByteArray("\x00\xff", 2)), "binary"},
        {QYLPDFValue::name(QStringLiteral("N")), "name"},
        {QVariant(QVariantList{}), "array"},
        {QVariant(QVariantMap{}), "dictionary"},
        {QYLPDFValue::fromObject(QYLIndirectObject::create(1, 0)), "indirect"},
        {QYLPDFValue::fromObject(QYLStreamObject::create(2, 0)), "stream"},
    };
    // Each predicate runs on each sample, so a value claimed by two kinds fails as surely as one
    // claimed by none. For QVariant(1.0), only isReal() may say true.
    for (const Case &c : cases) {
        const std::string kind = c.kind;
        EXPECT_EQ(QYLPDFValue::isNull(c.v), kind == "null") << kind;
        EXPECT_EQ(QYLPDFValue::isBool(c.v), kind == "bool") << kind;
        EXPECT_EQ(QYLPDFValue::isInteger(c.v), kind == "integer") << kind;
        EXPECT_EQ(QYLPDFValue::isReal(c.v), kind == "real") << kind;
        EXPECT_EQ(QYLPDFValue::isString(c.v), kind == "string") << kind;
        EXPECT_EQ(QYLPDFValue::isBinaryString(c.v), kind == "binary") << kind;
        EXPECT_EQ(QYLPDFValue::isName(c.v), kind == "name") << kind;
        EXPECT_EQ(QYLPDFValue::isArray(c.v), kind == "array") << kind;
        EXPECT_EQ(QYLPDFValue::isDictionary(c.v), kind == "dictionary") << kind;
        // The one overlap between kinds: a stream is an indirect object too, so code that tells
        // them apart must ask isStream() first.
        EXPECT_EQ(QYLPDFValue::isIndirectObject(c.v), kind == "indirect" || kind == "stream") << kind;
        EXPECT_EQ(QYLPDFValue::isStream(c.v), kind == "stream") << kind;
    }
    // Booleans, integers and reals never equal one another.
    EXPECT_FALSE(QYLPDFValue::equals(QVariant(true), QVariant(qint64(1))));
    EXPECT_FALSE(QYLPDFValue::equals(QVariant(qint64(1)), QVariant(1.0)));
    // Integer width does not matter: an int 1 equals a qint64 1, though neither equals the real
    // 1.0.
    EXPECT_TRUE(QYLPDFValue::equals(QVariant(int(1)), QVariant(qint64(1))));
    // Indirect objects are equal only to themselves.
    const auto a = QYLIndirectObject::create(5, 0), b = QYLIndirectObject::create(5, 0);
    EXPECT_TRUE(QYLPDFValue::equals(QYLPDFValue::fromObject(a), QYLPDFValue::fromObject(a)));
    // Both objects are number 5, generation 0, yet they differ: identity of the object decides,
    // not its numbers.
    EXPECT_FALSE(QYLPDFValue::equals(QYLPDFValue::fromObject(a), QYLPDFValue::fromObject(b)));
}

// Builds a dictionary with the kinds a PDF tree can hold, archives and decodes it, then checks the
// kind of each entry as well as its value. A value that came back equal but with another kind
// would be written differently into a PDF.
TEST(QYLPDFValue, TreesRoundTripThroughTheArchive)
{
    auto stream = QYLStreamObject::create(12, 0, QVariantMap{{"Length", qint64(3)}});
    stream->setStreamData(QByteArray("abc"));
    const QVariantMap dict{
        {"Type", QYLPDFValue::name(QStringLiteral("Annot"))},   // a name value under a name key
        {"T", QStringLiteral("Author \u00e9")},                 // a text string
        {"ID", QByteArray("\x00\x01\xfe", 3)},                   // a binary string
        {"F", qint64(4)},
        {"CA", 0.5},
        {"Whole", 2.0},
        {"Open", true},
        {"Zero", false},
        {"Nothing", QVariant()},
        {"Rect", QVariantList{qint64(0), 1.5, QVariantList{QYLPDFValue::name(QStringLiteral("N")), QVariant(), QVariantList{}}}},
        {"P", QYLPDFValue::fromObject(QYLIndirectObject::makeReference(2147483647, 65535))},
        {"AP", QVariantMap{{"N", QYLPDFValue::fromObject(stream)}}},
        {"Nested", QVariantMap{}},
    };
    QYLError error;
    bool ok = false;
    // `error` is filled by the archiving half and `ok` by the decoding half, so the message
    // printed below explains only a failure to archive.
    const QVariant back = QYLPDFValue::unarchive(QYLPDFValue::archive(dict, QStringLiteral("root"), &error), &ok);
    ASSERT_TRUE(ok) << error.description().toStdString();
    const QVariantMap m = back.toMap();
    // QVariantMap keeps its keys sorted, so the lists compare directly. This also shows that
    // "Nothing" keeps its key although its value is null, instead of being dropped.
    EXPECT_EQ(m.keys(), dict.keys());
    EXPECT_TRUE(QYLPDFValue::isName(m.value("Type")));
    EXPECT_EQ(QYLPDFValue::content(m.value("Type")), QStringLiteral("Annot"));
    EXPECT_TRUE(QYLPDFValue::isString(m.value("T")));
    EXPECT_EQ(m.value("T").toString(), QStringLiteral("Author \u00e9"));
    EXPECT_TRUE(QYLPDFValue::isBinaryString(m.value("ID")));
    EXPECT_EQ(m.value("ID").toByteArray(), QByteArray("\x00\x01\xfe", 3));
    EXPECT_TRUE(QYLPDFValue::isInteger(m.value("F")));
    EXPECT_TRUE(QYLPDFValue::isReal(m.value("CA")));
    EXPECT_TRUE(QYLPDFValue::isReal(m.value("Whole"))) << "2.0 stays a real";
    EXPECT_TRUE(QYLPDFValue::isBool(m.value("Open")));
    EXPECT_TRUE(QYLPDFValue::isBool(m.value("Zero")));
    EXPECT_TRUE(QYLPDFValue::isNull(m.value("Nothing")));
    const QVariantList rect = m.value("Rect").toList();
    ASSERT_EQ(rect.size(), 3);
    EXPECT_TRUE(QYLPDFValue::isInteger(rect.at(0)));
    EXPECT_TRUE(QYLPDFValue::isReal(rect.at(1)));
    // The inner array keeps its length of 3: the name, the null in the middle and the empty array.
    // Skipping the null would shift the entries after it.
    EXPECT_EQ(rect.at(2).toList().size(), 3);
    EXPECT_TRUE(QYLPDFValue::isNull(rect.at(2).toList().at(1)));

    // Decoding makes new indirect objects, and those equal only themselves, so the reference is
    // checked field by field rather than with equals(). Its number is the largest a signed 32-bit
    // integer holds.
    const auto ref = QYLPDFValue::indirectObject(m.value("P"));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->num(), 2147483647);
    EXPECT_EQ(ref->gen(), 65535);
    // No ID was set on the reference; this one is derived from the object number, "OBJ-" followed
    // by 2147483647.
    EXPECT_EQ(ref->objectID(), QStringLiteral("OBJ-2147483647"));

    const auto s = QYLPDFValue::streamObject(QYLPDFValue::entry(m.value("AP"), QStringLiteral("N")));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->streamData(), QByteArray("abc"));
    // entry() also accepts a stream and then looks in the stream's dictionary, so callers need not
    // unwrap it first.
    EXPECT_EQ(QYLPDFValue::entry(QYLPDFValue::fromObject(s), QStringLiteral("Length")), QVariant(qint64(3)));

    // Names come back equal to the strings they were built from; the whole tree compares equal.
    EXPECT_TRUE(QYLPDFValue::equals(m.value("Rect"), dict.value("Rect")));
}

TEST(QYLIndirectObject, ArchivesWithTheKeysAndReadsBack)
{
    // Must come before the round trip, or the decoder could not build the attached appearance.
    registerFakeAppearance();
    auto annot = QYLIndirectObject::create(2147483647, 0, QVariantMap{{"Subtype", QYLPDFValue::name(QStringLiteral("Square"))}});
    // An explicit ID replaces the one derived from the number and has to survive as given;
    // decoding must not derive "OBJ-2147483647" again.
    annot->setObjectID(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    annot->setIndex(-1);
    auto ap = std::make_shared<FakeAppearance>();
    ap->label = QStringLiteral("square");
    annot->setApAnnotation(ap);
    // The icon and the parent are set only to prove that they stay out of the archive: neither has
    // a key in the list below, and both come back null.
    annot->setIcon(QImage(2, 2, QImage::Format_ARGB32));
    annot->setParent(QYLIndirectObject::create(1, 0));

    const QByteArray bytes = KeyedArchiver::archivedData(annot);
    const QCborMap archived = archivedObjectOfClass(bytes, QStringLiteral("QYLIndirectObject"));
    // Collects the stored keys without the archiver's own "$class" and sorts them, so the check
    // depends on the exact set and not on the order of writing. Adding, dropping or renaming a key
    // in the archive form fails here.
    QStringList keys;
    for (auto it = archived.begin(); it != archived.end(); ++it) keys << it.key().toString();
    keys.removeAll(QStringLiteral("$class"));
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"AP", "Data", "Gen", "Index", "Num", "ObjectID"}));

    QYLError error;
    const auto back = roundTrip(annot, &error);
    ASSERT_TRUE(back) << error.description().toStdString();
    EXPECT_EQ(back->num(), 2147483647);
    EXPECT_EQ(back->gen(), 0);
    EXPECT_EQ(back->index(), -1);
    EXPECT_EQ(back->objectID(), annot->objectID());
    EXPECT_EQ(QYLPDFValue::content(back->objectForKey(QStringLiteral("Subtype"))), QStringLiteral("Square"));
    // The cast succeeds only if the registered factory built the concrete class.
    auto backAp = std::dynamic_pointer_cast<FakeAppearance>(back->apAnnotation());
    ASSERT_TRUE(backAp);
    EXPECT_EQ(backAp->label, QStringLiteral("square"));
    EXPECT_TRUE(back->icon().isNull()) << "images stay in memory";
    EXPECT_EQ(back->parent(), nullptr);
}

// A copy keeps number, generation, object ID and the appearance, which is shared as the same
// pointer. The value, index and images start afresh: index 4 becomes 0.
TEST(QYLIndirectObject, CopyKeepsIdentityButNotTheValue)
{
    auto ap = std::make_shared<FakeAppearance>();
    auto object = QYLIndirectObject::create(7, 2, QVariantMap{{"A", qint64(1)}});
    object->setObjectID(QStringLiteral("OBJ-7"));
    object->setIndex(4);
    object->setApAnnotation(ap);
    object->setStampImage(QImage(1, 1, QImage::Format_ARGB32));
    const auto copy = object->copy();
    EXPECT_NE(copy, object);
    EXPECT_EQ(copy->num(), 7);
    EXPECT_EQ(copy->gen(), 2);
    EXPECT_EQ(copy->objectID(), QStringLiteral("OBJ-7"));
    EXPECT_EQ(copy->apAnnotation(), ap);
    EXPECT_FALSE(copy->objectData().isValid());
    EXPECT_EQ(copy->index(), 0);
    EXPECT_TRUE(copy->stampImage().isNull());

    auto stream = QYLStreamObject::create(9, 0, QVariantMap{});
    stream->setStreamData("xyz");
    stream->setStreamFileName(QStringLiteral("s.bin"));
    // copy() returns the base pointer type, so the cast checks that the object behind it is still
    // a stream. Its bytes and file name are not carried over.
    const auto streamCopy = std::dynamic_pointer_cast<QYLStreamObject>(stream->copy());
    ASSERT_TRUE(streamCopy) << "a copy has the receiver's class";
    EXPECT_TRUE(streamCopy->streamData().isNull());
    EXPECT_TRUE(streamCopy->streamFileName().isNull());
}

TEST(QYLIndirectObject, ReadsThroughItsValue)
{
    // A reference has numbers but no value. Reads through it give invalid variants or null
    // results, so callers can look up a key without checking first that the object is loaded.
    const auto empty = QYLIndirectObject::makeReference(3, 0);
    EXPECT_FALSE(empty->objectForKey(QStringLiteral("Type")).isValid());
    EXPECT_FALSE(empty->objectAtIndex(0).isValid());
    EXPECT_EQ(empty->makeAsName(), nullptr);
    EXPECT_TRUE(empty->description().endsWith(QStringLiteral("{}")));
    EXPECT_EQ(empty->description(), QStringLiteral("<QYLIndirectObject>{3, 0} (id=OBJ-3) {}"));
    EXPECT_TRUE(empty->lastPathComponent().isNull());

    // A chain of indirect objects reaches the innermost value.
    auto inner = QYLIndirectObject::create(4, 0, QVariantMap{{"Type", QYLPDFValue::name(QStringLiteral("Page"))}});
    // The value of `outer` is `inner` itself, so reads and writes on `outer` pass through to the
    // dictionary in `inner`. Setting Rotate to 90 on the outer object is therefore visible in the
    // inner one.
    auto outer = QYLIndirectObject::create(5, 0, QYLPDFValue::fromObject(inner));
    EXPECT_EQ(QYLPDFValue::content(outer->objectForKey(QStringLiteral("Type"))), QStringLiteral("Page"));
    EXPECT_TRUE(outer->setValueForKey(QStringLiteral("Rotate"), qint64(90)));
    EXPECT_EQ(inner->objectForKey(QStringLiteral("Rotate")), QVariant(qint64(90)));
    // Setting an invalid variant clears the entry and still reports success.
    EXPECT_TRUE(outer->setValueForKey(QStringLiteral("Rotate"), QVariant()));
    EXPECT_FALSE(inner->objectForKey(QStringLiteral("Rotate")).isValid());

    auto array = QYLIndirectObject::create(6, 0, QVariantList{qint64(1), QYLPDFValue::name(QStringLiteral("X"))});
    EXPECT_EQ(QYLPDFValue::content(array->objectAtIndex(1)), QStringLiteral("X"));
    // The array has two elements, so index 2 is just past the end and gives an invalid variant.
    EXPECT_FALSE(array->objectAtIndex(2).isValid());
    // Only a dictionary can take a key; on an array the call changes nothing it could report as
    // success and returns false.
    EXPECT_FALSE(array->setValueForKey(QStringLiteral("A"), 1));

    EXPECT_EQ(QYLIndirectObject::create(1, 0, QYLPDFValue::name(QStringLiteral("Helv")))->makeAsName()->content(),
              QStringLiteral("Helv"));
    EXPECT_EQ(QYLIndirectObject::create(1, 0, QStringLiteral("/tmp/a/file.pdf"))->lastPathComponent(), QStringLiteral("file.pdf"));
    EXPECT_TRUE(QYLIndirectObject::create(1, 0, QVariant::fromValue(nullptr))->lastPathComponent().isNull());

    // A loop of indirect objects ends instead of hanging.
    auto loopA = QYLIndirectObject::create(10, 0), loopB = QYLIndirectObject::create(11, 0);
    loopA->setObjectData(QYLPDFValue::fromObject(loopB));
    loopB->setObjectData(QYLPDFValue::fromObject(loopA));
    EXPECT_FALSE(loopA->objectForKey(QStringLiteral("K")).isValid());
    // The two objects hold each other through shared pointers. Emptying one value breaks the
    // cycle, so both can be freed when the test ends.
    loopB->setObjectData({});
}

// A stream takes its bytes from memory or from a file named by folder and file name. Bytes in
// memory travel in the archive; for a file only the name does.
TEST(QYLStreamObject, DataFileAndFolder)
{
    auto withData = QYLStreamObject::create(8, 0, QVariantMap{{"Length", qint64(2)}});
    withData->setStreamData("hi");
    auto back = std::dynamic_pointer_cast<QYLStreamObject>(roundTrip(withData));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->streamData(), QByteArray("hi"));

    const QString folder = TestSupport::home() + QStringLiteral("/tmp/QYLPDFOSKit");
    // The file has to exist before streamBytes() is called below, so a failed write stops the test
    // here.
    ASSERT_TRUE(TestSupport::writeFile(folder + QStringLiteral("/s1.bin"), "from file"));
    auto inFile = QYLStreamObject::create(9, 0, QVariantMap{});
    inFile->setStreamFileName(QStringLiteral("s1.bin"));
    inFile->setStreamRelativePath(folder);
    EXPECT_EQ(inFile->streamFullPath(), QDir(folder).filePath(QStringLiteral("s1.bin")));
    // No stream data was set, so the bytes come from the file at streamFullPath().
    EXPECT_EQ(inFile->streamBytes(), QByteArray("from file"));

    const QByteArray bytes = KeyedArchiver::archivedData(inFile);
    EXPECT_FALSE(archivedObjectOfClass(bytes, QStringLiteral("QYLStreamObject")).contains(QStringLiteral("streamData")));
    auto fileBack = KeyedUnarchiver::unarchivedObjectOfClass<QYLStreamObject>(bytes, QYLPDFValue::archiveClasses());
    ASSERT_TRUE(fileBack);
    EXPECT_TRUE(fileBack->streamData().isNull());
    EXPECT_EQ(fileBack->streamFileName(), QStringLiteral("s1.bin"));
    EXPECT_TRUE(fileBack->streamFullPath().isNull()) << "the folder is not archived";
    // Only after the folder is set again can the decoded stream find its file; a reader of such
    // archives has to supply it.
    fileBack->setStreamRelativePath(folder);
    EXPECT_EQ(fileBack->streamBytes(), QByteArray("from file"));
}

TEST(QYLPDFValue, ArchiveDecodingRefusesBadInput)
{
    auto stream = QYLStreamObject::create(1, 0, QVariantMap{});
    stream->setStreamFileName(QStringLiteral("ok.bin"));
    const QByteArray good = KeyedArchiver::archivedData(stream);
    // Shows that the unpatched archive decodes. Each case below changes a single field of it, so a
    // refusal can be put down to that field.
    ASSERT_TRUE(KeyedUnarchiver::unarchivedObject(good, QYLPDFValue::archiveClasses()));

    struct Case { const char *what; QString key; QCborValue value; };
    // The numbers lie just outside the signed 32-bit range or far beyond it: 1 << 32 is
    // 4294967296, which cut to 32 bits would become 0, and -(1 << 31) - 1 is -2147483649, one
    // below the minimum. File names must be plain names such as "ok.bin", since they are joined to
    // a folder and a path could lead out of it.
    const Case cases[] = {
        {"number above 32 bits", QStringLiteral("Num"), QCborValue(qint64(1) << 32)},
        {"number below 32 bits", QStringLiteral("Num"), QCborValue(-(qint64(1) << 31) - 1)},
        {"generation above 32 bits", QStringLiteral("Gen"), QCborValue(qint64(1) << 40)},
        {"file name with a folder", QStringLiteral("streamFileName"), QCborValue(QStringLiteral("../../etc/passwd"))},
        {"absolute file name", QStringLiteral("streamFileName"), QCborValue(QStringLiteral("/etc/passwd"))},
        {"dot-dot", QStringLiteral("streamFileName"), QCborValue(QStringLiteral(".."))},
    };
    for (const Case &c : cases) {
        QYLError error;
        const QByteArray bad = patchArchive(good, QStringLiteral("QYLStreamObject"), c.key, c.value);
        EXPECT_EQ(KeyedUnarchiver::unarchivedObject(bad, QYLPDFValue::archiveClasses(), QStringLiteral("root"), &error), nullptr)
            << c.what;
        // A null result alone is not enough: the error must be set too, so that callers can report
        // why decoding failed.
        EXPECT_FALSE(error.isNull()) << c.what;
    }
    // A class outside the allowed set is never built.
    const QByteArray foreign = patchArchive(good, QStringLiteral("QYLStreamObject"), QStringLiteral("$class"),
                                            QCborValue(QStringLiteral("QYLSomethingElse")));
    EXPECT_EQ(KeyedUnarchiver::unarchivedObject(foreign, QYLPDFValue::archiveClasses()), nullptr);
    // Out-of-range numbers are not archived either (no silent truncation).
    QYLError error;
    // 1 << 33 is 8589934592, beyond 32 bits. Archiving reports this as empty bytes plus an error,
    // the same signal roundTrip() relies on.
    EXPECT_TRUE(KeyedArchiver::archivedData(QYLIndirectObject::create(qint64(1) << 33, 0), QStringLiteral("root"), &error).isEmpty());
    EXPECT_FALSE(error.isNull());
    // Garbage is an error, not a crash.
    bool ok = true;
    // `ok` starts as true, so the false expected below can only have been written by unarchive().
    QYLPDFValue::unarchive(QByteArray("\xa1\x61", 2), &ok);
    EXPECT_FALSE(ok);
}
