#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "hid/hid_device_observer.h"
#include "hid/sim/simulated_bus.h"
#include "messaging/log_line_record.h"
#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"
#include "protocol/update_session.h"
#include "protocol/upgrade_context.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace halvane::test {

inline constexpr const char* kModel = "HV-K75";         // the emulated keyboard's default model
inline constexpr const char* kDeviceVersion = "1.0.2";  // and the version it reports
inline constexpr const char* kFileVersion = "1.2.3";

// One expected log line.
struct ExpectedLine {
  std::string text;
  uint32_t colour = kLogColorDefault;
  bool timeStamped = true;
  friend bool operator==(const ExpectedLine&, const ExpectedLine&) = default;
};
void PrintTo(const ExpectedLine& line, std::ostream* os);

// The lines of an update's steps, as the worker logs them.
inline const ExpectedLine kSwitching{"Switching Bootloader..."};
inline const ExpectedLine kConnected{"Bootloader connected"};
inline const ExpectedLine kStarted{"Update started, don't remove USB cable during update"};
inline const ExpectedLine kWriting{"Writing data..."};
inline const ExpectedLine kChecking{"Checking CRC32..."};
inline const ExpectedLine kCompleted{
    "Update completed, please unpair and re-pair the device if bluetooth is supported"};
inline const ExpectedLine kTimeout{"Switch to bootloader timeout", kLogColorRed};
// From "Update started" to "Update completed".
inline const std::vector<ExpectedLine> kTransferLines = {kStarted, kWriting, kChecking, kCompleted};

// The states a completed update posts, in place and through the bootloader.
inline const std::vector<uint64_t> kDirectStates = {1, 2, 6, 7, 8, 9, 10, 10, 0};
inline const std::vector<uint64_t> kBootloaderStates = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 0};

// Lines every update that passed its compatibility check starts with.
std::vector<ExpectedLine> PreambleLines(const std::string& fileVersion = kFileVersion,
                                        const std::string& deviceVersion = kDeviceVersion);
std::vector<ExpectedLine> Concat(std::vector<std::vector<ExpectedLine>> parts);

// Firmware files, built in the test.
std::vector<uint8_t> IdentityBlock(const std::string& model, const std::string& version);
// A raw image of `size` bytes: the identity block, then a byte pattern.
std::vector<uint8_t> RawImage(const std::string& model, const std::string& version, size_t size);
// The container file for `payload` (the firmware as the device runs it).
std::vector<uint8_t> ContainerFile(const std::string& model, const std::string& version,
                                   const std::vector<uint8_t>& payload);

// The test thread plays the UI thread: it owns the main-window link and an update session as the
// front ends do, records what the worker sends and posts, and pumps device events. Virtual
// time: a 10-second bootloader wait costs about 200 ms of real time.
class EngineHarness : public MessageHandler {
 public:
  explicit EngineHarness(DebugSettings settings = {});
  ~EngineHarness() override;  // the session's stop, as the front ends stop

  SimulatedBus::KeyboardId AddKeyboard(SimKeyboardConfig config = {});
  // Starts notifications and enumerates, as the dialog's start does.
  void Connect();
  // Selects the entry of that keyboard's interface; false when there is none.
  bool Select(SimulatedBus::KeyboardId keyboard, SimInterfaceKind interface);

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    return dir_.Write(name, bytes);
  }

  // The Update request as the dialog makes it; then pumps until the worker has ended.
  void StartUpdate(const std::string& path);
  void PumpUntilIdle();
  void Update(const std::string& path) {
    StartUpdate(path);
    PumpUntilIdle();
  }
  // Pumps until `done` holds (or fails the test after a generous real-time limit).
  void PumpUntil(const std::function<bool()>& done);

  [[nodiscard]] std::vector<ExpectedLine> Lines() const;
  [[nodiscard]] std::vector<int64_t> ProgressPositions() const;
  // Calendar milliseconds of virtual time when the first line with this text arrived; -1 if none.
  [[nodiscard]] int64_t LineTime(const std::string& text) const;
  [[nodiscard]] size_t CountState(uint64_t state) const;
  [[nodiscard]] size_t CountState(UpdateState state) const {
    return CountState(StateMessageParam(state));
  }
  // How the last run ended; fails the test when there was none.
  [[nodiscard]] UpdateOutcome Outcome() const;
  [[nodiscard]] bool Completed() const { return Outcome().Completed(); }

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                        std::span<const uint8_t> data) override;

  ManualClock clock{ManualClock::Duration(100), std::chrono::microseconds(2000)};
  SimulatedBus bus{clock};
  MainWindowLink link{this};
  CUpgradeContext context;
  UpdateSession session{context, link};

  std::vector<uint64_t> states;
  std::vector<std::pair<uint64_t, int64_t>> progress;  // (wParam, lParam)
  std::vector<uint8_t> attempts;  // of each position message: its block's (0: none carried)
  std::vector<LogLine> lines;
  std::vector<int64_t> lineTimes;

  // Run on the UI thread while the worker waits in the matching send (lines) or after the post
  // (states), so a test can act at an exact point of the run. Block positions are posted and
  // the worker goes on meanwhile; to act at an exact block, use the keyboard's
  // `SimFaults::onRequest`, which runs on the worker's thread.
  std::function<void(uint64_t state)> onState;
  std::function<void(const LogLine& line)> onLine;

 private:
  TempDir dir_;
};

}  // namespace halvane::test
