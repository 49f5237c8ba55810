// The kit model base: construction from dictionaries and external representations, key paths
// and transformers, merging, copying, equality, description, the keyed archive with its model
// version, the class-level caches under concurrent use, and the value transformers.
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "pdfkit/values/QYLPDFOSModel.h"
#include "pdfkit/values/QYLPDFOSPredefinedTransformerAdditions.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Forward turns the text form into a colour and reverse turns a colour into text. Both answer an
// invalid QVariant when they cannot convert, which the model takes as nothing and not as an error.
QYLPDFOSValueTransformerPtr colorTransformer()
{
    return QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
        [](const QVariant &v) -> QVariant {
            const QYLColor c = QYLPDFOSKitAdditions::qylpdf_colorFromPropertyRepresentation(v);
            return c.isValid() ? QVariant::fromValue(c) : QVariant();
        },
        [](const QVariant &v) -> QVariant {
            // Tests for the exact type first, because value<QYLColor>() on an unrelated type would
            // give a default colour and not a failure.
            if (v.metaType() != QMetaType::fromType<QYLColor>()) return {};
            const QString s = QYLPDFOSKitAdditions::qylpdf_stringFromColor(v.value<QYLColor>());
            return s.isNull() ? QVariant() : QVariant(s);
        });
}

// A note with plain, nested-path, transformed, list and nested-model properties.
class TestNote : public QYLPDFOSModel {
    QYLPDFOS_MODEL(TestNote)
public:
    QString name() const { return m_name; }
    void setName(const QString &v) { m_name = v; }
    int count() const { return m_count; }
    void setCount(int v) { m_count = v; }
    QYLColor color() const { return m_color; }
    void setColor(const QYLColor &v) { m_color = v; }
    QVariantList tags() const { return m_tags; }
    void setTags(const QVariantList &v) { m_tags = v; }
    QUrl link() const { return m_link; }
    void setLink(const QUrl &v) { m_link = v; }
    bool flag() const { return m_flag; }
    void setFlag(bool v) { m_flag = v; }
    std::shared_ptr<TestNote> reply() const { return m_reply; }
    void setReply(const std::shared_ptr<TestNote> &v) { m_reply = v; }

    // Counts the load hook. The tests expect 1 after construction from a dictionary, from a
    // representation, from an archive and through the legacy reader, so a path that calls the hook
    // twice or skips it shows up.
    int loads = 0;
    void didLoadModelInstance() override { ++loads; }

private:
    QString m_name;
    // The initial 7 is neither 0 nor a value that the samples use, so a count that was left alone
    // can be told from one that was set.
    int m_count = 7;
    QYLColor m_color = QYLPDFOSKitAdditions::qylpdf_noColor();
    QVariantList m_tags;
    QUrl m_link;
    bool m_flag = false;
    // A strong reference: two notes set as each other's reply would keep each other alive.
    std::shared_ptr<TestNote> m_reply;
};

// Both counters last for the whole test program and add up across tests, so the tests compare
// differences and not absolute values. They are atomic because the transformer factory can run on
// the threads of the concurrency test.
std::atomic<int> g_migrations{0};
std::atomic<int> g_colorTransformerMade{0};

} // namespace

