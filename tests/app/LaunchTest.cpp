// The launch of the application: first and later runs, the frame per device, the
// last folder and last document, handed-over files, remote notifications and the
// life-cycle events.
#include "LaunchTestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "TestSupport.h"
#include "widgets/VUQLoadingView.h"
#include "frame/NavigationController.h"
#include "frame/QYLActivityIndicator.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "frame/QYLToast.h"
#include "platform/QYLHostedServices.h"
#include "frame/QYLLeftMenuViewController.h"
#include "frame/QYLLoadingViewController.h"
#include "foundation/QYLGlobalState.h"
#include "frame/QYLSettingsViewController.h"
#include "SyncCountingStore.h"
#include "library/QYLFolderTreeVC.h"
#include "library/QYLHomeViewController.h"
#include "store/QYLRecentManager.h"
#include "platform/AppPaths.h"
#include "platform/MemoryWarning.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTest>

namespace {
// An entity of the library for a file path.
QYLFileItem libraryEntity(const QString &path)
{
    QYLFileItem entity(path, false);
    // The type set here ends up in the record that saveLastWorkingFile() writes; the test of the
    // stored path reads it back as Type 1.
    entity.setDocumentType(QYLDocumentTypeLocal);
    return entity;
}

QStringList pdfsIn(const QString &folder)
{
    // Returns bare file names sorted by name, so the lists of two folders can be compared directly
    // with ==. A missing folder gives an empty list.
    return QDir(folder).entryList({QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files, QDir::Name);
}

QYLFolderTreeVC *visiblePicker(QWidget *window)
{
    // The search covers all descendants of the window, and a picker that was closed may still
    // exist as a hidden child, so visibility decides. Returns null when no picker is on screen.
    for (QYLFolderTreeVC *p : window->findChildren<QYLFolderTreeVC *>()) {
        if (p->isVisible()) return p;
    }
    return nullptr;
}

AlertView *visibleNotificationAlert(QWidget *window)
{
    // Matching the object name keeps other alerts of the application from being taken for the
    // notification's alert.
    for (AlertView *a : window->findChildren<AlertView *>(QStringLiteral("RemoteNotificationAlert"))) {
        if (a->isVisible()) return a;
    }
    return nullptr;
}
}

// Adds nothing to the fixture; it only gives these tests their own suite name, next to
// RemoteNotificationTest, which builds on the same fixture.
class LaunchTest : public LaunchFixture {};

TEST_F(LaunchTest, LoadingScreenShowsOnlyASpinnerBelowTheCentre)
{
    delegate = std::make_unique<QYLAppDelegate>();
    // Only the window set-up is called, not the whole launch, because a finished launch replaces
    // the loading screen with the side panel frame.
    delegate->setupWindowAndRootView();
    processEvents();
    ASSERT_TRUE(delegate->window());
    EXPECT_TRUE(delegate->window()->isVisible());
    auto *loading = qobject_cast<QYLLoadingViewController *>(delegate->window()->rootWidget());
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->activityIndicator()->isAnimating());
    EXPECT_TRUE(loading->findChildren<QAbstractButton *>().isEmpty());
    const QPoint spinnerCentre = loading->activityIndicator()->geometry().center();
    // QRect::center() rounds to whole pixels, so one pixel of difference is allowed on each axis.
    // With a height of 600 the centre is y = 299, and the spinner may sit at 318 to 320.
    EXPECT_LE(qAbs(spinnerCentre.x() - loading->rect().center().x()), 1);
    EXPECT_LE(qAbs(spinnerCentre.y() - (loading->rect().center().y() + 20)), 1);
    const QImage shot = loading->grab().toImage();
    // A pixel close to the corner lies clear of the spinner, so it shows the plain background. The
    // same colour is expected behind the flip controller in FramePerDeviceIdiom, which keeps the
    // change from loading screen to frame even.
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(33, 45, 60));
    // A second call keeps the window.
    QYLMainWindow *window = delegate->window();
    delegate->setupWindowAndRootView();
    // Comparing pointers shows that the window was kept and not rebuilt with the same look.
    EXPECT_EQ(delegate->window(), window);
}

