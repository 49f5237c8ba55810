// Delete and delete-local-copy of a browser's selection: only a click on "YES" deletes (not
// "NO", Escape or closing the question), a folder goes with its content without following a
// link out of it, a file that vanished first is passed over, and in a cloud account the
// uploads of the selected items stop first, in order, before the deletes alternate between
// a worker and the main thread; delete of local copies in an account drops the cached copies
// item after item and keeps the rows, but those never uploaded.
#include "FakeCloudAccount.h"
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {
// An empty name gives the library's root itself, without a trailing slash, and a name such as
// "D/in.pdf" gives a path below it. The root is asked for on each call, so no path is carried over
// from one test's home to the next.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Goes through the application's top-level widgets, because the tests get no pointer to an alert
// from the browser. A closed or hidden alert counts as absent, so the same call serves to check
// that a question is up and that it has gone. With two visible alerts of one name, the first in
// Qt's list wins.
AlertView *shownAlert(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *alert = qobject_cast<AlertView *>(w);
        if (alert && alert->isVisible() && alert->objectName() == objectName) return alert;
    }
    return nullptr;
}

class BrowserDeleteTest : public ::testing::Test {
protected:
    // The home comes first, since the documents folder is made inside it, and the one setting is
    // written after the reset so that it is the value the test runs with.
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
    }
    // Deleting a null window does nothing, so tests that already deleted theirs and reset the
    // pointer pass through here unharmed. Alerts are top-level widgets and are deleted on their
    // own: one left open would be found by the next test's shownAlert. The loop runs over a copy
    // of Qt's list, so deleting while looping does not disturb it.
    void TearDown() override
    {
        delete window;
        window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w)) delete w;
    }
    // Puts the browser into the two controllers the window consists of, shows it and lists the
    // folder at once. The window pointer is overwritten here, so a test that calls this again must
    // delete the previous window first.
    QYLFileViewController *showBrowser(const std::shared_ptr<QYLFileManager> &manager)
    {
        auto *browser = new QYLFileViewController(manager, nullptr);
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(700, 600);
        window->show();
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not
        // compile in a function returning a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        browser->loadDirectoryContent();
        return browser;
    }
    // The order of the names becomes the order of the selection, and the tests on accounts compare
    // their step logs against it. A missing name ends this helper with a fatal failure, but the
    // calling test goes on.
    static void select(QYLFileViewController *browser, const QStringList &names)
    {
        browser->setEditing(true);
        QYLEntityFileList chosen;
        for (const QString &name : names) {
            const int row = browser->model()->rowOfName(name);
            ASSERT_GE(row, 0) << name.toStdString();
            chosen << browser->model()->itemAt(row);
        }
        browser->editingData()->setSelectedFiles(chosen);
    }
    // Takes the result of shownAlert as it is: a null alert fails here before it is used. The
    // title is checked before the click, so a change in the order of the buttons shows as a
    // failure and not as a click on "NO".
    static void clickYes(AlertView *alert)
    {
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("YES"));
        QTest::mouseClick(alert->buttonAtIndex(0), Qt::LeftButton);
    }
    QYLFlipNavigationController *window = nullptr;
};
}

TEST_F(BrowserDeleteTest, OnlyAClickOnYesDeletes)
{
    enum How { No, Escape, Close };
    for (const How how : {No, Escape, Close}) {
        // The trace prints the number of the way out: 0 is "NO", 1 is Escape and 2 is closing the
        // window.
        SCOPED_TRACE(int(how));
        ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
        QYLFileViewController *browser = showBrowser(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal));
        select(browser, {"a.pdf"});
        browser->deleteSelectedFiles();
        AlertView *alert = shownAlert(QStringLiteral("DeleteAlert"));
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(alert->message(), QStringLiteral("Do you want to delete selected items?"));
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("YES"));
        EXPECT_EQ(alert->buttonTitleAtIndex(1), QStringLiteral("NO"));
        if (how == No) QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
        else if (how == Escape) QTest::keyClick(alert, Qt::Key_Escape);
        else alert->close();
        // What is checked next is that nothing happened, which would hold trivially if looked at
        // too early. The pause, the drain and the event pass give a wrongly started delete time to
        // reach the disk.
        QTest::qWait(100);
        DispatchQueue::drainGlobalQueues();
        QApplication::processEvents();
        EXPECT_FALSE(shownAlert(QStringLiteral("DeleteAlert")));
        EXPECT_TRUE(QFileInfo::exists(documents("a.pdf")));
        EXPECT_FALSE(browser->deleteOverlay());
        // Each round writes a.pdf again and opens its own browser, so the window goes before
        // showBrowser overwrites the pointer.
        delete window;
        window = nullptr;
    }
}

