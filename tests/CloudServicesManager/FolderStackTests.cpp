// The folder stack every wrapper shares, through a wrapper that records what it is asked to
// list; the factory's answers.
#include "CloudServicesManager/VUQCloudServiceFactory.h"
#include "CloudServicesManager/VUQCloudServicesManager.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include "TestSupport.h"

namespace {

// Checks how the folder stack moves, using a service whose listing only appends the requested
// folder to a list, so a test can compare what was asked for with the stack that is left. The
// fixture removes the stored stack and makes a fresh service before each test, so saved state does
// not pass from one test to the next. Two tests send a call-back from a worker thread, once to a
// live delegate and once to a destroyed one. The factory test stands apart and needs no service.
class RecordingService : public VUQCloudServicesManager {
public:
    QString serviceName() const override { return QStringLiteral("Recorder"); }
    QString rootPath() const override { return QStringLiteral("root-id"); }
    void listFilesWithFolder(const QString &folder) override { listed.append(folder); }
    // Sends one call-back the way a wrapper's worker would.
    void reportFromThread()
    {
        // The calling thread blocks in wait() until the lambda has run, so the thread object can
        // be deleted at once. A call-back meant for the main thread can therefore arrive only
        // after this method has returned and the caller lets events run.
        QThread *t = QThread::create([this] {
            notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidChangeData(this); });
        });
        t->start();
        t->wait();
        delete t;
    }
    QStringList listed;

protected:
    // The constructor is protected, so the object has to come from make() in the base class, which
    // needs this friendship to construct it.
    friend class VUQCloudServicesManager;
    RecordingService() = default;
};

struct ThreadDelegate : VUQCloudServicesManagerDelegate {
    void cloudServicesManagerDidChangeData(VUQCloudServicesManager *) override
    {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++calls;
    }
    bool onMain = false;
    int calls = 0;
};

class FolderStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This is the key the service saves its stack under, "Service" followed by its name. A
        // stack left here by an earlier test would be loaded in place of the root.
        UserDefaults::standard().removeObject(QStringLiteral("ServiceRecorder"));
        service = VUQCloudServicesManager::make<RecordingService>();
    }
    std::unique_ptr<RecordingService> service;
};

TEST_F(FolderStackTest, StartsWithTheWrappersOwnRoot)
{
    EXPECT_EQ(service->trackerList(), QStringList{QStringLiteral("root-id")});
    EXPECT_EQ(VUQCloudServicesManager::create()->trackerList(), QStringList{AppPaths::documents()});
    EXPECT_EQ(service->trackerSavedKey(), QStringLiteral("ServiceRecorder"));
}

TEST_F(FolderStackTest, GotoRootPathAtTheRootListsNothing)
{
    EXPECT_FALSE(service->gotoRootPath());
    EXPECT_TRUE(service->listed.isEmpty());
    EXPECT_EQ(service->trackerList().size(), 1);
}

TEST_F(FolderStackTest, GotoRootPathElsewhereListsTheRoot)
{
    service->setTrackerList({QStringLiteral("root-id"), QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(service->gotoRootPath());
    EXPECT_EQ(service->listed, QStringList{QStringLiteral("root-id")});
    EXPECT_EQ(service->trackerList(), QStringList{QStringLiteral("root-id")});
    // A stack of one that is not the root also goes back to it.
    service->listed.clear();
    service->setTrackerList({QStringLiteral("elsewhere")});
    EXPECT_TRUE(service->gotoRootPath());
    EXPECT_EQ(service->listed, QStringList{QStringLiteral("root-id")});
}

TEST_F(FolderStackTest, DoBackAtTheRootListsTheRootAgain)
{
    service->doBack();
    EXPECT_EQ(service->listed, QStringList{QStringLiteral("root-id")});
    EXPECT_EQ(service->trackerList(), QStringList{QStringLiteral("root-id")});
    // From root-id, a, b, going back drops b and lists a, which leaves two elements. At the root
    // above there was nothing to drop, so the root stayed and was listed again.
    service->setTrackerList({QStringLiteral("root-id"), QStringLiteral("a"), QStringLiteral("b")});
    service->doBack();
    EXPECT_EQ(service->listed.last(), QStringLiteral("a"));
    EXPECT_EQ(service->trackerList().size(), 2);
}

TEST_F(FolderStackTest, LoadTrackerListWithNothingStoredKeepsTheRoot)
{
    service->loadTrackerList();
    EXPECT_EQ(service->trackerList(), QStringList{QStringLiteral("root-id")});
}

TEST_F(FolderStackTest, StoredListIsRestoredAndRefreshListsItsLastElement)
{
    // The element with a slash must come back as one element and not as two. The single element
    // differs from the root, so a restored stack cannot be mistaken for the one a new service
    // starts with.
    const QStringList cases[] = {{QStringLiteral("root-id"), QStringLiteral("x"), QStringLiteral("y/z")},
                                 {QStringLiteral("only")}};
    for (const QStringList &stack : cases) {
        service->setTrackerList(stack);
        service->saveTrackerList();
        UserDefaults::resetStandard();   // read back from the file
        // A second service starts with its own root, so a matching stack can only have come from
        // the saved value and not from the first service's memory.
        auto other = VUQCloudServicesManager::make<RecordingService>();
        other->loadTrackerList();
        EXPECT_EQ(other->trackerList(), stack);
        other->refresh();
        EXPECT_EQ(other->listed, QStringList{stack.last()});
    }
}

TEST_F(FolderStackTest, CallBacksFromAnotherThreadArriveOnTheMainThread)
{
    ThreadDelegate delegate;
    service->setDelegate(&delegate);
    service->reportFromThread();
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate.calls == 1; }));
    EXPECT_TRUE(delegate.onMain);
}

TEST_F(FolderStackTest, AGoneDelegateGetsNothing)
{
    auto delegate = std::make_unique<ThreadDelegate>();
    service->setDelegate(delegate.get());
    // The delegate is destroyed without being taken off the service first, and the service must
    // notice this by itself and answer null.
    delegate.reset();
    EXPECT_EQ(service->delegate(), nullptr);
    service->reportFromThread();   // must not reach the destroyed delegate
    // Gives a call-back that was queued for the main thread the chance to run while the test can
    // still see the harm.
    QCoreApplication::processEvents();
}

TEST(CloudServiceFactory, TypesAndItems)
{
    // 6 and 11 are the numbers just below and just above the supported range of 7 to 10.
    for (int type : {6, 11}) {
        EXPECT_EQ(VUQCloudServiceFactory::cloudServiceManagerWithType(type), nullptr) << type;
        EXPECT_FALSE(VUQCloudServiceFactory::isSupportedCloudService(type)) << type;
    }
    for (int type : {7, 8, 9, 10}) EXPECT_TRUE(VUQCloudServiceFactory::isSupportedCloudService(type)) << type;
    const QList<VUQCloudServiceItem> items = VUQCloudServiceFactory::supportedCloudServices();
    ASSERT_EQ(items.size(), 4);
    const struct { int type; const char *name; const char *icon; } expected[] = {
        {7, "Dropbox", "dropbox_icon"}, {8, "Google Drive", "google_drive_icon"},
        {9, "OneDrive", "sky_drive_icon"}, {10, "Box", "box_icon"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].type(), expected[i].type);
        EXPECT_EQ(items[i].name(), QLatin1String(expected[i].name));
        EXPECT_EQ(items[i].iconName(), QLatin1String(expected[i].icon));
    }
}

}
