/*
 * Tests OverlappedConnection against a FakeOverlappedFile driven by a ManualClock, so each limit
 * is checked on virtual time instead of real waiting. Each test builds a fresh Rig and queues
 * ScriptedTransfer entries on the fake interface's write or read queue. It then calls Write, Read,
 * FlushInput or Close and checks the returned IoStatus, the elapsed virtual time and the fake's
 * counters. After every transfer the tests also require that none is left in flight and that no
 * misuse of the interface was recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "fake_overlapped_file.h"
#include "hid/windows/overlapped_connection.h"

namespace halvane {
namespace {

using std::chrono::milliseconds;
using testing::FakeInterface;
using testing::FakeOverlappedFile;
using testing::ScriptedTransfer;

using Form = std::array<uint8_t, kReportSize>;

// Report ID the read treats as the reply it waits for.
constexpr uint8_t kReplyId = 0xB1;
// Report ID of another top-level collection; a read that receives it keeps waiting for the reply
// under the same limit.
constexpr uint8_t kOtherCollectionId = 0x03;

// Builds a form with every byte set to value except byte 0, which holds the report ID; for
// example, Filled(0xB1, 0x77) gives 0xB1 followed by 0x77s.
Form Filled(uint8_t id, uint8_t value) {
  Form form;
  form.fill(value);
  form[0] = id;
  return form;
}

// Raw bytes as the interface would deliver them, with the ID in byte 0; size must be at least 1,
// since raw[0] is written unconditionally.
std::vector<uint8_t> RawReport(uint8_t id, size_t size, uint8_t value = 0x5A) {
  std::vector<uint8_t> raw(size, value);
  raw[0] = id;
  return raw;
}

// A transfer that completes after the given virtual time, carrying report as the bytes a read
// receives (left empty for writes).
ScriptedTransfer EndsAfter(milliseconds after, std::vector<uint8_t> report = {}) {
  ScriptedTransfer transfer;
  transfer.endsAfter = after;
  transfer.report = std::move(report);
  return transfer;
}

// A transfer that stays pending until the connection cancels it, so only the limit can end the
// call.
ScriptedTransfer NeverEnds() {
  ScriptedTransfer transfer;
  transfer.endsAfter = std::nullopt;
  return transfer;
}

// Starting the transfer fails at once, so the call fails at zero elapsed time with no cancel.
ScriptedTransfer Refused() {
  ScriptedTransfer transfer;
  transfer.refused = true;
  return transfer;
}

// Completes on time but reports failure, so the call returns Failed without waiting out its limit.
ScriptedTransfer EndsInFailure(milliseconds after) {
  ScriptedTransfer transfer = EndsAfter(after);
  transfer.endsInFailure = true;
  return transfer;
}

// One connection over a scripted interface on virtual time.
struct Rig {
  // Lengths are {input, output} report lengths. The connection owns the fake file, which shares
  // the device script and the clock with the rig.
  explicit Rig(ReportLengths lengths = {kReportSize, kReportSize}) {
    connection = OverlappedConnection::Create(std::make_unique<FakeOverlappedFile>(device, clock),
                                              lengths, clock);
  }
  // Only the fake interface moves the virtual clock, so this is the time the connection spent
  // waiting.
  milliseconds Elapsed() const { return clock.Now() - start; }

  // Declared before start and device, because start reads it during member initialisation and the
  // constructor hands it to both file and connection.
  ManualClock clock;
  const Clock::TimePoint start = clock.Now();
  std::shared_ptr<FakeInterface> device = std::make_shared<FakeInterface>();
  std::shared_ptr<OverlappedConnection> connection;
};

enum class Direction { Write, Read };

// The write limit is 100 ms and the read limit 500 ms in the protocol; each row puts the
// interface's answer just inside or just outside its limit, so a limit taken from the wrong
// place, or restarted for a second report, turns a row.
struct LimitCase {
  const char* name;
  Direction direction;
  milliseconds limit;
  // Queued in order, so a second entry only starts after the connection asks for another report.
  std::vector<ScriptedTransfer> script;
  IoStatus expected;
  milliseconds elapsed;  // on virtual time
  // Number of cancels the fake must have seen; every timeout expects exactly one.
  int cancels;
};

TEST(OverlappedConnectionTest, TransfersEndWithinTheirLimitOrAreCancelled) {
  const auto reply = RawReport(kReplyId, kReportSize);
  const auto otherCollection = RawReport(kOtherCollectionId, kReportSize);
  const milliseconds w(100);
  const milliseconds r(500);
  // Worked limits: a write that ends at 110 ms against 100 ms times out at exactly 100 ms. For a
  // read, 200 + 250 = 450 ms stays inside 500, while 200 + 350 = 550 ms times out at 500 ms.
  const std::vector<LimitCase> cases = {
      {"write ends inside its limit",
       Direction::Write,
       w,
       {EndsAfter(milliseconds(90))},
       IoStatus::Ok,
       milliseconds(90),
       0},
      {"write ends after its limit",
       Direction::Write,
       w,
       {EndsAfter(milliseconds(110))},
       IoStatus::Timeout,
       w,
       1},
      {"write never ends", Direction::Write, w, {NeverEnds()}, IoStatus::Timeout, w, 1},
      {"write refused: device gone",
       Direction::Write,
       w,
       {Refused()},
       IoStatus::Failed,
       milliseconds(0),
       0},
      {"write ends in failure: device gone",
       Direction::Write,
       w,
       {EndsInFailure(milliseconds(5))},
       IoStatus::Failed,
       milliseconds(5),
       0},
      {"read ends inside its limit",
       Direction::Read,
       r,
       {EndsAfter(milliseconds(450), reply)},
       IoStatus::Ok,
       milliseconds(450),
       0},
      {"read ends after its limit",
       Direction::Read,
       r,
       {EndsAfter(milliseconds(550), reply)},
       IoStatus::Timeout,
       r,
       1},
      {"read never ends", Direction::Read, r, {NeverEnds()}, IoStatus::Timeout, r, 1},
      {"read with zero limit",
       Direction::Read,
       milliseconds(0),
       {NeverEnds()},
       IoStatus::Timeout,
       milliseconds(0),
       1},
      {"read refused: device gone",
       Direction::Read,
       r,
       {Refused()},
       IoStatus::Failed,
       milliseconds(0),
       0},
      {"read ends in failure: device gone",
       Direction::Read,
       r,
       {EndsInFailure(milliseconds(5))},
       IoStatus::Failed,
       milliseconds(5),
       0},
      {"another collection's report, then the reply in time",
       Direction::Read,
       r,
       {EndsAfter(milliseconds(200), otherCollection), EndsAfter(milliseconds(250), reply)},
       IoStatus::Ok,
       milliseconds(450),
       0},
      {"another collection's report, then the reply too late",
       Direction::Read,
       r,
       {EndsAfter(milliseconds(200), otherCollection), EndsAfter(milliseconds(350), reply)},
       IoStatus::Timeout,
       r,
       1},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case, so counters and virtual time never carry over between rows.
    Rig rig;
    // Only the queue for the direction under test is scripted; the other stays empty.
    auto& queue = c.direction == Direction::Write ? rig.device->writes : rig.device->reads;
    queue.assign(c.script.begin(), c.script.end());

    // The 0x77 fill differs from the 0x5A reply fill, so a read that must not write shows it by
    // leaving the form as it was.
    Form report = Filled(kReplyId, 0x77);
    const Form before = report;
    const IoStatus status = c.direction == Direction::Write ? rig.connection->Write(report, c.limit)
                                                            : rig.connection->Read(report, c.limit);

    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(rig.Elapsed(), c.elapsed);
    EXPECT_EQ(rig.device->cancels, c.cancels);
    // Whatever happened, nothing may still write into the connection's buffers.
    EXPECT_FALSE(rig.device->inFlight);
    EXPECT_THAT(rig.device->misuses, ::testing::IsEmpty());
    if (c.direction == Direction::Read) {
      // A read changes the caller's form only when it returns Ok.
      EXPECT_EQ(report, status == IoStatus::Ok ? Filled(kReplyId, 0x5A) : before);
    } else {
      // The fake records a write's bytes only when it completed.
      EXPECT_EQ(rig.device->written.size(), status == IoStatus::Ok ? 1u : 0u);
    }
  }
}

struct InputShapeCase {
  const char* name;
  size_t inputLength;  // from the interface's capabilities
  std::vector<uint8_t> raw;
  // When set, the byte count the fake reports as transferred, instead of the raw report's size.
  std::optional<DWORD> claimedBytes;
  Form expected;
};

// A driver that does not end a cancelled transfer held the call in GetOverlappedResult for
// ever, whatever its limit. The wait for the cancel is bounded; the connection then fails every
// call and leaves the handle and the transfer's memory to the driver.
TEST(OverlappedConnectionTest, ATransferTheDriverKeepsAfterItsCancelEndsTheConnection) {
  for (const Direction direction : {Direction::Write, Direction::Read}) {
    SCOPED_TRACE(direction == Direction::Write ? "write" : "read");
    Rig rig;
    ScriptedTransfer kept = NeverEnds();
    // The fake ignores the cancel for this transfer and keeps it pending.
    kept.keptAfterCancel = true;
    (direction == Direction::Write ? rig.device->writes : rig.device->reads).push_back(kept);
    Form report = Filled(kReplyId, 0x77);
    const milliseconds limit(direction == Direction::Write ? 100 : 500);

    const IoStatus status = direction == Direction::Write
                                ? rig.connection->Write(Filled(0xB2, 0x01), limit)
                                : rig.connection->Read(report, limit);

    EXPECT_EQ(status, IoStatus::Failed);
    // The connection waits out the limit, cancels, and then waits at most kCancelLimit for the
    // cancel to take effect before giving up.
    EXPECT_EQ(rig.Elapsed(), limit + OverlappedConnection::kCancelLimit);
    EXPECT_THAT(rig.device->misuses, ::testing::IsEmpty());
    EXPECT_EQ(rig.connection->Write(Filled(0xB2, 0x02), milliseconds(100)), IoStatus::Failed);
    EXPECT_EQ(rig.connection->Read(report, milliseconds(500)), IoStatus::Failed);
    // Once the connection is failed, later calls return Failed without starting a transfer.
    EXPECT_EQ(rig.device->started, 1);
    EXPECT_EQ(report, Filled(kReplyId, 0x77));
    rig.connection->Close();
    rig.connection.reset();
    // The handle stays unreleased even after Close and destruction, because the driver still owns
    // the pending transfer.
    EXPECT_FALSE(rig.device->released);
  }
}

TEST(OverlappedConnectionTest, InputReportsOfEveryLengthBecomeTheForm) {
  Form shortForm{};
  shortForm[0] = kReplyId;
  // With an input length of 9, only bytes 1 to 8 follow the ID; the rest of the form stays zero.
  std::fill(shortForm.begin() + 1, shortForm.begin() + 9, uint8_t{0x5A});
  const std::vector<InputShapeCase> cases = {
      {"as long as the form", kReportSize, RawReport(kReplyId, kReportSize), std::nullopt,
       Filled(kReplyId, 0x5A)},
      {"shorter: padded with zeros", 9, RawReport(kReplyId, 9), std::nullopt, shortForm},
      {"longer: cut after the form", 65, RawReport(kReplyId, 65), std::nullopt,
       Filled(kReplyId, 0x5A)},
      {"driver claims more than its buffer", 9, RawReport(kReplyId, 9), 4096, shortForm},
  };
  for (const InputShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({c.inputLength, kReportSize});
    ScriptedTransfer transfer = EndsAfter(milliseconds(1), c.raw);
    transfer.claimedBytes = c.claimedBytes;
    rig.device->reads.push_back(transfer);

    Form report = Filled(kReplyId, 0x77);
    // Asserted so a failed read does not go on to compare an unwritten form.
    ASSERT_EQ(rig.connection->Read(report, milliseconds(500)), IoStatus::Ok);
    EXPECT_EQ(report, c.expected);
    // ReadFile on a HID interface wants a buffer of exactly the input report length.
    EXPECT_THAT(rig.device->readBufferSizes, ::testing::ElementsAre(c.inputLength));
  }
}

TEST(OverlappedConnectionTest, OutputReportsTakeTheInterfacesLength) {
  const Form frame = Filled(0xB2, 0x11);
  std::vector<uint8_t> padded(frame.begin(), frame.end());
  // Output length 65 means the frame plus zero padding up to 65 bytes.
  padded.resize(65, 0x00);

  Rig exact;
  exact.device->writes.push_back(EndsAfter(milliseconds(1)));
  ASSERT_EQ(exact.connection->Write(frame, milliseconds(100)), IoStatus::Ok);
  EXPECT_THAT(exact.device->written, ::testing::ElementsAre(::testing::ElementsAreArray(frame)));

  Rig longer({kReportSize, 65});
  longer.device->writes.push_back(EndsAfter(milliseconds(1)));
  ASSERT_EQ(longer.connection->Write(frame, milliseconds(100)), IoStatus::Ok);
  EXPECT_THAT(longer.device->written, ::testing::ElementsAre(padded));

  // A cut frame would reach the device with its checksum missing: never sent.
  for (size_t outputLength : {size_t{0}, size_t{9}}) {
    Rig shorter({kReportSize, outputLength});
    EXPECT_EQ(shorter.connection->Write(frame, milliseconds(100)), IoStatus::Failed);
    EXPECT_EQ(shorter.device->started, 0);
  }
  // An input length of zero makes the read fail before any transfer is started.
  Rig noInput({0, kReportSize});
  Form report{};
  EXPECT_EQ(noInput.connection->Read(report, milliseconds(500)), IoStatus::Failed);
  EXPECT_EQ(noInput.device->started, 0);
}

TEST(OverlappedConnectionTest, CloseFromAnotherThreadEndsAPendingRead) {
  Rig rig;
  rig.device->blockWhilePending = true;
  Form report = Filled(kReplyId, 0x77);
  std::atomic<IoStatus> status{IoStatus::Ok};
  // A limit no test run reaches: only the close can end this read.
  std::thread reader([&] { status = rig.connection->Read(report, std::chrono::hours(1)); });
  // Spins until the fake is inside its wait, so the Close lands while the read is actually
  // pending.
  while (rig.device->waits.load() == 0)
    std::this_thread::yield();

  rig.connection->Close();
  reader.join();

  EXPECT_EQ(status.load(), IoStatus::Failed);
  EXPECT_EQ(report, Filled(kReplyId, 0x77));
  EXPECT_EQ(rig.device->cancels, 1);
  EXPECT_FALSE(rig.device->inFlight);
  EXPECT_TRUE(rig.device->released);
  // The handle is released only after the cancelled read has ended.
  EXPECT_FALSE(rig.device->releasedInFlight);
  EXPECT_THAT(rig.device->misuses, ::testing::IsEmpty());
}

TEST(OverlappedConnectionTest, AfterCloseNothingReachesTheInterface) {
  Rig rig;
  rig.connection->FlushInput();
  EXPECT_EQ(rig.device->flushes, 1);

  // No call is inside the handle: it goes at once, so Windows may remove the device.
  rig.connection->Close();
  EXPECT_TRUE(rig.device->released);

  Form report = Filled(kReplyId, 0x77);
  EXPECT_EQ(rig.connection->Write(report, milliseconds(100)), IoStatus::Failed);
  EXPECT_EQ(rig.connection->Read(report, milliseconds(500)), IoStatus::Failed);
  rig.connection->FlushInput();
  // A second Close must be harmless.
  rig.connection->Close();
  EXPECT_EQ(rig.device->started, 0);
  // The flush after Close did not reach the interface.
  EXPECT_EQ(rig.device->flushes, 1);
  // No call after Close waited at all.
  EXPECT_EQ(rig.Elapsed(), milliseconds(0));
}

}  // namespace
}  // namespace halvane
