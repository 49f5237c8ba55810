// Delete and delete-local-copy of a browser's selection: only a click on "YES" deletes (not
// "NO", Escape or closing the question), a folder goes with its content without following a
// link out of it, a file that vanished first is passed over, and in a cloud account the
// uploads of the selected items stop first, in order, before the deletes alternate between
// a worker and the main thread.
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
#include <QTest>
#include <gtest/gtest.h>

namespace {
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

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
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
    }
    void TearDown() override
    {
        delete window;
        window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w)) delete w;
    }
    QYLFileViewController *showBrowser(const std::shared_ptr<QYLFileManager> &manager)
    {
        auto *browser = new QYLFileViewController(manager, nullptr);
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(700, 600);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        browser->loadDirectoryContent();
        return browser;
    }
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
        QTest::qWait(100);
        DispatchQueue::drainGlobalQueues();
        QApplication::processEvents();
        EXPECT_FALSE(shownAlert(QStringLiteral("DeleteAlert")));
        EXPECT_TRUE(QFileInfo::exists(documents("a.pdf")));
        EXPECT_FALSE(browser->deleteOverlay());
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
    ASSERT_TRUE(QFile::link(documents("Outside"), documents("D/link")));
    ASSERT_TRUE(TestSupport::writeFile(documents("gone.pdf"), "G"));
    QYLFileViewController *browser = showBrowser(QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal));
    select(browser, {"a.pdf", "gone.pdf", "D"});
    ASSERT_TRUE(QFile::remove(documents("gone.pdf")));   // vanished before the delete
    browser->deleteSelectedFiles();
    clickYes(shownAlert(QStringLiteral("DeleteAlert")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return !browser->deleteOverlay() && !QFileInfo::exists(documents("D")); }));
    EXPECT_FALSE(QFileInfo::exists(documents("a.pdf")));
    EXPECT_EQ(TestSupport::readFile(documents("keep.pdf")), QByteArray("keep"));
    EXPECT_EQ(TestSupport::readFile(documents("Outside/o.pdf")), QByteArray("outside"));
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
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowCount() == 3; }));
    select(browser, {"b.pdf", "D", "a.pdf"});
    browser->deleteSelectedFiles();
    clickYes(shownAlert(QStringLiteral("DeleteAlert")));
    ASSERT_TRUE(TestSupport::waitFor([&] {
        std::lock_guard<std::recursive_mutex> lock(account->lock());
        return account->steps.size() == 6;
    }));
    ASSERT_TRUE(TestSupport::waitFor([&] { return !browser->deleteOverlay(); }));
    std::lock_guard<std::recursive_mutex> lock(account->lock());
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
    for (const Case &c : {Case{{"a.pdf"}, one}, Case{{"a.pdf", "b.pdf"}, several}}) {
        select(browser, c.names);
        browser->deleteLocalCopySelectedFiles();
        AlertView *alert = shownAlert(QStringLiteral("DeleteLocalCopyAlert"));
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(alert->buttonTitleAtIndex(1), QStringLiteral("NO"));
        clickYes(alert);
        QTest::qWait(50);
        DispatchQueue::drainGlobalQueues();
        QApplication::processEvents();
        EXPECT_FALSE(browser->deleteOverlay());
        EXPECT_EQ(TestSupport::readFile(documents("a.pdf")), QByteArray("A"));
        EXPECT_EQ(TestSupport::readFile(documents("b.pdf")), QByteArray("B"));
    }
}
