#include <gtest/gtest.h>

#include <cwchar>

#include "messaging/log_line_record.h"
#include "messaging/log_senders.h"
#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"
#include "recording_handler.h"

namespace halvane {
namespace {

using testing_support::RecordingHandler;

TEST(LogLineRecord, FiveCharactersTravelInTwentyTwoBytes) {
  const std::vector<uint8_t> record = MakeLogLineRecord(1, LOG_COLOR_RED, u"Hello");
  const std::vector<uint8_t> expected = {0x01, 0x00,              // kind
                                         0xFF, 0x00, 0x00, 0x00,  // colour
                                         0x00, 0x00, 0x00, 0x00,  // reserved
                                         'H',  0,    'e',  0,    'l', 0, 'l', 0, 'o', 0,  // text
                                         0x00, 0x00};  // terminator
  EXPECT_EQ(record, expected);
}

TEST(LogLineRecord, ParseTreatsAnyNonZeroKindAsTimeStampedAndStopsAtTheTerminator) {
  std::vector<uint8_t> record = MakeLogLineRecord(2, LOG_COLOR_BLUE, u"1.2.3\r\n");
  record.push_back('x');  // bytes after the terminator are not text
  record.push_back(0);
  const auto line = ParseLogLineRecord(record);
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->timeStamped);
  EXPECT_EQ(line->colour, LOG_COLOR_BLUE);
  EXPECT_EQ(line->text, "1.2.3\r\n");
}

TEST(LogLineRecord, ParseRefusesARecordShorterThanItsFixedPart) {
  const std::vector<uint8_t> shortRecord(9, 0);
  EXPECT_FALSE(ParseLogLineRecord(shortRecord).has_value());
  // An unterminated text ends with the record, an odd trailing byte is not read.
  const std::vector<uint8_t> unterminated = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 0, 'B'};
  EXPECT_EQ(ParseLogLineRecord(unterminated)->text, "A");
}

class LogSendersTest : public testing::Test {
 protected:
  void SetUp() override { SetMainWindow(&link); }
  void TearDown() override { SetMainWindow(nullptr); }
  RecordingHandler handler;
  MainWindowLink link{&handler};
};

TEST_F(LogSendersTest, SendersFormatAndSendOneCopyDataRecordEach) {
  SendLogLine(LOG_COLOR_RED, "RETRY %d at offset: %x \r\n", 3, 0x20u);
  SendLogLineNoTime(LOG_COLOR_BLUE, "Bootloader model: %s: file: %s\r\n", "HV-K75", "HV-K75");
  ASSERT_EQ(handler.entries.size(), 2u);
  EXPECT_EQ(handler.entries[0].message, WM_COPYDATA);
  const auto lines = handler.LogLines();
  EXPECT_TRUE(lines[0].timeStamped);
  EXPECT_EQ(lines[0].colour, LOG_COLOR_RED);
  EXPECT_EQ(lines[0].text, "RETRY 3 at offset: 20 \r\n");
  EXPECT_FALSE(lines[1].timeStamped);
  EXPECT_EQ(lines[1].text, "Bootloader model: HV-K75: file: HV-K75\r\n");
}

TEST_F(LogSendersTest, FullWidthPunctuationSurvivesAsUtf16) {
  SendLogLine(LOG_COLOR_RED, "Failed to open file\xEF\xBC\x81");
  const std::vector<uint8_t>& record = handler.entries.at(0).data;
  ASSERT_EQ(record.size(), (20u + 6u) * 2u);
  EXPECT_EQ(record[10 + 2 * 19], 0x01);  // U+FF01, little-endian
  EXPECT_EQ(record[11 + 2 * 19], 0xFF);
}

TEST_F(LogSendersTest, AFormatThatCannotBeAppliedGivesAnEmptyLineNotAMissingOne) {
  // In the C locale a wide character outside ASCII cannot be converted.
  SendLogLine(LOG_COLOR_RED, "%ls", L"\u00e9");
  const auto lines = handler.LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "");
  EXPECT_EQ(lines[0].colour, LOG_COLOR_RED);
}

TEST(LogSenders, WithoutAMainWindowTheLineIsLost) {
  SetMainWindow(nullptr);
  SendLogLine(LOG_COLOR_DEFAULT, "Writing data...");  // must not crash
}

}  // namespace
}  // namespace halvane
