/*
 * Turns the page's asynchronous WebHID calls into the blocking calls of HidBackend and
 * HidConnection. All state sits in one Shared object under one mutex: granted devices, pending
 * events, outstanding requests keyed by number, open connections and a per-path attachment
 * counter. Open and Write register a request, drop the lock while the page starts the call, then
 * wait on the condition variable under the injected clock. They stop when OpenDone or WriteDone
 * marks the request done, the limit passes, or, for writes, the device goes. Input reports from
 * the page are copied into every open connection on their path, where Read waits on the same
 * condition variable.
 */
#include "hid/webhid/webhid_backend.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "hid/hid_manager.h"

namespace halvane {

namespace {

// The page may take a moment to open a device the browser has just given it; past this the
// open counts as failed rather than holding the UI thread.
constexpr Clock::Duration kOpenLimit{5000};
// Input reports nobody reads are dropped past this many, oldest first, so a device that
// keeps sending cannot fill the page's memory.
constexpr size_t kInputQueueLimit = 256;

}  // namespace

// Built once on first call; an entry with no product ID takes any product of that vendor.
const std::vector<WebHidFilter>& WebHidChooserFilters() {
  static const std::vector<WebHidFilter> kFilters = {
      {0x2B71, std::nullopt, {0xFF60, 0x61}},
      {0x2B71, std::nullopt, {0x008C, 0x01}},
      {0x2A6F, 0xD000, {0x008C, 0x01}},
  };
  return kFilters;
}

// Held by shared_ptr by the backend and by each connection; cv is notified when a request
// completes, input arrives, a device is removed or a connection closes.
struct WebHidBackend::Shared {
  Shared(WebHidPage& p, Clock& c) : page(p), clock(c) {}

  // Filled in once by OpenDone or WriteDone; a waiter erases its entry when it stops waiting, so a
  // later answer finds nothing and is ignored.
  struct Request {
    bool done = false;
    bool ok = false;
    bool denied = false;
  };

  WebHidPage& page;
  Clock& clock;
  std::mutex mutex;
  std::condition_variable cv;
  std::function<void()> eventCallback;
  std::map<std::string, WebHidDeviceInfo> devices;
  std::vector<HidEvent> events;
  std::map<uint64_t, Request> requests;
  uint64_t nextRequest = 1;
  std::vector<Connection*> connections;  // open ones, under the lock
  // Set only by a failed Open, cleared at the start of Describe and Open.
  bool lastOpenDenied = false;
  // Bumped on every removal of a path, so a connection knows its device left even when it
  // came back since.
  std::map<std::string, uint64_t> attachment;
};

// Several connections may share one path; the page is asked to close the device only when the last
// of them closes.
class WebHidBackend::Connection final : public HidConnection {
 public:
  Connection(std::shared_ptr<Shared> shared, std::string path, uint64_t attachment)
      : shared_(std::move(shared)), path_(std::move(path)), attachment_(attachment) {}

  ~Connection() override { Close(); }

  // Byte 0 of the report is the report ID, the rest its data.
  IoStatus Write(ConstReport report, std::chrono::milliseconds limit) override {
    std::unique_lock lock(shared_->mutex);
    if (!UsableLocked())
      return IoStatus::Failed;
    const uint64_t request = shared_->nextRequest++;
    shared_->requests[request] = {};
    // The lock is released while the page starts the send, so the page's thread can take it to
    // answer.
    lock.unlock();
    shared_->page.StartSend(path_, report[0], report.subspan<1>(), request);
    lock.lock();
    const Clock::TimePoint deadline = shared_->clock.Now() + limit;
    shared_->clock.WaitUntil(shared_->cv, lock, deadline,
                             [&] { return shared_->requests[request].done || !UsableLocked(); });
    // Copied before the entry is erased; a WriteDone arriving after this finds no entry.
    const Shared::Request result = shared_->requests[request];
    shared_->requests.erase(request);
    // Checked before the timeout, so a device that left during the write gives Failed even if an
    // answer came.
    if (!UsableLocked())
      return IoStatus::Failed;
    if (!result.done)
      return IoStatus::Timeout;
    return result.ok ? IoStatus::Ok : IoStatus::Failed;
  }

