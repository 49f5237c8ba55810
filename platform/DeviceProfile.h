#pragma once
// The facts about the device that the design tests: memory, screen scale, phone or
// tablet idiom and camera. Read from the machine once; tests may set their own.
// FOLIVEX_IDIOM=phone|tablet overrides the idiom of the machine (a desktop counts
// as a tablet).
#include <QtGlobal>

struct DeviceProfile {
    enum class Idiom { Phone, Tablet };
    quint64 physicalMemory = 0;   // bytes
    quint64 pageSize = 4096;      // bytes of a virtual-memory page
    double screenScale = 1.0;
    Idiom idiom = Idiom::Tablet;
    bool cameraAvailable = false;

    bool isPhone() const { return idiom == Idiom::Phone; }
    bool isTablet() const { return idiom == Idiom::Tablet; }

    static DeviceProfile current();
    static void setCurrent(const DeviceProfile &profile);
    // Forgets a profile set by setCurrent and reads the machine again.
    static void resetToMachine();
    static DeviceProfile fromMachine();
};
