// The block writer: block sizes, indices, progress, retries and the running CRC check.

#include <atomic>
#include <chrono>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"

namespace halvane::test {
namespace {

constexpr uint8_t kWriteBlock = 0x64;

SimKeyboardConfig InPlace() {
  SimKeyboardConfig config;
  config.asksForBootloader = false;  // protocol 1.1: resend flag and block index in every block
  return config;
}

std::vector<SimRequestRecord> BlockWrites(const SimKeyboardStatus& status) {
  std::vector<SimRequestRecord> writes;
  for (const SimRequestRecord& request : status.requests) {
    if (!request.payload.empty() && request.payload[0] == kWriteBlock)
      writes.push_back(request);
  }
  return writes;
}

class BlockWriterTest : public testing::Test {
 protected:
  explicit BlockWriterTest(DebugSettings settings = {}) : h(settings) {}

  void Arrange(SimKeyboardConfig config = InPlace()) {
    keyboard = h.AddKeyboard(std::move(config));
    h.Connect();
    ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  }

  EngineHarness h;
  SimulatedBus::KeyboardId keyboard = 0;
};

TEST_F(BlockWriterTest, ThirtySevenBytesGoOutAsSixteenSixteenFive) {
  Arrange();
  const std::vector<uint8_t> image = RawImage(kModel, kFileVersion, 37);
  h.Update(h.WriteFile("fw.bin", image));

  const std::vector<SimRequestRecord> writes = BlockWrites(h.bus.Status(keyboard));
  ASSERT_EQ(writes.size(), 3u);
  const size_t offsets[] = {0, 16, 32};
  const size_t lengths[] = {16, 16, 5};
  for (size_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> expected = {kWriteBlock, 0, static_cast<uint8_t>(i + 1)};
    expected.insert(expected.end(), image.begin() + static_cast<long>(offsets[i]),
                    image.begin() + static_cast<long>(offsets[i] + lengths[i]));
    EXPECT_EQ(writes[i].payload, expected) << "block " << i + 1;
  }
  EXPECT_EQ(h.progress.front(), std::make_pair(kProgressSetRange, int64_t{37}));
  EXPECT_EQ(h.ProgressPositions(), (std::vector<int64_t>{0, 16, 32}));
  EXPECT_EQ(h.states, (std::vector<uint64_t>{1, 2, 6, 7, 8, 9, 10, 10, 0}));
}

TEST_F(BlockWriterTest, BlockIndexWrapsAfter255) {
  Arrange();
  const std::vector<uint8_t> image = RawImage(kModel, kFileVersion, 300 * 16);
  h.Update(h.WriteFile("fw.bin", image));

  const std::vector<SimRequestRecord> writes = BlockWrites(h.bus.Status(keyboard));
  ASSERT_EQ(writes.size(), 300u);
  for (size_t i = 0; i < writes.size(); ++i) {
    ASSERT_EQ(writes[i].payload[2], static_cast<uint8_t>(i + 1)) << "block " << i + 1;
  }
  EXPECT_EQ(writes[254].payload[2], 255);
  EXPECT_EQ(writes[255].payload[2], 0);
  EXPECT_EQ(h.bus.Status(keyboard).flash, image);
  EXPECT_TRUE(h.Completed());
}

// Every position reaches the window, in order, but only a new percent wakes it: on one
// processor a wake per block made the transfer a third slower.
TEST_F(BlockWriterTest, PositionsWakeTheWindowOncePerPercent) {
  SimKeyboardConfig config = InPlace();
  // A moment for the window to take each position before the next block, as it does on a
  // processor of its own; otherwise posts made while a wake is unanswered hide the count.
  config.faults.onRequest = [](std::span<const uint8_t> payload) {
    if (payload[0] == kWriteBlock)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  };
  Arrange(config);
  std::atomic<int> wakes{0};
  h.link.SetWakeCallback([&] { ++wakes; });
  // Taken while the worker waits in the send of each line, so nothing else can wake meanwhile.
  int wakesAtWriting = 0;
  int wakesDuringTransfer = 0;
  h.onLine = [&](const LogLine& line) {
    if (line.text == "Writing data...")
      wakesAtWriting = wakes.load();
    if (line.text == "Checking CRC32...")
      wakesDuringTransfer = wakes.load() - wakesAtWriting;
  };
  constexpr int64_t kBlocks = 1000;
  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, kBlocks * 16)));

  EXPECT_TRUE(h.Completed());
  std::vector<int64_t> expected;
  for (int64_t i = 0; i < kBlocks; ++i)
    expected.push_back(i * 16);
  EXPECT_EQ(h.ProgressPositions(), expected);
  // At most: the wake of "Writing data..." (it may come just after its handler ran), the Write
  // state, a position for each of the 100 percents, the Verify state and "Checking CRC32...".
  // Fewer when a wake was still unanswered.
  EXPECT_LE(wakesDuringTransfer, 1 + 1 + 100 + 1 + 1);
}

