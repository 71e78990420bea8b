/*
 * Answers the Get Version request. The first overload checks that any device exists and passes the
 * selected one to the second. The second runs the device-information query, logs the version line,
 * and only with ShowFirmwareBuildTime runs a second query for the build time.
 */
#include "protocol/get_version.h"

#include <string>

#include "base/trace.h"
#include "messaging/log_line_record.h"
#include "messaging/log_senders.h"
#include "protocol/device_commands.h"

namespace halvane {

std::optional<FirmwareVersionReading> RunGetVersion(CUpgradeContext& context,
                                                    MainWindowLink& window) {
  CHidManager& manager = context.hidManager;
  Trace("cnt: %d\n", manager.deviceCount());
  if (manager.deviceCount() == 0)
    return std::nullopt;
  // An empty selection reaches the null check of the overload below, so it also gives nullopt.
  return RunGetVersion(context, window, manager.GetSelectedDevice());
}

std::optional<FirmwareVersionReading> RunGetVersion(CUpgradeContext& context,
                                                    MainWindowLink& window,
                                                    const HidDeviceEntryPtr& entry) {
  if (!entry)
    return std::nullopt;

  FirmwareVersionReading reading;
  std::string identity;
  // A device that does not answer still gets its line, with no version in it.
  reading.result = QueryDeviceInfo(*entry, identity, reading.version);
  SendLogLine(window, kLogColorDefault, "Device firmware version: %s\r\n", reading.version.c_str());

  if (!context.ShowFirmwareBuildTime)
    return reading;
  reading.buildTime = QueryBuildTime(*entry);
  // QueryBuildTime gives empty text on a failed or unrecognised reply, so no line is logged then.
  if (!reading.buildTime.empty()) {
    SendLogLine(window, kLogColorDefault, "Firmware build time: %s\r\n", reading.buildTime.c_str());
  }
  return reading;
}

}  // namespace halvane
