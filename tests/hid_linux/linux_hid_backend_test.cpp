#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/wide_text.h"
#include "fake_raw_hid_device.h"
#include "hid/linux/hidraw_connection.h"
#include "hid/linux/hidraw_interfaces.h"
#include "hid/linux/hidraw_monitor.h"
#include "hid/linux/linux_hid_backend.h"
#include "temp_dir.h"

namespace halvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeNode;
using testing::OpenFakeNode;

// ---- opening a node: the access retry after an arrival ----

struct OpenCase {
  std::string name;
  bool justArrived;
  std::vector<OpenFailure> outcomes;  // the last one repeats
  bool opens;
  bool denied;
  int attempts;
};

constexpr OpenFailure kDenied = OpenFailure::AccessDenied;
constexpr OpenFailure kOpened = OpenFailure::None;

// A backend over a scripted opener, virtual time and a sysfs tree of one node, hidraw3, whose
// descriptor numbers its reports.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sysfs_ = std::filesystem::temp_directory_path() /
             ("hidraw-backend-" + std::to_string(::getpid()) + "-" +
              std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(sysfs_ / "hidraw3");
    PlugIn("0003:2B71:0475.0001");

    // The backend's connections wait on its clock: reads must move it on.
    node_->clock = &clock_;
    LinuxHidBackend::Options options;
    options.sysfsClassDir = sysfs_.string();
    options.clock = &clock_;
    options.opener = [this](const std::string& path, OpenFailure& failure) {
      opened_.push_back(path);
      failure = outcomes_[std::min(opened_.size(), outcomes_.size()) - 1];
      if (failure != OpenFailure::None)
        return RawHidDevice{};
      return OpenFakeNode(node_);
    };
    backend_ = std::make_unique<LinuxHidBackend>(options);
  }
  void TearDown() override { std::filesystem::remove_all(sysfs_); }

  // Gives hidraw3 to the HID device `name`, as the kernel does when a device takes the node.
  void PlugIn(const std::string& name) {
    const std::filesystem::path device = sysfs_ / "devices" / name;
    std::filesystem::create_directories(device);
    const uint8_t numbered[] = {0x06, 0x8C, 0x00, 0x09, 0x01, 0xA1, 0x01, 0x85, 0xB1, 0xC0};
    std::ofstream(device / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(numbered), sizeof numbered);
    std::filesystem::remove(sysfs_ / "hidraw3" / "device");
    std::filesystem::create_directory_symlink(device, sysfs_ / "hidraw3" / "device");
  }

  std::filesystem::path sysfs_;
  ManualClock clock_;
  std::shared_ptr<FakeNode> node_ = std::make_shared<FakeNode>();
  std::vector<OpenFailure> outcomes_{kOpened};
  std::vector<std::string> opened_;
  std::unique_ptr<LinuxHidBackend> backend_;
};

TEST_F(BackendTest, ConnectionShapesReportsAsTheNodesDescriptorSays) {
  std::vector<uint8_t> numbered(33, 0x5A);
  numbered[0] = 0xB1;
  node_->input.push_back(numbered);
  const std::shared_ptr<HidConnection> connection = backend_->Open("/dev/hidraw3");
  ASSERT_NE(connection, nullptr);
  std::array<uint8_t, kReportSize> report{};
  report[0] = 0xB1;
  ASSERT_EQ(connection->Read(report, std::chrono::milliseconds(100)), IoStatus::Ok);
  EXPECT_THAT(report, ::testing::ElementsAreArray(numbered));
}

class BackendOpenTest : public BackendTest, public ::testing::WithParamInterface<OpenCase> {};

