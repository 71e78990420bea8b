#include "protocol/get_version.h"

#include <string>

#include "base/trace.h"
#include "messaging/log_line_record.h"
#include "messaging/log_senders.h"
#include "protocol/device_commands.h"

namespace halvane {

void RunGetVersion(CUpgradeContext& context) {
  CHidManager& manager = context.hidManager;
  Trace("cnt: %d\n", manager.deviceCount());
  if (manager.deviceCount() == 0)
    return;
  const HidDeviceEntryPtr entry = manager.GetSelectedDevice();
  if (!entry)
    return;

  std::string identity;
  std::string version;
  // A device that does not answer still gets its line, with no version in it.
  (void)QueryDeviceInfo(*entry, identity, version);
  SendLogLine(LOG_COLOR_DEFAULT, "Device firmware version: %s\r\n", version.c_str());

  if (!context.ShowFirmwareBuildTime)
    return;
  const std::string buildTime = QueryBuildTime(*entry);
  if (!buildTime.empty()) {
    SendLogLine(LOG_COLOR_DEFAULT, "Firmware build time: %s\r\n", buildTime.c_str());
  }
}

}  // namespace halvane
