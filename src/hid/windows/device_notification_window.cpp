/*
 * Turns WM_DEVICECHANGE messages into queued HidEvents. Start() creates a message-only window and
 * passes this object as its creation parameter, so WindowProcedure can find it again through
 * GWLP_USERDATA. It also registers one device-interface notification for the HID class, while
 * RegisterHandle adds per-handle registrations kept in handles_ under increasing ids.
 * OnDeviceChange maps the code to an event kind and resolves either an interface path or the
 * HidConnection of a registered handle. It then appends the event to events_ and runs the
 * callback, TakeEvents drains the queue, and Stop(), also run by the destructor, undoes every
 * registration.
 */
#include "hid/windows/device_notification_window.h"

#include <cwchar>
#include <optional>

#include "base/wide_text.h"

namespace halvane {

namespace {

constexpr const wchar_t* kWindowClass = L"HalvaneHidNotification";

// Only the four arrival and removal codes become events; any other code yields nullopt, and
// OnDeviceChange drops the message.
std::optional<HidEventKind> KindOf(WPARAM code) {
  switch (code) {
    case DBT_DEVICEARRIVAL:
      return HidEventKind::Arrival;
    case DBT_DEVICEQUERYREMOVE:
      return HidEventKind::QueryRemove;
    case DBT_DEVICEREMOVEPENDING:
      return HidEventKind::RemovePending;
    case DBT_DEVICEREMOVECOMPLETE:
      return HidEventKind::RemoveComplete;
    default:
      return std::nullopt;
  }
}

// The path in an interface record, read no further than the record's own size says.
std::string PathOf(const DEV_BROADCAST_DEVICEINTERFACE_W& record) {
  const size_t header = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  if (record.dbcc_size <= header)
    return {};
  // Example: with a 2-byte wchar_t, a dbcc_size of header + 20 gives a capacity of 10, so wcsnlen
  // stops after 10 characters even when no terminator lies inside the record.
  const size_t capacity = (record.dbcc_size - header) / sizeof(wchar_t);
  return WideToUtf8(std::wstring_view(record.dbcc_name, wcsnlen(record.dbcc_name, capacity)));
}

bool RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  // A second backend in the process finds the class registered already.
  return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

DeviceNotificationWindow::~DeviceNotificationWindow() {
  Stop();
}

bool DeviceNotificationWindow::Start() {
  if (window_ != nullptr)
    return true;
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (!RegisterWindowClass(instance, &WindowProcedure))
    return false;
  // Message-only: never shown, never part of broadcasts; registered notifications still come.
  window_ =
      ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  if (window_ == nullptr)
    return false;

  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  ::HidD_GetHidGuid(&filter.dbcc_classguid);
  interfaceNotification_ =
      ::RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (interfaceNotification_ == nullptr) {
    // Stop() destroys the window just made and nulls window_, so a later Start() begins again from
    // scratch.
    Stop();
    return false;
  }
  return true;
}

void DeviceNotificationWindow::Stop() {
  if (window_ != nullptr) {
    ::DestroyWindow(window_);
    window_ = nullptr;
  }
  if (interfaceNotification_ != nullptr) {
    ::UnregisterDeviceNotification(interfaceNotification_);
    interfaceNotification_ = nullptr;
  }
  // Registrations not removed through UnregisterHandle end here; their ids are forgotten, so a
  // later UnregisterHandle with one finds nothing and returns.
  for (const auto& [id, registration] : handles_)
    ::UnregisterDeviceNotification(registration.notification);
  handles_.clear();
}

uint64_t DeviceNotificationWindow::RegisterHandle(HANDLE file, const HidConnection* connection) {
  // 0 can mark failure because nextRegistration_ starts at 1 and only grows, so no real id is ever
  // 0 or handed out twice.
  if (window_ == nullptr || file == nullptr || file == INVALID_HANDLE_VALUE)
    return 0;
  DEV_BROADCAST_HANDLE filter{};
  filter.dbch_size = sizeof filter;
  filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
  filter.dbch_handle = file;
  const HDEVNOTIFY notification =
      ::RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (notification == nullptr)
    return 0;
  const uint64_t id = nextRegistration_++;
  handles_[id] = HandleRegistration{notification, file, connection};
  return id;
}

void DeviceNotificationWindow::UnregisterHandle(uint64_t registration) {
  const auto it = handles_.find(registration);
  if (it == handles_.end())
    return;
  ::UnregisterDeviceNotification(it->second.notification);
  handles_.erase(it);
}

std::vector<HidEvent> DeviceNotificationWindow::TakeEvents() {
  std::vector<HidEvent> events(std::make_move_iterator(events_.begin()),
                               std::make_move_iterator(events_.end()));
  events_.clear();
  return events;
}

LRESULT CALLBACK DeviceNotificationWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                           LPARAM lParam) {
  // WM_NCCREATE arrives inside CreateWindowExW, before it returns; storing lpCreateParams (this,
  // from Start) makes self available for the later messages, while any earlier message finds zero
  // user data and only reaches DefWindowProcW.
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self =
      reinterpret_cast<DeviceNotificationWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == WM_DEVICECHANGE)
    self->OnDeviceChange(wParam, lParam);
  // Also for WM_DEVICECHANGE: its default answer grants a query-remove.
  return ::DefWindowProcW(window, message, wParam, lParam);
}

const HidConnection* DeviceNotificationWindow::ConnectionOf(
    const DEV_BROADCAST_HANDLE& record) const {
  // The registration identifies the handle best: a handle value can be reused once closed.
  for (const auto& [id, registration] : handles_) {
    // A record carrying the notification handle is matched by it; one without it falls back to the
    // file handle value.
    const bool same = record.dbch_hdevnotify != nullptr
                          ? registration.notification == record.dbch_hdevnotify
                          : registration.file == record.dbch_handle;
    if (same)
      return registration.connection;
  }
  return nullptr;
}

void DeviceNotificationWindow::OnDeviceChange(WPARAM code, LPARAM record) {
  const std::optional<HidEventKind> kind = KindOf(code);
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(record);
  if (!kind || header == nullptr)
    return;

  HidEvent event;
  event.kind = *kind;
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
    event.path = PathOf(*reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header));
    if (event.path.empty())
      return;
  } else if (header->dbch_devicetype == DBT_DEVTYP_HANDLE && *kind != HidEventKind::Arrival &&
             header->dbch_size >= offsetof(DEV_BROADCAST_HANDLE, dbch_eventguid)) {
    // A handle's arrival (of a custom event) names nothing that can be opened.
    event.handle = ConnectionOf(*reinterpret_cast<const DEV_BROADCAST_HANDLE*>(header));
    // A handle no longer registered produces no event.
    if (event.handle == nullptr)
      return;
  } else {
    return;
  }
  events_.push_back(std::move(event));
  if (eventsQueued_)
    eventsQueued_();
}

}  // namespace halvane
