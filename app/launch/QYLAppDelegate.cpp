/*
 * Carries the application from start to quit. Launch builds the window with a loading screen, then
 * swaps in the home frame and replays what arrived earlier: a handed-over file or a notification
 * payload, both held in members until then. Platform state changes and window minimising meet in
 * handleApplicationStateChange, which turns them into background, foreground and active events and
 * drops repeats. Files from outside go straight on to the shared importer. The window must exist
 * before the home screen is set up, because setupHomeScreen uses it without a check.
 */
#include "app/launch/QYLAppDelegate.h"
#include "app/launch/QYLCopyFileAlertPrompter.h"
#include "app/launch/QYLMainWindow.h"
#include "app/launch/QYLSyncAlertPresenter.h"
#include "CloudServicesManager/QYLDropboxSession.h"
#include "CloudServicesManager/QYLSecretStore.h"
#include "app/openin/QYLOpenURLClient.h"
#include "widgets/AlertView.h"
#include "widgets/VUQLoadingView.h"
#include "foundation/Util.h"
#include "frame/UtilUI.h"
#include "frame/NavigationController.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLSidePanelController.h"
#include "frame/QYLToast.h"
#include "platform/QYLHostedServices.h"
#include "app/openin/QYLOpenInImporter.h"
#include "frame/QYLLeftMenuViewController.h"
#include "frame/QYLLoadingViewController.h"
#include "foundation/QYLGlobalState.h"
#include "frame/QYLSettingsViewController.h"
#include "library/QYLHomeViewController.h"
#include "store/QYLCManager.h"
#include "store/QYLFileManager.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLRecentManager.h"
#include "store/QYLThumbnailQueue.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/MemoryWarning.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QScreen>

namespace {
QYLAppDelegate *g_delegate = nullptr;

// One opener for the whole process, built on first use and returned by reference so that
// setURLOpener can assign to it. A replacement outlives the delegate that was running when it was
// set.
QYLAppDelegate::URLOpener &urlOpener()
{
    static QYLAppDelegate::URLOpener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

const QColor kFrameTint(255, 133, 0);
const QColor kWindowBackground(228, 227, 228);
const QColor kFlipBackground(33, 45, 60);

// Stores the latest UTC time, overwriting the one before. The callers are moments after which the
// process may end without further notice, so the defaults are synchronized at once.
void noteTerminationDate()
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setObject(QStringLiteral("AppTerminateNormallyKey"), QDateTime::currentDateTimeUtc());
    defaults.synchronize();
}
}

QYLAppDelegate::QYLAppDelegate(QObject *parent) : QObject(parent)
{
    g_delegate = this;
    // With no application object, or one without a GUI, the cast gives null and the state and quit
    // signals stay unconnected; the memory warning below is connected either way.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &QYLAppDelegate::handleApplicationStateChange);
        connect(app, &QCoreApplication::aboutToQuit, this, &QYLAppDelegate::applicationWillTerminate);
    }
    connect(&MemoryWarning::instance(), &MemoryWarning::received, this,
            &QYLAppDelegate::applicationDidReceiveMemoryWarning);
}

QYLAppDelegate::~QYLAppDelegate()
{
    // Clears the pointer only if it still names this object: when a newer delegate has registered
    // itself, destroying the older one must not unregister it.
    if (g_delegate == this) g_delegate = nullptr;
    // The window is created without a parent, so the delegate deletes it. If it is already gone
    // the QPointer is null and the delete does nothing.
    delete m_window.data();
}

QYLAppDelegate *QYLAppDelegate::applicationDelegate() { return g_delegate; }
QYLMainWindow *QYLAppDelegate::window() const { return m_window; }
QYLHomeViewController *QYLAppDelegate::homeVC() const { return m_homeVC; }

