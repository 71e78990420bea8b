#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <thread>
#include <vector>

#include "hid/linux/hidraw_node.h"

namespace halvane {
namespace {

// A sequenced-packet socket keeps report boundaries as a hidraw node does; the test plays the
// kernel at the other end.
class HidrawNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    node_ = HidrawNodeFromDescriptor(fds[0]);
    kernel_ = fds[1];
    // A failing side must not leave the other waiting for ever.
    const timeval limit{5, 0};
    ::setsockopt(kernel_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ASSERT_TRUE(node_.IsOpen());
  }
  void TearDown() override {
    if (kernel_ >= 0)
      ::close(kernel_);
  }

  RawHidDevice node_;
  int kernel_ = -1;
};

TEST_F(HidrawNodeTest, ReportsCrossAsWholeMessages) {
  const std::array<uint8_t, 33> out{0xB2, 0x01, 0x02};
  ASSERT_EQ(node_.writer->Write(out), 33);
  std::array<uint8_t, 64> seen{};
  EXPECT_EQ(::read(kernel_, seen.data(), seen.size()), 33);
  EXPECT_EQ(seen[0], 0xB2);

  std::array<uint8_t, 65> in{};
  EXPECT_EQ(node_.reader->Read(in, 0), 0) << "nothing queued";
  EXPECT_EQ(node_.reader->Read(in, 5), 0) << "nothing within the limit";
  const std::array<uint8_t, 32> report{0x5A};
  ASSERT_EQ(::write(kernel_, report.data(), report.size()), 32);
  EXPECT_EQ(node_.reader->Read(in, 1000), 32);
  EXPECT_EQ(in[0], 0x5A);
}

// The worker waits for a reply while the writing thread sends: two threads, one half each.
TEST_F(HidrawNodeTest, AWriteAndAReadAtOnce) {
  constexpr int kRounds = 200;
  std::thread writing([&] {
    const std::array<uint8_t, 33> out{0xB2};
    for (int i = 0; i < kRounds; ++i) {
      if (node_.writer->Write(out) != 33)
        return;
    }
  });
  std::thread kernel([&] {
    std::array<uint8_t, 64> seen{};
    for (int i = 0; i < kRounds; ++i) {
      if (::read(kernel_, seen.data(), seen.size()) != 33 ||
          ::write(kernel_, seen.data(), 32) != 32)
        return;
    }
  });
  std::array<uint8_t, 65> in{};
  int replies = 0;
  while (replies < kRounds && node_.reader->Read(in, 5000) == 32)
    ++replies;
  writing.join();
  kernel.join();
  EXPECT_EQ(replies, kRounds);
}

TEST_F(HidrawNodeTest, AGoneNodeFailsTheRead) {
  ::close(kernel_);
  kernel_ = -1;
  std::array<uint8_t, 65> in{};
  EXPECT_EQ(node_.reader->Read(in, 1000), -1);
}

TEST(OpenHidrawNodeTest, SaysWhyItCouldNotOpen) {
  OpenFailure failure = OpenFailure::None;
  EXPECT_FALSE(OpenHidrawNode("/nonexistent/hidraw0", failure).IsOpen());
  EXPECT_EQ(failure, OpenFailure::Other);
  EXPECT_FALSE(HidrawNodeFromDescriptor(-1).IsOpen());
}

}  // namespace
}  // namespace halvane
