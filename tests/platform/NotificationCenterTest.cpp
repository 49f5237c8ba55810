/*
 * Checks who gets a posted notification, on which thread, and when delivery stops. Observers
 * register by name with an optional object filter, and a scoped token removes its observer when it
 * goes out of scope. The tests share the one default center, so each uses its own names and drops
 * its observers before its captured locals disappear.
 */
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "TestSupport.h"
#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

TEST(NotificationCenter, DeliversByNameAndObjectFilter)
{
    auto &nc = NotificationCenter::defaultCenter();
    int a = 0, b = 0, any = 0;
    QVariantMap seenInfo;
    int owner1 = 0, owner2 = 0;
    // The address of a local stands for the sender, so two variables give two distinct filters.
    const QVariant obj1 = NotificationCenter::objectFor(&owner1);
    const QVariant obj2 = NotificationCenter::objectFor(&owner2);
    QYLObserverToken t1(nc.addObserver("N", obj1, [&](const QYLNotification &n) { a++; seenInfo = n.userInfo; }));
    QYLObserverToken t2(nc.addObserver("N", obj2, [&](const QYLNotification &) { b++; }));
    QYLObserverToken t3(nc.addObserver("N", {}, [&](const QYLNotification &) { any++; }));
    // Reaches t1 and the unfiltered t3. The next post carries no object and reaches t3 alone, and
    // the one named Other reaches nobody, which gives 1, 0 and 2.
    nc.post("N", obj1, {{"page", 3}});
    nc.post("N");
    nc.post("Other", obj1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(seenInfo.value("page").toInt(), 3);

    // String objects compare by value ("kAppSettingChanged" posts the key as object).
    int keyed = 0;
    QYLObserverToken t4(nc.addObserver("S", QStringLiteral("key"), [&](const QYLNotification &) { keyed++; }));
    nc.post("S", QStringLiteral("key"));
    nc.post("S", QStringLiteral("other"));
    EXPECT_EQ(keyed, 1);
}

TEST(NotificationCenter, RemovedObserverIsNotCalled)
{
    auto &nc = NotificationCenter::defaultCenter();
    int count = 0;
    auto token = nc.addObserver("R", {}, [&](const QYLNotification &) { count++; });
    nc.post("R");
    nc.removeObserver(token);
    nc.post("R");
    EXPECT_EQ(count, 1);
    {
        QYLObserverToken scoped(nc.addObserver("R", {}, [&](const QYLNotification &) { count++; }));
        nc.post("R");
    }
    nc.post("R");
    // One call came from the first observer and one from the scoped observer; the posts after each
    // removal add nothing.
    EXPECT_EQ(count, 2);
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileDelivered)
{
    auto &nc = NotificationCenter::defaultCenter();
    int count = 0;
    // The callback needs a token that exists only once addObserver has returned. A shared holder
    // is therefore captured by value and filled in afterwards, before the first post.
    auto token = std::make_shared<NotificationCenter::Token>(0);
    *token = nc.addObserver("Self", {}, [&, token](const QYLNotification &) {
        count++;
        NotificationCenter::defaultCenter().removeObserver(*token);
    });
    nc.post("Self");
    nc.post("Self");
    EXPECT_EQ(count, 1);
}

TEST(NotificationCenter, DeliveryOnThePostersThreadAndOnMainWhenAsked)
{
    auto &nc = NotificationCenter::defaultCenter();
    // The flags start at the opposite of the expected answers, so the test cannot pass unless both
    // callbacks have run.
    std::atomic<bool> directOnMain{true};
    std::atomic<bool> redeliveredOnMain{false};
    std::atomic<bool> got{false};
    QYLObserverToken direct(nc.addObserver("T", {}, [&](const QYLNotification &) { directOnMain = isMainThread(); }));
    QObject context;
    QYLObserverToken onMain(nc.addObserverOnMain(
        "T", {}, [&](const QYLNotification &) { redeliveredOnMain = isMainThread(); got = true; }, &context));
    DispatchQueue::global()->async([] { NotificationCenter::defaultCenter().post("T"); });
    ASSERT_TRUE(TestSupport::waitFor([&] { return got.load(); }));
    EXPECT_FALSE(directOnMain.load());
    EXPECT_TRUE(redeliveredOnMain.load());
}

TEST(NotificationCenter, MainObserverWithDestroyedContextIsSkipped)
{
    auto &nc = NotificationCenter::defaultCenter();
    int count = 0;
    auto context = std::make_unique<QObject>();
    QYLObserverToken t(nc.addObserverOnMain("C", {}, [&](const QYLNotification &) { count++; }, context.get()));
    // The context is alive for this post but gone before events are processed, so the waiting
    // delivery must be dropped. The second post finds the context already destroyed.
    nc.post("C");
    context.reset();
    QCoreApplication::processEvents();
    nc.post("C");
    QCoreApplication::processEvents();
    EXPECT_EQ(count, 0);
}
