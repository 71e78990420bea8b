/*
 * Drives WebHidBackend against a scripted WebHidPage and a ManualClock. The backend asks the page
 * to open, send and close through Start calls that carry a request number. The page answers
 * through OpenDone and WriteDone, and reports devices coming and going and input reports arriving.
 * The tests cover the event queue, the mapping between frames and reports, timeouts on the
 * injected clock, devices pulled mid-use, closing, refused opens, bootloader detection and the
 * chooser filters.
 */
#include "hid/webhid/webhid_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_manager.h"

namespace halvane {
namespace {

using std::chrono::milliseconds;

// The page's side, scripted: it answers at once, later (by the test), or never.
class ScriptedPage final : public WebHidPage {
 public:
  // Ok and Fail answer inside the Start call itself. Never leaves the request unanswered, so the
  // backend's own time limit decides the result.
  enum class Reply { Ok, Fail, Never };

  // The answer goes back with the same request number before StartOpen returns.
  void StartOpen(const std::string& path, uint64_t request) override {
    opened.push_back(path);
    if (openReply != Reply::Never)
      backend->OpenDone(request, openReply == Reply::Ok, openDenied);
  }
  void StartSend(const std::string& path, uint8_t reportId, std::span<const uint8_t> data,
                 uint64_t request) override {
    sent.push_back({path, reportId, std::vector<uint8_t>(data.begin(), data.end())});
    // Runs after the frame is recorded but before any answer, so a test can change backend state
    // in the middle of a send.
    if (beforeAnswer)
      beforeAnswer();
    if (sendReply != Reply::Never)
      backend->WriteDone(request, sendReply == Reply::Ok);
  }
  void StartClose(const std::string& path) override { closed.push_back(path); }

  struct Sent {
    std::string path;
    uint8_t reportId;
    std::vector<uint8_t> data;
  };
  // The fixture sets this before any Start call can reach the page.
  WebHidBackend* backend = nullptr;
  Reply openReply = Reply::Ok;
  bool openDenied = false;
  Reply sendReply = Reply::Ok;
  std::function<void()> beforeAnswer;
  std::vector<std::string> opened;
  std::vector<Sent> sent;
  std::vector<std::string> closed;
};

// Uses vendor 0x2B71 and two collections, which the description test counts. The default product
// id is also the one the filter test falls back to.
WebHidDeviceInfo Keyboard(std::string path, uint16_t productId = 0x0475) {
  return {std::move(path), 0x2B71, productId, "HV-K75", {{0x0001, 0x06}, {0x008C, 0x01}}};
}

class WebHidBackendTest : public testing::Test {
 protected:
  WebHidBackendTest() { page.backend = &backend; }

  std::shared_ptr<HidConnection> OpenKeyboard(const std::string& path = "webhid:1") {
    backend.DeviceAdded(Keyboard(path));
    return backend.Open(path);
  }

