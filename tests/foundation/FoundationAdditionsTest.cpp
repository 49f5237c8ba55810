// String, digest, number, JSON, date, closure and introspection additions.
#include "foundation/QYLBlockAdditions.h"
#include "foundation/QYLCryptoAdditions.h"
#include "foundation/QYLDateAdditions.h"
#include "foundation/QYLJSONAdditions.h"
#include "foundation/QYLNullAdditions.h"
#include "foundation/QYLNumberAdditions.h"
#include "foundation/QYLObjectAdditions.h"
#include "foundation/QYLStringAdditions.h"
#include "TestSupport.h"
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
}

TEST(StringAdditions, IdentifiersAndTexts)
{
    const QRegularExpression uuidForm(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = QYLExtension::stringWithNewUUID(), b = QYLExtension::stringWithNewUUID();
    EXPECT_TRUE(uuidForm.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(QYLExtension::stringWith8RandomChars()).hasMatch());

    EXPECT_TRUE(QYLExtension::stringIsNullOrEmpty(QString()));
    EXPECT_TRUE(QYLExtension::stringIsNullOrEmpty(QStringLiteral("")));
    EXPECT_FALSE(QYLExtension::stringIsNullOrEmpty(QStringLiteral(" ")));

    EXPECT_EQ(QYLExtension::stringByCapitalizedFirstLetter(QStringLiteral("hello wORLD")), QStringLiteral("Hello wORLD"));
    EXPECT_EQ(QYLExtension::stringByCapitalizedFirstLetter(QString()), QStringLiteral(""));
    EXPECT_FALSE(QYLExtension::isName(QStringLiteral("Type")));
    EXPECT_EQ(QYLExtension::content(QStringLiteral("Type")), QStringLiteral("Type"));
}

TEST(CryptoAdditions, DigestsCoverEveryUTF8Byte)
{
    EXPECT_EQ(Crypto::sha1(QStringLiteral("abc")), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(Crypto::md5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(Crypto::sha256(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // Two paths that differ only after the first UTF-16-length bytes of their UTF-8 form
    // name two different cache folders.
    const QString p1 = QStringLiteral("/Documents/\u00e9t\u00e9/a.pdf"), p2 = QStringLiteral("/Documents/\u00e9t\u00e9/b.pdf");
    EXPECT_NE(Crypto::sha1(p1), Crypto::sha1(p2));
    EXPECT_EQ(Crypto::sha1(p1), QString::fromLatin1(QCryptographicHash::hash(p1.toUtf8(), QCryptographicHash::Sha1).toHex()));
    EXPECT_EQ(Crypto::sha256(p1).size(), 64);
}

TEST(NumberAndNullAdditions, KindsStayApart)
{
    struct Case { QVariant v; bool isBool, isInt, isFloat; };
    const Case cases[] = {
        {QVariant(true), true, false, false},
        {QVariant(int(3)), false, true, false},
        {QVariant(qint64(3)), false, true, false},
        {QVariant(3.0), false, false, true},
        {QVariant(3.0f), false, false, true},
        {QVariant(QStringLiteral("3")), false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QYLExtension::isBool(c.v), c.isBool) << c.v.typeName();
        EXPECT_EQ(QYLExtension::isInt(c.v), c.isInt) << c.v.typeName();
        EXPECT_EQ(QYLExtension::isFloat(c.v), c.isFloat) << c.v.typeName();
    }
    EXPECT_FALSE(QYLExtension::objectForKey(QVariant(), QStringLiteral("Type")).isValid());
    EXPECT_FALSE(QYLExtension::objectForKey(QVariant::fromValue(nullptr), QStringLiteral("Type")).isValid());
    EXPECT_EQ(QYLExtension::objectForKey(QVariantMap{{"Type", 1}}, QStringLiteral("Type")), QVariant(1));
}

TEST(JSONAdditions, RoundTripAndInvalidText)
{
    const QVariantMap object{{"a", 1}, {"b", QVariantList{true, QStringLiteral("x")}}};
    const QString text = JSONExtension::stringWithJSONObject(object);
    EXPECT_EQ(text, QStringLiteral("{\"a\":1,\"b\":[true,\"x\"]}"));
    EXPECT_EQ(JSONExtension::JSONObjectWithString(text).toMap().value("b").toList().at(1), QVariant(QStringLiteral("x")));
    EXPECT_TRUE(JSONExtension::stringWithJSONObject(QVariant()).isNull());
    EXPECT_FALSE(JSONExtension::JSONObjectWithString(QString()).isValid());
    EXPECT_FALSE(JSONExtension::JSONObjectWithString(QStringLiteral("{\"a\":")).isValid());
}

TEST(DateAdditions, PDFDates)
{
    struct Case { const char *text; QDateTime expected; };   // invalid expected: no date
    const Case cases[] = {
        {"D:20131231235959+01'00'", utc(2013, 12, 31, 22, 59, 59)},
        {"D:20131231235959Z", utc(2013, 12, 31, 23, 59, 59)},
        {"D:20131231235959+00'00'", utc(2013, 12, 31, 23, 59, 59)},
        {"D:20140101065959+07'00'", utc(2013, 12, 31, 23, 59, 59)},
        {"D:20131231235959-05'30'", utc(2014, 1, 1, 5, 29, 59)},
        {"D:20131231235959+01'00", utc(2013, 12, 31, 22, 59, 59)},    // no closing apostrophe
        {"D:20131231235959+ 01' 00'", utc(2013, 12, 31, 22, 59, 59)}, // blanks in the zone
        {"D : 20131231235959Z", utc(2013, 12, 31, 23, 59, 59)},       // blanks around the colon
        {"D:20131231235959", {}},            // no zone
        {"D:201312312359+01'00'", {}},       // no seconds
        {"D:20131231235959+0100", {}},       // too few characters after the hours
        {"D:20131231235959+01:00", {}},      // a colon
        {"D:20131231235959z", {}},           // lower-case z
        {"D:2013", {}},                      // only a year
        {"20131231235959Z", {}},             // no prefix
        {"D:2013123123595999+01'00'", {}},   // extra digits
        {"D:20131331235959Z", {}},           // month 13
        {"", {}},
    };
    for (const Case &c : cases) {
        const QDateTime got = PDFAdditions::dateFromPDFDateString(QString::fromLatin1(c.text));
        if (c.expected.isValid()) {
            EXPECT_EQ(got, c.expected) << c.text;
            EXPECT_EQ(got.timeSpec(), Qt::UTC) << c.text;
        } else {
            EXPECT_FALSE(got.isValid()) << c.text << " gave " << got.toString(Qt::ISODate).toStdString();
        }
    }
    EXPECT_FALSE(PDFAdditions::dateFromPDFDateCString(nullptr).isValid());
    EXPECT_FALSE(PDFAdditions::dateFromPDFDateString(QString()).isValid());

    EXPECT_EQ(PDFAdditions::PDFDateString(utc(2014, 1, 2, 3, 4, 5)), QStringLiteral("D:20140102030405+00'00'"));
    EXPECT_EQ(PDFAdditions::PDFDateString(utc(2014, 1, 1, 0, 0, 0, 700)), QStringLiteral("D:20140101000000+00'00'"));
    // Written in UTC whatever the date's own zone.
    const QDateTime plusTwo = QDateTime(QDate(2014, 1, 2), QTime(5, 4, 5), Qt::OffsetFromUTC, 7200);
    EXPECT_EQ(PDFAdditions::PDFDateString(plusTwo), QStringLiteral("D:20140102030405+00'00'"));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    EXPECT_EQ(PDFAdditions::dateFromPDFDateString(PDFAdditions::PDFDateString(now)), now);
}

TEST(DateAdditions, ISO8601Dates)
{
    struct Case { const char *text; QDateTime expected; };
    const Case cases[] = {
        {"2013-12-31T23:59:59+01:00", utc(2013, 12, 31, 22, 59, 59)},
        {"2013-12-31T23:59:59+0100", utc(2013, 12, 31, 22, 59, 59)},
        {"2013-12-31T23:59:59Z", utc(2013, 12, 31, 23, 59, 59)},
        {"2013-12-31T23:59:59-0230", utc(2014, 1, 1, 2, 29, 59)},
        {"2013-12-31T23:59:59", {}},
        {"2013-12-31 23:59:59Z", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const QDateTime got = PDFAdditions::dateFromISO8601String(QString::fromLatin1(c.text));
        if (c.expected.isValid()) EXPECT_EQ(got, c.expected) << c.text;
        else EXPECT_FALSE(got.isValid()) << c.text;
    }
    EXPECT_EQ(PDFAdditions::ISO8601String(utc(2014, 1, 1, 0, 0, 0, 700)), QStringLiteral("2014-01-01T00:00:00Z"));
    EXPECT_TRUE(PDFAdditions::ISO8601String(QDateTime()).isNull());
}

TEST(BlockAdditions, MainThreadRunsInlineOthersQueue)
{
    ASSERT_TRUE(QYLBlock::isInMainThread());
    bool ranInline = false;
    QYLBlock::performBlockOnMainThread([&] { ranInline = true; });
    EXPECT_TRUE(ranInline);

    std::atomic<bool> onBackground{false}, backOnMain{false}, waited{false};
    QYLBlock::performBlockOnBackground([&] {
        onBackground = !QYLBlock::isInMainThread();
        QYLBlock::performBlockOnMainThread([&] { backOnMain = QYLBlock::isInMainThread(); });
    });
    EXPECT_TRUE(TestSupport::waitFor([&] { return backOnMain.load(); }));
    EXPECT_TRUE(onBackground);

    std::atomic<bool> done{false};
    QYLBlock::performBlockOnBackground([&] {
        QYLBlock::performBlockOnMainThread([&] { waited = true; }, true);
        done = waited.load();   // the wait returned only after the closure ran
    });
    EXPECT_TRUE(TestSupport::waitFor([&] { return done.load(); }));
}

namespace {
class Base : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QObject *owner READ owner)
public:
    QString title() const { return QStringLiteral("base"); }
    QObject *owner() const { return nullptr; }
};
class Derived : public Base {
    Q_OBJECT
    Q_PROPERTY(int size READ size)
public:
    int size() const { return 7; }
    Q_INVOKABLE void refresh() {}
};
}

TEST(ObjectAdditions, PropertiesOverTheClassChain)
{
    Derived d;
    const QVariantMap all = NSObjectExtension::propertiesDictionary(&d);
    EXPECT_EQ(all.value("size"), QVariant(7));
    EXPECT_EQ(all.value("title"), QVariant(QStringLiteral("base")));
    EXPECT_TRUE(all.contains("owner"));
    EXPECT_FALSE(all.contains("objectName")) << "the root class's own properties are left out";
    EXPECT_FALSE(NSObjectExtension::propertiesDictionaryWithoutNull(&d).contains("owner"));
    EXPECT_EQ(NSObjectExtension::methodsArray(&d), QStringList{QStringLiteral("refresh")});
}

#include "FoundationAdditionsTest.moc"
