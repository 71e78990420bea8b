#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "firmware/firmware_image.h"
#include "hid/hid_manager.h"
#include "protocol/upgrade_state.h"
#include "settings/settings.h"

namespace halvane {

// What the UI thread shares with the update worker: the settings, the HID manager, the state
// and the running flag, and the run's image. Owned by the front end, beside the UpdateSession
// that starts and stops the worker; the session goes first.
class CUpgradeContext {
 public:
  CUpgradeContext(HidBackend& backend, Clock& clock, const DebugSettings& settings);
  CUpgradeContext(const CUpgradeContext&) = delete;
  CUpgradeContext& operator=(const CUpgradeContext&) = delete;

  DebugSettings settings;
  bool& ShowRetryWarning = settings.ShowRetryWarning;
  bool& StopOnRetry = settings.StopOnRetry;
  bool& ShowBootloaderModel = settings.ShowBootloaderModel;
  bool& ShowFirmwareBuildTime = settings.ShowFirmwareBuildTime;

  std::atomic<UpgradeState> state{UpgradeState::Idle};
  // Cleared by the UI thread to stop a run at its next pass boundary, and by the worker at
  // its end.
  std::atomic<bool> running{false};
  std::string firmwarePath;  // written by the UI thread only while no worker runs
  // What a file older than the device's firmware does: the run goes on, ends before anything
  // is written (the tool for scripts, without its override), or asks the main window
  // (WM_UPGRADE_CONFIRM; the dialog). Written like the path.
  enum class OlderFirmware { Allow, Refuse, Ask };
  OlderFirmware olderFirmware = OlderFirmware::Allow;
  FirmwareImage image;               // worker only
  uint32_t runningCrc = 0xFFFFFFFF;  // worker only
  Clock& clock;
  CHidManager hidManager;
};

}  // namespace halvane
