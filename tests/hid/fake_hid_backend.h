#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace halvane::testing {

// Records whether the manager closed it; no I/O.
class FakeConnection : public HidConnection {
 public:
  IoStatus Write(ConstReport, std::chrono::milliseconds) override { return Status(); }
  IoStatus Read(Report, std::chrono::milliseconds) override { return Status(); }
  void FlushInput() override {}
  void Close() override { closed_ = true; }
  [[nodiscard]] bool IsClosed() const { return closed_; }

 private:
  IoStatus Status() const { return closed_ ? IoStatus::Failed : IoStatus::Ok; }
  std::atomic<bool> closed_{false};
};

// A scripted machine: interfaces by path, events queued by the test, and one shared log of the
// calls that matter for ordering ("describe p", "open p", "register n", "unregister n"). The
// test's owner window writes into the same log.
class FakeHidBackend : public HidBackend {
 public:
  struct Interface {
    std::optional<HidDescription> description;  // nullopt: the plain open fails
    bool openFails = false;                     // the open for reports fails
    bool openDenied = false;                    // ... for lack of permission
  };

  explicit FakeHidBackend(std::vector<std::string>& log) : log_(log) {}

  void Plug(const std::string& path, Interface interface) { interfaces_[path] = interface; }
  void Queue(HidEvent event) { events_.push_back(std::move(event)); }
  std::shared_ptr<FakeConnection> ConnectionOf(const std::string& path) const {
    auto it = connections_.find(path);
    return it == connections_.end() ? nullptr : it->second;
  }

  std::optional<std::vector<HidInterfaceSlot>> slots;
  bool startSucceeds = true;
  bool started = false;
  bool stopped = false;
  uint64_t nextRegistration = 1;  // 0: the backend has no handle events

  bool StartNotifications() override {
    started = startSucceeds;
    return startSucceeds;
  }
  void StopNotifications() override { stopped = true; }
  WaitHandle EventHandle() const override { return {}; }
  std::vector<HidEvent> ReadEvents() override {
    std::vector<HidEvent> events(events_.begin(), events_.end());
    events_.clear();
    return events;
  }
  std::optional<std::vector<HidInterfaceSlot>> ListInterfaces() override { return slots; }
  std::optional<HidDescription> Describe(const std::string& path) override {
    log_.push_back("describe " + path);
    auto it = interfaces_.find(path);
    if (it == interfaces_.end())
      return std::nullopt;
    return it->second.description;
  }
  std::shared_ptr<HidConnection> Open(const std::string& path) override {
    log_.push_back("open " + path);
    auto it = interfaces_.find(path);
    lastDenied_ = it != interfaces_.end() && it->second.openDenied;
    if (it == interfaces_.end() || it->second.openFails || it->second.openDenied)
      return nullptr;
    auto connection = std::make_shared<FakeConnection>();
    connections_[path] = connection;
    return connection;
  }
  uint64_t RegisterHandleNotification(const HidConnection&) override {
    if (nextRegistration == 0)
      return 0;
    const uint64_t registration = nextRegistration++;
    log_.push_back("register " + std::to_string(registration));
    return registration;
  }
  void UnregisterHandleNotification(uint64_t registration) override {
    log_.push_back("unregister " + std::to_string(registration));
  }
  bool LastOpenDeniedAccess() const override { return lastDenied_; }

 private:
  std::vector<std::string>& log_;
  std::map<std::string, Interface> interfaces_;
  std::map<std::string, std::shared_ptr<FakeConnection>> connections_;
  std::deque<HidEvent> events_;
  bool lastDenied_ = false;
};

}  // namespace halvane::testing
