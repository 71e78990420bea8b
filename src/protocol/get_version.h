#pragma once

#include <optional>
#include <string>

#include "protocol/result_codes.h"
#include "protocol/upgrade_context.h"

namespace halvane {

class MainWindowLink;

// What Get Version read from the selected device.
struct FirmwareVersionReading {
  DeviceResult result = DeviceResult::Ok;  // of the device-information query
  std::string version;                     // empty when the device did not answer or sent none
  // Asked for only with ShowFirmwareBuildTime; empty when not asked or not read.
  std::string buildTime;
};

// The Get Version request on the UI thread: asks the selected device for its firmware version
// (and, with ShowFirmwareBuildTime, its build time), logs them to `window` and returns them.
// nullopt when there is no device to ask.
[[nodiscard]] std::optional<FirmwareVersionReading> RunGetVersion(CUpgradeContext& context,
                                                                  MainWindowLink& window);
// The same for `device` (a keyboard a run has updated), whatever the selection is.
[[nodiscard]] std::optional<FirmwareVersionReading> RunGetVersion(CUpgradeContext& context,
                                                                  MainWindowLink& window,
                                                                  const HidDeviceEntryPtr& device);

}  // namespace halvane
