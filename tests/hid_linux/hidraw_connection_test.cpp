#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "fake_raw_hid_device.h"
#include "hid/linux/hidraw_connection.h"

namespace halvane {
namespace {

using std::chrono::milliseconds;
using testing::FakeNode;
using testing::OpenFakeNode;

using Form = std::array<uint8_t, kReportSize>;

Form Filled(uint8_t id, uint8_t value) {
  Form form;
  form.fill(value);
  form[0] = id;
  return form;
}

class HidrawConnectionTest : public ::testing::Test {
 protected:
  std::unique_ptr<HidrawConnection> Connect(ReportNumbering numbering) {
    return std::make_unique<HidrawConnection>(OpenFakeNode(node_), numbering, milliseconds(1));
  }
  std::shared_ptr<FakeNode> node_ = std::make_shared<FakeNode>();
};

TEST_F(HidrawConnectionTest, WriteSendsTheFormAsItIs) {
  auto connection = Connect(ReportNumbering::Unnumbered);
  for (const Form& form : {Filled(0x00, 0x11), Filled(0xB2, 0x22)}) {
    EXPECT_EQ(connection->Write(form, milliseconds(100)), IoStatus::Ok);
  }
  EXPECT_THAT(node_->written,
              ::testing::ElementsAre(::testing::ElementsAreArray(Filled(0x00, 0x11)),
                                     ::testing::ElementsAreArray(Filled(0xB2, 0x22))));
}

TEST_F(HidrawConnectionTest, ReadGivesTheReportIdFirstForm) {
  struct Case {
    const char* name;
    ReportNumbering numbering;
    std::vector<uint8_t> raw;
    Form expected;
  };
  const std::vector<uint8_t> unnumbered(32, 0x5A);
  std::vector<uint8_t> numbered(33, 0x5A);
  numbered[0] = 0xB1;
  for (const Case& c :
       {Case{"unnumbered", ReportNumbering::Unnumbered, unnumbered, Filled(0x00, 0x5A)},
        Case{"numbered", ReportNumbering::Numbered, numbered, Filled(0xB1, 0x5A)}}) {
    SCOPED_TRACE(c.name);
    auto connection = Connect(c.numbering);
    node_->input.push_back(c.raw);
    Form report{};
    report[0] = c.expected[0];
    ASSERT_EQ(connection->Read(report, milliseconds(500)), IoStatus::Ok);
    EXPECT_EQ(report, c.expected);
  }
}

// The protocol's limits on virtual time: a reply inside the limit is taken, nothing is waited
// for past it, and a limit that is no multiple of the wait slice is kept to the millisecond.
struct ReadLimitCase {
  const char* name;
  milliseconds limit;
  std::optional<milliseconds> replyAfter;  // nullopt: no reply comes
  IoStatus expected;
  milliseconds spent;
};

void PrintTo(const ReadLimitCase& c, std::ostream* os) {
  *os << c.name;
}

class HidrawReadLimitTest : public ::testing::TestWithParam<ReadLimitCase> {
 protected:
  HidrawReadLimitTest() { node_->clock = &clock_; }
  ManualClock clock_;
  std::shared_ptr<FakeNode> node_ = std::make_shared<FakeNode>();
};

TEST_P(HidrawReadLimitTest, WaitsForTheReplyUntilTheLimitAndNoLonger) {
  const ReadLimitCase& c = GetParam();
  HidrawConnection connection(OpenFakeNode(node_), ReportNumbering::Unnumbered,
                              HidrawConnection::kDefaultSlice, clock_);
  const Clock::TimePoint start = clock_.Now();
  if (c.replyAfter)
    node_->arrivals.emplace_back(start + *c.replyAfter, std::vector<uint8_t>(32, 0x5A));

  Form report = Filled(0x00, 0x77);
  EXPECT_EQ(connection.Read(report, c.limit), c.expected);
  EXPECT_EQ(clock_.Now() - start, c.spent);
  EXPECT_EQ(report, c.expected == IoStatus::Ok ? Filled(0x00, 0x5A) : Filled(0x00, 0x77));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HidrawReadLimitTest,
    ::testing::Values(ReadLimitCase{"ReplyWithinTheLimit", milliseconds(500), milliseconds(480),
                                    IoStatus::Ok, milliseconds(480)},
                      ReadLimitCase{"ReplyJustAfterTheLimit", milliseconds(500), milliseconds(501),
                                    IoStatus::Timeout, milliseconds(500)},
                      ReadLimitCase{"NoReply", milliseconds(500), std::nullopt, IoStatus::Timeout,
                                    milliseconds(500)},
                      ReadLimitCase{"SecondReportWithinItsLimit", milliseconds(2000),
                                    milliseconds(1990), IoStatus::Ok, milliseconds(1990)},
                      ReadLimitCase{"SecondReportTooLate", milliseconds(2000), milliseconds(2001),
                                    IoStatus::Timeout, milliseconds(2000)},
                      ReadLimitCase{"LimitBetweenSlices", milliseconds(120), std::nullopt,
                                    IoStatus::Timeout, milliseconds(120)},
                      ReadLimitCase{"NoLimit", milliseconds(0), milliseconds(1), IoStatus::Timeout,
                                    milliseconds(0)}),
    [](const ::testing::TestParamInfo<ReadLimitCase>& info) { return info.param.name; });

TEST_F(HidrawConnectionTest, ReportsOfOtherCollectionsOnTheNodeAreNotTheReply) {
  auto connection = Connect(ReportNumbering::Numbered);
  std::vector<uint8_t> mediaKey{0x03, 0xE9, 0x00};
  std::vector<uint8_t> reply(33, 0x5A);
  reply[0] = 0xB1;
  node_->input = {mediaKey, mediaKey, reply};
  Form report{};
  report[0] = 0xB1;
  ASSERT_EQ(connection->Read(report, milliseconds(500)), IoStatus::Ok);
  EXPECT_EQ(report, Filled(0xB1, 0x5A));

  node_->input = {mediaKey};
  EXPECT_EQ(connection->Read(report, milliseconds(5)), IoStatus::Timeout);
}

TEST_F(HidrawConnectionTest, TimeoutAndFailureLeaveTheReportAlone) {
  auto connection = Connect(ReportNumbering::Unnumbered);
  Form report = Filled(0xB1, 0x77);
  EXPECT_EQ(connection->Read(report, milliseconds(0)), IoStatus::Timeout);
  EXPECT_EQ(connection->Read(report, milliseconds(3)), IoStatus::Timeout);
  node_->failReads = true;
  EXPECT_EQ(connection->Read(report, milliseconds(500)), IoStatus::Failed);
  EXPECT_EQ(report, Filled(0xB1, 0x77));
}

TEST_F(HidrawConnectionTest, FlushDiscardsWhatIsQueuedAndEnds) {
  auto connection = Connect(ReportNumbering::Unnumbered);
  node_->input.assign(3, std::vector<uint8_t>(32, 0x01));
  connection->FlushInput();
  EXPECT_TRUE(node_->input.empty());

  // A device that never stops sending must not keep the flush going forever.
  node_->streaming = true;
  connection->FlushInput();
  EXPECT_GT(node_->reads.load(), 4);
}

TEST_F(HidrawConnectionTest, CloseEndsAPendingReadAndFailsEverythingAfter) {
  auto connection = Connect(ReportNumbering::Unnumbered);
  Form report = Filled(0xB1, 0x77);
  std::atomic<IoStatus> status{IoStatus::Ok};
  // A limit no test run reaches: only the close can end this read.
  std::thread reader([&] { status = connection->Read(report, std::chrono::hours(1)); });
  while (node_->reads.load() == 0)
    std::this_thread::yield();

  connection->Close();
  reader.join();

  EXPECT_EQ(status.load(), IoStatus::Failed);
  EXPECT_EQ(report, Filled(0xB1, 0x77));
  EXPECT_TRUE(node_->released);
  EXPECT_FALSE(node_->releasedInUse);
  EXPECT_EQ(connection->Write(Filled(0xB2, 0), milliseconds(100)), IoStatus::Failed);
  EXPECT_EQ(connection->Read(report, milliseconds(0)), IoStatus::Failed);
  connection->FlushInput();
  connection->Close();
}

// Until the fake node has been let go (by a writing thread that ends on its own).
bool AwaitReleased(const FakeNode& node) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!node.released && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(milliseconds(1));
  return node.released;
}

// A write the kernel holds (a device that does not take the report; the kernel gives up only
// after seconds) is a failed attempt at the limit. The next write goes after it, in order.
TEST_F(HidrawConnectionTest, AHeldWriteFailsAtTheLimitAndTheNextGoesAfterIt) {
  auto connection = Connect(ReportNumbering::Numbered);
  node_->Hold();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connection->Write(Filled(0xB2, 0x01), milliseconds(100)), IoStatus::Failed);
  const auto took = std::chrono::steady_clock::now() - start;
  // The clock counts whole milliseconds, so the deadline may fall up to one before start + 100.
  EXPECT_GE(took, milliseconds(99));
  EXPECT_LT(took, milliseconds(1500));

