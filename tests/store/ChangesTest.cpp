// Rename, move, copy and delete, with what goes along (covers, favourites) and what
// happens when the file system refuses.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLThumbnailQueue.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using StoreTestSupport::makeTree;
using StoreTestSupport::treeOf;

namespace {
// Runs rename, move, copy, delete and folder creation on real files and compares the disk, the
// entity, its cover and its favourite entry afterwards. The fixture gives every test a fresh home
// and the default library manager. A test typically builds a tree below the root, takes an entity
// from the library, adds a cover and a favourite, and then runs the operation, which updates the
// entity it is handed. Failures are provoked by changing the disk after the entity was taken or by
// limiting file sizes. TestCloud supplies the listing for the one test that moves a cloud folder
// into the library.
class ChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home is renewed before the manager is asked for its root, because the trees, covers
        // and favourites of an earlier test must not show up below it.
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        root = library->rootPath();
    }
    QString in(const QString &relative) const { return QDir(root).filePath(relative); }
    // Hands back a copy, so a test can watch how an operation changes its own object. A path the
    // library does not know is recorded as a failure but does not stop the test, which goes on
    // with an empty item. The cast is unchecked and relies on the library handing out QYLFileItem
    // objects.
    QYLFileItem entityAt(const QString &path) const
    {
        QYLEntityFilePtr e = library->fileWithPath(path);
        EXPECT_TRUE(e) << path.toStdString();
        return e ? *std::static_pointer_cast<QYLFileItem>(e) : QYLFileItem();
    }
    // Gives the document a cover file.
    static void giveCover(const QString &path)
    {
        // The queue itself names the cover's place, so the file lies exactly where hasCover() and
        // the library will look. A failed ASSERT leaves only this helper; the calling test carries
        // on without the cover.
        const QString cover = QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(path);
        ASSERT_TRUE(TestSupport::writeFile(cover, "cover of " + path.toUtf8()));
    }
    // Asks by the PDF's path alone. The tests also use it for paths whose PDF has been moved or
    // deleted, to see whether a cover stayed behind.
    static bool hasCover(const QString &path) { return QYLThumbnailQueue::shareQueue().thumbnailExistForPath(path); }

    std::shared_ptr<QYLLocalFileManager> library;
    QString root;
};

// A cloud account whose listing is given by the test.
class TestCloud : public QYLCloudFileManager {
public:
    TestCloud() : QYLCloudFileManager(7) {}
    // Ignores both numbers and answers from the table; a folder without an entry gives an empty
    // list. Overriding this one overload hides the others of the base, hence the using line after
    // it.
    QYLEntityFileList listFiles(const QString &folder, int, int) const override { return children.value(folder); }
    using QYLCloudFileManager::listFiles;
    // Keyed by the folder's file ID, such as "/Reports/2019". Each level has an entry of its own,
    // so a move must ask again for every subfolder it meets.
    QHash<QString, QYLEntityFileList> children;
};
}

TEST_F(ChangesTest, RenameCarriesTheCoverAndDropsTheFavourite)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Report.pdf")}));
    QYLFileItem file = entityAt(in("Report.pdf"));
    giveCover(file.path());
    QYLFavoriteManager &favorites = QYLFavoriteManager::shareInstance();
    favorites.addFile(file);
    ASSERT_TRUE(favorites.isFavorite(file));
    int notices = 0;
    // Registered after addFile(), so the count starts at zero for the rename alone. The lambda
    // refers to notices, which is declared earlier and therefore outlives the token.
    QYLObserverToken observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(QYLFavoriteUpdatedNotification), {}, [&](const QYLNotification &) { ++notices; }));

    EXPECT_EQ(library->renameFile(file, QStringLiteral("Summary.pdf")), QStringLiteral("Summary.pdf"));
    EXPECT_EQ(file.fileName(), QStringLiteral("Summary.pdf"));
    EXPECT_EQ(file.path(), in("Summary.pdf"));
    EXPECT_EQ(file.fileID(), in("Summary.pdf"));
    EXPECT_TRUE(QFile::exists(in("Summary.pdf")));
    EXPECT_FALSE(QFile::exists(in("Report.pdf")));
    EXPECT_TRUE(hasCover(in("Summary.pdf")));
    EXPECT_FALSE(hasCover(in("Report.pdf")));
    // The favourite left the list and was not added under the new name.
    EXPECT_EQ(notices, 1);
    // The entity now carries the new path, so this asks about Summary.pdf; the next check builds
    // an item for the old path. Both are needed to tell a dropped favourite from one that was
    // renamed.
    EXPECT_FALSE(favorites.isFavorite(file));
    EXPECT_FALSE(favorites.isFavorite(QYLFileItem(in("Report.pdf"), false)));
}

