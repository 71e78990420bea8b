// Every way the device can fail an update, at every state of it, end to end on the emulated
// keyboard: how the run ends, what the user reads, that the dialog gets its controls back and the
// context is idle again, and that the run took no longer than its time limits allow.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "protocol/send_command.h"
#include "protocol/update_outcome.h"

namespace halvane::test {
namespace {

using std::chrono::milliseconds;

enum class Path : uint8_t {
  Bootloader,  // the vendor collection asks for its bootloader, which speaks protocol 1.0
  RawHid,      // the raw-HID collection updates in place with protocol 1.1
};

enum class StepId : uint8_t {
  QueryDfu,
  EnterBootloader,
  WaitBootloader,
  CheckBootloader,
  CheckDfu,
  SetMode,
  Begin,
  Write,
  Verify,
  End,
  FinalQuery,
};

struct Step {
  StepId id;
  const char* name;
  int32_t state;
  uint8_t command;  // 0: the step sends nothing
  uint32_t nth;     // which request of that command on the step's interface the fault hits
};

const Step kQueryDfu{StepId::QueryDfu, "QueryDfu", 2, 0x61, 1};
const Step kEnterBootloader{StepId::EnterBootloader, "EnterBootloader", 2, 0x67, 1};
const Step kWaitBootloader{StepId::WaitBootloader, "WaitBootloader", 3, 0, 0};
const Step kCheckBootloader{StepId::CheckBootloader, "CheckBootloader", 4, 0x60, 1};
const Step kCheckDfu{StepId::CheckDfu, "CheckDfu", 5, 0x61, 1};
const Step kSetMode{StepId::SetMode, "SetMode", 6, 0x62, 1};
const Step kBegin{StepId::Begin, "Begin", 7, 0x63, 1};
const Step kWrite{StepId::Write, "Write", 8, 0x64, 2};  // the block at 0x10
const Step kVerify{StepId::Verify, "Verify", 9, 0x65, 1};
const Step kEnd{StepId::End, "End", 10, 0x66, 1};
const Step kFinalQuery{StepId::FinalQuery, "FinalQuery", 10, 0x60, 2};  // after the preamble's

enum class Fault : uint8_t {
  Pulled,
  Dropped,
  Late,  // one reply, later than the read limit; a bootloader later than its deadline
  Noise,
  Short,
  WrongEcho,
  WrongStatus,
  WrongCrc,
  OtherModel,
  NeverBack,
};

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Pulled:
      return "Pulled";
    case Fault::Dropped:
      return "Dropped";
    case Fault::Late:
      return "Late";
    case Fault::Noise:
      return "Noise";
    case Fault::Short:
      return "Short";
    case Fault::WrongEcho:
      return "WrongEcho";
    case Fault::WrongStatus:
      return "WrongStatus";
    case Fault::WrongCrc:
      return "WrongCrc";
    case Fault::OtherModel:
      return "OtherModel";
    case Fault::NeverBack:
      return "NeverBack";
  }
  return "";
}

const ExpectedLine kUnknownProtocol{"Unknown protocol version", kLogColorRed};
const ExpectedLine kIncorrectBootloader{"Incorrect bootloader", kLogColorRed};
const ExpectedLine kUnknownDfu{"Unknow DFU version", kLogColorRed};
const ExpectedLine kSetModeFailed{"Set update mode failed", kLogColorRed};
const ExpectedLine kCrcFailed{"CRC32 check failed", kLogColorRed};
const ExpectedLine kBeginFailed{"Begin update failed", kLogColorRed};
// The block at 0x10 is the one the faults of the write step hit.
const ExpectedLine kWriteFailed{"Write data failed at byte 16, 0x10", kLogColorRed};
const ExpectedLine kWriteCrcMismatch{"Write data CRC32 mismatch at byte 16, 0x10", kLogColorRed};

ExpectedLine BootloaderModel(const std::string& identity) {
  return {"Bootloader model: " + identity + ": file: " + kModel + "\r\n", kLogColorBlue, false};
}

ExpectedLine NewVersion(const std::string& version) {
  return {"Device firmware version: " + version + "\r\n", kLogColorBlue, false};
}

enum class Ending : uint8_t {
  Completes,
  Ends,  // after the lines written before the step, and `tail`
};

