#pragma once

#include <cstdio>
#include <string>

#include "hid/hid_device_entry.h"

namespace halvane {
class CHidManager;
}

namespace halvane::cli {

struct DeviceChoice {
  HidDeviceEntryPtr entry;  // null: none chosen, see status
  int status = 0;           // exit status when none was chosen
};

// The interface a command works on: the one at `requestedPath` when given, else the only one
// attached. With several attached and no path the tool refuses to guess (an update of the
// wrong keyboard is not undone easily) and lists them. Reasons go to stderr, with the udev
// hint when `accessDenied`.
[[nodiscard]] DeviceChoice ChooseDevice(const CHidManager& manager,
                                        const std::string& requestedPath, bool accessDenied);

// Why an interface that is there cannot be used, and how to fix it.
void PrintAccessHint(FILE* stream);

}  // namespace halvane::cli