void QYLAppDelegate::setURLOpener(URLOpener opener)
{
    // An empty opener brings back the desktop's browser; storing it as it is would make the next
    // opened link throw std::bad_function_call.
    urlOpener() = opener ? std::move(opener) : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

// ---- launch ----

bool QYLAppDelegate::applicationDidFinishLaunchingWithOptions(const QVariantMap &launchOptions)
{
    const QVariant payload = launchOptions.value(QString::fromLatin1(kQYLLaunchOptionsRemoteNotificationKey));
    // Only kept here, because there is no window yet to show an alert over; setupHomeScreen shows
    // it. A payload that is not a map becomes an empty map and counts as no notification.
    if (payload.isValid()) m_remoteNotificationInLaunching = payload.toMap();

    registerUserDefaultDefaultValue();

    UserDefaults &defaults = UserDefaults::standard();
    // The missing date is what marks a first run. It is written straight away, so the next launch
    // takes the normal path, while m_isFirstRun stays true for the rest of this one.
    if (!defaults.contains(QStringLiteral("QYLFirstRunDateKey"))) {
        m_isFirstRun = true;
        defaults.setObject(QStringLiteral("QYLFirstRunDateKey"), QDateTime::currentDateTimeUtc());
    }

    // Must come before the two presenters below: they are handed m_window, and with a null window
    // they would put their alerts over whichever window is active.
    setupWindowAndRootView();
    // The copy manager asks about name clashes through an alert over the window.
    QYLCopyFileManager::setPrompter(std::make_shared<QYLCopyFileAlertPrompter>(m_window));
    // So does the sync, about what it holds back (a rename waiting for the next upload).
    QYLSyncPresenter::install(std::make_shared<QYLSyncAlertPresenter>(m_window));
    // The cover queue follows every save from now on, whether or not a screen asked for a cover.
    QYLThumbnailQueue::shareQueue();

    QYLToastSettings &toast = QYLToastSettings::shared();
    toast.position = QYLToastSettings::Position::Center;
    toast.durationMs = 3500;
    toast.showsIcon = false;

    checkAppTerminateNormallyOrNot();
    setupDefaultManagerInBackground();

    QYLRatingPrompt::shared().appLaunched(true);
    QYLTellAFriend::shared().setAppStoreId(defaults.stringForKey(QString::fromLatin1(QYLServiceSettings::kStoreIdentifier)));

    QYLHostedBackend &backend = QYLHostedBackend::shared();
    backend.enableCrashReporting();
    backend.setApplicationId(defaults.stringForKey(QString::fromLatin1(QYLServiceSettings::kBackendApplicationId)),
                             defaults.stringForKey(QString::fromLatin1(QYLServiceSettings::kBackendClientKey)));
    backend.enableAutomaticUser();
    backend.setDefaultAccessReadWriteForCurrentUser();

    QYLAnalyticsTracker &tracker = QYLAnalyticsTracker::shared();
    tracker.setTrackUncaughtExceptions(false);
    tracker.createDefaultTracker(defaults.stringForKey(QString::fromLatin1(QYLServiceSettings::kAnalyticsTrackingId)));
    tracker.setAllowIDFACollection(true);

    backend.registerForRemoteNotifications(QYLHostedBackend::Alert | QYLHostedBackend::Badge | QYLHostedBackend::Sound);

    // Dropbox's sign-in comes back to its loopback listener, never as a "db-" URL: the session
    // takes no URL and only tells whether it is linked.
    struct DropboxSessionClient : QYLOpenURLClient {
        bool handleOpenURL(const QUrl &) override { return false; }
        bool isLinked() const override { return QYLDropboxSession::shared().isLinked(); }
    };
    QYLOpenURLClients::setDropboxSession(std::make_shared<DropboxSessionClient>());

    // The callback captures this, so the token is a member and lives no longer than the delegate;
    // applicationWillTerminate drops it earlier.
    m_settingsObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kAppSettingChanged), {}, [this](const QYLNotification &n) { settingsChanged(n); }));
    // Delivered on the main thread, unlike the plain observer above, because the callback creates
    // a widget and Qt allows that only on the GUI thread.
    m_secretStoreObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
        kQYLSecretStoreUnavailableNotification, {}, [this](const QYLNotification &) {
            m_secretStoreObserver.reset();
            auto *alert = new AlertView(Util::productTitle(),
                                        QYLLocalized("Folivex cannot remember this sign-in because no secret service is running. "
                                                     "You will need to sign in again after Folivex quits."),
                                        nullptr, QYLLocalized("OK"), {},
                                        m_window ? static_cast<QWidget *>(m_window.data()) : UtilUI::topMostController());
            alert->setObjectName(QStringLiteral("SecretStoreUnavailableAlert"));
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->setButtonHandler([](AlertView *, int) {});
            alert->show();
        }, this));
    return true;
}

void QYLAppDelegate::registerUserDefaultDefaultValue()
{
    UserDefaults::standard().registerDefaults(
        {{QStringLiteral("QYLSyncOption"), 1}, {QStringLiteral("QYLGeneratingFileCovers"), 1}});
}

