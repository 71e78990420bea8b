/*
 * Drives DeviceNotificationWindow by sending it WM_DEVICECHANGE messages with hand-built
 * DEV_BROADCAST records, then reading the HidEvents it queued through TakeEvents. Interface
 * records become events keyed by the path in UTF-8. Handle records become events carrying the
 * connection given when that handle was registered. The window must be started and a handle
 * registered first, which the fixture does. Further tests cover draining events inside the
 * notification, ending a registration, and stopping and restarting the window.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hid/windows/device_notification_window.h"
#include "hid/windows/unique_handle.h"

namespace halvane {
namespace {

// Stands for the connection a handle belongs to; only its address matters.
class NoConnection final : public HidConnection {
 public:
  // These always fail; the window only keeps the connection's address and never calls them.
  IoStatus Write(ConstReport, std::chrono::milliseconds) override { return IoStatus::Failed; }
  IoStatus Read(Report, std::chrono::milliseconds) override { return IoStatus::Failed; }
  void FlushInput() override {}
  void Close() override {}
};

// A notification record as the system hands it over: the fixed part, then the path, with the
// record's size counting `sizeChars` UTF-16 units of the path (the whole path and its NUL when
// unset).
std::vector<std::byte> InterfaceRecord(const std::wstring& path,
                                       std::optional<size_t> sizeChars = std::nullopt) {
  // The header is everything before dbcc_name. The buffer always holds the whole path and its NUL,
  // but dbcc_size counts only `sizeChars` two-byte units. For the cut case, passing wcslen(kPath)
  // ends the record just before "-and-more", with no NUL.
  const size_t header = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  std::vector<std::byte> bytes(header + (path.size() + 1) * sizeof(wchar_t));
  auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
  record->dbcc_size = static_cast<DWORD>(header + sizeChars.value_or(path.size() + 1) * 2);
  record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  std::memcpy(record->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return bytes;
}

// The record carries only the handle's value, which the window matches against its registrations.
std::vector<std::byte> HandleRecord(HANDLE handle) {
  std::vector<std::byte> bytes(sizeof(DEV_BROADCAST_HANDLE));
  auto* record = reinterpret_cast<DEV_BROADCAST_HANDLE*>(bytes.data());
  record->dbch_size = sizeof(DEV_BROADCAST_HANDLE);
  record->dbch_devicetype = DBT_DEVTYP_HANDLE;
  record->dbch_handle = handle;
  return bytes;
}

// A record of a type the window does not handle; the unit mask is arbitrary.
std::vector<std::byte> VolumeRecord() {
  std::vector<std::byte> bytes(sizeof(DEV_BROADCAST_VOLUME));
  auto* record = reinterpret_cast<DEV_BROADCAST_VOLUME*>(bytes.data());
  record->dbcv_size = sizeof(DEV_BROADCAST_VOLUME);
  record->dbcv_devicetype = DBT_DEVTYP_VOLUME;
  record->dbcv_unitmask = 1 << 4;
  return bytes;
}

// kPath and kPathUtf8 hold the same text, because events report the path as UTF-8.
constexpr const wchar_t* kPath =
    L"\\\\?\\HID#VID_2B71&PID_0001&MI_01#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr const char* kPathUtf8 =
    "\\\\?\\HID#VID_2B71&PID_0001&MI_01#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A started window with one handle registration. A temporary file's handle stands in for a
// device's: the registration takes any handle, and only its value travels in the records.
class DeviceNotificationWindowTest : public ::testing::Test {
 protected:
  // The window is started before registering, since a stopped window refuses registrations with 0.
  // FILE_FLAG_DELETE_ON_CLOSE removes the temporary file when file_ closes it.
  void SetUp() override {
    ASSERT_TRUE(window_.Start());
    wchar_t folder[MAX_PATH];
    wchar_t name[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(::GetTempFileNameW(folder, L"hid", 0, name), 0u);
    file_.reset(::CreateFileW(name, GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    ASSERT_TRUE(file_.valid());
    registration_ = window_.RegisterHandle(file_.get(), &connection_);
    ASSERT_NE(registration_, 0u);
  }

  // SendMessageW returns only after the window has handled the message, so whatever it queued is
  // already there for TakeEvents. A null record is sent as lParam 0.
  std::vector<HidEvent> Deliver(WPARAM code, std::vector<std::byte>* record) {
    ::SendMessageW(window_.Window(), WM_DEVICECHANGE, code,
                   record == nullptr ? 0 : reinterpret_cast<LPARAM>(record->data()));
    return window_.TakeEvents();
  }

  DeviceNotificationWindow window_;
  UniqueHandle file_;
  NoConnection connection_;
  uint64_t registration_ = 0;
};

// `record` chooses which record is built, and `kind` is the single event expected.
struct ChangeCase {
  const char* name;
  WPARAM code;
  enum Record { Interface, CutInterface, Handle, OtherHandle, Volume, None } record;
  std::optional<HidEventKind> kind;  // nullopt: nothing is queued
};

TEST_F(DeviceNotificationWindowTest, DeviceChangesBecomeEventsByPathOrByConnection) {
  const std::vector<ChangeCase> cases = {
      {"interface arrival", DBT_DEVICEARRIVAL, ChangeCase::Interface, HidEventKind::Arrival},
      {"interface query-remove", DBT_DEVICEQUERYREMOVE, ChangeCase::Interface,
       HidEventKind::QueryRemove},
      {"interface remove-pending", DBT_DEVICEREMOVEPENDING, ChangeCase::Interface,
       HidEventKind::RemovePending},
      {"interface remove-complete", DBT_DEVICEREMOVECOMPLETE, ChangeCase::Interface,
       HidEventKind::RemoveComplete},
      {"path read no further than the record", DBT_DEVICEARRIVAL, ChangeCase::CutInterface,
       HidEventKind::Arrival},
      {"handle query-remove", DBT_DEVICEQUERYREMOVE, ChangeCase::Handle, HidEventKind::QueryRemove},
      {"handle remove-pending", DBT_DEVICEREMOVEPENDING, ChangeCase::Handle,
       HidEventKind::RemovePending},
      {"handle remove-complete", DBT_DEVICEREMOVECOMPLETE, ChangeCase::Handle,
       HidEventKind::RemoveComplete},
      {"arrival by handle names nothing to open", DBT_DEVICEARRIVAL, ChangeCase::Handle,
       std::nullopt},
      {"handle nobody registered", DBT_DEVICEREMOVECOMPLETE, ChangeCase::OtherHandle, std::nullopt},
      {"query-remove refused by someone", DBT_DEVICEQUERYREMOVEFAILED, ChangeCase::Interface,
       std::nullopt},
      {"volume", DBT_DEVICEREMOVECOMPLETE, ChangeCase::Volume, std::nullopt},
      {"device tree changed, no record", DBT_DEVNODES_CHANGED, ChangeCase::None, std::nullopt},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This stays empty for None, and an empty record is delivered as a null lParam.
    std::vector<std::byte> record;
    switch (c.record) {
      case ChangeCase::Interface:
        record = InterfaceRecord(kPath);
        break;
      case ChangeCase::CutInterface:
        record = InterfaceRecord(std::wstring(kPath) + L"-and-more", std::wcslen(kPath));
        break;
      case ChangeCase::Handle:
        record = HandleRecord(file_.get());
        break;
      case ChangeCase::OtherHandle:
        // The current-process pseudo-handle was never registered, so a removal naming it is
        // ignored.
        record = HandleRecord(::GetCurrentProcess());
        break;
      case ChangeCase::Volume:
        record = VolumeRecord();
        break;
      case ChangeCase::None:
        break;
    }
    const std::vector<HidEvent> events = Deliver(c.code, record.empty() ? nullptr : &record);
    if (!c.kind) {
      EXPECT_THAT(events, ::testing::IsEmpty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, *c.kind);
    // Handle events carry no path, only the registered connection; path events carry the path and
    // a null handle.
    const bool byHandle = c.record == ChangeCase::Handle;
    EXPECT_EQ(events[0].path, byHandle ? "" : kPathUtf8);
    EXPECT_EQ(events[0].handle, byHandle ? &connection_ : nullptr);
  }
}

// The callback runs while SendMessageW is still handling the message and drains the queue itself.
// Deliver's own TakeEvents afterwards therefore finds nothing.
TEST_F(DeviceNotificationWindowTest, EventsCanBeHandledInsideTheNotification) {
  // Windows asks before it removes a device only while the query-remove is being handled; the
  // handle must be closed by then.
  std::vector<HidEvent> handledInside;
  window_.SetEventsQueuedCallback([&] { handledInside = window_.TakeEvents(); });
  std::vector<std::byte> record = HandleRecord(file_.get());
  EXPECT_THAT(Deliver(DBT_DEVICEQUERYREMOVE, &record), ::testing::IsEmpty());
  ASSERT_EQ(handledInside.size(), 1u);
  EXPECT_EQ(handledInside[0].kind, HidEventKind::QueryRemove);
  EXPECT_EQ(handledInside[0].handle, &connection_);
}

// Unregistering silences that handle's removals. Stop destroys the window, registration is refused
// while stopped, a second Stop is harmless, and Start works again.
TEST_F(DeviceNotificationWindowTest, EndedRegistrationsAndAStoppedWindowReportNothing) {
  window_.UnregisterHandle(registration_);
  std::vector<std::byte> record = HandleRecord(file_.get());
  EXPECT_THAT(Deliver(DBT_DEVICEREMOVECOMPLETE, &record), ::testing::IsEmpty());

  const HWND gone = window_.Window();
  window_.Stop();
  EXPECT_FALSE(::IsWindow(gone));
  EXPECT_EQ(window_.RegisterHandle(file_.get(), &connection_), 0u);
  window_.Stop();
  // A stopped window starts again (the manager of a reopened dialog).
  EXPECT_TRUE(window_.Start());
}

}  // namespace
}  // namespace halvane
