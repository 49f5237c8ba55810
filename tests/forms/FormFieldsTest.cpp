// The field tree and the values of its four kinds, over in-memory field dictionaries.
#include "FormTestSupport.h"

#include <QSet>

using namespace FormTest;

namespace {

class FormFieldsTest : public FormTestBase { };

// Merges the entries of a widget annotation into those of a field, so that one dictionary is both.
// /Type and /Subtype replace whatever the caller passed, while a caller's /Rect is kept.
QVariantMap widgetDict(QVariantMap entries)
{
    entries.insert(QStringLiteral("Type"), name(QStringLiteral("Annot")));
    entries.insert(QStringLiteral("Subtype"), name(QStringLiteral("Widget")));
    if (!entries.contains(QStringLiteral("Rect"))) entries.insert(QStringLiteral("Rect"), rect(10, 10, 100, 20));
    return entries;
}

} // namespace

// Each row builds a form of a single field from /FT and /Ff and compares the class, the button
// kind and the flags. A flag that the row does not list must answer false, so a row also catches a
// bit read under the wrong name.
TEST_F(FormFieldsTest, FlagsAndKindsFollowFtAndFf)
{
    struct Case {
        const char *ft;
        qint64 ff;
        int type;
        int btnType;   // -1: not a button
        // Names of the getters that must answer true, spelled as in the checks below.
        QList<const char *> set;
    };
    // The same bit can mean different things by field type, which is why the rows pair /Ff with
    // /FT. A button with neither 0x8000 nor 0x10000 is a check box, and with both it is a push
    // button: 0x10000 wins over the radio bit.
    const QList<Case> cases = {
        { "Tx", 0x1 | 0x2 | 0x4, QYLFormField::Text, -1, { "readOnly", "required", "noExport" } },
        { "Tx", 0x1000 | 0x2000, QYLFormField::Text, -1, { "multiline", "password" } },
        { "Tx", 0x100000 | 0x400000 | 0x800000, QYLFormField::Text, -1, { "fileSelect", "doNotSpellCheck", "doNotScroll" } },
        { "Tx", 0x1000000 | 0x2000000, QYLFormField::Text, -1, { "comb", "richText" } },
        { "Ch", 0x20000 | 0x40000, QYLFormField::Choice, -1, { "combo", "edit" } },
        { "Ch", 0x200000 | 0x400000 | 0x4000000, QYLFormField::Choice, -1, { "multiselect", "doNotSpellCheck", "commit" } },
        { "Btn", 0, QYLFormField::Button, QYLFormFieldButton::CheckBox, {} },
        { "Btn", 0x8000, QYLFormField::Button, QYLFormFieldButton::Radio, {} },
        { "Btn", 0x8000 | 0x4000, QYLFormField::Button, QYLFormFieldButton::Radio, { "noAllOff" } },
        { "Btn", 0x10000 | 0x8000, QYLFormField::Button, QYLFormFieldButton::PushButton, {} },
        { "Sig", 0x2, QYLFormField::Sign, -1, { "required" } },
        { "Xx", 0, QYLFormField::Unknown, -1, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ft) + " " + std::to_string(c.ff));
        auto dict = object(1, widgetDict({ { "FT", name(c.ft) }, { "Ff", c.ff }, { "T", QStringLiteral("f") } }));
        auto form = formOf({ dict });
        // An ASSERT and not an EXPECT, because the next line indexes the list and must not run on
        // an empty one.
        ASSERT_EQ(form->numberOfFields(), 1);
        QYLFormField *f = form->rootFields()[0].get();
        EXPECT_EQ(f->type(), c.type);
        const QSet<QString> set = [&] {
            QSet<QString> s;
            for (const char *n : c.set) s << QString::fromLatin1(n);
            return s;
        }();
        EXPECT_EQ(f->isReadOnly(), set.contains("readOnly"));
        EXPECT_EQ(f->isRequired(), set.contains("required"));
        EXPECT_EQ(f->isNotAllowExport(), set.contains("noExport"));
        // The casts pick the checks by the class that was really built, so text flags are asked of
        // text fields and choice flags of choice fields.
        if (auto *t = dynamic_cast<QYLFormFieldText *>(f)) {
            EXPECT_EQ(t->multiline(), set.contains("multiline"));
            EXPECT_EQ(t->password(), set.contains("password"));
            EXPECT_EQ(t->fileSelect(), set.contains("fileSelect"));
            EXPECT_EQ(t->doNotSpellCheck(), set.contains("doNotSpellCheck"));
            EXPECT_EQ(t->doNotScroll(), set.contains("doNotScroll"));
            EXPECT_EQ(t->comb(), set.contains("comb"));
            EXPECT_EQ(t->isRichText(), set.contains("richText"));
        }
        if (auto *ch = dynamic_cast<QYLFormFieldChoice *>(f)) {
            EXPECT_EQ(ch->combo(), set.contains("combo"));
            EXPECT_EQ(ch->edit(), set.contains("edit"));
            EXPECT_EQ(ch->multiselect(), set.contains("multiselect"));
            EXPECT_EQ(ch->doNotSpellCheck(), set.contains("doNotSpellCheck"));
            EXPECT_EQ(ch->doCommitOnSelChange(), set.contains("commit"));
        }
        auto *b = dynamic_cast<QYLFormFieldButton *>(f);
        // A button object must exist exactly for the rows that name a button kind; -1 stands for
        // the rest.
        EXPECT_EQ(b != nullptr, c.btnType >= 0);
        if (b) {
            EXPECT_EQ(b->btnType(), c.btnType);
            EXPECT_EQ(b->noAllOff(), set.contains("noAllOff"));
        }
        // Every kind but the unknown one gets a widget of its own kind.
        EXPECT_EQ(f->widgetCount(), c.type == QYLFormField::Unknown ? 0 : 1);
        EXPECT_TRUE(f->isTerminal());
    }
}

