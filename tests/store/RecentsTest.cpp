// The recent-documents list and the last working document: what is kept, in which order,
// what leaves it, what is announced, and what follows the cloud key-value store.
#include "KeyValueStoreFake.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/QYLDropboxFileManager.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLRecentManager.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Runs in two ways: normally with a fresh home, or in a child process that works in the home its
// parent hands over. Every notice of a changed list is counted in `notices`, which the tests set
// back to 0 or compare with an earlier value.
class RecentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString childHome = StoreTestSupport::childArgument("FOLIVEX_RECENTS_HOME");
        if (childHome.isEmpty()) {
            TestSupport::freshHome();
        } else {
            // A child must not make a fresh home, or it would not find what an earlier child
            // wrote. The variable is set before the paths are reset, so that they are worked out
            // from the parent's home.
            qputenv("FOLIVEX_HOME", childHome.toUtf8());
            AppPaths::reset();
            AppPaths::ensureFolders();
        }
        // Comes after the home is settled in both branches, so the defaults belong to this test's
        // home and not to the one before.
        UserDefaults::resetStandard();
        root = QYLLocalFileManager::defaultManager()->rootPath();
        observer = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(QYLRecentUpdatedNotification), {}, [this](const QYLNotification &) { ++notices; }));
    }
    // Takes out a fake that a test installed, so that the next test in this process does not meet
    // it.
    void TearDown() override { QYLKeyValueStore::install(nullptr); }

    // A library document that exists.
    QYLFileItem document(const QString &name)
    {
        const QString path = QDir(root).filePath(name);
        // EXPECT and not ASSERT: a fatal check returns without a value, which a function that
        // returns a file item cannot do.
        EXPECT_TRUE(TestSupport::writeFile(path, "%PDF-1.4\n"));
        QYLFileItem file(path, false);
        file.setDocumentType(QYLDocumentTypeLocal);
        return file;
    }
    // Keeps the order of the records, since the order is part of what is tested. An entry that is
    // not a map gives an empty string, so it still shows in a comparison.
    static QStringList pathsOf(const QVariantList &records)
    {
        QStringList paths;
        for (const QVariant &r : records) paths << r.toMap().value(QStringLiteral("Path")).toString();
        return paths;
    }
    // Unlike StoreTestSupport::names this does not sort, so a wrong order fails the comparison.
    static QStringList namesOf(const QYLEntityFileList &files)
    {
        QStringList names;
        for (const QYLEntityFilePtr &f : files) names << f->fileName();
        return names;
    }

    QString root;
    int notices = 0;
    // Declared after `notices` and so destroyed before it, because the callback it stands for
    // increments that counter.
    QYLObserverToken observer;
};
}

// New records go to the front and the list holds 30. After d1 to d31 the front is d31, d1 has
// fallen off the end, and d2 is the last one left.
TEST_F(RecentsTest, TheThirtyFirstDistinctDocumentDropsTheOldest)
{
    QYLRecentManager recents;
    for (int i = 1; i <= 31; ++i) recents.addRecent(document(QStringLiteral("d%1.pdf").arg(i)));
    const QVariantList records = recents.recentPaths();
    ASSERT_EQ(records.size(), 30);
    // Stored paths put "~" in place of the home folder.
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("Path")).toString(), QStringLiteral("~/Documents/d31.pdf"));
    EXPECT_EQ(records.last().toMap().value(QStringLiteral("Path")).toString(), QStringLiteral("~/Documents/d2.pdf"));
    // One notice for each new document: the thirty-first addition also drops a record, yet it
    // posts once and not twice.
    EXPECT_EQ(notices, 31);
    EXPECT_EQ(recents.allRecentFiles().size(), 30);
}