struct Outcome {
  Ending ending = Ending::Ends;
  std::vector<ExpectedLine> tail;
  uint32_t retries = 0;  // RETRY lines of the block at 0x10
  // The version in the blue line after a raw-HID update; nullopt: no such line.
  std::optional<std::string> finalVersion = kFileVersion;
  int32_t lastState = 0;              // the last state posted before 0, when not the step's
  std::vector<uint64_t> states;       // every state posted, when the run goes back to a state
  uint32_t bootloaderQuestions = 0;   // at least this many device-info requests to the bootloader
  bool repeatsUntilDeadline = false;  // state 4 asks again until the switch's deadline
  // Also right: these states (a race the cell cannot settle), when the run posted them.
  std::vector<uint64_t> orStates;
};

Outcome Completes(uint32_t retries = 0) {
  Outcome o;
  o.ending = Ending::Completes;
  o.retries = retries;
  return o;
}
Outcome CompletesShowing(std::optional<std::string> finalVersion) {
  Outcome o = Completes();
  o.finalVersion = std::move(finalVersion);
  return o;
}
Outcome AskedAgainThenCompletes() {
  Outcome o = Completes();
  o.bootloaderQuestions = 2;
  return o;
}
Outcome Silent() {
  return Outcome{};
}
Outcome Logs(std::vector<ExpectedLine> tail, uint32_t retries = 0) {
  Outcome o;
  o.tail = std::move(tail);
  o.retries = retries;
  return o;
}
Outcome TimesOutInWait() {
  Outcome o = Logs({kTimeout});
  o.lastState = 3;
  return o;
}
// The bootloader left as it was asked: the worker waits for it again, under the same deadline.
Outcome TimesOutAfterLeaving(std::vector<ExpectedLine> tail) {
  Outcome o = Logs(std::move(tail));
  o.states = {1, 2, 3, 4, 3, 0};
  return o;
}
// The same, when the bootloader leaves as the question reaches it: the worker asks the gone
// connection again until the UI thread has taken the entry away. Those questions cost no real
// time, so on virtual time their number has no bound.
Outcome AskedUntilRemovedThenTimesOut() {
  Outcome o = TimesOutAfterLeaving({kTimeout});
  o.repeatsUntilDeadline = true;
  // The deadline may also come while the gone entry is still listed.
  o.orStates = {1, 2, 3, 4, 0};
  return o;
}
// A bootloader that stays attached and never answers is asked again and again, until the
// deadline of the switch ends the run (it used to be asked until the dialog was closed).
Outcome AskedUntilTheDeadline() {
  Outcome o = Logs({kTimeout});
  o.bootloaderQuestions = 3;
  o.repeatsUntilDeadline = true;
  return o;
}

struct StepCells {
  Path path;
  Step step;
  std::vector<std::pair<Fault, Outcome>> cells;
};

const Outcome kIncorrectEmpty = Logs({BootloaderModel(""), kIncorrectBootloader});

