// The XFA datasets packet of a form: which node a field name reaches, what a value becomes,
// and what a hostile packet cannot do.
#include "FormFixtures.h"
#include "FormTestSupport.h"

#include <QFile>

using namespace FormTest;

namespace {

// Feeds forms with hand-made XFA arrays, changes values by field name and compares the XML that
// comes out. packet() wraps XML in a numbered stream object and xfaForm() puts the array into a
// form without fields. Most tests share kItems, whose three item nodes lie at two depths so that
// counting order matters. Since xfaDatasets() answers serialised bytes, the checks search for
// exact fragments, and a change in how the XML is written out would show up here too.
class XfaDatasetsTest : public FormTestBase { };

// The number becomes the stream's object number with generation 0, which is what
// xfaDatasetsIndirect() is compared with later.
QVariant packet(int num, const QByteArray &xml)
{
    auto stream = QYLStreamObject::create(num, 0, QVariantMap());
    stream->setStreamData(xml);
    return QYLPDFValue::fromObject(stream);
}

// The array alternates packet names and their streams. `extra` is taken by value, so adding the
// XFA entry leaves the caller's map as it was.
std::shared_ptr<QYLAcroForm> xfaForm(const QVariantList &xfa, QVariantMap extra = {})
{
    extra.insert("XFA", xfa);
    return formOf({}, extra);
}

// In document order the item nodes are a, b and c, with indexes 0, 1 and 2. The nested b stands
// between the two outer ones.
const QByteArray kItems = FormFixtures::datasetsPacket("<form1><item>a</item><group><item>b</item></group><item>c</item>"
                                                        "<name>n</name></form1>");

} // namespace

TEST_F(XfaDatasetsTest, NamesReachTheirNodes)
{
    struct Case {
        const char *name;
        QString field;
        QByteArray expected;   // the form1 element afterwards
    };
    // Holds the whole element, so a refused name that still altered a node, or added one, would
    // fail the comparison.
    const QByteArray unchanged = "<form1><item>a</item><group><item>b</item></group><item>c</item><name>n</name></form1>";
    const QList<Case> cases = {
        { "index 2 is the third node", "item[2]", "<form1><item>a</item><group><item>b</item></group><item>V</item><name>n</name></form1>" },
        { "no index is the first", "item", "<form1><item>V</item><group><item>b</item></group><item>c</item><name>n</name></form1>" },
        { "nested nodes count", "item[1]", "<form1><item>a</item><group><item>V</item></group><item>c</item><name>n</name></form1>" },
        { "an index past the end", "item[3]", unchanged },
        { "a negative index", "item[-1]", unchanged },
        { "no closing bracket", "item[1", unchanged },
        { "an XPath union", "a|//*", unchanged },
        { "a bracket alone", "x]", unchanged },
        { "a leading digit", "1a", unchanged },
        { "a space", "a b", unchanged },
        { "a prefixed name", "xfa:data", unchanged },
        { "an unknown name", "nothing", unchanged },
        { "an empty name", "", unchanged },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The template packet stands in front, so the datasets have to be found by the name before
        // their stream and not by position.
        auto form = xfaForm({ QStringLiteral("template"), packet(19, "<template/>"), QStringLiteral("datasets"), packet(20, kItems) });
        // Shows that the datasets were accepted before the update. An unchanged result then means
        // that the name reached no node, not that the form had no XFA.
        ASSERT_TRUE(form->isXFAForm());
        form->updateXFADatasetsWithName(c.field, QStringLiteral("V"));
        EXPECT_TRUE(form->xfaDatasets().contains(c.expected)) << form->xfaDatasets().toStdString();
        // Answers the reference of the datasets stream, 20, not the template's 19, whether or not
        // the name was found.
        EXPECT_EQ(form->xfaDatasetsIndirect(), (QYLObjectRef { 20, 0 }));
    }
}

TEST_F(XfaDatasetsTest, ValuesAreStoredAsText)
{
    auto form = xfaForm({ QStringLiteral("datasets"), packet(20, kItems) });
    // The value is plain text even where it looks like markup. Its &amp; is five literal
    // characters, so the ampersand is escaped once more and &amp;amp; is stored, while the quotes
    // need no escape inside an element.
    form->updateXFADatasetsWithName("name", QStringLiteral("<b>&amp; \"q\""));
    const QByteArray xml = form->xfaDatasets();
    EXPECT_TRUE(xml.contains("<name>&lt;b&gt;&amp;amp; \"q\"</name>")) << xml.toStdString();
    // The packet itself has no b element, so this tag could come only from a value inserted as
    // markup.
    EXPECT_FALSE(xml.contains("<b>"));
}