void QYLAppDelegate::setupWindowAndRootView()
{
    // A second call keeps the existing window and its contents.
    if (m_window) return;
    NavigationController::setAppearanceTintColor(kFrameTint);
    m_window = new QYLMainWindow;
    QPalette pal = m_window->palette();
    pal.setColor(QPalette::Window, kWindowBackground);
    pal.setColor(QPalette::Highlight, kFrameTint);
    m_window->setPalette(pal);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize available = screen->availableGeometry().size();
        // Never larger than the screen's free area: 800 x 560 available gives 800 x 560, while
        // 1920 x 1040 gives the full 1024 x 768.
        m_window->resize(qMin(1024, available.width()), qMin(768, available.height()));
    }
    m_window->setRootWidget(new QYLLoadingViewController);
    // Minimising counts as going to the background even if the platform reports no state change.
    // On restore the platform's real state is read, so a window that comes back without focus
    // becomes inactive, not active.
    connect(m_window, &QYLMainWindow::minimizedChanged, this, [this](bool minimized) {
        handleApplicationStateChange(minimized ? Qt::ApplicationHidden : QGuiApplication::applicationState());
    });
    m_window->show();
    m_window->activateWindow();
}

// Runs synchronously on the calling thread, despite its name: when it returns, the home frame is
// already in the window.
void QYLAppDelegate::setupDefaultManagerInBackground()
{
    if (m_isFirstRun) setupInFirstTimeIfNeeded();
    else setupHomeScreen();
}

void QYLAppDelegate::setupInFirstTimeIfNeeded()
{
    // The home frame goes in first, so that the loading view of the import appears over it and not
    // over the loading screen about to be deleted.
    setupHomeScreen();
    importInitData();
}

void QYLAppDelegate::importInitData()
{
    VUQLoadingView *loading = VUQLoadingView::defaultLoadingView()->loadingTitle(QYLLocalized("Initializing data..."));
    loading->show();
    // The loading view stays up until the completion handler closes it; this method itself does
    // not wait for the data.
    QYLFileManager::setUpInitialDataWithCompletionHandler([loading]() { loading->close(); });
}

void QYLAppDelegate::setupHomeScreen()
{
    UserDefaults &defaults = UserDefaults::standard();
    // The last folder: the home folder joined with the stored relative path.
    auto lastFolder = std::make_shared<QYLEntityFile>();
    const QString relative = defaults.stringForKey(QStringLiteral("LastFolderPath"));
    // An empty stored path gives the home folder itself, since filePath of an empty name is the
    // directory. "Books/../Work" becomes Work under home once cleaned.
    lastFolder->setPath(QDir::cleanPath(QDir(AppPaths::home()).filePath(relative)));
    lastFolder->setDocumentType(defaults.integerForKey(QStringLiteral("LastFolderType")));

    // The library's manager watches its root from this (the main) thread.
    QYLLocalFileManager::defaultManager();
    m_homeVC = new QYLHomeViewController;

    auto *menu = new QYLLeftMenuViewController;
    menu->setHomeViewController(m_homeVC);
    auto *menuNavigation = new NavigationController(menu);

    auto *sidePanel = new QYLSidePanelController;
    sidePanel->setWantsFullScreenLayout(false);
    sidePanel->setAllowLeftOverpan(false);
    if (DeviceProfile::current().isTablet()) {
        sidePanel->setLeftFixedWidth(220);
        sidePanel->setRecognizesPanGesture(false);
        sidePanel->setLeftPanel(nullptr);
        // The menu lives on, unused, for the rest of the run.
        menuNavigation->setParent(sidePanel);
        // An explicit hide is needed: Qt shows a child widget along with its parent unless the
        // child was hidden by a call.
        menuNavigation->hide();
    } else {
        sidePanel->setLeftPanel(menuNavigation);
        sidePanel->setLeftFixedWidth(200);
    }
    sidePanel->setShouldResizeLeftPanel(true);
    sidePanel->setBounceOnCenterPanelChange(false);
    sidePanel->setBounceOnSidePanelOpen(false);

    auto *flip = new QYLFlipNavigationController(m_homeVC);
    flip->setBackgroundColor(kFlipBackground);
    sidePanel->setCenterPanel(flip);

    // Deletes the loading screen. From here on sidePanelController() finds the frame, and the
    // steps below can present things over a complete window.
    m_window->setRootWidget(sidePanel);

    // Remembered before the URL is cleared, because the decision about the last working file
    // further down still depends on it.
    const bool openInPending = m_fileToOpenFromOpenIn.isValid();
    if (openInPending) {
        handleOpenIn(m_fileToOpenFromOpenIn);
        m_fileToOpenFromOpenIn.clear();
    } else {
        checkInboxFolder();
    }

    // Comes before the last file is reopened, so the home screen already stands in its folder. It
    // also happens when a handed-over file is pending.
    if (lastFolder->documentType() != 2 && !lastFolder->path().isEmpty()) m_homeVC->goInFolder(lastFolder);

    if (!defaults.boolForKey(QStringLiteral("QYLDontOpenLastWorkingFile"))) {
        QYLEntityFilePtr last = QYLRecentManager::lastWorkingFile();
        // A handed-over file takes precedence: the last working file is not opened on top of its
        // import.
        if (!openInPending && last) m_homeVC->openLastWorkingFile(last);
    }

    if (!m_remoteNotificationInLaunching.isEmpty()) {
        QVariantMap payload;
        for (const char *key : {"aps", "alert", "action", "link"}) {
            const QString k = QString::fromLatin1(key);
            // Absent keys are left out, not inserted empty: remoteNotificationMessage looks only
            // at whether "aps" exists, so an empty one would hide the text under "alert".
            if (m_remoteNotificationInLaunching.contains(k)) payload.insert(k, m_remoteNotificationInLaunching.value(k));
        }
        // Cleared before the alert is shown, so building the home screen again does not repeat the
        // notification.
        m_remoteNotificationInLaunching.clear();
        handleRemoteNotification(payload);
    }
}