TEST_F(LaunchTest, FirstRunImportsSamplesOnceAndLaterRunsNeither)
{
    UserDefaults &defaults = UserDefaults::standard();
    // The test needs a home without a first-run date, because a stored date marks a later run.
    ASSERT_FALSE(defaults.contains(QStringLiteral("QYLFirstRunDateKey")));
    const QStringList samples = pdfsIn(AppPaths::resource(QStringLiteral("PDFs")));
    // One sample is deleted further down, so at least two are needed for the library to still hold
    // something at the second launch.
    ASSERT_GE(samples.size(), 2);

    launch();
    EXPECT_TRUE(delegate->isFirstRun());
    const QDateTime firstRun = UserDefaults::standard().objectForKey(QStringLiteral("QYLFirstRunDateKey")).toDateTime();
    EXPECT_TRUE(firstRun.isValid());
    EXPECT_EQ(pdfsIn(AppPaths::documents()), samples);
    // The home screen lists the imported samples, though it was built before they arrived.
    EXPECT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->localFileViewController()->model()->rowCount() == samples.size(); }));
    // The frame replaced the loading screen.
    EXPECT_TRUE(qobject_cast<QYLSidePanelController *>(delegate->window()->rootWidget()));
    // The import ran under the loading alert, which is closed again.
    VUQLoadingView *loading = VUQLoadingView::defaultLoadingView();
    // The loading view is a shared instance that keeps its title after closing. The title is
    // therefore the trace that the import showed it, even though it is hidden by now.
    EXPECT_EQ(loading->title(), QStringLiteral("Initializing data..."));
    EXPECT_FALSE(loading->isVisible());
    // The defaults are registered, not stored.
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("QYLSyncOption")), 1);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("QYLGeneratingFileCovers")), 1);
    // contains() sees stored values only, while integerForKey() also falls back to registered
    // ones. That is why the value reads as 1 above and is still reported as absent here.
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("QYLSyncOption")));

    // The user removes a sample; the next run neither imports nor shows the alert.
    ASSERT_TRUE(QFile::remove(QDir(AppPaths::documents()).filePath(samples.first())));
    // A marker text: had the next launch shown the loading alert, its title would have replaced
    // this one. Checking visibility alone would not tell, as the alert is closed again after an
    // import.
    loading->setTitle(QStringLiteral("untouched"));
    relaunch();
    EXPECT_FALSE(delegate->isFirstRun());
    EXPECT_TRUE(qobject_cast<QYLSidePanelController *>(delegate->window()->rootWidget()));
    // With 3 samples, 2 must be left. A repeated import would bring back the deleted one and add
    // numbered copies of the others.
    EXPECT_EQ(pdfsIn(AppPaths::documents()).size(), samples.size() - 1);
    EXPECT_EQ(loading->title(), QStringLiteral("untouched"));
    // The date belongs to the first run, so a later launch must leave it as it was.
    EXPECT_EQ(UserDefaults::standard().objectForKey(QStringLiteral("QYLFirstRunDateKey")).toDateTime(), firstRun);
}

TEST_F(LaunchTest, SamplesGetNumberedNamesWhenTheLibraryHoldsTheirNames)
{
    const QStringList samples = pdfsIn(AppPaths::resource(QStringLiteral("PDFs")));
    ASSERT_FALSE(samples.isEmpty());
    const QString taken = QDir(AppPaths::documents()).filePath(samples.first());
    // The file has to exist before the launch, since the import happens during it and must find
    // the name already taken.
    ASSERT_TRUE(TestSupport::writeFile(taken, "mine"));
    launch();
    // The user's own file wins: its content is unchanged, and the sample is the one that gets
    // another name.
    EXPECT_EQ(TestSupport::readFile(taken), QByteArray("mine"));
    // completeBaseName() cuts only the last suffix, so a sample "Guide.v2.pdf" would be expected
    // as "Guide.v2 1.pdf".
    const QString base = QFileInfo(samples.first()).completeBaseName();
    EXPECT_TRUE(QFile::exists(QDir(AppPaths::documents()).filePath(base + QStringLiteral(" 1.pdf"))));
}

