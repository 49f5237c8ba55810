#pragma once
// A launched application for the frame's tests: a fresh home, a fresh user-defaults
// store and a device profile, then the delegate driven as a real launch drives it.
#include "app/launch/QYLAppDelegate.h"
#include "platform/DeviceProfile.h"
#include <QString>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

class QAbstractButton;
class QPointF;
class QYLPDFDocumentController;
class QYLPDFPageView;

class LaunchFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the device idiom used by the next launch.
    void useIdiom(DeviceProfile::Idiom idiom);
    // Constructs the delegate, runs its launch entry and processes events.
    QYLAppDelegate *launch(const QVariantMap &options = {});
    // Ends the running delegate (as a quit would), then launches again on the same home.
    QYLAppDelegate *relaunch(const QVariantMap &options = {});
    void quit();
    static void processEvents(int ms = 20);
    // The viewer in the home screen's tab container, if one is open.
    QYLPDFDocumentController *openedViewer() const;
    // Picks the library file `fileName` in the home list with Return, as a user would, and
    // waits for its viewer's document to be ready; false (and a failed expectation) if not.
    bool openFromHome(const QString &fileName);
    // The viewer's page view of `page` once it is loaded and stays the same for a while (the
    // current page view may still change just after the document is ready); with
    // `idleRenderQueue` also once the render queue is empty.
    QYLPDFPageView *settledPageView(qint64 page = 0, bool idleRenderQueue = false);
    // A left click at a point in page space, delivered to the window's widget under it.
    static void clickPagePoint(QYLPDFPageView *pv, const QPointF &pagePoint);
    // The shared edit menu's button titled `title` while the menu shows.
    static QAbstractButton *menuButton(const QString &title);

    std::unique_ptr<QYLAppDelegate> delegate;
};