// Plays the manager: opens, and opens again each time ReadEvents gives the node as arriving,
// until an open succeeds or is denied for good. Each round moves time on by one retry step;
// no call may wait for the clock.
TEST_P(BackendOpenTest, RetriesADenialOnlyOnANodeThatJustArrivedWithoutWaiting) {
  const OpenCase& c = GetParam();
  outcomes_ = c.outcomes;
  if (c.justArrived)
    backend_->NoteArrival("/dev/hidraw3");
  const Clock::TimePoint start = clock_.Now();
  std::shared_ptr<HidConnection> connection = backend_->Open("/dev/hidraw3");
  EXPECT_EQ(clock_.Now(), start);
  for (int round = 0; round < 100 && !connection && !backend_->LastOpenDeniedAccess(); ++round) {
    clock_.Advance(std::chrono::milliseconds(50));
    const std::vector<HidEvent> events = backend_->ReadEvents();
    if (events.empty())
      continue;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, HidEventKind::Arrival);
    EXPECT_EQ(events[0].path, "/dev/hidraw3");
    connection = backend_->Open("/dev/hidraw3");
  }

  EXPECT_EQ(connection != nullptr, c.opens);
  EXPECT_EQ(backend_->LastOpenDeniedAccess(), c.denied);
  EXPECT_EQ(static_cast<int>(opened_.size()), c.attempts);

  // The retry is spent: nothing more is given, and the next open takes the first answer.
  clock_.Advance(std::chrono::seconds(2));
  EXPECT_TRUE(backend_->ReadEvents().empty());
  opened_.clear();
  (void)backend_->Open("/dev/hidraw3");
  EXPECT_EQ(opened_.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Policy, BackendOpenTest,
    ::testing::Values(
        OpenCase{"OpensAtOnce", false, {kOpened}, true, false, 1},
        OpenCase{"DeniedOnAnOldNodeIsFinal", false, {kDenied}, false, true, 1},
        OpenCase{
            "DeniedUntilUdevCaughtUp", true, {kDenied, kDenied, kDenied, kOpened}, true, false, 4},
        // 1500 ms in 50 ms steps: the first try and 30 more.
        OpenCase{"DeniedForGoodGivesUp", true, {kDenied}, false, true, 31},
        OpenCase{"GoneIsNotRetried", true, {OpenFailure::Other}, false, false, 1}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

// hidraw numbers are reused. An arrival at a node that is open and whose removal was never read
// is the old device's removal and the new one's arrival when another device has the node now;
// udev's "add" again for the node an update has open (udevadm trigger) is no new device. A node
// that was never opened, or whose removal came, arrives plainly.
TEST_F(BackendTest, ArrivalAtAnOpenNodeIsARemovalThenAnArrivalOnlyForAnotherDevice) {
  std::vector<HidEvent> incoming;
  LinuxHidBackend::Options options;
  options.sysfsClassDir = sysfs_.string();
  options.clock = &clock_;
  options.opener = [this](const std::string&, OpenFailure& failure) {
    failure = OpenFailure::None;
    return OpenFakeNode(node_);
  };
  options.eventSource = [&] { return std::exchange(incoming, {}); };
  LinuxHidBackend backend(options);
  auto kinds = [](const std::vector<HidEvent>& events) {
    std::vector<std::string> texts;
    for (const HidEvent& event : events)
      texts.push_back((event.kind == HidEventKind::Arrival ? "+" : "-") + event.path);
    return texts;
  };

  incoming = {{HidEventKind::Arrival, "/dev/hidraw3", nullptr}};
  EXPECT_THAT(kinds(backend.ReadEvents()), ElementsAre("+/dev/hidraw3"));
  ASSERT_NE(backend.Open("/dev/hidraw3"), nullptr);

  // The same device announced again, twice: the connection stays.
  for (int i = 0; i < 2; ++i) {
    incoming = {{HidEventKind::Arrival, "/dev/hidraw3", nullptr}};
    EXPECT_THAT(kinds(backend.ReadEvents()), ElementsAre("+/dev/hidraw3"));
  }

  PlugIn("0003:2B71:D000.0002");
  incoming = {{HidEventKind::Arrival, "/dev/hidraw3", nullptr}};
  EXPECT_THAT(kinds(backend.ReadEvents()), ElementsAre("-/dev/hidraw3", "+/dev/hidraw3"));

  // Not opened since that arrival, then opened and properly removed: plain events again.
  incoming = {{HidEventKind::Arrival, "/dev/hidraw3", nullptr}};
  EXPECT_THAT(kinds(backend.ReadEvents()), ElementsAre("+/dev/hidraw3"));
  ASSERT_NE(backend.Open("/dev/hidraw3"), nullptr);
  incoming = {{HidEventKind::RemoveComplete, "/dev/hidraw3", nullptr},
              {HidEventKind::Arrival, "/dev/hidraw3", nullptr}};
  EXPECT_THAT(kinds(backend.ReadEvents()), ElementsAre("-/dev/hidraw3", "+/dev/hidraw3"));
}

// A front end asks after the call that failed; a refusal must not outlive it.
TEST_F(BackendTest, ADenialIsForgottenByTheNextDescribe) {
  outcomes_ = {kDenied};
  EXPECT_EQ(backend_->Open("/dev/hidraw3"), nullptr);
  ASSERT_TRUE(backend_->LastOpenDeniedAccess());
  (void)backend_->Describe("/dev/hidraw3");
  EXPECT_FALSE(backend_->LastOpenDeniedAccess());
}

// ---- the pieces that need no device ----

TEST(HidrawMonitorTest, StartsReadsNothingWithoutEventsAndStops) {
  HidrawMonitor monitor;
  EXPECT_EQ(monitor.Fd(), -1);
  EXPECT_TRUE(monitor.Read().empty());
  if (!monitor.Start())
    GTEST_SKIP() << "no netlink socket for udev here";
  const int fd = monitor.Fd();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(monitor.Start());  // a second start keeps the same source
  EXPECT_EQ(monitor.Fd(), fd);
  EXPECT_TRUE(monitor.Read().empty());  // must not block
  monitor.Stop();
  monitor.Stop();
  EXPECT_EQ(monitor.Fd(), -1);
}

// Without udevd nothing re-broadcasts the kernel's events: a monitor on the "udev" group would
// never hear of a bootloader arriving, and every switch to it would time out.
TEST(HidrawMonitorTest, ListensToTheKernelWhenNoUdevdRuns) {
  const test::TempDir dir;
  const std::string control = dir.File("control");
  EXPECT_EQ(ChooseUeventSource(control), UeventSource::Kernel);
  test::WriteFile(control, "");
  EXPECT_EQ(ChooseUeventSource(control), UeventSource::Udev);

  HidrawMonitor monitor(dir.File("absent"));
  EXPECT_FALSE(monitor.Source());
  if (!monitor.Start())
    GTEST_SKIP() << "no netlink socket for uevents here";
  EXPECT_EQ(monitor.Source(), UeventSource::Kernel);
  EXPECT_TRUE(monitor.Read().empty());
  monitor.Stop();
  EXPECT_FALSE(monitor.Source());
}

TEST(HidrawMonitorTest, AddAndRemoveOfANodeBecomeEventsByPath) {
  struct Case {
    const char* action;
    const char* devnode;
    std::optional<HidEventKind> kind;
  };
  for (const Case& c :
       {Case{"add", "/dev/hidraw2", HidEventKind::Arrival},
        Case{"remove", "/dev/hidraw2", HidEventKind::RemoveComplete},
        Case{"change", "/dev/hidraw2", std::nullopt}, Case{"bind", "/dev/hidraw2", std::nullopt},
        Case{"add", nullptr, std::nullopt}, Case{"remove", "", std::nullopt}}) {
    SCOPED_TRACE(std::string(c.action) + " " + (c.devnode ? c.devnode : "(null)"));
    const std::optional<HidEvent> event = EventFromUdevAction(c.action, c.devnode);
    ASSERT_EQ(event.has_value(), c.kind.has_value());
    if (!event)
      continue;
    EXPECT_EQ(event->kind, *c.kind);
    EXPECT_EQ(event->path, c.devnode);
    EXPECT_EQ(event->handle, nullptr);
  }
}

// hid_enumerate's list as it comes: one element per top-level collection.
class MergeCollectionsTest : public ::testing::Test {
 protected:
  void Add(const char* path, uint16_t vendor, uint16_t product, uint16_t page, uint16_t usage,
           const wchar_t* name = nullptr) {
    auto info = std::make_unique<hid_device_info>();
    info->path = const_cast<char*>(path);
    info->product_string = const_cast<wchar_t*>(name);
    info->vendor_id = vendor;
    info->product_id = product;
    info->usage_page = page;
    info->usage = usage;
    if (!infos_.empty())
      infos_.back()->next = info.get();
    infos_.push_back(std::move(info));
  }
  const hid_device_info* List() const { return infos_.empty() ? nullptr : infos_.front().get(); }
  std::vector<std::unique_ptr<hid_device_info>> infos_;
};

MATCHER_P2(Usage, page, usage, "") {
  return arg.usagePage == page && arg.usage == usage;
}

TEST_F(MergeCollectionsTest, OneInterfacePerNodeWithAllItsCollections) {
  Add("/dev/hidraw0", 0x2B71, 0x1234, 0x0001, 0x06);
  Add("/dev/hidraw1", 0x2B71, 0x1234, 0x008C, 0x01, L"K7 Pro \u00e9");
  Add("/dev/hidraw1", 0x2B71, 0x1234, 0xFF60, 0x61, L"K7 Pro \u00e9");
  Add("/dev/hidraw1", 0x2B71, 0x1234, 0x008C, 0x01);  // listed twice
  Add("/dev/hidraw2", 0x2A6F, 0xD000, 0x008C, 0x01);
  Add("/dev/hidraw0", 0x2B71, 0x1234, 0x000C, 0x01);  // not next to its first element
  Add("", 0x2B71, 0x1234, 0x008C, 0x01);

  const std::vector<HidrawInterface> interfaces = MergeCollections(List());
  ASSERT_EQ(interfaces.size(), 3u);
  EXPECT_EQ(interfaces[0].path, "/dev/hidraw0");
  EXPECT_THAT(interfaces[0].description.collections,
              ElementsAre(Usage(0x0001, 0x06), Usage(0x000C, 0x01)));
  EXPECT_EQ(interfaces[1].path, "/dev/hidraw1");
  EXPECT_THAT(interfaces[1].description.collections,
              ElementsAre(Usage(0x008C, 0x01), Usage(0xFF60, 0x61)));
  // The name Describe gives: read from the walk, never from an opened node.
  EXPECT_EQ(interfaces[1].description.productString, "K7 Pro \xC3\xA9");
  EXPECT_EQ(interfaces[2].description.productString, "");
  EXPECT_EQ(interfaces[2].description.vendorId, 0x2A6F);
  EXPECT_EQ(interfaces[2].description.productId, 0xD000);
  EXPECT_TRUE(MergeCollections(nullptr).empty());
}

TEST(WideToUtf8Test, ConvertsUtf32AndReplacesNonCharacters) {
  EXPECT_EQ(WideToUtf8(L"K7 Pro"), "K7 Pro");
  EXPECT_EQ(WideToUtf8(L"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'a'};
  EXPECT_EQ(WideToUtf8(std::wstring_view(bad, 3)),
            "\xEF\xBF\xBD\xEF\xBF\xBD"
            "a");
}

// hidapi itself, on whatever this machine has (usually no hidraw node at all).
TEST(LinuxHidBackendTest, UnknownNodesAreNeitherDescribedNorOpened) {
  LinuxHidBackend backend;
  EXPECT_TRUE(backend.ListInterfaces().has_value());
  EXPECT_EQ(backend.Describe("/dev/hidraw-none"), std::nullopt);
  EXPECT_EQ(backend.Open("/dev/hidraw-none"), nullptr);
  EXPECT_FALSE(backend.LastOpenDeniedAccess());
}

}  // namespace
}  // namespace halvane