// Builds the table on the first call and keeps it in a function-local static, which C++
// initializes once even when threads race. The parent's table is fetched in the initializer, so it
// exists before this one. The definition stands outside the unnamed namespace, which C++ allows
// for a member declared inside it.
const QYLPDFOSModelClass &TestNote::staticModelClass()
{
    static const QYLPDFOSModelClass cls(
        QYLPDFOSModelDefinition<TestNote>("TestNote", &QYLPDFOSModel::staticModelClass())
            .property("name", &TestNote::name, &TestNote::setName)
            .property("count", &TestNote::count, &TestNote::setCount)
            .property("color", &TestNote::color, &TestNote::setColor)
            .property("tags", &TestNote::tags, &TestNote::setTags)
            .property("link", &TestNote::link, &TestNote::setLink)
            .property("flag", &TestNote::flag, &TestNote::setFlag)
            .property("reply", &TestNote::reply, &TestNote::setReply)
            .transformer("color",
                         [] {
                             // Counts how often the factory runs, not how often a value is
                             // transformed; the concurrency test uses this to see whether a cached
                             // transformer was made again.
                             ++g_colorTransformerMade;
                             return colorTransformer();
                         })
            .transformer("link",
                         [] { return QYLPDFOSValueTransformer::valueTransformerForName(QYLPDFOSURLValueTransformerName); })
            .transformer("flag",
                         [] {
                             return QYLPDFOSValueTransformer::valueTransformerForName(
                                 QYLPDFOSBooleanValueTransformerName);
                         })
            .transformer("reply",
                         [] {
                             // Asks for the very table that is being built, so this factory must
                             // not run before cls is complete: entering the initializer of a
                             // static again from within itself is undefined. The reply is always
                             // converted with the format "nested", whatever the outer format is.
                             return QYLPDFOSPredefinedTransformerAdditions::
                                 qylpdf_externalRepresentationTransformerWithModelClass(TestNote::staticModelClass(),
                                                                                        "nested");
                         })
            .paths([](const QString &format) {
                // A key that is missing here is its own path, so "count" stays at the top level.
                // With "flat" the table is emptied and that holds for each key.
                QHash<QString, QString> paths{{"name", "info.name"}, {"color", "style.stroke.color"}};
                if (format == "flat") paths.clear();
                return paths;
            })
            .keys([](const QString &format) {
                // The nested form leaves the reply out, so nesting stops after one level.
                QStringList keys{"name", "count", "color", "tags", "link", "flag", "reply"};
                // The full list has seven keys, and ClassCachesUnderConcurrentUse expects exactly
                // seven, so a new property has to be counted there too.
                if (format == "nested") keys.removeAll("reply");
                return keys;
            })
            .merger("count", [](TestNote &self, const QYLPDFOSModel *other) {
                // The other model may be null or of another class; the cast is null in both cases.
                // Adding 100 then marks that branch, so the Merging test can tell it from a real
                // sum.
                auto note = dynamic_cast<const TestNote *>(other);
                self.setCount(self.count() + (note ? note->count() : 100));
            })
            .version(2)
            .migration([](const QVariantMap &representation, const QString &format, quint64 from)
                           -> std::optional<QVariantMap> {
                // Called with the archived representation and the version it was written with,
                // here 0 or 1, as both are below the class's 2. The counter shows the tests
                // whether a migration ran at all.
                ++g_migrations;
                EXPECT_EQ(format, QYLPDFOSModelKeyedArchiveFormat);
                if (from == 0) return std::nullopt;   // too old to read
                // The input is const, so the change is made on a copy. A version 1 map with
                // oldCount 42 becomes one with count 42, and the other entries stay as they are.
                QVariantMap migrated = representation;
                migrated.insert("count", representation.value("oldCount"));
                migrated.remove("oldCount");
                return migrated;
            })
            .legacy([](TestNote &self, KeyedUnarchiver &coder) {
                // Answering false refuses the whole archive, so the caller gets null and not a
                // half-filled note. On success only the name is read; the other properties keep
                // their initial values.
                if (!coder.containsValue("legacyName")) return false;
                self.setName(coder.decodeString("legacyName"));
                return true;
            }));
    return cls;
}

namespace {

// The same properties, one class down: equal values still make a different model.
class TestNoteSubclass : public TestNote {
    QYLPDFOS_MODEL(TestNoteSubclass)
};

// A subclass that adds a property and inherits everything else.
class TestNoteWithPage : public TestNote {
    QYLPDFOS_MODEL(TestNoteWithPage)
public:
    // The setter takes a qint64, so the value reads back from the table as a QVariant of that
    // type, even when an int was set.
    qint64 page() const { return m_page; }
    void setPage(qint64 v) { m_page = v; }

private:
    qint64 m_page = 0;
};

// A model without a legacy reader and without a version of its own.
class PlainModel : public QYLPDFOSModel {
    QYLPDFOS_MODEL(PlainModel)
public:
    QString title() const { return m_title; }
    void setTitle(const QString &v) { m_title = v; }

private:
    QString m_title;
};

} // namespace

// Adds nothing but a name and a parent. Properties, paths, transformers, version and migration
// come from the parent, and the separate table is what makes this another class for isEqual().
const QYLPDFOSModelClass &TestNoteSubclass::staticModelClass()
{
    static const QYLPDFOSModelClass cls(
        QYLPDFOSModelDefinition<TestNoteSubclass>("TestNoteSubclass", &TestNote::staticModelClass()));
    return cls;
}

const QYLPDFOSModelClass &TestNoteWithPage::staticModelClass()
{
    static const QYLPDFOSModelClass cls(
        QYLPDFOSModelDefinition<TestNoteWithPage>("TestNoteWithPage", &TestNote::staticModelClass())
            .property("page", &TestNoteWithPage::page, &TestNoteWithPage::setPage)
            .keys([](const QString &format) {
                // Begins with the parent's list for the same format, so "nested" leaves the reply
                // out here as well. The new key is appended, and
                // SubclassesInheritTheTableAndAddProperties expects it last.
                QStringList keys = TestNote::staticModelClass().propertyKeysInFormat(format);
                keys << "page";
                return keys;
            }));
    return cls;
}

// Gives no key list, and still its title survives an archive round trip in
// ArchivesWithoutARepresentation: without .keys the declared properties are used.
const QYLPDFOSModelClass &PlainModel::staticModelClass()
{
    static const QYLPDFOSModelClass cls(
        QYLPDFOSModelDefinition<PlainModel>("PlainModel", &QYLPDFOSModel::staticModelClass())
            .property("title", &PlainModel::title, &PlainModel::setTitle));
    return cls;
}