TEST_F(BrowserDeleteTest, YesRemovesAFileAndAFolderWithItsContentNotFollowingALink)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(TestSupport::writeFile(documents("D/in.pdf"), "in"));
    ASSERT_TRUE(TestSupport::writeFile(documents("D/E/deep.pdf"), "deep"));
    ASSERT_TRUE(TestSupport::writeFile(documents("keep.pdf"), "keep"));
    ASSERT_TRUE(TestSupport::writeFile(documents("Outside/o.pdf"), "outside"));
    // The link lies inside D and points at Outside, a sibling of D that is not selected. A delete
    // that went through the link would take Outside/o.pdf with it, and the check on that file's
    // content below would fail.
    ASSERT_TRUE(QFile::link(documents("Outside"), documents("D/link")));
    ASSERT_TRUE(TestSupport::writeFile(documents("gone.pdf"), "G"));
    QYLFileViewController *browser = showBrowser(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal));
    // The selection is made while gone.pdf still exists, as select needs its row. It stands
    // between a.pdf and D, so the removal of D shows that the run goes on after the missing file.
    select(browser, {"a.pdf", "gone.pdf", "D"});
    ASSERT_TRUE(QFile::remove(documents("gone.pdf")));   // vanished before the delete
    browser->deleteSelectedFiles();
    clickYes(shownAlert(QStringLiteral("DeleteAlert")));
    // The missing overlay alone would not do, since it is also missing before the delete has
    // begun. D is the last item chosen, so its absence together with that of the overlay marks the
    // end of the run.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !browser->deleteOverlay() && !QFileInfo::exists(documents("D")); }));
    EXPECT_FALSE(QFileInfo::exists(documents("a.pdf")));
    EXPECT_EQ(TestSupport::readFile(documents("keep.pdf")), QByteArray("keep"));
    EXPECT_EQ(TestSupport::readFile(documents("Outside/o.pdf")), QByteArray("outside"));
    // The rows may leave later than the files on disk, hence a wait of its own. D's row is then
    // checked without another wait, so it must be gone by the time a.pdf's row is.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowOfName(QStringLiteral("a.pdf")) < 0; }));
    EXPECT_LT(browser->model()->rowOfName(QStringLiteral("D")), 0);
    EXPECT_GE(browser->model()->rowOfName(QStringLiteral("keep.pdf")), 0);
}

TEST_F(BrowserDeleteTest, InAnAccountTheUploadsStopFirstInOrderThenTheDeletesRunOnAWorkerOneAfterAnother)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id:D"), QStringLiteral("/"), QStringLiteral("/D"));
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "a", true, 2);
    account->addFile(QStringLiteral("id:b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), "b", false, 0);
    QYLFileViewController *browser = showBrowser(account);
    // The selection needs all three rows, and an account's listing may not be complete when
    // showBrowser returns.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowCount() == 3; }));
    // This order differs both from the order in which the entries were added and from the listing,
    // so the log below can match only if the selection's own order is kept.
    select(browser, {"b.pdf", "D", "a.pdf"});
    browser->deleteSelectedFiles();
    clickYes(shownAlert(QStringLiteral("DeleteAlert")));
    // Three items give six steps, one cancel and one delete each. The deletes are logged on a
    // worker, so the list is read under the account's lock, which is released between two polls to
    // let that worker write.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        std::lock_guard<std::recursive_mutex> lock(account->lock());
        return account->steps.size() == 6;
    }));
    // The last delete is logged on the worker, before the main thread has taken the overlay down,
    // so the overlay needs a second wait.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !browser->deleteOverlay(); }));
    std::lock_guard<std::recursive_mutex> lock(account->lock());
    // Each selected item has its upload cancelled, the folder and the file without a cached copy
    // included, and the three cancels are complete before the first delete.
    EXPECT_EQ(account->steps, (QStringList{"cancel upload id:b", "cancel upload id:D", "cancel upload id:a",
                                           "delete id:b on worker", "delete id:D on worker", "delete id:a on worker"}));
}

