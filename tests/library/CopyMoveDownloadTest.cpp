// The download of a cloud selection's uncached files before it is copied or moved out of the
// account (fake), its ring and label, the resumption with the selection it started with, an
// offline failure, the cancel, and a download that finds nothing to bring down.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLCopyFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/AlertView.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// The name may contain a folder: "D/a.pdf" gives the place where a copied file is expected.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Finds a visible alert by its object name and returns null when there is none, so tests use it
// both to wait for an alert and to rule one out.
AlertView *shownAlert(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *alert = qobject_cast<AlertView *>(w);
        if (alert && alert->isVisible() && alert->objectName() == objectName) return alert;
    }
    return nullptr;
}

// The source is a fake cloud account and the target is the local folder D. A download stays open
// until the test answers it, so the ring, the label and the queue can be examined between two
// downloads.
class CopyMoveDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        // D must exist before the picker opens, since pickD() finds it there by name.
        QDir().mkpath(documents("D"));
        // A new account for each test. Its files are added before the browser opens, so the
        // listing already has them.
        account = QYLFileManager::create<FakeCloudFileManager>();
    }
    void TearDown() override
    {
        delete window;
        // Alerts are windows of their own and may outlive the browser's window; one left open
        // would be found by shownAlert() in the next test. The call returns a separate list, so
        // deleting a widget does not disturb the loop.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w)) delete w;
        // The offline test forces a status on this shared object; this ends the override.
        Reachability::shared().followBackend();
    }
    // The window keeps the browser, so the returned pointer is good only until TearDown. The check
    // is an EXPECT because an ASSERT can't be used in a function that returns a value.
    QYLFileViewController *showBrowser()
    {
        auto *browser = new QYLFileViewController(account, nullptr);
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(700, 600);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        return browser;
    }
    // Loads the listing first, so that files added to the account have rows. The entries are
    // stored in the order of the names given, and the download order depends on that.
    static void select(QYLFileViewController *browser, const QStringList &names)
    {
        browser->loadDirectoryContent();
        browser->setEditing(true);
        QYLEntityFileList chosen;
        for (const QString &name : names) {
            const int row = browser->model()->rowOfName(name);
            // Stops at a name that has no row, instead of passing a negative row to itemAt().
            ASSERT_GE(row, 0) << name.toStdString();
            chosen << browser->model()->itemAt(row);
        }
        browser->editingData()->setSelectedFiles(chosen);
    }
    // The picker's answer by clicks: "Library", then D, then Done.
    static void pickD(QYLFileViewController *browser)
    {
        QYLFolderTreeVC *picker = browser->folderPicker();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(TestSupport::waitFor([&] { return picker->isVisible(); }));
        for (const QString &text : {QStringLiteral("Library"), QStringLiteral("D")}) {
            QTreeWidget *tree = picker->treeView();
            // The search is repeated after each click because the click can change the tree.
            // Without the recursive flag findItems() sees top-level items only, so D has to be one
            // of them once "Library" has been clicked.
            const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(found.constFirst()).center());
            QApplication::processEvents();
        }
        QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
    // Kept as the fake's own type, so that tests can reach its sync object and change its rows
    // behind the browser's back.
    std::shared_ptr<FakeCloudFileManager> account;
    QYLFlipNavigationController *window = nullptr;
};
}