// Adding a and then b gives b, a. Adding a again two days later gives a, b with no third record.
// The dates are fixed, so the check can tell the new date of a from the untouched one of b.
TEST_F(RecentsTest, ReopeningMovesTheRecordToTheFrontWithItsNewDateAndPostsNothing)
{
    QYLRecentManager recents;
    const QDateTime first = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    const QDateTime later = first.addDays(2);
    recents.addRecent(document(QStringLiteral("a.pdf")), first);
    recents.addRecent(document(QStringLiteral("b.pdf")), first);
    ASSERT_EQ(notices, 2);
    recents.addRecent(document(QStringLiteral("a.pdf")), later);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(pathsOf(recents.recentPaths()), (QStringList{QStringLiteral("~/Documents/a.pdf"), QStringLiteral("~/Documents/b.pdf")}));
    const QYLEntityFileList files = recents.allRecentFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.first()->lastOpened(), later);
    EXPECT_EQ(files.last()->lastOpened(), first);
}

// A record is identified by path and type together. Local then Dropbox gives Dropbox, local; the
// third call finds the local record and moves it to the front, so the count stays at two and so do
// the notices.
TEST_F(RecentsTest, OnePathUnderTwoTypesIsTwoRecords)
{
    QYLRecentManager recents;
    QYLFileItem local = document(QStringLiteral("a.pdf"));
    QYLFileItem other = local;
    other.setDocumentType(QYLDocumentTypeDropbox);
    recents.addRecent(local);
    recents.addRecent(other);
    recents.addRecent(local);
    const QVariantList records = recents.recentPaths();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).toMap().value(QStringLiteral("Type")).toLongLong(), QYLDocumentTypeLocal);
    EXPECT_EQ(records.at(1).toMap().value(QStringLiteral("Type")).toLongLong(), QYLDocumentTypeDropbox);
    EXPECT_EQ(notices, 2);
}

// The stored "~/Documents/a.pdf" is resolved when the list is read, so the same record leads into
// whatever home is current then.
TEST_F(RecentsTest, ATildeRecordStillResolvesWhenTheHomeMoves)
{
    QYLRecentManager recents;
    recents.addRecent(document(QStringLiteral("a.pdf")));
    recents.addRecent(document(QStringLiteral("b.pdf")));
    // The defaults have to be on disk inside the old home before the folder is renamed, because
    // they are read again from the new place below.
    UserDefaults::standard().synchronize();
    const QString oldHome = AppPaths::home();
    QTemporaryDir parent;
    // The name "moved" is still free inside the temporary folder, as the rename needs. A folder
    // can only be renamed within one file system.
    const QString newHome = parent.path() + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().rename(oldHome, newHome));
    qputenv("FOLIVEX_HOME", newHome.toUtf8());
    // The same order as in SetUp: first the variable, then the paths, then the defaults that are
    // found through them.
    AppPaths::reset();
    UserDefaults::resetStandard();
    const QYLEntityFileList files = recents.allRecentFiles();
    ASSERT_EQ(namesOf(files), (QStringList{QStringLiteral("b.pdf"), QStringLiteral("a.pdf")}));
    EXPECT_EQ(files.first()->path(), newHome + QStringLiteral("/Documents/b.pdf"));
    // Reading the list after the move must not take the records for missing files and drop them.
    EXPECT_EQ(recents.recentPaths().size(), 2);
    // The home goes back before `parent` is destroyed, because QTemporaryDir deletes its folder
    // with everything in it. The variable and both resets follow, so that later code finds the
    // usual home again.
    ASSERT_TRUE(QDir().rename(newHome, oldHome));
    qputenv("FOLIVEX_HOME", oldHome.toUtf8());
    AppPaths::reset();
    UserDefaults::resetStandard();
}

