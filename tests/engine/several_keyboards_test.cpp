// Several keyboards updated at once: one run each (its own context, session and link) over the
// one HID manager, every arrival told to every session. A keyboard that fails must not stop
// the others, and no run may take another keyboard's bootloader.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "hid/hid_manager.h"
#include "hid/hid_observer_fan_out.h"
#include "hid/sim/device_commands.h"

namespace halvane::test {
namespace {

using namespace std::chrono_literals;

// One keyboard's run and what its main window received.
class KeyboardRun : public MessageHandler {
 public:
  KeyboardRun(CHidManager& manager, Clock& clock)
      : context(manager, clock, DebugSettings{}), session(context, link) {}

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t /*lParam*/,
                        std::span<const uint8_t> data) override {
    if (message == WM_UPGRADE_STATE && wParam == StateMessageParam(UpgradeState::Idle))
      ended = true;
    if (message == kCopyDataMessage) {
      if (const auto line = ParseLogLineRecord(data))
        lines.push_back(line->text);
    }
    return 0;
  }

  MainWindowLink link{this};
  CUpgradeContext context;
  UpdateSession session;
  bool ended = false;
  std::vector<std::string> lines;
};

// The test thread plays the UI thread of a front end that updates several keyboards.
class SeveralKeyboards {
 public:
  SeveralKeyboards() = default;
  ~SeveralKeyboards() {
    for (const auto& run : runs)
      run->session.Shutdown();
  }

  void Connect() {
    fanOut.Add(&arrivals);
    ASSERT_TRUE(manager.Initialize(&fanOut));
    manager.EnumerateDevices();
  }

  HidDeviceEntryPtr EntryOf(SimulatedBus::KeyboardId keyboard, SimInterfaceKind interface) {
    const std::string path = bus.PathOf(keyboard, interface);
    for (const HidDeviceEntryPtr& entry : manager.Entries())
      if (entry->devicePath == path)
        return entry;
    return nullptr;
  }

  // A run for each entry, all started at once.
  void StartAll(const std::vector<HidDeviceEntryPtr>& entries, const std::string& path) {
    for (size_t i = 0; i < entries.size(); ++i) {
      runs.push_back(std::make_unique<KeyboardRun>(manager, clock));
      fanOut.Add(&runs.back()->session);
    }
    for (size_t i = 0; i < entries.size(); ++i)
      ASSERT_EQ(runs[i]->session.Start(path, entries[i]), UpdateSession::StartResult::Started);
  }

  void PumpUntilAllEnded() {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      for (const auto& run : runs)
        run->link.DispatchPending();
      manager.ProcessEvents();
      if (std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->ended; }))
        break;
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the runs did not end";
        break;
      }
      std::this_thread::sleep_for(200us);
    }
    for (const auto& run : runs)
      run->session.JoinFinished();
    // Long enough for every updated keyboard to have restarted into its new firmware.
    clock.Advance(1s);
  }

  [[nodiscard]] UpdateEnd EndOf(size_t run) const {
    const auto outcome = runs[run]->session.Outcome();
    return outcome ? outcome->end : UpdateEnd::NotStarted;
  }

  // Counts the bootloader arrivals; stands where a front end's own observer would.
  class ArrivalCount final : public HidDeviceObserver {
   public:
    void OnDeviceArrived(const HidDeviceEntryPtr& entry) override {
      if (entry->mode == HidDeviceMode::Bootloader)
        order.push_back(entry->port);
    }
    void OnDeviceRemoved(const HidDeviceEntryPtr& /*entry*/) override {}
    std::vector<std::string> order;
  };

  ManualClock clock{ManualClock::Duration(100), std::chrono::microseconds(2000)};
  SimulatedBus bus{clock};
  HidObserverFanOut fanOut;  // before the manager, which calls it until its end
  CHidManager manager{bus};
  ArrivalCount arrivals;
  std::vector<std::unique_ptr<KeyboardRun>> runs;  // after the manager: they stop first
  TempDir dir;
};

enum class Failure { PulledCable, NoReply, MuteBootloader, NoReturn, OtherModel, DeniedBootloader };