// The false or true after the content says whether the file is already on the device, so a and b
// need a download and c does not.
TEST_F(CopyMoveDownloadTest, TwoUncachedFilesComeDownLastSelectedFirstThenTheWholeSelectionIsCopied)
{
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "cloud a", false, 1);
    account->addFile(QStringLiteral("id:b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), "cloud b", false, 1);
    account->addFile(QStringLiteral("id:c"), QStringLiteral("/"), QStringLiteral("/c.pdf"), "cloud c", true, 2);
    QYLFileViewController *browser = showBrowser();
    // The cached c.pdf sits between the two others. Read from the end, the selection gives b, then
    // skips c, then a, which makes two downloads.
    select(browser, {"a.pdf", "c.pdf", "b.pdf"});
    browser->copySelectedFiles();
    pickD(browser);
    FakeCloudSync &sync = account->sync();
    // One request and no more: the second download is not started until the first has been
    // answered.
    ASSERT_TRUE(TestSupport::waitFor([&] { return sync.requested.size() == 1; }));
    EXPECT_EQ(browser->totalCount(), 2);
    EXPECT_EQ(sync.requested, QStringList{"id:b"});   // queued from the last selected
    EXPECT_EQ(sync.serverPaths, QStringList{"id:b"});
    ASSERT_TRUE(browser->hudDownload());
    EXPECT_EQ(browser->hudDownload()->detailsLabelText(), QStringLiteral("(Double tap to cancel)"));
    EXPECT_EQ(browser->hudDownload()->labelText(), QStringLiteral("Downloading b.pdf"));
    EXPECT_EQ(browser->hudDownload()->progress(), 0.0f);
    // The user changes the selection meanwhile: the resumption keeps what the download began with.
    browser->editingData()->setSelectedFiles({browser->model()->itemAt(browser->model()->rowOfName("c.pdf"))});
    ASSERT_TRUE(sync.answerDownload(true));
    ASSERT_TRUE(TestSupport::waitFor([&] { return sync.requested.size() == 2; }));
    EXPECT_EQ(sync.requested, QStringList({"id:b", "id:a"}));
    ASSERT_TRUE(browser->hudDownload());
    // One of two downloads is done, 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(browser->hudDownload()->progress(), 0.5f);
    // The download's start reaches the browser a main-thread turn after the request.
    EXPECT_TRUE(TestSupport::waitFor([&] { return browser->hudDownload() && browser->hudDownload()->labelText() == QStringLiteral("Downloading a.pdf"); }))
        << browser->hudDownload()->labelText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(documents("D/c.pdf")));   // nothing copied before the last download
    ASSERT_TRUE(sync.answerDownload(true));
    // The browser's selection is now c.pdf alone, so a.pdf and b.pdf can arrive only if the copy
    // uses the selection saved at the start.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        return QFileInfo::exists(documents("D/a.pdf")) && QFileInfo::exists(documents("D/b.pdf")) && QFileInfo::exists(documents("D/c.pdf"));
    }, 10000));
    EXPECT_FALSE(browser->hudDownload());
    EXPECT_EQ(TestSupport::readFile(documents("D/a.pdf")), QByteArray("cloud a"));
    EXPECT_EQ(TestSupport::readFile(documents("D/b.pdf")), QByteArray("cloud b"));
    // Waits until the copier has finished, so that an alert raised near its end is not missed by
    // the next check.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !browser->fileCopyingManager()->isRunning(); }));
    EXPECT_FALSE(shownAlert(QStringLiteral("NotCopiedAlert")));
}

// Only x.pdf and z.pdf count. y.pdf is already on the device, and top.pdf is uncached but lies
// outside the selected folder. z.pdf sits two folders below F, so looking only at F's direct
// children would find one file instead of two.
TEST_F(CopyMoveDownloadTest, AFolderQueuesOnlyItsUncachedFilesAtEveryDepthAndAMoveFollows)
{
    account->addFolder(QStringLiteral("id:F"), QStringLiteral("/"), QStringLiteral("/F"));
    account->addFile(QStringLiteral("id:F/x"), QStringLiteral("id:F"), QStringLiteral("/F/x.pdf"), "x", false, 1);
    account->addFile(QStringLiteral("id:F/y"), QStringLiteral("id:F"), QStringLiteral("/F/y.pdf"), "y", true, 2);
    account->addFolder(QStringLiteral("id:F/G"), QStringLiteral("id:F"), QStringLiteral("/F/G"));
    account->addFolder(QStringLiteral("id:F/G/H"), QStringLiteral("id:F/G"), QStringLiteral("/F/G/H"));
    account->addFile(QStringLiteral("id:F/G/H/z"), QStringLiteral("id:F/G/H"), QStringLiteral("/F/G/H/z.pdf"), "z", false, 1);
    account->addFile(QStringLiteral("id:top"), QStringLiteral("/"), QStringLiteral("/top.pdf"), "top", false, 1);
    QYLFileViewController *browser = showBrowser();
    select(browser, {"F"});
    browser->moveSelectedFiles();
    pickD(browser);
    FakeCloudSync &sync = account->sync();
    ASSERT_TRUE(TestSupport::waitFor([&] { return sync.requested.size() == 1; }));
    EXPECT_EQ(browser->totalCount(), 2);
    ASSERT_TRUE(sync.answerDownload(true));
    ASSERT_TRUE(TestSupport::waitFor([&] { return sync.requested.size() == 2; }));
    // Compared as sets, because this test does not fix which depth comes down first.
    EXPECT_EQ(QSet<QString>(sync.requested.begin(), sync.requested.end()), QSet<QString>({"id:F/G/H/z", "id:F/x"}));
    ASSERT_TRUE(sync.answerDownload(true));
    EXPECT_TRUE(TestSupport::waitFor([&] { return !browser->hudDownload(); }));
    // Read after the ring has gone, so the value must have lasted through both downloads.
    EXPECT_EQ(browser->aType(), 1);
}