TEST_F(LaunchTest, FramePerDeviceIdiom)
{
    struct Case { DeviceProfile::Idiom idiom; bool leftPanel; int width; bool pan; };
    // The tablet has no left panel and no pan gesture, yet still a left width of 220; the phone
    // has a menu panel of 200 that can be panned.
    const Case cases[] = {{DeviceProfile::Idiom::Tablet, false, 220, false},
                          {DeviceProfile::Idiom::Phone, true, 200, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.leftPanel ? "phone" : "tablet");
        // The idiom must be set before the launch, because the frame is built there and is not
        // expected to change afterwards.
        useIdiom(c.idiom);
        // The first case finds no delegate and launches; the second has to replace the running
        // application to get a new frame.
        if (delegate) relaunch();
        else launch();
        auto *side = qobject_cast<QYLSidePanelController *>(delegate->window()->rootWidget());
        ASSERT_TRUE(side);
        EXPECT_EQ(side->leftFixedWidth(), c.width);
        EXPECT_EQ(side->recognizesPanGesture(), c.pan);
        EXPECT_FALSE(side->allowLeftOverpan());
        EXPECT_TRUE(side->shouldResizeLeftPanel());
        EXPECT_FALSE(side->bounceOnCenterPanelChange());
        EXPECT_FALSE(side->bounceOnSidePanelOpen());
        auto *flip = qobject_cast<QYLFlipNavigationController *>(side->centerPanel());
        ASSERT_TRUE(flip);
        EXPECT_EQ(flip->rootViewController(), delegate->homeVC());
        EXPECT_EQ(flip->backgroundColor(), QColor(33, 45, 60));
        if (!c.leftPanel) {
            EXPECT_EQ(side->leftPanel(), nullptr);
            // Asking for a panel that does not exist must leave the centre visible instead of
            // moving it aside and showing an empty strip.
            side->showLeftPanel(false);
            EXPECT_EQ(side->state(), QYLSidePanelController::State::CenterVisible);
            continue;
        }
        auto *nav = qobject_cast<NavigationController *>(side->leftPanel());
        ASSERT_TRUE(nav);
        auto *menu = qobject_cast<QYLLeftMenuViewController *>(nav->rootViewController());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->homeViewController(), delegate->homeVC());
        // The home screen's menu button opens the 200-point panel.
        auto *button = delegate->homeVC()->findChild<QAbstractButton *>(QStringLiteral("HomeMenuButton"));
        ASSERT_TRUE(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(side->state(), QYLSidePanelController::State::LeftVisible);
        // The state changes to LeftVisible at the click, but the panels are still moving. Their
        // positions can be checked only once the animation has ended.
        EXPECT_TRUE(TestSupport::waitFor([&] { return !side->isAnimating(); }));
        EXPECT_EQ(side->leftPanel()->width(), 200);
        // The centre panel is pushed aside by exactly the width of the left one, from x = 0 to x =
        // 200.
        EXPECT_EQ(side->centerPanel()->x(), 200);
    }
}

TEST_F(LaunchTest, WindowAndToastsAreConfigured)
{
    launch();
    QYLMainWindow *window = delegate->window();
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(228, 227, 228));
    EXPECT_EQ(NavigationController::appearanceTintColor(), QColor(255, 133, 0));
    // These settings are shared by the whole application, so the launch sets them once and later
    // toasts follow them.
    const QYLToastSettings &toast = QYLToastSettings::shared();
    EXPECT_EQ(toast.position, QYLToastSettings::Position::Center);
    EXPECT_EQ(toast.durationMs, 3500);
    EXPECT_FALSE(toast.showsIcon);
    QYLToast *shown = QYLToast::showMessage(window, QStringLiteral("Saved"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), QStringLiteral("Saved"));
    // Checks that the Center setting reaches a real toast. The two pixels allow for rounding when
    // both centres are computed in whole numbers.
    EXPECT_LE(qAbs(shown->geometry().center().y() - window->rect().center().y()), 2);
}

