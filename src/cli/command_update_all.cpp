// update --all: every attached keyboard updated at once, each in a run of its own (its own
// context, session, worker and main-window link) over the one HID manager of the process.

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/device_access_advice.h"
#include "cli/cli_window.h"
#include "cli/commands.h"
#include "cli/console_output.h"
#include "cli/device_selection.h"
#include "cli/device_session.h"
#include "cli/exit_status.h"
#include "cli/interrupt_confirmation.h"
#include "cli/interrupt_signal.h"
#include "cli/json_object_writer.h"
#include "cli/progress_block.h"
#include "cli/run_window.h"
#include "cli/terminal.h"
#include "cli/update_ending.h"
#include "hid/hid_observer_fan_out.h"
#include "protocol/update_outcome_text.h"
#include "protocol/update_session.h"

namespace halvane::cli {
namespace {

// The interface an update of a keyboard starts on, where it shows several: the vendor
// collection, which takes the update the usual way, through the bootloader.
int Preference(HidDeviceMode mode) {
  switch (mode) {
    case HidDeviceMode::Vendor:
      return 0;
    case HidDeviceMode::RawHid:
      return 1;
    case HidDeviceMode::Bootloader:
      return 2;
    case HidDeviceMode::None:
      break;
  }
  return 3;
}

// One interface for each keyboard, in the order the keyboards were listed. The interfaces of
// one keyboard share its port; an interface whose port is unknown counts as a keyboard of its
// own (its turn comes alone, and one that has left by then is passed over).
std::vector<HidDeviceEntryPtr> OneInterfaceEach(const std::vector<HidDeviceEntryPtr>& entries) {
  std::vector<HidDeviceEntryPtr> chosen;
  std::map<std::string, size_t> byPort;
  for (const HidDeviceEntryPtr& entry : entries) {
    if (entry->port.empty()) {
      chosen.push_back(entry);
      continue;
    }
    const auto [at, added] = byPort.try_emplace(entry->port, chosen.size());
    if (added) {
      chosen.push_back(entry);
    } else if (Preference(entry->mode) < Preference(chosen[at->second]->mode)) {
      chosen[at->second] = entry;
    }
  }
  return chosen;
}

struct KeyboardRun {
  enum class Phase {
    Queued,     // waits for its turn (its port is unknown)
    Running,    // its worker runs
    Returning,  // updated; waiting for it to come back and tell its version
    Done,
  };
  enum class Ending { Updated, Failed, Skipped, NotStarted };

  HidDeviceEntryPtr entry;
  std::string name;
  size_t row = 0;
  std::unique_ptr<RunWindow> window;
  std::unique_ptr<MainWindowLink> link;
  std::unique_ptr<CUpgradeContext> context;
  std::unique_ptr<UpdateSession> session;
  Phase phase = Phase::Queued;
  Ending ending = Ending::NotStarted;
  std::string endingText;  // for its line and the summary
  std::optional<UpdateOutcome> outcome;

  [[nodiscard]] bool PortKnown() const { return !entry->port.empty(); }
  [[nodiscard]] bool Active() const { return phase == Phase::Running || phase == Phase::Returning; }
};

// Where a stopped or failed run left its keyboard, in words for the line that says what to do.
std::string LeftBehind(const UpdateOutcome& outcome) {
  switch (outcome.step) {
    case UpgradeState::Begin:
    case UpgradeState::Write:
    case UpgradeState::Verify:
    case UpgradeState::Finish:
      return "its firmware is half-written and it is waiting in its bootloader; run the same "
             "update again to finish it";
    case UpgradeState::WaitBootloader:
    case UpgradeState::CheckBootloader:
    case UpgradeState::CheckDfu:
    case UpgradeState::SetMode:
      return kLeftInBootloaderAdvice;
    default:
      return outcome.leftInBootloader ? kLeftInBootloaderAdvice : "";
  }
}

class UpdateAll final : public HidDeviceObserver {
 public:
  UpdateAll(const CliOptions& options, DeviceSession& device)
      : options_(options),
        device_(device),
        out_(DescribeTerminal(stdout)),
        block_(stdout, out_.isTerminal && out_.escapes && !options.json, out_.columns) {}