// The parent carries every value and the kid is a bare widget, so whatever the kid answers comes
// from the parent, and whatever it leaves empty is not inherited.
TEST_F(FormFieldsTest, KidsInheritValuesNamesAndScriptsButNotTheirOwnKeys)
{
    auto kid = object(2, widgetDict({}));
    // /F 2 is the Hidden flag of an annotation and /MK /CA its caption. Both describe a single
    // widget, unlike /V, /DV and /AA, which describe the field.
    auto parent = object(1, { { "FT", name("Tx") },
                              { "T", QStringLiteral("person") },
                              { "V", QStringLiteral("Ann") },
                              { "DV", QStringLiteral("Bob") },
                              { "F", 2 },
                              { "MK", QVariantMap { { "CA", QStringLiteral("caption") } } },
                              { "AA", QVariantMap { { "F", QVariantMap { { "JS", QStringLiteral("fmt();") } } } } },
                              { "Kids", refs({ kid }) } });
    auto form = formOf({ parent });
    QYLFormField *root = form->rootFields()[0].get();
    EXPECT_TRUE(root->isHidden());
    EXPECT_EQ(root->title(), "caption");
    ASSERT_EQ(root->children().size(), 1);
    auto *child = dynamic_cast<QYLFormFieldText *>(root->children()[0].get());
    ASSERT_TRUE(child);
    EXPECT_EQ(child->partialName(), "person");
    EXPECT_EQ(child->content(), "Ann");
    EXPECT_EQ(text(child->defaultValue()), "Bob");
    EXPECT_EQ(child->formatJS(), "fmt();");
    EXPECT_FALSE(child->isHidden()) << "/F is the kid's own";
    EXPECT_TRUE(child->title().isEmpty()) << "/MK is the kid's own";
    // The kid has no /T and answers its parent's partial name. The full name joins the partial
    // names level by level, so the inherited one appears twice.
    EXPECT_EQ(child->fullName(), "person.person");
}

