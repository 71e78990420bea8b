/*
 * Checks the device update commands against a ScriptedConnection. Each command runs on an entry in
 * a chosen HID mode. The test then compares the exact bytes written, the order and limits of
 * flush, write and read calls, and how the scripted reply fills results and output arguments with
 * hand-made expectations. Replies are built from ReplyBase for the mode, so the same relative
 * offsets cover Vendor, RawHid and Bootloader. The fixture resets the shared sequence counter
 * before every test so frames are predictable.
 */
#include "protocol/device_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scripted_connection.h"

namespace halvane {
namespace {

using protocol_test::ReportBytes;
using protocol_test::ScriptedConnection;
using Call = ScriptedConnection::Call;

// Names each instantiated case after its name field; gtest accepts only letters, digits and
// underscores there, hence the underscored row names.
constexpr auto kRowName = [](const auto& info) { return std::string(info.param.name); };

// Sixteen bytes 0 to 15, so every block byte is recognisable in a frame; the oversize test passes
// one byte more.
constexpr std::array<uint8_t, 16> kBlock{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                         0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// A reply the commands recognise: marker and echo at the mode's reply base.
ReportBytes Recognised(HidDeviceMode mode, uint8_t command) {
  // Zero-filled, so any byte not set here reads as zero to the command.
  ReportBytes report{};
  const size_t b = ReplyBase(mode);
  // Byte 0 is the mode's input report ID, placed as the device would.
  report[0] = InputReportId(mode);
  report[b] = kReplyMarker;
  report[b + 1] = 0x5C;  // never examined
  report[b + 2] = command;
  return report;
}

// Fixture whose entries share connection_, so what a command wrote and read can be inspected on
// the same object afterwards.
class DeviceCommand : public ::testing::Test {
 protected:
  // The counter is shared by all commands and tests; starting at 1 keeps frames independent of
  // which tests ran before.
  void SetUp() override { SetSequenceCounter(1); }

  HidDeviceEntryPtr Entry(HidDeviceMode mode) {
    return protocol_test::MakeEntry(mode, connection_);
  }

  // A test that replaces connection_ must do so before calling Entry, since the entry keeps the
  // connection it was made with.
  std::shared_ptr<ScriptedConnection> connection_ = std::make_shared<ScriptedConnection>();
};

// --- request bytes ----------------------------------------------------------------------------

struct RequestCase {
  // Suffix for the generated test name.
  const char* name;
  HidDeviceMode mode;
  uint8_t counter;
  // Runs the command and discards its result; only the written frame matters in this suite.
  std::function<void(HidDeviceEntry&)> command;
  std::vector<uint8_t> frame;  // the rest of the 33 bytes is zero
  // Counter expected afterwards: a normal request moves it up by one, as 1 to 2 or 5 to 6, while
  // both resend rows start at 5 and end at 4.
  uint8_t counterAfter;
};

// The two query_dfu_info rows differ only in byte 0, which follows the mode's report ID. For the
// same 16-byte block, the minor 1 frames are two bytes longer than the minor 0 and minor 2 frames.
class RequestBytes : public DeviceCommand, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestBytes, FrameIsExact) {
  const RequestCase& c = GetParam();
  // Overrides the fixture's start so rows can begin at 5.
  SetSequenceCounter(c.counter);
  auto entry = Entry(c.mode);
  c.command(*entry);