  // The manager's other observers are the runs' sessions, after this one.
  void OnDeviceArrived(const HidDeviceEntryPtr& /*entry*/) override {}
  void OnDeviceRemoved(const HidDeviceEntryPtr& /*entry*/) override {}
  void OnDeviceDenied(const std::string& /*path*/) override {
    // What appears and may not be opened during the runs is, most likely, a bootloader.
    if (advised_ || std::none_of(runs_.begin(), runs_.end(), [](const auto& run) {
          return run->phase == KeyboardRun::Phase::Running;
        }))
      return;
    advised_ = true;
    Note(stderr, DeviceAccessAdvice());
  }

  int Run(HidObserverFanOut& fanOut) {
    for (const HidDeviceEntryPtr& entry : OneInterfaceEach(device_.manager().Entries()))
      Add(entry, fanOut);
    if (runs_.empty())
      return ReportNoDevice(device_.AccessDenied(), options_.json);

    if (runs_.size() > 1) {
      for (const auto& run : runs_) {
        if (!run->PortKnown()) {
          run->window->Note(stdout,
                            "its port cannot be told, so its bootloader could be taken for "
                            "another keyboard's: it is updated alone, after the others");
        }
      }
    }

    InterruptGuard interruptGuard;
    for (const auto& run : runs_) {
      if (run->PortKnown())
        Start(*run);
    }

    InterruptConfirmation confirmation;
    confirmation_ = &confirmation;
    bool stopped = false;
    for (;;) {
      if (device_.loop().RunUntil([&] { return Advance(); }) != MainThreadLoop::Stop::Interrupted)
        break;
      const auto decision = confirmation.OnSignals(TakeInterrupts(), AnyTransferUnderway(),
                                                   SystemClock::Instance().Now());
      if (decision == InterruptConfirmation::Decision::Stop) {
        stopped = true;
        break;
      }
      if (decision == InterruptConfirmation::Decision::Warn) {
        Note(stderr,
             "halvane-flash: firmware is being written; stopping now leaves those keyboards in "
             "their bootloader until they are updated again. The updates go on; press Ctrl-C "
             "again within 5 seconds to stop them all.");
      } else if (decision == InterruptConfirmation::Decision::FinishFirst) {
        Note(stderr,
             "halvane-flash: asked to end while firmware is being written; the updates under "
             "way finish first, no other starts");
      }
    }
    if (stopped)
      StopAll();
    block_.Close();
    return Summarise();
  }

 private:
  void Add(const HidDeviceEntryPtr& entry, HidObserverFanOut& fanOut) {
    auto run = std::make_unique<KeyboardRun>();
    run->entry = entry;
    run->name = entry->productString.empty() ? "keyboard" : entry->productString;
    const std::string label = entry->port.empty() ? entry->devicePath : entry->port;
    run->row = block_.AddRow(label, run->name);
    const TerminalInfo out = out_;
    run->window =
        std::make_unique<RunWindow>(LogLinePrinter(stdout, out.colour), block_, run->row, label,
                                    entry->port, entry->devicePath, options_.json, options_.debug);
    run->link = std::make_unique<MainWindowLink>(run->window.get());
    device_.loop().AddLink(*run->link);
    run->context = std::make_unique<CUpgradeContext>(device_.manager(), SystemClock::Instance(),
                                                     device_.context().settings);
    run->context->olderFirmware = options_.allowOlder ? CUpgradeContext::OlderFirmware::Allow
                                                      : CUpgradeContext::OlderFirmware::Refuse;
    run->session = std::make_unique<UpdateSession>(*run->context, *run->link);
    fanOut.Add(run->session.get());
    runs_.push_back(std::move(run));
  }

  void Start(KeyboardRun& run) {
    // An interface whose turn came late may have left meanwhile: most likely another interface
    // of a keyboard that has been updated (and restarted) already.
    if (!run.entry->Handle()) {
      End(run, KeyboardRun::Ending::Skipped,
          "skipped: it has left (another interface of a keyboard updated already?)");
      return;
    }
    if (run.session->Start(options_.operands.front(), run.entry) !=
        UpdateSession::StartResult::Started) {
      End(run, KeyboardRun::Ending::NotStarted, "not started: no thread for its update");
      return;
    }
    run.phase = KeyboardRun::Phase::Running;
  }

