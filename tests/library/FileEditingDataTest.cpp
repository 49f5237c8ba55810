// The selection model: the command rules, the order kept through a new listing, the folder
// count and the notice posted before each changing call returns.
#include "library/QYLFileEditingData.h"
#include "platform/NotificationCenter.h"
#include "store/QYLEntityFile.h"
#include <gtest/gtest.h>

namespace {
// Uses the one id as both file id and file name, so ids() can name entries by it. Each call builds
// a separate object, which lets the tests tell matching by id from matching by pointer.
QYLEntityFilePtr entity(const QString &id, bool folder, bool favourite = false)
{
    auto e = std::make_shared<QYLFileItem>(id, folder);
    e->setFileID(id);
    e->setFileName(id);
    e->setIsFavorite(favourite);
    return e;
}

// Counts the notices posted for one model, since the observer is registered with that model as its
// object. The callback keeps the address of this object, so an instance must stay where it was
// built. Every notice is also checked to carry no user info.
struct Notices {
    explicit Notices(const QYLFileEditingData &model)
        : token(NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(QYLFileSelectionChangeNotification),
                                                                 NotificationCenter::objectFor(&model),
                                                                 [this](const QYLNotification &n) {
                                                                     ++count;
                                                                     EXPECT_TRUE(n.userInfo.isEmpty());
                                                                 }))
    {
    }
    // Declared before the token, so it is already zero when the observer is registered and is
    // destroyed after the token.
    int count = 0;
    QYLObserverToken token;
};

// Gives the file ids in selection order, so that a comparison checks order as well as content.
QStringList ids(const QYLFileEditingData &model)
{
    QStringList out;
    for (const QYLEntityFilePtr &e : model.selectedFiles()) out << e->fileID();
    return out;
}
}

TEST(FileEditingData, TheRulesFollowTheSelectionAlone)
{
    // One flag, copy, stands for five commands: copy, move, delete, star and colour tag must all
    // agree.
    struct Case {
        const char *name;
        QYLEntityFileList selection;
        bool copy, rename, upload, openIn, mailTo;
    };
    // The rows separate the rules: copying and mailing need any selection, renaming exactly one
    // entry, uploading at least one file and no folder, and opening elsewhere exactly one file.
    const QList<Case> cases{
        {"nothing", {}, false, false, false, false, false},
        {"one folder", {entity("/F", true)}, true, true, false, false, true},
        {"two files", {entity("/a.pdf", false), entity("/b.pdf", false)}, true, false, true, false, true},
        {"two files and a folder", {entity("/a.pdf", false), entity("/b.pdf", false), entity("/F", true)}, true, false, false, false, true},
        {"one file", {entity("/a.pdf", false)}, true, true, true, true, true},
    };
    for (const Case &c : cases) {
        // A new model for each row keeps the folder count of one case out of the next.
        QYLFileEditingData model;
        model.setSelectedFiles(c.selection);
        EXPECT_EQ(model.canCopy(), c.copy) << c.name;
        EXPECT_EQ(model.canMove(), c.copy) << c.name;
        EXPECT_EQ(model.canDelete(), c.copy) << c.name;
        EXPECT_EQ(model.canStar(), c.copy) << c.name;
        EXPECT_EQ(model.canColorTag(), c.copy) << c.name;
        EXPECT_EQ(model.canRename(), c.rename) << c.name;
        EXPECT_EQ(model.canUpload(), c.upload) << c.name;
        EXPECT_EQ(model.canOpenIn(), c.openIn) << c.name;
        EXPECT_EQ(model.canMailTo(), c.mailTo) << c.name;
        EXPECT_TRUE(model.canCreateFolder()) << c.name;
    }
    QYLFileEditingData empty;
    EXPECT_FALSE(empty.isUnstarMode());
    // An index outside the selection yields null, both just past the end and below zero.
    EXPECT_EQ(empty.fileObjectAtIndex(0), nullptr);
    EXPECT_EQ(empty.fileObjectAtIndex(-1), nullptr);
}

TEST(FileEditingData, AddingAndRemovingAFolderSwitchesUploadAndADuplicatePostsNothing)
{
    QYLFileEditingData model;
    Notices notices(model);
    // The favourite goes in first and a plain file second; the unstar mode stays on because it
    // follows the first entry.
    model.addSelectedFile(entity("/a.pdf", false, true));
    model.addSelectedFile(entity("/b.pdf", false));
    EXPECT_EQ(notices.count, 2);
    EXPECT_TRUE(model.isUnstarMode());
    const QYLEntityFilePtr folder = entity("/F", true);
    model.addSelectedFile(folder);
    EXPECT_FALSE(model.canUpload());
    EXPECT_EQ(model.selectingFolderCount(), 1);
    // The same id again, as another object: nothing changes, nothing is posted.
    model.addSelectedFile(entity("/a.pdf", false));
    // Three different entries were added, so the count is three; the refused duplicate would have
    // made it four.
    EXPECT_EQ(notices.count, 3);
    EXPECT_EQ(ids(model), (QStringList{"/a.pdf", "/b.pdf", "/F"}));
    model.removeSelectedFile(*folder);
    EXPECT_TRUE(model.canUpload());
    EXPECT_EQ(notices.count, 4);
    // Deselecting the first makes the rule follow the new first entry.
    model.removeSelectedFile(*entity("/a.pdf", false));
    // The removal was given a newly built object, so entries are matched by id. The non-favourite
    // /b.pdf is now first.
    EXPECT_FALSE(model.isUnstarMode());
    model.setSelectedFiles({});
    EXPECT_EQ(model.numberOfSelectedFiles(), 0u);
    // The four earlier notices, one for the removal and one for setting the empty list.
    EXPECT_EQ(notices.count, 6);
}

TEST(FileEditingData, ANewListingKeepsTheOrderDropsTheMissingRecountsAndPosts)
{
    QYLFileEditingData model;
    // Selected before the observer exists, so this change is not part of the counts below.
    model.setSelectedFiles({entity("/c.pdf", false), entity("/F", true), entity("/a.pdf", false), entity("/G", true)});
    Notices notices(model);
    const QYLEntityFilePtr freshA = entity("/a.pdf", false);
    // The listing has another order, lacks /F and adds /x.pdf. The selection keeps its own order
    // c, a, G, does not take in x, and its folder count falls from two to one.
    model.updateSelectionFromItem({freshA, entity("/c.pdf", false), entity("/G", true), entity("/x.pdf", false)});
    EXPECT_EQ(ids(model), (QStringList{"/c.pdf", "/a.pdf", "/G"}));
    EXPECT_EQ(model.selectingFolderCount(), 1);
    EXPECT_EQ(model.fileObjectAtIndex(1), freshA);   // the listed object replaces the old one
    EXPECT_EQ(notices.count, 1);
    model.updateSelectionFromItem(model.selectedFiles());
    EXPECT_EQ(notices.count, 2);   // posted also when nothing changed
    model.markEditingStateChange();
    EXPECT_EQ(notices.count, 3);
}
