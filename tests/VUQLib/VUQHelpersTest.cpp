// The in-house helper library's widget-free part: validators and string helpers.
#include "VUQLib/Common/VUQStringExtension.h"
#include "VUQLib/Common/VUQValidateHelper.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

using namespace VUQStringExtension;

namespace {
// The URL pattern as the validator describes it, run by a backtracking matcher; used
// only on short inputs to check that the one-pass test decides the same language.
bool originalUrlPattern(const QString &s)
{
    static const QRegularExpression re(
        QStringLiteral("\\A(?:(http|https)://((\\w)*|([0-9]*)|([-|_])*)+([-|\\.|;|/|?|=|%|#|+|&|:]((\\w)*|([0-9]*)|([-|_|#|%|+])*))+)\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re.match(s.toLower()).hasMatch();
}
}

TEST(VUQValidateHelper, UrlAnswersMatchThePatternOnOrdinaryCases)
{
    const QStringList cases = {
        "http://example.com",        "https://example.com/path?q=1&r=2", "HTTP://EXAMPLE.COM",
        "http://example",            "http://",                          "https://",
        "ftp://example.com",         "http://exa mple.com",              "http://a-b.c",
        "http://a_b",                "http://-",                         "http://x.y/z#frag",
        "https://x.y:8080/p;q",      "http://x.y/%20",                   "http://x.y/~user",
        "http://x.y/a!b",            "http:/example.com",                "example.com",
        "http://x|y",                "http://12345",                     "http://123.45",
        "https://dé.fr/été",         "",                                 "http://a.b/c+d",
    };
    for (const QString &c : cases)
        EXPECT_EQ(VUQValidateHelper::isUrl(c), originalUrlPattern(c)) << c.toStdString();
    // Fixed answers, so that a mistake shared by the validator and the pattern above would still
    // show.
    EXPECT_TRUE(VUQValidateHelper::isUrl("HTTPS://Example.COM/x"));
    EXPECT_FALSE(VUQValidateHelper::isUrl(QString()));
}

TEST(VUQValidateHelper, UrlOnLongHostileInputIsAnsweredAtOnce)
{
    // Long runs of word characters ending in a character the pattern refuses make a
    // backtracking matcher explore exponentially many splits.
    const QString hostile = QStringLiteral("http://") + QString(5000, QLatin1Char('a')) + QStringLiteral("!");
    // Replacing each pair of underscores gives 1250 times "_-". A hyphen can belong to the host
    // part or act as a separator, which multiplies the possible splits, and the final space makes
    // all of them fail.
    const QString hostile2 = QStringLiteral("http://") + QString(2500, QLatin1Char('_')).replace("__", "_-") + QStringLiteral(" ");
    QElapsedTimer t;
    // One timer spans the three calls, so together they must stay under 1000 ms.
    t.start();
    EXPECT_FALSE(VUQValidateHelper::isUrl(hostile));
    EXPECT_FALSE(VUQValidateHelper::isUrl(hostile2));
    // The closing slash is the required separator, so this long input is accepted: length alone
    // must not lead to a refusal.
    EXPECT_TRUE(VUQValidateHelper::isUrl(QStringLiteral("http://") + QString(5000, QLatin1Char('a')) + "/"));
    EXPECT_LT(t.elapsed(), 1000);
}

TEST(VUQValidateHelper, PatternTests)
{
    struct Case { bool (*fn)(const QString &); QString input; bool expected; };
    // Null and empty are different inputs: isNumber accepts "" but refuses QString(), while
    // isBlank accepts the null string. Keep both rows when changing the table.
    const Case cases[] = {
        {VUQValidateHelper::isNumber, "", true},
        {VUQValidateHelper::isNumber, "0123", true},
        {VUQValidateHelper::isNumber, "12a", false},
        {VUQValidateHelper::isNumber, QString(), false},
        {VUQValidateHelper::isBlank, " \n\t ", true},
        {VUQValidateHelper::isBlank, QString(), true},
        {VUQValidateHelper::isBlank, " x ", false},
        {VUQValidateHelper::isNilOrEmpty, " ", false},
        {VUQValidateHelper::isNilOrEmpty, "", true},
        {VUQValidateHelper::isPhoneNumber, "12 34\t56", true},
        {VUQValidateHelper::isPhoneNumber, "+1234", false},
        {VUQValidateHelper::isEmailAddress, "john.doe+x@mail.example.org", true},
        {VUQValidateHelper::isEmailAddress, "john@localhost", false},
        {VUQValidateHelper::isEmailAddress, "john@mail.example.museum", false},
        {VUQValidateHelper::isAlphaNumeric, "abc123", true},
        {VUQValidateHelper::isAlphaNumeric, "abc.123", false},
        {VUQValidateHelper::isAlphaNumericWithDot, "abc.123", true},
        {VUQValidateHelper::isAlphaNumericWithDot, "abc-123", false},
    };
    for (const Case &c : cases) EXPECT_EQ(c.fn(c.input), c.expected) << c.input.toStdString();
    // isDate takes a format as well, so it does not fit the table's function pointer.
    EXPECT_TRUE(VUQValidateHelper::isDate("2021-03-04", "yyyy-MM-dd"));
    EXPECT_FALSE(VUQValidateHelper::isDate("2021-13-04", "yyyy-MM-dd"));
}

TEST(VUQStringExtension, JoinWrapsEachElementWithSeparatorsBetween)
{
    // The arguments after the list are separator, prefix and suffix. The separator stands only
    // between elements, so an empty list gives an empty string.
    EXPECT_EQ(stringByJoinStringInArray(QStringList{"a", "b", "c"}, ",", "'", "'"), "'a','b','c'");
    EXPECT_EQ(stringByJoinStringInArray(QVariantList{"a", 2, 3.5}, "|"), "a|2|3.5");
    EXPECT_EQ(stringByJoinStringInArray(QStringList{}, ","), "");
    EXPECT_TRUE(containsString("Hello World", "WORLD"));
    EXPECT_FALSE(containsString("Hello", "bye"));
}

TEST(VUQStringExtension, UrlEncodingAndQueries)
{
    // The letter é becomes its two UTF-8 bytes, C3 and A9, each escaped on its own.
    EXPECT_EQ(URLEncodeUTF8String("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    // The percent sign passes unescaped, so the result does not tell a literal percent from an
    // escape.
    EXPECT_EQ(URLEncodeUTF8String("-_.!~*'()%#"), "-_.!~*'()%#");
    EXPECT_EQ(URLEncodeUTF8String(";/?:@&=$+{}<>,"), "%3B%2F%3F%3A%40%26%3D%24%2B%7B%7D%3C%3E%2C");
    // With no ASCII form for é the answer is null, which a caller can tell from an empty result.
    EXPECT_TRUE(URLEncodeASCIIString("é").isNull());
    // Pairs come out in key order, not in the order written, and values are encoded.
    EXPECT_EQ(stringQueryFromParams({{"b", "x y"}, {"a", 1}}), "a=1&b=x%20y");
    EXPECT_EQ(stringQueryFromParams({}), "");
}

TEST(VUQStringExtension, TemplatesFillTypedPlaceholders)
{
    // Points the template lookup at a folder this test fills itself.
    qputenv("FOLIVEX_RESOURCES", TestSupport::home().toUtf8() + "/res");
    ASSERT_TRUE(TestSupport::writeFile(TestSupport::home() + "/res/t.html",
                                       "<p>%@ has %d pages (%ld%%) %f %q</p>"));
    ASSERT_TRUE(TestSupport::writeFile(TestSupport::home() + "/res/v.html", "Dear NAME, NAME owes AMOUNT"));
    // Each known placeholder takes the next argument: %f prints six decimals, %% prints one
    // percent sign, and the unknown %q stays as text.
    EXPECT_EQ(stringWithTemplate("t.html", QVariantList{"Doc", 12, qint64(50), 1.5}),
              "<p>Doc has 12 pages (50%) 1.500000 %q</p>");
    // Too few arguments leave the placeholders empty instead of reading past the list.
    EXPECT_EQ(stringWithTemplate("t.html", QVariantList{"Doc"}), "<p>Doc has  pages (%)  %q</p>");
    // With a map the keys themselves are the placeholders, and each occurrence is replaced, as
    // both NAMEs show.
    EXPECT_EQ(stringWithTemplate("v.html", QVariantMap{{"NAME", "Ann"}, {"AMOUNT", "5"}}), "Dear Ann, Ann owes 5");
    EXPECT_TRUE(stringWithTemplate("missing.html", QVariantList{}).isNull());
    // Later tests in the same process would otherwise look for resources in this test's folder.
    qunsetenv("FOLIVEX_RESOURCES");
}

TEST(VUQStringExtension, HomeRelativePathsRespectComponentBoundaries)
{
    const QString home = QDir::cleanPath(AppPaths::home());
    EXPECT_EQ(stringByRelativeHomePath(home + "/Documents/a.pdf"), "~/Documents/a.pdf");
    // The path is normalised before the comparison, so dot segments and doubled slashes do not
    // hide that it lies in the home folder.
    EXPECT_EQ(stringByRelativeHomePath(home + "/./Documents/../Documents//a.pdf"), "~/Documents/a.pdf");
    EXPECT_EQ(stringByRelativeHomePath(home), "~");
    // A sibling whose name merely starts with the home's name is not inside it.
    EXPECT_EQ(stringByRelativeHomePath(home + "beer/a.pdf"), home + "beer/a.pdf");
    // Outside the home folder the path is still normalised, but gets no tilde.
    EXPECT_EQ(stringByRelativeHomePath("/elsewhere/x/../a.pdf"), "/elsewhere/a.pdf");
}
