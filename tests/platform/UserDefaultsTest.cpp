/*
 * Checks the settings store and the folder layout of the test home. Values go through the one
 * standard store, which answers a stored value first and a registered default otherwise, and
 * writes the stored ones to a file. Dropping and recreating that store plays the part of an
 * application restart. The tests share this store and its file, so a key set in one can still be
 * present in the next.
 */
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(UserDefaults, RegisteredDefaultAnsweredOnlyWhileNothingStored)
{
    UserDefaults &d = UserDefaults::standard();
    d.registerDefaults({{"QYLSyncOption", 1}, {"QYLName", QStringLiteral("x")}});
    EXPECT_EQ(d.integerForKey("QYLSyncOption"), 1);
    // contains looks at stored values alone, so a registered default does not count.
    EXPECT_FALSE(d.contains("QYLSyncOption"));
    // Stores 0 over a default of 1: a stored zero must win and not be taken for a missing value.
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
    // Umlauts, quotes and an equals sign would be damaged by a file format that did not escape or
    // encode them.
    d.setString("name", QStringLiteral("Grüße, \"quoted\" = 1"));
    // Read back as a number this would become 7 and lose its zeros, so the text type has to be
    // kept.
    d.setString("numeric-looking", QStringLiteral("007"));
    d.setObject("map", QVariantMap{{"Type", 1}, {"Path", "~/Documents/a.pdf"}});
    d.setObject("list", QVariantList{1, "two"});
    // The store is fetched anew after this call, and the old reference is not used again.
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
    // One signal for the set and one for the removal.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "k1");
}

// Setting a key to the value it holds leaves the file as it is (the file is written anew,
// and synced, only for a change), and still tells the observers.
TEST(UserDefaults, SameValueAgainDoesNotRewriteTheFile)
{
    UserDefaults &d = UserDefaults::standard();
    d.setBool("QYLLeftPanelShowing", false);
    d.setObject("list", QVariantList{1, "two"});
    ASSERT_TRUE(d.synchronize());
    // Identifies the file on disk: writing a new file in place of the old one gives a different
    // inode. It answers 0 when stat fails, which is why the first reading is checked against 0.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(d.filePath()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.setBool("QYLLeftPanelShowing", false);
    d.setObject("list", QVariantList{1, "two"});
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(inode(), written);
    // Both repeated sets are announced although neither changed anything on disk.
    EXPECT_EQ(spy.count(), 2);
    d.setBool("QYLLeftPanelShowing", true);
    ASSERT_TRUE(d.synchronize());
    // A real change must replace the file, which also shows that the inode check can notice a
    // rewrite.
    EXPECT_NE(inode(), written);
    EXPECT_TRUE(d.boolForKey("QYLLeftPanelShowing"));
}

TEST(AppPaths, FoldersLiveUnderTheHome)
{
    const QString home = TestSupport::home();
    EXPECT_EQ(AppPaths::home(), QDir(home).absolutePath());
    EXPECT_EQ(AppPaths::documents(), AppPaths::home() + "/Documents");
    EXPECT_EQ(AppPaths::caches(), AppPaths::home() + "/Library/Caches");
    // These two must exist as folders, while the ones above are compared by path alone.
    EXPECT_TRUE(QFileInfo(AppPaths::tmp()).isDir());
    EXPECT_TRUE(QFileInfo(AppPaths::resources()).isDir());
}