namespace {

// Fills the properties that the tests compare, except the reply, which stays null. A gtest ASSERT
// needs a function returning void, so a failed construction is only reported here and null is
// returned; callers should check for it.
std::shared_ptr<TestNote> sampleNote()
{
    // The values have the property types, such as QYLColor and QUrl, and not their text forms:
    // modelWithDictionary sets them without running the transformers.
    QYLPDFOSOrderedVariantDictionary d;
    d.setObject(QStringLiteral("Note"), "name");
    d.setObject(3, "count");
    d.setObject(QVariant::fromValue(QYLColor::rgb(1, 0, 0)), "color");
    d.setObject(QVariantList{"a", "b", "c"}, "tags");
    d.setObject(QUrl("https://example.org/a%20b"), "link");
    d.setObject(true, "flag");
    auto note = QYLPDFOSModel::modelWithDictionary<TestNote>(d);
    EXPECT_TRUE(note);
    return note;
}

// Rewrites the first archived object's entries (e.g. the model version) in archive bytes.
QByteArray rewriteArchivedObject(const QByteArray &archive, const std::function<void(QCborMap &)> &edit)
{
    // Qt's CBOR containers are values, so toMap() and toArray() give copies. The edit reaches the
    // bytes only because each level is put back from the inside out: object into objects, objects
    // into top.
    QCborMap top = QCborValue::fromCbor(archive).toMap();
    QCborArray objects = top.value(QStringLiteral("$objects")).toArray();
    QCborMap object = objects.at(0).toMap();
    edit(object);
    objects[0] = object;
    top.insert(QStringLiteral("$objects"), objects);
    return top.toCborValue().toCbor();
}

// Allows the one class name "TestNote" and gives null when the archive is refused. The error
// pointer is optional.
std::shared_ptr<TestNote> unarchiveNote(const QByteArray &bytes, QYLError *error = nullptr)
{
    return KeyedUnarchiver::unarchivedObjectOfClass<TestNote>(bytes, {"TestNote"}, "root", error);
}

} // namespace

TEST(Model, ConstructionFromADictionarySetsValuesInOrder)
{
    auto note = sampleNote();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->name(), "Note");
    EXPECT_EQ(note->count(), 3);
    EXPECT_EQ(note->color(), QYLColor::rgb(1, 0, 0));
    EXPECT_EQ(note->tags().size(), 3);
    EXPECT_TRUE(note->flag());
    // The hook runs once for the whole construction, not once for each of the six values set.
    EXPECT_EQ(note->loads, 1);

    // The null object sets nothing; a number of another kind is still a number.
    QYLPDFOSOrderedVariantDictionary d{{"name", QYLPDFOSModel::nullObject()}, {"count", 4.0}};
    auto other = QYLPDFOSModel::modelWithDictionary<TestNote>(d);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->name().isNull());
    EXPECT_EQ(other->count(), 4);
}

TEST(Model, RefusedValuesMakeEveryConstructorYieldNothing)
{
    struct Case {
        const char *name;
        QString key;
        QVariant value;
    };
    // Colour text is refused here because no transformer runs on this path. 1 << 40 is
    // 1099511627776, beyond the int limit of 2147483647, and 2.5 has no exact int; both are
    // refused instead of being cut down.
    const Case cases[] = {
        {"text for an integer", "count", QStringLiteral("three")},
        {"number for a text", "name", 12},
        {"text for a colour", "color", QStringLiteral("{1, 0, 0, 1}")},
        {"another model class for a reply", "reply", QVariant::fromValue(QYLPDFOSModelPtr(std::make_shared<PlainModel>()))},
        {"a key that is no property", "nosuchkey", 1},
        {"an integer beyond an int", "count", qint64(1) << 40},
        {"a fraction for an integer", "count", 2.5},
        {"an endless number for an integer", "count", qInf()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The good name comes first, so a refusal must discard a model that already took a value.
        // In the row "number for a text" both entries use the key "name", and it is the second
        // value, 12, that has to count.
        QYLPDFOSOrderedVariantDictionary d{{"name", "ok"}, {c.key, c.value}};
        EXPECT_EQ(QYLPDFOSModel::modelWithDictionary<TestNote>(d), nullptr);
        // The class table has its own constructor taking a plain map, and it must refuse the same
        // values.
        EXPECT_EQ(TestNote::staticModelClass().modelWithDictionary(d.toMap()), nullptr);
    }
    // A whole number of another type is an integer all the same.
    const auto whole = QYLPDFOSModel::modelWithDictionary<TestNote>(QYLPDFOSOrderedVariantDictionary{{"count", 3.0}});
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->count(), 3);
    // A representation goes through the same validation: a text where a list belongs.
    EXPECT_EQ(QYLPDFOSModel::modelWithExternalRepresentation<TestNote>(QVariantMap{{"tags", "notalist"}}, "flat"),
              nullptr);
    // An absent or non-dictionary representation gives nothing.
    EXPECT_EQ(QYLPDFOSModel::modelWithExternalRepresentation<TestNote>(QVariant(), "flat"), nullptr);
    // The empty list shows that the type of the representation matters, and not only whether there
    // is one.
    EXPECT_EQ(QYLPDFOSModel::modelWithExternalRepresentation<TestNote>(QVariantList{}, "flat"), nullptr);
}

