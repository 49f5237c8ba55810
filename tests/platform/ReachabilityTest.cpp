// Network reachability: what the backend's answers mean, and a change told once.
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include <QNetworkInformation>
#include <gtest/gtest.h>

TEST(Reachability, CellularOrMeteredIsWwanAndNoBackendIsReachable)
{
    using R = QNetworkInformation::Reachability;
    using T = QNetworkInformation::TransportMedium;
    using S = Reachability::Status;
    // One row of input for statusFrom with the status it should give. The enum values are cast to
    // int at the call because the function takes plain numbers.
    struct Case {
        bool loaded;
        R reachability;
        T medium;
        bool metered;
        S expected;
    };
    // Without a loaded backend the unknown state still counts as reachable. Disconnected wins over
    // the medium, so the second row is not reachable despite WiFi, and metered WiFi is treated
    // like cellular.
    const Case cases[] = {
        {false, R::Unknown, T::Unknown, false, S::ReachableViaWiFi},
        {true, R::Disconnected, T::WiFi, false, S::NotReachable},
        {true, R::Online, T::WiFi, false, S::ReachableViaWiFi},
        {true, R::Online, T::Ethernet, false, S::ReachableViaWiFi},
        {true, R::Online, T::Cellular, false, S::ReachableViaWWAN},
        {true, R::Online, T::WiFi, true, S::ReachableViaWWAN},
        {true, R::Site, T::Ethernet, false, S::ReachableViaWiFi},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Reachability::statusFrom(c.loaded, int(c.reachability), int(c.medium), c.metered), c.expected)
            << int(c.reachability) << "/" << int(c.medium) << "/" << c.metered;
}

TEST(Reachability, AChangeIsPostedOnceAndTheFakeHoldsItsStatus)
{
    Reachability &monitor = Reachability::shared();
    // Sets a known starting status before the observer exists, so that this step is not counted.
    monitor.setStatus(Reachability::Status::ReachableViaWiFi);
    int notices = 0;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLReachabilityChangedNotification), NotificationCenter::objectFor(&monitor),
        [&](const QYLNotification &) { ++notices; }));
    monitor.setStatus(Reachability::Status::ReachableViaWWAN);
    // Repeats the status already held, so the count must stay at 1.
    monitor.setStatus(Reachability::Status::ReachableViaWWAN);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(monitor.isReachableViaWWAN());
    monitor.setStatus(Reachability::Status::NotReachable);
    EXPECT_FALSE(monitor.isReachable());
    // The two notices are WiFi to WWAN and WWAN to not reachable.
    EXPECT_EQ(notices, 2);
    // The monitor is shared by the process; this ends the forced status so that later code does
    // not inherit it.
    monitor.followBackend();
}
