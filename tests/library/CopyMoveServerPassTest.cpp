// The server pass of a copy or move within one cloud account (fake): operations queued for the
// items not yet in the destination, free names for copies beside themselves, "Override" that
// copies in under a free name before the existing item goes, and the end of the pass.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Returns null while no visible alert has this name; the tests poll it until the question turns
// up.
AlertView *shownAlert(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *alert = qobject_cast<AlertView *>(w);
        if (alert && alert->isVisible() && alert->objectName() == objectName) return alert;
    }
    return nullptr;
}

// The account starts with a.pdf and b.pdf at the top and another a.pdf inside /D. Moving "id:a"
// into "id:D" therefore meets a taken name, held by "id:Da".
class ServerPassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        account = QYLFileManager::create<FakeCloudFileManager>();
        account->addFolder(QStringLiteral("id:D"), QStringLiteral("/"), QStringLiteral("/D"));
        account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "a", false, 1);
        account->addFile(QStringLiteral("id:b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), "b", false, 1);
        account->addFile(QStringLiteral("id:Da"), QStringLiteral("id:D"), QStringLiteral("/D/a.pdf"), "old a", false, 1);
        browser = new QYLFileViewController(account, nullptr);
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(700, 600);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        delete window;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w)) delete w;
    }
    // Takes the items from the account's rows by ID and not from the browser's listing, so an item
    // in a folder that is not on show, such as "id:Da", can be passed too.
    QYLEntityFileList entries(const QStringList &ids) const
    {
        QYLEntityFileList out;
        for (const QString &id : ids) out << account->entityOf(account->rows().value(id));
        return out;
    }
    // Runs a pass and waits for its end.
    void pass(const QStringList &ids, const QString &folder, bool move)
    {
        browser->showHudCopyMove(move);
        // Cleared before the pass starts. The tests wait for this flag to turn true, and a value
        // left by an earlier pass would end that wait at once.
        browser->setIsDragDone(false);
        // Each test waits for isDragDone() itself after this call, since a name conflict has to be
        // answered before the pass can end.
        browser->cloudCopyMoveServerFiles(entries(ids), folder, account, move, true);
    }
    std::shared_ptr<FakeCloudFileManager> account;
    QYLFileViewController *browser = nullptr;
    QYLFlipNavigationController *window = nullptr;
};
}

// "id:Da" already lies in "id:D", so there is nothing to queue; the pass still has to end by
// itself and take its overlay down.
TEST_F(ServerPassTest, AMoveOfItemsAlreadyInTheDestinationQueuesNothingAndEndsAtOnce)
{
    pass({"id:Da"}, QStringLiteral("id:D"), true);
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->isDragDone(); }));
    EXPECT_TRUE(account->sync().serverLog.isEmpty());
    EXPECT_FALSE(browser->hudDownload());
    EXPECT_EQ(account->fullSyncs, 0);   // nothing changed
}

TEST_F(ServerPassTest, ACopyIntoTheItemsOwnFolderGivesEachCopyAFreeName)
{
    pass({"id:a", "id:b"}, QStringLiteral("/"), false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->isDragDone(); }));
    // The top folder already holds both names, so each copy gets its own free one, and the log
    // keeps the order of the selection.
    EXPECT_EQ(account->sync().serverLog, QStringList({"copy id:a to / as a 1.pdf", "copy id:b to / as b 1.pdf"}));
    EXPECT_FALSE(browser->hudDownload());
    EXPECT_GE(account->fullSyncs, 1);
}

TEST_F(ServerPassTest, TheConflictAnswersOfAServerMove)
{
    struct Case {
        int button;
        QStringList failing;
        QStringList log;
    };
    // For Override, a.pdf first arrives as "a 1.pdf", then the old "id:Da" is deleted, and last
    // the new item is renamed to a.pdf. Should the first operation fail, the other two are not
    // queued and the old item is still there.
    const QList<Case> cases{
        {0, {}, {"move id:a to id:D as a 1.pdf", "delete id:Da", "rename id:D/a 1.pdf to a.pdf"}},
        // The copy in fails: the existing item is never deleted.
        {0, {"move"}, {"move id:a to id:D as a 1.pdf"}},
        {1, {}, {"move id:a to id:D as a 1.pdf"}},
        {2, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // One account serves all the cases, so the log and the list of failing operations are set
        // anew before each pass.
        account->sync().serverLog.clear();
        account->sync().failing = c.failing;
        pass({"id:a"}, QStringLiteral("id:D"), true);
        AlertView *question = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] { return (question = shownAlert(QStringLiteral("NameConflictAlert"))) != nullptr; }));
        // The pass stays open while the question is up; only the answer lets it finish.
        EXPECT_FALSE(browser->isDragDone());
        QTest::mouseClick(question->buttonAtIndex(c.button), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return browser->isDragDone(); }));
        // Skip leaves the log empty, and Don't Override stops after the move under the free name.
        EXPECT_EQ(account->sync().serverLog, c.log);
        EXPECT_FALSE(browser->hudDownload());
    }
}
