#include "hid/linux/linux_hid_backend.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <cerrno>

#include "hid/linux/hidapi_device.h"
#include "hid/linux/hidraw_connection.h"
#include "hid/linux/hidraw_interfaces.h"
#include "hid/linux/report_numbering.h"
#include "hid/linux/usb_port.h"

namespace halvane {

namespace {

// hid_open_path keeps errno to itself, so the access question is asked by a plain open first.
std::unique_ptr<RawHidDevice> OpenWithHidapi(const std::string& path, OpenFailure& failure) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    failure = (errno == EACCES || errno == EPERM) ? OpenFailure::AccessDenied : OpenFailure::Other;
    return nullptr;
  }
  ::close(fd);
  hid_device* device = hid_open_path(path.c_str());
  if (device == nullptr) {
    failure = OpenFailure::Other;
    return nullptr;
  }
  failure = OpenFailure::None;
  return std::make_unique<HidapiDevice>(device);
}

}  // namespace

LinuxHidBackend::LinuxHidBackend() : LinuxHidBackend(Options{}) {}

LinuxHidBackend::LinuxHidBackend(Options options)
    : options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : SystemClock::Instance()) {
  if (!options_.opener)
    options_.opener = &OpenWithHidapi;
}

LinuxHidBackend::~LinuxHidBackend() = default;

bool LinuxHidBackend::StartNotifications() {
  return monitor_.Start();
}

void LinuxHidBackend::StopNotifications() {
  monitor_.Stop();
}

WaitHandle LinuxHidBackend::EventHandle() const {
  return WaitHandle(monitor_.Fd());
}

std::vector<HidEvent> LinuxHidBackend::ReadEvents() {
  std::vector<HidEvent> events = monitor_.Read();
  for (const HidEvent& event : events) {
    // A node number is reused by the next device plugged in: what was learnt of it is stale.
    described_.erase(event.path);
    if (event.kind == HidEventKind::Arrival) {
      NoteArrival(event.path);
    } else {
      freshArrivals_.erase(event.path);
    }
  }
  return events;
}

void LinuxHidBackend::NoteArrival(const std::string& path) {
  freshArrivals_.insert(path);
}

bool LinuxHidBackend::RefreshInterfaces() {
  if (hid_init() != 0)
    return false;
  hid_device_info* list = hid_enumerate(0, 0);
  std::vector<HidrawInterface> interfaces = MergeCollections(list);
  hid_free_enumeration(list);

  order_.clear();
  described_.clear();
  for (HidrawInterface& interface : interfaces) {
    order_.push_back(interface.path);
    described_[interface.path] = std::move(interface.description);
  }
  return true;
}

std::optional<std::vector<HidInterfaceSlot>> LinuxHidBackend::ListInterfaces() {
  if (!RefreshInterfaces())
    return std::nullopt;
  std::vector<HidInterfaceSlot> slots;
  slots.reserve(order_.size());
  for (const std::string& path : order_)
    slots.push_back(HidInterfaceSlot{true, path});
  return slots;
}

std::optional<HidDescription> LinuxHidBackend::Describe(const std::string& path) {
  // Reading sysfs needs no access to the node: whatever Describe answers, it was not refused.
  lastOpenDenied_ = false;
  auto it = described_.find(path);
  if (it == described_.end()) {
    // A node that arrived after the last walk.
    if (!RefreshInterfaces())
      return std::nullopt;
    it = described_.find(path);
    if (it == described_.end())
      return std::nullopt;
  }
  return it->second;
}

std::shared_ptr<HidConnection> LinuxHidBackend::Open(const std::string& path) {
  lastOpenDenied_ = false;
  const RetryDenied retry = freshArrivals_.erase(path) > 0 ? RetryDenied::Yes : RetryDenied::No;
  std::unique_ptr<RawHidDevice> device;
  const OpenFailure failure = OpenWithAccessRetry(
      [&] {
        OpenFailure outcome = OpenFailure::Other;
        device = options_.opener(path, outcome);
        if (device)
          return OpenFailure::None;
        return outcome == OpenFailure::None ? OpenFailure::Other : outcome;
      },
      clock_, options_.accessRetry, retry);
  if (failure != OpenFailure::None) {
    lastOpenDenied_ = failure == OpenFailure::AccessDenied;
    return nullptr;
  }
  const ReportNumbering numbering =
      ReportNumberingFromDescriptor(ReadReportDescriptor(options_.sysfsClassDir, path));
  return std::make_shared<HidrawConnection>(std::move(device), numbering,
                                            HidrawConnection::kDefaultSlice, clock_);
}

std::string LinuxHidBackend::PortOf(const std::string& path) {
  return UsbPortOfHidraw(options_.sysfsClassDir, path);
}

}  // namespace halvane