// Separates two kinds of record that do not appear in the listing. A local file that was deleted
// is dropped from the stored list too, while a record whose account is not set up stays stored for
// a later start.
TEST_F(RecentsTest, WhatItsStoreCannotFindLeavesTheStoredListWhatItsStoreCannotAskStays)
{
    QYLRecentManager recents;
    QYLFileItem gone = document(QStringLiteral("gone.pdf"));
    QYLFileItem kept = document(QStringLiteral("kept.pdf"));
    // An account whose manager is not ready at this start.
    QYLFileItem account(QStringLiteral("/Apps/Folivex/remote.pdf"), false);
    account.setDocumentType(QYLDocumentTypeDropbox);
    // The test depends on this: with a manager that is set up, the account's record would no
    // longer stand for a store that cannot be asked.
    ASSERT_FALSE(QYLDropboxFileManager::defaultManager()->isSetup());
    recents.addRecent(account);
    recents.addRecent(gone);
    recents.addRecent(kept);
    // Not records at all: they are skipped, never read as type or date 0.
    QVariantList stored = recents.recentPaths();
    // Three malformed entries: a type that is a word, a date that is a word, and a plain string
    // instead of a map. They all name kept.pdf, which exists, so nothing but their form can keep
    // them out of the listing.
    stored.append(QVariantMap{{QStringLiteral("Path"), QStringLiteral("~/Documents/kept.pdf")},
                              {QStringLiteral("Type"), QStringLiteral("one")},
                              {QStringLiteral("Date"), QDateTime::currentDateTimeUtc()}});
    stored.append(QVariantMap{{QStringLiteral("Path"), QStringLiteral("~/Documents/kept.pdf")},
                              {QStringLiteral("Type"), 1},
                              {QStringLiteral("Date"), QStringLiteral("yesterday")}});
    stored.append(QStringLiteral("~/Documents/kept.pdf"));
    UserDefaults::standard().setObject(QStringLiteral("RecentDocuments"), stored);
    ASSERT_TRUE(QFile::remove(gone.path()));
    // Taken after the three additions, so the last check measures the reading alone.
    const int before = notices;

    // This call also rewrites the stored list, which is why it has to come before the next check.
    // Five of the six entries are not listed; of those, only the account's record is still stored
    // afterwards.
    EXPECT_EQ(namesOf(recents.allRecentFiles()), QStringList{QStringLiteral("kept.pdf")});
    EXPECT_EQ(pathsOf(recents.recentPaths()),
              (QStringList{QStringLiteral("~/Documents/kept.pdf"), QStringLiteral("/Apps/Folivex/remote.pdf")}));
    // Tidying the list while reading it posts no notice.
    EXPECT_EQ(notices, before);
}

// The five steps act on one list that starts with two records, so their order matters. The
// expected notices are running totals: 0, 1, 1, 2, 3.
TEST_F(RecentsTest, ClearingATypePostsOnlyWhenItRemovedSomethingClearingAllAlwaysPosts)
{
    QYLRecentManager recents;
    QYLFileItem account(QStringLiteral("/remote.pdf"), false);
    account.setDocumentType(QYLDocumentTypeDropbox);
    recents.addRecent(account);
    recents.addRecent(document(QStringLiteral("a.pdf")));
    notices = 0;
    // `notices` is the total after the step, not the number the step posts, and `left` is the
    // number of stored records.
    struct Case { const char *what; std::function<void()> act; int notices; int left; };
    const Case cases[] = {
        {"a type with no records", [&] { recents.clearRecentFileWithType(QYLDocumentTypeGoogleDrive); }, 0, 2},
        {"the account's type", [&] { recents.clearRecentFileWithType(QYLDocumentTypeDropbox); }, 1, 1},
        {"the same type again", [&] { recents.clearRecentFileWithType(QYLDocumentTypeDropbox); }, 1, 1},
        {"all", [&] { recents.clearAllRecents(); }, 2, 0},
        {"all of an empty list", [&] { recents.clearAllRecents(); }, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(recents.recentPaths().size(), c.left);
    }
    // Cleared for good: a restart reads what was written.
    UserDefaults::resetStandard();
    EXPECT_TRUE(recents.recentPaths().isEmpty());
}

// Saving an empty pointer removes the key itself and does not leave an empty record behind.
TEST_F(RecentsTest, SavingNoLastWorkingDocumentForgetsIt)
{
    QYLFileItem file = document(QStringLiteral("a.pdf"));
    QYLRecentManager::saveLastWorkingFile(file);
    // Drops the values held in memory, so lastWorkingFile has to work from what was written.
    UserDefaults::resetStandard();
    QYLEntityFilePtr last = QYLRecentManager::lastWorkingFile();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->path(), file.path());
    // The test gives the file no date, so a valid one here comes from the saving or the reading.
    EXPECT_TRUE(last->lastOpened().isValid());
    QYLRecentManager::saveLastWorkingFile(QYLEntityFilePtr());
    UserDefaults::resetStandard();
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("LastWorkingDocument")));
    EXPECT_EQ(QYLRecentManager::lastWorkingFile(), nullptr);
    // A record its store cannot find opens nothing.
    QYLRecentManager::saveLastWorkingFile(file);
    ASSERT_TRUE(QFile::remove(file.path()));
    EXPECT_EQ(QYLRecentManager::lastWorkingFile(), nullptr);
}