// One file needs a download and the other is ready. The failed download has to stop the whole copy
// and not just its own file.
TEST_F(CopyMoveDownloadTest, AnOfflineFailureSaysSoAndNothingIsCopiedNotEvenTheReadyItems)
{
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "cloud a", false, 1);
    account->addFile(QStringLiteral("id:c"), QStringLiteral("/"), QStringLiteral("/c.pdf"), "cloud c", true, 2);
    QYLFileViewController *browser = showBrowser();
    select(browser, {"a.pdf", "c.pdf"});
    browser->copySelectedFiles();
    pickD(browser);
    FakeCloudSync &sync = account->sync();
    ASSERT_TRUE(TestSupport::waitFor([&] { return sync.waitingDownloads() == 1; }));
    // Set before the failure is delivered, so that the browser already finds the device offline
    // when it chooses the message.
    Reachability::shared().setStatus(Reachability::Status::NotReachable);
    ASSERT_TRUE(sync.answerDownload(false));
    AlertView *alert = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (alert = shownAlert(QStringLiteral("DownloadFailAlert"))) != nullptr; }));
    EXPECT_EQ(alert->title(), QStringLiteral("Fail"));
    EXPECT_EQ(alert->message(), QStringLiteral("No internet connection"));
    EXPECT_FALSE(browser->hudDownload());
    // The condition is never true, so this simply lets 100 ms pass. A copy started by mistake gets
    // time to leave a file before the folder is checked.
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(QDir(documents("D")).entryList(QDir::Files), QStringList());
}

// With two files queued, one download is open and the other still waits, so the cancel has to deal
// with both kinds.
TEST_F(CopyMoveDownloadTest, ADoubleTapCancelsEveryQueuedDownloadAndResumesNothing)
{
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "cloud a", false, 1);
    account->addFile(QStringLiteral("id:b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), "cloud b", false, 1);
    QYLFileViewController *browser = showBrowser();
    select(browser, {"a.pdf", "b.pdf"});
    browser->copySelectedFiles();
    pickD(browser);
    FakeCloudSync &sync = account->sync();
    ASSERT_TRUE(TestSupport::waitFor([&] { return sync.waitingDownloads() == 1; }));
    ASSERT_TRUE(browser->hudDownload());
    QTest::mouseDClick(browser->hudDownload(), Qt::LeftButton);
    // The ring must be gone as soon as the click returns, while the queue may need a little longer
    // to empty and is waited for below.
    EXPECT_FALSE(browser->hudDownload());
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->queueDownload()->operationCount() == 0; }));
    EXPECT_EQ(sync.requested, QStringList{"id:b"});   // the waiting one never ran
    // The open download was never answered by the test, so it can only have been withdrawn by the
    // cancel.
    EXPECT_EQ(sync.waitingDownloads(), 0);
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(QDir(documents("D")).entryList(QDir::Files), QStringList());
}

TEST_F(CopyMoveDownloadTest, WithNothingToBringDownTheMoveGoesOnAtOnce)
{
    // An uncached entry whose row went meanwhile: nothing to download, no report to wait for.
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "cloud a", false, 1);
    account->addFile(QStringLiteral("id:c"), QStringLiteral("/"), QStringLiteral("/c.pdf"), "cloud c", true, 2);
    QYLFileViewController *browser = showBrowser();
    select(browser, {"a.pdf", "c.pdf"});
    // This must come after select(), which needs a row for each name. The selection still holds
    // a.pdf as an uncached entry, but the account no longer knows it.
    account->removeRow(QStringLiteral("id:a"));
    browser->moveSelectedFiles();
    pickD(browser);
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFileInfo::exists(documents("D/c.pdf")); }, 10000));
    // The file reaches the device before its row is marked deleted on the worker.
    const auto deleted = [&] {
        // The list is written on the worker, so it is read under the account's lock. The lambda
        // returns a copy, which can then be compared without holding the lock.
        std::lock_guard<std::recursive_mutex> lock(account->lock());
        return account->deletedIDs;
    };
    ASSERT_TRUE(TestSupport::waitFor([&] { return !deleted().isEmpty(); }, 10000));
    // The vanished a.pdf must not be counted; a total of 1 would leave the browser waiting for a
    // report that never comes.
    EXPECT_EQ(browser->totalCount(), 0);
    EXPECT_FALSE(browser->hudDownload());
    EXPECT_TRUE(account->sync().requested.isEmpty());
    // Only the file that was really moved is marked deleted; a.pdf, whose row had already gone, is
    // not.
    EXPECT_EQ(deleted(), QStringList{"id:c"});
}
