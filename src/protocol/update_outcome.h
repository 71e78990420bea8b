#pragma once

#include <cstdint>
#include <string>

#include "protocol/result_codes.h"
#include "protocol/upgrade_state.h"

namespace halvane {

// Why an update ended. Each failure is the one that the worker's log shows (or, for the few
// ends that log nothing, the step alone); front ends read it instead of the log.
enum class UpdateEnd : uint8_t {
  Completed,              // the device verified the image and was told to end the update
  NotStarted,             // the worker thread could not be created
  Stopped,                // running was cleared: the window closed or the tool was interrupted
  FileUnusable,           // "Failed to open file！"
  NoDevice,               // no device was selected
  CommandFailed,          // a device command failed; `result` says how
  IncompatibleFile,       // the device's model is not the file's
  UnknownProtocol,        // the application firmware speaks an update protocol we do not
  UnsupportedUpdateMode,  // the device cannot take the file's update mode
  BootloaderTimeout,      // the bootloader did not appear in time
  BootloaderSilent,       // the bootloader appeared but did not answer before the same deadline
  BootloaderDenied,       // an interface that appeared during the wait may not be opened
  IncorrectBootloader,    // the bootloader is another model's
  UnknownDfuVersion,      // the bootloader speaks an update protocol we do not
  UpdateModeRefused,      // the device refused the update mode (or answered nonsense)
  RetryStopped,           // a block needed a retry and the settings say stop
  CrcMismatch,            // the device's running CRC differed from ours after a block
  VerifyFailed,           // the device rejected the image's check values
  OlderFirmware,          // the file is older than the device's firmware and the run refuses
                          // that (or the user, asked, declined it)
};

// Where a completed run leaves the device's new version.
enum class VersionAfterUpdate : uint8_t {
  Logged,        // the worker has read it (an update in place through the raw-HID interface)
  ReadInPlace,   // the device took the update where it is and stays attached: it can be asked
  ReadOnReturn,  // the device restarts from its bootloader and comes back as a new interface
};

struct UpdateOutcome {
  UpdateEnd end = UpdateEnd::Stopped;
  // The worker state the run was in when it ended (Start: before the device was asked).
  UpgradeState step = UpgradeState::Idle;
  // The result of the transaction that ended the run, where one did.
  DeviceResult result = DeviceResult::Ok;
  // What the log's last line said about the cause, where the run knows more than `end` (which
  // file and why it is unusable, which models differ); empty otherwise.
  std::string detail = {};
  // How many times the last block the run wrote was sent (1 … 6; 0: no block was written),
  // and how many resends the whole run needed.
  uint8_t attempts = 0;
  uint32_t resends = 0;
  // Meaningful for a completed run only.
  VersionAfterUpdate versionAfter = VersionAfterUpdate::Logged;
  // The version the worker read once the update had ended (Logged only; empty when the device
  // did not answer).
  std::string deviceVersion = {};
  // A run that failed talking to a bootloader leaves the keyboard waiting in it, until an
  // update of the same file finishes the job.
  bool leftInBootloader = false;

  [[nodiscard]] bool Completed() const { return end == UpdateEnd::Completed; }
  friend bool operator==(const UpdateOutcome&, const UpdateOutcome&) = default;
};

}  // namespace halvane
