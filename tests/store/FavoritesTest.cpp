// The favourites list: one entry per (type, path), newest first, at most 100; what is
// written, what is announced, what an unlinked account or a damaged file leaves.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "store/QYLDropboxFileManager.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLLocalFileManager.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// The tests share the one favourites manager of the process, whose list is a file under the home.
// Each starts with a fresh home and counts the manager's notices, while document() and remote()
// make the items to be starred: library files, on disk if wanted, and cloud paths without a file.
class FavoritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        // Asked for after the fresh home is in place, because the library's root lies inside it.
        root = QYLLocalFileManager::defaultManager()->rootPath();
        observer = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(QYLFavoriteUpdatedNotification), {}, [this](const QYLNotification &) { ++notices; }));
    }
    // With write set to false the item only names a path, which is needed when the file must stay
    // missing or when thousands of items are made.
    QYLFileItem document(const QString &name, bool write = true)
    {
        const QString path = QDir(root).filePath(name);
        if (write) {
            EXPECT_TRUE(TestSupport::writeFile(path, "%PDF-1.4\n"));
        }
        QYLFileItem file(path, false);
        // A new item has document type -1. Entries are kept per type and path, so without this the
        // item would not match its own entry.
        file.setDocumentType(QYLDocumentTypeLocal);
        return file;
    }
    // Stands for a cloud file: nothing is written to disk, and its path goes into the list as
    // given.
    static QYLFileItem remote(const QString &path, QYLDocumentType type = QYLDocumentTypeDropbox)
    {
        QYLFileItem file(path, false);
        file.setDocumentType(type);
        return file;
    }
    QYLFavoriteManager &favorites = QYLFavoriteManager::shareInstance();
    QString root;
    int notices = 0;
    // Declared last and so destroyed first: the observer is gone before the counter it adds to.
    QYLObserverToken observer;
};
}

TEST_F(FavoritesTest, AddingTwiceGivesOneEntryAndOneNotice)
{
    QYLFileItem file = document(QStringLiteral("a.pdf"));
    favorites.addFile(file);
    // The same item named with a doubled slash.
    QYLFileItem same(root + QStringLiteral("//a.pdf"), false);
    same.setDocumentType(QYLDocumentTypeLocal);
    favorites.addFile(same);
    // The path is put into its normal form before the comparison, so the second add finds the
    // entry and stays silent.
    EXPECT_EQ(notices, 1);
    const QList<QYLFavoriteManager::Entry> entries = favorites.favoritePaths();
    // The stored path has the home as a tilde, and the doubled slash left no second entry.
    EXPECT_EQ(entries.count({QStringLiteral("~/Documents/a.pdf"), QYLDocumentTypeLocal}), 1);
    EXPECT_TRUE(favorites.isFavorite(same));
}

TEST_F(FavoritesTest, TheHundredAndFirstDropsTheOldest)
{
    // Adds f1 to f101 in order. The last add makes 101 entries, so f1, the oldest, goes, and f101
    // to f2 remain.
    for (int i = 1; i <= 101; ++i) favorites.addFile(remote(QStringLiteral("/f%1.pdf").arg(i)));
    const QList<QYLFavoriteManager::Entry> entries = favorites.favoritePaths();
    ASSERT_EQ(entries.size(), 100);
    EXPECT_EQ(entries.first().first, QStringLiteral("/f101.pdf"));
    EXPECT_EQ(entries.last().first, QStringLiteral("/f2.pdf"));
    // One notice per add: the add that also drops an entry does not post a second one.
    EXPECT_EQ(notices, 101);
}