// Faults that cannot happen at a step (no CRC outside block writes, no status in the queries'
// replies, no model or return outside the bootloader's arrival) have no cell.
const std::vector<StepCells> kMatrix = {
    {Path::Bootloader,
     kQueryDfu,
     {{Fault::Pulled, Silent()},
      {Fault::Dropped, Silent()},
      {Fault::Late, Silent()},
      // The vendor collection's request for the bootloader is taken from any reply long enough
      // to hold it, recognised or not; the short one is not.
      {Fault::Noise, Completes()},
      {Fault::Short, Logs({kUnknownProtocol})},
      {Fault::WrongEcho, Completes()}}},
    {Path::Bootloader,
     kEnterBootloader,
     {{Fault::Pulled, TimesOutInWait()},
      {Fault::Dropped, Completes()},
      {Fault::Late, Completes()},
      {Fault::Noise, Completes()},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Completes()},
      {Fault::WrongStatus, Completes()}}},
    {Path::Bootloader,
     kWaitBootloader,
     {{Fault::Pulled, TimesOutAfterLeaving({kConnected, kTimeout})},
      {Fault::Late, Logs({kTimeout})},
      {Fault::NeverBack, Logs({kTimeout})}}},
    {Path::Bootloader,
     kCheckBootloader,
     {{Fault::Pulled, AskedUntilRemovedThenTimesOut()},
      {Fault::Dropped, AskedUntilTheDeadline()},
      {Fault::Late, AskedAgainThenCompletes()},
      {Fault::Noise, kIncorrectEmpty},
      {Fault::Short, kIncorrectEmpty},
      {Fault::WrongEcho, kIncorrectEmpty},
      {Fault::OtherModel, Logs({BootloaderModel("HV-K99"), kIncorrectBootloader})}}},
    {Path::Bootloader,
     kCheckDfu,
     {{Fault::Pulled, Silent()},
      {Fault::Dropped, Silent()},
      {Fault::Late, Silent()},
      {Fault::Noise, Logs({kUnknownDfu})},
      {Fault::Short, Logs({kUnknownDfu})},
      {Fault::WrongEcho, Logs({kUnknownDfu})}}},
    {Path::Bootloader,
     kSetMode,
     {{Fault::Pulled, Logs({kSetModeFailed})},
      {Fault::Dropped, Logs({kSetModeFailed})},
      {Fault::Late, Logs({kSetModeFailed})},
      {Fault::Noise, Logs({kSetModeFailed})},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Logs({kSetModeFailed})},
      {Fault::WrongStatus, Logs({kSetModeFailed})}}},
    {Path::Bootloader,
     kBegin,
     {{Fault::Pulled, Logs({kBeginFailed})},
      {Fault::Dropped, Logs({kBeginFailed})},
      {Fault::Late, Logs({kBeginFailed})},
      {Fault::Noise, Completes()},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Completes()},
      {Fault::WrongStatus, Completes()}}},
    {Path::Bootloader,
     kWrite,
     {{Fault::Pulled, Logs({kWriteFailed}, 5)},
      {Fault::Dropped, Logs({kWriteFailed}, 5)},
      {Fault::Late, Completes(1)},
      {Fault::Noise, Completes()},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Completes()},
      {Fault::WrongStatus, Completes()},
      {Fault::WrongCrc, Completes()}}},
    {Path::Bootloader,
     kVerify,
     {{Fault::Pulled, Logs({kCrcFailed})},
      {Fault::Dropped, Logs({kCrcFailed})},
      {Fault::Late, Logs({kCrcFailed})},
      {Fault::Noise, Logs({kCrcFailed})},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Logs({kCrcFailed})},
      {Fault::WrongStatus, Logs({kCrcFailed})}}},
    {Path::Bootloader,
     kEnd,
     {{Fault::Pulled, Completes()},
      {Fault::Dropped, Completes()},
      {Fault::Late, Completes()},
      {Fault::Noise, Completes()},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Completes()},
      {Fault::WrongStatus, Completes()}}},
    {Path::RawHid,
     kQueryDfu,
     {{Fault::Pulled, Silent()},
      {Fault::Dropped, Silent()},
      {Fault::Late, Silent()},
      {Fault::Noise, Logs({kUnknownProtocol})},
      {Fault::Short, Logs({kUnknownProtocol})},
      {Fault::WrongEcho, Logs({kUnknownProtocol})}}},
    {Path::RawHid,
     kSetMode,
     {{Fault::Pulled, Logs({kSetModeFailed})},
      {Fault::Dropped, Logs({kSetModeFailed})},
      {Fault::Late, Logs({kSetModeFailed})},
      {Fault::Noise, Logs({kSetModeFailed})},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Logs({kSetModeFailed})},
      {Fault::WrongStatus, Logs({kSetModeFailed})}}},
    {Path::RawHid,
     kBegin,
     {{Fault::Pulled, Logs({kBeginFailed})},
      {Fault::Dropped, Logs({kBeginFailed})},
      {Fault::Late, Logs({kBeginFailed})},
      {Fault::Noise, Completes()},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Completes()},
      {Fault::WrongStatus, Completes()}}},
    {Path::RawHid,
     kWrite,
     {{Fault::Pulled, Logs({kWriteFailed}, 5)},
      {Fault::Dropped, Logs({kWriteFailed}, 5)},
      {Fault::Late, Completes(1)},
      {Fault::Noise, Logs({kWriteFailed}, 5)},
      {Fault::Short, Logs({kWriteFailed}, 5)},
      {Fault::WrongEcho, Logs({kWriteFailed}, 5)},
      {Fault::WrongStatus, Completes()},
      {Fault::WrongCrc, Logs({kWriteCrcMismatch})}}},
    {Path::RawHid,
     kVerify,
     {{Fault::Pulled, Logs({kCrcFailed})},
      {Fault::Dropped, Logs({kCrcFailed})},
      {Fault::Late, Logs({kCrcFailed})},
      {Fault::Noise, Logs({kCrcFailed})},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Logs({kCrcFailed})},
      {Fault::WrongStatus, Logs({kCrcFailed})}}},
    {Path::RawHid,
     kEnd,
     {{Fault::Pulled, CompletesShowing(std::nullopt)},
      {Fault::Dropped, Completes()},
      {Fault::Late, Completes()},
      {Fault::Noise, Completes()},
      {Fault::Short, Completes()},
      {Fault::WrongEcho, Completes()},
      {Fault::WrongStatus, Completes()}}},
    {Path::RawHid,
     kFinalQuery,
     {{Fault::Pulled, CompletesShowing(std::nullopt)},
      {Fault::Dropped, CompletesShowing(std::nullopt)},
      {Fault::Late, CompletesShowing(std::nullopt)},
      {Fault::Noise, CompletesShowing("")},
      {Fault::Short, CompletesShowing("")},
      {Fault::WrongEcho, CompletesShowing("")}}},
};

