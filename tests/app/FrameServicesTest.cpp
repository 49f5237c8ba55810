// The frame's own components and the local hosted services.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLActivityIndicator.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/AnalyticsHelper.h"
#include "platform/QYLHostedServices.h"
#include "frame/QYLBaseViewController.h"
#include "frame/QYLNavigationController.h"
#include "platform/UserDefaults.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace {
// Checks the navigation containers, the progress overlay, the base screen, and the backend and
// analytics services that keep their records locally. Analytics results are read back from the
// tracker's log file, which holds one JSON object per line; empty pieces, such as the one after
// the last line break, are skipped. The backend and the tracker are shared by the whole process,
// so a test that needs them fresh clears them before it launches the application. Tests that need
// no application use the plain HostedServicesTest suite.
QList<QJsonObject> analyticsLog()
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : TestSupport::readFile(QYLAnalyticsTracker::logPath()).split('\n')) {
        if (!line.isEmpty()) lines << QJsonDocument::fromJson(line).object();
    }
    return lines;
}
}

class FrameServicesTest : public LaunchFixture {};

TEST_F(FrameServicesTest, TrackEventLogsCategoryEventsWithoutLabelOrValue)
{
    AnalyticsHelper::trackEvent(QStringLiteral("OpenPDFDocument"));
    AnalyticsHelper::trackEvent(QStringLiteral("Export"), QStringLiteral("Share"));
    const QList<QJsonObject> log = analyticsLog();
    // The exact count needs a log that is empty when the test starts; a line left by an earlier
    // test would fail it.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].value(QStringLiteral("category")).toString(), QStringLiteral("Events"));
    EXPECT_EQ(log[0].value(QStringLiteral("action")).toString(), QStringLiteral("OpenPDFDocument"));
    // The keys must be absent altogether, not present with an empty value.
    EXPECT_FALSE(log[0].contains(QStringLiteral("label")));
    EXPECT_FALSE(log[0].contains(QStringLiteral("value")));
    // The second argument replaces the default category "Events".
    EXPECT_EQ(log[1].value(QStringLiteral("category")).toString(), QStringLiteral("Share"));
}

TEST_F(FrameServicesTest, ServicesTakeTheirKeysFromSettingsAndNeverRecordThem)
{
    // 20 + 20 = 40 characters here and 3 * 13 + 1 = 40 in the next key, the one length the backend
    // accepts. The two size checks guard these sums, since a key of another length would leave the
    // backend unconfigured.
    const QString appId = QStringLiteral("A").repeated(20) + QStringLiteral("0123456789abcdefghij");
    const QString clientKey = QStringLiteral("Zz9").repeated(13) + QStringLiteral("k");
    ASSERT_EQ(appId.size(), 40);
    ASSERT_EQ(clientKey.size(), 40);
    UserDefaults &defaults = UserDefaults::standard();
    // The settings have to be stored before launch(), because the services are configured from
    // them while the application starts.
    defaults.setString(QString::fromLatin1(QYLServiceSettings::kBackendApplicationId), appId);
    defaults.setString(QString::fromLatin1(QYLServiceSettings::kBackendClientKey), clientKey);
    defaults.setString(QString::fromLatin1(QYLServiceSettings::kAnalyticsTrackingId), QStringLiteral("UA-SECRET-1"));
    // Drops what earlier tests left in the shared services, so the state checked below comes from
    // this launch.
    QYLHostedBackend::shared().clear();
    QYLAnalyticsTracker::shared().clear();
    launch();
    QYLHostedBackend &backend = QYLHostedBackend::shared();
    EXPECT_TRUE(backend.isConfigured());
    EXPECT_TRUE(backend.isCrashReportingEnabled());
    EXPECT_EQ(backend.registeredNotificationTypes(),
              QYLHostedBackend::Alert | QYLHostedBackend::Badge | QYLHostedBackend::Sound);
    EXPECT_TRUE(QYLAnalyticsTracker::shared().hasDefaultTracker());
    EXPECT_TRUE(QYLAnalyticsTracker::shared().allowsIDFACollection());
    AnalyticsHelper::trackEvent(QStringLiteral("OpenPDFDocument"));
    // Joins the recorded calls of both services with the log file, so one search covers each place
    // where a key could turn up. The event above makes sure the tracker has been used by then.
    const QString everything = (backend.calls() + QYLAnalyticsTracker::shared().calls()).join(QLatin1Char(' ')) +
                               QString::fromUtf8(TestSupport::readFile(QYLAnalyticsTracker::logPath()));
    EXPECT_FALSE(everything.contains(appId));
    EXPECT_FALSE(everything.contains(clientKey));
    EXPECT_FALSE(everything.contains(QStringLiteral("UA-SECRET-1")));

    // The length is given explicitly because the token is binary data, not text.
    delegate->applicationDidRegisterForRemoteNotificationsWithDeviceToken(QByteArray("\x01\x02", 2));
    EXPECT_TRUE(backend.hasInstallationDeviceToken());
    // Launching has recorded calls of its own, so only the last two are compared. The order
    // matters: the token must be set before the installation is saved.
    EXPECT_EQ(backend.calls().mid(backend.calls().size() - 2),
              (QStringList{QStringLiteral("setDeviceToken"), QStringLiteral("saveInstallationInBackground")}));
}