TEST_F(FavoritesTest, IsFavoriteOnTenThousandEntitiesReadsTheFileOnce)
{
    favorites.addFile(document(QStringLiteral("starred.pdf")));
    QList<QYLFileItem> folder;
    for (int i = 0; i < 10000; ++i) folder.append(document(QStringLiteral("n%1.pdf").arg(i), false));
    // A new object with the same path as the starred one, so the match below is by type and path
    // and not by object.
    folder[5000] = document(QStringLiteral("starred.pdf"), false);
    // The list has to be read before its file is removed, or there would be nothing to answer
    // from.
    ASSERT_TRUE(favorites.isFavorite(folder[5000]));
    // The file goes behind the manager's back: answers come from what it read.
    ASSERT_TRUE(QFile::remove(favorites.storePath()));
    int starred = 0;
    for (const QYLFileItem &file : folder) starred += favorites.isFavorite(file) ? 1 : 0;
    // Had any of the ten thousand questions gone back to the file, which is gone by now, the count
    // would have been 0.
    EXPECT_EQ(starred, 1);
    // A change of the manager's own reads again, and drops what was resolved.
    ASSERT_TRUE(TestSupport::writeFile(favorites.storePath(), QByteArray()));
    QFile::remove(favorites.storePath());
    EXPECT_EQ(favorites.allFiles().size(), 0);
    // allFiles keeps what it resolved, and an empty result counts as resolved: the optional holds
    // a list without entries.
    EXPECT_TRUE(favorites.allFavoriteFiles().has_value());
    favorites.removeFile(document(QStringLiteral("other.pdf")));
    favorites.addFile(document(QStringLiteral("other.pdf")));
    // The add threw the resolved list away. Otherwise allFiles could go on returning a list
    // without the new entry.
    EXPECT_FALSE(favorites.allFavoriteFiles().has_value());
    // By now the list has been read anew from disk, where the old one was removed, so the earlier
    // star is gone.
    EXPECT_FALSE(favorites.isFavorite(folder[5000]));
}