  // Still held: the next attempt cannot send either, and fails at its own limit.
  EXPECT_EQ(connection->Write(Filled(0xB2, 0x02), milliseconds(50)), IoStatus::Failed);
  node_->Release();
  EXPECT_EQ(connection->Write(Filled(0xB2, 0x03), milliseconds(5000)), IoStatus::Ok);
  std::lock_guard lock(node_->mutex);
  ASSERT_EQ(node_->written.size(), 2u);
  EXPECT_EQ(node_->written[0][1], 0x01);
  EXPECT_EQ(node_->written[1][1], 0x03);
}

// Closing (the dialog's close, a removal) never waits for a held write: the write fails at
// once, and the node is let go only when the kernel's transfer ends, never under it.
TEST_F(HidrawConnectionTest, CloseAndDestructionDuringAHeldWriteDoNotWait) {
  auto connection = Connect(ReportNumbering::Numbered);
  node_->Hold();
  std::atomic<IoStatus> status{IoStatus::Ok};
  std::thread writer([&] { status = connection->Write(Filled(0xB2, 0x11), milliseconds(10000)); });
  node_->AwaitStopped();

  const auto start = std::chrono::steady_clock::now();
  connection->Close();
  writer.join();
  connection.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
  EXPECT_EQ(status.load(), IoStatus::Failed);
  EXPECT_FALSE(node_->released);

  node_->Release();
  EXPECT_TRUE(AwaitReleased(*node_));
  EXPECT_FALSE(node_->releasedInUse);
}

