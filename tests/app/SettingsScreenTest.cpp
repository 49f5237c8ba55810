// The generated settings screen and the settings glue: user changes are stored and
// announced, programmatic writes only refresh the form, and the sync option's list of
// choices asks for a full sync.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "foundation/QYLAppPreferences.h"
#include "foundation/QYLGlobalState.h"
#include "frame/QYLSettingsViewController.h"
#include "SyncCountingStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

// Works the settings screen like a user and compares three things: the stored defaults, the
// controls of the form and the announcements collected in a list. The fixture subscribes to the
// setting-changed notification before it creates the screen, so the list also covers anything
// posted during construction. A click or typed text must change the defaults and add one
// announcement, while a write made by code may only update the form. The screen stands alone here,
// and a test that needs the application's reaction launches it itself.
class SettingsScreenTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        token = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kAppSettingChanged), {}, [this](const QYLNotification &n) { posted << n; }));
        screen = std::make_unique<QYLSettingsViewController>();
        screen->resize(480, 900);
        screen->show();
        processEvents();
    }
    void TearDown() override
    {
        // The screen goes first and the subscription after it, both before the base fixture takes
        // down what they use.
        screen.reset();
        token.reset();
        LaunchFixture::TearDown();
    }
    // Clicks the centre of the indicator as the style lays it out. The middle of the widget can be
    // empty space when the box is wider than its label, and a click there would not toggle it.
    static void clickToggle(QCheckBox *box)
    {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
    }
    void clickRow(QListWidget *list, int row)
    {
        // A list view gets its mouse events through the viewport, and visualItemRect() is given in
        // the viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    QList<QYLNotification> posted;
    QYLObserverToken token;
    std::unique_ptr<QYLSettingsViewController> screen;
};

TEST_F(SettingsScreenTest, SchemaIsRenderedIntoTheForm)
{
    ASSERT_FALSE(screen->schema().groups.isEmpty());
    EXPECT_TRUE(screen->toggleForKey(QStringLiteral("QYLDisplayFileExtension")));
    EXPECT_TRUE(screen->choiceButtonForKey(QStringLiteral("QYLSyncOption")));
    EXPECT_TRUE(screen->textFieldForKey(QStringLiteral("QYLSettingAnnotAuthor")));
    // Registered defaults show: the sync option's default choice.
    UserDefaults::standard().registerDefaults({{QStringLiteral("QYLSyncOption"), 1}});
    UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 1);
    // The button text follows the stored value at once: 1 shows as "Over Wi-Fi Only".
    EXPECT_EQ(screen->choiceButtonForKey(QStringLiteral("QYLSyncOption"))->text(), QStringLiteral("Over Wi-Fi Only"));
}

TEST_F(SettingsScreenTest, SchemaLeavesOutMalformedItems)
{
    // Five items go in and two remain. B has an unknown type, the third has no key and C has two
    // values but only one title; A and D are complete.
    const QYLSettingsSchema schema = QYLSettingsSchema::fromJson(R"({"title":"T","groups":[{"title":"G","items":[
        {"type":"toggle","key":"A","title":"a"},
        {"type":"slider","key":"B"},
        {"type":"toggle","title":"no key"},
        {"type":"choice","key":"C","values":[1,2],"titles":["one"]},
        {"type":"choice","key":"D","values":[1,2],"titles":["one","two"],"default":2}]}]})");
    ASSERT_EQ(schema.groups.size(), 1);
    QStringList keys;
    for (const QYLSettingsItem &i : schema.groups[0].items) keys << i.key;
    EXPECT_EQ(keys, (QStringList{QStringLiteral("A"), QStringLiteral("D")}));
    // The index is the position in the values list and not the value itself: in [1, 2] the value 2
    // is at index 1.
    EXPECT_EQ(schema.itemForKey(QStringLiteral("D"))->indexOfValue(2), 1);
    QYLError error;
    // Text that does not parse gives an empty schema and fills the error. The error argument may
    // be left out, as in the call above.
    EXPECT_TRUE(QYLSettingsSchema::fromJson("not json", &error).groups.isEmpty());
    EXPECT_FALSE(error.isNull());
}

TEST_F(SettingsScreenTest, UserChangesPostAndProgrammaticWritesDoNot)
{
    launch();   // the delegate listens for the announcements
    // Starts from off, so the single click below must turn the option on and the announcement must
    // carry true.
    QYLGlobalState::shareState().setDisplayFileExt(false);
    const QString key = QStringLiteral("QYLDisplayFileExtension");
    QCheckBox *toggle = screen->toggleForKey(key);
    ASSERT_TRUE(toggle);
    clickToggle(toggle);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].object.toString(), key);
    // The announcement names the key as its object and carries the new value under the same key.
    EXPECT_EQ(posted[0].userInfo, (QVariantMap{{key, true}}));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(key));
    EXPECT_TRUE(QYLGlobalState::shareState().displayFileExt());   // at once, no restart

    // Written by code: the form follows, nothing is announced.
    UserDefaults::standard().setBool(key, false);
    EXPECT_FALSE(toggle->isChecked());
    UserDefaults::standard().setString(QStringLiteral("QYLSettingAnnotAuthor"), QStringLiteral("Ann"));
    EXPECT_EQ(screen->textFieldForKey(QStringLiteral("QYLSettingAnnotAuthor"))->text(), QStringLiteral("Ann"));
    EXPECT_EQ(posted.size(), 1);
    // The stored value is false again, yet the global state is still true. It follows the
    // announcements and not the defaults, and a write by code announces nothing.
    EXPECT_TRUE(QYLGlobalState::shareState().displayFileExt());

    // Another toggle is announced with its own key and leaves displayFileExt alone.
    QCheckBox *links = screen->toggleForKey(QStringLiteral("QYLHighlightLinks"));
    clickToggle(links);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[1].object.toString(), QStringLiteral("QYLHighlightLinks"));
    // If the listener applied every announcement to this option without looking at the key, the
    // state would have changed here.
    EXPECT_TRUE(QYLGlobalState::shareState().displayFileExt());
}

