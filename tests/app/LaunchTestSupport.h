#pragma once
// A launched application for the frame's tests: a fresh home, a fresh user-defaults
// store and a device profile, then the delegate driven as a real launch drives it.
#include "app/launch/QYLAppDelegate.h"
#include "platform/DeviceProfile.h"
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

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

    std::unique_ptr<QYLAppDelegate> delegate;
};
