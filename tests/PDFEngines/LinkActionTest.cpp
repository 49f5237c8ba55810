// Link actions made from action dictionaries and destinations: the kind of every "S", the
// texts the kinds carry (URI, name, file, script), destinations by page reference, page
// index and name, and the archive round trip of each class.
#include "PDFEngines/QYLLinkAction.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/KeyedArchiver.h"

#include <gtest/gtest.h>

namespace {

QVariantMap dict(std::initializer_list<std::pair<const char *, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &[key, value] : entries) map.insert(QString::fromLatin1(key), value);
    return map;
}

QVariant name(const char *text) { return QYLPDFValue::name(QString::fromLatin1(text)); }

QString textOf(const QYLLinkActionPtr &action)
{
    if (auto a = std::dynamic_pointer_cast<QYLLinkActionWithText>(action)) return a->text();
    return QString();
}

TEST(LinkAction, EachActionDictionaryGivesItsKindAndText)
{
    const QVariant page = QVariant::fromValue(QYLIndirectObject::create(7, 0));
    struct Case {
        const char *name;
        QVariant action;
        qint32 kind;
        QString text;
    } cases[] = {
        { "go-to", dict({ { "S", name("GoTo") }, { "D", QVariantList { page, name("Fit") } } }), 0, {} },
        { "URI", dict({ { "S", name("URI") }, { "URI", QStringLiteral("https://example.org/") } }), 1, "https://example.org/" },
        { "URI as bytes", dict({ { "S", name("URI") }, { "URI", QByteArray("http://a/\xe9") } }), 1, QString::fromLatin1("http://a/\xe9") },
        { "reset form", dict({ { "S", name("ResetForm") } }), 2, {} },
        { "submit form", dict({ { "S", name("SubmitForm") } }), 3, {} },
        { "script", dict({ { "S", name("JavaScript") }, { "JS", QStringLiteral("app.alert(1)") } }), 4, "app.alert(1)" },
        { "named", dict({ { "S", name("Named") }, { "N", name("NextPage") } }), 5, "NextPage" },
        { "unknown kind", dict({ { "S", name("Movie") } }), 6, {} },
        { "no kind", dict({}), 6, {} },
        { "no dictionary", QVariant(QStringLiteral("GoTo")), 6, {} },
        { "remote go-to, file string", dict({ { "S", name("GoToR") }, { "F", QStringLiteral("other.pdf") }, { "D", QVariantList { qint64(0), name("Fit") } } }), 7, "other.pdf" },
        { "remote go-to, file spec", dict({ { "S", name("GoToR") }, { "F", dict({ { "F", QStringLiteral("a.pdf") }, { "UF", QStringLiteral("ä.pdf") } }) } }), 7, QStringLiteral("ä.pdf") },
        { "launch", dict({ { "S", name("Launch") }, { "F", dict({ { "F", QStringLiteral("run.sh") } }) } }), 8, "run.sh" },
        { "launch, Windows file", dict({ { "S", name("Launch") }, { "Win", dict({ { "F", QStringLiteral("setup.exe") } }) } }), 8, "setup.exe" },
    };
    for (const Case &c : cases) {
        const QYLLinkActionPtr action = QYLLinkAction::linkActionFromActionDict(c.action);
        ASSERT_TRUE(action) << c.name;
        EXPECT_EQ(action->kind(), c.kind) << c.name;
        EXPECT_EQ(textOf(action), c.text) << c.name;
    }
    auto uri = std::dynamic_pointer_cast<QYLLinkActionURI>(QYLLinkAction::linkActionFromActionDict(cases[1].action));
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->URI(), QStringLiteral("https://example.org/"));
    auto launch = std::dynamic_pointer_cast<QYLLinkActionLaunch>(QYLLinkAction::linkActionFromActionDict(cases[12].action));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->file(), QStringLiteral("run.sh"));
    EXPECT_EQ(QYLLinkAction::emptyLinkAction()->kind(), 6);
}

TEST(LinkAction, DestinationsByReferenceIndexAndName)
{
    const auto ref = QYLIndirectObject::create(12, 0);
    const QYLLinkActionGoToPtr byRef =
        QYLLinkAction::linkActionFromDest(QVariantList { QVariant::fromValue(ref), name("XYZ"), qint64(10), 700.0, QVariant() });
    ASSERT_TRUE(byRef->linkDest());
    EXPECT_EQ(byRef->linkDest()->pageRef()->num(), 12);
    EXPECT_EQ(byRef->linkDest()->destKind(), QYLLinkDest::XYZ);
    EXPECT_TRUE(byRef->linkDest()->changeLeft());
    EXPECT_TRUE(byRef->linkDest()->changeTop());
    EXPECT_FALSE(byRef->linkDest()->changeZoom());
    EXPECT_EQ(byRef->linkDest()->edgeInsets().top, 700.0);

    const QYLLinkActionGoToPtr byIndex = QYLLinkAction::linkActionFromDest(QVariantList { qint64(3), name("FitH"), 500.0 });
    ASSERT_TRUE(byIndex->linkDest());
    EXPECT_FALSE(byIndex->linkDest()->isPageRef());
    EXPECT_EQ(byIndex->linkDest()->pageNo(), 3);
    EXPECT_EQ(byIndex->linkDest()->destKind(), QYLLinkDest::FitH);

    EXPECT_EQ(QYLLinkAction::linkActionFromDest(name("Chapter1"))->namedDest(), QStringLiteral("Chapter1"));
    EXPECT_EQ(QYLLinkAction::linkActionFromDest(QStringLiteral("Chapter2"))->namedDest(), QStringLiteral("Chapter2"));
    // A destination of no usable form leads nowhere.
    for (const QVariant &bad : { QVariant(), QVariant(QVariantList {}), QVariant(QVariantList { name("Fit") }), QVariant(qint64(4)) }) {
        const QYLLinkActionGoToPtr action = QYLLinkAction::linkActionFromDest(bad);
        EXPECT_FALSE(action->linkDest());
        EXPECT_TRUE(action->namedDest().isEmpty());
    }
}

TEST(LinkAction, EveryClassArchivesAndReadsBack)
{
    const QVariantList actions {
        dict({ { "S", name("URI") }, { "URI", QStringLiteral("https://example.org/") } }),
        dict({ { "S", name("Named") }, { "N", name("LastPage") } }),
        dict({ { "S", name("GoToR") }, { "F", QStringLiteral("b.pdf") } }),
        dict({ { "S", name("Launch") }, { "F", QStringLiteral("c.pdf") } }),
        dict({ { "S", name("JavaScript") }, { "JS", QStringLiteral("1+1") } }),
        dict({ { "S", name("SubmitForm") } }),
        dict({ { "S", name("Sound") } }),
    };
    for (const QVariant &dictionary : actions) {
        const QYLLinkActionPtr action = QYLLinkAction::linkActionFromActionDict(dictionary);
        const QByteArray bytes = KeyedArchiver::archivedData(action);
        ASSERT_FALSE(bytes.isEmpty()) << action->archiveClassName().toStdString();
        const auto back = std::dynamic_pointer_cast<QYLLinkAction>(KeyedUnarchiver::unarchivedObject(bytes, QYLPDFValue::archiveClasses()));
        ASSERT_TRUE(back) << action->archiveClassName().toStdString();
        EXPECT_EQ(back->kind(), action->kind());
        EXPECT_EQ(textOf(back), textOf(action));
    }
}

} // namespace