TEST(HostedServicesTest, BackendKeysMustBeFortyAlphanumerics)
{
    struct Case { QString key; bool ok; };
    // The lengths sit on both sides of the limit, 39 and 41. The key ending in a dash is 40 long,
    // so it can fail only for that character.
    const Case cases[] = {{QStringLiteral("a").repeated(40), true},   {QStringLiteral("a").repeated(39), false},
                          {QStringLiteral("a").repeated(41), false},  {QStringLiteral("a").repeated(39) + '-', false},
                          {QString(), false}};
    for (const Case &c : cases) EXPECT_EQ(QYLHostedBackend::isValidKey(c.key), c.ok) << c.key.toStdString();
    EXPECT_FALSE(QYLHostedBackend::shared().setApplicationId(QString(), QString()));
    // The backend is shared, so this also requires that keys from an earlier test are not in force
    // after the refusal.
    EXPECT_FALSE(QYLHostedBackend::shared().isConfigured());
}

TEST(HostedServicesTest, VersionCheckRunsAtMostDaily)
{
    QYLVersionCheck check;
    // The time is passed in, so a day goes by without waiting. One hour after the first check is
    // too soon and 25 hours is enough, and the refused call is not counted, which leaves 2.
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(check.checkVersionDaily(t0));
    EXPECT_FALSE(check.checkVersionDaily(t0.addSecs(3600)));
    EXPECT_TRUE(check.checkVersionDaily(t0.addSecs(25 * 3600)));
    EXPECT_EQ(check.count(QStringLiteral("checkVersion")), 2);
}

TEST_F(FrameServicesTest, FlipContainerPushesAndPopsOverItsRoot)
{
    auto *root = new QLabel(QStringLiteral("root"));
    QYLFlipNavigationController flip(root);
    flip.resize(400, 300);
    flip.show();
    processEvents();
    auto *page = new QLabel(QStringLiteral("page"));
    flip.pushViewController(page, true);
    // The new page is on top as soon as the push returns, while the animation is still running.
    EXPECT_EQ(flip.topViewController(), page);
    EXPECT_TRUE(flip.isAnimating());
    // The pop is asked for only after the push animation has ended, so the two do not overlap.
    EXPECT_TRUE(TestSupport::waitFor([&] { return !flip.isAnimating(); }));
    EXPECT_TRUE(flip.popViewController(true));
    EXPECT_EQ(flip.topViewController(), root);
    EXPECT_FALSE(flip.popViewController(false));   // the root stays
    EXPECT_EQ(flip.viewControllers().size(), 1);
}

TEST_F(FrameServicesTest, ProgressOverlayCoversItsViewOnce)
{
    QWidget view;
    view.resize(300, 200);
    view.show();
    QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(&view, true);
    ASSERT_TRUE(overlay);
    overlay->setLabelText(QStringLiteral("Unzipping..."));
    // A second request for the same view answers the existing overlay instead of stacking another
    // on it.
    EXPECT_EQ(QYLProgressOverlay::showAddedTo(&view, true), overlay);
    EXPECT_EQ(overlay->geometry(), view.rect());
    view.resize(500, 400);
    // No events are processed after the resize, so the overlay has to follow its view at once.
    EXPECT_EQ(overlay->geometry(), view.rect());
    EXPECT_TRUE(QYLProgressOverlay::hideFor(&view, true));
    // The view counts as uncovered as soon as the hide returns, even though an animated one was
    // asked for; a second hide then finds nothing and answers false.
    EXPECT_EQ(QYLProgressOverlay::overlayFor(&view), nullptr);
    EXPECT_FALSE(QYLProgressOverlay::hideFor(&view, true));
}