struct FailureCase {
  const char* name;
  size_t keyboards;
  size_t failing;  // which of them
  Failure failure;
  UpdateEnd end;  // how the failing one's run ends
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

SimKeyboardConfig FailingKeyboard(Failure failure) {
  SimKeyboardConfig config;
  config.faults.reportLatency = 1ms;
  switch (failure) {
    case Failure::PulledCable:
      config.faults.commandFaults.push_back(
          SimCommandFault::Of(SimReplyFault::PullAfter, kWriteBlock).Nth(3).PerTransfer());
      break;
    case Failure::NoReply:
      config.faults.commandFaults.push_back(SimCommandFault::Drop(kWriteBlock));
      break;
    case Failure::MuteBootloader: {
      for (uint8_t command : {kQueryDeviceInfo, kQueryDfuInfo}) {
        SimCommandFault fault = SimCommandFault::Drop(command);
        fault.interface = SimInterfaceKind::Bootloader;
        config.faults.commandFaults.push_back(fault);
      }
      break;
    }
    case Failure::NoReturn:
      config.faults.bootloaderNeverReturns = true;
      break;
    case Failure::OtherModel:
      config.model = "HV-K61";
      break;
    case Failure::DeniedBootloader:
      config.faults.deniedInterfaces = {SimInterfaceKind::Bootloader};
      break;
  }
  return config;
}

class OneKeyboardFailsTest : public testing::TestWithParam<FailureCase> {};

TEST_P(OneKeyboardFailsTest, TheOthersCompleteWithTheirOwnBootloaders) {
  const FailureCase& c = GetParam();
  SeveralKeyboards h;
  std::vector<SimulatedBus::KeyboardId> ids;
  for (size_t i = 0; i < c.keyboards; ++i) {
    SimKeyboardConfig config;
    config.faults.reportLatency = 1ms;
    ids.push_back(h.bus.AddKeyboard(i == c.failing ? FailingKeyboard(c.failure) : config));
  }
  h.Connect();
  std::vector<HidDeviceEntryPtr> entries;
  for (const auto id : ids)
    entries.push_back(h.EntryOf(id, SimInterfaceKind::Vendor));
  h.StartAll(entries, h.dir.Write("fw.bin", RawImage(kModel, kFileVersion, 200)));
  h.PumpUntilAllEnded();

  for (size_t i = 0; i < c.keyboards; ++i) {
    const SimKeyboardStatus status = h.bus.Status(ids[i]);
    if (i == c.failing) {
      EXPECT_EQ(h.EndOf(i), c.end) << "keyboard " << i;
      EXPECT_NE(status.version, kFileVersion) << "keyboard " << i;
      continue;
    }
    EXPECT_EQ(h.EndOf(i), UpdateEnd::Completed) << "keyboard " << i;
    // Its own bootloader took its whole image once: no block went to another keyboard.
    EXPECT_EQ(status.version, kFileVersion) << "keyboard " << i;
    EXPECT_EQ(status.flash, RawImage(kModel, kFileVersion, 200)) << "keyboard " << i;
    EXPECT_EQ(status.blockWrites, 13u) << "keyboard " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OneKeyboardFailsTest,
    testing::Values(
        FailureCase{"PulledCable", 3, 1, Failure::PulledCable, UpdateEnd::CommandFailed},
        FailureCase{"NoReply", 4, 0, Failure::NoReply, UpdateEnd::CommandFailed},
        FailureCase{"MuteBootloader", 5, 4, Failure::MuteBootloader, UpdateEnd::BootloaderSilent},
        FailureCase{"NoReturn", 6, 2, Failure::NoReturn, UpdateEnd::BootloaderTimeout},
        FailureCase{"OtherModel", 8, 5, Failure::OtherModel, UpdateEnd::IncompatibleFile},
        // Only the run whose keyboard's bootloader may not be opened ends for it.
        FailureCase{"DeniedBootloader", 3, 0, Failure::DeniedBootloader,
                    UpdateEnd::BootloaderDenied}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Each keyboard restarts into its bootloader after its own delay, so the bootloaders arrive in
// another order than the keyboards were switched; every run waits for the one in its port.
TEST(SeveralKeyboardsTest, BootloadersArrivingInAnyOrderReachTheirOwnRuns) {
  SeveralKeyboards h;
  const std::vector<Clock::Duration> reattach = {9s, 100ms, 600ms, 300ms};
  std::vector<SimulatedBus::KeyboardId> ids;
  for (const Clock::Duration delay : reattach) {
    SimKeyboardConfig config;
    config.faults.reportLatency = 1ms;
    config.reattachDelay = delay;
    ids.push_back(h.bus.AddKeyboard(config));
  }
  h.Connect();
  std::vector<HidDeviceEntryPtr> entries;
  for (const auto id : ids)
    entries.push_back(h.EntryOf(id, SimInterfaceKind::Vendor));
  h.StartAll(entries, h.dir.Write("fw.bin", RawImage(kModel, kFileVersion, 64)));
  h.PumpUntilAllEnded();

  // The workers share the virtual clock and move it on as they wait, so the moments they
  // switch their keyboards differ by a few steps; only a wide gap gives a certain order: the
  // first keyboard's bootloader, nearly the whole deadline late, arrives last.
  ASSERT_EQ(h.arrivals.order.size(), 4u);
  EXPECT_EQ(h.arrivals.order.back(), "1");
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(h.EndOf(i), UpdateEnd::Completed) << "keyboard " << i;
    EXPECT_EQ(h.bus.Status(ids[i]).blockWrites, 4u) << "keyboard " << i;
    // Every arrival was told to every run; each took only its own.
    EXPECT_EQ(std::count(h.runs[i]->lines.begin(), h.runs[i]->lines.end(), "Bootloader connected"),
              1)
        << "keyboard " << i;
  }
}

// A run updates the keyboard it was given, whatever the manager's selection says meanwhile
// (the selection is the dialog's; several runs share one manager).
TEST(SeveralKeyboardsTest, ARunUpdatesTheKeyboardItWasGivenNotTheSelection) {
  SeveralKeyboards h;
  SimKeyboardConfig config;
  const auto first = h.bus.AddKeyboard(config);
  const auto second = h.bus.AddKeyboard(config);
  h.Connect();
  h.manager.SetSelectedDevice(h.EntryOf(first, SimInterfaceKind::Vendor));
  h.StartAll({h.EntryOf(second, SimInterfaceKind::Vendor)},
             h.dir.Write("fw.bin", RawImage(kModel, kFileVersion, 64)));
  h.PumpUntilAllEnded();

  EXPECT_EQ(h.EndOf(0), UpdateEnd::Completed);
  EXPECT_EQ(h.bus.Status(second).version, kFileVersion);
  EXPECT_EQ(h.bus.Status(first).version, kDeviceVersion);
}

// The version the keyboard tells once it is back is kept by its run's session, for the front
// end to show beside the keyboard.
TEST(SeveralKeyboardsTest, EachSessionKeepsItsKeyboardsVersionAfterTheUpdate) {
  SeveralKeyboards h;
  SimKeyboardConfig inPlace;
  inPlace.hasVendor = false;
  inPlace.hasRawHid = true;
  const auto viaBootloader = h.bus.AddKeyboard(SimKeyboardConfig{});
  const auto rawHid = h.bus.AddKeyboard(inPlace);
  h.Connect();
  h.StartAll({h.EntryOf(viaBootloader, SimInterfaceKind::Vendor),
              h.EntryOf(rawHid, SimInterfaceKind::RawHid)},
             h.dir.Write("fw.bin", RawImage(kModel, kFileVersion, 64)));
  h.PumpUntilAllEnded();
  for (const auto& run : h.runs) {
    EXPECT_TRUE(run->session.VersionAfterUpdate().empty());
    run->session.OnWorkerEnded();
  }
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (h.runs[0]->session.AwaitingDevice() && std::chrono::steady_clock::now() < giveUp) {
    h.clock.Advance(100ms);
    h.manager.ProcessEvents();
    for (const auto& run : h.runs)
      run->link.DispatchPending();
  }
  EXPECT_EQ(h.runs[0]->session.VersionAfterUpdate(), kFileVersion);
  EXPECT_EQ(h.runs[1]->session.VersionAfterUpdate(), kFileVersion);
}

// A keyboard slow to restart after its update must not take another keyboard's return for its
// own: it is given its line when its wait runs out, as when it is alone.
TEST(SeveralKeyboardsTest, AKeyboardsReturnIsOnlyItsOwn) {
  SeveralKeyboards h;
  SimKeyboardConfig slow;  // in its bootloader already; back long after its wait has run out
  slow.startStage = SimStage::Bootloader;
  slow.reattachDelay = 30s;
  const auto late = h.bus.AddKeyboard(slow);
  const auto quick = h.bus.AddKeyboard(SimKeyboardConfig{});
  h.Connect();
  h.StartAll(
      {h.EntryOf(late, SimInterfaceKind::Bootloader), h.EntryOf(quick, SimInterfaceKind::Vendor)},
      h.dir.Write("fw.bin", RawImage(kModel, kFileVersion, 64)));
  h.PumpUntilAllEnded();
  for (const auto& run : h.runs)
    run->session.OnWorkerEnded();
  for (int step = 0; step < 130; ++step) {
    h.clock.Advance(100ms);
    for (const auto& run : h.runs) {
      (void)run->session.CheckDeviceReturn();
      run->link.DispatchPending();
    }
    h.manager.ProcessEvents();
  }
  EXPECT_EQ(h.runs[0]->session.VersionAfterUpdate(), "");
  EXPECT_NE(std::find_if(h.runs[0]->lines.begin(), h.runs[0]->lines.end(),
                         [](const std::string& line) {
                           return line.starts_with("The keyboard has not come back");
                         }),
            h.runs[0]->lines.end());
  EXPECT_EQ(h.runs[1]->session.VersionAfterUpdate(), kFileVersion);
}

}  // namespace
}  // namespace halvane::test