TEST(Model, ExternalRepresentationPlacesValuesAtKeyPaths)
{
    auto note = sampleNote();
    ASSERT_TRUE(note);
    // "json" has no special meaning to the note class: it is neither "flat" nor "nested", so key
    // paths apply and the reply is included.
    const QVariantMap rep = note->externalRepresentationInFormat("json");
    // "info.name": a dictionary under "info" holding the value under "name".
    EXPECT_EQ(rep.value("info").toMap().value("name"), QVariant("Note"));
    // Two path steps create two nested dictionaries. The text has three decimals for red, green,
    // blue and then alpha.
    EXPECT_EQ(rep.value("style").toMap().value("stroke").toMap().value("color"), QVariant("{1.000, 0.000, 0.000, 1.000}"));
    // The text keeps the %20 instead of a decoded space, so the link reads back as the same URL.
    EXPECT_EQ(rep.value("link"), QVariant("https://example.org/a%20b"));
    EXPECT_EQ(rep.value("flag"), QVariant(true));
    EXPECT_EQ(rep.value("count"), QVariant(3));
    // A value with a key path is written only at that path, not a second time under its own key.
    EXPECT_FALSE(rep.contains("name"));
    // Nothing is written as the null object, and creates no dictionaries on its path.
    EXPECT_TRUE(rep.contains("reply"));
    EXPECT_TRUE(QYLPDFOSModel::isNullObject(rep.value("reply")));

    auto empty = std::make_shared<TestNote>();
    const QVariantMap emptyRep = empty->externalRepresentationInFormat("json");
    // An unset value with a nested path leaves no trace, while an unset link, which sits at the
    // top level, is present as the null object.
    EXPECT_FALSE(emptyRep.contains("info"));
    EXPECT_FALSE(emptyRep.contains("style"));
    EXPECT_TRUE(QYLPDFOSModel::isNullObject(emptyRep.value("link")));

    // And back: equal to the original.
    auto back = QYLPDFOSModel::modelWithExternalRepresentation<TestNote>(rep, "json");
    ASSERT_TRUE(back);
    // The reply was written as the null object and is read back as no reply, so the round trip
    // holds for unset values too.
    EXPECT_TRUE(back->isEqual(note.get()));
    EXPECT_EQ(back->loads, 1);
}

TEST(Model, RepresentationWithMissingPathsAndEmptyTransformResults)
{
    // "count" is missing: it keeps its initial 7. The colour text reads as nothing: the
    // property is set to nothing. The link is no valid URL: nothing too.
    const QVariantMap rep{{"info", QVariantMap{{"name", "N"}}},
                          {"style", QVariantMap{{"stroke", QVariantMap{{"color", "not a colour"}}}}},
                          {"link", "http://[broken"},
                          {"flag", 2}};
    auto note = QYLPDFOSModel::modelWithExternalRepresentation<TestNote>(rep, "json");
    // A transformer that answers nothing does not stop the construction. That differs from a value
    // of the wrong type, which gives no model at all.
    ASSERT_TRUE(note);
    EXPECT_EQ(note->name(), "N");
    // Compare the colour below: an absent key leaves the initial value alone, while a key that is
    // present but unreadable clears its property.
    EXPECT_EQ(note->count(), 7);
    EXPECT_FALSE(note->color().isValid());
    EXPECT_TRUE(note->link().isEmpty());
    EXPECT_TRUE(note->flag());   // 2 is true

    // A path through a value that is not a dictionary finds nothing.
    auto other = QYLPDFOSModel::modelWithExternalRepresentation<TestNote>(QVariantMap{{"info", "text"}}, "json");
    ASSERT_TRUE(other);
    // The path info.name stops at the text, as if the entry were absent, so the name keeps its
    // initial null and the model is still built.
    EXPECT_TRUE(other->name().isNull());
    // The "flat" format has no paths: keys are their own paths.
    auto flat = QYLPDFOSModel::modelWithExternalRepresentation<TestNote>(QVariantMap{{"name", "F"}}, "flat");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->name(), "F");
}

TEST(Model, NestedModelsThroughTheRepresentationTransformer)
{
    auto note = sampleNote();
    auto reply = std::make_shared<TestNote>();
    // The reply gets a name and a count that differ from the outer note's, so the two cannot be
    // confused in the output.
    reply->setName("Reply");
    reply->setCount(1);
    note->setReply(reply);

    const QVariantMap rep = note->externalRepresentationInFormat("json");
    const QVariantMap nested = rep.value("reply").toMap();
    // The nested form keeps the key paths, since only "flat" clears them; the reply's name is
    // therefore under "info" and not at the top of the nested map.
    EXPECT_EQ(nested.value("info").toMap().value("name"), QVariant("Reply"));
    EXPECT_FALSE(nested.contains("reply"));   // the nested format leaves it out

    auto back = QYLPDFOSModel::modelWithExternalRepresentation<TestNote>(rep, "json");
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->reply());
    EXPECT_EQ(back->reply()->name(), "Reply");
    // The restored reply is another object than the original, so this holds only if equality
    // compares nested models by value and not by pointer.
    EXPECT_TRUE(back->isEqual(note.get()));
}

