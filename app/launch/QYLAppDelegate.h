#pragma once
// The application delegate: launch, the home frame, the life-cycle events, remote
// notifications and the reaction to setting changes. One instance per process run,
// made by the entry point (tests make one after another).
#include "library/QYLFolderTreeVC.h"
#include "library/QYLStorageOptionVC.h"
#include "platform/NotificationCenter.h"
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class QYLMainWindow;
class QYLHomeViewController;
class QYLSidePanelController;

// Key of the launch options that holds a remote-notification payload.
inline constexpr const char *kQYLLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char *kQYLApplicationDidEnterBackground = "ApplicationDidEnterBackground";
inline constexpr const char *kQYLApplicationDidBecomeActive = "ApplicationDidBecomeActive";

class QYLAppDelegate : public QObject, public QYLStorageOptionDelegate, public QYLFolderTreeVCDelegate {
    Q_OBJECT
public:
    // The application's states as the life-cycle events see them.
    enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
    using URLOpener = std::function<bool(const QUrl &url)>;

    explicit QYLAppDelegate(QObject *parent = nullptr);
    ~QYLAppDelegate() override;

    // The delegate of the running application, or nullptr.
    static QYLAppDelegate *applicationDelegate();

    // The launch sequence. Answers true.
    bool applicationDidFinishLaunchingWithOptions(const QVariantMap &launchOptions = {});

    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token);
    void applicationDidReceiveRemoteNotification(const QVariantMap &payload);
    // Shows the notification's message with "No" and "Yes"; "Yes" opens the link of
    // an "openlink" action when it is a web link.
    void handleRemoteNotification(const QVariantMap &payload);
    static QString remoteNotificationMessage(const QVariantMap &payload);
    // Only http and https links with a host are opened.
    static bool isOpenableLink(const QUrl &url);
    // How links are opened (the desktop's browser unless replaced).
    static void setURLOpener(URLOpener opener);

    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    // The application's Quit: closes the open document as closing the window does (the open
    // editor commits, the changes are saved into the file), then ends the event loop.
    void quitApplication();
    // Also closes the open document, whatever ended the event loop.
    void applicationWillTerminate();
    void applicationDidReceiveMemoryWarning();
    ApplicationState applicationState() const { return m_state; }
    // Turns a change of the platform's application state into the life-cycle events.
    void handleApplicationStateChange(Qt::ApplicationState state);

    // The platform's open-URL entry: sign-in returns and handed-over files. Answers true.
    bool applicationHandleOpenURL(const QUrl &url);
    // Offers a handed-over file for import: shows the folder picker. Answers true.
    bool handleOpenIn(const QUrl &fileUrl);
    void QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                    const QYLEntityFilePtr &folder) override;
    void folderTreeVCDidCancel(QYLFolderTreeVC *picker) override;

    void registerUserDefaultDefaultValue();
    void setupWindowAndRootView();
    void setupDefaultManagerInBackground();
    void setupHomeScreen();
    void setupInFirstTimeIfNeeded();
    void importInitData();
    void checkInboxFolder() {}
    void checkAppTerminateNormallyOrNot() {}

    void settingsChanged(const QYLNotification &notification);

    void showCloudAlertView();
    void storageOptionDidSelect(QYLStorageOptionVC *controller, int option) override;
    static bool iCloudIsAvailable();

    QYLMainWindow *window() const;
    bool isFirstRun() const { return m_isFirstRun; }
    QUrl fileToOpenFromOpenIn() const { return m_fileToOpenFromOpenIn; }
    void setFileToOpenFromOpenIn(const QUrl &url) { m_fileToOpenFromOpenIn = url; }
    QYLHomeViewController *homeVC() const;
    QYLSidePanelController *sidePanelController() const;

private:
    QPointer<QYLMainWindow> m_window;
    bool m_isFirstRun = false;
    QUrl m_fileToOpenFromOpenIn;
    QPointer<QYLHomeViewController> m_homeVC;
    QVariantMap m_remoteNotificationInLaunching;
    ApplicationState m_state = ApplicationState::Inactive;
    QYLObserverToken m_settingsObserver;
    // Cloud sign-ins are kept in memory only when no secret service runs: said once.
    QYLObserverToken m_secretStoreObserver;
};
