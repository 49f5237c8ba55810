// The document tab container over stand-in viewers: the stored open-tab list and its tabs,
// saving and closing the tab that is left, the position writes, the save when the
// application goes to the background, the return to the library and corrupt stored lists.
#include "SyncCountingStore.h"
#include "TestSupport.h"
#include "frame/QYLProgressOverlay.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLDocumentTabsView.h"
#include "panels/QYLInteractionGuard.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLRecentManager.h"
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kList = QStringLiteral("RecentOpenTabsArray");

// A viewer that records what the container asks of it.
class FakeViewer : public QYLBaseDocumentViewController {
public:
    FakeViewer(const QYLEntityFilePtr &file, int page) : page(page) { setFile(file); }
    bool hasChange() const override { return changed; }
    void saveChangeWithOption(int option, const SaveCompletion &completion) override
    {
        options.append(option);
        if (holdSaves) {
            pending = completion;
            return;
        }
        changed = false;
        if (completion) completion(answer);
    }
    void closeDocument() override { ++closes; }
    void closeManagedDocument() override { ++managedCloses; }
    void finishSave(bool saved)
    {
        changed = !saved;
        if (auto c = std::exchange(pending, {})) c(saved);
    }
    int page;
    bool changed = false;
    bool holdSaves = false;
    bool answer = true;
    QList<int> options;
    int closes = 0;
    int managedCloses = 0;
    SaveCompletion pending;
};

class FakeTabs : public QYLDocumentTabBarController {
public:
    explicit FakeTabs(const QYLEntityFilePtr &file, QWidget *parent = nullptr)
        : QYLDocumentTabBarController(file, [](const QYLEntityFilePtr &f, int page, bool) { return new FakeViewer(f, page); }, parent)
    {
    }
    FakeViewer *viewer(int i) const { return static_cast<FakeViewer *>(documentControllers().value(i)); }
};

class TabContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        AppPaths::ensureFolders();
        window = std::make_unique<QWidget>();
        window->resize(1024, 700);
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override
    {
        tabs = nullptr;
        window.reset();
        Clock::setManual(false);
        QTest::qWait(10);
    }
    static QString file(const QString &name)
    {
        const QString path = QDir(AppPaths::documents()).filePath(name);
        if (!QFileInfo::exists(path)) TestSupport::writeFile(path, QByteArray("%PDF-1.4\n%%EOF\n"));
        return path;
    }
    static QYLEntityFilePtr entity(const QString &name, int type = 1)
    {
        auto e = std::make_shared<QYLFileItem>(file(name), false);
        e->setDocumentType(type);
        return e;
    }
    static QVariantMap entry(const QString &name, int store = 1)
    {
        return QVariantMap{{QStringLiteral("Path"), QYLRecentManager::abbreviatePath(file(name))},
                           {QStringLiteral("Page"), 0},
                           {QStringLiteral("Store"), store}};
    }
    static QStringList storedNames()
    {
        QStringList out;
        for (const QVariant &v : QYLDocumentTabBarController::recentPaths())
            out << QFileInfo(v.toMap().value(QStringLiteral("Path")).toString()).fileName();
        return out;
    }
    FakeTabs *make(const QYLEntityFilePtr &f)
    {
        tabs = new FakeTabs(f, window.get());
        window->layout()->addWidget(tabs);
        window->show();
        QTest::qWait(5);
        return tabs;
    }
    // The strip, the controllers and the stored list: one length, one order.
    void expectInStep(const char *step)
    {
        QYLDocumentTabBarController::waitForPendingListWrites();
        const QStringList stored = storedNames();
        QStringList strip, controllers;
        for (BHTabView *t : tabs->tabsContainerView()->tabViews()) strip << t->title();
        for (QYLBaseDocumentViewController *c : tabs->documentControllers()) controllers << (c ? c->file()->fileName() : QString());
        EXPECT_EQ(strip, stored) << step;
        EXPECT_EQ(controllers, stored) << step;
    }
    QStringList names() const
    {
        QStringList out;
        for (QYLBaseDocumentViewController *c : tabs->documentControllers()) out << c->file()->fileName();
        return out;
    }
    void clickTab(int index)
    {
        BHTabView *tab = tabs->tabsContainerView()->tabViews().at(index);
        QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, QPoint(20, 18));
    }
    void clickCross(int index)
    {
        BHTabView *tab = tabs->tabsContainerView()->tabViews().at(index);
        QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, tab->closeButtonFrame().center().toPoint());
    }
    static void store(const QVariant &list)
    {
        UserDefaults::standard().setObject(kList, list);
    }

    std::unique_ptr<QWidget> window;
    QPointer<FakeTabs> tabs;
};