QYLSidePanelController *QYLAppDelegate::sidePanelController() const
{
    // Null while the loading screen is still the root, as the cast then fails, and null once the
    // window is gone.
    return m_window ? qobject_cast<QYLSidePanelController *>(m_window->rootWidget()) : nullptr;
}

// ---- remote notifications ----

void QYLAppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token)
{
    QYLHostedBackend::shared().setInstallationDeviceToken(token);
    QYLHostedBackend::shared().saveInstallationInBackground();
}

void QYLAppDelegate::applicationDidReceiveRemoteNotification(const QVariantMap &payload)
{
    handleRemoteNotification(payload);
}

// Once "aps" is present the outer "alert" is ignored. {aps: {alert: "Hi"}, alert: "Old"} gives
// "Hi"; {aps: 5, alert: "Old"} gives an empty text; without aps the result is "Old".
QString QYLAppDelegate::remoteNotificationMessage(const QVariantMap &payload)
{
    const QString apsKey = QStringLiteral("aps");
    if (!payload.contains(apsKey)) return payload.value(QStringLiteral("alert")).toString();
    const QVariant aps = payload.value(apsKey);
    switch (aps.typeId()) {
    case QMetaType::QString:
        return aps.toString();
    case QMetaType::QVariantMap:
        return aps.toMap().value(QStringLiteral("alert")).toString();
    case QMetaType::QVariantHash:
        return aps.toHash().value(QStringLiteral("alert")).toString();
    default:
        return QString();
    }
}

// The scheme and the host are both tested: a file link fails on its scheme, and an http link that
// has only a path fails on its missing host.
bool QYLAppDelegate::isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void QYLAppDelegate::handleRemoteNotification(const QVariantMap &payload)
{
    const QString message = remoteNotificationMessage(payload);
    const QString action = payload.value(QStringLiteral("action")).toString();
    const QString link = payload.value(QStringLiteral("link")).toString();
    auto *alert = new AlertView(Util::productTitle(), message, nullptr, QYLLocalized("No"), {QYLLocalized("Yes")},
                                m_window ? static_cast<QWidget *>(m_window.data()) : UtilUI::topMostController());
    alert->setObjectName(QStringLiteral("RemoteNotificationAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The alert is not modal to this call, which returns at once. The strings are captured by
    // value because the payload may be gone when a button is tapped.
    alert->setButtonHandler([action, link](AlertView *view, int index) {
        if (index == view->cancelButtonIndex()) return;
        // Opening waits until the button handler has returned. The inner lambda holds its own
        // copies and never touches the alert, which deletes itself on closing.
        dispatchMainAsync([action, link]() {
            if (action != QLatin1String("openlink")) return;
            // Strict parsing leaves a malformed link invalid, for example one with a bare space,
            // so isOpenableLink rejects it; the tolerant mode would repair it and let it through.
            const QUrl url(link, QUrl::StrictMode);
            if (isOpenableLink(url)) urlOpener()(url);
        });
    });
    alert->show();
}

// ---- life cycle ----

void QYLAppDelegate::handleApplicationStateChange(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
        // Minimising and the platform's own hidden state can both arrive for one event; the second
        // finds the state already set and stops here.
        if (m_state == ApplicationState::Background) return;
        // Set before the call, because applicationDidEnterBackground posts its notification only
        // if the state is already Background.
        m_state = ApplicationState::Background;
        applicationDidEnterBackground();
        return;
    }
    const bool fromBackground = m_state == ApplicationState::Background;
    const ApplicationState next = state == Qt::ApplicationActive ? ApplicationState::Active : ApplicationState::Inactive;
    const bool becomesActive = next == ApplicationState::Active && m_state != ApplicationState::Active;
    // Stored before the events run, so code they reach reads the new state from
    // applicationState(); the two flags above had to be taken from the old one.
    m_state = next;
    if (fromBackground) applicationWillEnterForeground();
    if (becomesActive) applicationDidBecomeActive();
}

void QYLAppDelegate::applicationDidEnterBackground()
{
    noteTerminationDate();
    if (m_state == ApplicationState::Background) {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLApplicationDidEnterBackground));
        UserDefaults::standard().synchronize();
    }
}