  ManualClock clock{milliseconds(10), std::chrono::microseconds(50)};
  ScriptedPage page;
  // Declared after clock and page, so both exist when the backend is built from them.
  WebHidBackend backend{page, clock};
};

TEST_F(WebHidBackendTest, GrantedDevicesComeAndGoAsEventsAndDescriptions) {
  int wakes = 0;
  backend.SetEventCallback([&] { ++wakes; });
  backend.DeviceAdded(Keyboard("webhid:1"));
  // The duplicate add raises no second Arrival: only two events and two wakes come out, one for
  // the add and one for the removal.
  backend.DeviceAdded(Keyboard("webhid:1"));  // picked again in the chooser: nothing new
  ASSERT_TRUE(backend.ListInterfaces());
  ASSERT_EQ(backend.ListInterfaces()->size(), 1u);
  const std::optional<HidDescription> description = backend.Describe("webhid:1");
  ASSERT_TRUE(description);
  EXPECT_EQ(description->productId, 0x0475);
  EXPECT_EQ(description->collections.size(), 2u);
  EXPECT_EQ(description->productString, "HV-K75");
  backend.DeviceRemoved("webhid:1");
  // ReadEvents drains the queue, so the later call finds it empty.
  const std::vector<HidEvent> events = backend.ReadEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, HidEventKind::Arrival);
  EXPECT_EQ(events[1].kind, HidEventKind::RemoveComplete);
  EXPECT_EQ(wakes, 2);
  EXPECT_FALSE(backend.Describe("webhid:1"));
  EXPECT_TRUE(backend.ReadEvents().empty());
}

TEST_F(WebHidBackendTest, TheFrameMapsToReportIdAndData) {
  const std::shared_ptr<HidConnection> connection = OpenKeyboard();
  ASSERT_TRUE(connection);
  // Byte 0 is the report ID and the rest is data. The page receives 32 data bytes, with frame[32]
  // as the last of them.
  std::array<uint8_t, kReportSize> frame{};
  frame[0] = 0x06;
  frame[1] = 0xAA;
  frame[32] = 0x55;
  ASSERT_EQ(connection->Write(frame, milliseconds(100)), IoStatus::Ok);
  ASSERT_EQ(page.sent.size(), 1u);
  EXPECT_EQ(page.sent[0].reportId, 0x06);
  ASSERT_EQ(page.sent[0].data.size(), 32u);
  EXPECT_EQ(page.sent[0].data.front(), 0xAA);
  EXPECT_EQ(page.sent[0].data.back(), 0x55);

  // A short input report is padded; one under another report ID is not the reply.
  const std::array<uint8_t, 3> other{1, 2, 3};
  const std::array<uint8_t, 2> reply{0xAA, 0x01};
  backend.InputReport("webhid:1", 0x07, other);
  backend.InputReport("webhid:1", 0x06, reply);
  std::array<uint8_t, kReportSize> read{};
  read[0] = 0x06;
  // With read[0] set to 0x06, the read returns the 2-byte 0x06 reply after the ID, zero-padded,
  // and skips the earlier 0x07 report.
  ASSERT_EQ(connection->Read(read, milliseconds(500)), IoStatus::Ok);
  EXPECT_EQ(read[0], 0x06);
  EXPECT_EQ(read[1], 0xAA);
  EXPECT_EQ(read[2], 0x01);
  EXPECT_EQ(read[3], 0x00);
}

TEST_F(WebHidBackendTest, LimitsRunOnTheInjectedClock) {
  const std::shared_ptr<HidConnection> connection = OpenKeyboard();
  ASSERT_TRUE(connection);
  std::array<uint8_t, kReportSize> frame{};
  // The page never answers, so Write waits out at least its 100 ms on the manual clock. The Read
  // that follows, with nothing queued, adds 2000 more, for at least 2100 in total.
  page.sendReply = ScriptedPage::Reply::Never;
  const Clock::TimePoint before = clock.Now();
  EXPECT_EQ(connection->Write(frame, milliseconds(100)), IoStatus::Timeout);
  EXPECT_GE(clock.Now() - before, milliseconds(100));
  EXPECT_EQ(connection->Read(frame, milliseconds(2000)), IoStatus::Timeout);
  EXPECT_GE(clock.Now() - before, milliseconds(2100));
  page.sendReply = ScriptedPage::Reply::Fail;
  EXPECT_EQ(connection->Write(frame, milliseconds(100)), IoStatus::Failed);
}

TEST_F(WebHidBackendTest, AGoneDeviceFailsEvenWithReportsQueuedAndAfterItCameBack) {
  const std::shared_ptr<HidConnection> connection = OpenKeyboard();
  ASSERT_TRUE(connection);
  const std::array<uint8_t, 1> reply{0xAA};
  // A report is queued before removal, and re-adding the same path does not revive the old
  // connection: both calls still fail.
  backend.InputReport("webhid:1", 0x00, reply);
  backend.DeviceRemoved("webhid:1");
  backend.DeviceAdded(Keyboard("webhid:1"));
  std::array<uint8_t, kReportSize> frame{};
  EXPECT_EQ(connection->Read(frame, milliseconds(500)), IoStatus::Failed);
  EXPECT_EQ(connection->Write(frame, milliseconds(100)), IoStatus::Failed);

  // Pulled while the page is still sending.
  const std::shared_ptr<HidConnection> second = backend.Open("webhid:1");
  ASSERT_TRUE(second);
  page.sendReply = ScriptedPage::Reply::Never;
  // The device goes away inside StartSend, before any answer, and Write reports Failed rather than
  // waiting for Timeout.
  page.beforeAnswer = [&] { backend.DeviceRemoved("webhid:1"); };
  EXPECT_EQ(second->Write(frame, milliseconds(100)), IoStatus::Failed);
}

TEST_F(WebHidBackendTest, CloseEndsIoAndClosesTheDeviceOnceUnused) {
  const std::shared_ptr<HidConnection> connection = OpenKeyboard();
  ASSERT_TRUE(connection);
  connection->Close();
  // The second Close changes nothing: the page sees exactly one StartClose.
  connection->Close();
  EXPECT_EQ(page.closed, std::vector<std::string>{"webhid:1"});
  std::array<uint8_t, kReportSize> frame{};
  EXPECT_EQ(connection->Read(frame, milliseconds(500)), IoStatus::Failed);
}

TEST_F(WebHidBackendTest, ARefusedOpenTellsWhetherItWasForLackOfAccess) {
  backend.DeviceAdded(Keyboard("webhid:1"));
  page.openReply = ScriptedPage::Reply::Fail;
  // LastOpenDeniedAccess follows the denied flag of the most recent refused open.
  page.openDenied = true;
  EXPECT_FALSE(backend.Open("webhid:1"));
  EXPECT_TRUE(backend.LastOpenDeniedAccess());
  page.openDenied = false;
  EXPECT_FALSE(backend.Open("webhid:1"));
  EXPECT_FALSE(backend.LastOpenDeniedAccess());
  EXPECT_FALSE(backend.Open("webhid:9"));  // never granted
}

TEST_F(WebHidBackendTest, TellsWhetherABootloaderIsGranted) {
  backend.DeviceAdded(Keyboard("webhid:1"));
  EXPECT_FALSE(backend.HasBootloader());
  // Product 0xD000 counts as a bootloader where 0x0475 did not.
  backend.DeviceAdded(Keyboard("webhid:2", 0xD000));
  EXPECT_TRUE(backend.HasBootloader());
}

// The chooser offers nothing the matching table would then pass over.
TEST(WebHidChooserFilters, EachIsAnInterfaceTheTableTakes) {
  for (const WebHidFilter& filter : WebHidChooserFilters()) {
    // Filters with no product id are checked with 0x0475, the keyboard's default.
    EXPECT_TRUE(MatchInterface(filter.vendorId, filter.productId.value_or(0x0475), filter.usage))
        << std::hex << filter.vendorId << " " << filter.usage.usagePage;
  }
}

}  // namespace
}  // namespace halvane
