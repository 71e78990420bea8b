// The backend against the HID stack of the system it runs on. Under Wine that stack shows two
// virtual devices of its own, a mouse and a keyboard of vendor 0x845E, with no hardware
// attached; on a Windows machine the same tests run against whatever devices are present.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/ascii_case.h"
#include "hid/hid_manager.h"
#include "hid/windows/overlapped_connection.h"
#include "hid/windows/windows_hid_backend.h"

namespace halvane {
namespace {

using std::chrono::milliseconds;
using Form = std::array<uint8_t, kReportSize>;

constexpr uint16_t kWineVendor = 0x845E;
constexpr uint16_t kWineMouse = 0x0001;
constexpr uint16_t kWineKeyboard = 0x0002;

struct Seen {
  std::string path;
  HidDescription description;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
  return text;
}

std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

// The device instances of Wine's virtual HID devices, found by SetupAPI's device walk rather
// than the interface walk under test, so a broken interface walk fails instead of skipping.
std::vector<std::string> WineDeviceInstances() {
  std::vector<std::string> found;
  const HDEVINFO set =
      ::SetupDiGetClassDevsW(nullptr, L"HID", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE)
    return found;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    std::array<wchar_t, 512> id{};
    if (!::SetupDiGetDeviceInstanceIdW(set, &device, id.data(), id.size(), nullptr))
      continue;
    std::string narrow(id.begin(), std::find(id.begin(), id.end(), L'\0'));
    if (Lower(narrow).starts_with("hid\\vid_845e"))
      found.push_back(narrow);
  }
  ::SetupDiDestroyDeviceInfoList(set);
  return found;
}

class WineHidStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> instances = WineDeviceInstances();
    if (instances.empty()) {
      GTEST_SKIP() << "This HID stack has no virtual device of Wine (vendor 0x845E): SetupAPI "
                      "lists no device instance under HID\\VID_845E";
    }
    const std::optional<std::vector<HidInterfaceSlot>> slots = backend_.ListInterfaces();
    ASSERT_TRUE(slots.has_value()) << "SetupAPI gave no set of HID interfaces";
    std::string everything;
    for (const HidInterfaceSlot& slot : *slots) {
      if (!slot.ok) {
        everything += "\n  (an index SetupAPI could not describe)";
        continue;
      }
      const std::optional<HidDescription> description = backend_.Describe(slot.path);
      everything += "\n  " + slot.path;
      if (!description)
        continue;
      everything +=
          " vendor " + Hex(description->vendorId) + " product " + Hex(description->productId);
      if (description->vendorId == kWineVendor)
        wine_[description->productId] = Seen{slot.path, *description};
    }
    ASSERT_EQ(wine_.size(), instances.size())
        << "The interface walk missed devices that SetupAPI knows; listed:" << everything;
  }

  const Seen* Device(uint16_t product) const {
    const auto it = wine_.find(product);
    return it == wine_.end() ? nullptr : &it->second;
  }

  std::shared_ptr<HidConnection> OpenKeyboard() {
    const Seen* keyboard = Device(kWineKeyboard);
    return keyboard == nullptr ? nullptr : backend_.Open(keyboard->path);
  }

  WindowsHidBackend backend_;
  std::map<uint16_t, Seen> wine_;  // by product ID
};

TEST_F(WineHidStackTest, ItsMouseAndKeyboardAreListedAndDescribed) {
  struct Expected {
    const char* name;
    uint16_t product;
    const char* pathPart;
    HidUsage usage;  // generic desktop: mouse, keyboard
  };
  for (const Expected& e :
       {Expected{"mouse", kWineMouse, "vid_845e&pid_0001", {0x0001, 0x0002}},
        Expected{"keyboard", kWineKeyboard, "vid_845e&pid_0002", {0x0001, 0x0006}}}) {
    SCOPED_TRACE(e.name);
    const Seen* device = Device(e.product);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(Lower(device->path).find(e.pathPart), std::string::npos) << device->path;
    // One top-level collection per interface on Windows.
    ASSERT_EQ(device->description.collections.size(), 1u);
    EXPECT_EQ(device->description.collections[0].usagePage, e.usage.usagePage);
    EXPECT_EQ(device->description.collections[0].usage, e.usage.usage);
    // Read through the plain open's handle, which no connection's transfer holds up.
    EXPECT_FALSE(device->description.productString.empty());
  }
}