  IoStatus Read(Report report, std::chrono::milliseconds limit) override {
    std::unique_lock lock(shared_->mutex);
    const uint8_t wanted = report[0];
    // Queued reports with another ID are discarded, not kept for a later Read: with [ID 2, ID 1]
    // queued and ID 1 wanted, the ID 2 report is lost.
    const auto take = [&] {
      while (!input_.empty() && input_.front()[0] != wanted)
        input_.pop_front();
      return !input_.empty();
    };
    const Clock::TimePoint deadline = shared_->clock.Now() + limit;
    shared_->clock.WaitUntil(shared_->cv, lock, deadline,
                             [&] { return !UsableLocked() || take(); });
    if (!UsableLocked())
      return IoStatus::Failed;
    if (!take())
      return IoStatus::Timeout;
    // The whole kReportSize buffer is copied, ID byte included.
    std::memcpy(report.data(), input_.front().data(), kReportSize);
    input_.pop_front();
    return IoStatus::Ok;
  }

  void FlushInput() override {
    std::lock_guard lock(shared_->mutex);
    input_.clear();
  }

  // Waking the waiters lets any Read or Write on this connection see closed_ and return Failed.
  void Close() override {
    {
      std::lock_guard lock(shared_->mutex);
      if (closed_)
        return;
      closed_ = true;
      std::erase(shared_->connections, this);
      input_.clear();
    }
    shared_->cv.notify_all();
    // With two connections on one path, closing the first finds the second still listed, so
    // StartClose is not called.
    bool lastUser = true;
    {
      std::lock_guard lock(shared_->mutex);
      for (const Connection* other : shared_->connections)
        lastUser = lastUser && other->path_ != path_;
    }
    if (lastUser)
      shared_->page.StartClose(path_);
  }

  // Under the lock.
  void PushLocked(uint8_t reportId, std::span<const uint8_t> data) {
    // A closed connection drops input.
    if (closed_)
      return;
    std::array<uint8_t, kReportSize> report{};
    report[0] = reportId;
    // Data longer than kReportSize - 1 bytes is cut; shorter data leaves the rest zero.
    std::memcpy(report.data() + 1, data.data(), std::min(data.size(), kReportSize - 1));
    if (input_.size() >= kInputQueueLimit)
      input_.pop_front();
    input_.push_back(report);
  }
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  // A connection opened while the counter read 1 stays unusable after a removal (2) and a return
  // (3), since 3 is not 1.
  [[nodiscard]] bool UsableLocked() const {
    if (closed_)
      return false;
    const auto it = shared_->attachment.find(path_);
    return shared_->devices.contains(path_) && it != shared_->attachment.end() &&
           it->second == attachment_;
  }