TEST_F(ChangesTest, FailedRenameChangesNothing)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Work/Report.pdf")}));
    QYLFileItem file = entityAt(in("Work/Report.pdf"));
    giveCover(file.path());
    QYLFavoriteManager::shareInstance().addFile(file);
    // The folder vanishes between the listing and the rename.
    ASSERT_TRUE(QDir(in("Work")).removeRecursively());
    QYLError error;
    // A null string is the sign of failure, since success returns the name the file really got.
    EXPECT_TRUE(library->renameFile(file, QStringLiteral("Summary.pdf"), &error).isNull());
    EXPECT_EQ(error.code(), QYLFileManager::FileSystemFailure);
    // An ASSERT, because the next line dereferences the underlying error. That one holds the plain
    // errno, while the outer code only says that the file system refused.
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOENT);
    EXPECT_EQ(file.path(), in("Work/Report.pdf"));
    EXPECT_EQ(file.fileName(), QStringLiteral("Report.pdf"));
    // Neither the cover nor the favourite may follow a rename that did not happen, even though the
    // PDF itself is gone by now.
    EXPECT_TRUE(hasCover(in("Work/Report.pdf")));
    EXPECT_TRUE(QYLFavoriteManager::shareInstance().isFavorite(file));
}

TEST_F(ChangesTest, MoveIntoAFolderRemovedMeanwhileFailsAndKeepsEverything)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Report.pdf"), QStringLiteral("Target/")}));
    QYLFileItem file = entityAt(in("Report.pdf"));
    giveCover(file.path());
    QYLFavoriteManager::shareInstance().addFile(file);
    // Removed only after the entity, cover and favourite are in place, so the move starts from a
    // complete state and fails at the destination alone.
    ASSERT_TRUE(QDir(in("Target")).removeRecursively());
    QYLError error;
    EXPECT_FALSE(library->moveFile(file, in("Target"), &error));
    EXPECT_EQ(error.code(), QYLFileManager::FileSystemFailure);
    EXPECT_EQ(file.path(), in("Report.pdf"));
    EXPECT_EQ(file.fileID(), in("Report.pdf"));
    EXPECT_EQ(file.fileName(), QStringLiteral("Report.pdf"));
    EXPECT_TRUE(QFile::exists(in("Report.pdf")));
    EXPECT_TRUE(hasCover(in("Report.pdf")));
    EXPECT_TRUE(QYLFavoriteManager::shareInstance().isFavorite(file));
    // A destination that is a file fails the same way.
    ASSERT_TRUE(TestSupport::writeFile(in("Target"), "a file"));
    // Target now exists but is a plain file, so a check for mere existence would not be enough to
    // refuse the move.
    EXPECT_FALSE(library->moveFile(file, in("Target"), &error));
    EXPECT_EQ(file.path(), in("Report.pdf"));
}

TEST_F(ChangesTest, AMovedEntityNamesItsDestinationSoLaterOperationsWork)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Report.pdf"), QStringLiteral("Target/Report.pdf")}));
    QYLFileItem file = entityAt(in("Report.pdf"));
    giveCover(file.path());
    QYLFavoriteManager::shareInstance().addFile(file);
    ASSERT_TRUE(library->moveFile(file, in("Target")));
    // Target already holds a Report.pdf, so the moved file becomes "Report 1.pdf" instead of
    // replacing it. Name, path, ID and cover must all use that final name, not the one asked for.
    EXPECT_EQ(file.fileName(), QStringLiteral("Report 1.pdf"));
    EXPECT_EQ(file.path(), in("Target/Report 1.pdf"));
    EXPECT_EQ(file.fileID(), in("Target/Report 1.pdf"));
    EXPECT_FALSE(QFile::exists(in("Report.pdf")));
    EXPECT_TRUE(hasCover(in("Target/Report 1.pdf")));
    EXPECT_FALSE(QYLFavoriteManager::shareInstance().isFavorite(file));
    EXPECT_FALSE(QYLFavoriteManager::shareInstance().isFavorite(QYLFileItem(in("Report.pdf"), false)));
    // The entity now works where it is.
    EXPECT_EQ(library->renameFile(file, QStringLiteral("Final.pdf")), QStringLiteral("Final.pdf"));
    EXPECT_TRUE(QFile::exists(in("Target/Final.pdf")));
    // Uses the ID left by the rename. A stale ID would still name "Report 1.pdf", which no longer
    // exists.
    EXPECT_TRUE(library->deleteFileWithFileID(file.fileID()));
    EXPECT_FALSE(QFile::exists(in("Target/Final.pdf")));
    // A folder cannot go into itself.
    ASSERT_TRUE(makeTree(root, {QStringLiteral("A/B/")}));
    QYLFileItem a = entityAt(in("A"));
    QYLError error;
    EXPECT_FALSE(library->moveFile(a, in("A/B"), &error));
    EXPECT_EQ(error.code(), QYLFileManager::DestinationInsideItem);
    EXPECT_FALSE(library->makeCopyFile(a, entityAt(in("A/B")), &error));
    EXPECT_EQ(error.code(), QYLFileManager::DestinationInsideItem);
    // B is still empty, so neither the refused move nor the refused copy had begun to write into
    // it.
    EXPECT_EQ(treeOf(in("A")), QStringList{"B/"});
}