TEST_F(TabContainerTest, ADocumentWithAnEntryMovesToTheFrontWithoutASecondTab)
{
    store(QVariantList{ entry(QStringLiteral("A.pdf")), entry(QStringLiteral("B.pdf")) });
    make(entity(QStringLiteral("B.pdf")));
    EXPECT_EQ(names(), QStringList({ QStringLiteral("B.pdf"), QStringLiteral("A.pdf") }));
    EXPECT_EQ(tabs->tabsContainerView()->selectedIndex(), 0);
    EXPECT_EQ(tabs->selectedDocument(), tabs->viewer(0));
    EXPECT_EQ(tabs->contentView(), tabs->viewer(0));
    EXPECT_EQ(tabs->viewer(1)->parentWidget(), nullptr) << "only the selected tab's controller is attached";
    expectInStep("creation");
}

TEST_F(TabContainerTest, TheSamePathInTwoStoresGivesTwoTabs)
{
    make(entity(QStringLiteral("A.pdf"), 1));
    tabs->openNextToCurrentTabWithFile(entity(QStringLiteral("A.pdf"), 3));
    ASSERT_EQ(tabs->documentControllers().size(), 2);
    EXPECT_EQ(tabs->viewer(0)->file()->documentType(), 1);
    EXPECT_EQ(tabs->viewer(1)->file()->documentType(), 3);
    const QVariantList list = QYLDocumentTabBarController::recentPaths();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].toMap().value(QStringLiteral("Store")).toInt(), 3);
    expectInStep("two stores");
}

TEST_F(TabContainerTest, OpeningNextToTheSelectedTabInsertsOrMoves)
{
    struct Case { const char *opened; QStringList expected; int selected; };
    const Case cases[] = {
        { "D.pdf", { "A.pdf", "B.pdf", "D.pdf", "C.pdf" }, 2 },
        { "A.pdf", { "B.pdf", "C.pdf", "A.pdf" }, 2 },
        { "C.pdf", { "A.pdf", "B.pdf", "C.pdf" }, 2 },
    };
    for (const Case &c : cases) {
        store(QVariantList{ entry(QStringLiteral("A.pdf")), entry(QStringLiteral("B.pdf")), entry(QStringLiteral("C.pdf")) });
        make(nullptr);
        clickTab(1);
        ASSERT_EQ(tabs->selectedDocument()->file()->fileName(), QStringLiteral("B.pdf"));
        tabs->openNextToCurrentTabWithFile(entity(QString::fromLatin1(c.opened)));
        QTest::qWait(5);
        EXPECT_EQ(names(), c.expected) << c.opened;
        EXPECT_EQ(tabs->tabsContainerView()->selectedIndex(), c.selected) << c.opened;
        EXPECT_EQ(tabs->selectedDocument()->file()->fileName(), QString::fromLatin1(c.opened));
        expectInStep(c.opened);
        delete tabs.data();
    }
    // The selected tab is the last: a tab before it moves to the end.
    store(QVariantList{ entry(QStringLiteral("A.pdf")), entry(QStringLiteral("B.pdf")), entry(QStringLiteral("C.pdf")) });
    make(nullptr);
    clickTab(2);
    tabs->openNextToCurrentTabWithFile(entity(QStringLiteral("A.pdf")));
    QTest::qWait(5);
    EXPECT_EQ(names(), QStringList({ QStringLiteral("B.pdf"), QStringLiteral("C.pdf"), QStringLiteral("A.pdf") }));
    EXPECT_EQ(tabs->selectedDocument()->file()->fileName(), QStringLiteral("A.pdf"));
    expectInStep("move to the end");
}

