/*
 * Tests for frame numbering and the send transaction. BuildFrame writes a sequence number into
 * byte 5 of each frame. That number comes from a process-wide counter, or from a counter of its
 * own when a non-empty port string is passed. SendCommand flushes, writes and then reads through a
 * ScriptedConnection, which records each call and plays back queued outcomes and replies. The
 * process counter is shared by every test, so each test sets it before building frames. The report
 * observer is global too, and the fixture clears it after each test.
 */
#include "protocol/send_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "scripted_connection.h"

namespace halvane {
namespace {

using protocol_test::ScriptedConnection;
using Call = ScriptedConnection::Call;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A one-byte payload passed to every BuildFrame and SendCommand call here; the tests look only at
// byte 5 of the frame, never at where this payload lands.
constexpr std::array<uint8_t, 1> kQueryDfu{0x61};

// --- sequence counter -------------------------------------------------------------------------

struct SequenceCase {
  const char* name;
  // Value given to SetSequenceCounter before the first frame.
  uint8_t start;
  // One BuildFrame call per entry, in order, each with this resend flag.
  std::vector<Resend> frames;
  // The byte 5 expected from each of those frames, in the same order.
  std::vector<uint8_t> carried;
  // The counter that GetSequenceCounter must report after the last frame.
  uint8_t end;
};

class SequenceCounter : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceCounter, CarriesAndMovesByTheNormalAndResendRules) {
  const SequenceCase& c = GetParam();
  SetSequenceCounter(c.start);
  std::vector<uint8_t> carried;
  for (Resend resend : c.frames)
    carried.push_back(BuildFrame(HidDeviceMode::Vendor, kQueryDfu, 0, resend)[5]);
  EXPECT_EQ(carried, c.carried);
  EXPECT_EQ(GetSequenceCounter(), c.end);
}

// A normal frame carries the counter, then moves it up, going from 255 to 1. A resend first moves
// the counter down, going from 1 to 255, and carries the result. Trace of the first row: 7 is
// carried and the counter becomes 8; a resend makes it 7 and carries 7; a second resend carries 6;
// a normal frame carries 6 and leaves 7.
INSTANTIATE_TEST_SUITE_P(
    Rules, SequenceCounter,
    ::testing::Values(
        SequenceCase{"normal_then_two_resends_then_normal",
                     7,
                     {Resend::No, Resend::Yes, Resend::Yes, Resend::No},
                     {7, 7, 6, 6},
                     7},
        SequenceCase{"wraps_past_255_to_1_not_0",
                     254,
                     {Resend::No, Resend::No, Resend::No},
                     {254, 255, 1},
                     2},
        SequenceCase{"resend_at_1_carries_255", 1, {Resend::Yes}, {255}, 255},
        SequenceCase{
            "resend_after_wrap_goes_back_to_255", 255, {Resend::No, Resend::Yes}, {255, 255}, 255}),
    [](const auto& info) { return std::string(info.param.name); });

// Keyboards updated at once: each keyboard's frames number on from its own last one, whatever
// the others send between them, or its resend would carry another keyboard's number and a new
// block could pass for a resend. Interfaces whose port is unknown keep the process's counter.
TEST(SequenceCounterPerKeyboard, FramesOfOneKeyboardNumberOnWhateverTheOthersSend) {
  SetSequenceCounter(100);
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  const std::vector<Resend> order = {Resend::No, Resend::No, Resend::Yes, Resend::No};
  for (Resend resend : order) {
    // The first keyboard's counter starts at 1, not at the process's 100. It carries 1 and 2, then
    // a resend goes back from 3 to 2 and carries 2. The last normal frame carries 2 again.
    first.push_back(BuildFrame(HidDeviceMode::Vendor, kQueryDfu, 0, resend, "seq-test-1")[5]);
    for (int i = 0; i < 3; ++i)
      second.push_back(
          BuildFrame(HidDeviceMode::Vendor, kQueryDfu, 0, Resend::No, "seq-test-2")[5]);
  }
  EXPECT_EQ(first, (std::vector<uint8_t>{1, 2, 2, 2}));
  // Twelve normal frames from the second keyboard number 1 to 12 without a gap, however the first
  // keyboard's frames fall between them.
  EXPECT_EQ(second, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Frames with a port string never touch the process counter.
  EXPECT_EQ(GetSequenceCounter(), 100);
  EXPECT_EQ(BuildFrame(HidDeviceMode::Vendor, kQueryDfu, 0, Resend::No, "")[5], 100);
}

// --- the transaction --------------------------------------------------------------------------

class Transaction : public ::testing::Test {
 protected:
  // Each test starts the process counter at 40, so it can check that a transaction moved it to 41,
  // or 42 after two.
  void SetUp() override { SetSequenceCounter(40); }
  // The observer is process-wide; an observer left set would call a lambda whose captured locals
  // died with an earlier test.
  void TearDown() override { SetReportObserver(nullptr); }

  // A fresh scripted connection for each test, shared by every entry that MakeEntry builds from
  // it.
  std::shared_ptr<ScriptedConnection> connection_ = std::make_shared<ScriptedConnection>();
};

struct OutcomeCase {
  const char* name;
  // Outcome of the write, queued before the call.
  IoStatus write;
  std::optional<IoStatus> read;  // nullopt: the read must not happen
  // What SendCommand must return for this write and read outcome.
  DeviceResult result;
};

class TransactionOutcome : public Transaction, public ::testing::WithParamInterface<OutcomeCase> {};

// The reply buffer is filled with 0x5A beforehand, so any byte written on a failure would show.
// The counter still goes from 40 to 41, because the frame was built before the I/O failed.
TEST_P(TransactionOutcome, FailureLeavesTheCallersReplyAndStillMovesTheCounter) {
  const OutcomeCase& c = GetParam();
  connection_->writeOutcomes.push_back(c.write);
  if (c.read)
    connection_->QueueReadOutcome(*c.read);
  auto entry = protocol_test::MakeEntry(HidDeviceMode::Vendor, connection_);

  ReplyBuffer reply;
  reply.fill(0x5A);
  EXPECT_EQ(SendCommand(*entry, kQueryDfu, 0, Resend::No, reply), c.result);

  EXPECT_THAT(reply, Each(0x5A));
  EXPECT_EQ(GetSequenceCounter(), 41);
  // A flush always comes before the write; the read follows only when the write succeeded.
  std::vector<Call> expected{{Call::Flush, {}}, {Call::Write, kWriteLimit}};
  if (c.read)
    expected.push_back({Call::Read, kReadLimit});
  EXPECT_EQ(connection_->calls, expected);
}

// On either the write or the read, Timeout becomes DeviceResult::Timeout and Failed becomes
// DeviceResult::IoFailed.
INSTANTIATE_TEST_SUITE_P(
    Failures, TransactionOutcome,
    ::testing::Values(
        OutcomeCase{"write_times_out", IoStatus::Timeout, std::nullopt, DeviceResult::Timeout},
        OutcomeCase{"write_fails", IoStatus::Failed, std::nullopt, DeviceResult::IoFailed},
        OutcomeCase{"reply_times_out", IoStatus::Ok, IoStatus::Timeout, DeviceResult::Timeout},
        OutcomeCase{"read_fails", IoStatus::Ok, IoStatus::Failed, DeviceResult::IoFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// One 33-byte report is copied to the front of the reply. Every byte after it is zeroed, even
// though the buffer held 0x5A before the call.
TEST_F(Transaction, ReplyIsOneReportWithTheRestOfTheBufferZero) {
  protocol_test::ReportBytes report{};
  for (size_t i = 0; i < report.size(); ++i)
    report[i] = static_cast<uint8_t>(0x80 + i);
  connection_->QueueReply(report);
  auto entry = protocol_test::MakeEntry(HidDeviceMode::Vendor, connection_);

  ReplyBuffer reply;
  reply.fill(0x5A);
  ASSERT_EQ(SendCommand(*entry, kQueryDfu, 0, Resend::No, reply), DeviceResult::Ok);

  EXPECT_THAT(std::span(reply).first(33), ElementsAreArray(report));
  EXPECT_THAT(std::span(reply).subspan(33), Each(0));
  EXPECT_EQ(
      connection_->calls,
      (std::vector<Call>{{Call::Flush, {}}, {Call::Write, kWriteLimit}, {Call::Read, kReadLimit}}));
}

// readPresets records the first byte of the read buffer just before each read. That byte is 0xB1
// for Vendor and Bootloader and 0 for RawHid, and the first written byte is 0xB2, 0xB2 and 0 for
// the same three modes.
TEST_F(Transaction, ReplyBufferIsPresetWithTheModesInputReportId) {
  auto vendor = protocol_test::MakeEntry(HidDeviceMode::Vendor, connection_);
  auto bootloader = protocol_test::MakeEntry(HidDeviceMode::Bootloader, connection_);
  auto raw = protocol_test::MakeEntry(HidDeviceMode::RawHid, connection_);
  ReplyBuffer reply{};
  for (auto* entry : {vendor.get(), bootloader.get(), raw.get()}) {
    (void)SendCommand(*entry, kQueryDfu, 0, Resend::No, reply);
  }
  EXPECT_THAT(connection_->readPresets, ElementsAre(0xB1, 0xB1, 0x00));
  ASSERT_EQ(connection_->written.size(), 3u);
  EXPECT_EQ(connection_->written[0][0], 0xB2);
  EXPECT_EQ(connection_->written[1][0], 0xB2);
  EXPECT_EQ(connection_->written[2][0], 0x00);
}

// A closed connection and a null one both fail without writing into the reply. Each call still
// takes a number, 40 and then 41, so the next frame carries 42.
TEST_F(Transaction, ClosedOrGoneConnectionFailsAndTheNextFrameTakesTheNextNumber) {
  connection_->Close();
  auto closed = protocol_test::MakeEntry(HidDeviceMode::Vendor, connection_);
  auto gone = protocol_test::MakeEntry(HidDeviceMode::Vendor, nullptr);
  ReplyBuffer reply{};

  EXPECT_EQ(SendCommand(*closed, kQueryDfu, 0, Resend::No, reply), DeviceResult::IoFailed);
  EXPECT_EQ(SendCommand(*gone, kQueryDfu, 0, Resend::No, reply), DeviceResult::IoFailed);
  EXPECT_THAT(reply, Each(0));

  EXPECT_EQ(BuildFrame(HidDeviceMode::Vendor, kQueryDfu, 0, Resend::No)[5], 42);
}

TEST_F(Transaction, PayloadThatCannotFitIsRefusedBeforeAnythingIsSent) {
  auto entry = protocol_test::MakeEntry(HidDeviceMode::Vendor, connection_);
  std::array<uint8_t, 26> tooLong{};
  tooLong[0] = 0x64;
  ReplyBuffer reply{};

  // A 26-byte payload and an empty one are both refused.
  EXPECT_EQ(SendCommand(*entry, tooLong, 1, Resend::No, reply), DeviceResult::IoFailed);
  EXPECT_EQ(SendCommand(*entry, std::span<const uint8_t>(), 0, Resend::No, reply),
            DeviceResult::IoFailed);
  // Not even the flush happens when the payload is refused.
  EXPECT_TRUE(connection_->calls.empty());
}

TEST_F(Transaction, ObserverSeesTheRequestAndTheReplyAsTheyCross) {
  std::vector<std::pair<bool, protocol_test::ReportBytes>> seen;
  // The flag is true for a report going out and false for one coming in; the span is the whole
  // 33-byte report.
  SetReportObserver([&](bool out, std::span<const uint8_t, 33> report) {
    seen.emplace_back(out, protocol_test::ReportBytes{});
    std::copy(report.begin(), report.end(), seen.back().second.begin());
  });
  protocol_test::ReportBytes answer{};
  answer[0] = 0xB1;
  answer[6] = 0xA3;
  connection_->QueueReply(answer);
  auto entry = protocol_test::MakeEntry(HidDeviceMode::Vendor, connection_);
  ReplyBuffer reply{};

  ASSERT_EQ(SendCommand(*entry, kQueryDfu, 0, Resend::No, reply), DeviceResult::Ok);
  // Only one reply was queued, so this second read times out.
  ASSERT_EQ(SendCommand(*entry, kQueryDfu, 0, Resend::No, reply), DeviceResult::Timeout);
  SetReportObserver(nullptr);
  // Once the observer is cleared, this third request is written but not seen.
  ASSERT_EQ(SendCommand(*entry, kQueryDfu, 0, Resend::No, reply), DeviceResult::Timeout);

  // Two requests and one reply while observed; the timed-out read has nothing to show.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].first);
  EXPECT_EQ(seen[0].second, connection_->written[0]);
  EXPECT_FALSE(seen[1].first);
  EXPECT_EQ(seen[1].second, answer);
  EXPECT_TRUE(seen[2].first);
  // The third thing seen is the second request, since the timed-out read showed nothing.
  EXPECT_EQ(seen[2].second, connection_->written[1]);
}

}  // namespace
}  // namespace halvane