TEST(Model, CopyEqualityHashAndSubclasses)
{
    auto note = sampleNote();
    // copy() answers a pointer to the base class. Reading or changing note properties on it takes
    // a cast, as done for "changed" below.
    QYLPDFOSModelPtr copy = note->copy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), note.get());
    EXPECT_TRUE(copy->isEqual(note.get()));
    EXPECT_TRUE(note->isEqual(copy.get()));
    // Equal models must have equal hashes, or a hashed container would not find one by the other.
    EXPECT_EQ(copy->hash(), note->hash());
    // Compares addresses: there is one table for each class, so the table itself serves as the
    // class's identity.
    EXPECT_EQ(&copy->modelClass(), &TestNote::staticModelClass());

    auto changed = std::dynamic_pointer_cast<TestNote>(note->copy());
    changed->setCount(99);
    EXPECT_FALSE(changed->isEqual(note.get()));

    // Same values in a subclass: not equal, either way round.
    auto sub = QYLPDFOSModel::modelWithDictionary<TestNoteSubclass>(note->dictionaryValue());
    // The values are taken over unchanged, so the class is the only difference left for the
    // comparisons that follow.
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->name(), "Note");
    EXPECT_FALSE(note->isEqual(sub.get()));
    EXPECT_FALSE(sub->isEqual(note.get()));
    EXPECT_FALSE(note->isEqual(nullptr));

    // Two models with every value nothing are equal and hash alike.
    auto a = std::make_shared<PlainModel>(), b = std::make_shared<PlainModel>();
    EXPECT_TRUE(a->isEqual(b.get()));
    // Properties that hold nothing add nothing, so the hash of such a model is 0.
    EXPECT_EQ(a->hash(), 0u);
}

TEST(Model, SubclassesInheritTheTableAndAddProperties)
{
    // No format is given here, so the list is the one for the default format.
    const QStringList keys = TestNoteWithPage::staticModelClass().cachedPropertyKeysInFormat();
    EXPECT_EQ(keys.last(), "page");
    EXPECT_TRUE(keys.contains("color"));
    auto note = std::make_shared<TestNoteWithPage>();
    // An int is accepted for a qint64 property and comes back as a qint64, which the next check
    // relies on.
    EXPECT_TRUE(note->setValueForKey(5, "page"));
    EXPECT_TRUE(note->setValueForKey("N", "name"));
    EXPECT_EQ(note->valueForKey("page"), QVariant(qint64(5)));
    EXPECT_FALSE(note->setValueForKey("x", "page"));   // refused by the type check
    EXPECT_FALSE(note->setValueForKey(1, "unknown"));
    // An unknown key reads as an invalid QVariant, and setting it above answers false; neither
    // call creates a value.
    EXPECT_FALSE(note->valueForKey("unknown").isValid());
    // The inherited transformer and key path apply to the subclass.
    note->setColor(QYLColor::gray(0.5, 1));
    const QVariantMap rep = note->externalRepresentationInFormat("json");
    // A gray has two components, white and alpha, unlike the four of an RGB colour.
    EXPECT_EQ(rep.value("style").toMap().value("stroke").toMap().value("color"), QVariant("{0.500, 1.000}"));
    // Still 5, so the refused text "x" changed nothing.
    EXPECT_EQ(rep.value("page"), QVariant(qint64(5)));
    // The class names no version itself and takes the 2 of its parent. PlainModel's parent, the
    // base, has 0.
    EXPECT_EQ(TestNoteWithPage::staticModelClass().modelVersion(), 2u);
    EXPECT_TRUE(TestNoteWithPage::staticModelClass().isSubclassOf(QYLPDFOSModel::staticModelClass()));
    EXPECT_FALSE(TestNote::staticModelClass().isSubclassOf(TestNoteWithPage::staticModelClass()));
    // The base class has no properties.
    EXPECT_TRUE(QYLPDFOSModel::staticModelClass().cachedPropertyKeysInFormat().isEmpty());
    EXPECT_EQ(QYLPDFOSModel::staticModelClass().modelVersion(), 0u);
}

TEST(Model, Merging)
{
    auto target = std::make_shared<TestNote>();
    // A count of its own lets the sum be told from a plain copy: a copy would give 3, the merge
    // gives 1 + 3 = 4.
    target->setCount(1);
    auto source = sampleNote();
    target->mergeValuesForKeysFromModel(source.get());
    EXPECT_EQ(target->name(), "Note");
    EXPECT_EQ(target->count(), 1 + 3);   // the count's own merge operation adds
    EXPECT_EQ(target->color(), QYLColor::rgb(1, 0, 0));

    // Without another model only the merge operation runs; the values stay.
    target->mergeValuesForKeysFromModel(nullptr);
    EXPECT_EQ(target->name(), "Note");
    // The merge operation gets a null model and adds its marker: 4 + 100 = 104.
    EXPECT_EQ(target->count(), 104);

    // A single key from a model of another class: it has no such value, so nothing is set.
    auto plain = std::make_shared<PlainModel>();
    target->mergeValueForKey("name", plain.get());
    // Here another model is given and its missing value overwrites "Note". That is unlike the null
    // model above, which left the name alone.
    EXPECT_TRUE(target->name().isNull());
}

