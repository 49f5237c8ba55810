/*
 * Runs a whole application inside one test process and drives it through its own widgets. A test
 * starts with a fresh home and reset defaults; launch() then builds the delegate, and the other
 * helpers reach the home screen, the viewer and its pages through it. Waiting means running the
 * event loop until a condition holds or the time is up. Teardown destroys the delegate first and
 * drains background work after it, so that work begun in one test ends before the next home is
 * made.
 */
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "widgets/AlertView.h"
#include "foundation/QYLOperationQueue.h"
#include "library/QYLHomeViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"
#include "store/QYLLocalFileManager.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QDialog>

void LaunchFixture::SetUp()
{
    TestSupport::freshHome();
    UserDefaults::resetStandard();
    // The library's manager lives for the process; it watches this test's library.
    QYLLocalFileManager::defaultManager()->rewatchRoot();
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
    // Starts from the machine's profile on each call, so only the idiom differs and an earlier
    // override is not carried along.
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
    // The terminate entry needs a living delegate, so it runs before the reset. TearDown() leaves
    // this call out and just destroys the delegate.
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
    // The condition never holds, so waitFor() keeps running events for the full `ms`; its false
    // result is expected and ignored.
    TestSupport::waitFor([] { return false; }, ms);
}

QYLPDFDocumentController *LaunchFixture::openedViewer() const
{
    QYLDocumentTabBarController *tabs = delegate ? delegate->homeVC()->documentTabBarController() : nullptr;
    return tabs ? tabs->selectedViewController() : nullptr;
}

bool LaunchFixture::openFromHome(const QString &fileName)
{
    QYLHomeViewController *home = delegate->homeVC();
    QYLFileViewController *browser = home->visibleBrowser(QYLHomeViewController::LibraryTab);
    // The list may fill after launch. A failed expectation does not end the function, hence the
    // separate check of `row` below.
    EXPECT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowOfName(fileName) >= 0; }));
    const int row = browser->model()->rowOfName(fileName);
    if (row < 0) return false;
    browser->collectionView()->setCurrentIndex(browser->model()->index(row));
    browser->collectionView()->setFocus();
    QTest::keyClick(browser->collectionView(), Qt::Key_Return);
    const bool ready = TestSupport::waitFor([&] { return openedViewer() && openedViewer()->isDocumentReady(); }, 15000);
    EXPECT_TRUE(ready);
    return ready;
}

QYLPDFPageView *LaunchFixture::settledPageView(qint64 page, bool idleRenderQueue)
{
    // A QPointer goes null when its view is deleted, so a new view at the same address is not
    // taken for the old one.
    QPointer<QYLPDFPageView> seen;
    // `seen` starts null, so the first poll cannot succeed: the same loaded view must turn up in
    // two polls running, about 250 ms apart.
    TestSupport::waitFor([&] {
        processEvents(250);
        QYLPDFDocumentController *v = openedViewer();
        QYLPDFPageView *now = v ? v->pageViewForPageNumber(page) : nullptr;
        // `v` may be used in the queue test because `now` is non-null only when `v` is.
        const bool stable = now && now == seen.data() && now->pageIsLoaded()
            && (!idleRenderQueue || v->renderQueue()->operationCount() == 0);
        seen = now;
        return stable;
    }, 10000);
    // After a timeout the current view is returned as it stands; null means there is no viewer or
    // no view for that page.
    QYLPDFDocumentController *v = openedViewer();
    return v ? v->pageViewForPageNumber(page) : nullptr;
}

void LaunchFixture::clickPagePoint(QYLPDFPageView *pv, const QPointF &pagePoint)
{
    QWidget *window = pv->window();
    const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
    // childAt() finds the innermost visible child, so an editor lying over the page gets the
    // click, as it would from a real mouse. It gives null where only the window itself is hit.
    QWidget *w = window->childAt(inWindow);
    if (!w) w = window;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->mapFrom(window, inWindow));
}

QAbstractButton *LaunchFixture::menuButton(const QString &title)
{
    QYLEditMenuPanel *panel = QYLEditMenu::sharedMenuController().menu();
    if (!panel || !panel->isVisible()) return nullptr;
    for (QAbstractButton *b : panel->findChildren<QAbstractButton *>())
        if (b->text() == title) return b;
    return nullptr;
}
