/*
 * Builds expected log lines and firmware bytes for tests, and implements the harness in which the
 * test thread stands in for the UI thread. Connect initializes the HID manager with the session
 * and enumerates devices, so Select can only find entries after it has run. StartUpdate begins a
 * session run, and PumpUntil then drives it by dispatching link messages and HID events. During
 * dispatch, HandleMessage records posted states, progress messages and log lines with their
 * virtual arrival times. The query methods read those records back after the run.
 */
#include "engine_harness.h"

#include <algorithm>
#include <ostream>

#include <gtest/gtest.h>

#include "firmware/container.h"
#include "messaging/window_messages.h"

namespace halvane::test {

// Shows CR and LF as escapes so that line endings are visible in gtest failure output; std::dec
// afterwards puts the stream back to decimal.
void PrintTo(const ExpectedLine& line, std::ostream* os) {
  std::string shown;
  for (char c : line.text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  *os << "{\"" << shown << "\", colour 0x" << std::hex << line.colour << std::dec
      << (line.timeStamped ? ", stamped}" : ", no stamp}");
}

std::vector<ExpectedLine> PreambleLines(const std::string& fileVersion,
                                        const std::string& deviceVersion) {
  // The device line always comes first. The file line is added only for a non-empty file version,
  // so PreambleLines("") yields a single line.
  std::vector<ExpectedLine> lines = {{"Device firmware version: " + deviceVersion + "\r\n"}};
  if (!fileVersion.empty())
    lines.push_back({"File firmware version: " + fileVersion + "\r\n"});
  return lines;
}

std::vector<ExpectedLine> Concat(std::vector<std::vector<ExpectedLine>> parts) {
  std::vector<ExpectedLine> all;
  for (auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Layout is the tag "DVFWID", then entry 1 (length, model), then entry 2 (length, version), then a
// 0 terminator. For "HV-K75" and "1.0.2" that is 6+2+6+2+5+1 = 22 bytes. Each length is cast to
// one byte.
std::vector<uint8_t> IdentityBlock(const std::string& model, const std::string& version) {
  std::vector<uint8_t> block = {'D', 'V', 'F', 'W', 'I', 'D'};
  block.push_back(1);
  block.push_back(static_cast<uint8_t>(model.size()));
  block.insert(block.end(), model.begin(), model.end());
  block.push_back(2);
  block.push_back(static_cast<uint8_t>(version.size()));
  block.insert(block.end(), version.begin(), version.end());
  block.push_back(0);
  return block;
}

std::vector<uint8_t> RawImage(const std::string& model, const std::string& version, size_t size) {
  std::vector<uint8_t> image = IdentityBlock(model, version);
  EXPECT_LE(image.size(), size) << "the identity block does not fit";
  // Each fill byte depends on its index, e.g. index 22 gives 157. If the block is larger than
  // size, resize trims it after the expectation has failed.
  for (size_t i = image.size(); i < size; ++i)
    image.push_back(static_cast<uint8_t>(i * 7 + 3));
  image.resize(size);
  return image;
}

std::vector<uint8_t> ContainerFile(const std::string& model, const std::string& version,
                                   const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> file;
  // EXPECT_EQ does not return on failure, so the caller still receives whatever the build left in
  // the file.
  EXPECT_EQ(BuildContainerFile(model, version, payload, file), ContainerBuildResult::Ok);
  return file;
}

EngineHarness::EngineHarness(DebugSettings settings) : context(bus, clock, settings) {}

EngineHarness::~EngineHarness() {
  // Stops the worker before the members it uses are destroyed.
  session.Shutdown();
}

SimulatedBus::KeyboardId EngineHarness::AddKeyboard(SimKeyboardConfig config) {
  return bus.AddKeyboard(std::move(config));
}

void EngineHarness::Connect() {
  // ASSERT_TRUE returns from this function on failure, so enumeration is skipped.
  ASSERT_TRUE(context.hidManager.Initialize(&session));
  context.hidManager.EnumerateDevices();
}

bool EngineHarness::Select(SimulatedBus::KeyboardId keyboard, SimInterfaceKind interface) {
  const std::string path = bus.PathOf(keyboard, interface);
  for (const HidDeviceEntryPtr& entry : context.hidManager.Entries()) {
    if (entry->devicePath == path) {
      context.hidManager.SetSelectedDevice(entry);
      return true;
    }
  }
  return false;
}

void EngineHarness::StartUpdate(const std::string& path) {
  ASSERT_EQ(session.Start(path), UpdateSession::StartResult::Started);
}

void EngineHarness::PumpUntil(const std::function<bool()>& done) {
  // Only a guard against a hung run; runs on virtual time take a fraction of this.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    // Each pass waits at most 1 ms for link messages, then handles device events. The give-up
    // check uses real time, not the manual clock.
    link.WaitAndDispatch(std::chrono::milliseconds(1));
    context.hidManager.ProcessEvents();
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "the run did not end; states so far: " << testing::PrintToString(states);
      // Let the worker go so the test can end.
      session.Shutdown();
      return;
    }
  }
}

void EngineHarness::PumpUntilIdle() {
  // Only states recorded after this call are checked, so an Idle left over from an earlier run
  // does not end the wait.
  const size_t from = states.size();
  PumpUntil([&] {
    for (size_t i = from; i < states.size(); ++i) {
      if (states[i] == StateMessageParam(UpdateState::Idle))
        return true;
    }
    return false;
  });
  // The worker has posted its last message; let its thread finish.
  session.JoinFinished();
}

std::vector<ExpectedLine> EngineHarness::Lines() const {
  std::vector<ExpectedLine> out;
  for (const LogLine& line : lines)
    out.push_back({line.text, line.colour, line.timeStamped});
  return out;
}

std::vector<int64_t> EngineHarness::ProgressPositions() const {
  std::vector<int64_t> out;
  for (const auto& [wParam, lParam] : progress) {
    if (wParam == kProgressSetPosition)
      out.push_back(lParam);
  }
  return out;
}

int64_t EngineHarness::LineTime(const std::string& text) const {
  // Finds the first match only. lines and lineTimes are appended together, so their indices line
  // up.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text == text)
      return lineTimes[i];
  }
  return -1;
}

size_t EngineHarness::CountState(uint64_t state) const {
  return static_cast<size_t>(std::count(states.begin(), states.end(), state));
}

UpdateOutcome EngineHarness::Outcome() const {
  const std::optional<UpdateOutcome> outcome = session.Outcome();
  if (!outcome) {
    ADD_FAILURE() << "no update has ended";
    // Returns a default outcome so the caller can continue after the failure.
    return {};
  }
  return *outcome;
}

int64_t EngineHarness::HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                     std::span<const uint8_t> data) {
  switch (message) {
    case WM_UPGRADE_STATE:
      states.push_back(wParam);
      if (onState)
        onState(wParam);
      break;
    case WM_UPGRADE_PROGRESS:
      progress.emplace_back(wParam, lParam);
      if (wParam == kProgressSetPosition)
        attempts.push_back(data.size() == 1 ? data[0] : 0);
      break;
    case kCopyDataMessage:
      if (const std::optional<LogLine> line = ParseLogLineRecord(data)) {
        lines.push_back(*line);
        // The time is read when the message is handled on this thread.
        lineTimes.push_back(clock.CalendarMilliseconds());
        if (onLine)
          onLine(*line);
      } else {
        // A bad record fails the test but does not stop the pump.
        ADD_FAILURE() << "malformed log record";
      }
      break;
    default:
      break;
  }
  // Every message gets 0, whatever its type.
  return 0;
}

}  // namespace halvane::test