TEST_F(LaunchTest, LastFolderAndLastWorkingDocument)
{
    struct Case { const char *name; int folderType; bool pending; bool dontOpen; bool entersFolder; bool opensLast; };
    // The folder is entered for type 1 only, whatever happens to the document. The last document
    // opens unless a handed-over file is waiting or the setting forbids it; the folder type has no
    // influence on it, as the last case shows.
    const Case cases[] = {
        {"plain", 1, false, false, true, true},
        {"handed-over file pending", 1, true, false, true, false},
        {"reopening switched off", 1, false, true, true, false},
        {"cloud container folder", 2, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not once per case, so each case makes its own home and
        // defaults. Otherwise the folder and document of one case would leak into the next.
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        ASSERT_TRUE(QDir().mkpath(QDir(AppPaths::documents()).filePath(QStringLiteral("Work"))));
        const QString folder = QDir(AppPaths::documents()).filePath(QStringLiteral("Work"));
        const QString file = QDir(folder).filePath(QStringLiteral("Report.pdf"));
        ASSERT_TRUE(TestSupport::writeFile(file, "%PDF-1.4\n"));
        const QString incoming = QDir(AppPaths::tmp()).filePath(QStringLiteral("Incoming.pdf"));
        ASSERT_TRUE(TestSupport::writeFile(incoming, "%PDF-1.4\n"));
        // Fetched after the reset, so that the values go into the defaults of the new home.
        UserDefaults &defaults = UserDefaults::standard();
        // With a first-run date stored, the launch counts as a later run and imports no samples.
        defaults.setObject(QStringLiteral("QYLFirstRunDateKey"), QDateTime::currentDateTimeUtc());
        // The folder is stored relative to the home and without a leading "~/", unlike the path in
        // the last document's record. It must resolve to the absolute path in `folder`.
        defaults.setString(QStringLiteral("LastFolderPath"), QStringLiteral("Documents/Work"));
        defaults.setInteger(QStringLiteral("LastFolderType"), c.folderType);
        defaults.setBool(QStringLiteral("QYLDontOpenLastWorkingFile"), c.dontOpen);
        QYLRecentManager::saveLastWorkingFile(libraryEntity(file));

        // The steps are written out here because a handed-over file must reach the delegate after
        // its construction but before launching finishes.
        delegate = std::make_unique<QYLAppDelegate>();
        if (c.pending) delegate->setFileToOpenFromOpenIn(QUrl::fromLocalFile(incoming));
        delegate->applicationDidFinishLaunchingWithOptions({});
        processEvents();

        QYLHomeViewController *home = delegate->homeVC();
        ASSERT_TRUE(home);
        // When the last folder is not entered, the library starts at the documents folder.
        EXPECT_EQ(home->currentFolder(QYLHomeViewController::LibraryTab),
                  c.entersFolder ? folder : AppPaths::documents());
        // openedFile() is null when no document is open; the empty string stands for that on both
        // sides of the comparison.
        EXPECT_EQ(home->openedFile() ? home->openedFile()->path() : QString(), c.opensLast ? file : QString());
        QYLFolderTreeVC *picker = visiblePicker(delegate->window());
        EXPECT_EQ(picker != nullptr, c.pending);
        if (picker) {
            EXPECT_EQ(picker->actionType(), 1);
            EXPECT_EQ(picker->windowTitle(), QStringLiteral("Move to"));
            EXPECT_EQ(picker->filePaths(), QStringList{incoming});
            // The pending file is cleared once the picker has taken it over, so it is not offered
            // a second time.
            EXPECT_FALSE(delegate->fileToOpenFromOpenIn().isValid());
            // Cancel takes the picker away.
            QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("FolderTreeCancel")), Qt::LeftButton);
            processEvents();
            EXPECT_EQ(visiblePicker(delegate->window()), nullptr);
        }
        // The delegate and its window must be gone before the next case swaps the home folder and
        // the defaults under them.
        delegate.reset();
    }
}

