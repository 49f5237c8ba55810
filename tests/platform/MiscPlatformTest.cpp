/*
 * Exercises four small process-wide or value-type services: the text table, the error value, the
 * device profile and the memory warning. The text table and the profile are global, so the tests
 * that replace them reset them at the end for whatever runs next.
 */
#include "platform/DeviceProfile.h"
#include "platform/MemoryWarning.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLError.h"
#include "platform/QYLLocalized.h"
#include <gtest/gtest.h>

TEST(QYLLocalized, MissingEntriesAnswerTheKey)
{
    QYLLocalization::setTable({{"Cancel", "Abbrechen"}, {"Empty", ""}});
    EXPECT_EQ(QYLLocalized("Cancel"), "Abbrechen");
    EXPECT_EQ(QYLLocalized("Not there"), "Not there");
    EXPECT_EQ(QYLLocalized("Empty"), "Empty");
    QYLLocalization::setTable({});
}

TEST(QYLError, CarriesDomainCodeAndUnderlyingError)
{
    QYLError inner("zlib", -3, "data error");
    QYLError outer("com.QYLPDFOSKit.error", 600, "source data");
    outer.setUnderlyingError(inner);
    // The copy is what gets examined, so the underlying error has to travel along with it.
    QYLError copy = outer;
    ASSERT_NE(copy.underlyingError(), nullptr);
    EXPECT_EQ(copy.underlyingError()->code(), -3);
    EXPECT_TRUE(copy.description().contains("600"));
    EXPECT_TRUE(QYLError().isNull());
    QYLError::set(nullptr, "d", 1);   // no slot: nothing happens
    QYLError slot;
    QYLError::set(&slot, "d", 1, "m");
    EXPECT_EQ(slot.code(), 1);
}

TEST(DeviceProfile, TestsCanSetTheProfile)
{
    const DeviceProfile machine = DeviceProfile::fromMachine();
    EXPECT_GT(machine.physicalMemory, 0u);
    DeviceProfile phone;
    phone.idiom = DeviceProfile::Idiom::Phone;
    // 512 shifted left by 20 is 536870912 bytes, or 512 MiB.
    phone.physicalMemory = 512ull << 20;
    DeviceProfile::setCurrent(phone);
    EXPECT_TRUE(DeviceProfile::current().isPhone());
    EXPECT_EQ(DeviceProfile::current().physicalMemory, 512ull << 20);
    DeviceProfile::resetToMachine();
    EXPECT_EQ(DeviceProfile::current().physicalMemory, machine.physicalMemory);
}

TEST(MemoryWarning, PostsTheNotification)
{
    int count = 0;
    // The callback refers to the local count, so the token is declared after it and is destroyed
    // first.
    QYLObserverToken t(NotificationCenter::defaultCenter().addObserver(
        kQYLMemoryWarningNotification, {}, [&](const QYLNotification &) { count++; }));
    MemoryWarning::post();
    EXPECT_EQ(count, 1);
}
