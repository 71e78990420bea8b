/*
 * Puts an update's outcome into the tool's wording: the shared reason text with advice appended,
 * and a fixed name for each ending for use in JSON output.
 */
#include "cli/update_ending.h"

#include "protocol/update_outcome_text.h"

namespace halvane::cli {

std::string UpdateReasonText(const UpdateOutcome& outcome) {
  std::string reason = UpdateEndReason(outcome);
  // Only an older-firmware ending gets the hint, since --allow-older is the option that lets such
  // an image be installed.
  if (outcome.end == UpdateEnd::OlderFirmware)
    reason += "; give --allow-older to install it anyway";
  return reason;
}

const char* UpdateEndName(UpdateEnd end) {
  // Each UpdateEnd listed here has its own name; a value outside the enumerators falls out of the
  // switch to the empty string below.
  switch (end) {
    case UpdateEnd::Completed:
      return "completed";
    case UpdateEnd::NotStarted:
      return "not-started";
    case UpdateEnd::Stopped:
      return "stopped";
    case UpdateEnd::FileUnusable:
      return "file-unusable";
    case UpdateEnd::NoDevice:
      return "no-device";
    case UpdateEnd::CommandFailed:
      return "command-failed";
    case UpdateEnd::IncompatibleFile:
      return "incompatible-file";
    case UpdateEnd::UnknownProtocol:
      return "unknown-protocol";
    case UpdateEnd::UnsupportedUpdateMode:
      return "unsupported-update-mode";
    case UpdateEnd::BootloaderTimeout:
      return "bootloader-timeout";
    case UpdateEnd::BootloaderSilent:
      return "bootloader-silent";
    case UpdateEnd::BootloaderDenied:
      return "bootloader-denied";
    case UpdateEnd::IncorrectBootloader:
      return "incorrect-bootloader";
    case UpdateEnd::UnknownDfuVersion:
      return "unknown-dfu-version";
    case UpdateEnd::UpdateModeRefused:
      return "update-mode-refused";
    case UpdateEnd::RetryStopped:
      return "retry-stopped";
    case UpdateEnd::CrcMismatch:
      return "crc-mismatch";
    case UpdateEnd::VerifyFailed:
      return "verify-failed";
    case UpdateEnd::OlderFirmware:
      return "older-firmware";
  }
  // Reached only for a value that matches no case above.
  return "";
}

}  // namespace halvane::cli