// A plain rename cannot cross file systems, so this move has to copy the tree and then remove the
// source. That is why contents, links and leftovers are checked here, and not just names.
TEST_F(ChangesTest, AMoveOntoAnotherFileSystemArrivesWhole)
{
    const QString other = StoreTestSupport::otherFileSystemFolder();
    if (other.isEmpty()) GTEST_SKIP() << "no second file system (/dev/shm) to move onto";
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Project/a.pdf"), QStringLiteral("Project/Sub/b.txt"),
                                QStringLiteral("Project/.hidden"), QStringLiteral("Project/Empty/")}));
    // 3 << 20 is 3,145,728 bytes, large enough that the copy is unlikely to be done in a single
    // small read and write.
    ASSERT_TRUE(TestSupport::writeFile(in("Project/big.bin"), QByteArray(3 << 20, 'z')));
    // The link's target is relative, so it names the a.pdf beside it both before and after the
    // move.
    ASSERT_EQ(::symlink("a.pdf", QFile::encodeName(in("Project/link.pdf")).constData()), 0);
    // The listing and the bytes are read beforehand, because the source is gone once the move
    // succeeds.
    const QStringList before = treeOf(in("Project"));
    const QByteArray big = TestSupport::readFile(in("Project/big.bin"));
    QYLFileItem project = entityAt(in("Project"));
    QYLError error;
    ASSERT_TRUE(library->moveFile(project, other, &error)) << error.description().toStdString();
    EXPECT_EQ(project.path(), other + QStringLiteral("/Project"));
    EXPECT_FALSE(QFileInfo::exists(in("Project")));
    EXPECT_EQ(treeOf(project.path()), before);
    EXPECT_EQ(TestSupport::readFile(project.path() + QStringLiteral("/big.bin")), big);
    EXPECT_TRUE(QFileInfo(project.path() + QStringLiteral("/link.pdf")).isSymLink());
    // No hidden copy is left in the destination.
    EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Project"});
    // And a single file back onto the library's file system.
    QYLFileItem a = entityAt(project.path() + QStringLiteral("/a.pdf"));
    ASSERT_TRUE(library->moveFile(a, root));
    // makeTree writes each file's relative path into it, so the content still says Project/a.pdf
    // although the file now lies directly in the root.
    EXPECT_EQ(TestSupport::readFile(in("a.pdf")), QByteArray("%PDF-1.4 Project/a.pdf\n"));
    QDir(other).removeRecursively();
}

