/*
 * Carries out the update command for one keyboard; with --all the work is handed to RunUpdateAll.
 * A device is chosen, the trace file is opened if asked for, and the window and the context are
 * set up before the session's worker starts. The main-thread loop then runs until the window sees
 * the worker end, and each Ctrl-C interrupts it so that InterruptConfirmation can stop, warn or
 * let the writing finish. After a normal end the loop waits for the device to come back unless an
 * end was asked for. The recorded outcome and the trace file's close decide the exit status,
 * failures are explained on stderr, and in JSON mode an "end" object comes last.
 */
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
#include "cli/update_ending.h"
#include "protocol/update_outcome_text.h"
#include "protocol/update_session.h"

namespace halvane::cli {
namespace {

void PrintJsonEnding(CliWindow& window, const UpdateOutcome& outcome,
                     const std::string& versionAfterUpdate, int status) {
  JsonObjectWriter json;
  json.AddString("event", "end");
  json.AddString("outcome", UpdateEndName(outcome.end));
  // The step, the reason and the advice appear only for an outcome that did not complete; detail
  // and deviceVersion appear only when not empty.
  if (!outcome.Completed()) {
    json.AddString("step", UpdateStepText(outcome.step));
    json.AddString("reason", UpdateReasonText(outcome));
    if (outcome.leftInBootloader)
      json.AddString("advice", kLeftInBootloaderAdvice);
  }
  if (!outcome.detail.empty())
    json.AddString("detail", outcome.detail);
  if (!versionAfterUpdate.empty())
    json.AddString("deviceVersion", versionAfterUpdate);
  // The object repeats the status the command returns.
  json.AddNumber("exitStatus", static_cast<uint64_t>(status));
  window.PrintJsonLine(json.Finish());
}

void Note(DeviceSession& session, FILE* stream, const std::string& text) {
  session.window().PrintNote(stream, text);
}

}  // namespace

int RunUpdate(const CliOptions& options) {
  if (options.all)
    return RunUpdateAll(options);
  const std::string& firmwarePath = options.operands.front();
  const DeviceChoice choice = ChooseDevice(options);
  // Without an entry, the status from the device choice is returned as it stands.
  if (!choice.entry)
    return choice.status;
  DeviceSession* session = choice.session.get();

  ReportTraceFile trace;
  // The trace file is opened before the update starts, so failing to open it ends the command
  // before anything is sent.
  if (!trace.OpenRequested(options.traceReportsPath))
    return kExitFailure;

  UpdateSession& update = session->update();
  CliWindow& window = session->window();
  // JSON mode is set before the worker starts, so its first messages already follow it.
  window.SetJson(options.json);
  session->context().olderFirmware = options.allowOlder ? CUpgradeContext::OlderFirmware::Allow
                                                        : CUpgradeContext::OlderFirmware::Refuse;
  session->manager().SetSelectedDevice(choice.entry);

  // The guard's scope runs to the end of the function, covering the start, the loop and the
  // shutdown.
  InterruptGuard interruptGuard;
  // Reset before Start, so WorkerEnded() stays false until this worker posts Idle.
  window.BeginUpdate();
  if (update.Start(firmwarePath, choice.entry) != UpdateSession::StartResult::Started) {
    WriteText(stderr, "halvane-flash: cannot start the update thread\n");
    return kExitFailure;
  }

  InterruptConfirmation confirmation;
  bool stopped = false;
  for (;;) {
    // RunUntil returns either because the worker ended or because of an interrupt, and only an
    // interrupt keeps the loop going.
    if (session->loop().RunUntil([&] { return window.WorkerEnded(); }) !=
        MainThreadLoop::Stop::Interrupted) {
      break;
    }
    // The decision weighs the pending interrupts, whether a block transfer is under way, and the
    // time, for the window in which a second Ctrl-C stops.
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
    // The bar is finished and standard output flushed before the stop message, so the message is
    // not drawn into the bar.
    window.progress().Finish();
    std::fflush(stdout);
    WriteText(stderr, "halvane-flash: stopping the update...\n");
    update.Shutdown();
  } else {
    window.progress().Finish();
    // After a completed update the log ends with the version the device now runs, once it has
    // come back from its restart; not when asked to end.
    update.OnWorkerEnded();
    // When an end was asked for during the writing, the command does not wait for the device to
    // restart.
    if (!confirmation.EndRequested()) {
      (void)session->loop().RunUntil([&] {
        (void)update.CheckDeviceReturn();
        return !update.AwaitingDevice();
      });
    }
  }

  // The worker records its outcome before it posts the idle message that ended the loop, and
  // before a stop's join returns: a run that got through its last step while being stopped
  // has completed.
  const UpdateOutcome outcome = update.Outcome().value_or(UpdateOutcome{});
  const bool completed = outcome.Completed();
  std::fflush(stdout);

  // CloseRequested runs first, so the trace file is closed whatever the outcome; success needs
  // both a good close and a completed update.
  const int status = trace.CloseRequested() && completed ? kExitSuccess : kExitFailure;
  // A stop gets its own message; any other incomplete run is reported with its step and reason.
  if (!completed && outcome.end == UpdateEnd::Stopped) {
    WriteText(stderr, "halvane-flash: update stopped; the device may need another update\n");
  } else if (!completed) {
    // The file or the models are named in the log's last line already.
    Print(stderr, "halvane-flash: the update failed %s: %s\n", UpdateStepText(outcome.step),
          UpdateReasonText(outcome).c_str());
  }
  // The bootloader advice follows the failure line whenever the outcome says the device was left
  // there.
  if (!completed && outcome.leftInBootloader)
    Print(stderr, "halvane-flash: %s\n", kLeftInBootloaderAdvice);
  // In JSON mode the end object comes after the stderr lines and carries the same status.
  if (window.Json())
    PrintJsonEnding(window, outcome, update.VersionAfterUpdate(), status);
  return status;
}

}  // namespace halvane::cli