TEST_F(TabContainerTest, ANewEntryGivesPageZeroZoomOneAndTheZeroOffset)
{
    make(entity(QStringLiteral("A.pdf")));
    const QVariantMap stored = QYLDocumentTabBarController::recentPaths().value(0).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("Page")).toInt(), 0);
    EXPECT_FALSE(stored.contains(QStringLiteral("Zoom")));
    EXPECT_FALSE(stored.contains(QStringLiteral("Offset")));
    EXPECT_EQ(stored.value(QStringLiteral("Path")).toString(), QStringLiteral("~/Documents/A.pdf"));
    qint64 page = -1;
    double zoom = 0;
    QPointF offset(5, 5);
    tabs->getSelectedPageInfo(&page, &zoom, &offset);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(zoom, 1.0);
    EXPECT_EQ(offset, QPointF());
    tabs->setSelectedPage(4, 1.5, QPointF(12.5, -3));
    tabs->getSelectedPageInfo(&page, &zoom, &offset);
    EXPECT_EQ(page, 4);
    EXPECT_EQ(zoom, 1.5);
    EXPECT_EQ(offset, QPointF(12.5, -3));
    EXPECT_EQ(QYLDocumentTabBarController::recentPaths().value(0).toMap().value(QStringLiteral("Offset")).toString(),
              QStringLiteral("{12.5, -3}"));
}

TEST_F(TabContainerTest, ADeletedFilesEntryIsDroppedAtCreation)
{
    store(QVariantList{ entry(QStringLiteral("A.pdf")), entry(QStringLiteral("Gone.pdf")), entry(QStringLiteral("C.pdf")) });
    QFile::remove(file(QStringLiteral("Gone.pdf")));
    make(nullptr);
    EXPECT_EQ(names(), QStringList({ QStringLiteral("A.pdf"), QStringLiteral("C.pdf") }));
    expectInStep("deleted file");
}

TEST_F(TabContainerTest, CorruptStoredListsLoadWithoutACrash)
{
    store(QVariantList{ 1, 2, 3 });
    make(nullptr);
    EXPECT_TRUE(tabs->documentControllers().isEmpty());
    delete tabs.data();

    store(QStringLiteral("not a list"));
    make(entity(QStringLiteral("A.pdf")));
    EXPECT_EQ(names(), QStringList({ QStringLiteral("A.pdf") }));
    delete tabs.data();

    QVariantMap badStore = entry(QStringLiteral("B.pdf"), 9);
    QVariantMap textStore = entry(QStringLiteral("C.pdf"));
    textStore.insert(QStringLiteral("Store"), QStringLiteral("1"));
    QVariantMap noPath = entry(QStringLiteral("D.pdf"));
    noPath.remove(QStringLiteral("Path"));
    QVariantMap badOffset = entry(QStringLiteral("E.pdf"));
    badOffset.insert(QStringLiteral("Offset"), QStringLiteral("x"));
    badOffset.insert(QStringLiteral("Zoom"), QStringLiteral("big"));
    badOffset.insert(QStringLiteral("Page"), 3);
    store(QVariantList{ badOffset, badStore, 7, textStore, noPath, QVariantList{ 1 } });
    make(nullptr);
    EXPECT_EQ(names(), QStringList({ QStringLiteral("E.pdf") }));
    qint64 page = 0;
    double zoom = 0;
    QPointF offset(1, 1);
    tabs->getSelectedPageInfo(&page, &zoom, &offset);
    EXPECT_EQ(page, 3);
    EXPECT_EQ(zoom, 1.0);
    EXPECT_EQ(offset, QPointF());
    expectInStep("corrupt entries");
}