  // The loop's check between two waits: moves each run on; true once all have ended.
  bool Advance() {
    const bool endRequested = confirmation_ != nullptr && confirmation_->EndRequested();
    for (const auto& run : runs_) {
      if (run->phase == KeyboardRun::Phase::Running && run->window->WorkerEnded()) {
        run->session->OnWorkerEnded();
        run->phase = KeyboardRun::Phase::Returning;
      }
      if (run->phase == KeyboardRun::Phase::Returning) {
        (void)run->session->CheckDeviceReturn();
        if (!run->session->AwaitingDevice() || endRequested)
          EndWithOutcome(*run);
      }
    }
    if (std::any_of(runs_.begin(), runs_.end(), [](const auto& run) { return run->Active(); }))
      return false;
    // The keyboards whose port is unknown, one at a time, once no other is being updated.
    for (const auto& run : runs_) {
      if (run->phase != KeyboardRun::Phase::Queued)
        continue;
      if (endRequested) {
        End(*run, KeyboardRun::Ending::NotStarted, "not started: the tool was asked to end");
        continue;
      }
      Start(*run);
      if (run->Active())
        return false;
    }
    return true;
  }

  [[nodiscard]] bool AnyTransferUnderway() const {
    return std::any_of(runs_.begin(), runs_.end(), [](const auto& run) {
      return run->phase == KeyboardRun::Phase::Running && run->session->TransferUnderway();
    });
  }

  void StopAll() {
    block_.Hide();
    std::fflush(stdout);
    WriteText(stderr, "halvane-flash: stopping every update...\n");
    block_.Show();
    for (const auto& run : runs_) {
      if (run->Active())
        run->session->Shutdown();
    }
    // A stop's join returns after the worker has recorded its outcome: a run that got through
    // its last step meanwhile has completed.
    for (const auto& run : runs_) {
      if (run->Active()) {
        EndWithOutcome(*run);
      } else if (run->phase == KeyboardRun::Phase::Queued) {
        End(*run, KeyboardRun::Ending::NotStarted, "not started: the updates were stopped");
      }
    }
  }

  void EndWithOutcome(KeyboardRun& run) {
    const UpdateOutcome outcome = run.session->Outcome().value_or(UpdateOutcome{});
    run.outcome = outcome;
    if (outcome.Completed()) {
      const std::string& version = run.session->VersionAfterUpdate();
      End(run, KeyboardRun::Ending::Updated,
          version.empty() ? "completed" : "completed, now " + version);
    } else if (outcome.end == UpdateEnd::IncompatibleFile) {
      End(run, KeyboardRun::Ending::Skipped, "skipped: " + outcome.detail);
    } else if (outcome.end == UpdateEnd::Stopped) {
      End(run, KeyboardRun::Ending::Failed, std::string("stopped ") + UpdateStepText(outcome.step));
    } else {
      End(run, KeyboardRun::Ending::Failed,
          std::string("failed ") + UpdateStepText(outcome.step) + ": " + UpdateReasonText(outcome));
    }
  }

  void End(KeyboardRun& run, KeyboardRun::Ending ending, std::string text) {
    run.phase = KeyboardRun::Phase::Done;
    run.ending = ending;
    run.endingText = std::move(text);
    if (options_.json) {
      PrintJsonEnd(run);
    } else {
      block_.Finish(run.row, run.endingText);
    }
  }

  void PrintJsonEnd(KeyboardRun& run) {
    run.window->PrintJson("end", [&](JsonObjectWriter& json) {
      json.AddString("name", run.name);
      if (run.outcome) {
        const UpdateOutcome& outcome = *run.outcome;
        json.AddString("outcome", UpdateEndName(outcome.end));
        if (!outcome.Completed()) {
          json.AddString("step", UpdateStepText(outcome.step));
          json.AddString("reason", UpdateReasonText(outcome));
          const std::string advice = LeftBehind(outcome);
          if (!advice.empty())
            json.AddString("advice", advice);
        }
        if (!outcome.detail.empty())
          json.AddString("detail", outcome.detail);
        if (!run.session->VersionAfterUpdate().empty())
          json.AddString("deviceVersion", run.session->VersionAfterUpdate());
      } else {
        json.AddString("outcome",
                       run.ending == KeyboardRun::Ending::Skipped ? "skipped" : "not-started");
        json.AddString("reason", run.endingText);
      }
      json.AddBool("skipped", run.ending == KeyboardRun::Ending::Skipped);
    });
  }