TEST_F(BrowserDeleteTest, DeleteLocalCopyAsksOfOneItemOrSeveralAndDoesNothingInTheLibrary)
{
    ASSERT_TRUE(TestSupport::writeFile(documents("a.pdf"), "A"));
    ASSERT_TRUE(TestSupport::writeFile(documents("b.pdf"), "B"));
    QYLFileViewController *browser = showBrowser(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal));
    const QString one = QStringLiteral("Do you want to delete the local copy of the selected item? Any changes those haven't been "
                                       "uploaded to the remote server will be discarded. Your remote files won't be deleted.");
    const QString several = QStringLiteral("Do you want to delete local copies of the selected items? Any changes those haven't "
                                           "been uploaded to the remote server will be discarded. Your remote files won't be deleted.");
    struct Case {
        QStringList names;
        QString message;
    };
    // Both rounds use the same browser and the same two files, so the second one also depends on
    // the first "YES" having left both files in place. One name must bring the singular text, two
    // names the plural one.
    for (const Case &c : {Case{{"a.pdf"}, one}, Case{{"a.pdf", "b.pdf"}, several}}) {
        select(browser, c.names);
        browser->deleteLocalCopySelectedFiles();
        AlertView *alert = shownAlert(QStringLiteral("DeleteLocalCopyAlert"));
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(alert->buttonTitleAtIndex(1), QStringLiteral("NO"));
        clickYes(alert);
        // After "YES" nothing should happen here, so work started by mistake is given time to show
        // before the overlay and both files are looked at.
        QTest::qWait(50);
        DispatchQueue::drainGlobalQueues();
        QApplication::processEvents();
        EXPECT_FALSE(browser->deleteOverlay());
        EXPECT_EQ(TestSupport::readFile(documents("a.pdf")), QByteArray("A"));
        EXPECT_EQ(TestSupport::readFile(documents("b.pdf")), QByteArray("B"));
    }
}

TEST_F(BrowserDeleteTest, InAnAccountDeleteLocalCopyDropsTheCachedCopiesItemAfterItemAndKeepsTheRows)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFolder(QStringLiteral("id:D"), QStringLiteral("/"), QStringLiteral("/D"));
    account->addFile(QStringLiteral("id:Da"), QStringLiteral("id:D"), QStringLiteral("/D/in.pdf"), "in", true, 2);
    account->addFile(QStringLiteral("id:Dn"), QStringLiteral("id:D"), QStringLiteral("/D/new.pdf"), "new", true, 3);
    account->row(QStringLiteral("id:Dn"))->syncStatus = 2;   // never uploaded
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "a", true, 3);
    // A file with changes not yet uploaded is among the chosen ones: its cached copy must go like
    // the others, as the question announces.
    account->setEdited(QStringLiteral("id:a"), true);
    account->addFile(QStringLiteral("id:k"), QStringLiteral("/"), QStringLiteral("/keep.pdf"), "keep", true, 2);
    QYLFileViewController *browser = showBrowser(account);
    // The root has three entries: D, a.pdf and keep.pdf. The two files inside D are not rows of
    // this listing.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowCount() == 3; }));
    select(browser, {"a.pdf", "D"});

    // "NO" keeps everything.
    browser->deleteLocalCopySelectedFiles();
    AlertView *alert = shownAlert(QStringLiteral("DeleteLocalCopyAlert"));
    ASSERT_TRUE(alert);
    QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
    QTest::qWait(100);
    QApplication::processEvents();
    // The list is read without the account's lock, as local copies are dropped on the main thread,
    // which the log entries below confirm.
    EXPECT_TRUE(account->steps.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(account->mirror() + QStringLiteral("/a.pdf")));

    QStringList labels;
    // Runs as each local copy is dropped and notes the overlay's text at that moment, or an empty
    // string without an overlay. Two equal labels below therefore prove that the overlay was up
    // during both steps.
    account->onLocalCopy = [&] { labels << (browser->deleteOverlay() ? browser->deleteOverlay()->labelText() : QString()); };
    // No new selection is made: "NO" must have left the earlier one as it was.
    browser->deleteLocalCopySelectedFiles();
    clickYes(shownAlert(QStringLiteral("DeleteLocalCopyAlert")));
    // Two steps for three cached files, because a folder counts as one item and takes its content
    // along.
    ASSERT_TRUE(TestSupport::waitFor([&] { return account->steps.size() == 2 && !browser->deleteOverlay(); }));
    // No upload is cancelled and nothing is deleted on the server: only the cached copies go.
    EXPECT_EQ(account->steps, (QStringList{"local copy id:a on main", "local copy id:D on main"}));
    EXPECT_EQ(labels, (QStringList{"Deleting Local Copy...", "Deleting Local Copy..."}));
    EXPECT_TRUE(account->deletedIDs.isEmpty());
    for (const char *path : {"/a.pdf", "/D/in.pdf", "/D/new.pdf"})
        EXPECT_FALSE(QFileInfo::exists(account->mirror() + QLatin1String(path))) << path;
    EXPECT_EQ(TestSupport::readFile(account->mirror() + QStringLiteral("/keep.pdf")), QByteArray("keep"));
    const auto rows = account->rows();
    EXPECT_EQ(rows.value(QStringLiteral("id:a")).item.syncStatus, 0);
    EXPECT_FALSE(rows.value(QStringLiteral("id:a")).item.hasCacheData());
    EXPECT_EQ(rows.value(QStringLiteral("id:Da")).item.syncStatus, 0);
    // The file that was never uploaded had status 2 and ends at 1, whereas the uploaded id:a and
    // id:Da end at 0.
    EXPECT_EQ(rows.value(QStringLiteral("id:Dn")).item.syncStatus, 1);
    EXPECT_TRUE(rows.value(QStringLiteral("id:k")).item.hasCacheData());
    // The listing is made again: the file is still there, now only in the cloud.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        const int row = browser->model()->rowOfName(QStringLiteral("a.pdf"));
        // The row is tested first, since a.pdf can be missing while the listing is being rebuilt
        // and itemAt must not be asked for row -1.
        return row >= 0 && browser->model()->itemAt(row)->syncState() == 1;
    }));
    EXPECT_GE(browser->model()->rowOfName(QStringLiteral("D")), 0);
}