TEST_F(TabContainerTest, MoreThanFiftyEntriesAreCutAndAFullListClosesTheDroppedTab)
{
    QVariantList list;
    for (int i = 0; i < 53; ++i) list << entry(QStringLiteral("F%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
    store(list);
    make(nullptr);
    EXPECT_EQ(tabs->documentControllers().size(), 50);
    expectInStep("cut to 50");
    QPointer<FakeViewer> last = tabs->viewer(49);
    last->changed = true;
    tabs->openNextToCurrentTabWithFile(entity(QStringLiteral("New.pdf")));
    QTest::qWait(5);
    EXPECT_EQ(tabs->documentControllers().size(), 50);
    EXPECT_FALSE(names().contains(QStringLiteral("F49.pdf")));
    EXPECT_EQ(names().value(1), QStringLiteral("New.pdf"));
    expectInStep("full list");
    // The dropped tab was saved first, as a close from the strip does, then closed.
    QTest::qWait(5);
    EXPECT_FALSE(last) << "its controller went";

    // Creation with a full list: the last entry falls off, with no tab made for it.
    delete tabs.data();
    make(entity(QStringLiteral("Newer.pdf")));
    EXPECT_EQ(tabs->documentControllers().size(), 50);
    EXPECT_EQ(names().first(), QStringLiteral("Newer.pdf"));
    expectInStep("creation with a full list");
}

TEST_F(TabContainerTest, ASwitchSavesTheLeftTabOnTheClockThenClosesIt)
{
    store(QVariantList{ entry(QStringLiteral("A.pdf")), entry(QStringLiteral("B.pdf")), entry(QStringLiteral("C.pdf")) });
    make(nullptr);
    Clock::setManual(true);
    FakeViewer *a = tabs->viewer(0);
    FakeViewer *b = tabs->viewer(1);
    a->changed = true;
    a->holdSaves = true;
    tabs->setSelectedPage(6, 2, QPointF(10, 20));
    clickTab(1);
    EXPECT_EQ(tabs->contentView(), b);
    EXPECT_EQ(a->parentWidget(), nullptr);
    Clock::advance(199);
    EXPECT_TRUE(a->options.isEmpty()) << "not before 0.2 s";
    Clock::advance(1);
    ASSERT_EQ(a->options.size(), 1);
    QYLProgressOverlay *hud = QYLProgressOverlay::overlayFor(window.get());
    ASSERT_TRUE(hud) << "\"Saving...\" while a tab with changes is saved";
    EXPECT_EQ(hud->detailsLabelText(), QStringLiteral("Saving..."));
    EXPECT_EQ(a->closes, 0) << "closed once saved";
    a->finishSave(true);
    EXPECT_EQ(a->closes, 1);
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(window.get()));

    // Leaving a tab without changes shows nothing and closes it.
    clickTab(2);
    Clock::advance(200);
    EXPECT_TRUE(b->options.isEmpty());
    EXPECT_EQ(b->closes, 1);
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(window.get()));

    // Selecting the first tab again finds its stored page.
    clickTab(0);
    qint64 page = 0;
    double zoom = 0;
    QPointF offset;
    tabs->getSelectedPageInfo(&page, &zoom, &offset);
    EXPECT_EQ(page, 6);
    EXPECT_EQ(zoom, 2.0);
    EXPECT_EQ(offset, QPointF(10, 20));
    EXPECT_EQ(tabs->contentView(), a);
    expectInStep("switches");
}

TEST_F(TabContainerTest, TwoSwitchesWithinAFifthOfASecondCloseBothLeftTabs)
{
    store(QVariantList{ entry(QStringLiteral("A.pdf")), entry(QStringLiteral("B.pdf")), entry(QStringLiteral("C.pdf")) });
    make(nullptr);
    Clock::setManual(true);
    FakeViewer *a = tabs->viewer(0);
    FakeViewer *b = tabs->viewer(1);
    a->changed = true;
    b->changed = true;
    clickTab(1);
    Clock::advance(100);
    clickTab(2);
    Clock::advance(250);
    EXPECT_EQ(a->options.size(), 1);
    EXPECT_EQ(b->options.size(), 1);
    EXPECT_EQ(a->closes, 1);
    EXPECT_EQ(b->closes, 1);
    EXPECT_EQ(tabs->viewer(2)->closes, 0);
}

TEST_F(TabContainerTest, ATabClosedFromTheStripIsSavedBeforeItGoes)
{
    store(QVariantList{ entry(QStringLiteral("A.pdf")), entry(QStringLiteral("B.pdf")), entry(QStringLiteral("C.pdf")) });
    make(nullptr);
    Clock::setManual(true);
    QPointer<FakeViewer> a = tabs->viewer(0);
    a->changed = true;
    clickTab(1);
    // Within its 0.2 s the left tab is closed from the strip.
    clickCross(0);
    EXPECT_EQ(a ? a->options.size() : 1, 1);
    QTest::qWait(5);
    EXPECT_FALSE(a);
    EXPECT_EQ(names(), QStringList({ QStringLiteral("B.pdf"), QStringLiteral("C.pdf") }));
    EXPECT_EQ(tabs->selectedDocument()->file()->fileName(), QStringLiteral("B.pdf"));
    expectInStep("closed from the strip");
    Clock::advance(300);
    // Closing the selected tab attaches the new selection.
    clickCross(0);
    EXPECT_EQ(tabs->selectedDocument()->file()->fileName(), QStringLiteral("C.pdf"));
    EXPECT_EQ(tabs->contentView(), tabs->selectedDocument());
    expectInStep("closed the selected");
}

