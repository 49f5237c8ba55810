// Link actions made from action dictionaries and destinations: what each /S gives, what is
// resolved and what is taken as found, the submit flags, and the archives: every class
// round-trips with its keys, rows of the former classes still decode, and archives of
// foreign classes or cut short decode to nothing.
#include "PDFEngines/QYLLinkAction.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/KeyedArchiver.h"

#include <gtest/gtest.h>

namespace {

// Builds one PDF dictionary for a test case. A key given twice keeps the later value, because
// insert() replaces the earlier one.
QVariantMap dict(std::initializer_list<std::pair<const char *, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &[key, value] : entries) map.insert(QString::fromLatin1(key), value);
    return map;
}

// Makes a PDF name, which the table keeps apart from a plain string: /S and /D are given both ways
// to show which kinds the factory accepts.
QVariant name(const char *text) { return QYLPDFValue::name(QString::fromLatin1(text)); }
// Makes an indirect object of generation 0 that carries its value with it. Without a value there
// is nothing to resolve to, as with ref(8) in the /Fields array, which must still count as one
// field.
QVariant ref(qint64 num, const QVariant &value = {}) { return QVariant::fromValue(QYLIndirectObject::create(num, 0, value)); }

// Gives null when the action is of another class. describe() relies on that to add only the text
// of the class it really holds.
template <class T> std::shared_ptr<T> as(const QYLLinkActionPtr &a) { return std::dynamic_pointer_cast<T>(a); }

// Archives the object and decodes the bytes again with the classes that PDF values allow. The
// result is null if decoding gives nothing or gives an object that is not a link action, so
// callers assert on it before they use it. The parameter is any archivable object, which lets the
// tests also send in hand-written rows.
QYLLinkActionPtr roundTrip(const std::shared_ptr<KeyedArchivable> &object)
{
    const QByteArray bytes = KeyedArchiver::archivedData(object);
    EXPECT_FALSE(bytes.isEmpty());
    return std::dynamic_pointer_cast<QYLLinkAction>(KeyedUnarchiver::unarchivedObject(bytes, QYLPDFValue::archiveClasses()));
}

// What an action shows of itself, for the table below.
QString describe(const QYLLinkActionPtr &a)
{
    // The factory may return null, and that has to differ from an action without content, such as
    // "0 dest - named -".
    if (!a) return QStringLiteral("none");
    // The kind number comes first and the parts below append to it. An action matched by none of
    // the casts, such as an unknown one, is therefore just its number: "6".
    QString s = QString::number(a->kind());
    // Writes a destination as page/kind/flags, with an R after the page if it is an object number
    // rather than an index. "3R/0/000" is object 3, kind 0 and no change flag set; "2/0/000" is
    // page index 2. The three digits are left, top and zoom, in that order.
    const auto destText = [](const QYLLinkDestPtr &d) {
        if (!d) return QStringLiteral("-");
        return QStringLiteral("%1/%2/%3%4%5").arg(d->pageRef() ? QString::number(d->pageRef()->num()) + "R" : QString::number(d->pageNo()))
            .arg(d->destKind()).arg(int(d->changeLeft())).arg(int(d->changeTop())).arg(int(d->changeZoom()));
    };
    // A dash stands for a null string only. An empty string that is not null prints as nothing, so
    // the two cases stay apart in the expected text.
    if (auto g = as<QYLLinkActionGoTo>(a)) s += " dest " + destText(g->linkDest()) + " named " + (g->namedDest().isNull() ? "-" : g->namedDest());
    if (auto r = as<QYLLinkActionGoToR>(a)) s += " dest " + destText(r->linkDest()) + " file " + (r->file().isNull() ? "-" : r->file());
    if (auto l = as<QYLLinkActionLaunch>(a)) s += " file " + (l->file().isNull() ? "-" : l->file()) + (l->newWindow() ? " new" : " same");
    if (auto u = as<QYLLinkActionURI>(a)) s += " " + u->URI();
    if (auto n = as<QYLLinkActionNamed>(a)) s += " " + n->named();
    // A stream shows only as the word "stream"; its bytes are not part of the text, so a test that
    // cares about them has to compare them itself.
    if (auto j = as<QYLLinkActionJavaScript>(a)) s += " " + (QYLPDFValue::isStream(j->javaScript()) ? QStringLiteral("stream") : j->script());
    // Only the number of fields is shown, not their names or whether they are references.
    if (auto r = as<QYLLinkActionResetForm>(a)) s += QStringLiteral(" excl %1 fields %2").arg(int(r->isExclude())).arg(QYLPDFValue::arrayOf(r->fields()).size());
    // The five values after the URL all come from the one /Flags number, so a wrong bit shows up
    // as a changed digit here.
    if (auto f = as<QYLLinkActionSubmitForm>(a))
        s += QStringLiteral(" url %1 excl %2 novalue %3 get %4 date %5 format %6 fields %7")
                 .arg(f->URL().isNull() ? "-" : f->URL()).arg(int(f->isExclude())).arg(int(f->isIncludeNoValueFields()))
                 .arg(int(f->isUseGetMethod())).arg(int(f->isUseStandardDateFormat())).arg(f->exportFormat())
                 .arg(QYLPDFValue::arrayOf(f->fields()).size());
    return s;
}