TEST_F(LaunchTest, LastWorkingDocumentPathIsStoredRelativeToHome)
{
    const QString file = QDir(AppPaths::documents()).filePath(QStringLiteral("a.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(file, "%PDF-1.4\n"));
    QYLRecentManager::saveLastWorkingFile(libraryEntity(file));
    const QVariantMap record = UserDefaults::standard().dictionaryForKey(QStringLiteral("LastWorkingDocument"));
    // The record holds the path with "~/" for the home, and lastWorkingFile() turns it back into
    // the absolute path checked below.
    EXPECT_EQ(record.value(QStringLiteral("Path")).toString(), QStringLiteral("~/Documents/a.pdf"));
    EXPECT_EQ(record.value(QStringLiteral("Type")).toInt(), 1);
    ASSERT_TRUE(QYLRecentManager::lastWorkingFile());
    EXPECT_EQ(QYLRecentManager::lastWorkingFile()->path(), file);
    UserDefaults::standard().removeObject(QStringLiteral("LastWorkingDocument"));
    // Without a record the result is null, so callers have to check before using it.
    EXPECT_EQ(QYLRecentManager::lastWorkingFile(), nullptr);
}

// Replaces the opener of links with one that records them, so answering Yes in a test never starts
// a browser and the tests can check exactly what would have been opened.
class RemoteNotificationTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        opened.clear();
        QYLAppDelegate::setURLOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        // The opener is static and its lambda holds `this`. Left in place, it would outlive the
        // fixture and a later test could call into a destroyed object.
        QYLAppDelegate::setURLOpener(nullptr);
        LaunchFixture::TearDown();
    }
    // Shows the payload, answers with the button titled `answer`, and lets the main queue run.
    QString answer(const QVariantMap &payload, const QString &answer)
    {
        // Needs a launched application: the delegate must exist, and the alert is looked up below
        // its window.
        delegate->handleRemoteNotification(payload);
        AlertView *alert = visibleNotificationAlert(delegate->window());
        EXPECT_TRUE(alert);
        // ASSERT_TRUE returns without a value and cannot be used in a function that returns a
        // string, so the failure is recorded first and the function is left by hand.
        if (!alert) return {};
        EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
        EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("No"));
        EXPECT_EQ(alert->buttonTitleAtIndex(1), QStringLiteral("Yes"));
        // Read before the click, because answering closes the alert and may delete it.
        const QString message = alert->message();
        // Any answer other than "Yes" clicks the button at index 0, which is No.
        QTest::mouseClick(alert->buttonAtIndex(answer == QLatin1String("Yes") ? 1 : 0), Qt::LeftButton);
        processEvents();
        EXPECT_EQ(visibleNotificationAlert(delegate->window()), nullptr);
        return message;
    }
    QList<QUrl> opened;
};

TEST_F(RemoteNotificationTest, PayloadTable)
{
    launch();
    const QString link = QStringLiteral("https://example.org/news?id=4");
    struct Case { const char *name; QVariantMap payload; QString message; };
    const QVariantMap base{{QStringLiteral("action"), QStringLiteral("openlink")}, {QStringLiteral("link"), link}};
    // Works on a copy of the base payload, so each case differs from it by a single key.
    auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap p = base;
        p.insert(key, value);
        return p;
    };
    // A text in "aps" is the message itself, and a dictionary supplies its "alert". Without "aps"
    // the top-level "alert" is used. A value of another kind, such as 7, gives an empty message,
    // but the alert still appears.
    const Case cases[] = {
        {"aps text", with(QStringLiteral("aps"), QStringLiteral("New issue")), QStringLiteral("New issue")},
        {"aps dictionary", with(QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), QStringLiteral("From aps")}}),
         QStringLiteral("From aps")},
        {"aps number", with(QStringLiteral("aps"), 7), QString()},
        {"no aps", with(QStringLiteral("alert"), QStringLiteral("Top level")), QStringLiteral("Top level")},
    };
    for (const Case &c : cases) {
        for (const QString &reply : {QStringLiteral("Yes"), QStringLiteral("No")}) {
            SCOPED_TRACE(std::string(c.name) + " / " + reply.toStdString());
            opened.clear();
            EXPECT_EQ(QYLAppDelegate::remoteNotificationMessage(c.payload), c.message);
            EXPECT_EQ(answer(c.payload, reply), c.message);
            // Yes opens the link exactly once and No opens nothing, whatever the form of the
            // message.
            EXPECT_EQ(opened, reply == QLatin1String("Yes") ? QList<QUrl>{QUrl(link)} : QList<QUrl>{});
        }
    }
}