TEST_F(TabContainerTest, APositionWriteQueuedBeforeItsTabClosesChangesNothing)
{
    store(QVariantList{ entry(QStringLiteral("A.pdf")), entry(QStringLiteral("B.pdf")), entry(QStringLiteral("C.pdf")) });
    make(nullptr);
    clickTab(1);
    const QVariantList before = QYLDocumentTabBarController::recentPaths();
    tabs->setSelectedPage(9, 3, QPointF(1, 2));
    clickCross(1);
    QYLDocumentTabBarController::waitForPendingListWrites();
    const QVariantList after = QYLDocumentTabBarController::recentPaths();
    EXPECT_EQ(after, QVariantList({ before[0], before[2] })) << "no other entry took the closed tab's position";
    expectInStep("stale write");
}

TEST_F(TabContainerTest, PositionWritesAgainstMainThreadOpensLoseNoEntry)
{
    make(entity(QStringLiteral("S0.pdf")));
    for (int i = 1; i < 40; ++i) {
        for (int k = 0; k < 5; ++k) tabs->setSelectedPage(i * 10 + k, 1 + k, QPointF(k, i));
        tabs->openNextToCurrentTabWithFile(entity(QStringLiteral("S%1.pdf").arg(i)));
        tabs->setSelectedPage(i, 1, QPointF(i, i));
    }
    QYLDocumentTabBarController::waitForPendingListWrites();
    EXPECT_EQ(QYLDocumentTabBarController::recentPaths().size(), 40);
    expectInStep("stress");
    // Every tab's last write while it was selected landed on its own entry: S(i) was
    // selected for the writes of round i + 1, the last one for its own.
    const QVariantList list = QYLDocumentTabBarController::recentPaths();
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(list[i].toMap().value(QStringLiteral("Page")).toInt(), i == 39 ? 39 : (i + 1) * 10 + 4) << i;
}

TEST_F(TabContainerTest, ABackgroundSaveBlocksInputUntilItAnswersEvenNo)
{
    make(entity(QStringLiteral("A.pdf")));
    auto *button = new QPushButton(QStringLiteral("Probe"), window.get());
    button->setGeometry(0, 600, 100, 40);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    FakeViewer *a = tabs->viewer(0);
    a->changed = true;
    a->holdSaves = true;
    NotificationCenter::defaultCenter().post(QStringLiteral("ApplicationDidEnterBackground"));
    QTest::qWait(5);
    ASSERT_EQ(a->options, QList<int>({ 1 })) << "the whole document, whatever the setting";
    EXPECT_TRUE(tabs->isBackgroundSaving());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    // Back while it runs: the overlay shows.
    NotificationCenter::defaultCenter().post(QStringLiteral("ApplicationDidBecomeActive"));
    QTest::qWait(5);
    EXPECT_TRUE(tabs->backgroundSavingHUD());
    a->finishSave(false);
    EXPECT_FALSE(tabs->isBackgroundSaving());
    EXPECT_FALSE(tabs->backgroundSavingHUD());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "input comes back whatever the save answers";

    // Without changes nothing happens.
    a->changed = false;
    NotificationCenter::defaultCenter().post(QStringLiteral("ApplicationDidEnterBackground"));
    QTest::qWait(5);
    EXPECT_FALSE(QYLInteractionGuard::isIgnoringInteractionEvents());
    EXPECT_EQ(a->options.size(), 1);
}

TEST_F(TabContainerTest, TheExpiryTimerGivesInputBack)
{
    make(entity(QStringLiteral("A.pdf")));
    Clock::setManual(true);
    FakeViewer *a = tabs->viewer(0);
    a->changed = true;
    a->holdSaves = true;
    tabs->applicationDidEnterBackground();
    tabs->applicationDidBecomeActive();
    EXPECT_TRUE(QYLInteractionGuard::isIgnoringInteractionEvents());
    Clock::advance(QYLDocumentTabBarController::kBackgroundSaveExpiryMs - 1);
    EXPECT_TRUE(QYLInteractionGuard::isIgnoringInteractionEvents());
    Clock::advance(1);
    EXPECT_FALSE(QYLInteractionGuard::isIgnoringInteractionEvents());
    EXPECT_FALSE(tabs->backgroundSavingHUD());
    EXPECT_FALSE(tabs->isBackgroundSaving());
    // The save goes on; its late answer changes nothing.
    a->finishSave(true);
    EXPECT_FALSE(QYLInteractionGuard::isIgnoringInteractionEvents());
}

