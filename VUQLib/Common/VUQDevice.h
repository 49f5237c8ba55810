#pragma once
#include "platform/DeviceProfile.h"

class VUQDevice {
public:
    // True on the tablet idiom (desktops count as tablets).
    static bool isiPadDevice() { return DeviceProfile::current().isTablet(); }
};
