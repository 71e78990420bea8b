#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/console_output.h"
#include "cli/device_selection.h"
#include "cli/device_session.h"
#include "cli/exit_status.h"
#include "cli/interrupt_confirmation.h"
#include "cli/interrupt_signal.h"
#include "cli/json_object_writer.h"
#include "cli/report_trace_file.h"
#include "cli/terminal.h"
#include "protocol/get_version.h"
#include "protocol/update_session.h"

namespace halvane::cli {
namespace {

// How long a device that restarts into its new firmware may take to come back. The same bound
// the update gives a device switching to its bootloader.
constexpr Clock::Duration kReturnWait{10'000};

// Several failures of an update end it without a log line; the step and the reason at least
// tell the user where and why it stopped.
const char* StepOf(UpgradeState state) {
  switch (state) {
    case UpgradeState::Query:
      return "while asking the device how it is updated";
    case UpgradeState::WaitBootloader:
      return "while waiting for the bootloader";
    case UpgradeState::CheckBootloader:
      return "while checking the bootloader";
    case UpgradeState::CheckDfu:
      return "while asking the bootloader for its update protocol";
    case UpgradeState::SetMode:
      return "while setting the update mode";
    case UpgradeState::Begin:
      return "while starting the transfer";
    case UpgradeState::Write:
      return "while writing data";
    case UpgradeState::Verify:
      return "while the device checked the image";
    case UpgradeState::Finish:
      return "while ending the transfer";
    case UpgradeState::Idle:
    case UpgradeState::Start:
      break;
  }
  return "before the transfer began (reading the file or checking the device)";
}

const char* ReasonOf(const UpdateOutcome& outcome) {
  switch (outcome.end) {
    case UpdateEnd::CommandFailed:
      switch (outcome.result) {
        case DeviceResult::Timeout:
          return "the device did not answer in time";
        case DeviceResult::IoFailed:
          return "the device could not be reached (unplugged?)";
        case DeviceResult::BlockMismatch:
          return "the device acknowledged another block";
        default:
          return "the device's answer was not what was asked for";
      }
    case UpdateEnd::NoDevice:
      return "no device is selected";
    case UpdateEnd::FileUnusable:
      return "the firmware file cannot be used";
    case UpdateEnd::IncompatibleFile:
      return "the file is for another model";
    case UpdateEnd::UnknownProtocol:
    case UpdateEnd::UnknownDfuVersion:
      return "the device speaks an update protocol this tool does not know";
    case UpdateEnd::UnsupportedUpdateMode:
      return "the device cannot take this file's update mode";
    case UpdateEnd::BootloaderTimeout:
      return "the bootloader did not appear";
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
      return "the file's firmware is older than the device's; give --allow-older to install it "
             "anyway";
    case UpdateEnd::NotStarted:
      return "the update thread could not be started";
    case UpdateEnd::Stopped:
      return "it was stopped";
    case UpdateEnd::Completed:
      break;
  }
  return "";
}

// The outcome's name in the JSON ending.
const char* EndName(UpdateEnd end) {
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
  return "";
}

void PrintJsonEnding(CliWindow& window, const UpdateOutcome& outcome, int status) {
  JsonObjectWriter json;
  json.AddString("event", "end");
  json.AddString("outcome", EndName(outcome.end));
  if (!outcome.Completed()) {
    json.AddString("step", StepOf(outcome.step));
    json.AddString("reason", ReasonOf(outcome));
  }
  if (!outcome.detail.empty())
    json.AddString("detail", outcome.detail);
  json.AddNumber("exitStatus", static_cast<uint64_t>(status));
  window.PrintJsonLine(json.Finish());
}

void Note(DeviceSession& session, FILE* stream, const std::string& text) {
  session.window().PrintNote(stream, text);
}

// After a completed update the keyboard restarts into the new firmware. What the dialog's user
// would do next, press Get Version, is done here on the interface that comes back, so the log
// ends with the version the device now runs. A raw-HID update in place has logged that
// already.
void ShowVersionAfterUpdate(DeviceSession& session, const HidDeviceEntryPtr& selected,
                            HidDeviceMode startMode) {
  if (startMode == HidDeviceMode::RawHid)
    return;
  CliWindow& window = session.window();
  HidDeviceEntryPtr device;
  const bool restarts =
      startMode == HidDeviceMode::Bootloader || window.SawState(UpgradeState::WaitBootloader);
  if (restarts) {
    const auto deadline = SystemClock::Instance().Now() + kReturnWait;
    const auto stop =
        session.loop().RunUntil([&] { return window.ReturnedDevice() != nullptr; }, deadline);
    device = window.ReturnedDevice();
    if (!device) {
      if (stop == MainThreadLoop::Stop::Deadline) {
        Note(session, stderr,
             "halvane-flash: the device has not come back within 10 seconds; check its version "
             "with 'halvane-flash version' once it has");
      }
      return;
    }
    Note(session, stdout, "Device back: " + SanitizeForTerminal(device->devicePath));
  } else if (selected->Handle()) {
    device = selected;  // updated in place and still attached
  } else {
    return;
  }
  session.manager().SetSelectedDevice(device);
  // The version is in the log; whether it could be read does not change the update's result.
  (void)RunGetVersion(session.context(), session.link());
}

}  // namespace

int RunUpdate(const CliOptions& options) {
  const std::string& firmwarePath = options.operands.front();
  const DeviceChoice choice = ChooseDevice(options);
  if (!choice.entry)
    return choice.status;
  DeviceSession* session = choice.session.get();

  ReportTraceFile trace;
  if (!trace.OpenRequested(options.traceReportsPath))
    return kExitFailure;

  UpdateSession& update = session->update();
  CliWindow& window = session->window();
  window.SetJson(options.json);
  session->context().refuseOlderFirmware = !options.allowOlder;
  const HidDeviceEntryPtr selected = choice.entry;
  const HidDeviceMode startMode = selected->mode;
  session->manager().SetSelectedDevice(selected);

  InterruptGuard interruptGuard;
  window.BeginUpdate();
  if (update.Start(firmwarePath) != UpdateSession::StartResult::Started) {
    WriteText(stderr, "halvane-flash: cannot start the update thread\n");
    return kExitFailure;
  }

  InterruptConfirmation confirmation;
  bool stopped = false;
  for (;;) {
    if (session->loop().RunUntil([&] { return window.WorkerEnded(); }) !=
        MainThreadLoop::Stop::Interrupted) {
      break;
    }
    const auto decision = confirmation.OnSignals(TakeInterrupts(), update.TransferUnderway(),
                                                 SystemClock::Instance().Now());
    if (decision == InterruptConfirmation::Decision::Stop) {
      stopped = true;
      break;
    }
    if (decision == InterruptConfirmation::Decision::Warn) {
      Note(*session, stderr,
           "halvane-flash: the firmware is being written; stopping now leaves the device in its "
           "bootloader until it is updated again. The update goes on; press Ctrl-C again within "
           "5 seconds to stop it anyway.");
    } else if (decision == InterruptConfirmation::Decision::FinishFirst) {
      Note(*session, stderr,
           "halvane-flash: asked to end while the firmware is being written; the update "
           "finishes first");
    }
  }
  if (stopped) {
    window.progress().Finish();
    std::fflush(stdout);
    WriteText(stderr, "halvane-flash: stopping the update...\n");
    update.Shutdown();
  } else {
    update.JoinFinished();
    window.progress().Finish();
  }

  // The worker records its outcome before it posts the idle message that ended the loop, and
  // before a stop's join returns: a run that got through its last step while being stopped
  // has completed.
  const UpdateOutcome outcome = update.Outcome().value_or(UpdateOutcome{});
  const bool completed = outcome.Completed();
  // After a stop, or when asked to end, the device's return is not waited for.
  if (completed && !stopped && !confirmation.EndRequested())
    ShowVersionAfterUpdate(*session, selected, startMode);
  std::fflush(stdout);

  const int status = trace.CloseRequested() && completed ? kExitSuccess : kExitFailure;
  if (!completed && outcome.end == UpdateEnd::Stopped) {
    WriteText(stderr, "halvane-flash: update stopped; the device may need another update\n");
  } else if (!completed) {
    Print(stderr, "halvane-flash: the update failed %s: %s\n", StepOf(outcome.step),
          ReasonOf(outcome));
    // The file or the models, named as the log's last line named them.
    if (!outcome.detail.empty())
      Print(stderr, "halvane-flash: %s\n", SanitizeForTerminal(outcome.detail).c_str());
  }
  if (window.Json())
    PrintJsonEnding(window, outcome, status);
  return status;
}

}  // namespace halvane::cli