TEST_F(TabContainerTest, TheBackButtonClearsTheLastWorkingDocumentClosingTheLastTabKeepsIt)
{
    QYLEntityFilePtr a = entity(QStringLiteral("A.pdf"));
    make(a);
    QTest::qWait(5);
    ASSERT_TRUE(QYLRecentManager::lastWorkingFile());
    QSignalSpy left(tabs.data(), &QYLDocumentTabBarController::didLeaveDocument);
    tabs->backButtonPress();
    EXPECT_EQ(left.size(), 1);
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("LastWorkingDocument")));
    EXPECT_EQ(tabs->viewer(0)->closes, 1);
    delete tabs.data();

    make(a);
    QTest::qWait(5);
    ASSERT_TRUE(QYLRecentManager::lastWorkingFile());
    QSignalSpy left2(tabs.data(), &QYLDocumentTabBarController::didLeaveDocument);
    clickCross(0);
    EXPECT_EQ(left2.size(), 1) << "closing the last tab returns to the library";
    EXPECT_TRUE(QYLRecentManager::lastWorkingFile());
}

TEST_F(TabContainerTest, DropboxAndDriveAccountsAreLockedWhileOpenAndSyncedOnReturn)
{
    // A linked Dropbox store counts the full syncs asked of it.
    InstalledSyncCountingStore dropbox;
    std::vector<std::shared_ptr<QYLCManager>> managers;
    for (QYLDocumentType type : { QYLDocumentTypeDropbox, QYLDocumentTypeGoogleDrive }) {
        auto cloud = std::dynamic_pointer_cast<QYLCloudFileManager>(QYLFileManagerProvider::fileManagerWithType(type));
        ASSERT_TRUE(cloud);
        managers.push_back(cloud->getCloudManager());
        managers.back()->setUserID(QStringLiteral("user%1").arg(type));
    }
    const size_t before0 = managers[0]->lockChangesPollingCalls().size();
    const size_t before1 = managers[1]->lockChangesPollingCalls().size();
    make(entity(QStringLiteral("A.pdf")));
    for (size_t i = 0; i < managers.size(); ++i) {
        const std::vector<bool> calls = managers[i]->lockChangesPollingCalls();
        ASSERT_EQ(calls.size(), (i ? before1 : before0) + 1);
        EXPECT_TRUE(calls.back());
    }
    EXPECT_EQ(dropbox.fullSyncs(), 0);
    tabs->backButtonPress();
    for (size_t i = 0; i < managers.size(); ++i) {
        const std::vector<bool> calls = managers[i]->lockChangesPollingCalls();
        ASSERT_EQ(calls.size(), (i ? before1 : before0) + 2);
        EXPECT_FALSE(calls.back());
    }
    EXPECT_EQ(dropbox.fullSyncs(), 1);
    for (const auto &m : managers) m->setUserID(QString());
}

TEST_F(TabContainerTest, AMemoryWarningClosesTheDocumentsOfTabsNotShown)
{
    store(QVariantList{ entry(QStringLiteral("A.pdf")), entry(QStringLiteral("B.pdf")) });
    make(nullptr);
    tabs->didReceiveMemoryWarning();
    EXPECT_EQ(tabs->viewer(0)->managedCloses, 0);
    EXPECT_EQ(tabs->viewer(1)->managedCloses, 1);
}

TEST_F(TabContainerTest, TabColoursFollowTheFileKind)
{
    struct Case { const char *name; QColor colour; };
    const Case cases[] = {
        { "a.pdf", QColor(223, 52, 52) }, { "a.docx", QColor(29, 112, 183) }, { "a.rtfd.zip", QColor() },
        { "a.rtfd", QColor(29, 112, 183) }, { "a.xlsx", QColor(57, 169, 53) }, { "a.ppt", QColor(207, 69, 37) },
        { "a.pages", QColor(255, 132, 0) }, { "a.numbers", QColor(11, 211, 24) }, { "a.key", QColor(29, 98, 240) },
        { "a.txt", QColor() },
    };
    for (const Case &c : cases) {
        QYLFileItem item(QDir(AppPaths::documents()).filePath(QString::fromLatin1(c.name)), false);
        EXPECT_EQ(QYLDocumentTabBarController::tabColorForFile(item), c.colour) << c.name;
    }
}

}
