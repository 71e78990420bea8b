#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/device_selection.h"
#include "cli/device_session.h"
#include "cli/exit_status.h"
#include "cli/interrupt_signal.h"
#include "cli/report_trace_file.h"
#include "cli/terminal.h"
#include "messaging/window_messages.h"
#include "protocol/get_version.h"
#include "protocol/upgrade_worker.h"

namespace halvane::cli {
namespace {

// How long a device that restarts into its new firmware may take to come back. The same bound
// the update gives a device switching to its bootloader.
constexpr Clock::Duration kReturnWait{10'000};

// Several failures of an update end it without a log line; the last state the worker reached
// at least tells the user where it stopped.
const char* StepOf(int32_t state) {
  switch (state) {
    case STATE_QUERY:
      return "while asking the device how it is updated";
    case STATE_WAIT_BOOTLOADER:
      return "while waiting for the bootloader";
    case STATE_CHECK_BOOTLOADER:
      return "while checking the bootloader";
    case STATE_CHECK_DFU:
      return "while asking the bootloader for its update protocol";
    case STATE_SET_MODE:
      return "while setting the update mode";
    case STATE_BEGIN:
      return "while starting the transfer";
    case STATE_WRITE:
      return "while writing data";
    case STATE_VERIFY:
      return "while the device checked the image";
    case STATE_FINISH:
      return "while ending the transfer";
    default:
      return "before the transfer began (reading the file or checking the device)";
  }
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
  if (startMode == ModeRawHid)
    return;
  CliWindow& window = session.window();
  HidDeviceEntryPtr device;
  const bool restarts = startMode == ModeBootloader || window.SawState(STATE_WAIT_BOOTLOADER);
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
  RunGetVersion(session.context());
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

  CUpgradeContext& context = session->context();
  CliWindow& window = session->window();
  const HidDeviceEntryPtr selected = choice.entry;
  const HidDeviceMode startMode = selected->mode;
  session->manager().SetSelectedDevice(selected);

  InterruptGuard interruptGuard;
  // The dialog's Update request: path, running and the start state before the busy message,
  // and all of it before the worker exists (a worker that fails at once must not be followed
  // by a stale "busy").
  window.BeginUpdate();
  context.firmwarePath = firmwarePath;
  context.running.store(true);
  context.state.store(STATE_START);
  session->link().Post(WM_UPGRADE_STATE, STATE_START, 0);
  if (!StartUpgradeWorker(context)) {
    context.running.store(false);
    context.state.store(STATE_IDLE);
    std::fputs("halvane-flash: cannot start the update thread\n", stderr);
    return kExitFailure;
  }

  const auto stop = session->loop().RunUntil([&] { return window.WorkerEnded(); });
  if (stop == MainThreadLoop::Stop::Interrupted) {
    window.progress().Finish();
    std::fflush(stdout);
    std::fputs("halvane-flash: stopping the update...\n", stderr);
    // Running is cleared before the link releases a worker waiting to hand over a log line,
    // or the released worker would go on writing blocks until the join below.
    context.running.store(false);
    session->link().Close();
    StopUpgradeWorker(context);
    (void)trace.Close();
    std::fputs("halvane-flash: update stopped; the device may need another update\n", stderr);
    return kExitFailure;
  }
  StopUpgradeWorker(context);
  window.progress().Finish();

  const bool completed = context.lastRunCompleted.load();
  if (completed)
    ShowVersionAfterUpdate(*session, selected, startMode);
  std::fflush(stdout);

  if (!trace.CloseRequested())
    return kExitFailure;
  if (!completed) {
    std::fprintf(stderr, "halvane-flash: the update failed %s\n", StepOf(window.LastState()));
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace halvane::cli