// Runs each dictionary through linkActionFromActionDict() and compares the text of describe(). The
// rows pin down what is ignored as well as what is read: the GoTo and GoToR rows keep kind 0 even
// for FitH and Fit, and a Launch keeps "new" although its /NewWindow is false.
TEST(LinkAction, TheFactoryReadsEachActionDictionaryAsFound)
{
    // A page reference without a value: a destination needs only the object number, so the page
    // itself never has to exist here.
    const QVariant page3 = QVariant::fromValue(QYLIndirectObject::create(3, 0));
    struct Case {
        const char *name;
        // A QVariant rather than a map, so that a row can pass something that is no dictionary at
        // all and expect "none".
        QVariant action;
        // For submit actions this follows from the bits of /Flags. 3 is 1 + 2 and gives excl 1 and
        // novalue 1; 0x20C is 512 + 8 + 4 and gives get 1, date 1 and format 0. For the format, 4
        // wins over 256: both together give 0, 256 alone gives 1, and neither gives 2, which is
        // also the result when /Flags is absent.
        QString expected;
    } cases[] = {
        { "S as a name", dict({ { "S", name("URI") }, { "URI", QStringLiteral("https://example.org/") } }), "1 https://example.org/" },
        { "S as a string", dict({ { "S", QStringLiteral("URI") }, { "URI", QStringLiteral("https://a/") } }), "1 https://a/" },
        { "S as a resolved indirect name", dict({ { "S", ref(9, name("Named")) }, { "N", name("NextPage") } }), "5 NextPage" },
        { "URI resolved", dict({ { "S", name("URI") }, { "URI", ref(5, QStringLiteral("https://r/")) } }), "1 https://r/" },
        { "URI as bytes", dict({ { "S", name("URI") }, { "URI", QByteArray("http://a/\xe9") } }), QString::fromLatin1("1 http://a/\xe9") },
        { "S missing", dict({ { "URI", QStringLiteral("x") } }), "none" },
        { "S a number", dict({ { "S", qint64(1) } }), "none" },
        { "no dictionary", QVariant(QStringLiteral("GoTo")), "none" },
        { "goto in other case", dict({ { "S", name("goto") }, { "D", QVariantList { page3, name("Fit") } } }), "6" },
        { "unknown kind", dict({ { "S", name("Movie") } }), "6" },
        { "GoTo, empty D", dict({ { "S", name("GoTo") }, { "D", QVariantList {} } }), "0 dest - named -" },
        { "GoTo, page reference", dict({ { "S", name("GoTo") }, { "D", QVariantList { page3, name("XYZ"), qint64(100), qint64(200), qint64(0) } } }),
          "0 dest 3R/0/000 named -" },
        { "GoTo, page index", dict({ { "S", name("GoTo") }, { "D", QVariantList { qint64(2), name("FitH"), qint64(5) } } }), "0 dest 2/0/000 named -" },
        { "GoTo, string", dict({ { "S", name("GoTo") }, { "D", QStringLiteral("chapter") } }), "0 dest - named chapter" },
        // A name is the older form of a named destination; an indirect array stands for the array.
        { "GoTo, name", dict({ { "S", name("GoTo") }, { "D", name("chapter") } }), "0 dest - named chapter" },
        { "GoTo, indirect array", dict({ { "S", name("GoTo") }, { "D", ref(4, QVariantList { page3 }) } }), "0 dest 3R/0/000 named -" },
        { "GoTo, indirect string", dict({ { "S", name("GoTo") }, { "D", ref(4, QStringLiteral("chapter")) } }), "0 dest - named chapter" },
        { "GoTo, D a number", dict({ { "S", name("GoTo") }, { "D", qint64(4) } }), "0 dest - named -" },
        { "GoToR, string D and file spec F", dict({ { "S", name("GoToR") }, { "D", QStringLiteral("x") },
                                                   { "F", dict({ { "F", QStringLiteral("a.pdf") }, { "UF", QStringLiteral("b.pdf") } }) } }),
          "7 dest - file a.pdf" },
        { "GoToR, array D and string F", dict({ { "S", name("GoToR") }, { "D", QVariantList { qint64(0), name("Fit") } }, { "F", QStringLiteral("o.pdf") } }),
          "7 dest 0/0/000 file o.pdf" },
        { "GoToR, indirect F", dict({ { "S", name("GoToR") }, { "F", ref(6, QStringLiteral("i.pdf")) } }), "7 dest - file i.pdf" },
        { "Launch, plain string F", dict({ { "S", name("Launch") }, { "F", QStringLiteral("run.sh") }, { "NewWindow", false } }), "8 file - new" },
        { "Launch, file spec", dict({ { "S", name("Launch") }, { "F", dict({ { "F", QStringLiteral("tool.pdf") } }) } }), "8 file tool.pdf new" },
        { "Launch, Windows only", dict({ { "S", name("Launch") }, { "Win", dict({ { "F", QStringLiteral("setup.exe") } }) } }), "8 file - new" },
        { "ResetForm", dict({ { "S", name("ResetForm") } }), "2 excl 0 fields 0" },
        { "ResetForm exclude", dict({ { "S", name("ResetForm") }, { "Flags", qint64(1) }, { "Fields", QVariantList { QStringLiteral("a"), ref(8) } } }),
          "2 excl 1 fields 2" },
        { "SubmitForm 4", dict({ { "S", name("SubmitForm") }, { "Flags", qint64(4 | 256) }, { "F", QStringLiteral("https://s/") } }),
          "3 url https://s/ excl 0 novalue 0 get 0 date 0 format 0 fields 0" },
        { "SubmitForm 256", dict({ { "S", name("SubmitForm") }, { "Flags", qint64(256) } }), "3 url - excl 0 novalue 0 get 0 date 0 format 1 fields 0" },
        { "SubmitForm 0", dict({ { "S", name("SubmitForm") }, { "Flags", qint64(0) } }), "3 url - excl 0 novalue 0 get 0 date 0 format 2 fields 0" },
        { "SubmitForm no flags", dict({ { "S", name("SubmitForm") } }), "3 url - excl 0 novalue 0 get 0 date 0 format 2 fields 0" },
        { "SubmitForm 0x20C", dict({ { "S", name("SubmitForm") }, { "Flags", qint64(0x20C) } }), "3 url - excl 0 novalue 0 get 1 date 1 format 0 fields 0" },
        { "SubmitForm 3", dict({ { "S", name("SubmitForm") }, { "Flags", qint64(3) }, { "Fields", QVariantList { QStringLiteral("f") } } }),
          "3 url - excl 1 novalue 1 get 0 date 0 format 2 fields 1" },
        { "SubmitForm file spec F", dict({ { "S", name("SubmitForm") }, { "F", dict({ { "FS", name("URL") }, { "F", QStringLiteral("https://fs/") } }) } }),
          "3 url https://fs/ excl 0 novalue 0 get 0 date 0 format 2 fields 0" },
        { "SubmitForm indirect file spec F", dict({ { "S", name("SubmitForm") }, { "F", ref(7, dict({ { "F", QStringLiteral("mailto:a@b") } })) } }),
          "3 url mailto:a@b excl 0 novalue 0 get 0 date 0 format 2 fields 0" },
        { "JavaScript text", dict({ { "S", name("JavaScript") }, { "JS", QStringLiteral("app.alert(1)") } }), "4 app.alert(1)" },
        { "JavaScript stream", dict({ { "S", name("JavaScript") }, { "JS", QVariant::fromValue(QYLStreamObject::create(12, 0)) } }), "4 stream" },
        { "Named", dict({ { "S", name("Named") }, { "N", name("LastPage") } }), "5 LastPage" },
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the others; the row's name is
    // printed with the failure.
    for (const Case &c : cases) EXPECT_EQ(describe(QYLLinkAction::linkActionFromActionDict(c.action)), c.expected) << c.name;

    // The empty action is an object of the base class, not null, so callers can ask for its kind
    // without a check.
    EXPECT_EQ(QYLLinkAction::emptyLinkAction()->kind(), QYLLinkAction::Other);
    EXPECT_EQ(QYLLinkAction::emptyLinkAction()->archiveClassName(), QStringLiteral("QYLLinkAction"));
}

// Covers destinations that stand on their own, without an action dictionary around them. They give
// GoTo actions under the same rules as a /D entry, plus one rule of their own: a missing
// destination gives no action.
TEST(LinkAction, LinkDestinationsAreTakenAsFound)
{
    const auto page = QYLIndirectObject::create(12, 0);
    // Of the five elements only the page is taken: the coordinates 10 and 700 and the null zoom
    // leave all three change flags at 0.
    EXPECT_EQ(describe(QYLLinkAction::linkActionFromDest(QVariantList { QVariant::fromValue(page), name("XYZ"), qint64(10), 700.0, QVariant() })),
              "0 dest 12R/0/000 named -");
    EXPECT_EQ(describe(QYLLinkAction::linkActionFromDest(QVariantList { qint64(3), name("FitH"), 500.0 })), "0 dest 3/0/000 named -");
    EXPECT_EQ(describe(QYLLinkAction::linkActionFromDest(QStringLiteral("Chapter2"))), "0 dest - named Chapter2");
    // An invalid variant means there is no destination, which gives null. A value that is present
    // but unusable gives a GoTo action without a target instead, as the loop further down shows.
    EXPECT_EQ(describe(QYLLinkAction::linkActionFromDest(QVariant())), "none");
    EXPECT_EQ(describe(QYLLinkAction::linkActionFromDest(name("Chapter1"))), "0 dest - named Chapter1");
    EXPECT_EQ(describe(QYLLinkAction::linkActionFromDest(ref(4, QVariantList { QVariant::fromValue(page), name("Fit") }))), "0 dest 12R/0/000 named -");
    // An empty array, a number, and a reference that resolves to a number: each is present, so an
    // action is made, but none yields a page or a name.
    for (const QVariant &nowhere : { QVariant(QVariantList {}), QVariant(qint64(4)), ref(5, qint64(4)) })
        EXPECT_EQ(describe(QYLLinkAction::linkActionFromDest(nowhere)), "0 dest - named -") << QYLPDFValue::describe(nowhere).toStdString();

    // The whole array, where the engine and the outline read one.
    const QYLLinkDestPtr whole = QYLLinkAction::linkDestFromArray(QVariantList { QVariant::fromValue(page), name("FitR"), 1.0, 2.0, 3.0, 4.0 });
    // The lines below dereference the pointer, so a null result has to end the test here.
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->destKind(), QYLLinkDest::FitR);
    // The FitR numbers 1 2 3 4 stand for left, bottom, right and top, while the insets start at
    // the top and go on with left, bottom and right: hence 4, 1, 2, 3. The outer parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(whole->edgeInsets(), (QYLLinkDest::EdgeInsets { 4, 1, 2, 3 }));
    // A new destination starts at kind 0 with nothing changed.
    const QYLLinkDest fresh;
    // Since kind 0 is also XYZ, a 0 in the expected texts above does not prove that an XYZ was
    // read; the FitH and Fit rows are the ones that show the kind is left alone.
    EXPECT_EQ(fresh.destKind(), QYLLinkDest::XYZ);
    EXPECT_FALSE(fresh.changeLeft() || fresh.changeTop() || fresh.changeZoom() || fresh.isPageRef());
}