TEST_F(XfaDatasetsTest, PacketsWithoutUsableDatasetsGiveNoXfa)
{
    struct Case {
        const char *name;
        QVariant xfa;
    };
    // Each entry lacks a different thing: the stream after the name, the name itself, the array,
    // the bytes, or well-formed XML. The single stream does contain datasets and is still not
    // taken, because it is not an array of packets.
    const QList<Case> cases = {
        { "datasets as the last element", QVariantList { QStringLiteral("template"), packet(19, "<t/>"), QStringLiteral("datasets") } },
        { "no datasets packet", QVariantList { QStringLiteral("template"), packet(19, "<t/>") } },
        { "one stream for the whole package", packet(19, kItems) },
        { "empty data", QVariantList { QStringLiteral("datasets"), packet(20, "") } },
        { "not XML", QVariantList { QStringLiteral("datasets"), packet(20, "<open><unclosed>") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Calls formOf() directly, since xfaForm() accepts a list and one case passes a bare
        // stream.
        auto form = formOf({}, { { "XFA", c.xfa } });
        EXPECT_FALSE(form->isXFAForm());
        // An update on a form without XFA must do nothing; it may not create datasets of its own.
        form->updateXFADatasetsWithName("item", QStringLiteral("x"));
        EXPECT_TRUE(form->xfaDatasets().isEmpty());
    }
}

TEST_F(XfaDatasetsTest, AReloadUsesTheCachedPacketAndExtractsNothing)
{
    auto first = xfaForm({ QStringLiteral("datasets"), packet(20, kItems) });
    first->updateXFADatasetsWithName("name", QStringLiteral("edited"));
    // Puts the edited packet into the form dictionary. It has to come before the dictionary is
    // archived below, or the archive would lack the edit.
    first->updateXFAChangeIntoAcroDict();
    // Archived as the document stores it, with the packet's stream now holding other data.
    bool ok = false;
    QVariantMap archived = QYLPDFValue::unarchive(QYLPDFValue::archive(first->acroFormObject()), &ok).toMap();
    ASSERT_TRUE(ok);
    // Different XML under the same object number tells the two sources apart: reading the stream
    // again would give stale, while the packet kept in the dictionary gives edited.
    archived.insert("XFA", QVariantList { QStringLiteral("datasets"), packet(20, FormFixtures::datasetsPacket("<stale/>")) });
    auto reloaded = QYLAcroForm::create(archived, nullptr);
    ASSERT_TRUE(reloaded->isXFAForm());
    EXPECT_TRUE(reloaded->xfaDatasets().contains("<name>edited</name>"));
    EXPECT_FALSE(reloaded->xfaDatasets().contains("stale"));
    // The stream's reference survives the reload although its data was not used.
    EXPECT_EQ(reloaded->xfaDatasetsIndirect(), (QYLObjectRef { 20, 0 }));
}

TEST_F(XfaDatasetsTest, EntitiesAreNeitherExpandedNorFetched)
{
    const QString secret = path("secret.txt");
    {
        // The block closes the file, so its bytes are on disk before a parser could open it.
        // Otherwise the missing text would prove nothing.
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("TOPSECRET");
    }
    // One entity names the file just written, the other a network address. The name element beside
    // them is free of entities and can still be updated.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE form1 [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() +
                                "\"><!ENTITY net SYSTEM \"http://127.0.0.1:9/e\">]><form1><item>&x;&net;</item><name>n</name></form1>";
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE form1 [<!ENTITY a0 \"lol\">";
    // Each entity repeats the one before it ten times, so a9 stands for 10^9 copies of three
    // letters, about 3 GB, from a packet of well under 4096 bytes.
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY a" + QByteArray::number(i) + " \"" + QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    bomb += "]><form1><item>&a9;</item><name>n</name></form1>";
    for (const QByteArray &xml : { external, bomb }) {
        auto form = xfaForm({ QStringLiteral("datasets"), packet(20, xml) });
        form->updateXFADatasetsWithName("name", QStringLiteral("set"));
        const QByteArray out = form->xfaDatasets();
        EXPECT_FALSE(out.contains("TOPSECRET"));
        EXPECT_LT(out.size(), 4096) << "nothing expanded";
        // Refusing such a packet is as acceptable as keeping it unexpanded. If it is kept,
        // ordinary updates must still work.
        if (form->isXFAForm()) {
            EXPECT_TRUE(out.contains("<name>set</name>"));
        }
    }
}

TEST_F(XfaDatasetsTest, FieldValuesReachTheDatasets)
{
    // The field's own name carries the index, so item[2] reaches the third item node just as a
    // direct update does.
    auto text = object(1, { { "FT", name("Tx") }, { "T", QStringLiteral("item[2]") }, { "Subtype", name("Widget") } });
    auto box = object(2, { { "FT", name("Btn") }, { "T", QStringLiteral("name") }, { "Subtype", name("Widget") } });
    // Built through create() because this form needs both fields and an XFA entry, and xfaForm()
    // passes no fields.
    auto form = QYLAcroForm::create(QVariantMap { { "Fields", refs({ text, box }) },
                                                 { "XFA", QVariantList { QStringLiteral("datasets"), packet(20, kItems) } } },
                                    nullptr);
    dynamic_cast<QYLFormFieldText *>(form->rootFields()[0].get())->setContent(QStringLiteral("typed"));
    // A button passes on the name of its state, here Yes, as the node's text.
    dynamic_cast<QYLFormFieldButton *>(form->rootFields()[1].get())->setState(name("Yes"));
    const QByteArray xml = form->xfaDatasets();
    // The two nodes are neighbours, so one fragment covers both edits and shows that the second
    // kept the first.
    EXPECT_TRUE(xml.contains("<item>typed</item><name>Yes</name>")) << xml.toStdString();
}