// A cloud list is kept twice, in the key-value store and under the same key in the defaults.
// Changes from outside reach the defaults for reasons 0 and 1 and are ignored for 2 and 3; a
// notice is posted when the changed key is that of the list.
TEST_F(RecentsTest, TheCloudListFollowsServerChangesOfTheKeyValueStoreOnly)
{
    auto store = std::make_shared<KeyValueStoreFake>();
    // Installed before the manager is made, because the manager synchronizes the store while it is
    // constructed.
    QYLKeyValueStore::install(store);
    QYLRecentManager cloud(true);
    EXPECT_EQ(store->synchronizations, 1);
    cloud.addRecent(document(QStringLiteral("mine.pdf")));
    // Written to both.
    EXPECT_EQ(pathsOf(store->values.value(QStringLiteral("CloudRecentDocuments")).toList()),
              QStringList{QStringLiteral("~/Documents/mine.pdf")});
    // The cloud list has a key of its own, so the device's list stays empty.
    EXPECT_TRUE(UserDefaults::standard().arrayForKey(QStringLiteral("RecentDocuments")).isEmpty());
    const QVariantList mine = UserDefaults::standard().arrayForKey(QStringLiteral("CloudRecentDocuments"));
    // Built by the manager's own recordFor, so this list has the form of a real one and differs
    // from `mine` in its document.
    const QVariantList theirs{QYLRecentManager::recordFor(document(QStringLiteral("theirs.pdf")), QDateTime::currentDateTimeUtc())};
    // Leaves out the notice that adding mine.pdf posted.
    notices = 0;
    // `expected` is the copy of the cloud list in the defaults after the change, `other` is the
    // value of an unrelated key there, and `notices` is a running total.
    struct Case { const char *what; int reason; QString key; QVariant value; QVariantList expected; QString other; int notices; };
    const Case cases[] = {
        {"quota violation", 2, QStringLiteral("CloudRecentDocuments"), theirs, mine, QString(), 0},
        {"account change", 3, QStringLiteral("CloudRecentDocuments"), theirs, mine, QString(), 0},
        {"another key", 0, QStringLiteral("Other"), QStringLiteral("x"), mine, QStringLiteral("x"), 0},
        {"server change", 0, QStringLiteral("CloudRecentDocuments"), theirs, theirs, QStringLiteral("x"), 1},
        {"initial sync", 1, QStringLiteral("CloudRecentDocuments"), mine, mine, QStringLiteral("x"), 2},
    };
    // The rows build on each other. The third brings "x" under Other without a notice, and "x" is
    // still there in the later rows. The fourth replaces `mine` by `theirs` for one notice, and
    // the fifth puts `mine` back for a second.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store->changeElsewhere(c.reason, {{c.key, c.value}});
        EXPECT_EQ(UserDefaults::standard().arrayForKey(QStringLiteral("CloudRecentDocuments")), c.expected);
        EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("Other")), c.other);
        EXPECT_EQ(notices, c.notices);
    }
    // A notice without a reason is no change.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(QYLKeyValueStoreDidChangeExternallyNotification),
                                             NotificationCenter::objectFor(store.get()),
                                             {{QString::fromLatin1(QYLKeyValueStoreChangedKeysKey), QStringList{QStringLiteral("Other")}}});
    // Still the total of the last row.
    EXPECT_EQ(notices, 2);
}

// No fake is installed here. The store gives back nothing for the key just written, yet the list
// still has its record, because the copy in the defaults does not depend on the store.
TEST_F(RecentsTest, TheProductsKeyValueStoreKeepsNothing)
{
    QYLRecentManager cloud(true);
    cloud.addRecent(document(QStringLiteral("a.pdf")));
    EXPECT_FALSE(QYLKeyValueStore::defaultStore()->objectForKey(QStringLiteral("CloudRecentDocuments")).isValid());
    EXPECT_EQ(cloud.recentPaths().size(), 1);
}