TEST_F(ChangesTest, ACopyOrMoveThatCannotBeWrittenWholeLeavesNothingBehind)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Target/")}));
    // 2 << 20 is 2,097,152 bytes, twice the limit of 1,048,576 set below, so writing fails halfway
    // through and not at the start.
    const QByteArray big(2 << 20, 'b');
    ASSERT_TRUE(TestSupport::writeFile(in("big.pdf"), big));
    QYLFileItem file = entityAt(in("big.pdf"));
    giveCover(file.path());
    const QString other = StoreTestSupport::otherFileSystemFolder();
    // Files may grow to 1 MiB only while the operations run (root is held to it too).
    TestSupport::FileSizeLimit limit(1 << 20);
    ASSERT_TRUE(limit.lowered());
    QYLError copyError, moveError;
    // The results are only kept here and judged after restore(), so that the checks and their
    // output do not run under the lowered limit.
    const QYLEntityFilePtr copy = library->makeCopyFile(file, entityAt(in("Target")), &copyError);
    // Without a second file system this is false although no move was tried, so the checks on it
    // below are made only when there is one.
    const bool moved = !other.isEmpty() && library->moveFile(file, other, &moveError);
    limit.restore();

    EXPECT_FALSE(copy);
    EXPECT_EQ(copyError.code(), QYLFileManager::FileSystemFailure);
    ASSERT_TRUE(copyError.underlyingError());
    // EFBIG is what a write past the process's file size limit reports when the SIGXFSZ signal
    // does not end the process.
    EXPECT_EQ(copyError.underlyingError()->code(), EFBIG);
    // Neither a shortened big.pdf nor a temporary file may remain in the destination.
    EXPECT_TRUE(treeOf(in("Target")).isEmpty()) << treeOf(in("Target")).join(QLatin1Char(' ')).toStdString();
    if (!other.isEmpty()) {
        EXPECT_FALSE(moved);
        EXPECT_EQ(moveError.code(), QYLFileManager::FileSystemFailure);
        EXPECT_TRUE(treeOf(other).isEmpty()) << treeOf(other).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(file.path(), in("big.pdf"));
        EXPECT_TRUE(hasCover(in("big.pdf")));
        QDir(other).removeRecursively();
    }
    EXPECT_EQ(TestSupport::readFile(in("big.pdf")), big);
}

TEST_F(ChangesTest, CopiesOfFoldersKeepEverythingAndFollowNoFolderLinks)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Project/a.pdf"), QStringLiteral("Project/Sub/b.txt"),
                                QStringLiteral("Project/.hidden"), QStringLiteral("Target/")}));
    const QString outside = QDir(TestSupport::home()).filePath(QStringLiteral("Outside"));
    ASSERT_TRUE(makeTree(outside, {QStringLiteral("secret.pdf")}));
    // The link points to a folder outside the library. A copy that followed it would bring
    // secret.pdf into Target/Project/Linked as a real file.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(in("Project/Linked")).constData()), 0);
    const QYLEntityFilePtr copy = library->makeCopyFile(entityAt(in("Project")), entityAt(in("Target")));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isDirectory());
    EXPECT_EQ(copy->path(), in("Target/Project"));
    EXPECT_EQ(treeOf(copy->path()), treeOf(in("Project")));
    // isSymLink() looks at the entry itself, so a real folder of the same name would fail here.
    EXPECT_TRUE(QFileInfo(in("Target/Project/Linked")).isSymLink());
    EXPECT_EQ(treeOf(outside), QStringList{"secret.pdf"});
    // The original is untouched.
    EXPECT_TRUE(QFile::exists(in("Project/Sub/b.txt")));
}

TEST_F(ChangesTest, DeletingAFolderRemovesTheCoversBelowIt)
{
    ASSERT_TRUE(makeTree(root, {QStringLiteral("Work/a.pdf"), QStringLiteral("Work/Old/b.pdf"), QStringLiteral("c.pdf")}));
    // c.pdf lies outside Work and serves as the control: its cover must survive the deletion.
    for (const char *p : {"Work/a.pdf", "Work/Old/b.pdf", "c.pdf"}) giveCover(in(QString::fromLatin1(p)));
    // The favourite is the folder itself, so deleting it has to clear folder entries as well as
    // the covers of the files below.
    QYLFavoriteManager::shareInstance().addFile(entityAt(in("Work")));
    EXPECT_TRUE(library->deleteFileWithFileID(in("Work")));
    EXPECT_FALSE(QFileInfo::exists(in("Work")));
    EXPECT_FALSE(hasCover(in("Work/a.pdf")));
    EXPECT_FALSE(hasCover(in("Work/Old/b.pdf")));
    EXPECT_TRUE(hasCover(in("c.pdf")));
    EXPECT_FALSE(QYLFavoriteManager::shareInstance().isFavorite(QYLFileItem(in("Work"), true)));
    // A link to a folder is removed itself; what it names stays.
    const QString outside = QDir(TestSupport::home()).filePath(QStringLiteral("Outside"));
    ASSERT_TRUE(makeTree(outside, {QStringLiteral("keep.pdf")}));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(in("Linked")).constData()), 0);
    EXPECT_TRUE(library->deleteFileWithFileID(in("Linked")));
    // QFileInfo::exists() follows links and would also be false for a dangling one, so the link
    // itself is asked about.
    EXPECT_FALSE(QFileInfo(in("Linked")).isSymLink());
    EXPECT_EQ(treeOf(outside), QStringList{"keep.pdf"});
}

