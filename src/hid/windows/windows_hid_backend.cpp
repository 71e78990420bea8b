/*
 * Carries out the HID backend on Windows by handing each call on: notifications to the
 * message-only window object, listing to the SetupAPI walk, ports to the device tree. Describe and
 * Open both turn the UTF-8 path into UTF-16, open the interface, record whether access was denied
 * and query the HID class info; Describe then reads the product string through its plain handle,
 * while Open wraps an overlapped handle in a connection sized by the reported report lengths. The
 * clock and device tree are fixed at construction.
 */
#include "hid/windows/windows_hid_backend.h"

#include "base/wide_text.h"
#include "hid/windows/hid_class_device.h"
#include "hid/windows/overlapped_connection.h"
#include "hid/windows/setup_api_interfaces.h"
#include "hid/windows/win32_overlapped_file.h"

namespace halvane {

WindowsHidBackend::WindowsHidBackend() : WindowsHidBackend(Options{}) {}

// A null clock falls back to the system clock and an empty tree to the configuration manager's;
// clock_ is a reference, so a supplied clock must outlive the backend.
WindowsHidBackend::WindowsHidBackend(Options options)
    : clock_(options.clock != nullptr ? *options.clock : SystemClock::Instance()),
      deviceTree_(options.deviceTree ? std::move(options.deviceTree) : MakeConfigManagerTree()) {}

WindowsHidBackend::~WindowsHidBackend() = default;

bool WindowsHidBackend::StartNotifications() {
  return notifications_.Start();
}

void WindowsHidBackend::StopNotifications() {
  notifications_.Stop();
}

std::vector<HidEvent> WindowsHidBackend::ReadEvents() {
  return notifications_.TakeEvents();
}

void WindowsHidBackend::SetEventsQueuedCallback(std::function<void()> callback) {
  notifications_.SetEventsQueuedCallback(std::move(callback));
}

std::optional<std::vector<HidInterfaceSlot>> WindowsHidBackend::ListInterfaces() {
  return ListHidInterfaces();
}

std::optional<HidDescription> WindowsHidBackend::Describe(const std::string& path) {
  // Windows keeps keyboards and mice to itself: their plain open is denied, which is how the
  // system's own input collections are passed over.
  HidOpenResult opened = OpenHidInterface(Utf8ToWide(path), HidOpenMode::Plain);
  // Set on every open, before the handle is checked, so LastOpenDeniedAccess tells about the
  // latest open, and a successful one clears it.
  lastOpenDenied_ = opened.error == ERROR_ACCESS_DENIED;
  if (!opened.handle)
    return std::nullopt;
  const std::optional<HidClassInfo> info = QueryHidClassInfo(opened.handle.get());
  if (!info)
    return std::nullopt;
  // Through this handle, not the connection's: a name asked of that one waits for whatever
  // transfer of the worker holds it. An unreadable name leaves an empty, still usable entry.
  return HidDescription{info->vendorId,
                        info->productId,
                        {info->usage},
                        QueryProductString(opened.handle.get()).value_or("")};
}

std::shared_ptr<HidConnection> WindowsHidBackend::Open(const std::string& path) {
  HidOpenResult opened = OpenHidInterface(Utf8ToWide(path), HidOpenMode::Overlapped);
  lastOpenDenied_ = opened.error == ERROR_ACCESS_DENIED;
  if (!opened.handle)
    return nullptr;
  const std::optional<HidClassInfo> info = QueryHidClassInfo(opened.handle.get());
  if (!info)
    return nullptr;
  // The opened handle moves into the file object; the input and output lengths from the
  // capabilities size the connection's reports.
  return OverlappedConnection::Create(
      std::make_unique<Win32OverlappedFile>(std::move(opened.handle)),
      ReportLengths{info->inputReportLength, info->outputReportLength}, clock_);
}

std::string WindowsHidBackend::PortOf(const std::string& path) {
  return UsbPortOfInterface(*deviceTree_, Utf8ToWide(path));
}

uint64_t WindowsHidBackend::RegisterHandleNotification(const HidConnection& connection) {
  const auto* overlapped = dynamic_cast<const OverlappedConnection*>(&connection);
  // A connection that is already closed gets 0 too, just like one of another kind.
  if (overlapped == nullptr || overlapped->IsClosed())
    return 0;
  return notifications_.RegisterHandle(overlapped->NativeHandle(), &connection);
}

void WindowsHidBackend::UnregisterHandleNotification(uint64_t registration) {
  notifications_.UnregisterHandle(registration);
}

}  // namespace halvane