TEST_F(FormFieldsTest, ChoiceTopIndexIsNotInherited)
{
    auto kid = object(2, widgetDict({}));
    auto parent = object(1, { { "FT", name("Ch") }, { "TI", 3 }, { "Opt", QVariantList { QStringLiteral("a") } },
                              { "Kids", refs({ kid }) } });
    auto form = formOf({ parent });
    auto *child = dynamic_cast<QYLFormFieldChoice *>(form->rootFields()[0]->children()[0].get());
    ASSERT_TRUE(child);
    EXPECT_EQ(child->topIndex(), 0);
    EXPECT_EQ(child->numberOfChoices(), 1) << "/Opt is inherited";
    // The parent does read its /TI 3, so the 0 of the kid above means "not inherited" and not a
    // key that failed to load.
    EXPECT_EQ(dynamic_cast<QYLFormFieldChoice *>(form->rootFields()[0].get())->topIndex(), 3);
}

// In PDF, kids without a /T are further widgets of their parent's field and not fields of their
// own, so the pair counts once.
TEST_F(FormFieldsTest, GetArrayOfKidsWithoutNamesGivesOneKid)
{
    auto a = object(2, widgetDict({}));
    auto b = object(3, widgetDict({}));
    auto parent = object(1, { { "FT", name("Tx") }, { "T", QStringLiteral("t") }, { "Kids", refs({ a, b }) } });
    auto form = formOf({ parent });
    EXPECT_EQ(form->rootFields()[0]->getArray().size(), 1);
    EXPECT_EQ(form->rootFields()[0]->children()[0]->getArray().size(), 1) << "a field without kids is itself";
}

// A radio group of three kid widgets without appearances.
struct RadioGroup {
    // The test keeps the group and kid objects as well as the form, so it can read what a change
    // of state wrote into each dictionary.
    QYLIndirectObjectPtr group;
    QList<QYLIndirectObjectPtr> kids;
};
// The kids get the object numbers 10, 11 and 12, clear of the group's 1. They have no /AP, hence
// no on-state name of their own. `groupExtra` is copied first, so the /FT, /Ff, /T and /Kids set
// here win over equal keys in it.
RadioGroup radioGroup(qint64 ff, const QVariantMap &groupExtra = {})
{
    RadioGroup r;
    for (int i = 0; i < 3; ++i) r.kids << object(10 + i, widgetDict({ { "Rect", rect(10 + 30 * i, 10, 20, 20) } }));
    QVariantMap g = groupExtra;
    g.insert("FT", name("Btn"));
    g.insert("Ff", ff);
    g.insert("T", QStringLiteral("pick"));
    g.insert("Kids", refs(r.kids));
    r.group = object(1, g);
    return r;
}

// The name of the on state of the field's first widget. When that widget is no button widget the
// answer is a readable text, so the comparison fails with a message and the test does not crash on
// a null pointer.
QString onStrOf(const QYLFormFieldPtr &field)
{
    auto *w = dynamic_cast<QYLFormButtonWidget *>(field->getWidgetAtIndex(0).get());
    return w ? w->onStr() : QStringLiteral("<no button widget>");
}

// With no appearance to name the on state, the name comes from the kid's position in the group
// counted from one: index 0 gives "Choice1" and index 2 gives "Choice3".
TEST_F(FormFieldsTest, RadioKidsWithoutOnStatesAreNamedChoiceOneToThree)
{
    const RadioGroup r = radioGroup(0x8000);
    auto form = formOf({ r.group });
    const auto &kids = form->rootFields()[0]->children();
    ASSERT_EQ(kids.size(), 3);
    EXPECT_EQ(onStrOf(kids[0]), "Choice1");
    EXPECT_EQ(onStrOf(kids[1]), "Choice2");
    EXPECT_EQ(onStrOf(kids[2]), "Choice3");
}