struct Cell {
  Path path;
  Step step;
  Fault fault;
  Outcome outcome;
};

std::vector<Cell> Cells() {
  std::vector<Cell> cells;
  for (const StepCells& row : kMatrix)
    for (const auto& [fault, outcome] : row.cells)
      cells.push_back({row.path, row.step, fault, outcome});
  return cells;
}

std::string CellName(const testing::TestParamInfo<Cell>& info) {
  const Cell& c = info.param;
  return std::string(c.path == Path::Bootloader ? "Bootloader" : "RawHid") + "_" + c.step.name +
         "_" + FaultName(c.fault);
}

// One line of a complete run, or the point at which a step's request is answered.
struct Mark {
  std::optional<ExpectedLine> line;
  std::optional<StepId> step;
};

std::vector<Mark> RunOrder(Path path, const std::optional<std::string>& finalVersion) {
  std::vector<Mark> order;
  const auto line = [&](const ExpectedLine& text) { order.push_back({text, {}}); };
  const auto step = [&](StepId id) { order.push_back({{}, id}); };
  for (const ExpectedLine& text : PreambleLines())
    line(text);
  step(StepId::QueryDfu);
  if (path == Path::Bootloader) {
    line(kSwitching);
    step(StepId::EnterBootloader);
    step(StepId::WaitBootloader);
    line(kConnected);
    step(StepId::CheckBootloader);
    line(BootloaderModel(kModel));
    step(StepId::CheckDfu);
  }
  step(StepId::SetMode);
  line(kStarted);
  step(StepId::Begin);
  line(kWriting);
  step(StepId::Write);
  line(kChecking);
  step(StepId::Verify);
  step(StepId::End);
  line(kCompleted);
  if (path == Path::RawHid) {
    step(StepId::FinalQuery);
    if (finalVersion)
      line(NewVersion(*finalVersion));
  }
  return order;
}

std::vector<ExpectedLine> ExpectedLines(const Cell& c) {
  const Outcome& o = c.outcome;
  std::vector<ExpectedLine> lines;
  for (const Mark& mark : RunOrder(c.path, o.finalVersion)) {
    if (mark.step == c.step.id && o.ending != Ending::Completes)
      break;
    if (mark.line)
      lines.push_back(*mark.line);
    if (mark.line == kWriting) {
      for (uint32_t attempt = 1; attempt <= o.retries; ++attempt)
        lines.push_back({"RETRY " + std::to_string(attempt) + " at offset: 10 \r\n", kLogColorRed});
    }
  }
  if (o.ending == Ending::Ends)
    lines.insert(lines.end(), o.tail.begin(), o.tail.end());
  return lines;
}

std::vector<uint64_t> ExpectedStates(const Cell& c) {
  const Outcome& o = c.outcome;
  if (!o.states.empty())
    return o.states;
  std::vector<uint64_t> all = c.path == Path::Bootloader
                                  ? std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 0}
                                  : std::vector<uint64_t>{1, 2, 6, 7, 8, 9, 10, 10, 0};
  if (o.ending == Ending::Completes)
    return all;
  const auto last = static_cast<uint64_t>(o.lastState != 0 ? o.lastState : c.step.state);
  std::vector<uint64_t> states(all.begin(), std::find(all.begin(), all.end(), last) + 1);
  states.push_back(0);
  return states;
}