// Archives actions of each kind and compares class and text before and after. Submit and reset
// actions with settings are handled apart, because their settings are not kept.
TEST(LinkAction, EveryClassRoundTripsWithItsKeys)
{
    // The bytes set below are 12 characters long, in step with the /Length of the dictionary.
    const auto stream = QYLStreamObject::create(21, 0, dict({ { "Length", qint64(12) } }));
    stream->setStreamData("app.alert(2)");
    // The order matters: the script stream is fetched again further down as actions[5], so a row
    // added before it shifts that index and makes the stream checks fail.
    const QVariantList actions {
        dict({ { "S", name("URI") }, { "URI", QStringLiteral("https://example.org/") } }),
        dict({ { "S", name("Named") }, { "N", name("LastPage") } }),
        dict({ { "S", name("GoToR") }, { "F", QStringLiteral("b.pdf") }, { "D", QVariantList { qint64(2), name("Fit") } } }),
        dict({ { "S", name("Launch") }, { "F", dict({ { "F", QStringLiteral("c.pdf") } }) } }),
        dict({ { "S", name("JavaScript") }, { "JS", QStringLiteral("1+1") } }),
        dict({ { "S", name("JavaScript") }, { "JS", QVariant::fromValue(stream) } }),
        dict({ { "S", name("ResetForm") } }),
        dict({ { "S", name("Sound") } }),
        dict({ { "S", name("GoTo") }, { "D", QStringLiteral("there") } }),
    };
    for (const QVariant &dictionary : actions) {
        const QYLLinkActionPtr action = QYLLinkAction::linkActionFromActionDict(dictionary);
        const QYLLinkActionPtr back = roundTrip(action);
        // Stops before a null result is used, and names the original action in the message, as
        // there is no decoded one to describe.
        ASSERT_TRUE(back) << describe(action).toStdString();
        // describe() shows the kind but not the class, so an action that came back with the right
        // kind in the wrong class would pass without this line.
        EXPECT_EQ(back->archiveClassName(), action->archiveClassName());
        EXPECT_EQ(describe(back), describe(action));
    }
    // The base class has to come back as itself and not as the class used for unknown kinds.
    const QYLLinkActionPtr empty = roundTrip(QYLLinkAction::emptyLinkAction());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->archiveClassName(), QStringLiteral("QYLLinkAction"));
    EXPECT_EQ(empty->kind(), QYLLinkAction::Other);

    // A script stream comes back with its bytes; a launch keeps its Boolean.
    const auto js = as<QYLLinkActionJavaScript>(roundTrip(QYLLinkAction::linkActionFromActionDict(actions[5])));
    ASSERT_TRUE(js);
    ASSERT_TRUE(QYLPDFValue::streamObject(js->javaScript()));
    // Compared here because describe() reduces any stream to one word.
    EXPECT_EQ(QYLPDFValue::streamObject(js->javaScript())->streamData(), QByteArray("app.alert(2)"));
    // Built by hand, because the factory gives "new" even for a /NewWindow of false. Only the
    // setter reaches the other state, and without it a lost Boolean could go unnoticed.
    auto launch = std::make_shared<QYLLinkActionLaunch>();
    launch->setNewWindow(false);
    EXPECT_EQ(describe(roundTrip(launch)), "8 file - same");

    // Only the class of a submit action survives.
    const QYLLinkActionPtr submit = QYLLinkAction::linkActionFromActionDict(
        dict({ { "S", name("SubmitForm") }, { "Flags", qint64(0x20F) }, { "F", QStringLiteral("https://s/") }, { "Fields", QVariantList { QStringLiteral("a") } } }));
    // 0x20F is 512 + 8 + 4 + 2 + 1, so exclude, no-value, get and date were all on before
    // archiving, and a URL and one field were set. All of them come back empty or 0. The format is
    // 0 too, not the 2 that a dictionary without flags gives.
    EXPECT_EQ(describe(roundTrip(submit)), "3 url - excl 0 novalue 0 get 0 date 0 format 0 fields 0");
    const QYLLinkActionPtr reset = QYLLinkAction::linkActionFromActionDict(
        dict({ { "S", name("ResetForm") }, { "Flags", qint64(1) }, { "Fields", QVariantList { QStringLiteral("a") } } }));
    // The same holds for a reset action: the exclude flag and its one field are gone after
    // decoding.
    EXPECT_EQ(describe(roundTrip(reset)), "2 excl 0 fields 0");

    // A destination keeps its page reference or index, kind and insets.
    for (const bool byRef : { true, false }) {
        auto dest = QYLLinkDest::create();
        // Generation 2 rather than 0, so that a decoder that drops the generation is noticed.
        if (byRef) dest->setPageRef(QYLIndirectObject::create(14, 2));
        else dest->setPageNo(41);
        dest->setDestKind(QYLLinkDest::FitR);
        // Four different values, so swapped edges would show. The fractions .5 and .25, like the
        // zoom of 1.5, are exact in binary, which is why plain equality can be used after the
        // round trip.
        dest->setEdgeInsets({ 700.5, 10, 20.25, 300 });
        dest->setZoom(1.5f);
        // Only one of the three flags is set. If they shared a key or were mixed up, the check
        // that left and zoom are still false would fail.
        dest->setChangeTop(true);
        auto goTo = QYLLinkActionGoTo::create();
        goTo->setLinkDest(dest);
        const auto back = as<QYLLinkActionGoTo>(roundTrip(goTo));
        // Checks the cast and the destination together, because both are dereferenced below.
        ASSERT_TRUE(back && back->linkDest());
        const QYLLinkDestPtr d = back->linkDest();
        EXPECT_EQ(d->isPageRef(), byRef);
        if (byRef) EXPECT_EQ(std::make_pair(d->pageRef()->num(), d->pageRef()->gen()), std::make_pair(qint64(14), qint64(2)));
        else EXPECT_EQ(d->pageNo(), 41);
        EXPECT_EQ(d->destKind(), QYLLinkDest::FitR);
        EXPECT_EQ(d->edgeInsets(), (QYLLinkDest::EdgeInsets { 700.5, 10, 20.25, 300 }));
        EXPECT_EQ(d->zoom(), 1.5f);
        EXPECT_TRUE(d->changeTop());
        EXPECT_FALSE(d->changeLeft() || d->changeZoom());
    }
}

