// The launch tells once that cloud sign-ins are kept in memory only, when no secret service runs.
#include "LaunchTestSupport.h"
#include "CloudServicesManager/QYLSecretStore.h"
#include "app/launch/QYLMainWindow.h"
#include "platform/NotificationCenter.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QTest>

// Posts the notification by hand, so the test does not depend on whether a secret service runs on
// the machine. The application must be launched first, as the alert is expected from the running
// application. The first post must show one alert with a single button, and after that is clicked
// a second post must show nothing.
class SecretStoreAlertLaunchTest : public LaunchFixture {};

TEST_F(SecretStoreAlertLaunchTest, NoSecretServiceIsToldOnceAsAClosureAlert)
{
    launch();
    ASSERT_TRUE(delegate->window());
    // Searches again on every call and counts only visible alerts with this object name. A
    // dismissed alert therefore drops out whether it was hidden or destroyed, and unrelated alerts
    // do not disturb the count.
    auto alerts = [] {
        QList<AlertView *> shown;
        for (QWidget *w : QApplication::allWidgets()) {
            auto *a = qobject_cast<AlertView *>(w);
            if (a && a->objectName() == QLatin1String("SecretStoreUnavailableAlert") && a->isVisible()) shown.append(a);
        }
        return shown;
    };
    EXPECT_TRUE(alerts().isEmpty());
    NotificationCenter::defaultCenter().post(kQYLSecretStoreUnavailableNotification);
    processEvents(50);
    ASSERT_EQ(alerts().size(), 1);
    AlertView *alert = alerts().first();
    EXPECT_EQ(alert->message(), QStringLiteral("Folivex cannot remember this sign-in because no secret service is "
                                               "running. You will need to sign in again after Folivex quits."));
    // A picture is written only when the variable names a folder; an ordinary run skips this.
    if (!qEnvironmentVariableIsEmpty("FOLIVEX_GRAB_DIR"))
        alert->grab().save(qEnvironmentVariable("FOLIVEX_GRAB_DIR") + QStringLiteral("/secret-store-alert.png"));
    ASSERT_EQ(alert->numberOfButtons(), 1);
    QTest::mouseClick(alert->buttonAtIndex(0), Qt::LeftButton);
    processEvents(50);
    EXPECT_TRUE(alerts().isEmpty());
    // A second notice (another store, a later failure) shows nothing more.
    NotificationCenter::defaultCenter().post(kQYLSecretStoreUnavailableNotification);
    processEvents(50);
    EXPECT_TRUE(alerts().isEmpty());
}
