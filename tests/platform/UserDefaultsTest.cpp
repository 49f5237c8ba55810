#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "TestSupport.h"
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(UserDefaults, RegisteredDefaultAnsweredOnlyWhileNothingStored)
{
    UserDefaults &d = UserDefaults::standard();
    d.registerDefaults({{"QYLSyncOption", 1}, {"QYLName", QStringLiteral("x")}});
    EXPECT_EQ(d.integerForKey("QYLSyncOption"), 1);
    EXPECT_FALSE(d.contains("QYLSyncOption"));
    d.setInteger("QYLSyncOption", 0);
    EXPECT_EQ(d.integerForKey("QYLSyncOption"), 0);
    d.removeObject("QYLSyncOption");
    EXPECT_EQ(d.integerForKey("QYLSyncOption"), 1);
    // Registered defaults are never written to the file.
    d.synchronize();
    EXPECT_FALSE(TestSupport::readFile(d.filePath()).contains("QYLName"));
}

TEST(UserDefaults, StoredValuesSurviveARestartWithTheirTypes)
{
    UserDefaults &d = UserDefaults::standard();
    d.setBool("flag", true);
    d.setInteger("count", 42);
    d.setDouble("ratio", 0.25);
    d.setString("name", QStringLiteral("Grüße, \"quoted\" = 1"));
    d.setString("numeric-looking", QStringLiteral("007"));
    d.setObject("map", QVariantMap{{"Type", 1}, {"Path", "~/Documents/a.pdf"}});
    d.setObject("list", QVariantList{1, "two"});
    UserDefaults::resetStandard();
    UserDefaults &again = UserDefaults::standard();
    EXPECT_TRUE(again.boolForKey("flag"));
    EXPECT_EQ(again.integerForKey("count"), 42);
    EXPECT_DOUBLE_EQ(again.doubleForKey("ratio"), 0.25);
    EXPECT_EQ(again.stringForKey("name"), QStringLiteral("Grüße, \"quoted\" = 1"));
    EXPECT_EQ(again.stringForKey("numeric-looking"), QStringLiteral("007"));
    EXPECT_EQ(again.dictionaryForKey("map").value("Path").toString(), "~/Documents/a.pdf");
    EXPECT_EQ(again.dictionaryForKey("map").value("Type").toInt(), 1);
    EXPECT_EQ(again.arrayForKey("list").size(), 2);
    EXPECT_FALSE(again.boolForKey("missing"));
    // The registered defaults are gone with the old process.
    EXPECT_FALSE(again.objectForKey("QYLSyncOption").isValid());
}

TEST(UserDefaults, ChangeSignalCarriesTheKey)
{
    UserDefaults &d = UserDefaults::standard();
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.setString("k1", "v");
    d.removeObject("k1");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "k1");
}

TEST(AppPaths, FoldersLiveUnderTheHome)
{
    const QString home = TestSupport::home();
    EXPECT_EQ(AppPaths::home(), QDir(home).absolutePath());
    EXPECT_EQ(AppPaths::documents(), AppPaths::home() + "/Documents");
    EXPECT_EQ(AppPaths::caches(), AppPaths::home() + "/Library/Caches");
    EXPECT_TRUE(QFileInfo(AppPaths::tmp()).isDir());
    EXPECT_TRUE(QFileInfo(AppPaths::resources()).isDir());
}