// One test in three roles. The parent starts this same test twice as a child, both times in its
// own home: the first child writes, the second prints what it reads, and the parent compares the
// printed lines.
TEST_F(RecentsTest, ASecondProcessReadsTheRecentsAndFavouritesTheFirstWrote)
{
    const QString writing = StoreTestSupport::childArgument("FOLIVEX_RECENTS_WRITE");
    // The home variable tells a child from the parent; the other variable merely chooses between
    // writing and reading.
    if (!StoreTestSupport::childArgument("FOLIVEX_RECENTS_HOME").isEmpty()) {
        if (writing == QLatin1String("1")) {
            QYLRecentManager recents;
            recents.addRecent(document(QStringLiteral("first.pdf")));
            recents.addRecent(document(QStringLiteral("second.pdf")));
            QYLRecentManager::saveLastWorkingFile(document(QStringLiteral("first.pdf")));
            QYLFavoriteManager::shareInstance().addFile(document(QStringLiteral("second.pdf")));
            // Writes the defaults out before this process ends, since the next child has nothing
            // but the files to go by.
            UserDefaults::standard().synchronize();
        } else {
            // Each line has a label and ends in a newline, so the parent can find it among gtest's
            // own output. The newline is part of the comparison, so a further name at the end
            // would not match.
            std::printf("RECENTS=%s\n", qPrintable(namesOf(QYLRecentManager().allRecentFiles()).join(QLatin1Char(','))));
            QYLEntityFilePtr last = QYLRecentManager::lastWorkingFile();
            std::printf("LAST=%s\n", last ? qPrintable(last->fileName()) : "");
            std::printf("FAVOURITES=%s\n", qPrintable(namesOf(QYLFavoriteManager::shareInstance().allFiles()).join(QLatin1Char(','))));
            std::fflush(stdout);
        }
        // A child must stop here. Going on would start children of its own, each of which would do
        // the same.
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FOLIVEX_RECENTS_HOME"), AppPaths::home());
    environment.insert(QStringLiteral("FOLIVEX_RECENTS_WRITE"), QStringLiteral("1"));
    int exitCode = -1;
    // The filter repeats this test's own name, so the two have to be renamed together. By default
    // gtest also exits with 0 when a filter matches no test, so the exit code alone does not prove
    // that the child ran it.
    StoreTestSupport::runChild(QStringLiteral("RecentsTest.ASecondProcessReadsTheRecentsAndFavouritesTheFirstWrote"), environment, &exitCode);
    ASSERT_EQ(exitCode, 0);
    environment.insert(QStringLiteral("FOLIVEX_RECENTS_WRITE"), QStringLiteral("0"));
    const QString output = StoreTestSupport::runChild(QStringLiteral("RecentsTest.ASecondProcessReadsTheRecentsAndFavouritesTheFirstWrote"), environment, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // first.pdf was added before second.pdf, so the newer one leads.
    EXPECT_TRUE(output.contains(QStringLiteral("RECENTS=second.pdf,first.pdf\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("LAST=first.pdf\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("FAVOURITES=second.pdf\n"))) << output.toStdString();
}

// The inner block ends the life of both managers before the store changes. Neither wrote a list,
// so the key is absent from the defaults, and a manager still listening would create it from the
// empty list sent below.
TEST_F(RecentsTest, ACloudListGoneHearsNoMoreChanges)
{
    auto store = std::make_shared<KeyValueStoreFake>();
    QYLKeyValueStore::install(store);
    {
        QYLRecentManager cloud(true);
        // The device's list follows nothing.
        QYLRecentManager local(false);
        // Still one after both were made: the list made with false did not synchronize.
        EXPECT_EQ(store->synchronizations, 1);
    }
    store->changeElsewhere(0, {{QStringLiteral("CloudRecentDocuments"), QVariantList{}}});
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("CloudRecentDocuments")));
    EXPECT_EQ(notices, 0);
}
