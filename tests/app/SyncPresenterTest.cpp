// The sync's alerts in the launched application: an alert over the window with one "OK"
// button, which dismisses it.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "sync/QYLSyncPresenter.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace {
// Goes by type, visibility and object name, so other alerts and top-level windows are ignored.
// Null means that no such alert is showing.
AlertView *shownSyncAlert()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible() && alert->objectName() == QLatin1String("QYLSyncAlert"))
            return alert;
    return nullptr;
}
}

class SyncPresenterTest : public LaunchFixture { };

TEST_F(SyncPresenterTest, TheLaunchedApplicationShowsTheSyncsAlertsWithOneOKButton)
{
    launch();
    // presentAlert is static, so it is checked first that launching installed a presenter.
    ASSERT_TRUE(QYLSyncPresenter::installed());
    const QString message = QStringLiteral("Renaming this file requires uploading it back to the server.");
    QYLSyncPresenter::presentAlert(QString(), message);
    ASSERT_TRUE(TestSupport::waitFor([] { return shownSyncAlert() != nullptr; }));
    AlertView *alert = shownSyncAlert();
    EXPECT_EQ(alert->message(), message);
    EXPECT_TRUE(alert->title().isEmpty());
    // Asserted, not just expected, because buttons are taken by index below.
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
    // The picture is written only when the variable names a folder; an ordinary run leaves no
    // file.
    if (!qEnvironmentVariableIsEmpty("FOLIVEX_GRAB_DIR"))
        alert->window()->grab().save(qEnvironmentVariable("FOLIVEX_GRAB_DIR") + QStringLiteral("/sync-alert.png"));
    QTest::mouseClick(alert->buttonAtIndex(0), Qt::LeftButton);
    processEvents();
    // Holds whether the click hid the alert or deleted it.
    EXPECT_EQ(shownSyncAlert(), nullptr);
}