// An archive written by a class of the given name with the given keys: what the former
// classes wrote, or a class no one allows.
class Written : public KeyedArchivable {
public:
    // The class name is free text and need not belong to any real class; the keys are written just
    // as they are given.
    Written(QString className, QVariantMap keys) : m_class(std::move(className)), m_keys(std::move(keys)) { }
    QString archiveClassName() const override { return m_class; }
    // Chooses the coder call by the type held in the variant, so the type used in a test row
    // decides how the key is stored.
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
            // Integers must be given as qint64. A plain int has another type id, would match
            // neither branch and would be written as a string, which is why the rows say qint64(2)
            // and not 2.
            if (it.value().typeId() == QMetaType::Bool) coder.encodeBool(it.key(), it.value().toBool());
            else if (it.value().typeId() == QMetaType::LongLong) coder.encodeInt(it.key(), it.value().toLongLong());
            else coder.encodeString(it.key(), it.value().toString());
        }
    }

private:
    QString m_class;
    QVariantMap m_keys;
};

// Writes rows under the former class names and checks which class they decode into. A
// "QYLLinkActionPlain" row chooses its class by its kind: 2 gives reset, 3 gives submit, and both
// 6 and 0 give the unknown class.
TEST(LinkAction, RowsOfTheFormerClassesDecodeIntoTheClassOfTheirKind)
{
    // No real action is created in this test before the first decoding, so the classes are
    // registered explicitly.
    QYLLinkAction::ensureRegistered();
    struct Case {
        QString className;
        QVariantMap keys;
        QString decodedClass;
        // A key that is absent from the row shows as its decoded default. The old Launch row has
        // no window key and reads "same", while a Launch made from a dictionary reads "new".
        QString expected;
    } cases[] = {
        { "QYLLinkActionPlain", { { "kind", qint64(2) } }, "QYLLinkActionResetForm", "2 excl 0 fields 0" },
        { "QYLLinkActionPlain", { { "kind", qint64(3) } }, "QYLLinkActionSubmitForm", "3 url - excl 0 novalue 0 get 0 date 0 format 0 fields 0" },
        { "QYLLinkActionPlain", { { "kind", qint64(6) } }, "QYLLinkActionUnknown", "6" },
        { "QYLLinkActionPlain", { { "kind", qint64(0) } }, "QYLLinkActionUnknown", "6" },
        { "QYLLinkActionJavaScript", { { "JS", QStringLiteral("print()") } }, "QYLLinkActionJavaScript", "4 print()" },
        { "QYLLinkActionGoToR", { { "file", QStringLiteral("old.pdf") } }, "QYLLinkActionGoToR", "7 dest - file old.pdf" },
        { "QYLLinkActionLaunch", { { "file", QStringLiteral("old.sh") } }, "QYLLinkActionLaunch", "8 file old.sh same" },
        { "QYLLinkActionURI", { { "URI", QStringLiteral("https://o/") } }, "QYLLinkActionURI", "1 https://o/" },
    };
    for (const Case &c : cases) {
        const QYLLinkActionPtr back = roundTrip(std::make_shared<Written>(c.className, c.keys));
        ASSERT_TRUE(back) << c.className.toStdString();
        // Compared with the expected class and not with the written name, since the two differ for
        // the plain rows.
        EXPECT_EQ(back->archiveClassName(), c.decodedClass);
        EXPECT_EQ(describe(back), c.expected) << c.className.toStdString();
    }
}

