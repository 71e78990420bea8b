// Complete updates on the emulated keyboard, by the road the selected interface takes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "protocol/update_worker.h"

namespace halvane::test {
namespace {

// The bootloader switch adds these two lines between the preamble and the transfer; they are
// spliced in only for cases whose throughBootloader is set.
const std::vector<ExpectedLine> kSwitchLines = {kSwitching, kConnected};

// One road per case: the keyboard's build, the interface selected, whether states and log show a
// switch to the bootloader, and whether a blue version line follows the transfer. deviceVersion is
// what the preamble expects the device to report; the bootloader case passes "1.0.0" instead of
// the default.
struct PathCase {
  const char* name;
  SimKeyboardConfig config;
  SimInterfaceKind select;
  bool throughBootloader;
  bool newVersionLine;  // the blue line after a raw-HID update
  std::string deviceVersion = kDeviceVersion;
};

// Sets only these four fields; every other field keeps SimKeyboardConfig's default.
SimKeyboardConfig Config(bool hasVendor, bool hasRawHid, bool asks, SimStage stage) {
  SimKeyboardConfig config;
  config.hasVendor = hasVendor;
  config.hasRawHid = hasRawHid;
  config.asksForBootloader = asks;
  config.startStage = stage;
  return config;
}

class UpdatePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(UpdatePathTest, CompletesAndLeavesTheContextIdle) {
  const PathCase& c = GetParam();
  EngineHarness h;
  const auto keyboard = h.AddKeyboard(c.config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, c.select));
  // 100 bytes is six full 16-byte blocks plus a 4-byte one, which exercises a short last block.
  const std::vector<uint8_t> image = RawImage(kModel, kFileVersion, 100);

  h.Update(h.WriteFile("fw.bin", image));

  EXPECT_EQ(h.states, c.throughBootloader ? kBootloaderStates : kDirectStates);
  std::vector<ExpectedLine> expected =
      Concat({PreambleLines(kFileVersion, c.deviceVersion),
              c.throughBootloader ? kSwitchLines : std::vector<ExpectedLine>{}, kTransferLines});
  if (c.newVersionLine) {
    expected.push_back(
        {std::string("Device firmware version: ") + kFileVersion + "\r\n", kLogColorBlue, false});
  }
  EXPECT_EQ(h.Lines(), expected);
  ASSERT_FALSE(h.progress.empty());
  EXPECT_EQ(h.progress.front(), std::make_pair(kProgressSetRange, int64_t{100}));
  // One progress position per block, at the block's start offset: 0, 16, …, 96 for the seven
  // blocks of the 100-byte image.
  EXPECT_EQ(h.ProgressPositions(), (std::vector<int64_t>{0, 16, 32, 48, 64, 80, 96}));
  EXPECT_EQ(h.bus.Status(keyboard).flash, image);

  if (c.newVersionLine) {
    // The keyboard gets a second to start its new firmware before it is asked again.
    const int64_t completed = h.LineTime(kTransferLines.back().text);
    // LineTime is compared in milliseconds here, so 1000 is the one-second pause.
    EXPECT_GE(h.LineTime(expected.back().text) - completed, 1000);
  }

  EXPECT_TRUE(h.Completed());
  // After completion the context must be fully released: idle state, not running, no worker, and
  // the image data dropped.
  EXPECT_EQ(h.context.state.load(), UpdateState::Idle);
  EXPECT_FALSE(h.context.running.load());
  EXPECT_FALSE(h.session.Running());
  EXPECT_FALSE(h.context.image.hasData);
  EXPECT_TRUE(h.context.image.data.empty());
  // State 0 is posted exactly once, so the end of the run reaches the window once.
  EXPECT_EQ(h.CountState(0), 1u);
}

// Only VendorAskingForBootloader switches to the bootloader, and only RawHid expects the version
// line after its transfer.
INSTANTIATE_TEST_SUITE_P(
    Roads, UpdatePathTest,
    testing::Values(PathCase{"VendorUpdatingInPlace",
                             Config(true, false, false, SimStage::Application),
                             SimInterfaceKind::Vendor, false, false},
                    PathCase{"RawHid", Config(false, true, true, SimStage::Application),
                             SimInterfaceKind::RawHid, false, true},
                    PathCase{"SelectedBootloader", Config(true, false, true, SimStage::Bootloader),
                             SimInterfaceKind::Bootloader, false, false, "1.0.0"},
                    PathCase{"VendorAskingForBootloader",
                             Config(true, false, true, SimStage::Application),
                             SimInterfaceKind::Vendor, true, false}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(UpdateThroughBootloaderTest, FullImageReachesTheKeyboard) {
  EngineHarness h;
  const auto keyboard = h.AddKeyboard();
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  // 0x20000 bytes is 8192 blocks of 16, so progress ends at 0x20000 - 16 = 0x1FFF0.
  const std::vector<uint8_t> image = RawImage(kModel, "2.0.0", 0x20000);

  // The worker's stdout trace is captured so the exact text can be checked below.
  testing::internal::CaptureStdout();
  h.Update(h.WriteFile("full.bin", image));
  const std::string trace = testing::internal::GetCapturedStdout();

  EXPECT_EQ(h.states, kBootloaderStates);
  EXPECT_EQ(h.Lines(), Concat({PreambleLines("2.0.0"), kSwitchLines, kTransferLines}));
  EXPECT_EQ(h.ProgressPositions().size(), 0x20000u / 16);
  EXPECT_EQ(h.ProgressPositions().back(), 0x20000 - 16);
  // The bootloader's arrival reached the worker through its queue.
  EXPECT_GE(h.session.ArrivalsForwarded(), 1u);
  EXPECT_EQ(trace, "bl EXIT_FUNC_TEST");

  const SimKeyboardStatus status = h.bus.Status(keyboard);
  EXPECT_EQ(status.flash, image);
  size_t bootloaderWrites = 0;
  for (const SimRequestRecord& request : status.requests) {
    // 0x64 is the block-write command; counting it on the bootloader interface alone shows that
    // every block went there after the switch.
    if (request.interface == SimInterfaceKind::Bootloader && request.payload[0] == 0x64) {
      ++bootloaderWrites;
    }
  }
  EXPECT_EQ(bootloaderWrites, 0x20000u / 16);

  // Once restarted, the keyboard runs and reports the new firmware.
  h.clock.Advance(std::chrono::seconds(2));
  const SimKeyboardStatus restarted = h.bus.Status(keyboard);
  EXPECT_EQ(restarted.stage, SimStage::Application);
  EXPECT_EQ(restarted.version, "2.0.0");
}

}  // namespace
}  // namespace halvane::test