  std::shared_ptr<Shared> shared_;
  const std::string path_;
  const uint64_t attachment_;
  bool closed_ = false;
  std::deque<std::array<uint8_t, kReportSize>> input_;
};

WebHidBackend::WebHidBackend(WebHidPage& page, Clock& clock)
    : shared_(std::make_shared<Shared>(page, clock)) {}

WebHidBackend::~WebHidBackend() = default;

void WebHidBackend::SetEventCallback(std::function<void()> callback) {
  std::lock_guard lock(shared_->mutex);
  shared_->eventCallback = std::move(callback);
}

// The callback runs outside the lock, so it may call ReadEvents without deadlocking.
void WebHidBackend::DeviceAdded(WebHidDeviceInfo device) {
  std::function<void()> callback;
  {
    std::lock_guard lock(shared_->mutex);
    const std::string path = device.path;
    // The page reports a device again when it is picked once more: not a new arrival.
    if (shared_->devices.contains(path))
      return;
    shared_->devices[path] = std::move(device);
    shared_->attachment[path] += 1;
    shared_->events.push_back({HidEventKind::Arrival, path, nullptr});
    callback = shared_->eventCallback;
  }
  if (callback)
    callback();
}

void WebHidBackend::DeviceRemoved(const std::string& path) {
  std::function<void()> callback;
  {
    std::lock_guard lock(shared_->mutex);
    // An unknown path changes nothing, so the counter is not bumped twice for one removal.
    if (shared_->devices.erase(path) == 0)
      return;
    shared_->attachment[path] += 1;
    shared_->events.push_back({HidEventKind::RemoveComplete, path, nullptr});
    callback = shared_->eventCallback;
  }
  // Wakes waiting reads and writes so they fail at once rather than at their limits.
  shared_->cv.notify_all();
  if (callback)
    callback();
}

void WebHidBackend::InputReport(const std::string& path, uint8_t reportId,
                                std::span<const uint8_t> data) {
  {
    std::lock_guard lock(shared_->mutex);
    for (Connection* connection : shared_->connections)
      if (connection->Path() == path)
        connection->PushLocked(reportId, data);
  }
  shared_->cv.notify_all();
}

void WebHidBackend::OpenDone(uint64_t request, bool ok, bool accessDenied) {
  {
    std::lock_guard lock(shared_->mutex);
    const auto it = shared_->requests.find(request);
    if (it == shared_->requests.end())
      return;  // given up on already
    // The answer is recorded only while its waiter still holds the request.
    it->second = {true, ok, accessDenied};
  }
  shared_->cv.notify_all();
}

void WebHidBackend::WriteDone(uint64_t request, bool ok) {
  // A write carries no denial, so the flag is always false.
  OpenDone(request, ok, false);
}

bool WebHidBackend::HasBootloader() const {
  std::lock_guard lock(shared_->mutex);
  for (const auto& [path, device] : shared_->devices) {
    for (const HidUsage& usage : device.collections) {
      // Any one collection that the matching table maps to the bootloader is enough.
      if (MatchInterface(device.vendorId, device.productId, usage) == HidDeviceMode::Bootloader)
        return true;
    }
  }
  return false;
}

bool WebHidBackend::StartNotifications() {
  // Nothing to start: events arrive through the page's calls.
  return true;
}

std::vector<HidEvent> WebHidBackend::ReadEvents() {
  std::lock_guard lock(shared_->mutex);
  // Hands over the queued events and leaves the queue empty.
  return std::exchange(shared_->events, {});
}

std::optional<std::vector<HidInterfaceSlot>> WebHidBackend::ListInterfaces() {
  std::lock_guard lock(shared_->mutex);
  std::vector<HidInterfaceSlot> slots;
  for (const auto& [path, device] : shared_->devices)
    slots.push_back({true, path});
  return slots;
}

std::optional<HidDescription> WebHidBackend::Describe(const std::string& path) {
  std::lock_guard lock(shared_->mutex);
  // Describe also clears the denial flag, so it reflects only the latest Open.
  shared_->lastOpenDenied = false;
  const auto it = shared_->devices.find(path);
  if (it == shared_->devices.end())
    return std::nullopt;
  return HidDescription{it->second.vendorId, it->second.productId, it->second.collections,
                        it->second.productName};
}

std::shared_ptr<HidConnection> WebHidBackend::Open(const std::string& path) {
  std::unique_lock lock(shared_->mutex);
  shared_->lastOpenDenied = false;
  if (!shared_->devices.contains(path))
    return nullptr;
  const uint64_t request = shared_->nextRequest++;
  shared_->requests[request] = {};
  lock.unlock();
  shared_->page.StartOpen(path, request);
  lock.lock();
  // Only the answer ends the wait; a removal is caught after it, and at kOpenLimit the open fails
  // with done still false.
  shared_->clock.WaitUntil(shared_->cv, lock, shared_->clock.Now() + kOpenLimit,
                           [&] { return shared_->requests[request].done; });
  const Shared::Request result = shared_->requests[request];
  shared_->requests.erase(request);
  // The device is looked up again because it may have been removed while the lock was released.
  const auto device = shared_->devices.find(path);
  if (!result.ok || device == shared_->devices.end()) {
    // False after a timeout, since the request was never answered.
    shared_->lastOpenDenied = result.denied;
    return nullptr;
  }
  // The connection keeps the counter as it is now, so a later removal makes it unusable.
  auto connection = std::make_shared<Connection>(shared_, path, shared_->attachment[path]);
  shared_->connections.push_back(connection.get());
  return connection;
}

bool WebHidBackend::LastOpenDeniedAccess() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->lastOpenDenied;
}

}  // namespace halvane
