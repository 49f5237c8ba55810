// The copy manager's question in the launched application: an alert over the window with the
// three answers, whose tapped button decides the copy.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "store/QYLCopyFileManager.h"
#include "store/QYLLocalFileManager.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>

namespace {
// Runs the same clashing copy three times, once for each answer, and reads the two possible result
// files after each. The copy manager reports its end through the delegate, whose flag the test
// polls, while shownAlert finds the question in between. The files are not reset between runs, so
// each run starts from what the one before left on disk.
struct Finish : QYLCopyFileManagerDelegate {
    void QYLCopyFileManagerOnFinishingCopyAndMoveFiles(QYLCopyFileManager &, const QStringList &) override { finished = true; }
    bool finished = false;
};

AlertView *shownAlert()
{
    // The object name keeps any other alert of the application from being taken for the copier's
    // question.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible() && alert->objectName() == QLatin1String("QYLCopyFileAlert"))
            return alert;
    return nullptr;
}
}

class CopyPrompterTest : public LaunchFixture { };

TEST_F(CopyPrompterTest, TheLaunchedApplicationAsksWithAnAlertAndTheTappedButtonDecides)
{
    launch();
    // The launch has to have installed a prompter, since this test sets none of its own.
    ASSERT_TRUE(QYLCopyFileManager::prompter());
    const QString documents = AppPaths::documents();
    // The two files share a name but differ in content, so reading them back tells which one was
    // kept.
    ASSERT_TRUE(TestSupport::writeFile(documents + QStringLiteral("/In/Clash.pdf"), "new"));
    ASSERT_TRUE(TestSupport::writeFile(documents + QStringLiteral("/Clash.pdf"), "old"));
    const std::shared_ptr<QYLLocalFileManager> library = QYLLocalFileManager::defaultManager();

    struct Case {
        int button;
        QByteArray clash, copy;   // what Clash.pdf and "Clash 1.pdf" hold afterwards
    };
    // The order matters. Skip leaves "old" and no second file, hence the empty expectation; Don't
    // Override adds "Clash 1.pdf" with "new"; Override then replaces Clash.pdf, while the copy
    // from the run before is still there. With Override first, the later runs could not find
    // "old".
    for (const Case &c : {Case{2, "old", ""}, Case{1, "old", "new"}, Case{0, "new", "new"}}) {
        SCOPED_TRACE(c.button);
        // A new delegate for each run, so that finished starts out false again.
        auto finish = std::make_shared<Finish>();
        auto manager = QYLCopyFileManager::create();
        manager->setArrCopiedFiles({library->fileWithPath(documents + QStringLiteral("/In/Clash.pdf"))});
        manager->setFileManager(library);
        manager->setDestinationManager(library);
        manager->setParentID(documents);
        manager->setDelegate(finish);
        manager->startCopyingFiles();
        ASSERT_TRUE(TestSupport::waitFor([] { return shownAlert() != nullptr; }));
        AlertView *alert = shownAlert();
        EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(alert->message(), QStringLiteral("File Clash.pdf already exist. Do you want to override?"));
        // Asserted because the buttons are then reached by index, up to 2.
        ASSERT_EQ(alert->numberOfButtons(), 3);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("Override"));
        EXPECT_EQ(alert->buttonTitleAtIndex(1), QStringLiteral("Don't Override"));
        EXPECT_EQ(alert->buttonTitleAtIndex(2), QStringLiteral("Skip"));
        QTest::mouseClick(alert->buttonAtIndex(c.button), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return finish->finished; }));
        EXPECT_EQ(TestSupport::readFile(documents + QStringLiteral("/Clash.pdf")), c.clash);
        EXPECT_EQ(TestSupport::readFile(documents + QStringLiteral("/Clash 1.pdf")), c.copy);
        // Lets the answered alert go, so that the next run's wait cannot find it in place of its
        // own.
        processEvents();
        EXPECT_EQ(shownAlert(), nullptr);
    }
}
