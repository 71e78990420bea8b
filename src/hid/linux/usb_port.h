#pragma once

#include <string>

namespace halvane {

// The USB port a hidraw node's device is plugged into, from sysfs: "<bus>-<port path>" of the
// USB device whose interface `<classDir>/<node>/device` (devnode like /dev/hidraw3) belongs to,
// e.g. "1-1.2" for the device on port 2 of the hub on port 1 of bus 1. A keyboard that restarts
// in its bootloader comes back as a new USB device (new device number) on the same port. A HID
// device on the USB bus with no USB interface above it (made through uhid) is at its physical
// path without the "/inputN" of the interface, e.g. "usb-0000:00:14.0-2" or "ktest/1". Empty
// when neither tells a port (Bluetooth, even through a USB adapter; a device made without a
// physical path) or sysfs cannot be read.
[[nodiscard]] std::string UsbPortOfHidraw(const std::string& classDir, const std::string& devnode);

// Which device a hidraw node belongs to now: the sysfs path of its HID device, whose name ends
// in a number the kernel never gives twice while it runs ("0003:2B71:0475.000A"). A node that
// a new device has taken over has another; udev's repeated "add" of a node that stays (udevadm
// trigger) leaves it alone. Empty when sysfs cannot tell.
[[nodiscard]] std::string HidDeviceOfHidraw(const std::string& classDir,
                                            const std::string& devnode);

}  // namespace halvane