TEST_F(SettingsScreenTest, TypedTextIsAnnouncedWhenEditingEnds)
{
    const QString key = QStringLiteral("QYLSettingAnnotAuthor");
    QLineEdit *field = screen->textFieldForKey(key);
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Jo"));
    // Return ends the editing, and only then is the text stored and announced; two typed letters
    // still make one announcement.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].userInfo, (QVariantMap{{key, QStringLiteral("Jo")}}));
    EXPECT_EQ(UserDefaults::standard().stringForKey(key), QStringLiteral("Jo"));
    QTest::keyClick(field, Qt::Key_Return);   // nothing new typed
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(SettingsScreenTest, OnlyTheSyncOptionListAsksForAFullSync)
{
    // The row is a position in the list and the stored number is the value behind it. They differ
    // for page turning, where row 2 stores 3, so a screen that stored the row number would fail.
    struct Case { const char *key; int row; QVariant stored; bool syncs; };
    const Case cases[] = {{"QYLSyncOption", 2, 2, true}, {"QYLSettingPageTurning", 2, 3, false}};
    // A linked account's store hears every full sync of all clouds.
    const InstalledSyncCountingStore account;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        // Each round expects exactly one announcement, so those of the previous round are removed
        // first.
        posted.clear();
        QTest::mouseClick(screen->choiceButtonForKey(key), Qt::LeftButton);
        QYLSettingsChoicesViewController *choices = screen->choicesViewController();
        ASSERT_TRUE(choices && choices->isVisible());
        EXPECT_EQ(choices->key(), key);
        const int before = account.fullSyncs();
        clickRow(choices->tableView(), c.row);
        EXPECT_EQ(UserDefaults::standard().integerForKey(key), c.stored.toInt());
        EXPECT_EQ(choices->checkedRow(), c.row);
        EXPECT_EQ(choices->tableView()->item(c.row)->checkState(), Qt::Checked);
        ASSERT_EQ(posted.size(), 1);
        EXPECT_EQ(posted[0].userInfo.value(key).toInt(), c.stored.toInt());
        // Only a rise is checked and not an exact number, because one choice may lead to more than
        // one request.
        EXPECT_EQ(account.fullSyncs() > before, c.syncs);
        // While the list is on screen, any change of the defaults counts for the sync list.
        const int mid = account.fullSyncs();
        // This key has nothing to do with either list. The sync list still asks for a full sync
        // and the page turning list does not.
        UserDefaults::standard().setBool(QStringLiteral("QYLHighlightLinks"), true);
        EXPECT_EQ(account.fullSyncs() > mid, c.syncs);
        screen->closeChoices();
        processEvents();
        // The count is taken after the list has closed. Even a write to the list's own key must
        // then leave it unchanged, which shows that the closed list no longer listens.
        const int after = account.fullSyncs();
        UserDefaults::standard().setInteger(key, 0);
        EXPECT_EQ(account.fullSyncs(), after);
        EXPECT_EQ(screen->choicesViewController(), nullptr);
    }
}

TEST_F(SettingsScreenTest, DoneButtonEndsThroughTheDelegate)
{
    struct Recorder : QYLSettingsViewControllerDelegate {
        int ended = 0;
        void settingsViewControllerDidEnd(QYLSettingsViewController *) override { ++ended; }
    } recorder;
    screen->setDelegate(&recorder);
    screen->setShowDoneButton(true);
    QPushButton *done = nullptr;
    // The button is found by its text, and only after the screen was told to show it.
    for (QPushButton *b : screen->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Done")) done = b;
    ASSERT_TRUE(done && done->isVisible());
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(recorder.ended, 1);
    // The recorder is a local of this test, while the screen lives until TearDown. The delegate is
    // cleared so the screen does not keep a pointer to a destroyed object.
    screen->setDelegate(nullptr);
}

// Uses no fixture and starts no application, so it sets up an empty home and fresh defaults
// itself; settings left by another test would spoil the checks for 0.
TEST(AppPreferencesTest, PageTypesDefaultToZeroAndPersist)
{
    TestSupport::freshHome();
    UserDefaults::resetStandard();
    QYLAppPreferences &prefs = QYLAppPreferences::defaultPreferences();
    EXPECT_EQ(&prefs, &QYLAppPreferences::defaultPreferences());
    EXPECT_EQ(prefs.getPageTurningType(), 0);
    EXPECT_EQ(prefs.pageViewType(), 0);
    prefs.setPageTurningType(3);
    // Drops the shared defaults object, so the next read runs against a newly created one.
    UserDefaults::resetStandard();
    EXPECT_EQ(prefs.getPageTurningType(), 3);
    // Written straight into the defaults, past the setter: the getter must read this key at the
    // time of the call and not return the 0 it gave before.
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageView"), 1);
    EXPECT_EQ(prefs.pageViewType(), 1);
}