// Both rows reach the same starting point, a group whose value is Choice1: one finds it in /V, the
// other sets it through the first kid. The switch to Choice2 must then have the same effect in
// both.
TEST_F(FormFieldsTest, RadioSetStateTurnsTheOldChoiceOffAndWritesTheValue)
{
    struct Case {
        const char *name;
        QVariantMap group;
    };
    const QList<Case> cases = {
        { "group with a value", { { "V", name("Choice1") } } },
        { "group without a value", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RadioGroup r = radioGroup(0x8000, c.group);
        auto form = formOf({ r.group });
        auto *group = dynamic_cast<QYLFormFieldButton *>(form->rootFields()[0].get());
        auto *kid0 = dynamic_cast<QYLFormFieldButton *>(group->children()[0].get());
        if (!c.group.contains("V")) {
            ASSERT_TRUE(kid0->setState(name("Choice1"))) << "a kid hands the state to its group";
        }
        EXPECT_EQ(text(r.group->objectForKey("V")), "Choice1");
        // The state is passed as a plain string here and as a name above; either way /V must end
        // up as a PDF name, which is checked below.
        ASSERT_TRUE(group->setState(QStringLiteral("Choice2")));
        // In the first row this kid had no /AS at all. Being the group's old value is enough for
        // Off to be written to it.
        EXPECT_EQ(text(r.kids[0]->objectForKey("AS")), "Off");
        EXPECT_EQ(text(r.kids[1]->objectForKey("AS")), "Choice2");
        // The third kid was neither the old choice nor the new one, so its dictionary gets no /AS.
        EXPECT_FALSE(r.kids[2]->objectForKey("AS").isValid());
        EXPECT_EQ(text(r.group->objectForKey("AS")), "Choice2");
        EXPECT_EQ(text(r.group->objectForKey("V")), "Choice2");
        EXPECT_TRUE(QYLPDFValue::isName(r.group->objectForKey("V")));
        EXPECT_FALSE(r.kids[1]->objectForKey("V").isValid()) << "a kid writes no value";
        EXPECT_TRUE(group->isModified());
    }
}

// The flag 0x4000 forbids a radio group with nothing chosen. It binds setState(), but a reset of a
// group without /DV has no choice to return to and must still get to Off.
TEST_F(FormFieldsTest, NoAllOffRefusesOffButResetStillTurnsTheGroupOff)
{
    const RadioGroup r = radioGroup(0x8000 | 0x4000, { { "V", name("Choice2") } });
    // Makes the second kid's appearance agree with the group's /V before the form is built, so the
    // reset has a lit button to turn off.
    r.kids[1]->setValueForKey("AS", name("Choice2"));
    auto form = formOf({ r.group });
    auto *group = dynamic_cast<QYLFormFieldButton *>(form->rootFields()[0].get());
    EXPECT_FALSE(group->setState(name("Off")));
    EXPECT_EQ(text(r.group->objectForKey("V")), "Choice2");
    group->resetValue();
    EXPECT_EQ(text(r.group->objectForKey("V")), "Off");
    EXPECT_EQ(text(r.kids[1]->objectForKey("AS")), "Off");
    EXPECT_TRUE(group->noAllOff()) << "restored after the reset";
}

TEST_F(FormFieldsTest, ReadOnlyAndPushButtonsRefuseStates)
{
    // /Ff 1 is the read-only flag alone, so this one is otherwise a check box; the second is
    // writable but a push button, which holds no state.
    auto readOnly = object(1, widgetDict({ { "FT", name("Btn") }, { "Ff", 1 } }));
    auto push = object(2, widgetDict({ { "FT", name("Btn") }, { "Ff", 0x10000 } }));
    auto form = formOf({ readOnly, push });
    for (const auto &f : form->rootFields()) EXPECT_FALSE(dynamic_cast<QYLFormFieldButton *>(f.get())->setState(name("On")));
    // A refusal must also leave the dictionary as it was, not just answer false.
    EXPECT_FALSE(readOnly->objectForKey("V").isValid());
}

// Text typed into one kid belongs to the field both kids share: it is stored once, in the parent,
// and each kid shows it.
TEST_F(FormFieldsTest, TextOnOneKidWritesTheParentAndMirrorsIntoBoth)
{
    auto a = object(2, widgetDict({}));
    auto b = object(3, widgetDict({}));
    auto parent = object(1, { { "FT", name("Tx") }, { "T", QStringLiteral("t") }, { "Kids", refs({ a, b }) } });
    auto form = formOf({ parent });
    auto *root = dynamic_cast<QYLFormFieldText *>(form->rootFields()[0].get());
    auto *kidA = dynamic_cast<QYLFormFieldText *>(root->children()[0].get());
    auto *kidB = dynamic_cast<QYLFormFieldText *>(root->children()[1].get());
    kidA->setContent(QStringLiteral("hello"));
    EXPECT_EQ(text(parent->objectForKey("V")), "hello");
    EXPECT_FALSE(a->objectForKey("V").isValid());
    EXPECT_FALSE(b->objectForKey("V").isValid());
    EXPECT_EQ(kidA->content(), "hello");
    EXPECT_EQ(kidB->content(), "hello");
    // Only the kid that was edited counts as modified. Its sibling has new text to show without
    // having been changed itself, so it is marked for reformatting instead.
    EXPECT_TRUE(kidA->isModified());
    EXPECT_FALSE(kidB->isModified());
    EXPECT_TRUE(kidB->needReformat());
}

TEST_F(FormFieldsTest, SameTextAgainChangesNothing)
{
    auto field = object(1, widgetDict({ { "FT", name("Tx") }, { "V", QStringLiteral("same") } }));
    auto form = formOf({ field });
    auto *t = dynamic_cast<QYLFormFieldText *>(form->rootFields()[0].get());
    // Formats once beforehand, so that a reformat still due from loading is not taken for one
    // caused by setContent().
    t->formatDisplayedValue();
    t->setContent(QStringLiteral("same"));
    EXPECT_FALSE(t->isModified());
    EXPECT_FALSE(t->needReformat());
    t->setContent(QString());
    EXPECT_FALSE(field->objectForKey("V").isValid()) << "a null text removes the value";
    EXPECT_TRUE(t->isModified());
}

TEST_F(FormFieldsTest, ChoiceValuesSelectOptionsOrBecomeCustomText)
{
    // Five entries give three options: red at 0, Green at 1 and Blue at 2. The one-element array
    // and the number 7 are skipped and take no index, so "b" is option 2 although it stands fifth
    // in /Opt.
    const QVariantList opts { QStringLiteral("red"), QVariantList { QStringLiteral("g"), QStringLiteral("Green") },
                              QVariantList { QStringLiteral("lonely") }, 7, QVariantList { QStringLiteral("b"), QStringLiteral("Blue") } };
    struct Case {
        const char *name;
        QVariant value;
        // Indexes into the options that were kept, not into the /Opt array.
        QList<int> selected;
        // The text of a value that matches no option; empty when the value selects one.
        QString edited;
    };
    const QList<Case> cases = {
        { "a string export value", QStringLiteral("g"), { 1 }, QString() },
        { "an array of export values", QVariantList { QStringLiteral("red"), QStringLiteral("b") }, { 0, 2 }, QString() },
        { "a value outside the options", QStringLiteral("purple"), {}, QStringLiteral("purple") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 0x20000 and 0x40000 make an editable combo box, the kind of choice field in which a
        // value outside the options may stand as typed text.
        auto field = object(1, widgetDict({ { "FT", name("Ch") }, { "Ff", 0x20000 | 0x40000 }, { "Opt", opts }, { "V", c.value } }));
        auto form = formOf({ field });
        auto *ch = dynamic_cast<QYLFormFieldChoice *>(form->rootFields()[0].get());
        ASSERT_EQ(ch->numberOfChoices(), 3) << "one-element arrays and numbers are no options";
        // In a two-element option the first is the export value and the second the text shown. /V
        // holds export values, which is why "g" selects Green.
        EXPECT_EQ(ch->choiceAtIndex(1), "Green");
        EXPECT_EQ(ch->exportValueAtIndex(1), "g");
        QList<int> selected;
        for (int i = 0; i < ch->numberOfChoices(); ++i)
            if (ch->isSelectedChoiceAtIndex(i)) selected << i;
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(ch->editedChoice(), c.edited);
    }
}

TEST_F(FormFieldsTest, ChoiceSelectionWritesTheValueAndEditableResetKeepsIt)
{
    const QVariantList opts { QStringLiteral("a"), QStringLiteral("b") };
    // 0x200000 allows several selected choices, which the toggle below needs to add "b" beside
    // "a".
    auto list = object(1, widgetDict({ { "FT", name("Ch") }, { "Ff", 0x200000 }, { "Opt", opts }, { "DV", QStringLiteral("b") } }));
    auto combo = object(2, widgetDict({ { "FT", name("Ch") }, { "Ff", 0x20000 | 0x40000 }, { "Opt", opts },
                                        { "V", QStringLiteral("typed") }, { "DV", QStringLiteral("a") } }));
    auto form = formOf({ list, combo });
    auto *l = dynamic_cast<QYLFormFieldChoice *>(form->rootFields()[0].get());
    auto *c = dynamic_cast<QYLFormFieldChoice *>(form->rootFields()[1].get());
    l->selectChoiceAtIndex(0);
    EXPECT_EQ(text(list->objectForKey("V")), "a");
    l->toggleSelectionChoiceAtIndex(1);
    // One selected choice is read back from /V as a text, two as an array, so code that reads /V
    // must expect both forms.
    EXPECT_EQ(QYLPDFValue::arrayOf(list->objectForKey("V")).size(), 2);
    // The reset drops both selected choices and goes back to /DV, leaving "b" alone.
    l->resetValue();
    EXPECT_EQ(text(list->objectForKey("V")), "b");
    EXPECT_EQ(l->numberOfSelectedChoice(), 1);

    // For an editable combo the reset is expected to do nothing: the typed text stays although /DV
    // names "a", and the field does not count as modified.
    c->resetValue();
    EXPECT_EQ(text(combo->objectForKey("V")), "typed");
    EXPECT_EQ(c->selectedChoice(), "typed");
    EXPECT_FALSE(c->isModified());
}

// The tree is a.m.b, then a second a.b, then two roots named twin. A dotted name need not list
// every level: each part may lie at any depth under the field found for the part before.
TEST_F(FormFieldsTest, NameLookup)
{
    auto deepB = object(4, widgetDict({ { "FT", name("Tx") }, { "T", QStringLiteral("b") } }));
    auto middle = object(3, { { "T", QStringLiteral("m") }, { "Kids", refs({ deepB }) } });
    auto a1 = object(2, { { "T", QStringLiteral("a") }, { "Kids", refs({ middle }) } });
    auto otherB = object(6, widgetDict({ { "FT", name("Tx") }, { "T", QStringLiteral("b") } }));
    auto a2 = object(5, { { "T", QStringLiteral("a") }, { "Kids", refs({ otherB }) } });
    auto t1 = object(7, widgetDict({ { "FT", name("Tx") }, { "T", QStringLiteral("twin") } }));
    auto t2 = object(8, widgetDict({ { "FT", name("Tx") }, { "T", QStringLiteral("twin") } }));
    auto form = formOf({ a1, a2, t1, t2 });
    ASSERT_TRUE(form->findFieldByName("a.b"));
    EXPECT_EQ(form->findFieldByName("a.b")->objectDict(), deepB) << "under the first a, at any depth";
    // The b under the second a lies one level higher than this one, yet the first a's subtree is
    // searched to its end before the second is entered.
    EXPECT_EQ(form->findFieldByName("b")->objectDict(), deepB);
    // Of two fields with the same name the first in /Fields answers.
    EXPECT_EQ(form->findFieldByName("twin")->objectDict(), t1);
    EXPECT_EQ(form->findFieldByName("a.m.b")->objectDict(), deepB);
    // An unknown last part, a different case and an empty name all find nothing.
    EXPECT_FALSE(form->findFieldByName("a.x"));
    EXPECT_FALSE(form->findFieldByName("A"));
    EXPECT_FALSE(form->findFieldByName(""));

    auto shallowB = object(9, widgetDict({ { "FT", name("Tx") }, { "T", QStringLiteral("b") } }));
    // The a tree comes first in /Fields and also holds a b, but the names on one level are
    // compared before the search goes down into the first of them. So depth decides here, where
    // order decided above.
    auto second = formOf({ a1, shallowB });
    EXPECT_EQ(second->findFieldByName("b")->objectDict(), shallowB) << "a shallower b wins";
}

TEST_F(FormFieldsTest, ResetAllFieldsResetsTheKidsOfAReadOnlyParent)
{
    // The kid's own /Ff 0 makes it writable under its read-only parent.
    auto kid = object(2, widgetDict({ { "Ff", 0 } }));
    auto parent = object(1, { { "FT", name("Tx") }, { "Ff", 1 }, { "T", QStringLiteral("p") }, { "V", QStringLiteral("x") },
                              { "Kids", refs({ kid }) } });
    auto form = formOf({ parent });
    auto *child = dynamic_cast<QYLFormFieldText *>(form->rootFields()[0]->children()[0].get());
    ASSERT_TRUE(form->rootFields()[0]->isReadOnly());
    ASSERT_FALSE(child->isReadOnly());
    // Neither dictionary has a /DV, so resetting means removing the value. The parent is
    // read-only, but its /V is also the kid's value, and the writable kid may clear it.
    form->resetAllFields();
    EXPECT_FALSE(parent->objectForKey("V").isValid()) << "the kid's reset reaches the value its parent holds";
    EXPECT_EQ(child->content(), QString());
}

// Both forms are built from the same object, so an ID belongs to one build and not to the
// dictionary. An ID kept from one form finds nothing in another.
TEST_F(FormFieldsTest, TwoBuildsGiveDifferentFieldIDs)
{
    auto field = object(1, widgetDict({ { "FT", name("Tx") }, { "T", QStringLiteral("x") } }));
    auto one = formOf({ field });
    auto two = formOf({ field });
    const QString id = one->rootFields()[0]->fieldID();
    EXPECT_EQ(id.size(), 36);
    EXPECT_NE(id, two->rootFields()[0]->fieldID());
    EXPECT_EQ(one->fieldWithID(id), one->rootFields()[0].get());
    EXPECT_FALSE(two->fieldWithID(id));
}

// Hostile trees ---------------------------------------------------------------------------------

int depthOf(const QYLFormField &f)
{
    // A field without kids has depth 1, so a root counts as a level of its own.
    int deepest = 0;
    for (const auto &c : f.children()) deepest = std::max(deepest, depthOf(*c));
    return deepest + 1;
}

int countOf(const QYLFormField &f)
{
    int n = 1;
    for (const auto &c : f.children()) n += countOf(*c);
    return n;
}

// The loops here can be noticed only by following /Kids downwards, as no object has a /Parent to
// compare with.
TEST_F(FormFieldsTest, LoopsThroughKidsWithoutParentEnd)
{
    auto a = object(1, { { "FT", name("Tx") }, { "T", QStringLiteral("a") } });
    auto b = object(2, { { "T", QStringLiteral("b") } });
    auto c = object(3, widgetDict({}));
    // a → b → (a, c, b): every kid without /Parent.
    a->setValueForKey("Kids", refs({ b }));
    b->setValueForKey("Kids", refs({ a, c, b }));
    auto form = formOf({ a });
    ASSERT_EQ(form->numberOfFields(), 1);
    // Five is the root a, its kid b and the three entries of b, each taken at most once. It is an
    // upper bound, so a build that drops the repeated a and b sooner passes too.
    EXPECT_LE(countOf(*form->rootFields()[0]), 5);
    EXPECT_TRUE(form->findFieldByName("b"));
    // The objects hold each other: let them go.
    a->setObjectData({});
    b->setObjectData({});
}

TEST_F(FormFieldsTest, DeepTreesStopAtThirtyTwoLevels)
{
    // The vector keeps a pointer to every object, so the test can take the chain apart itself at
    // the end.
    std::vector<QYLIndirectObjectPtr> chain;
    for (int i = 0; i < 10000; ++i) chain.push_back(object(i + 1, { { "FT", name("Tx") }, { "T", QStringLiteral("n%1").arg(i) } }));
    // Stops one short of the end, because the last object has no next one to point to.
    for (int i = 0; i + 1 < 10000; ++i) chain[i]->setValueForKey("Kids", refs({ chain[i + 1] }));
    auto form = formOf({ chain[0] });
    ASSERT_EQ(form->numberOfFields(), 1);
    // The root is level 1, so the first kMaxDepth objects become fields and the rest of the chain
    // is left out.
    EXPECT_EQ(depthOf(*form->rootFields()[0]), QYLFormField::kMaxDepth);
    // The form goes first, so no field is left standing on the dictionaries that are emptied
    // below.
    form.reset();
    // Let the chain go link by link rather than recursively.
    for (auto &o : chain) o->setObjectData({});
}

TEST_F(FormFieldsTest, OddFieldsAndKidsEntries)
{
    auto named = object(1, widgetDict({ { "FT", name("Tx") }, { "T", QStringLiteral("ok") } }));
    auto unnamed = object(2, widgetDict({ { "FT", name("Tx") } }));
    auto arrayObject = object(3, {});
    // Replaces the dictionary with an array: the reference is valid, but what it leads to cannot
    // be a field.
    arrayObject->setObjectData(QVariantList { 1, 2 });
    auto kid = object(5, widgetDict({}));
    // Four entries of which only the last leads to a dictionary, so one kid is expected.
    auto parent = object(4, { { "FT", name("Tx") }, { "Kids", QVariantList { 7, QStringLiteral("x"), refTo(arrayObject), refTo(kid) } } });
    struct Case {
        const char *name;
        QVariant fields;
        int count;
    };
    // The first three rows are no arrays and give no fields. Of the seven entries in the last row,
    // the number, the name and the reference to an array are skipped. The named, the unnamed, the
    // direct dictionary and the parent remain, which makes 4.
    const QList<Case> cases = {
        { "no array", QStringLiteral("fields"), 0 },
        { "a number", 12, 0 },
        { "a dictionary", QVariantMap { { "T", QStringLiteral("x") } }, 0 },
        { "mixed entries", QVariantList { 1, name("N"), refTo(arrayObject), refTo(named), refTo(unnamed),
                                          QVariantMap { { "FT", name("Tx") }, { "T", QStringLiteral("direct") } }, refTo(parent) },
          4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto form = QYLAcroForm::create(QVariantMap { { "Fields", c.fields } }, nullptr);
        EXPECT_EQ(form->numberOfFields(), c.count);
    }
    // A shorter list gives the two odd fields known positions: 0 for the one without /T, which is
    // kept with an empty name, and 1 for the parent with the mixed kids.
    auto form = QYLAcroForm::create(QVariantMap { { "Fields", QVariantList { refTo(unnamed), refTo(parent) } } }, nullptr);
    EXPECT_TRUE(form->rootFields()[0]->partialName().isEmpty());
    EXPECT_EQ(form->rootFields()[1]->children().size(), 1) << "only the dictionary kid";
    // The direct dictionary was listed only in the table's last row, so this form must not know
    // its name.
    EXPECT_TRUE(form->findFieldByName("direct") == nullptr);
}