TEST(Model, DescriptionShowsArraysByCount)
{
    auto note = sampleNote();
    const QString text = note->description();
    // Only the beginning is compared, since the address after it changes from run to run.
    EXPECT_TRUE(text.startsWith("<TestNote: 0x")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"#tags\" = 3;")) << text.toStdString();
    // The opening quote is part of the search text, so the entry "#tags" does not match it.
    EXPECT_FALSE(text.contains("\"tags\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"name\" = \"Note\";")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"reply\" = <null>;")) << text.toStdString();
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_TRUE(text.endsWith('>'));
}

TEST(Model, KeyedArchiveRoundTrip)
{
    auto note = sampleNote();
    QYLError error;
    const QByteArray bytes = KeyedArchiver::archivedData(note, "root", &error);
    ASSERT_FALSE(bytes.isEmpty()) << error.description().toStdString();

    // The archive holds the representation in the archive format and the version.
    const QCborMap object = QCborValue::fromCbor(bytes).toMap().value("$objects").toArray().at(0).toMap();
    // The note is the root and therefore the first entry of $objects. The name under $class is
    // what the list of allowed classes is compared with.
    EXPECT_EQ(object.value("$class").toString(), "TestNote");
    EXPECT_EQ(object.value(QYLPDFOSModelVersionKey).toInteger(), 2);
    EXPECT_TRUE(object.value(QYLPDFOSModelExternalRepresentationKey).isMap());

    auto back = unarchiveNote(bytes, &error);
    ASSERT_TRUE(back) << error.description().toStdString();
    // Colour, link and flag went through their transformers on the way out and back, so this
    // covers those as well as the archive itself.
    EXPECT_TRUE(back->isEqual(note.get()));
    // Unarchiving builds the model from the representation inside it, and the hook must still run
    // only once.
    EXPECT_EQ(back->loads, 1);
    // A class that the caller does not allow is not built.
    EXPECT_EQ(KeyedUnarchiver::unarchivedObject(bytes, {"PlainModel"}), nullptr);
}

TEST(Model, ArchiveVersions)
{
    auto note = sampleNote();
    const QByteArray bytes = KeyedArchiver::archivedData(note);
    ASSERT_FALSE(bytes.isEmpty());

    // A higher version than the class's is refused.
    QYLError error;
    const QByteArray newer = rewriteArchivedObject(bytes, [](QCborMap &o) { o.insert(QString(QYLPDFOSModelVersionKey), 3); });
    EXPECT_EQ(unarchiveNote(newer, &error), nullptr);
    // A refusal reports an error and does not merely return null, so callers can tell why they got
    // nothing.
    EXPECT_EQ(error.domain(), "KeyedArchiver");
    // A version that is no number is refused as well.
    const QByteArray garbled =
        rewriteArchivedObject(bytes, [](QCborMap &o) { o.insert(QString(QYLPDFOSModelVersionKey), "2"); });
    // The text "2" would name the right version, but text is not converted to a number.
    EXPECT_EQ(unarchiveNote(garbled), nullptr);

    // Without a version key: read as it is, no migration.
    const int before = g_migrations;
    const QByteArray unversioned =
        rewriteArchivedObject(bytes, [](QCborMap &o) { o.remove(QString(QYLPDFOSModelVersionKey)); });
    // The representation still has "count", so reading it without migration gives an equal note.
    auto plain = unarchiveNote(unversioned);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->isEqual(note.get()));
    EXPECT_EQ(g_migrations.load(), before);

    // A lower version is migrated: version 1 kept the count under "oldCount".
    const QByteArray older = rewriteArchivedObject(bytes, [](QCborMap &o) {
        // Both parts of the old form are needed: the lower number starts the migration, and the
        // renamed entry gives it something to move. The representation is a copy and has to be
        // inserted again after the edit.
        o.insert(QString(QYLPDFOSModelVersionKey), 1);
        QCborMap rep = o.value(QString(QYLPDFOSModelExternalRepresentationKey)).toMap();
        rep.remove(QStringLiteral("count"));
        rep.insert(QStringLiteral("oldCount"), 42);
        o.insert(QString(QYLPDFOSModelExternalRepresentationKey), rep);
    });
    auto migrated = unarchiveNote(older);
    ASSERT_TRUE(migrated);
    // 42 is neither the sample's 3 nor the initial 7, so it can only have come from "oldCount".
    EXPECT_EQ(migrated->count(), 42);
    EXPECT_EQ(migrated->name(), "Note");
    // One archive causes exactly one migration call, although the class is at version 2.
    EXPECT_EQ(g_migrations.load(), before + 1);

    // A migration that answers nothing refuses the archive.
    const QByteArray ancient =
        rewriteArchivedObject(bytes, [](QCborMap &o) { o.insert(QString(QYLPDFOSModelVersionKey), 0); });
    // The representation is intact, so only the migration's empty answer for version 0 refuses it.
    // A stored 0 is therefore not the same as a missing version, which is read without migration.
    EXPECT_EQ(unarchiveNote(ancient), nullptr);
}

