#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "widgets/AlertView.h"
#include "store/QYLCManager.h"
#include "store/QYLLocalFileManager.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include <QApplication>
#include <QDialog>

void LaunchFixture::SetUp()
{
    TestSupport::freshHome();
    UserDefaults::resetStandard();
    // The library's manager lives for the process; it watches this test's library.
    QYLLocalFileManager::defaultManager()->rewatchRoot();
    QYLCManager::resetFullSyncRequestCount();
    useIdiom(DeviceProfile::Idiom::Tablet);
}

void LaunchFixture::TearDown()
{
    delegate.reset();
    // Alerts shown without a window (the shared loading alert) stay; close the others.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible()) alert->hide();
    }
    processEvents();
    // Work this test started in the background (a document still opening, an import) ends
    // here, before the next test makes a fresh home; what it hands back comes now too.
    DispatchQueue::drainGlobalQueues();
    processEvents();
    DeviceProfile::resetToMachine();
}

void LaunchFixture::useIdiom(DeviceProfile::Idiom idiom)
{
    DeviceProfile profile = DeviceProfile::fromMachine();
    profile.idiom = idiom;
    DeviceProfile::setCurrent(profile);
}

QYLAppDelegate *LaunchFixture::launch(const QVariantMap &options)
{
    delegate = std::make_unique<QYLAppDelegate>();
    EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(options));
    processEvents();
    return delegate.get();
}

void LaunchFixture::quit()
{
    if (delegate) delegate->applicationWillTerminate();
    delegate.reset();
    processEvents();
    UserDefaults::resetStandard();
}

QYLAppDelegate *LaunchFixture::relaunch(const QVariantMap &options)
{
    quit();
    return launch(options);
}

void LaunchFixture::processEvents(int ms)
{
    TestSupport::waitFor([] { return false; }, ms);
}