// What the outcome that the front ends read says of the run: the same end as the log shows.
UpdateEnd ExpectedEnd(const Cell& c) {
  if (c.outcome.ending == Ending::Completes)
    return UpdateEnd::Completed;
  if (c.outcome.tail.empty())
    return UpdateEnd::CommandFailed;
  const ExpectedLine& last = c.outcome.tail.back();
  const std::pair<ExpectedLine, UpdateEnd> kEnds[] = {
      {kTimeout, UpdateEnd::BootloaderTimeout},
      {kBeginFailed, UpdateEnd::CommandFailed},
      {kWriteFailed, UpdateEnd::CommandFailed},
      {kWriteCrcMismatch, UpdateEnd::CrcMismatch},
      {kUnknownProtocol, UpdateEnd::UnknownProtocol},
      {kIncorrectBootloader, UpdateEnd::IncorrectBootloader},
      {kUnknownDfu, UpdateEnd::UnknownDfuVersion},
      {kSetModeFailed, UpdateEnd::UpdateModeRefused},
      {kCrcFailed, UpdateEnd::VerifyFailed},
  };
  for (const auto& [line, end] : kEnds) {
    if (line == last)
      return end;
  }
  ADD_FAILURE() << "no end known for the last line " << testing::PrintToString(last);
  return UpdateEnd::Stopped;
}

// The most requests a run of that path makes when state 4 is not asked until the deadline:
// every request once, six attempts for each of the three blocks, and one repeat of state 4.
size_t MaxRequests(Path path) {
  constexpr size_t kBlockAttempts = 3 * 6;
  return path == Path::Bootloader ? 1 + 2 + 2 + 1 + 1 + 1 + kBlockAttempts + 1 + 1
                                  : 1 + 1 + 1 + 1 + kBlockAttempts + 1 + 1 + 1;
}

constexpr uint8_t kQueryDeviceInfo = 0x60;
constexpr milliseconds kLate{800};
constexpr size_t kImageSize = 40;  // blocks at 0x00, 0x10 and 0x20

