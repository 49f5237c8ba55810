// Util: size, date, colour and rich-text texts, URL parameters, supported file types and
// the annotation author.
#include "foundation/QYLURLDecoding.h"
#include "foundation/QYLWebDocumentFormats.h"
#include "foundation/Util.h"
#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>
#include <gtest/gtest.h>

TEST(Util, SizeTexts)
{
    // A size moves to the next unit only when it is above 1024, not when it equals it. So 1024
    // stays "1024.00 B", while 1025 is divided once and reads "1.00 KB". The same edge shows one
    // unit up, where 1048576 bytes read "1024.00 KB". TB is the last unit, so larger sizes just
    // grow in front of it.
    const double TB = 1024.0 * 1024 * 1024 * 1024;
    const struct { double bytes; const char *text; } cases[] = {
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1024.00 B"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1024 * TB, "1024.00 TB"},
        {4096 * TB, "4096.00 TB"},   // stays in the last unit
    };
    for (const auto &c : cases) EXPECT_EQ(Util::transformedSizeValue(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(Util, NumbersAndVersions)
{
    // A leading number is enough for this check, whatever follows it. "00" is refused although "0"
    // passes, so callers can't use it to test for digits alone.
    EXPECT_TRUE(Util::isInteger("12abc"));
    EXPECT_TRUE(Util::isInteger("0"));
    EXPECT_TRUE(Util::isInteger("-5"));
    EXPECT_FALSE(Util::isInteger("00"));
    EXPECT_FALSE(Util::isInteger("abc"));
    // These version checks are lower bounds: 8.1 passes the check for 5 too, and 5.9 fails the one
    // for 6.0.
    EXPECT_TRUE(Util::isIOS5("8.1"));
    EXPECT_TRUE(Util::isIOS8orGreater("8.1"));
    EXPECT_FALSE(Util::isIOS7OrGreater("6.9"));
    EXPECT_TRUE(Util::checkiOSGreaterOrEqual5_0("5.0"));
    EXPECT_FALSE(Util::checkiOSGreaterOrEqual6_0("5.9"));
    EXPECT_EQ(Util::trimString("  a b \n"), "a b");
    // The text is made with the default locale, so its decimal separator is the one of the machine
    // running the test, not a fixed point.
    EXPECT_TRUE(Util::isNumeric(QLocale().toString(12.5)));
    EXPECT_FALSE(Util::isNumeric("twelve"));
}

TEST(Util, DatesAndPDFDates)
{
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(Util::checkDateIsToday(now));
    EXPECT_TRUE(Util::checkDateIsYesterday(now.addDays(-1)));
    EXPECT_TRUE(Util::getLastOpenFileFromDate(now).startsWith("Opened: Today "));
    EXPECT_TRUE(Util::getLastOpenFileFromDate(now.addDays(-1)).startsWith("Opened: Yesterday "));
    // Two days back is the nearest day that gets neither word. Its text is then the plain
    // modification date, joined to "Opened:" with no space added here.
    const QDateTime old = now.addDays(-2);
    EXPECT_EQ(Util::getLastOpenFileFromDate(old), "Opened:" + Util::getLastModifiedDataFromDate(old));

    const QDateTime t(QDate(2014, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(Util::PDFDateStringFromDate(t), "D:20140102030405+00'00'");
    // 10:04:05 at seven hours ahead of UTC is 03:04:05 UTC, the same instant as t. QDateTime
    // compares instants, so the offset has to be applied for this to hold.
    EXPECT_EQ(Util::dateFromPDFString("D:20140102100405+07'00'"), t);
    EXPECT_FALSE(Util::dateFromPDFString("2014").isValid());

    const QDateTime local(QDate(2014, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    // This variant takes the digits as local wall-clock time and ignores the zone suffix, so
    // +07'00' and Z give the same result. The "D:" prefix may be absent, but a text that stops
    // after the year gives an invalid date.
    EXPECT_EQ(Util::dateWithoutTimeZoneFromPDFString("D:20140102030405+07'00'"), local);
    EXPECT_EQ(Util::dateWithoutTimeZoneFromPDFString("20140102030405Z"), local);
    EXPECT_FALSE(Util::dateWithoutTimeZoneFromPDFString("D").isValid());
    EXPECT_FALSE(Util::dateWithoutTimeZoneFromPDFString("D:2014").isValid());
}

TEST(Util, HexColoursAndComponents)
{
    // Each pair of hex digits is one channel: 85 is 8 * 16 + 5 = 133. Upper and lower case mix
    // freely.
    EXPECT_EQ(Util::colorFromHexValue("FF8500").rgb(), QColor(255, 133, 0).rgb());
    EXPECT_EQ(Util::colorFromHexValue("0a0B0c").rgb(), QColor(10, 11, 12).rgb());
    EXPECT_EQ(Util::colorFromHexValue("G1zz10").rgb(), QColor(0, 0, 16).rgb());   // pairs without a hex digit give 0
    // A null string and an empty one differ: null gives transparent, which is a valid colour,
    // while empty gives an invalid QColor, as a text of the wrong length does.
    EXPECT_EQ(Util::colorFromHexValue(QString()), QColor(Qt::transparent));
    EXPECT_FALSE(Util::colorFromHexValue("FFF").isValid());
    EXPECT_FALSE(Util::colorFromHexValue("").isValid());

    const QYLColorComponents orange = Util::rgbColorFromColor(QColor(255, 133, 0));
    EXPECT_EQ(orange.r, 255);
    EXPECT_EQ(orange.g, 133);
    EXPECT_EQ(orange.b, 0);
    EXPECT_NEAR(orange.green, 133 / 255.0, 1e-6);
    EXPECT_EQ(orange.alpha, 1.0);
    // QColor keeps alpha in 16 bits, so 0.25 comes back as about 0.250004; the check needs a
    // tolerance.
    const QYLColorComponents gray = Util::rgbColorFromColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.25f));
    EXPECT_EQ(gray.r, gray.g);
    EXPECT_EQ(gray.g, gray.b);
    EXPECT_NEAR(gray.alpha, 0.25, 1e-4);
    // The whole-number channels are cut off, not rounded: 0.5 * 255 = 127.5 gives 127. The
    // fractions keep the exact input.
    const QYLColorComponents white = Util::rgbColorFromColor(QYLColor::gray(0.5, 0.75));
    EXPECT_EQ(white.r, 127);
    EXPECT_EQ(white.g, 127);
    EXPECT_EQ(white.b, 127);
    EXPECT_EQ(white.green, 0.5);
    EXPECT_EQ(white.alpha, 0.75);
    // CMYK is not converted. All channels come back as 0, and so does alpha although the colour
    // was made with 1; an invalid QColor gives the same.
    const QYLColorComponents cmyk = Util::rgbColorFromColor(QYLColor::cmyk(0.1, 0.2, 0.3, 0.4, 1));
    EXPECT_EQ(cmyk.r + cmyk.g + cmyk.b, 0);
    EXPECT_EQ(cmyk.alpha, 0.0);
    const QYLColorComponents clear = Util::rgbColorFromColor(QColor());
    EXPECT_EQ(clear.r + clear.g + clear.b, 0);
    EXPECT_EQ(clear.alpha, 0.0);
}

TEST(Util, BodyOfHTML)
{
    // The title and the text after the closing tag are there to be dropped. The body tag has to
    // keep its attributes, quoted or not.
    const QString html = "<html><head><title>x</title></head><body style=\"a\" dir=rtl>Hi <b>there</b></body> tail</html>";
    EXPECT_EQ(Util::getBodyTagHTML(html), "<body style=\"a\" dir=rtl>");
    EXPECT_EQ(Util::flattenHTML(html), "<body style=\"a\" dir=rtl>Hi <b>there</b></body>");
    EXPECT_EQ(Util::getBodyTagHTML("<p>no body</p>"), "");
    // Without a body tag the result is null, not just empty, so callers can tell it from a body
    // that was found. A body that is never closed gets its closing tag added.
    EXPECT_TRUE(Util::flattenHTML("<p>no body</p>").isNull());
    EXPECT_TRUE(Util::flattenHTML("").isNull());
    EXPECT_EQ(Util::flattenHTML("<body>open"), "<body>open</body>");
}

TEST(Util, UrlParameters)
{
    const Util util;
    // For mailto links the address becomes "recipient" and the query gives the rest. A value that
    // is not whole UTF-8 (%C3 alone), a part with two equals signs and a part with none are left
    // out, and a repeated key keeps its last value. For http links the parameters are those
    // between the semicolon and the question mark; the query is ignored.
    const struct {
        const char *url;
        QVariantMap expected;
    } cases[] = {
        {"mailto:ann@example.com?subject=Hello%20World&body=Line%0Atwo",
         {{"recipient", "ann@example.com"}, {"subject", "Hello World"}, {"body", "Line\ntwo"}}},
        {"mailto:ann@example.com", {{"recipient", "ann@example.com"}}},
        {"mailto:ann@example.com?subject=%C3%A9t%C3%A9&bad=%C3&x=1=2&cc", {{"recipient", "ann@example.com"}, {"subject", "été"}}},
        {"mailto:a@b.c?k=1&k=2", {{"recipient", "a@b.c"}, {"k", "2"}}},
        {"http://host/path;a=1&b=x%20y?q=z", {{"a", "1"}, {"b", "x y"}}},
        {"http://host/path?q=z", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(util.parameterDictionaryFromURL(QUrl(QString::fromLatin1(c.url))), c.expected) << c.url;
    // A byte that can't be UTF-8 makes the whole result null. A plus sign stays a plus and does
    // not become a space.
    EXPECT_TRUE(URLDecoding::URLDecodedString("%FF").isNull());
    EXPECT_EQ(URLDecoding::URLDecodedString("a+b%2B"), "a+b+");
}

TEST(Util, SupportedFileTypes)
{
    // The count is fixed here, so adding or removing a format has to change this number too.
    EXPECT_EQ(QYLWebDocumentFormats::supportedFormat().size(), 34);
    EXPECT_TRUE(Util::isFileTypeSupported("/x/Report.PDF"));
    EXPECT_TRUE(Util::isFileTypeSupported("notes.txt"));
    EXPECT_FALSE(Util::isFileTypeSupported("movie.mp4"));
    EXPECT_FALSE(Util::isFileTypeSupported("README"));
}

TEST(Util, AuthorComesFromTheSettingElseTheAccount)
{
    // The account this test runs as, as the system's passwd database holds it.
    const passwd *account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const QString accountName = Util::accountAuthorName(account->pw_gecos, account->pw_name);
    // Without this, the checks below could pass by comparing two empty names.
    ASSERT_FALSE(accountName.isEmpty());

    UserDefaults::standard().setString(Util::kAnnotationAuthorKey, "Ann");
    EXPECT_EQ(Util::getAuthor(), "Ann");
    // An empty setting counts like a missing one: both fall back to the account's name.
    UserDefaults::standard().setString(Util::kAnnotationAuthorKey, "");
    EXPECT_EQ(Util::getAuthor(), accountName);
    UserDefaults::standard().removeObject(Util::kAnnotationAuthorKey);
    EXPECT_EQ(Util::getAuthor(), accountName);
}

TEST(Util, AccountAuthorNameIsTheGecosFullNameElseTheLogin)
{
    // The name is the GECOS text before the first comma, with runs of spaces reduced to one and
    // the ends trimmed. If nothing is left, the login is used as it stands. An ampersand stands
    // for the login with a capital first letter, so "& Smith" with "jo" gives "Jo Smith". The
    // bytes are read as UTF-8.
    const struct { const char *gecos; const char *login; const char *name; } cases[] = {
        {"Ann Lee,Room 4,555-0100,555-0199,", "ann", "Ann Lee"},
        {"Ann Lee", "ann", "Ann Lee"},
        {"  Ann   Lee  ,x", "ann", "Ann Lee"},
        {"", "ann", "ann"},
        {",,,", "ann", "ann"},
        {"   ,Room 4", "ann", "ann"},
        {"& Smith,,,", "jo", "Jo Smith"},
        {"Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m,,,", "zoe", "Zo\u00eb \u00c5ngstr\u00f6m"},
        {"", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Util::accountAuthorName(QByteArray(c.gecos), QByteArray(c.login)), QString::fromUtf8(c.name))
            << c.gecos << " / " << c.login;
}

TEST(Util, WindowTitleNamesTheDocumentBeforeTheApplication)
{
    // Qt takes "[*]" in a window title as the place of the modified mark, and a doubled one as the
    // literal text. A name holding it is therefore doubled, so that the user sees it as written.
    // Markup is left as it is, and no document means the application's name alone.
    const struct { const char *document; const char *title; } cases[] = {
        {"", "Folivex"},
        {"Report.pdf", "Report.pdf \u2014 Folivex"},
        {"<b>Bold</b>.pdf", "<b>Bold</b>.pdf \u2014 Folivex"},
        {"Draft [*].pdf", "Draft [*][*].pdf \u2014 Folivex"},
    };
    for (const auto &c : cases) EXPECT_EQ(Util::windowTitle(QString::fromUtf8(c.document)), QString::fromUtf8(c.title)) << c.document;
}