TEST_F(RemoteNotificationTest, OnlyWebLinksOfAnOpenlinkActionOpen)
{
    launch();
    struct Case { QString action; QString link; bool opens; };
    // Only http and https pass, in upper or lower case, and only with the action "openlink". The
    // last two cases use valid links to show that a wrong or absent action is enough to stop them.
    const Case cases[] = {
        {QStringLiteral("openlink"), QStringLiteral("http://example.org/"), true},
        {QStringLiteral("openlink"), QStringLiteral("HTTPS://example.org/a"), true},
        {QStringLiteral("openlink"), QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("openlink"), QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("openlink"), QStringLiteral("ftp://example.org/x"), false},
        {QStringLiteral("openlink"), QStringLiteral("not a url at all"), false},
        {QStringLiteral("openlink"), QString(), false},
        {QStringLiteral("open"), QStringLiteral("https://example.org/"), false},
        {QString(), QStringLiteral("https://example.org/"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.action + QLatin1Char(' ') + c.link).toStdString());
        opened.clear();
        QVariantMap payload{{QStringLiteral("aps"), QStringLiteral("Hello")}};
        // A null string stands for an absent key, so these cases test a payload without the entry
        // and not one with an empty text.
        if (!c.action.isNull()) payload.insert(QStringLiteral("action"), c.action);
        if (!c.link.isNull()) payload.insert(QStringLiteral("link"), c.link);
        // The alert is expected for every row, even when the link is refused; only the effect of
        // Yes differs.
        answer(payload, QStringLiteral("Yes"));
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    }
}

TEST_F(RemoteNotificationTest, NotificationThatLaunchedTheAppShowsOverTheFrame)
{
    const QVariantMap payload{{QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), QStringLiteral("Launched")}}},
                              {QStringLiteral("action"), QStringLiteral("openlink")},
                              {QStringLiteral("link"), QStringLiteral("https://example.org/")},
                              {QStringLiteral("extra"), QStringLiteral("ignored")}};
    // Here the payload arrives in the launch options and not through a direct call, so the launch
    // itself has to pass it on.
    launch({{QString::fromLatin1(kQYLLaunchOptionsRemoteNotificationKey), payload}});
    // The frame must already be in place when the alert shows; an alert on the loading screen
    // would lose its background when the root is replaced.
    EXPECT_TRUE(qobject_cast<QYLSidePanelController *>(delegate->window()->rootWidget()));
    AlertView *alert = visibleNotificationAlert(delegate->window());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), QStringLiteral("Launched"));
    QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
}

TEST_F(LaunchTest, EnteringTheBackgroundPostsOnlyInTheBackgroundState)
{
    launch();
    int posted = 0;
    // Declared after `posted`, so it is destroyed first, while the counter that the lambda refers
    // to still exists.
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLApplicationDidEnterBackground), {}, [&](const QYLNotification &) { ++posted; }));
    UserDefaults &defaults = UserDefaults::standard();

    delegate->handleApplicationStateChange(Qt::ApplicationActive);
    // Removed before each event, so that finding the key afterwards proves that this event wrote
    // it.
    defaults.removeObject(QStringLiteral("AppTerminateNormallyKey"));
    // The event while the application is still active: the date, but no notification.
    delegate->applicationDidEnterBackground();
    EXPECT_TRUE(defaults.contains(QStringLiteral("AppTerminateNormallyKey")));
    EXPECT_EQ(posted, 0);

    defaults.removeObject(QStringLiteral("AppTerminateNormallyKey"));
    delegate->handleApplicationStateChange(Qt::ApplicationHidden);
    EXPECT_EQ(delegate->applicationState(), QYLAppDelegate::ApplicationState::Background);
    EXPECT_TRUE(defaults.contains(QStringLiteral("AppTerminateNormallyKey")));
    EXPECT_EQ(posted, 1);
    // Going from hidden to suspended stays within the background, so it is not a second entry and
    // the count remains 1.
    delegate->handleApplicationStateChange(Qt::ApplicationSuspended);
    EXPECT_EQ(posted, 1);
    // Minimising the window is entering the background too.
    delegate->handleApplicationStateChange(Qt::ApplicationActive);
    // Uses the real window instead of a reported state. The application was made active just
    // before, so this is a new entry and the count goes from 1 to 2.
    delegate->window()->showMinimized();
    processEvents();
    EXPECT_EQ(posted, 2);
}