  // Exactly one report is written per command, even though no reply is queued for any row.
  ASSERT_EQ(connection_->written.size(), 1u);
  std::vector<uint8_t> expected = c.frame;
  // Pads the listed prefix with zeros to the full report size, so every trailing byte must be
  // zero.
  expected.resize(kReportSize, 0);
  EXPECT_THAT(connection_->written[0], ::testing::ElementsAreArray(expected));
  EXPECT_EQ(GetSequenceCounter(), c.counterAfter);
}

// Sinks for output arguments the request rows must pass but never inspect.
uint32_t g_crc;  // output sink for rows that only look at the request
DfuInfo g_dfu;
std::string g_text;

// The frames were worked out by hand from the frame layout: length byte = L + 2, its
// complement, then the payload and its byte sum low byte first.
INSTANTIATE_TEST_SUITE_P(
    Commands, RequestBytes,
    ::testing::Values(
        RequestCase{"query_dfu_info_vendor",
                    HidDeviceMode::Vendor,
                    1,
                    [](HidDeviceEntry& e) { (void)QueryDfuInfo(e, g_dfu); },
                    {0xB2, 0xAA, 0x55, 0x03, 0xFC, 0x01, 0x61, 0x61, 0x00},
                    2},
        RequestCase{"query_dfu_info_raw_hid",
                    HidDeviceMode::RawHid,
                    1,
                    [](HidDeviceEntry& e) { (void)QueryDfuInfo(e, g_dfu); },
                    {0x00, 0xAA, 0x55, 0x03, 0xFC, 0x01, 0x61, 0x61, 0x00},
                    2},
        RequestCase{
            "write_block_minor_1_fills_offsets_6_to_26",
            HidDeviceMode::Vendor,
            5,
            [](HidDeviceEntry& e) { (void)WriteBlock(e, 1, 1, kBlock, Resend::No, g_crc); },
            {0xB2, 0xAA, 0x56, 0x15, 0xEA, 0x05, 0x64, 0x00, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04,
             0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xDD, 0x00},
            6},
        RequestCase{
            "write_block_minor_1_resend",
            HidDeviceMode::Vendor,
            5,
            [](HidDeviceEntry& e) { (void)WriteBlock(e, 1, 1, kBlock, Resend::Yes, g_crc); },
            {0xB2, 0xAA, 0x56, 0x15, 0xEA, 0x04, 0x64, 0x01, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04,
             0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xDE, 0x00},
            4},
        RequestCase{"write_block_minor_0",
                    HidDeviceMode::Vendor,
                    5,
                    [](HidDeviceEntry& e) { (void)WriteBlock(e, 0, 1, kBlock, Resend::No, g_crc); },
                    {0xB2, 0xAA, 0x56, 0x13, 0xEC, 0x05, 0x64, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                     0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xDC, 0x00},
                    6},
        RequestCase{
            "write_block_minor_2_sends_plain_blocks",
            HidDeviceMode::Vendor,
            5,
            [](HidDeviceEntry& e) { (void)WriteBlock(e, 2, 1, kBlock, Resend::Yes, g_crc); },
            {0xB2, 0xAA, 0x56, 0x13, 0xEC, 0x04, 0x64, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
             0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xDC, 0x00},
            4},
        RequestCase{"write_block_last_five_bytes",
                    HidDeviceMode::Vendor,
                    5,
                    [](HidDeviceEntry& e) {
                      (void)WriteBlock(e, 1, 9, std::span(kBlock).first(5), Resend::No, g_crc);
                    },
                    {0xB2, 0xAA, 0x56, 0x0A, 0xF5, 0x05, 0x64, 0x00, 0x09, 0x00, 0x01, 0x02, 0x03,
                     0x04, 0x77, 0x00},
                    6},
        RequestCase{"verify_image_crcs_low_byte_first",
                    HidDeviceMode::Vendor,
                    1,
                    [](HidDeviceEntry& e) { (void)VerifyImage(e, 0x12345678, 0x9ABCDEF0); },
                    {0xB2, 0xAA, 0x55, 0x0B, 0xF4, 0x01, 0x65, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE,
                     0xBC, 0x9A, 0x9D, 0x04},
                    2},
        RequestCase{"set_update_mode",
                    HidDeviceMode::Bootloader,
                    1,
                    [](HidDeviceEntry& e) { (void)SetUpdateMode(e, 1); },
                    {0xB2, 0xAA, 0x55, 0x04, 0xFB, 0x01, 0x62, 0x01, 0x63, 0x00},
                    2},
        RequestCase{"begin_update_minor_0_has_no_argument",
                    HidDeviceMode::Bootloader,
                    1,
                    [](HidDeviceEntry& e) { (void)BeginUpdate(e, 0); },
                    {0xB2, 0xAA, 0x56, 0x03, 0xFC, 0x01, 0x63, 0x63, 0x00},
                    2},
        RequestCase{"begin_update_minor_1",
                    HidDeviceMode::Bootloader,
                    1,
                    [](HidDeviceEntry& e) { (void)BeginUpdate(e, 1); },
                    {0xB2, 0xAA, 0x56, 0x04, 0xFB, 0x01, 0x63, 0x01, 0x64, 0x00},
                    2},
        RequestCase{"end_update",
                    HidDeviceMode::Bootloader,
                    1,
                    [](HidDeviceEntry& e) { (void)EndUpdate(e); },
                    {0xB2, 0xAA, 0x55, 0x03, 0xFC, 0x01, 0x66, 0x66, 0x00},
                    2},
        RequestCase{"enter_bootloader",
                    HidDeviceMode::Vendor,
                    1,
                    [](HidDeviceEntry& e) { (void)EnterBootloader(e); },
                    {0xB2, 0xAA, 0x55, 0x03, 0xFC, 0x01, 0x67, 0x67, 0x00},
                    2},
        RequestCase{"query_device_info",
                    HidDeviceMode::Vendor,
                    1,
                    [](HidDeviceEntry& e) { (void)QueryDeviceInfo(e, g_text, g_text); },
                    {0xB2, 0xAA, 0x55, 0x03, 0xFC, 0x01, 0x60, 0x60, 0x00},
                    2},
        RequestCase{"query_build_time",
                    HidDeviceMode::RawHid,
                    1,
                    [](HidDeviceEntry& e) { g_text = QueryBuildTime(e); },
                    {0x00, 0xAA, 0x55, 0x03, 0xFC, 0x01, 0x6F, 0x6F, 0x00},
                    2}),
    kRowName);

// --- QueryDeviceInfo --------------------------------------------------------------------------

// Lays the fields out in the 65-byte reply and splits it into the two reports the device sends:
// the second report's bytes 2..32 continue the reply at byte 33.
struct DeviceInfoReports {
  ReportBytes first{};
  ReportBytes second{};
};

// Puts the length byte at absolute position 3. The marker, echo, identity at b+4 and version at
// b+16 are placed relative to the mode's reply base.
DeviceInfoReports DeviceInfoReply(HidDeviceMode mode, uint8_t lengthByte,
                                  const std::string& identity, const std::string& versionField,
                                  uint8_t echo = kCommandQueryDeviceInfo) {
  std::array<uint8_t, 65> r{};
  const size_t b = ReplyBase(mode);
  r[0] = InputReportId(mode);
  r[3] = lengthByte;
  r[b] = kReplyMarker;
  r[b + 2] = echo;
  std::copy(identity.begin(), identity.end(), r.begin() + b + 4);
  r[b + 14] = 0xEE;  // unused byte between the texts
  std::copy(versionField.begin(), versionField.end(), r.begin() + b + 16);

  DeviceInfoReports reports;
  std::copy(r.begin(), r.begin() + 33, reports.first.begin());
  reports.second[0] = InputReportId(mode);
  reports.second[1] = 0x99;  // skipped
  // Copies r[33] to r[63]; r[64] has no place in the second report and is never sent.
  std::copy(r.begin() + 33, r.begin() + 64, reports.second.begin() + 2);
  return reports;
}

// In these rows, a length byte of 0x20 or 26 makes the command read a second report and 25 does
// not. When the continuation never arrives, the version is cut where the first report ends, one
// character sooner for raw HID than for vendor mode, and the result is still Ok.
struct ContinuationCase {
  const char* name;
  HidDeviceMode mode;
  // Written at absolute position 3 of the reply.
  uint8_t lengthByte;
  // Whether the script queues the continuation at all.
  bool secondSent;
  std::string version;
  // Whether the command is expected to attempt the second read, regardless of what the script
  // holds.
  bool secondRead;
};

class DeviceInfoContinuation : public DeviceCommand,
                               public ::testing::WithParamInterface<ContinuationCase> {};

TEST_P(DeviceInfoContinuation, VersionSpansTheReportsOnlyWhenAnnouncedAndDelivered) {
  const ContinuationCase& c = GetParam();
  // Ten non-zero characters fill the identity field with no terminator; 0xE9 is 'é'.
  const DeviceInfoReports reports =
      DeviceInfoReply(c.mode, c.lengthByte, "HV\xE9K870PRO", "2024.11.05-rc1.abcde");
  connection_->QueueReply(reports.first);
  if (c.secondSent)
    connection_->QueueReply(reports.second);
  auto entry = Entry(c.mode);

  std::string identity, version;
  ASSERT_EQ(QueryDeviceInfo(*entry, identity, version), DeviceResult::Ok);

  // Reply text is converted rather than copied byte for byte: the single 0xE9 byte comes back as
  // the two-byte UTF-8 form of é.
  EXPECT_EQ(identity, "HV\u00E9K870PRO");
  EXPECT_EQ(version, c.version);
  // The continuation is read straight after the reply, with no flush that could drop it.
  std::vector<Call> calls{{Call::Flush, {}}, {Call::Write, kWriteLimit}, {Call::Read, kReadLimit}};
  // The continuation uses its own limit, kSecondReportLimit, rather than kReadLimit.
  if (c.secondRead)
    calls.push_back({Call::Read, kSecondReportLimit});
  EXPECT_EQ(connection_->calls, calls);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, DeviceInfoContinuation,
    ::testing::Values(ContinuationCase{"vendor_second_report", HidDeviceMode::Vendor, 0x20, true,
                                       "2024.11.05-rc1.abcde", true},
                      ContinuationCase{"raw_hid_second_report", HidDeviceMode::RawHid, 0x20, true,
                                       "2024.11.05-rc1.abcde", true},
                      ContinuationCase{"second_report_never_comes", HidDeviceMode::Vendor, 26,
                                       false, "2024.11.05-", true},
                      ContinuationCase{"raw_hid_second_report_never_comes", HidDeviceMode::RawHid,
                                       26, false, "2024.11.05", true},
                      ContinuationCase{"length_25_asks_for_none", HidDeviceMode::Vendor, 25, true,
                                       "2024.11.05-", false}),
    kRowName);

// Worked rows: 000000000001.0 loses ten of its eleven leading zeros to become 01.0, which has one
// dot and so gains a trailing one, giving 01.0. The field 12.34 gets a second dot after the first
// digit past its dot, giving 12.3.4. All-zero text becomes empty, a final dot is left alone, and
// byte 0x80 comes out as the euro sign.
struct VersionCase {
  const char* name;
  std::string field;
  std::string shown;
};

class VersionText : public DeviceCommand, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionText, IsReformatted) {
  // Length 0x20 with both reports queued, so the whole field reaches the formatter.
  const DeviceInfoReports reports =
      DeviceInfoReply(HidDeviceMode::Vendor, 0x20, "K1", GetParam().field);
  connection_->QueueReply(reports.first);
  connection_->QueueReply(reports.second);
  auto entry = Entry(HidDeviceMode::Vendor);

