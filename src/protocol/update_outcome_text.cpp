/*
 * Maps an update's outcome to short English phrases for front ends. UpdateStepText names the step
 * a run ended in, and DeviceResultText names the way a transaction failed. UpdateEndReason picks
 * the phrase for the end and passes command failures on to DeviceResultText. Completed gives an
 * empty reason.
 */
#include "protocol/update_outcome_text.h"

namespace halvane {

const char* UpdateStepText(UpdateState step) {
  switch (step) {
    case UpdateState::Query:
      return "while asking the device how it is updated";
    case UpdateState::WaitBootloader:
      return "while waiting for the bootloader";
    case UpdateState::CheckBootloader:
      return "while checking the bootloader";
    case UpdateState::CheckDfu:
      return "while asking the bootloader for its update protocol";
    case UpdateState::SetMode:
      return "while setting the update mode";
    case UpdateState::Begin:
      return "while starting the transfer";
    case UpdateState::Write:
      return "while writing data";
    case UpdateState::Verify:
      return "while the device checked the image";
    case UpdateState::Finish:
      return "while ending the transfer";
    // Idle, Start and any value not listed share the fallback below, which describes the run
    // before any device step.
    case UpdateState::Idle:
    case UpdateState::Start:
      break;
  }
  return "before the transfer began (reading the file or checking the device)";
}

const char* DeviceResultText(DeviceResult result) {
  switch (result) {
    case DeviceResult::Timeout:
      return "the device did not answer in time";
    case DeviceResult::IoFailed:
      return "the device could not be reached (unplugged?)";
    case DeviceResult::BlockMismatch:
      return "the device acknowledged another block";
    // Rejected, VerifyFailed, BadReply and Ok all take this generic text, since none has a case of
    // its own.
    default:
      return "the device's answer was not what was asked for";
  }
}

std::string UpdateEndReason(const UpdateOutcome& outcome) {
  switch (outcome.end) {
    case UpdateEnd::CommandFailed:
      // A transfer that cannot reach the device any more has lost it: the cable, most likely.
      if (outcome.result == DeviceResult::IoFailed && outcome.step == UpdateState::Write)
        return "the keyboard was disconnected while writing";
      return DeviceResultText(outcome.result);
    case UpdateEnd::NoDevice:
      return "no device is selected";
    case UpdateEnd::FileUnusable:
      return "the firmware file cannot be used";
    case UpdateEnd::IncompatibleFile:
      return "the file is for another model";
    case UpdateEnd::UnknownProtocol:
    // Both ends share one phrase, whether the application firmware or the bootloader is the one
    // with the unknown protocol.
    case UpdateEnd::UnknownDfuVersion:
      return "the device speaks an update protocol this tool does not know";
    case UpdateEnd::UnsupportedUpdateMode:
      return "the device cannot take this file's update mode";
    case UpdateEnd::BootloaderTimeout:
      return "the bootloader did not appear";
    case UpdateEnd::BootloaderSilent:
      return "the bootloader appeared but did not answer";
    case UpdateEnd::BootloaderDenied:
      return "the bootloader may not be opened (no access to it)";
    case UpdateEnd::IncorrectBootloader:
      return "the bootloader belongs to another model";
    case UpdateEnd::UpdateModeRefused:
      return "the device refused the update mode";
    case UpdateEnd::RetryStopped:
      return "a block needed a retry and the settings say stop (StopOnRetry)";
    case UpdateEnd::CrcMismatch:
      return "the device's running CRC differs from the tool's";
    case UpdateEnd::VerifyFailed:
      return "the device rejected the image's check values";
    case UpdateEnd::OlderFirmware:
      return "the file's firmware is older than the device's";
    case UpdateEnd::NotStarted:
      return "the update thread could not be started";
    case UpdateEnd::Stopped:
      return "it was stopped";
    case UpdateEnd::Completed:
      break;
  }
  // Completed breaks out to here, as does a value outside the enumeration, so both give an empty
  // reason.
  return "";
}

}  // namespace halvane