TEST_F(LaunchTest, BecomingActiveAsksForAFullSyncAndTheRatingPrompt)
{
    launch();
    // A linked account's store hears every full sync of all clouds.
    const InstalledSyncCountingStore account;
    delegate->handleApplicationStateChange(Qt::ApplicationInactive);
    // Taken as a baseline after going inactive, so only the syncs caused by the following
    // activations are counted.
    const int syncs = account.fullSyncs();
    // The prompt is shared and has already noted calls from the launch; without clearing, the list
    // compared at the end would be longer.
    QYLRatingPrompt::shared().clear();
    delegate->handleApplicationStateChange(Qt::ApplicationActive);
    EXPECT_EQ(account.fullSyncs(), syncs + 1);
    delegate->handleApplicationStateChange(Qt::ApplicationInactive);
    delegate->handleApplicationStateChange(Qt::ApplicationHidden);
    delegate->handleApplicationStateChange(Qt::ApplicationActive);
    // Coming back from the background adds one sync, not two, although the rating prompt is called
    // twice on that way. Together with the single call of the first activation this makes the
    // three entries below.
    EXPECT_EQ(account.fullSyncs(), syncs + 2);
    // From the background: the foreground event, then becoming active.
    EXPECT_EQ(QYLRatingPrompt::shared().calls(),
              (QStringList{QStringLiteral("appEnteredForeground:YES"), QStringLiteral("appEnteredForeground:YES"),
                           QStringLiteral("appEnteredForeground:YES")}));
}

TEST_F(LaunchTest, TerminationAndMemoryWarningsNoteTheDate)
{
    launch();
    UserDefaults &defaults = UserDefaults::standard();
    defaults.removeObject(QStringLiteral("AppTerminateNormallyKey"));
    MemoryWarning::post();
    EXPECT_TRUE(defaults.contains(QStringLiteral("AppTerminateNormallyKey")));
    // Cleared again, so the date left by the memory warning cannot pass for the one written at
    // termination.
    defaults.removeObject(QStringLiteral("AppTerminateNormallyKey"));
    delegate->applicationWillTerminate();
    UserDefaults::resetStandard();   // what was written survives a restart
    EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("AppTerminateNormallyKey")));
}

TEST_F(LaunchTest, OnlyTheFileExtensionSettingChangesDisplayFileExt)
{
    launch();
    QYLGlobalState &state = QYLGlobalState::shareState();
    // Starts from false, so a wrongly accepted notification with the value true would show.
    state.setDisplayFileExt(false);
    const QString key = QStringLiteral("QYLDisplayFileExtension");
    auto post = [](const QString &k, const QVariant &v) {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kAppSettingChanged), k, {{k, v}});
    };
    post(QStringLiteral("QYLHighlightLinks"), true);
    EXPECT_FALSE(state.displayFileExt());
    // The notification names another setting while its data carries the file extension key with
    // true. The state must stay false: the named setting decides, not what the data happens to
    // contain.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kAppSettingChanged), QStringLiteral("QYLHighlightLinks"),
                                             {{key, true}});
    EXPECT_FALSE(state.displayFileExt());
    post(key, true);
    EXPECT_TRUE(state.displayFileExt());
    post(key, false);
    EXPECT_FALSE(state.displayFileExt());
    // After termination the delegate no longer listens.
    delegate->applicationWillTerminate();
    // The state is false at this point, so a delegate that still listened would turn it to true.
    post(key, true);
    EXPECT_FALSE(state.displayFileExt());
}

TEST_F(LaunchTest, StorageSwitchToTheUnavailableCloudContainerShowsTheError)
{
    launch();
    delegate->showCloudAlertView();
    processEvents();
    QYLStorageOptionVC *options = nullptr;
    for (QYLStorageOptionVC *o : delegate->window()->findChildren<QYLStorageOptionVC *>())
        if (o->isVisible()) options = o;
    ASSERT_TRUE(options);
    EXPECT_EQ(options->windowTitle(), QStringLiteral("Storage Options"));
    QTest::mouseClick(options->cloudButton(), Qt::LeftButton);
    // The error arrives some time after the click, so the test polls for it. All widgets of the
    // application are searched, because the alert need not be a child of the main window. The text
    // is compared exactly, so a change of wording must be made here too.
    ASSERT_TRUE(TestSupport::waitFor([] {
        for (QWidget *w : QApplication::allWidgets()) {
            auto *a = qobject_cast<AlertView *>(w);
            if (a && a->isVisible() && a->message() == QLatin1String("Error when settings iCloud. Please try again later."))
                return true;
        }
        return false;
    }));
    // The progress view must be closed when the switch fails; its remaining title shows that it
    // had been used for this step.
    EXPECT_FALSE(VUQLoadingView::defaultLoadingView()->isVisible());
    EXPECT_EQ(VUQLoadingView::defaultLoadingView()->title(), QStringLiteral("Setting up iCloud..."));
}