// Decoding has to answer null, not a partial object, both for a class outside the allowed list and
// for bytes that end too early.
TEST(LinkAction, ForeignClassesAndCutArchivesDecodeToNothing)
{
    const QByteArray foreign = KeyedArchiver::archivedData(std::make_shared<Written>("QYLNotAnAction", QVariantMap { { "kind", qint64(1) } }));
    // Makes sure the archive was really written. With empty bytes the next check would pass
    // without testing the class list.
    ASSERT_FALSE(foreign.isEmpty());
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(foreign, QYLPDFValue::archiveClasses()));

    auto goTo = QYLLinkActionGoTo::create();
    auto dest = QYLLinkDest::create();
    dest->setPageRef(QYLIndirectObject::create(3, 0));
    goTo->setLinkDest(dest);
    const QByteArray whole = KeyedArchiver::archivedData(goTo);
    // Above 8 bytes the four lengths below are all different: for 9 bytes they would be 0, 1, 4
    // and 8.
    ASSERT_GT(whole.size(), 8);
    // The last length drops a single byte, the smallest possible cut.
    for (qsizetype n : { qsizetype(0), qsizetype(1), whole.size() / 2, whole.size() - 1 })
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(whole.left(n), QYLPDFValue::archiveClasses())) << n;
}

} // namespace
