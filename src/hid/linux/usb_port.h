#pragma once

#include <string>

namespace halvane {

// The USB port a hidraw node's device is plugged into, from sysfs: "<bus>-<port path>" of the
// nearest USB device above `<classDir>/<node>/device` (devnode like /dev/hidraw3), e.g. "1-1.2"
// for the device on port 2 of the hub on port 1 of bus 1. A keyboard that restarts in its
// bootloader comes back as a new USB device (new device number) on the same port. Empty when
// the node has no USB device above it (uhid, Bluetooth) or sysfs cannot be read.
[[nodiscard]] std::string UsbPortOfHidraw(const std::string& classDir, const std::string& devnode);

}  // namespace halvane
