#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "hid/linux/raw_hid_device.h"

namespace halvane::testing {

// What the test sees of a fake node after handing the device to a connection.
struct FakeNode {
  std::mutex mutex;
  std::deque<std::vector<uint8_t>> input;  // reports the next reads return
  // With a clock: reports that arrive at a time on it, in order. A read that waits moves the
  // clock on to the next arrival, or by its whole timeout when none comes within it.
  ManualClock* clock = nullptr;
  std::deque<std::pair<Clock::TimePoint, std::vector<uint8_t>>> arrivals;
  std::vector<std::vector<uint8_t>> written;
  bool failReads = false;
  bool streaming = false;  // a report is always waiting
  // While held, a read or a write stops inside the device until Release.
  void Hold() {
    std::lock_guard lock(mutex);
    held = true;
  }
  void Release() {
    std::lock_guard lock(mutex);
    held = false;
    gate.notify_all();
  }
  // Until a call is stopped at the held gate.
  void AwaitStopped() {
    std::unique_lock lock(mutex);
    gate.wait(lock, [&] { return stopped > 0; });
  }
  void StopWhileHeld() {
    std::unique_lock lock(mutex);
    ++stopped;
    gate.notify_all();
    gate.wait(lock, [&] { return !held; });
    --stopped;
  }
  std::condition_variable gate;
  bool held = false;
  int stopped = 0;

  std::atomic<int> reads{0};
  std::atomic<bool> inRead{false};
  std::atomic<bool> inWrite{false};
  std::atomic<bool> released{false};
  std::atomic<bool> releasedInUse{false};  // while a read or a write was inside
};

// hidapi's behaviour, scripted: a read with nothing queued waits and times out; on the node's
// clock when it has one, otherwise briefly in real time.
class FakeRawHidDevice : public RawHidDevice {
 public:
  explicit FakeRawHidDevice(std::shared_ptr<FakeNode> node) : node_(std::move(node)) {}
  ~FakeRawHidDevice() override {
    if (node_->inRead || node_->inWrite)
      node_->releasedInUse = true;
    node_->released = true;
  }

  int Write(std::span<const uint8_t> data) override {
    node_->inWrite = true;
    node_->StopWhileHeld();
    {
      std::lock_guard lock(node_->mutex);
      node_->written.emplace_back(data.begin(), data.end());
    }
    node_->inWrite = false;
    return static_cast<int>(data.size());
  }

  int Read(std::span<uint8_t> buffer, int timeoutMs) override {
    node_->inRead = true;
    ++node_->reads;
    node_->StopWhileHeld();
    int result = Take(buffer);
    if (result == 0 && timeoutMs > 0) {
      if (node_->clock != nullptr) {
        WaitOnClock(Clock::Duration(timeoutMs));
        result = Take(buffer);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    node_->inRead = false;
    return result;
  }

  std::optional<std::string> ProductString() override { return "Halvane K7"; }

 private:
  void WaitOnClock(Clock::Duration timeout) {
    ManualClock& clock = *node_->clock;
    const Clock::TimePoint until = clock.Now() + timeout;
    std::lock_guard lock(node_->mutex);
    if (node_->arrivals.empty() || node_->arrivals.front().first > until) {
      clock.Advance(timeout);
      return;
    }
    clock.Advance(node_->arrivals.front().first - clock.Now());
    node_->input.push_back(std::move(node_->arrivals.front().second));
    node_->arrivals.pop_front();
  }

  int Take(std::span<uint8_t> buffer) {
    std::lock_guard lock(node_->mutex);
    if (node_->failReads)
      return -1;
    if (node_->streaming) {
      std::fill(buffer.begin(), buffer.begin() + 32, uint8_t{0x42});
      return 32;
    }
    if (node_->input.empty())
      return 0;
    const std::vector<uint8_t> report = std::move(node_->input.front());
    node_->input.pop_front();
    const size_t size = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), size, buffer.begin());
    return static_cast<int>(size);
  }

  std::shared_ptr<FakeNode> node_;
};

}  // namespace halvane::testing
