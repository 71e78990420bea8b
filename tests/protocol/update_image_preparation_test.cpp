/*
 * Tests for how a firmware image read result becomes log lines, and for the preparation step the
 * worker runs before an update. UpdateImageFailureLines maps each read result to its lines.
 * PrepareUpdateImage reads the file into a FirmwareImage, then talks to the main window through
 * MainWindowLink. On success it sends a progress range; on failure it sends only log lines. A
 * RecordingHandler stands in for the window and records each message.
 */
#include "protocol/update_image_preparation.h"

#include <gtest/gtest.h>

#include "messaging/log_line_record.h"
#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"
#include "recording_handler.h"
#include "temp_dir.h"

namespace halvane {
namespace {

using testing_support::RecordingHandler;

struct FailureLinesCase {
  const char* name;
  UpdateImageRead result;
  std::vector<std::string> lines;
};

// Ok gives no lines and Unusable gives only the common open-failure line. Each hex failure gives
// its own line, followed by that same common line.
const FailureLinesCase kFailureLinesCases[] = {
    {"Ok", UpdateImageRead::Ok, {}},
    {"Unusable", UpdateImageRead::Unusable, {"Failed to open file！"}},
    {"HexUnsupportedNvmType",
     UpdateImageRead::HexUnsupportedNvmType,
     {"Error:Unknown NVM type of hex file！", "Failed to open file！"}},
    {"HexReadFailed",
     UpdateImageRead::HexReadFailed,
     {"Error！Reading hex file failed!", "Failed to open file！"}},
    {"HexNoSectionInfo",
     UpdateImageRead::HexNoSectionInfo,
     {"Error: Get section information failed!", "Failed to open file！"}},
};

class FailureLines : public testing::TestWithParam<FailureLinesCase> {};

TEST_P(FailureLines, NameTheReaderFailureThenTheFile) {
  EXPECT_EQ(UpdateImageFailureLines(GetParam().result), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Results, FailureLines, testing::ValuesIn(kFailureLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The preparation step as the worker runs it, with the test's thread as the main window (a send
// from it runs the handler directly).
class PrepareUpdateImageTest : public testing::Test {
 protected:
  RecordingHandler window_;
  // Sends through this link reach window_ and are recorded in its entries.
  MainWindowLink link_{&window_};
  test::TempDir dir_;
  // Output of PrepareUpdateImage; after a failure it must hold no data.
  FirmwareImage image_;
  std::string model_;
  std::string version_;
};

// A 40-byte .bin file gives exactly one message: the progress set-range message, whose lParam is
// 40, the file's size in bytes.
TEST_F(PrepareUpdateImageTest, SuccessSendsTheProgressRangeAndNoLine) {
  const std::string path = dir_.Write("fw.bin", std::vector<uint8_t>(40, 0x5A));
  ASSERT_TRUE(PrepareUpdateImage(path, image_, model_, version_, link_));
  ASSERT_EQ(window_.entries.size(), 1u);
  EXPECT_EQ(window_.entries[0].message, WM_UPGRADE_PROGRESS);
  EXPECT_EQ(window_.entries[0].wParam, kProgressSetRange);
  EXPECT_EQ(window_.entries[0].lParam, 40);
}

TEST_F(PrepareUpdateImageTest, FailureLogsItsLinesRedAndStampedThenTheReasonAndNoRange) {
  const std::string path = dir_.File("missing.hex");
  std::string faultLine;
  // faultLine is filled with the last logged line, the reason for the failure.
  ASSERT_FALSE(PrepareUpdateImage(path, image_, model_, version_, link_, &faultLine));
  std::vector<LogLine> lines = window_.LogLines();
  // Every recorded message is a log line, so no progress range was sent on failure.
  ASSERT_EQ(lines.size(), window_.entries.size()) << "nothing but log lines";
  ASSERT_FALSE(lines.empty());
  // The reason comes last, in the default colour, and is what the caller is given.
  const LogLine reason = lines.back();
  lines.pop_back();
  EXPECT_TRUE(reason.timeStamped);
  EXPECT_EQ(reason.colour, kLogColorDefault);
  EXPECT_EQ(reason.text, path + ": not found");
  EXPECT_EQ(faultLine, reason.text);
  std::vector<std::string> texts;
  for (const LogLine& line : lines) {
    EXPECT_TRUE(line.timeStamped);
    EXPECT_EQ(line.colour, kLogColorRed);
    texts.push_back(line.text);
  }
  // A missing .hex file is reported with the HexReadFailed lines, in red and time-stamped, before
  // the reason.
  EXPECT_EQ(texts, UpdateImageFailureLines(UpdateImageRead::HexReadFailed));
  EXPECT_FALSE(image_.hasData);
}

}  // namespace
}  // namespace halvane