TEST(Model, ArchivesWithoutARepresentation)
{
    auto note = sampleNote();
    const QByteArray bytes = KeyedArchiver::archivedData(note);
    // The legacy form of the note class: read by its legacy reader, then loaded.
    const QByteArray legacy = rewriteArchivedObject(bytes, [](QCborMap &o) {
        // The missing representation is what sends the unarchiver to the legacy reader. The
        // version entry stays at 2, so no migration is involved.
        o.remove(QString(QYLPDFOSModelExternalRepresentationKey));
        o.insert(QStringLiteral("legacyName"), QStringLiteral("Old"));
    });
    auto old = unarchiveNote(legacy);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->name(), "Old");
    // The sample's count was 3; the legacy reader sets only the name, so the initial 7 is left.
    EXPECT_EQ(old->count(), 7);
    EXPECT_EQ(old->loads, 1);
    // Its reader refuses an archive without what it needs.
    const QByteArray bare = rewriteArchivedObject(bytes, [](QCborMap &o) {
        o.remove(QString(QYLPDFOSModelExternalRepresentationKey));
    });
    EXPECT_EQ(unarchiveNote(bare), nullptr);

    // A class without a legacy reader refuses such archives.
    auto model = std::make_shared<PlainModel>();
    model->setTitle("T");
    const QByteArray plainBytes = KeyedArchiver::archivedData(model);
    auto back = KeyedUnarchiver::unarchivedObjectOfClass<PlainModel>(plainBytes, {"PlainModel"});
    // The untouched archive has to load first, so that the null at the end can only come from the
    // removed representation.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), "T");
    const QByteArray plainLegacy = rewriteArchivedObject(plainBytes, [](QCborMap &o) {
        o.remove(QString(QYLPDFOSModelExternalRepresentationKey));
    });
    EXPECT_EQ(KeyedUnarchiver::unarchivedObjectOfClass<PlainModel>(plainLegacy, {"PlainModel"}), nullptr);
}

TEST(Model, TravelsAsAnIndirectObjectsAnnotation)
{
    auto note = sampleNote();
    // The object has number 12 and generation 0, and its value is a small dictionary. The note is
    // attached beside that value and not inside it.
    auto object = QYLIndirectObject::create(12, 0, QVariantMap{{"Type", QYLPDFValue::name("Annot")}});
    object->setApAnnotation(note);
    QYLError error;
    const QByteArray bytes = QYLPDFValue::archive(QYLPDFValue::fromObject(object), "root", &error);
    ASSERT_FALSE(bytes.isEmpty()) << error.description().toStdString();
    bool ok = false;
    const QVariant back = QYLPDFValue::unarchive(bytes, &ok, "root", &error);
    ASSERT_TRUE(ok) << error.description().toStdString();
    QYLIndirectObjectPtr restored = QYLPDFValue::indirectObject(back);
    ASSERT_TRUE(restored);
    // apAnnotation() answers a base pointer, so the cast also proves that the restored object is a
    // real TestNote.
    auto annotation = std::dynamic_pointer_cast<TestNote>(restored->apAnnotation());
    ASSERT_TRUE(annotation);
    EXPECT_TRUE(annotation->isEqual(note.get()));
}

TEST(Model, ClassCachesUnderConcurrentUse)
{
    // Taking the reference here builds the table before a thread starts, so the test strains the
    // caches inside it and not its construction.
    const QYLPDFOSModelClass &cls = TestNote::staticModelClass();
    constexpr int kThreads = 8;
    constexpr int kFormats = 64;
    // Sized in advance, with a row for each thread: no two threads write the same element and the
    // vectors do not grow, so no lock is needed.
    std::vector<std::vector<QYLPDFOSValueTransformer *>> seen(kThreads, std::vector<QYLPDFOSValueTransformer *>(kFormats));
    std::vector<std::thread> threads;
    std::atomic<int> wrongKeys{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run. The other
        // variables are captured by reference and stay valid, as the threads are joined before the
        // function ends.
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFormats; ++f) {
                // All threads use the same 64 names, so several of them can ask for a format that
                // is not cached yet at the same moment.
                const QString format = QStringLiteral("concurrent-%1").arg(f);
                if (cls.cachedPropertyKeysInFormat(format).size() != 7) ++wrongKeys;
                // Only the address is stored, since the check is whether the threads got the same
                // object and not merely an equal one.
                seen[t][f] = cls.transformerForPropertyKey("color", format).get();
                if (cls.transformerForPropertyKey("name", format)) ++wrongKeys;   // no transformer: none
            }
        });
    }
    // The join must come before seen is read: it makes the threads' writes visible, and reading
    // earlier would be a data race.
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrongKeys.load(), 0);
    // Every thread got the one cached transformer of each format.
    for (int f = 0; f < kFormats; ++f) {
        ASSERT_NE(seen[0][f], nullptr);
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][f], seen[0][f]);
        // Asking again after the threads have ended must give the same object, so the entry stayed
        // in the cache.
        EXPECT_EQ(cls.transformerForPropertyKey("color", QStringLiteral("concurrent-%1").arg(f)).get(), seen[0][f]);
    }
    // Absent and empty format names share the "default" entry: made once for both.
    const int made = g_colorTransformerMade;
    auto a = cls.transformerForPropertyKey("color", QString());
    auto b = cls.transformerForPropertyKey("color", QStringLiteral(""));
    EXPECT_EQ(a.get(), b.get());
    // At most one more, not exactly one: a test that ran earlier may already have filled the
    // default entry.
    EXPECT_LE(g_colorTransformerMade.load(), made + 1);
}

