#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "firmware/firmware_image.h"
#include "hid/hid_manager.h"
#include "protocol/upgrade_state.h"
#include "settings/settings.h"

namespace halvane {

// What the UI thread shares with the update worker: the settings, the HID manager, the state
// and the running flag, the keyboard the run updates and the run's image. Owned by the front
// end, beside the UpdateSession that starts and stops the worker; the session goes first.
//
// One context per run: several runs at once (one per keyboard) each have their own context
// and session over the one HID manager of the process, which the front end then owns.
class CUpgradeContext {
 public:
  // With a manager of its own over `backend` (the dialogs: one run at a time).
  CUpgradeContext(HidBackend& backend, Clock& clock, const DebugSettings& settings);
  // Over `manager`, which outlives the context and is shared with other runs' contexts.
  CUpgradeContext(CHidManager& manager, Clock& clock, const DebugSettings& settings);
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
  // The keyboard the run starts on, given to UpdateSession::Start (never the manager's
  // selection, which is the dialog's and may change while the run goes on). Written like the
  // path.
  HidDeviceEntryPtr device;
  FirmwareImage image;               // worker only
  uint32_t runningCrc = 0xFFFFFFFF;  // worker only
  Clock& clock;

 private:
  std::unique_ptr<CHidManager> ownManager_;  // null when the manager is shared

 public:
  CHidManager& hidManager;
};

}  // namespace halvane
