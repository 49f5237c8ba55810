/*
 * Round-trips object graphs through KeyedArchiver and KeyedUnarchiver, and checks that damaged or
 * disallowed archives are refused. A small archivable type with a name, a free-form payload and a
 * child link is registered once for the suite, so its decode function can be found by class name.
 * Most cases archive a graph of it to bytes, decode the bytes against a set of allowed class names
 * and look at the result, while the hostile cases alter the bytes or build the CBOR by hand. The
 * last test feeds files from disk through the body shared with the fuzzer.
 */
#include "platform/KeyedArchiver.h"
#include "tests/fuzz/KeyedUnarchiverFuzzBody.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QCborArray>
#include <QCborMap>
#include <QRandomGenerator>
#include <QSize>

namespace {
// The keys written by encodeWithCoder are the ones decode reads, so a renamed key has to change in
// both. One Box can be reached through child and through payload at once, which is how the tests
// check sharing.
class Box : public KeyedArchivable {
public:
    QString name;
    QVariant payload;
    std::shared_ptr<Box> child;
    QString archiveClassName() const override { return QStringLiteral("Box"); }
    void encodeWithCoder(KeyedArchiver &c) const override
    {
        c.encodeString("name", name);
        c.encodeValue("payload", payload);
        c.encodeObject("child", child);
    }
    static KeyedArchivablePtr decode(KeyedUnarchiver &u)
    {
        auto b = std::make_shared<Box>();
        b->name = u.decodeString("name");
        b->payload = u.decodeValue("payload");
        b->child = u.decodeObjectOfClass<Box>("child");
        return b;
    }
};
}
// Lets a std::shared_ptr<Box> sit inside a QVariant, which the round-trip test needs to put the
// leaf into a list and take it out again. The macro has to stand at global scope, hence after the
// anonymous namespace.
Q_DECLARE_METATYPE(std::shared_ptr<Box>)

class KeyedArchiverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The name must equal what archiveClassName returns and what the allowed set holds, or a
        // written Box would not be found again.
        KeyedArchiver::registerClass("Box", &Box::decode);
        KeyedArchiver::registerVariantType<Box>("Box");
    }
    const QSet<QString> allowed{QStringLiteral("Box")};
};

TEST_F(KeyedArchiverTest, RoundTripKeepsTypesAndSharing)
{
    auto leaf = std::make_shared<Box>();
    leaf->name = "leaf";
    auto root = std::make_shared<Box>();
    root->name = "root";
    root->child = leaf;
    // The map mixes the plain kinds with a null and a nested list. The byte array is given its
    // length because its first byte is zero, and a constructor that looks for the terminator would
    // stop there.
    root->payload = QVariantMap{{"b", true},
                                {"i", qint64(7)},
                                {"r", 7.0},
                                {"s", QStringLiteral("text")},
                                {"d", QByteArray("\x00\xff", 2)},
                                {"n", QVariant()},
                                {"list", QVariantList{1, 2.5, QVariant::fromValue(leaf)}}};
    QYLError error;
    const QByteArray bytes = KeyedArchiver::archivedData(root, "root", &error);
    ASSERT_FALSE(bytes.isEmpty()) << error.description().toStdString();

    auto back = KeyedUnarchiver::unarchivedObjectOfClass<Box>(bytes, allowed, "root", &error);
    ASSERT_TRUE(back) << error.description().toStdString();
    EXPECT_EQ(back->name, "root");
    ASSERT_TRUE(back->child);
    EXPECT_EQ(back->child->name, "leaf");
    const QVariantMap p = back->payload.toMap();
    EXPECT_EQ(p.value("b").typeId(), QMetaType::Bool);
    // 7 and 7.0 compare equal as numbers, so the type ids are checked to show that the integer and
    // the double stay apart.
    EXPECT_EQ(p.value("i").typeId(), QMetaType::LongLong);
    EXPECT_EQ(p.value("r").typeId(), QMetaType::Double);
    EXPECT_EQ(p.value("d").toByteArray(), QByteArray("\x00\xff", 2));
    EXPECT_FALSE(p.value("n").isValid());
    const QVariantList list = p.value("list").toList();
    ASSERT_EQ(list.size(), 3);
    // The leaf was reachable twice, as the root's child and as the third list entry. Comparing
    // names would also accept two copies, so the pointers are compared.
    auto sharedLeaf = list.at(2).value<std::shared_ptr<Box>>();
    ASSERT_TRUE(sharedLeaf);
    EXPECT_EQ(sharedLeaf.get(), back->child.get());   // written once, shared again
}

TEST_F(KeyedArchiverTest, ClassesOutsideTheWhitelistAreNotBuilt)
{
    auto root = std::make_shared<Box>();
    root->name = "x";
    const QByteArray bytes = KeyedArchiver::archivedData(root);
    QYLError error;
    // With no class allowed even the root is refused, and the failure is reported through the
    // error as well as the empty result.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(bytes, {}, "root", &error));
    EXPECT_EQ(error.domain(), "KeyedArchiver");
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(bytes, {"Other"}, "root"));
    // The class is allowed here, so what makes this fail is the top-level key, which the archive
    // does not have.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(bytes, allowed, "wrongRoot"));
}