  void Note(FILE* stream, const std::string& text) {
    if (options_.json && stream == stdout) {
      JsonObjectWriter json;
      json.AddString("event", "note");
      json.AddString("text", text);
      Print(stdout, "%s\n", json.Finish().c_str());
      std::fflush(stdout);
      return;
    }
    block_.Hide();
    std::fflush(stdout);
    Print(stream, "%s\n", text.c_str());
    std::fflush(stream);
    block_.Show();
  }

  // The summary, the lines that say what to do about a keyboard left in its bootloader, and the
  // exit status: 0 only when every keyboard the file is for was updated; 3 when the file is for
  // none of them; 1 otherwise.
  int Summarise() {
    size_t updated = 0;
    size_t failed = 0;
    size_t skipped = 0;
    for (const auto& run : runs_) {
      switch (run->ending) {
        case KeyboardRun::Ending::Updated:
          ++updated;
          break;
        case KeyboardRun::Ending::Skipped:
          ++skipped;
          break;
        case KeyboardRun::Ending::Failed:
        case KeyboardRun::Ending::NotStarted:
          ++failed;
          break;
      }
    }
    const int status = failed != 0 ? kExitFailure : updated == 0 ? kExitNoDevice : kExitSuccess;
    std::fflush(stdout);
    for (const auto& run : runs_) {
      if (run->ending != KeyboardRun::Ending::Failed || !run->outcome)
        continue;
      const std::string& label = run->window->label();
      Print(stderr, "halvane-flash: [%s] %s: %s\n", SanitizeForTerminal(label).c_str(),
            SanitizeForTerminal(run->name).c_str(), run->endingText.c_str());
      const std::string advice = LeftBehind(*run->outcome);
      if (!advice.empty()) {
        Print(stderr, "halvane-flash: [%s] %s: %s\n", SanitizeForTerminal(label).c_str(),
              SanitizeForTerminal(run->name).c_str(), advice.c_str());
      }
    }
    if (updated == 0 && failed == 0)
      WriteText(stderr, "halvane-flash: the file is for none of the attached keyboards\n");

    if (options_.json) {
      JsonObjectWriter json;
      json.AddString("event", "summary");
      json.AddNumber("keyboards", runs_.size());
      json.AddNumber("updated", updated);
      json.AddNumber("failed", failed);
      json.AddNumber("skipped", skipped);
      json.AddNumber("exitStatus", static_cast<uint64_t>(status));
      Print(stdout, "%s\n", json.Finish().c_str());
    } else {
      Print(stdout, "Summary: %zu of %zu keyboards updated, %zu failed, %zu skipped\n", updated,
            runs_.size(), failed, skipped);
      for (const auto& run : runs_) {
        Print(stdout, "  [%s] %s: %s\n", SanitizeForTerminal(run->window->label()).c_str(),
              SanitizeForTerminal(run->name).c_str(), run->endingText.c_str());
      }
    }
    std::fflush(stdout);
    return status;
  }

  const CliOptions& options_;
  DeviceSession& device_;
  TerminalInfo out_;
  ProgressBlock block_;
  std::vector<std::unique_ptr<KeyboardRun>> runs_;
  InterruptConfirmation* confirmation_ = nullptr;
  bool advised_ = false;
};

}  // namespace

int RunUpdateAll(const CliOptions& options) {
  // The manager tells every run's session of each arrival, this command first; declared before
  // the session so that it outlives the manager.
  HidObserverFanOut fanOut;
  const std::unique_ptr<DeviceSession> device = DeviceSession::Create(options);
  if (!device)
    return kExitFailure;
  UpdateAll all(options, *device);
  fanOut.Add(&all);
  if (!device->Start(&fanOut))
    return kExitFailure;
  return all.Run(fanOut);
}

}  // namespace halvane::cli