// hidapi's handle replaces its error text in every call, so a read and a write inside one
// handle at once (the worker reading while the writing thread's transfer is held) corrupt it.
// Each direction is its own half, and no two threads are ever inside one half: the stand-in
// reports a call that finds another inside its half, TSan the rest.
TEST_F(HidrawConnectionTest, TheWorkerReadsWhileTheKernelHoldsAWrite) {
  auto connection = Connect(ReportNumbering::Numbered);
  node_->HoldWrites();
  EXPECT_EQ(connection->Write(Filled(0xB2, 0x01), milliseconds(20)), IoStatus::Failed);
  node_->AwaitStopped();

  // The worker's next attempt flushes and waits for a reply while that transfer is held.
  connection->FlushInput();
  std::vector<uint8_t> reply(33, 0x5A);
  reply[0] = 0xB1;
  node_->input.push_back(reply);
  Form report{};
  report[0] = 0xB1;
  EXPECT_EQ(connection->Read(report, milliseconds(500)), IoStatus::Ok);
  connection->Close();

  node_->Release();
  EXPECT_TRUE(AwaitReleased(*node_));
  EXPECT_FALSE(node_->overlapped);
  EXPECT_FALSE(node_->releasedInUse);
}

TEST_F(HidrawConnectionTest, CloseWithoutPendingIoReleasesTheNodeAtOnce) {
  auto connection = Connect(ReportNumbering::Numbered);
  connection->Close();
  EXPECT_TRUE(node_->released);
}

}  // namespace
}  // namespace halvane