TEST_F(KeyedArchiverTest, TruncatedAndHostileBytesDecodeToAnError)
{
    auto root = std::make_shared<Box>();
    root->name = "x";
    root->child = std::make_shared<Box>();
    root->payload = QVariantList{1, 2, 3};
    const QByteArray good = KeyedArchiver::archivedData(root);
    // Tries each proper prefix, from no bytes up to one byte short. The full length is left out
    // because that archive is valid.
    for (int len = 0; len < good.size(); ++len) {
        QYLError error;
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(good.left(len), allowed, "root", &error)) << len;
        EXPECT_FALSE(error.isNull());
    }
    // Random bytes and random mutations never crash.
    QRandomGenerator rng(1234);
    // The generator has a fixed seed, so a failing round can be repeated.
    for (int round = 0; round < 2000; ++round) {
        QByteArray bad = good;
        // bounded(4) gives 0 to 3, so 1 to 4 bytes are overwritten. A byte may be hit twice or
        // receive the value it already had.
        const int flips = 1 + int(rng.bounded(4));
        for (int f = 0; f < flips; ++f) bad[int(rng.bounded(bad.size()))] = char(rng.bounded(256));
        // The result is ignored on purpose: a changed byte, for example inside the name's text,
        // can still leave an archive that decodes.
        KeyedUnarchiver::unarchivedObject(bad, allowed, "root");
    }

    // A reference cycle, an out-of-range reference and a deep nesting are refused.
    auto archiveWith = [](const QCborArray &objects, const QCborValue &top) {
        // Builds the outer map around the given parts, so the cases below differ just in the
        // object table and the top value.
        QCborMap m;
        m.insert(QStringLiteral("$archiver"), QStringLiteral("FolivexKeyedArchiver"));
        m.insert(QStringLiteral("$version"), 1);
        m.insert(QStringLiteral("$top"), QCborMap{{QStringLiteral("root"), top}});
        m.insert(QStringLiteral("$objects"), objects);
        return m.toCborValue().toCbor();
    };
    const QCborValue ref0(QCborTag(0x464F), 0);
    // Object 0 names itself as its child, so following references without a check would never end.
    QCborMap selfRef{{QStringLiteral("$class"), QStringLiteral("Box")}, {QStringLiteral("child"), ref0}};
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(archiveWith(QCborArray{selfRef}, ref0), allowed));
    // The reference asks for index 5 of an empty object table.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(archiveWith(QCborArray{}, QCborValue(QCborTag(0x464F), 5)), allowed));
    QCborValue deep = QCborArray{};
    // Each pass wraps the previous value in one more array, giving 2001 nested arrays at the end.
    for (int i = 0; i < 2000; ++i) deep = QCborArray{deep};
    // Starts as true, so the expectation holds only if the call itself clears it.
    bool ok = true;
    KeyedUnarchiver::unarchivedValue(archiveWith(QCborArray{}, deep), allowed, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(KeyedArchiverTest, EmptyTextAndBytesReadBackEmptyNotNull)
{
    // An empty text or byte string is a value; null is the archive's null or a missing key.
    auto root = std::make_shared<Box>();
    root->name = QString(QLatin1String(""));
    root->payload = QVariantList{QString(QLatin1String("")), QByteArray(""), QVariant()};
    const QByteArray bytes = KeyedArchiver::archivedData(root);
    auto back = KeyedUnarchiver::unarchivedObjectOfClass<Box>(bytes, allowed);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->name.isEmpty());
    // isEmpty() is also true for a null QString, so this is the check that tells the two apart.
    EXPECT_FALSE(back->name.isNull());
    const QVariantList list = back->payload.toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].typeId(), QMetaType::QString);
    EXPECT_FALSE(list[0].toString().isNull());
    EXPECT_EQ(list[1].typeId(), QMetaType::QByteArray);
    EXPECT_FALSE(list[1].toByteArray().isNull());
    EXPECT_FALSE(list[2].isValid());
    // Archived again, the same bytes.
    EXPECT_EQ(KeyedArchiver::archivedData(back), bytes);
}

TEST_F(KeyedArchiverTest, UnarchivableValueFailsTheArchive)
{
    QYLError error;
    // QSize fits in a QVariant but is not registered with the archiver here. The whole archive
    // fails with empty bytes and an error, instead of leaving the value out.
    const QByteArray bytes = KeyedArchiver::archivedValue(QVariant::fromValue(QSize(1, 2)), "root", &error);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(error.isNull());
}

TEST(KeyedArchiverFuzzInputs, SeedsAndFuzzerFindingsDecodeOrFailCleanly)
{
    // The fuzzer's seed corpus (archives the kit writes) and every input it found a fault
    // with, through the same run as the fuzzer (tests/fuzz/KeyedUnarchiverFuzzBody.h): the
    // kit's classes decode, and what decodes archives again stably.
    const QString root = QStringLiteral(FOLIVEX_TESTS_SOURCE_DIR "/fuzz/keyed_unarchiver");
    int count = 0;
    for (const QString &folder : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
        for (QDirIterator it(QDir(root).filePath(folder), QDir::Files); it.hasNext();) {
            const QString path = it.next();
            SCOPED_TRACE(path.toStdString());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The shared body answers with an empty text when all is well; otherwise its message
            // shows up in the failure, next to the traced path.
            EXPECT_EQ(KeyedUnarchiverFuzz::exerciseKeyedUnarchiver(f.readAll()).toStdString(), "");
            ++count;
        }
    }
    // A missing or empty folder yields no files, and the loop would then pass without having
    // checked anything.
    EXPECT_GT(count, 0);
}
