// The mirror steps of a cloud-backed store go to its account's sync manager: a copy or move
// into the account is a new row of the file's content, an overwrite counts only once the row
// took the content, names come from the account; without an account everything is refused.
#include "TestSupport.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLCManager.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An account whose manager makes rows in memory: a new file's copy lands in `mirror` unless
// `failCopies`; a name is made free by a " 1".
class RecordingManager : public QYLCManager {
public:
    explicit RecordingManager(const QString &mirror) : QYLCManager(7), m_mirror(mirror) {}
    QYLCFileItemPtr addNewFile(const QString &sourcePath, const QString &fileName, const QString &parentID) override
    {
        calls << QStringLiteral("add %1 %2").arg(fileName, parentID);
        auto row = std::make_shared<QYLCFileItem>();
        row->fileID = parentID + fileName;
        row->name = fileName;
        row->parentID = parentID;
        row->syncStatus = 2;
        row->cacheDataPath = m_mirror + QStringLiteral("/%1-").arg(++m_copies) + fileName;
        if (!failCopies) QFile::copy(sourcePath, row->cacheDataPath);
        return row;
    }
    QYLCFileItemPtr addNewFolder(const QString &name, const QString &parentID) override
    {
        calls << QStringLiteral("folder %1 %2").arg(name, parentID);
        auto row = std::make_shared<QYLCFileItem>();
        row->fileID = parentID + name;
        row->name = name;
        row->parentID = parentID;
        row->isDirectory = true;
        return row;
    }
    QString validateFileName(const QString &parentID, const QString &fileName, bool isDirectory) const override
    {
        return fileName + (isDirectory ? QStringLiteral(" 1") : QStringLiteral(" 2")) + parentID;
    }
    QStringList calls;
    bool failCopies = false;

private:
    QString m_mirror;
    int m_copies = 0;
};

} // namespace

TEST(CloudMirrorSteps, WithoutAnAccountEveryStepIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(TestSupport::writeFile(dir.filePath(QStringLiteral("a.pdf")), "a"));
    QYLCloudFileManager store(7);
    QYLFileItem file(dir.filePath(QStringLiteral("a.pdf")), false);
    EXPECT_FALSE(store.copyFile(file, QStringLiteral("/")));
    EXPECT_FALSE(store.copyFileOverride(file, QStringLiteral("/")));
    QYLError error;
    EXPECT_FALSE(store.moveFile(file, QStringLiteral("/"), &error));
    EXPECT_FALSE(error.message().isEmpty());
    EXPECT_EQ(store.addNewFolderWithName(QStringLiteral("New"), QStringLiteral("/"), &error), nullptr);
    EXPECT_EQ(store.suggestFileName(QStringLiteral("a.pdf"), QStringLiteral("/")), QStringLiteral("a.pdf"));
    EXPECT_TRUE(QFile::exists(file.path()));
}

TEST(CloudMirrorSteps, TheAccountsManagerRecordsCopiesMovesFoldersAndNames)
{
    QTemporaryDir dir;
    const QString mirror = dir.filePath(QStringLiteral("mirror"));
    ASSERT_TRUE(QDir().mkpath(mirror));
    ASSERT_TRUE(TestSupport::writeFile(dir.filePath(QStringLiteral("in/a.pdf")), "a"));
    auto manager = std::make_shared<RecordingManager>(mirror);
    QYLCloudFileManager store(7, manager);
    QYLFileItem file(dir.filePath(QStringLiteral("in/a.pdf")), false);

    EXPECT_TRUE(store.copyFile(file, QStringLiteral("/D/")));
    EXPECT_TRUE(store.moveFile(file, QStringLiteral("/E/")));
    // The source of a move stays for its caller.
    EXPECT_TRUE(QFile::exists(file.path()));
    // A folder, a missing file and a name the store refuses never reach the account.
    QYLFileItem folder(dir.filePath(QStringLiteral("in")), true);
    QYLFileItem missing(dir.filePath(QStringLiteral("in/none.pdf")), false);
    EXPECT_FALSE(store.copyFile(folder, QStringLiteral("/")));
    EXPECT_FALSE(store.copyFile(missing, QStringLiteral("/")));
    const QYLEntityFilePtr made = store.addNewFolderWithName(QStringLiteral("Plans"), QStringLiteral("/"));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isDirectory());
    EXPECT_EQ(made->fileID(), QStringLiteral("/Plans"));
    EXPECT_EQ(made->fileName(), QStringLiteral("Plans"));
    EXPECT_EQ(store.addNewFolderWithName(QStringLiteral("a/b"), QStringLiteral("/")), nullptr);
    EXPECT_EQ(manager->calls, (QStringList{QStringLiteral("add a.pdf /D/"), QStringLiteral("add a.pdf /E/"),
                                           QStringLiteral("folder Plans /")}));
    EXPECT_EQ(store.suggestFileName(QStringLiteral("x.pdf"), QStringLiteral("/")), QStringLiteral("x.pdf 2/"));
    EXPECT_EQ(store.suggestFolderName(QStringLiteral("x"), QStringLiteral("/")), QStringLiteral("x 1/"));

    // A copy that did not land is no success.
    manager->failCopies = true;
    QYLError error;
    EXPECT_FALSE(store.copyFile(file, QStringLiteral("/F/")));
    EXPECT_FALSE(store.moveFile(file, QStringLiteral("/F/"), &error));
    EXPECT_FALSE(error.message().isEmpty());
}