SimKeyboardConfig KeyboardFor(const Cell& c) {
  SimKeyboardConfig config;
  if (c.path == Path::RawHid) {
    config.hasVendor = false;
    config.hasRawHid = true;
  }
  SimFaults& faults = config.faults;
  SimCommandFault aimed;
  aimed.command = c.step.command;
  aimed.from = c.step.nth;
  aimed.interface = c.path == Path::RawHid ? SimInterfaceKind::RawHid
                    : c.step.state == 2    ? SimInterfaceKind::Vendor
                                           : SimInterfaceKind::Bootloader;
  switch (c.fault) {
    case Fault::Pulled:
      aimed.kind = SimReplyFault::Pull;
      break;
    case Fault::Dropped:
      aimed.kind = SimReplyFault::Drop;
      break;
    case Fault::Late:
      aimed.kind = SimReplyFault::Delay;
      aimed.delay = kLate;
      aimed.count = 1;
      break;
    case Fault::Noise:
      aimed.kind = SimReplyFault::Noise;
      break;
    case Fault::Short:
      aimed.kind = SimReplyFault::Short;
      break;
    case Fault::WrongEcho:
      aimed.kind = SimReplyFault::WrongEcho;
      break;
    case Fault::WrongStatus:
      aimed.kind = SimReplyFault::WrongStatus;
      break;
    case Fault::WrongCrc:
      aimed.kind = SimReplyFault::WrongCrc;
      break;
    case Fault::OtherModel:
      faults.bootloaderModel = "HV-K99";
      break;
    case Fault::NeverBack:
      faults.bootloaderNeverReturns = true;
      break;
  }
  if (c.step.command != 0 && c.fault != Fault::OtherModel)
    faults.commandFaults.push_back(aimed);
  if (c.step.id == StepId::WaitBootloader && c.fault == Fault::Late)
    config.reattachDelay = milliseconds(12'000);
  return config;
}

// What left the host for the device during the run: the command code of every request.
class RequestLog {
 public:
  RequestLog() {
    SetReportObserver([this](bool out, std::span<const uint8_t, 33> report) {
      if (!out)
        return;
      std::lock_guard lock(mutex_);
      commands_.push_back(report[6]);
    });
  }
  ~RequestLog() { SetReportObserver(nullptr); }
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  [[nodiscard]] std::vector<uint8_t> Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<uint8_t> commands_;
};

size_t BootloaderQuestions(const SimKeyboardStatus& status) {
  return static_cast<size_t>(
      std::count_if(status.requests.begin(), status.requests.end(), [](const auto& request) {
        return request.interface == SimInterfaceKind::Bootloader &&
               request.payload[0] == kQueryDeviceInfo;
      }));
}

class FaultMatrixTest : public testing::TestWithParam<Cell> {};

TEST_P(FaultMatrixTest, RunEndsThroughTheCommonEnd) {
  const Cell& c = GetParam();
  DebugSettings settings;
  settings.ShowRetryWarning = true;
  settings.ShowBootloaderModel = true;
  EngineHarness h(settings);
  const auto keyboard = h.AddKeyboard(KeyboardFor(c));
  h.Connect();
  ASSERT_TRUE(h.Select(
      keyboard, c.path == Path::Bootloader ? SimInterfaceKind::Vendor : SimInterfaceKind::RawHid));
  if (c.step.id == StepId::WaitBootloader && c.fault == Fault::Pulled) {
    // Out again the moment it was seen, before the worker asks it anything.
    h.onLine = [&h, keyboard](const LogLine& line) {
      if (line.text == kConnected.text && h.CountState(3) == 1) {
        h.bus.Unplug(keyboard);
        h.context.hidManager.ProcessEvents();
      }
    };
  }
  const std::vector<uint8_t> image = RawImage(kModel, kFileVersion, kImageSize);
  const std::string path = h.WriteFile("fw.bin", image);
  RequestLog requests;
  const Clock::TimePoint start = h.clock.Now();

  h.StartUpdate(path);
  h.PumpUntil([&] { return h.CountState(UpdateState::Idle) > 0; });
  h.session.JoinFinished();
  const Clock::Duration took = h.clock.Now() - start;

  EXPECT_EQ(h.Lines(), ExpectedLines(c));
  const std::vector<uint64_t> expectedStates =
      !c.outcome.orStates.empty() && h.states == c.outcome.orStates ? c.outcome.orStates
                                                                    : ExpectedStates(c);
  EXPECT_EQ(h.states, expectedStates);
  // The common end: one idle post (the controls come back) and nothing left of the run.
  EXPECT_EQ(h.CountState(UpdateState::Idle), 1u);
  EXPECT_EQ(h.context.state.load(), UpdateState::Idle);
  EXPECT_FALSE(h.context.running.load());
  EXPECT_FALSE(h.session.Running());
  EXPECT_FALSE(h.context.image.hasData);
  const bool completes = c.outcome.ending == Ending::Completes;
  EXPECT_EQ(h.Completed(), completes);
  const UpdateOutcome outcome = h.Outcome();
  // The deadline that finds the bootloader listed but silent is not one it never came by.
  const bool timedOutListed = ExpectedEnd(c) == UpdateEnd::BootloaderTimeout &&
                              expectedStates.at(expectedStates.size() - 2) ==
                                  StateMessageParam(UpdateState::CheckBootloader);
  EXPECT_EQ(outcome.end, timedOutListed ? UpdateEnd::BootloaderSilent : ExpectedEnd(c));
  if (c.outcome.ending == Ending::Ends) {
    // The step the run ended in is the last state it posted before the idle one.
    EXPECT_EQ(StateMessageParam(outcome.step), expectedStates.at(expectedStates.size() - 2));
  }
  const SimKeyboardStatus device = h.bus.Status(keyboard);
  if (completes) {
    EXPECT_EQ(device.flash, image);
  }
  EXPECT_GE(BootloaderQuestions(device), c.outcome.bootloaderQuestions);

  // Each request within its write and read limits, each device-info request within the wait for
  // its second report, each failed question to the bootloader with its pause, the bootloader
  // within its deadline (ten whole seconds after the switch, so up to eleven), the raw-HID
  // pause before the last question.
  const std::vector<uint8_t> sent = requests.Commands();
  if (!c.outcome.repeatsUntilDeadline) {
    EXPECT_LE(sent.size(), MaxRequests(c.path));
  }
  const auto infoQuestions =
      static_cast<int64_t>(std::count(sent.begin(), sent.end(), kQueryDeviceInfo));
  const bool switched = h.LineTime(kSwitching.text) >= 0;
  const bool settled = c.path == Path::RawHid && h.LineTime(kCompleted.text) >= 0;
  const milliseconds bound = static_cast<int64_t>(sent.size()) * (kWriteLimit + kReadLimit) +
                             infoQuestions * (kSecondReportLimit + milliseconds(100)) +
                             (switched ? milliseconds(11'000) : milliseconds(0)) +
                             (settled ? milliseconds(1'000) : milliseconds(0));
  EXPECT_LE(took, bound) << sent.size() << " requests";
}

INSTANTIATE_TEST_SUITE_P(StatesByFaults, FaultMatrixTest, testing::ValuesIn(Cells()), CellName);

}  // namespace
}  // namespace halvane::test