void QYLAppDelegate::applicationWillEnterForeground() { QYLRatingPrompt::shared().appEnteredForeground(true); }

// Runs on each change to Active, so losing and regaining the focus starts another sync, not just a
// return from the background.
void QYLAppDelegate::applicationDidBecomeActive()
{
    QYLVersionCheck::shared().checkVersionDaily();
    QYLRatingPrompt::shared().appEnteredForeground(true);
    QYLCManager::performFullSyncForAllCloud();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLApplicationDidBecomeActive));
}

void QYLAppDelegate::quitApplication()
{
    if (m_window) m_window->closeOpenDocuments();
    QCoreApplication::quit();
}

void QYLAppDelegate::applicationWillTerminate()
{
    // Covers a quit that bypassed quitApplication, such as the window's Quit key. After
    // quitApplication this is a second pass, so closing must tolerate documents that are already
    // closed.
    if (m_window) m_window->closeOpenDocuments();
    noteTerminationDate();
    m_settingsObserver.reset();
}

void QYLAppDelegate::applicationDidReceiveMemoryWarning() { noteTerminationDate(); }

// ---- settings ----

void QYLAppDelegate::settingsChanged(const QYLNotification &notification)
{
    const QString key = QStringLiteral("QYLDisplayFileExtension");
    // The notification's object is the name of the changed setting and its userInfo holds the new
    // value under that same name. A missing value reads as false.
    if (notification.object.toString() != key) return;
    QYLGlobalState::shareState().setDisplayFileExt(notification.userInfo.value(key).toBool());
}

// ---- handed-over files ----

bool QYLAppDelegate::applicationHandleOpenURL(const QUrl &url)
{
    return QYLOpenInImporter::shared().applicationHandleOpenURL(url);
}

bool QYLAppDelegate::handleOpenIn(const QUrl &fileUrl) { return QYLOpenInImporter::shared().handleOpenIn(fileUrl); }

// The folder picker's answers are only passed on; the import they belong to is kept by the shared
// importer, not here.
void QYLAppDelegate::QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                               const QYLEntityFilePtr &folder)
{
    QYLOpenInImporter::shared().QYLFolderTreeVCOnFinishMovingAndCopyFiles(picker, actionType, folder);
}

void QYLAppDelegate::folderTreeVCDidCancel(QYLFolderTreeVC *picker)
{
    QYLOpenInImporter::shared().folderTreeVCDidCancel(picker);
}

// ---- storage choice ----

bool QYLAppDelegate::iCloudIsAvailable() { return QYLFileManager::cloudContainerAvailable(); }

void QYLAppDelegate::showCloudAlertView()
{
    auto *options = new QYLStorageOptionVC;
    options->setDelegate(this);
    options->setWindowTitle(QYLLocalized("Storage Options"));
    QYLFormSheet::present(m_window ? m_window->rootWidget() : nullptr, new NavigationController(options), true);
}

void QYLAppDelegate::storageOptionDidSelect(QYLStorageOptionVC *controller, int option)
{
    QYLFormSheet::dismiss(controller, true);
    // Option 0 fills the local library as a first run does; any other number takes the iCloud path
    // below.
    if (option == 0) {
        importInitData();
        return;
    }
    VUQLoadingView *loading = VUQLoadingView::defaultLoadingView()->loadingTitle(QYLLocalized("Setting up iCloud..."));
    loading->show();
    QYLFileManager::defaultManager()->storeDataInCloud(true, true, [loading](const QUrl &url, const QYLError &error) {
        // The loading view goes first so that it cannot cover the alert. The alert needs both an
        // empty URL and an error: a result with a URL counts as done even if an error came along.
        loading->close();
        if (url.isEmpty() && !error.isNull())
            UtilUI::displayAlertWithMessage(QYLLocalized("Error when settings iCloud. Please try again later."), 0);
    });
}