TEST_F(FrameServicesTest, ProgressOverlayShowsARingAndADetailsLine)
{
    QWidget view;
    view.resize(300, 200);
    view.show();
    QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(&view, true);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->mode(), QYLProgressOverlay::Mode::Indeterminate);
    overlay->setDetailsLabelText(QStringLiteral("(Double tap to cancel)"));
    EXPECT_EQ(overlay->detailsLabelText(), QStringLiteral("(Double tap to cancel)"));
    overlay->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
    // Progress is held between 0 and 1: 1.5 is stored as 1 and -1 as 0.
    overlay->setProgress(1.5f);
    EXPECT_EQ(overlay->progress(), 1.0f);
    overlay->setProgress(-1);
    EXPECT_EQ(overlay->progress(), 0.0f);
    // The ring replaces the spinner: half done, the top of the ring is filled.
    overlay->setProgress(0.5f);
    auto *spinner = overlay->findChild<QYLActivityIndicator *>();
    ASSERT_TRUE(spinner);
    // The spinner object remains in the overlay but stands still, and its geometry serves below to
    // locate the ring.
    EXPECT_FALSE(spinner->isAnimating());
    const QImage shot = overlay->grab().toImage();
    // The point lies on the ring, half of the height less 4 above the centre: 16 pixels for a
    // spinner 36 high. It is moved 2 pixels to the right, into the half that is filled at 0.5.
    const QPoint top(spinner->geometry().center().x() + 2, spinner->geometry().center().y() - (spinner->height() - 4) / 2);
    EXPECT_GT(qGray(shot.pixel(top)), 200);
    QYLProgressOverlay::hideFor(&view, false);
}

TEST_F(FrameServicesTest, NavigationBarIsDarkOnPhonesAndOpaqueEverywhere)
{
    struct Case { DeviceProfile::Idiom idiom; QColor bar; };
    // The tablet's invalid colour means that no tint is set, so the title colour is checked for
    // the phone only.
    const Case cases[] = {{DeviceProfile::Idiom::Phone, QColor(40, 52, 66)}, {DeviceProfile::Idiom::Tablet, QColor()}};
    for (const Case &c : cases) {
        // The idiom is set before the controller is built, so each case gets a controller created
        // under its own idiom.
        useIdiom(c.idiom);
        QYLNavigationController nav(new QWidget);
        EXPECT_EQ(nav.navigationBar()->barTintColor(), c.bar);
        EXPECT_FALSE(nav.navigationBar()->isTranslucent());
        EXPECT_FALSE(nav.disablesAutomaticKeyboardDismissal());
        if (c.bar.isValid()) {
            EXPECT_EQ(nav.navigationBar()->titleColor(), QColor(Qt::white));
        }
    }
}

TEST_F(FrameServicesTest, BaseScreenKeepsItsHostWeaklyAndReportsItsScreenName)
{
    QYLBaseViewController screen;
    auto *host = new QWidget;
    screen.setHostedViewController(host);
    EXPECT_EQ(screen.hostedViewController(), host);
    // The screen does not own its host. Deleting the host elsewhere must reset the stored pointer
    // to null instead of leaving it dangling.
    delete host;
    EXPECT_EQ(screen.hostedViewController(), nullptr);
    EXPECT_TRUE(screen.shouldAutorotateToInterfaceOrientation(Qt::PortraitOrientation));
    EXPECT_FALSE(screen.shouldAutorotateToInterfaceOrientation(Qt::LandscapeOrientation));
    // The name is set before the screen is shown, because showing it is what writes the log entry.
    screen.setScreenName(QStringLiteral("Thumbnails"));
    screen.show();
    processEvents();
    const QList<QJsonObject> log = analyticsLog();
    // last() must not be called on an empty list, so the test stops here if nothing was logged.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last().value(QStringLiteral("screen")).toString(), QStringLiteral("Thumbnails"));
}