TEST_F(BrowserDeleteTest, InAnAccountEachNextDeleteWaitsForTheMainThreadWhichStaysFreeMeanwhile)
{
    auto account = QYLFileManager::create<FakeCloudFileManager>();
    account->addFile(QStringLiteral("id:a"), QStringLiteral("/"), QStringLiteral("/a.pdf"), "a", true, 2);
    account->addFile(QStringLiteral("id:b"), QStringLiteral("/"), QStringLiteral("/b.pdf"), "b", true, 2);
    // Starts with no permits, so the first acquire blocks its worker until the test releases one.
    QSemaphore release;
    std::atomic<int> entered{0};
    account->beforeDelete = [&](const QString &fileID) {
        // Counted before blocking, so a count of 1 means that the worker has reached the delete of
        // id:b and is about to wait. The delete of id:a is counted too but passes straight
        // through.
        ++entered;
        if (fileID == QLatin1String("id:b")) release.acquire();
    };
    QYLFileViewController *browser = showBrowser(account);
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowCount() == 2; }));
    select(browser, {"b.pdf", "a.pdf"});
    browser->deleteSelectedFiles();
    clickYes(shownAlert(QStringLiteral("DeleteAlert")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return entered.load() == 1; }));
    // The first delete is held on its worker: the main thread goes on handling events, the
    // overlay is up and the next item has not begun.
    QTest::qWait(200);
    EXPECT_EQ(entered.load(), 1);
    ASSERT_TRUE(browser->deleteOverlay());
    EXPECT_EQ(browser->deleteOverlay()->labelText(), QStringLiteral("Deleting..."));
    release.release();
    // The next item starts from the main thread: while it is busy, nothing begins.
    QThread::msleep(300);
    EXPECT_EQ(entered.load(), 1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return entered.load() == 2 && !browser->deleteOverlay(); }));
    std::lock_guard<std::recursive_mutex> lock(account->lock());
    EXPECT_EQ(account->steps, (QStringList{"cancel upload id:b", "cancel upload id:a", "delete id:b on worker",
                                           "delete id:a on worker"}));
    // The callback refers to the semaphore and the counter, which are destroyed before the
    // account, as they were declared after it.
    account->beforeDelete = nullptr;
}