TEST_F(BlockWriterTest, EmptyPayloadSendsOneEmptyBlock) {
  Arrange();
  h.Update(h.WriteFile("empty.dfw", ContainerFile(kModel, kFileVersion, {})));

  const std::vector<SimRequestRecord> writes = BlockWrites(h.bus.Status(keyboard));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].payload, (std::vector<uint8_t>{kWriteBlock, 0, 1}));
  EXPECT_EQ(h.progress, (std::vector<std::pair<uint64_t, int64_t>>{{kProgressSetRange, 0},
                                                                   {kProgressSetPosition, 0}}));
  EXPECT_EQ(h.states, (std::vector<uint64_t>{1, 2, 6, 7, 8, 9, 10, 10, 0}));
}

TEST_F(BlockWriterTest, ResendCarriesTheSameBlockAndRecovers) {
  h.context.settings.ShowRetryWarning = true;
  SimKeyboardConfig config = InPlace();
  // The first attempt of the block at 0x20.
  config.faults.commandFaults = {SimCommandFault::Drop(kWriteBlock).EveryNth(3)};
  Arrange(config);
  const std::vector<uint8_t> image = RawImage(kModel, kFileVersion, 48);
  h.Update(h.WriteFile("fw.bin", image));

  const SimKeyboardStatus status = h.bus.Status(keyboard);
  const std::vector<SimRequestRecord> writes = BlockWrites(status);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[2].payload[1], 0);
  EXPECT_EQ(writes[3].payload[1], 1);  // the resend flag
  EXPECT_EQ(std::vector<uint8_t>(writes[3].payload.begin() + 2, writes[3].payload.end()),
            std::vector<uint8_t>(writes[2].payload.begin() + 2, writes[2].payload.end()));
  EXPECT_EQ(writes[3].sequence, writes[2].sequence);
  EXPECT_EQ(status.flash, image);
  EXPECT_GE(h.LineTime("RETRY 1 at offset: 20 \r\n"), 0);
  EXPECT_EQ(h.ProgressPositions(), (std::vector<int64_t>{0, 16, 32}));
  // Each block's attempts travel with its position, and the run's with its outcome.
  EXPECT_EQ(h.attempts, (std::vector<uint8_t>{1, 1, 2}));
  const UpdateOutcome outcome = h.Outcome();
  EXPECT_TRUE(outcome.Completed());
  EXPECT_EQ(outcome.attempts, 2);
  EXPECT_EQ(outcome.resends, 1u);
}

struct RetryCase {
  const char* name;
  bool showRetryWarning;
  bool stopOnRetry;
  std::vector<std::string> redLines;  // after "Writing data...", all red and time-stamped
  uint32_t blockWrites;               // the device saw, the block at 0x20 included
  uint8_t attempts;                   // the block at 0x20 was sent, as the outcome says
};

class RetryTest : public testing::TestWithParam<RetryCase> {};

TEST_P(RetryTest, BlockThatNeverGetsAnAnswer) {
  const RetryCase& c = GetParam();
  DebugSettings settings;
  settings.ShowRetryWarning = c.showRetryWarning;
  settings.StopOnRetry = c.stopOnRetry;
  EngineHarness h(settings);
  SimKeyboardConfig config = InPlace();
  // From the block at 0x20 (the third block write) on, no block write is ever answered.
  SimCommandFault neverAnswered = SimCommandFault::Drop(kWriteBlock);
  neverAnswered.from = 3;
  config.faults.commandFaults = {neverAnswered};
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 64)));

  std::vector<ExpectedLine> expected =
      Concat({PreambleLines(),
              {{"Update started, don't remove USB cable during update"}, {"Writing data..."}}});
  for (const std::string& text : c.redLines)
    expected.push_back({text, kLogColorRed});
  EXPECT_EQ(h.Lines(), expected);
  EXPECT_EQ(h.states, (std::vector<uint64_t>{1, 2, 6, 7, 8, 0}));
  EXPECT_EQ(h.ProgressPositions(), (std::vector<int64_t>{0, 16}));
  EXPECT_EQ(h.bus.Status(keyboard).blockWrites, c.blockWrites);
  EXPECT_EQ(h.attempts, (std::vector<uint8_t>{1, 1}));
  const UpdateOutcome outcome = h.Outcome();
  EXPECT_FALSE(outcome.Completed());
  EXPECT_EQ(outcome.attempts, c.attempts);
  EXPECT_EQ(outcome.resends, c.attempts - 1u);
}