TEST_F(ChangesTest, NewFoldersNeedAParentFolder)
{
    ASSERT_TRUE(TestSupport::writeFile(in("plain.pdf"), "x"));
    // A missing parent gives ENOENT and a parent that is a file gives ENOTDIR, so the caller can
    // tell the two apart by the underlying error.
    struct Case {
        const char *parent;
        int errnoValue;
    } cases[] = {{"Gone", ENOENT}, {"plain.pdf", ENOTDIR}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parent);
        // A new error object for each case, so the second cannot pass on what the first left in
        // it.
        QYLError error;
        EXPECT_FALSE(library->addNewFolderWithName(QStringLiteral("New"), in(QString::fromLatin1(c.parent)), &error));
        EXPECT_EQ(error.code(), QYLFileManager::FileSystemFailure);
        ASSERT_TRUE(error.underlyingError());
        EXPECT_EQ(error.underlyingError()->code(), c.errnoValue);
    }
    // The refused call must not create the missing parent on its way, as mkpath() would.
    EXPECT_FALSE(QFileInfo::exists(in("Gone")));
}

TEST_F(ChangesTest, CloudFolderMovesItsLocalCopiesIntoTheLibrary)
{
    auto cloud = QYLFileManager::create<TestCloud>();
    cloud->getCloudManager()->setUserID(QStringLiteral("u1"));
    const QString mirror = cloud->rootPath();
    ASSERT_TRUE(makeTree(mirror, {QStringLiteral("Reports/a.pdf"), QStringLiteral("Reports/2019/b.pdf")}));
    // Builds one entry of the listing. An empty local path leaves the entry without a local copy;
    // otherwise the path starts with a slash and is appended to the mirror's root.
    auto cloudFile = [&](const QString &id, const QString &local, bool folder) {
        auto f = std::make_shared<QYLCloudFile>(id, folder);
        f->setFileID(id);
        f->setDocumentType(QYLDocumentTypeDropbox);
        if (!local.isEmpty()) f->setLocalFilePath(mirror + local);
        return f;
    };
    // Covers three kinds of child: a file with a local copy, a file without one and a subfolder.
    // The one without a copy is passed over and does not make the move fail.
    cloud->children.insert(QStringLiteral("/Reports"),
                           {cloudFile(QStringLiteral("/Reports/a.pdf"), QStringLiteral("/Reports/a.pdf"), false),
                            cloudFile(QStringLiteral("/Reports/only-online.pdf"), QString(), false),
                            cloudFile(QStringLiteral("/Reports/2019"), QString(), true)});
    cloud->children.insert(QStringLiteral("/Reports/2019"),
                           {cloudFile(QStringLiteral("/Reports/2019/b.pdf"), QStringLiteral("/Reports/2019/b.pdf"), false)});
    QYLCloudFile folder = *cloudFile(QStringLiteral("/Reports"), QString(), true);
    ASSERT_TRUE(library->doMoveFolder(folder, root, *cloud));
    EXPECT_EQ(treeOf(in("Reports")), (QStringList{"2019/", "2019/b.pdf", "a.pdf"}));
    // The mirror keeps its folders; its copies moved.
    EXPECT_EQ(treeOf(mirror + QStringLiteral("/Reports")), QStringList{"2019/"});

    // A child whose name would lead elsewhere is not moved, and the move says so.
    ASSERT_TRUE(makeTree(mirror, {QStringLiteral("Bad/x.pdf")}));
    // ID and local path are in order; only the file name set next is bad. Joined to the folder's
    // place, root/Bad/../../x.pdf would end up beside the root, which is the path the last check
    // looks at.
    auto bad = cloudFile(QStringLiteral("/Bad/x.pdf"), QStringLiteral("/Bad/x.pdf"), false);
    bad->setFileName(QStringLiteral("../../x.pdf"));
    cloud->children.insert(QStringLiteral("/Bad"), {bad});
    QYLError error;
    EXPECT_FALSE(library->doMoveFolder(*cloudFile(QStringLiteral("/Bad"), QString(), true), root, *cloud, &error));
    EXPECT_EQ(error.code(), QYLFileManager::InvalidName);
    // The refused file keeps its copy in the mirror, so nothing is lost by the failure.
    EXPECT_TRUE(QFile::exists(mirror + QStringLiteral("/Bad/x.pdf")));
    EXPECT_FALSE(QFile::exists(QDir(root).filePath(QStringLiteral("../x.pdf"))));
}
