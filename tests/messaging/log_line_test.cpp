/*
 * Tests the log line record: a 2-byte kind, a 4-byte colour, 4 reserved bytes, then UTF-16LE text
 * and a 2-byte terminator. It also tests the parser, and the senders that format printf-style text
 * and deliver one copy-data record per line. Each line goes through a MainWindowLink to a
 * recording handler.
 */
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

// 10 fixed bytes, 5 characters at 2 bytes each, and a 2-byte terminator make 22 bytes.
TEST(LogLineRecord, FiveCharactersTravelInTwentyTwoBytes) {
  const std::vector<uint8_t> record = MakeLogLineRecord(1, kLogColorRed, u"Hello");
  const std::vector<uint8_t> expected = {0x01, 0x00,              // kind
                                         0xFF, 0x00, 0x00, 0x00,  // colour
                                         0x00, 0x00, 0x00, 0x00,  // reserved
                                         'H',  0,    'e',  0,    'l', 0, 'l', 0, 'o', 0,  // text
                                         0x00, 0x00};  // terminator
  EXPECT_EQ(record, expected);
}

// Kind 2 is neither 0 nor 1 and still counts as time-stamped.
TEST(LogLineRecord, ParseTreatsAnyNonZeroKindAsTimeStampedAndStopsAtTheTerminator) {
  std::vector<uint8_t> record = MakeLogLineRecord(2, kLogColorBlue, u"1.2.3\r\n");
  record.push_back('x');  // bytes after the terminator are not text
  record.push_back(0);
  const auto line = ParseLogLineRecord(record);
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->timeStamped);
  EXPECT_EQ(line->colour, kLogColorBlue);
  EXPECT_EQ(line->text, "1.2.3\r\n");
}

TEST(LogLineRecord, ParseRefusesARecordShorterThanItsFixedPart) {
  // Nine bytes is one short of the 10-byte fixed part.
  const std::vector<uint8_t> shortRecord(9, 0);
  EXPECT_FALSE(ParseLogLineRecord(shortRecord).has_value());
  // An unterminated text ends with the record, an odd trailing byte is not read.
  const std::vector<uint8_t> unterminated = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 0, 'B'};
  // The bytes 'A', 0 make one character; the lone 'B' cannot form a UTF-16 unit, so the text is
  // just "A".
  EXPECT_EQ(ParseLogLineRecord(unterminated)->text, "A");
}

class LogSendersTest : public testing::Test {
 protected:
  RecordingHandler handler;
  MainWindowLink link{&handler};
};

TEST_F(LogSendersTest, SendersFormatAndSendOneCopyDataRecordEach) {
  SendLogLine(link, kLogColorRed, "RETRY %d at offset: %x \r\n", 3, 0x20u);
  SendLogLineNoTime(link, kLogColorBlue, "Bootloader model: %s: file: %s\r\n", "HV-K75", "HV-K75");
  ASSERT_EQ(handler.entries.size(), 2u);
  EXPECT_EQ(handler.entries[0].message, kCopyDataMessage);
  const auto lines = handler.LogLines();
  // SendLogLine marks its line as time-stamped; SendLogLineNoTime does not.
  EXPECT_TRUE(lines[0].timeStamped);
  EXPECT_EQ(lines[0].colour, kLogColorRed);
  EXPECT_EQ(lines[0].text, "RETRY 3 at offset: 20 \r\n");
  EXPECT_FALSE(lines[1].timeStamped);
  EXPECT_EQ(lines[1].text, "Bootloader model: HV-K75: file: HV-K75\r\n");
}

TEST_F(LogSendersTest, FullWidthPunctuationSurvivesAsUtf16) {
  SendLogLine(link, kLogColorRed, "Failed to open file\xEF\xBC\x81");
  const std::vector<uint8_t>& record = handler.entries.at(0).data;
  // 19 ASCII characters plus U+FF01 make 20 characters. So 10 fixed bytes + 40 text bytes + 2
  // terminator bytes = 52, which is (20 + 6) * 2.
  ASSERT_EQ(record.size(), (20u + 6u) * 2u);
  // Offset 10 + 2 * 19 is the low byte of the twentieth character.
  EXPECT_EQ(record[10 + 2 * 19], 0x01);  // U+FF01, little-endian
  EXPECT_EQ(record[11 + 2 * 19], 0xFF);
}

TEST_F(LogSendersTest, AFormatThatCannotBeAppliedGivesAnEmptyLineNotAMissingOne) {
  // In the C locale a wide character outside ASCII (glibc) or outside Latin-1 (the Microsoft
  // runtime, which passes U+00E9 through as the byte 0xE9) cannot be converted.
  SendLogLine(link, kLogColorRed, "%ls", L"\u4e2d");
  const auto lines = handler.LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // The line is still sent, with its colour, but with empty text.
  EXPECT_EQ(lines[0].text, "");
  EXPECT_EQ(lines[0].colour, kLogColorRed);
}

TEST_F(LogSendersTest, AClosedWindowLosesTheLine) {
  link.Close();
  SendLogLine(link, kLogColorDefault, "Writing data...");
  // A closed link delivers nothing to the handler.
  EXPECT_TRUE(handler.entries.empty());
}

}  // namespace
}  // namespace halvane