TEST(ValueTransformer, OneWayAndReversible)
{
    auto doubler = QYLPDFOSValueTransformer::transformerWithBlock([](const QVariant &v) { return QVariant(v.toInt() * 2); });
    EXPECT_FALSE(doubler->allowsReverseTransformation());
    EXPECT_EQ(doubler->transformedValue(4), QVariant(8));
    EXPECT_FALSE(doubler->reverseTransformedValue(8).isValid());   // refused

    // The one block serves both directions, which is right only for a function that undoes itself,
    // such as negation: 3 gives -3 and -3 gives 3.
    auto same = QYLPDFOSValueTransformer::reversibleTransformerWithBlock([](const QVariant &v) { return QVariant(-v.toInt()); });
    EXPECT_TRUE(same->allowsReverseTransformation());
    EXPECT_EQ(same->transformedValue(3), QVariant(-3));
    EXPECT_EQ(same->reverseTransformedValue(3), QVariant(-3));

    auto both = QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
        [](const QVariant &v) { return QVariant(v.toString().toUpper()); },
        [](const QVariant &v) { return QVariant(v.toString().toLower()); });
    // The two directions use different blocks here, so a mix-up would show as the wrong letter
    // case.
    EXPECT_EQ(both->transformedValue("ab"), QVariant("AB"));
    EXPECT_EQ(both->reverseTransformedValue("AB"), QVariant("ab"));
}

TEST(ValueTransformer, PredefinedNamedTransformers)
{
    auto boolean = QYLPDFOSValueTransformer::valueTransformerForName(QYLPDFOSBooleanValueTransformerName);
    ASSERT_TRUE(boolean);
    struct Case {
        const char *name;
        QVariant in;
        QVariant out;
    };
    const Case cases[] = {
        {"2 is true", 2, true},
        {"0 is false", 0, false},
        {"0.5 is true", 0.5, true},
        {"a boolean stays", false, false},
        {"a string is nothing", QStringLiteral("yes"), QVariant()},
        {"nothing is nothing", QVariant(), QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant forward = boolean->transformedValue(c.in);
        // The same input goes through both directions, because this transformer normalizes a value
        // and has no separate reverse form.
        const QVariant reverse = boolean->reverseTransformedValue(c.in);
        EXPECT_EQ(forward.isValid(), c.out.isValid());
        if (c.out.isValid()) {
            // QVariant equality promotes numbers, so an int 1 would equal true. The type is
            // checked on its own to catch a number that was passed through.
            EXPECT_EQ(forward.typeId(), QMetaType::Bool);
            EXPECT_EQ(forward, c.out);
            EXPECT_EQ(reverse, c.out);   // one closure both ways
        }
    }

    auto url = QYLPDFOSValueTransformer::valueTransformerForName(QYLPDFOSURLValueTransformerName);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->allowsReverseTransformation());
    EXPECT_EQ(url->transformedValue("https://example.org/x?y=1"), QVariant(QUrl("https://example.org/x?y=1")));
    EXPECT_FALSE(url->transformedValue(5).isValid());
    // The space is encoded in the text, so the transformer writes the encoded form of a URL and
    // not a display form.
    EXPECT_EQ(url->reverseTransformedValue(QUrl("file:///tmp/a b")), QVariant("file:///tmp/a%20b"));
    EXPECT_FALSE(url->reverseTransformedValue("https://example.org").isValid());   // a string is no URL

    // Registering under a name replaces; nothing removes.
    auto mine = QYLPDFOSValueTransformer::transformerWithBlock([](const QVariant &) { return QVariant(1); });
    QYLPDFOSValueTransformer::setValueTransformerForName(mine, "TestTransformerName");
    // The same object comes back, not a copy, so the registry shares what it was given.
    EXPECT_EQ(QYLPDFOSValueTransformer::valueTransformerForName("TestTransformerName"), mine);
    QYLPDFOSValueTransformer::setValueTransformerForName(nullptr, "TestTransformerName");
    // After null is stored, a lookup gives null, just as if nothing were registered under that
    // name.
    EXPECT_EQ(QYLPDFOSValueTransformer::valueTransformerForName("TestTransformerName"), nullptr);
}