TEST_F(WineHidStackTest, TheMakersMatchingPassesThemOver) {
  for (const auto& [productId, device] : wine_) {
    SCOPED_TRACE(device.path);
    EXPECT_EQ(MatchDescription(device.description), std::nullopt);
  }
}

TEST_F(WineHidStackTest, TheyOpenForReports) {
  for (const auto& [productId, device] : wine_) {
    SCOPED_TRACE(device.path);
    const std::shared_ptr<HidConnection> connection = backend_.Open(device.path);
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(backend_.LastOpenDeniedAccess());
    connection->FlushInput();

    // Neither takes output reports: the frame has nowhere to go.
    EXPECT_EQ(connection->Write(Form{0xB2, 0xAA}, milliseconds(100)), IoStatus::Failed);
    // Nothing of theirs is the maker's reply: a short limit runs out, the read is cancelled and
    // the next one works as before.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Form report{};
      report[0] = 0xB1;
      EXPECT_EQ(connection->Read(report, milliseconds(20)), IoStatus::Timeout);
      EXPECT_EQ(report, (Form{0xB1}));
    }
    connection->Close();
  }
}

TEST_F(WineHidStackTest, CloseFromAnotherThreadEndsAPendingRead) {
  const std::shared_ptr<HidConnection> connection = OpenKeyboard();
  ASSERT_NE(connection, nullptr);
  Form report{};
  report[0] = 0xB1;
  std::atomic<bool> done{false};
  std::atomic<IoStatus> status{IoStatus::Ok};
  std::thread reader([&] {
    status = connection->Read(report, std::chrono::hours(1));
    done = true;
  });
  // Gives the read time to get under way; whether it is waiting yet or not, the close must end
  // it. Only a read that gave up by itself could have ended by now.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(done.load());
  connection->Close();
  reader.join();
  EXPECT_EQ(status.load(), IoStatus::Failed);
  EXPECT_EQ(report, (Form{0xB1}));
}

TEST_F(WineHidStackTest, RemovalOfAnOpenHandleNamesItsConnection) {
  ASSERT_TRUE(backend_.StartNotifications());
  const std::shared_ptr<HidConnection> connection = OpenKeyboard();
  ASSERT_NE(connection, nullptr);
  const uint64_t registration = backend_.RegisterHandleNotification(*connection);
  ASSERT_NE(registration, 0u);

  DEV_BROADCAST_HANDLE record{};
  record.dbch_size = sizeof record;
  record.dbch_devicetype = DBT_DEVTYP_HANDLE;
  record.dbch_handle = static_cast<const OverlappedConnection&>(*connection).NativeHandle();
  ::SendMessageW(backend_.NotificationWindow(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                 reinterpret_cast<LPARAM>(&record));
  const std::vector<HidEvent> events = backend_.ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HidEventKind::RemoveComplete);
  EXPECT_EQ(events[0].handle, connection.get());
  EXPECT_FALSE(backend_.EventHandle().Valid());

  backend_.UnregisterHandleNotification(registration);
  backend_.StopNotifications();
}

TEST_F(WineHidStackTest, APathThatIsNotThereOpensNothing) {
  const std::string missing =
      "\\\\?\\hid#vid_2b71&pid_d000#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  EXPECT_EQ(backend_.Describe(missing), std::nullopt);
  EXPECT_EQ(backend_.Open(missing), nullptr);
  EXPECT_FALSE(backend_.LastOpenDeniedAccess());
}

}  // namespace
}  // namespace halvane