const std::vector<std::string> kFiveRetriesThenFailure = {
    "RETRY 1 at offset: 20 \r\n", "RETRY 2 at offset: 20 \r\n",
    "RETRY 3 at offset: 20 \r\n", "RETRY 4 at offset: 20 \r\n",
    "RETRY 5 at offset: 20 \r\n", "Write data failed at byte 32, 0x20"};

INSTANTIATE_TEST_SUITE_P(
    Settings, RetryTest,
    testing::Values(
        RetryCase{"SixAttemptsWithWarnings", true, false, kFiveRetriesThenFailure, 2 + 6, 6},
        // The retries are the debug switch's to show; the failure is always said.
        RetryCase{
            "SixAttemptsQuietly", false, false, {"Write data failed at byte 32, 0x20"}, 2 + 6, 6},
        RetryCase{
            "StopOnRetryAfterItsWarning", true, true, {"RETRY 1 at offset: 20 \r\n"}, 2 + 1, 1},
        RetryCase{"StopOnRetryQuietly", false, true, {}, 2 + 1, 1}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

struct CrcCase {
  const char* name;
  SimStage stage;  // the bootloader speaks 1.0 (no device CRC), the application 1.1
  SimInterfaceKind select;
  bool completes;
};

class RunningCrcTest : public testing::TestWithParam<CrcCase> {};

TEST_P(RunningCrcTest, WrongDeviceCrcEndsOnlyWhenItIsReported) {
  const CrcCase& c = GetParam();
  EngineHarness h;
  SimKeyboardConfig config = InPlace();
  config.startStage = c.stage;
  config.faults.commandFaults = {SimCommandFault::Of(SimReplyFault::WrongCrc, kWriteBlock).Nth(2)};
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, c.select));

  testing::internal::CaptureStdout();
  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 64)));
  const std::string trace = testing::internal::GetCapturedStdout();

  EXPECT_EQ(h.Completed(), c.completes);
  if (c.completes) {
    EXPECT_EQ(trace, "EXIT_FUNC_TEST");
    EXPECT_EQ(h.ProgressPositions(), (std::vector<int64_t>{0, 16, 32, 48}));
  } else {
    // Said, with the block's offset; no progress for the bad block.
    EXPECT_EQ(trace, "g15 EXIT_FUNC_TEST");
    EXPECT_EQ(h.Lines().back(),
              (ExpectedLine{"Write data CRC32 mismatch at byte 16, 0x10", kLogColorRed}));
    EXPECT_EQ(h.ProgressPositions(), (std::vector<int64_t>{0}));
    EXPECT_EQ(h.states, (std::vector<uint64_t>{1, 2, 6, 7, 8, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, RunningCrcTest,
                         testing::Values(CrcCase{"MinorOneCompares", SimStage::Application,
                                                 SimInterfaceKind::Vendor, false},
                                         CrcCase{"MinorZeroIgnores", SimStage::Bootloader,
                                                 SimInterfaceKind::Bootloader, true}),
                         [](const testing::TestParamInfo<CrcCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(BlockWriterTest, ClearingRunningEndsAfterTheCurrentBlock) {
  SimKeyboardConfig config = InPlace();
  // Cleared while the keyboard has the fourth block (at 48), before its answer reaches the
  // worker. Only the worker's thread counts.
  uint32_t blocksReceived = 0;
  config.faults.onRequest = [&](std::span<const uint8_t> payload) {
    if (payload[0] == kWriteBlock && ++blocksReceived == 4)
      h.context.running.store(false);
  };
  Arrange(config);
  h.Update(h.WriteFile("fw.bin", RawImage(kModel, kFileVersion, 100 * 16)));

  EXPECT_EQ(h.ProgressPositions(), (std::vector<int64_t>{0, 16, 32, 48}));
  EXPECT_EQ(h.bus.Status(keyboard).blockWrites, 4u);
  EXPECT_EQ(h.states, (std::vector<uint64_t>{1, 2, 6, 7, 8, 0}));
  EXPECT_EQ(h.Lines().back().text, "Writing data...");
  EXPECT_FALSE(h.Completed());
}

}  // namespace
}  // namespace halvane::test
