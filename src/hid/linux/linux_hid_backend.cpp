/*
 * Implements the Linux backend: a udev monitor and a retry timerfd share one epoll descriptor that
 * callers wait on, and ReadEvents turns what they deliver into arrival and removal events. Open
 * records each opened node with the sysfs device behind it, so ReadEvents can tell a repeated
 * arrival from a new device reusing the node; a denied open of a just-arrived node is replayed as
 * arrivals until its window ends.
 */
#include "hid/linux/linux_hid_backend.h"

#include <hidapi/hidapi.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

#include "hid/linux/hidraw_connection.h"
#include "hid/linux/hidraw_interfaces.h"
#include "hid/linux/hidraw_node.h"
#include "hid/linux/report_numbering.h"
#include "hid/linux/usb_port.h"

namespace halvane {

LinuxHidBackend::LinuxHidBackend() : LinuxHidBackend(Options{}) {}

LinuxHidBackend::LinuxHidBackend(Options options)
    : options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : SystemClock::Instance()) {
  if (!options_.opener)
    options_.opener = &OpenHidrawNode;
}

LinuxHidBackend::~LinuxHidBackend() {
  StopNotifications();
}

bool LinuxHidBackend::StartNotifications() {
  if (epollFd_ >= 0)
    return true;
  if (!monitor_.Start())
    return false;
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  epoll_event monitorEvent{};
  monitorEvent.events = EPOLLIN;
  epoll_event timerEvent{};
  timerEvent.events = EPOLLIN;
  // Any failed step tears down whatever was set up, so a failed start leaves no descriptors open.
  if (epollFd_ < 0 || timerFd_ < 0 ||
      ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, monitor_.Fd(), &monitorEvent) != 0 ||
      ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, timerFd_, &timerEvent) != 0) {
    StopNotifications();
    return false;
  }
  return true;
}

void LinuxHidBackend::StopNotifications() {
  if (epollFd_ >= 0)
    ::close(epollFd_);
  if (timerFd_ >= 0)
    ::close(timerFd_);
  epollFd_ = -1;
  timerFd_ = -1;
  monitor_.Stop();
}

WaitHandle LinuxHidBackend::EventHandle() const {
  return WaitHandle(epollFd_);
}

void LinuxHidBackend::ArmRetryTimer() {
  // nextRetry_ is set even without a timer, so ReadEvents still replays retries when called for
  // another reason.
  nextRetry_ = clock_.Now() + options_.accessRetry.step;
  if (timerFd_ < 0)
    return;
  // The timer is one-shot; a zero step is raised to 1 ms, since an all-zero it_value would disarm
  // it. For example, 50 ms gives 0 s and 50,000,000 ns.
  const auto step = std::max(options_.accessRetry.step, std::chrono::milliseconds(1));
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(step.count() / 1000);
  when.it_value.tv_nsec = static_cast<long>(step.count() % 1000) * 1'000'000;
  (void)::timerfd_settime(timerFd_, 0, &when, nullptr);
}

std::vector<HidEvent> LinuxHidBackend::ReadEvents() {
  std::vector<HidEvent> events;
  for (HidEvent& event : options_.eventSource ? options_.eventSource() : monitor_.Read()) {
    if (event.kind == HidEventKind::Arrival) {
      const auto open = opened_.find(event.path);
      // Matching against the sysfs device recorded at Open tells a repeat announcement from a new
      // device on the same node number; an empty record never matches.
      if (open != opened_.end() && !open->second.empty() &&
          open->second == HidDeviceOfHidraw(options_.sysfsClassDir, event.path)) {
        // The same device announced again: the manager passes over a path it lists.
        events.push_back(std::move(event));
        continue;
      }
    }
    // A node number is reused by the next device plugged in: what was learnt of it is stale.
    described_.erase(event.path);
    retrying_.erase(event.path);
    if (event.kind == HidEventKind::Arrival) {
      // Still open here means its removal was never read: that device is gone.
      if (opened_.erase(event.path) > 0)
        events.push_back(HidEvent{HidEventKind::RemoveComplete, event.path, nullptr});
      NoteArrival(event.path);
    } else {
      opened_.erase(event.path);
      // A removed node also loses any pending fresh mark, so a later Open of that path is not
      // treated as just arrived.
      freshArrivals_.erase(event.path);
    }
    events.push_back(std::move(event));
  }

  if (timerFd_ >= 0) {
    uint64_t expirations = 0;
    (void)!::read(timerFd_, &expirations, sizeof expirations);
  }
  // Replays happen at most once per step; ArmRetryTimer then sets the next due time.
  if (!retrying_.empty() && clock_.Now() >= nextRetry_) {
    // Each is opened again as if it had just arrived; Open decides when to give up.
    for (const auto& [path, until] : retrying_)
      events.push_back(HidEvent{HidEventKind::Arrival, path, nullptr});
    ArmRetryTimer();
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
  // The fresh mark is consumed on every attempt, so only the first open after an arrival can start
  // a retry window.
  const bool fresh = freshArrivals_.erase(path) > 0;
  OpenFailure failure = OpenFailure::Other;
  RawHidDevice device = options_.opener(path, failure);
  // An open device overrides whatever the opener reported, and a closed one reported as None
  // becomes Other, so failure always agrees with the result.
  if (device.IsOpen()) {
    failure = OpenFailure::None;
  } else if (failure == OpenFailure::None) {
    failure = OpenFailure::Other;
  }
  if (failure == OpenFailure::AccessDenied) {
    // udev may not have applied its rule to a node that has just appeared: try again later
    // (ReadEvents gives it again) rather than wait here.
    if (fresh) {
      // With a 1500 ms window, a node denied at t=0 is replayed every step and retried until
      // t=1500, after which the denial is final.
      retrying_[path] = clock_.Now() + options_.accessRetry.window;
      // Only the first entry arms the timer; later ones share the schedule already running.
      if (retrying_.size() == 1)
        ArmRetryTimer();
      return nullptr;
    }
    const auto it = retrying_.find(path);
    if (it != retrying_.end() && clock_.Now() < it->second)
      return nullptr;
  }
  retrying_.erase(path);
  if (failure != OpenFailure::None) {
    lastOpenDenied_ = failure == OpenFailure::AccessDenied;
    return nullptr;
  }
  opened_[path] = HidDeviceOfHidraw(options_.sysfsClassDir, path);
  const ReportNumbering numbering =
      ReportNumberingFromDescriptor(ReadReportDescriptor(options_.sysfsClassDir, path));
  return std::make_shared<HidrawConnection>(std::move(device), numbering,
                                            HidrawConnection::kDefaultSlice, clock_);
}

std::string LinuxHidBackend::PortOf(const std::string& path) {
  return UsbPortOfHidraw(options_.sysfsClassDir, path);
}

}  // namespace halvane