TEST_F(FavoritesTest, UnlinkingAnAccountLeavesNoneOfItsTypeAndPostsOnlyWhenSomeWereRemoved)
{
    favorites.addFile(remote(QStringLiteral("/a.pdf")));
    favorites.addFile(document(QStringLiteral("mine.pdf")));
    favorites.addFile(remote(QStringLiteral("/b.pdf")));
    // The three adds have posted notices of their own, which must not count below.
    notices = 0;
    // The notices are a running total: the first case brings it to 1, and the other two must leave
    // it there because they remove nothing. What is left each time is mine.pdf.
    struct Case { const char *what; QYLDocumentType type; int notices; int left; };
    const Case cases[] = {
        {"Dropbox", QYLDocumentTypeDropbox, 1, 1},
        {"Dropbox again", QYLDocumentTypeDropbox, 1, 1},
        {"Google Drive, which had none", QYLDocumentTypeGoogleDrive, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        favorites.clearFavoriteWithDocumentType(c.type);
        EXPECT_EQ(notices, c.notices);
        const QList<QYLFavoriteManager::Entry> entries = favorites.favoritePaths();
        EXPECT_EQ(entries.size(), c.left);
        for (const auto &e : entries) EXPECT_NE(e.second, c.type);
    }
}

TEST_F(FavoritesTest, RemovingANonFavouriteWritesNothing)
{
    favorites.addFile(document(QStringLiteral("a.pdf")));
    // Writing the same list again would leave the same bytes, so the modification time is compared
    // as well as the contents.
    const QDateTime written = QFileInfo(favorites.storePath()).lastModified();
    const QByteArray before = TestSupport::readFile(favorites.storePath());
    ASSERT_TRUE(QFile::setPermissions(favorites.storePath(), QFile::ReadOwner));
    notices = 0;
    favorites.removeFile(document(QStringLiteral("b.pdf")));
    favorites.removeFile(remote(QDir(root).filePath(QStringLiteral("a.pdf"))));   // same path, other type
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(TestSupport::readFile(favorites.storePath()), before);
    EXPECT_EQ(QFileInfo(favorites.storePath()).lastModified(), written);
    QFile::setPermissions(favorites.storePath(), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(FavoritesTest, TheWrittenFileIsAPropertyListThatReadsBack)
{
    favorites.addFile(remote(QStringLiteral("/Apps/x & <y>.pdf")));
    favorites.addFile(document(QStringLiteral("a.pdf")));
    // Compared byte for byte, so spacing and key order count too. The file added last comes first,
    // the type is written as a number, 1 for the library and 3 for Dropbox, and &, < and > in a
    // path are escaped.
    const QByteArray golden =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "    <array>\n"
        "        <dict>\n"
        "            <key>Path</key>\n"
        "            <string>~/Documents/a.pdf</string>\n"
        "            <key>Type</key>\n"
        "            <integer>1</integer>\n"
        "        </dict>\n"
        "        <dict>\n"
        "            <key>Path</key>\n"
        "            <string>/Apps/x &amp; &lt;y&gt;.pdf</string>\n"
        "            <key>Type</key>\n"
        "            <integer>3</integer>\n"
        "        </dict>\n"
        "    </array>\n"
        "</plist>\n";
    EXPECT_EQ(TestSupport::readFile(favorites.storePath()), golden);
    EXPECT_EQ(favorites.favoritePaths(),
              (QList<QYLFavoriteManager::Entry>{{QStringLiteral("~/Documents/a.pdf"), QYLDocumentTypeLocal},
                                                {QStringLiteral("/Apps/x & <y>.pdf"), QYLDocumentTypeDropbox}}));
}

TEST_F(FavoritesTest, AnEntryOfAStoreNotSetUpSurvivesAReadOneItsStoreCannotFindDoesNot)
{
    // The test depends on this: only a store that is not set up has its entry left alone without
    // being asked for the file.
    ASSERT_FALSE(QYLDropboxFileManager::defaultManager()->isSetup());
    favorites.addFile(remote(QStringLiteral("/Apps/remote.pdf")));
    favorites.addFile(document(QStringLiteral("gone.pdf")));
    favorites.addFile(document(QStringLiteral("kept.pdf")));
    // The file existed when it was starred and is removed only now, which leaves an entry that the
    // library can no longer find.
    ASSERT_TRUE(QFile::remove(QDir(root).filePath(QStringLiteral("gone.pdf"))));
    notices = 0;
    // Resolves the entries. The Dropbox one cannot be resolved and is left out of the result but
    // stays in the list, while gone.pdf is dropped from the list as well.
    const QYLEntityFileList files = favorites.allFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first()->fileName(), QStringLiteral("kept.pdf"));
    EXPECT_TRUE(favorites.isFavorite(remote(QStringLiteral("/Apps/remote.pdf"))));
    // Passes false, because writing the file here would bring back the very one that has to be
    // missing.
    EXPECT_FALSE(favorites.isFavorite(document(QStringLiteral("gone.pdf"), false)));
    EXPECT_FALSE(favorites.isFavoriteFileExists(document(QStringLiteral("gone.pdf"), false)));
    EXPECT_TRUE(favorites.isFavoriteFileExists(document(QStringLiteral("kept.pdf"), false)));
    EXPECT_EQ(favorites.favoritePaths(),
              (QList<QYLFavoriteManager::Entry>{{QStringLiteral("~/Documents/kept.pdf"), QYLDocumentTypeLocal},
                                                {QStringLiteral("/Apps/remote.pdf"), QYLDocumentTypeDropbox}}));
    // Dropping an entry during a read is silent. Only the changes asked for through the manager
    // are announced.
    EXPECT_EQ(notices, 0);
}

TEST_F(FavoritesTest, AFileThatDoesNotReadIsKeptAsideBeforeTheNextWrite)
{
    favorites.addFile(remote(QStringLiteral("/a.pdf")));
    favorites.addFile(remote(QStringLiteral("/b.pdf")));
    // A sound list with two entries, from which the truncated case is cut.
    const QByteArray whole = TestSupport::readFile(favorites.storePath());
    struct Case { const char *what; QByteArray contents; };
    // The first two are no well-formed XML. The third is a proper property list, but with a
    // dictionary where the array should be.
    const Case cases[] = {
        {"truncated", whole.left(whole.size() / 2)},
        {"empty", QByteArray()},
        {"not a list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the copy from the case before, so the check below can only find the one made in
        // this round.
        QFile::remove(favorites.storePath() + QStringLiteral(".unreadable"));
        ASSERT_TRUE(TestSupport::writeFile(favorites.storePath(), c.contents));
        favorites.clearFavoriteWithDocumentType(QYLDocumentTypeGoogleDrive);   // resets what was read
        EXPECT_TRUE(favorites.favoritePaths().isEmpty());
        EXPECT_TRUE(favorites.allFiles().isEmpty());
        // The first write after the failed read. The damaged contents have to be put aside before
        // the new list takes their place, or they would be lost.
        favorites.addFile(remote(QStringLiteral("/c.pdf")));
        EXPECT_EQ(TestSupport::readFile(favorites.storePath() + QStringLiteral(".unreadable")), c.contents);
        // Nothing is salvaged from the damaged file: even in the truncated case the new list holds
        // only the entry just added.
        EXPECT_EQ(favorites.favoritePaths(),
                  (QList<QYLFavoriteManager::Entry>{{QStringLiteral("/c.pdf"), QYLDocumentTypeDropbox}}));
    }
    // A missing file is an empty list, not a damaged one.
    QFile::remove(favorites.storePath() + QStringLiteral(".unreadable"));
    QFile::remove(favorites.storePath());
    favorites.addFile(remote(QStringLiteral("/d.pdf")));
    // The copy from the last case was removed above, so a file found here could only come from
    // this add.
    EXPECT_FALSE(QFile::exists(favorites.storePath() + QStringLiteral(".unreadable")));
}