  std::string identity, version;
  ASSERT_EQ(QueryDeviceInfo(*entry, identity, version), DeviceResult::Ok);
  EXPECT_EQ(version, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, VersionText,
    ::testing::Values(VersionCase{"leading_zeros_go", "00001.23", "1.2.3"},
                      VersionCase{"single_dot_gains_a_trailing_dot", "1.2", "1.2."},
                      VersionCase{"second_dot_after_first_digit_past_dot", "12.34", "12.3.4"},
                      VersionCase{"zero_before_dot_stays", "0.5", "0.5."},
                      VersionCase{"two_dots_unchanged", "1.2.3", "1.2.3"},
                      VersionCase{"no_dot_unchanged", "105", "105"},
                      VersionCase{"lone_zero_is_empty", "0", ""},
                      VersionCase{"two_zeros_are_empty", "00", ""},
                      VersionCase{"at_most_ten_zeros_go", "000000000001.0", "01.0."},
                      VersionCase{"dot_as_last_character_is_kept_as_is", "1.", "1."},
                      VersionCase{"windows_1252_text", "1.0\x80", "1.0.\u20AC"}),
    kRowName);

TEST_F(DeviceCommand, DeviceInfoLeavesTheTextsAloneUnlessTheReplyIsRecognised) {
  struct Row {
    const char* name;
    std::function<void(ScriptedConnection&)> script;
    DeviceResult result;
  };
  // Each row must leave both texts at their starting value. Another echo or a missing marker still
  // returns Ok, while no reply gives Timeout and a failed write gives IoFailed.
  const Row rows[] = {
      {"other_echo",
       [](ScriptedConnection& c) {
         // The reply carries the marker but echoes the DFU query instead of the device-info query.
         c.QueueReply(
             DeviceInfoReply(HidDeviceMode::Vendor, 20, "K1", "1.2.3", kCommandQueryDfuInfo).first);
       },
       DeviceResult::Ok},
      {"no_marker", [](ScriptedConnection& c) { c.QueueReply(ReportBytes{0xB1}); },
       DeviceResult::Ok},
      {"no_reply", [](ScriptedConnection&) {}, DeviceResult::Timeout},
      {"write_fails", [](ScriptedConnection& c) { c.writeOutcomes.push_back(IoStatus::Failed); },
       DeviceResult::IoFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh connection per row, made before Entry, keeps one row's queued replies and write
    // outcomes from reaching the next.
    connection_ = std::make_shared<ScriptedConnection>();
    row.script(*connection_);
    auto entry = Entry(HidDeviceMode::Vendor);
    std::string identity = "before", version = "before";
    EXPECT_EQ(QueryDeviceInfo(*entry, identity, version), row.result);
    EXPECT_EQ(identity, "before");
    EXPECT_EQ(version, "before");
  }
}

// --- QueryDfuInfo -----------------------------------------------------------------------------

struct DfuCase {
  const char* name;
  HidDeviceMode mode;
  // Written at absolute position 3; it decides whether the bootloader flag is taken in vendor
  // mode.
  uint8_t lengthByte;
  uint8_t echo;
  // Expected major, minor, supported modes and bootloader flag, matching the bytes at b+4 to b+7
  // in that order.
  DfuInfo expected;
};

class DfuInfoReply : public DeviceCommand, public ::testing::WithParamInterface<DfuCase> {};

// The flag is set only in Vendor mode, and in these rows only with length byte 10, not 9. An
// unrecognised echo leaves major, minor and modes at zero, but the flag is still read.
TEST_P(DfuInfoReply, FieldsAndBootloaderFlag) {
  const DfuCase& c = GetParam();
  ReportBytes reply = Recognised(c.mode, c.echo);
  const size_t b = ReplyBase(c.mode);
  reply[3] = c.lengthByte;
  reply[b + 4] = 2;
  reply[b + 5] = 1;
  reply[b + 6] = 0x03;
  reply[b + 7] = 0x01;
  connection_->QueueReply(reply);
  auto entry = Entry(c.mode);

  DfuInfo info;
  ASSERT_EQ(QueryDfuInfo(*entry, info), DeviceResult::Ok);
  EXPECT_EQ(info.protocolMajor, c.expected.protocolMajor);
  EXPECT_EQ(info.protocolMinor, c.expected.protocolMinor);
  EXPECT_EQ(info.supportedModes, c.expected.supportedModes);
  EXPECT_EQ(info.needsBootloader, c.expected.needsBootloader);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DfuInfoReply,
    ::testing::Values(
        DfuCase{"vendor_long_reply_may_ask_for_bootloader",
                HidDeviceMode::Vendor,
                10,
                0x61,
                {2, 1, 3, 1}},
        DfuCase{
            "vendor_reply_of_length_9_never_does", HidDeviceMode::Vendor, 9, 0x61, {2, 1, 3, 0}},
        DfuCase{"bootloader_never_does", HidDeviceMode::Bootloader, 10, 0x61, {2, 1, 3, 0}},
        DfuCase{"raw_hid_never_does", HidDeviceMode::RawHid, 10, 0x61, {2, 1, 3, 0}},
        DfuCase{"unrecognised_vendor_reply_still_gives_the_flag",
                HidDeviceMode::Vendor,
                10,
                0x60,
                {0, 0, 0, 1}}),
    kRowName);

TEST_F(DeviceCommand, DfuInfoIsUntouchedAfterAFailedTransaction) {
  auto entry = Entry(HidDeviceMode::Vendor);
  // Every field starts at 7, so any write from the failed query would show; with no reply queued
  // the query times out.
  DfuInfo info{7, 7, 7, 7};
  EXPECT_EQ(QueryDfuInfo(*entry, info), DeviceResult::Timeout);
  EXPECT_EQ(info.protocolMajor, 7);
  EXPECT_EQ(info.needsBootloader, 7);
}

// --- status replies ---------------------------------------------------------------------------

struct StatusCase {
  const char* name;
  HidDeviceMode mode;
  std::function<DeviceResult(HidDeviceEntry&)> command;
  std::function<void(ReportBytes&, size_t b)> reply;  // null: no reply arrives
  DeviceResult result;
};

// For SetUpdateMode, a wrong echo or marker gives BadReply and a non-zero status at b+3 gives
// Rejected. For VerifyImage, the status sits at b+4, and either a non-zero status or a wrong echo
// gives VerifyFailed. Raw HID rows pass because the filler is placed relative to ReplyBase.
class StatusReply : public DeviceCommand, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusReply, GivesTheCommandsResult) {
  const StatusCase& c = GetParam();
  // Without a filler no reply is queued, so the scripted read times out.
  if (c.reply) {
    ReportBytes reply{};
    reply[0] = InputReportId(c.mode);
    c.reply(reply, ReplyBase(c.mode));
    connection_->QueueReply(reply);
  }
  auto entry = Entry(c.mode);
  EXPECT_EQ(c.command(*entry), c.result);
}

// Fixed arguments; the rows vary only the reply.
auto SetMode = [](HidDeviceEntry& e) { return SetUpdateMode(e, 1); };
auto Verify = [](HidDeviceEntry& e) { return VerifyImage(e, 0x11111111, 0x22222222); };

// Returns a filler that places the marker at b, an unexamined byte at b+1, the echo at b+2 and the
// status at b+statusAt.
auto Reply(uint8_t marker, uint8_t echo, size_t statusAt, uint8_t status) {
  return [=](ReportBytes& r, size_t b) {
    r[b] = marker;
    r[b + 1] = 0x5C;
    r[b + 2] = echo;
    r[b + statusAt] = status;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StatusReply,
    ::testing::Values(StatusCase{"set_mode_accepted", HidDeviceMode::Bootloader, SetMode,
                                 Reply(0xA3, 0x62, 3, 0), DeviceResult::Ok},
                      StatusCase{"set_mode_rejected", HidDeviceMode::Bootloader, SetMode,
                                 Reply(0xA3, 0x62, 3, 1), DeviceResult::Rejected},
                      StatusCase{"set_mode_other_echo", HidDeviceMode::Bootloader, SetMode,
                                 Reply(0xA3, 0x61, 3, 0), DeviceResult::BadReply},
                      StatusCase{"set_mode_no_marker", HidDeviceMode::Bootloader, SetMode,
                                 Reply(0xA2, 0x62, 3, 0), DeviceResult::BadReply},
                      StatusCase{"set_mode_raw_hid_reads_one_byte_later", HidDeviceMode::RawHid,
                                 SetMode, Reply(0xA3, 0x62, 3, 0), DeviceResult::Ok},
                      StatusCase{"set_mode_no_reply", HidDeviceMode::Bootloader, SetMode, nullptr,
                                 DeviceResult::Timeout},
                      StatusCase{"verify_correct", HidDeviceMode::Bootloader, Verify,
                                 Reply(0xA3, 0x65, 4, 0), DeviceResult::Ok},
                      StatusCase{"verify_status_not_zero", HidDeviceMode::Bootloader, Verify,
                                 Reply(0xA3, 0x65, 4, 1), DeviceResult::VerifyFailed},
                      StatusCase{"verify_other_echo", HidDeviceMode::Bootloader, Verify,
                                 Reply(0xA3, 0x64, 4, 0), DeviceResult::VerifyFailed},
                      StatusCase{"verify_raw_hid_reads_one_byte_later", HidDeviceMode::RawHid,
                                 Verify, Reply(0xA3, 0x65, 4, 0), DeviceResult::Ok},
                      StatusCase{"verify_no_reply", HidDeviceMode::Bootloader, Verify, nullptr,
                                 DeviceResult::Timeout}),
    kRowName);

// --- WriteBlock replies -----------------------------------------------------------------------

struct BlockCase {
  const char* name;
  HidDeviceMode mode;
  uint8_t minor;
  // Compared with the block index 1 that the test passes to WriteBlock.
  uint8_t echo;
  DeviceResult result;
  // Whether the CRC from bytes 12 to 15 should reach the output argument.
  bool crcDelivered;
};

class BlockReply : public DeviceCommand, public ::testing::WithParamInterface<BlockCase> {};

// Echo 1 gives Ok and echo 2 gives BlockMismatch for minors 1 and 2, yet the CRC is still
// delivered. Minor 0 ignores the reply, so it returns Ok and leaves the CRC alone.
TEST_P(BlockReply, EchoAndCrcAtFixedPositions) {
  const BlockCase& c = GetParam();
  ReportBytes reply{};  // no marker: this reply is read without it
  reply[0] = InputReportId(c.mode);
  // Positions 11 to 15 are absolute and the same in every mode, unlike the ReplyBase-relative
  // fields elsewhere.
  reply[11] = c.echo;
  // The CRC is stored low byte first, so 78 56 34 12 reads back as 0x12345678.
  reply[12] = 0x78;
  reply[13] = 0x56;
  reply[14] = 0x34;
  reply[15] = 0x12;
  connection_->QueueReply(reply);
  auto entry = Entry(c.mode);

  // Sentinel showing whether the command wrote the output.
  uint32_t crc = 0xDEADBEEF;
  EXPECT_EQ(WriteBlock(*entry, c.minor, 1, kBlock, Resend::No, crc), c.result);
  EXPECT_EQ(crc, c.crcDelivered ? 0x12345678u : 0xDEADBEEFu);
}

INSTANTIATE_TEST_SUITE_P(
    Minors, BlockReply,
    ::testing::Values(BlockCase{"minor_1_echo_matches", HidDeviceMode::Bootloader, 1, 1,
                                DeviceResult::Ok, true},
                      BlockCase{"minor_1_echo_differs_still_gives_crc", HidDeviceMode::Bootloader,
                                1, 2, DeviceResult::BlockMismatch, true},
                      BlockCase{"minor_2_checks_the_echo_too", HidDeviceMode::Bootloader, 2, 2,
                                DeviceResult::BlockMismatch, true},
                      BlockCase{"minor_0_reply_not_examined", HidDeviceMode::Bootloader, 0, 2,
                                DeviceResult::Ok, false},
                      BlockCase{"raw_hid_same_absolute_positions", HidDeviceMode::RawHid, 1, 1,
                                DeviceResult::Ok, true}),
    kRowName);

TEST_F(DeviceCommand, WriteBlockFailureOrOversizeBlockLeavesTheCrc) {
  auto entry = Entry(HidDeviceMode::Bootloader);
  uint32_t crc = 0xDEADBEEF;
  // No reply is queued, so the block is written and the read then times out.
  EXPECT_EQ(WriteBlock(*entry, 1, 1, kBlock, Resend::No, crc), DeviceResult::Timeout);

  // One byte longer than kBlock; it must be refused before anything is written.
  const std::array<uint8_t, 17> oversize{};
  EXPECT_NE(WriteBlock(*entry, 1, 2, oversize, Resend::No, crc), DeviceResult::Ok);
  EXPECT_EQ(connection_->written.size(), 1u);  // the oversize block was never sent
  // Neither the timeout nor the refused block touches the output CRC.
  EXPECT_EQ(crc, 0xDEADBEEFu);
}

// --- QueryBuildTime ---------------------------------------------------------------------------

struct BuildTimeCase {
  const char* name;
  HidDeviceMode mode;
  // Must equal the build-time command's echo for the text to be taken.
  uint8_t echo;
  std::string field;
  std::string shown;
};

class BuildTime : public DeviceCommand, public ::testing::WithParamInterface<BuildTimeCase> {};

// The vendor field comes back whole, raw HID keeps at most 22 characters, text stops at the first
// zero byte, and another echo gives an empty string.
TEST_P(BuildTime, TextFromTheField) {
  const BuildTimeCase& c = GetParam();
  ReportBytes reply = Recognised(c.mode, c.echo);
  const size_t b = ReplyBase(c.mode);
  // The field may run past the report for raw HID; whatever does not fit is never sent.
  const size_t fits = std::min(c.field.size(), kReportSize - (b + 4));
  std::copy_n(c.field.begin(), fits, reply.begin() + b + 4);
  connection_->QueueReply(reply);
  auto entry = Entry(c.mode);

  EXPECT_EQ(QueryBuildTime(*entry), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BuildTime,
    ::testing::Values(BuildTimeCase{"vendor_full_field", HidDeviceMode::Vendor, 0x6F,
                                    "Nov 05 2024 14:03:59 +8", "Nov 05 2024 14:03:59 +8"},
                      BuildTimeCase{"raw_hid_at_most_22", HidDeviceMode::RawHid, 0x6F,
                                    "Nov 05 2024 14:03:59 +8", "Nov 05 2024 14:03:59 +"},
                      BuildTimeCase{"ends_at_zero", HidDeviceMode::Bootloader, 0x6F,
                                    std::string("Nov 05\0junk", 11), "Nov 05"},
                      BuildTimeCase{"other_echo_gives_nothing", HidDeviceMode::Vendor, 0x60,
                                    "Nov 05 2024", ""}),
    kRowName);

// With no reply the read times out, and the result is an empty string rather than an error.
TEST_F(DeviceCommand, BuildTimeIsEmptyWithoutAReply) {
  auto entry = Entry(HidDeviceMode::Vendor);
  EXPECT_EQ(QueryBuildTime(*entry), "");
}

}  // namespace
}  // namespace halvane
